// The editor entities of geometry documents without a display: handles and boxes loaded from the
// records, the records written back from the handles, the wheel modes, connector picks, the bound
// variables that reload their entity, and the entity lists of the document.
#include "cgs_support.h"

#include <cmath>

namespace {

using AppTesting::CGSTest;
using AppTesting::Geometry;
using AppTesting::Object;

// Taking the array by reference to exactly three floats makes a wrong-sized array a compile error.
// The default tolerance allows for the float rounding of positions carried through the body's
// frame.
void expectPoint(const float (&point)[3], float x, float y, float z, float tolerance = 1e-5f)
{
    EXPECT_NEAR(point[0], x, tolerance);
    EXPECT_NEAR(point[1], y, tolerance);
    EXPECT_NEAR(point[2], z, tolerance);
}

// Corners come as all minima, then all maxima. The boxes compared here lie in the entity's own
// frame, not the world, so moving an entity does not change the expected numbers.
void expectBox(const Math::TBox<float>& box, float x0, float y0, float z0, float x1, float y1, float z1)
{
    EXPECT_NEAR(box.min.x, x0, 1e-6f);
    EXPECT_NEAR(box.min.y, y0, 1e-6f);
    EXPECT_NEAR(box.min.z, z0, 1e-6f);
    EXPECT_NEAR(box.max.x, x1, 1e-6f);
    EXPECT_NEAR(box.max.y, y1, 1e-6f);
    EXPECT_NEAR(box.max.z, z1, 1e-6f);
}

// "body" at (0, 1, 0) turned a quarter about y (its x axis is the world's -z), holding "wheel" at
// (1, 0, 0) with a child "rim"; an accelerator, a mounting and a wheel on "body"; two connectors.
void buildParts(Geometry& geometry)
{
    geometry.object_field.setSize(1);
    Object& body = geometry.object_field[0];
    body.name = "body";
    double* system = body.meta.system;
    // Elements 0 to 2 hold the x axis, 8 to 10 the z axis and 12 to 14 the origin. A local point
    // (1, 0, 0) therefore lands at (0, 1, 0) + (0, 0, -1) = (0, 1, -1) in the world, and local z
    // becomes world x.
    system[0] = 0, system[2] = -1, system[8] = 1, system[10] = 0, system[13] = 1;
    body.child_field.setSize(1);
    body.child_field[0].name = "rim";
    // The child starts at the wheel's own position (1, 0, 0), so a later shift of the wheel can be
    // read off the child's matrix directly.
    body.child_field[0].meta.system[12] = 1;
    body.accelerator_field.setSize(1);
    CGS::TAccelerator<CGS::StdDef>& thrust = body.accelerator_field[0];
    thrust.name = "jet";
    thrust.position[0] = 1;
    thrust.direction[0] = 1;
    thrust.flameLength = 2;
    thrust.flameWidth = 0.5f;
    body.mounting_field.setSize(1);
    CGS::TMounting<CGS::StdDef>& mount = body.mounting_field[0];
    mount.position[1] = 0.5f;
    mount.direction[2] = 1;
    mount.vertical[1] = 1;
    mount.dimension[0] = 2, mount.dimension[1] = 1, mount.dimension[2] = 4;
    body.wheel_field.setSize(1);
    CGS::TWheel<CGS::StdDef>& wheel = body.wheel_field[0];
    wheel.name = "front";
    wheel.position[0] = 1;
    wheel.axis[2] = 1;
    // The contraction has only a y part, which the body's turn about y leaves alone: 0.25 here is
    // also 0.25 up in the world.
    wheel.contraction[1] = 0.25;
    wheel.radius = 0.4;
    wheel.width = 0.3;
    wheel.suspensionAnimator.objectTraces.setSize(1);
    // The suspension traces the child by name. This ties the wheel to "rim" for the linked mode,
    // which has to move both.
    wheel.suspensionAnimator.objectTraces[0].name = "rim";
    // Two steps at rest, the second ending at 1 (setSize leaves plain records as the memory held them).
    wheel.suspensionAnimator.objectTraces[0].steps.setSize(2);
    wheel.suspensionAnimator.objectTraces[0].steps[0] = {};
    wheel.suspensionAnimator.objectTraces[0].steps[1] = {};
    wheel.suspensionAnimator.objectTraces[0].steps[1].end = 1;
    geometry.connector_field.setSize(2);
    // The direction has length 2 on purpose, so that a test can see it brought to unit length on
    // loading.
    geometry.connector_field[0] = {{0, 0, -1}, {0, 0, 1}, {2, 0, 0}};
    // Both ends coincide, which gives a connector without length, the degenerate case for loading
    // and picking.
    geometry.connector_field[1] = {{3, 0, 0}, {3, 0, 0}, {0, 1, 0}};
    geometry.remap(-1);
}

TEST_F(CGSTest, EntitiesLoadTheirHandlesAndBoxesFromTheRecords)
{
    Geometry geometry;
    buildParts(geometry);
    App::CGSFile* document = adopt(geometry, "car");
    ASSERT_EQ(document->thrusters.count(), 1u);
    ASSERT_EQ(document->mountings.count(), 1u);
    ASSERT_EQ(document->wheels.count(), 1u);
    ASSERT_EQ(document->connectors.count(), 2u);
    // One thruster, one mounting, one wheel and two connectors make five. The common list holds
    // them grouped by kind in that order, as the next checks pin down.
    EXPECT_EQ(document->entities.count(), 5u);
    EXPECT_EQ(document->entities.at(0), document->thrusters.at(0));
    EXPECT_EQ(document->entities.at(1), document->mountings.at(0));
    EXPECT_EQ(document->entities.at(2), document->wheels.at(0));
    EXPECT_EQ(document->entities.at(3), document->connectors.at(0));
    // The thrust points along the body's x axis, world -z: the flame runs 2 along +z.
    App::Thruster& thruster = *document->thrusters.at(0);
    EXPECT_STREQ(thruster.typeName, "Thruster");
    EXPECT_EQ(thruster.flags, 9);
    expectPoint(thruster.position, 0, 1, -1);
    expectPoint(thruster.xControl, 0, 1, 1);
    // The y control stands half the flame's width, 0.5 / 2 = 0.25, above the position.
    expectPoint(thruster.yControl, 0, 1.25f, -1);
    // In its own frame the flame runs along negative z for its length of 2, is 0.25 wide to each
    // side, and the box reaches a third of the width past the origin.
    expectBox(thruster.box, -0.25f, -0.25f, -2, 0.25f, 0.25f, 0.5f / 3);
    App::Mounting& mounting = *document->mountings.at(0);
    expectPoint(mounting.position, 0, 1.5f, 0);
    // The mounting's direction, local z, is world x, and the control sits at half of the dimension
    // 4 along it.
    expectPoint(mounting.xControl, 2, 1.5f, 0);
    // This handle is 0.75 above the position, so it lies outside the box, whose top is at 0.5.
    expectPoint(mounting.yControl, 0, 2.25f, 0);
    // The first and third dimensions are centred on the position (2 gives -1 to 1, 4 gives -2 to
    // 2), while the second extends upwards only, from 0 to 0.5.
    expectBox(mounting.box, -1, 0, -2, 1, 0.5f, 2);
    App::Wheel& wheel = *document->wheels.at(0);
    EXPECT_EQ(wheel.flags, 9);
    expectPoint(wheel.position, 0, 1, -1);
    // Half the width of 0.3 along the axle, which is local z and so world x. The y control below
    // shows the contraction of 0.25 in the same way.
    expectPoint(wheel.xControl, 0.15f, 1, -1);
    expectPoint(wheel.yControl, 0, 1.25f, -1);
    // The radius of 0.4 bounds the two directions across the axle and half the width bounds the
    // one along it.
    expectBox(wheel.box, -0.4f, -0.4f, -0.15f, 0.4f, 0.4f, 0.15f);
    App::Connector& connector = *document->connectors.at(0);
    EXPECT_STREQ(connector.typeName, "Connector");
    EXPECT_EQ(connector.flags, 8);
    // The position is the midpoint of the two ends, and the y control is the end p1.
    expectPoint(connector.position, 0, 0, 0);
    expectPoint(connector.yControl, 0, 0, 1);
    // This handle is 5 along the unit direction. Had the stored length of 2 been used, it would be
    // at 10.
    expectPoint(connector.xControl, 5, 0, 0);
    // Loading also writes to the record: the direction (2, 0, 0) is now (1, 0, 0).
    EXPECT_EQ(document->geometry.connector_field[0].direction[0], 1);
    expectBox(connector.box, -0.1f, -1, -0.1f, 0.5f, 1, 0.1f);
    // The folders carry their entities.
    const CLI::Folder* folder = CLI::interpretor().lookupFolder("/car/objects/body/wheels/front");
    ASSERT_NE(folder, nullptr);
    // The attachment carries an address as its type tag, so the key is compared as a pointer
    // before the object is taken for a wheel.
    EXPECT_EQ(folder->attachment.typeKey, &App::Wheel::typeKey);
    EXPECT_EQ(folder->attachment.object, &wheel);
    EXPECT_EQ(wheel.folder, folder);
}

// With the thrust parallel to y, a frame built from the thrust and the up direction has no cross
// product to normalize, so the division could yield values that are not finite.
TEST_F(CGSTest, AThrustAlongYKeepsTheYControlFinite)
{
    Geometry geometry;
    buildParts(geometry);
    CGS::TAccelerator<CGS::StdDef>& thrust = geometry.object_field[0].accelerator_field[0];
    thrust.direction[0] = 0;
    thrust.direction[1] = 1;
    App::CGSFile* document = adopt(geometry, "car");
    const App::Thruster& thruster = *document->thrusters.at(0);
    // The flame leaves against the thrust: 1 - 2 = -1 in y, with x and z unchanged.
    expectPoint(thruster.xControl, 0, -1, -1);
    expectPoint(thruster.yControl, 0, 1.25f, -1);
    for (float value : thruster.frame)
        EXPECT_TRUE(std::isfinite(value));
}

// A round trip without any movement, through handles that hold floats while records such as the
// wheel's hold doubles. Differences up to 1e-5 are therefore accepted.
TEST_F(CGSTest, WritingBackAfterLoadingKeepsTheRecords)
{
    for (unsigned mode : {0u, 1u}) {
        Geometry geometry;
        buildParts(geometry);
        // The document of the first pass is still loaded during the second, so each pass uses a
        // name of its own.
        App::CGSFile* document = adopt(geometry, mode ? "independent" : "locked");
        document->wheel_mode = mode;
        Object& body = document->geometry.object_field[0];
        // These are copies taken after loading, since the write-back changes the records in place.
        // The connector's direction is already of unit length here, so the comparison is with (1,
        // 0, 0) and not with the (2, 0, 0) that was built.
        const CGS::TAccelerator<CGS::StdDef> thrust = body.accelerator_field[0];
        const CGS::TMounting<CGS::StdDef> mount = body.mounting_field[0];
        const double width = body.wheel_field[0].width, contraction = body.wheel_field[0].contraction[1];
        const CGS::TConnector<CGS::StdDef> connector = document->geometry.connector_field[0];
        document->forEachEntity([](App::BaseEntity& entity) { entity.onTransformed(true); });
        const CGS::TAccelerator<CGS::StdDef>& thrustAfter = body.accelerator_field[0];
        for (unsigned c = 0; c < 3; ++c) {
            EXPECT_NEAR(thrustAfter.position[c], thrust.position[c], 1e-5);
            EXPECT_NEAR(thrustAfter.direction[c], thrust.direction[c], 1e-5);
            EXPECT_NEAR(body.mounting_field[0].position[c], mount.position[c], 1e-5);
            EXPECT_NEAR(body.mounting_field[0].direction[c], mount.direction[c], 1e-5);
            EXPECT_NEAR(body.mounting_field[0].vertical[c], mount.vertical[c], 1e-5);
            EXPECT_NEAR(body.mounting_field[0].dimension[c], mount.dimension[c], 1e-5);
            EXPECT_NEAR(document->geometry.connector_field[0].p0[c], connector.p0[c], 1e-5);
            EXPECT_NEAR(document->geometry.connector_field[0].p1[c], connector.p1[c], 1e-5);
            EXPECT_NEAR(document->geometry.connector_field[0].direction[c], connector.direction[c], 1e-5);
        }
        EXPECT_NEAR(thrustAfter.flameLength, thrust.flameLength, 1e-5);
        EXPECT_NEAR(thrustAfter.flameWidth, thrust.flameWidth, 1e-5);
        EXPECT_NEAR(body.wheel_field[0].width, width, 1e-5);
        EXPECT_NEAR(body.wheel_field[0].contraction[1], contraction, 1e-5);
        EXPECT_NEAR(body.wheel_field[0].axis[2], 1, 1e-5);
        EXPECT_NEAR(body.wheel_field[0].position[0], 1, 1e-5);
    }
}

// In mode 2 the wheel takes the traced child and the end of its suspension along, where the test
// above looks only at the wheel's own record.
TEST_F(CGSTest, LinkedWheelsMoveTheirChildrenAndTheLastSuspensionStep)
{
    Geometry geometry;
    buildParts(geometry);
    App::CGSFile* document = adopt(geometry, "car");
    document->wheel_mode = 2;
    App::Wheel& wheel = *document->wheels.at(0);
    // One unit up in the world is one unit up for the body; the y control goes one further.
    const float up[3] = {0, 1, 0};
    // Moving the position carries the other handles with it: the y control remains 0.25 above the
    // wheel and the x control stays at its distance.
    wheel.translate(up, App::BaseEntity::PositionHandle);
    // Only the y control moves now, so its height over the wheel grows from 0.25 to 1.25, which
    // becomes the contraction.
    wheel.translate(up, App::BaseEntity::YHandle);
    wheel.onTransformed(true);
    Object& body = document->geometry.object_field[0];
    const CGS::TWheel<CGS::StdDef>& record = body.wheel_field[0];
    EXPECT_NEAR(record.position[1], 1, 1e-6);
    EXPECT_NEAR(record.contraction[1], 1.25, 1e-6);
    EXPECT_NEAR(body.child_field[0].meta.system[13], 1, 1e-6);
    // Only the last step takes the change of 1; the first is the rest pose and must stay at zero.
    EXPECT_NEAR(record.suspensionAnimator.objectTraces[0].steps[1].value[1], 1, 1e-5);
    EXPECT_NEAR(record.suspensionAnimator.objectTraces[0].steps[0].value[1], 0, 1e-5);
    // Still half the width of 0.3, so moving the wheel did not alter its width.
    EXPECT_NEAR(Vec::distance(wheel.position, wheel.xControl), 0.15f, 1e-6f);
}

TEST_F(CGSTest, WheelModesDecideWhichHandlesMove)
{
    Geometry geometry;
    buildParts(geometry);
    App::CGSFile* document = adopt(geometry, "car");
    App::Wheel& wheel = *document->wheels.at(0);
    const struct
    {
        unsigned mode;
        // Indexed by the handle number passed to canMove. Mode 2 holds handle 1 fixed, and the
        // unknown mode 7 refuses all three, as mode 0 does.
        bool moves[3];
    } table[] = {{0, {false, false, false}},
                 {1, {true, true, true}},
                 {2, {true, false, true}},
                 {7, {false, false, false}}};
    for (const auto& row : table) {
        document->wheel_mode = row.mode;
        for (int handle = 0; handle < 3; ++handle)
            EXPECT_EQ(wheel.canMove(handle), row.moves[handle]) << row.mode << " " << handle;
    }
    // The document is still in wheel mode 7 from the last row, so this also shows that the wheel
    // mode does not bind thrusters.
    EXPECT_TRUE(document->thrusters.at(0)->canMove(1));
    EXPECT_FALSE(document->thrusters.at(0)->erase());
}

TEST_F(CGSTest, ConnectorsArePickedOnTheirFlag)
{
    Geometry geometry;
    buildParts(geometry);
    App::CGSFile* document = adopt(geometry, "car");
    App::Connector& connector = *document->connectors.at(0);
    // The flag spans (0, 0, -1), (0, 0, 1), (0.5, 0, 1) and (0.5, 0, -1); rays come down from y = 5.
    const float down[3] = {0, -1, 0};
    const struct
    {
        float x, z;
        bool hit;
    } rays[] = {{0.4f, 0.9f, true}, {0.1f, -0.9f, true}, {0.6f, 0, false}, {-0.1f, 0, false}};
    // The flag reaches 0.5 from the line between the ends, to the side of the direction only: x =
    // 0.6 is past its edge and x = -0.1 is behind the line.
    for (const auto& ray : rays) {
        const float origin[3] = {ray.x, 5, ray.z};
        // Passed as the nearest distance so far and replaced on a hit. From y = 5 down to the flag
        // at y = 0 that gives 5.
        float best = 100;
        EXPECT_EQ(connector.hitTest(origin, down, best), ray.hit) << ray.x << " " << ray.z;
        if (ray.hit) {
            EXPECT_NEAR(best, 5, 1e-5f);
        }
    }
    // The ray passes straight through the point where both ends of the second connector lie. A
    // flag without length has no area to hit.
    const float origin[3] = {3, 5, 0};
    float best = 100;
    EXPECT_FALSE(document->connectors.at(1)->hitTest(origin, down, best));
}

TEST_F(CGSTest, BoundVariablesReloadTheirEntityAndRefuseBadText)
{
    Geometry geometry;
    buildParts(geometry);
    App::CGSFile* document = adopt(geometry, "car");
    App::Thruster& thruster = *document->thrusters.at(0);
    App::Wheel& wheel = *document->wheels.at(0);
    // Drops what loading printed, so that the count of lines below covers the three commands
    // alone.
    printed();
    type({"/car/objects/body/accelerators/jet/flame_length = 3",
          "/car/objects/body/wheels/front/position = abc",
          "set /car/objects/body/wheels/front/position.y 2"});
    // The handle starts from (0, 1, -1) and the flame now runs 3 along +z, which ends at z = 2.
    // The box follows in the same reload.
    expectPoint(thruster.xControl, 0, 1, 2);
    EXPECT_EQ(thruster.box.min.z, -3);
    // The text that is no number leaves the old position in the record, not a zero or a partly
    // read value.
    EXPECT_EQ(document->geometry.object_field[0].wheel_field[0].position[0], 1);
    // Setting one component gives the local position (1, 2, 0); the body's origin at height 1
    // lifts it to y = 3.
    expectPoint(wheel.position, 0, 3, -1);
    const auto lines = printed();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[1], "Assigment failed");
}

} // namespace

