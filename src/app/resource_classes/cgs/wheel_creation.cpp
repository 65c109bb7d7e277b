// Wheel creation in a CGS document: "makeWheel" fits a cylinder to an object, makes a top-level wheel
// object with one wheel record, gathers the objects inside the cylinder into it and animates them;
// "alterWheelSuspensionRange" changes the suspension travel of such a wheel afterwards.
#include "app/resource_classes/cgs/cgs_file.h"

#include "app/resource_classes/cgs/wheel_fit.h"
#include "app/resource_classes/cgs/whole_edits.h"
#include "general/parallel_for.h"
#include "math/matrix.h"
#include "math/vector_text.h"
#include "string/convert.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace App {

namespace WheelFit {

namespace {

constexpr float pi = 3.14159265358979f;
// Points per block of a parallel reduction; the blocks, not the threads, cut the range.
constexpr unsigned blockSize = 4096;

// Largest and smallest values of one block, all starting at 0.
struct TExtent
{
    float radial = 0;
    float high = 0;
    float low = 0;
};

struct TMaxima
{
    float m[3] = {};
};

template <typename Block, typename Result>
void reduce(const TPoints& points, std::vector<Result>& partial, Block block)
{
    const unsigned blocks = (points.count + blockSize - 1) / blockSize;
    partial.assign(blocks, Result{});
    System::parallelFor(0, blocks, [&](unsigned b) {
        const unsigned end = std::min(points.count, (b + 1) * blockSize);
        block(b * blockSize, end, partial[b]);
    });
}

float coordinate(const float* first, std::size_t stride, unsigned i)
{
    return *reinterpret_cast<const float*>(reinterpret_cast<const char*>(first) + stride * i);
}

// The coordinate of point i less the centre's.
float offset(const float* first, std::size_t stride, unsigned i, float centre)
{
    return coordinate(first, stride, i) - centre;
}

// Over the points, relative to the centre, the largest squared distances from the three coordinate
// axes through it.
TMaxima axisMaxima(const TPoints& points, const float (&c)[3])
{
    std::vector<TMaxima> partial;
    reduce(points, partial, [&](unsigned begin, unsigned end, TMaxima& out) {
        for (unsigned i = begin; i < end; ++i) {
            const float dx = offset(points.x, points.stride, i, c[0]);
            const float dy = offset(points.y, points.stride, i, c[1]);
            const float dz = offset(points.z, points.stride, i, c[2]);
            const float sx = dx * dx, sy = dy * dy, sz = dz * dz;
            out.m[0] = std::max(out.m[0], sy + sz);
            out.m[1] = std::max(out.m[1], sz + sx);
            out.m[2] = std::max(out.m[2], sy + sx);
        }
    });
    TMaxima result;
    for (const TMaxima& block : partial)
        for (unsigned k = 0; k < 3; ++k)
            result.m[k] = std::max(result.m[k], block.m[k]);
    return result;
}

// The largest squared distance from the axis u through the centre and the extremes along it.
TExtent extent(const TPoints& points, const float (&c)[3], const float (&u)[3])
{
    std::vector<TExtent> partial;
    reduce(points, partial, [&](unsigned begin, unsigned end, TExtent& out) {
        for (unsigned i = begin; i < end; ++i) {
            const float dx = offset(points.x, points.stride, i, c[0]);
            const float dy = offset(points.y, points.stride, i, c[1]);
            const float dz = offset(points.z, points.stride, i, c[2]);
            const float cx = u[1] * dz - u[2] * dy;
            const float cy = u[2] * dx - u[0] * dz;
            const float cz = u[0] * dy - u[1] * dx;
            const float radial = cx * cx + cy * cy + cz * cz;
            const float t = u[0] * dx + u[1] * dy + u[2] * dz;
            out.radial = std::max(out.radial, radial);
            out.high = std::max(out.high, t);
            out.low = std::min(out.low, t);
        }
    });
    TExtent result;
    for (const TExtent& block : partial) {
        result.radial = std::max(result.radial, block.radial);
        result.high = std::max(result.high, block.high);
        result.low = std::min(result.low, block.low);
    }
    return result;
}

} // namespace

TCylinder fit(const TPoints& points, const float (&centre)[3])
{
    float low[3], high[3];
    for (unsigned k = 0; k < 3; ++k)
        low[k] = high[k] = points.count ? coordinate((&points.x)[k], points.stride, 0) : 0.f;
    for (unsigned i = 1; i < points.count; ++i)
        for (unsigned k = 0; k < 3; ++k) {
            const float value = coordinate((&points.x)[k], points.stride, i);
            low[k] = std::min(low[k], value);
            high[k] = std::max(high[k], value);
        }
    const TMaxima maxima = axisMaxima(points, centre);
    float volume[3];
    for (unsigned k = 0; k < 3; ++k)
        volume[k] = (high[k] - low[k]) * maxima.m[k] * pi;
    TCylinder result;
    unsigned k = 0;
    if (volume[1] <= volume[0])
        k = 1;
    if (volume[2] <= volume[k])
        k = 2;
    result.principal = k;
    float best = volume[k];
    result.squaredRadius = maxima.m[k];
    result.width = high[k] - low[k];
    result.axis[k] = 1;
    const unsigned k1 = (k + 1) % 3, k2 = (k + 2) % 3;
    for (float step = 0.1f; step > 0.001f; step *= 0.5f)
        for (int i = -1; i <= 1; ++i)
            for (int j = -1; j <= 1; ++j) {
                if (!i && !j)
                    continue;
                float u[3];
                u[k] = result.axis[k];
                u[k1] = result.axis[k1] + step * float(i);
                u[k2] = result.axis[k2] + step * float(j);
                Vec::normalize(u);
                const TExtent candidate = extent(points, centre, u);
                const float candidateVolume = (candidate.high - candidate.low) * candidate.radial * pi;
                if (candidateVolume < best) {
                    best = candidateVolume;
                    result.squaredRadius = candidate.radial;
                    result.width = candidate.high - candidate.low;
                    std::copy_n(u, 3, result.axis);
                }
            }
    return result;
}

} // namespace WheelFit

