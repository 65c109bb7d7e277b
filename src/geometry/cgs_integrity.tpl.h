// Template definitions of the integrity checks: every link of a geometry must point into its own
// tree, every render object's indices must fit its vertices, and every mesh must be valid. The
// findings are collected as report texts; the editor turns a failed check into a fatal report. Names
// are shown with their bytes escaped, as a file may give them any.
#pragma once

#include "geometry/cgs.tpl.h"
#include "string/quoted_bytes.h"

#include <algorithm>
#include <cstdint>

namespace CGS {

namespace Detail {

// The address ranges of every object, wheel and accelerator array of a geometry, sorted, so that a
// check finds whether a link points into the tree by binary search instead of walking the whole tree
// for every render object and trace.
template <typename Def> class PartIndex
{
public:
    // Takes a snapshot of raw addresses, so the index is valid only while no array of the geometry
    // grows, moves or is freed. Build it after the last change to the tree and drop it before the
    // next one.
    explicit PartIndex(const Geometry<Def>& geometry)
    {
        // The top-level object array belongs to the geometry itself, so it is added here;
        // addSubtree covers only the arrays that an object owns.
        add(objects, geometry.object_field);
        for (const SubGeometryA<Def>& object : geometry.object_field)
            addSubtree(object);
        // holds() searches by binary search, so sorting must come after the last add().
        for (Ranges* ranges : {&objects, &wheels, &accelerators})
            std::sort(ranges->begin(), ranges->end(),
                      [](const Range& a, const Range& b) { return a.begin < b.begin; });
    }

    bool holdsObject(const SubGeometryA<Def>* object) const { return holds(objects, object); }
    bool holdsWheel(const TWheel<Def>* wheel) const { return holds(wheels, wheel); }
    bool holdsAccelerator(const TAccelerator<Def>* accelerator) const
    {
        return holds(accelerators, accelerator);
    }

private:
    // A half-open span of bytes: begin is the first element's address, end lies one past the last
    // element.
    struct Range
    {
        std::uintptr_t begin, end;
    };
    using Ranges = Buffer<Range, 16, Strategy::Primitive>;

    template <typename T, typename S> static void add(Ranges& ranges, const Array<T, S>& array)
    {
        // An empty array has no element a link could point to, so it adds no range.
        if (!array.isEmpty()) {
            const std::uintptr_t begin = reinterpret_cast<std::uintptr_t>(array.data());
            ranges.append(Range{begin, begin + std::uintptr_t{array.count()} * sizeof(T)});
        }
    }
    void addSubtree(const SubGeometryA<Def>& object)
    {
        add(objects, object.child_field);
        add(wheels, object.wheel_field);
        add(accelerators, object.accelerator_field);
        for (const SubGeometryA<Def>& child : object.child_field)
            addSubtree(child);
    }
    // Accepts an address inside one of the ranges and rejects null, so an unset link counts as
    // broken.
    static bool holds(const Ranges& ranges, const void* part)
    {
        if (part == nullptr)
            return false;
        const std::uintptr_t address = reinterpret_cast<std::uintptr_t>(part);
        // Arrays never overlap, so only the last range that begins at or before the address can hold it.
        const Range* after =
            std::upper_bound(ranges.begin(), ranges.end(), address,
                             [](std::uintptr_t value, const Range& range) { return value < range.begin; });
        // With ranges 100-200 and 300-400, address 250 finds the second as the first later one,
        // steps back to 100-200 and fails, as 250 is not below 200. An address before the first
        // range has nothing to step back to.
        return after != ranges.begin() && address < (after - 1)->end;
    }

    // Kept apart by type, so a wheel link that lands in an object array is still reported.
    Ranges objects, wheels, accelerators;
};

} // namespace Detail

// Builds an index for this one call. A caller with several animators to check should build one
// index and use the other overload.
template <typename Def> bool AnimatorA<Def>::verifyTargets(const Geometry<Def>& geometry) const
{
    return verifyTargets(Detail::PartIndex<Def>(geometry));
}

// Stops at the first trace whose target lies outside the tree or is null. An animator without
// traces passes.
template <typename Def> bool AnimatorA<Def>::verifyTargets(const Detail::PartIndex<Def>& parts) const
{
    for (const ObjectTrace& trace : objectTraces) {
        if (!parts.holdsObject(trace.target))
            return false;
    }
    for (const AcceleratorTrace& trace : acceleratorTraces) {
        if (!parts.holdsAccelerator(trace.target))
            return false;
    }
    for (const WheelTrace& trace : wheelTraces) {
        if (!parts.holdsWheel(trace.target))
            return false;
    }
    return true;
}

template <typename Def>
bool SubGeometryA<Def>::checkIntegrity(const Geometry<Def>& geometry,
                                       const StringTemplate<char>& parentPath) const
{
    return checkIntegrity(Detail::PartIndex<Def>(geometry), parentPath);
}

// Collects every finding of this object and its subtree instead of stopping at the first. The
// result is true only if nothing was appended, and the text is left in objectReport either way.
template <typename Def>
bool SubGeometryA<Def>::checkIntegrity(const Detail::PartIndex<Def>& parts,
                                       const StringTemplate<char>& parentPath) const
{
    using String = StringTemplate<char>;
    // Top-level objects get an empty parent path, so a child "door" of "body" is reported as
    // "/body/door".
    const String path = parentPath + "/" + escapedBytes(name);
    // Children overwrite the process-wide object report, so this object's findings gather here.
    String report = "obj_err:";
    // The length of the bare heading, here 8, serves as the mark for "no findings"; any appended
    // text makes the report longer.
    const unsigned plainLength = report.length();

    // The error text is asked of the Hull class, not of the failed hull, so it is read before
    // another hull is checked.
    if (!hull.valid())
        report += "\nhull-error in " + path + ": " + Hull::errorStr();
    for (unsigned k = 0; k < vs_hull_field.count(); ++k) {
        if (!vs_hull_field[k].valid())
            report += "\nvs_hull(" + String(k) + ")-error in " + path + ": " + Hull::errorStr();
    }
    for (unsigned k = 0; k < accelerator_field.count(); ++k) {
        // The owner link must be the address of the very object whose array holds the element; an
        // equal copy elsewhere does not count.
        if (accelerator_field[k].owner != this)
            report += "\ndomain link of accelerator " + String(k) + " of " + path + " is broken";
    }
    for (unsigned k = 0; k < wheel_field.count(); ++k) {
        const TWheel<Def>& wheel = wheel_field[k];
        if (wheel.owner != this)
            report += "\ndomain link of wheel " + String(k) + " of " + path + " is broken";
        // Both animators are tested separately, so a wheel can add two lines. Their targets may
        // lie anywhere in the geometry, which is why the index of the whole tree is handed down.
        if (!wheel.rotationAnimator.verifyTargets(parts))
            report += "\nrotation-animation of wheel " + String(k) + " (" + escapedBytes(wheel.name) +
                      ") of " + path + " is broken";
        if (!wheel.suspensionAnimator.verifyTargets(parts))
            report += "\nsuspension-animation of wheel " + String(k) + " (" + escapedBytes(wheel.name) +
                      ") of " + path + " is broken";
    }
    for (unsigned q = 0; q < construct_field.count(); ++q) {
        const Tracks<Def>& construct = construct_field[q];
        if (construct.owner != this)
            report += "\ndomain link of construct " + String(q) + " of " + path + " is broken";
        for (unsigned k = 0; k < construct.members.count(); ++k) {
            const auto& member = construct.members[k];
            // The index would accept a wheel from any object of the tree, so construct entries are
            // put to this object instead.
            if (!ownsWheel(member.wheel))
                report += "\nentry " + String(k) + " ('" + escapedBytes(member.name) + "') of construct " +
                          String(q) + " is no member of " + path;
        }
    }
    // The child's text must be copied straight after its call, because the next sibling's check
    // replaces objectReport.
    for (const SubGeometryA& child : child_field) {
        if (!child.checkIntegrity(parts, path))
            report += "\n" + objectReport;
    }
    const bool passed = report.length() == plainLength;
    objectReport = report;
    return passed;
}

template <typename Def> bool Geometry<Def>::checkIntegrity() const
{
    using String = StringTemplate<char>;
    // One index serves every render object, animator and object below, so the tree is walked for
    // it only once.
    const Detail::PartIndex<Def> parts(*this);
    String report = "errors:";
    const unsigned plainLength = report.length();
    for (unsigned i = 0; i < material_field.count(); ++i) {
        const MaterialA<Def>& material = material_field[i];
        for (unsigned j = 0; j < material.object_field.count(); ++j) {
            const RenderObjectA<Def>& renderObject = material.object_field[j];
            // The target must be an element of some object array, at any depth of the tree.
            if (!parts.holdsObject(renderObject.target))
                report += "\ntarget-link of object " + String(j) + " (material " + String(i) + ") is broken";
            // Two triangles and one quad need exactly 3 * 2 + 4 * 1 = 10 indices. The sum is taken
            // in 64 bits so that large counts cannot wrap round to a matching number.
            bool indicesFit = renderObject.indices.count() == 3 * std::uint64_t{renderObject.triangles} +
                                                                  4 * std::uint64_t{renderObject.quads};
            // Valid indices run from 0 to vcnt - 1: with 8 vertices, 7 passes and 8 fails. A wrong
            // index count and an index out of range share the one message below.
            for (unsigned index : renderObject.indices)
                indicesFit = indicesFit && index < renderObject.vpool.vcnt;
            if (!indicesFit)
                report += "\nindices broken in object " + String(j) + " (material " + String(i) + ")";
        }
    }
    for (unsigned i = 0; i < animator_field.count(); ++i) {
        if (!animator_field[i].verifyTargets(parts))
            report += "\nanimator " + String(i) + " is broken";
    }
    for (const Object& object : object_field) {
        if (!object.checkIntegrity(parts, String()))
            report += "\n" + objectReport;
    }
    // Stored on success too, so the report of an earlier failed check does not linger.
    geometryReport = report;
    return report.length() == plainLength;
}

// Returns normally when the check passes. The text handed on is the one checkIntegrity has just
// stored, so the check must run first.
template <typename Def> void Geometry<Def>::verifyIntegrity() const
{
    if (!checkIntegrity())
        VESTREL_FATAL(geometryReport.c_str());
}

} // namespace CGS
