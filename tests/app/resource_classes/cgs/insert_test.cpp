// Inserting connectors, accelerators and mountings from the document's Insert actions, aligning wheels,
// the locations of entity and connector folders, the nearest-vertex search of snapping and centring,
// the two marker sprites and the quads of a flame, without a display.
#include "app/resource_classes/cgs/transforms.h"
#include "cgs_support.h"
#include "general/assertion.h"
#include "general/parallel_for.h"

#include <cmath>
#include <cstdio>

namespace {

using AppTesting::CGSTest;
using AppTesting::Geometry;
using AppTesting::Object;

std::vector<std::string> boxes;

// Collects the boxes; a fatal report is shown on standard error as well.
void collectBox(const char* caption, const char* text)
{
    boxes.push_back(std::string(caption) + ": " + text);
    if (std::string(caption) != "error")
        std::fprintf(stderr, "%s: %s\n", caption, text);
}

// "body" at (0, 1, 0), turned a quarter about y when turned is set (its x axis is then the world's -z),
// with three accelerators, a mounting, the wheel "front" at (1, 0, 0) with the axis and width 0.4, a
// two-step rotation trace, and the child "rim" at the wheel.
void buildBody(Geometry& geometry, bool turned = true, const double (&axis)[3] = {0, 0, 1})
{
    geometry.object_field.setSize(1);
    Object& body = geometry.object_field[0];
    body.name = "body";
    double* system = body.meta.system;
    if (turned)
        system[0] = 0, system[2] = -1, system[8] = 1, system[10] = 0;
    system[13] = 1;
    body.child_field.setSize(1);
    body.child_field[0].name = "rim";
    body.child_field[0].meta.system[12] = 1;
    body.accelerator_field.setSize(3);
    const char* names[] = {"a0", "a1", "a2"};
    for (unsigned i = 0; i < 3; ++i) {
        body.accelerator_field[i].name = names[i];
        body.accelerator_field[i].power = i;
        body.accelerator_field[i].direction[0] = 1;
    }
    body.mounting_field.setSize(1);
    body.mounting_field[0].direction[2] = 1;
    body.mounting_field[0].vertical[1] = 1;
    body.wheel_field.setSize(1);
    CGS::TWheel<CGS::StdDef>& wheel = body.wheel_field[0];
    wheel.name = "front";
    wheel.position[0] = 1;
    std::copy(axis, axis + 3, wheel.axis);
    wheel.radius = 0.3;
    wheel.width = 0.4;
    wheel.rotationAnimator.objectTraces.setSize(1);
    wheel.rotationAnimator.objectTraces[0].name = "rim";
    // Two steps at rest, the second ending at 1 (setSize leaves plain records as the memory held them).
    wheel.rotationAnimator.objectTraces[0].steps.setSize(2);
    wheel.rotationAnimator.objectTraces[0].steps[0] = {};
    wheel.rotationAnimator.objectTraces[0].steps[1] = {};
    wheel.rotationAnimator.objectTraces[0].steps[1].end = 1;
    geometry.remap(-1);
}

class CGSInsertTest : public CGSTest
{
protected:
    void SetUp() override
    {
        CGSTest::SetUp();
        boxes.clear();
        previousBox = setMessageBoxCallback(collectBox);
    }
    void TearDown() override
    {
        setMessageBoxCallback(previousBox);
        CGSTest::TearDown();
    }
    // The document of the geometry with its parts linked to their owners, as the file loader links them.
    App::CGSFile* adoptLinked(Geometry& geometry, const char* name)
    {
        App::CGSFile* document = adopt(geometry, name);
        for (Object& object : document->geometry.object_field)
            object.linkOwners(document->geometry);
        return document;
    }
    // A document of the body with the camera turning around (2, 3, 4) from 20 units away.
    App::CGSFile* body(const char* name = "car")
    {
        Geometry geometry;
        buildBody(geometry);
        App::CGSFile* document = adoptLinked(geometry, name);
        document->camera.focus[0] = 2;
        document->camera.focus[1] = 3;
        document->camera.focus[2] = 4;
        document->camera.offset[2] = -20;
        return document;
    }
    // The printed lines without the class report of every rebuild.
    std::vector<std::string> lines()
    {
        std::vector<std::string> kept;
        for (const std::string& line : printed())
            if (line != "Unable to find requested cgs class 'root'")
                kept.push_back(line);
        return kept;
    }

