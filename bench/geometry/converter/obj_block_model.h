// A generated OBJ model laid out the way many exporters write one: a torus sampled on a lattice whose
// positions, normals and texture coordinates stand in three blocks, then its quads in groups, every
// corner "a/a/a" naming the same entry of the three blocks.
#pragma once

#include "geometry/converter/obj_model_text.h"

#include <cstdint>
#include <cstdio>
#include <string>

namespace ObjBlockModel {

struct TModel
{
    // The lattice has side x side points and as many quads, the torus closing in both directions.
    unsigned side = 300;
    // The quads are cut into this many groups of (nearly) equal size, in lattice order.
    unsigned groups = 8;
};

// Writes the model to the file at path; false when it cannot be written.
inline bool write(const std::string& path, const TModel& model)
{
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr)
        return false;
    const unsigned side = model.side;
    const unsigned points = side * side;
    auto sample = [side](unsigned k, double(&p)[3], double(&n)[3]) {
        ObjModelText::Detail::point(ObjModelText::Surface::Torus, double(k % side) / side,
                                    double(k / side) / side, p, n);
    };
    double p[3], n[3];
    for (unsigned k = 0; k < points; ++k) {
        sample(k, p, n);
        std::fprintf(file, "v %.6f %.6f %.6f\n", p[0], p[1], p[2]);
    }
    for (unsigned k = 0; k < points; ++k) {
        sample(k, p, n);
        std::fprintf(file, "vn %.6f %.6f %.6f\n", n[0], n[1], n[2]);
    }
    for (unsigned k = 0; k < points; ++k)
        std::fprintf(file, "vt %.6f %.6f\n", double(k % side) / side, double(k / side) / side);
    for (unsigned g = 0; g < model.groups; ++g) {
        std::fprintf(file, "g part%u\n", g);
        const unsigned first = unsigned(std::uint64_t{points} * g / model.groups);
        const unsigned last = unsigned(std::uint64_t{points} * (g + 1) / model.groups);
        for (unsigned k = first; k < last; ++k) {
            const unsigned r = k / side, c = k % side;
            const unsigned c1 = (c + 1) % side, r1 = (r + 1) % side;
            const unsigned corner[4] = {r * side + c + 1, r * side + c1 + 1, r1 * side + c1 + 1,
                                        r1 * side + c + 1};
            std::fprintf(file, "f %u/%u/%u %u/%u/%u %u/%u/%u %u/%u/%u\n", corner[0], corner[0], corner[0],
                         corner[1], corner[1], corner[1], corner[2], corner[2], corner[2], corner[3],
                         corner[3], corner[3]);
        }
    }
    const bool written = std::ferror(file) == 0;
    return std::fclose(file) == 0 && written;
}

} // namespace ObjBlockModel
