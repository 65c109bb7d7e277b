// Helpers of the geometry tests: meshes built in code from positions and corner lists.
#pragma once

#include "geometry/mesh.h"

#include <array>
#include <vector>

namespace GeometryTestSupport {

// A mesh of the positions (normals zero) and of faces given as three or four vertex indices, the
// triangles and the quads each in their given order, without edges. Faces are taken as they stand,
// so a test can build a collapsed face on purpose.
template <typename MeshType>
void buildMesh(MeshType& mesh, const std::vector<std::array<float, 3>>& points,
               const std::vector<std::vector<unsigned>>& faces)
{
    mesh.clear();
    mesh.vertex_field.setSize(static_cast<unsigned>(points.size()));
    for (unsigned i = 0; i < points.size(); ++i) {
        auto& vertex = mesh.vertex_field[i];
        vertex.index = i;
        for (unsigned k = 0; k < 3; ++k) {
            vertex.position[k] = points[i][k];
            if constexpr (MeshType::hasNormals)
                vertex.normal[k] = 0;
        }
    }
    unsigned triangles = 0, quads = 0;
    for (const auto& face : faces)
        (face.size() == 3 ? triangles : quads) += 1;
    mesh.triangle_field.setSize(triangles);
    mesh.quad_field.setSize(quads);
    triangles = quads = 0;
    for (const auto& face : faces) {
        if (face.size() == 3) {
            for (unsigned k = 0; k < 3; ++k)
                mesh.triangle_field[triangles].v[k] = &mesh.vertex_field[face[k]];
            mesh.triangle_field[triangles].index = triangles;
            ++triangles;
        } else {
            for (unsigned k = 0; k < 4; ++k)
                mesh.quad_field[quads].v[k] = &mesh.vertex_field[face[k]];
            mesh.quad_field[quads].index = quads;
            ++quads;
        }
    }
}

} // namespace GeometryTestSupport
