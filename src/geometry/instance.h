// Placed copies of a geometry. An instance has its own system and one world system per object but no
// geometry data; many instances share one geometry, which they borrow by pointing its active system
// pointers at their own systems (link) until Geometry::relinkSystems or another instance's link.
//
// Definitions live in instance.tpl.h; instance.cpp instantiates them for StdDef.
#pragma once

#include "container/array.h"
#include "geometry/cgs.h"

#include <cstdint>
#include <memory>

namespace CGS {

// The empty base of what an owner attaches to an instance (a scenery's entity of the instance).
class TInstanceObject
{
};

// An attachment slot: the mark of the owner that attached the object (a serial the owner never
// reuses), and the object. The owner alone sets and clears it.
template <typename T> struct Reference
{
    std::uint64_t referenceOwner = 0;
    T* referencedObject = nullptr;
};

// What every instance has: its system (identity at construction, notifying the instance itself) and
// the geometry it places (not owned; it must outlive the instance).
template <typename Def>
class GeometryInstance : public System<double>::Callback,
                         public Reference<TInstanceObject>,
                         public System<double>
{
public:
    GeometryInstance() { callback = this; }
    GeometryInstance(const GeometryInstance&) = delete;
    GeometryInstance& operator=(const GeometryInstance&) = delete;
    // A geometry still linked to this instance is pointed back at its own systems, so it never draws
    // through freed systems.
    ~GeometryInstance() override;

    // The instance system changed; the base does nothing.
    void onSystemChanged() override {}
    // Whether the target's active systems are this instance's.
    bool isLinked() const;

    Geometry<Def>* target = nullptr;

protected:
    // Called before the instance is rebuilt for the geometry, which frees the systems a linked target
    // points at. A linked target other than the geometry gets its own systems back; true when the
    // geometry itself is linked, so that the rebuilt instance links it again.
    bool prepareRebuild(const Geometry<Def>& geometry);
    // The link of every kind of instance: the target's active root system becomes this instance and
    // every object's active world system its sub-instance's.
    template <typename SubInstance> void linkTarget(Array<SubInstance, Strategy::Adopt>& subInstances);
};

// What every sub-instance has: the object it places, its local system relative to the parent
// sub-instance and its world system. Both systems are identity at construction.
template <typename Def> class SubGeometryInstance
{
public:
    SubGeometryInstance();
    SubGeometryInstance(const SubGeometryInstance&) = delete;
    SubGeometryInstance& operator=(const SubGeometryInstance&) = delete;
    virtual ~SubGeometryInstance() = default;

    SubGeometryA<Def>* target = nullptr;
    double localSystem[16];
    double worldSystem[16];
};

// The sub-instance of a static instance: one child per child of its object, in child order.
template <typename Def> class StaticSubInstanceA : public SubGeometryInstance<Def>
{
public:
    // Target, local system and children from the object, recursively.
    void setup(SubGeometryA<Def>& object);
    // world = parent x local, down the subtree.
    void update(const double (&parentWorld)[16]);
    // Points the active world system of every object of the subtree at its sub-instance's.
    void linkObjects();
    // The first triangle of the detail-0 visual mesh of the subtree, in traversal order, that the
    // ray meets no farther than distance; distance becomes the ray parameter of the hit.
    bool hitTest(const float (&origin)[3], const float (&direction)[3], float& distance) const;

    Array<StaticSubInstanceA, Strategy::Adopt> children;
};

// A placed copy that does not move its objects. Held by shared pointers.
template <typename Def> class StaticInstance : public GeometryInstance<Def>
{
public:
    // A new instance set up from the geometry (see setup).
    static std::shared_ptr<StaticInstance> create(Geometry<Def>& geometry, bool useRootSystem);

    // Places the geometry: the instance system becomes a copy of the geometry's own root system when
    // useRootSystem is set, else the identity; the sub-instance tree mirrors the object tree. A
    // geometry linked to this instance stays linked to the rebuilt tree.
    void setup(Geometry<Def>& geometry, bool useRootSystem);
    // Recomputes every world system from the instance system and the local systems. Owners change
    // the instance system (public data) and then call this.
    void update();
    void onSystemChanged() override { update(); }
    // Points the geometry's active root system and every object's active world system at this
    // instance's systems. The instance must stay alive and unchanged in shape while linked.
    void link();
    // The ray (origin and direction in the coordinates the instance system places the geometry in)
    // against the detail-0 visual meshes. The first hit in traversal order within distance counts,
    // not the nearest: true and distance = its ray parameter; otherwise distance is unchanged.
    bool hitTest(const float (&origin)[3], const float (&direction)[3], float& distance) const;

    // One per top-level object, in object order.
    Array<StaticSubInstanceA<Def>, Strategy::Adopt> subInstances;
};

extern template class GeometryInstance<StdDef>;
extern template class SubGeometryInstance<StdDef>;
extern template class StaticSubInstanceA<StdDef>;
extern template class StaticInstance<StdDef>;

} // namespace CGS
