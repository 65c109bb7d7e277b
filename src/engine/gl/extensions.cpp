// The extension registry: extension lists and limits of the current context, entry-point groups
// resolved through the platform's proc-address look-up, frame-buffer objects and GL error names.
#include "engine/gl/extensions.h"

#include "container/str_hash.h"
#include "general/assertion.h"
#include "general/standard_streams.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>
#include <string>
#include <type_traits>
#include <utility>

namespace Engine {

namespace {

// One GL or WGL function to resolve. Extension::load picks the rows whose group equals the bit
// being loaded, looks up name followed by suffix, and hands the address to assign, which stores it
// in the typed global pointer.
struct TEntryPoint
{
    std::uint16_t group;
    const char* name;
    const char* suffix;
    // Takes the address untyped, so rows for pointers of different function types can share one
    // array. A null address is stored as null.
    void (*assign)(void* address);
};

// The pointer's own identifier, turned into a string, is the base of the looked-up name: a row for
// a pointer glFoo with "ARB" appended is looked up as "glFooARB". Renaming a pointer variable
// therefore changes the name asked of the driver. The lambda captures nothing, which is what lets
// it convert to the plain function pointer in assign.
#define VESTREL_ENTRY_POINT_ROW(bit, pointer, type, appended)                                                \
    {bit, #pointer, appended, [](void* address) { pointer = reinterpret_cast<type>(address); }},
const TEntryPoint entryPoints[] = {VESTREL_GL_ENTRY_POINTS(VESTREL_ENTRY_POINT_ROW)};
#undef VESTREL_ENTRY_POINT_ROW

// Ties a mask bit to the extension that must be advertised before load resolves the entry points
// of that bit.
struct TGroup
{
    std::uint16_t bit;
    const char* extension; // null: tests no extension and never fails
    // Copied to Extension::suffix while the group loads; the looked-up names take their suffix
    // from the entry-point row instead.
    const char* suffix;
};

// load walks these rows from top to bottom, so their ascending bit order is the order of
// resolving. A mask bit without a row, such as 0x0008, is ignored.
const TGroup groups[] = {
    {ExtensionGroup::Multitexture, "GL_ARB_multitexture", "ARB"},
    {ExtensionGroup::RegisterCombiners, "GL_NV_register_combiners", "NV"},
    {ExtensionGroup::VertexProgram, "GL_ARB_vertex_program", "ARB"},
    {ExtensionGroup::VertexBufferObject, "GL_ARB_vertex_buffer_object", "ARB"},
    {ExtensionGroup::CompiledVertexArray, "GL_EXT_compiled_vertex_array", "EXT"},
    {ExtensionGroup::ShaderObjects, "GL_ARB_shader_objects", "ARB"},
    {ExtensionGroup::Wgl, nullptr, "EXT"},
    {ExtensionGroup::Pbuffer, "WGL_ARB_pbuffer", "ARB"},
    {ExtensionGroup::RenderTexture, "WGL_ARB_render_texture", "ARB"},
    {ExtensionGroup::OcclusionQuery, "GL_ARB_occlusion_query", "ARB"},
    {ExtensionGroup::MakeCurrentRead, "WGL_ARB_make_current_read", "ARB"},
    {ExtensionGroup::WindowPos, "GL_ARB_window_pos", "ARB"},
    {ExtensionGroup::FramebufferObject, "GL_ARB_framebuffer_object", ""},
    {ExtensionGroup::BlendFuncSeparate, "GL_EXT_blend_func_separate", "EXT"},
};

// Byte-wise comparison as unsigned characters.
int compareNames(const char* a, const char* b)
{
    return std::strcmp(a, b);
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// GL keeps an error until it is read and may hold several, so one read is not enough. Emptying
// them first lets the next check speak for the calls made in between.
void clearErrors()
{
    while (glGetError() != GL_NO_ERROR) {
    }
}

// The limit's default, replaced by the answer of the query when there is one. A pending error of
// an earlier query is dropped first (Mesa answers an unknown limit with GL_INVALID_ENUM).
template <typename T> void queryLimit(GLenum name, T& value, T defaultValue)
{
    value = defaultValue;
    clearErrors();
    // The query writes to a copy, so a refused query cannot disturb the default already in value.
    T answer = value;
    if constexpr (std::is_same_v<T, float>)
        glGetFloatv(name, &answer);
    else
        glGetIntegerv(name, &answer);
    if (glGetError() == GL_NO_ERROR)
        value = answer;
    clearErrors();
}

// The text for a status other than GL_FRAMEBUFFER_COMPLETE, used in the message box of
// createFrameBuffer and the failure string of createColorFrameBuffer. It is a string literal, so
// callers need not free it.
const char* frameBufferStatusText(GLenum status)
{
    switch (status) {
    case GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT:
        return "Not all framebuffer attachment points are framebuffer attachment complete.";
    case GL_FRAMEBUFFER_INCOMPLETE_MISSING_ATTACHMENT:
        return "No images are attached to the framebuffer.";
    case 0x8CD9: // GL_FRAMEBUFFER_INCOMPLETE_DIMENSIONS
        return "Not all attached images have the same width and height.";
    case GL_FRAMEBUFFER_INCOMPLETE_DRAW_BUFFER:
        return "Draw buffer is incomplete.";
    case GL_FRAMEBUFFER_INCOMPLETE_READ_BUFFER:
        return "Read buffer is incomplete.";
    case GL_FRAMEBUFFER_UNSUPPORTED:
        return "The combination of internal formats of the attached images violates an "
               "implementation-dependent set of restrictions.";
    default:
        return "Undescribed and/or unsupported error";
    }
}

// Colour target 0 of a frame buffer being built (bound): a texture of the resolution and internal
// format with the filter, attached at GL_COLOR_ATTACHMENT0.
void attachColorTexture(TFrameBuffer::TColorTarget& color, GLsizei width, GLsizei height,
                        GLenum internalFormat, GLint filter)
{
    // The name goes straight into the caller's record, so releaseFrameBuffer can delete the
    // texture even if a later step fails.
    glGenTextures(1, &color.handle);
    glBindTexture(GL_TEXTURE_2D, color.handle);
    color.format = internalFormat;
    // Null data reserves storage without filling it; the contents stay undefined until something
    // is drawn. Format and type describe client data that is absent here, so they do not limit
    // internalFormat.
    glTexImage2D(GL_TEXTURE_2D, 0, GLint(internalFormat), width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    // Level 0 is the one level that exists. GL's default minifying filter expects mipmaps and
    // would leave the texture incomplete for sampling, so a filter without mipmaps has to be set.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, color.handle, 0);
    glBindTexture(GL_TEXTURE_2D, 0);
}

// What a failed build returns: the names it made are released, the record keeps none.
void forgetHandles(TFrameBuffer& frameBuffer)
{
    frameBuffer.frame_buffer = 0;
    frameBuffer.depth_target.handle = 0;
    for (TFrameBuffer::TColorTarget& target : frameBuffer.color_target)
        target.handle = 0;
}

} // namespace

// Hashes the raw bytes of the key. This agrees with operator== because two unsigned members leave
// no padding; a new member that brought padding could give equal resolutions different hashes.
unsigned Resolution::Hash::hash(const Resolution& resolution)
{
    return StdHash::hash(sizeof resolution, &resolution);
}

// The table is constructed on the first call, and later calls return the same one, so it does not
// depend on the initialisation order of other globals.
DepthBufferTable& depthBufferTable()
{
    static DepthBufferTable table;
    return table;
}

// ---- extension strings --------------------------------------------------------------------------

void parseExtensionString(ExtensionList& list, const char* text)
{
    if (!text)
        text = "";
    while (isBlank(*text))
        ++text;
    const std::size_t length = std::strlen(text);
    unsigned count = 0;
    // Counts the ends of names: a blank that follows a non-blank. For "a b " the blanks at
    // positions 1 and 3 give 2, and the final blank keeps the check below from adding a third. For
    // "a b" the loop gives 1 and that check adds the last name.
    for (std::size_t i = 1; i < length; ++i)
        if (text[i] == ' ' && text[i - 1] != ' ')
            ++count;
    if (length > 0 && text[length - 1] != ' ')
        ++count;
    list.setSize(count);

    unsigned stored = 0;
    const char* rest = text;
    while (stored < count) {
        const char* space = std::strchr(rest, ' ');
        const std::size_t nameLength = space ? std::size_t(space - rest) : std::strlen(rest);
        list[stored] = StringTemplate<char>(static_cast<unsigned>(nameLength), rest);
        // Moves the new name down past the larger ones, so the first stored + 1 elements are in
        // order after each round. With "b c a", "a" is swapped with "c" and then with "b".
        for (unsigned i = stored; i > 0 && compareNames(list[i].c_str(), list[i - 1].c_str()) < 0; --i)
            std::swap(list[i], list[i - 1]);
        ++stored;
        if (!space)
            break;
        // Skips a run of blanks, so a double space between names yields no empty name.
        rest = space + 1;
        while (isBlank(*rest))
            ++rest;
    }
}

// The half-open range from low to high holds the candidates. Dropping middle from it on both sides
// makes it shrink in every round, and an empty list answers false at once. The whole name must
// match, so a prefix of an advertised extension is not found.
bool findSorted(const ExtensionList& list, const char* name)
{
    unsigned low = 0;
    unsigned high = list.count();
    while (low < high) {
        const unsigned middle = (low + high) / 2;
        const int order = compareNames(list[middle].c_str(), name);
        if (order > 0)
            high = middle;
        else if (order < 0)
            low = middle + 1;
        else
            return true;
    }
    return false;
}

bool Extension::available(const char* name)
{
    return findSorted(gl_extensions, name) || findSorted(wgl_extensions, name);
}

// ---- initialise and load ------------------------------------------------------------------------

void Extension::initialize(Platform::WindowHandle deviceContext)
{
    device_context = deviceContext;
    suffix = "ARB";
    wglGetExtensionsStringARB = reinterpret_cast<Platform::GetExtensionsStringProcedure>(
        Platform::procAddress(("wglGetExtensionsString" + std::string(suffix.c_str())).c_str()));

    // If the function was not found, the empty text replaces the list with an empty one, and names
    // from an earlier context do not linger.
    parseExtensionString(wgl_extensions,
                         wglGetExtensionsStringARB ? wglGetExtensionsStringARB(deviceContext) : "");
    // Without a current context the query answers null.
    parseExtensionString(gl_extensions, reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS)));

    queryLimit(GL_MAX_LIGHTS, max_lights, 8);
    queryLimit(GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT, max_anisotropy, 2.0f);
    queryLimit(GL_MAX_TEXTURE_IMAGE_UNITS, max_texture_units, 0);
    queryLimit(GL_MAX_TEXTURE_COORDS, max_texture_coords, 0);
    queryLimit(GL_MAX_GENERAL_COMBINERS_NV, max_general_combiners, 0);
    queryLimit(GL_MAX_CUBE_MAP_TEXTURE_SIZE, max_cube_map_size, 0);

    // Stays 1 unless the GL_ATI_meminfo branch below reads a figure; the GL_NVX_gpu_memory_info
    // branch just records the source.
    free_video_memory = 1;
    if (available("GL_NVX_gpu_memory_info")) {
        System::copyToStandardOutput("NVIDIA VRAM info available");
        vram_source = 1;
    } else if (available("GL_ATI_meminfo")) {
        System::copyToStandardOutput("ATI VRAM info available");
        vram_source = 2;
        // An error left by an earlier call would otherwise be taken for a failure of this query,
        // which is fatal.
        clearErrors();
        GLint memory[4] = {};
        glGetIntegerv(GL_TEXTURE_FREE_MEMORY_ATI, memory);
        const GLenum error = glGetError();
        if (error != GL_NO_ERROR)
            VESTREL_FATAL(errorName(error));
        free_video_memory = memory[0] * 1024;
    } else {
        System::copyToStandardOutput("No supported VRAM info available!");
        vram_source = 0;
    }
}

// The message does not stop loading: the null address is returned and assigned, so the pointer
// stays null and can be tested, as createFrameBuffer does with glGenFramebuffers.
void* Extension::loadFunction(const char* fullName)
{
    void* address = Platform::procAddress(fullName);
    if (!address)
        Platform::messageBox(Platform::WindowHandle::None, "error",
                             std::string("Critical OpenGL extension exception: Pointer not found: ") +
                                 fullName);
    return address;
}

// The result speaks of advertised extensions, not of single functions: an advertised group with a
// missing entry point brings up a message box, yet still counts as found. For mask 0x0081 the
// Multitexture group is tested and resolved, then the Wgl group is resolved without a test.
bool Extension::load(std::uint16_t mask)
{
    bool allFound = true;
    for (const TGroup& group : groups) {
        if (!(mask & group.bit))
            continue;
        if (group.extension && !available(group.extension)) {
            allFound = false;
            // The pointers of an unadvertised group are left as they were, and the remaining
            // groups are still loaded.
            continue;
        }
        suffix = group.suffix;
        for (const TEntryPoint& entry : entryPoints) {
            if (entry.group != group.bit)
                continue;
            const std::string fullName = std::string(entry.name) + entry.suffix;
            // The WGL group's entry points are optional: no message for a missing one.
            entry.assign(group.extension ? loadFunction(fullName.c_str())
                                         : Platform::procAddress(fullName.c_str()));
        }
    }
    return allFound;
}

// ---- frame buffers ------------------------------------------------------------------------------

unsigned Extension::sharedDepthBuffer(const Resolution& resolution)
{
    unsigned renderbuffer = 0;
    if (depthBufferTable().query(resolution, renderbuffer))
        return renderbuffer;
    // Drops older errors, so that an out-of-memory found below belongs to this renderbuffer.
    clearErrors();
    glGenRenderbuffers(1, &renderbuffer);
    glBindRenderbuffer(GL_RENDERBUFFER, renderbuffer);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT, GLsizei(resolution.width),
                          GLsizei(resolution.height));
    // The table keeps only a buffer the driver had the memory for.
    if (takeErrors() == GL_OUT_OF_MEMORY) {
        if (renderbuffer != 0)
            glDeleteRenderbuffers(1, &renderbuffer);
        throw std::bad_alloc();
    }
    depthBufferTable().set(resolution, renderbuffer);
    return renderbuffer;
}

// Builds in the order framebuffer name, depth target, attachments, completeness check, and reads
// the errors after each stage. Lack of memory ends in an exception; any other incomplete result
// shows a message and returns a record with all handles 0.
TFrameBuffer Extension::createFrameBuffer(const Resolution& resolution, unsigned depthType)
{
    clearErrors();
    TFrameBuffer result;
    // The count must be set before anything can fail, because releaseFrameBuffer deletes just that
    // many colour textures.
    result.color_target_count = 1;
    result.depth_type = depthType;
    result.resolution = resolution;
    // Without the entry point, which load resolves with the FramebufferObject group, the record
    // comes back with frame_buffer 0.
    if (!glGenFramebuffers)
        return result;
    const GLsizei width = GLsizei(resolution.width);
    const GLsizei height = GLsizei(resolution.height);
    // A name or storage the driver had no memory for: what was built goes, and the caller tries again.
    const auto refuse = [&result] {
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        releaseFrameBuffer(result);
        // A caller that retries every frame would otherwise bring up a box each time. The flag is
        // cleared once a frame buffer is completed.
        if (!memoryRefusalShown) {
            memoryRefusalShown = true;
            Platform::messageBox(Platform::WindowHandle::None, "error",
                                 std::string("Frame buffer construction failed: OpenGL reports: \"") +
                                     errorName(GL_OUT_OF_MEMORY) + "\"");
        }
        throw std::bad_alloc();
    };

    glGenFramebuffers(1, &result.frame_buffer);
    if (takeErrors() == GL_OUT_OF_MEMORY)
        refuse();
    switch (depthType) {
    case 1:
        glGenTextures(1, &result.depth_target.handle);
        glBindTexture(GL_TEXTURE_2D, result.depth_target.handle);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE, GL_NONE);
        glTexParameteri(GL_TEXTURE_2D, GL_DEPTH_TEXTURE_MODE, GL_LUMINANCE);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT, width, height, 0, GL_DEPTH_COMPONENT, GL_FLOAT,
                     nullptr);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE, GL_NONE);
        glTexParameteri(GL_TEXTURE_2D, GL_DEPTH_TEXTURE_MODE, GL_LUMINANCE);
        glBindTexture(GL_TEXTURE_2D, 0);
        break;
    case 2:
        glGenRenderbuffers(1, &result.depth_target.handle);
        glBindRenderbuffer(GL_RENDERBUFFER, result.depth_target.handle);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT, width, height);
        break;
    case 3:
        // The exception is caught here so that the framebuffer name made above is released and the
        // message shown; refuse then throws std::bad_alloc again.
        try {
            result.depth_target.handle = sharedDepthBuffer(resolution);
        } catch (const std::bad_alloc&) {
            refuse();
        }
        break;
    default:
        break;
    }
    // A depth handle of 0 is the driver refusing its name for memory or a depth type without target
    // (fatal).
    if (takeErrors() == GL_OUT_OF_MEMORY)
        refuse();
    VESTREL_ASSERT(result.depth_target.handle != 0);

    glBindFramebuffer(GL_FRAMEBUFFER, result.frame_buffer);
    // A depth texture and a renderbuffer need different attach calls. Types 2 and 3 share the
    // second one and differ only in who owns the renderbuffer.
    if (depthType == 1)
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, result.depth_target.handle,
                               0);
    else
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER,
                                  result.depth_target.handle);

    attachColorTexture(result.color_target[0], width, height, GL_RGBA8, GL_LINEAR);
    // The colour texture's name or storage refused leaves the target incomplete: the error says why.
    if (takeErrors() == GL_OUT_OF_MEMORY)
        refuse();

    // The check concerns the bound framebuffer, so it has to come before the unbinding.
    const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
    if (status == GL_FRAMEBUFFER_COMPLETE) {
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        memoryRefusalShown = false;
        return result;
    }
    // This box is not held back by memoryRefusalShown, which covers refusals for memory.
    Platform::messageBox(Platform::WindowHandle::None, "error",
                         std::string("Frame buffer construction failed: OpenGL reports: \"") +
                             frameBufferStatusText(status) + "\"");
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    releaseFrameBuffer(result);
    forgetHandles(result);
    return result;
}

