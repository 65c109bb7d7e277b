// The lists of object pointers that every subsystem keeps its child objects in: a contiguous,
// NULL-terminated slot array that owns its objects (List::Vector) or only refers to them
// (List::ReferenceVector), with the cursor iteration reset / each.
#pragma once

#include "general/assertion.h"

#include <algorithm>
#include <concepts>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

namespace List {

// The slot array holds a power-of-two number of slots, at least 2; the slot after the last element
// always holds NULL (the end mark). It grows by doubling when the end mark reaches the last slot and
// halves when an element is dropped at a quarter fill. A list that never held an element has no array
// of its own: it reads a shared, never written pair of NULL slots (most lists of a large tree of
// objects stay empty), and makes its array at the first append.
template <typename T> class Vector
{
public:
    Vector() : slots(sharedEndMark()), slotCapacity(2) {}
    Vector(const Vector&) = delete;
    Vector& operator=(const Vector&) = delete;
    // Deletes every element.
    virtual ~Vector()
    {
        deleteElements();
        if (ownsSlots())
            delete[] slots;
    }

    unsigned count() const noexcept { return slotCount; }
    // The number of slots, the end mark's included.
    unsigned capacity() const noexcept { return slotCapacity; }
    // The element at index; NULL when index >= count.
    T* at(unsigned index) const noexcept { return index < slotCount ? slots[index] : nullptr; }
    T* const* begin() const noexcept { return slots; }
    T* const* end() const noexcept { return slots + slotCount; }

    // Stores the element at the end; returns it. When the slot array cannot grow, the list is
    // unchanged and the element stays the caller's.
    T* append(T* element);
    // The same for an element handed over: when the slot array cannot grow, the element is deleted.
    template <std::derived_from<T> U> U* append(std::unique_ptr<U> element)
    {
        append(static_cast<T*>(element.get()));
        return element.release();
    }
    // Adds one NULL slot at the end for the caller to fill (the sorted insert makes room this way).
    void extend() { append(nullptr); }
    // Appends a new default element and returns it.
    T* appendNew();
    // Removes the last slot. Never called on an empty list.
    void dropLast();
    // Deletes the element at index and closes the gap; false and no change when index >= count.
    bool erase(unsigned index);
    // Deletes the first element equal to the pointer; false when it is not in the list.
    bool erase(T* element);
    // Deletes the element that the last each returned; the next each returns the one after it.
    // Nothing happens when the last each returned no element.
    void eraseCurrent();
    // Deletes every element; the slot array returns to 2 slots when it has 5 or more.
    void clear();

    // Iteration: reset, then each until it returns NULL. The cursor is a position, so appending
    // during iteration is safe; each keeps returning NULL once it has reached the end mark.
    void reset() noexcept { cursor = 0; }
    T* each() noexcept
    {
        if (cursor > slotCount)
            return nullptr;
        return slots[cursor++];
    }

protected:
    // Removes the slot at index (index < count) without deleting its element; returns the element.
    T* removeSlot(unsigned index);
    // Removes the element that the last each returned without deleting it; false when there is none.
    bool removeCurrent(T*& element);
    // The 1-based position of the first slot equal to the pointer; 0 when absent.
    unsigned positionOf(const T* element) const noexcept;
    // Forgets every element without deleting it, with the shrink rule of clear.
    void forgetElements() noexcept;

    T** slots;
    unsigned slotCapacity;
    unsigned slotCount = 0;
    // The position of the next each; count + 1 once each has returned the end mark.
    unsigned cursor = 0;

private:
    // Deletes the elements in order; each slot is emptied before its element is deleted, so an element
    // whose destructor looks itself up in this list no longer finds itself.
    void deleteElements() noexcept;
    static T** sharedEndMark() noexcept
    {
        static T* const endMark[2] = {nullptr, nullptr};
        return const_cast<T**>(endMark);
    }
    bool ownsSlots() const noexcept { return slots != sharedEndMark(); }
};

// The same list without ownership: nothing it removes or forgets is deleted.
template <typename T> class ReferenceVector : public Vector<T>
{
public:
    ReferenceVector() = default;
    ~ReferenceVector() override { this->slotCount = 0; }

    // Removes the first slot equal to the pointer; returns the pointer, or NULL when it is absent.
    T* erase(T* element);
    // Removes the slot at index; false and no change when index >= count.
    bool erase(unsigned index);
    // Removes the element that the last each returned.
    void eraseCurrent();
    // Forgets every element.
    void clear() noexcept { this->forgetElements(); }
    using Vector<T>::append;
    // A new object in a list that owns nothing would belong to no one.
    T* appendNew() = delete;
    template <std::derived_from<T> U> U* append(std::unique_ptr<U> element) = delete;
    // Appends every pointer of the other list in order; nothing when the other list is this list.
    void appendAll(const Vector<T>& other);
    // Appends every pointer of a list of derived objects, each converted to its T base.
    template <typename Derived>
    requires(std::derived_from<Derived, T> &&
             !std::same_as<Derived, T>) void appendAll(const Vector<Derived>& other)
    {
        for (Derived* element : other)
            this->append(element);
    }
};

// ---- Vector ----------------------------------------------------------------------------------------

template <typename T> T* Vector<T>::append(T* element)
{
    if (!ownsSlots()) {
        slots = new T*[2];
        slots[0] = nullptr;
    }
    if (slotCount + 1 == slotCapacity) {
        // The new array is complete before the old one goes, so a failed allocation changes nothing.
        if (slotCapacity > 0x7FFFFFFFu)
            throw std::bad_alloc();
        T** grown = new T*[2 * std::size_t{slotCapacity}];
        std::copy(slots, slots + slotCount, grown);
        delete[] slots;
        slots = grown;
        slotCapacity *= 2;
    }
    slots[slotCount++] = element;
    slots[slotCount] = nullptr;
    return element;
}

template <typename T> T* Vector<T>::appendNew()
{
    auto element = std::make_unique<T>();
    append(element.get());
    return element.release();
}

template <typename T> void Vector<T>::dropLast()
{
    if (slotCount == 0) [[unlikely]] {
        VESTREL_FATAL("dropLast called on an empty list");
        return;
    }
    if (slotCount == slotCapacity / 4) {
        // Shrinking is an economy: when the smaller array cannot be had, the larger one stays.
        T** shrunk = new (std::nothrow) T*[slotCapacity / 2];
        if (shrunk != nullptr) {
            std::copy(slots, slots + slotCount, shrunk);
            delete[] slots;
            slots = shrunk;
            slotCapacity /= 2;
        }
    }
    slots[--slotCount] = nullptr;
}

template <typename T> T* Vector<T>::removeSlot(unsigned index)
{
    T* element = slots[index];
    std::memmove(slots + index, slots + index + 1, sizeof(T*) * (slotCount - index - 1));
    dropLast();
    return element;
}

template <typename T> bool Vector<T>::removeCurrent(T*& element)
{
    if (cursor == 0 || cursor > slotCount)
        return false;
    --cursor;
    element = removeSlot(cursor);
    return true;
}

template <typename T> unsigned Vector<T>::positionOf(const T* element) const noexcept
{
    for (unsigned i = 0; i < slotCount; ++i) {
        if (slots[i] == element)
            return i + 1;
    }
    return 0;
}

template <typename T> bool Vector<T>::erase(unsigned index)
{
    if (index >= slotCount)
        return false;
    // The slot goes before the element, so the element's destructor sees a consistent list.
    delete removeSlot(index);
    return true;
}

template <typename T> bool Vector<T>::erase(T* element)
{
    const unsigned position = positionOf(element);
    return position != 0 && erase(position - 1);
}

template <typename T> void Vector<T>::eraseCurrent()
{
    T* element = nullptr;
    if (removeCurrent(element))
        delete element;
}

template <typename T> void Vector<T>::clear()
{
    deleteElements();
    forgetElements();
}

template <typename T> void Vector<T>::deleteElements() noexcept
{
    for (unsigned i = 0; i < slotCount; ++i)
        delete std::exchange(slots[i], nullptr);
}

template <typename T> void Vector<T>::forgetElements() noexcept
{
    slotCount = 0;
    if (slotCapacity >= 5) {
        // Back to two slots: the shared pair, which needs no memory.
        delete[] slots;
        slots = sharedEndMark();
        slotCapacity = 2;
    } else if (ownsSlots())
        slots[0] = nullptr;
}

// ---- ReferenceVector -------------------------------------------------------------------------------

template <typename T> T* ReferenceVector<T>::erase(T* element)
{
    const unsigned position = this->positionOf(element);
    if (position == 0)
        return nullptr;
    return this->removeSlot(position - 1);
}

template <typename T> bool ReferenceVector<T>::erase(unsigned index)
{
    if (index >= this->slotCount)
        return false;
    this->removeSlot(index);
    return true;
}

template <typename T> void ReferenceVector<T>::eraseCurrent()
{
    T* element = nullptr;
    this->removeCurrent(element);
}

template <typename T> void ReferenceVector<T>::appendAll(const Vector<T>& other)
{
    if (&other == this)
        return;
    for (T* element : other)
        this->append(element);
}

} // namespace List
