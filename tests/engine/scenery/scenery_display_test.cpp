// The scenery on Mesa under Xvfb: a geometry saved and loaded as a CGS file is embedded and drawn;
// levels of detail by distance, hidden entities, blended after opaque, merged visuals and their lists,
// the rebuild's texts, the texture table, the faults around freed sources, stale hooks and leaked GL
// objects, buffers the driver has no memory for, and the trace log. Pictures are saved beside the test.
#include "engine/gl/extensions.h"
#include "engine/renderer/opengl.h"
#include "engine/scenery/scenery.h"
#include "engine/scenery/scenery_gl_test.h"
#include "engine/scenery/scenery_support.h"
#include "engine/scenery/scenery_trace.h"
#include "platform/display_support.h"
#include "support/driver_refusal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <new>
#include <string>

namespace {

using namespace Engine;
using namespace ScenerySupport;

// Draws small scenes of flat coloured squares through SceneryGL and compares the pixels read back,
// along with the visuals, groups and entity state behind them. A test builds a Geometry with the
// support helpers, completes it with finishGeometry and embeds it, which sorts its materials into
// opaque and blended visuals. After that, draw picks the detail level from the camera's distance,
// while drawLevel imposes one. The fixture supplies the scenery and the display that the tests
// work on.
constexpr std::array<float, 4> red{1, 0, 0, 1}, green{0, 1, 0, 1}, blue{0, 0, 1, 1};

using SceneryOnMesa = SceneryGlTest;

// Two geometries, each a red square of half side 0.5 at x = -1.5 and 1.5 with identical materials.
void twoRedSquares(Geometry& first, Geometry& second)
{
    // The materials agree in name, colour and vertex flags, so that embedding both geometries can
    // merge them; only the objects' positions differ.
    for (Geometry* geometry : {&first, &second}) {
        addObject(*geometry, "body", geometry == &first ? -1.5 : 1.5, 0, 0, 0.5f);
        addMaterial(*geometry, "paint", red, {{"body", 0, 0.5f}});
        finishGeometry(*geometry);
    }
}

TEST_F(SceneryOnMesa, AGeometryLoadedFromACgsFileIsDrawn)
{
    Geometry built;
    addObject(built, "body", 0, 0, 0);
    addMaterial(built, "paint", red, {{"body"}});
    finishGeometry(built);
    TemporaryFolder folder;
    const std::string path = folder.path("square.cgs");
    // Only the loaded copy is embedded, so whatever appears in the picture has passed through the
    // file.
    ASSERT_TRUE(built.saveToFile(path.c_str()));
    Geometry loaded;
    StringTemplate<char> report;
    ASSERT_TRUE(loaded.loadFromFile(path.c_str(), &report)) << report.c_str();

    StructureEntity<CGS::StdDef>* entity = scenery->embed(&loaded, 0, true);
    ASSERT_NE(entity, nullptr);
    ASSERT_EQ(scenery->opaqueVisuals.size(), 1u);
    EXPECT_TRUE(scenery->blendedVisuals.empty());
    const auto pixels = draw(camera(10), "scenery_loaded_square");
    expectColour(centre(pixels), {255, 0, 0});
    // The square spans half of the 4-unit view height: 150 pixels around the centre.
    expectColour(centre(pixels, 200 + 70, 150), {255, 0, 0});
    // The square's edge lies 75 pixels from the centre, so 70 is still inside and 80 is
    // background.
    expectColour(centre(pixels, 200 + 80, 150), {0, 0, 0});
    EXPECT_TRUE(scenery->errors.isEmpty());
}

TEST_F(SceneryOnMesa, LevelsOfDetailFollowTheDistance)
{
    Geometry geometry;
    addObject(geometry, "body", 0, 0, 0);
    addMaterial(geometry, "near", red, {{"body", 0}});
    addMaterial(geometry, "middle", green, {{"body", 1}});
    addMaterial(geometry, "far", blue, {{"body", 2}});
    finishGeometry(geometry);
    StructureEntity<CGS::StdDef>* entity = scenery->embed(&geometry, 0, true);
    // The deepest level is the highest detail number among the render objects, and the level
    // chosen by distance is clamped to it.
    EXPECT_EQ(entity->deepestLevel, 2u);
    // The radius reaches a corner of the square of half side 1, hence the square root of 2.
    const float r = entity->cullingRadius;
    EXPECT_NEAR(r, std::sqrt(2.0f), 1e-6);
    // Level L from d = 20 r 2^(L-1) on (detail factor 0.1, scale 1).
    const struct
    {
        float distance;
        unsigned level;
        std::array<int, 3> colour;
        const char* picture;
    } cases[] = {{11 * r, 0, {255, 0, 0}, "scenery_level0"},
                 {31 * r, 1, {0, 255, 0}, "scenery_level1"},
                 {61 * r, 2, {0, 0, 255}, "scenery_level2"},
                 {500 * r, 2, {0, 0, 255}, "scenery_level_clamped"}};
    // The levels change at 20 r, 40 r, 80 r and so on. 11 r lies below the first, 31 r and 61 r
    // fall into levels 1 and 2, and 500 r, between 320 r and 640 r, would be level 5 but is
    // clamped to 2.
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.picture);
        const auto pixels = draw(camera(entry.distance), entry.picture);
        EXPECT_EQ(entity->detailLevel, entry.level);
        expectColour(centre(pixels), entry.colour);
    }
    // A fixed level is not limited: level 3 draws nothing.
    expectColour(centre(drawLevel(camera(11 * r), 3)), {0, 0, 0});
    expectColour(centre(drawLevel(camera(11 * r), 1)), {0, 255, 0});
}

