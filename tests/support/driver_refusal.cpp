// The refusing driver of support/driver_refusal.h. The library's own calls (textures, lists, GLU's
// builders, the error read) are wrapped by the linker (--wrap, the test programs' options in
// tests/CMakeLists.txt): the code under test stays as it ships. The extensions' calls reach the code
// through the entry points SDL hands out, so the look-up is wrapped instead: every time a window
// resolves them, it gets the refusing ones, with the driver's kept to pass the accepted calls on.
#include "support/driver_refusal.h"

#include <GL/gl.h>
#include <GL/glext.h>
#include <GL/glu.h>

#include <array>
#include <cstddef>
#include <stdexcept>
#include <string_view>

extern "C" {
GLenum __real_glGetError();
void __real_glGenTextures(GLsizei count, GLuint* names);
void __real_glDeleteTextures(GLsizei count, const GLuint* names);
void __real_glTexImage1D(GLenum target, GLint level, GLint internalFormat, GLsizei width, GLint border,
                         GLenum format, GLenum type, const void* pixels);
void __real_glTexImage2D(GLenum target, GLint level, GLint internalFormat, GLsizei width, GLsizei height,
                         GLint border, GLenum format, GLenum type, const void* pixels);
GLint __real_gluBuild1DMipmaps(GLenum target, GLint internalFormat, GLsizei width, GLenum format, GLenum type,
                               const void* data);
GLint __real_gluBuild2DMipmaps(GLenum target, GLint internalFormat, GLsizei width, GLsizei height,
                               GLenum format, GLenum type, const void* data);
GLuint __real_glGenLists(GLsizei range);
void __real_glNewList(GLuint list, GLenum mode);
void __real_glEndList();
void* __real_SDL_GL_GetProcAddress(const char* name);
}

