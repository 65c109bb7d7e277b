// GenericImage operations: pixel access, channel conversion, halving and doubling with the colour and
// normal-map rules, the cosine-weighted resampler and the vertical flip. Every heavy loop runs one
// index per destination row on the data-parallel loop.
#include "image/generic_image.h"

#include "general/assertion.h"
#include "image/parallel_rows.h"
#include "math/vector.h"

#include <algorithm>
#include <cmath>
#include <cstring>

// ---- kinds and normal coding ----------------------------------------------------------------------

std::int32_t ContentKind::fromFieldHeaderByte(unsigned char byte)
{
    // Bit 7 alone separates colour from normal maps, so 0x40 still reads as Color; 0x80 gives a
    // tangent-space map and 0xC0 a world-space one. The low six bits have no influence here.
    if ((byte & 0x80) == 0)
        return Color;
    return (byte & 0x40) != 0 ? WorldSpaceNormalMap : TangentSpaceNormalMap;
}

float NormalCoding::decode(unsigned char byte)
{
    // Byte 128 is exactly zero, 255 is 1 and 1 is -1. Byte 0 lies just outside the unit range, at
    // about -1.008.
    return float(int(byte) - 128) / 127.0f;
}

unsigned char NormalCoding::encode(float component)
{
    // The sum is truncated, so 0.5 gives 191.5 and is stored as 191. The mask wraps instead of
    // clamping: 1.01 becomes 256 and is stored as 0, so components must already be normalised.
    return static_cast<unsigned char>(static_cast<long long>(double(component) * 127.0 + 128.0) & 0xFF);
}

namespace {

// Halving and doubling combine two pixels into one: channel by channel, rounded down, or as the
// normalised sum of two unit vectors.
void combineColours(const unsigned char* a, const unsigned char* b, unsigned char* out, unsigned channels)
{
    // The sum is formed wider than a byte, so 255 and 254 give 509 / 2 = 254 instead of wrapping.
    for (unsigned c = 0; c < channels; ++c)
        out[c] = static_cast<unsigned char>((unsigned(a[c]) + b[c]) / 2);
}

void combineNormals(const unsigned char* a, const unsigned char* b, unsigned char* out)
{
    // The sum needs no division by two because normalising discards its length. The unit vectors
    // stored as (255, 128, 128) and (128, 255, 128) add up to (1, 1, 0) and are stored as (217,
    // 217, 128); a plain byte average would give (191, 191, 128), a vector of only about 0.7
    // length.
    float sum[3];
    for (unsigned c = 0; c < 3; ++c)
        sum[c] = NormalCoding::decode(a[c]) + NormalCoding::decode(b[c]);
    Vec::normalize(sum);
    for (unsigned c = 0; c < 3; ++c)
        out[c] = NormalCoding::encode(sum[c]);
}

// Combines count pixel pairs lying side by side in two runs.
void combineRuns(const unsigned char* a, const unsigned char* b, unsigned char* out, std::size_t count,
                 unsigned channels, bool asNormals)
{
    if (!asNormals) {
        // Averaging treats each sample independently, so the whole run can pass as one pixel with
        // count * channels channels.
        combineColours(a, b, out, unsigned(count * channels));
        return;
    }
    // Normals must be normalised pixel by pixel. The fixed step of three samples means asNormals
    // may be set only for pixels of exactly three channels.
    for (std::size_t i = 0; i < count; ++i)
        combineNormals(a + i * 3, b + i * 3, out + i * 3);
}

} // namespace

// ---- construction ---------------------------------------------------------------------------------

GenericImage::GenericImage(unsigned width, unsigned height, unsigned char channels, std::int32_t kind)
    : ImageTemplate<unsigned char>(width, height, channels, kind)
{
}

GenericImage::GenericImage(const unsigned char (&header)[8])
{
    // Shifting a 32-bit value by 32 or more is undefined, so both exponents are checked before the
    // shifts. Exponents 8 and 7 give an image of 256 by 128.
    if (header[4] >= 32 || header[5] >= 32)
        throw std::bad_alloc();
    setDimensions(1u << header[4], 1u << header[5], header[6]);
    imageKind = ContentKind::fromFieldHeaderByte(header[7]);
}

