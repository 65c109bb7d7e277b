// The fixed-size array of the whole system: one heap block of elements and a 32-bit element count,
// without spare capacity. Data built once and then read lives here (geometry, mesh elements, byte
// arrays); the element strategy decides how elements travel when the array is resized.
#pragma once

#include "container/strategy.h"
#include "general/assertion.h"
#include "interface/read_stream.h"
#include "interface/serializable.h"

#include <algorithm>
#include <concepts>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

template <typename T, typename ElementStrategy> class BasicBuffer;

// The common base of every array.
class Arrays
{
public:
    // A requested size that is not yet determined: every resizing operation ignores it.
    static constexpr unsigned undeterminedSize = 0xFFFFFFFFu;

    // Copies count 32-bit values (indices, coordinates) from source to target; the ranges do not
    // overlap. Despite its name it never copies addresses, which are wider than 32 bits here.
    template <typename Value>
    requires(sizeof(Value) == 4 &&
             std::is_trivially_copyable_v<Value>) static void copyPointers(unsigned count,
                                                                           const Value* source, Value* target)
    {
        if (count > 0)
            std::memcpy(target, source, std::size_t{count} * sizeof(Value));
    }

    // A block of count elements from the array allocator (none for 0): class-type elements are
    // default-constructed, plain data stays uninitialised. A block whose byte size does not fit in
    // 32 bits fails like any allocation, so every byte count of an array is exact in 32 bits.
    template <typename T> static T* allocateBlock(unsigned count)
    {
        if (count == 0)
            return nullptr;
        if (std::uint64_t{count} * sizeof(T) > 0xFFFFFFFFu)
            throw std::bad_alloc();
        return new T[count];
    }
};

// Element types that serialize themselves (strings, byte arrays).
template <typename T> inline constexpr bool isSerializableElement = std::is_base_of_v<SerializableObject, T>;
// Element types written and read as their bytes. Addresses are never written.
template <typename T>
inline constexpr bool isPlainElement =
    std::is_trivially_copyable_v<T> && !std::is_pointer_v<T> && !isSerializableElement<T>;

// The two fields of every array and its serialization. The array owns its elements, never what
// they point to.
template <typename T> class ArrayData : public SerializableObject, public Arrays
{
public:
    ArrayData() noexcept = default;
    // A block of count elements; an undetermined size gives an empty array.
    explicit ArrayData(unsigned count)
    {
        if (count != undeterminedSize) {
            elements = allocateBlock<T>(count);
            elementCount = count;
        }
    }
    ArrayData(const ArrayData&) = delete;
    ArrayData& operator=(const ArrayData&) = delete;
    ~ArrayData() override { delete[] elements; }

    // The element block; NULL exactly when the count is 0. Valid indices are 0 to count - 1.
    T* data() noexcept { return elements; }
    const T* data() const noexcept { return elements; }
    unsigned count() const noexcept { return elementCount; }
    bool isEmpty() const noexcept { return elementCount == 0; }
    T& operator[](unsigned index) noexcept { return elements[index]; }
    const T& operator[](unsigned index) const noexcept { return elements[index]; }
    T* begin() noexcept { return elements; }
    T* end() noexcept { return elements + elementCount; }
    const T* begin() const noexcept { return elements; }
    const T* end() const noexcept { return elements + elementCount; }

    // Discarding resize: a new block of default elements unless count equals the current count or
    // is undetermined. When the allocation fails the array is left empty (no block, count 0).
    void setSize(unsigned count);

    unsigned serialSize(bool withCount) const override;
    bool serialize(IWriteStream& stream, bool withCount) const override;
    bool deserialize(IReadStream& stream, unsigned size) override;

protected:
    ArrayData(ArrayData&& other) noexcept
        : elements(std::exchange(other.elements, nullptr)), elementCount(std::exchange(other.elementCount, 0))
    {
    }
    // Releases the own block (destroying its elements) and takes the given one.
    void replaceBlock(T* block, unsigned count) noexcept
    {
        delete[] elements;
        elements = block;
        elementCount = count;
    }

    T* elements = nullptr;
    unsigned elementCount = 0;
};

