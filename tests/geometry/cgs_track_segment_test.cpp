// Track nodes, connectors and segments: links and the order of the segment hooks, the connector
// consistency texts, stubs, the nearest free connector, control points and frames, and bending a tile
// along straight and curved segments, with its refusals and its independence of the thread count.
#include "geometry/cgs_track_segment.h"

#include "general/parallel_for.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

using CGS::TrackConnector;
using CGS::TrackNode;
using CGS::TrackSegment;
using CGS::TSegmentFrame;
using CGS::TTrackSlot;
using Geometry = CGS::Geometry<CGS::StdDef>;
using Object = CGS::SubGeometryA<CGS::StdDef>;
using RenderObject = CGS::RenderObjectA<CGS::StdDef>;
using Hull = CGS::StdDef::Hull;

// The reference to an array of three accepts no pointer and no array of another length, so a
// mismatch fails to compile.
void set3(float (&vector)[3], float x, float y, float z)
{
    vector[0] = x;
    vector[1] = y;
    vector[2] = z;
}

// ---- tiles --------------------------------------------------------------------------------------

// The corners of the unit tile: x in {-0.5, 0.5}, y in {0, 1}, z in {0, 1}; bit 0 of the index
// picks x, bit 1 y, bit 2 z.
void unitCorner(unsigned i, float (&corner)[3])
{
    // For example i = 5 has bits 0 and 2 set and gives (0.5, 0, 1).
    set3(corner, (i & 1) ? 0.5f : -0.5f, (i & 2) ? 1.0f : 0.0f, (i & 4) ? 1.0f : 0.0f);
}

// The box's bottom (y = 0) as a quad and its side x = -0.5 as two triangles, so the mesh has border
// edges as well as shared ones; edges are generated.
void addBoxPart(Hull& mesh)
{
    // The vertex array gets its final size first, because the faces below store pointers into it
    // and a later resize could leave them dangling.
    mesh.vertex_field.setSize(8);
    for (unsigned i = 0; i < 8; ++i) {
        unitCorner(i, mesh.vertex_field[i].position);
        // The four upper corners get the normal +y and the four lower ones -y, in line with bit 1
        // of the index.
        set3(mesh.vertex_field[i].normal, 0, (i & 2) ? 1.0f : -1.0f, 0);
    }
    // The quad's corners all have bit 1 clear, which means y = 0, and the triangles' corners are
    // all even, which means x = -0.5. The triangles share the edge 0-6, and the quad and the first
    // triangle share 0-4; the remaining edges have one face each. Corners 3 and 7 belong to no
    // face.
    const unsigned quad[4] = {0, 1, 5, 4};
    const unsigned triangles[2][3] = {{0, 4, 6}, {0, 6, 2}};
    mesh.quad_field.setSize(1);
    for (unsigned c = 0; c < 4; ++c)
        mesh.quad_field[0].v[c] = &mesh.vertex_field[quad[c]];
    mesh.triangle_field.setSize(2);
    for (unsigned t = 0; t < 2; ++t) {
        for (unsigned c = 0; c < 3; ++c)
            mesh.triangle_field[t].v[c] = &mesh.vertex_field[triangles[t][c]];
    }
    // Edges are derived from the faces, so this comes after all corner links are set.
    mesh.generateEdges();
}

// A render object of the eight corners with normals along the axes (vertex i: axis i mod 3), one
// texture-coordinate layer (u = i, v = -i), two triangles and one quad.
void addRenderObject(RenderObject& renderObject, const char* target)
{
    renderObject.targetName = target;
    // One coordinate layer and normals give eight floats per vertex: three for the position, three
    // for the normal and two for u and v. The stride i * 8 below depends on this choice.
    CGS::VertexPool::setSize(renderObject.vpool, 8, 1, CGS::VertexPool::NormalFlag);
    for (unsigned i = 0; i < 8; ++i) {
        float* vertex = renderObject.vpool.vdata.data() + i * 8;
        float corner[3];
        unitCorner(i, corner);
        const float normal[3] = {i % 3 == 0 ? 1.0f : 0.0f, i % 3 == 1 ? 1.0f : 0.0f,
                                 i % 3 == 2 ? 1.0f : 0.0f};
        const float values[8] = {corner[0], corner[1], corner[2], normal[0],
                                 normal[1], normal[2], float(i),  -float(i)};
        std::memcpy(vertex, values, sizeof values);
    }
    // The six triangle indices come first and the four quad indices after them. The counts set
    // below must match: 2 * 3 + 1 * 4 = 10.
    const unsigned indices[10] = {0, 1, 2, 2, 1, 3, 4, 5, 7, 6};
    renderObject.indices.setSize(10);
    std::memcpy(renderObject.indices.data(), indices, sizeof indices);
    renderObject.triangles = 2;
    renderObject.quads = 1;
}

// A tile "unit" with one object "deck" (local system translated by offset) whose detail-0 visual
// mesh and collision hull are the box part, and one material drawing the corners.
void makeUnitTile(CGS::Tile& tile, const float (&offset)[3] = {0, 0, 0})
{
    tile.name = "unit";
    Geometry& geometry = tile.geometry;
    geometry.object_field.setSize(1);
    Object& deck = geometry.object_field[0];
    deck.name = "deck";
    // Elements 12 to 14 of the matrix hold the translation.
    for (unsigned k = 0; k < 3; ++k)
        deck.meta.system[12 + k] = offset[k];
    deck.meta.detail = 0.5f;
    deck.vs_hull_field.setSize(1);
    addBoxPart(deck.vs_hull_field[0]);
    // The visual mesh and the collision hull get the same part, so tests can use one set of
    // expected values for both.
    addBoxPart(deck.hull);
    geometry.material_field.setSize(1);
    geometry.material_field[0].coord_layers = 1;
    geometry.material_field[0].object_field.setSize(1);
    // The render object names its object by text, so this must be the name given to the object
    // above.
    addRenderObject(geometry.material_field[0].object_field[0], "deck");
    geometry.resetSystems();
    geometry.remap(-1);
    // Measuring comes last, when the geometry is complete, since bending refuses a tile without
    // measured dimensions.
    ASSERT_TRUE(tile.updateDimensions());
}

// A tile of a grid of side x side vertices in x (-0.5..0.5) and z (0..1) drawn by one render object
// with normals and tangents, the same grid as visual mesh, for loops big enough to be split.
void makeGridTile(CGS::Tile& tile, unsigned side)
{
    tile.name = "grid";
    Geometry& geometry = tile.geometry;
    geometry.object_field.setSize(1);
    Object& object = geometry.object_field[0];
    object.name = "road";
    object.vs_hull_field.setSize(1);
    Hull& mesh = object.vs_hull_field[0];
    // The side must be at least 2, because the coordinates are divided by side - 1. A side of 160
    // gives 25600 vertices and 159 * 159 = 25281 quads.
    const unsigned count = side * side;
    mesh.vertex_field.setSize(count);
    geometry.material_field.setSize(1);
    geometry.material_field[0].object_field.setSize(1);
    RenderObject& renderObject = geometry.material_field[0].object_field[0];
    renderObject.targetName = "road";
    // Without coordinate layers but with normals and tangents a vertex takes nine floats, which is
    // the stride used in the loop.
    CGS::VertexPool::setSize(renderObject.vpool, count, 0,
                             CGS::VertexPool::NormalFlag | CGS::VertexPool::TangentFlag);
    for (unsigned i = 0; i < count; ++i) {
        const float x = float(i % side) / float(side - 1) - 0.5f;
        const float z = float(i / side) / float(side - 1);
        // The wave gives neighbouring vertices different heights, so the bent values vary across
        // the whole grid.
        const float y = 0.05f * std::sin(7 * x + 3 * z);
        set3(mesh.vertex_field[i].position, x, y, z);
        set3(mesh.vertex_field[i].normal, 0, 1, 0);
        const float values[9] = {x, y, z, 0.1f, 1, 0.2f, 1, 0, 0};
        std::memcpy(renderObject.vpool.vdata.data() + i * 9, values, sizeof values);
    }
    mesh.quad_field.setSize((side - 1) * (side - 1));
    renderObject.indices.setSize((side - 1) * (side - 1) * 4);
    renderObject.quads = (side - 1) * (side - 1);
    // Writing row + 1 < side avoids side - 1 as a bound, which would wrap around for an unsigned
    // side of 0.
    for (unsigned row = 0; row + 1 < side; ++row) {
        for (unsigned column = 0; column + 1 < side; ++column) {
            const unsigned q = row * (side - 1) + column;
            // The corners go around the cell and not row by row: for side 160 the first cell is 0,
            // 1, 161, 160.
            const unsigned corners[4] = {row * side + column, row * side + column + 1,
                                         (row + 1) * side + column + 1, (row + 1) * side + column};
            for (unsigned c = 0; c < 4; ++c) {
                mesh.quad_field[q].v[c] = &mesh.vertex_field[corners[c]];
                renderObject.indices[q * 4 + c] = corners[c];
            }
        }
    }
    mesh.generateEdges();
    geometry.resetSystems();
    geometry.remap(-1);
    ASSERT_TRUE(tile.updateDimensions());
}