void GenericImage::takePixels(GenericImage& result) noexcept
{
    // The kind is not taken over, because the callers build their result with this image's own
    // kind. This must run after the row loops have finished, since they still read the old pixels
    // and sizes through this image. The sizes of the result are zeroed to match the block it has
    // given up.
    block = std::move(result.block);
    blockSamples = result.blockSamples;
    imageWidth = result.imageWidth;
    imageHeight = result.imageHeight;
    imageChannels = result.imageChannels;
    result.blockSamples = 0;
    result.imageWidth = 0;
    result.imageHeight = 0;
}

// ---- pixels ---------------------------------------------------------------------------------------

void GenericImage::setPixel(unsigned x, unsigned y, const unsigned char* bytes)
{
    // Without a pixel block the call does nothing. Otherwise the caller must supply as many bytes
    // as the image has channels.
    if (!block)
        return;
    std::memcpy(pixel(x, y), bytes, imageChannels);
}

void GenericImage::setPixel(unsigned x, unsigned y, float red, float green, float blue, float alpha)
{
    // Four samples are written per pixel, so with fewer channels the write would run into the next
    // pixel.
    VESTREL_ASSERT_COMPARE(unsigned(imageChannels), ==, 4u);
    if (!block)
        return;
    unsigned char* target = pixel(x, y);
    const float values[4] = {red, green, blue, alpha};
    for (unsigned c = 0; c < 4; ++c) {
        // The range is the caller's promise; clamping keeps a stray value from being undefined.
        const float value = std::fmin(std::fmax(values[c], 0.0f), 1.0f);
        // The product is truncated: 0.5 gives 127, and only 1.0 reaches 255. A NaN has already
        // become 0, because fmax returns its other argument.
        target[c] = static_cast<unsigned char>(value * 255.0f);
    }
}

// ---- channels -------------------------------------------------------------------------------------

void GenericImage::setChannel(unsigned channel, unsigned char value)
{
    if (channel >= imageChannels || !block)
        return;
    ImageParallel::forEachRow(imageHeight, [&](unsigned y) {
        unsigned char* sample = row(y) + channel;
        for (unsigned x = 0; x < imageWidth; ++x, sample += imageChannels)
            *sample = value;
    });
}

void GenericImage::setChannels(unsigned char count)
{
    // A count of zero is ignored rather than emptying the image.
    if (count == 0 || count == imageChannels)
        return;
    // The new pixels are built beside the old ones, so an exception raised here leaves this image
    // unchanged.
    GenericImage result(imageWidth, imageHeight, count, imageKind);
    const unsigned oldChannels = imageChannels;
    const unsigned kept = oldChannels < count ? oldChannels : count;
    if (result.block && oldChannels == 0) {
        // With no old channels there is no last sample to repeat, and oldChannels - 1 would wrap
        // around, so the new samples become 0.
        std::memset(result.block.get(), 0, result.blockSamples);
    } else if (result.block) {
        ImageParallel::forEachRow(imageHeight, [&](unsigned y) {
            const unsigned char* source = row(y);
            unsigned char* target = result.row(y);
            for (unsigned x = 0; x < imageWidth; ++x, source += oldChannels, target += count) {
                unsigned c = 0;
                for (; c < kept; ++c)
                    target[c] = source[c];
                // Added channels repeat the last old one: one grey channel widened to three gives
                // equal samples, while (10, 20, 30) widened to four gives (10, 20, 30, 30). An
                // added alpha is therefore not opaque by itself.
                for (; c < count; ++c)
                    target[c] = source[oldChannels - 1];
            }
        });
    }
    takePixels(result);
}

// ---- halving and doubling -------------------------------------------------------------------------

