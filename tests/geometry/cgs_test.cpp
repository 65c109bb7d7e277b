// The CGS geometry records on a small vehicle built in code: a body with two child objects, wheels,
// an accelerator, a construct, two materials, an animator with object, accelerator and wheel traces
// and a connector. Covers moves, name tables, look-ups, linking, transforms, measures and the exact
// integrity report texts.
#include "geometry/cgs.h"

#include "general/assertion.h"
#include "geometry_test_support.h"
#include "string/name64.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <vector>

namespace {

using Geometry = CGS::Geometry<CGS::StdDef>;
using Object = CGS::SubGeometryA<CGS::StdDef>;
using Wheel = CGS::TWheel<CGS::StdDef>;
using Accelerator = CGS::TAccelerator<CGS::StdDef>;
using Material = CGS::MaterialA<CGS::StdDef>;
using RenderObject = CGS::RenderObjectA<CGS::StdDef>;
using Animator = CGS::AnimatorA<CGS::StdDef>;
using Hull = CGS::StdDef::Hull;
using String = StringTemplate<char>;
using GeometryTestSupport::buildMesh;

// Gives back the stored path as a plain vector so that tests can compare it with a literal. An
// unknown name gives an empty vector, which is how tests check that a table does not hold a name.
std::vector<unsigned> pathOf(const CGS::NameTable& table, const char* name)
{
    CGS::Path path;
    if (!table.query(String(name), path))
        return {};
    return std::vector<unsigned>(path.begin(), path.end());
}

// Appends one trace by growing the array by one and filling the new last entry. The steps cover
// the unit intervals 0 to 1, 1 to 2 and so on. The target is not set here: a remap with linking
// has to find it by name, so a trace added after the remap stays unlinked.
template <typename Traces> void addTrace(Traces& traces, const char* name, unsigned steps = 0)
{
    traces.resizePreserveContent(traces.count() + 1);
    auto& trace = traces[traces.count() - 1];
    trace.name = name;
    trace.steps.setSize(steps);
    for (unsigned s = 0; s < steps; ++s) {
        auto& step = trace.steps[s];
        // The whole step is reset before its interval is written, so values and slopes do not
        // depend on what setSize left in the element.
        step = {};
        step.begin = s;
        step.end = s + 1;
    }
}

// Elements 12 to 14 of a system hold the translation, while the axes start at 0, 4 and 8. Only the
// translation is written, so the axes keep what they had, which is the identity for a new object.
void setTranslation(double (&system)[16], double x, double y, double z)
{
    system[12] = x;
    system[13] = y;
    system[14] = z;
}

// Owner links are the object reader's job; here they are set by hand.
void linkOwners(Object& object)
{
    for (auto& wheel : object.wheel_field)
        wheel.owner = &object;
    for (auto& accelerator : object.accelerator_field)
        accelerator.owner = &object;
    for (auto& construct : object.construct_field)
        construct.owner = &object;
    // The recursion reaches the whole subtree, so one call for each top-level object is enough.
    // Owner links are plain addresses of the objects, so parts that a test adds after this call
    // have no link to their object.
    for (auto& child : object.child_field)
        linkOwners(child);
}

// body (0) with wheelA, accelerator thrust and a construct of wheelA and wheelB, children door (0, with
// wheelB) and hood (1); trailer (1) with wheelC. Materials paint (render objects on body and door)
// and glass (on hood). Animator open traces door, thrust and wheelA; wheelA's rotation animator traces
// wheelB.
void buildVehicle(Geometry& geometry)
{
    // Arrays get their final size before references into them are taken. Resizing object_field
    // further down could move the objects and leave body, door and trailer pointing at old
    // storage.
    geometry.object_field.setSize(2);
    Object& body = geometry.object_field[0];
    body.name = "body";
    // Door and hood keep their identity systems, so until a test moves them their world position
    // is the body's (1, 2, 3).
    setTranslation(body.meta.system, 1, 2, 3);
    body.wheel_field.setSize(1);
    Wheel& wheelA = body.wheel_field[0];
    wheelA.name = "wheelA";
    wheelA.radius = 0.5;
    wheelA.suspensionAnimator.name = "susp";
    wheelA.rotationAnimator.name = "rot";
    // The traced wheel belongs to the child door, not to the body, so linking has to search beyond
    // the object that holds the animator.
    addTrace(wheelA.rotationAnimator.wheelTraces, "wheelB");
    body.accelerator_field.setSize(1);
    body.accelerator_field[0].name = "thrust";
    body.accelerator_field[0].direction[2] = 1;
    body.construct_field.setSize(1);
    body.construct_field[0].members.setSize(2);
    body.construct_field[0].members[0].name = "wheelA";
    // A construct may list a wheel of a child object: wheelB sits on the door, and the integrity
    // check accepts it as a member of the body.
    body.construct_field[0].members[1].name = "wheelB";
    body.vs_hull_field.setSize(1);
    // The three vertices span -1 to 1 on each axis. The bounding box, dimension and scale tests
    // count on these numbers.
    buildMesh(body.vs_hull_field[0], {{-1, -1, -1}, {1, 1, 1}, {1, -1, 0}}, {{0, 1, 2}});
    body.child_field.setSize(2);
    Object& door = body.child_field[0];
    door.name = "door";
    door.wheel_field.setSize(1);
    door.wheel_field[0].name = "wheelB";
    body.child_field[1].name = "hood";
    Object& trailer = geometry.object_field[1];
    trailer.name = "trailer";
    trailer.wheel_field.setSize(1);
    trailer.wheel_field[0].name = "wheelC";
    // Runs after all child, wheel, accelerator and construct arrays have their size, so the owner
    // addresses written here stay valid.
    linkOwners(body);
    linkOwners(trailer);

    geometry.material_field.setSize(2);
    Material& paint = geometry.material_field[0];
    paint.name = "paint";
    paint.object_field.setSize(2);
    paint.object_field[0].targetName = "body";
    paint.object_field[1].targetName = "door";
    // This is the highest detail in the vehicle and so the value that getMaxDetail has to return.
    paint.object_field[1].detail = 2;
    Material& glass = geometry.material_field[1];
    glass.name = "glass";
    glass.object_field.setSize(1);
    glass.object_field[0].targetName = "hood";
    RenderObject& pane = glass.object_field[0];
    // Three indices, one triangle and three vertices fit together: the index count matches the
    // faces and each index lies below the vertex count. The integrity cases break one of these
    // relations at a time.
    pane.indices.setSize(3);
    pane.indices[0] = 0;
    pane.indices[1] = 1;
    pane.indices[2] = 2;
    pane.triangles = 1;
    CGS::VertexPool::setSize(pane.vpool, 3, 0, 0);

    geometry.animator_field.setSize(1);
    Animator& open = geometry.animator_field[0];
    open.name = "open";
    // The door trace gets one step for the tests that copy, turn or scale key values. The other
    // two traces have none.
    addTrace(open.objectTraces, "door", 1);
    addTrace(open.acceleratorTraces, "thrust");
    addTrace(open.wheelTraces, "wheelA");

    geometry.connector_field.setSize(1);
    geometry.connector_field[0] = {{1, 2, 3}, {4, 5, 6}, {0, 0, 1}};
}

// Each test gets its own freshly built vehicle. SetUp does not call remap, so the name tables are
// unfilled and the targets null until a test asks for them. The accessors index the arrays again
// on each call, so they follow objects that were moved by a resize, but they need the arrays to be
// long enough.
class VehicleTest : public testing::Test
{
protected:
    void SetUp() override { buildVehicle(geometry); }

    Object& body() { return geometry.object_field[0]; }
    Object& door() { return geometry.object_field[0].child_field[0]; }
    Object& hood() { return geometry.object_field[0].child_field[1]; }
    Object& trailer() { return geometry.object_field[1]; }
    Animator& open() { return geometry.animator_field[0]; }

