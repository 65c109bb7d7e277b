// Material descriptors: conversion from CGS materials, hashes and comparisons.
#include "engine/renderer/material.h"

#include "geometry/cgs.h"

#include <cmath>
#include <cstring>

namespace Engine {

namespace {

// Copies the bits unchanged instead of converting the number, so fractions survive into the hash:
// 1.0f becomes 0x3F800000. memcpy is the defined way to read a float's bits as an integer.
std::uint32_t bits(float value)
{
    std::uint32_t pattern;
    std::memcpy(&pattern, &value, sizeof pattern);
    return pattern;
}

// The components are digits of a base-17 number, so swapping two of them changes the result. The
// arithmetic is unsigned and wraps at 32 bits.
std::uint32_t colourHash(const Math::TVec4<float>& c)
{
    return ((bits(c.x) * 17u + bits(c.y)) * 17u + bits(c.z)) * 17u + bits(c.w);
}

} // namespace

// ---- colours -----------------------------------------------------------------------------------------

std::uint8_t MaterialColors::shininessByte(float shininess)
{
    // Truncation comes before the added 1: a shininess of 0 gives 1, 0.5 gives 63.5, then 63, then
    // 64, and 1.0 gives 128.
    const float scaled = std::trunc(shininess * 127.0f);
    // Values outside the 32-bit range have no defined conversion; they wrap like any other.
    const auto whole = static_cast<std::int64_t>(std::fabs(scaled) < 9.2e18f ? scaled : 0.0f);
    // Adding in unsigned 64 bits lets a negative value wrap in a defined way: -1.0 gives -127,
    // then -126, whose low byte is 130. A NaN fails the range test above and ends as 1.
    return static_cast<std::uint8_t>(static_cast<std::uint64_t>(whole) + 1u);
}

void MaterialColors::setFromMaterial(const CGS::MaterialInfo& info)
{
    ambient = info.ambient;
    diffuse = info.diffuse;
    specular = info.specular;
    emission = info.emission;
    alphaThreshold = info.alphaThreshold;
    // Stored as exactly 0 or 1, because hash and equals use the number itself.
    alphaTest = info.alphaTest ? 1 : 0;
    shininess = shininessByte(info.shininess);
}

unsigned MaterialColors::hash() const
{
    std::uint32_t h = colourHash(ambient);
    h = h * 17u + colourHash(diffuse);
    h = h * 17u + colourHash(specular);
    h = h * 17u + colourHash(emission);
    h = h * 17u + alphaTest;
    h = h * 17u + shininess;
    // The threshold counts only with the alpha test on, in step with equals, which ignores it
    // otherwise.
    if (alphaTest != 0)
        h = h * 17u + bits(alphaThreshold);
    return h;
}

bool MaterialColors::equals(const MaterialColors& a, const MaterialColors& b)
{
    if (!Vec::similar(a.diffuse, b.diffuse) || !Vec::similar(a.specular, b.specular) ||
        !Vec::similar(a.emission, b.emission))
        return false;
    // Shininess is compared after its conversion to a byte, so 0.5 and 0.503 count as the same:
    // both become 64.
    if (a.alphaTest != b.alphaTest || a.shininess != b.shininess)
        return false;
    return a.alphaTest == 0 || std::fabs(a.alphaThreshold - b.alphaThreshold) <= 1e-6f;
}

// ---- layers ------------------------------------------------------------------------------------------

unsigned MaterialLayer::hash() const
{
    // Two disabled layers are equal whatever their other fields hold, so all of them share one
    // hash.
    if (!enabled)
        return 0;
    // Hashes the sixteen floats, not the address, so editing the matrix in place changes the
    // layer's hash. With another coordinate source the pointer is not followed.
    const std::uint32_t matrix = coordinateSource == 3 && textureMatrix != nullptr
                                     ? StdHash::hash(16 * sizeof(float), textureMatrix)
                                     : 0;
    // The clamp flags are packed one per byte, so S and R together give 0x010001. A default layer
    // gives 596 * 289 + 0x2100 = 180692, and 3071764 once multiplied by 17 with no matrix.
    std::uint32_t h =
        ((dimension * 17u + coordinateSource) * 17u + role) * 289u +
        (std::uint32_t(clampS) * 65536u + std::uint32_t(clampT) * 256u + std::uint32_t(clampR)) * 4352u +
        combine;
    return h * 17u + matrix;
}

bool MaterialLayer::equals(const MaterialLayer& a, const MaterialLayer& b)
{
    if (!a.enabled || !b.enabled)
        return a.enabled == b.enabled;
    // Matrices are compared by address: equal contents in two different arrays make the layers
    // differ.
    return a.dimension == b.dimension && a.coordinateSource == b.coordinateSource && a.role == b.role &&
           a.clampS == b.clampS && a.clampT == b.clampT && a.clampR == b.clampR && a.combine == b.combine &&
           (a.coordinateSource != 3 || a.textureMatrix == b.textureMatrix);
}

// ---- configuration -----------------------------------------------------------------------------------

unsigned MaterialConfiguration::hash() const
{
    // The qualified call reaches the base version; a plain hash() would call this override again
    // without end. The name is left out, so configurations that differ only by name share a hash
    // and equals tells them apart.
    std::uint32_t h = MaterialColors::hash();
    for (unsigned i = 0; i < layers.count(); ++i)
        h = h * 17u + layers[i].hash();
    return h;
}

void MaterialConfiguration::setLayerCount(unsigned count)
{
    if (count == 0xFFFFFFFFu || count == layers.count())
        return;
    layers.resizePreserveContent(count);
}

void MaterialConfiguration::setFromMaterial(const CGS::MaterialA<CGS::StdDef>& material, unsigned)
{
    const CGS::MaterialInfo& info = material.info;
    MaterialColors::setFromMaterial(info);
    // Sizes only the layers, without the virtual setLayerCount; MaterialComposition brings its
    // textures to the same count after this returns.
    const unsigned count = info.layer_field.count();
    if (count != layers.count() && count != 0xFFFFFFFFu)
        layers.setSize(count);
    // The second bound matters when count is 0xFFFFFFFF: the layers were not resized then, and
    // only the existing ones may be written.
    for (unsigned i = 0; i < count && i < layers.count(); ++i) {
        const CGS::TLayer& source = info.layer_field[i];
        MaterialLayer& layer = layers[i];
        layer.combine = source.combiner;
        // A missing texture counts as flat, so its layer stays enabled as a two-dimensional one,
        // and binding it without a texture just clears the unit.
        const bool flat = source.texture == nullptr || source.texture->faces.count() == 1;
        if (source.texture != nullptr && source.cubeMap && !flat) {
            layer.dimension = 4;
            layer.coordinateSource = 2;
            layer.role = 1;
            layer.clampS = layer.clampT = layer.clampR = false;
            layer.enabled = true;
        } else if (flat) {
            layer.dimension = 2;
            layer.coordinateSource = 1;
            layer.role = 1;
            layer.clampS = source.clamp_x;
            layer.clampT = source.clamp_y;
            layer.clampR = false;
            layer.enabled = true;
        } else {
            // Several faces without the cube flag. The other fields keep earlier values, which
            // hash and equals skip for a disabled layer.
            layer.enabled = false;
        }
    }
}

bool MaterialConfiguration::layersEqual(const MaterialConfiguration& a, const MaterialConfiguration& b)
{
    // Layers are compared by position, so the same layers in another order are not equal.
    if (a.layers.count() != b.layers.count())
        return false;
    for (unsigned i = 0; i < a.layers.count(); ++i)
        if (!MaterialLayer::equals(a.layers[i], b.layers[i]))
            return false;
    return true;
}

bool MaterialConfiguration::equals(const MaterialConfiguration& a, const MaterialConfiguration& b)
{
    return MaterialColors::equals(a, b) && layersEqual(a, b) && a.name == b.name;
}

} // namespace Engine