TFrameBuffer Extension::createColorFrameBuffer(const Resolution& resolution, unsigned internalFormat,
                                               std::string& failure)
{
    clearErrors();
    TFrameBuffer result;
    result.color_target_count = 1;
    // The record's default is 1, a depth texture. With 0, releaseFrameBuffer looks for no depth
    // target.
    result.depth_type = 0;
    result.resolution = resolution;
    if (!glGenFramebuffers) {
        failure = "no frame-buffer objects";
        return result;
    }
    glGenFramebuffers(1, &result.frame_buffer);
    glBindFramebuffer(GL_FRAMEBUFFER, result.frame_buffer);
    attachColorTexture(result.color_target[0], GLsizei(resolution.width), GLsizei(resolution.height),
                       internalFormat, GL_NEAREST);
    // Out of memory leaves the texture without storage; the error says more than the status.
    const GLenum error = glGetError();
    const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    if (error == GL_NO_ERROR && status == GL_FRAMEBUFFER_COMPLETE)
        return result;
    // A GL error takes precedence over the status text. On success failure is left untouched, so
    // callers should judge by frame_buffer.
    failure = error != GL_NO_ERROR ? errorName(error) : frameBufferStatusText(status);
    releaseFrameBuffer(result);
    forgetHandles(result);
    return result;
}

