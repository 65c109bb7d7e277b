// The growable array: raw storage with spare capacity and a fill position, grown by doubling. Data
// that arrives element by element lives in a buffer and goes to a fixed array once it is complete.
#pragma once

#include "container/array.h"
#include "container/raw_memory.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>
#include <type_traits>
#include <utility>

// Every failure of a buffer: the standard allocation failure, carrying one of two messages.
class BufferResizeFailure : public std::bad_alloc
{
public:
    explicit BufferResizeFailure(const char* message) noexcept : message(message) {}
    const char* what() const noexcept override { return message; }

private:
    const char* message;
};

// Only the elements between begin and the fill are constructed; the slots after the fill are raw
// storage. The buffer owns its used elements, never what they point to.
template <typename T, typename ElementStrategy> class BasicBuffer
{
    static_assert(!ElementStrategy::isPrimitive || std::is_trivially_copyable_v<T>,
                  "the primitive strategy copies elements as bytes and never destroys them");

public:
    static constexpr const char* sizeOverflowMessage = "Unable to resize buffer instance: Size overflow";
    static constexpr const char* insufficientMemoryMessage =
        "Unable to resize buffer instance: Insufficient memory";

    // Storage for capacity elements (none for 0), no element used.
    explicit BasicBuffer(unsigned capacity)
    {
        storageBegin = allocateStorage(capacity);
        storageEnd = storageBegin + capacity;
        fillEnd = storageBegin;
    }
    BasicBuffer(const BasicBuffer&) = delete;
    // Copies of the other's used elements, in storage of exactly their count. Storage of that
    // capacity is kept when the copies cannot fail (bytes, or copies that never raise).
    BasicBuffer& operator=(const BasicBuffer& other);
    virtual ~BasicBuffer()
    {
        ElementStrategy::destroy(storageBegin, count());
        std::free(storageBegin);
    }

    // The used elements are begin() to end(); the buffer's fill is end().
    T* begin() noexcept { return storageBegin; }
    T* end() noexcept { return fillEnd; }
    const T* begin() const noexcept { return storageBegin; }
    const T* end() const noexcept { return fillEnd; }
    unsigned count() const noexcept { return static_cast<unsigned>(fillEnd - storageBegin); }
    unsigned capacity() const noexcept { return static_cast<unsigned>(storageEnd - storageBegin); }
    bool isEmpty() const noexcept { return fillEnd == storageBegin; }
    T& operator[](unsigned index) noexcept { return storageBegin[index]; }
    const T& operator[](unsigned index) const noexcept { return storageBegin[index]; }

    // When the buffer is full, doubles its storage (4 for a buffer without storage).
    void grow();
    // A copy of the element after the used ones. The element may be one of this buffer's own.
    void append(const T& element);
    // Copies of count elements after the used ones, after reserve(count). A failing copy takes the
    // copies made before it away again.
    void append(const T* elements, unsigned count);
    // A new element after the used ones, made from the arguments (which must not refer to this
    // buffer's elements); returns it.
    template <typename... Arguments> T& emplace(Arguments&&... arguments)
    {
        grow();
        T* element = new (fillEnd) T(std::forward<Arguments>(arguments)...);
        ++fillEnd;
        return *element;
    }
    // Capacity for count more elements, doubling from the current capacity (from 4 without storage).
    void reserve(unsigned count);
    // Storage of exactly the used elements (none for an empty buffer).
    void compact();
    // Removes the element at index, keeping the order of the others; an index past the end changes
    // nothing. Under Swap the erased element is exchanged up to the last position and destroyed there.
    void erase(unsigned index);
    // Opens a slot at min(index, count) and returns it for the caller to fill. Plain records only.
    T* insert(unsigned index) requires std::is_trivially_copyable_v<T>;
    // Destroys the used elements; the storage stays.
    void clear() noexcept;
    // Destroys the used elements and releases the storage.
    void reset() noexcept;
    // Exchanges the elements and the storage of the two buffers.
    void swap(BasicBuffer& other) noexcept
    {
        std::swap(storageBegin, other.storageBegin);
        std::swap(storageEnd, other.storageEnd);
        std::swap(fillEnd, other.fillEnd);
    }
    // Count n with unspecified contents; the storage is replaced unless the capacity is already n.
    // Plain records only.
    void setSize(unsigned count) requires std::is_trivially_copyable_v<T>;
    // A new array holding copies of the used elements.
    Array<T, ElementStrategy> toArray() const;

private:
    static unsigned doubledCapacity(unsigned capacity);
    // Raw storage for count elements (none for 0); the "Insufficient memory" failure when it cannot be
    // had. Every operation allocates before it changes anything, so a buffer that cannot get storage
    // keeps what it held.
    T* allocateStorage(unsigned count);
    // Moves the used elements into new storage of the given capacity and releases the old storage.
    // A failing element copy leaves the buffer as it was.
    void relocate(unsigned capacity);
    // Takes the storage with its used elements in place of the own, which goes with its elements.
    void replaceStorage(T* storage, unsigned capacity, unsigned used) noexcept;
    // Copies of count elements in raw storage. A failing copy destroys the copies made before it, so
    // the target is raw storage again.
    static void copyConstruct(T* target, const T* source, unsigned count);
    // Destroys the used elements and releases the storage; the buffer has no storage afterwards.
    void discard() noexcept;
    bool holds(const T* element) const noexcept
    {
        return std::less_equal<const T*>{}(storageBegin, element) && std::less<const T*>{}(element, fillEnd);
    }

    T* storageBegin = nullptr;
    T* storageEnd = nullptr;
    T* fillEnd = nullptr;
};