namespace {

// Three connectors i = 0, 1, 2 from (i, 0, 0) to (i, 1, 0); "body" at (0, 0, 5) holds "cab" at (0, 2, 0)
// with the vertices (0, 0, 0), (1, 0, 0) and (0, 1, 0), and "bare" without meshes.
void buildConnectors(Geometry& geometry, bool meshes = true)
{
    geometry.object_field.setSize(2);
    Object& body = geometry.object_field[0];
    body.name = "body";
    // Connectors are in world coordinates and vertices in the cab's. The offsets of body and cab
    // add up, so the vertex (1, 0, 0) is at (1, 2, 5) in the world.
    body.meta.system[14] = 5;
    body.child_field.setSize(1);
    Object& cab = body.child_field[0];
    cab.name = "cab";
    cab.meta.system[13] = 2;
    if (meshes) {
        cab.vs_hull_field.setSize(1);
        cab.vs_hull_field[0].vertex_field.setSize(3);
        const float points[3][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
        for (unsigned v = 0; v < 3; ++v)
            std::copy(points[v], points[v] + 3, cab.vs_hull_field[0].vertex_field[v].position);
    }
    geometry.object_field[1].name = "bare";
    geometry.connector_field.setSize(3);
    for (unsigned i = 0; i < 3; ++i)
        geometry.connector_field[i] = {{double(i), 0, 0}, {double(i), 1, 0}, {0, 0, 1}};
    geometry.remap(-1);
}

TEST_F(CGSTest, CreatingAConnectorPutsItAroundTheCameraFocus)
{
    Geometry geometry;
    App::CGSFile* document = adopt(geometry, "empty");
    document->camera.focus[0] = 1, document->camera.focus[1] = 2, document->camera.focus[2] = 3;
    // Gives the new connector its size: it extends 2 to each side of the focus, a tenth of this
    // 20.
    document->camera.offset[2] = -20;
    // The focus is placed in another folder first, to show that creating a connector does not pull
    // it away.
    type({"cd /empty/objects", "/empty/connectors/create"});
    EXPECT_EQ(printed().back(), "Connector 0 created");
    ASSERT_EQ(document->geometry.connector_field.count(), 1u);
    const CGS::TConnector<CGS::StdDef>& connector = document->geometry.connector_field[0];
    // The ends are at 3 - 2 = 1 and 3 + 2 = 5 in z, with x left at the focus.
    EXPECT_EQ(connector.p0[2], 1);
    EXPECT_EQ(connector.p1[2], 5);
    EXPECT_EQ(connector.p1[0], 1);
    EXPECT_EQ(connector.direction[0], 1);
    EXPECT_EQ(focusPath(), "/empty/objects");
    type({"/empty/connectors/create", "/empty/connectors/connector0/p0 = (7, 7, 7)"});
    // The first connector's variables follow the moved array.
    EXPECT_EQ(document->geometry.connector_field[0].p0[0], 7);
    EXPECT_EQ(document->connectors.count(), 2u);
    EXPECT_STREQ(document->connectors.at(1)->name.c_str(), "connector1");
}

// Folder names follow the index, so erasing one in the middle gives the later connectors new
// paths.
TEST_F(CGSTest, ErasingAConnectorRenumbersTheOthersAndKeepsTheFocusAsAPath)
{
    struct Case
    {
        const char* focus;
        const char* erased;
        const char* after;
    };
    // In turn: a focus elsewhere stays, one on the erased connector goes up to the list, one on a
    // connector whose path vanishes does too, and one before the erased connector stays. The third
    // is not carried on to the connector's new name.
    const Case cases[] = {
        {"/car/objects/body", "/car/connectors/connector1/delete", "/car/objects/body"},
        {"/car/connectors/connector1", "delete", "/car/connectors"},
        {"/car/connectors/connector2", "/car/connectors/connector1/delete", "/car/connectors"},
        {"/car/connectors/connector0", "/car/connectors/connector1/delete", "/car/connectors/connector0"},
    };
    for (const Case& item : cases) {
        Geometry geometry;
        buildConnectors(geometry);
        App::CGSFile* document = adopt(geometry, "car");
        // The selection points at the entity about to be erased and would dangle if it were not
        // cleared.
        document->selection = document->connectors.at(1);
        type({(std::string("cd ") + item.focus).c_str(), item.erased});
        EXPECT_EQ(printed().back(), "Connector 1 erased") << item.focus;
        EXPECT_EQ(focusPath(), item.after) << item.focus;
        EXPECT_EQ(document->selection, nullptr);
        ASSERT_EQ(document->geometry.connector_field.count(), 2u);
        // The former connector 2, with x = 2, has moved into slot 1.
        EXPECT_EQ(document->geometry.connector_field[1].p0[0], 2);
        EXPECT_EQ(document->entities.count(), 2u);
        EXPECT_EQ(CLI::interpretor().lookupFolder("/car/connectors/connector2"), nullptr);
        // Writing through the folders on both sides of the gap shows that their variables are
        // bound to the shifted records.
        type({"/car/connectors/connector1/p0 = (9, 9, 9)", "/car/connectors/connector0/p1 = (8, 8, 8)"});
        EXPECT_EQ(document->geometry.connector_field[1].p0[0], 9);
        EXPECT_EQ(document->geometry.connector_field[0].p1[0], 8);
        EXPECT_EQ(document->connectors.at(1)->index, 1u);
        // Each case adopts a document named "car" again, so the last one has to be gone first.
        App::unloadAll();
    }
}

TEST_F(CGSTest, SnappingMovesBothEndsOntoTheNearestVertices)
{
    Geometry geometry;
    buildConnectors(geometry);
    // Ends near the cab's world vertices (0, 2, 5), (1, 2, 5) and (0, 3, 5); p1 of connector 2 lies
    // as far from (0, 2, 5) as from (1, 2, 5), and the first vertex wins.
    geometry.connector_field[0] = {{0.9, 2.1, 5}, {0.1, 3.2, 5}, {0, 0, 1}};
    geometry.connector_field[2] = {{0.1, 2, 5}, {0.5, 2, 5}, {0, 0, 1}};
    App::CGSFile* document = adopt(geometry, "car");
    type({"/car/connectors/connector0/snap", "/car/connectors/connector2/snap"});
    const auto& connectors = document->geometry.connector_field;
    // Exact comparison is right here: the ends take over the vertex, whose world coordinates are
    // whole numbers.
    EXPECT_EQ(connectors[0].p0[0], 1);
    EXPECT_EQ(connectors[0].p0[1], 2);
    EXPECT_EQ(connectors[0].p1[1], 3);
    EXPECT_EQ(connectors[0].p1[2], 5);
    EXPECT_EQ(connectors[0].direction[2], 1);
    EXPECT_EQ(connectors[2].p0[0], 0);
    EXPECT_EQ(connectors[2].p1[0], 0);
    EXPECT_EQ(connectors[2].p1[1], 2);
    // Both ends fell on the same vertex, so the midpoint is that vertex. Snapping reloads the
    // handles, unlike the assignment that follows.
    expectPoint(document->connectors.at(2)->position, 0, 2, 5);
    // "p0" moves the record (and so the flag) at once; the handles wait for the next load.
    type({"/car/connectors/connector1/p0 = (4, 4, 4)"});
    EXPECT_EQ(connectors[1].p0[0], 4);
    // Still the midpoint of (1, 0, 0) and (1, 1, 0), the ends before the assignment.
    expectPoint(document->connectors.at(1)->position, 1, 0.5f, 0);
    Geometry bare;
    // Without meshes there is no vertex to snap to, and the ends must stay where they were.
    buildConnectors(bare, false);
    App::CGSFile* empty = adopt(bare, "bare");
    type({"/bare/connectors/connector1/snap"});
    EXPECT_EQ(empty->geometry.connector_field[1].p0[0], 1);
    EXPECT_EQ(empty->geometry.connector_field[1].p1[1], 1);
}

} // namespace

namespace {

TEST_F(CGSTest, DeletingAWheelRebuildsTheTreeAndTheOthersKeepTheirRecords)
{
    Geometry geometry;
    buildParts(geometry);
    Object& body = geometry.object_field[0];
    // Keeps "front" as built and appends two wheels, told apart by their radius once the slots
    // have shifted.
    body.wheel_field.resizePreserveContent(3);
    body.wheel_field[1].name = "middle";
    body.wheel_field[1].radius = 1;
    body.wheel_field[2].name = "rear";
    body.wheel_field[2].radius = 2;
    body.accelerator_field.resizePreserveContent(2);
    body.accelerator_field[1].name = "jet2";
    body.accelerator_field[1].power = 5;
    geometry.animator_field.setSize(1);
    geometry.animator_field[0].name = "drive";
    // Only "front" and "rear" are traced. Deleting "front" must drop its trace and keep the other,
    // although "rear" moves to another slot.
    geometry.animator_field[0].wheelTraces.setSize(2);
    geometry.animator_field[0].wheelTraces[0].name = "front";
    geometry.animator_field[0].wheelTraces[1].name = "rear";
    geometry.remap(-1);
    App::CGSFile* document = adopt(geometry, "car");
    // What the file loader links: the owners of the parts.
    for (Object& object : document->geometry.object_field)
        object.linkOwners(document->geometry);
    document->selection = document->wheels.at(0);
    // The first deletion is relative to the focus and removes the folder the focus is in. The
    // others use full paths, which do not depend on where the focus ends up.
    type({"cd /car/objects/body/wheels/front", "delete", "/car/objects/body/accelerators/jet/delete",
          "/car/objects/body/mountings/mounting0/delete"});
    // Looked up after the deletions, so that no reference is held across the rebuild.
    const Object& kept = document->geometry.object_field[0];
    ASSERT_EQ(kept.wheel_field.count(), 2u);
    EXPECT_STREQ(kept.wheel_field[0].name.c_str(), "middle");
    EXPECT_EQ(kept.wheel_field[1].radius, 2);
    EXPECT_EQ(kept.accelerator_field.count(), 1u);
    EXPECT_EQ(kept.accelerator_field[0].power, 5);
    EXPECT_EQ(kept.mounting_field.count(), 0u);
    EXPECT_EQ(document->selection, nullptr);
    EXPECT_EQ(document->wheels.count(), 2u);
    EXPECT_EQ(document->wheels.at(1)->index, 1u);
    // The focus goes up to the list that held the deleted wheel.
    EXPECT_EQ(focusPath(), "/car/objects/body/wheels");
    EXPECT_FALSE(document->wheel_names.isSet("front"));
    ASSERT_EQ(document->geometry.animator_field[0].wheelTraces.count(), 1u);
    EXPECT_STREQ(document->geometry.animator_field[0].wheelTraces[0].name.c_str(), "rear");
    // "rear" went from slot 2 to 1 and "jet2" from 1 to 0. A variable still bound to the old slot
    // would leave these records unchanged.
    type({"/car/objects/body/wheels/rear/radius = 3", "/car/objects/body/accelerators/jet2/power = 6"});
    EXPECT_EQ(kept.wheel_field[1].radius, 3);
    EXPECT_EQ(kept.accelerator_field[0].power, 6);
    EXPECT_TRUE(document->geometry.checkIntegrity());
}

} // namespace
