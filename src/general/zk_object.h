// The root of objects that are owned through a pointer to a common base and deleted through its
// virtual destructor: the display engine's GL wrappers, which lower layers (the texture archive)
// hold without knowing their types.
#pragma once

namespace ZK {

class Object
{
public:
    virtual ~Object() = default;

protected:
    Object() = default;
    Object(const Object&) = default;
    Object& operator=(const Object&) = default;
};

} // namespace ZK
