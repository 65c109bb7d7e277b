// Template definitions of animation playback: trace evaluation and editing operations, animator
// instances, and the animatable instance with its sub-instance tree.
#pragma once

#include "general/assertion.h"
#include "geometry/animation.h"
#include "geometry/instance.tpl.h"
#include "math/matrix.h"

#include <cmath>
#include <cstring>

namespace CGS {

// ---- traces -------------------------------------------------------------------------------------

template <typename T, unsigned N> void evaluate(const TraceA<T, N>& trace, double time, double (&out)[N])
{
    // Cleared before the early returns below, so an empty trace or a time before the first step
    // gives zeros.
    for (unsigned c = 0; c < N; ++c)
        out[c] = 0;
    // The negated comparison also sends a NaN time out here. At exactly the begin of the first
    // step the result is still 0.
    if (trace.steps.isEmpty() || !(time > trace.steps[0].begin))
        return;
    // The steps must ascend in time: the first one that has not ended by the given time ends the
    // walk, and later steps are not looked at.
    for (const TStep<N>& step : trace.steps) {
        // A gap between steps keeps the sum reached so far.
        if (step.begin > time)
            return;
        // The comparison is strict, so a time equal to the end goes to the cubic with d = 1, where
        // the slope terms cancel and exactly the value remains.
        if (time > step.end) {
            // Step values are changes, not positions, so finished steps add up: values 5 and 3
            // leave the channel at 8 after both.
            for (unsigned c = 0; c < N; ++c)
                out[c] += step.value[c];
            continue;
        }
        const double length = step.end - step.begin;
        // The 1 avoids a division by zero for a step without length and yields its full value. For
        // a step from 2 to 4 with value 10 and zero slopes, time 3 gives d = 0.5 and -20 * 0.125 +
        // 30 * 0.25 = 5, half the change.
        const double d = length > 0 ? (time - step.begin) / length : 1;
        for (unsigned c = 0; c < N; ++c) {
            const double s0 = step.slope0[c], s1 = step.slope1[c], v = step.value[c];
            out[c] += (s0 + s1 - 2 * v) * d * d * d + (3 * v - s1 - 2 * s0) * d * d + s0 * d;
        }
        return;
    }
}

namespace Detail {

// The value per second of the step's channel; a step of zero length has none and gives 0.
template <unsigned N> double rate(const TStep<N>& step, unsigned channel)
{
    const double length = step.end - step.begin;
    return length != 0 ? step.value[channel] / length : 0;
}

} // namespace Detail

template <typename T, unsigned N> void updateSlopes(TraceA<T, N>& trace)
{
    // Works in place in one pass: the rates come from values and times only, so slopes already
    // rewritten do not influence the later ones.
    const unsigned count = trace.steps.count();
    for (unsigned i = 0; i < count; ++i) {
        TStep<N>& step = trace.steps[i];
        const bool hasLength = step.end - step.begin != 0;
        for (unsigned c = 0; c < N; ++c) {
            const double own = Detail::rate(step, c);
            // Steps of 2 s with value 4 and 1 s with value 6 have rates 2 and 6. The first step
            // gets slopes 2 and 4, the second 4 and 6, so both sides of the joint agree.
            step.slope0[c] = i > 0 ? (Detail::rate(trace.steps[i - 1], c) + own) * 0.5 : own;
            step.slope1[c] = i + 1 < count ? (own + Detail::rate(trace.steps[i + 1], c)) * 0.5 : own;
            // Overrides what was just computed, because the mean with a neighbour's rate would
            // otherwise leave a slope on a step without duration.
            if (!hasLength)
                step.slope0[c] = step.slope1[c] = 0;
        }
    }
}

template <typename T, unsigned N> void reverse(TraceA<T, N>& trace)
{
    if (trace.steps.isEmpty())
        return;
    // Taken before the reversal, since afterwards steps[0] is the former last step with its late
    // begin time.
    double time = trace.steps[0].begin;
    trace.steps.reverse();
    for (TStep<N>& step : trace.steps) {
        // The length must be read before begin is overwritten. Only lengths survive, so gaps
        // close: steps 0 to 1 and 3 to 5 become 0 to 2 and 2 to 3.
        const double length = step.end - step.begin;
        step.begin = time;
        time += length;
        step.end = time;
        for (unsigned c = 0; c < N; ++c) {
            // With the order reversed as well, changes of +5 then +3 become -3 then -5, which
            // takes back the original movement from its end.
            step.value[c] = -step.value[c];
            step.slope0[c] = -step.slope0[c];
            step.slope1[c] = -step.slope1[c];
        }
    }
}

namespace Detail {

// Raises the running maximum by the ends of one trace array. The duration and found are carried
// from call to call, so several arrays of different trace types share one maximum.
template <typename Trace, typename S>
void extendDuration(const Array<Trace, S>& traces, double& duration, bool& found)
{
    for (const Trace& trace : traces) {
        if (trace.steps.isEmpty())
            continue;
        // Reading only the last step relies on the ascending order of the steps.
        const double end = trace.steps[trace.steps.count() - 1].end;
        // Without found, the initial 0 would win over an end time below 0. The first end is taken
        // whatever its sign.
        if (!found || end > duration)
            duration = end;
        found = true;
    }
}

// Works on any of the trace arrays. The inner call resolves to the overload for a single trace,
// not to the one for an animator.
template <typename Trace, typename S> void reverseAll(Array<Trace, S>& traces)
{
    for (Trace& trace : traces)
        reverse(trace);
}

} // namespace Detail

template <typename Def> double getDuration(const AnimatorA<Def>& animator)
{
    // Stays 0 if no trace has a step. Last ends of 4 and 2.5 in two arrays give 4, whichever array
    // comes first.
    double duration = 0;
    bool found = false;
    Detail::extendDuration(animator.objectTraces, duration, found);
    Detail::extendDuration(animator.acceleratorTraces, duration, found);
    Detail::extendDuration(animator.wheelTraces, duration, found);
    return duration;
}

// Each trace is turned around from its own start time, not about the animator's duration: beside a
// trace from 0 to 5, one from 0 to 2 still plays from 0 to 2.
template <typename Def> void reverse(AnimatorA<Def>& animator)
{
    Detail::reverseAll(animator.objectTraces);
    Detail::reverseAll(animator.acceleratorTraces);
    Detail::reverseAll(animator.wheelTraces);
}

// ---- animator instances -------------------------------------------------------------------------

template <typename Def> void AnimatorInstanceA<Def>::setAnimator(AnimatorA<Def>* played)
{
    // The time is left as it was; only the animator and the entries change here.
    animator = played;
    if (played == nullptr) {
        obj_animator_field.setSize(0);
        acc_animator_field.setSize(0);
        whl_animator_field.setSize(0);
        return;
    }
    // Generic because the three entry types differ in their values but share the names target and
    // trace.
    const auto fill = [](auto& entries, auto& traces) {
        entries.setSize(traces.count());
        for (unsigned i = 0; i < entries.count(); ++i) {
            // Also clears out_target, so a refilled entry drives nothing until link has run again.
            entries[i] = {};
            entries[i].target = traces[i].target;
            // Points into the animator's own trace array. An edit that moves the traces leaves
            // this pointer stale until setAnimator is called again.
            entries[i].trace = &traces[i];
        }
    };
    fill(obj_animator_field, played->objectTraces);
    fill(acc_animator_field, played->acceleratorTraces);
    fill(whl_animator_field, played->wheelTraces);
}

template <typename Def>
void AnimatorInstanceA<Def>::link(const StatusMap& objectStatuses, const ValueStatusMap& valueStatuses)
{
    // The messages are the system's own assertion texts (intended), whatever the names here.
    const auto linkEntries = [](auto& entries, const auto& statuses, const char* message) {
        for (auto& entry : entries) {
            // Cleared first so that a failed lookup does not leave the status of an earlier link
            // in place.
            entry.out_target = nullptr;
            if (!statuses.query(entry.target, entry.out_target))
                VESTREL_FATAL(message);
        }
    };
    // Objects have a map of their own because their status is a struct. Wheels and accelerators
    // share the second map, keyed by address, and both lead to plain doubles.
    linkEntries(
        obj_animator_field, objectStatuses,
        "[map2.query(obj_animator_field[i].target,obj_animator_field[i].out_target)] evaluates to false");
    linkEntries(
        whl_animator_field, valueStatuses,
        "[map.query(whl_animator_field[i].target,whl_animator_field[i].out_target)] evaluates to false");
    linkEntries(
        acc_animator_field, valueStatuses,
        "[map.query(acc_animator_field[i].target,acc_animator_field[i].out_target)] evaluates to false");
}

// Adds instead of assigning, so several animators can drive the same target and their effects sum
// up. The caller must therefore zero the statuses before each round, as AnimatableInstance::update
// does; otherwise the results pile up from one update to the next.
template <typename Def> void AnimatorInstanceA<Def>::apply()
{
    for (TSubGeometryAnimator<Def>& entry : obj_animator_field) {
        // Channels 0 to 2 are the translation, 3 to 5 the rotation vector.
        double values[6];
        evaluate(*entry.trace, time, values);
        for (unsigned c = 0; c < 3; ++c) {
            entry.translation[c] = values[c];
            entry.rotation[c] = values[3 + c];
        }
        // Checked only after the values are stored, so an entry without a status still shows what
        // its trace evaluates to.
        if (entry.out_target == nullptr)
            continue;
        for (unsigned c = 0; c < 3; ++c) {
            entry.out_target->translation[c] += entry.translation[c];
            entry.out_target->rotation[c] += entry.rotation[c];
        }
    }
    for (TWheelAnimator<Def>& entry : whl_animator_field) {
        evaluate(*entry.trace, time, entry.value);
        if (entry.out_target == nullptr)
            continue;
        // The target is the first double of the wheel's pair, so index 1 is the brake of the same
        // wheel.
        entry.out_target[0] += entry.value[0];
        entry.out_target[1] += entry.value[1];
    }
    for (TAcceleratorAnimator<Def>& entry : acc_animator_field) {
        // evaluate takes a reference to an array, hence the array of one element for the single
        // channel.
        double value[1];
        evaluate(*entry.trace, time, value);
        entry.value = value[0];
        if (entry.out_target != nullptr)
            *entry.out_target += entry.value;
    }
}

// ---- animatable sub-instances -------------------------------------------------------------------

template <typename Def> void AnimatableSubInstanceA<Def>::setup(SubGeometryA<Def>& object)
{
    // The sub-instance keeps the address of the object, and the animator instances below keep
    // addresses inside its wheels. The geometry must outlive them and must not move these elements
    // before the next setup.
    this->target = &object;
    status = TAnimationStatus{};
    const unsigned wheels = object.wheel_field.count();
    rotationAnimators.setSize(wheels);
    suspensionAnimators.setSize(wheels);
    for (unsigned k = 0; k < wheels; ++k) {
        rotationAnimators[k].setAnimator(&object.wheel_field[k].rotationAnimator);
        suspensionAnimators[k].setAnimator(&object.wheel_field[k].suspensionAnimator);
    }
    // Wheel k owns the doubles 2k and 2k + 1, so three wheels take six, and the last one uses 4
    // and 5.
    wheelStatus.setSize(2 * wheels);
    wheelStatus.fill(0);
    acceleratorStatus.setSize(object.accelerator_field.count());
    acceleratorStatus.fill(0);
    // Sized once before the recursion. The maps and flat lists filled later hold addresses inside
    // the children, which a later resize could invalidate.
    children.setSize(object.child_field.count());
    std::memcpy(this->localSystem, object.meta.system, sizeof this->localSystem);
    for (unsigned i = 0; i < children.count(); ++i)
        children[i].setup(object.child_field[i]);
}

template <typename Def>
void AnimatableSubInstanceA<Def>::registerStatuses(StatusMap& objectStatuses, ValueStatusMap& valueStatuses)
{
    // Keys are the geometry's addresses, values point into this sub-instance. Its arrays must have
    // their final size by now, so setup comes first.
    objectStatuses.set(this->target, &status);
    for (unsigned k = 0; k < this->target->wheel_field.count(); ++k)
        valueStatuses.set(&this->target->wheel_field[k], &wheelStatus[2 * k]);
    for (unsigned k = 0; k < this->target->accelerator_field.count(); ++k)
        valueStatuses.set(&this->target->accelerator_field[k], &acceleratorStatus[k]);
    for (AnimatableSubInstanceA& child : children)
        child.registerStatuses(objectStatuses, valueStatuses);
}

// Needs maps that already hold every sub-instance, since a wheel's animator is looked up in the
// same maps as all others and not only within its own subtree.
template <typename Def>
void AnimatableSubInstanceA<Def>::linkAnimators(const StatusMap& objectStatuses,
                                                const ValueStatusMap& valueStatuses)
{
    for (AnimatorInstanceA<Def>& animatorInstance : rotationAnimators)
        animatorInstance.link(objectStatuses, valueStatuses);
    for (AnimatorInstanceA<Def>& animatorInstance : suspensionAnimators)
        animatorInstance.link(objectStatuses, valueStatuses);
    for (AnimatableSubInstanceA& child : children)
        child.linkAnimators(objectStatuses, valueStatuses);
}

template <typename Def> void AnimatableSubInstanceA<Def>::collect(AnimatableInstance<Def>& instance)
{
    const SubGeometryA<Def>& object = *this->target;
    // The flags must be up to date here. An object left out of the list does not get its status
    // zeroed by update.
    if (object.meta.flags & AnimationTargetFlag)
        instance.animatedSubInstances.append(this);
    // Every wheel animator is listed, flagged or not, because the flag belongs to what is moved
    // and not to what plays.
    for (AnimatorInstanceA<Def>& animatorInstance : rotationAnimators)
        instance.wheelAnimators.append(&animatorInstance);
    for (AnimatorInstanceA<Def>& animatorInstance : suspensionAnimators)
        instance.wheelAnimators.append(&animatorInstance);
    // The index k runs over all wheels, not just the flagged ones, so 2k matches the layout made
    // by setup.
    for (unsigned k = 0; k < object.wheel_field.count(); ++k) {
        if (object.wheel_field[k].flags & AnimationTargetFlag)
            instance.wheelStatuses.append(&wheelStatus[2 * k]);
    }
    for (unsigned k = 0; k < object.accelerator_field.count(); ++k) {
        if (object.accelerator_field[k].flags & AnimationTargetFlag)
            instance.acceleratorStatuses.append(&acceleratorStatus[k]);
    }
    for (AnimatableSubInstanceA& child : children)
        child.collect(instance);
}

template <typename Def> void AnimatableSubInstanceA<Def>::updatePath(const double (&parentWorld)[16])
{
    const double* base = this->localSystem;
    const double* r = status.rotation;
    // The length of the rotation vector is the angle and its direction the axis: (0, 3, 4) means 5
    // degrees about (0, 0.6, 0.8). The threshold below keeps a vector of almost no length out of
    // the division.
    const double angle = std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2]);
    if (angle > 1e-12) {
        // A rotation on an unflagged object breaks an invariant: update zeroes only the statuses
        // of flagged ones.
        if (this->target != nullptr && !(this->target->meta.flags & AnimationTargetFlag))
            VESTREL_FATAL("[target->meta.flags&AnimationTargetFlag] evaluates to false");
        const float axis[3] = {float(r[0] / angle), float(r[1] / angle), float(r[2] / angle)};
        float rotation[9];
        Math::Mat3::rotateAxis(rotation, axis, float(angle));
        // Systems store a column in four consecutive doubles, with the origin at 12 to 14. Only
        // the three axes are turned, so the object rotates about its own origin.
        for (unsigned column = 0; column < 3; ++column) {
            for (unsigned row = 0; row < 3; ++row) {
                // Row `row` of the transposed rotation is column `row` of the rotation.
                animatedSystem[4 * column + row] = double(rotation[row]) * base[4 * column] +
                                                   double(rotation[3 + row]) * base[4 * column + 1] +
                                                   double(rotation[6 + row]) * base[4 * column + 2];
            }
        }
    } else {
        for (unsigned column = 0; column < 3; ++column) {
            for (unsigned row = 0; row < 3; ++row)
                animatedSystem[4 * column + row] = base[4 * column + row];
        }
    }
    // The translation is added in the parent's coordinates and is not turned by the rotation. The
    // last row is rewritten as 0, 0, 0, 1, since the loops above fill only three rows.
    for (unsigned row = 0; row < 3; ++row) {
        animatedSystem[12 + row] = base[12 + row] + status.translation[row];
        animatedSystem[4 * row + 3] = 0;
    }
    animatedSystem[15] = 1;
    // Must come before the recursion: the children take this world system as their parent, so they
    // follow an animated parent even when they have no status of their own.
    Mat::multSystem(parentWorld, animatedSystem, this->worldSystem);
    for (AnimatableSubInstanceA& child : children)
        child.updatePath(this->worldSystem);
}

