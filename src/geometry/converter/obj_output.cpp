// The last stage of the OBJ import: textures, materials with one render object per section, a welded
// visual hull per object placed at the centre of its box, and the render objects made relative to
// their objects.
#include "general/assertion.h"
#include "general/log_file.h"
#include "geometry/converter/obj_converter.h"
#include "math/object.h"
#include "string/number_text.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace Converter {

namespace {

using Hull = CGS::StdDef::Hull;

// Copies the parsed groups, materials and textures into a Geometry, in four steps that depend on
// their order. writeTextures leaves in each texture a link to its copy, which writeMaterials needs
// to fill the texture layers. writeMaterials has writeRenderObject fill one vertex pool per
// section, still in the file's coordinates, and totals the vertices in writtenVertices. writeHulls
// then stores each object's centre in its system, and relocate subtracts that centre from the
// pools, with writtenVertices as its progress total. Running relocate before writeHulls would miss
// the centres; running it twice would shift the vertices twice.
template <typename Key> void writePositionAndNormal(float* out, const Key& key)
{
    for (unsigned i = 0; i < 3; ++i) {
        out[i] = key.position[i];
        out[3 + i] = key.normal[i];
    }
}

// One mesh face per hull face, linked to the mesh vertices of its indices.
template <typename Faces, typename Source>
void linkFaces(Hull& hull, Faces& faces, const std::vector<Source>& source)
{
    // The faces keep the addresses of vertex_field elements, so the hull's vertices must have
    // their final number before this runs.
    faces.setSize(unsigned(source.size()));
    for (unsigned j = 0; j < source.size(); ++j) {
        auto& face = faces[j];
        face.index = j;
        face.marked = false;
        face.normal[0] = face.normal[1] = face.normal[2] = 0;
        for (unsigned k = 0; k < std::size(source[j].v); ++k)
            face.v[k] = &hull.vertex_field[source[j].v[k]];
    }
}

} // namespace

float signedTetraVolume(const float (&a)[3], const float (&b)[3], const float (&c)[3])
{
    float n[3];
    Vec::cross(a, b, n);
    const float squared = n[0] * n[0] + n[1] * n[1] + n[2] * n[2];
    if (squared <= 1e-6f)
        return 0;
    const float product = n[0] * c[0] + n[1] * c[1] + n[2] * c[2];
    return product / (6 * squared);
}

// Works on linked faces: the vertex pointers set by linkFaces are followed without a null test.
float meshVolume(const Hull& mesh)
{
    float volume = 0;
    for (const auto& triangle : mesh.triangle_field)
        volume +=
            signedTetraVolume(triangle.v[0]->position, triangle.v[1]->position, triangle.v[2]->position);
    // A quad counts as two triangles cut along the diagonal from corner 0 to corner 2: (0, 1, 2)
    // and (0, 2, 3).
    for (const auto& quad : mesh.quad_field) {
        volume += signedTetraVolume(quad.v[0]->position, quad.v[1]->position, quad.v[2]->position);
        volume += signedTetraVolume(quad.v[0]->position, quad.v[2]->position, quad.v[3]->position);
    }
    return volume;
}

void ObjConverter::writeTextures(Geometry& geometry)
{
    auto& target = geometry.localTextures.textures;
    // Sized once, before the loop, because each ObjTexture keeps the address of its element;
    // resizing later could leave those links dangling.
    target.setSize(textures.count());
    unsigned index = 0;
    // The table is walked by slot, gaps included, while index counts just the occupied ones. With
    // slots 1 and 4 occupied, they land in target[0] and target[1].
    for (unsigned i = 0; i < textures.capacity(); ++i) {
        const auto& slot = textures.slot(i);
        if (!slot.occupied)
            continue;
        ObjTexture& texture = *slot.value();
        CGS::TextureA& geometryTexture = target[index++];
        geometryTexture.name = texture.name;
        geometryTexture.faces.adoptData(texture.faces);
        texture.link = &geometryTexture;
        if (!geometryTexture.faces.isEmpty())
            logLine(StringTemplate<char>(geometryTexture.faces[0].count()));
    }
    geometry.textureSource = &geometry.localTextures;
    sink->finish();
}

