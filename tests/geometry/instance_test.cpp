// Static instances on a small geometry with translated and rotated objects: world systems, linking the
// geometry to an instance and back, and the ray hit test's traversal order and tolerances.
#include "geometry/instance.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>

namespace {

using Geometry = CGS::Geometry<CGS::StdDef>;
using Object = CGS::SubGeometryA<CGS::StdDef>;
using StaticInstance = CGS::StaticInstance<CGS::StdDef>;

void setTranslation(double (&system)[16], double x, double y, double z)
{
    system[12] = x;
    system[13] = y;
    system[14] = z;
}

// A quarter turn about z: x axis to y, y axis to -x.
void setQuarterTurnAboutZ(double (&system)[16])
{
    system[0] = 0;
    system[1] = 1;
    system[4] = -1;
    system[5] = 0;
}

// The unit square in the plane z = 0 as the object's detail-0 visual mesh: one quad, or its lower
// left half as one triangle.
void addUnitSquare(Object& object, bool asTriangle)
{
    object.vs_hull_field.setSize(1);
    auto& mesh = object.vs_hull_field[0];
    const float corners[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    mesh.vertex_field.setSize(4);
    for (unsigned i = 0; i < 4; ++i) {
        mesh.vertex_field[i].position[0] = corners[i][0];
        mesh.vertex_field[i].position[1] = corners[i][1];
        mesh.vertex_field[i].position[2] = 0;
    }
    if (asTriangle) {
        mesh.triangle_field.setSize(1);
        for (unsigned k = 0; k < 3; ++k)
            mesh.triangle_field[0].v[k] = &mesh.vertex_field[k == 2 ? 3 : k];
    } else {
        mesh.quad_field.setSize(1);
        for (unsigned k = 0; k < 4; ++k)
            mesh.quad_field[0].v[k] = &mesh.vertex_field[k];
    }
}

// "base" at (1, 0, 0) with the unit quad, and its child "top" 2 above it with the lower-left
// triangle; "plain" at (5, 0, 0) without visual mesh, and its child "inner", turned a quarter about
// z, with the unit quad (so it covers x 4..5, y 0..1). The root system lies 5 up.
class StaticInstanceTest : public ::testing::Test
{
protected:
    StaticInstanceTest()
    {
        geometry.object_field.setSize(2);
        Object& base = geometry.object_field[0];
        base.name = "base";
        setTranslation(base.meta.system, 1, 0, 0);
        addUnitSquare(base, false);
        base.child_field.setSize(1);
        base.child_field[0].name = "top";
        setTranslation(base.child_field[0].meta.system, 0, 0, 2);
        addUnitSquare(base.child_field[0], true);

        Object& plain = geometry.object_field[1];
        plain.name = "plain";
        setTranslation(plain.meta.system, 5, 0, 0);
        plain.child_field.setSize(1);
        plain.child_field[0].name = "inner";
        setQuarterTurnAboutZ(plain.child_field[0].meta.system);
        addUnitSquare(plain.child_field[0], false);

        setTranslation(geometry.rootSystem.matrix, 0, 0, 5);
        geometry.remap(-1);
        geometry.onSystemChanged();
    }

    Object& base() { return geometry.object_field[0]; }
    Object& top() { return geometry.object_field[0].child_field[0]; }
    Object& inner() { return geometry.object_field[1].child_field[0]; }

    Geometry geometry;
};

void expectOrigin(const double (&system)[16], double x, double y, double z)
{
    EXPECT_DOUBLE_EQ(system[12], x);
    EXPECT_DOUBLE_EQ(system[13], y);
    EXPECT_DOUBLE_EQ(system[14], z);
}

TEST_F(StaticInstanceTest, SetupTakesTheRootSystemOnlyWhenAsked)
{
    const auto withoutRoot = StaticInstance::create(geometry, false);
    ASSERT_EQ(withoutRoot->subInstances.count(), 2u);
    ASSERT_EQ(withoutRoot->subInstances[0].children.count(), 1u);
    EXPECT_EQ(withoutRoot->subInstances[0].target, &base());
    EXPECT_EQ(withoutRoot->subInstances[0].children[0].target, &top());
    expectOrigin(withoutRoot->matrix, 0, 0, 0);
    expectOrigin(withoutRoot->subInstances[0].worldSystem, 1, 0, 0);
    expectOrigin(withoutRoot->subInstances[0].children[0].worldSystem, 1, 0, 2);

    const auto withRoot = StaticInstance::create(geometry, true);
    expectOrigin(withRoot->matrix, 0, 0, 5);
    expectOrigin(withRoot->subInstances[0].worldSystem, 1, 0, 5);
    expectOrigin(withRoot->subInstances[0].children[0].worldSystem, 1, 0, 7);
}

TEST_F(StaticInstanceTest, UpdatePlacesObjectsByInstanceSystemTimesLocal)
{
    const auto instance = StaticInstance::create(geometry, false);
    double system[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    setQuarterTurnAboutZ(system);
    setTranslation(system, 10, 0, 0);
    for (unsigned i = 0; i < 16; ++i)
        instance->matrix[i] = system[i];
    // The system's own change notice runs the update.
    instance->notifyChange();
    // base's origin (1, 0, 0) turns to (0, 1, 0) and moves 10 along x; its child's offset is along z.
    expectOrigin(instance->subInstances[0].worldSystem, 10, 1, 0);
    expectOrigin(instance->subInstances[0].children[0].worldSystem, 10, 1, 2);
    // inner's x axis is turned twice: (-1, 0, 0).
    EXPECT_DOUBLE_EQ(instance->subInstances[1].children[0].worldSystem[0], -1);
    // The geometry's own systems are untouched.
    expectOrigin(base().worldSystem, 1, 0, 5);
}

TEST_F(StaticInstanceTest, LinkBorrowsTheGeometryUntilRelinked)
{
    const auto first = StaticInstance::create(geometry, false);
    const auto second = StaticInstance::create(geometry, true);

    first->link();
    second->link();
    EXPECT_EQ(geometry.activeRootSystem, second.get());
    EXPECT_EQ(base().activeWorldSystem, &second->subInstances[0].worldSystem);
    EXPECT_EQ(top().activeWorldSystem, &second->subInstances[0].children[0].worldSystem);
    EXPECT_EQ(inner().activeWorldSystem, &second->subInstances[1].children[0].worldSystem);

    geometry.relinkSystems();
    EXPECT_EQ(geometry.activeRootSystem, &geometry.rootSystem);
    EXPECT_EQ(base().activeWorldSystem, &base().worldSystem);
    EXPECT_EQ(top().activeWorldSystem, &top().worldSystem);
    EXPECT_EQ(inner().activeWorldSystem, &inner().worldSystem);
}

TEST_F(StaticInstanceTest, DestroyingTheLinkedInstanceGivesTheGeometryItsOwnSystems)
{
    auto linked = StaticInstance::create(geometry, false);
    auto other = StaticInstance::create(geometry, false);
    linked->link();
    other.reset();
    EXPECT_EQ(geometry.activeRootSystem, linked.get());

    linked.reset();
    EXPECT_EQ(geometry.activeRootSystem, &geometry.rootSystem);
    EXPECT_EQ(top().activeWorldSystem, &top().worldSystem);
}

TEST_F(StaticInstanceTest, SetupAgainKeepsALinkedGeometryLinkedToTheNewTree)
{
    // Declared first: a geometry outlives its instances.
    Geometry other;
    const auto instance = StaticInstance::create(geometry, false);
    instance->link();
    geometry.object_field.resizePreserveContent(3);
    geometry.object_field[2].name = "added";
    geometry.remap(-1);
    // The old sub-instances, which the geometry pointed at, are freed by the new setup.
    instance->setup(geometry, false);
    ASSERT_EQ(instance->subInstances.count(), 3u);
    EXPECT_EQ(geometry.activeRootSystem, instance.get());
    EXPECT_EQ(top().activeWorldSystem, &instance->subInstances[0].children[0].worldSystem);
    EXPECT_EQ(geometry.object_field[2].activeWorldSystem, &instance->subInstances[2].worldSystem);

    // Set up for another geometry, the instance gives the first one its own systems back.
    instance->setup(other, false);
    EXPECT_EQ(geometry.activeRootSystem, &geometry.rootSystem);
    EXPECT_EQ(top().activeWorldSystem, &top().worldSystem);
}

TEST(StaticInstanceDeathTest, LinkWithoutGeometryIsFatal)
{
    StaticInstance instance;
    EXPECT_DEATH(instance.link(), "\\[GeometryInstance<Def>::target\\] evaluates to NULL");
}

TEST_F(StaticInstanceTest, HitTestFindsTheFirstHitInTraversalOrderWithinTheDistance)
{
    struct Case
    {
        const char* name;
        float origin[3];
        float direction[3];
        float distance;
        bool hit;
        float expected; // the distance afterwards
    };
    const Case cases[] = {
        // top (2 up, nearer) lies on the way, but base comes first in traversal order.
        {"first in order, not nearest", {1.25f, 0.25f, 10}, {0, 0, -1}, 100, true, 10},
        {"quad diagonal between its triangles", {1.75f, 0.75f, 10}, {0, 0, -1}, 100, true, 10},
        {"direction length scales the parameter", {1.75f, 0.75f, 10}, {0, 0, -2}, 100, true, 5},
        {"hit beyond the distance", {1.75f, 0.75f, 10}, {0, 0, -1}, 9.5f, false, 9.5f},
        {"hit exactly at the distance", {1.75f, 0.75f, 10}, {0, 0, -1}, 10, true, 10},
        {"ray pointing away", {1.75f, 0.75f, 10}, {0, 0, 1}, 100, false, 100},
        {"child of an object without mesh", {4.5f, 0.5f, 3}, {0, 0, -1}, 100, true, 3},
        {"beside the turned child", {5.5f, 0.5f, 3}, {0, 0, -1}, 100, false, 100},
        {"nothing there", {3, 3, 3}, {0, 0, -1}, 100, false, 100},
    };
    const auto instance = StaticInstance::create(geometry, false);
    for (const Case& c : cases) {
        float distance = c.distance;
        EXPECT_EQ(instance->hitTest(c.origin, c.direction, distance), c.hit) << c.name;
        EXPECT_FLOAT_EQ(distance, c.expected) << c.name;
    }
}

TEST_F(StaticInstanceTest, HitTestFollowsTheInstanceSystem)
{
    const auto instance = StaticInstance::create(geometry, true);
    const float origin[3] = {1.75f, 0.75f, 10};
    const float down[3] = {0, 0, -1};
    float distance = 100;
    EXPECT_TRUE(instance->hitTest(origin, down, distance));
    EXPECT_FLOAT_EQ(distance, 5);

    setTranslation(instance->matrix, 0, 0, -3);
    instance->update();
    distance = 100;
    EXPECT_TRUE(instance->hitTest(origin, down, distance));
    EXPECT_FLOAT_EQ(distance, 13);
}

} // namespace
