// GL textures: the description every texture carries (size, channels, cube), the texture that owns
// a GL name and turns byte images into 1D, 2D and cube-map textures, and the non-owning reference
// a material layer keeps.
#pragma once

#include "engine/gl/container.h"
#include "image/generic_image.h"

#include <cstdint>

namespace Engine {

class GenericTexture
{
public:
    unsigned width = 0;
    unsigned height = 0;
    std::uint8_t channels = 3; // 1 to 4
    bool cube = false;

    virtual ~GenericTexture() = default;
    virtual void set(unsigned width, unsigned height, std::uint8_t channels, bool cube);
    // The target a layer samples it by: 1 one-dimensional (height 1), 2 two-dimensional, 4 cube map.
    unsigned dimension() const { return cube ? 4 : height == 1 ? 1 : 2; }
};

namespace GL {

// Filter types of load and loadCube: 0 nearest, 1 linear magnification, 2 and 3 mipmapped.
class Texture : public Container<unsigned int>, public GenericTexture
{
public:
    Texture() = default;

    // Only loading changes the description.
    void set(unsigned width, unsigned height, std::uint8_t channels, bool cube) override;
    // Deletes the GL texture, then reset.
    void release() override;
    // Handle 0, 0 x 0, 3 channels, not a cube.
    void reset() override;

    // Uploads interleaved unsigned-byte pixels, rows in order and tightly packed, whatever pixel-unpack
    // state the context holds (it is put back afterwards); a height of 1 makes a 1D texture. Throws
    // Except::Renderer::TextureTransfer::ParameterFault for bad sizes and GeneralFault for failures of OpenGL
    // or of GLU's mipmap builders, naming the error of the call that failed, with the system error ENOMEM
    // when they ran out of memory. The attribute stack is as it was after either. A GeneralFault after the
    // texture attributes were saved leaves the texture empty (GL name 0, the description reset), whatever it
    // held: it reads as never made, and the next load makes it. Needs a current context.
    void load(const void* data, unsigned width, unsigned height, std::uint8_t channels, float anisotropy,
              unsigned filterType);
    // Faces +X, -X, +Y, -Y, +Z, -Z of equal size and channel count, tightly packed as load takes them. Faces
    // that are not square throw ParameterFault before any GL call, as OpenGL would refuse them; a failure of
    // OpenGL leaves the texture empty, as for load.
    void loadCube(const void* const (&faces)[6], unsigned width, unsigned height, std::uint8_t channels,
                  unsigned filterType);
    // Faces of any size: when they differ they are equalised first (largest width, height and channel
    // count; an added channel is 0 in every pixel). A common size that is not square throws
    // ParameterFault before the faces are copied.
    void loadCube(const GenericImage* const (&faces)[6], unsigned filterType);

    // The texture that references to this one name instead: itself, unless a shared table entry
    // forwards to another.
    virtual Texture* forwarded() { return this; }

    // Sets the filters of the texture bound to target; true when the filter needs mipmaps.
    static bool configureFilter(unsigned target, unsigned filterType, float anisotropy);
    static void formatAt(unsigned channels, unsigned& internalFormat, unsigned& importFormat);
};

// A view of a texture: its description and GL name copied, the texture itself not owned.
template <typename TextureType, typename Description> class Reference : public Description
{
public:
    unsigned handle = 0;
    TextureType* texture = nullptr;

    Reference() = default;
    // A null texture gives the empty reference; a forwarding texture is referenced by its target.
    explicit Reference(TextureType* referenced)
    {
        if (!referenced)
            return;
        referenced = referenced->forwarded();
        static_cast<Description&>(*this) = static_cast<const Description&>(*referenced);
        handle = referenced->handle;
        texture = referenced;
    }
    // Does nothing: copying a description says nothing about the referenced texture.
    void set(unsigned, unsigned, std::uint8_t, bool) override {}
    bool hasTexture() const { return handle != 0; }
};

} // namespace GL
} // namespace Engine
