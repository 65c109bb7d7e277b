// Wheel creation in geometry documents without a display: the fitted cylinder, the wheel object with its
// record, gathered objects and animators, the refusals, the suspension range, and the same bits on any
// number of threads.
#include "cgs_support.h"

#include "app/resource_classes/cgs/wheel_fit.h"
#include "general/parallel_for.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

using AppTesting::CGSTest;
using AppTesting::Geometry;
using AppTesting::Object;
using Lines = std::vector<std::string>;

constexpr double pi = 3.14159265358979;

// A tyre of the sides (two rims of the radius, the width apart along the axis x, y or z) about the
// origin, turned by a small tilt of the axis towards the next coordinate, as the object's detail-0
// visual mesh (vertices only). The object is placed at the position.
void makeTyre(Object& object, const char* name, unsigned axis, double radius, double width,
              const double (&position)[3], unsigned sides = 24, double tilt = 0)
{
    object.name = name;
    object.vs_hull_field.setSize(1);
    auto& vertices = object.vs_hull_field[0].vertex_field;
    vertices.setSize(2 * sides);
    const unsigned a1 = (axis + 1) % 3, a2 = (axis + 2) % 3;
    for (unsigned s = 0; s < 2; ++s)
        for (unsigned i = 0; i < sides; ++i) {
            const double angle = 2 * pi * i / sides;
            double p[3];
            p[axis] = s ? width / 2 : -width / 2;
            p[a1] = radius * std::cos(angle) + tilt * p[axis];
            p[a2] = radius * std::sin(angle);
            auto& vertex = vertices[s * sides + i];
            vertex.index = s * sides + i;
            for (unsigned c = 0; c < 3; ++c)
                vertex.position[c] = float(p[c]);
        }
    for (unsigned c = 0; c < 3; ++c)
        object.meta.system[12 + c] = position[c];
}

// A box of visual vertices from low to high in the object's local coordinates.
void makeBox(Object& object, const char* name, const double (&low)[3], const double (&high)[3])
{
    object.name = name;
    object.vs_hull_field.setSize(1);
    auto& vertices = object.vs_hull_field[0].vertex_field;
    vertices.setSize(8);
    for (unsigned i = 0; i < 8; ++i) {
        vertices[i].index = i;
        vertices[i].position[0] = float(i & 4 ? high[0] : low[0]);
        vertices[i].position[1] = float(i & 2 ? high[1] : low[1]);
        vertices[i].position[2] = float(i & 1 ? high[2] : low[2]);
    }
}

class CGSWheelTest : public CGSTest
{
protected:
    // "body" (a box above the origin), "tyre" along x at (1, 0.5, 2) and "hub", a small box inside it.
    App::CGSFile* car()
    {
        Geometry geometry;
        geometry.object_field.setSize(3);
        makeBox(geometry.object_field[0], "body", {-1, 1, -2}, {1, 2, 2});
        makeTyre(geometry.object_field[1], "tyre", 0, 0.5, 0.3, {1, 0.5, 2});
        makeBox(geometry.object_field[2], "hub", {0.9, 0.4, 1.9}, {1.1, 0.6, 2.1});
        geometry.remap(-1);
        App::CGSFile* made = adopt(geometry, "car");
        printed();
        return made;
    }
    static std::vector<std::string> topNames(App::CGSFile* document)
    {
        std::vector<std::string> names;
        for (const Object& object : document->geometry.object_field)
            names.push_back(object.name.c_str());
        return names;
    }
    static std::vector<std::string> childNames(const Object& object)
    {
        std::vector<std::string> names;
        for (const Object& child : object.child_field)
            names.push_back(child.name.c_str());
        return names;
    }
};

