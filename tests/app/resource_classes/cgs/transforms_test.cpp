// Geometry documents without a display: moving, scaling and swapping the whole document, the centring
// commands, object deletion and inversion, and the object folders with their bound variables.
#include "cgs_support.h"

#include "math/matrix.h"

#include <cmath>
#include <limits>

namespace {

using AppTesting::CGSTest;
using AppTesting::Geometry;
using AppTesting::Object;
using Lines = std::vector<std::string>;
using Hull = Object::Hull;

// An axis-aligned box mesh from low to high: eight vertices and six quads, edges when asked.
void fillBox(Hull& mesh, const float (&low)[3], const float (&high)[3], bool edges = false)
{
    // The quads below hold pointers into this array, so it gets its final size first; resizing it
    // afterwards could leave them dangling.
    mesh.vertex_field.setSize(8);
    for (unsigned k = 0; k < 8; ++k) {
        // The bits of k choose the corner: 4 for x, 2 for y, 1 for z. Vertex 5 (binary 101) is
        // therefore (high x, low y, high z), and vertices 0 and 4 differ in x alone.
        mesh.vertex_field[k].position[0] = k & 4 ? high[0] : low[0];
        mesh.vertex_field[k].position[1] = k & 2 ? high[1] : low[1];
        mesh.vertex_field[k].position[2] = k & 1 ? high[2] : low[2];
    }
    // One row for each side, in the order low x, high x, low y, high y, low z, high z. The corners
    // run so that the right-hand normal points outwards: 0, 1, 3 of the first row step along +z
    // and then +y, which gives -x.
    const unsigned faces[6][4] = {{0, 1, 3, 2}, {4, 6, 7, 5}, {0, 4, 5, 1},
                                  {2, 3, 7, 6}, {0, 2, 6, 4}, {1, 5, 7, 3}};
    mesh.quad_field.setSize(6);
    for (unsigned f = 0; f < 6; ++f)
        for (unsigned k = 0; k < 4; ++k)
            mesh.quad_field[f].v[k] = &mesh.vertex_field[faces[f][k]];
    if (edges)
        mesh.generateEdges();
}

// Writes the translation alone, elements 12 to 14 of the matrix; the axes in elements 0 to 10 stay
// as they are. A turned object may thus be placed before or after its rotation is set.
void place(Object& object, const char* name, double x, double y, double z)
{
    object.name = name;
    object.meta.system[12] = x;
    object.meta.system[13] = y;
    object.meta.system[14] = z;
}

// "body" at (1, 0, 0) with a box from (-1, 0, -2) to (1, 3, 2), drawn at detail levels 0 and 1, holding
// "cabin" at (0, 3, 0) turned a quarter about y, with a unit box from (-0.5, 0, -0.5) that is drawn too;
// "cabin" holds "seat". One connector from (1, 0, 0) to (1, 1, 0). The document box runs from (0, 0, -2)
// to (2, 4, 2).
void buildBody(Geometry& geometry)
{
    geometry.object_field.setSize(1);
    Object& body = geometry.object_field[0];
    place(body, "body", 1, 0, 0);
    body.vs_hull_field.setSize(1);
    fillBox(body.vs_hull_field[0], {-1, 0, -2}, {1, 3, 2});
    body.child_field.setSize(1);
    Object& cabin = body.child_field[0];
    place(cabin, "cabin", 0, 3, 0);
    double* system = cabin.meta.system;
    // Points are transformed as rows, so x now maps to -z and z to +x. The cabin's box is
    // symmetric in x and z, so the turn leaves its bounds alone: in the world it runs from (0.5,
    // 3, -0.5) to (1.5, 4, 0.5).
    system[0] = 0, system[2] = -1, system[8] = 1, system[10] = 0;
    cabin.vs_hull_field.setSize(1);
    fillBox(cabin.vs_hull_field[0], {-0.5f, 0, -0.5f}, {0.5f, 1, 0.5f});
    cabin.child_field.setSize(1);
    place(cabin.child_field[0], "seat", 0, 0.5, 0);
    geometry.connector_field.setSize(1);
    geometry.connector_field[0] = {{1, 0, 0}, {1, 1, 0}, {0, 0, 1}};
    geometry.material_field.setSize(1);
    geometry.material_field[0].name = "paint";
    geometry.material_field[0].object_field.setSize(3);
    // The first two numbers are the triangles and quads of the record. The three records hold
    // 2*3+1*4 = 10, 1*3+1*4 = 7 and 1*3+2*4 = 11 indices, 28 in all, which the inversion test
    // spells out in this order.
    AppTesting::fillRenderObject(geometry.material_field[0].object_field[0], "body", 2, 1);
    AppTesting::fillRenderObject(geometry.material_field[0].object_field[1], "body", 1, 1, 0, 1);
    AppTesting::fillRenderObject(geometry.material_field[0].object_field[2], "cabin", 1, 2);
    geometry.remap(-1);
}

std::string value(const char* path)
{
    // An unknown path gives a text that no variable is expected to have, so a comparison fails
    // with a readable message instead of dereferencing null. The returned string is built before a
    // temporary from toString() ends with the statement.
    const CLI::Variable* variable = CLI::interpretor().lookupVariable(path);
    return variable ? variable->toString().c_str() : "<missing>";
}

// Every world-placed vertex of the detail-0 meshes, in pre-order.
std::vector<float> worldPoints(App::CGSFile& document)
{
    // The points are computed from worldSystem, so the systems are brought up to date before it is
    // read. For buildBody() the result is 16 vertices, or 48 floats: eight of the body, then eight
    // of the cabin; the seat has no mesh.
    document.geometry.resetSystems();
    List::ReferenceVector<Object> objects;
    document.collectObjects(objects);
    std::vector<float> points;
    for (Object* object : objects)
        if (!object->vs_hull_field.isEmpty())
            for (const auto& vertex : object->vs_hull_field[0].vertex_field) {
                float point[3];
                Mat::transformPoint(vertex.position, object->worldSystem, point);
                points.insert(points.end(), point, point + 3);
            }
    return points;
}

void expectNear(const std::vector<float>& actual, const std::vector<float>& expected, float tolerance = 1e-5f)
{
    // The sizes are checked first because the loop indexes both vectors by the length of the
    // first. A failed ASSERT leaves this helper alone; the calling test goes on.
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < actual.size(); ++i)
        EXPECT_NEAR(actual[i], expected[i], tolerance) << "at " << i;
}

