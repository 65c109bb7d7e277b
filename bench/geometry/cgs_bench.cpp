// Rebuilding the name tables and relinking a geometry of 100,000 objects (remap(-1), which ends in
// linkParts), against the same table rebuild and look-ups done with std::unordered_map; and the
// integrity check, whose links are found through a sorted index of the part arrays, against finding
// each link by walking the object tree.
#include "compare.h"
#include "geometry/cgs.h"

#include <benchmark/benchmark.h>

#include <string>
#include <unordered_map>
#include <vector>

namespace {

using Geometry = CGS::Geometry<CGS::StdDef>;
using Object = CGS::SubGeometryA<CGS::StdDef>;

// Builds a large synthetic geometry whose parts refer to each other by name, then times the
// geometry's own linking and checking against plain references. ReferenceLinker stores for each
// name the path of indices that leads to the part, and resolves a name by looking up its path and
// walking it down the tree. The linking benchmark rebuilds the tables on both sides in every run,
// while the integrity benchmark links once and then only checks the targets.
constexpr unsigned topLevelObjects = 10000;
constexpr unsigned childrenPerObject = 9;

StringTemplate<char> numbered(const char* prefix, unsigned number)
{
    return StringTemplate<char>(prefix) + StringTemplate<char>(number);
}

// Top-level objects (10,000 unless given) with 9 children each, a wheel and an accelerator per top-level
// object, one render object per object and an animator tracing every tenth object, wheel and accelerator.
void buildLargeGeometry(Geometry& geometry, unsigned topLevelCount = topLevelObjects)
{
    geometry.object_field.setSize(topLevelCount);
    geometry.material_field.setSize(1);
    auto& renderObjects = geometry.material_field[0].object_field;
    // One render object for each object at either level: 10,000 * 10 = 100,000 by default.
    renderObjects.setSize(topLevelCount * (childrenPerObject + 1));
    geometry.animator_field.setSize(1);
    auto& animator = geometry.animator_field[0];
    animator.name = "drive";
    animator.objectTraces.setSize(topLevelCount);
    // The count has to be a multiple of ten. Otherwise the last i divisible by ten would index one
    // past these arrays in the loop below.
    animator.wheelTraces.setSize(topLevelCount / 10);
    animator.acceleratorTraces.setSize(topLevelCount / 10);
    // Numbers run on through parent and children, so top-level object i gets i * 10 and its
    // children the nine numbers after it. Object 3 is "object30" and its children are "object31"
    // to "object39".
    unsigned objectNumber = 0;
    for (unsigned i = 0; i < topLevelCount; ++i) {
        Object& object = geometry.object_field[i];
        object.name = numbered("object", objectNumber);
        renderObjects[objectNumber++].targetName = object.name;
        object.wheel_field.setSize(1);
        object.wheel_field[0].name = numbered("wheel", i);
        // These two names are the same in every wheel, so the animators are told apart only
        // together with the wheel's name.
        object.wheel_field[0].suspensionAnimator.name = "suspension";
        object.wheel_field[0].rotationAnimator.name = "rotation";
        object.accelerator_field.setSize(1);
        object.accelerator_field[0].name = numbered("thruster", i);
        object.child_field.setSize(childrenPerObject);
        for (Object& child : object.child_field) {
            child.name = numbered("object", objectNumber);
            renderObjects[objectNumber++].targetName = child.name;
        }
        // Number i * 10 belongs to top-level object i itself, so these traces refer to top-level
        // objects and not to children.
        animator.objectTraces[i].name = numbered("object", i * 10);
        if (i % 10 == 0) {
            // Every tenth wheel and accelerator is traced: i = 20 fills entry 2 with "wheel20" and
            // "thruster20".
            animator.wheelTraces[i / 10].name = numbered("wheel", i);
            animator.acceleratorTraces[i / 10].name = numbered("thruster", i);
        }
    }
}

using Table = std::unordered_map<std::string, std::vector<unsigned>>;

std::string keyOf(const StringTemplate<char>& name)
{
    return std::string(name.c_str(), name.length());
}

// The same work as remap(-1): four tables rebuilt in the same order, then every name looked up and its
// path walked down the tree.
struct ReferenceLinker
{
    Table objects, wheels, accelerators, animators;

    // On entry the path leads to this object, and each push below is matched by a pop, so the
    // caller gets it back unchanged. The tables store copies of it. A name met twice keeps the
    // path entered last.
    void enterObject(const Object& object, std::vector<unsigned>& path)
    {
        objects[keyOf(object.name)] = path;
        for (unsigned w = 0; w < object.wheel_field.count(); ++w) {
            const auto& wheel = object.wheel_field[w];
            path.push_back(w);
            wheels[keyOf(wheel.name)] = path;
            // A further index marks which of the wheel's animators is meant, 1 for suspension and
            // 2 for rotation. For wheel 0 of top-level object 7, "wheel7" maps to {7, 0} and
            // "wheel7.suspension" to {7, 0, 1}.
            path.push_back(1);
            animators[keyOf(wheel.name) + "." + keyOf(wheel.suspensionAnimator.name)] = path;
            path.back() = 2;
            animators[keyOf(wheel.name) + "." + keyOf(wheel.rotationAnimator.name)] = path;
            path.pop_back();
            path.pop_back();
        }
        for (unsigned a = 0; a < object.accelerator_field.count(); ++a) {
            path.push_back(a);
            accelerators[keyOf(object.accelerator_field[a].name)] = path;
            path.pop_back();
        }
        // Depth first: the child's index is added to the path, so the first child of top-level
        // object 3 is entered as {3, 0}.
        for (unsigned c = 0; c < object.child_field.count(); ++c) {
            path.push_back(c);
            enterObject(object.child_field[c], path);
            path.pop_back();
        }
    }