TEST_F(SceneryOnMesa, ALevelFarBeyondTheOthersCostsNoMoreThanItsRenderObjects)
{
    Geometry geometry;
    addObject(geometry, "body", 0, 0, 0);
    addMaterial(geometry, "near", red, {{"body", 0}});
    // The huge level comes first and the levels between are empty, so storage indexed by level
    // would need about four billion entries.
    addMaterial(geometry, "far", blue, {{"body", 0xFFFFFFFFu}, {"body", 2}});
    finishGeometry(geometry);
    StructureEntity<CGS::StdDef>* entity = scenery->embed(&geometry, 0, true);
    EXPECT_EQ(entity->deepestLevel, 0xFFFFFFFFu);
    ASSERT_EQ(scenery->opaqueVisuals.size(), 2u);
    for (const auto& visual : scenery->opaqueVisuals) {
        ASSERT_EQ(visual->groups.size(), 1u);
        // One detail entry per render object: one for "near" and two for "far", whatever their
        // level numbers are.
        EXPECT_EQ(visual->groups[0]->details.size(), visual->source->object_field.count());
    }
    const float r = entity->cullingRadius;
    const struct
    {
        float distance;
        unsigned level;
        std::array<int, 3> colour;
    } cases[] = {{11 * r, 0, {255, 0, 0}}, {61 * r, 2, {0, 0, 255}}, {500 * r, 5, {0, 0, 0}}};
    // With so deep a last level the clamp no longer bites: 500 r really gives level 5, which has
    // no render object, so the picture stays black.
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.level);
        const auto pixels = draw(camera(entry.distance));
        EXPECT_EQ(entity->detailLevel, entry.level);
        expectColour(centre(pixels), entry.colour);
    }
    // A fixed level has to match a render object's number exactly; the neighbouring level draws
    // nothing.
    expectColour(centre(drawLevel(camera(11 * r), 0xFFFFFFFFu)), {0, 0, 255});
    expectColour(centre(drawLevel(camera(11 * r), 0xFFFFFFFEu)), {0, 0, 0});
}