template <typename FillRow> void GenericImage::resampleRows(unsigned width, unsigned height, FillRow fillRow)
{
    // fillRow gets a destination row index and that row's memory, and reads the source through
    // this image, which keeps its old size and pixels until takePixels. It must write nothing but
    // its own row, since rows may be filled at the same time.
    GenericImage result(width, height, imageChannels, imageKind);
    if (result.block)
        ImageParallel::forEachRow(height, [&](unsigned y) { fillRow(y, result.row(y)); });
    takePixels(result);
}

bool GenericImage::halveWidth()
{
    // Returning false at width 1 or 0 is also what ends the shrinking loop in scaleTo when the
    // target is 0.
    if (imageWidth < 2)
        return false;
    const unsigned channels = imageChannels;
    const bool asNormals = combinesAsNormals();
    // An odd width loses its last column: from 5 columns, 0 and 1 are combined, then 2 and 3, and
    // column 4 is dropped.
    const unsigned halfWidth = imageWidth / 2;
    resampleRows(halfWidth, imageHeight, [&](unsigned y, unsigned char* target) {
        const unsigned char* source = row(y);
        for (unsigned x = 0; x < halfWidth; ++x, source += 2 * channels, target += channels) {
            if (asNormals)
                combineNormals(source, source + channels, target);
            else
                combineColours(source, source + channels, target, channels);
        }
    });
    return true;
}

bool GenericImage::halveHeight()
{
    if (imageHeight < 2)
        return false;
    const bool asNormals = combinesAsNormals();
    // As with the width, an odd last row is dropped, so 2 * y + 1 stays inside the image.
    resampleRows(imageWidth, imageHeight / 2, [&](unsigned y, unsigned char* target) {
        combineRuns(row(2 * y), row(2 * y + 1), target, imageWidth, imageChannels, asNormals);
    });
    return true;
}

void GenericImage::doubleWidth()
{
    // From 0x80000000 on, twice the width would wrap to a small number. A width of 0 has no last
    // pixel to repeat.
    if (imageWidth == 0 || imageWidth >= 0x80000000u)
        return;
    const unsigned channels = imageChannels;
    const bool asNormals = combinesAsNormals();
    resampleRows(imageWidth * 2, imageHeight, [&](unsigned y, unsigned char* target) {
        const unsigned char* source = row(y);
        // Each pixel is followed by its blend with the right neighbour, so a row of 10, 20 becomes
        // 10, 15, 20, 20. The loop stops before the last pixel, which has no such neighbour and is
        // written twice below.
        for (unsigned x = 0; x + 1 < imageWidth; ++x, source += channels, target += 2 * channels) {
            std::memcpy(target, source, channels);
            if (asNormals)
                combineNormals(source, source + channels, target + channels);
            else
                combineColours(source, source + channels, target + channels, channels);
        }
        std::memcpy(target, source, channels);
        std::memcpy(target + channels, source, channels);
    });
}

void GenericImage::doubleHeight()
{
    if (imageHeight == 0 || imageHeight >= 0x80000000u)
        return;
    const bool asNormals = combinesAsNormals();
    const std::size_t rowBytes = rowSamples();
    resampleRows(imageWidth, imageHeight * 2, [&](unsigned y, unsigned char* target) {
        const unsigned sourceRow = y / 2;
        // Even rows are copies and odd rows blend the two source rows around them. The last odd
        // row has no row below and repeats its source: three rows become 0, 0+1, 1, 1+2, 2, 2.
        if (y % 2 == 0 || sourceRow + 1 == imageHeight)
            std::memcpy(target, row(sourceRow), rowBytes);
        else
            combineRuns(row(sourceRow), row(sourceRow + 1), target, imageWidth, imageChannels, asNormals);
    });
}

