// The GL entry points of the shader machinery: the shader-object calls, the geometry-shader
// parameter call resolved on its first use, and the names of GL errors in reports.
#pragma once

#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>

namespace Engine::GLShader {

using ProgramParameteriFunction = void (*)(GLuint program, GLenum name, GLint value);

// True when the context offers shader objects.
bool shaderObjectsLoaded();
// glProgramParameteriEXT, resolved once; null where geometry shaders are not offered.
ProgramParameteriFunction programParameteri();
const char* errorName(GLenum error);

} // namespace Engine::GLShader
