// Vertex and index buffers on Mesa: a buffer object and a client-memory copy draw the same pixels,
// client blocks are reallocated only when the size changes, and buffers free themselves.
#include "engine/gl/buffer.h"

#include "engine/gl_window.h"
#include "engine/renderer/opengl.h"

#include <gtest/gtest.h>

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

} // namespace