void ObjConverter::writeMaterials(Geometry& geometry)
{
    // The index stands still after an erase, since another material may now be at that place.
    // Erasing comes before material_field is sized, so both lists share the same indices below.
    for (unsigned i = 0; i < materials.count();) {
        ObjMaterial* material = materials.at(i);
        if (material->sections.count() == 0) {
            logLine("Material '" + material->name + "' has no sections. erasing...");
            materials.erase(i);
        } else {
            ++i;
        }
    }
    message("Writing materials");
    geometry.material_field.setSize(materials.count());
    // Starts from zero here because writeRenderObject adds the size of each pool it fills.
    writtenVertices = 0;
    StepProgress progress(*sink, totalFaces);
    for (unsigned i = 0; i < materials.count(); ++i) {
        ObjMaterial& source = *materials.at(i);
        CGS::MaterialA<CGS::StdDef>& material = geometry.material_field[i];
        logLine("Writing material '" + source.name + "'");
        // Taken before adopt, so the count does not depend on what adopt leaves in source.info.
        material.coord_layers = static_cast<unsigned short>(source.info.layer_field.count());
        material.name = source.name;
        material.info.adopt(source.info);
        auto& layers = material.info.layer_field;
        // Layer 0 shows the colour texture, or the bump texture if there is no colour; layer 1
        // shows the bump texture. A material with two layers and just a bump texture therefore
        // shows it in both. Further layers keep what the info brought.
        ObjTexture* first = source.colorTexture != nullptr ? source.colorTexture : source.bumpTexture;
        ObjTexture* shown[2] = {first, source.bumpTexture};
        for (unsigned k = 0; k < layers.count() && k < 2; ++k) {
            if (shown[k] != nullptr && shown[k]->link != nullptr) {
                layers[k].texture = shown[k]->link;
                layers[k].textureName = shown[k]->link->name;
            }
        }
        material.object_field.setSize(source.sections.count());
        for (unsigned j = 0; j < source.sections.count(); ++j) {
            ObjMaterialSection& section = *source.sections.at(j);
            writeRenderObject(material.object_field[j], section, material.coord_layers, j, i);
            const unsigned faces = section.triangles.count() + section.quads.count();
            for (unsigned f = 0; f < faces; ++f)
                progress.next();
        }
    }
}