template <typename Def> void AnimatableSubInstanceA<Def>::linkObjects()
{
    Detail::linkObjects(*this);
}

// Changes the base systems and, on request, the times. The animated and world systems keep their
// old values until updatePath runs, so the caller has to update afterwards.
template <typename Def> void AnimatableSubInstanceA<Def>::restoreFromGeometry(bool resetWheelAnimators)
{
    if (resetWheelAnimators) {
        for (AnimatorInstanceA<Def>& animatorInstance : rotationAnimators)
            animatorInstance.time = 0;
        for (AnimatorInstanceA<Def>& animatorInstance : suspensionAnimators)
            animatorInstance.time = 0;
    }
    if (this->target == nullptr)
        VESTREL_FATAL("target expected");
    else
        std::memcpy(this->localSystem, this->target->meta.system, sizeof this->localSystem);
    for (AnimatableSubInstanceA& child : children)
        child.restoreFromGeometry(resetWheelAnimators);
}

template <typename Def>
AnimatorInstanceA<Def>* AnimatableSubInstanceA<Def>::findAnimatorInstance(const AnimatorA<Def>* animator)
{
    // Matches by address, so a copy of an animator with equal content is not found.
    for (AnimatorInstanceA<Def>& animatorInstance : rotationAnimators) {
        if (animatorInstance.animator == animator)
            return &animatorInstance;
    }
    for (AnimatorInstanceA<Def>& animatorInstance : suspensionAnimators) {
        if (animatorInstance.animator == animator)
            return &animatorInstance;
    }
    for (AnimatableSubInstanceA& child : children) {
        if (AnimatorInstanceA<Def>* found = child.findAnimatorInstance(animator))
            return found;
    }
    return nullptr;
}