template <typename T, typename ElementStrategy> class Array : public ArrayData<T>
{
    // The disjunction leaves T alone unless the strategy is primitive, so an element type may hold an
    // array of itself (an object's children).
    static_assert(
        std::disjunction_v<std::bool_constant<!ElementStrategy::isPrimitive>, std::is_trivially_copyable<T>>,
        "the primitive strategy copies elements as bytes");

public:
    using StrategyType = ElementStrategy;

    Array() noexcept = default;
    explicit Array(unsigned count) : ArrayData<T>(count) {}
    // Only byte-copied arrays can be copied by construction; the others are copied by assignment.
    Array(const Array& other) requires ElementStrategy::isPrimitive : ArrayData<T>(other.count())
    {
        ElementStrategy::move(this->elements, other.elements, this->elementCount);
    }
    // The characters of a NUL-terminated text and the terminating NUL (a null text gives the NUL only).
    explicit Array(const char* text) requires(std::same_as<T, char>&& ElementStrategy::isPrimitive)
        : ArrayData<T>(text != nullptr ? textCount(text) : 1)
    {
        if (text != nullptr)
            std::memcpy(this->elements, text, this->elementCount);
        else
            this->elements[0] = '\0';
    }
    // Takes over the other array's block; the other array is left empty.
    Array(Array&& other) noexcept : ArrayData<T>(std::move(other)) {}

    // A copy made with T's copy assignment whatever the strategy (bytes for Primitive).
    Array& operator=(const Array& other);
    Array& operator=(Array&& other) noexcept
    {
        adoptData(other);
        return *this;
    }

    // Keeps the first min(count, current count) elements, moved by the strategy. A failed
    // allocation leaves the array as it was.
    void resizePreserveContent(unsigned count);
    // Removes the element at index; an index past the end changes nothing.
    void erase(unsigned index);
    // Inserts every element of other before index (appends when index >= count), moved by the
    // strategy: under Adopt the other array keeps its count with empty elements. An array inserted
    // into itself is copied first.
    void insert(unsigned index, Array& other);
    // Takes over the other array's block and count and leaves it empty.
    void adoptData(Array& other) noexcept;
    // Every element set to the value converted to T.
    template <typename Value> void fill(const Value& value);
    // Reverses the element order by exchanging contents.
    void reverse();
    // Exchanges block and count with the other array.
    void swap(Array& other) noexcept
    {
        std::swap(this->elements, other.elements);
        std::swap(this->elementCount, other.elementCount);
    }
    // setSize to the buffer's count, then copies of its used elements in order (container/buffer.h).
    void assign(const BasicBuffer<T, ElementStrategy>& buffer);

private:
    static unsigned textCount(const char* text)
    {
        const std::size_t length = std::strlen(text);
        if (length >= Arrays::undeterminedSize)
            throw std::bad_alloc();
        return static_cast<unsigned>(length) + 1;
    }
    // Copies count elements with T's copy assignment (bytes for plain data).
    static void copyElements(T* target, const T* source, unsigned count)
    {
        if constexpr (std::is_trivially_copyable_v<T>) {
            if (count > 0)
                std::memcpy(static_cast<void*>(target), source, sizeof(T) * count);
        } else {
            for (unsigned i = 0; i < count; ++i)
                target[i] = source[i];
        }
    }

    template <typename U, typename S> friend class BasicBuffer;
};

// ---- ArrayData -------------------------------------------------------------------------------------

template <typename T> void ArrayData<T>::setSize(unsigned count)
{
    if (count == elementCount || count == undeterminedSize)
        return;
    // The old block goes before the new one is allocated, so the peak stays at one block; should the
    // allocation fail, the array is empty rather than counting elements it does not have.
    replaceBlock(nullptr, 0);
    elements = allocateBlock<T>(count);
    elementCount = count;
}

template <typename T> unsigned ArrayData<T>::serialSize(bool withCount) const
{
    unsigned size = withCount ? serialSizePrefix(elementCount) : 0;
    if constexpr (isSerializableElement<T>) {
        for (unsigned i = 0; i < elementCount; ++i)
            size += elements[i].serialSize(true);
    } else if constexpr (isPlainElement<T>) {
        size += elementCount * static_cast<unsigned>(sizeof(T));
    }
    return size;
}

