// The proc-address look-up. Mesa hands out a dispatch stub for any "gl" name, so whether an entry
// point exists is decided here by the extension string: a name that belongs to an extension the
// current context does not advertise is answered with null.
#include "platform/backend.h"

#include <algorithm>
#include <array>

namespace Platform {

namespace {

// The entry points of one extension: each base name followed by the suffix; a base name ending
// in '*' stands for every name that starts with it.
struct TExtensionEntryPoints
{
    std::string_view extension;
    std::string_view suffix;
    // The list does not own its strings. It stays valid because the static table is initialised in
    // place, which gives the arrays behind the lists the table's own lifetime; a list built
    // elsewhere and stored here could dangle.
    std::initializer_list<std::string_view> names;
};

// Maps entry points to the extension that brings them. A name found in no entry is not refused by
// procAddress but passed on to the backend, so a new extension needs an entry here before its
// absence can be noticed.
const std::array<TExtensionEntryPoints, 13>& extensionEntryPoints()
{
    static const std::array<TExtensionEntryPoints, 13> table = {{
        {"GL_ARB_multitexture", "ARB", {"glMultiTexCoord*", "glActiveTexture", "glClientActiveTexture"}},
        {"GL_NV_register_combiners",
         "NV",
         {"glCombiner*", "glFinalCombinerInput", "glGetCombiner*", "glGetFinalCombiner*"}},
        {"GL_ARB_vertex_program",
         "ARB",
         {"glVertexAttrib*", "glEnableVertexAttribArray", "glDisableVertexAttribArray", "glProgramString",
          "glBindProgram", "glDeletePrograms", "glGenPrograms", "glProgramEnvParameter*",
          "glProgramLocalParameter*", "glGetProgramEnvParameter*", "glGetProgramLocalParameter*",
          "glGetProgramiv", "glGetProgramString", "glGetVertexAttrib*", "glIsProgram"}},
        {"GL_ARB_vertex_buffer_object",
         "ARB",
         {"glBindBuffer", "glDeleteBuffers", "glGenBuffers", "glIsBuffer", "glBufferData", "glBufferSubData",
          "glGetBufferSubData", "glMapBuffer", "glUnmapBuffer", "glGetBufferParameteriv",
          "glGetBufferPointerv"}},
        {"GL_EXT_compiled_vertex_array", "EXT", {"glLockArrays", "glUnlockArrays"}},
        {"GL_ARB_shader_objects",
         "ARB",
         {"glDeleteObject",        "glGetHandle",        "glDetachObject",        "glCreateShaderObject",
          "glShaderSource",        "glCompileShader",    "glCreateProgramObject", "glAttachObject",
          "glLinkProgram",         "glUseProgramObject", "glValidateProgram",     "glUniform*",
          "glGetObjectParameter*", "glGetInfoLog",       "glGetAttachedObjects",  "glGetUniformLocation",
          "glGetActiveUniform",    "glGetUniformfv",     "glGetUniformiv",        "glGetShaderSource"}},
        {"GL_ARB_occlusion_query",
         "ARB",
         {"glGenQueries", "glDeleteQueries", "glIsQuery", "glBeginQuery", "glEndQuery", "glGetQuery*"}},
        {"GL_ARB_window_pos", "ARB", {"glWindowPos*"}},
        {"GL_ARB_framebuffer_object",
         "",
         {"glIsRenderbuffer",
          "glBindRenderbuffer",
          "glDeleteRenderbuffers",
          "glGenRenderbuffers",
          "glRenderbufferStorage",
          "glGetRenderbufferParameteriv",
          "glIsFramebuffer",
          "glBindFramebuffer",
          "glDeleteFramebuffers",
          "glGenFramebuffers",
          "glCheckFramebufferStatus",
          "glFramebufferTexture1D",
          "glFramebufferTexture2D",
          "glFramebufferTexture3D",
          "glFramebufferRenderbuffer",
          "glGetFramebufferAttachmentParameteriv",
          "glGenerateMipmap",
          "glBlitFramebuffer",
          "glRenderbufferStorageMultisample",
          "glFramebufferTextureLayer"}},
        {"GL_EXT_blend_func_separate", "EXT", {"glBlendFuncSeparate"}},
        {"GL_EXT_geometry_shader4",
         "EXT",
         {"glProgramParameteri", "glFramebufferTexture", "glFramebufferTextureLayer",
          "glFramebufferTextureFace"}},
        {"GL_ARB_geometry_shader4",
         "ARB",
         {"glProgramParameteri", "glFramebufferTexture", "glFramebufferTextureLayer",
          "glFramebufferTextureFace"}},
        {"GL_EXT_framebuffer_object", "EXT", {"gl*Renderbuffer*", "gl*Framebuffer*", "glGenerateMipmap"}},
    }};
    return table;
}

// Compares whole space-separated words, so "GL_EXT_texture" is not found inside
// "GL_EXT_texture3D", as a plain substring search would have it.
bool listed(std::string_view extensions, std::string_view name)
{
    for (std::size_t start = 0; start < extensions.size();) {
        // The last word has no space after it: find gives npos and min turns that into the end of
        // the string. In "GL_A GL_B" the second word starts at 5, end becomes 9, and the next
        // start of 10 ends the loop.
        const std::size_t end = std::min(extensions.find(' ', start), extensions.size());
        if (extensions.substr(start, end - start) == name)
            return true;
        start = end + 1;
    }
    return false;
}

// Expects `base` with the extension's suffix already removed. A pattern without a star must match
// exactly.
bool matches(std::string_view pattern, std::string_view base)
{
    const std::size_t star = pattern.find('*');
    if (star == std::string_view::npos)
        return pattern == base;
    // At most two stars are used: "prefix*" and "gl*middle*".
    const std::string_view prefix = pattern.substr(0, star);
    if (!base.starts_with(prefix))
        return false;
    const std::string_view rest = pattern.substr(star + 1);
    if (rest.empty())
        return true;
    // For "gl*Framebuffer*" and "glBindFramebuffer", the prefix is "gl" and the middle
    // "Framebuffer", which is found in the remaining "BindFramebuffer". Searching behind the
    // prefix keeps the two parts from overlapping.
    const std::string_view middle = rest.substr(0, rest.find('*'));
    return base.substr(prefix.size()).find(middle) != std::string_view::npos;
}

// Whether the name belongs to some extension of the table, and if so whether one of the
// extensions that provide it is advertised.
std::optional<bool> providedByExtension(std::string_view name, std::string_view extensions)
{
    // Three answers: empty when no entry claims the name, false when entries claim it but none of
    // their extensions is advertised, true when at least one is.
    std::optional<bool> provided;
    for (const TExtensionEntryPoints& entry : extensionEntryPoints()) {
        if (!name.ends_with(entry.suffix))
            continue;
        // "glGenBuffersARB" becomes "glGenBuffers" for the ARB entries. An empty suffix fits every
        // name and removes nothing, so that entry is compared with the full name.
        const std::string_view base = name.substr(0, name.size() - entry.suffix.size());
        for (const std::string_view pattern : entry.names)
            if (matches(pattern, base)) {
                // One advertised provider is enough, and a later entry that is not advertised
                // cannot turn true back into false. The break leaves only this entry's patterns;
                // the remaining entries are still tried.
                provided = provided.value_or(false) || listed(extensions, entry.extension);
                break;
            }
    }
    return provided;
}

// Keep in step with the wgl names procAddress answers: a caller that finds an extension here will
// ask for its functions there.
constexpr const char* wglExtensions = "WGL_ARB_extensions_string WGL_EXT_swap_control";

const char* getExtensionsString(WindowHandle)
{
    return wglExtensions;
}

// Turns the layer's result into the 1 or 0 that a WGL caller expects.
int swapIntervalShim(int interval)
{
    return setSwapInterval(interval) ? 1 : 0;
}

int getSwapIntervalShim()
{
    return swapInterval();
}

} // namespace

bool hasGlExtension(std::string_view name)
{
    // An empty name would equal the empty word between two adjacent spaces, so it is refused
    // before the search. The backend is asked for its extensions only while a context is current.
    if (name.empty() || currentContext() == ContextHandle::None)
        return false;
    return listed(backend().glExtensions(), name);
}

void* procAddress(const char* name)
{
    if (!name)
        return nullptr;
    const std::string_view text(name);
    // Handled before the context check, so the swap functions can be fetched with no context
    // current. Other wgl names end here with null and never reach the backend.
    if (text.starts_with("wgl")) {
        // The static_cast makes the compiler check the shim against the declared procedure type;
        // reinterpret_cast alone would accept a signature that no longer fits.
        if (text == "wglGetExtensionsStringARB")
            return reinterpret_cast<void*>(static_cast<GetExtensionsStringProcedure>(getExtensionsString));
        if (text == "wglSwapIntervalEXT")
            return reinterpret_cast<void*>(static_cast<SwapIntervalProcedure>(swapIntervalShim));
        if (text == "wglGetSwapIntervalEXT")
            return reinterpret_cast<void*>(static_cast<GetSwapIntervalProcedure>(getSwapIntervalShim));
        return nullptr;
    }
    if (currentContext() == ContextHandle::None)
        return nullptr;
    // Looked up anew on each call, so the answer follows whichever context is current.
    const std::optional<bool> provided = providedByExtension(text, backend().glExtensions());
    // An empty optional does not equal false, so names outside the table go on to the backend.
    // Testing `!provided` instead would refuse exactly those, core functions among them.
    if (provided == false)
        return nullptr;
    return backend().procAddress(name);
}

} // namespace Platform