    // The first index picks a top-level object and the following ones pick children, so the path
    // may not be empty. The length lets a caller stop before a last index that does not name an
    // object.
    const Object* walk(const Geometry& geometry, const std::vector<unsigned>& path, size_t length) const
    {
        const Object* object = &geometry.object_field[path[0]];
        for (size_t k = 1; k < length; ++k)
            object = &object->child_field[path[k]];
        return object;
    }

    const void* findObject(const Geometry& geometry, const StringTemplate<char>& name) const
    {
        const auto found = objects.find(keyOf(name));
        // The whole path consists of object indices here, so it is walked to its end. An unknown
        // name gives null, which adds 0 to the checksum.
        return found == objects.end() ? nullptr : walk(geometry, found->second, found->second.size());
    }

    const void* findWheel(const Geometry& geometry, const StringTemplate<char>& name) const
    {
        const auto found = wheels.find(keyOf(name));
        if (found == wheels.end())
            return nullptr;
        // The last index counts wheels within their owner, so the walk stops one short and that
        // index is applied to the owner's wheels.
        const Object* owner = walk(geometry, found->second, found->second.size() - 1);
        return &owner->wheel_field[found->second.back()];
    }

    const void* findAccelerator(const Geometry& geometry, const StringTemplate<char>& name) const
    {
        const auto found = accelerators.find(keyOf(name));
        if (found == accelerators.end())
            return nullptr;
        // As for wheels, all but the last index lead to the owner, and the last one picks the
        // accelerator.
        const Object* owner = walk(geometry, found->second, found->second.size() - 1);
        return &owner->accelerator_field[found->second.back()];
    }

    // Returns a checksum of the found addresses so the look-ups cannot be dropped.
    std::uintptr_t run(const Geometry& geometry)
    {
        // The tables are members and survive from run to run, so they are emptied to make each run
        // a full rebuild.
        objects.clear();
        wheels.clear();
        accelerators.clear();
        animators.clear();
        std::vector<unsigned> path;
        for (unsigned i = 0; i < geometry.object_field.count(); ++i) {
            // Resets the path to the single top-level index before descending.
            path.assign(1, i);
            enterObject(geometry.object_field[i], path);
        }
        // An animator of the geometry itself has a path of one index and is entered under its
        // plain name, without a wheel's prefix.
        for (unsigned i = 0; i < geometry.animator_field.count(); ++i)
            animators[keyOf(geometry.animator_field[i].name)] = {i};
        std::uintptr_t sum = 0;
        for (const auto& animator : geometry.animator_field) {
            for (const auto& trace : animator.objectTraces)
                sum += reinterpret_cast<std::uintptr_t>(findObject(geometry, trace.name));
            for (const auto& trace : animator.acceleratorTraces)
                sum += reinterpret_cast<std::uintptr_t>(findAccelerator(geometry, trace.name));
            for (const auto& trace : animator.wheelTraces)
                sum += reinterpret_cast<std::uintptr_t>(findWheel(geometry, trace.name));
        }
        for (const auto& material : geometry.material_field) {
            for (const auto& renderObject : material.object_field)
                sum += reinterpret_cast<std::uintptr_t>(findObject(geometry, renderObject.targetName));
        }
        return sum;
    }
};

// One geometry serves both sides. The reference only reads its names and structure and keeps its
// results in its own tables, so it leaves the links made by remap alone.
void remapAndLinkAgainstUnorderedMap(benchmark::State& state)
{
    Geometry geometry;
    buildLargeGeometry(geometry);
    ReferenceLinker reference;
    compareRunsSideBySide(
        state,
        [&] {
            geometry.remap(-1);
            // Reading one linked target makes the outcome of remap count as used.
            benchmark::DoNotOptimize(geometry.material_field[0].object_field[0].target);
        },
        [&] { benchmark::DoNotOptimize(reference.run(geometry)); });
    state.counters["objects"] = topLevelObjects * (childrenPerObject + 1);
}
BENCHMARK(remapAndLinkAgainstUnorderedMap)->Unit(benchmark::kMillisecond);

// 10,000 objects: the tree walk per link grows with links x objects.
void integrityCheckAgainstTreeWalk(benchmark::State& state)
{
    Geometry geometry;
    buildLargeGeometry(geometry, 1000);
    // Both sides examine the targets, so the names have to be resolved into links before the
    // comparison starts.
    geometry.remap(-1);
    compareRunsSideBySide(
        state, [&] { benchmark::DoNotOptimize(geometry.checkIntegrity()); },
        [&] {
            bool linked = true;
            for (const auto& renderObject : geometry.material_field[0].object_field)
                linked = geometry.ownsObject(renderObject.target) && linked;
            for (const auto& trace : geometry.animator_field[0].objectTraces)
                linked = geometry.ownsObject(trace.target) && linked;
            benchmark::DoNotOptimize(linked);
        });
}
BENCHMARK(integrityCheckAgainstTreeWalk)->Unit(benchmark::kMillisecond);

} // namespace