template <typename Def> double* AnimatableSubInstanceA<Def>::lookupWheelState(const TWheel<Def>* wheel)
{
    unsigned index = 0;
    // The last condition covers a wheel added to the object after setup, which has no status pair
    // yet; the search then goes on and ends in NULL.
    if (this->target != nullptr && ObjectMath::indexOfElement(this->target->wheel_field, wheel, index) &&
        2 * index + 1 < wheelStatus.count())
        return &wheelStatus[2 * index];
    for (AnimatableSubInstanceA& child : children) {
        if (double* state = child.lookupWheelState(wheel))
            return state;
    }
    return nullptr;
}

// ---- animatable instances -----------------------------------------------------------------------

template <typename Def>
std::shared_ptr<AnimatableInstance<Def>> AnimatableInstance<Def>::create(Geometry<Def>& geometry)
{
    auto instance = std::make_shared<AnimatableInstance>();
    instance->setTarget(geometry);
    return instance;
}

template <typename Def> void AnimatableInstance<Def>::setTarget(Geometry<Def>& geometry)
{
    // Called before the target and the tree change. Its answer is kept until the new tree is
    // complete, when it decides whether to link again.
    const bool relink = this->prepareRebuild(geometry);
    this->target = &geometry;
    this->loadIdentity();

    // Every array is sized before the maps take addresses inside it.
    StatusMap objectStatuses;
    ValueStatusMap valueStatuses;
    // Sized before the loop, so each sub-instance can register as soon as its own setup is done:
    // setting up the next one does not move those before it.
    subInstances.setSize(geometry.object_field.count());
    for (unsigned i = 0; i < subInstances.count(); ++i) {
        subInstances[i].setup(geometry.object_field[i]);
        subInstances[i].registerStatuses(objectStatuses, valueStatuses);
    }
    // A separate pass, because the maps are complete only after the loop above. An animator may
    // drive an object that belongs to a later top-level object.
    for (AnimatableSubInstanceA<Def>& subInstance : subInstances)
        subInstance.linkAnimators(objectStatuses, valueStatuses);
    animator_field.setSize(geometry.animator_field.count());
    for (unsigned i = 0; i < animator_field.count(); ++i) {
        animator_field[i].setAnimator(&geometry.animator_field[i]);
        animator_field[i].link(objectStatuses, valueStatuses);
    }

    // The old marks are dropped first so that targets of removed traces do not stay flagged. Both
    // calls must precede collect, which picks the statuses by flag, and update, whose updatePath
    // checks the flag.
    geometry.clearAnimationTargetFlags();
    geometry.markAnimationTargets();

    // collect only appends, so without clearing, the lists would keep pointers into the previous
    // tree.
    wheelAnimators.clear();
    animatedSubInstances.clear();
    wheelStatuses.clear();
    acceleratorStatuses.clear();
    for (AnimatableSubInstanceA<Def>& subInstance : subInstances)
        subInstance.collect(*this);
    wheelAnimators.compact();
    animatedSubInstances.compact();
    wheelStatuses.compact();
    acceleratorStatuses.compact();

    update();
    if (relink)
        link();
}

