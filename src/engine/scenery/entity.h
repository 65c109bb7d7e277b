// The entities of a scenery: one structure entity per embedded geometry (or linked instance) with one
// object entity per object, holding what culling reads (systems, radii, boxes, detail factors) and
// what it writes (visibility, detail level).
#pragma once

#include "geometry/cgs.h"

#include <cstdint>
#include <unordered_map>
#include <vector>

namespace Engine {

template <typename Def> class StructureEntity;

inline constexpr unsigned EntityHidden = 2, EntityNoFrustumTest = 4, EntityNoDetailLevels = 8;
inline constexpr unsigned NoObject = 0xFFFFFFFFu;

template <typename Def> class ObjectEntity;

template <> class ObjectEntity<CGS::StdDef>
{
public:
    // Box, corners and radius of the object's detail-0 vertices in its local coordinates.
    ObjectEntity(CGS::SubGeometryA<CGS::StdDef>* object, StructureEntity<CGS::StdDef>* entity);

    StructureEntity<CGS::StdDef>* entity;
    // The object's active world system at embedding time.
    const double* key;
    CGS::SubGeometryA<CGS::StdDef>* object;
    std::uint8_t visible = 0;
    Math::TBox<float> box;
    float corners[8][4];
    float detailFactor;
    float radius = 0;
    float scale = 1;
};

template <> class StructureEntity<CGS::StdDef>
{
public:
    // Flags: 2 hidden, 4 no frustum test for the objects, 8 always level 0; other bits are kept.
    StructureEntity(CGS::Geometry<CGS::StdDef>* geometry, unsigned flags);
    StructureEntity(const StructureEntity&) = delete;
    StructureEntity& operator=(const StructureEntity&) = delete;

    // The position of the object entity with that world-system key, or NoObject.
    unsigned lookupObject(const double* objectKey) const;

    // The geometry's active root system at embedding time; with a linked instance the instance's.
    const double* key;
    CGS::Geometry<CGS::StdDef>* geometry;
    // Depth-first pre-order: an object before its children.
    std::vector<ObjectEntity<CGS::StdDef>> objects;
    std::unordered_map<const double*, unsigned> objectIndex;
    unsigned detailLevel = 0;
    unsigned deepestLevel = 0;
    unsigned flags;
    std::uint8_t visible = 0;
    float radius = 1;
    float cullingRadius = 1;
    float detailFactor = 3.4028235e38f;
    float scale = 1;

private:
    void addObject(CGS::SubGeometryA<CGS::StdDef>& object);
};

// The mean length of the first three axis vectors of a column-major system.
float axisScale(const double* system);

} // namespace Engine