// Each side must fit both limits. With a texture limit of 16384 and viewport limits of 8192 by
// 16384, the width may reach 8192 and the height 16384. The lower bound of 0 keeps a negative
// answer from becoming a huge unsigned limit, and if the queries write nothing the initial zeros
// refuse any non-zero size.
bool Extension::renderTargetFits(const Resolution& resolution)
{
    GLint texture = 0;
    GLint viewport[2] = {};
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &texture);
    glGetIntegerv(GL_MAX_VIEWPORT_DIMS, viewport);
    return resolution.width <= unsigned(std::max(0, std::min(texture, viewport[0]))) &&
           resolution.height <= unsigned(std::max(0, std::min(texture, viewport[1])));
}

// Accepts a partly built record, since handles of 0 are skipped. The depth handle is deleted
// according to depth_type: 1 as a texture, 2 as a renderbuffer, while 3 stays with the shared
// table. The caller's record keeps its old numbers.
void Extension::releaseFrameBuffer(const TFrameBuffer& frameBuffer)
{
    if (glDeleteFramebuffers) {
        if (frameBuffer.frame_buffer != 0)
            glDeleteFramebuffers(1, &frameBuffer.frame_buffer);
        if (frameBuffer.depth_type == 2 && frameBuffer.depth_target.handle != 0)
            glDeleteRenderbuffers(1, &frameBuffer.depth_target.handle);
    }
    // The second bound is the size of color_target and guards against a larger count in the
    // record.
    for (unsigned i = 0; i < frameBuffer.color_target_count && i < 4; ++i)
        if (frameBuffer.color_target[i].handle != 0)
            glDeleteTextures(1, &frameBuffer.color_target[i].handle);
    if (frameBuffer.depth_type == 1 && frameBuffer.depth_target.handle != 0)
        glDeleteTextures(1, &frameBuffer.depth_target.handle);
}

