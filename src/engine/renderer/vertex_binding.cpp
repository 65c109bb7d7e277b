// The vertex layout of a visual: its default and the layout a CGS material's render objects have.
#include "engine/renderer/vertex_binding.h"

#include "engine/renderer/opengl.h"
#include "geometry/cgs.h"

namespace Engine {

void VertexBinding::setDefault()
{
    position = {0, 3};
    normal = {3, 3};
    tangent = {0, 0};
    color = {0, 0};
    stride = 6;
    // Sections follow the six floats of position and normal: with two of them the offsets are 6
    // and 8 and the stride ends at 10.
    for (TTexVertexSection& section : sections) {
        section.offset = stride;
        section.count = 2;
        stride += 2;
    }
}

void VertexBinding::setFromMaterial(const CGS::MaterialA<CGS::StdDef>& material, unsigned flags)
{
    position = {0, 3};
    stride = 3;
    // The running stride is the next free offset, so the order of the place calls fixes the
    // layout. Flags 5 puts the normal at 3 and the colour at 6, leaves the tangent with count 0
    // and starts the texture coordinates at 10.
    const auto place = [&](TAttribute& attribute, unsigned bit, std::uint16_t count) {
        if (flags & bit) {
            attribute = {stride, count};
            stride += count;
        } else {
            attribute = {0, 0};
        }
    };
    place(normal, 1, 3);
    place(tangent, 2, 3);
    place(color, 4, 4);

    const auto& layers = material.info.layer_field;
    if (layers.count() != sections.count() && layers.count() != Arrays::undeterminedSize) {
        sections.setSize(layers.count());
        for (TTexVertexSection& section : sections)
            section = {};
    }
    for (unsigned i = 0; i < layers.count() && i < sections.count(); ++i) {
        const CGS::TLayer& layer = layers[i];
        TTexVertexSection& section = sections[i];
        if (carriesCoordinates(material, i)) {
            section.offset = stride;
            section.count = 2;
            section.reflection = 0;
            stride += 2;
        } else {
            // A layer without vertex coordinates adds nothing to the stride.
            section.count = 0;
            section.reflection =
                layer.texture && layer.texture->faces.count() != 1 && layer.mirror_map ? 1 : 0;
        }
    }
}

bool VertexBinding::carriesCoordinates(const CGS::MaterialA<CGS::StdDef>& material, unsigned layer)
{
    // The entry is fetched before the unit limit is tested, so the index must lie within
    // layer_field.
    const CGS::TLayer& entry = material.info.layer_field[layer];
    return layer < fixedFunctionUnits && (!entry.texture || entry.texture->faces.count() == 1);
}

unsigned VertexBinding::hash() const
{
    // The offset fills the upper 16 bits and the count the lower, so neither disturbs the other:
    // offset 3 with count 3 gives 196611. The multiplications by 17 may wrap, which is defined for
    // unsigned values.
    const auto pair = [](std::uint32_t offset, std::uint32_t count) { return offset * 65536u + count; };
    std::uint32_t h = pair(position.offset, position.count);
    h = h * 17 + pair(tangent.offset, tangent.count);
    h = h * 17 + pair(normal.offset, normal.count);
    h = h * 17 + pair(color.offset, color.count);
    for (const TTexVertexSection& section : sections)
        h = h * 17 + pair(section.offset, section.count);
    return h * 17 + stride;
}

} // namespace Engine