// ---- moving, scaling, swapping --------------------------------------------------------------------

TEST_F(CGSTest, CollectObjectsListsPreOrder)
{
    Geometry geometry;
    buildBody(geometry);
    geometry.object_field.resizePreserveContent(2);
    geometry.object_field[1].name = "tail";
    App::CGSFile* document = adopt(geometry, "car");
    List::ReferenceVector<Object> objects;
    document->collectObjects(objects);
    std::string names;
    for (Object* object : objects)
        names += std::string(object->name.c_str()) + " ";
    // Pre-order puts the cabin and the seat before the second root. A walk level by level would
    // give "body tail cabin seat" instead.
    EXPECT_EQ(names, "body cabin seat tail ");
}

TEST_F(CGSTest, CenterReadsTheBoxAndMovesEverythingWithIt)
{
    Geometry geometry;
    buildBody(geometry);
    App::CGSFile* document = adopt(geometry, "car");
    EXPECT_EQ(value("/car/center"), "(1, 2, 0)");
    EXPECT_EQ(value("/car/width"), "2");
    EXPECT_EQ(value("/car/height"), "4");
    EXPECT_EQ(value("/car/length"), "4");
    const std::vector<float> before = worldPoints(*document);
    // Reading the printed lines also clears them, so this call discards what loading left behind
    // and the next comparison sees the output of the typed command alone.
    printed();
    type({"/car/center = (4, 2, -1)"});
    // The shift is the wanted centre less the present one: (4, 2, -1) - (1, 2, 0) = (3, 0, -1).
    EXPECT_EQ(printed(), Lines({"Geometry translated by (3, 0, -1)", "center set to (4, 2, -1)"}));
    EXPECT_EQ(value("/car/center"), "(4, 2, -1)");
    // The points lie in one flat array of x, y, z triples, hence the step of three. y is left out
    // because the shift has no y part.
    std::vector<float> moved = before;
    for (std::size_t i = 0; i < moved.size(); i += 3)
        moved[i] += 3, moved[i + 2] -= 1;
    expectNear(worldPoints(*document), moved);
    // The connector records go along with the geometry.
    const CGS::TConnector<CGS::StdDef>& connector = document->geometry.connector_field[0];
    // The end points move by the shift, p0 from (1, 0, 0) to (4, 0, -1). The direction below must
    // stay (0, 0, 1), as a translation does not change directions.
    EXPECT_EQ(connector.p0[0], 4);
    EXPECT_EQ(connector.p0[2], -1);
    EXPECT_EQ(connector.p1[1], 1);
    EXPECT_EQ(connector.direction[2], 1);
    // The instance follows the objects.
    EXPECT_EQ(document->instance->subInstances[0].localSystem[12], 4);
    EXPECT_EQ(document->camera.focus[0], 3);
    // Setting one component moves the document along that axis alone: y goes from 2 to 7, while
    // the box keeps its low x of 0 + 3 = 3. Text that is no vector, tried next, must leave the
    // centre unchanged.
    type({"set /car/center.y 7"});
    EXPECT_EQ(value("/car/center"), "(4, 7, -1)");
    EXPECT_EQ(document->bounding_box.min.x, 3);
    type({"/car/center = nonsense"});
    EXPECT_EQ(value("/car/center"), "(4, 7, -1)");
}

