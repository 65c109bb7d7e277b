// The second stage of the OBJ import: empty groups are dropped, normals are checked and, when missing
// or not of unit length, generated per smoothing group, and every face is sorted into the section of
// its material and group, where its corners are welded into distinct vertices.
#include "general/log_file.h"
#include "geometry/converter/obj_converter.h"
#include "string/number_text.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace Converter {

namespace {

// Works on the squared length, which saves the root and roughly doubles small deviations: a length
// of 1.01 has the square 1.0201 and yields 0.0201. The limit of 0.01 in normalsNeedGeneration
// therefore accepts lengths from about 0.995 to 1.005.
float lengthDeviation(const Math::TVec3<float>& normal)
{
    const float squared = normal.x * normal.x + normal.y * normal.y + normal.z * normal.z;
    return std::fabs(squared - 1);
}

// Adds to sum without clearing it, so the caller zeroes it first and can add up several triangles
// of one face.
void addFaceNormal(float (&sum)[3], const Math::TVec3<float>& a, const Math::TVec3<float>& b,
                   const Math::TVec3<float>& c)
{
    const float pa[3] = {a.x, a.y, a.z}, pb[3] = {b.x, b.y, b.z}, pc[3] = {c.x, c.y, c.z};
    Vec::accumulateNormal(sum, pa, pb, pc);
}

// The largest number of generated-normal slots held densely; a model with more (many positions times
// many smoothing groups) keeps its slots in a table of the slots in use.
constexpr std::uint64_t denseNormalSlots = std::uint64_t{1} << 22;

} // namespace

// Returns false, with error set and geometry untouched, when there is no face at all. Normals must
// be settled before mapSections, because the welding there compares them as part of each vertex.
bool ObjConverter::prepareFaces(Geometry& geometry)
{
    totalFaces = 0;
    for (ObjFaceGroup* group : groups)
        totalFaces += group->faces.count();
    // The index moves on only past a group that is kept. After an erase another group stands at
    // index i and has to be tested too.
    for (unsigned i = 0; i < groups.count();) {
        ObjFaceGroup* group = groups.at(i);
        if (group->faces.isEmpty()) {
            logLine("Group '" + group->nameText() + "' has no faces. Erasing...");
            groups.erase(i);
        } else {
            ++i;
        }
    }
    if (totalFaces == 0) {
        error = "The file holds no faces";
        return false;
    }
    normalsGenerated = normalsNeedGeneration();
    if (normalsGenerated)
        generateNormals();

    sink->finish();
    message("Extracted " + StringTemplate<char>(positions.count()) + " vertices, " +
            StringTemplate<char>(totalFaces) + " faces, " + StringTemplate<char>(groups.count()) +
            " groups, and " + StringTemplate<char>(materials.count()) + " materials");
    if (brokenVertexLinks != 0)
        message("Broken vertex links encountered: " + StringTemplate<char>(brokenVertexLinks));
    if (brokenNormalLinks != 0)
        message("Broken normal links encountered: " + StringTemplate<char>(brokenNormalLinks));
    if (brokenTexcoordLinks != 0)
        message("Broken texcoord links encountered: " + StringTemplate<char>(brokenTexcoordLinks));
    mapSections(geometry);
    return true;
}

bool ObjConverter::normalsNeedGeneration() const
{
    const unsigned count = normals.count();
    if (count == 0)
        return true;
    for (unsigned i = 0; i < 10; ++i) {
        // Spreads ten samples over the list: 25 normals are probed at 0, 2, 5, 7, 10, 12, 15, 17,
        // 20 and 22, while 3 normals are merely probed repeatedly. The product is taken in 64 bits
        // so that a large count cannot wrap, and the result stays below count because i is at most
        // 9.
        const unsigned index = unsigned(std::uint64_t{i} * count / 10);
        if (lengthDeviation(normals[index]) > 0.01f)
            return true;
    }
    return false;
}