namespace {

using WheelRecord = CGS::TWheel<CGS::StdDef>;
using ObjectTrace = CGS::AnimatorA<CGS::StdDef>::ObjectTrace;
using ObjectList = Array<CGSFile::Object, Strategy::Adopt>;

bool hasVisualVertices(const CGSFile::Object& object)
{
    return object.vs_hull_field.count() && object.vs_hull_field[0].vertex_field.count();
}

// Whether an object of the tree other than the excepted one bears the name.
bool namesAnotherObject(const ObjectList& list, const StringTemplate<char>& name,
                        const CGSFile::Object& except)
{
    for (const CGSFile::Object& object : list)
        if ((&object != &except && object.name == name) ||
            namesAnotherObject(object.child_field, name, except))
            return true;
    return false;
}

// The cylinder of the gathering in world coordinates.
struct TGatherCylinder
{
    float centre[3];
    float axis[3];
    float radius;
    float width;
};

// Whether every detail-0 visual vertex of the object lies inside the cylinder.
bool liesInside(const CGSFile::Object& object, const TGatherCylinder& cylinder)
{
    float inverse[16];
    Mat::invertSystem(object.worldSystem, inverse);
    float localCentre[3], localAxis[3];
    Mat::transformPoint(cylinder.centre, inverse, localCentre);
    Mat::transformVector(cylinder.axis, inverse, localAxis);
    const float squaredRadius = cylinder.radius * cylinder.radius;
    for (const auto& vertex : object.vs_hull_field[0].vertex_field) {
        float d[3];
        for (unsigned c = 0; c < 3; ++c)
            d[c] = vertex.position[c] - localCentre[c];
        const float t = localAxis[0] * d[0] + localAxis[1] * d[1] + localAxis[2] * d[2];
        float r[3];
        for (unsigned c = 0; c < 3; ++c)
            r[c] = d[c] - t * localAxis[c];
        const float radial = r[0] * r[0] + r[1] * r[1] + r[2] * r[2];
        if (0.95f * std::fabs(t) > 0.5f * cylinder.width || 0.9f * radial > squaredRadius)
            return false;
    }
    return true;
}

// An object the wheel object takes, and the list that holds it.
struct TGathered
{
    CGSFile::Object* object;
    ObjectList* list;
};

// The objects of the list the wheel object takes, in the order it takes them: an object with visual
// vertices goes whole when they all lie inside the cylinder, one without offers its children and stays.
void planGathering(ObjectList& list, const TGatherCylinder& cylinder, std::vector<TGathered>& gathered)
{
    for (CGSFile::Object& object : list)
        if (!hasVisualVertices(object))
            planGathering(object.child_field, cylinder, gathered);
        else if (liesInside(object, cylinder))
            gathered.push_back({&object, &list});
}

bool isGathered(const std::vector<TGathered>& gathered, const CGSFile::Object& object)
{
    return std::any_of(gathered.begin(), gathered.end(),
                       [&](const TGathered& taken) { return taken.object == &object; });
}

// Commits the plans of the lists inside the list's objects, then the list's own: the records of a list
// move only once the lists they hold have their new blocks.
void commitPlans(ObjectList& list, std::vector<AdoptionPlan<CGSFile::Object>>& plans) noexcept
{
    for (CGSFile::Object& object : list)
        commitPlans(object.child_field, plans);
    for (AdoptionPlan<CGSFile::Object>& plan : plans)
        if (plan.target == &list)
            plan.commit();
}

// The trace of the object of that name with a single step from 0 to 1 over the six values, its slopes
// computed.
void fillTrace(ObjectTrace& trace, const StringTemplate<char>& name, const double (&value)[6])
{
    trace.name = name;
    trace.steps.setSize(1);
    CGS::TStep<6>& step = trace.steps[0];
    step = {};
    step.begin = 0;
    step.end = 1;
    std::copy_n(value, 6, step.value);
    trace.updateSlopes();
}

} // namespace