// ---- formats and errors -------------------------------------------------------------------------

bool Extension::formatHasAlpha(unsigned internalFormat)
{
    static constexpr std::array<unsigned, 14> withAlpha = {0x803C, 0x803E, 0x8045, 0x8048, 0x8058,
                                                           0x805B, 0x8814, 0x8816, 0x8819, 0x881A,
                                                           0x881C, 0x881F, 0x8D82, 0x8D84};
    for (unsigned format : withAlpha)
        if (format == internalFormat)
            return true;
    return false;
}

// Reading also clears, so a second call directly afterwards finds nothing. For the sequence 0x502,
// 0x505, 0x501 the first is kept, then replaced by GL_OUT_OF_MEMORY (0x505), which the last one
// does not displace.
unsigned Extension::takeErrors()
{
    GLenum first = GL_NO_ERROR;
    for (GLenum error = glGetError(); error != GL_NO_ERROR; error = glGetError())
        if (first == GL_NO_ERROR || error == GL_OUT_OF_MEMORY)
            first = error;
    return first;
}

// Returns string literals, so the result stays valid and is not to be freed. Codes outside 0 and
// 0x500 to 0x505 share the default text.
const char* Extension::errorName(unsigned error)
{
    switch (error) {
    case 0:
        return "No Error";
    case 0x500:
        return "Invalid Enumeration";
    case 0x501:
        return "Invalid Value";
    case 0x502:
        return "Invalid Operation";
    case 0x503:
        return "Stack-Overflow";
    case 0x504:
        return "Stack-Underflow";
    case 0x505:
        return "Out Of Memory";
    default:
        return "Unknown Error";
    }
}

} // namespace Engine