// The geometry has to keep its plain offsets while the instance keeps the spread ones, here twice
// as large. The body's x becomes 1 + 1 = 2 and 2 * 2 = 4 in the instance; the cabin's y of 3 shows
// as 6. An instance rebuilt without the explosion would read 2 and 3.
TEST_F(CGSTest, MovingAnExplodedDocumentKeepsTheExplosion)
{
    Geometry geometry;
    buildBody(geometry);
    App::CGSFile* document = adopt(geometry, "car");
    document->exploded = true;
    const float shift[3] = {1, 0, 0};
    document->translate(shift);
    EXPECT_EQ(document->geometry.object_field[0].meta.system[12], 2);
    EXPECT_EQ(document->instance->subInstances[0].localSystem[12], 4);
    EXPECT_EQ(document->instance->subInstances[0].children[0].localSystem[13], 6);
}

TEST_F(CGSTest, SizesScaleUniformlyAndRefuseWhatIsNoSize)
{
    Geometry geometry;
    buildBody(geometry);
    App::CGSFile* document = adopt(geometry, "car");
    // A known camera offset, so that the scaling by 2 can be seen in it as -20 further down.
    document->camera.offset[2] = -10;
    const std::vector<float> before = worldPoints(*document);
    printed();
    type({"/car/width = 4"});
    // The factor is the wanted size over the present one, 4 / 2 = 2. It applies to all three axes,
    // so height and length go from 4 to 8 as well.
    EXPECT_EQ(printed(), Lines({"Scaling geometry by 2", "width set to 4"}));
    EXPECT_EQ(value("/car/width"), "4");
    EXPECT_EQ(value("/car/height"), "8");
    EXPECT_EQ(value("/car/length"), "8");
    // The scaling is about the origin and not about the centre of the box, so the expected points
    // are plain products with no offset.
    std::vector<float> doubled = before;
    for (float& coordinate : doubled)
        coordinate *= 2;
    expectNear(worldPoints(*document), doubled);
    EXPECT_EQ(document->geometry.connector_field[0].p1[1], 2);
    EXPECT_EQ(document->camera.offset[2], -20);
    EXPECT_EQ(document->camera.focus[1], 4);
    ASSERT_NE(document->instance, nullptr);

    struct Case
    {
        const char* line;
        Lines printed;
    };
    // Zero would collapse the geometry, and 1e39 exceeds the largest float, about 3.4e38. These
    // texts parse as numbers and are named in the message; "wide" does not parse, so the general
    // failure line comes alone.
    const Case refused[] = {
        {"/car/width = 0", {"'0' is no valid size", "Assigment failed"}},
        {"/car/width = inf", {"'inf' is no valid size", "Assigment failed"}},
        {"/car/width = 1e39", {"'1e39' is no valid size", "Assigment failed"}},
        {"/car/width = wide", {"Assigment failed"}},
    };
    // The rows share one document. Each must leave the width at 4, or the following rows would
    // start from another state.
    for (const Case& item : refused) {
        type({item.line});
        EXPECT_EQ(printed(), item.printed) << item.line;
        EXPECT_EQ(value("/car/width"), "4") << item.line;
    }
    // A negative size mirrors the geometry through the origin.
    type({"/car/height = -8"});
    // The factor is -8 / 8 = -1. An extent has no sign, so the height reads 8 again, while the
    // centre goes from (2, 4, 0) to (-2, -4, 0).
    EXPECT_EQ(printed(), Lines({"Scaling geometry by -1", "height set to 8"}));
    EXPECT_EQ(value("/car/center"), "(-2, -4, 0)");
    EXPECT_EQ(value("/car/height"), "8");
}