// ---- segments -----------------------------------------------------------------------------------

struct EndSetup
{
    // Stored as the remainder within a sector; the sector itself is left as the segment has it.
    float position[3];
    float direction[3];
    float up[3];
    // Index 0 scales the tile's x along the side axis of the frame, index 1 its y along the up
    // axis.
    float scale[2];
    // Sets how far the control value of the matching scale lies from that scale; 0 puts it on the
    // scale itself.
    float slope[2];
};

// Writes straight into the segment's end point, without a node or connector, so no hook is called.
// The control points are derived values and stay out of date until updateControlPoints runs.
void setEnd(TrackSegment& segment, unsigned end, const EndSetup& setup)
{
    CGS::TTrackNode& node = segment.end_point[end].node;
    std::memcpy(node.coordinates.remainder, setup.position, sizeof setup.position);
    std::memcpy(node.direction, setup.direction, sizeof setup.direction);
    std::memcpy(node.up, setup.up, sizeof setup.up);
    std::memcpy(node.scale, setup.scale, sizeof setup.scale);
    std::memcpy(node.slope, setup.slope, sizeof setup.slope);
}

// A straight segment from the origin to (length, 0, 0), controls at a third of the way, so the curve
// point at t is (length t, 0, 0) and the frame's side, up and tangent are z, y and -x.
void placeStraight(TrackSegment& segment, float length, float scale)
{
    // Directions point into the segment from either end, so the two ends of a straight line face
    // each other: +x at the start and -x at the far end.
    setEnd(segment, 0, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {scale, scale}, {0, 0}});
    setEnd(segment, 1, {{length, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {scale, scale}, {0, 0}});
    // With factors of 1/3 a length of 10 gets controls at 10/3 and 20/3. Evenly spaced points make
    // the cubic run at constant speed, and the simple formulas in the tests rely on that.
    segment.updateControlPoints(50000, 1.0f / 3, 1.0f / 3);
}

// A segment that turns, climbs and tilts, with scales and slopes that differ at both ends.
void placeCurved(TrackSegment& segment)
{
    setEnd(segment, 0, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1}, {0.5f, 0.2f}});
    // Scales (0.2, 1, 0.1) to unit length, by 1 / sqrt(1.05), about 0.976. The result is not
    // square to the direction (0, 0, -1); their dot product is about -0.098, so evaluate has to
    // straighten the frame by itself.
    const float tilt = 1 / std::sqrt(0.2f * 0.2f + 1 + 0.1f * 0.1f);
    setEnd(segment, 1, {{20, 3, 15}, {0, 0, -1}, {0.2f * tilt, tilt, 0.1f * tilt}, {2, 1.5f}, {0.3f, 0.1f}});
    segment.updateControlPoints(50000, 0.39f, 0.39f);
}

float distanceBetween(const float (&a)[3], const float (&b)[3])
{
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
                     (a[2] - b[2]) * (a[2] - b[2]));
}

// ---- recording hooks ----------------------------------------------------------------------------

// A segment that writes every hook call, with the connector's name, to a shared log.
class RecordingSegment : public TrackSegment
{
public:
    // Log and names are kept by reference. Both must outlive the segment, and connectors named
    // after its construction are still found.
    RecordingSegment(std::string name, std::vector<std::string>& log,
                     const std::map<const TrackConnector*, std::string>& names)
        : name(std::move(name)), log(log), names(names)
    {
    }
    void onDisconnectFrom(TrackConnector* connector) override
    {
        // The lookup throws for a connector without a name, so a test has to register each
        // connector it links before any hook runs.
        log.push_back(name + " disconnect " + names.at(connector));
    }
    void onConnect(TrackConnector* connector) override
    {
        log.push_back(name + " connect " + names.at(connector));
    }
    // This hook gets no connector, so the entry shows which segment changed but not through which
    // end.
    void onChanged(bool rebend) override { log.push_back(name + (rebend ? " changed rebend" : " changed")); }

private:
    std::string name;
    std::vector<std::string>& log;
    const std::map<const TrackConnector*, std::string>& names;
};

// A stub tile with three connection points, two nodes A (at the origin) and B and three recording
// segments S, T and U. Members are declared so that the nodes go first, then the segments, then the
// tile.
struct LinkScene
{
    LinkScene()
    {
        makeUnitTile(stubTile);
        stubTile.geometry.connector_field.setSize(3);
        for (unsigned i = 0; i < 3; ++i) {
            CGS::TConnector<CGS::StdDef>& point = stubTile.geometry.connector_field[i];
            // The conversion to double comes before the subtraction, since an unsigned 0 - 1 would
            // wrap. The points are centred at x = -1, 0 and 1, each one unit wide, on the tile's
            // end at z = 1 and facing +z.
            const double x = double(i) - 1;
            point.p0[0] = x + 0.5;
            point.p1[0] = x - 0.5;
            point.p0[1] = point.p1[1] = 0;
            point.p0[2] = point.p1[2] = 1;
            point.direction[0] = point.direction[1] = 0;
            point.direction[2] = 1;
        }
        // The hooks print these names; the connectors' addresses serve as keys and stay fixed
        // because the nodes are members.
        names[&a.connector[0]] = "A0";
        names[&a.connector[1]] = "A1";
        names[&b.connector[0]] = "B0";
        names[&b.connector[1]] = "B1";
        set3(b.coordinates.remainder, 10, 0, 0);
    }

    std::vector<std::string> takeLog()
    {
        // Swapping hands out the entries and empties the log at once, so the next expectation sees
        // just the calls made after this one.
        std::vector<std::string> taken;
        taken.swap(log);
        return taken;
    }

    // Members are destroyed in reverse order. A dying node disconnects its segments and calls
    // their hooks, which write to the log and read the names, so all of these must still exist at
    // that point.
    CGS::Tile stubTile;
    std::vector<std::string> log;
    std::map<const TrackConnector*, std::string> names;
    RecordingSegment s{"S", log, names};
    RecordingSegment t{"T", log, names};
    RecordingSegment u{"U", log, names};
    TrackNode a;
    TrackNode b;
};

// Inheriting the scene lets the tests use its members directly, while LinkScene can still be
// created on its own where a test needs several.
class TrackLinkTest : public ::testing::Test, protected LinkScene
{
};

using Log = std::vector<std::string>;

TEST_F(TrackLinkTest, NewNodeHasTwoFreeValidConnectors)
{
    for (const TrackConnector& connector : a.connector) {
        EXPECT_EQ(connector.segment, nullptr);
        EXPECT_EQ(connector.stub, nullptr);
        EXPECT_EQ(connector.owner, &a);
        EXPECT_TRUE(connector.isValid());
    }
    EXPECT_FALSE(a.connector[0].mirror);
    EXPECT_TRUE(a.connector[1].mirror);
}

TEST_F(TrackLinkTest, SetSegmentLinksBothSidesAndCallsOnConnect)
{
    set3(a.coordinates.remainder, 1, 2, 3);
    // The segment gives its ends out in the order of linking: A0 becomes end 0 and B1 end 1,
    // regardless of which connector of its node each one is.
    ASSERT_TRUE(a.connector[0].setSegment(&s, false));
    ASSERT_TRUE(b.connector[1].setSegment(&s, true));
    EXPECT_EQ(takeLog(), (Log{"S connect A0", "S connect B1"}));
    EXPECT_EQ(s.connector[0], &a.connector[0]);
    EXPECT_EQ(s.connector[1], &b.connector[1]);
    // Linking copies the node's state into the end point at once, without a call to update.
    EXPECT_EQ(s.end_point[0].node.coordinates.remainder[2], 3);
    // The flipped link stores the node's direction reversed and reports itself flipped.
    EXPECT_EQ(s.end_point[0].node.direction[0], 1);
    EXPECT_EQ(s.end_point[1].node.direction[0], -1);
    TTrackSlot slot;
    // The slot describes the link from the node's side: second is true for connector 1 of the
    // node, and a plain link without a stub has the index 0. The method indexOf answers the
    // opposite question, which end of the segment is meant.
    ASSERT_TRUE(b.connector[1].getIndexOfSegment(slot, &s));
    EXPECT_TRUE(slot.second);
    EXPECT_TRUE(slot.flipped);
    EXPECT_EQ(slot.index, 0u);
    EXPECT_EQ(s.indexOf(&b.connector[1]), 1u);
    // A segment that is not linked here and a null pointer both give false and are no error.
    EXPECT_FALSE(a.connector[0].getIndexOfSegment(slot, &t));
    EXPECT_FALSE(a.connector[0].getIndexOfSegment(slot, nullptr));
}

