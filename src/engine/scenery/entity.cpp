// Construction of structure and object entities: keys, boxes, radii, scales and detail factors.
#include "engine/scenery/entity.h"

#include "engine/scenery/scenery_trace.h"

#include <algorithm>
#include <cmath>

namespace Engine {

// Turns a CGS geometry into the entities that culling reads: a structure entity for the whole and
// an object entity for each object in its tree. The structure constructor walks the tree through
// addObject, which builds each object entity and files its position under its world-system key for
// lookupObject. Levels, detail factor, radius and scale are gathered there for the detail-level
// formula of the culling pass. The entities keep pointers into the geometry, so it must live as
// long as they are culled.
float axisScale(const double* system)
{
    double sum = 0;
    for (unsigned axis = 0; axis < 3; ++axis) {
        const double* column = system + axis * 4;
        sum += std::sqrt(column[0] * column[0] + column[1] * column[1] + column[2] * column[2]);
    }
    return static_cast<float>(sum / 3);
}

namespace {

StringTemplate<char> vectorText(const Math::TVec3<float>& v)
{
    return SceneryTrace::text("(", v.x, ", ", v.y, ", ", v.z, ")");
}

} // namespace

ObjectEntity<CGS::StdDef>::ObjectEntity(CGS::SubGeometryA<CGS::StdDef>* object,
                                        StructureEntity<CGS::StdDef>* entity)
    : entity(entity), key(*object->activeWorldSystem), object(object), detailFactor(object->meta.detail)
{
    VESTREL_SCENERY_TRACE("Engine::ObjectEntity<class CGS::StdDef>::", "ObjectEntity",
                          "extracting geometry information");
    object->getBoundingBox(box);
    float squared = 0;
    if (!object->vs_hull_field.isEmpty())
        for (const auto& vertex : object->vs_hull_field[0].vertex_field) {
            const float* p = vertex.position;
            squared = std::max(squared, p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
        }
    radius = std::sqrt(squared);
    // Without a hull, or with every vertex at the origin, the radius falls back to 1.
    if (radius == 0)
        radius = 1;
    VESTREL_SCENERY_TRACE("Engine::ObjectEntity<class CGS::StdDef>::", "ObjectEntity",
                          " dim = ", vectorText(box.min), " - ", vectorText(box.max));
    VESTREL_SCENERY_TRACE("Engine::ObjectEntity<class CGS::StdDef>::", "ObjectEntity", " radius = ", radius);
    scale = axisScale(key);
    // The bits of k choose the sides, 4 for x, 2 for y and 1 for z: corner 5 is max x, min y, max
    // z.
    for (unsigned k = 0; k < 8; ++k) {
        corners[k][0] = (k & 4) ? box.max.x : box.min.x;
        corners[k][1] = (k & 2) ? box.max.y : box.min.y;
        corners[k][2] = (k & 1) ? box.max.z : box.min.z;
        corners[k][3] = 1;
    }
}

StructureEntity<CGS::StdDef>::StructureEntity(CGS::Geometry<CGS::StdDef>* geometry, unsigned flags)
    : key(geometry->activeRootSystem->matrix), geometry(geometry), flags(flags)
{
    for (const CGS::MaterialA<CGS::StdDef>& material : geometry->material_field)
        for (const CGS::RenderObjectA<CGS::StdDef>& renderObject : material.object_field)
            deepestLevel = std::max(deepestLevel, renderObject.detail);
    for (CGS::SubGeometryA<CGS::StdDef>& object : geometry->object_field)
        addObject(object);
    objects.shrink_to_fit();
    // The smallest factor counts; without objects the initial largest float stays.
    for (const ObjectEntity<CGS::StdDef>& object : objects)
        detailFactor = std::min(detailFactor, object.detailFactor);
    geometry->extractRadius(radius);
    // The culling pass divides by cullingRadius, so it must not be 0.
    if (radius == 0)
        radius = 1;
    cullingRadius = radius;
    scale = axisScale(key);
}

void StructureEntity<CGS::StdDef>::addObject(CGS::SubGeometryA<CGS::StdDef>& object)
{
    objects.emplace_back(&object, this);
    // A position stays valid while the vector grows, where a pointer would not. Of two objects
    // with the same key the later one wins.
    objectIndex[objects.back().key] = static_cast<unsigned>(objects.size() - 1);
    for (CGS::SubGeometryA<CGS::StdDef>& child : object.child_field)
        addObject(child);
}

unsigned StructureEntity<CGS::StdDef>::lookupObject(const double* objectKey) const
{
    const auto found = objectIndex.find(objectKey);
    return found == objectIndex.end() ? NoObject : found->second;
}

} // namespace Engine
