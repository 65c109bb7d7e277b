// The base of the wrappers that own one OpenGL object. A wrapper's destructor never frees its
// object, it only forgets the name: destructors may run with no context current or while the
// process ends. Freeing is the explicit release, called inside a window's context.
#pragma once

#include "general/system.h"
#include "general/zk_object.h"

namespace Engine::GL {

// T is a GL object name (unsigned int) or a pointer to what stands for the object.
template <typename T> class Container : public ZK::Object
{
public:
    T handle{};

    Container() = default;
    ~Container() override
    {
        if (!System::terminating)
            handle = T{};
    }

    // The base forms only forget the handle.
    virtual void release() { handle = T{}; }
    virtual void reset() { handle = T{}; }
    bool isEmpty() const { return handle == T{}; }
};

} // namespace Engine::GL