TEST_F(TrackLinkTest, LinkingTheSameSegmentAgainChangesNothing)
{
    ASSERT_TRUE(a.connector[0].setSegment(&s, false));
    takeLog();
    // The call succeeds without any hook, and the new value of flipped is ignored: the link keeps
    // the orientation it was made with.
    EXPECT_TRUE(a.connector[0].setSegment(&s, true));
    EXPECT_TRUE(takeLog().empty());
    EXPECT_FALSE(a.connector[0].flipped);
}

TEST_F(TrackLinkTest, RelinkingDisconnectsTheOldSegmentFirst)
{
    ASSERT_TRUE(a.connector[0].setSegment(&s, false));
    ASSERT_TRUE(a.connector[0].setSegment(&t, false));
    // S must be off the connector before T is told about it, so a hook does not find two segments
    // on one connector.
    EXPECT_EQ(takeLog(), (Log{"S connect A0", "S disconnect A0", "T connect A0"}));
    EXPECT_EQ(s.connector[0], nullptr);
    EXPECT_EQ(t.connector[0], &a.connector[0]);
    // A NULL segment only unlinks.
    EXPECT_FALSE(a.connector[0].setSegment(nullptr, false));
    EXPECT_EQ(takeLog(), (Log{"T disconnect A0"}));
    EXPECT_EQ(t.connector[0], nullptr);
}

TEST_F(TrackLinkTest, SegmentWithBothEndsTakenIsRefusedAndLeavesTheConnectorFree)
{
    ASSERT_TRUE(a.connector[0].setSegment(&s, false));
    ASSERT_TRUE(b.connector[0].setSegment(&s, false));
    ASSERT_TRUE(a.connector[1].setSegment(&t, false));
    takeLog();
    // S already has both ends in use. T was unlinked before that was found out and is not
    // restored, so a refused relink leaves the connector free.
    EXPECT_FALSE(a.connector[1].setSegment(&s, false));
    EXPECT_EQ(takeLog(), (Log{"T disconnect A1"}));
    EXPECT_EQ(a.connector[1].segment, nullptr);
    EXPECT_TRUE(a.connector[1].isValid());
    EXPECT_EQ(s.connector[0], &a.connector[0]);
    EXPECT_EQ(s.connector[1], &b.connector[0]);
}

TEST_F(TrackLinkTest, UpdatePushesTheNodeAndCallsOnChanged)
{
    ASSERT_TRUE(a.connector[1].setSegment(&s, true));
    takeLog();
    // Moving the node does not reach the segment by itself; the end point keeps its old copy until
    // update is called.
    set3(a.coordinates.remainder, 4, 5, 6);
    set3(a.direction, 0, 0, 1);
    float system[16];
    // The system is derived from the node's current position and direction, so it is fetched after
    // both have been set.
    a.getStubSystem(system);
    a.connector[1].update(system, true);
    a.connector[1].update(system, false);
    EXPECT_EQ(takeLog(), (Log{"S changed rebend", "S changed"}));
    EXPECT_TRUE(s.changed);
    EXPECT_EQ(s.end_point[0].node.coordinates.remainder[0], 4);
    // The link is flipped, so the node's +z arrives at the segment as -z.
    EXPECT_EQ(s.end_point[0].node.direction[2], -1);
}

TEST_F(TrackLinkTest, SegmentDestructorUnlinksWithoutHooks)
{
    {
        RecordingSegment temporary("V", log, names);
        // The temporary segment uses both of its ends, one on a plain connector and one in a stub
        // slot, so that the destructor has to clear both kinds of link.
        ASSERT_TRUE(a.connector[0].setSegment(&temporary, false));
        a.connector[1].setStub(&stubTile);
        ASSERT_TRUE(a.connector[1].setStubSegment(2, &temporary, false));
        takeLog();
    }
    // When the base class destructor runs, the derived object with its overrides is already gone,
    // so unlinking there cannot reach the recording hooks.
    EXPECT_TRUE(takeLog().empty());
    EXPECT_EQ(a.connector[0].segment, nullptr);
    EXPECT_EQ(a.connector[1].connectors[2].segment, nullptr);
    EXPECT_TRUE(a.connector[0].isValid());
    EXPECT_TRUE(a.connector[1].isValid());
}

TEST_F(TrackLinkTest, NodeDestructorDisconnectsConnectorZeroFirst)
{
    {
        TrackNode node;
        names[&node.connector[0]] = "N0";
        names[&node.connector[1]] = "N1";
        // Connector 1 is linked first on purpose: the expected order, connector 0 before 1, then
        // cannot be a result of the order of linking.
        ASSERT_TRUE(node.connector[1].setSegment(&s, false));
        ASSERT_TRUE(node.connector[0].setSegment(&t, false));
        takeLog();
    }
    EXPECT_EQ(takeLog(), (Log{"T disconnect N0", "S disconnect N1"}));
    EXPECT_EQ(s.connector[0], nullptr);
    EXPECT_EQ(t.connector[0], nullptr);
}

// ---- stubs --------------------------------------------------------------------------------------

TEST_F(TrackLinkTest, SetStubDerivesOneNodeAndOneFreeSlotPerConnectionPoint)
{
    ASSERT_TRUE(a.connector[0].setSegment(&s, false));
    // A scale other than 1 is set so that the test can see setStub put it back to 1.
    a.scale[0] = 3;
    takeLog();
    a.connector[0].setStub(&stubTile);
    // A connector holds a stub or a segment but not both, so the linked segment has to go first.
    EXPECT_EQ(takeLog(), (Log{"S disconnect A0"}));
    const TrackConnector& connector = a.connector[0];
    ASSERT_EQ(connector.nodes.count(), 3u);
    ASSERT_EQ(connector.connectors.count(), 3u);
    for (const CGS::BaseTrackConnector& slot : connector.connectors)
        EXPECT_EQ(slot.segment, nullptr);
    ASSERT_NE(connector.instance, nullptr);
    // The instance refers to the tile's own geometry instead of a copy, so the tile must outlive
    // the connector's stub.
    EXPECT_EQ(connector.instance->target, &stubTile.geometry);
    EXPECT_EQ(a.scale[0], 1);
    EXPECT_TRUE(connector.isValid());

    // The node's stub system maps tile x to -z, y to y and z to x, after the tile is moved back by its
    // maximum z (1): connection point 2 lies at tile (1, 0, 1 - 1) and faces tile +z.
    const CGS::TTrackNode& node = connector.nodes[2];
    EXPECT_FLOAT_EQ(node.coordinates.remainder[0], 0);
    EXPECT_FLOAT_EQ(node.coordinates.remainder[1], 0);
    EXPECT_FLOAT_EQ(node.coordinates.remainder[2], -1);
    EXPECT_FLOAT_EQ(node.direction[0], 1);
    // side (1, 0, 0) x forward (0, 0, 1) = (0, -1, 0).
    EXPECT_FLOAT_EQ(node.up[1], -1);
    EXPECT_EQ(connector.instance->matrix[14], 0);
    // The tile is shifted back by its maximum z of 1, and tile z maps to x, so the origin of the
    // instance lands at x = -1.
    EXPECT_EQ(connector.instance->matrix[12], -1);

    // Setting the same tile again keeps the instance.
    const auto instance = connector.instance;
    a.connector[0].setStub(&stubTile);
    EXPECT_EQ(a.connector[0].instance, instance);
}

TEST_F(TrackLinkTest, MirroredStubIsTurnedHalfAroundTheUpAxis)
{
    a.connector[1].setStub(&stubTile);
    const CGS::TTrackNode& node = a.connector[1].nodes[2];
    // Tile (1, 0, 0) mirrored is (-1, 0, 0), which the stub system maps to (0, 0, 1).
    EXPECT_FLOAT_EQ(node.coordinates.remainder[2], 1);
    EXPECT_FLOAT_EQ(node.coordinates.remainder[0], 0);
    EXPECT_FLOAT_EQ(node.direction[0], -1);
    // Half a turn about the up axis changes the sign of the offset: -1 for the plain connector
    // becomes +1 here.
    EXPECT_EQ(a.connector[1].instance->matrix[12], 1);
}