namespace DriverRefusal {

namespace {

constexpr std::size_t kindCount = std::size(everyKind);

struct Driver
{
    std::array<bool, kindCount> armed{};
    std::uint64_t first = 0;
    Failing failing = Failing::One;
    // The armed kinds' calls since arm, in one count.
    std::uint64_t armedCalls = 0;
    std::array<std::uint64_t, kindCount> calls{};
    std::array<std::uint64_t, kindCount> refusals{};
    // A refusal no error read has answered yet: the flag answers it once, as the driver's does.
    bool outOfMemory = false;
    // The names made since arm and not deleted since, of the kinds that keep them; without room for
    // more, the later ones are not kept and the record is overflowed.
    struct TName
    {
        Kind kind;
        GLuint name;
    };
    std::array<TName, 64> names{};
    std::size_t namesKept = 0;
    bool namesOverflowed = false;
};

Driver driver;
void (*watcher)(Kind kind) = nullptr;
// The list glNewList opened last, which a refused glEndList leaves empty.
GLuint compiling = 0;

// Counts a call of the kind; whether it is refused, the flag then set.
bool refuses(Kind kind)
{
    if (watcher != nullptr)
        watcher(kind);
    const auto index = static_cast<std::size_t>(kind);
    ++driver.calls[index];
    if (!driver.armed[index])
        return false;
    ++driver.armedCalls;
    if (driver.first == 0 || driver.armedCalls < driver.first ||
        (driver.armedCalls > driver.first && driver.failing == Failing::One))
        return false;
    ++driver.refusals[index];
    driver.outOfMemory = true;
    return true;
}

// The extensions' entry points: the driver's, and the refusing one handed out in its place.
PFNGLGENERATEMIPMAPPROC generatingMipmap = nullptr;
PFNGLCREATESHADEROBJECTARBPROC creatingShader = nullptr;
PFNGLCOMPILESHADERARBPROC compilingShader = nullptr;
PFNGLCREATEPROGRAMOBJECTARBPROC creatingProgram = nullptr;
PFNGLLINKPROGRAMARBPROC linkingProgram = nullptr;
PFNGLGENFRAMEBUFFERSPROC generatingFramebuffers = nullptr;
PFNGLGENRENDERBUFFERSPROC generatingRenderbuffers = nullptr;
PFNGLRENDERBUFFERSTORAGEPROC storingRenderbuffer = nullptr;
PFNGLRENDERBUFFERSTORAGEMULTISAMPLEPROC storingRenderbufferMultisample = nullptr;
PFNGLDELETEFRAMEBUFFERSPROC deletingFramebuffers = nullptr;
PFNGLDELETERENDERBUFFERSPROC deletingRenderbuffers = nullptr;
PFNGLGENBUFFERSPROC generatingBuffers = nullptr;
PFNGLDELETEBUFFERSPROC deletingBuffers = nullptr;
PFNGLBUFFERDATAPROC storingBuffer = nullptr;

void zeroNames(GLsizei count, GLuint* names)
{
    for (GLsizei i = 0; i < count; ++i)
        names[i] = 0;
}

// The names made (the driver's or refused, 0 then) of a kind that keeps them: kept until deleted.
void keepNames(Kind kind, GLsizei count, const GLuint* names)
{
    for (GLsizei i = 0; i < count; ++i) {
        if (names[i] == 0)
            continue;
        if (driver.namesKept == driver.names.size()) {
            driver.namesOverflowed = true;
            return;
        }
        driver.names[driver.namesKept++] = {kind, names[i]};
    }
}

void forgetNames(Kind kind, GLsizei count, const GLuint* names)
{
    for (GLsizei i = 0; i < count; ++i)
        for (std::size_t k = 0; k < driver.namesKept; ++k)
            if (driver.names[k].kind == kind && driver.names[k].name == names[i]) {
                driver.names[k] = driver.names[--driver.namesKept];
                break;
            }
}

// A kind's names, made by the driver unless refused (0 then), and kept until deleted.
template <Kind kind, auto& generating> void APIENTRY generateNames(GLsizei count, GLuint* names)
{
    if (refuses(kind))
        zeroNames(count, names);
    else
        generating(count, names);
    keepNames(kind, count, names);
}

template <Kind kind, auto& deleting> void APIENTRY deleteNames(GLsizei count, const GLuint* names)
{
    forgetNames(kind, count, names);
    deleting(count, names);
}

void APIENTRY generateMipmap(GLenum target)
{
    if (!refuses(Kind::Textures))
        generatingMipmap(target);
}

GLhandleARB APIENTRY createShader(GLenum type)
{
    return refuses(Kind::Shaders) ? 0 : creatingShader(type);
}

void APIENTRY compileShader(GLhandleARB shader)
{
    if (!refuses(Kind::Shaders))
        compilingShader(shader);
}

GLhandleARB APIENTRY createProgram()
{
    return refuses(Kind::Programs) ? 0 : creatingProgram();
}

void APIENTRY linkProgram(GLhandleARB program)
{
    if (!refuses(Kind::Programs))
        linkingProgram(program);
}

void APIENTRY storeRenderbuffer(GLenum target, GLenum format, GLsizei width, GLsizei height)
{
    if (!refuses(Kind::Renderbuffers))
        storingRenderbuffer(target, format, width, height);
}

void APIENTRY storeRenderbufferMultisample(GLenum target, GLsizei samples, GLenum format, GLsizei width,
                                           GLsizei height)
{
    if (!refuses(Kind::Renderbuffers))
        storingRenderbufferMultisample(target, samples, format, width, height);
}

void APIENTRY storeBuffer(GLenum target, GLsizeiptr size, const void* data, GLenum usage)
{
    if (!refuses(Kind::Buffers))
        storingBuffer(target, size, data, usage);
}

// Keeps the driver's entry point and gives the refusing one.
template <typename Procedure> void* exchange(Procedure& driverProcedure, Procedure refusing, void* address)
{
    driverProcedure = reinterpret_cast<Procedure>(address);
    return reinterpret_cast<void*>(refusing);
}

// The entry points handed out in the driver's place: those that make or refuse, and the deletions of the
// names kept.
struct Refusing
{
    // The name without the suffix of the extension it is resolved from.
    std::string_view name;
    void* (*exchange)(void* address);
};

const Refusing refusing[] = {
    {"glGenerateMipmap", [](void* address) { return exchange(generatingMipmap, generateMipmap, address); }},
    {"glCreateShaderObject", [](void* address) { return exchange(creatingShader, createShader, address); }},
    {"glCompileShader", [](void* address) { return exchange(compilingShader, compileShader, address); }},
    {"glCreateProgramObject",
     [](void* address) { return exchange(creatingProgram, createProgram, address); }},
    {"glLinkProgram", [](void* address) { return exchange(linkingProgram, linkProgram, address); }},
    {"glGenFramebuffers",
     [](void* address) {
         return exchange(generatingFramebuffers, generateNames<Kind::Framebuffers, generatingFramebuffers>,
                         address);
     }},
    {"glDeleteFramebuffers",
     [](void* address) {
         return exchange(deletingFramebuffers, deleteNames<Kind::Framebuffers, deletingFramebuffers>,
                         address);
     }},
    {"glGenRenderbuffers",
     [](void* address) {
         return exchange(generatingRenderbuffers, generateNames<Kind::Renderbuffers, generatingRenderbuffers>,
                         address);
     }},
    {"glDeleteRenderbuffers",
     [](void* address) {
         return exchange(deletingRenderbuffers, deleteNames<Kind::Renderbuffers, deletingRenderbuffers>,
                         address);
     }},
    {"glRenderbufferStorage",
     [](void* address) { return exchange(storingRenderbuffer, storeRenderbuffer, address); }},
    {"glRenderbufferStorageMultisample",
     [](void* address) {
         return exchange(storingRenderbufferMultisample, storeRenderbufferMultisample, address);
     }},
    {"glGenBuffers",
     [](void* address) {
         return exchange(generatingBuffers, generateNames<Kind::Buffers, generatingBuffers>, address);
     }},
    {"glDeleteBuffers",
     [](void* address) {
         return exchange(deletingBuffers, deleteNames<Kind::Buffers, deletingBuffers>, address);
     }},
    {"glBufferData", [](void* address) { return exchange(storingBuffer, storeBuffer, address); }},
};

bool resolves(std::string_view name, std::string_view base)
{
    if (!name.starts_with(base))
        return false;
    const std::string_view suffix = name.substr(base.size());
    return suffix.empty() || suffix == "ARB" || suffix == "EXT";
}

} // namespace

void arm(std::initializer_list<Kind> kinds, std::uint64_t first, Failing failing)
{
    driver = Driver{};
    for (const Kind kind : kinds)
        driver.armed[static_cast<std::size_t>(kind)] = true;
    driver.first = first;
    driver.failing = failing;
}

void arm(Kind kind, std::uint64_t first, Failing failing)
{
    arm({kind}, first, failing);
}

std::uint64_t lift()
{
    driver.armed = {};
    return driver.armedCalls;
}

std::uint64_t calls(Kind kind)
{
    return driver.calls[static_cast<std::size_t>(kind)];
}

std::uint64_t refused(Kind kind)
{
    return driver.refusals[static_cast<std::size_t>(kind)];
}

std::uint64_t refused()
{
    std::uint64_t sum = 0;
    for (const std::uint64_t count : driver.refusals)
        sum += count;
    return sum;
}

std::vector<unsigned> undeleted(Kind kind)
{
    if (driver.namesOverflowed)
        throw std::length_error("more names made since arm than the driver keeps");
    std::vector<unsigned> names;
    for (std::size_t k = 0; k < driver.namesKept; ++k)
        if (driver.names[k].kind == kind)
            names.push_back(driver.names[k].name);
    return names;
}

void watch(void (*watching)(Kind kind))
{
    watcher = watching;
}

const char* name(Kind kind)
{
    // In the order of Kind.
    static constexpr const char* names[] = {"textures",      "lists",          "shaders", "programs",
                                            "frame buffers", "render buffers", "buffers"};
    static_assert(std::size(names) == kindCount);
    return names[static_cast<std::size_t>(kind)];
}

} // namespace DriverRefusal

