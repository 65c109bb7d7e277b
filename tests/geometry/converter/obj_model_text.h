// Generated OBJ models for tests and benchmarks: grids, spheres and tori sampled on a rows x columns
// lattice, each group one surface with positions, texture coordinates and unit normals, quads with
// some split into triangles, and materials changing along the rows.
#pragma once

#include <cmath>
#include <cstdio>
#include <numbers>
#include <string>

namespace ObjModelText {

enum class Surface
{
    Grid,
    Sphere,
    Torus
};

struct TModel
{
    unsigned groups = 1;
    unsigned rows = 10;
    unsigned columns = 10;
    // Surfaces of the groups in turn.
    bool mixedSurfaces = true;
    unsigned materials = 1;
    // Every n-th lattice cell becomes two triangles; 0 keeps quads only.
    unsigned triangleEvery = 0;
};

struct TCounts
{
    unsigned positions = 0;
    unsigned faces = 0;
};

namespace Detail {
inline void point(Surface surface, double u, double v, double (&p)[3], double (&n)[3])
{
    const double pi = std::numbers::pi;
    switch (surface) {
    case Surface::Grid:
        p[0] = u * 10;
        p[1] = v * 10;
        p[2] = 0.5 * std::sin(u * 6) * std::cos(v * 4);
        n[0] = 0, n[1] = 0, n[2] = 1;
        break;
    case Surface::Sphere: {
        const double theta = u * 2 * pi, phi = 0.1 + v * (pi - 0.2);
        n[0] = std::sin(phi) * std::cos(theta), n[1] = std::sin(phi) * std::sin(theta), n[2] = std::cos(phi);
        for (int i = 0; i < 3; ++i)
            p[i] = 3 * n[i];
        break;
    }
    case Surface::Torus: {
        const double theta = u * 2 * pi, phi = v * 2 * pi;
        n[0] = std::cos(phi) * std::cos(theta), n[1] = std::cos(phi) * std::sin(theta), n[2] = std::sin(phi);
        p[0] = (4 + std::cos(phi)) * std::cos(theta);
        p[1] = (4 + std::cos(phi)) * std::sin(theta);
        p[2] = std::sin(phi);
        break;
    }
    }
}
} // namespace Detail

// Writes the model's text to the file and returns its counts; its materials m0, m1, ... come from
// the named library.
inline TCounts write(std::FILE* file, const TModel& model, const std::string& library)
{
    TCounts counts;
    std::fprintf(file, "mtllib %s\n", library.c_str());
    const unsigned perGroup = model.rows * model.columns;
    for (unsigned g = 0; g < model.groups; ++g) {
        const Surface surface = model.mixedSurfaces ? Surface(g % 3) : Surface::Torus;
        const double offset = 12.0 * g;
        for (unsigned r = 0; r < model.rows; ++r)
            for (unsigned c = 0; c < model.columns; ++c) {
                double p[3], n[3];
                const double u = double(c) / model.columns, v = double(r) / model.rows;
                Detail::point(surface, u, v, p, n);
                std::fprintf(file, "v %.6f %.6f %.6f\nvt %.6f %.6f\nvn %.6f %.6f %.6f\n", p[0] + offset, p[1],
                             p[2], u, v, n[0], n[1], n[2]);
            }
        std::fprintf(file, "g part%u\n", g);
        const unsigned base = g * perGroup + 1;
        unsigned cell = 0;
        for (unsigned r = 0; r + 1 < model.rows + (surface == Surface::Torus ? 1 : 0); ++r) {
            if (model.materials > 0)
                std::fprintf(file, "usemtl m%u\n", (r * model.materials) / model.rows);
            for (unsigned c = 0; c < model.columns; ++c) {
                const unsigned c1 = (c + 1) % model.columns, r1 = (r + 1) % model.rows;
                const unsigned k[4] = {base + r * model.columns + c, base + r * model.columns + c1,
                                       base + r1 * model.columns + c1, base + r1 * model.columns + c};
                ++cell;
                if (model.triangleEvery != 0 && cell % model.triangleEvery == 0) {
                    std::fprintf(file, "f %u/%u/%u %u/%u/%u %u/%u/%u\nf %u/%u/%u %u/%u/%u %u/%u/%u\n", k[0],
                                 k[0], k[0], k[1], k[1], k[1], k[2], k[2], k[2], k[0], k[0], k[0], k[2], k[2],
                                 k[2], k[3], k[3], k[3]);
                    counts.faces += 2;
                } else {
                    std::fprintf(file, "f %u/%u/%u %u/%u/%u %u/%u/%u %u/%u/%u\n", k[0], k[0], k[0], k[1],
                                 k[1], k[1], k[2], k[2], k[2], k[3], k[3], k[3]);
                    counts.faces += 1;
                }
            }
        }
        counts.positions += perGroup;
    }
    return counts;
}

// The model file at path and its library beside it, named path + ".mtl".
inline TCounts write(const std::string& path, const TModel& model)
{
    std::FILE* library = std::fopen((path + ".mtl").c_str(), "wb");
    if (library == nullptr)
        return {};
    for (unsigned m = 0; m < model.materials; ++m)
        std::fprintf(library, "newmtl m%u\nKd 0.%u 0.5 0.5\n", m, m);
    std::fclose(library);
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr)
        return {};
    const std::size_t slash = path.find_last_of('/');
    const TCounts counts =
        write(file, model, path.substr(slash == std::string::npos ? 0 : slash + 1) + ".mtl");
    std::fclose(file);
    return counts;
}

} // namespace ObjModelText