TEST_F(TrackLinkTest, StubSlotsLinkReplaceUpdateAndClearInSlotOrder)
{
    TrackConnector& connector = a.connector[0];
    connector.setStub(&stubTile);
    // The tile has the slots 0 to 2. Index 3 is refused without a hook, as the log below shows.
    EXPECT_FALSE(connector.setStubSegment(3, &s, false));
    ASSERT_TRUE(connector.setStubSegment(2, &s, false));
    ASSERT_TRUE(connector.setStubSegment(0, &t, true));
    // Slot 2 is occupied, so S is disconnected before U is connected, just as on a plain
    // connector.
    ASSERT_TRUE(connector.setStubSegment(2, &u, false));
    EXPECT_EQ(takeLog(), (Log{"S connect A0", "T connect A0", "S disconnect A0", "U connect A0"}));
    // T was linked flipped and so gets the reversed direction of the slot's own derived node, not
    // of the track node.
    EXPECT_EQ(t.end_point[0].node.direction[0], -connector.nodes[0].direction[0]);

    TTrackSlot slot;
    ASSERT_TRUE(connector.getIndexOfSegment(slot, &u));
    EXPECT_EQ(slot.index, 2u);
    EXPECT_FALSE(slot.flipped);
    EXPECT_FALSE(slot.second);

    float system[16];
    a.getStubSystem(system);
    // The update runs through the slots by index and passes over the empty slot 1: T in slot 0
    // comes before U in slot 2.
    connector.update(system, false);
    EXPECT_EQ(takeLog(), (Log{"T changed", "U changed"}));

    // Clearing disconnects in slot order too, then drops stub, instance and derived nodes
    // together. What is left must count as a valid free connector again.
    connector.clear();
    EXPECT_EQ(takeLog(), (Log{"T disconnect A0", "U disconnect A0"}));
    EXPECT_EQ(connector.stub, nullptr);
    EXPECT_EQ(connector.instance, nullptr);
    EXPECT_TRUE(connector.nodes.isEmpty());
    EXPECT_TRUE(connector.isValid());
}

TEST_F(TrackLinkTest, LinkSegmentUsesTheSlotsConnector)
{
    a.connector[1].setStub(&stubTile);
    // The field second picks the node's connector and index the slot of its stub. Without a stub,
    // as in the next call, the segment goes on the connector itself.
    ASSERT_TRUE(a.linkSegment({.second = true, .flipped = false, .index = 1}, &s));
    ASSERT_TRUE(a.linkSegment({.second = false, .flipped = true, .index = 0}, &t));
    EXPECT_EQ(a.connector[1].connectors[1].segment, &s);
    EXPECT_EQ(a.connector[0].segment, &t);
    EXPECT_TRUE(a.connector[0].flipped);
}

// ---- consistency texts --------------------------------------------------------------------------

TEST_F(TrackLinkTest, IsValidNamesTheFirstBrokenRule)
{
    struct Case
    {
        const char* name;
        // Gets the whole scene, because several cases need the tile or a segment besides the
        // connector they break.
        std::function<void(LinkScene&)> breakIt;
        const char* text;
    };
    const Case cases[] = {
        {"free with nodes", [](LinkScene& f) { f.a.connector[0].nodes.setSize(1); },
         "Connector is configured for neither stub nor segment but does have nodes and/or connectors"},
        {"unknown segment", [](LinkScene& f) { f.a.connector[0].segment = &f.s; },
         "Linked segment does not know this"},
        {"segment with instance",
         [](LinkScene& f) {
             f.a.connector[0].setSegment(&f.s, false);
             f.a.connector[0].instance = CGS::StaticInstance<CGS::StdDef>::create(f.stubTile.geometry, false);
         },
         "Connector is configured as segment connector but does have a stub geometry instance"},
        {"segment with slots",
         [](LinkScene& f) {
             f.a.connector[0].setSegment(&f.s, false);
             f.a.connector[0].connectors.setSize(2);
         },
         "Connector is configured as segment connector but does have nodes and/or connectors"},
        {"stub and segment",
         [](LinkScene& f) {
             f.a.connector[0].setStub(&f.stubTile);
             f.a.connector[0].segment = &f.s;
         },
         "Both stub and segment are not NULL"},
        {"stub nodes short",
         [](LinkScene& f) {
             f.a.connector[0].setStub(&f.stubTile);
             f.a.connector[0].nodes.setSize(2);
         },
         "Node count (2) differs from base connector field length (3)"},
        {"stub slots long",
         [](LinkScene& f) {
             f.a.connector[0].setStub(&f.stubTile);
             f.a.connector[0].connectors.setSize(4);
         },
         "Connector count (4) differs from base connector field length (3)"},
        {"stub without instance",
         [](LinkScene& f) {
             f.a.connector[0].setStub(&f.stubTile);
             f.a.connector[0].instance.reset();
         },
         "Stub instance invalid or non existent"},
        {"stub instance of another geometry",
         [](LinkScene& f) {
             f.a.connector[0].setStub(&f.stubTile);
             f.a.connector[0].instance->target = &f.stubTile.geometry + 1;
         },
         "Stub instance invalid or non existent"},
        {"stub slot segment unaware",
         [](LinkScene& f) {
             f.a.connector[0].setStub(&f.stubTile);
             f.a.connector[0].connectors[1].segment = &f.t;
         },
         "Stub connector segment 1 does not not know this"},
    };
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.name);
        // Every case breaks a scene of its own, so damage does not carry over.
        LinkScene fixture;
        entry.breakIt(fixture);
        // The starting text shows that the check replaces the content of the string and does not
        // append to it.
        StringTemplate<char> error = "unchanged";
        EXPECT_FALSE(fixture.a.connector[0].isValid(&error));
        EXPECT_STREQ(error.c_str(), entry.text);
        // The same verdict must come without a place for the text.
        EXPECT_FALSE(fixture.a.connector[0].isValid());
        // Undo what would confuse the destructors.
        TrackConnector& connector = fixture.a.connector[0];
        // One case points the instance one past the tile's geometry. Such a pointer may be
        // compared but not followed, so the real target is put back before anything is torn down.
        if (connector.instance != nullptr)
            connector.instance->target = &fixture.stubTile.geometry;
        // With a stub set, the segment pointer was written by hand and has no link on the other
        // side, so it is removed directly.
        if (connector.stub != nullptr)
            connector.segment = nullptr;
    }
}

TEST_F(TrackLinkTest, BrokenLinkInvariantsAreFatal)
{
    // A death test runs its statement in a child process, so the scene stays usable for the next
    // check. The address in the message varies and is matched as hexadecimal digits.
    EXPECT_DEATH(s.indexOf(&a.connector[0]),
                 "Requesting index of connector [0-9A-F]{8,} wich is not linked to local "
                 "segment");
    TTrackSlot slot;
    EXPECT_DEATH(a.connector[0].requireIndexOfSegment(slot, nullptr), "\\[segment\\] evaluates to NULL");
    EXPECT_DEATH(
        a.connector[0].requireIndexOfSegment(slot, &s),
        "No stub is set, and the specified segment \\([0-9A-F]+\\) does not match the locally linked "
        "one \\([0-9A-F]+\\)");
    // With a stub set the search goes through the slots, and the message gives their count instead
    // of the address of a linked segment.
    a.connector[1].setStub(&stubTile);
    EXPECT_DEATH(a.connector[1].requireIndexOfSegment(slot, &s),
                 "Stub is set, but none of the 3 connectors matches the specifies segment");
    // The tile still has three connection points, so a single derived node breaks the rule that
    // the two counts agree, and update stops before it uses the nodes.
    a.connector[1].nodes.setSize(1);
    float system[16];
    a.getStubSystem(system);
    EXPECT_DEATH(
        a.connector[1].update(system, false),
        "\\(nodes.count\\(\\)\\)==\\(stub->geometry.connector_field.length\\(\\)\\) \\(with "
        "nodes.count\\(\\)='1' and stub->geometry.connector_field.length\\(\\)='3'\\) evaluates to false");
}

// ---- the nearest free connector -----------------------------------------------------------------