template <typename T> bool ArrayData<T>::serialize(IWriteStream& stream, bool withCount) const
{
    if constexpr (isSerializableElement<T> || isPlainElement<T>) {
        if (withCount && !stream.writeSize(elementCount))
            return false;
    }
    if constexpr (isSerializableElement<T>) {
        for (unsigned i = 0; i < elementCount; ++i) {
            if (!elements[i].serialize(stream, true))
                return false;
        }
        return true;
    } else if constexpr (isPlainElement<T>) {
        return elementCount == 0 || stream.write(elements, elementCount * static_cast<unsigned>(sizeof(T)));
    } else {
        // Elements that own memory or hold addresses have no byte form that could be read back.
        return false;
    }
}

template <typename T> bool ArrayData<T>::deserialize(IReadStream& stream, unsigned size)
{
    if constexpr (isSerializableElement<T>) {
        if (size != serialSizeFromPrefix) {
            VESTREL_FATAL("trying to deserialize an array containing serializable objects from a fixed size "
                          "stream data section not including any element count");
            return false;
        }
        unsigned count = 0;
        if (!stream.readSize(count))
            return false;
        setSize(count);
        for (unsigned i = 0; i < elementCount; ++i) {
            if (!elements[i].deserialize(stream, serialSizeFromPrefix))
                return false;
        }
        return true;
    } else if constexpr (isPlainElement<T>) {
        unsigned count = size / static_cast<unsigned>(sizeof(T));
        if (size == serialSizeFromPrefix && !stream.readSize(count))
            return false;
        setSize(count);
        return count == 0 || stream.read(elements, count * static_cast<unsigned>(sizeof(T)));
    } else {
        return false;
    }
}

// ---- Array -----------------------------------------------------------------------------------------

template <typename T, typename S> Array<T, S>& Array<T, S>::operator=(const Array& other)
{
    if (&other == this)
        return *this;
    this->setSize(other.elementCount);
    copyElements(this->elements, other.elements, this->elementCount);
    return *this;
}

template <typename T, typename S> void Array<T, S>::resizePreserveContent(unsigned count)
{
    if (count == this->elementCount || count == Arrays::undeterminedSize)
        return;
    std::unique_ptr<T[]> block(Arrays::allocateBlock<T>(count));
    S::move(block.get(), this->elements, std::min(count, this->elementCount));
    this->replaceBlock(block.release(), count);
}

template <typename T, typename S> void Array<T, S>::erase(unsigned index)
{
    if (index >= this->elementCount)
        return;
    // The new block is allocated before anything changes, so a failed allocation loses nothing.
    const unsigned count = this->elementCount - 1;
    std::unique_ptr<T[]> block(Arrays::allocateBlock<T>(count));
    S::move(block.get(), this->elements, index);
    S::move(block.get() + index, this->elements + index + 1, count - index);
    this->replaceBlock(block.release(), count);
}

template <typename T, typename S> void Array<T, S>::insert(unsigned index, Array& other)
{
    if (&other == this) {
        // The elements would be read from the block that the insertion replaces.
        Array copy;
        copy = *this;
        insert(index, copy);
        return;
    }
    const unsigned inserted = other.elementCount;
    if (inserted == 0)
        return;
    if (inserted >= Arrays::undeterminedSize - this->elementCount)
        throw std::bad_alloc();
    const unsigned position = std::min(index, this->elementCount);
    const unsigned count = this->elementCount + inserted;
    std::unique_ptr<T[]> block(Arrays::allocateBlock<T>(count));
    S::move(block.get(), this->elements, position);
    S::move(block.get() + position, other.elements, inserted);
    S::move(block.get() + position + inserted, this->elements + position, this->elementCount - position);
    this->replaceBlock(block.release(), count);
}

template <typename T, typename S> void Array<T, S>::adoptData(Array& other) noexcept
{
    if (&other == this)
        return;
    this->replaceBlock(std::exchange(other.elements, nullptr), std::exchange(other.elementCount, 0));
}

template <typename T, typename S> template <typename Value> void Array<T, S>::fill(const Value& value)
{
    const T converted = static_cast<T>(value);
    for (unsigned i = 0; i < this->elementCount; ++i)
        this->elements[i] = converted;
}

template <typename T, typename S> void Array<T, S>::reverse()
{
    if (this->elementCount < 2)
        return;
    for (unsigned first = 0, last = this->elementCount - 1; first < last; ++first, --last)
        Strategy::exchange(this->elements[first], this->elements[last]);
}