// A buffer that owns storage for N elements from its construction.
template <typename T, unsigned N, typename ElementStrategy>
class Buffer : public BasicBuffer<T, ElementStrategy>
{
public:
    Buffer() : BasicBuffer<T, ElementStrategy>(N) {}
};

// ---- BasicBuffer -----------------------------------------------------------------------------------

template <typename T, typename S> unsigned BasicBuffer<T, S>::doubledCapacity(unsigned capacity)
{
    if (capacity > 0x7FFFFFFFu)
        throw BufferResizeFailure(sizeOverflowMessage);
    return capacity == 0 ? 4 : 2 * capacity;
}

template <typename T, typename S> T* BasicBuffer<T, S>::allocateStorage(unsigned count)
{
    static_assert(alignof(T) <= alignof(std::max_align_t), "buffer storage comes from malloc");
    if (count == 0)
        return nullptr;
    // Like the arrays it hands its contents to, a buffer never exceeds a 32-bit byte size.
    const std::uint64_t bytes = std::uint64_t{count} * sizeof(T);
    void* storage = bytes <= 0xFFFFFFFFu ? RawMemory::allocate(static_cast<std::size_t>(bytes)) : nullptr;
    if (storage == nullptr)
        throw BufferResizeFailure(insufficientMemoryMessage);
    return static_cast<T*>(storage);
}

template <typename T, typename S> void BasicBuffer<T, S>::relocate(unsigned capacity)
{
    const unsigned used = count();
    T* storage = allocateStorage(capacity);
    try {
        S::construct(storage, storageBegin, used);
    } catch (...) {
        std::free(storage);
        throw;
    }
    replaceStorage(storage, capacity, used);
}

template <typename T, typename S>
void BasicBuffer<T, S>::replaceStorage(T* storage, unsigned capacity, unsigned used) noexcept
{
    discard();
    storageBegin = storage;
    storageEnd = storage + capacity;
    fillEnd = storage + used;
}

template <typename T, typename S>
void BasicBuffer<T, S>::copyConstruct(T* target, const T* source, unsigned count)
{
    if constexpr (S::template copiesBytes<T>) {
        if (count > 0)
            std::memcpy(static_cast<void*>(target), source, sizeof(T) * count);
    } else {
        unsigned made = 0;
        try {
            for (; made < count; ++made)
                new (target + made) T(source[made]);
        } catch (...) {
            S::destroy(target, made);
            throw;
        }
    }
}

template <typename T, typename S> void BasicBuffer<T, S>::discard() noexcept
{
    S::destroy(storageBegin, count());
    std::free(storageBegin);
    storageBegin = storageEnd = fillEnd = nullptr;
}

template <typename T, typename S> BasicBuffer<T, S>& BasicBuffer<T, S>::operator=(const BasicBuffer& other)
{
    if (&other == this)
        return *this;
    const unsigned used = other.count();
    constexpr bool copiesCannotFail = S::template copiesBytes<T> || std::is_nothrow_copy_constructible_v<T>;
    if (copiesCannotFail && capacity() == used) {
        clear();
        copyConstruct(storageBegin, other.storageBegin, used);
        fillEnd = storageBegin + used;
        return *this;
    }
    // The copies are made in new storage, which takes the place of the old only once they are all made.
    T* storage = allocateStorage(used);
    try {
        copyConstruct(storage, other.storageBegin, used);
    } catch (...) {
        std::free(storage);
        throw;
    }
    replaceStorage(storage, used, used);
    return *this;
}