TEST_F(CGSTest, ASizeAlongAFlatAxisIsRefused)
{
    Geometry geometry;
    buildBody(geometry);
    // The cabin and its seat have to go, since the cabin's box reaches from y = 3 to 4 and would
    // give the document a height. With the body's own vertices pressed to y = 0 the extent is
    // exactly zero, and no factor can turn it into 2.
    geometry.object_field[0].child_field.setSize(0);
    for (auto& vertex : geometry.object_field[0].vs_hull_field[0].vertex_field)
        vertex.position[1] = 0;
    geometry.remap(-1);
    App::CGSFile* document = adopt(geometry, "car");
    printed();
    type({"/car/height = 2"});
    EXPECT_EQ(printed(), Lines({"The geometry has no extent along this axis", "Assigment failed"}));
    EXPECT_EQ(value("/car/height"), "0");
    // The refusal comes before any change: the body is still at x = 1.
    EXPECT_EQ(document->geometry.object_field[0].meta.system[12], 1);
}

TEST_F(CGSTest, SwapTurnsAxesAndBackAgain)
{
    Geometry geometry;
    buildBody(geometry);
    App::CGSFile* document = adopt(geometry, "car");
    const std::vector<float> before = worldPoints(*document);
    printed();
    // Equal axes are a valid request with no effect and get their own message. An upper-case
    // letter and an unknown one are both rejected, and none of the three lines may move a point.
    type({"/car/swap x x", "/car/swap X y", "/car/swap x w"});
    EXPECT_EQ(printed(),
              Lines({"Nothing to do", "Invalid components. Valid components are x, y, or z (case sensitive)",
                     "Invalid components. Valid components are x, y, or z (case sensitive)"}));
    expectNear(worldPoints(*document), before);
    // "xz" counts as x: the new x is the former y negated, the new y the former x.
    type({"/car/swap xz y"});
    EXPECT_EQ(printed(), Lines());
    // With new x = -old y and new y = old x, the centre (1, 2, 0) becomes (-2, 1, 0). Width and
    // height trade their values 2 and 4.
    EXPECT_EQ(value("/car/center"), "(-2, 1, 0)");
    EXPECT_EQ(value("/car/width"), "4");
    EXPECT_EQ(value("/car/height"), "2");
    std::vector<float> turned = before;
    for (std::size_t i = 0; i < turned.size(); i += 3) {
        // Both sides are read from the untouched copy, because the first assignment has already
        // overwritten the x that the second one needs.
        turned[i] = -before[i + 1];
        turned[i + 1] = before[i];
    }
    expectNear(worldPoints(*document), turned);
    EXPECT_EQ(document->geometry.connector_field[0].p1[0], -1);
    // The order of the axes matters: "y x" makes the new y the negated x and the new x the y,
    // which undoes the first turn. Repeating "x y" would end at (-x, -y) instead. The command is
    // reached by a relative path here, from the folder below the document.
    type({"cd /car/objects", "../swap y x"});
    expectNear(worldPoints(*document), before);
    EXPECT_EQ(value("/car/center"), "(1, 2, 0)");
    EXPECT_EQ(document->bounding_box.min.z, -2);
    EXPECT_EQ(document->bounding_box.max.x, 2);
    EXPECT_EQ(document->camera.focus[0], 1);
    EXPECT_EQ(document->camera.focus[1], 2);
    ASSERT_NE(document->instance, nullptr);
}

// ---- centring ---------------------------------------------------------------------------------------

TEST_F(CGSTest, AutoCenterPutsTheBottomCentreOnTheOrigin)
{
    Geometry geometry;
    buildBody(geometry);
    App::CGSFile* document = adopt(geometry, "car");
    printed();
    type({"/car/autoCenter"});
    // The bottom centre of the box from (0, 0, -2) to (2, 4, 2) is (1, 0, 0). Its y is 0 already,
    // so the centre keeps y = 2, half the height above the origin.
    EXPECT_EQ(printed(), Lines({"Geometry translated by (-1, 0, 0)"}));
    EXPECT_EQ(value("/car/center"), "(0, 2, 0)");
    EXPECT_EQ(value("/car/width"), "2");
    EXPECT_EQ(value("/car/height"), "4");
    EXPECT_EQ(document->bounding_box.min.y, 0);
}

