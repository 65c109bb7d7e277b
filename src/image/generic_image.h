// The one image type of the system: 8-bit samples, one to four interleaved channels, a content kind
// that tells colour images from normal maps, and the bottom row first. Textures, icons and exported
// faces are sized, converted, scaled and flipped here; the file formats and codecs read and write it.
#pragma once

#include "container/malloc_block.h"
#include "image/image_limits.h"
#include "string/str_class.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>

// What the pixels of an image mean. Any other value behaves like a normal map: every operation only
// asks whether the kind is Color.
namespace ContentKind {
inline constexpr std::int32_t Color = 1;
inline constexpr std::int32_t WorldSpaceNormalMap = 2;
inline constexpr std::int32_t TangentSpaceNormalMap = 3;

// The kind stored in bits 7 and 6 of a compressed-image field's byte 7: both set is a world-space
// normal map, bit 7 alone a tangent-space one, bit 7 clear colour whatever bit 6 holds.
std::int32_t fromFieldHeaderByte(unsigned char byte);
} // namespace ContentKind

// Normal maps store a unit vector per pixel in channels 0 to 2, a component f as the byte
// trunc(f x 127 + 128); vectors are renormalised with Vec::normalize.
namespace NormalCoding {
// (byte - 128) / 127 in single precision.
float decode(unsigned char byte);
// f x 127 + 128 in double precision, truncated toward zero; the low eight bits are kept, so -1
// encodes as 1 and +1 as 255.
unsigned char encode(float component);
} // namespace NormalCoding

// Size, channels, kind and a free-text name that operations carry along and never interpret.
class BaseImage
{
public:
    virtual ~BaseImage() = default;

    unsigned width() const { return imageWidth; }
    unsigned height() const { return imageHeight; }
    unsigned char channels() const { return imageChannels; }
    std::int32_t contentKind() const { return imageKind; }
    void setContentKind(std::int32_t kind) { imageKind = kind; }
    const StringTemplate<char>& name() const { return imageName; }
    void setName(const StringTemplate<char>& name) { imageName = name; }

protected:
    BaseImage() = default;
    BaseImage(unsigned width, unsigned height, unsigned char channels, std::int32_t kind)
        : imageWidth(width), imageHeight(height), imageChannels(channels), imageKind(kind)
    {
    }

    unsigned imageWidth = 0;
    unsigned imageHeight = 0;
    unsigned char imageChannels = 3;
    std::int32_t imageKind = ContentKind::Color;
    StringTemplate<char> imageName;
};

// Adds the owned pixel block: width x height x channels samples, row by row from the bottom, each row
// left to right, the channels of a pixel side by side; no block at all when the product is 0. A size
// beyond ImageLimits::maximumPixelBytes raises std::bad_alloc like any other allocation failure, and
// leaves the image as it was. The block comes from malloc, so that a decoder may grow it with realloc
// and hand it over (adoptBlock) instead of copying it.
template <typename Sample> class ImageTemplate : public BaseImage
{
public:
    using Block = MallocBlock<Sample>;

    ImageTemplate(const ImageTemplate&) = delete;
    ImageTemplate& operator=(const ImageTemplate&) = delete;

    Sample* data() { return block.get(); }
    const Sample* data() const { return block.get(); }
    std::size_t byteCount() const { return blockSamples * sizeof(Sample); }
    std::size_t sampleCount() const { return blockSamples; }
    // The first sample of pixel (x, y); the caller keeps x < width and y < height.
    Sample* pixel(unsigned x, unsigned y)
    {
        return block.get() + (std::size_t(y) * imageWidth + x) * imageChannels;
    }
    const Sample* pixel(unsigned x, unsigned y) const
    {
        return block.get() + (std::size_t(y) * imageWidth + x) * imageChannels;
    }
    // The first sample of row y.
    Sample* row(unsigned y) { return block.get() + std::size_t(y) * imageWidth * imageChannels; }
    const Sample* row(unsigned y) const { return block.get() + std::size_t(y) * imageWidth * imageChannels; }
    std::size_t rowSamples() const { return std::size_t(imageWidth) * imageChannels; }

    // The block is replaced only when the sample count changes; its contents are never kept or
    // initialised, so callers fill every pixel afterwards. Kind and name stay.
    void setDimensions(unsigned width, unsigned height, unsigned char channels);
    void setDimensions(unsigned width, unsigned height) { setDimensions(width, height, 3); }
    // Copies kind, name, size, channels and every sample.
    void assign(const ImageTemplate& other);
    // Takes over the other image's block, size, channels, kind and name; the other image is left
    // 0 x 0 without a block.
    void adopt(ImageTemplate& other) noexcept;
    // Takes the block as its pixels of the given size; the block holds at least width x height x
    // channels samples. Kind and name stay. A size beyond ImageLimits::maximumPixelBytes raises
    // std::bad_alloc, freeing the block and leaving the image as it was.
    void adoptBlock(unsigned width, unsigned height, unsigned char channels, Block pixels);

protected:
    ImageTemplate() = default;
    ImageTemplate(unsigned width, unsigned height, unsigned char channels, std::int32_t kind);
    ImageTemplate(ImageTemplate&& other) noexcept { adopt(other); }
    ImageTemplate& operator=(ImageTemplate&& other) noexcept
    {
        adopt(other);
        return *this;
    }

    // A block of the given sample count (null for 0); throws std::bad_alloc beyond the limit.
    static Block allocateBlock(unsigned width, unsigned height, unsigned char channels, std::size_t& samples);

    Block block;
    std::size_t blockSamples = 0;
};