bool GenericImage::scaleTo(unsigned targetWidth, unsigned targetHeight)
{
    // Doubling leaves a size of 0 at 0, so the growing loops below would never end.
    if (imageWidth == 0 || imageHeight == 0)
        return false;
    // A side doubles while the result still fits the target: 3 grows to 6 and 12 for a target of
    // 13, then stops. The bound is at most 0x7FFFFFFF, so doubleWidth never refuses here and the
    // loop ends.
    while (imageWidth <= targetWidth / 2)
        doubleWidth();
    while (imageHeight <= targetHeight / 2)
        doubleHeight();
    // The product is taken in 64 bits because twice a large target would wrap in 32. For 1000 to
    // 300 the width is halved once to 500, which is below 600, and the rest is left to resample.
    while (imageWidth >= 2 * std::uint64_t(targetWidth) && halveWidth()) {
    }
    while (imageHeight >= 2 * std::uint64_t(targetHeight) && halveHeight()) {
    }
    // On false the image has still been changed, to sides within a factor of two of a nonzero
    // target.
    return imageWidth == targetWidth && imageHeight == targetHeight;
}

void GenericImage::resize(unsigned targetWidth, unsigned targetHeight)
{
    // There are no pixels to scale, so the image just takes the new size with its samples set to
    // 0.
    if (imageWidth == 0 || imageHeight == 0) {
        setDimensions(targetWidth, targetHeight, imageChannels);
        if (block)
            std::memset(block.get(), 0, blockSamples);
        return;
    }
    if (!scaleTo(targetWidth, targetHeight))
        resample(targetWidth, targetHeight);
}

void GenericImage::flipVertically()
{
    if (!block)
        return;
    const std::size_t rowBytes = rowSamples();
    // Each index swaps its own pair of rows, so parallel iterations never share one. With five
    // rows, 0 and 4 swap, 1 and 3 swap, and the middle row stays.
    ImageParallel::forEachRow(imageHeight / 2, [&](unsigned y) {
        std::swap_ranges(row(y), row(y) + rowBytes, row(imageHeight - 1 - y));
    });
}

// ---- resampling -----------------------------------------------------------------------------------

void GenericImage::resample(unsigned targetWidth, unsigned targetHeight)
{
    GenericImage result(targetWidth, targetHeight, imageChannels, imageKind);
    if (result.block) {
        const float width = float(targetWidth);
        const float height = float(targetHeight);
        const bool colour = imageKind == ContentKind::Color;
        ImageParallel::forEachRow(targetHeight, [&](unsigned y) {
            // Boxes are given as fractions of the image, from 0 to 1. One row's end is computed by
            // the same expression as the next row's start, so neighbouring boxes meet without a
            // gap.
            const float y0 = float(y) / height;
            const float y1 = float(y + 1) / height;
            unsigned char* target = result.row(y);
            for (unsigned x = 0; x < targetWidth; ++x, target += imageChannels) {
                const float x0 = float(x) / width;
                const float x1 = float(x + 1) / width;
                if (colour)
                    sampleArea(x0, y0, x1, y1, target);
                else
                    sampleNormal(x0, y0, x1, y1, target);
            }
        });
    }
    takePixels(result);
}

namespace {

// The weights of the first and last covered pixel along one axis, and the covered index range.
struct AxisCover
{
    unsigned first;
    unsigned last;
    float firstWeight;
    float lastWeight;
};

AxisCover coverAxis(float begin, float end, unsigned size)
{
    constexpr float pi = 3.14159265358979f;
    const float unit = 1.0f / float(size);
    // The fractions tell how far into its pixel each end of the box lies. The first weight falls
    // from 1 to 0 as the start moves through its pixel, and the last weight rises from 0 to 1. For
    // size 4 and a box from 0 to 0.5, pixels 0 and 1 count fully and pixel 2 gets weight 0.
    const float beginFraction = std::fmod(begin, unit) / unit;
    const float endFraction = std::fmod(end, unit) / unit;
    AxisCover cover;
    cover.firstWeight = (1.0f + std::cos(pi * beginFraction)) / 2.0f;
    cover.lastWeight = (1.0f - std::cos(pi * endFraction)) / 2.0f;
    cover.first = unsigned(float(size) * begin);
    cover.last = unsigned(float(size) * end);
    if (cover.first == cover.last) {
        // A box inside one pixel blends it with its next neighbour.
        cover.last = cover.first + 1;
        // A start at the very end of its pixel has almost no weight left, so it takes the
        // complement and the two weights add up to 1.
        if (cover.firstWeight < 1e-6f)
            cover.firstWeight = 1.0f - cover.lastWeight;
    } else if (end - begin <= unit) {
        // A box no wider than a pixel that crosses a pixel edge becomes a crossfade of the two.
        // For size 4 and a box from 0.1875 to 0.3125, both weights come out as about 0.146, and
        // the last is raised to 0.854.
        cover.lastWeight = 1.0f - cover.firstWeight;
    }
    return cover;
}

} // namespace