// Gives each pair of position and smoothing group one slot, adds the normal of every face to the
// slots of its corners and scales the sums to unit length at the end. Corners at one position thus
// share a normal within a smoothing group and keep a hard edge between groups. Provided normals
// are discarded and all normal links rewritten.
void ObjConverter::generateNormals()
{
    message("Provided normals are non-existing or not properly generated.");
    message("Generating normals");
    const std::uint64_t slots = std::uint64_t{positions.count()} * smoothingCount;
    // Up to two smoothing groups are dense whatever the number of positions. With 1,000,000
    // positions, 5 groups need 5,000,000 slots, more than 4,194,304, and go sparse.
    const bool dense = slots <= std::max<std::uint64_t>(denseNormalSlots, 2ull * positions.count());
    // Sparse slots get their normals in order of first use.
    GenericHashTable<long long, unsigned, StdHash, Strategy::Primitive, Strategy::Primitive> sparse;
    normals.reset();
    if (dense) {
        normals.setSize(unsigned(slots));
        // The slots are summed into with +=, so they have to start at zero.
        std::fill(normals.begin(), normals.end(), Math::TVec3<float>{0, 0, 0});
    }
    StepProgress progress(*sink, totalFaces);
    for (ObjFaceGroup* group : groups) {
        logLine("calculating normals of group '" + group->nameText() + "'");
        for (TObjFace& face : group->faces) {
            progress.next();
            // Links are 1-based, which leaves 0 free to mean no corner; a zero fourth link marks a
            // triangle.
            const bool quad = face.v[3] != 0;
            const Math::TVec3<float>* p[4];
            for (unsigned k = 0; k < (quad ? 4u : 3u); ++k)
                p[k] = &positions[unsigned(face.v[k] - 1)];
            float sum[3] = {0, 0, 0};
            addFaceNormal(sum, *p[0], *p[1], *p[2]);
            // A quad is split along the diagonal from corner 0 to corner 2, and both halves go
            // into the one sum that all four corners receive.
            if (quad)
                addFaceNormal(sum, *p[0], *p[2], *p[3]);
            // Runs over all four corners even for a triangle, so that a stale fourth normal link
            // is cleared.
            for (unsigned k = 0; k < 4; ++k) {
                if (face.v[k] == 0) {
                    face.n[k] = 0;
                    continue;
                }
                // With a smoothingCount of 3, vertex link 5 in smoothing group 2 gives 4 * 3 + 2 =
                // 14. Keys are unique as long as smoothing lies between 0 and smoothingCount - 1.
                const long long key = (long long)(face.v[k] - 1) * smoothingCount + face.smoothing;
                unsigned slot = unsigned(key);
                if (!dense) {
                    bool created = false;
                    auto* entry = sparse.find(key, true, &created);
                    if (created) {
                        entry->value() = normals.count();
                        normals.append({0, 0, 0});
                    }
                    slot = entry->value();
                }
                // The reference is taken only after the append above, which may move the array's
                // storage.
                Math::TVec3<float>& normal = normals[slot];
                normal.x += sum[0];
                normal.y += sum[1];
                normal.z += sum[2];
                face.n[k] = int(slot + 1);
            }
        }
    }
    for (Math::TVec3<float>& normal : normals) {
        const float squared = normal.x * normal.x + normal.y * normal.y + normal.z * normal.z;
        // A sum of zero, from a slot no face uses or from faces that cancel out, stays zero
        // instead of being divided by zero.
        if (squared > 0) {
            const float length = std::sqrt(squared);
            normal = {normal.x / length, normal.y / length, normal.z / length};
        }
    }
}

void ObjConverter::mapSections(Geometry& geometry)
{
    message("Mapping");
    StepProgress progress(*sink, totalFaces);
    geometry.object_field.setSize(groups.count());
    unsigned index = 0;
    // The field has its final size before addresses are taken; resizing it later would leave these
    // pointers dangling.
    for (ObjFaceGroup* group : groups)
        group->object = &geometry.object_field[index++];
    const Math::TVec3<float> zeroNormal{0, 0, 0};
    const Math::TVec2<float> zeroTexcoord{0, 0};
    for (ObjFaceGroup* group : groups) {
        logLine("mapping group '" + group->nameText() + "'");
        group->object->name.setInt64(group->name);
        for (const TObjFace& face : group->faces) {
            progress.next();
            ObjMaterial& material = *face.material;
            // Each material remembers its own latest section, so faces alternating between
            // materials A and B within a group still fill just two sections. The next group opens
            // new ones.
            if (material.lastSection == nullptr || material.lastSection->group != group) {
                material.lastSection = material.sections.appendNew();
                material.lastSection->group = group;
            }
            ObjMaterialSection& section = *material.lastSection;
            // The material, not the face, decides the vertex kind. Without layers the texture
            // links are ignored, and corners that differ only in them weld.
            const bool textured = !material.info.layer_field.isEmpty();
            const unsigned count = face.v[3] != 0 ? 4 : 3;
            unsigned indices[4];
            for (unsigned k = 0; k < count; ++k) {
                const Math::TVec3<float>& p = positions[unsigned(face.v[k] - 1)];
                const Math::TVec3<float>& n = face.n[k] != 0 ? normals[unsigned(face.n[k] - 1)] : zeroNormal;
                if (textured) {
                    const Math::TVec2<float>& t =
                        face.t[k] != 0 ? texcoords[unsigned(face.t[k] - 1)] : zeroTexcoord;
                    indices[k] =
                        section.texturedVertices.findOrInsert({{p.x, p.y, p.z}, {n.x, n.y, n.z}, {t.x, t.y}});
                } else {
                    indices[k] = section.plainVertices.findOrInsert({{p.x, p.y, p.z}, {n.x, n.y, n.z}});
                }
            }
            // The indices count from 0 within this section's own vertex table, not across the
            // model.
            if (count == 4)
                section.quads.append({{indices[0], indices[1], indices[2], indices[3]}});
            else
                section.triangles.append({{indices[0], indices[1], indices[2]}});
        }
        logLine("group '" + group->nameText() + "' mapped");
    }
}

} // namespace Converter