TEST_F(SceneryOnMesa, ADetailFactorBeyondTheFloatRangeDrawsTheDeepestLevel)
{
    Geometry geometry;
    // This is just below the largest float, about 3.403e38, so even a small multiple of it is out
    // of range.
    addObject(geometry, "body", 0, 0, 0).meta.detail = 3.4e38f;
    addMaterial(geometry, "near", red, {{"body", 0}});
    addMaterial(geometry, "far", green, {{"body", 1}});
    finishGeometry(geometry);
    StructureEntity<CGS::StdDef>* entity = scenery->embed(&geometry, 0, true);
    const auto pixels = draw(camera(11 * entity->cullingRadius));
    // With the factor 0.1 this distance would give level 0; the enormous factor pushes the level
    // up until the clamp stops it at 1.
    EXPECT_EQ(entity->detailLevel, 1u);
    expectColour(centre(pixels), {0, 255, 0});
}

TEST_F(SceneryOnMesa, AHiddenEntityIsDrawnOnlyAtAFixedLevel)
{
    Geometry geometry;
    addObject(geometry, "body", 0, 0, 0);
    addMaterial(geometry, "paint", green, {{"body"}});
    finishGeometry(geometry);
    scenery->embed(&geometry, EntityHidden, true);
    // The next line draws the same scene from the same camera, so black here comes from the flag
    // and not from a missing square.
    expectColour(centre(draw(camera(10), "scenery_hidden_culled")), {0, 0, 0});
    expectColour(centre(drawLevel(camera(10), 0, "scenery_hidden_fixed_level")), {0, 255, 0});
}

TEST_F(SceneryOnMesa, AnObjectOutsideTheFrustumIsCulledUnlessTheEntityAsksOtherwise)
{
    Geometry geometry;
    addObject(geometry, "front", 0, 0, 0);
    // The camera stands at z = 10 and looks towards the origin, which puts this object behind it.
    addObject(geometry, "behind", 0, 0, 20);
    addMaterial(geometry, "paint", green, {{"front"}, {"behind"}});
    finishGeometry(geometry);
    StructureEntity<CGS::StdDef>* entity = scenery->embed(&geometry, 0, true);
    draw(camera(10));
    ASSERT_EQ(entity->objects.size(), 2u);
    EXPECT_EQ(entity->objects[0].visible, 1);
    EXPECT_EQ(entity->objects[1].visible, 0);
    // Each draw reads the flags again and refreshes `visible`, so the change works without
    // embedding the geometry anew.
    entity->flags |= EntityNoFrustumTest;
    draw(camera(10));
    EXPECT_EQ(entity->objects[1].visible, 1);
}

TEST_F(SceneryOnMesa, BlendedVisualsDrawOverOpaqueOnes)
{
    Geometry geometry;
    addObject(geometry, "back", 0, 0, 0);
    addObject(geometry, "front", 0, 0, 1);
    addMaterial(geometry, "opaque", red, {{"back"}});
    CgsMaterial& glass = addMaterial(geometry, "glass", green, {{"front"}}, 1);
    // The texture's alpha of 128 is what makes the material blended; without it the material would
    // join the opaque visuals.
    addTexture(geometry, "glass", 1, 4, 4, {255, 255, 255, 128});
    addLayer(glass, geometry.localTextures.textures[0].name);
    finishGeometry(geometry);
    scenery->embed(&geometry, 0, true);
    ASSERT_EQ(scenery->opaqueVisuals.size(), 1u);
    ASSERT_EQ(scenery->blendedVisuals.size(), 1u);
    EXPECT_EQ(scenery->blendedVisuals[0]->source, &glass);
    // Alpha 128/255 is about 0.502, so green contributes 128 and the red behind keeps 127. Had the
    // glass been blended over the bare background, the red would be missing.
    expectColour(centre(draw(camera(10), "scenery_blended_over_opaque")), {127, 128, 0}, 6);

    // With the alpha test the same material is opaque.
    Geometry tested;
    addObject(tested, "front", 0, 0, 1);
    CgsMaterial& cutout = addMaterial(tested, "cutout", green, {{"front"}}, 1);
    cutout.info.alphaTest = true;
    addTexture(tested, "cutout", 1, 4, 4, {255, 255, 255, 128});
    addLayer(cutout, tested.localTextures.textures[0].name);
    finishGeometry(tested);
    // The inner call embeds the geometry and yields the entity; the outer one embeds the material
    // for that entity and returns the visual to inspect.
    SceneryGL::Visual* visual = SceneryGL::embed(cutout, *scenery, *scenery->embed(&tested, 0, true));
    EXPECT_TRUE(SceneryGL::Visual::isOpaque(*visual));
}

