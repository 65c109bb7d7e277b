// Shared by the program tests in which the editor runs short of memory: copies of the trailer sample
// whose textures decode into more than the editor may get, made cheaply as bzip2 faces of zeros.
#pragma once

#include "geometry/cgs_file.h"
#include "image/compressed_image.h"
#include "image/repeated_bzip2.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>

namespace MemoryTesting {

// A bzip2 face of zeros, 2^widthExponent x 2^heightExponent pixels of the channels, whose stream is a
// block of 32 MiB of zeros (or all of them when fewer) repeated; empty when the bytes are no whole
// number of blocks.
inline RepeatedBzip2::Bytes zeroFace(unsigned char widthExponent, unsigned char heightExponent,
                                     unsigned char channels)
{
    const std::uint64_t bytes = (std::uint64_t{channels} << widthExponent) << heightExponent;
    const std::uint64_t block = std::min<std::uint64_t>(bytes, std::uint64_t{32} << 20);
    if (bytes % block != 0)
        return {};
    const RepeatedBzip2::Bytes stream =
        RepeatedBzip2::stream(RepeatedBzip2::Bytes(block, 0), unsigned(bytes / block));
    if (stream.empty())
        return {};
    RepeatedBzip2::Bytes field = {0, 0, 0, 0, widthExponent, heightExponent, channels, ImageCodec::Bzip2};
    field.insert(field.end(), stream.begin(), stream.end());
    const std::uint32_t crc = crc32(field.data() + 4, field.size() - 4);
    for (unsigned i = 0; i < 4; ++i)
        field[i] = static_cast<unsigned char>(crc >> (8 * i));
    return field;
}

// A gigabyte once decoded: 16384 x 16384 x 4 bytes.
inline RepeatedBzip2::Bytes hugeFace()
{
    return zeroFace(14, 14, 4);
}

// A face the editor can decode under the limits of the memory tests but OpenGL cannot then make: under
// AddressSanitizer, whose allocator refuses more than 32 MiB at once, 4096 x 2048 x 3 bytes (24 MiB
// decoded, 42 MiB with mipmaps in Mesa); else, with 512 MB of headroom, 8192 x 8192 x 3 bytes (192 MiB
// decoded, 341 MiB in Mesa, which the headroom does not hold beside them).
inline RepeatedBzip2::Bytes faceOpenGLCannotMake()
{
#if defined(__SANITIZE_ADDRESS__)
    return zeroFace(12, 11, 3);
#else
    return zeroFace(13, 13, 3);
#endif
}

// A copy of the trailer sample with two textures, its own and a second one on the rubber, each of the
// one face given.
inline void writeTrailerWithFace(const std::filesystem::path& sample, const std::filesystem::path& target,
                                 const RepeatedBzip2::Bytes& face)
{
    ASSERT_FALSE(face.empty());
    CGS::Geometry<CGS::StdDef> geometry;
    ASSERT_TRUE(geometry.loadFromFile(sample.c_str()));
    auto& textures = geometry.localTextures.textures;
    ASSERT_EQ(textures.count(), 1u);
    textures.resizePreserveContent(2);
    textures[1] = textures[0];
    textures[1].name = textures[0].name + 1;
    bool second = false;
    for (auto& material : geometry.material_field)
        if (!second && material.info.layer_field.isEmpty()) {
            material.info.layer_field.setSize(1);
            material.info.layer_field[0].combiner = 0x2100;
            material.info.layer_field[0].textureName = textures[1].name;
            second = true;
        }
    ASSERT_TRUE(second);
    for (auto& material : geometry.material_field)
        for (CGS::TLayer& layer : material.info.layer_field)
            layer.texture = geometry.localTextures.find(layer.textureName);
    for (CGS::TextureA& texture : textures) {
        ASSERT_EQ(texture.faces.count(), 1u);
        texture.faces[0].setSize(unsigned(face.size()));
        std::copy(face.begin(), face.end(), texture.faces[0].data());
    }
    ASSERT_TRUE(geometry.saveToFile(target.c_str()));
}

} // namespace MemoryTesting
