// Render targets built and released through the extension registry.
#include "engine/gl/frame_buffer.h"

#include <algorithm>
#include <iterator>
#include <new>

namespace Engine::GL {

// The old target is released before the new one is built, so a build that fails or throws leaves
// this object empty instead of holding the previous target.
bool FBO::create(const Resolution& newResolution, unsigned depthType)
{
    release();
    return adopt(Extension::createFrameBuffer(newResolution, depthType));
}

bool FBO::createColorOnly(const Resolution& newResolution, unsigned internalFormat, std::string& failure)
{
    release();
    return adopt(Extension::createColorFrameBuffer(newResolution, internalFormat, failure));
}

bool FBO::adopt(const TFrameBuffer& built)
{
    // With frame_buffer 0 no field is touched, and the object keeps the empty state that the
    // release before adopt left.
    if (built.frame_buffer == 0)
        return false;
    handle = built.frame_buffer;
    std::copy(std::begin(built.color_target), std::end(built.color_target), color_target);
    depth_target = built.depth_target;
    depth_type = built.depth_type;
    resolution = built.resolution;
    color_target_count = built.color_target_count;
    return true;
}

TFrameBuffer FBO::record() const
{
    TFrameBuffer result;
    std::copy(std::begin(color_target), std::end(color_target), result.color_target);
    result.depth_target = depth_target;
    result.depth_type = depth_type;
    result.resolution = resolution;
    result.color_target_count = color_target_count;
    result.frame_buffer = handle;
    return result;
}

void FBO::release()
{
    // The record is taken while the fields still hold the target; reset clears them afterwards.
    // With handle 0 the registry is not called, so a second release changes nothing.
    if (handle != 0)
        Extension::releaseFrameBuffer(record());
    reset();
}

void FBO::reset()
{
    handle = 0;
    for (TFrameBuffer::TColorTarget& target : color_target)
        target = {};
    depth_target = {};
    depth_type = 1;
    resolution = {};
    color_target_count = 0;
}

void FBO::generateMipmaps()
{
    if (handle == 0 || !glGenerateMipmap)
        return;
    // Takes out errors left by earlier calls, so that the reading after glGenerateMipmap concerns
    // this call.
    Extension::takeErrors();
    glBindTexture(GL_TEXTURE_2D, color_target[0].handle);
    glGenerateMipmap(GL_TEXTURE_2D);
    const bool refused = Extension::takeErrors() == GL_OUT_OF_MEMORY;
    // The filter is set while the texture is still bound, and only when its levels exist.
    // Unbinding comes before the throw, so texture 0 is bound on both paths.
    if (!refused)
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    glBindTexture(GL_TEXTURE_2D, 0);
    if (refused)
        throw std::bad_alloc();
}

} // namespace Engine::GL