TEST_F(CGSWheelTest, MakeWheelGathersTheTyreAndWhatLiesInsideAndAnimatesThem)
{
    App::CGSFile* document = car();
    run({"cd /car/objects/tyre", "makeWheel front 0.2"});
    EXPECT_EQ(said(), (Lines{"Creating wheel along X axis. Fine tuning", "Final axis is 1,0,0"}));
    EXPECT_EQ(topNames(document), (std::vector<std::string>{"body", "front"}));
    const Object& holder = document->geometry.object_field[1];
    EXPECT_EQ(childNames(holder), (std::vector<std::string>{"tyre", "hub"}));
    // Centred on the tyre, lowered by half the contraction extend; the children keep their world places.
    EXPECT_NEAR(holder.meta.system[12], 1, 1e-6);
    EXPECT_NEAR(holder.meta.system[13], 0.4, 1e-6);
    EXPECT_NEAR(holder.meta.system[14], 2, 1e-6);
    EXPECT_NEAR(holder.child_field[0].meta.system[12], 0, 1e-6);
    EXPECT_NEAR(holder.child_field[0].meta.system[13], 0, 1e-6);
    EXPECT_NEAR(holder.child_field[1].meta.system[12], -1, 1e-6);
    EXPECT_NEAR(holder.child_field[1].meta.system[13], -0.5, 1e-6);
    ASSERT_EQ(holder.wheel_field.count(), 1u);
    const CGS::TWheel<CGS::StdDef>& wheel = holder.wheel_field[0];
    EXPECT_STREQ(wheel.name.c_str(), "front");
    EXPECT_EQ(wheel.axis[0], 1);
    EXPECT_EQ(wheel.axis[1], 0);
    EXPECT_NEAR(wheel.radius, 0.5, 1e-6);
    EXPECT_NEAR(wheel.width, 0.3, 1e-6);
    EXPECT_NEAR(wheel.contraction[1], 0.2, 1e-7);
    EXPECT_EQ(wheel.position[0], 0);
    EXPECT_EQ(wheel.power, 0);
    EXPECT_EQ(wheel.zeroEfficiency, 0);
    EXPECT_EQ(wheel.grip, 0.99);
    EXPECT_EQ(wheel.suspensionStrength, 10);
    EXPECT_EQ(wheel.suspensionFriction, 0.5);
    EXPECT_EQ(wheel.rotationFriction, 0.2);
    EXPECT_EQ(wheel.density, 1);
    // One trace per child in each animator, linked to it.
    EXPECT_STREQ(wheel.rotationAnimator.name.c_str(), "rotation");
    EXPECT_STREQ(wheel.suspensionAnimator.name.c_str(), "suspension");
    ASSERT_EQ(wheel.rotationAnimator.objectTraces.count(), 2u);
    ASSERT_EQ(wheel.suspensionAnimator.objectTraces.count(), 2u);
    for (unsigned i = 0; i < 2; ++i) {
        const auto& turn = wheel.rotationAnimator.objectTraces[i];
        const auto& travel = wheel.suspensionAnimator.objectTraces[i];
        EXPECT_EQ(turn.target, &holder.child_field[i]);
        EXPECT_EQ(travel.target, &holder.child_field[i]);
        ASSERT_EQ(turn.steps.count(), 1u);
        EXPECT_EQ(turn.steps[0].end, 1);
        EXPECT_EQ(turn.steps[0].value[3], 360);
        EXPECT_EQ(turn.steps[0].value[4], 0);
        EXPECT_NEAR(travel.steps[0].value[1], 0.2, 1e-7);
        EXPECT_EQ(travel.steps[0].value[3], 0);
    }
    // The wheel's folder with both animator folders; the focus moves from the tyre's old folder to its
    // parent.
    EXPECT_EQ(focusPath(), "/car/objects");
    const std::string folder = "/car/objects/front/wheels/front";
    for (const std::string& path :
         {folder + "/rotation/objects/tyre/step0", folder + "/suspension/objects/hub/step0"})
        EXPECT_NE(CLI::interpretor().lookupFolder(path.c_str()), nullptr) << path;
    EXPECT_EQ(document->wheels.count(), 1u);
    EXPECT_EQ(document->animators.size(), 2u);
    EXPECT_TRUE(document->wheel_names.isSet("front"));
    EXPECT_TRUE(document->geometry.checkIntegrity());
    // The wheel's animators carry their commands; the tyre now belongs to the wheel.
    run({folder + "/rotation/revert", "/car/objects/front/tyre/makeWheel again"});
    EXPECT_EQ(said(), (Lines{"Animator reverted",
                             "The local geometry appears to already be part of a wheel. Aborting"}));
    EXPECT_EQ(document->geometry.object_field.count(), 2u);
    EXPECT_EQ(
        document->geometry.object_field[1].wheel_field[0].rotationAnimator.objectTraces[0].steps[0].value[3],
        -360);
    EXPECT_NE(CLI::interpretor().lookupFolder((folder + "/rotation/objects/tyre/step0").c_str()), nullptr);
}