TEST(TrackNode, NearestFreePlainConnectorDependsOnTheSideOfTheQuery)
{
    struct Case
    {
        const char* name;
        float queryX;
        int querySector;
        bool firstTaken;
        bool secondTaken;
        bool found;
        bool second;
        // Depends on the side of the query alone: if the preferred connector is taken, the other
        // one is offered with the same value. A query behind the node with connector 0 taken gives
        // connector 1, still flipped.
        bool flipped;
    };
    // The node lies at x = 0 facing +x. A query behind it (Δ · direction >= 0) takes connector 0
    // flipped; a query in front of it takes connector 1.
    const Case cases[] = {
        {"query behind", -5, 0, false, false, true, false, true},
        {"query in front", 5, 0, false, false, true, true, false},
        {"query on the node", 0, 0, false, false, true, false, true},
        {"behind, connector 0 taken", -5, 0, true, false, true, true, true},
        {"in front, connector 1 taken", 5, 0, false, true, true, false, false},
        {"both taken", 5, 0, true, true, false, false, false},
        {"query one sector ahead", -49990, 1, false, false, true, true, false},
    };
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.name);
        TrackNode node;
        // Declared after the node and so destroyed before it; each segment then unlinks itself
        // from a node that still exists.
        TrackSegment first, second;
        if (entry.firstTaken)
            node.connector[0].setSegment(&first, false);
        if (entry.secondTaken)
            node.connector[1].setSegment(&second, false);
        CGS::TTrackCoordinates query;
        // With a sector length of 50000 the row with sector 1 and remainder -49990 lies at x = 10,
        // in front of the node. Looking at the remainder alone would place it far behind.
        query.sector[0] = entry.querySector;
        query.remainder[0] = entry.queryX;
        TTrackSlot slot;
        // The expected result may also be false; the slot is examined only where a connector was
        // found.
        ASSERT_EQ(node.findNearestFreeConnector(query, 50000, slot), entry.found);
        if (!entry.found)
            continue;
        EXPECT_EQ(slot.second, entry.second);
        EXPECT_EQ(slot.flipped, entry.flipped);
        EXPECT_EQ(slot.index, 0u);
    }
}

TEST_F(TrackLinkTest, NearestFreeStubSlotMustBeCloserThanTheNode)
{
    a.connector[0].setStub(&stubTile);
    // The derived nodes of slots 0, 1 and 2 lie at z = 1, 0 and -1 (x 0), all facing +x.
    CGS::TTrackCoordinates query;
    set3(query.remainder, 0, 0, -3);
    TTrackSlot slot;
    // From z = -3 the node is 3 away and slot 2 at z = -1 is 2 away, so the slot wins.
    ASSERT_TRUE(a.findNearestFreeConnector(query, 50000, slot));
    EXPECT_FALSE(slot.second);
    EXPECT_EQ(slot.index, 2u);
    EXPECT_TRUE(slot.flipped); // Δ = (0, 0, 3) and Δ · direction = 0
    // With slot 2 taken no slot is nearer than the node (slot 1 lies on it): the free plain
    // connector 1 is the answer.
    ASSERT_TRUE(a.connector[0].setStubSegment(2, &s, false));
    // Slot 1 is 3 away, the same as the node, and slot 0 is 4 away. A tie is not enough for a
    // slot, so the answer falls to the free plain connector.
    ASSERT_TRUE(a.findNearestFreeConnector(query, 50000, slot));
    EXPECT_TRUE(slot.second);
    EXPECT_EQ(slot.index, 0u);
    set3(query.remainder, 0, 0, 3);
    // From z = 3 slot 0 at z = 1 is 2 away and beats the node's 3, although slot 2 is still taken.
    ASSERT_TRUE(a.findNearestFreeConnector(query, 50000, slot));
    EXPECT_FALSE(slot.second);
    EXPECT_EQ(slot.index, 0u);
}

// ---- control points and frames ------------------------------------------------------------------

TEST(TrackSegment, ControlPointsMoveEndPointOneIntoSectorZero)
{
    TrackSegment segment;
    setEnd(segment, 0, {{100, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1}, {0.5f, 0}});
    // Sector 1 with the remainder -49800 is 50000 - 49800 = 200, which makes the ends 100 apart.
    setEnd(segment, 1, {{-49800, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {3, 1}, {0.25f, 0}});
    segment.end_point[1].node.coordinates.sector[0] = 1;
    // Each end has its own factor. The controls lie at 100 + 0.39 * 100 = 139 and 200 - 0.5 * 100
    // = 150, each moved along its end's direction.
    segment.updateControlPoints(50000, 0.39f, 0.5f);
    EXPECT_EQ(segment.end_point[1].node.coordinates.sector[0], 0);
    EXPECT_FLOAT_EQ(segment.end_point[1].node.coordinates.remainder[0], 200);
    EXPECT_FLOAT_EQ(segment.end_point[0].control[0], 100 + 100 * 0.39f);
    EXPECT_FLOAT_EQ(segment.end_point[1].control[0], 200 - 50);
    // The scale's control adds factor times slope times the difference of the two scales, here 3 -
    // 1 = 2: 1 + 0.39 * 0.5 * 2 = 1.39, and 3 + 0.5 * 0.25 * 2 = 3.25 at the other end.
    EXPECT_FLOAT_EQ(segment.end_point[0].profileControl[0], 1 + 0.39f * 0.5f * 2);
    EXPECT_FLOAT_EQ(segment.end_point[1].profileControl[0], 3 + 0.5f * 0.25f * 2);
    EXPECT_FLOAT_EQ(segment.end_point[1].profileControl[1], 1);
}

TEST(TrackSegment, SectorsFarApartDoNotOverflow)
{
    TrackSegment segment;
    segment.end_point[0].node.coordinates.sector[2] = -2000000000;
    segment.end_point[1].node.coordinates.sector[2] = 2000000000;
    segment.updateControlPoints(50000, 0.39f, 0.39f);
    // The sectors are 4,000,000,000 apart, which does not fit a signed 32-bit integer, so the
    // difference has to be formed in a wider type.
    EXPECT_FLOAT_EQ(segment.end_point[1].node.coordinates.remainder[2], 4e9f * 50000);
}

TEST(TrackSegment, EvaluateMeetsTheEndPoints)
{
    TrackSegment segment;
    placeCurved(segment);
    TSegmentFrame frame;
    // The ends of the curve are reached exactly: t = 0 gives position and scale of end point 0,
    // and t = 1 those of end point 1.
    segment.evaluate(0, frame);
    EXPECT_FLOAT_EQ(frame.position[0], 0);
    EXPECT_FLOAT_EQ(frame.profile[0], 1);
    // At end point 0 the tangent points back out of the segment.
    EXPECT_FLOAT_EQ(frame.tangent[0], -1);
    segment.evaluate(1, frame);
    EXPECT_FLOAT_EQ(frame.position[0], 20);
    EXPECT_FLOAT_EQ(frame.position[2], 15);
    EXPECT_FLOAT_EQ(frame.profile[0], 2);
    EXPECT_FLOAT_EQ(frame.profile[1], 1.5f);
    // At end point 1 the tangent is that end point's direction into the segment.
    EXPECT_FLOAT_EQ(frame.tangent[2], -1);
    // The frame is orthonormal everywhere.
    for (float t = 0; t <= 1; t += 0.125f) {
        segment.evaluate(t, frame);
        // The three dot products test the right angles between the axes. They matter most towards
        // t = 1, where the given up vector is not square to the curve.
        const float dots[3] = {
            frame.side[0] * frame.up[0] + frame.side[1] * frame.up[1] + frame.side[2] * frame.up[2],
            frame.side[0] * frame.tangent[0] + frame.side[1] * frame.tangent[1] +
                frame.side[2] * frame.tangent[2],
            frame.up[0] * frame.tangent[0] + frame.up[1] * frame.tangent[1] + frame.up[2] * frame.tangent[2]};
        for (float value : dots)
            EXPECT_NEAR(value, 0, 1e-6);
    }
}

TEST(TrackSegment, CoincidentPointsGiveTheTangentMinusX)
{
    TrackSegment segment;
    // With a length of 0 all four control points coincide and the curve has no direction to
    // normalise. The fixed fallback is the tangent that a straight segment along x has, and it
    // keeps the frame free of NaN.
    placeStraight(segment, 0, 1);
    TSegmentFrame frame;
    segment.evaluate(0.5f, frame);
    EXPECT_EQ(frame.tangent[0], -1);
    EXPECT_EQ(frame.tangent[1], 0);
    EXPECT_EQ(frame.tangent[2], 0);
}

// ---- bending ------------------------------------------------------------------------------------

const RenderObject& firstRenderObject(const Geometry& geometry)
{
    return geometry.material_field[0].object_field[0];
}

TEST(TrackSegmentBend, StraightSegmentPlacesCopiesAlongTheLine)
{
    struct Case
    {
        const char* name;
        float scale;
        bool repetitive;
        unsigned copies;
    };
    // The tile is 1 long and is scaled along with its cross section, so a length of 10 takes ten
    // copies at scale 1 and five at scale 2. Without repetition a single copy is stretched over
    // the whole length.
    const Case cases[] = {
        {"unit scale", 1, true, 10},
        {"double scale", 2, true, 5},
        {"one stretched copy", 1, false, 1},
    };
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.name);
        CGS::Tile tile;
        makeUnitTile(tile);
        TrackSegment segment;
        segment.repetitive = entry.repetitive;
        placeStraight(segment, 10, entry.scale);
        Geometry target;
        StringTemplate<char> error;
        ASSERT_TRUE(segment.bend(&tile, &target, &error)) << error.c_str();

        const float n = float(entry.copies);
        const float s = entry.scale;
        // The root system sits halfway between the end points, and the vertices are stored
        // relative to it; with positions near the root they keep more float precision.
        EXPECT_EQ(target.rootSystem.matrix[12], 5);
        const RenderObject& bent = firstRenderObject(target);
        ASSERT_EQ(bent.vpool.vcnt, 8 * entry.copies);
        ASSERT_EQ(bent.target, &target.object_field[0]);
        // The detail value grows with the stretch along the track: five copies over a length of 10
        // double it to 1, and a single copy turns 0.5 into 5.
        EXPECT_FLOAT_EQ(target.object_field[0].meta.detail, 0.5f * 10 / n);
        // Tile vertex (x, y, z) of copy i lies at t = 1 - (z + i) / n, that is at
        // (5 - 10 (z + i) / n, s y, s x) relative to the centre (5, 0, 0).
        for (unsigned i = 0; i < entry.copies; ++i) {
            for (unsigned k = 0; k < 8; ++k) {
                float corner[3];
                unitCorner(k, corner);
                const float* vertex = bent.vpool.vdata.data() + (i * 8 + k) * 8;
                // Copies run from end point 1 back to end point 0. With ten copies, z = 0 of copy
                // 0 lies at 5, the far end, and z = 1 of copy 9 lies at -5.
                EXPECT_NEAR(vertex[0], 5 - 10 * (corner[2] + float(i)) / n, 1e-4);
                EXPECT_NEAR(vertex[1], s * corner[1], 1e-5);
                EXPECT_NEAR(vertex[2], s * corner[0], 1e-5);
                // Normals x, y, z become the frame's side (z), up (y) and tangent (-x).
                const float expected[3][3] = {{0, 0, 1}, {0, 1, 0}, {-1, 0, 0}};
                for (unsigned c = 0; c < 3; ++c)
                    EXPECT_NEAR(vertex[3 + c], expected[k % 3][c], 1e-6);
                // Texture coordinates are repeated unchanged in every copy.
                EXPECT_EQ(vertex[6], float(k));
                EXPECT_EQ(vertex[7], -float(k));
            }
        }
        const Hull& hull = target.object_field[0].hull;
        ASSERT_EQ(hull.vertex_field.count(), 8 * entry.copies);
        for (unsigned i = 0; i < entry.copies; ++i) {
            // Corner 7 has y = 1 and therefore the normal +y, which stays +y on a straight segment
            // whose up axis is y.
            const auto& vertex = hull.vertex_field[i * 8 + 7]; // corner (0.5, 1, 1)
            EXPECT_NEAR(vertex.position[0], 5 - 10 * (1 + float(i)) / n, 1e-4);
            EXPECT_NEAR(vertex.position[1], s, 1e-5);
            EXPECT_NEAR(vertex.position[2], 0.5f * s, 1e-5);
            EXPECT_NEAR(vertex.normal[1], 1, 1e-6);
        }
    }
}

