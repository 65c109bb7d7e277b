// The process-wide entry-point pointers of the GL and WGL extensions the display engine may call,
// one typed pointer each, null until the extension registry resolves its group. GL entry points
// are named without the vendor suffix the registry appends when it resolves them
// (`glActiveTexture` holds glActiveTextureARB); WGL entry points keep theirs. Inside namespace
// Engine the pointers hide the library's own functions of the same name.
#pragma once

#include "platform/platform.h"

#include <GL/gl.h>
#include <GL/glext.h>

namespace Engine {

// Signatures of the WGL entry points that no GLX system offers; they only ever hold null here.
using WglChoosePixelFormat = int (*)(Platform::WindowHandle deviceContext, const int* intAttributes,
                                     const float* floatAttributes, unsigned maximumFormats, int* formats,
                                     unsigned* formatCount);
using WglGetPixelFormatAttribiv = int (*)(Platform::WindowHandle deviceContext, int pixelFormat,
                                          int layerPlane, unsigned attributeCount, const int* attributes,
                                          int* values);
using WglGetPixelFormatAttribfv = int (*)(Platform::WindowHandle deviceContext, int pixelFormat,
                                          int layerPlane, unsigned attributeCount, const int* attributes,
                                          float* values);
using WglCreatePbuffer = void* (*)(Platform::WindowHandle deviceContext, int pixelFormat, int width,
                                   int height, const int* attributes);
using WglGetPbufferDC = Platform::WindowHandle (*)(void* pbuffer);
using WglReleasePbufferDC = int (*)(void* pbuffer, Platform::WindowHandle deviceContext);
using WglDestroyPbuffer = int (*)(void* pbuffer);
using WglQueryPbuffer = int (*)(void* pbuffer, int attribute, int* value);
using WglBindTexImage = int (*)(void* pbuffer, int buffer);
using WglReleaseTexImage = int (*)(void* pbuffer, int buffer);
using WglSetPbufferAttrib = int (*)(void* pbuffer, const int* attributes);
using WglMakeContextCurrent = int (*)(Platform::WindowHandle drawContext, Platform::WindowHandle readContext,
                                      void* context);
using WglGetCurrentReadDC = Platform::WindowHandle (*)();

// Every entry point of the extension groups, in resolution order: X(group bit, pointer name,
// pointer type, suffix appended to the name when it is resolved).
#define VESTREL_GL_ENTRY_POINTS(X)                                                                           \
    X(0x0001, glMultiTexCoord1f, PFNGLMULTITEXCOORD1FARBPROC, "ARB")                                         \
    X(0x0001, glMultiTexCoord1fv, PFNGLMULTITEXCOORD1FVARBPROC, "ARB")                                       \
    X(0x0001, glMultiTexCoord2f, PFNGLMULTITEXCOORD2FARBPROC, "ARB")                                         \
    X(0x0001, glMultiTexCoord2fv, PFNGLMULTITEXCOORD2FVARBPROC, "ARB")                                       \
    X(0x0001, glMultiTexCoord3f, PFNGLMULTITEXCOORD3FARBPROC, "ARB")                                         \
    X(0x0001, glMultiTexCoord3fv, PFNGLMULTITEXCOORD3FVARBPROC, "ARB")                                       \
    X(0x0001, glMultiTexCoord4f, PFNGLMULTITEXCOORD4FARBPROC, "ARB")                                         \
    X(0x0001, glMultiTexCoord4fv, PFNGLMULTITEXCOORD4FVARBPROC, "ARB")                                       \
    X(0x0001, glMultiTexCoord1d, PFNGLMULTITEXCOORD1DARBPROC, "ARB")                                         \
    X(0x0001, glMultiTexCoord1dv, PFNGLMULTITEXCOORD1DVARBPROC, "ARB")                                       \
    X(0x0001, glMultiTexCoord2d, PFNGLMULTITEXCOORD2DARBPROC, "ARB")                                         \
    X(0x0001, glMultiTexCoord2dv, PFNGLMULTITEXCOORD2DVARBPROC, "ARB")                                       \
    X(0x0001, glMultiTexCoord3d, PFNGLMULTITEXCOORD3DARBPROC, "ARB")                                         \
    X(0x0001, glMultiTexCoord3dv, PFNGLMULTITEXCOORD3DVARBPROC, "ARB")                                       \
    X(0x0001, glMultiTexCoord4d, PFNGLMULTITEXCOORD4DARBPROC, "ARB")                                         \
    X(0x0001, glMultiTexCoord4dv, PFNGLMULTITEXCOORD4DVARBPROC, "ARB")                                       \
    X(0x0001, glMultiTexCoord1i, PFNGLMULTITEXCOORD1IARBPROC, "ARB")                                         \
    X(0x0001, glMultiTexCoord1iv, PFNGLMULTITEXCOORD1IVARBPROC, "ARB")                                       \
    X(0x0001, glMultiTexCoord2i, PFNGLMULTITEXCOORD2IARBPROC, "ARB")                                         \
    X(0x0001, glMultiTexCoord2iv, PFNGLMULTITEXCOORD2IVARBPROC, "ARB")                                       \
    X(0x0001, glMultiTexCoord3i, PFNGLMULTITEXCOORD3IARBPROC, "ARB")                                         \
    X(0x0001, glMultiTexCoord3iv, PFNGLMULTITEXCOORD3IVARBPROC, "ARB")                                       \
    X(0x0001, glMultiTexCoord4i, PFNGLMULTITEXCOORD4IARBPROC, "ARB")                                         \
    X(0x0001, glMultiTexCoord4iv, PFNGLMULTITEXCOORD4IVARBPROC, "ARB")                                       \
    X(0x0001, glActiveTexture, PFNGLACTIVETEXTUREARBPROC, "ARB")                                             \
    X(0x0001, glClientActiveTexture, PFNGLCLIENTACTIVETEXTUREARBPROC, "ARB")                                 \
    X(0x0002, glCombinerParameterfv, PFNGLCOMBINERPARAMETERFVNVPROC, "NV")                                   \
    X(0x0002, glCombinerParameterf, PFNGLCOMBINERPARAMETERFNVPROC, "NV")                                     \
    X(0x0002, glCombinerParameteriv, PFNGLCOMBINERPARAMETERIVNVPROC, "NV")                                   \
    X(0x0002, glCombinerParameteri, PFNGLCOMBINERPARAMETERINVPROC, "NV")                                     \
    X(0x0002, glCombinerInput, PFNGLCOMBINERINPUTNVPROC, "NV")                                               \
    X(0x0002, glCombinerOutput, PFNGLCOMBINEROUTPUTNVPROC, "NV")                                             \
    X(0x0002, glFinalCombinerInput, PFNGLFINALCOMBINERINPUTNVPROC, "NV")                                     \
    X(0x0002, glGetCombinerInputParameterfv, PFNGLGETCOMBINERINPUTPARAMETERFVNVPROC, "NV")                   \
    X(0x0002, glGetCombinerInputParameteriv, PFNGLGETCOMBINERINPUTPARAMETERIVNVPROC, "NV")                   \
    X(0x0002, glGetCombinerOutputParameterfv, PFNGLGETCOMBINEROUTPUTPARAMETERFVNVPROC, "NV")                 \
    X(0x0002, glGetCombinerOutputParameteriv, PFNGLGETCOMBINEROUTPUTPARAMETERIVNVPROC, "NV")                 \
    X(0x0002, glGetFinalCombinerInputParameterfv, PFNGLGETFINALCOMBINERINPUTPARAMETERFVNVPROC, "NV")         \
    X(0x0002, glGetFinalCombinerInputParameteriv, PFNGLGETFINALCOMBINERINPUTPARAMETERIVNVPROC, "NV")         \
    X(0x0004, glVertexAttrib2f, PFNGLVERTEXATTRIB2FARBPROC, "ARB")                                           \
    X(0x0004, glVertexAttrib2d, PFNGLVERTEXATTRIB2DARBPROC, "ARB")                                           \
    X(0x0004, glVertexAttrib3f, PFNGLVERTEXATTRIB3FARBPROC, "ARB")                                           \
    X(0x0004, glVertexAttrib3d, PFNGLVERTEXATTRIB3DARBPROC, "ARB")                                           \
    X(0x0004, glVertexAttrib4f, PFNGLVERTEXATTRIB4FARBPROC, "ARB")                                           \
    X(0x0004, glVertexAttrib4d, PFNGLVERTEXATTRIB4DARBPROC, "ARB")                                           \
    X(0x0004, glVertexAttrib2fv, PFNGLVERTEXATTRIB2FVARBPROC, "ARB")                                         \
    X(0x0004, glVertexAttrib2dv, PFNGLVERTEXATTRIB2DVARBPROC, "ARB")                                         \
    X(0x0004, glVertexAttrib3fv, PFNGLVERTEXATTRIB3FVARBPROC, "ARB")                                         \
    X(0x0004, glVertexAttrib3dv, PFNGLVERTEXATTRIB3DVARBPROC, "ARB")                                         \
    X(0x0004, glVertexAttrib4iv, PFNGLVERTEXATTRIB4IVARBPROC, "ARB")                                         \
    X(0x0004, glVertexAttrib4uiv, PFNGLVERTEXATTRIB4UIVARBPROC, "ARB")                                       \
    X(0x0004, glVertexAttrib4fv, PFNGLVERTEXATTRIB4FVARBPROC, "ARB")                                         \
    X(0x0004, glVertexAttrib4dv, PFNGLVERTEXATTRIB4DVARBPROC, "ARB")                                         \
    X(0x0004, glVertexAttrib4Niv, PFNGLVERTEXATTRIB4NIVARBPROC, "ARB")                                       \
    X(0x0004, glVertexAttrib4Nuiv, PFNGLVERTEXATTRIB4NUIVARBPROC, "ARB")                                     \
    X(0x0004, glVertexAttribPointer, PFNGLVERTEXATTRIBPOINTERARBPROC, "ARB")                                 \
    X(0x0004, glEnableVertexAttribArray, PFNGLENABLEVERTEXATTRIBARRAYARBPROC, "ARB")                         \
    X(0x0004, glDisableVertexAttribArray, PFNGLDISABLEVERTEXATTRIBARRAYARBPROC, "ARB")                       \
    X(0x0004, glProgramString, PFNGLPROGRAMSTRINGARBPROC, "ARB")                                             \
    X(0x0004, glBindProgram, PFNGLBINDPROGRAMARBPROC, "ARB")                                                 \
    X(0x0004, glDeletePrograms, PFNGLDELETEPROGRAMSARBPROC, "ARB")                                           \
    X(0x0004, glGenPrograms, PFNGLGENPROGRAMSARBPROC, "ARB")                                                 \
    X(0x0004, glProgramEnvParameter4d, PFNGLPROGRAMENVPARAMETER4DARBPROC, "ARB")                             \
    X(0x0004, glProgramEnvParameter4dv, PFNGLPROGRAMENVPARAMETER4DVARBPROC, "ARB")                           \
    X(0x0004, glProgramEnvParameter4f, PFNGLPROGRAMENVPARAMETER4FARBPROC, "ARB")                             \
    X(0x0004, glProgramEnvParameter4fv, PFNGLPROGRAMENVPARAMETER4FVARBPROC, "ARB")                           \
    X(0x0004, glProgramLocalParameter4d, PFNGLPROGRAMLOCALPARAMETER4DARBPROC, "ARB")                         \
    X(0x0004, glProgramLocalParameter4dv, PFNGLPROGRAMLOCALPARAMETER4DVARBPROC, "ARB")                       \
    X(0x0004, glProgramLocalParameter4f, PFNGLPROGRAMLOCALPARAMETER4FARBPROC, "ARB")                         \
    X(0x0004, glProgramLocalParameter4fv, PFNGLPROGRAMLOCALPARAMETER4FVARBPROC, "ARB")                       \
    X(0x0004, glGetProgramEnvParameterdv, PFNGLGETPROGRAMENVPARAMETERDVARBPROC, "ARB")                       \
    X(0x0004, glGetProgramEnvParameterfv, PFNGLGETPROGRAMENVPARAMETERFVARBPROC, "ARB")                       \
    X(0x0004, glGetProgramLocalParameterdv, PFNGLGETPROGRAMLOCALPARAMETERDVARBPROC, "ARB")                   \
    X(0x0004, glGetProgramLocalParameterfv, PFNGLGETPROGRAMLOCALPARAMETERFVARBPROC, "ARB")                   \
    X(0x0004, glGetProgramiv, PFNGLGETPROGRAMIVARBPROC, "ARB")                                               \
    X(0x0004, glGetProgramString, PFNGLGETPROGRAMSTRINGARBPROC, "ARB")                                       \
    X(0x0004, glGetVertexAttribdv, PFNGLGETVERTEXATTRIBDVARBPROC, "ARB")                                     \
    X(0x0004, glGetVertexAttribfv, PFNGLGETVERTEXATTRIBFVARBPROC, "ARB")                                     \
    X(0x0004, glGetVertexAttribiv, PFNGLGETVERTEXATTRIBIVARBPROC, "ARB")                                     \
    X(0x0004, glGetVertexAttribPointerv, PFNGLGETVERTEXATTRIBPOINTERVARBPROC, "ARB")                         \
    X(0x0004, glIsProgram, PFNGLISPROGRAMARBPROC, "ARB")                                                     \
    X(0x0010, glBindBuffer, PFNGLBINDBUFFERARBPROC, "ARB")                                                   \
    X(0x0010, glDeleteBuffers, PFNGLDELETEBUFFERSARBPROC, "ARB")                                             \
    X(0x0010, glGenBuffers, PFNGLGENBUFFERSARBPROC, "ARB")                                                   \
    X(0x0010, glIsBuffer, PFNGLISBUFFERARBPROC, "ARB")                                                       \
    X(0x0010, glBufferData, PFNGLBUFFERDATAARBPROC, "ARB")                                                   \
    X(0x0010, glBufferSubData, PFNGLBUFFERSUBDATAARBPROC, "ARB")                                             \
    X(0x0010, glGetBufferSubData, PFNGLGETBUFFERSUBDATAARBPROC, "ARB")                                       \
    X(0x0010, glMapBuffer, PFNGLMAPBUFFERARBPROC, "ARB")                                                     \
    X(0x0010, glUnmapBuffer, PFNGLUNMAPBUFFERARBPROC, "ARB")                                                 \
    X(0x0010, glGetBufferParameteriv, PFNGLGETBUFFERPARAMETERIVARBPROC, "ARB")                               \
    X(0x0010, glGetBufferPointerv, PFNGLGETBUFFERPOINTERVARBPROC, "ARB")                                     \
    X(0x0020, glLockArrays, PFNGLLOCKARRAYSEXTPROC, "EXT")                                                   \
    X(0x0020, glUnlockArrays, PFNGLUNLOCKARRAYSEXTPROC, "EXT")                                               \
    X(0x0040, glDeleteObject, PFNGLDELETEOBJECTARBPROC, "ARB")                                               \
    X(0x0040, glGetHandle, PFNGLGETHANDLEARBPROC, "ARB")                                                     \
    X(0x0040, glDetachObject, PFNGLDETACHOBJECTARBPROC, "ARB")                                               \
    X(0x0040, glCreateShaderObject, PFNGLCREATESHADEROBJECTARBPROC, "ARB")                                   \
    X(0x0040, glShaderSource, PFNGLSHADERSOURCEARBPROC, "ARB")                                               \
    X(0x0040, glCompileShader, PFNGLCOMPILESHADERARBPROC, "ARB")                                             \
    X(0x0040, glCreateProgramObject, PFNGLCREATEPROGRAMOBJECTARBPROC, "ARB")                                 \
    X(0x0040, glAttachObject, PFNGLATTACHOBJECTARBPROC, "ARB")                                               \
    X(0x0040, glLinkProgram, PFNGLLINKPROGRAMARBPROC, "ARB")                                                 \
    X(0x0040, glUseProgramObject, PFNGLUSEPROGRAMOBJECTARBPROC, "ARB")                                       \
    X(0x0040, glValidateProgram, PFNGLVALIDATEPROGRAMARBPROC, "ARB")                                         \
    X(0x0040, glUniform1f, PFNGLUNIFORM1FARBPROC, "ARB")                                                     \
    X(0x0040, glUniform2f, PFNGLUNIFORM2FARBPROC, "ARB")                                                     \
    X(0x0040, glUniform3f, PFNGLUNIFORM3FARBPROC, "ARB")                                                     \
    X(0x0040, glUniform4f, PFNGLUNIFORM4FARBPROC, "ARB")                                                     \
    X(0x0040, glUniform1i, PFNGLUNIFORM1IARBPROC, "ARB")                                                     \
    X(0x0040, glUniform2i, PFNGLUNIFORM2IARBPROC, "ARB")                                                     \
    X(0x0040, glUniform3i, PFNGLUNIFORM3IARBPROC, "ARB")                                                     \
    X(0x0040, glUniform4i, PFNGLUNIFORM4IARBPROC, "ARB")                                                     \
    X(0x0040, glUniform1fv, PFNGLUNIFORM1FVARBPROC, "ARB")                                                   \
    X(0x0040, glUniform2fv, PFNGLUNIFORM2FVARBPROC, "ARB")                                                   \
    X(0x0040, glUniform3fv, PFNGLUNIFORM3FVARBPROC, "ARB")                                                   \
    X(0x0040, glUniform4fv, PFNGLUNIFORM4FVARBPROC, "ARB")                                                   \
    X(0x0040, glUniform1iv, PFNGLUNIFORM1IVARBPROC, "ARB")                                                   \
    X(0x0040, glUniform2iv, PFNGLUNIFORM2IVARBPROC, "ARB")                                                   \
    X(0x0040, glUniform3iv, PFNGLUNIFORM3IVARBPROC, "ARB")                                                   \
    X(0x0040, glUniform4iv, PFNGLUNIFORM4IVARBPROC, "ARB")                                                   \
    X(0x0040, glUniformMatrix2fv, PFNGLUNIFORMMATRIX2FVARBPROC, "ARB")                                       \
    X(0x0040, glUniformMatrix3fv, PFNGLUNIFORMMATRIX3FVARBPROC, "ARB")                                       \
    X(0x0040, glUniformMatrix4fv, PFNGLUNIFORMMATRIX4FVARBPROC, "ARB")                                       \
    X(0x0040, glGetObjectParameterfv, PFNGLGETOBJECTPARAMETERFVARBPROC, "ARB")                               \
    X(0x0040, glGetObjectParameteriv, PFNGLGETOBJECTPARAMETERIVARBPROC, "ARB")                               \
    X(0x0040, glGetInfoLog, PFNGLGETINFOLOGARBPROC, "ARB")                                                   \
    X(0x0040, glGetAttachedObjects, PFNGLGETATTACHEDOBJECTSARBPROC, "ARB")                                   \
    X(0x0040, glGetUniformLocation, PFNGLGETUNIFORMLOCATIONARBPROC, "ARB")                                   \
    X(0x0040, glGetActiveUniform, PFNGLGETACTIVEUNIFORMARBPROC, "ARB")                                       \
    X(0x0040, glGetUniformfv, PFNGLGETUNIFORMFVARBPROC, "ARB")                                               \
    X(0x0040, glGetUniformiv, PFNGLGETUNIFORMIVARBPROC, "ARB")                                               \
    X(0x0040, glGetShaderSource, PFNGLGETSHADERSOURCEARBPROC, "ARB")                                         \
    X(0x0080, wglSwapIntervalEXT, Platform::SwapIntervalProcedure, "")                                       \
    X(0x0080, wglGetSwapIntervalEXT, Platform::GetSwapIntervalProcedure, "")                                 \
    X(0x0080, wglChoosePixelFormatARB, WglChoosePixelFormat, "")                                             \
    X(0x0080, wglGetPixelFormatAttribivARB, WglGetPixelFormatAttribiv, "")                                   \
    X(0x0080, wglGetPixelFormatAttribfvARB, WglGetPixelFormatAttribfv, "")                                   \
    X(0x0100, wglCreatePbufferARB, WglCreatePbuffer, "")                                                     \
    X(0x0100, wglGetPbufferDCARB, WglGetPbufferDC, "")                                                       \
    X(0x0100, wglReleasePbufferDCARB, WglReleasePbufferDC, "")                                               \
    X(0x0100, wglDestroyPbufferARB, WglDestroyPbuffer, "")                                                   \
    X(0x0100, wglQueryPbufferARB, WglQueryPbuffer, "")                                                       \
    X(0x0200, wglBindTexImageARB, WglBindTexImage, "")                                                       \
    X(0x0200, wglReleaseTexImageARB, WglReleaseTexImage, "")                                                 \
    X(0x0200, wglSetPbufferAttribARB, WglSetPbufferAttrib, "")                                               \
    X(0x0400, glGenQueries, PFNGLGENQUERIESARBPROC, "ARB")                                                   \
    X(0x0400, glDeleteQueries, PFNGLDELETEQUERIESARBPROC, "ARB")                                             \
    X(0x0400, glIsQuery, PFNGLISQUERYARBPROC, "ARB")                                                         \
    X(0x0400, glBeginQuery, PFNGLBEGINQUERYARBPROC, "ARB")                                                   \
    X(0x0400, glEndQuery, PFNGLENDQUERYARBPROC, "ARB")                                                       \
    X(0x0400, glGetQueryiv, PFNGLGETQUERYIVARBPROC, "ARB")                                                   \
    X(0x0400, glGetQueryObjectiv, PFNGLGETQUERYOBJECTIVARBPROC, "ARB")                                       \
    X(0x0400, glGetQueryObjectuiv, PFNGLGETQUERYOBJECTUIVARBPROC, "ARB")                                     \
    X(0x0800, wglMakeContextCurrentARB, WglMakeContextCurrent, "")                                           \
    X(0x0800, wglGetCurrentReadDCARB, WglGetCurrentReadDC, "")                                               \
    X(0x1000, glWindowPos2d, PFNGLWINDOWPOS2DARBPROC, "ARB")                                                 \
    X(0x1000, glWindowPos2dv, PFNGLWINDOWPOS2DVARBPROC, "ARB")                                               \
    X(0x1000, glWindowPos2f, PFNGLWINDOWPOS2FARBPROC, "ARB")                                                 \
    X(0x1000, glWindowPos2fv, PFNGLWINDOWPOS2FVARBPROC, "ARB")                                               \
    X(0x1000, glWindowPos2i, PFNGLWINDOWPOS2IARBPROC, "ARB")                                                 \
    X(0x1000, glWindowPos2iv, PFNGLWINDOWPOS2IVARBPROC, "ARB")                                               \
    X(0x1000, glWindowPos2s, PFNGLWINDOWPOS2SARBPROC, "ARB")                                                 \
    X(0x1000, glWindowPos2sv, PFNGLWINDOWPOS2SVARBPROC, "ARB")                                               \
    X(0x1000, glWindowPos3d, PFNGLWINDOWPOS3DARBPROC, "ARB")                                                 \
    X(0x1000, glWindowPos3dv, PFNGLWINDOWPOS3DVARBPROC, "ARB")                                               \
    X(0x1000, glWindowPos3f, PFNGLWINDOWPOS3FARBPROC, "ARB")                                                 \
    X(0x1000, glWindowPos3fv, PFNGLWINDOWPOS3FVARBPROC, "ARB")                                               \
    X(0x1000, glWindowPos3i, PFNGLWINDOWPOS3IARBPROC, "ARB")                                                 \
    X(0x1000, glWindowPos3iv, PFNGLWINDOWPOS3IVARBPROC, "ARB")                                               \
    X(0x1000, glWindowPos3s, PFNGLWINDOWPOS3SARBPROC, "ARB")                                                 \
    X(0x1000, glWindowPos3sv, PFNGLWINDOWPOS3SVARBPROC, "ARB")                                               \
    X(0x2000, glIsRenderbuffer, PFNGLISRENDERBUFFERPROC, "")                                                 \
    X(0x2000, glBindRenderbuffer, PFNGLBINDRENDERBUFFERPROC, "")                                             \
    X(0x2000, glDeleteRenderbuffers, PFNGLDELETERENDERBUFFERSPROC, "")                                       \
    X(0x2000, glGenRenderbuffers, PFNGLGENRENDERBUFFERSPROC, "")                                             \
    X(0x2000, glRenderbufferStorage, PFNGLRENDERBUFFERSTORAGEPROC, "")                                       \
    X(0x2000, glGetRenderbufferParameteriv, PFNGLGETRENDERBUFFERPARAMETERIVPROC, "")                         \
    X(0x2000, glIsFramebuffer, PFNGLISFRAMEBUFFERPROC, "")                                                   \
    X(0x2000, glBindFramebuffer, PFNGLBINDFRAMEBUFFERPROC, "")                                               \
    X(0x2000, glDeleteFramebuffers, PFNGLDELETEFRAMEBUFFERSPROC, "")                                         \
    X(0x2000, glGenFramebuffers, PFNGLGENFRAMEBUFFERSPROC, "")                                               \
    X(0x2000, glCheckFramebufferStatus, PFNGLCHECKFRAMEBUFFERSTATUSPROC, "")                                 \
    X(0x2000, glFramebufferTexture1D, PFNGLFRAMEBUFFERTEXTURE1DPROC, "")                                     \
    X(0x2000, glFramebufferTexture2D, PFNGLFRAMEBUFFERTEXTURE2DPROC, "")                                     \
    X(0x2000, glFramebufferTexture3D, PFNGLFRAMEBUFFERTEXTURE3DPROC, "")                                     \
    X(0x2000, glFramebufferRenderbuffer, PFNGLFRAMEBUFFERRENDERBUFFERPROC, "")                               \
    X(0x2000, glGetFramebufferAttachmentParameteriv, PFNGLGETFRAMEBUFFERATTACHMENTPARAMETERIVPROC, "")       \
    X(0x2000, glGenerateMipmap, PFNGLGENERATEMIPMAPPROC, "")                                                 \
    X(0x2000, glBlitFramebuffer, PFNGLBLITFRAMEBUFFERPROC, "")                                               \
    X(0x2000, glRenderbufferStorageMultisample, PFNGLRENDERBUFFERSTORAGEMULTISAMPLEPROC, "")                 \
    X(0x2000, glFramebufferTextureLayer, PFNGLFRAMEBUFFERTEXTURELAYERPROC, "")                               \
    X(0x4000, glBlendFuncSeparate, PFNGLBLENDFUNCSEPARATEEXTPROC, "EXT")

// Turns one row of the list into one variable definition: the row for glGenBuffers becomes `inline
// PFNGLGENBUFFERSARBPROC glGenBuffers = nullptr;`. The group bit and the suffix are accepted only
// because every row passes four arguments; they leave no trace in the result. `inline` lets this
// header be included in many source files while the whole program shares one pointer, so an
// address stored once is seen by all callers. The null is a constant initialiser, in place before
// any constructor of a static object runs, so a test for null is meaningful even that early.
#define VESTREL_DECLARE_ENTRY_POINT(bit, name, type, suffix) inline type name = nullptr;
// Expands the list inside namespace Engine, so unqualified calls in Engine::GL find these pointers
// before the global functions. No semicolon follows because each expansion ends with its own. A
// new row is declared here with no further edit, but a name used in two rows would be a
// redefinition. Calling a pointer that is still null is undefined, so callers test first:
// SmartBuffer::loadData tests glGenBuffers alone, then also calls glBindBuffer and glBufferData,
// and thus relies on these three rows of group 0x0010 being set together. The list macro stays
// defined afterwards and can be expanded again with another X.
VESTREL_GL_ENTRY_POINTS(VESTREL_DECLARE_ENTRY_POINT)
#undef VESTREL_DECLARE_ENTRY_POINT

// Resolved by the registry's initialize.
inline Platform::GetExtensionsStringProcedure wglGetExtensionsStringARB = nullptr;
// Resolved by the shader program instances on first use.
inline PFNGLPROGRAMPARAMETERIEXTPROC glProgramParameteriEXT = nullptr;

} // namespace Engine
