// The small interfaces through which containers, exceptions and printers reach the string type
// without depending on it: text access, hashing and conversion to text.
#pragma once

template <typename C> class StringTemplate;

// Anything that can hand out its characters as a NUL-terminated text.
template <typename C> class IString
{
public:
    virtual ~IString() = default;
    virtual const C* c_str() const = 0;
};

// The key interface of the hash containers.
class IHashable
{
public:
    virtual ~IHashable() = default;
    virtual unsigned hash() const = 0;
};

// Anything that can describe itself as a text (rectangles, shader-template expressions).
class IToString
{
public:
    virtual ~IToString() = default;
    virtual StringTemplate<char> toString() const = 0;
};
