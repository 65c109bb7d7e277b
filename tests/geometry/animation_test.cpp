// Trace evaluation and editing against values worked out by hand, and animated instances of a small
// geometry whose animators move objects, drive a wheel and an accelerator and play wheel animators.
#include "geometry/animation.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <initializer_list>
#include <memory>

namespace {

using Geometry = CGS::Geometry<CGS::StdDef>;
using Object = CGS::SubGeometryA<CGS::StdDef>;
using Animator = CGS::AnimatorA<CGS::StdDef>;
using AnimatableInstance = CGS::AnimatableInstance<CGS::StdDef>;
using ObjectTrace = Animator::ObjectTrace;
using WheelTrace = Animator::WheelTrace;
using AcceleratorTrace = Animator::AcceleratorTrace;

// One step of a trace with N channels, an aggregate so that a test can write it as nested braces
// in the order begin, end, values, slopes at the start, slopes at the end. Empty or left-out
// braces become zeros, which several tests below rely on for the slopes.
template <unsigned N> struct StepValues
{
    double begin, end;
    // With d the passed fraction of the step, the worked cases below follow (slope0 + slope1 - 2
    // value) d^3 + (3 value - 2 slope0 - slope1) d^2 + slope0 d. That is 0 at d = 0 and exactly
    // value at d = 1, whatever the slopes.
    std::array<double, N> value, slope0, slope1;
};

// N has to be named at each call, as it cannot be deduced from nested braces. The times are copied
// as given, so a caller can write gaps between steps or steps without length.
template <typename Trace, unsigned N> void setSteps(Trace& trace, std::initializer_list<StepValues<N>> steps)
{
    trace.steps.setSize(static_cast<unsigned>(steps.size()));
    unsigned i = 0;
    for (const StepValues<N>& values : steps) {
        CGS::TStep<N>& step = trace.steps[i++];
        step.begin = values.begin;
        step.end = values.end;
        for (unsigned c = 0; c < N; ++c) {
            step.value[c] = values.value[c];
            step.slope0[c] = values.slope0[c];
            step.slope1[c] = values.slope1[c];
        }
    }
}

// An object trace that changes one channel by value over [begin, end] with zero slopes.
void setObjectStep(ObjectTrace& trace, const char* target, unsigned channel, double value, double begin,
                   double end)
{
    // Only the name is set here. The pointer to the target comes from remap, which the fixture
    // calls once the geometry is complete.
    trace.name = target;
    StepValues<6> values{begin, end, {}, {}, {}};
    // The channel must be below 6. In the tests below channels 0 and 1 move along x and y, and
    // channel 5 turns about z in degrees.
    values.value[channel] = value;
    setSteps<ObjectTrace, 6>(trace, {values});
}

// ---- traces -------------------------------------------------------------------------------------

// Two channels: steps [0, 1] and [1, 3] (values 2 and 4, slopes (1, 3) and (2, 0)) on channel 0, the
// same times with values 1 and -1 and zero slopes on channel 1.
void setTwoSteps(WheelTrace& trace)
{
    setSteps<WheelTrace, 2>(trace, {{0, 1, {2, 1}, {1, 0}, {3, 0}}, {1, 3, {4, -1}, {2, 0}, {0, 0}}});
}

// Samples the trace before its first step, at its joints, inside both steps and after its end. At
// t = 2 the ended first step adds 2 and the second one, half played, 2.25. From t = 3 on both are
// complete, so the sums stay at 2 + 4 = 6 and 1 - 1 = 0.
TEST(Trace, EvaluateAddsEndedStepsAndTheCubicOfTheCurrentStep)
{
    WheelTrace trace;
    setTwoSteps(trace);
    struct Case
    {
        double time;
        double channel0, channel1;
    };
    // Step 0 at d = 0.5: (1 + 3 - 4) / 8 + (6 - 3 - 2) / 4 + 1 / 2 = 0.75; channel 1: -2/8 + 3/4 = 0.5.
    // Step 1 at d = 0.5: (2 - 8) / 8 + (12 - 4) / 4 + 2 / 2 = 2.25; channel 1: 2/8 - 3/4 = -0.5.
    const Case cases[] = {
        {-1, 0, 0}, {0, 0, 0}, {0.5, 0.75, 0.5}, {1, 2, 1}, {2, 2 + 2.25, 0.5}, {3, 6, 0}, {10, 6, 0},
    };
    for (const Case& c : cases) {
        // The filler shows that evaluate overwrites its output. If it added to what is there, or
        // left a channel alone before the first step, the -7 would show in the result.
        double out[2] = {-7, -7};
        CGS::evaluate(trace, c.time, out);
        EXPECT_DOUBLE_EQ(out[0], c.channel0) << "t = " << c.time;
        EXPECT_DOUBLE_EQ(out[1], c.channel1) << "t = " << c.time;
    }
}

// The steps leave a gap from 1 to 2, and the second one begins and ends at 2. At t = 1.5 the sum
// is still 1. At t = 2 the step without length counts as ended and adds its whole 5, while the
// third is at its start and adds 0, giving 6. At t = 4 the third has added its 1.
TEST(Trace, EvaluateKeepsTheSumAcrossAGapAndOfAStepWithoutLength)
{
    AcceleratorTrace trace;
    setSteps<AcceleratorTrace, 1>(trace,
                                  {{0, 1, {1}, {0}, {0}}, {2, 2, {5}, {0}, {0}}, {2, 4, {1}, {0}, {0}}});
    const double cases[][2] = {{1.5, 1}, {2, 6}, {4, 7}};
    for (const auto& c : cases) {
        double out[1];
        CGS::evaluate(trace, c[0], out);
        EXPECT_DOUBLE_EQ(out[0], c[1]) << "t = " << c[0];
    }
    // A trace without steps still has to write its output, so the filler must become 0.
    double out[1] = {-7};
    CGS::evaluate(AcceleratorTrace{}, 1, out);
    EXPECT_EQ(out[0], 0);
}

// The steps change by 1 in 1 s and by 4 in 2 s, so their rates are 1 and 2. The outer ends take
// the rate of their own step and the joint takes the mean, 1.5, on both sides. The 9s in the input
// must be gone afterwards.
TEST(Trace, UpdateSlopesTakesTheMeanRateAtEachJoint)
{
    AcceleratorTrace trace;
    setSteps<AcceleratorTrace, 1>(trace, {{0, 1, {1}, {9}, {9}}, {1, 3, {4}, {9}, {9}}});
    CGS::updateSlopes(trace);
    EXPECT_DOUBLE_EQ(trace.steps[0].slope0[0], 1);
    EXPECT_DOUBLE_EQ(trace.steps[0].slope1[0], 1.5);
    EXPECT_DOUBLE_EQ(trace.steps[1].slope0[0], 1.5);
    EXPECT_DOUBLE_EQ(trace.steps[1].slope1[0], 2);

    // One step of 2 s and value 1 plays as 0.5 d + 1.5 d^2 - d^3.
    setSteps<AcceleratorTrace, 1>(trace, {{0, 2, {1}, {9}, {9}}});
    // The member functions are called here and the free functions above, and both have to give the
    // same kind of result. With a single step there is no joint, so both slopes are its own rate,
    // 1 / 2.
    trace.updateSlopes();
    EXPECT_DOUBLE_EQ(trace.steps[0].slope0[0], 0.5);
    EXPECT_DOUBLE_EQ(trace.steps[0].slope1[0], 0.5);
    double out[1];
    trace.evaluate(1, out);
    EXPECT_DOUBLE_EQ(out[0], 0.25 + 0.375 - 0.125);
}

// The middle step has no length, so dividing its value by its duration would give no number. It
// counts as rate 0: the first step ends with (1 + 0) / 2 = 0.5 and the third starts with (0 + 2) /
// 2 = 1, while the middle step itself keeps zeros.
TEST(Trace, UpdateSlopesGivesAStepWithoutLengthNoRate)
{
    AcceleratorTrace trace;
    setSteps<AcceleratorTrace, 1>(trace,
                                  {{0, 1, {1}, {9}, {9}}, {1, 1, {3}, {9}, {9}}, {1, 3, {4}, {9}, {9}}});
    CGS::updateSlopes(trace);
    const double expected[3][2] = {{1, 0.5}, {0, 0}, {1, 2}};
    for (unsigned i = 0; i < 3; ++i) {
        EXPECT_DOUBLE_EQ(trace.steps[i].slope0[0], expected[i][0]) << "step " << i;
        EXPECT_DOUBLE_EQ(trace.steps[i].slope1[0], expected[i][1]) << "step " << i;
    }
}

// The steps of lengths 1 and 2 come back as lengths 2 and 1, laid out again from time 0 without a
// gap: [0, 2] and [2, 3]. The values change sign, so a trace that ended at 6 now ends at -6.
TEST(Trace, ReverseNegatesStepsInReverseOrderWithAscendingTimes)
{
    WheelTrace trace;
    setTwoSteps(trace);
    CGS::reverse(trace);
    ASSERT_EQ(trace.steps.count(), 2u);
    const CGS::TStep<2>& first = trace.steps[0];
    const CGS::TStep<2>& second = trace.steps[1];
    EXPECT_EQ(first.begin, 0);
    EXPECT_EQ(first.end, 2);
    EXPECT_EQ(second.begin, 2);
    EXPECT_EQ(second.end, 3);
    EXPECT_EQ(first.value[0], -4);
    EXPECT_EQ(first.slope0[0], -2);
    EXPECT_EQ(first.slope1[0], 0);
    EXPECT_EQ(second.value[0], -2);
    EXPECT_EQ(second.slope0[0], -1);
    EXPECT_EQ(second.slope1[0], -3);
    double out[2];
    CGS::evaluate(trace, 3, out);
    EXPECT_EQ(out[0], -6);

    // Reversing twice must give back the exact numbers, so the comparison with a fresh trace uses
    // exact equality.
    trace.reverse();
    WheelTrace original;
    setTwoSteps(original);
    for (unsigned i = 0; i < 2; ++i) {
        const CGS::TStep<2>& step = trace.steps[i];
        const CGS::TStep<2>& expected = original.steps[i];
        EXPECT_EQ(step.begin, expected.begin);
        EXPECT_EQ(step.end, expected.end);
        for (unsigned c = 0; c < 2; ++c) {
            EXPECT_EQ(step.value[c], expected.value[c]);
            EXPECT_EQ(step.slope0[c], expected.slope0[c]);
            EXPECT_EQ(step.slope1[c], expected.slope1[c]);
        }
    }
}

// An animator without traces, or with traces that hold no steps, lasts 0. With ends at 3, 5 and 4
// in the three kinds of trace the result is 5, so each kind has to be looked at.
TEST(Animator, GetDurationIsTheLatestEndOfAnyTrace)
{
    Animator animator;
    EXPECT_EQ(CGS::getDuration(animator), 0);

    animator.objectTraces.setSize(2);
    EXPECT_EQ(CGS::getDuration(animator), 0);
    setObjectStep(animator.objectTraces[0], "a", 0, 1, 0, 3);
    animator.wheelTraces.setSize(1);
    setSteps<WheelTrace, 2>(animator.wheelTraces[0], {{0, 2, {1, 1}, {}, {}}, {2, 5, {1, 1}, {}, {}}});
    animator.acceleratorTraces.setSize(1);
    setSteps<AcceleratorTrace, 1>(animator.acceleratorTraces[0], {{0, 4, {1}, {}, {}}});
    EXPECT_EQ(animator.getDuration(), 5);
}

TEST(Animator, ReverseReversesEveryKindOfTrace)
{
    Animator animator;
    animator.objectTraces.setSize(1);
    setObjectStep(animator.objectTraces[0], "a", 3, 90, 0, 1);
    animator.wheelTraces.setSize(1);
    setTwoSteps(animator.wheelTraces[0]);
    animator.acceleratorTraces.setSize(1);
    setSteps<AcceleratorTrace, 1>(animator.acceleratorTraces[0], {{0, 1, {2}, {}, {}}});
    animator.reverse();
    EXPECT_EQ(animator.objectTraces[0].steps[0].value[3], -90);
    EXPECT_EQ(animator.wheelTraces[0].steps[0].value[0], -4);
    EXPECT_EQ(animator.acceleratorTraces[0].steps[0].value[0], -2);
}

// ---- animatable instances -----------------------------------------------------------------------

// "body" with wheel "w" (rotation animator "spin", suspension animator "bounce") and accelerator
// "jet", and its child "arm" one along x; "idle", moved only by the wheel's rotation animator;
// "still", which no trace names. Animators: "move" (arm +1 x over [0, 1]), "again" (arm +1 x over
// [0, 2]), "turn" (body 90 degrees about z over [0, 1]), "drive" (w by (3, 1), jet by 0.5 over
// [0, 1]). "spin" moves idle 2 along y over [0, 1].
class AnimatableInstanceTest : public ::testing::Test
{
protected:
    // The values index geometry.animator_field and the instance's animator_field alike, so their
    // order has to match the list of names in the constructor.
    enum AnimatorIndex
    {
        Move,
        Again,
        Turn,
        Drive
    };