template <typename Def> void AnimatableInstance<Def>::update()
{
    if (this->target == nullptr)
        return;
    // Zeroing must come before any apply, which only adds. The flat lists suffice: statuses
    // outside them are zero since setup and are no trace's target.
    for (AnimatableSubInstanceA<Def>* subInstance : animatedSubInstances)
        subInstance->status = TAnimationStatus{};
    for (double* state : wheelStatuses)
        state[0] = state[1] = 0;
    for (double* state : acceleratorStatuses)
        *state = 0;
    for (AnimatorInstanceA<Def>& animatorInstance : animator_field)
        animatorInstance.apply();
    for (AnimatorInstanceA<Def>* animatorInstance : wheelAnimators)
        animatorInstance->apply();
    // Runs last, when all animators have added their part, and over the whole tree, because
    // unflagged descendants move along with an animated parent.
    for (AnimatableSubInstanceA<Def>& subInstance : subInstances)
        subInstance.updatePath(this->matrix);
}

// The statuses from the last update are used again as they stand; they are neither zeroed nor
// added to, so repeated calls give the same animated systems.
template <typename Def> void AnimatableInstance<Def>::onSystemChanged()
{
    for (AnimatableSubInstanceA<Def>& subInstance : subInstances)
        subInstance.updatePath(this->matrix);
}

