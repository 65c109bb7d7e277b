// Vertex and index data for drawing: a static buffer object when the driver offers them, otherwise
// a client-memory copy that draws the same. Unlike the other GL wrappers, a buffer frees itself when
// it is destroyed, unless the process is ending.
#pragma once

#include <cstdint>

namespace Engine::GL {

class SmartBuffer
{
public:
    // Bytes loaded.
    unsigned size = 0;
    // The buffer-object name when isBufferObject, else the client block.
    std::uintptr_t data = 0;
    bool isBufferObject = false;

    SmartBuffer() = default;
    SmartBuffer(const SmartBuffer&) = delete;
    SmartBuffer& operator=(const SmartBuffer&) = delete;
    virtual ~SmartBuffer();

    // target is GL_ARRAY_BUFFER or GL_ELEMENT_ARRAY_BUFFER. The first load decides between buffer
    // object and client memory. The client block is reallocated whenever the byte count changes, the
    // new block before the old is freed, so a failed allocation throws and leaves the buffer as it was.
    // A buffer object the driver has no memory for (GL_OUT_OF_MEMORY), its name or its data, raises
    // std::bad_alloc as well, size unchanged; its contents are then undefined (a refused name leaves none),
    // so it must be loaded again before it is drawn.
    // The target's binding is left as it was found; any other GL error is a fatal assertion.
    void loadData(const void* bytes, unsigned byteCount, unsigned target);
    virtual void release();

    unsigned bufferName() const { return isBufferObject ? static_cast<unsigned>(data) : 0; }
    const void* clientBlock() const { return isBufferObject ? nullptr : reinterpret_cast<const void*>(data); }
};

// Fixes the element type: floats for vertices, unsigned ints for indices.
template <typename T> class SmartGeometryBuffer : public SmartBuffer
{
public:
    using Element = T;
};

} // namespace Engine::GL