TEST(TrackSegmentBend, CurvedSegmentKeepsEveryVertexAtItsScaledOffsetFromTheCurve)
{
    CGS::Tile tile;
    // The shifted object system makes the test fail if the bend used mesh coordinates without
    // first placing them in the tile.
    makeUnitTile(tile, {0.25f, 0.5f, 0});
    TrackSegment segment;
    placeCurved(segment);
    Geometry target;
    ASSERT_TRUE(segment.bend(&tile, &target));

    // Bent vertices are relative to this centre, so it has to be added before they are compared
    // with points on the curve.
    const float centre[3] = {float(target.rootSystem.matrix[12]), float(target.rootSystem.matrix[13]),
                             float(target.rootSystem.matrix[14])};
    const unsigned copies = firstRenderObject(target).vpool.vcnt / 8;
    // With one copy the copy term of t would be 0 throughout and go untested.
    ASSERT_GT(copies, 1u);
    const float minZ = tile.dimensions.min.z;
    const float totalLength = (tile.dimensions.max.z - minZ) * float(copies);
    // |v + centre - F(t)| = sqrt((sx x)^2 + (sy y)^2) for the tile point (x, y, z) placed by the
    // object's system, with t from its z and copy; the offset is also square to the tangent.
    const auto check = [&](const float(&bent)[3], const float(&tilePoint)[3], unsigned copy) {
        // The tile point's distance from the tile's start gives its place within a copy, and the
        // copy number adds whole copies. It counts down from 1, so the start of copy 0 lies at end
        // point 1.
        const float t = 1 - ((tilePoint[2] - minZ) / totalLength + float(copy) / float(copies));
        TSegmentFrame frame;
        segment.evaluate(t, frame);
        float offset[3];
        for (unsigned k = 0; k < 3; ++k)
            offset[k] = bent[k] + centre[k] - frame.position[k];
        // The side and up axes are at right angles and of unit length, so the scaled x and y give
        // the distance from the curve by Pythagoras, whatever way the frame is turned.
        const float expected = std::hypot(frame.profile[0] * tilePoint[0], frame.profile[1] * tilePoint[1]);
        const float zero[3] = {0, 0, 0};
        EXPECT_NEAR(distanceBetween(offset, zero), expected, 1e-3);
        EXPECT_NEAR(offset[0] * frame.tangent[0] + offset[1] * frame.tangent[1] +
                        offset[2] * frame.tangent[2],
                    0, 1e-3);
    };
    const RenderObject& bent = firstRenderObject(target);
    const Hull& hull = target.object_field[0].vs_hull_field[0];
    for (unsigned i = 0; i < copies; ++i) {
        for (unsigned k = 0; k < 8; ++k) {
            SCOPED_TRACE(testing::Message() << "copy " << i << " vertex " << k);
            float tilePoint[3];
            unitCorner(k, tilePoint);
            // Repeats by hand the offset that makeUnitTile put into the object's system.
            tilePoint[0] += 0.25f;
            tilePoint[1] += 0.5f;
            const float* vertex = bent.vpool.vdata.data() + (i * 8 + k) * 8;
            check({vertex[0], vertex[1], vertex[2]}, tilePoint, i);
            check(hull.vertex_field[i * 8 + k].position, tilePoint, i);
        }
    }
}

TEST(TrackSegmentBend, CopyCountRoundsHalfDown)
{
    struct Case
    {
        float distance;
        unsigned copies;
    };
    // The exact half 2.5 gives 2 copies, and just above it the count goes to 3. Short and even
    // zero-length segments still get one copy, so the result is not empty.
    const Case cases[] = {{2.5f, 2}, {2.51f, 3}, {0.3f, 1}, {0, 1}};
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.distance);
        CGS::Tile tile;
        makeUnitTile(tile);
        TrackSegment segment;
        placeStraight(segment, entry.distance, 1);
        Geometry target;
        ASSERT_TRUE(segment.bend(&tile, &target));
        EXPECT_EQ(firstRenderObject(target).vpool.vcnt, 8 * entry.copies);
    }
}

TEST(TrackSegmentBend, IndicesListAllTrianglesOfEveryCopyBeforeTheQuads)
{
    CGS::Tile tile;
    makeUnitTile(tile);
    TrackSegment segment;
    placeStraight(segment, 3, 1);
    Geometry target;
    ASSERT_TRUE(segment.bend(&tile, &target));
    const RenderObject& bent = firstRenderObject(target);
    // Two triangles and one quad per copy, times three copies.
    EXPECT_EQ(bent.triangles, 6u);
    EXPECT_EQ(bent.quads, 3u);
    const std::vector<unsigned> indices(bent.indices.begin(), bent.indices.end());
    // Copy l adds 8 * l to each index, so the first triangle of copy 1 is 8, 9, 10. All 18
    // triangle indices precede the 12 quad indices, because the two counts are the only thing that
    // marks where the quads begin.
    const std::vector<unsigned> expected = {0,  1,  2,  2, 1, 3, 8, 9,  10, 10, 9,  11, 16, 17, 18,
                                            18, 17, 19, 4, 5, 7, 6, 12, 13, 15, 14, 20, 21, 23, 22};
    EXPECT_EQ(indices, expected);
}

