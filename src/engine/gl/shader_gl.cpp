// The entry points of the shader machinery, looked up through the platform layer.
#include "engine/gl/shader_gl.h"

#include "platform/platform.h"

namespace Engine::GLShader {

namespace {
// Holds the address between calls. Null means that it has not been looked up or was not found.
ProgramParameteriFunction resolvedProgramParameteri = nullptr;
} // namespace

bool shaderObjectsLoaded()
{
    // This one function stands for the whole group; the other shader calls are not looked up.
    return Platform::procAddress("glCreateShader") != nullptr;
}

ProgramParameteriFunction programParameteri()
{
    // A failed lookup leaves null behind, so the next call asks the platform again.
    if (resolvedProgramParameteri == nullptr)
        resolvedProgramParameteri =
            reinterpret_cast<ProgramParameteriFunction>(Platform::procAddress("glProgramParameteriEXT"));
    return resolvedProgramParameteri;
}

// The result is a string literal, so the caller must not free it. Codes outside the list share one
// text.
const char* errorName(GLenum error)
{
    switch (error) {
    case GL_NO_ERROR:
        return "GL_NO_ERROR";
    case GL_INVALID_ENUM:
        return "GL_INVALID_ENUM";
    case GL_INVALID_VALUE:
        return "GL_INVALID_VALUE";
    case GL_INVALID_OPERATION:
        return "GL_INVALID_OPERATION";
    case GL_STACK_OVERFLOW:
        return "GL_STACK_OVERFLOW";
    case GL_STACK_UNDERFLOW:
        return "GL_STACK_UNDERFLOW";
    case GL_OUT_OF_MEMORY:
        return "GL_OUT_OF_MEMORY";
    default:
        return "unknown error";
    }
}

} // namespace Engine::GLShader