using DriverRefusal::driver;
using DriverRefusal::Kind;
using DriverRefusal::refuses;

extern "C" {

GLenum __wrap_glGetError()
{
    if (driver.outOfMemory) {
        driver.outOfMemory = false;
        return GL_OUT_OF_MEMORY;
    }
    return __real_glGetError();
}

void __wrap_glGenTextures(GLsizei count, GLuint* names)
{
    if (refuses(Kind::Textures))
        DriverRefusal::zeroNames(count, names);
    else
        __real_glGenTextures(count, names);
    DriverRefusal::keepNames(Kind::Textures, count, names);
}

void __wrap_glDeleteTextures(GLsizei count, const GLuint* names)
{
    DriverRefusal::forgetNames(Kind::Textures, count, names);
    __real_glDeleteTextures(count, names);
}

void __wrap_glTexImage1D(GLenum target, GLint level, GLint internalFormat, GLsizei width, GLint border,
                         GLenum format, GLenum type, const void* pixels)
{
    if (!refuses(Kind::Textures))
        __real_glTexImage1D(target, level, internalFormat, width, border, format, type, pixels);
}

void __wrap_glTexImage2D(GLenum target, GLint level, GLint internalFormat, GLsizei width, GLsizei height,
                         GLint border, GLenum format, GLenum type, const void* pixels)
{
    if (!refuses(Kind::Textures))
        __real_glTexImage2D(target, level, internalFormat, width, height, border, format, type, pixels);
}

// A builder whose uploads the driver refuses answers success, and the error flag tells.
GLint __wrap_gluBuild1DMipmaps(GLenum target, GLint internalFormat, GLsizei width, GLenum format, GLenum type,
                               const void* data)
{
    if (refuses(Kind::Textures))
        return 0;
    return __real_gluBuild1DMipmaps(target, internalFormat, width, format, type, data);
}

GLint __wrap_gluBuild2DMipmaps(GLenum target, GLint internalFormat, GLsizei width, GLsizei height,
                               GLenum format, GLenum type, const void* data)
{
    if (refuses(Kind::Textures))
        return 0;
    return __real_gluBuild2DMipmaps(target, internalFormat, width, height, format, type, data);
}

GLuint __wrap_glGenLists(GLsizei range)
{
    return refuses(Kind::Lists) ? 0 : __real_glGenLists(range);
}

void __wrap_glNewList(GLuint list, GLenum mode)
{
    DriverRefusal::compiling = list;
    __real_glNewList(list, mode);
}

// The list ends, as every later call must be run rather than compiled, and what it compiled is given up.
void __wrap_glEndList()
{
    __real_glEndList();
    if (!refuses(Kind::Lists) || DriverRefusal::compiling == 0)
        return;
    __real_glNewList(DriverRefusal::compiling, GL_COMPILE);
    __real_glEndList();
}

void* __wrap_SDL_GL_GetProcAddress(const char* name)
{
    void* const address = __real_SDL_GL_GetProcAddress(name);
    if (address == nullptr)
        return nullptr;
    for (const DriverRefusal::Refusing& entry : DriverRefusal::refusing)
        if (DriverRefusal::resolves(name, entry.name))
            return entry.exchange(address);
    return address;
}
}
