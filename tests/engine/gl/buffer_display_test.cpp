// Vertex and index buffers on Mesa: a buffer object and a client-memory copy draw the same pixels,
// client blocks are reallocated only when the size changes, buffers free themselves, a load leaves the
// target's binding as it found it, and a driver without memory for a buffer's name or data is a lack of
// memory.
#include "engine/gl/buffer.h"

#include "engine/gl_window.h"
#include "engine/renderer/opengl.h"
#include "support/driver_refusal.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <new>
#include <string>
#include <vector>

namespace {

using namespace Engine;
using EngineDisplay::GlTest;

class Buffers : public GlTest
{
protected:
    // Draws two coloured triangles from the buffers and answers the pixels.
    std::vector<std::uint8_t> drawQuad(Display<OpenGL>& display, bool bufferObjects)
    {
        const PFNGLGENBUFFERSARBPROC generateBuffers = Engine::glGenBuffers;
        if (!bufferObjects)
            Engine::glGenBuffers = nullptr;
        const float vertices[] = {
            50,  50,  0, 1, 0, 0, 1, //
            350, 50,  0, 0, 1, 0, 1, //
            350, 250, 0, 0, 0, 1, 1, //
            50,  250, 0, 1, 1, 1, 1,
        };
        const unsigned indices[] = {0, 1, 2, 0, 2, 3};
        GL::SmartGeometryBuffer<float> vertexBuffer;
        GL::SmartGeometryBuffer<unsigned> indexBuffer;
        vertexBuffer.loadData(vertices, sizeof vertices, GL_ARRAY_BUFFER);
        indexBuffer.loadData(indices, sizeof indices, GL_ELEMENT_ARRAY_BUFFER);
        Engine::glGenBuffers = generateBuffers;
        EXPECT_EQ(vertexBuffer.isBufferObject, bufferObjects);
        EXPECT_EQ(indexBuffer.isBufferObject, bufferObjects);
        EXPECT_EQ(vertexBuffer.size, sizeof vertices);

        VertexBinding binding;
        binding.position = {0, 3};
        binding.color = {3, 4};
        binding.stride = 7;
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        display.bindVertices(vertexBuffer, binding);
        display.bindIndices(&indexBuffer);
        EXPECT_TRUE(OpenGL::shared.indicesBound);
        EXPECT_EQ(OpenGL::shared.indexPointer, indexBuffer.clientBlock());
        glDrawElements(GL_TRIANGLES, 6, GL_UNSIGNED_INT, OpenGL::shared.indexPointer);
        display.bindIndices(nullptr);
        EXPECT_FALSE(OpenGL::shared.indicesBound);
        display.resetState();
        glDisableClientState(GL_COLOR_ARRAY);
        glDisableClientState(GL_VERTEX_ARRAY);
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        return gl->readPixels();
    }
};

TEST_F(Buffers, BufferObjectsAndClientMemoryDrawTheSame)
{
    Display<OpenGL> display;
    const auto fromObjects = drawQuad(display, true);
    const auto fromMemory = drawQuad(display, false);
    EXPECT_TRUE(fromObjects == fromMemory);
    // Something was drawn: the centre is lit, the corner is not.
    EXPECT_GT(int(gl->pixel(fromObjects, 200, 150)[0]) + gl->pixel(fromObjects, 200, 150)[2], 100);
    EXPECT_EQ(gl->pixel(fromObjects, 10, 10)[0], 0);
}

TEST_F(Buffers, ClientBlocksChangeOnlyWithTheSize)
{
    const PFNGLGENBUFFERSARBPROC generateBuffers = Engine::glGenBuffers;
    Engine::glGenBuffers = nullptr;
    GL::SmartBuffer buffer;
    const unsigned first[4] = {1, 2, 3, 4};
    const unsigned second[4] = {5, 6, 7, 8};
    const unsigned longer[8] = {9, 9, 9, 9, 9, 9, 9, 9};
    buffer.loadData(first, sizeof first, GL_ARRAY_BUFFER);
    const void* block = buffer.clientBlock();
    ASSERT_NE(block, nullptr);
    buffer.loadData(second, sizeof second, GL_ARRAY_BUFFER);
    EXPECT_EQ(buffer.clientBlock(), block);
    EXPECT_EQ(static_cast<const unsigned*>(buffer.clientBlock())[3], 8u);
    buffer.loadData(longer, sizeof longer, GL_ARRAY_BUFFER);
    EXPECT_NE(buffer.clientBlock(), block);
    EXPECT_EQ(buffer.size, sizeof longer);
    EXPECT_EQ(static_cast<const unsigned*>(buffer.clientBlock())[7], 9u);
    buffer.loadData(nullptr, 0, GL_ARRAY_BUFFER);
    EXPECT_EQ(buffer.size, 0u);
    EXPECT_EQ(buffer.data, 0u);
    Engine::glGenBuffers = generateBuffers;
    buffer.release();
    EXPECT_FALSE(buffer.isBufferObject);
}

TEST_F(Buffers, BufferObjectsAreDeletedByReleaseAndDestruction)
{
    const float data[3] = {1, 2, 3};
    unsigned name = 0;
    {
        GL::SmartBuffer buffer;
        buffer.loadData(data, sizeof data, GL_ARRAY_BUFFER);
        ASSERT_TRUE(buffer.isBufferObject);
        name = buffer.bufferName();
        EXPECT_TRUE(Engine::glIsBuffer(name));
    }
    EXPECT_FALSE(Engine::glIsBuffer(name));

    GL::SmartBuffer buffer;
    buffer.loadData(data, sizeof data, GL_ARRAY_BUFFER);
    name = buffer.bufferName();
    buffer.release();
    EXPECT_FALSE(Engine::glIsBuffer(name));
    EXPECT_EQ(buffer.size, 0u);
    EXPECT_EQ(buffer.data, 0u);
}

// The targets a buffer is loaded for, with the query of what each has bound.
struct TTarget
{
    const char* name;
    GLenum target;
    GLenum binding;
};

const TTarget targets[] = {
    {"vertices", GL_ARRAY_BUFFER, GL_ARRAY_BUFFER_BINDING},
    {"indices", GL_ELEMENT_ARRAY_BUFFER, GL_ELEMENT_ARRAY_BUFFER_BINDING},
};

GLuint boundTo(const TTarget& target)
{
    GLint bound = 0;
    glGetIntegerv(target.binding, &bound);
    return GLuint(bound);
}

// What the buffer object holds, as many bytes as its size.
std::vector<unsigned> contents(const GL::SmartBuffer& buffer, const TTarget& target)
{
    const GLuint bound = boundTo(target);
    std::vector<unsigned> held(buffer.size / sizeof(unsigned));
    Engine::glBindBuffer(target.target, buffer.bufferName());
    Engine::glGetBufferSubData(target.target, 0, GLsizeiptrARB(buffer.size), held.data());
    Engine::glBindBuffer(target.target, bound);
    return held;
}

// Whatever the context has bound to the target before (here another buffer, as a draw leaves it), the
// load leaves it bound.
TEST_F(Buffers, ALoadLeavesTheTargetsBindingAsItFoundIt)
{
    const unsigned data[4] = {1, 2, 3, 4};
    for (const TTarget& target : targets) {
        SCOPED_TRACE(target.name);
        GL::SmartBuffer bound, loaded;
        bound.loadData(data, sizeof data, target.target);
        Engine::glBindBuffer(target.target, bound.bufferName());
        loaded.loadData(data, sizeof data, target.target);
        ASSERT_TRUE(loaded.isBufferObject);
        EXPECT_EQ(boundTo(target), bound.bufferName());
        loaded.loadData(data, 2 * sizeof(unsigned), target.target);
        EXPECT_EQ(boundTo(target), bound.bufferName());
        Engine::glBindBuffer(target.target, 0);
        loaded.loadData(data, sizeof data, target.target);
        EXPECT_EQ(boundTo(target), 0u);
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    }
}

// A buffer object the driver has no memory for, its name or its data, raises std::bad_alloc: the buffer
// keeps the size of what it held (and no name when its name was refused), the binding found stays, no
// error is left in the flag, and the next load takes the data.
TEST_F(Buffers, ABufferTheDriverHasNoMemoryForIsALackOfMemory)
{
    const unsigned held[2] = {1, 2};
    const unsigned refused[4] = {5, 6, 7, 8};
    const struct
    {
        const char* name;
        // Whether the buffer held data before, so that the load asks for no name.
        bool loaded;
        // Of the load's calls (its name first, when it asks for one), the one refused.
        std::uint64_t call;
    } refusals[] = {
        {"a new buffer's name", false, 1},
        {"a new buffer's data", false, 2},
        {"a loaded buffer's data", true, 1},
    };
    for (const auto& refusal : refusals)
        for (const TTarget& target : targets) {
            SCOPED_TRACE(std::string(refusal.name) + ", " + target.name);
            GL::SmartBuffer other, buffer;
            other.loadData(held, sizeof held, target.target);
            if (refusal.loaded)
                buffer.loadData(held, sizeof held, target.target);
            const unsigned size = buffer.size;
            Engine::glBindBuffer(target.target, other.bufferName());
            DriverRefusal::arm(DriverRefusal::Kind::Buffers, refusal.call);
            EXPECT_THROW(buffer.loadData(refused, sizeof refused, target.target), std::bad_alloc);
            EXPECT_EQ(DriverRefusal::lift(), refusal.call);
            EXPECT_EQ(DriverRefusal::refused(DriverRefusal::Kind::Buffers), 1u);
            EXPECT_EQ(buffer.size, size);
            if (refusal.call == 1 && !refusal.loaded) {
                EXPECT_EQ(buffer.bufferName(), 0u);
            }
            EXPECT_EQ(boundTo(target), other.bufferName());
            EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));

            buffer.loadData(refused, sizeof refused, target.target);
            ASSERT_TRUE(buffer.isBufferObject);
            EXPECT_NE(buffer.bufferName(), 0u);
            EXPECT_EQ(buffer.size, sizeof refused);
            EXPECT_EQ(contents(buffer, target),
                      std::vector<unsigned>(std::begin(refused), std::end(refused)));
            Engine::glBindBuffer(target.target, 0);
        }
}

// Any other error the driver reports after an upload (here a target that is none) is a broken invariant.
TEST_F(Buffers, AnotherErrorAfterAnUploadIsFatal)
{
    const unsigned data[2] = {1, 2};
    GL::SmartBuffer buffer;
    buffer.loadData(data, sizeof data, GL_ARRAY_BUFFER);
    ASSERT_TRUE(buffer.isBufferObject);
    EXPECT_DEATH(buffer.loadData(data, sizeof data, GL_TEXTURE_2D), "glGetError\\(\\)==GL_NO_ERROR");
}

} // namespace