    MessageBoxCallback previousBox = nullptr;
};

using Lines = std::vector<std::string>;

TEST_F(CGSInsertTest, InsertingAThrusterTakesTheFirstFreeNameAndKeepsTheSiblings)
{
    App::CGSFile* document = body();
    CLI::Interpretor& cli = CLI::interpretor();
    ASSERT_NE(cli.createFolder("/car/objects/body/accelerators/Accelerator3"), nullptr);
    ASSERT_NE(cli.createFolder("/car/objects/body/accelerators/Accelerator4"), nullptr);
    // Outside an object nothing happens.
    cli.changeFolder("/car/materials");
    document->insertThrusterCall();
    EXPECT_EQ(document->geometry.object_field[0].accelerator_field.count(), 3u);
    cli.changeFolder("/car/objects/body/system");
    printed();
    document->insertThrusterCall();
    const Object& kept = document->geometry.object_field[0];
    ASSERT_EQ(kept.accelerator_field.count(), 4u);
    const CGS::TAccelerator<CGS::StdDef>& inserted = kept.accelerator_field[3];
    EXPECT_STREQ(inserted.name.c_str(), "Accelerator5");
    EXPECT_FLOAT_EQ(inserted.flameLength, 2);
    EXPECT_FLOAT_EQ(inserted.flameWidth, 0.5f);
    EXPECT_EQ(inserted.power, 10);
    EXPECT_EQ(inserted.zeroEfficiency, 0.5);
    EXPECT_EQ(inserted.flameColor[1], 0.5f);
    EXPECT_NEAR(inserted.position[0], -4, 1e-12);
    EXPECT_NEAR(inserted.position[1], 2, 1e-12);
    EXPECT_NEAR(inserted.position[2], 2, 1e-12);
    EXPECT_EQ(focusPath(), "/car/objects/body/accelerators/Accelerator5");
    EXPECT_EQ(lines(), Lines({"Inserted Thruster into object 'body'", "at (2, 3, 4) (inner: (-4, 2, 2))"}));
    EXPECT_EQ(document->thrusters.count(), 4u);
    EXPECT_EQ(document->entities.count(), 4u + 1 + 1);
    // The records moved: the siblings' variables follow them.
    type({"/car/objects/body/accelerators/a1/power = 7",
          "/car/objects/body/accelerators/Accelerator5/power = 8"});
    EXPECT_EQ(kept.accelerator_field[1].power, 7);
    EXPECT_EQ(kept.accelerator_field[3].power, 8);
    EXPECT_TRUE(document->geometry.checkIntegrity());
    // Without the group folder there is only the box.
    ASSERT_TRUE(cli.removeFolder("/car/objects/body/accelerators"));
    cli.changeFolder("/car/objects/body");
    document->insertThrusterCall();
    EXPECT_EQ(kept.accelerator_field.count(), 4u);
    EXPECT_EQ(boxes, Lines({"error: cannot move focus from car/objects/body"}));
}

TEST_F(CGSInsertTest, InsertingAMountingSizesItFromTheCameraDistance)
{
    App::CGSFile* document = body();
    CLI::Interpretor& cli = CLI::interpretor();
    cli.changeFolder("/car/objects/body/wheels/front");
    printed();
    document->insertMountingCall();
    const Object& kept = document->geometry.object_field[0];
    ASSERT_EQ(kept.mounting_field.count(), 2u);
    const CGS::TMounting<CGS::StdDef>& inserted = kept.mounting_field[1];
    EXPECT_EQ(inserted.flags, 7u);
    EXPECT_EQ(inserted.dimension[0], 1);
    EXPECT_EQ(inserted.dimension[1], 1);
    EXPECT_EQ(inserted.dimension[2], 2);
    EXPECT_EQ(inserted.direction[2], 1);
    EXPECT_EQ(inserted.vertical[1], 1);
    EXPECT_EQ(inserted.maxPayload, 0);
    EXPECT_NEAR(inserted.position[0], -4, 1e-6);
    EXPECT_EQ(focusPath(), "/car/objects/body/mountings/mounting1");
    EXPECT_EQ(lines(), Lines({"Inserted Mounting into object 'body'", "at (2, 3, 4) (inner: (-4, 2, 2))"}));
    type({"/car/objects/body/mountings/mounting0/max_payload = 3", "gun = 0"});
    EXPECT_EQ(kept.mounting_field[0].maxPayload, 3);
    EXPECT_EQ(kept.mounting_field[1].flags, 3u);
    ASSERT_TRUE(cli.removeFolder("/car/objects/body/mountings"));
    cli.changeFolder("/car/objects/body");
    document->insertMountingCall();
    EXPECT_EQ(kept.mounting_field.count(), 2u);
    EXPECT_EQ(boxes, Lines({"error: cannot move focus to mountings from car/objects/body"}));
}

TEST_F(CGSInsertTest, InsertingConnectorsPutsThemAroundTheCameraFocus)
{
    App::CGSFile* document = body();
    CLI::Interpretor& cli = CLI::interpretor();
    cli.changeFolder("/car/objects/body");
    printed();
    document->insertConnectorCall();
    ASSERT_EQ(document->geometry.connector_field.count(), 1u);
    const CGS::TConnector<CGS::StdDef>& first = document->geometry.connector_field[0];
    EXPECT_EQ(first.p0[2], 2);
    EXPECT_EQ(first.p1[2], 6);
    EXPECT_EQ(first.p1[0], 2);
    EXPECT_EQ(first.direction[0], 1);
    EXPECT_EQ(focusPath(), "/car/connectors");
    EXPECT_EQ(lines(), Lines({"Inserted Connector 0", "at (2, 3, 4) (inner: (2, 3, 2)-(2, 3, 6))"}));
    ASSERT_EQ(document->entities.count(), 6u);
    EXPECT_EQ(document->entities.at(5), document->connectors.at(0));
    // A taken folder name keeps the record and entity without a folder.
    ASSERT_NE(cli.createFolder("/car/connectors/connector1"), nullptr);
    document->insertConnectorCall();
    EXPECT_EQ(document->geometry.connector_field.count(), 2u);
    ASSERT_EQ(document->connectors.count(), 2u);
    EXPECT_EQ(document->connectors.at(1)->folder, nullptr);
    EXPECT_EQ(lines(), Lines({"Unable to create CLI folder 'connector1'", "Inserted Connector 1",
                              "at (2, 3, 4) (inner: (2, 3, 2)-(2, 3, 6))"}));
    // The first connector's variables were bound to the moved array.
    type({"/car/connectors/connector0/p0 = 1,1,1"});
    EXPECT_EQ(document->geometry.connector_field[0].p0[0], 1);
    EXPECT_TRUE(boxes.empty());
    // Without the folder "connectors" there is only the box.
    ASSERT_TRUE(cli.removeFolder("/car/connectors"));
    document->insertConnectorCall();
    EXPECT_EQ(document->geometry.connector_field.count(), 2u);
    EXPECT_EQ(boxes, Lines({"error: cannot move focus from car"}));
}

TEST_F(CGSInsertTest, AligningSnapsTheAxisAndTurnsTheWheelGeometry)
{
    struct Case
    {
        const char* name;
        bool turned;
        double axis[3];
        double expected[3];
    };
    // Named after their document.
    const Case cases[] = {{"w0", false, {0.98, 0.1, 0.17}, {1, 0, 0}},
                          {"w1", false, {-0.98, 0.1, -0.17}, {-1, 0, 0}},
                          {"w2", false, {0, 0, 2}, {0, 0, 1}},
                          {"w3", true, {0.98, 0.1, 0.17}, {1, 0, 0}}};
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        Geometry geometry;
        buildBody(geometry, row.turned, row.axis);
        App::CGSFile* document = adoptLinked(geometry, row.name);
        const std::string folder = "/" + std::string(document->name.c_str()) + "/objects/body/wheels/front";
        type({("cd " + folder).c_str(), "align"});
        const Object& kept = document->geometry.object_field[0];
        const CGS::TWheel<CGS::StdDef>& wheel = kept.wheel_field[0];
        for (unsigned c = 0; c < 3; ++c) {
            EXPECT_NEAR(wheel.axis[c], row.expected[c], 1e-12);
            EXPECT_NEAR(wheel.rotationAnimator.objectTraces[0].steps[0].value[3 + c], 360 * row.expected[c],
                        1e-9);
        }
        // The rim stays at the wheel and is turned with the axis, about the wheel's position.
        const double* rim = kept.child_field[0].meta.system;
        const double length =
            std::sqrt(row.axis[0] * row.axis[0] + row.axis[1] * row.axis[1] + row.axis[2] * row.axis[2]);
        EXPECT_NEAR(rim[12], 1, 1e-6);
        EXPECT_NEAR(rim[13], 0, 1e-6);
        EXPECT_NEAR(rim[14], 0, 1e-6);
        for (unsigned r = 0; r < 3; ++r) {
            const double turned =
                (rim[r] * row.axis[0] + rim[4 + r] * row.axis[1] + rim[8 + r] * row.axis[2]) / length;
            EXPECT_NEAR(turned, row.expected[r], 1e-6);
        }
        // The entity follows the record.
        const App::Wheel& entity = *document->wheels.at(0);
        EXPECT_NEAR(Vec::distance(entity.position, entity.xControl), 0.2f, 1e-6f);
        EXPECT_EQ(focusPath(), folder);
    }
    // Run outside a wheel's command, the handler finds no wheel.
    App::CGSFile* last = loaded("w3");
    ASSERT_NE(last, nullptr);
    last->geometry.object_field[0].wheel_field[0].axis[1] = 1;
    last->alignWheelCall();
    EXPECT_EQ(last->geometry.object_field[0].wheel_field[0].axis[1], 1);
}

