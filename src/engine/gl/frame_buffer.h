// A frame-buffer object used as render target: a colour texture and a depth attachment (or only the
// colour texture) of one resolution, built and released through the extension registry.
// Frame-buffer objects belong to the context that built them; their attachments are shared.
#pragma once

#include "engine/gl/container.h"
#include "engine/gl/extensions.h"

#include <string>

namespace Engine::GL {

class FBO : public Container<unsigned int>
{
public:
    TFrameBuffer::TColorTarget color_target[4];
    TFrameBuffer::TDepthTarget depth_target;
    unsigned depth_type = 1;
    Resolution resolution;
    std::uint8_t color_target_count = 0;

    FBO() = default;

    // Releases what was built, then builds a target of the resolution; false when nothing was built.
    // A target the driver has no memory for raises std::bad_alloc (Extension::createFrameBuffer).
    bool create(const Resolution& resolution, unsigned depthType);
    // The same for a target with only a colour texture of the internal format (nearest filtering),
    // which shows no message: false with OpenGL's reason in failure when nothing was built.
    bool createColorOnly(const Resolution& resolution, unsigned internalFormat, std::string& failure);
    // The colour texture's mipmaps, sampled from then on. Mipmaps the driver has no memory for raise
    // std::bad_alloc, the texture sampled from its one level as before.
    void generateMipmaps();
    void release() override;
    void reset() override;

    TFrameBuffer record() const;

private:
    // Takes what the registry built; false when it built nothing.
    bool adopt(const TFrameBuffer& built);
};

} // namespace Engine::GL
