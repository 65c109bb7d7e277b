// The registry of the OpenGL and WGL extensions the display engine may use: it reads the extension
// strings and a few limits of the current context, resolves the entry points of extension groups
// chosen by a 16-bit mask, builds the frame-buffer objects of render targets and names GL errors.
// It is process-wide: the lists, limits and entry points serve every window.
#pragma once

#include "container/array.h"
#include "container/hashtable.h"
#include "engine/gl/entry_points.h"
#include "string/str_class.h"

#include <cstdint>
#include <string>

namespace Engine {

struct Resolution
{
    unsigned width = 0;
    unsigned height = 0;

    bool operator==(const Resolution&) const = default;

    // The system's one-at-a-time hash over the eight bytes of the key.
    struct Hash
    {
        static unsigned hash(const Resolution& resolution);
    };
};

// What createFrameBuffer built: names of the attachments and of the framebuffer object.
struct TFrameBuffer
{
    struct TColorTarget
    {
        unsigned handle = 0;
        unsigned format = 0; // GL internal format
    };
    struct TDepthTarget
    {
        unsigned handle = 0;
    };

    TColorTarget color_target[4];
    TDepthTarget depth_target;
    // 1 depth texture, 2 private depth renderbuffer, 3 depth renderbuffer shared per resolution;
    // 0 none (colour-only targets).
    unsigned depth_type = 1;
    Resolution resolution;
    std::uint8_t color_target_count = 0;
    unsigned frame_buffer = 0; // 0: nothing was built
};

using ExtensionList = Array<StringTemplate<char>, Strategy::Swap>;

// Mask bits of the extension groups.
namespace ExtensionGroup {
inline constexpr std::uint16_t Multitexture = 0x0001;
inline constexpr std::uint16_t RegisterCombiners = 0x0002;
inline constexpr std::uint16_t VertexProgram = 0x0004;
inline constexpr std::uint16_t VertexBufferObject = 0x0010;
inline constexpr std::uint16_t CompiledVertexArray = 0x0020;
inline constexpr std::uint16_t ShaderObjects = 0x0040;
inline constexpr std::uint16_t Wgl = 0x0080;
inline constexpr std::uint16_t Pbuffer = 0x0100;
inline constexpr std::uint16_t RenderTexture = 0x0200;
inline constexpr std::uint16_t OcclusionQuery = 0x0400;
inline constexpr std::uint16_t MakeCurrentRead = 0x0800;
inline constexpr std::uint16_t WindowPos = 0x1000;
inline constexpr std::uint16_t FramebufferObject = 0x2000;
inline constexpr std::uint16_t BlendFuncSeparate = 0x4000;
} // namespace ExtensionGroup

// The one registry of the process: every member is static.
class Extension
{
public:
    // Vendor suffix appended to entry-point names while a group is resolved.
    static inline StringTemplate<char> suffix;
    static inline Platform::WindowHandle device_context = Platform::WindowHandle::None;
    // 0 none, 1 GL_NVX_gpu_memory_info, 2 GL_ATI_meminfo; 1 until the first initialize.
    static inline std::int32_t vram_source = 1;
    static inline std::int32_t max_texture_units = 0;
    static inline std::int32_t max_texture_coords = 0;
    static inline std::int32_t max_lights = 8;
    static inline std::int32_t max_cube_map_size = 0;
    static inline std::int32_t max_general_combiners = 0;
    static inline float max_anisotropy = 2.0f;
    // Sorted ascending by unsigned byte value.
    static inline ExtensionList gl_extensions;
    static inline ExtensionList wgl_extensions;
    static inline std::int32_t free_video_memory = 1;
    // Set once the refusal of a frame buffer for memory was shown, until a frame buffer is built.
    static inline bool memoryRefusalShown = false;

    // Reads the lists, limits and memory information of the context current on the device context.
    static void initialize(Platform::WindowHandle deviceContext);
    // Resolves the groups whose bits are set, in ascending bit order; true when every requested
    // group that tests an extension found it advertised.
    static bool load(std::uint16_t mask);
    // Whether the name is in the GL list or, failing that, in the WGL list.
    static bool available(const char* name);

    // A target with a colour texture and a depth attachment of the type. Storage or a name the driver
    // has no memory for (GL_OUT_OF_MEMORY) raises std::bad_alloc with nothing left built, after the
    // message box "Frame buffer construction failed: OpenGL reports: "Out Of Memory"", which is shown once
    // until a target is built again; the caller may try again later.
    static TFrameBuffer createFrameBuffer(const Resolution& resolution, unsigned depthType);
    // A frame buffer whose one attachment is a colour texture of the internal format with nearest
    // filtering, for flat drawing (text) that needs no depth. It shows no message: on failure every
    // handle of the record is 0 and failure holds OpenGL's reason.
    static TFrameBuffer createColorFrameBuffer(const Resolution& resolution, unsigned internalFormat,
                                               std::string& failure);
    // Whether a render target of the resolution is within the texture and viewport limits of the
    // current context (a larger viewport is silently cut to the limits).
    static bool renderTargetFits(const Resolution& resolution);
    static void releaseFrameBuffer(const TFrameBuffer& frameBuffer);
    // The depth renderbuffer every frame buffer of this resolution shares (depth type 3). One the driver
    // has no memory for raises std::bad_alloc and is not kept.
    static unsigned sharedDepthBuffer(const Resolution& resolution);

    static bool formatHasAlpha(unsigned internalFormat);
    static const char* errorName(unsigned error);
    // Reads every error the driver holds: GL_OUT_OF_MEMORY when any of them was, since a call the driver
    // had no memory for may bring others after it (a name of 0 used); else the first; GL_NO_ERROR when
    // there was none.
    static unsigned takeErrors();

private:
    // Resolves one entry point by its full name; a missing one is reported with a message box.
    static void* loadFunction(const char* fullName);
};

// Replaces the list by the blank-separated names of the text, sorted by unsigned byte value.
// Leading white space is skipped, so a text starting with a blank yields no empty name.
void parseExtensionString(ExtensionList& list, const char* text);
// Binary search of a list sorted by unsigned byte value.
bool findSorted(const ExtensionList& list, const char* name);

// Resolution to depth renderbuffer; entries are never removed.
using DepthBufferTable =
    GenericHashTable<Resolution, unsigned, Resolution::Hash, Strategy::Primitive, Strategy::Primitive>;
DepthBufferTable& depthBufferTable();

} // namespace Engine