TEST_F(CGSInsertTest, LocatingEntityAndConnectorFolders)
{
    App::CGSFile* document = body();
    CLI::Interpretor& cli = CLI::interpretor();
    document->insertConnectorCall();
    document->insertConnectorCall();
    document->insertConnectorCall();
    ASSERT_NE(cli.createFolder("/car/objects/body/wheels/front/inner"), nullptr);
    App::CGSFile::TLocation at;
    App::CGSFile::locate(cli.lookupFolder("/car/objects/body/wheels/front/inner"), at);
    EXPECT_EQ(at.document, document);
    EXPECT_EQ(at.kind, 1u);
    EXPECT_EQ(at.object, &document->geometry.object_field[0]);
    EXPECT_EQ(at.wheel, document->wheels.at(0));
    EXPECT_EQ(at.thruster, nullptr);
    EXPECT_EQ(at.object_folder, cli.lookupFolder("/car/objects/body"));
    App::CGSFile::locate(cli.lookupFolder("/car/objects/body/accelerators/a2"), at);
    EXPECT_EQ(at.thruster, document->thrusters.at(2));
    EXPECT_EQ(at.wheel, nullptr);
    App::CGSFile::locate(cli.lookupFolder("/car/objects/body/mountings/mounting0"), at);
    EXPECT_EQ(at.mounting, document->mountings.at(0));
    App::CGSFile::locate(cli.lookupFolder("/car/objects/body/wheels"), at);
    EXPECT_EQ(at.wheel, nullptr);
    EXPECT_EQ(at.object, &document->geometry.object_field[0]);
    App::CGSFile::locate(cli.lookupFolder("/car/connectors/connector2"), at);
    EXPECT_EQ(at.kind, 4u);
    EXPECT_EQ(at.connector, document->connectors.at(2));
    type({"/car/connectors/connector2/delete"});
    ASSERT_NE(cli.createFolder("/car/connectors/connector2"), nullptr);
    App::CGSFile::locate(cli.lookupFolder("/car/connectors/connector2"), at);
    EXPECT_EQ(at.kind, 4u);
    EXPECT_EQ(at.connector, nullptr);
}

