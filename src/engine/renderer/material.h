// The hashable description of a material that a visual fills from its CGS material and the renderer
// binds and composes its GLSL program from: colours, texture layers, the configuration with its
// name, and the composition that adds one texture reference per layer.
#pragma once

#include "container/array.h"
#include "interface/string_interface.h"
#include "math/vector.h"
#include "string/str_class.h"
#include "container/str_hash.h"

#include <cstdint>

namespace CGS {
class MaterialInfo;
struct StdDef;
template <typename Def> class MaterialA;
} // namespace CGS

namespace Engine {

class MaterialColors : public IHashable
{
public:
    Math::TVec4<float> ambient{0.2f, 0.2f, 0.2f, 1};
    Math::TVec4<float> diffuse{0.8f, 0.8f, 0.8f, 1};
    Math::TVec4<float> specular{0, 0, 0, 1};
    Math::TVec4<float> emission{0, 0, 0, 1};
    float alphaThreshold = 0.5f;
    std::uint8_t alphaTest = 0;
    // The low 8 bits of (shininess x 127, truncated) + 1: from 255/127 upward it wraps (intended).
    std::uint8_t shininess = 16;

    void setFromMaterial(const CGS::MaterialInfo& info);
    unsigned hash() const override;
    // Ambient colours are not compared; thresholds only with the alpha test on.
    static bool equals(const MaterialColors& a, const MaterialColors& b);
    static std::uint8_t shininessByte(float shininess);
};

class MaterialLayer : public IHashable
{
public:
    // 0 no texture, 1 one-, 2 two-, 3 three-dimensional, 4 cube map.
    unsigned dimension = 2;
    // 1 vertex coordinates with an identity matrix, 2 reflection mapping, 3 the layer's own matrix.
    unsigned coordinateSource = 1;
    // 1 colour map, 2 normal map in object space, 3 normal map in tangent space.
    unsigned role = 1;
    bool clampS = false, clampT = false, clampR = false;
    bool enabled = true;
    unsigned combine = 0x2100; // GL_MODULATE
    // Column-major, not owned; read only with coordinate source 3.
    const float* textureMatrix = nullptr;

    unsigned hash() const override;
    static bool equals(const MaterialLayer& a, const MaterialLayer& b);
};

class MaterialConfiguration : public MaterialColors
{
public:
    Array<MaterialLayer, Strategy::Copy> layers;
    StringTemplate<char> name;

    unsigned hash() const override;
    // Resizes the layers keeping the first ones; 0xFFFFFFFF changes nothing.
    virtual void setLayerCount(unsigned count);
    // flags (the vertex-format bits of the merged render objects) are not used here.
    virtual void setFromMaterial(const CGS::MaterialA<CGS::StdDef>& material, unsigned flags);

    static bool layersEqual(const MaterialConfiguration& a, const MaterialConfiguration& b);
    static bool equals(const MaterialConfiguration& a, const MaterialConfiguration& b);
};

// The configuration with one texture reference per layer.
template <typename Reference> class MaterialComposition : public MaterialConfiguration
{
public:
    Array<Reference, Strategy::Copy> textures;

    unsigned hash() const override;
    void setLayerCount(unsigned count) override;
    void setFromMaterial(const CGS::MaterialA<CGS::StdDef>& material, unsigned flags) override;
    virtual bool isComplete() const { return layers.count() == textures.count(); }
    // Layers without a bound texture get dimension 0.
    void clearUnboundLayers();
    static bool textureFormatsEqual(const MaterialComposition& a, const MaterialComposition& b);
};

template <typename Reference> unsigned MaterialComposition<Reference>::hash() const
{
    unsigned h = MaterialConfiguration::hash();
    unsigned references = 0;
    for (unsigned i = 0; i < textures.count(); ++i) {
        const Reference& reference = textures[i];
        const unsigned values[] = {reference.width, reference.height, reference.channels, reference.cube,
                                   reference.handle};
        references = references * 17 + StdHash::hash(sizeof values, values);
        const void* texture = reference.texture;
        references = references * 17 + StdHash::hash(sizeof texture, &texture);
    }
    return h * 17 + references;
}

template <typename Reference> void MaterialComposition<Reference>::setLayerCount(unsigned count)
{
    if (count == 0xFFFFFFFFu)
        return;
    MaterialConfiguration::setLayerCount(count);
    if (textures.count() != count)
        textures.resizePreserveContent(count);
}

template <typename Reference>
void MaterialComposition<Reference>::setFromMaterial(const CGS::MaterialA<CGS::StdDef>& material,
                                                     unsigned flags)
{
    MaterialConfiguration::setFromMaterial(material, flags);
    if (textures.count() != layers.count())
        textures.setSize(layers.count());
}

template <typename Reference> void MaterialComposition<Reference>::clearUnboundLayers()
{
    for (unsigned i = 0; i < layers.count(); ++i)
        if (i >= textures.count() || textures[i].handle == 0)
            layers[i].dimension = 0;
}

template <typename Reference>
bool MaterialComposition<Reference>::textureFormatsEqual(const MaterialComposition& a,
                                                         const MaterialComposition& b)
{
    if (a.textures.count() != b.textures.count())
        return false;
    for (unsigned i = 0; i < a.textures.count(); ++i) {
        const Reference& x = a.textures[i];
        const Reference& y = b.textures[i];
        if (x.width != y.width || x.height != y.height || x.channels != y.channels || x.cube != y.cube)
            return false;
    }
    return true;
}

} // namespace Engine