    AnimatableInstanceTest()
    {
        // The array gets its final size before references into it are taken. Sizing it again later
        // could leave body and the links made by remap pointing at freed elements.
        geometry.object_field.setSize(3);
        Object& body = geometry.object_field[0];
        body.name = "body";
        body.child_field.setSize(1);
        body.child_field[0].name = "arm";
        // Elements 12 to 14 of a system hold its origin, so this puts the arm at (1, 0, 0)
        // relative to the body.
        body.child_field[0].meta.system[12] = 1;
        body.wheel_field.setSize(1);
        body.wheel_field[0].name = "w";
        body.wheel_field[0].rotationAnimator.name = "spin";
        body.wheel_field[0].rotationAnimator.objectTraces.setSize(1);
        setObjectStep(body.wheel_field[0].rotationAnimator.objectTraces[0], "idle", 1, 2, 0, 1);
        body.wheel_field[0].suspensionAnimator.name = "bounce";
        body.accelerator_field.setSize(1);
        body.accelerator_field[0].name = "jet";
        geometry.object_field[1].name = "idle";
        geometry.object_field[2].name = "still";
        // A mark left over from an earlier pass; setTarget marks afresh.
        geometry.object_field[2].meta.flags = CGS::AnimationTargetFlag;

        geometry.animator_field.setSize(4);
        // In the order of AnimatorIndex.
        const char* names[] = {"move", "again", "turn", "drive"};
        for (unsigned i = 0; i < 4; ++i)
            geometry.animator_field[i].name = names[i];
        geometry.animator_field[Move].objectTraces.setSize(1);
        setObjectStep(geometry.animator_field[Move].objectTraces[0], "arm", 0, 1, 0, 1);
        geometry.animator_field[Again].objectTraces.setSize(1);
        setObjectStep(geometry.animator_field[Again].objectTraces[0], "arm", 0, 1, 0, 2);
        geometry.animator_field[Turn].objectTraces.setSize(1);
        setObjectStep(geometry.animator_field[Turn].objectTraces[0], "body", 5, 90, 0, 1);
        Animator& drive = geometry.animator_field[Drive];
        drive.wheelTraces.setSize(1);
        drive.wheelTraces[0].name = "w";
        setSteps<WheelTrace, 2>(drive.wheelTraces[0], {{0, 1, {3, 1}, {}, {}}});
        drive.acceleratorTraces.setSize(1);
        drive.acceleratorTraces[0].name = "jet";
        setSteps<AcceleratorTrace, 1>(drive.acceleratorTraces[0], {{0, 1, {0.5}, {}, {}}});

        // The order matters: remap links the trace names to their targets, onSystemChanged brings
        // the world systems up to date, and only then is the instance created from the finished
        // geometry.
        geometry.remap(-1);
        geometry.onSystemChanged();
        instance = AnimatableInstance::create(geometry);
    }

