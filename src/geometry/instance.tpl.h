// Template definitions of the instances: setup from a geometry, world systems, linking and the ray
// hit test of static instances.
#pragma once

#include "general/assertion.h"
#include "geometry/instance.h"
#include "math/matrix.h"
#include "math/object.h"

#include <cstring>

namespace CGS {

// Builds a tree of static sub-instances that mirrors a geometry's objects, gives each node a world
// system, and can make the geometry use those systems. Setup copies the local systems, update
// multiplies them down from the instance's matrix, and link stores the addresses of the results in
// the geometry and its objects. Those stored addresses are shared state: the destructor and a
// rebuild both have to deal with a geometry that still refers to this instance. Hit tests read the
// world systems, so update must have run after the last change to the matrix.
template <typename Def> GeometryInstance<Def>::~GeometryInstance()
{
    if (isLinked())
        target->relinkSystems();
}

// A geometry holds one active root system, so this turns false without notice once another
// instance links to the same geometry.
template <typename Def> bool GeometryInstance<Def>::isLinked() const
{
    return target != nullptr && target->activeRootSystem == static_cast<const System<double>*>(this);
}

// True tells the caller to link again after rebuilding, because the geometry already uses this
// instance. An unlinked instance gives false and stays unlinked.
template <typename Def> bool GeometryInstance<Def>::prepareRebuild(const Geometry<Def>& geometry)
{
    if (!isLinked())
        return false;
    if (target == &geometry)
        return true;
    // Must happen while target still names the old geometry; once setup overwrites it, isLinked
    // looks at the new geometry only.
    target->relinkSystems();
    return false;
}

template <typename Def>
template <typename SubInstance>
void GeometryInstance<Def>::linkTarget(Array<SubInstance, Strategy::Adopt>& subInstances)
{
    if (target == nullptr) {
        VESTREL_FATAL("[GeometryInstance<Def>::target] evaluates to NULL");
        return;
    }
    target->activeRootSystem = this;
    for (SubInstance& subInstance : subInstances)
        subInstance.linkObjects();
}

namespace Detail {

// The linkObjects of every kind of sub-instance, down its children.
template <typename SubInstance> void linkObjects(SubInstance& subInstance)
{
    if (subInstance.target == nullptr)
        VESTREL_FATAL("target not found");
    else
        subInstance.target->activeWorldSystem = &subInstance.worldSystem;
    // Objects keep the address of a world system, not a copy, so later updates reach them without
    // linking again, while rebuilding the arrays requires a new link.
    for (SubInstance& child : subInstance.children)
        linkObjects(child);
}

} // namespace Detail

template <typename Def> SubGeometryInstance<Def>::SubGeometryInstance()
{
    loadIdentity(localSystem);
    loadIdentity(worldSystem);
}

// ---- static sub-instances -----------------------------------------------------------------------

template <typename Def> void StaticSubInstanceA<Def>::setup(SubGeometryA<Def>& object)
{
    this->target = &object;
    // This is a copy: a later change to the object's own system has no effect here until setup
    // runs again.
    std::memcpy(this->localSystem, object.meta.system, sizeof this->localSystem);
    children.setSize(object.child_field.count());
    for (unsigned i = 0; i < children.count(); ++i)
        children[i].setup(object.child_field[i]);
}

template <typename Def> void StaticSubInstanceA<Def>::update(const double (&parentWorld)[16])
{
    // The own world system comes first because the children take it as their parent. With pure
    // translations, a parent at 5 and a child offset of 2 put the child at 7.
    Mat::multSystem(parentWorld, this->localSystem, this->worldSystem);
    for (StaticSubInstanceA& child : children)
        child.update(this->worldSystem);
}

template <typename Def> void StaticSubInstanceA<Def>::linkObjects()
{
    Detail::linkObjects(*this);
}

namespace Detail {

// The first face of the mesh, triangles then quads split along v[0]-v[2], that the ray meets within
// distance.
template <typename Mesh>
bool hitMesh(const Mesh& mesh, const float (&origin)[3], const float (&direction)[3], float& distance)
{
    for (const auto& triangle : mesh.triangle_field) {
        if (ObjectMath::detectTriangleIntersection(triangle.v[0]->position, triangle.v[1]->position,
                                                   triangle.v[2]->position, direction, origin, distance))
            return true;
    }
    for (const auto& quad : mesh.quad_field) {
        if (ObjectMath::detectTriangleIntersection(quad.v[0]->position, quad.v[1]->position,
                                                   quad.v[2]->position, direction, origin, distance) ||
            ObjectMath::detectTriangleIntersection(quad.v[0]->position, quad.v[2]->position,
                                                   quad.v[3]->position, direction, origin, distance))
            return true;
    }
    return false;
}

} // namespace Detail

template <typename Def>
bool StaticSubInstanceA<Def>::hitTest(const float (&origin)[3], const float (&direction)[3],
                                      float& distance) const
{
    if (this->target == nullptr)
        return false;
    // An object without a hull is no hit itself, but its children are still tested.
    if (!this->target->vs_hull_field.isEmpty()) {
        // World systems are rigid throughout the model, so the transposed inverse is exact. The
        // direction is rotated only and keeps its length, so ray parameters keep their scale.
        float inverse[16];
        Mat::invertSystem(this->worldSystem, inverse);
        float localOrigin[3], localDirection[3];
        Mat::transformPoint(origin, inverse, localOrigin);
        Mat::transformVector(direction, inverse, localDirection);
        // Only the first hull takes part in the test.
        if (Detail::hitMesh(this->target->vs_hull_field[0], localOrigin, localDirection, distance))
            return true;
    }
    // Children get the untransformed ray, since each child's world system already includes its
    // parents.
    for (const StaticSubInstanceA& child : children) {
        if (child.hitTest(origin, direction, distance))
            return true;
    }
    return false;
}

// ---- static instances ---------------------------------------------------------------------------

template <typename Def>
std::shared_ptr<StaticInstance<Def>> StaticInstance<Def>::create(Geometry<Def>& geometry, bool useRootSystem)
{
    auto instance = std::make_shared<StaticInstance>();
    instance->setup(geometry, useRootSystem);
    return instance;
}

template <typename Def> void StaticInstance<Def>::setup(Geometry<Def>& geometry, bool useRootSystem)
{
    // Has to precede the assignment of target, which it compares with the new geometry.
    const bool relink = this->prepareRebuild(geometry);
    this->target = &geometry;
    if (useRootSystem)
        std::memcpy(this->matrix, geometry.rootSystem.matrix, sizeof this->matrix);
    else
        this->loadIdentity();
    subInstances.setSize(geometry.object_field.count());
    for (unsigned i = 0; i < subInstances.count(); ++i)
        subInstances[i].setup(geometry.object_field[i]);
    // World systems must be computed before linking exposes them to the geometry.
    update();
    if (relink)
        link();
}

template <typename Def> void StaticInstance<Def>::update()
{
    for (StaticSubInstanceA<Def>& subInstance : subInstances)
        subInstance.update(this->matrix);
}

template <typename Def> void StaticInstance<Def>::link()
{
    this->linkTarget(subInstances);
}

template <typename Def>
bool StaticInstance<Def>::hitTest(const float (&origin)[3], const float (&direction)[3],
                                  float& distance) const
{
    // Stops at the first hit in depth-first order, which need not be the nearest one.
    for (const StaticSubInstanceA<Def>& subInstance : subInstances) {
        if (subInstance.hitTest(origin, direction, distance))
            return true;
    }
    return false;
}

} // namespace CGS