// Two objects with a grid of vertices each (the second moved by (0.5, 0, 0)); several vertices lie at
// equal distances from the targets.
TEST(NearestVertices, TheFirstVertexMetWinsOnEveryThreadCount)
{
    Geometry geometry;
    geometry.object_field.setSize(2);
    for (unsigned o = 0; o < 2; ++o) {
        Object& object = geometry.object_field[o];
        object.meta.system[12] = 0.5 * o;
        object.vs_hull_field.setSize(1);
        auto& vertices = object.vs_hull_field[0].vertex_field;
        vertices.setSize(200 * 200);
        for (unsigned i = 0; i < vertices.count(); ++i) {
            vertices[i].position[0] = float(i % 200);
            vertices[i].position[1] = float(i / 200 % 200);
            vertices[i].position[2] = 0;
        }
    }
    geometry.resetSystems();
    List::ReferenceVector<Object> objects;
    for (Object& object : geometry.object_field)
        objects.append(&object);
    const float targets[3][3] = {{10.25f, 7, 0}, {150.75f, 30.5f, 1}, {-5, -5, 0}};
    App::TNearestVertex serial[3], parallel[3];
    {
        System::ParallelismLimit one(1);
        App::findNearestVertices(objects, targets, serial, 3);
    }
    App::findNearestVertices(objects, targets, parallel, 3);
    // (10, 7) of the first object and (10.5, 7) of the second are as near to the first target.
    EXPECT_EQ(serial[0].order, 7u * 200 + 10);
    EXPECT_EQ(serial[0].point[0], 10);
    EXPECT_EQ(serial[2].order, 0u);
    for (unsigned k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        EXPECT_TRUE(parallel[k].found);
        EXPECT_EQ(parallel[k].order, serial[k].order);
        EXPECT_EQ(parallel[k].distance, serial[k].distance);
        EXPECT_EQ(parallel[k].point[0], serial[k].point[0]);
        EXPECT_EQ(parallel[k].point[1], serial[k].point[1]);
    }
    App::TNearestVertex none;
    List::ReferenceVector<Object> empty;
    App::findNearestVertices(empty, targets, &none, 1);
    EXPECT_FALSE(none.found);
}