TEST_F(CGSTest, NearestPointCentringTakesTheFirstOfEqualCandidates)
{
    Geometry geometry;
    buildBody(geometry);
    App::CGSFile* document = adopt(geometry, "car");
    // Midway between the body's corners (0, 0, -2) and (2, 0, -2), which come first in vertex order.
    const float between[3] = {1, 0, -2};
    ASSERT_TRUE(document->centreOnNearest(0, between));
    // Both corners are at distance 1. Taking (0, 0, -2) shifts by (0, 0, 2) and leaves the low x
    // at 0; taking (2, 0, -2) would have made it -2.
    EXPECT_EQ(document->bounding_box.min.x, 0);
    EXPECT_EQ(document->bounding_box.min.z, 0);
    // Face centres: the body's face at x = 0 is nearest to a focus left of it.
    const float left[3] = {-5, 2, 2};
    // After the first move that face has its centre at (0, 1.5, 2). Bringing it to the origin
    // takes the document centre from (1, 2, 2) to (1, 0.5, 0).
    ASSERT_TRUE(document->centreOnNearest(2, left));
    EXPECT_EQ(value("/car/center"), "(1, 0.5, 0)");
    // The seat has no mesh; a document of meshless objects has no candidates.
    Geometry bare;
    bare.object_field.setSize(1);
    bare.object_field[0].name = "empty";
    App::CGSFile* empty = adopt(bare, "bare");
    // Without candidates the commands neither print nor move anything, and the call itself reports
    // this by returning false.
    printed();
    type({"/bare/vertexCenter", "/bare/edgeCenter", "/bare/faceCenter"});
    EXPECT_EQ(printed(), Lines());
    EXPECT_FALSE(empty->centreOnNearest(1, left));
}

TEST_F(CGSTest, EdgeCentringWithoutEdgesEqualsWithGeneratedOnes)
{
    const float focus[3] = {0.3f, 2.9f, -1.7f};
    std::vector<float> results[2];
    // Each pass builds its own geometry and document, since centring moves the points. The flag
    // also serves as index: results[0] is the mesh without edges, results[1] the one with them.
    for (bool edges : {false, true}) {
        Geometry geometry;
        buildBody(geometry);
        if (edges)
            for (Object* object : {&geometry.object_field[0], &geometry.object_field[0].child_field[0]})
                object->vs_hull_field[0].generateEdges();
        App::CGSFile* document = adopt(geometry, edges ? "edged" : "plain");
        ASSERT_TRUE(document->centreOnNearest(1, focus));
        results[edges] = worldPoints(*document);
    }
    // With a tolerance of 0 both ways must choose the same edge and arrive at the same floats, not
    // merely at close ones.
    expectNear(results[0], results[1], 0);
    printed();
    type({"/plain/edgeCenter", "/plain/vertexCenter", "/plain/faceCenter"});
    EXPECT_EQ(printed().size(), 6u);
}

// ---- objects ----------------------------------------------------------------------------------------

TEST_F(CGSTest, InvertingTwiceRestoresEveryIndexAndLink)
{
    Geometry geometry;
    buildBody(geometry);
    // Gives the body a second kind of mesh, so that the test sees whether inversion reaches `hull`
    // as well as the detail meshes.
    fillBox(geometry.object_field[0].hull, {0, 0, 0}, {1, 1, 1});
    App::CGSFile* document = adopt(geometry, "car");
    // The links are compared as vertex addresses, in the order each quad holds them. The snapshots
    // are comparable because inversion reorders the links and leaves the vertices where they are.
    const auto snapshot = [document] {
        std::vector<const void*> links;
        const Object& body = document->geometry.object_field[0];
        for (const Hull* mesh : {&body.vs_hull_field[0], &body.hull})
            for (const auto& quad : mesh->quad_field)
                links.insert(links.end(), quad.v, quad.v + 4);
        std::vector<unsigned> indices;
        for (const auto& renderObject : document->geometry.material_field[0].object_field)
            indices.insert(indices.end(), renderObject.indices.begin(), renderObject.indices.end());
        return std::make_pair(links, indices);
    };
    const auto before = snapshot();
    // Without an argument the command acts on the object whose folder it belongs to. The second
    // inversion below names the object by path, so both forms are covered.
    type({"cd /car/objects/body", "invert"});
    const auto inverted = snapshot();
    EXPECT_NE(inverted.first, before.first);
    // Triangles 0 1 2 become 0 2 1, quads 0 1 2 3 become 3 2 1 0; the cabin's stay.
    const std::vector<unsigned> expected = {0, 2, 1, 0, 2, 1, 3, 2, 1, 0, 0, 2, 1, 3,
                                            2, 1, 0, 0, 1, 2, 0, 1, 2, 3, 0, 1, 2, 3};
    EXPECT_EQ(inverted.second, expected);
    type({"/car/objects/body/invert /car/objects/body"});
    // Reversing twice is the identity: 0 2 1 goes back to 0 1 2, and 3 2 1 0 to 0 1 2 3.
    EXPECT_EQ(snapshot(), before);
    ASSERT_NE(document->instance, nullptr);
}