// The image that every interface passes. Heavy operations run their rows on the data-parallel loop
// while the calling thread waits; no other thread may use the image meanwhile.
class GenericImage : public ImageTemplate<unsigned char>
{
public:
    // 0 x 0, 3 channels, colour, no block.
    GenericImage() = default;
    // A block of undefined contents.
    GenericImage(unsigned width, unsigned height, unsigned char channels,
                 std::int32_t kind = ContentKind::Color);
    // From bytes 4 to 7 of a compressed-image field header: 2^byte4 x 2^byte5 pixels, byte6 channels,
    // the kind from byte 7; undefined contents. Exponents of 32 or more exceed every size and raise
    // std::bad_alloc.
    explicit GenericImage(const unsigned char (&header)[8]);
    GenericImage(GenericImage&& other) noexcept = default;
    GenericImage& operator=(GenericImage&& other) noexcept = default;

    // ---- pixels -------------------------------------------------------------------------------------
    // Copies `channels` bytes into pixel (x, y); nothing happens without a block.
    void setPixel(unsigned x, unsigned y, const unsigned char* bytes);
    // Four floats between 0 and 1, each times 255 truncated. The image must have four channels; any
    // other count is a fatal assertion (callers convert with setChannels(4) first).
    void setPixel(unsigned x, unsigned y, float red, float green, float blue, float alpha);

    // ---- channels -----------------------------------------------------------------------------------
    // Sets one channel of every pixel; nothing happens for a channel the image does not have.
    void setChannel(unsigned channel, unsigned char value);
    // Converts to count channels: every pixel keeps its first min(old, count) channels and each added
    // channel repeats the pixel's last old one (grey becomes grey RGB; RGB gains alpha = blue). From
    // 0 channels the added channels are 0. Nothing happens for 0 or the current count.
    void setChannels(unsigned char count);

    // ---- scaling ------------------------------------------------------------------------------------
    // Halving keeps columns (or rows) 2i and 2i + 1 combined; an odd last one is dropped. False, and no
    // change, when the side is below 2.
    bool halveWidth();
    bool halveHeight();
    // Doubling interpolates between neighbours and repeats the last pixel. Nothing happens when the
    // side is 0 or at least 2^31.
    void doubleWidth();
    void doubleHeight();
    // Doubles and halves each side towards the target (doubling first); true when the size is now
    // exactly the target. False at once for an empty image. Targets must be at least 1.
    bool scaleTo(unsigned targetWidth, unsigned targetHeight);
    // scaleTo, then resampling with the cosine-weighted box filter when that was not exact. An image
    // with a zero side becomes the target size filled with 0.
    void resize(unsigned targetWidth, unsigned targetHeight);
    // Reverses the order of the rows.
    void flipVertically();