// The mounting frame: transparent blue inside, ramping to opaque white at the border; the flame spot:
// opaque white in the centre, clear at the inscribed circle and beyond.
TEST(MarkerSprites, FrameAndSpotPixels)
{
    GenericImage frame(64, 64, 4);
    App::fillFrameSprite(frame, {0, 0, 1, 0}, 0.5f, {1, 1, 1, 1});
    const auto pixel = [](const GenericImage& image, unsigned x, unsigned y) {
        const unsigned char* p = image.data() + (std::size_t(y) * image.width() + x) * 4;
        return std::vector<int>{p[0], p[1], p[2], p[3]};
    };
    EXPECT_EQ(pixel(frame, 32, 32), (std::vector<int>{0, 0, 255, 0}));
    EXPECT_EQ(pixel(frame, 40, 24), (std::vector<int>{0, 0, 255, 0}));
    EXPECT_EQ(pixel(frame, 0, 0), (std::vector<int>{255, 255, 255, 255}));
    EXPECT_EQ(pixel(frame, 0, 32), (std::vector<int>{255, 255, 255, 255}));
    const std::vector<int> ramp = pixel(frame, 32, 8);
    EXPECT_GT(ramp[3], 0);
    EXPECT_LT(ramp[3], 255);
    GenericImage spot(64, 64, 3);
    App::fillSpotSprite(spot, {1, 1, 1, 1}, {0, 0, 0, 0});
    ASSERT_EQ(spot.channels(), 4u);
    EXPECT_EQ(pixel(spot, 32, 32), (std::vector<int>{255, 255, 255, 255}));
    EXPECT_EQ(pixel(spot, 0, 0), (std::vector<int>{0, 0, 0, 0}));
    EXPECT_EQ(pixel(spot, 0, 32), (std::vector<int>{0, 0, 0, 0}));
    const std::vector<int> soft = pixel(spot, 48, 32);
    EXPECT_GT(soft[3], 0);
    EXPECT_LT(soft[3], 255);
}

// A flame seen end on draws 11 quads; a longer picture more, up to the bound that also holds for an end
// far off screen; an end that projects nowhere keeps the end-on count.
TEST(MarkerSprites, FlameQuadsFollowTheProjectedLength)
{
    struct Case
    {
        float end[2];
        unsigned quads;
    };
    const Case cases[] = {{{0.25f, -0.5f}, 11}, {{0.75f, -0.5f}, 41}, {{1e9f, 0}, 101}, {{NAN, 0}, 11}};
    for (const Case& row : cases)
        EXPECT_EQ(App::flameQuads({0.25f, -0.5f}, row.end), row.quads) << row.end[0];
}

} // namespace
