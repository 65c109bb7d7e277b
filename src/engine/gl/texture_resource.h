// The texture archive as the renderer uses it: the selected entry becomes a GL texture on first
// request and stays in the entry.
#pragma once

#include "engine/gl/texture.h"
#include "image/texture_archive.h"

namespace Engine {

class OpenGL;

template <typename Renderer> class TextureResource;

template <> class TextureResource<OpenGL> : public TextureArchive
{
public:
    // The GL texture of the selected entry, built with filter 3 on first request. Null without a
    // selected entry or when its faces cannot be decoded; the entry then keeps an empty texture,
    // which later requests return, as it does for an upload that OpenGL refuses (the fault is thrown).
    // A lack of memory (std::bad_alloc, or a GeneralFault with ENOMEM) keeps nothing: thrown, and the
    // next request makes the texture again.
    GL::Texture* getTexture();
};

} // namespace Engine