    Geometry geometry;
};

// ---- construction and moves -------------------------------------------------------------------------

TEST(CgsGeometry, NewGeometryPointsAtItsOwnSystemsAndTextures)
{
    Geometry geometry;
    // Several members point back into the geometry itself. A moved geometry therefore cannot take
    // these pointers over as they are; adopt has to aim them at the new owner.
    EXPECT_EQ(geometry.textureSource, &geometry.localTextures);
    EXPECT_EQ(geometry.activeRootSystem, &geometry.rootSystem);
    EXPECT_EQ(geometry.rootSystem.callback, &geometry);
    EXPECT_EQ(geometry.rootSystem.matrix[0], 1);
    EXPECT_EQ(geometry.rootSystem.matrix[12], 0);
    EXPECT_EQ(geometry.getMaxDetail(), 0u);

    Object object;
    EXPECT_EQ(object.activeWorldSystem, &object.worldSystem);
    EXPECT_EQ(object.meta.density, 1.0);
    EXPECT_EQ(object.meta.detail, 0.1f);
    EXPECT_EQ(object.meta.system[15], 1);
}

TEST_F(VehicleTest, ClearKeepsLocalTexturesAndNameTables)
{
    geometry.localTextures.textures.setSize(1);
    geometry.remap(-2);
    geometry.info = "info";
    // A foreign texture source is set first, so that clear has to bring the pointer back to the
    // geometry's own textures.
    CGS::LocalTexResource pool;
    geometry.textureSource = &pool;
    geometry.clear();
    EXPECT_TRUE(geometry.object_field.isEmpty());
    EXPECT_TRUE(geometry.material_field.isEmpty());
    EXPECT_TRUE(geometry.animator_field.isEmpty());
    EXPECT_TRUE(geometry.connector_field.isEmpty());
    EXPECT_TRUE(geometry.info.isEmpty());
    EXPECT_EQ(geometry.textureSource, &geometry.localTextures);
    EXPECT_EQ(geometry.localTextures.count(), 1u);
    // The four entries are body, door, hood and trailer. Their paths now lead into an emptied
    // tree, so the tables have to be rebuilt by a remap before names are looked up again.
    EXPECT_EQ(geometry.objectTable.count(), 4u);
}

TEST_F(VehicleTest, ObjectClearKeepsNameAndCentre)
{
    body().meta.center[0] = 7;
    body().meta.volume = 3;
    body().clear();
    EXPECT_EQ(body().name, "body");
    // Of the measures, the centre survives while the volume goes back to 0. The system returns to
    // the identity, so the x translation drops from 1 to 0.
    EXPECT_EQ(body().meta.center[0], 7);
    EXPECT_EQ(body().meta.volume, 0);
    EXPECT_TRUE(body().child_field.isEmpty());
    EXPECT_TRUE(body().wheel_field.isEmpty());
    EXPECT_TRUE(body().vs_hull_field.isEmpty());
    EXPECT_EQ(body().meta.system[12], 0);
}

TEST_F(VehicleTest, ObjectAdoptMovesContentAndTakesOverOwnerLinks)
{
    Object moved;
    // The owner links held the address of the source object. Adopt rewrites them to the new
    // address; otherwise wheels, accelerators and constructs would still name the emptied source
    // as their owner.
    moved.adopt(body());
    EXPECT_EQ(moved.name, "body");
    EXPECT_EQ(moved.child_field.count(), 2u);
    EXPECT_EQ(moved.wheel_field[0].owner, &moved);
    EXPECT_EQ(moved.accelerator_field[0].owner, &moved);
    EXPECT_EQ(moved.construct_field[0].owner, &moved);
    EXPECT_EQ(moved.meta.system[12], 1);
    EXPECT_EQ(moved.vs_hull_field[0].vertex_field.count(), 3u);
    EXPECT_TRUE(body().name.isEmpty());
    EXPECT_TRUE(body().child_field.isEmpty());
    EXPECT_TRUE(body().wheel_field.isEmpty());
}

TEST_F(VehicleTest, ObjectArrayGrowthKeepsChildrenAndRelinksOwners)
{
    // Growing the array may move the objects to new storage. The links have to name the new
    // addresses afterwards, for the top-level wheels and for those of the children alike.
    geometry.object_field.resizePreserveContent(3);
    EXPECT_EQ(body().wheel_field[0].owner, &body());
    EXPECT_EQ(door().wheel_field[0].owner, &door());
    EXPECT_EQ(geometry.object_field[2].name, "");
}

TEST_F(VehicleTest, MaterialAdoptMovesRenderObjectsAndKeepsTheHook)
{
    geometry.remap(-1);
    Material& glass = geometry.material_field[1];
    glass.coord_layers = 2;
    glass.info.layer_field.setSize(1);
    // The hook stays with its material and is not part of the moved content: the source keeps 7
    // and the new material keeps its own 0.
    glass.hook.owner = 7;
    Material moved;
    moved.adopt(glass);
    EXPECT_EQ(moved.name, "glass");
    EXPECT_EQ(moved.coord_layers, 2);
    EXPECT_EQ(moved.info.layer_field.count(), 1u);
    EXPECT_EQ(moved.hook.owner, 0u);
    ASSERT_EQ(moved.object_field.count(), 1u);
    const RenderObject& pane = moved.object_field[0];
    // The target pointer is carried over as it is. It points at the hood in the object tree, which
    // this move does not touch.
    EXPECT_EQ(pane.target, &hood());
    EXPECT_EQ(pane.triangles, 1u);
    EXPECT_EQ(pane.indices.count(), 3u);
    EXPECT_EQ(pane.vpool.vcnt, 3u);
    EXPECT_TRUE(glass.object_field.isEmpty());
    EXPECT_TRUE(glass.info.layer_field.isEmpty());
    EXPECT_TRUE(glass.name.isEmpty());
    EXPECT_EQ(glass.hook.owner, 7u);
}

TEST_F(VehicleTest, RenderObjectAdoptLeavesTheSourceEmpty)
{
    geometry.remap(-1);
    RenderObject& pane = geometry.material_field[1].object_field[0];
    pane.detail = 3;
    RenderObject moved;
    moved.adopt(pane);
    EXPECT_EQ(moved.targetName, "hood");
    EXPECT_EQ(moved.target, &hood());
    EXPECT_EQ(moved.detail, 3u);
    // Three vertices with no flags and no coordinate layers take three values each, which makes 9.
    EXPECT_EQ(moved.vpool.vdata.count(), 9u);
    EXPECT_EQ(pane.triangles, 0u);
    EXPECT_EQ(pane.vpool.vcnt, 0u);
    EXPECT_TRUE(pane.indices.isEmpty());
    EXPECT_TRUE(pane.vpool.vdata.isEmpty());
    // The name is copied, not moved.
    EXPECT_EQ(pane.targetName, "hood");
}

TEST(CgsVertexPool, SizeFollowsTheLayoutFlags)
{
    CGS::VertexPool pool;
    CGS::VertexPool::setSize(pool, 10, 2, CGS::VertexPool::NormalFlag | CGS::VertexPool::ColorFlag);
    // The size of one vertex is 3 for the position, 3 for the normal, 4 for the colour and 2 for
    // each of the two coordinate layers, so 14. Ten vertices then need 140 values.
    EXPECT_EQ(pool.vsize(), 3u + 3 + 4 + 2 * 2);
    EXPECT_EQ(pool.vdata.count(), 140u);
    CGS::VertexPool::setSize(pool, 4, 0, 7);
    // With flags 7 and no coordinate layers a vertex takes 13 values, so four vertices need 52.
    EXPECT_EQ(pool.vsize(), 13u);
    EXPECT_EQ(pool.vdata.count(), 52u);
    // At three values a vertex the two counts overflow 32 bits at different points. 0x40000000
    // vertices give 0xC0000000 values, which still fits, but the byte size does not. 0x60000000
    // vertices give 0x120000000 values, so the value count itself no longer fits. Both must end in
    // bad_alloc with an empty pool, not in a small buffer beside a large vertex count.
    for (const unsigned vertices : {0x40000000u, 0x60000000u}) {
        EXPECT_THROW(CGS::VertexPool::setSize(pool, vertices, 0, 0), std::bad_alloc);
        EXPECT_EQ(pool.vcnt, 0u);
        EXPECT_TRUE(pool.vdata.isEmpty());
    }
}

TEST_F(VehicleTest, AnimatorAssignmentCopiesEveryTrace)
{
    geometry.remap(-1);
    Animator copy;
    // The copy's traces hold the same target addresses as the source, so it animates the same
    // parts. The source keeps its own traces.
    copy = open();
    EXPECT_EQ(copy.name, "open");
    ASSERT_EQ(copy.objectTraces.count(), 1u);
    EXPECT_EQ(copy.objectTraces[0].target, &door());
    EXPECT_EQ(copy.objectTraces[0].steps.count(), 1u);
    EXPECT_EQ(copy.acceleratorTraces[0].name, "thrust");
    EXPECT_EQ(copy.wheelTraces[0].target, &body().wheel_field[0]);
    EXPECT_EQ(open().objectTraces.count(), 1u);
}

TEST_F(VehicleTest, MaxDetailIsTheLargestRenderObjectDetail)
{
    EXPECT_EQ(geometry.getMaxDetail(), 2u);
    Geometry empty;
    // A material without render objects adds nothing to the maximum, so the result stays 0.
    empty.material_field.setSize(1);
    EXPECT_EQ(empty.getMaxDetail(), 0u);
}

TEST_F(VehicleTest, OwnershipIsDecidedByAddress)
{
    Geometry other;
    // The second vehicle has the same names and the same structure, so a comparison by name or
    // content would wrongly accept its parts. Only the address tells them apart.
    buildVehicle(other);
    const Object stranger;
    // Gives the door a child, so that the search has to go down two levels below the top-level
    // array.
    door().child_field.setSize(1);
    EXPECT_TRUE(geometry.ownsObject(&door().child_field[0]));
    EXPECT_TRUE(geometry.ownsObject(&trailer()));
    EXPECT_FALSE(geometry.ownsObject(&other.object_field[0]));
    EXPECT_FALSE(geometry.ownsObject(&stranger));
    EXPECT_FALSE(geometry.ownsObject(nullptr));
    EXPECT_TRUE(geometry.ownsWheel(&door().wheel_field[0]));
    EXPECT_FALSE(geometry.ownsWheel(&other.object_field[0].wheel_field[0]));
    EXPECT_TRUE(geometry.ownsAccelerator(&body().accelerator_field[0]));
    EXPECT_FALSE(geometry.ownsAccelerator(&other.object_field[0].accelerator_field[0]));
}

TEST_F(VehicleTest, AnimationTargetFlagsMarkEveryTraceTarget)
{
    geometry.remap(-1);
    // Neither the trailer nor the construct is a target of a trace. Setting their flags first
    // shows that clearing covers the whole tree and sets the flags to 0 as a whole.
    trailer().meta.flags = 6;
    body().construct_field[0].flags = 1;
    geometry.clearAnimationTargetFlags();
    EXPECT_EQ(trailer().meta.flags, 0u);
    EXPECT_EQ(body().construct_field[0].flags, 0u);
    geometry.markAnimationTargets();
    EXPECT_EQ(door().meta.flags, CGS::AnimationTargetFlag);
    EXPECT_EQ(body().accelerator_field[0].flags, CGS::AnimationTargetFlag);
    EXPECT_EQ(body().wheel_field[0].flags, CGS::AnimationTargetFlag);
    // wheelB is the target of wheelA's rotation animator only.
    EXPECT_EQ(door().wheel_field[0].flags, CGS::AnimationTargetFlag);
    // Marking does not spread to parents: the body holds marked parts but is not itself the target
    // of an object trace.
    EXPECT_EQ(body().meta.flags, 0u);
    EXPECT_EQ(trailer().wheel_field[0].flags, 0u);
}

TEST(CgsGeometry, RootSystemChangeRebuildsWorldSystems)
{
    Geometry geometry;
    geometry.object_field.setSize(1);
    geometry.object_field[0].child_field.setSize(1);
    setTranslation(geometry.object_field[0].meta.system, 1, 0, 0);
    setTranslation(geometry.object_field[0].child_field[0].meta.system, 0, 2, 0);
    // Writing the matrix is a plain array store and updates nothing else. The call to notifyChange
    // reaches the geometry through the callback and rebuilds the world systems. The child then
    // sums the root (0, 0, 3), its parent (1, 0, 0) and its own (0, 2, 0) to (1, 2, 3).
    setTranslation(geometry.rootSystem.matrix, 0, 0, 3);
    geometry.rootSystem.notifyChange();
    const double* world = geometry.object_field[0].child_field[0].worldSystem;
    EXPECT_EQ(world[12], 1);
    EXPECT_EQ(world[13], 2);
    EXPECT_EQ(world[14], 3);
}

// ---- name tables and look-ups -----------------------------------------------------------------------

TEST_F(VehicleTest, RemapAllWithoutLinkingFillsEveryTable)
{
    // The argument is a bit mask. -2 has all bits set except the lowest, which stands for linking,
    // so the tables are filled while the targets stay null. -1 adds that bit and also resolves the
    // references.
    geometry.remap(-2);
    EXPECT_EQ(pathOf(geometry.objectTable, "body"), (std::vector<unsigned>{0}));
    EXPECT_EQ(pathOf(geometry.objectTable, "door"), (std::vector<unsigned>{0, 0}));
    EXPECT_EQ(pathOf(geometry.objectTable, "hood"), (std::vector<unsigned>{0, 1}));
    EXPECT_EQ(pathOf(geometry.objectTable, "trailer"), (std::vector<unsigned>{1}));
    EXPECT_EQ(pathOf(geometry.wheelTable, "wheelA"), (std::vector<unsigned>{0, 0}));
    // A wheel path is the path of its object followed by the index of the wheel. For wheelB that
    // is object 0, child 0, wheel 0; for wheelC it is object 1, wheel 0.
    EXPECT_EQ(pathOf(geometry.wheelTable, "wheelB"), (std::vector<unsigned>{0, 0, 0}));
    EXPECT_EQ(pathOf(geometry.wheelTable, "wheelC"), (std::vector<unsigned>{1, 0}));
    EXPECT_EQ(pathOf(geometry.acceleratorTable, "thrust"), (std::vector<unsigned>{0, 0}));
    EXPECT_EQ(pathOf(geometry.animatorTable, "open"), (std::vector<unsigned>{0}));
    // A wheel's animators are stored under the wheel name, a dot and the animator name. Their path
    // is the wheel's path with one more entry, 1 for the suspension and 2 for the rotation: wheelA
    // is {0, 0}, so its suspension is {0, 0, 1}.
    EXPECT_EQ(pathOf(geometry.animatorTable, "wheelA.susp"), (std::vector<unsigned>{0, 0, 1}));
    EXPECT_EQ(pathOf(geometry.animatorTable, "wheelA.rot"), (std::vector<unsigned>{0, 0, 2}));
    // wheelB and wheelC have unnamed animators: keys "wheelB." map to the rotation animator's path.
    EXPECT_EQ(pathOf(geometry.animatorTable, "wheelB."), (std::vector<unsigned>{0, 0, 0, 2}));
    EXPECT_EQ(geometry.objectTable.count(), 4u);
    // The five keys are open, wheelA.susp, wheelA.rot, wheelB. and wheelC. because the two unnamed
    // animators of one wheel share a key, and the rotation, written second, keeps it.
    EXPECT_EQ(geometry.animatorTable.count(), 5u);
    // No linking: trace targets stay unset.
    EXPECT_EQ(open().objectTraces[0].target, nullptr);
    EXPECT_EQ(geometry.material_field[0].object_field[0].target, nullptr);
}

TEST_F(VehicleTest, RemapOfTheWheelBitRebuildsOnlyTheWheelTable)
{
    geometry.remap(-2);
    door().name = "portal";
    door().wheel_field[0].name = "wheelX";
    body().accelerator_field[0].name = "jet";
    // Bit 8 selects the wheel table alone. The renamed door and accelerator are therefore still
    // found under their old names, and as the linking bit is not set, the trace target stays null.
    geometry.remap(8);
    EXPECT_EQ(pathOf(geometry.wheelTable, "wheelX"), (std::vector<unsigned>{0, 0, 0}));
    EXPECT_TRUE(pathOf(geometry.wheelTable, "wheelB").empty());
    EXPECT_EQ(pathOf(geometry.objectTable, "door"), (std::vector<unsigned>{0, 0}));
    EXPECT_TRUE(pathOf(geometry.objectTable, "portal").empty());
    EXPECT_EQ(pathOf(geometry.acceleratorTable, "thrust"), (std::vector<unsigned>{0, 0}));
    EXPECT_EQ(pathOf(geometry.animatorTable, "wheelA.rot"), (std::vector<unsigned>{0, 0, 2}));
    EXPECT_EQ(open().objectTraces[0].target, nullptr);
}

TEST_F(VehicleTest, LaterPartOwnsASharedName)
{
    hood().name = "twin";
    trailer().name = "twin";
    open().objectTraces[0].name = "twin";
    geometry.remap(-1);
    // The hood at {0, 1} is reached before the trailer at {1}, and the later entry replaces the
    // earlier one. Links and look-ups by this name both lead to the trailer, so a duplicate name
    // hides the earlier object.
    EXPECT_EQ(pathOf(geometry.objectTable, "twin"), (std::vector<unsigned>{1}));
    EXPECT_EQ(open().objectTraces[0].target, &trailer());
    EXPECT_EQ(geometry.lookupObject(String("twin")), &trailer());
}

TEST_F(VehicleTest, LookupsResolveNamesThroughTheTables)
{
    geometry.remap(-2);
    const unsigned path[] = {0, 1};
    EXPECT_EQ(geometry.lookupChild(path, 2), &hood());
    // The length decides how far the path is followed: the same array cut to one entry stops at
    // the body.
    EXPECT_EQ(geometry.lookupChild(path, 1), &body());
    EXPECT_EQ(geometry.lookupWheel(String("wheelB")), &door().wheel_field[0]);
    EXPECT_EQ(geometry.lookupWheel(String("wheelC")), &trailer().wheel_field[0]);
    EXPECT_EQ(geometry.lookupAccelerator(String("thrust")), &body().accelerator_field[0]);
    EXPECT_EQ(geometry.lookupWheel(String("nothing")), nullptr);
    // Each kind of part has its own table, so the name of a wheel means nothing to the accelerator
    // look-up.
    EXPECT_EQ(geometry.lookupAccelerator(String("wheelA")), nullptr);
}

TEST_F(VehicleTest, ObjectNamesWithBlanksFindTheTrimmedObject)
{
    geometry.material_field[0].object_field[0].targetName = " body ";
    open().objectTraces[0].name = "door\t";
    // The blank becomes part of the wheel's key. The trace asks for the name without it, finds no
    // wheel and is dropped by the linking.
    body().wheel_field[0].name = " wheelA";
    open().wheelTraces[0].name = "wheelA";
    geometry.remap(-1);
    EXPECT_EQ(geometry.material_field[0].object_field[0].target, &body());
    ASSERT_EQ(open().objectTraces.count(), 1u);
    EXPECT_EQ(open().objectTraces[0].target, &door());
    // Wheel names stay as stored.
    EXPECT_TRUE(open().wheelTraces.isEmpty());
}

// A path that does not fit the tree and the text it has to die with. The message is a regular
// expression, so brackets and stars of the literal text are escaped.
struct TLookupDeathCase
{
    const char* label;
    std::vector<unsigned> path;
    const char* message;
};

TEST_F(VehicleTest, PathsThatDoNotFitTheTreeAreFatal)
{
    // No remap is needed, as lookupChild walks the path without a table. The messages count path
    // entries from 0 and name the last object that was reached: {0, 3} fails in the body, which
    // has two children, and {0, 1, 0} fails in the hood, which has none.
    const TLookupDeathCase cases[] = {
        {"empty path", {}, "\\[path_length > 0\\] evaluates to false"},
        {"top index",
         {5},
         "\\(\\*path_begin\\)<\\(object_field.length\\(\\)\\) \\(with \\*path_begin='5' and "
         "object_field.length\\(\\)='2'\\) evaluates to false"},
        {"child index", {0, 3}, "Path entry 1 points to an invalid child of sub geometry 'body'"},
        {"grandchild index", {0, 1, 0}, "Path entry 2 points to an invalid child of sub geometry 'hood'"},
    };
    for (const TLookupDeathCase& entry : cases) {
        SCOPED_TRACE(entry.label);
        // The look-up dies in a child process, so the geometry stays intact for the next case.
        EXPECT_DEATH(geometry.lookupChild(entry.path.data(), static_cast<unsigned>(entry.path.size())),
                     entry.message);
    }
    // 0xFFFFFFF6 is 2^32 - 10, the smallest length that the check turns away. The array has just
    // one entry, so the length has to be refused before further entries are read.
    const unsigned path[] = {0};
    EXPECT_DEATH(geometry.lookupChild(path, 0xFFFFFFF6u),
                 "\\[path_length < \\(count_t\\)-10\\] evaluates to false");
}

TEST_F(VehicleTest, StaleWheelAndAcceleratorPathsAreFatal)
{
    geometry.remap(-2);
    // The parts are removed after the tables were filled, so the names still resolve to {0, 0}.
    // Entry 1 is the index of the part, and it now points past the end of an empty array.
    body().wheel_field.setSize(0);
    body().accelerator_field.setSize(0);
    EXPECT_DEATH(geometry.lookupWheel(String("wheelA")),
                 "Path entry 1 points to an invalid wheel of sub geometry 'body'");
    EXPECT_DEATH(geometry.lookupAccelerator(String("thrust")),
                 "Path entry 1 points to an invalid accelerator of sub geometry 'body'");
}

// Takes the assertion gate as a report in progress would, so the look-up failures are passed over.
void lookUpWithTheGateTaken(Geometry& geometry)
{
    enterFatalReport();
    const unsigned path[] = {0, 1};
    // The second look-up runs only if the first gave null, so the printed 0 proves that both
    // returned null.
    const bool found =
        geometry.lookupChild(path, 2) != nullptr || geometry.lookupWheel(String("wheelB")) != nullptr;
    std::fprintf(stderr, "found %d\n", found ? 1 : 0);
    // Ends the child process in which the exit test runs this function, with the code the test
    // expects.
    std::exit(0);
}

TEST_F(VehicleTest, PassedOverLookupFailureReturnsNull)
{
    geometry.remap(-2);
    // Both look-ups now fail on the same missing children: the hood's path {0, 1} and the path {0,
    // 0, 0} of wheelB each need a child of the body.
    body().child_field.setSize(0);
    // The pattern is anchored at both ends, so the error stream must hold this line alone, with no
    // report of the failed look-ups beside it.
    EXPECT_EXIT(lookUpWithTheGateTaken(geometry), testing::ExitedWithCode(0), "^found 0\n$");
}

// ---- linking ----------------------------------------------------------------------------------------

TEST_F(VehicleTest, LinkPartsResolvesEveryReference)
{
    geometry.localTextures.textures.setSize(1);
    geometry.localTextures.textures[0].name = charsToName64("rust");
    geometry.material_field[0].info.layer_field.setSize(1);
    geometry.material_field[0].info.layer_field[0].textureName = charsToName64("rust");
    // Linking also has to repair a missing world system pointer, which is checked at the end of
    // this test.
    door().activeWorldSystem = nullptr;
    geometry.remap(-1);
    EXPECT_EQ(open().objectTraces[0].target, &door());
    EXPECT_EQ(open().acceleratorTraces[0].target, &body().accelerator_field[0]);
    EXPECT_EQ(open().wheelTraces[0].target, &body().wheel_field[0]);
    EXPECT_EQ(body().wheel_field[0].rotationAnimator.wheelTraces[0].target, &door().wheel_field[0]);
    EXPECT_EQ(body().construct_field[0].members[0].wheel, &body().wheel_field[0]);
    EXPECT_EQ(body().construct_field[0].members[1].wheel, &door().wheel_field[0]);
    EXPECT_EQ(geometry.material_field[0].object_field[1].target, &door());
    EXPECT_EQ(geometry.material_field[1].object_field[0].target, &hood());
    EXPECT_EQ(geometry.material_field[0].info.layer_field[0].texture, &geometry.localTextures.textures[0]);
    EXPECT_EQ(door().activeWorldSystem, &door().worldSystem);
}

TEST_F(VehicleTest, MissingTargetsAreDroppedOrLeftUnlinked)
{
    open().objectTraces[0].name = "ghost";
    // A trace that resolves is placed behind the one that does not. After linking it has to have
    // moved up to index 0.
    addTrace(open().objectTraces, "hood");
    geometry.material_field[1].object_field[0].targetName = "ghost";
    body().construct_field[0].members[0].name = "ghost";
    geometry.remap(-1);
    ASSERT_EQ(open().objectTraces.count(), 1u);
    EXPECT_EQ(open().objectTraces[0].name, "hood");
    EXPECT_EQ(open().objectTraces[0].target, &hood());
    // Render objects and construct members are treated differently from traces: they stay in place
    // with a null link, so their indices do not shift and a later remap can still find the target.
    EXPECT_EQ(geometry.material_field[1].object_field.count(), 1u);
    EXPECT_EQ(geometry.material_field[1].object_field[0].target, nullptr);
    EXPECT_EQ(body().construct_field[0].members[0].wheel, nullptr);
    // Naming a part after the ghost does not bring the dropped trace back.
    trailer().name = "ghost";
    geometry.remap(-1);
    EXPECT_EQ(open().objectTraces.count(), 1u);
}

TEST_F(VehicleTest, ForeignTextureSourceKeepsLayerLinks)
{
    CGS::LocalTexResource pool;
    pool.textures.setSize(1);
    pool.textures[0].name = charsToName64("rust");
    geometry.material_field[0].info.layer_field.setSize(1);
    geometry.material_field[0].info.layer_field[0].textureName = charsToName64("rust");
    geometry.material_field[0].info.layer_field[0].texture = &pool.textures[0];
    // With a foreign source the linking must leave the layer pointers alone. The geometry's own
    // texture list is empty here, so a look-up in it could not find the texture again.
    geometry.textureSource = &pool;
    geometry.remap(-1);
    EXPECT_EQ(geometry.material_field[0].info.layer_field[0].texture, &pool.textures[0]);
}

TEST_F(VehicleTest, RefreshNamesLetsRenamedPartsBeFoundAgain)
{
    geometry.localTextures.textures.setSize(1);
    geometry.localTextures.textures[0].name = charsToName64("rust");
    geometry.material_field[0].info.layer_field.setSize(1);
    geometry.material_field[0].info.layer_field[0].textureName = charsToName64("rust");
    // The links have to exist before anything is renamed, since refreshNames reads the new names
    // through the target pointers.
    geometry.remap(-1);
    door().name = "portal";
    door().wheel_field[0].name = "wheelX";
    body().accelerator_field[0].name = "jet";
    geometry.localTextures.textures[0].name = charsToName64("chrome");
    // Names normally lead to pointers; here the pointers write the names back. Without this step
    // the next remap would still search for "door" and "thrust", find neither and drop those
    // traces.
    geometry.refreshNames();
    EXPECT_EQ(open().objectTraces[0].name, "portal");
    EXPECT_EQ(open().acceleratorTraces[0].name, "jet");
    EXPECT_EQ(body().wheel_field[0].rotationAnimator.wheelTraces[0].name, "wheelX");
    EXPECT_EQ(body().construct_field[0].members[1].name, "wheelX");
    EXPECT_EQ(geometry.material_field[0].object_field[1].targetName, "portal");
    EXPECT_EQ(geometry.material_field[0].info.layer_field[0].textureName, charsToName64("chrome"));
    geometry.remap(-1);
    EXPECT_EQ(open().objectTraces[0].target, &door());
    EXPECT_EQ(open().acceleratorTraces[0].target, &body().accelerator_field[0]);
    EXPECT_EQ(body().construct_field[0].members[1].wheel, &door().wheel_field[0]);
}

TEST_F(VehicleTest, RelinkAndResetPointSystemsBackAtTheGeometry)
{
    CGS::System<double> instance;
    double borrowed[16] = {};
    geometry.activeRootSystem = &instance;
    door().activeWorldSystem = &borrowed;
    // Brings the active pointers back from borrowed systems to the geometry's own ones.
    geometry.relinkSystems();
    EXPECT_EQ(geometry.activeRootSystem, &geometry.rootSystem);
    EXPECT_EQ(door().activeWorldSystem, &door().worldSystem);

    setTranslation(geometry.rootSystem.matrix, 10, 0, 0);
    setTranslation(door().meta.system, 0, 0, 1);
    door().activeWorldSystem = &borrowed;
    // Besides the pointers, this sets the root to the identity and rebuilds the world systems. The
    // door ends at the body's (1, 2, 3) plus its own (0, 0, 1), so (1, 2, 4), with no trace of the
    // root's former 10.
    geometry.resetSystems();
    EXPECT_EQ(geometry.rootSystem.matrix[12], 0);
    EXPECT_EQ(door().activeWorldSystem, &door().worldSystem);
    EXPECT_EQ(door().worldSystem[12], 1);
    EXPECT_EQ(door().worldSystem[13], 2);
    EXPECT_EQ(door().worldSystem[14], 4);
}

TEST_F(VehicleTest, AdoptTakesOverTheWholeGeometry)
{
    // Fills the tables without linking, so the source's targets are still null. A target found
    // after adopt must then come from adopt itself.
    geometry.remap(-2);
    geometry.info = "vehicle";
    geometry.radius = 4;
    geometry.localTextures.textures.setSize(1);
    setTranslation(geometry.rootSystem.matrix, 0, 5, 0);
    Geometry target;
    target.adopt(geometry);
    EXPECT_EQ(target.object_field.count(), 2u);
    EXPECT_EQ(target.info, "vehicle");
    EXPECT_EQ(target.radius, 4);
    EXPECT_EQ(target.rootSystem.matrix[13], 5);
    EXPECT_EQ(target.localTextures.count(), 1u);
    // The source used its own local textures, so the pointer has to change to those of the new
    // geometry and must not keep the address inside the old one.
    EXPECT_EQ(target.textureSource, &target.localTextures);
    EXPECT_EQ(target.objectTable.count(), 4u);
    // linkParts ran on the adopted content.
    EXPECT_EQ(target.animator_field[0].objectTraces[0].target, &target.object_field[0].child_field[0]);
    EXPECT_TRUE(geometry.object_field.isEmpty());
    EXPECT_TRUE(geometry.material_field.isEmpty());
    EXPECT_EQ(geometry.objectTable.count(), 0u);
    EXPECT_EQ(geometry.localTextures.count(), 0u);
    // Adopt empties its source, and here source and target are the same geometry. The call has to
    // leave the content in place.
    target.adopt(target);
    EXPECT_EQ(target.object_field.count(), 2u);
}

TEST_F(VehicleTest, AdoptKeepsAForeignTextureSourceAndItsLayerLinks)
{
    CGS::LocalTexResource pool;
    pool.textures.setSize(1);
    geometry.material_field[0].info.layer_field.setSize(1);
    geometry.material_field[0].info.layer_field[0].texture = &pool.textures[0];
    geometry.textureSource = &pool;
    geometry.remap(-2);
    Geometry target;
    target.adopt(geometry);
    // A foreign source is carried over unchanged, together with the layer pointers into it. The
    // emptied geometry falls back to its own textures.
    EXPECT_EQ(target.textureSource, &pool);
    EXPECT_EQ(target.material_field[0].info.layer_field[0].texture, &pool.textures[0]);
    EXPECT_EQ(geometry.textureSource, &geometry.localTextures);
}

// ---- integrity --------------------------------------------------------------------------------------

TEST(CgsIntegrity, EmptyGeometryPassesWithTheBareReport)
{
    Geometry geometry;
    EXPECT_TRUE(geometry.checkIntegrity());
    // The report starts with this heading even when nothing is wrong, and each finding follows on
    // a new line. An empty report is therefore not the sign of success.
    EXPECT_EQ(CGS::geometryReport, "errors:");
}

TEST_F(VehicleTest, LinkedVehiclePasses)
{
    geometry.remap(-1);
    EXPECT_TRUE(geometry.checkIntegrity()) << CGS::geometryReport.c_str();
    EXPECT_EQ(CGS::geometryReport, "errors:");
    // Returns normally for a sound geometry; with a finding it would end the process, as the death
    // test below shows.
    geometry.verifyIntegrity();
}

// One way to damage a linked vehicle and the complete report it must cause. The lambdas capture
// nothing, so they convert to the plain function pointer.
struct TIntegrityCase
{
    const char* label;
    void (*breakIt)(Geometry& geometry);
    const char* report;
};

// An object adds an "obj_err:" heading when it or something below it fails, and objects that pass
// add nothing. A fault in the hood thus shows two headings, one for the body and one for the hood.
// An object's own findings come before those of its children.
TEST(CgsIntegrity, EachFindingHasItsExactLine)
{
    const TIntegrityCase cases[] = {
        {"index count",
         [](Geometry& g) { g.material_field[1].object_field[0].indices.resizePreserveContent(5); },
         "errors:\nindices broken in object 0 (material 1)"},
        {"index range", [](Geometry& g) { g.material_field[1].object_field[0].indices[2] = 3; },
         "errors:\nindices broken in object 0 (material 1)"},
        {"missing target", [](Geometry& g) { g.material_field[0].object_field[1].target = nullptr; },
         "errors:\ntarget-link of object 1 (material 0) is broken"},
        {"target and indices",
         [](Geometry& g) {
             g.material_field[1].object_field[0].target = nullptr;
             // Two triangles need six indices while three are stored. The missing target does not
             // stop the index check, so both lines appear, the target first.
             g.material_field[1].object_field[0].triangles = 2;
         },
         "errors:\ntarget-link of object 0 (material 1) is broken\nindices broken in object 0 (material 1)"},
        {"animator", [](Geometry& g) { g.animator_field[0].wheelTraces[0].target = nullptr; },
         "errors:\nanimator 0 is broken"},
        {"hull",
         [](Geometry& g) {
             auto& mesh = g.object_field[0].hull;
             // Corner 0 and the corner after it both use vertex 0, so the report names link 0.
             buildMesh(mesh, {{0, 0, 0}, {1, 0, 0}}, {{0, 0, 1}});
         },
         "errors:\nobj_err:\nhull-error in /body: Vertex link 0 of triangle 0 is identical to successor => "
         "triangle collapsed"},
        {"visual hull",
         [](Geometry& g) {
             auto& mesh = g.object_field[0].child_field[1].vs_hull_field;
             // The mesh at index 0 stays empty and passes, so the report has to name index 1.
             mesh.setSize(2);
             // The successor of the last corner wraps round to the first. Link 2 and link 0 both
             // use vertex 0, so the report names link 2.
             buildMesh(mesh[1], {{0, 0, 0}, {1, 0, 0}}, {{0, 1, 0}});
         },
         "errors:\nobj_err:\nobj_err:\nvs_hull(1)-error in /body/hood: Vertex link 2 of triangle 0 is "
         "identical to successor => triangle collapsed"},
        {"accelerator owner", [](Geometry& g) { g.object_field[0].accelerator_field[0].owner = nullptr; },
         "errors:\nobj_err:\ndomain link of accelerator 0 of /body is broken"},
        {"wheel owner", [](Geometry& g) { g.object_field[1].wheel_field[0].owner = &g.object_field[0]; },
         "errors:\nobj_err:\ndomain link of wheel 0 of /trailer is broken"},
        {"rotation animation",
         [](Geometry& g) {
             // Static, because the check runs after this lambda has returned and still reads the
             // pointer. The wheel belongs to no object of the geometry, which makes the target
             // invalid.
             static Wheel stranger;
             g.object_field[0].wheel_field[0].rotationAnimator.wheelTraces[0].target = &stranger;
         },
         "errors:\nobj_err:\nrotation-animation of wheel 0 (wheelA) of /body is broken"},
        {"suspension animation",
         [](Geometry& g) {
             auto& animator = g.object_field[0].wheel_field[0].suspensionAnimator;
             // The trace is added after the remap, so its target is still null although an object
             // named door exists.
             addTrace(animator.objectTraces, "door");
         },
         "errors:\nobj_err:\nsuspension-animation of wheel 0 (wheelA) of /body is broken"},
        {"construct owner",
         [](Geometry& g) { g.object_field[0].construct_field[0].owner = &g.object_field[1]; },
         "errors:\nobj_err:\ndomain link of construct 0 of /body is broken"},
        {"construct member of a sibling",
         [](Geometry& g) {
             auto& member = g.object_field[0].construct_field[0].members[0];
             member.name = "wheelC";
             // The link leads to a real wheel of the same geometry, but one on the trailer.
             // Members have to come from the object itself or from below it.
             member.wheel = &g.object_field[1].wheel_field[0];
         },
         "errors:\nobj_err:\nentry 0 ('wheelC') of construct 0 is no member of /body"},
        {"unresolved construct member",
         [](Geometry& g) { g.object_field[0].construct_field[0].members[1].wheel = nullptr; },
         "errors:\nobj_err:\nentry 1 ('wheelB') of construct 0 is no member of /body"},
        {"findings of parent and child",
         [](Geometry& g) {
             Object& body = g.object_field[0];
             body.accelerator_field[0].owner = nullptr;
             body.child_field[0].wheel_field[0].owner = nullptr;
             // The new accelerator was not there when the owners were set, so the hood fails
             // without any further change.
             body.child_field[1].accelerator_field.setSize(1);
         },
         "errors:\nobj_err:\ndomain link of accelerator 0 of /body is broken\nobj_err:\ndomain link of wheel "
         "0 "
         "of /body/door is broken\nobj_err:\ndomain link of accelerator 0 of /body/hood is broken"},
        {"names holding any bytes",
         [](Geometry& g) {
             // The explicit lengths carry the zero byte inside the name, where a plain C string
             // would end. The report writes such bytes as \\x00 and \\xFF, so its own text holds
             // no zero and can be compared whole.
             Object& body = g.object_field[0];
             body.name = String(6, "bo\0dy\xFF");
             body.wheel_field[0].name = String(3, "w\0A");
             static Wheel stranger;
             body.wheel_field[0].rotationAnimator.wheelTraces[0].target = &stranger;
             body.construct_field[0].members[0].name = String(4, "wh\0\xFF");
             body.construct_field[0].members[0].wheel = &g.object_field[1].wheel_field[0];
         },
         "errors:\nobj_err:\nrotation-animation of wheel 0 (w\\x00A) of /bo\\x00dy\\xFF is broken\nentry 0 "
         "('wh\\x00\\xFF') of construct 0 is no member of /bo\\x00dy\\xFF"},
        {"grandchild",
         [](Geometry& g) {
             Object& door = g.object_field[0].child_field[0];
             // The handle is added after the owners were set, so its wheel has none. The three
             // headings stand for body, door and handle.
             door.child_field.setSize(1);
             door.child_field[0].name = "handle";
             door.child_field[0].wheel_field.setSize(1);
         },
         "errors:\nobj_err:\nobj_err:\nobj_err:\ndomain link of wheel 0 of /body/door/handle is broken"},
    };
    for (const TIntegrityCase& entry : cases) {
        SCOPED_TRACE(entry.label);
        // Each case starts from a new, fully linked vehicle, so the report shows the damage of
        // this case and nothing left from the one before.
        Geometry geometry;
        buildVehicle(geometry);
        geometry.remap(-1);
        entry.breakIt(geometry);
        EXPECT_FALSE(geometry.checkIntegrity());
        EXPECT_EQ(std::string(CGS::geometryReport.c_str()), entry.report);
    }
}

TEST(CgsIntegrity, ConstructMemberOfAChildPasses)
{
    Geometry geometry;
    buildVehicle(geometry);
    geometry.remap(-1);
    ASSERT_EQ(geometry.object_field[0].construct_field[0].members[1].wheel,
              &geometry.object_field[0].child_field[0].wheel_field[0]);
    // Checks one object directly. Its findings go to a report of its own, with its own heading,
    // apart from the report of the geometry.
    EXPECT_TRUE(geometry.object_field[0].checkIntegrity(geometry, String()));
    EXPECT_EQ(CGS::objectReport, "obj_err:");
}

TEST(CgsIntegrity, AnimatorWithoutTracesPassesAndStrayTargetsFail)
{
    Geometry geometry;
    buildVehicle(geometry);
    geometry.remap(-1);
    Animator empty;
    // With no traces there is no target that could be wrong, so the check passes.
    EXPECT_TRUE(empty.verifyTargets(geometry));
    EXPECT_TRUE(geometry.animator_field[0].verifyTargets(geometry));
    Geometry other;
    buildVehicle(other);
    other.remap(-1);
    // The other vehicle's targets are linked and have the same names, but they are addresses of
    // its own parts, which this geometry does not own.
    EXPECT_FALSE(other.animator_field[0].verifyTargets(geometry));
}

TEST(CgsIntegrityDeathTest, VerifyIntegrityReportsTheWholeReport)
{
    Geometry geometry;
    buildVehicle(geometry);
    geometry.remap(-1);
    buildMesh(geometry.object_field[0].hull, {{0, 0, 0}, {1, 0, 0}}, {{0, 0, 1}});
    // The fatal message has to quote the complete report, from the heading to the last finding.
    EXPECT_DEATH(geometry.verifyIntegrity(),
                 "\"errors:\nobj_err:\nhull-error in /body: Vertex link 0 of triangle 0 is identical to "
                 "successor => triangle collapsed\"");
}

// ---- transforms and measures ------------------------------------------------------------------------

TEST_F(VehicleTest, SwapAxesTurnsObjectsTracesAndConnectors)
{
    auto& step = open().objectTraces[0].steps[0];
    // The first three values are a position and turn like one: (1, 2, 3) becomes (-2, 1, 3). The
    // last three merely trade places without a sign change, so 0.1 and 0.2 become 0.2 and 0.1. The
    // slopes are expected to stay as they are.
    const double values[6] = {1, 2, 3, 0.1, 0.2, 0.3};
    for (unsigned k = 0; k < 6; ++k) {
        step.value[k] = values[k];
        step.slope0[k] = values[k];
    }
    setTranslation(door().meta.system, 7, 8, 9);
    body().wheel_field[0].position[0] = 5;
    geometry.swapAxes(0, 1);
    const double* system = body().meta.system;
    EXPECT_EQ(system[12], -2);
    EXPECT_EQ(system[13], 1);
    EXPECT_EQ(system[14], 3);
    // The x axis (1, 0, 0) turns into the y axis, the y axis into minus x.
    EXPECT_EQ(system[0], 0);
    EXPECT_EQ(system[1], 1);
    EXPECT_EQ(system[4], -1);
    EXPECT_EQ(system[5], 0);
    const double expected[6] = {-2, 1, 3, 0.2, 0.1, 0.3};
    for (unsigned k = 0; k < 6; ++k) {
        EXPECT_EQ(step.value[k], expected[k]) << k;
        EXPECT_EQ(step.slope0[k], values[k]) << k;
    }
    const auto& connector = geometry.connector_field[0];
    EXPECT_EQ(connector.p0[0], -2);
    EXPECT_EQ(connector.p0[1], 1);
    EXPECT_EQ(connector.p0[2], 3);
    EXPECT_EQ(connector.p1[0], -5);
    EXPECT_EQ(connector.p1[1], 4);
    // Child systems and wheel positions are relative to their parent. They follow its turned
    // system, and turning them as well would apply the rotation twice.
    EXPECT_EQ(door().meta.system[12], 7);
    EXPECT_EQ(body().wheel_field[0].position[0], 5);
    EXPECT_EQ(body().worldSystem[12], -2);
    // The door's local offset (7, 8, 9) turns with the body into (-8, 7, 9) and is added to the
    // body's (-2, 1, 3), which gives (-10, 8, 12).
    EXPECT_EQ(door().worldSystem[12], -2 - 8);
    EXPECT_EQ(door().worldSystem[13], 1 + 7);
}

TEST_F(VehicleTest, SwapAxesOfEqualOrInvalidAxesChangesNothing)
{
    // Valid axes are 0 to 2. The list holds an equal pair and the invalid 3 once in each position.
    for (const auto& axes : {std::pair<unsigned, unsigned>{1, 1}, {3, 0}, {0, 3}}) {
        geometry.swapAxes(axes.first, axes.second);
        EXPECT_EQ(body().meta.system[12], 1);
        EXPECT_EQ(body().meta.system[13], 2);
        EXPECT_EQ(geometry.connector_field[0].p0[0], 1);
    }
}

TEST_F(VehicleTest, TranslateMovesTopLevelObjects)
{
    const float vector[3] = {0.5f, 0, -1};
    geometry.translate(vector);
    EXPECT_EQ(body().meta.system[12], 1.5);
    EXPECT_EQ(body().meta.system[14], 2);
    // The child's local system is left alone. It moves through its parent: its world x is 0 plus
    // the body's 1 + 0.5.
    EXPECT_EQ(door().meta.system[12], 0);
    EXPECT_EQ(door().worldSystem[12], 1.5);
    EXPECT_EQ(trailer().worldSystem[14], -1);
}

TEST_F(VehicleTest, ScaleMultipliesLengthsAndKeepsDirections)
{
    body().meta.volume = 1;
    body().meta.radius = 1;
    body().meta.center[1] = 3;
    body().mounting_field.setSize(1);
    body().mounting_field[0].position[0] = 1;
    body().mounting_field[0].direction[0] = 1;
    body().wheel_field[0].axis[1] = 1;
    body().wheel_field[0].contraction[2] = 0.25;
    auto& step = open().objectTraces[0].steps[0];
    for (unsigned k = 0; k < 6; ++k)
        step.value[k] = step.slope0[k] = step.slope1[k] = 1;
    auto& pane = geometry.material_field[1].object_field[0];
    // Two vertices of 3 + 3 + 2 = 8 values each, all set to 1 below, so a factor applied to the
    // wrong part of a vertex shows up at its position in the array.
    CGS::VertexPool::setSize(pane.vpool, 2, 1, CGS::VertexPool::NormalFlag);
    for (unsigned i = 0; i < pane.vpool.vdata.count(); ++i)
        pane.vpool.vdata[i] = 1;
    setTranslation(geometry.rootSystem.matrix, 0, 0, 1);
    geometry.radius = 3;

    geometry.scale(2);
    EXPECT_EQ(geometry.radius, 6);
    // Volume grows with the cube of the factor, so 1 becomes 8. Density does not change, while the
    // detail value scales like a length from 0.1 to 0.2.
    EXPECT_EQ(body().meta.volume, 8);
    EXPECT_EQ(body().meta.radius, 2);
    EXPECT_EQ(body().meta.center[1], 6);
    EXPECT_EQ(body().meta.density, 1);
    EXPECT_EQ(body().meta.detail, 0.2f);
    EXPECT_EQ(body().meta.system[12], 2);
    EXPECT_EQ(door().meta.detail, 0.2f);
    EXPECT_EQ(body().mounting_field[0].position[0], 2);
    EXPECT_EQ(body().mounting_field[0].direction[0], 1);
    EXPECT_EQ(body().wheel_field[0].radius, 1);
    EXPECT_EQ(body().wheel_field[0].axis[1], 1);
    EXPECT_EQ(body().wheel_field[0].contraction[2], 0.5);
    EXPECT_EQ(body().accelerator_field[0].direction[2], 1);
    EXPECT_EQ(body().vs_hull_field[0].vertex_field[1].position[0], 2);
    EXPECT_EQ(step.value[0], 2);
    EXPECT_EQ(step.slope1[2], 2);
    // Values 3 to 5 of a step are not lengths and keep their size; the first three are scaled
    // together with their slopes.
    EXPECT_EQ(step.value[3], 1);
    // Position (3), normal (3), one coordinate layer (2): only the position is scaled.
    const float expected[8] = {2, 2, 2, 1, 1, 1, 1, 1};
    for (unsigned i = 0; i < 16; ++i)
        EXPECT_EQ(pane.vpool.vdata[i], expected[i % 8]) << i;
    EXPECT_EQ(geometry.connector_field[0].p1[0], 8);
    EXPECT_EQ(geometry.connector_field[0].direction[2], 1);
    EXPECT_EQ(geometry.rootSystem.matrix[14], 2);
    // The world system is rebuilt from the scaled parts: the root's z of 2 plus the body's 3 * 2
    // gives 8.
    EXPECT_EQ(body().worldSystem[14], 8);
}

TEST_F(VehicleTest, ScaleOfALargeVertexPoolReachesEveryVertex)
{
    auto& pane = geometry.material_field[1].object_field[0];
    const unsigned vertices = 100000;
    CGS::VertexPool::setSize(pane.vpool, vertices, 0, 0);
    for (unsigned i = 0; i < pane.vpool.vdata.count(); ++i)
        pane.vpool.vdata[i] = float(i);
    geometry.scale(0.5f);
    // The 300000 values are halved without rounding, as they are far below 2^24, so an exact
    // comparison is right. Counting the misses gives one failure at most.
    unsigned wrong = 0;
    for (unsigned i = 0; i < pane.vpool.vdata.count(); ++i)
        wrong += pane.vpool.vdata[i] != float(i) * 0.5f ? 1 : 0;
    EXPECT_EQ(wrong, 0u);
}

TEST_F(VehicleTest, DimensionsFollowLocalSystemsAndIgnoreTheRoot)
{
    hood().vs_hull_field.setSize(1);
    setTranslation(hood().meta.system, 0, 0, 10);
    // A single vertex without triangles is enough to count. It lies at the body's (1, 2, 3) plus
    // the hood's (0, 0, 10), so at (1, 2, 13), and raises the box's largest z from the body's 4 to
    // 13.
    buildMesh(hood().vs_hull_field[0], {{0, 0, 0}}, {});
    setTranslation(geometry.rootSystem.matrix, 10, 0, 0);
    // Needed for the radius, which is taken from world positions. The box uses local systems and
    // shows nothing of the root's shift by 10.
    geometry.rootSystem.notifyChange();
    Math::TBox<float> box{};
    ASSERT_TRUE(geometry.extractDimensions(box));
    EXPECT_EQ(box.min.x, 0);
    EXPECT_EQ(box.min.y, 1);
    EXPECT_EQ(box.min.z, 2);
    EXPECT_EQ(box.max.x, 2);
    EXPECT_EQ(box.max.y, 3);
    EXPECT_EQ(box.max.z, 13);

    float radius = -1;
    geometry.extractRadius(radius);
    // The farthest world vertex is the hood's (11, 2, 13).
    EXPECT_FLOAT_EQ(radius, std::sqrt(11.0f * 11 + 2 * 2 + 13 * 13));
}

TEST(CgsMeasure, GeometryWithoutVisualVerticesHasNoDimensions)
{
    Geometry geometry;
    // Starts with recognisable numbers, so that the checks below can tell an untouched box from
    // one that was cleared.
    Math::TBox<float> box{{5, 5, 5}, {6, 6, 6}};
    EXPECT_FALSE(geometry.extractDimensions(box));
    geometry.object_field.setSize(1);
    geometry.object_field[0].vs_hull_field.setSize(1);
    // A hull without vertices counts as no hull at all. The box stays as the caller left it,
    // whereas the radius below is overwritten with 0.
    EXPECT_FALSE(geometry.extractDimensions(box));
    EXPECT_EQ(box.min.x, 5);
    EXPECT_EQ(box.max.z, 6);
    float radius = 1;
    geometry.extractRadius(radius);
    EXPECT_EQ(radius, 0);
}

TEST_F(VehicleTest, BoundingBoxIsLocalAndZeroWithoutVertices)
{
    Math::TBox<float> box{};
    ASSERT_TRUE(body().getBoundingBox(box));
    EXPECT_EQ(box.min.x, -1);
    EXPECT_EQ(box.min.z, -1);
    EXPECT_EQ(box.max.y, 1);
    EXPECT_EQ(box.max.z, 1);
    box = {{3, 3, 3}, {4, 4, 4}};
    // Unlike extractDimensions, a failed call here sets the box to zero, so the caller's former
    // numbers are lost.
    EXPECT_FALSE(door().getBoundingBox(box));
    EXPECT_EQ(box.min.x, 0);
    EXPECT_EQ(box.max.z, 0);
}

TEST(CgsMeasure, MaterialCountersSumRenderObjects)
{
    Material material;
    material.object_field.setSize(2);
    material.object_field[0].triangles = 2;
    material.object_field[0].quads = 3;
    material.object_field[0].vpool.vcnt = 10;
    material.object_field[1].detail = 1;
    material.object_field[1].triangles = 1;
    material.object_field[1].vpool.vcnt = 4;
    // A quad counts as two triangles but as one face: detail 0 has 2 + 2 * 3 = 8 triangles and 2 +
    // 3 = 5 faces.
    EXPECT_EQ(material.countTriangles(0), 8u);
    EXPECT_EQ(material.countFaces(0), 5u);
    EXPECT_EQ(material.countQuads(0), 3u);
    // Without an argument the counters sum over all details, which adds the one triangle of detail
    // 1: 9 triangles and 6 faces.
    EXPECT_EQ(material.countTriangles(), 9u);
    EXPECT_EQ(material.countFaces(), 6u);
    EXPECT_EQ(material.countQuads(), 3u);
    EXPECT_EQ(material.countFaces(1), 1u);
    EXPECT_EQ(material.countVertices(), 14u);
}

} // namespace