TEST_F(CGSTest, DeletingAnObjectHandsItsChildrenUpInPlace)
{
    Geometry geometry;
    buildBody(geometry);
    geometry.object_field.resizePreserveContent(2);
    place(geometry.object_field[1], "tail", 0, 0, 5);
    // The reference is taken after the top list has grown, because resizing may move the objects
    // it holds.
    Object& cabin = geometry.object_field[0].child_field[0];
    cabin.child_field.resizePreserveContent(2);
    place(cabin.child_field[1], "belt", 0, 0.25, 0.5);
    geometry.animator_field.setSize(1);
    geometry.animator_field[0].name = "sway";
    // One trace names the object to be deleted and one an unrelated object, to show that the
    // deletion removes the first and keeps the second.
    geometry.animator_field[0].objectTraces.setSize(2);
    geometry.animator_field[0].objectTraces[0].name = "cabin";
    geometry.animator_field[0].objectTraces[1].name = "tail";
    geometry.remap(-1);
    App::CGSFile* document = adopt(geometry, "car");
    document->geometry.resetSystems();
    // The world placements are saved before the deletion, as the comparison below needs them when
    // the cabin no longer exists.
    double seat[16], belt[16];
    std::copy(std::begin(cabin.child_field[0].worldSystem), std::end(cabin.child_field[0].worldSystem), seat);
    std::copy(std::begin(cabin.child_field[1].worldSystem), std::end(cabin.child_field[1].worldSystem), belt);
    // The focus is put below the object about to vanish. It must not stay on a deleted folder and
    // is expected at "/car/objects" afterwards.
    type({"cd /car/objects/body/cabin/seat", "/car/objects/delete /car/objects/body/cabin"});
    const Object& body = document->geometry.object_field[0];
    ASSERT_EQ(body.child_field.count(), 2u);
    EXPECT_STREQ(body.child_field[0].name.c_str(), "seat");
    EXPECT_STREQ(body.child_field[1].name.c_str(), "belt");
    // The children get a new parent, so their local systems have to take in the cabin's shift and
    // turn. The seat stays at (1, 3.5, 0) in the world; the belt, whose local z of 0.5 the turn
    // maps to x, stays at (1.5, 3.25, 0).
    for (unsigned k = 0; k < 16; ++k) {
        EXPECT_NEAR(body.child_field[0].worldSystem[k], seat[k], 1e-12);
        EXPECT_NEAR(body.child_field[1].worldSystem[k], belt[k], 1e-12);
    }
    EXPECT_EQ(document->geometry.material_field[0].object_field.count(), 2u);
    ASSERT_EQ(document->geometry.animator_field[0].objectTraces.count(), 1u);
    EXPECT_STREQ(document->geometry.animator_field[0].objectTraces[0].name.c_str(), "tail");
    EXPECT_EQ(focusPath(), "/car/objects");
    Object* gone = nullptr;
    EXPECT_FALSE(document->object_map.query("objects/body/cabin", gone));
    // Run from the object's own folder, a top-level object's children join the end of the top list.
    type({"cd /car/objects/body", "delete"});
    // The top list was body, tail. The body leaves and its two children are appended, which gives
    // tail, seat, belt.
    ASSERT_EQ(document->geometry.object_field.count(), 3u);
    EXPECT_STREQ(document->geometry.object_field[0].name.c_str(), "tail");
    EXPECT_STREQ(document->geometry.object_field[2].name.c_str(), "belt");
    EXPECT_EQ(document->geometry.material_field[0].object_field.count(), 0u);
    EXPECT_EQ(focusPath(), "/car/objects");
    EXPECT_TRUE(document->geometry.checkIntegrity());
}