TEST(TrackSegmentBend, HullCopiesKeepTheirLinksAndBorders)
{
    CGS::Tile tile;
    makeUnitTile(tile);
    TrackSegment segment;
    placeStraight(segment, 3, 1);
    Geometry target;
    ASSERT_TRUE(segment.bend(&tile, &target));
    const Hull& source = tile.geometry.object_field[0].hull;
    const Hull& hull = target.object_field[0].hull;
    ASSERT_TRUE(hull.valid());
    const unsigned edges = source.edge_field.count();
    ASSERT_EQ(hull.edge_field.count(), 3 * edges);
    ASSERT_EQ(hull.triangle_field.count(), 6u);
    ASSERT_EQ(hull.quad_field.count(), 3u);
    for (unsigned l = 0; l < 3; ++l) {
        for (unsigned j = 0; j < edges; ++j) {
            const Hull::Edge& original = source.edge_field[j];
            const Hull::Edge& copy = hull.edge_field[l * edges + j];
            // Comparing offsets from the array start shows that links were moved into the target's
            // own array. Edge j of copy l stands at l * edges + j and must refer to that copy's
            // block of eight vertices.
            EXPECT_EQ(copy.v[0] - hull.vertex_field.data(),
                      l * 8 + (original.v[0] - source.vertex_field.data()));
            for (unsigned c = 0; c < 2; ++c) {
                // A border edge stays a border edge: neighbouring copies touch but are not joined.
                ASSERT_EQ(copy.neighbor[c].isSet(), original.neighbor[c].isSet());
                if (!original.neighbor[c].isSet())
                    continue;
                // The kind of neighbour is settled first, since it decides whether quad() or
                // triangle() may be asked for.
                ASSERT_EQ(copy.neighbor[c].isQuad, original.neighbor[c].isQuad);
                if (original.neighbor[c].isQuad)
                    EXPECT_EQ(copy.neighbor[c].quad(), &hull.quad_field[l]);
                else
                    EXPECT_EQ(copy.neighbor[c].triangle() - hull.triangle_field.data(),
                              l * 2 + (original.neighbor[c].triangle() - source.triangle_field.data()));
            }
        }
        EXPECT_EQ(hull.quad_field[l].v[0], &hull.vertex_field[l * 8]);
    }
}

TEST(TrackSegmentBend, TargetIsRebuiltFromTheTileAlone)
{
    CGS::Tile tile;
    makeUnitTile(tile);
    // Wheels, animators and connectors of the tile must not appear in the bent geometry.
    tile.geometry.object_field[0].wheel_field.setSize(2);
    tile.geometry.animator_field.setSize(1);
    tile.geometry.connector_field.setSize(1);
    TrackSegment segment;
    placeStraight(segment, 2, 1);
    Geometry target;
    // The target starts with more objects, children and animators than the result should have, so
    // anything left over from earlier use would be noticed.
    target.object_field.setSize(3);
    target.object_field[0].wheel_field.setSize(1);
    target.object_field[0].child_field.setSize(2);
    target.animator_field.setSize(2);
    ASSERT_TRUE(segment.bend(&tile, &target));
    ASSERT_EQ(target.object_field.count(), 1u);
    EXPECT_STREQ(target.object_field[0].name.c_str(), "deck");
    EXPECT_TRUE(target.object_field[0].wheel_field.isEmpty());
    EXPECT_TRUE(target.object_field[0].child_field.isEmpty());
    EXPECT_TRUE(target.animator_field.isEmpty());
    EXPECT_TRUE(target.connector_field.isEmpty());
    EXPECT_EQ(target.material_field[0].coord_layers, 1);
    EXPECT_NE(target.lookupObject("deck"), nullptr);
    // The centre of a segment of length 2 lies at x = 1, and the object's world system must
    // already include it.
    EXPECT_EQ(target.object_field[0].worldSystem[12], 1);
}

TEST(TrackSegmentBend, RebendingWithTheSameCopyCountReusesTheTargetsArrays)
{
    CGS::Tile tile;
    makeUnitTile(tile);
    TrackSegment segment;
    placeStraight(segment, 4, 1);
    Geometry target;
    ASSERT_TRUE(segment.bend(&tile, &target));
    // The addresses are taken before the second bend; they can stay the same only if the arrays
    // are kept and overwritten.
    const float* vertices = firstRenderObject(target).vpool.vdata.data();
    const auto* hullVertices = target.object_field[0].hull.vertex_field.data();
    // The far end rises by 1. The straight distance grows from 4 to about 4.12, which still rounds
    // to four copies, so no array needs another size.
    segment.end_point[1].node.coordinates.remainder[1] = 1;
    segment.updateControlPoints(50000, 0.39f, 0.39f);
    ASSERT_TRUE(segment.bend(&tile, &target));
    EXPECT_EQ(firstRenderObject(target).vpool.vdata.data(), vertices);
    EXPECT_EQ(target.object_field[0].hull.vertex_field.data(), hullVertices);
    // The centre follows the change: halfway between the heights 0 and 1.
    EXPECT_EQ(target.rootSystem.matrix[13], 0.5);
    EXPECT_TRUE(target.object_field[0].hull.valid());
}

TEST(TrackSegmentBend, LocalTexturesAreCopiedAndASharedPoolIsShared)
{
    CGS::Tile tile;
    makeUnitTile(tile);
    tile.geometry.localTextures.textures.setSize(1);
    // The first character is in the lowest byte: 0x54 is T and 0x4B, the highest byte used, is K.
    tile.geometry.localTextures.textures[0].name = 0x4B43415254; // "TRACK"
    tile.geometry.localTextures.textures[0].faces.setSize(1);
    tile.geometry.material_field[0].info.layer_field.setSize(1);
    tile.geometry.material_field[0].info.layer_field[0].textureName = 0x4B43415254;
    // The layer was given just a name; linking looks it up in the texture list and sets the
    // pointer, so it has to follow both.
    tile.geometry.linkParts();
    TrackSegment segment;
    placeStraight(segment, 2, 1);
    Geometry target;
    ASSERT_TRUE(segment.bend(&tile, &target));
    ASSERT_EQ(target.textureSource, &target.localTextures);
    ASSERT_EQ(target.localTextures.textures.count(), 1u);
    EXPECT_EQ(target.localTextures.textures[0].faces.count(), 1u);
    // The target's layer must point to the target's own copy. A pointer to the tile's texture
    // would dangle once the tile is gone.
    EXPECT_EQ(target.material_field[0].info.layer_field[0].texture, &target.localTextures.textures[0]);

    CGS::LocalTexResource pool;
    // When the tile draws from a pool outside itself, the target takes over the pointer and copies
    // no textures, so the pool must outlive both geometries.
    tile.geometry.textureSource = &pool;
    Geometry shared;
    ASSERT_TRUE(segment.bend(&tile, &shared));
    EXPECT_EQ(shared.textureSource, &pool);
    EXPECT_TRUE(shared.localTextures.textures.isEmpty());
}

