// A driver that has no memory for the GL objects the editor makes, for the display tests: while a kind
// is armed, its call numbered first (counted from the arming over every armed kind), alone or with every
// one after it until the refusal is lifted, does nothing and leaves GL_OUT_OF_MEMORY for the next error
// read, which answers it once before the driver's own flag, as a driver whose memory has run out does.
// A refused creation gives the name 0; a refused glEndList leaves the list empty. Every other call goes
// to the driver. The names of textures, frame and render buffers and buffers made since arm are kept
// until they are deleted, so that a test can tell what a failed making left behind. The calls are wrapped
// where the test programs are linked (support/driver_refusal.cpp), so the engine's code and the platform's
// are refused and read their errors alike, in every context.
#pragma once

#include "support/allocation_failure.h"

#include <cstdint>
#include <initializer_list>
#include <vector>

namespace DriverRefusal {

using AllocationFailure::Failing;

// What the driver is asked to make, and the calls that make it.
enum class Kind : unsigned
{
    // glGenTextures, glTexImage1D, glTexImage2D, glGenerateMipmap, gluBuild1DMipmaps, gluBuild2DMipmaps.
    // Names kept.
    Textures,
    // glGenLists, glEndList.
    Lists,
    // glCreateShaderObject, glCompileShader.
    Shaders,
    // glCreateProgramObject, glLinkProgram.
    Programs,
    // glGenFramebuffers. Names kept.
    Framebuffers,
    // glGenRenderbuffers, glRenderbufferStorage, glRenderbufferStorageMultisample. Names kept.
    Renderbuffers,
    // glGenBuffers, glBufferData. Names kept.
    Buffers,
};

inline constexpr Kind everyKind[] = {Kind::Textures,     Kind::Lists,         Kind::Shaders, Kind::Programs,
                                     Kind::Framebuffers, Kind::Renderbuffers, Kind::Buffers};

// Counts every kind's calls from now on, and refuses the armed kinds' call numbered first (from 1, in
// the order they come whatever their kind), with every later one for Failing::FromThenOn. 0 counts
// without refusing any. A refusal not yet read is forgotten.
void arm(std::initializer_list<Kind> kinds, std::uint64_t first, Failing failing = Failing::One);
void arm(Kind kind, std::uint64_t first, Failing failing = Failing::One);
// The driver makes everything again; a refusal not yet read is still answered by the next read. The
// armed kinds' calls since arm.
std::uint64_t lift();
// The kind's calls since arm, and those refused.
std::uint64_t calls(Kind kind);
std::uint64_t refused(Kind kind);
// The calls refused since arm, of every kind.
std::uint64_t refused();
// The names of the kind (one that keeps them) made since arm that no deletion has given back since, in
// no particular order. Throws std::length_error when more were made than the driver keeps (64 at once).
std::vector<unsigned> undeleted(Kind kind);
// "textures", "lists", ...: for the traces of tables.
const char* name(Kind kind);
// Calls the watcher at every call of any kind, before the driver answers it, in the context that makes it,
// so that a test can read what that context holds then; null stops. Kept across arm and lift.
void watch(void (*watcher)(Kind kind));

} // namespace DriverRefusal