// The section's object must be set already, as its name is read without a null test. Both indices
// serve just the error message about normals.
void ObjConverter::writeRenderObject(CGS::RenderObjectA<CGS::StdDef>& renderObject,
                                     ObjMaterialSection& section, unsigned short layers, unsigned objectIndex,
                                     unsigned materialIndex)
{
    logLine(" Writing section '" + section.group->nameText() + "'");
    renderObject.target = section.group->object;
    renderObject.targetName = section.group->object->name;
    CGS::VertexPool& pool = renderObject.vpool;
    // A section is written from one vertex set: if plainVertices has entries, texturedVertices is
    // not read. The face indices copied below must refer to that same set.
    if (section.plainVertices.count() != 0) {
        Array<ObjVertexN, Strategy::Primitive> vertices;
        section.plainVertices.exportArray(vertices);
        // Plain vertices get no texture layers, whatever the material has, so each takes six
        // floats: position, then normal. The fixed stride of 6 below relies on this.
        CGS::VertexPool::setSize(pool, vertices.count(), 0, CGS::VertexPool::NormalFlag);
        for (unsigned v = 0; v < vertices.count(); ++v)
            writePositionAndNormal(pool.vdata.data() + 6 * std::size_t{v}, vertices[v]);
    } else {
        Array<ObjVertexNT, Strategy::Primitive> vertices;
        section.texturedVertices.exportArray(vertices);
        // Every texture layer carries its own pair of coordinates, the same for each layer.
        CGS::VertexPool::setSize(pool, vertices.count(), layers, CGS::VertexPool::NormalFlag);
        const unsigned stride = pool.vsize();
        for (unsigned v = 0; v < vertices.count(); ++v) {
            float* out = pool.vdata.data() + std::size_t{stride} * v;
            writePositionAndNormal(out, vertices[v]);
            // Coordinates follow the six floats of position and normal: layer 0 goes to floats 6
            // and 7, layer 1 to floats 8 and 9.
            for (unsigned layer = 0; layer < layers; ++layer) {
                out[6 + 2 * layer] = vertices[v].texcoord[0];
                out[7 + 2 * layer] = vertices[v].texcoord[1];
            }
        }
    }
    // Checks normals just when the import generated them. The squared length may differ from 1 by
    // 0.01, so lengths from about 0.995 to 1.005 pass. A failure is reported and the vertex stays
    // as it is.
    if (normalsGenerated) {
        const unsigned stride = pool.vsize();
        for (unsigned v = 0; v < pool.vcnt; ++v) {
            const float* normal = pool.vdata.data() + std::size_t{stride} * v + 3;
            const float squared = normal[0] * normal[0] + normal[1] * normal[1] + normal[2] * normal[2];
            if (std::fabs(squared - 1) > 0.01f) {
                const float vector[3] = {normal[0], normal[1], normal[2]};
                message("Conversion error: Normal of vertex " + StringTemplate<char>(v) +
                        " of render object " + StringTemplate<char>(objectIndex) + " of material " +
                        StringTemplate<char>(materialIndex) + " is not normalized (" + Vec::toString(vector) +
                        ")");
            }
        }
    }
    const unsigned triangles = section.triangles.count(), quads = section.quads.count();
    // One list holds the triangles first and the quads behind them, so the two counts stored below
    // are needed to split it. Two triangles and one quad give 10 indices, with the quad starting
    // at index 6.
    renderObject.indices.setSize(3 * triangles + 4 * quads);
    unsigned* index = renderObject.indices.data();
    for (const TObjTriangle& triangle : section.triangles)
        index = std::copy(triangle.v, triangle.v + 3, index);
    for (const TObjQuad& quad : section.quads)
        index = std::copy(quad.v, quad.v + 4, index);
    renderObject.triangles = triangles;
    renderObject.quads = quads;
    writtenVertices += pool.vcnt;
}