void GenericImage::sampleArea(float x0, float y0, float x1, float y1, unsigned char* out) const
{
    const unsigned channels = imageChannels;
    if (!block) {
        std::memset(out, 0, channels);
        return;
    }
    const AxisCover columns = coverAxis(x0, x1, imageWidth);
    const AxisCover rows = coverAxis(y0, y1, imageHeight);
    // The channel count is an unsigned char, so 256 sums are enough for any image.
    float sums[256];
    std::fill_n(sums, channels, 0.0f);
    float total = 0;
    const auto add = [&](unsigned i, unsigned j, float weight) {
        // A box ending at 1.0 has its last index equal to the image size, and a box inside the
        // last pixel names a neighbour past the edge. Skipping these before total is raised lets
        // the remaining weights still average correctly.
        if (i >= imageWidth || j >= imageHeight)
            return;
        const unsigned char* source = pixel(i, j);
        for (unsigned c = 0; c < channels; ++c)
            sums[c] += weight * float(source[c]);
        total += weight;
    };
    // Pixels strictly between the first and last index on both axes count fully. The four loops
    // after this one add the borders, weighted along one axis, without the corners.
    for (unsigned j = rows.first + 1; j < rows.last && j < imageHeight; ++j)
        for (unsigned i = columns.first + 1; i < columns.last && i < imageWidth; ++i)
            add(i, j, 1.0f);
    for (unsigned i = columns.first + 1; i < columns.last && i < imageWidth; ++i)
        add(i, rows.first, rows.firstWeight);
    for (unsigned i = columns.first + 1; i < columns.last && i < imageWidth; ++i)
        add(i, rows.last, rows.lastWeight);
    for (unsigned j = rows.first + 1; j < rows.last && j < imageHeight; ++j)
        add(columns.first, j, columns.firstWeight);
    for (unsigned j = rows.first + 1; j < rows.last && j < imageHeight; ++j)
        add(columns.last, j, columns.lastWeight);
    // A corner is covered partly on both axes, so its weights multiply: 0.5 and 0.5 give 0.25.
    // coverAxis keeps last above first, so the four corners are distinct pixels.
    add(columns.first, rows.first, columns.firstWeight * rows.firstWeight);
    add(columns.first, rows.last, columns.firstWeight * rows.lastWeight);
    add(columns.last, rows.last, columns.lastWeight * rows.lastWeight);
    add(columns.last, rows.first, columns.lastWeight * rows.firstWeight);
    // Only a box wholly outside the image leaves no weight; it samples as 0 rather than 0 / 0.
    for (unsigned c = 0; c < channels; ++c)
        out[c] = total > 0 ? static_cast<unsigned char>(static_cast<long long>(sums[c] / total) & 0xFF) : 0;
}

void GenericImage::sampleNormal(float x0, float y0, float x1, float y1, unsigned char* out) const
{
    // Averaging the bytes first is sound because decoding is linear, so the mean of the bytes
    // stands for the mean of the vectors up to rounding. Only its length has to be restored
    // afterwards; a fourth channel keeps its plain average.
    sampleArea(x0, y0, x1, y1, out);
    if (imageChannels < 3)
        return;
    float vector[3];
    for (unsigned c = 0; c < 3; ++c)
        vector[c] = NormalCoding::decode(out[c]);
    Vec::normalize(vector);
    for (unsigned c = 0; c < 3; ++c)
        out[c] = NormalCoding::encode(vector[c]);
}