TEST_F(SceneryOnMesa, IdenticalMaterialsOfTwoGeometriesShareAVisualWithAGroupEach)
{
    Geometry first, second;
    twoRedSquares(first, second);
    scenery->embed(&first, 0, true);
    scenery->embed(&second, 0, true);
    ASSERT_EQ(scenery->opaqueVisuals.size(), 1u);
    const SceneryGL::Visual& visual = *scenery->opaqueVisuals[0];
    ASSERT_EQ(visual.groups.size(), 2u);
    // Two squares of 4 vertices, each with 6 floats for position and normal.
    EXPECT_EQ(visual.vertices.count(), 2u * 4u * 6u);
    // The second group's indices follow the first one's vertices.
    const RenderGroup<CGS::StdDef>& later =
        visual.groups[0]->source == &second.material_field[0] ? *visual.groups[0] : *visual.groups[1];
    // The order of the groups is not assumed, so the second geometry may start at 0 or 4. Its
    // first index must equal that offset: at 4 its indices have been moved past the 4 vertices of
    // the other square.
    const unsigned offset = later.details.at(0).indexOffsets[0];
    EXPECT_TRUE(offset == 0 || offset == 4);
    EXPECT_EQ(visual.indices[offset], offset);
    const auto pixels = draw(camera(10, 6), "scenery_shared_visual");
    // A view 6 units high over 300 pixels gives 50 pixels per unit, so x = -1.5 lies 75 pixels
    // left of the centre.
    expectColour(centre(pixels, 200 - 75, 150), {255, 0, 0});
    expectColour(centre(pixels, 200 + 75, 150), {255, 0, 0});
    expectColour(centre(pixels), {0, 0, 0});

    // Without merging each material has a visual of its own.
    SceneryGL separate;
    // Set before anything is embedded, because it is during embedding that materials are merged or
    // kept apart.
    separate.mergeMaterials = false;
    Geometry third;
    addObject(third, "body", 0, 0, 0);
    addMaterial(third, "paint", red, {{"body"}});
    addMaterial(third, "paint", red, {{"body"}});
    finishGeometry(third);
    separate.embed(&third, 0, true);
    separate.embed(&first, 0, true);
    // Two from the third geometry, although its materials are identical, and one from the first.
    EXPECT_EQ(separate.opaqueVisuals.size(), 3u);
}

TEST_F(SceneryOnMesa, AMergeThatAddsVertexColoursKeepsTheLayoutInStep)
{
    Geometry plain, coloured;
    addObject(plain, "body", -1.5, 0, 0, 0.5f);
    addMaterial(plain, "paint", red, {{"body", 0, 0.5f, 1}});
    finishGeometry(plain);
    addObject(coloured, "body", 1.5, 0, 0, 0.5f);
    // Flag 4 adds a colour of 4 floats per vertex, which the visual made for the plain square does
    // not have yet.
    addMaterial(coloured, "paint", red, {{"body", 0, 0.5f, 1 | 4}});
    finishGeometry(coloured);
    scenery->embed(&plain, 0, true);
    scenery->embed(&coloured, 0, true);
    ASSERT_EQ(scenery->opaqueVisuals.size(), 1u);
    const SceneryGL::Visual& visual = *scenery->opaqueVisuals[0];
    // The visual takes the union of both flag sets, 1 | 4. Its vertex then holds 3 + 3 + 4 floats,
    // with the colour after position and normal.
    EXPECT_EQ(visual.vertexFlags, 5u);
    EXPECT_EQ(visual.binding.stride, 10u);
    EXPECT_EQ(visual.binding.color.offset, 6u);
    // The plain square's vertices have 6 floats where the merged layout wants 10. The merge
    // reports this once, and both squares must still appear in their places.
    EXPECT_STREQ(scenery->errors.fuse("|").c_str(), "vsize mismatch (should be 10 but is 6(6))");
    const auto pixels = draw(camera(10, 6), "scenery_vertex_colours_merged");
    expectColour(centre(pixels, 125, 150), {255, 0, 0});
    expectColour(centre(pixels, 275, 150), {255, 0, 0});
    expectColour(centre(pixels), {0, 0, 0});
}