template <typename Def> void AnimatableInstance<Def>::link()
{
    this->linkTarget(subInstances);
}

template <typename Def> void AnimatableInstance<Def>::restore()
{
    if (this->target == nullptr)
        return;
    // The root system replaces the instance's matrix, so a placement set on this instance is lost.
    // This differs from setTarget, which starts from the identity.
    std::memcpy(this->matrix, this->target->rootSystem.matrix, sizeof this->matrix);
    // The false keeps the times of the wheel animators, so the update below shows the same moment
    // of the animation on the new base systems.
    for (AnimatableSubInstanceA<Def>& subInstance : subInstances)
        subInstance.restoreFromGeometry(false);
    update();
}

template <typename Def>
AnimatorInstanceA<Def>* AnimatableInstance<Def>::findAnimator(const StringTemplate<char>& name)
{
    if (this->target == nullptr)
        return nullptr;
    // An unknown name leads to a slot that is not occupied, so this must be tested before the
    // value is read.
    const auto* slot = this->target->animatorTable.locate(name);
    if (!slot->occupied)
        return nullptr;
    // Longer paths name wheel animators; a name typed by the user must not end the program.
    const Path& path = slot->value();
    // The path of a top-level animator is its index alone. The range test covers an animator added
    // to the geometry since the last setTarget, for which no instance exists.
    if (path.count() != 1 || path[0] >= animator_field.count())
        return nullptr;
    return &animator_field[path[0]];
}

template <typename Def>
AnimatorInstanceA<Def>* AnimatableInstance<Def>::findAnimatorInstance(const AnimatorA<Def>* animator)
{
    if (this->target == nullptr || animator == nullptr)
        return nullptr;
    unsigned index = 0;
    // An animator in the geometry's own array is settled here, with NULL if it has no instance
    // yet. Only others are searched for among the wheels.
    if (ObjectMath::indexOfElement(this->target->animator_field, animator, index))
        return index < animator_field.count() ? &animator_field[index] : nullptr;
    for (AnimatableSubInstanceA<Def>& subInstance : subInstances) {
        if (AnimatorInstanceA<Def>* found = subInstance.findAnimatorInstance(animator))
            return found;
    }
    return nullptr;
}

template <typename Def> double* AnimatableInstance<Def>::lookupWheelState(const TWheel<Def>* wheel)
{
    // Asks the top-level sub-instances in order, each searching its subtree depth first. The
    // returned pair is zeroed and refilled by update if the wheel is flagged, so a value written
    // there lasts only until then.
    for (AnimatableSubInstanceA<Def>& subInstance : subInstances) {
        if (double* state = subInstance.lookupWheelState(wheel))
            return state;
    }
    return nullptr;
}

} // namespace CGS
