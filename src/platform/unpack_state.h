// The pixel-unpack state that GL reads client pixels with (glTexImage, glBitmap, GLU's mipmap builders):
// set to tightly packed rows for the life of one upload and put back as it was afterwards, so that
// neither what the context was left with decides how the pixels are read, nor the upload what the
// context's next user finds.
#pragma once

#include <cstddef>

namespace Platform {

// Needs a current context for its whole life.
class UnpackState
{
public:
    UnpackState();
    ~UnpackState();
    UnpackState(const UnpackState&) = delete;
    UnpackState& operator=(const UnpackState&) = delete;

private:
    static constexpr std::size_t parameterCount = 6;
    int saved[parameterCount] = {};
};

} // namespace Platform