    Object& body() { return geometry.object_field[0]; }
    Object& arm() { return geometry.object_field[0].child_field[0]; }
    Object& idle() { return geometry.object_field[1]; }
    CGS::TWheel<CGS::StdDef>& wheel() { return geometry.object_field[0].wheel_field[0]; }
    // Returns a reference to the whole array of 16, not a pointer, so that expectOrigin can take
    // it with its length checked by the compiler.
    const double (&world(unsigned top))[16] { return instance->subInstances[top].worldSystem; }
    const double (&armWorld())[16] { return instance->subInstances[0].children[0].worldSystem; }
    // Only sets the time. The systems and statuses follow at the next update of the instance.
    void play(AnimatorIndex index, double time) { instance->animator_field[index].time = time; }

    // Declared before the instance, so it is destroyed after it and outlives the pointers the
    // instance holds into it.
    Geometry geometry;
    std::shared_ptr<AnimatableInstance> instance;
};

// The tolerance covers the rounding of a rotation by 90 degrees, whose cosine does not come out as
// an exact 0.
void expectOrigin(const double (&system)[16], double x, double y, double z)
{
    EXPECT_NEAR(system[12], x, 1e-6);
    EXPECT_NEAR(system[13], y, 1e-6);
    EXPECT_NEAR(system[14], z, 1e-6);
}

// Body, arm and idle are the three animated objects: the first two through top-level animators,
// idle only through the wheel's "spin". The third object started with the mark set and no trace
// names it, so it has to lose the mark.
TEST_F(AnimatableInstanceTest, SetTargetStartsAtRestAndMarksExactlyTheTraceTargets)
{
    EXPECT_EQ(instance->animator_field.count(), 4u);
    expectOrigin(armWorld(), 1, 0, 0);
    EXPECT_DOUBLE_EQ(armWorld()[0], 1);
    const double* state = instance->lookupWheelState(&wheel());
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(state[0], 0);
    EXPECT_EQ(state[1], 0);

    EXPECT_TRUE(body().meta.flags & CGS::AnimationTargetFlag);
    EXPECT_TRUE(arm().meta.flags & CGS::AnimationTargetFlag);
    EXPECT_TRUE(idle().meta.flags & CGS::AnimationTargetFlag);
    EXPECT_FALSE(geometry.object_field[2].meta.flags & CGS::AnimationTargetFlag);
    EXPECT_TRUE(wheel().flags & CGS::AnimationTargetFlag);
    EXPECT_TRUE(body().accelerator_field[0].flags & CGS::AnimationTargetFlag);

    EXPECT_EQ(instance->animatedSubInstances.count(), 3u);
    EXPECT_EQ(instance->wheelAnimators.count(), 2u);
    EXPECT_EQ(instance->wheelStatuses.count(), 1u);
    EXPECT_EQ(instance->acceleratorStatuses.count(), 1u);
}

// The arm rests at x = 1 and both animators add 1, giving 3. With "again" back at time 0 only
// "move" counts, giving 2.
TEST_F(AnimatableInstanceTest, AnimatorsOnOneTargetAddUp)
{
    play(Move, 1);
    play(Again, 2);
    instance->update();
    expectOrigin(armWorld(), 3, 0, 0);
    // Each update starts from rest, so earlier times leave nothing behind.
    play(Again, 0);
    instance->update();
    expectOrigin(armWorld(), 2, 0, 0);
    // The geometry itself never moves.
    expectOrigin(arm().worldSystem, 1, 0, 0);
}

// The first three elements of a system are its x axis. The arm sits one unit along that axis, so
// its origin has to land where the axis points.
TEST_F(AnimatableInstanceTest, RotationTurnsTheAxesClockwiseSeenFromTheAxisTip)
{
    play(Turn, 1);
    instance->update();
    // The body's x axis (1, 0, 0) turns to (0, -1, 0), and the arm with it.
    EXPECT_NEAR(world(0)[0], 0, 1e-6);
    EXPECT_NEAR(world(0)[1], -1, 1e-6);
    EXPECT_NEAR(world(0)[2], 0, 1e-6);
    expectOrigin(armWorld(), 0, -1, 0);
}

TEST_F(AnimatableInstanceTest, WheelAndAcceleratorTracesDriveTheirStatuses)
{
    play(Drive, 1);
    instance->update();
    const double* state = instance->lookupWheelState(&wheel());
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(state[0], 3);
    EXPECT_EQ(state[1], 1);
    EXPECT_EQ(instance->subInstances[0].acceleratorStatus[0], 0.5);

    // Wheel states are looked up by the address of the wheel, so a wheel outside the geometry
    // gives null.
    CGS::TWheel<CGS::StdDef> stranger;
    EXPECT_EQ(instance->lookupWheelState(&stranger), nullptr);
}

// A wheel's animators have instances inside the sub-instance of the object that owns the wheel,
// apart from the top-level list. Setting the time of "spin" moves idle by 2 along y on the next
// update.
TEST_F(AnimatableInstanceTest, WheelAnimatorsPlayAtTheirOwnTime)
{
    CGS::AnimatorInstanceA<CGS::StdDef>* spin = instance->findAnimatorInstance(&wheel().rotationAnimator);
    ASSERT_EQ(spin, &instance->subInstances[0].rotationAnimators[0]);
    EXPECT_EQ(instance->findAnimatorInstance(&wheel().suspensionAnimator),
              &instance->subInstances[0].suspensionAnimators[0]);
    spin->time = 1;
    instance->update();
    expectOrigin(world(1), 0, 2, 0);

    // The argument true resets the wheel animators' times as well. The instance's own restore
    // keeps them, as a later test shows.
    instance->subInstances[0].restoreFromGeometry(true);
    EXPECT_EQ(spin->time, 0);
}

TEST_F(AnimatableInstanceTest, FindAnimatorFindsTopLevelAnimatorsOnly)
{
    EXPECT_EQ(instance->findAnimator("turn"), &instance->animator_field[Turn]);
    EXPECT_EQ(instance->findAnimator("w.spin"), nullptr);
    EXPECT_EQ(instance->findAnimator("none"), nullptr);

    EXPECT_EQ(instance->findAnimatorInstance(&geometry.animator_field[Drive]),
              &instance->animator_field[Drive]);
    EXPECT_EQ(instance->findAnimatorInstance(nullptr), nullptr);
    Animator stranger;
    EXPECT_EQ(instance->findAnimatorInstance(&stranger), nullptr);
}

// The instance knows only the animators that were there when its target was set, so the lookups
// must give null for the new one and not reach past their arrays.
TEST_F(AnimatableInstanceTest, AnimatorsAddedAfterSetTargetAreNotFoundUntilSetTargetRuns)
{
    geometry.animator_field.resizePreserveContent(5);
    geometry.animator_field[4].name = "late";
    geometry.remap(-1);
    EXPECT_EQ(instance->findAnimator("late"), nullptr);
    EXPECT_EQ(instance->findAnimatorInstance(&geometry.animator_field[4]), nullptr);

    // Linked first on purpose: setTarget rebuilds the sub-instances, and the geometry's active
    // pointers must then lead to the new ones.
    instance->link();
    instance->setTarget(geometry);
    EXPECT_EQ(instance->findAnimator("late"), &instance->animator_field[4]);
    // The rebuilt tree is linked in place of the freed one.
    EXPECT_EQ(geometry.activeRootSystem, instance.get());
    EXPECT_EQ(arm().activeWorldSystem, &instance->subInstances[0].children[0].worldSystem);
}

TEST_F(AnimatableInstanceTest, SystemChangeMovesWorldsWithoutEvaluatingTraces)
{
    play(Move, 1);
    instance->update();
    // The time goes back to 0 without an update. The arm must stay at x = 2 from the last update
    // while the new root system lifts it to z = 5.
    play(Move, 0);
    instance->matrix[14] = 5;
    instance->notifyChange();
    expectOrigin(armWorld(), 2, 0, 5);
}

// Changes the geometry behind the instance: the body moves to y = 3 and the root to z = 1. The arm
// adds its own x = 1, and idle keeps the 2 along y that "spin" gives at time 1.
TEST_F(AnimatableInstanceTest, RestoreTakesTheSystemsFromTheGeometryAgain)
{
    CGS::AnimatorInstanceA<CGS::StdDef>* spin = instance->findAnimatorInstance(&wheel().rotationAnimator);
    spin->time = 1;
    body().meta.system[13] = 3;
    geometry.rootSystem.matrix[14] = 1;
    instance->restore();
    EXPECT_EQ(instance->matrix[14], 1);
    expectOrigin(world(0), 0, 3, 1);
    expectOrigin(armWorld(), 1, 3, 1);
    // restore keeps the wheel animators' times.
    expectOrigin(world(1), 0, 2, 1);
}

// While linked, the active pointers of the geometry lead into the instance. relinkSystems has to
// be called before the instance goes away, or they would dangle.
TEST_F(AnimatableInstanceTest, LinkBorrowsTheGeometryUntilRelinked)
{
    instance->link();
    EXPECT_EQ(geometry.activeRootSystem, instance.get());
    EXPECT_EQ(arm().activeWorldSystem, &instance->subInstances[0].children[0].worldSystem);
    EXPECT_EQ(idle().activeWorldSystem, &instance->subInstances[1].worldSystem);
    geometry.relinkSystems();
    EXPECT_EQ(geometry.activeRootSystem, &geometry.rootSystem);
    EXPECT_EQ(arm().activeWorldSystem, &arm().worldSystem);
}

// Each statement runs in a child process that has to end with the quoted message. The second
// animator has a target that neither of the two empty maps knows, so looking it up fails.
TEST(AnimatableInstanceDeathTest, BrokenLinksAreFatal)
{
    AnimatableInstance instance;
    EXPECT_DEATH(instance.link(), "\\[GeometryInstance<Def>::target\\] evaluates to NULL");

    Animator animator;
    Object object;
    animator.objectTraces.setSize(1);
    animator.objectTraces[0].target = &object;
    CGS::AnimatorInstanceA<CGS::StdDef> animatorInstance;
    animatorInstance.setAnimator(&animator);
    EXPECT_DEATH(
        animatorInstance.link(CGS::StatusMap(), CGS::ValueStatusMap()),
        "\\[map2.query\\(obj_animator_field\\[i\\].target,obj_animator_field\\[i\\].out_target\\)\\] "
        "evaluates to false");
}

} // namespace
