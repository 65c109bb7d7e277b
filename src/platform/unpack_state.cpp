// Saving, setting and restoring the pixel-unpack state around one upload.
#include "platform/unpack_state.h"

#include <SDL_opengl.h>

#include <iterator>

namespace Platform {

namespace {

// Rows start at the pixels given, one after the other, with no padding and no bit or byte reordering.
constexpr GLenum names[] = {GL_UNPACK_SWAP_BYTES, GL_UNPACK_LSB_FIRST,   GL_UNPACK_ROW_LENGTH,
                            GL_UNPACK_SKIP_ROWS,  GL_UNPACK_SKIP_PIXELS, GL_UNPACK_ALIGNMENT};
constexpr GLint packed[] = {GL_FALSE, GL_FALSE, 0, 0, 0, 1};

} // namespace

UnpackState::UnpackState()
{
    static_assert(std::size(names) == parameterCount && std::size(packed) == parameterCount);
    for (std::size_t i = 0; i < parameterCount; ++i) {
        glGetIntegerv(names[i], &saved[i]);
        glPixelStorei(names[i], packed[i]);
    }
}

UnpackState::~UnpackState()
{
    for (std::size_t i = 0; i < parameterCount; ++i)
        glPixelStorei(names[i], saved[i]);
}

} // namespace Platform