TEST(TrackSegmentBend, RefusalLeavesTheTargetUnchanged)
{
    struct Case
    {
        const char* name;
        std::function<void(CGS::Tile&, TrackSegment&)> spoil;
        const char* reason;
    };
    const Case cases[] = {
        {"unmeasured tile", [](CGS::Tile& tile, TrackSegment&) { tile.dimensions.min.z = 2; },
         "Tile \"unit\" has no measured dimensions"},
        {"flat tile", [](CGS::Tile& tile, TrackSegment&) { tile.dimensions.max.z = tile.dimensions.min.z; },
         "Tile \"unit\" has the length 0; bending needs a positive length"},
        {"infinite tile", [](CGS::Tile& tile, TrackSegment&) { tile.dimensions.max.z = INFINITY; },
         "Tile \"unit\" has the length +INF"},
        {"zero scale",
         [](CGS::Tile&, TrackSegment& segment) {
             // The check is on the mean of both ends, so both are zeroed. With one end left at 1
             // the mean would be 0.5, which is positive. In the next case (-3 + 1) / 2 gives the
             // -1 of the message.
             segment.end_point[0].node.scale[0] = 0;
             segment.end_point[1].node.scale[0] = 0;
         },
         "The mean cross-section scale 0 of the segment is not positive"},
        {"negative scale", [](CGS::Tile&, TrackSegment& segment) { segment.end_point[0].node.scale[0] = -3; },
         "The mean cross-section scale -1 of the segment is not positive"},
        {"endless segment",
         [](CGS::Tile&, TrackSegment& segment) {
             // Each value fits a float, but their distance of 6e38 is above the largest float,
             // about 3.4e38, and becomes infinite.
             segment.end_point[0].node.coordinates.remainder[0] = -3e38f;
             segment.end_point[1].node.coordinates.remainder[0] = 3e38f;
         },
         "gives no finite number of copies of Tile \"unit\""},
        {"segment of no length",
         [](CGS::Tile&, TrackSegment& segment) { segment.end_point[1].node.coordinates.remainder[0] = NAN; },
         "gives no finite number of copies"},
        {"broken hull",
         [](CGS::Tile& tile, TrackSegment&) {
             tile.geometry.object_field[0].hull.triangle_field[1].v[2] = nullptr;
         },
         "Tile \"unit\": the collision hull of object \"deck\" is invalid: Vertex link 2 of triangle 1 is "
         "broken"},
        {"broken detail mesh",
         [](CGS::Tile& tile, TrackSegment&) {
             Hull& mesh = tile.geometry.object_field[0].vs_hull_field[0];
             // Two neighbouring corners become the same vertex, which the mesh check reports as a
             // link identical to its successor.
             mesh.quad_field[0].v[1] = mesh.quad_field[0].v[0];
         },
         "detail mesh 0 of object \"deck\" is invalid: Vertex link 0 of quad 0 is identical to successor"},
        {"names of any bytes, broken hull",
         [](CGS::Tile& tile, TrackSegment&) {
             // The explicit length keeps the zero byte inside the name. In the message, bytes that
             // could cut or garble the text appear as \x and two digits: the zero, 0xFF, the quote
             // and the line feed.
             tile.name = StringTemplate<char>(4, "u\0n\xFF");
             tile.geometry.object_field[0].name = StringTemplate<char>(5, "d\0e\xFF\"");
             tile.geometry.object_field[0].hull.triangle_field[1].v[2] = nullptr;
         },
         "Tile \"u\\x00n\\xFF\": the collision hull of object \"d\\x00e\\xFF\\x22\" is invalid: "},
        {"names of any bytes, broken detail mesh",
         [](CGS::Tile& tile, TrackSegment&) {
             tile.geometry.object_field[0].name = StringTemplate<char>(3, "\xFF\0\n");
             Hull& mesh = tile.geometry.object_field[0].vs_hull_field[0];
             mesh.quad_field[0].v[1] = mesh.quad_field[0].v[0];
         },
         "detail mesh 0 of object \"\\xFF\\x00\\x0A\" is invalid: "},
        {"short vertex data",
         [](CGS::Tile& tile, TrackSegment&) {
             // Nine vertices of eight floats would need 72 floats, and the pool holds 64. In the
             // case after it, two triangles and two quads need 6 + 8 = 14 indices, and there are
             // 10. Both must be found before anything is read.
             tile.geometry.material_field[0].object_field[0].vpool.vcnt = 9;
         },
         "render object 0 of material 0 has fewer vertex floats than its 9 vertices need"},
        {"short indices",
         [](CGS::Tile& tile, TrackSegment&) { tile.geometry.material_field[0].object_field[0].quads = 2; },
         "render object 0 of material 0 has fewer indices than its 2 triangles and 2 quads need"},
    };
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.name);
        CGS::Tile tile;
        makeUnitTile(tile);
        TrackSegment segment;
        placeStraight(segment, 10, 1);
        // The damage comes after the tile and the segment are complete, so that neither setup
        // overwrites it.
        entry.spoil(tile, segment);
        Geometry target;
        // Two objects and a text mark the target; both must survive, which means that all checks
        // run before the first write to it.
        target.object_field.setSize(2);
        target.info = "kept";
        StringTemplate<char> error;
        EXPECT_FALSE(segment.bend(&tile, &target, &error));
        // The reasons in the table are parts of the message, so they are searched for and not
        // compared as a whole.
        EXPECT_NE(std::string(error.c_str()).find(entry.reason), std::string::npos) << error.c_str();
        EXPECT_EQ(target.object_field.count(), 2u);
        EXPECT_STREQ(target.info.c_str(), "kept");
    }
    TrackSegment segment;
    placeStraight(segment, 10, 1);
    Geometry target;
    CGS::Tile tile;
    makeUnitTile(tile);
    EXPECT_FALSE(segment.bend(nullptr, &target));
    EXPECT_FALSE(segment.bend(&tile, nullptr));
    StringTemplate<char> error;
    // The target is rebuilt while the tile is being read, so bending a tile into itself would
    // destroy its own source. The vertex count afterwards shows that nothing was written.
    EXPECT_FALSE(segment.bend(&tile, &tile.geometry, &error));
    EXPECT_STREQ(error.c_str(), "A tile cannot be bent into its own geometry");
    EXPECT_EQ(firstRenderObject(tile.geometry).vpool.vcnt, 8u);
}

TEST(TrackSegmentBend, DifferentSectorsAreFatal)
{
    CGS::Tile tile;
    makeUnitTile(tile);
    TrackSegment segment;
    placeStraight(segment, 10, 1);
    // Set after the control points, because updateControlPoints moves end point 1 into the sector
    // of end point 0. Bending subtracts remainders, which has a meaning only within one sector,
    // and so stops the program here instead of returning false.
    segment.end_point[1].node.coordinates.sector[1] = -2;
    Geometry target;
    EXPECT_DEATH(
        segment.bend(&tile, &target),
        "Vec::equal\\(end_point\\[0\\].coordinates.sector,end_point\\[1\\].coordinates.sector\\) \\(with "
        "Vec::toString\\(end_point\\[0\\].coordinates.sector\\)='\\(0, 0, 0\\)' and "
        "Vec::toString\\(end_point\\[1\\].coordinates.sector\\)='\\(0, -2, 0\\)'\\) evaluates to false");
}

TEST(TrackSegmentBend, CopyLimitKeepsEveryArrayWithin32Bits)
{
    CGS::Tile tile;
    makeUnitTile(tile);
    const RenderObject& renderObject = firstRenderObject(tile.geometry);
    const Hull& hull = tile.geometry.object_field[0].hull;
    // The largest array of one copy: the render object's floats or indices, or a mesh array (the
    // visual mesh equals the collision hull).
    const std::uint64_t largest =
        std::max({std::uint64_t{renderObject.vpool.vdata.count()} * sizeof(float),
                  std::uint64_t{renderObject.indices.count()} * sizeof(unsigned),
                  std::uint64_t{hull.vertex_field.count()} * sizeof(Hull::Vertex),
                  std::uint64_t{hull.edge_field.count()} * sizeof(Hull::Edge),
                  std::uint64_t{hull.triangle_field.count()} * sizeof(Hull::Triangle),
                  std::uint64_t{hull.quad_field.count()} * sizeof(Hull::Quad)});
    const std::uint64_t limit = TrackSegment::copyLimit(tile.geometry);
    // The two checks together fix the limit exactly: this many copies still fit, and one more
    // would not.
    EXPECT_LE(limit * largest, 0xFFFFFFFFu);
    EXPECT_GT((limit + 1) * largest, 0xFFFFFFFFu);
}

TEST(TrackSegmentBend, OneThreadAndManyGiveIdenticalBytes)
{
    CGS::Tile tile;
    // At 160 vertices a side the loops have 25600 vertices per copy to share out; the small unit
    // tile might be handled by one thread and prove nothing.
    makeGridTile(tile, 160);
    TrackSegment segment;
    placeCurved(segment);
    Geometry serial, parallel;
    {
        // The limit holds as long as this object lives, so the second bend, outside the block,
        // runs with the default number of threads.
        System::ParallelismLimit oneThread(1);
        ASSERT_TRUE(segment.bend(&tile, &serial));
    }
    ASSERT_TRUE(segment.bend(&tile, &parallel));
    const auto& serialData = firstRenderObject(serial).vpool.vdata;
    const auto& parallelData = firstRenderObject(parallel).vpool.vdata;
    ASSERT_EQ(serialData.count(), parallelData.count());
    // Comparing bytes is stricter than comparing floats: it tells 0 from -0, so even a different
    // order of operations can show.
    EXPECT_EQ(std::memcmp(serialData.data(), parallelData.data(), serialData.count() * sizeof(float)), 0);
    const Hull& serialHull = serial.object_field[0].vs_hull_field[0];
    const Hull& parallelHull = parallel.object_field[0].vs_hull_field[0];
    ASSERT_EQ(serialHull.vertex_field.count(), parallelHull.vertex_field.count());
    // Differences are counted and reported once; an expectation per vertex could print thousands
    // of failures.
    unsigned differing = 0;
    for (unsigned i = 0; i < serialHull.vertex_field.count(); ++i) {
        const auto& a = serialHull.vertex_field[i];
        const auto& b = parallelHull.vertex_field[i];
        // Position and normal are compared one by one instead of the whole vertex, so other
        // members or padding bytes have no influence.
        differing += std::memcmp(a.position, b.position, sizeof a.position) != 0 ||
                     std::memcmp(a.normal, b.normal, sizeof a.normal) != 0;
    }
    EXPECT_EQ(differing, 0u);
}

} // namespace