TEST_F(CGSTest, DeletingASubtreeDropsEverythingBelowAndIgnoresOtherDocuments)
{
    Geometry geometry;
    buildBody(geometry);
    App::CGSFile* document = adopt(geometry, "car");
    Geometry other;
    buildBody(other);
    App::CGSFile* second = adopt(other, "van");
    // None of these lines may change anything: two name objects of the other document, one names
    // an object that does not exist, and the last names the folder of the objects, which is no
    // object itself.
    type({"cd /van/objects", "/car/objects/delTree /van/objects/body/cabin",
          "/car/objects/delete /van/objects/body", "/car/objects/delTree /car/objects/nothing",
          "/car/objects/delTree /car/objects"});
    EXPECT_EQ(second->geometry.object_field[0].child_field.count(), 1u);
    EXPECT_EQ(document->geometry.object_field[0].child_field.count(), 1u);
    // The seat goes with the cabin here, whereas "delete" would have handed it to the body. Of the
    // three render records the two of the body remain.
    type({"/car/objects/delTree /car/objects/body/cabin"});
    EXPECT_EQ(document->geometry.object_field[0].child_field.count(), 0u);
    EXPECT_EQ(document->geometry.material_field[0].object_field.count(), 2u);
    EXPECT_EQ(CLI::interpretor().lookupFolder("/car/objects/body/cabin"), nullptr);
    EXPECT_EQ(focusPath(), "/van/objects");
    // The focus is still in the other document, so the object is found from the folder in the
    // command's path and not from the focus.
    type({"/car/objects/body/delTree"});
    EXPECT_EQ(document->geometry.object_field.count(), 0u);
    EXPECT_EQ(document->geometry.material_field[0].object_field.count(), 0u);
    EXPECT_TRUE(document->geometry.checkIntegrity());
}

// ---- the object folder --------------------------------------------------------------------------

void listFolder(const CLI::Folder& folder, const std::string& prefix, Lines& lines)
{
    // Builds one line for each folder: variables with their values, then commands marked by "()".
    // The separator depends on whether anything was added yet, so a folder without entries ends in
    // ": ".
    std::string items;
    for (const CLI::Variable* variable : folder.variables)
        items += std::string(items.empty() ? "" : ", ") + variable->name.c_str() + "=" +
                 variable->toString().c_str();
    for (const CLI::Command* command : folder.commands)
        items += std::string(items.empty() ? "" : ", ") + command->name.c_str() + "()";
    lines.push_back(prefix + ": " + items);
    // The folder's own line is already stored, so parents come before their children, and the
    // prefix grows into a path such as "body/cabin/system".
    for (const CLI::Folder* child : folder.folders)
        listFolder(*child, prefix + "/" + child->name.c_str(), lines);
}