template <typename T, typename S> void BasicBuffer<T, S>::grow()
{
    if (fillEnd != storageEnd)
        return;
    relocate(doubledCapacity(capacity()));
}

template <typename T, typename S> void BasicBuffer<T, S>::append(const T& element)
{
    if (fillEnd == storageEnd) [[unlikely]] {
        if (holds(&element)) {
            // Growth moves the element; copy it from where it went.
            const unsigned index = static_cast<unsigned>(&element - storageBegin);
            grow();
            new (fillEnd) T(storageBegin[index]);
            ++fillEnd;
            return;
        }
        grow();
    }
    new (fillEnd) T(element);
    ++fillEnd;
}

template <typename T, typename S> void BasicBuffer<T, S>::append(const T* elements, unsigned count)
{
    if (count > 0 && holds(elements)) {
        const unsigned index = static_cast<unsigned>(elements - storageBegin);
        reserve(count);
        elements = storageBegin + index;
    } else {
        reserve(count);
    }
    copyConstruct(fillEnd, elements, count);
    fillEnd += count;
}

template <typename T, typename S> void BasicBuffer<T, S>::reserve(unsigned count)
{
    const unsigned current = capacity();
    // Counted in 64 bits: a need beyond 32 bits ends in the size overflow, never in a wrapped target.
    const std::uint64_t needed = std::uint64_t{this->count()} + count;
    unsigned target = current == 0 ? 4 : current;
    while (target < needed)
        target = doubledCapacity(target);
    if (target != current)
        relocate(target);
}

template <typename T, typename S> void BasicBuffer<T, S>::compact()
{
    if (fillEnd == storageEnd)
        return;
    relocate(count());
}

template <typename T, typename S> void BasicBuffer<T, S>::erase(unsigned index)
{
    const unsigned used = count();
    if (index >= used)
        return;
    if constexpr (S::template copiesBytes<T>) {
        std::memmove(static_cast<void*>(storageBegin + index), storageBegin + index + 1,
                     sizeof(T) * (used - index - 1));
    } else {
        for (unsigned i = index; i + 1 < used; ++i)
            S::PluginType::move(storageBegin[i], storageBegin[i + 1]);
    }
    --fillEnd;
    S::destroy(fillEnd, 1);
}

template <typename T, typename S>
T* BasicBuffer<T, S>::insert(unsigned index) requires std::is_trivially_copyable_v<T>
{
    const unsigned used = count();
    const unsigned position = index < used ? index : used;
    if (fillEnd == storageEnd) {
        const unsigned newCapacity = doubledCapacity(capacity());
        T* storage = allocateStorage(newCapacity);
        if (used > 0) {
            std::memcpy(static_cast<void*>(storage), storageBegin, sizeof(T) * position);
            std::memcpy(static_cast<void*>(storage + position + 1), storageBegin + position,
                        sizeof(T) * (used - position));
        }
        replaceStorage(storage, newCapacity, used + 1);
    } else {
        std::memmove(static_cast<void*>(storageBegin + position + 1), storageBegin + position,
                     sizeof(T) * (used - position));
        ++fillEnd;
    }
    return storageBegin + position;
}

template <typename T, typename S> void BasicBuffer<T, S>::clear() noexcept
{
    S::destroy(storageBegin, count());
    fillEnd = storageBegin;
}

template <typename T, typename S> void BasicBuffer<T, S>::reset() noexcept
{
    discard();
}

template <typename T, typename S>
void BasicBuffer<T, S>::setSize(unsigned count) requires std::is_trivially_copyable_v<T>
{
    if (count == capacity()) {
        fillEnd = storageEnd;
        return;
    }
    replaceStorage(allocateStorage(count), count, count);
}

template <typename T, typename S> Array<T, S> BasicBuffer<T, S>::toArray() const
{
    Array<T, S> array(count());
    Array<T, S>::copyElements(array.data(), storageBegin, array.count());
    return array;
}

// ---- Array::assign ---------------------------------------------------------------------------------

template <typename T, typename S> void Array<T, S>::assign(const BasicBuffer<T, S>& buffer)
{
    this->setSize(buffer.count());
    copyElements(this->elements, buffer.begin(), this->elementCount);
}
