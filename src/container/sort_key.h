// The sort keys of the sorted lists and the binary tree. A sort type names the field it reads from an
// element and the order of those keys; the element types come with their own subsystems.
//
// Every sort type gives keyOf(element), searchKey(key given by a caller), compare(a, b) (negative,
// zero or positive) and assignKey(element, key) for the lists that create elements by key.
#pragma once

#include "interface/string_interface.h"

#include <cstdint>
#include <cstring>
#include <type_traits>

namespace SortKey {

// Pointers and integers compare as unsigned values of the whole pointer width: on a 64-bit system a
// truncated address could make two objects equal and drop one of them.
template <typename K> std::uintptr_t unsignedValue(const K& key)
{
    if constexpr (std::is_pointer_v<K>)
        return reinterpret_cast<std::uintptr_t>(key);
    else
        return static_cast<std::uintptr_t>(key);
}

inline int compareUnsigned(std::uintptr_t left, std::uintptr_t right)
{
    return left < right ? -1 : (left > right ? 1 : 0);
}

// The shared part of the sort types whose keys are unsigned values.
struct UnsignedKey
{
    using Key = std::uintptr_t;
    template <typename K> static Key searchKey(const K& key) { return unsignedValue(key); }
    static int compare(Key left, Key right) { return compareUnsigned(left, right); }
};

} // namespace SortKey

// By the element's `name`: byte-wise on the NUL-terminated texts with bytes taken as unsigned, so a
// text sorts before its longer extensions and upper-case letters before lower-case ones.
struct NameSort
{
    using Key = const char*;
    template <typename T> static Key keyOf(const T& element) { return element.name.c_str(); }
    static Key searchKey(const char* name) { return name; }
    static Key searchKey(const IString<char>& name) { return name.c_str(); }
    // strcmp compares the bytes as unsigned characters.
    static int compare(Key left, Key right) { return std::strcmp(left, right); }
    template <typename T, typename K> static void assignKey(T& element, const K& name)
    {
        element.name = name;
    }
};

// By the element's own address.
struct PointerSort : SortKey::UnsignedKey
{
    template <typename T> static Key keyOf(const T& element) { return SortKey::unsignedValue(&element); }
};

// By the identity value stored in the element: a render group's `source`.
struct IdentSort : SortKey::UnsignedKey
{
    template <typename T> static Key keyOf(const T& element)
    {
        return SortKey::unsignedValue(element.source);
    }
    template <typename T, typename K> static void assignKey(T& element, const K& key)
    {
        element.source = key;
    }
};

namespace Engine {

// By the system pointer a structure entity holds as its `key`.
struct SystemSort : SortKey::UnsignedKey
{
    template <typename T> static Key keyOf(const T& element) { return SortKey::unsignedValue(element.key); }
};

// By the window's native `handle`.
struct WindowSort : SortKey::UnsignedKey
{
    template <typename T> static Key keyOf(const T& element)
    {
        return SortKey::unsignedValue(element.handle);
    }
};

// By a menu entry's command `id`.
struct ItemIDSort : SortKey::UnsignedKey
{
    template <typename T> static Key keyOf(const T& element) { return SortKey::unsignedValue(element.id); }
};

} // namespace Engine