    // ---- sampling -----------------------------------------------------------------------------------
    // The cosine-weighted average of the box (x0, y0) to (x1, y1) in unit coordinates, one byte per
    // channel into out. Computed in single precision; pixels outside the image are skipped.
    void sampleArea(float x0, float y0, float x1, float y1, unsigned char* out) const;
    // sampleArea, with channels 0 to 2 renormalised as a unit vector. Images of fewer than three
    // channels are sampled like colour; further channels keep their averages.
    void sampleNormal(float x0, float y0, float x1, float y1, unsigned char* out) const;

private:
    // Whether halving and doubling combine pixels as unit vectors rather than channel by channel.
    bool combinesAsNormals() const { return imageKind != ContentKind::Color && imageChannels == 3; }
    // Replaces size and block by those of the result, keeping kind and name.
    void takePixels(GenericImage& result) noexcept;
    // Halving and doubling: fillRow(y, target) writes row y of a new image of the given size, rows in
    // parallel; the image then takes the new pixels.
    template <typename FillRow> void resampleRows(unsigned width, unsigned height, FillRow fillRow);
    void resample(unsigned targetWidth, unsigned targetHeight);
};

// ---- ImageTemplate ------------------------------------------------------------------------------------

template <typename Sample>
ImageTemplate<Sample>::ImageTemplate(unsigned width, unsigned height, unsigned char channels,
                                     std::int32_t kind)
    : BaseImage(width, height, channels, kind)
{
    block = allocateBlock(width, height, channels, blockSamples);
}

template <typename Sample>
typename ImageTemplate<Sample>::Block ImageTemplate<Sample>::allocateBlock(unsigned width, unsigned height,
                                                                           unsigned char channels,
                                                                           std::size_t& samples)
{
    std::uint64_t count = 0;
    if (!ImageLimits::pixelBytesWithinLimit(width, height, std::uint64_t(channels) * sizeof(Sample), count))
        throw std::bad_alloc();
    samples = std::size_t(count / sizeof(Sample));
    return allocateMallocBlock<Sample>(samples);
}

template <typename Sample>
void ImageTemplate<Sample>::setDimensions(unsigned width, unsigned height, unsigned char channels)
{
    std::uint64_t count = 0;
    if (!ImageLimits::pixelBytesWithinLimit(width, height, std::uint64_t(channels) * sizeof(Sample), count))
        throw std::bad_alloc();
    if (count / sizeof(Sample) != blockSamples) {
        std::size_t samples = 0;
        block = allocateBlock(width, height, channels, samples);
        blockSamples = samples;
    }
    imageWidth = width;
    imageHeight = height;
    imageChannels = channels;
}

template <typename Sample> void ImageTemplate<Sample>::assign(const ImageTemplate& other)
{
    if (&other == this)
        return;
    setDimensions(other.imageWidth, other.imageHeight, other.imageChannels);
    imageKind = other.imageKind;
    imageName = other.imageName;
    std::copy_n(other.block.get(), blockSamples, block.get());
}

template <typename Sample>
void ImageTemplate<Sample>::adoptBlock(unsigned width, unsigned height, unsigned char channels, Block pixels)
{
    std::uint64_t count = 0;
    if (!ImageLimits::pixelBytesWithinLimit(width, height, std::uint64_t(channels) * sizeof(Sample), count))
        throw std::bad_alloc();
    blockSamples = std::size_t(count / sizeof(Sample));
    if (blockSamples == 0)
        pixels.reset();
    block = std::move(pixels);
    imageWidth = width;
    imageHeight = height;
    imageChannels = channels;
}

template <typename Sample> void ImageTemplate<Sample>::adopt(ImageTemplate& other) noexcept
{
    if (&other == this)
        return;
    block = std::move(other.block);
    blockSamples = other.blockSamples;
    imageWidth = other.imageWidth;
    imageHeight = other.imageHeight;
    imageChannels = other.imageChannels;
    imageKind = other.imageKind;
    imageName = std::move(other.imageName);
    other.blockSamples = 0;
    other.imageWidth = 0;
    other.imageHeight = 0;
}