bool CGSFile::isSuspendedByWheel(const Object& holder, const Object& object)
{
    for (const WheelRecord& wheel : holder.wheel_field)
        for (const ObjectTrace& trace : wheel.suspensionAnimator.objectTraces)
            if (trace.target == &object)
                return true;
    for (const Object& child : holder.child_field)
        if (isSuspendedByWheel(child, object))
            return true;
    return false;
}

void CGSFile::makeWheelCall(const StringTemplate<char>& nameArgument,
                            const StringTemplate<char>& extendArgument)
{
    ObjectList* list = nullptr;
    Object* located = objectAt("", list);
    if (!located)
        return;
    Object& object = *located;
    const StringTemplate<char> cut = nameArgument.length() ? nameArgument.subString(0, 8) : "wheel";
    StringTemplate<char> name = cut;
    // The wheel object takes the wheel's name: another object of that name would lose its render
    // objects and traces to it at the next link by name.
    for (unsigned suffix = 1;
         wheel_names.isSet(name) || namesAnotherObject(geometry.object_field, name, object); ++suffix)
        name = cut + StringTemplate<char>(suffix);
    geometry.resetSystems();
    for (const Object& top : geometry.object_field)
        if (isSuspendedByWheel(top, object)) {
            consolePrint("The local geometry appears to already be part of a wheel. Aborting");
            return;
        }
    Math::TBox<float> box;
    if (!object.getBoundingBox(box) || !hasVisualVertices(object)) {
        consolePrint("The local geometry contains no visual structure");
        return;
    }
    const float centre[3] = {(box.min.x + box.max.x) * 0.5f, (box.min.y + box.max.y) * 0.5f,
                             (box.min.z + box.max.z) * 0.5f};
    const auto& vertices = object.vs_hull_field[0].vertex_field;
    const WheelFit::TPoints points{vertices[0].position, vertices[0].position + 1, vertices[0].position + 2,
                                   sizeof(vertices[0]), vertices.count()};
    const WheelFit::TCylinder cylinder = WheelFit::fit(points, centre);
    consolePrint("Creating wheel along " + StringTemplate<char>(char('X' + cylinder.principal)) +
                 " axis. Fine tuning");
    consolePrint(" Final axis is " +
                 Vec::toString(Math::TVec3<float>{cylinder.axis[0], cylinder.axis[1], cylinder.axis[2]},
                               Vec::TextForm::Compact));

    prepareGeometryChange();
    // Everything the wheel needs is made before any object moves: a command that runs out of memory
    // leaves the objects where they were.
    Object holder;
    holder.wheel_field.setSize(1);
    WheelRecord& wheel = holder.wheel_field[0];
    double centreWorld[3];
    Mat::transformPoint(centre, object.worldSystem, centreWorld);
    std::copy_n(centreWorld, 3, holder.meta.system + 12);
    for (unsigned r = 0; r < 3; ++r)
        wheel.axis[r] = object.worldSystem[r] * cylinder.axis[0] +
                        object.worldSystem[4 + r] * cylinder.axis[1] +
                        object.worldSystem[8 + r] * cylinder.axis[2];
    wheel.radius = std::sqrt(double(cylinder.squaredRadius));
    wheel.width = cylinder.width;
    wheel.grip = 0.99;
    wheel.suspensionStrength = 10;
    wheel.suspensionFriction = 0.5;
    wheel.rotationFriction = 0.2;
    wheel.density = 1.0;
    float extend = 0;
    if (!convert(extendArgument.c_str(), extend) || !std::isfinite(extend)) {
        extend = float(wheel.radius * 0.5);
        consolePrint("No valid contraction extend specified. Contraction automatically set to Radius/2: " +
                     StringTemplate<char>(extend));
    }
    wheel.contraction[1] = extend;
    wheel.name = name;
    holder.name = name;
    wheel.rotationAnimator.name = "rotation";
    wheel.suspensionAnimator.name = "suspension";

    TGatherCylinder gathering;
    for (unsigned c = 0; c < 3; ++c) {
        gathering.centre[c] = float(holder.meta.system[12 + c] + wheel.position[c]);
        gathering.axis[c] = float(wheel.axis[c]);
    }
    gathering.radius = float(wheel.radius) * 1.01f;
    gathering.width = float(wheel.width) * 1.01f;
    std::vector<TGathered> gathered;
    planGathering(geometry.object_field, gathering, gathered);
    // The gathering passes by a tyre whose parent is drawn but lies outside the cylinder.
    if (std::none_of(gathered.begin(), gathered.end(),
                     [&](const TGathered& taken) { return taken.object->ownsObject(&object); }))
        gathered.push_back({&object, list});

    // The new blocks: the wheel object's children, each list that loses objects without them, and the
    // top level with the wheel object at its end.
    AdoptionPlan<Object> children(holder.child_field);
    for (const TGathered& taken : gathered)
        children.take(*taken.object);
    children.allocate();
    std::vector<AdoptionPlan<Object>> plans;
    plans.emplace_back(geometry.object_field);
    for (const TGathered& taken : gathered)
        if (std::none_of(plans.begin(), plans.end(),
                         [&](const AdoptionPlan<Object>& plan) { return plan.target == taken.list; }))
            plans.emplace_back(*taken.list);
    for (AdoptionPlan<Object>& plan : plans) {
        for (Object& kept : *plan.target)
            if (!isGathered(gathered, kept))
                plan.take(kept);
        if (plan.target == &geometry.object_field)
            plan.take(holder);
        plan.allocate();
    }
    const double turn[6] = {
        0, 0, 0, gathering.axis[0] * 360.0, gathering.axis[1] * 360.0, gathering.axis[2] * 360.0};
    const double travel[6] = {wheel.contraction[0], wheel.contraction[1], wheel.contraction[2], 0, 0, 0};
    const unsigned count = unsigned(gathered.size());
    Array<ObjectTrace, Strategy::Adopt> turns(count), travels(count);
    for (unsigned k = 0; k < count; ++k) {
        fillTrace(turns[k], gathered[k].object->name, turn);
        fillTrace(travels[k], gathered[k].object->name, travel);
    }
    wheel.rotationAnimator.objectTraces.adoptData(turns);
    wheel.suspensionAnimator.objectTraces.adoptData(travels);
    wheel_names.set(name);

    // The commit: moves only. Each object the wheel object takes is placed by its world system less the
    // wheel object's translation (the root system is the identity after resetSystems).
    children.commit();
    for (Object& moved : holder.child_field) {
        std::copy_n(moved.worldSystem, 16, moved.meta.system);
        for (unsigned c = 0; c < 3; ++c)
            moved.meta.system[12 + c] -= centreWorld[c];
    }
    holder.meta.system[13] -= extend * 0.5;
    commitPlans(geometry.object_field, plans);
    refreshAfterGeometryChange();
}

