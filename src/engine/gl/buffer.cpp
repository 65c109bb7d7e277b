// Vertex and index buffers: static buffer objects, or client memory where the driver has none.
#include "engine/gl/buffer.h"

#include "engine/gl/extensions.h"
#include "general/assertion.h"
#include "general/system.h"

#include <cstring>
#include <memory>
#include <new>

namespace Engine::GL {

SmartBuffer::~SmartBuffer()
{
    if (!System::terminating)
        SmartBuffer::release();
}

void SmartBuffer::loadData(const void* bytes, unsigned byteCount, unsigned target)
{
    if (data == 0)
        isBufferObject = glGenBuffers != nullptr;
    if (isBufferObject) {
        while (glGetError() != GL_NO_ERROR) {
        }
        if (data == 0) {
            GLuint name = 0;
            glGenBuffers(1, &name);
            // A name the driver has no memory for is a lack of memory as its data's is: no name is kept,
            // and the next load asks for one again.
            if (glGetError() == GL_OUT_OF_MEMORY) {
                if (name != 0 && glDeleteBuffers)
                    glDeleteBuffers(1, &name);
                throw std::bad_alloc();
            }
            data = name;
        }
        GLint bound = 0;
        glGetIntegerv(target == GL_ELEMENT_ARRAY_BUFFER ? GL_ELEMENT_ARRAY_BUFFER_BINDING
                                                        : GL_ARRAY_BUFFER_BINDING,
                      &bound);
        glBindBuffer(target, static_cast<GLuint>(data));
        glBufferData(target, GLsizeiptr(byteCount), bytes, GL_STATIC_DRAW);
        glBindBuffer(target, static_cast<GLuint>(bound));
        const GLenum error = glGetError();
        // A driver without room for the data has run out of memory as an allocation does: the caller
        // gives up what it was making and loads the buffer again later.
        if (error == GL_OUT_OF_MEMORY)
            throw std::bad_alloc();
        if (error != GL_NO_ERROR)
            VESTREL_FATAL("[glGetError()==GL_NO_ERROR] evaluates to false");
        size = byteCount;
        return;
    }
    if (byteCount != size) {
        // The new block first: a failed allocation throws and the buffer stays as it was.
        std::unique_ptr<unsigned char[]> block(byteCount != 0 ? new unsigned char[byteCount] : nullptr);
        delete[] reinterpret_cast<unsigned char*>(data);
        data = reinterpret_cast<std::uintptr_t>(block.release());
        size = byteCount;
    }
    if (byteCount != 0)
        std::memcpy(reinterpret_cast<void*>(data), bytes, byteCount);
}

void SmartBuffer::release()
{
    if (isBufferObject) {
        const GLuint name = static_cast<GLuint>(data);
        if (name != 0 && glDeleteBuffers)
            glDeleteBuffers(1, &name);
    } else {
        delete[] reinterpret_cast<unsigned char*>(data);
    }
    isBufferObject = false;
    size = 0;
    data = 0;
}

} // namespace Engine::GL