TEST_F(CGSWheelTest, NamesAxesExtendsAndRefusals)
{
    Geometry geometry;
    geometry.object_field.setSize(6);
    makeTyre(geometry.object_field[0], "left", 0, 0.4, 0.2, {-2, 0.4, 0});
    makeTyre(geometry.object_field[1], "right", 0, 0.4, 0.2, {2, 0.4, 0});
    // A flat disc: thin along z, wide along x and y; its wheel would take the name of "empty".
    makeTyre(geometry.object_field[2], "disc", 2, 1, 0.1, {0, 5, 0});
    geometry.object_field[3].name = "empty";
    makeTyre(geometry.object_field[4], "spare", 0, 0.4, 0.2, {0, 0.4, 6});
    makeTyre(geometry.object_field[5], "extra", 0, 0.4, 0.2, {0, 0.4, -6});
    geometry.remap(-1);
    App::CGSFile* document = adopt(geometry, "set");
    printed();
    run({"/set/objects/empty/makeWheel x", "/set/objects/left/makeWheel longwheelname",
         "/set/objects/right/makeWheel longwheelnom 0.1", "/set/objects/disc/makeWheel empty inf",
         "/set/objects/spare/makeWheel spare 0.1", "/set/objects/extra/makeWheel \"\" 0.1"});
    const Lines expected = {
        "The local geometry contains no visual structure",
        "Creating wheel along X axis. Fine tuning",
        "Final axis is 1,0,0",
        "No valid contraction extend specified. Contraction automatically set to Radius/2: 0.2",
        "Creating wheel along X axis. Fine tuning",
        "Final axis is 1,0,0",
        "Creating wheel along Z axis. Fine tuning",
        "Final axis is 0,0,1",
        "No valid contraction extend specified. Contraction automatically set to Radius/2: 0.5",
        "Creating wheel along X axis. Fine tuning",
        "Final axis is 1,0,0",
        "Creating wheel along X axis. Fine tuning",
        "Final axis is 1,0,0",
    };
    EXPECT_EQ(said(), expected);
    // Names are cut to eight characters and numbered apart from other wheels and from other objects;
    // the tyre's own name stays free for its wheel.
    EXPECT_EQ(topNames(document),
              (std::vector<std::string>{"empty", "longwhee", "longwhee1", "empty1", "spare", "wheel"}));
    // The automatic extend is half the radius: the wheel object sits a quarter of the radius lower.
    const Object& left = document->geometry.object_field[1];
    EXPECT_NEAR(left.wheel_field[0].contraction[1], 0.2, 1e-6);
    EXPECT_NEAR(left.meta.system[13], 0.4 - 0.1, 1e-6);
    const Object& right = document->geometry.object_field[2];
    EXPECT_NEAR(right.meta.system[13], 0.4 - 0.05, 1e-6);
    EXPECT_EQ(document->geometry.object_field[3].wheel_field[0].axis[2], 1);
    for (unsigned i = 1; i < 6; ++i)
        EXPECT_EQ(document->geometry.object_field[i].child_field.count(), 1u) << i;
    EXPECT_TRUE(document->geometry.checkIntegrity());
}

TEST_F(CGSWheelTest, NestedTyresAreGatheredWhereverTheirParentsAre)
{
    Geometry geometry;
    geometry.object_field.setSize(2);
    // "frame" has no visual vertices: its child "bolt" inside the tyre is offered and moves, it stays.
    Object& frame = geometry.object_field[0];
    frame.name = "frame";
    frame.child_field.setSize(1);
    makeBox(frame.child_field[0], "bolt", {-0.05, 0.95, -0.05}, {0.05, 1.05, 0.05});
    // "axle" is drawn far from its child tyre and turned a quarter about y: the tyre, along the axle's x
    // axis, runs along the world's z.
    Object& axle = geometry.object_field[1];
    makeBox(axle, "axle", {-5, 3, -1}, {-4, 4, 1});
    double* system = axle.meta.system;
    system[0] = 0, system[2] = -1, system[8] = 1, system[10] = 0;
    axle.child_field.setSize(1);
    makeTyre(axle.child_field[0], "tyre", 0, 0.5, 0.3, {0, 1, 0});
    geometry.remap(-1);
    App::CGSFile* document = adopt(geometry, "rig");
    printed();
    double before[16];
    std::memcpy(before, document->geometry.object_field[1].child_field[0].worldSystem, sizeof before);
    run({"/rig/objects/axle/tyre/makeWheel w 0"});
    EXPECT_EQ(said(), (Lines{"Creating wheel along X axis. Fine tuning", "Final axis is 1,0,0"}));
    ASSERT_EQ(topNames(document), (std::vector<std::string>{"frame", "axle", "w"}));
    EXPECT_EQ(document->geometry.object_field[0].child_field.count(), 0u);
    EXPECT_EQ(document->geometry.object_field[1].child_field.count(), 0u);
    const Object& holder = document->geometry.object_field[2];
    ASSERT_EQ(childNames(holder), (std::vector<std::string>{"bolt", "tyre"}));
    // The axis in world coordinates; the tyre keeps its place in the world.
    EXPECT_NEAR(holder.wheel_field[0].axis[2], -1, 1e-12);
    for (unsigned i = 0; i < 16; ++i)
        EXPECT_NEAR(holder.child_field[1].worldSystem[i], before[i], 1e-6) << i;
    EXPECT_EQ(holder.wheel_field[0].suspensionAnimator.objectTraces.count(), 2u);
}