TEST_F(CGSTest, ObjectFoldersBindSystemMetricsWheelsAcceleratorsAndMountings)
{
    Geometry geometry;
    buildBody(geometry);
    Object& body = geometry.object_field[0];
    body.child_field[0].child_field.setSize(0);
    geometry.connector_field.setSize(0);
    body.meta.radius = 2.5;
    body.wheel_field.setSize(2);
    body.wheel_field[0].name = "front";
    body.wheel_field[0].radius = 0.5;
    // Deliberately the same name as the first wheel. Folder names must differ, so this wheel is
    // expected as "wheel1", after its index, while the first keeps "front".
    body.wheel_field[1].name = "front";
    body.accelerator_field.setSize(1);
    body.accelerator_field[0].flameWidth = 0.25f;
    body.mounting_field.setSize(1);
    geometry.remap(-1);
    App::CGSFile* document = adopt(geometry, "car");
    Lines lines;
    listFolder(*CLI::interpretor().lookupFolder("/car/objects/body"), "body", lines);
    // Neighbouring literals without a comma between them form one line. Names are expected in
    // character order, which puts "delTree" before "delete" because capitals sort before small
    // letters.
    const Lines expected = {
        "body: center=(0, 0, 0), density=1, radius=2.5, volume=0, delTree(), delete(), ease(), invert(), "
        "makeWheel(), "
        "relax()",
        "body/accelerators: ",
        "body/accelerators/accel0: direction=(0, 0, 0), flame_color=(0, 0, 0), flame_length=0, "
        "flame_width=0.25, "
        "position=(0, 0, 0), power=0, zero_efficiency=0, delete()",
        "body/cabin: center=(0, 0, 0), density=1, radius=0, volume=0, delTree(), delete(), ease(), invert(), "
        "makeWheel(), "
        "relax()",
        "body/cabin/accelerators: ",
        "body/cabin/mountings: ",
        "body/cabin/system: b=(0, 3, 0), v0=(0, 0, -1), v1=(0, 1, 0), v2=(1, 0, 0)",
        "body/cabin/wheels: ",
        "body/mountings: ",
        "body/mountings/mounting0: dimension=(0, 0, 0), direction=(0, 0, 0), dropable=false, gun=false, "
        "max_payload=0, missile=false, position=(0, 0, 0), vertical=(0, 0, 0), delete()",
        "body/system: b=(1, 0, 0), v0=(1, 0, 0), v1=(0, 1, 0), v2=(0, 0, 1)",
        "body/wheels: ",
        "body/wheels/front: axis=(0, 0, 0), contraction=(0, 0, 0), density=0, grip=0, position=(0, 0, 0), "
        "power=0, "
        "radius=0.5, rotation_friction=0, suspension_friction=0, suspension_strength=0, width=0, "
        "zero_efficiency=0, align(), alterWheelSuspensionRange(), delete()",
        "body/wheels/front/rotation: play(), revert()",
        "body/wheels/front/rotation/accelerators: add()",
        "body/wheels/front/rotation/objects: add()",
        "body/wheels/front/rotation/wheels: add()",
        "body/wheels/front/suspension: play(), revert()",
        "body/wheels/front/suspension/accelerators: add()",
        "body/wheels/front/suspension/objects: add()",
        "body/wheels/front/suspension/wheels: add()",
        "body/wheels/wheel1: axis=(0, 0, 0), contraction=(0, 0, 0), density=0, grip=0, position=(0, 0, 0), "
        "power=0, radius=0, rotation_friction=0, suspension_friction=0, suspension_strength=0, width=0, "
        "zero_efficiency=0, align(), alterWheelSuspensionRange(), delete()",
        "body/wheels/wheel1/rotation: play(), revert()",
        "body/wheels/wheel1/rotation/accelerators: add()",
        "body/wheels/wheel1/rotation/objects: add()",
        "body/wheels/wheel1/rotation/wheels: add()",
        "body/wheels/wheel1/suspension: play(), revert()",
        "body/wheels/wheel1/suspension/accelerators: add()",
        "body/wheels/wheel1/suspension/objects: add()",
        "body/wheels/wheel1/suspension/wheels: add()",
    };
    EXPECT_EQ(lines, expected);
    EXPECT_TRUE(document->wheel_names.isSet("front"));
    CLI::Interpretor& cli = CLI::interpretor();
    cli.changeFolder("/car/objects/body");
    printed();
    type({"mountings/mounting0/dropable = true", "center = (1, 1, 1)", "radius = 3", "volume = 3",
          "density = 2", "wheels/front/radius = 0.75"});
    // The listing showed all three switches of the mounting as false, so a value of exactly 1
    // means that "dropable" set its own bit and no other.
    EXPECT_EQ(document->geometry.object_field[0].mounting_field[0].flags, 1u);
    // Radius and centre can be read but keep their values when set, while the density and the
    // wheel's radius accept the new ones.
    EXPECT_EQ(value("/car/objects/body/radius"), "2.5");
    EXPECT_EQ(value("/car/objects/body/center"), "(0, 0, 0)");
    EXPECT_EQ(value("/car/objects/body/density"), "2");
    EXPECT_EQ(document->geometry.object_field[0].wheel_field[0].radius, 0.75);
    EXPECT_EQ(focusPath(), "/car/objects/body");
    // A set of the system redraws the object where it now is: the instance follows.
    type({"system/b = (1, 5, 0)"});
    // The body's y goes from 0 to 5. The cabin's world system must follow, 5 + 3 = 8, although its
    // local one is untouched.
    EXPECT_EQ(document->instance->subInstances[0].localSystem[13], 5);
    EXPECT_EQ(document->geometry.object_field[0].child_field[0].worldSystem[13], 8);
}

} // namespace
