// Template definitions of the geometry records: construction, clearing and moves, the whole-tree
// queries and flag passes, the name tables with their look-ups, and the passes that turn names into
// links and links back into names.
#pragma once

#include "general/assertion.h"
#include "geometry/cgs.h"
#include "math/matrix.h"

#include <algorithm>
#include <cstring>

namespace CGS {

// Whether the address is that of an element of the array. Array elements are found by address
// because the name tables may name a part twice.
template <typename T, typename S> bool arrayHolds(const Array<T, S>& array, const void* element)
{
    // Only whether the element was found is passed on; the index the search also yields is thrown
    // away.
    unsigned index = 0;
    return ObjectMath::indexOfElement(array, element, index);
}

// ---- records ------------------------------------------------------------------------------------

template <typename Def> void RenderObjectA<Def>::adopt(RenderObjectA& other)
{
    // Without this test an adoption from itself would lose the face and vertex counts, which are
    // zeroed in the source after they have been copied.
    if (&other == this)
        return;
    indices.adoptData(other.indices);
    triangles = other.triangles;
    quads = other.quads;
    // The counts describe the index data that has just been handed over, so the source must not go
    // on claiming faces.
    other.triangles = other.quads = 0;
    vpool.vdata.adoptData(other.vpool.vdata);
    vpool.vlyr = other.vpool.vlyr;
    vpool.vcnt = other.vpool.vcnt;
    vpool.vflags = other.vpool.vflags;
    other.vpool.vlyr = 0;
    other.vpool.vcnt = other.vpool.vflags = 0;
    particles.adoptData(other.particles);
    // The corners are copied as one flat run of 24 values, and the source keeps its own. A change
    // of the array's dimensions has to change this number too.
    std::copy(&other.corners[0][0], &other.corners[0][0] + 24, &corners[0][0]);
    // The target is copied as an address, which holds only while that object stays where it is.
    // The target name comes along so that linkRenderObjects can look the object up again.
    target = other.target;
    targetName = other.targetName;
    detail = other.detail;
}

// The layer count has to travel with the render objects: saving asserts that the vlyr of each
// vertex pool equals coord_layers.
template <typename Def> void MaterialA<Def>::adopt(MaterialA& other)
{
    if (&other == this)
        return;
    info.adopt(other.info);
    object_field.adoptData(other.object_field);
    coord_layers = other.coord_layers;
    name.adopt(other.name);
}

// The target address is taken over as it stands. When the parts themselves move, as in
// Geometry::adopt, the traces must be linked again by name afterwards.
template <typename T, unsigned N> void TraceA<T, N>::adopt(TraceA& other)
{
    if (&other == this)
        return;
    name.adopt(other.name);
    target = other.target;
    steps.adoptData(other.steps);
}

// Unlike adopt, this leaves the source with its name and its traces.
template <typename Def> AnimatorA<Def>& AnimatorA<Def>::operator=(const AnimatorA& other)
{
    if (&other == this)
        return *this;
    name = other.name;
    objectTraces = other.objectTraces;
    acceleratorTraces = other.acceleratorTraces;
    wheelTraces = other.wheelTraces;
    return *this;
}

template <typename Def> void AnimatorA<Def>::adopt(AnimatorA& other)
{
    if (&other == this)
        return;
    name.adopt(other.name);
    objectTraces.adoptData(other.objectTraces);
    acceleratorTraces.adoptData(other.acceleratorTraces);
    wheelTraces.adoptData(other.wheelTraces);
}

// ---- objects ------------------------------------------------------------------------------------

template <typename Def> SubGeometryA<Def>::SubGeometryA() : activeWorldSystem(&worldSystem)
{
    loadIdentity(meta.system);
    loadIdentity(worldSystem);
    meta.center[0] = meta.center[1] = meta.center[2] = 0;
}

// The name, meta.center and the numbers in worldSystem keep their values. worldSystem is written
// again by the next updateWorldSystems, the other two only by whoever refills the object.
template <typename Def> void SubGeometryA<Def>::clear()
{
    child_field.setSize(0);
    hull.clear();
    accelerator_field.setSize(0);
    mounting_field.setSize(0);
    wheel_field.setSize(0);
    construct_field.setSize(0);
    vs_hull_field.setSize(0);
    meta.radius = 0;
    meta.volume = 0;
    meta.density = 1.0;
    meta.flags = 0;
    meta.detail = 0.1f;
    loadIdentity(meta.system);
    activeWorldSystem = &worldSystem;
}

// Takes over the contents of another object and then repairs what refers to an object by address:
// the owners of the parts and the pointer to the active matrix.
template <typename Def> void SubGeometryA<Def>::adopt(SubGeometryA& other)
{
    if (&other == this)
        return;
    child_field.adoptData(other.child_field);
    hull.adopt(other.hull);
    vs_hull_field.adoptData(other.vs_hull_field);
    construct_field.adoptData(other.construct_field);
    accelerator_field.adoptData(other.accelerator_field);
    mounting_field.adoptData(other.mounting_field);
    wheel_field.adoptData(other.wheel_field);
    name.adopt(other.name);
    meta = other.meta;
    // worldSystem is an array member and cannot be assigned, while sizeof gives its full size:
    // sixteen doubles, 128 bytes when a double has 8.
    std::memcpy(worldSystem, other.worldSystem, sizeof worldSystem);
    // The parts still name the object they came from as their owner. Each kind of part that has an
    // owner must be repointed here, or it would refer to an object that may soon be gone.
    for (Tracks<Def>& construct : construct_field)
        construct.owner = this;
    for (TAccelerator<Def>& accelerator : accelerator_field)
        accelerator.owner = this;
    for (TWheel<Def>& wheel : wheel_field)
        wheel.owner = this;
    // This pointer is set and not copied, because the source's value would lead to the source's
    // own matrix or to one it had borrowed.
    activeWorldSystem = &worldSystem;
}

// Makes the whole subtree use its own matrices again, whatever the pointers were turned to in the
// meantime. The numbers in the matrices are not recomputed.
template <typename Def> void SubGeometryA<Def>::relinkSystems()
{
    activeWorldSystem = &worldSystem;
    for (SubGeometryA& child : child_field)
        child.relinkSystems();
}

template <typename Def> void SubGeometryA<Def>::updateWorldSystems(const double (&parentWorld)[16])
{
    // The object's own matrix must be finished before the loop, since the children take it as
    // their parent. The result goes to worldSystem even while activeWorldSystem points elsewhere.
    Mat::multSystem(parentWorld, meta.system, worldSystem);
    for (SubGeometryA& child : child_field)
        child.updateWorldSystems(worldSystem);
}

namespace Detail {

// Whether the part is an element of that array of the object or of an object below it.
template <typename Def, typename Field>
bool subtreeHolds(const SubGeometryA<Def>& object, Field SubGeometryA<Def>::*field, const void* part)
{
    // The array is chosen by a member pointer, so one depth-first walk serves child objects,
    // wheels and accelerators alike. It ends at the first array that holds the address.
    if (arrayHolds(object.*field, part))
        return true;
    for (const SubGeometryA<Def>& child : object.child_field) {
        if (subtreeHolds(child, field, part))
            return true;
    }
    return false;
}

} // namespace Detail

template <typename Def> bool SubGeometryA<Def>::ownsObject(const SubGeometryA* object) const
{
    // The object counts as its own. This needs a separate test because the walk looks only at
    // elements of child arrays, and the starting object is in none of those below it.
    return object == this || Detail::subtreeHolds(*this, &SubGeometryA::child_field, object);
}

template <typename Def> bool SubGeometryA<Def>::ownsWheel(const TWheel<Def>* wheel) const
{
    return Detail::subtreeHolds(*this, &SubGeometryA::wheel_field, wheel);
}

template <typename Def> bool SubGeometryA<Def>::ownsAccelerator(const TAccelerator<Def>* accelerator) const
{
    return Detail::subtreeHolds(*this, &SubGeometryA::accelerator_field, accelerator);
}

// ---- the geometry -------------------------------------------------------------------------------

template <typename Def>
Geometry<Def>::Geometry() : textureSource(&localTextures), activeRootSystem(&rootSystem)
{
    // The root matrix reports to this address, and onSystemChanged then recomputes the tree. The
    // callback must therefore keep naming the geometry that contains the rootSystem.
    rootSystem.callback = this;
}

// The local textures, the name tables, the radius and the root matrix are left alone. The tables
// still hold paths into the emptied arrays, so they need a remap once new parts are in; the file
// loader does this.
template <typename Def> void Geometry<Def>::clear()
{
    object_field.setSize(0);
    material_field.setSize(0);
    animator_field.setSize(0);
    connector_field.setSize(0);
    textureSource = &localTextures;
    info = StringTemplate<char>();
    xml = StringTemplate<char>();
    activeRootSystem = &rootSystem;
}

template <typename Def> void Geometry<Def>::adopt(Geometry& other)
{
    if (&other == this)
        return;
    object_field.adoptData(other.object_field);
    material_field.adoptData(other.material_field);
    animator_field.adoptData(other.animator_field);
    connector_field.adoptData(other.connector_field);
    localTextures.textures.adoptData(other.localTextures.textures);
    // The tables store paths of indices and not addresses, so they stay right when the arrays
    // change hands and can be used by linkParts below.
    objectTable.adopt(other.objectTable);
    wheelTable.adopt(other.wheelTable);
    acceleratorTable.adopt(other.acceleratorTable);
    animatorTable.adopt(other.animatorTable);
    info.adopt(other.info);
    xml.adopt(other.xml);
    // Only the numbers are copied. Copying the whole rootSystem would also bring the callback, and
    // changes of this root would then be reported to the other geometry.
    std::memcpy(rootSystem.matrix, other.rootSystem.matrix, sizeof rootSystem.matrix);
    radius = other.radius;
    // A source that drew from its own pool has just given up those textures, so this geometry now
    // draws from its own pool. A pool shared from outside stays in use as it is.
    textureSource = other.textureSource == &other.localTextures ? &localTextures : other.textureSource;
    other.textureSource = &other.localTextures;
    // The adopted objects no longer belong to whatever instance had borrowed either geometry.
    activeRootSystem = &rootSystem;
    other.activeRootSystem = &other.rootSystem;
    // This has to come last: it looks names up in the adopted tables and reads textureSource to
    // decide whether the layers are linked to the local pool.
    linkParts();
}

template <typename Def> void Geometry<Def>::onSystemChanged()
{
    updateWorldSystems();
}

template <typename Def> void Geometry<Def>::updateWorldSystems()
{
    for (Object& object : object_field)
        object.updateWorldSystems(rootSystem.matrix);
}

// Without any render object the result is 0. Details of 0, 2 and 1 spread over several materials
// give 2.
template <typename Def> unsigned Geometry<Def>::getMaxDetail() const
{
    unsigned detail = 0;
    for (const MaterialA<Def>& material : material_field) {
        for (const RenderObjectA<Def>& renderObject : material.object_field) {
            if (renderObject.detail > detail)
                detail = renderObject.detail;
        }
    }
    return detail;
}

template <typename Def> bool Geometry<Def>::ownsObject(const Object* object) const
{
    // This answers for the top objects without a walk through their trees; the loop then finds the
    // deeper ones.
    if (arrayHolds(object_field, object))
        return true;
    for (const Object& top : object_field) {
        if (top.ownsObject(object))
            return true;
    }
    return false;
}

template <typename Def> bool Geometry<Def>::ownsAccelerator(const Accelerator* accelerator) const
{
    for (const Object& top : object_field) {
        if (top.ownsAccelerator(accelerator))
            return true;
    }
    return false;
}

template <typename Def> bool Geometry<Def>::ownsWheel(const Wheel* wheel) const
{
    for (const Object& top : object_field) {
        if (top.ownsWheel(wheel))
            return true;
    }
    return false;
}

namespace Detail {

// The whole flag words go to 0 and not just AnimationTargetFlag, so any other bit a caller wants
// there has to be set after this pass.
template <typename Def> void clearFlags(SubGeometryA<Def>& object)
{
    object.meta.flags = 0;
    for (TWheel<Def>& wheel : object.wheel_field)
        wheel.flags = 0;
    for (TAccelerator<Def>& accelerator : object.accelerator_field)
        accelerator.flags = 0;
    for (Tracks<Def>& construct : object.construct_field)
        construct.flags = 0;
    for (SubGeometryA<Def>& child : object.child_field)
        clearFlags(child);
}

// The animator is const, but the parts its traces point to are written. Null targets occur after
// unlinkParts and are skipped; setting the bit twice for a part with several traces does no harm.
template <typename Def> void markTargets(const AnimatorA<Def>& animator)
{
    for (const auto& trace : animator.objectTraces) {
        if (trace.target != nullptr)
            trace.target->meta.flags |= AnimationTargetFlag;
    }
    for (const auto& trace : animator.acceleratorTraces) {
        if (trace.target != nullptr)
            trace.target->flags |= AnimationTargetFlag;
    }
    for (const auto& trace : animator.wheelTraces) {
        if (trace.target != nullptr)
            trace.target->flags |= AnimationTargetFlag;
    }
}

// The animators of wheels are not in the geometry's animator_field, so their targets are reached
// only by this walk through the objects.
template <typename Def> void markWheelAnimatorTargets(const SubGeometryA<Def>& object)
{
    for (const TWheel<Def>& wheel : object.wheel_field) {
        markTargets(wheel.suspensionAnimator);
        markTargets(wheel.rotationAnimator);
    }
    for (const SubGeometryA<Def>& child : object.child_field)
        markWheelAnimatorTargets(child);
}

} // namespace Detail

template <typename Def> void Geometry<Def>::clearAnimationTargetFlags()
{
    for (Object& object : object_field)
        Detail::clearFlags(object);
}

// Marks are only added here. To get rid of those of parts no longer animated, call
// clearAnimationTargetFlags first. The links must be in place, as names are not consulted.
template <typename Def> void Geometry<Def>::markAnimationTargets()
{
    for (const AnimatorA<Def>& animator : animator_field)
        Detail::markTargets(animator);
    for (const Object& object : object_field)
        Detail::markWheelAnimatorTargets(object);
}

// ---- names --------------------------------------------------------------------------------------

template <typename Def>
typename Geometry<Def>::Object* Geometry<Def>::lookupChild(const unsigned* path, unsigned pathLength) const
{
    // The messages are the system's own assertion texts (intended), whatever the names here.
    if (pathLength == 0) {
        VESTREL_FATAL("[path_length > 0] evaluates to false");
        return nullptr;
    }
    if (pathLength >= 0xFFFFFFF6u) { // (count_t)-10: a length computed from an empty path
        VESTREL_FATAL("[path_length < (count_t)-10] evaluates to false");
        return nullptr;
    }
    if (path[0] >= object_field.count()) {
        Assertion::failComparison(__FILE__, __LINE__, __PRETTY_FUNCTION__, "*path_begin", "<",
                                  "object_field.length()", Assertion::ValueText(path[0]),
                                  Assertion::ValueText(object_field.count()));
        return nullptr;
    }
    // The first index selects a top object and each further one a child of the object reached so
    // far: {2, 0, 1} means top object 2, its child 0, and child 1 of that.
    const Object* object = &object_field[path[0]];
    for (unsigned k = 1; k < pathLength; ++k) {
        if (path[k] >= object->child_field.count()) {
            const StringTemplate<char> message = "Path entry " + StringTemplate<char>(k) +
                                                 " points to an invalid child of sub geometry '" +
                                                 object->name + "'";
            VESTREL_FATAL(message.c_str());
            return nullptr;
        }
        object = &object->child_field[path[k]];
    }
    // The look-up leaves the geometry unchanged, but its callers store the result as a link
    // through which the object can be written.
    return const_cast<Object*>(object);
}

template <typename Def>
typename Geometry<Def>::Object* Geometry<Def>::lookupObject(const StringTemplate<char>& name) const
{
    // The name is tried exactly as given first, so an object whose name really has blanks at its
    // ends is preferred. Only then is the trimmed form tried; wheels and accelerators have no such
    // second try.
    const auto* slot = objectTable.locate(name);
    if (!slot->occupied) {
        const StringTemplate<char> trimmed = name.trimmed();
        // Equal lengths mean that nothing was trimmed, and a second look-up would only miss again.
        if (trimmed.length() == name.length())
            return nullptr;
        slot = objectTable.locate(trimmed);
        if (!slot->occupied)
            return nullptr;
    }
    return lookupChild(slot->value().data(), slot->value().count());
}

namespace Detail {

// The part at the end of the stored path: the owner object's element at the path's last index.
template <typename Def, typename Part, typename Field>
Part* lookupPart(const Geometry<Def>& geometry, const NameTable& table, const StringTemplate<char>& name,
                 Field SubGeometryA<Def>::*field, const char* partName)
{
    const auto* slot = table.locate(name);
    if (!slot->occupied)
        return nullptr;
    const Path& path = slot->value();
    // All entries but the last lead to the owner. For {2, 5} the owner is top object 2 and the
    // part is its element 5. An empty path would make the length wrap to 0xFFFFFFFF, which
    // lookupChild refuses.
    SubGeometryA<Def>* owner = geometry.lookupChild(path.data(), path.count() - 1);
    if (owner == nullptr)
        return nullptr;
    const unsigned index = path[path.count() - 1];
    // Changes to the arrays do not reach the tables until the next remap, so a stored index may
    // lie past the end of the array by now.
    if (index < (owner->*field).count())
        return &(owner->*field)[index];
    const StringTemplate<char> message = "Path entry " + StringTemplate<char>(path.count() - 1) +
                                         " points to an invalid " + partName + " of sub geometry '" +
                                         owner->name + "'";
    VESTREL_FATAL(message.c_str());
    return nullptr;
}

} // namespace Detail

template <typename Def>
typename Geometry<Def>::Wheel* Geometry<Def>::lookupWheel(const StringTemplate<char>& name) const
{
    return Detail::lookupPart<Def, Wheel>(*this, wheelTable, name, &Object::wheel_field, "wheel");
}

template <typename Def>
typename Geometry<Def>::Accelerator* Geometry<Def>::lookupAccelerator(const StringTemplate<char>& name) const
{
    return Detail::lookupPart<Def, Accelerator>(*this, acceleratorTable, name, &Object::accelerator_field,
                                                "accelerator");
}

namespace Detail {

inline void enter(NameTable& table, const StringTemplate<char>& name,
                  const BasicBuffer<unsigned, Strategy::Primitive>& path)
{
    // The path is copied, as the caller goes on changing its buffer. A name met again gets the
    // later path, so among parts of one name the last one walked is the one found.
    table.find(name, true)->value().assign(path);
}

// Needs a path that is not empty, as the index of the last entry would wrap otherwise. Each append
// in the remap walk is paired with one call of this.
inline void pop(BasicBuffer<unsigned, Strategy::Primitive>& path)
{
    path.erase(path.count() - 1);
}

} // namespace Detail

// On entry the path leads to this object, and on return it is the same again. Wheel 1 of the
// object at {0, 3} is entered as {0, 3, 1}.
template <typename Def>
void SubGeometryA<Def>::remap(BasicBuffer<unsigned, Strategy::Primitive>& path, Geometry<Def>& geometry,
                              int flags)
{
    if (flags & (RemapParts | RemapObjects))
        Detail::enter(geometry.objectTable, name, path);
    // The wheels are also walked when only animators are wanted, because the animators of a wheel
    // are entered under the wheel's name and path.
    if (flags & (RemapParts | RemapAnimators | RemapWheels)) {
        for (unsigned w = 0; w < wheel_field.count(); ++w) {
            const TWheel<Def>& wheel = wheel_field[w];
            path.append(w);
            if (flags & (RemapParts | RemapWheels))
                Detail::enter(geometry.wheelTable, wheel.name, path);
            if (flags & RemapAnimators) {
                // A last entry of 1 stands for the suspension animator and 2 for the rotation
                // animator. Wheel 4 of top object 0, named "w" with a suspension animator "up",
                // gives "w.up" with the path {0, 4, 1}.
                path.append(1);
                Detail::enter(geometry.animatorTable, wheel.name + "." + wheel.suspensionAnimator.name, path);
                Detail::pop(path);
                path.append(2);
                Detail::enter(geometry.animatorTable, wheel.name + "." + wheel.rotationAnimator.name, path);
                Detail::pop(path);
            }
            Detail::pop(path);
        }
    }
    if (flags & (RemapParts | RemapAccelerators)) {
        for (unsigned a = 0; a < accelerator_field.count(); ++a) {
            path.append(a);
            Detail::enter(geometry.acceleratorTable, accelerator_field[a].name, path);
            Detail::pop(path);
        }
    }
    for (unsigned c = 0; c < child_field.count(); ++c) {
        path.append(c);
        child_field[c].remap(path, geometry, flags);
        Detail::pop(path);
    }
}

// The conditions that select a table here must agree with those under which the object walk fills
// it. A table filled without being selected would keep names of parts that are gone, and a failure
// could not restore it. RemapParts does not include the animator table.
template <typename Def> void Geometry<Def>::remap(int flags)
{
    // The selected tables are filled anew while the old ones wait aside: a failed allocation puts the old
    // ones back whole, so no table is ever left half filled and no link is made through one.
    NameTable* const selected[] = {flags & (RemapParts | RemapObjects) ? &objectTable : nullptr,
                                   flags & (RemapParts | RemapAccelerators) ? &acceleratorTable : nullptr,
                                   flags & RemapAnimators ? &animatorTable : nullptr,
                                   flags & (RemapParts | RemapWheels) ? &wheelTable : nullptr};
    NameTable aside[std::size(selected)];
    const auto exchange = [&] {
        for (std::size_t i = 0; i < std::size(selected); ++i)
            if (selected[i])
                selected[i]->exchange(aside[i]);
    };
    // The tables set aside start empty, so this first exchange empties the selected ones and keeps
    // their old contents.
    exchange();
    try {
        Buffer<unsigned, 4, Strategy::Primitive> path;
        for (unsigned i = 0; i < object_field.count(); ++i) {
            path.append(i);
            object_field[i].remap(path, *this, flags);
            Detail::pop(path);
            // An entry left over here would become the front of the next object's path and lead
            // every name below it astray.
            if (!path.isEmpty())
                VESTREL_FATAL("[path.isEmpty()] evaluates to false");
        }
        // The geometry's own animators have a path of one index, while those of wheels have at
        // least three entries, so the length tells the two kinds apart.
        if (flags & RemapAnimators) {
            for (unsigned i = 0; i < animator_field.count(); ++i) {
                path.append(i);
                Detail::enter(animatorTable, animator_field[i].name, path);
                Detail::pop(path);
                if (!path.isEmpty())
                    VESTREL_FATAL("[path.isEmpty()] evaluates to false");
            }
        }
    } catch (...) {
        // The same exchange run again restores the old tables, and the partly filled ones are
        // destroyed with the local array.
        exchange();
        throw;
    }
    // RemapParts has renewed the object, accelerator and wheel tables, which are the three that
    // linking reads. The call lies outside the try block, so a failure in it leaves the new and
    // complete tables in place.
    if (flags & RemapParts)
        linkParts();
}

// ---- links --------------------------------------------------------------------------------------

namespace Detail {

// Keeps the traces that have a target, in their order; the others are dropped for good.
template <typename Trace, typename S> void dropUnlinked(Array<Trace, S>& traces)
{
    // Counting first gives the exact size for the new array: five traces of which two have no
    // target leave three. When all are linked, or there are none, nothing is allocated.
    unsigned linked = 0;
    for (const Trace& trace : traces)
        linked += trace.target != nullptr ? 1 : 0;
    if (linked == traces.count())
        return;
    Array<Trace, S> kept(linked);
    unsigned k = 0;
    for (const Trace& trace : traces) {
        if (trace.target != nullptr)
            kept[k++] = trace;
    }
    // The remaining traces now lie in another array, so addresses of traces taken before this are
    // no longer valid.
    traces.adoptData(kept);
}

} // namespace Detail

// The tables must match the present arrays when this runs. A name missing from them costs the
// trace, and a later link cannot bring it back, so linking against stale tables loses animation
// data.
template <typename Def> void AnimatorA<Def>::link(Geometry<Def>& geometry)
{
    for (ObjectTrace& trace : objectTraces)
        trace.target = geometry.lookupObject(trace.name);
    for (AcceleratorTrace& trace : acceleratorTraces)
        trace.target = geometry.lookupAccelerator(trace.name);
    for (WheelTrace& trace : wheelTraces)
        trace.target = geometry.lookupWheel(trace.name);
    Detail::dropUnlinked(objectTraces);
    Detail::dropUnlinked(acceleratorTraces);
    Detail::dropUnlinked(wheelTraces);
}

// Construct members are treated differently from traces: one whose wheel is not found stays in its
// list with a null wheel and its name, so a later link can still succeed.
template <typename Def> void SubGeometryA<Def>::link(Geometry<Def>& geometry)
{
    activeWorldSystem = &worldSystem;
    for (TWheel<Def>& wheel : wheel_field) {
        wheel.rotationAnimator.link(geometry);
        wheel.suspensionAnimator.link(geometry);
    }
    for (Tracks<Def>& construct : construct_field) {
        for (typename Tracks<Def>::Member& member : construct.members)
            member.wheel = geometry.lookupWheel(member.name);
    }
    for (SubGeometryA& child : child_field)
        child.link(geometry);
}

// Sets the owners, which link leaves alone, and links the wheel animators; construct members and
// activeWorldSystem are not touched. Owners are plain addresses, so the objects must already be in
// their final place.
template <typename Def> void SubGeometryA<Def>::linkOwners(Geometry<Def>& geometry)
{
    for (TAccelerator<Def>& accelerator : accelerator_field)
        accelerator.owner = this;
    for (TWheel<Def>& wheel : wheel_field) {
        wheel.owner = this;
        wheel.rotationAnimator.link(geometry);
        wheel.suspensionAnimator.link(geometry);
    }
    for (Tracks<Def>& construct : construct_field)
        construct.owner = this;
    for (SubGeometryA& child : child_field)
        child.linkOwners(geometry);
}

// A render object whose name is not found stays with a null target. The file loader drops such
// objects, while saving writes their stored targetName.
template <typename Def> void MaterialA<Def>::linkRenderObjects(Geometry<Def>& geometry)
{
    for (RenderObjectA<Def>& renderObject : object_field)
        renderObject.target = geometry.lookupObject(renderObject.targetName);
}

// Looks every link up afresh from the stored names, so a part renamed since then is found only if
// refreshNames and a remap came first. Traces without a match are removed on the way.
template <typename Def> void Geometry<Def>::linkParts()
{
    for (AnimatorA<Def>& animator : animator_field)
        animator.link(*this);
    for (Object& object : object_field)
        object.link(*this);
    for (MaterialA<Def>& material : material_field) {
        material.linkRenderObjects(*this);
        // A geometry that draws from a shared pool keeps the links the pool's owner made.
        if (textureSource == &localTextures) {
            for (TLayer& layer : material.info.layer_field)
                layer.texture = localTextures.find(layer.textureName);
        }
    }
}

namespace Detail {

// This is the reverse of linking: the name is taken from the part the pointer leads to. A trace
// without a target keeps its stored name, the only thing it can still be linked by.
template <typename Def> void refreshTraceNames(AnimatorA<Def>& animator)
{
    for (auto& trace : animator.objectTraces) {
        if (trace.target != nullptr)
            trace.name = trace.target->name;
    }
    for (auto& trace : animator.acceleratorTraces) {
        if (trace.target != nullptr)
            trace.name = trace.target->name;
    }
    for (auto& trace : animator.wheelTraces) {
        if (trace.target != nullptr)
            trace.name = trace.target->name;
    }
}

// Covers what hangs on the object tree, namely the traces of wheel animators and the members of
// constructs.
template <typename Def> void refreshObjectNames(SubGeometryA<Def>& object)
{
    for (TWheel<Def>& wheel : object.wheel_field) {
        refreshTraceNames(wheel.rotationAnimator);
        refreshTraceNames(wheel.suspensionAnimator);
    }
    for (Tracks<Def>& construct : object.construct_field) {
        for (auto& member : construct.members) {
            if (member.wheel != nullptr)
                member.name = member.wheel->name;
        }
    }
    for (SubGeometryA<Def>& child : object.child_field)
        refreshObjectNames(child);
}

} // namespace Detail

// Meant for the time after parts were renamed and while the links still hold: the stored names
// follow the parts, so a later link by name finds them. The look-up tables are not changed and
// need a remap of their own.
template <typename Def> void Geometry<Def>::refreshNames()
{
    for (AnimatorA<Def>& animator : animator_field)
        Detail::refreshTraceNames(animator);
    for (Object& object : object_field)
        Detail::refreshObjectNames(object);
    for (MaterialA<Def>& material : material_field) {
        for (RenderObjectA<Def>& renderObject : material.object_field) {
            if (renderObject.target != nullptr)
                renderObject.targetName = renderObject.target->name;
        }
        for (TLayer& layer : material.info.layer_field) {
            if (layer.texture != nullptr)
                layer.textureName = layer.texture->name;
        }
    }
}

namespace Detail {

// The traces stay in their arrays with their names, and only the addresses go. This differs from
// link, which removes a trace without a target.
template <typename Def> void unlinkTraces(AnimatorA<Def>& animator) noexcept
{
    for (auto& trace : animator.objectTraces)
        trace.target = nullptr;
    for (auto& trace : animator.acceleratorTraces)
        trace.target = nullptr;
    for (auto& trace : animator.wheelTraces)
        trace.target = nullptr;
}

template <typename Def> void unlinkObject(SubGeometryA<Def>& object) noexcept
{
    for (TWheel<Def>& wheel : object.wheel_field) {
        unlinkTraces(wheel.rotationAnimator);
        unlinkTraces(wheel.suspensionAnimator);
    }
    for (Tracks<Def>& construct : object.construct_field)
        for (auto& member : construct.members)
            member.wheel = nullptr;
    for (SubGeometryA<Def>& child : object.child_field)
        unlinkObject(child);
}

} // namespace Detail

// Names remain, so linkParts can restore these links. If parts were renamed, refreshNames has to
// run before this, as it needs the pointers. Owners, layer textures and the name tables are not
// touched.
template <typename Def> void Geometry<Def>::unlinkParts() noexcept
{
    for (AnimatorA<Def>& animator : animator_field)
        Detail::unlinkTraces(animator);
    for (Object& object : object_field)
        Detail::unlinkObject(object);
    for (MaterialA<Def>& material : material_field)
        for (RenderObjectA<Def>& renderObject : material.object_field)
            renderObject.target = nullptr;
}

// Only the pointers return to the geometry's own matrices; the numbers in them stay as they were
// last computed.
template <typename Def> void Geometry<Def>::relinkSystems()
{
    activeRootSystem = &rootSystem;
    for (Object& object : object_field)
        object.relinkSystems();
}

template <typename Def> void Geometry<Def>::resetSystems()
{
    // The root comes first because the world matrices below are built from it. With an identity
    // root, the world matrix of a top object equals its own meta.system.
    rootSystem.loadIdentity();
    for (Object& object : object_field) {
        object.relinkSystems();
        object.updateWorldSystems(rootSystem.matrix);
    }
}

} // namespace CGS