void ObjConverter::writeHulls(Geometry&)
{
    message("Creating geometric hull");
    StepProgress progress(*sink, totalFaces);
    constexpr unsigned none = 0xFFFFFFFFu;
    // Maps a position of the file to its hull vertex within the current group, so a position used
    // by several faces is looked up in the table once.
    std::vector<unsigned> hullVertexOf(positions.count(), none);
    // The positions the previous group entered, so that only those are cleared for the next group.
    std::vector<unsigned> touched;
    std::vector<TObjTriangle> hullTriangles;
    std::vector<TObjQuad> hullQuads;
    for (ObjFaceGroup* group : groups) {
        Object& object = *group->object;
        logLine("1240");
        for (unsigned position : touched)
            hullVertexOf[position] = none;
        touched.clear();
        // A fresh table per group keeps the hulls apart: vertices are welded within an object, not
        // between objects.
        VertexHashTable<PoolVertex> table;
        hullTriangles.clear();
        hullQuads.clear();
        logLine("1250");
        for (const TObjFace& face : group->faces) {
            progress.next();
            // Face indices are 1-based and an unused fourth corner stays 0, so 0 in v[3] marks a
            // triangle.
            const unsigned count = face.v[3] != 0 ? 4 : 3;
            unsigned corners[4];
            for (unsigned k = 0; k < count; ++k) {
                const unsigned position = unsigned(face.v[k] - 1);
                if (hullVertexOf[position] == none) {
                    const Math::TVec3<float>& p = positions[position];
                    // Welding happens here: different file positions that the table takes as equal
                    // get the same hull vertex number.
                    hullVertexOf[position] = table.findOrInsert({{p.x, p.y, p.z}});
                    touched.push_back(position);
                }
                corners[k] = hullVertexOf[position];
            }
            if (count == 4)
                hullQuads.push_back({{corners[0], corners[1], corners[2], corners[3]}});
            else
                hullTriangles.push_back({{corners[0], corners[1], corners[2]}});
        }
        logLine("1287");
        object.vs_hull_field.setSize(1);
        Hull& hull = object.vs_hull_field[0];
        hull.resizeVertices(table.count());
        // These defaults stay for a group without faces, apart from the volume; its identity
        // system makes relocate shift by zero.
        CGS::loadIdentity(object.meta.system);
        object.meta.center[0] = object.meta.center[1] = object.meta.center[2] = 0;
        object.meta.volume = 1.0;
        object.meta.density = 1.0;
        logLine("1298");
        Array<PoolVertex, Strategy::Primitive> keys;
        // The corners hold numbers from findOrInsert, and keys[k] becomes hull vertex k, so the
        // export must follow that numbering.
        table.exportArray(keys);
        if (!keys.isEmpty()) {
            // The box starts as the single point of the first key, which is why an empty hull has
            // to skip this block.
            Math::TBox<float> box{{keys[0].position[0], keys[0].position[1], keys[0].position[2]},
                                  {keys[0].position[0], keys[0].position[1], keys[0].position[2]}};
            for (const PoolVertex& key : keys)
                box.include(key.position);
            const float lower[3] = {box.min.x, box.min.y, box.min.z};
            const float upper[3] = {box.max.x, box.max.y, box.max.z};
            logLine("extracted dimensions of '" + object.name + "': " + Vec::toString(lower) + " - " +
                    Vec::toString(upper));
            // Added in double, so that the sum of two large floats neither overflows nor loses
            // digits. A box from 1 to 4 in x has its centre at 2.5, and a vertex at 4 moves to
            // 1.5.
            const double centre[3] = {(double(box.min.x) + box.max.x) / 2,
                                      (double(box.min.y) + box.max.y) / 2,
                                      (double(box.min.z) + box.max.z) / 2};
            for (unsigned i = 0; i < 3; ++i)
                object.meta.system[12 + i] = centre[i];
            for (unsigned k = 0; k < keys.count(); ++k) {
                auto& vertex = hull.vertex_field[k];
                vertex.index = k;
                vertex.marked = false;
                for (unsigned i = 0; i < 3; ++i) {
                    // The centre is narrowed to float before subtracting, exactly as relocate does
                    // it, so hull and render vertices shift by the same amount.
                    vertex.position[i] = keys[k].position[i] - float(centre[i]);
                    vertex.normal[i] = 0;
                }
            }
        }
        logLine("1325");
        linkFaces(hull, hull.triangle_field, hullTriangles);
        logLine("1335");
        linkFaces(hull, hull.quad_field, hullQuads);
        logLine("1350");
        // An invalid hull gets one repair attempt through compact; if it is still invalid after
        // that, the import ends in a fatal error.
        if (!hull.valid()) {
            logLine(Hull::errorStr());
            hull.compact();
            if (!hull.valid())
                VESTREL_FATAL(("vs_hull.valid() (with vs_hull.errorStr()='" + Hull::errorStr() +
                               "') evaluates to false")
                                  .c_str());
        }
        // Measured last, on the hull as compact may have left it; dropping the sign keeps the
        // stored value from being negative.
        object.meta.volume = std::fabs(meshVolume(hull));
        logLine("1368");
    }
}

void ObjConverter::relocate(Geometry& geometry)
{
    message("Relocating/inverting render objects");
    StepProgress progress(*sink, writtenVertices);
    for (auto& material : geometry.material_field) {
        for (auto& renderObject : material.object_field) {
            CGS::VertexPool& pool = renderObject.vpool;
            // An empty pool has nothing to move, and without a target there is no centre to
            // subtract.
            if (pool.vcnt == 0 || renderObject.target == nullptr)
                continue;
            const double* system = renderObject.target->meta.system;
            const float offset[3] = {float(system[12]), float(system[13]), float(system[14])};
            const unsigned stride = pool.vsize();
            for (unsigned v = 0; v < pool.vcnt; ++v) {
                progress.next();
                float* position = pool.vdata.data() + std::size_t{stride} * v;
                // Moves just the first three floats of each vertex; a shift does not change
                // normals or texture coordinates.
                for (unsigned i = 0; i < 3; ++i)
                    position[i] -= offset[i];
            }
        }
    }
}

} // namespace Converter
