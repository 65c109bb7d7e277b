// Animation playback: the keyframe evaluation of traces and the trace operations the editor runs on
// its animator commands, and the animatable instance, whose sub-instances carry the statuses that
// the animators' traces drive. Playback never changes the geometry's objects, only the instance.
//
// Definitions live in animation.tpl.h; animation.cpp instantiates them for StdDef.
#pragma once

#include "container/array.h"
#include "container/buffer.h"
#include "container/hashtable.h"
#include "geometry/cgs.h"
#include "geometry/instance.h"

#include <memory>

namespace CGS {

// ---- traces -------------------------------------------------------------------------------------

// The N channels of the trace at the time (seconds): the full values of the steps that ended before
// it, plus the Hermite cubic of the step it falls in, (s0 + s1 - 2v) d^3 + (3v - s1 - 2 s0) d^2 + s0 d
// with d the position in the step from 0 to 1. The slopes are derivatives per unit of d. A step of
// zero length counts with its full value once reached.
template <typename T, unsigned N> void evaluate(const TraceA<T, N>& trace, double time, double (&out)[N]);
// Slopes from the rates (value per second) of the steps: the first start and the last end take their
// step's rate, every joint the mean of the rates on both sides. A step of zero length has no rate:
// it counts as 0 at its joints and its own slopes stay 0. The slopes are stored per second although
// evaluate reads them per unit of d (intended: files carry them so).
template <typename T, unsigned N> void updateSlopes(TraceA<T, N>& trace);
// Plays the trace backwards as changes: the step order is reversed and every value and slope negated
// (the two slopes of a step are not exchanged). Begin and end times are rebuilt from the durations,
// from the same start time, so the steps ascend again.
template <typename T, unsigned N> void reverse(TraceA<T, N>& trace);

// The largest end of the last step of any trace of the animator; 0 without steps. The wheel
// animators of objects are separate animators and do not count.
template <typename Def> double getDuration(const AnimatorA<Def>& animator);
// Reverses every trace of the animator.
template <typename Def> void reverse(AnimatorA<Def>& animator);

// ---- animator instances -------------------------------------------------------------------------

// The animated state of one object: a translation added to its base translation and a rotation
// vector (axis direction, length the angle in degrees).
struct TAnimationStatus
{
    double translation[3];
    double rotation[3];
};

// From a part's address to the status that its traces drive.
using StatusMap = PointerTable<TAnimationStatus*>;
// From a wheel's or an accelerator's address to its status doubles.
using ValueStatusMap = PointerTable<double*>;

template <typename Def> struct TSubGeometryAnimator
{
    SubGeometryA<Def>* target = nullptr;
    const typename AnimatorA<Def>::ObjectTrace* trace = nullptr;
    double translation[3] = {};
    double rotation[3] = {};
    TAnimationStatus* out_target = nullptr;
};

template <typename Def> struct TAcceleratorAnimator
{
    TAccelerator<Def>* target = nullptr;
    const typename AnimatorA<Def>::AcceleratorTrace* trace = nullptr;
    double value = 0;
    double* out_target = nullptr;
};

template <typename Def> struct TWheelAnimator
{
    TWheel<Def>* target = nullptr;
    const typename AnimatorA<Def>::WheelTrace* trace = nullptr;
    double value[2] = {}; // acceleration, brake
    double* out_target = nullptr;
};

// Plays one animator at its own time: every trace's target and the status it adds into are resolved
// once by link, so apply only evaluates and adds.
template <typename Def> class AnimatorInstanceA
{
public:
    AnimatorInstanceA() = default;
    AnimatorInstanceA(const AnimatorInstanceA&) = delete;
    AnimatorInstanceA& operator=(const AnimatorInstanceA&) = delete;

    // One entry per trace, in trace order, with its target and zero values; NULL empties the entries.
    void setAnimator(AnimatorA<Def>* played);
    // Every entry's status from the maps. A target absent from its map is a broken invariant; the
    // entry then stays without status and apply skips it.
    void link(const StatusMap& objectStatuses, const ValueStatusMap& valueStatuses);
    // Evaluates every trace at the time and adds the results into the statuses, object traces first,
    // then wheel traces, then accelerator traces; the entries keep the evaluated values.
    void apply();

    AnimatorA<Def>* animator = nullptr;
    double time = 0; // seconds, set by the caller
    Array<TSubGeometryAnimator<Def>, Strategy::Copy> obj_animator_field;
    Array<TAcceleratorAnimator<Def>, Strategy::Copy> acc_animator_field;
    Array<TWheelAnimator<Def>, Strategy::Copy> whl_animator_field;
};

// ---- the animatable instance --------------------------------------------------------------------

template <typename Def> class AnimatableInstance;

// The sub-instance of an animatable instance. Its local system is the base system (the object's own
// local system); the animated local system is the base system moved by the status.
template <typename Def> class AnimatableSubInstanceA : public SubGeometryInstance<Def>
{
public:
    // Target, base system and the wheel animator instances from the object, statuses zero,
    // recursively. Sizes every array before anything points into it.
    void setup(SubGeometryA<Def>& object);
    // Enters the statuses of the subtree into the maps: the object's status, each wheel's status pair
    // and each accelerator's status.
    void registerStatuses(StatusMap& objectStatuses, ValueStatusMap& valueStatuses);
    // Links every wheel animator instance of the subtree.
    void linkAnimators(const StatusMap& objectStatuses, const ValueStatusMap& valueStatuses);
    // Lists the animated parts of the subtree in the instance's flat lists.
    void collect(AnimatableInstance<Def>& instance);
    // Animated local system from the base system and the status, world = parent x animated local,
    // down the subtree. Rotation turns the base axes about the status axis by its angle in the
    // clockwise sense seen from the axis tip (the transposed right-handed rotation).
    void updatePath(const double (&parentWorld)[16]);
    void linkObjects();
    // Base system from the object's local system again; resetWheelAnimators also sets the time of
    // every wheel animator instance to 0. Recursive.
    void restoreFromGeometry(bool resetWheelAnimators);
    // The wheel animator instance of the subtree that plays the animator, depth first.
    AnimatorInstanceA<Def>* findAnimatorInstance(const AnimatorA<Def>* animator);
    // The status pair of the wheel when the wheel belongs to an object of the subtree.
    double* lookupWheelState(const TWheel<Def>* wheel);

    // One per wheel of the object, playing its rotation (suspension) animator.
    Array<AnimatorInstanceA<Def>, Strategy::Adopt> rotationAnimators;
    Array<AnimatorInstanceA<Def>, Strategy::Adopt> suspensionAnimators;
    Array<AnimatableSubInstanceA, Strategy::Adopt> children;
    TAnimationStatus status{};
    double animatedSystem[16];
    // Two per wheel of the object (acceleration, brake).
    Array<double, Strategy::Primitive> wheelStatus;
    // One per accelerator of the object.
    Array<double, Strategy::Primitive> acceleratorStatus;
};

// A placed copy whose objects, wheels and accelerators the geometry's animators move. Each animator
// plays at the time of its own animator instance. Held by shared pointers.
template <typename Def> class AnimatableInstance : public GeometryInstance<Def>
{
public:
    // A new instance (identity system) with setTarget(geometry).
    static std::shared_ptr<AnimatableInstance> create(Geometry<Def>& geometry);

    // Builds the sub-instance tree, the animator instances and the flat lists of what is animated,
    // marks the geometry's animation targets, then updates. Needed again after any edit that adds or
    // removes objects, wheels, accelerators, animators or traces. A geometry linked to this instance
    // stays linked to the rebuilt tree.
    void setTarget(Geometry<Def>& geometry);
    // Evaluates every animator instance at its time and rebuilds every animated and world system.
    void update();
    // The instance system changed: world systems again, without evaluating traces.
    void onSystemChanged() override;
    // As StaticInstance::link.
    void link();
    // Instance system and base systems from the geometry again (after its objects moved), then update.
    void restore();
    // The instance of the top-level animator of that name; NULL for any other name, including the
    // "wheel.animator" names of wheel animators.
    AnimatorInstanceA<Def>* findAnimator(const StringTemplate<char>& name);
    // The instance playing the animator: a top-level animator's by its index, a wheel animator's from
    // the sub-instances; NULL when there is none.
    AnimatorInstanceA<Def>* findAnimatorInstance(const AnimatorA<Def>* animator);
    // The two status doubles (acceleration, brake) of the wheel, or NULL.
    double* lookupWheelState(const TWheel<Def>* wheel);

    // One per top-level animator of the target, in order.
    Array<AnimatorInstanceA<Def>, Strategy::Adopt> animator_field;
    // Flat lists filled by setTarget, so that update neither searches nor walks the tree for them.
    Buffer<AnimatorInstanceA<Def>*, 1024, Strategy::Primitive> wheelAnimators;
    Buffer<AnimatableSubInstanceA<Def>*, 1024, Strategy::Primitive> animatedSubInstances;
    Buffer<double*, 1024, Strategy::Primitive> wheelStatuses;
    Buffer<double*, 1024, Strategy::Primitive> acceleratorStatuses;
    // One per top-level object, in object order.
    Array<AnimatableSubInstanceA<Def>, Strategy::Adopt> subInstances;
};

extern template class AnimatorInstanceA<StdDef>;
extern template class AnimatableSubInstanceA<StdDef>;
extern template class AnimatableInstance<StdDef>;
extern template double getDuration(const AnimatorA<StdDef>&);
extern template void reverse(AnimatorA<StdDef>&);
extern template void evaluate(const AnimatorA<StdDef>::ObjectTrace&, double, double (&)[6]);
extern template void evaluate(const AnimatorA<StdDef>::AcceleratorTrace&, double, double (&)[1]);
extern template void evaluate(const AnimatorA<StdDef>::WheelTrace&, double, double (&)[2]);
extern template void updateSlopes(AnimatorA<StdDef>::ObjectTrace&);
extern template void updateSlopes(AnimatorA<StdDef>::AcceleratorTrace&);
extern template void updateSlopes(AnimatorA<StdDef>::WheelTrace&);
extern template void reverse(AnimatorA<StdDef>::ObjectTrace&);
extern template void reverse(AnimatorA<StdDef>::AcceleratorTrace&);
extern template void reverse(AnimatorA<StdDef>::WheelTrace&);

} // namespace CGS