TEST_F(CGSWheelTest, SuspensionRangeMovesTheWheelObjectAndTheSteps)
{
    App::CGSFile* document = car();
    run({"/car/objects/tyre/makeWheel front 0.2"});
    printed();
    const Object& holder = document->geometry.object_field[1];
    const double rest = holder.meta.system[13];
    const std::string folder = "/car/objects/front/wheels/front/";
    run({folder + "alterWheelSuspensionRange 0.2"});
    EXPECT_EQ(said(), Lines{"Suspension range changed to 0.2 (offset 0)"});
    EXPECT_NEAR(document->geometry.object_field[1].meta.system[13], rest, 1e-8);
    run({folder + "alterWheelSuspensionRange 0.3 0.1", folder + "alterWheelSuspensionRange x",
         folder + "alterWheelSuspensionRange inf 1", folder + "alterWheelSuspensionRange", "cd " + folder,
         "alterWheelSuspensionRange -0.1 y"});
    EXPECT_EQ(said(), (Lines{"Suspension range changed to 0.3 (offset 0.1)", "Failed to convert parameter",
                             "Failed to convert parameter", "Failed to convert parameter",
                             "Suspension range changed to -0.1 (offset 0)"}));
    const Object& moved = document->geometry.object_field[1];
    EXPECT_NEAR(moved.meta.system[13], rest + (0.2 - 0.3) * 0.5 - 0.1 + (0.3 + 0.1) * 0.5, 1e-6);
    const CGS::TWheel<CGS::StdDef>& wheel = moved.wheel_field[0];
    EXPECT_EQ(wheel.contraction[1], -0.1);
    for (const auto& trace : wheel.suspensionAnimator.objectTraces)
        EXPECT_EQ(trace.steps[0].value[1], -0.1);
    EXPECT_EQ(focusPath(), "/car/objects/front/wheels/front");
    // The wheel's folder holds the command with its help text.
    run({"help alterWheelSuspensionRange"});
    const Lines help = said();
    ASSERT_FALSE(help.empty());
    EXPECT_NE(help.back().find("Only use if this wheel was created using makeWheel"), std::string::npos);
}

TEST_F(CGSWheelTest, FitAndWheelAreTheSameBitsOnAnyNumberOfThreads)
{
    // A sheared rod of many points, so that the reductions span many blocks and the search turns the axis
    // towards the shear.
    Object tyre;
    makeTyre(tyre, "tyre", 1, 0.1, 2, {0, 0, 0}, 12000, 0.05);
    const auto& vertices = tyre.vs_hull_field[0].vertex_field;
    const App::WheelFit::TPoints points{vertices[0].position, vertices[0].position + 1,
                                        vertices[0].position + 2, sizeof(vertices[0]), vertices.count()};
    const float centre[3] = {0.01f, 0, -0.02f};
    std::vector<std::vector<unsigned char>> results;
    for (unsigned threads : {1u, 2u, 4u, 8u}) {
        System::ParallelismLimit limit(threads);
        const App::WheelFit::TCylinder cylinder = App::WheelFit::fit(points, centre);
        Geometry geometry;
        geometry.object_field.setSize(1);
        makeTyre(geometry.object_field[0], "tyre", 1, 0.1, 2, {0, 0, 0}, 12000, 0.05);
        geometry.remap(-1);
        App::CGSFile* document = adopt(geometry, "fit");
        run({"/" + std::string(document->name.c_str()) + "/objects/tyre/makeWheel w 0.1"});
        const CGS::TWheel<CGS::StdDef>& wheel = document->geometry.object_field[0].wheel_field[0];
        std::vector<unsigned char> bytes(sizeof cylinder + 5 * sizeof(double));
        std::memcpy(bytes.data(), &cylinder, sizeof cylinder);
        std::memcpy(bytes.data() + sizeof cylinder, wheel.axis, 3 * sizeof(double));
        std::memcpy(bytes.data() + sizeof cylinder + 3 * sizeof(double), &wheel.radius, sizeof(double));
        std::memcpy(bytes.data() + sizeof cylinder + 4 * sizeof(double), &wheel.width, sizeof(double));
        results.push_back(bytes);
        EXPECT_EQ(cylinder.principal, 1u);
        // The search tilted the axis away from y.
        EXPECT_NE(cylinder.axis[2], 0.f);
    }
    for (unsigned i = 1; i < results.size(); ++i)
        EXPECT_EQ(results[i], results[0]) << i;
}

} // namespace