void CGSFile::alterWheelSuspensionRangeCall(const StringTemplate<char>& rangeArgument,
                                            const StringTemplate<char>& offsetArgument)
{
    Wheel* entity = executingEntity<Wheel>(this);
    if (!entity)
        return;
    double range = 0, offset = 0;
    if (!convert(rangeArgument.c_str(), range) || !std::isfinite(range)) {
        consolePrint("Failed to convert parameter");
        return;
    }
    if (!convert(offsetArgument.c_str(), offset) || !std::isfinite(offset))
        offset = 0;
    Object& holder = *entity->object;
    if (entity->index >= holder.wheel_field.count())
        return;
    WheelRecord& wheel = holder.wheel_field[entity->index];
    StringTemplate<char> rangeText, offsetText;
    rangeText.setDouble(range);
    offsetText.setDouble(offset);
    // Made before the change, which the line follows whatever memory is left.
    const StringTemplate<char> done =
        "Suspension range changed to " + rangeText + " (offset " + offsetText + ")";
    prepareGeometryChange();
    const double old = wheel.contraction[1];
    wheel.contraction[0] = 0;
    wheel.contraction[1] = range;
    wheel.contraction[2] = 0;
    for (ObjectTrace& trace : wheel.suspensionAnimator.objectTraces) {
        if (!trace.steps.count())
            continue;
        CGS::TStep<6>& step = trace.steps[0];
        step.begin = 0;
        step.end = 1;
        step.value[0] = 0;
        step.value[1] = range;
        step.value[2] = 0;
        trace.updateSlopes();
    }
    holder.meta.system[13] += old * 0.5 - range * 0.5 - offset;
    refreshAfterGeometryChange();
    consolePrintBestEffort(done);
}

} // namespace App