// A visual whose vertex or index buffer the driver has no memory for is never drawn from buffers half
// loaded: the draw that rebuilds it after a batch raises std::bad_alloc, as each draw does while the
// driver refuses, and leaves it marked, and the draw once the driver accepts loads both buffers and shows
// what a visual never refused shows.
TEST_F(SceneryOnMesa, AVisualWhoseBuffersTheDriverRefusesIsLoadedWholeBeforeItIsDrawn)
{
    Geometry first, second;
    twoRedSquares(first, second);
    scenery->embed(&first, 0, true);
    scenery->embed(&second, 0, true);
    ASSERT_EQ(scenery->opaqueVisuals.size(), 1u);
    const SceneryGL::Visual& visual = *scenery->opaqueVisuals[0];
    // Kept as the reference that each later recovery has to match pixel for pixel.
    const auto both = draw(camera(10, 6), "scenery_buffers_accepted");
    expectColour(centre(both, 200 - 75, 150), {255, 0, 0});
    expectColour(centre(both, 200 + 75, 150), {255, 0, 0});
    for (const DriverRefusal::Failing mode :
         {DriverRefusal::Failing::One, DriverRefusal::Failing::FromThenOn})
        for (const std::uint64_t refused : {1, 2}) {
            // The vertex buffer is requested first and the index buffer second, so refusing the
            // second request leaves a visual whose vertices alone were loaded.
            SCOPED_TRACE(std::string(refused == 1 ? "vertices" : "indices") +
                         (mode == DriverRefusal::Failing::One ? " refused" : " and all after them refused"));
            // The first geometry's group keeps the shared visual in the scenery, so the reference
            // `visual` remains usable after this removal.
            scenery->remove(&second, true);
            // A raised counter marks an open batch, which postpones the rebuild. Lowering it by
            // hand does not run the rebuild either, so the work falls to the next draw, where the
            // refusal is waiting.
            ++scenery->batchCounter;
            scenery->embed(&second, 0, true);
            --scenery->batchCounter;
            EXPECT_TRUE(visual.needsRebuild);
            DriverRefusal::arm(DriverRefusal::Kind::Buffers, refused, mode);
            EXPECT_THROW(draw(camera(10, 6)), std::bad_alloc);
            // In the other mode the single refusal is already spent, so a second draw would not
            // throw.
            if (mode == DriverRefusal::Failing::FromThenOn) {
                EXPECT_THROW(draw(camera(10, 6)), std::bad_alloc);
            }
            DriverRefusal::lift();
            // The mark has to survive the exception; it is what makes the next draw load both
            // buffers again, including one that had been accepted.
            EXPECT_TRUE(visual.needsRebuild);
            // The exception cut a draw short, so the GL state is put back before the pictures are
            // compared.
            display->resetState();
            // Comparing inside EXPECT_TRUE keeps a failure from printing every pixel of both
            // pictures.
            EXPECT_TRUE(draw(camera(10, 6), "scenery_buffers_refused_then_accepted") == both);
            EXPECT_FALSE(visual.needsRebuild);
        }
}

} // namespace
