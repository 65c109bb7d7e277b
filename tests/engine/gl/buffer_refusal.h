// A driver that has no memory for the data of buffer objects, played through the uploads' entry point
// and the error flag the buffers read: while armed, the upload numbered first (counted from the arming),
// alone or with every one after it until the refusal is lifted, stores nothing and leaves
// GL_OUT_OF_MEMORY for the buffer to read, as a driver whose memory has run out does. Every other upload
// goes to the driver. For the display tests: the process-wide entry points serve every context.
#pragma once

#include "engine/gl/buffer.h"
#include "engine/gl/entry_points.h"
#include "support/allocation_failure.h"

#include <cstdint>

namespace BufferRefusal {

using AllocationFailure::Failing;

namespace Driver {

inline PFNGLBUFFERDATAARBPROC accepting = nullptr;
inline unsigned (*readingError)() = nullptr;
inline std::uint64_t first = 0;
inline Failing failing = Failing::One;
inline std::uint64_t uploads = 0;
inline std::uint64_t refusals = 0;
// A refusal the buffer has not read yet: the flag answers it once, as the driver's does.
inline bool outOfMemory = false;

inline void APIENTRY upload(GLenum target, GLsizeiptrARB size, const void* data, GLenum usage)
{
    ++uploads;
    if (first != 0 && (uploads == first || (failing == Failing::FromThenOn && uploads > first))) {
        ++refusals;
        outOfMemory = true;
        return;
    }
    accepting(target, size, data, usage);
}

inline unsigned readError()
{
    // The registry resolves the entry points again whenever a window loads them (at its show): the read
    // that opens each load puts the refusing upload back in place.
    if (Engine::glBufferData != upload) {
        accepting = Engine::glBufferData;
        Engine::glBufferData = upload;
    }
    if (outOfMemory) {
        outOfMemory = false;
        return GL_OUT_OF_MEMORY;
    }
    return readingError();
}

} // namespace Driver

// Counts the uploads from now on; the one numbered first (from 1) is refused, with every later one for
// Failing::FromThenOn. 0 counts without refusing any.
inline void arm(std::uint64_t first, Failing failing = Failing::One)
{
    if (Driver::accepting == nullptr) {
        Driver::accepting = Engine::glBufferData;
        Driver::readingError = Engine::GL::SmartBuffer::readError;
    }
    Driver::first = first;
    Driver::failing = failing;
    Driver::uploads = Driver::refusals = 0;
    Driver::outOfMemory = false;
    Engine::glBufferData = Driver::upload;
    Engine::GL::SmartBuffer::readError = Driver::readError;
}

// The driver takes every upload again; the uploads asked for since arm.
inline std::uint64_t lift()
{
    if (Driver::accepting != nullptr) {
        Engine::glBufferData = Driver::accepting;
        Engine::GL::SmartBuffer::readError = Driver::readingError;
        Driver::accepting = nullptr;
    }
    return Driver::uploads;
}

// The uploads refused since arm.
inline std::uint64_t refused()
{
    return Driver::refusals;
}

} // namespace BufferRefusal
