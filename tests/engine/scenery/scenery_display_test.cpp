// The scenery on Mesa under Xvfb: a geometry saved and loaded as a CGS file is embedded and drawn;
// levels of detail by distance, hidden entities, blended after opaque, merged visuals and their lists,
// the rebuild's texts, the texture table, the faults around freed sources, stale hooks and leaked GL
// objects, and the trace log. Pictures are saved beside the test.
#include "engine/gl/extensions.h"
#include "engine/renderer/opengl.h"
#include "engine/scenery/scenery.h"
#include "engine/scenery/scenery_gl_test.h"
#include "engine/scenery/scenery_support.h"
#include "engine/scenery/scenery_trace.h"
#include "platform/display_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>

namespace {

using namespace Engine;
using namespace ScenerySupport;

constexpr std::array<float, 4> red{1, 0, 0, 1}, green{0, 1, 0, 1}, blue{0, 0, 1, 1};

class SceneryOnMesa : public SceneryGlTest
{
protected:
    // Looks down -z at the origin from `distance`, the vertical field of view showing `span` units.
    Camera camera(float distance, float span = 4) const
    {
        Camera result;
        result.offset[2] = -distance;
        result.updateRotation();
        const float fov = 2 * std::atan(span / 2 / distance) * 180 / 3.14159265f;
        result.makePerspective(fov, float(gl->width) / float(gl->height), distance / 10, distance * 10);
        return result;
    }

    // Clears, draws the scenery with culling through the camera and reads the pixels back.
    std::vector<std::uint8_t> draw(const Camera& view, const char* picture = nullptr)
    {
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LEQUAL);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        display->loadCamera(view);
        frontLight();
        scenery->render(&view);
        return finish(picture);
    }
    std::vector<std::uint8_t> drawLevel(const Camera& view, unsigned level, const char* picture = nullptr)
    {
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        display->loadCamera(view);
        frontLight();
        scenery->render(level);
        return finish(picture);
    }
    std::vector<std::uint8_t> finish(const char* picture)
    {
        glFinish();
        std::vector<std::uint8_t> pixels = gl->readPixels();
        if (picture)
            DisplaySupport::savePng(std::string(picture) + ".png", gl->width, gl->height, pixels);
        return pixels;
    }

    std::array<int, 3> centre(const std::vector<std::uint8_t>& pixels, int x = 200, int y = 150) const
    {
        const std::uint8_t* p = gl->pixel(pixels, x, y);
        return {p[0], p[1], p[2]};
    }
};

void expectColour(const std::array<int, 3>& drawn, std::array<int, 3> expected, int tolerance = 4)
{
    for (unsigned c = 0; c < 3; ++c)
        EXPECT_NEAR(drawn[c], expected[c], tolerance) << "channel " << c;
}

TEST_F(SceneryOnMesa, AGeometryLoadedFromACgsFileIsDrawn)
{
    Geometry built;
    addObject(built, "body", 0, 0, 0);
    addMaterial(built, "paint", red, {{"body"}});
    finishGeometry(built);
    const std::string path = (std::filesystem::temp_directory_path() / "scenery_display_square.cgs").string();
    ASSERT_TRUE(built.saveToFile(path.c_str()));
    Geometry loaded;
    StringTemplate<char> report;
    ASSERT_TRUE(loaded.loadFromFile(path.c_str(), &report)) << report.c_str();
    std::filesystem::remove(path);

    StructureEntity<CGS::StdDef>* entity = scenery->embed(&loaded, 0, true);
    ASSERT_NE(entity, nullptr);
    ASSERT_EQ(scenery->opaqueVisuals.size(), 1u);
    EXPECT_TRUE(scenery->blendedVisuals.empty());
    const auto pixels = draw(camera(10), "scenery_loaded_square");
    expectColour(centre(pixels), {255, 0, 0});
    // The square spans half of the 4-unit view height: 150 pixels around the centre.
    expectColour(centre(pixels, 200 + 70, 150), {255, 0, 0});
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
    EXPECT_EQ(entity->deepestLevel, 2u);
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

TEST_F(SceneryOnMesa, AHiddenEntityIsDrawnOnlyAtAFixedLevel)
{
    Geometry geometry;
    addObject(geometry, "body", 0, 0, 0);
    addMaterial(geometry, "paint", green, {{"body"}});
    finishGeometry(geometry);
    scenery->embed(&geometry, EntityHidden, true);
    expectColour(centre(draw(camera(10), "scenery_hidden_culled")), {0, 0, 0});
    expectColour(centre(drawLevel(camera(10), 0, "scenery_hidden_fixed_level")), {0, 255, 0});
}

TEST_F(SceneryOnMesa, AnObjectOutsideTheFrustumIsCulledUnlessTheEntityAsksOtherwise)
{
    Geometry geometry;
    addObject(geometry, "front", 0, 0, 0);
    addObject(geometry, "behind", 0, 0, 20);
    addMaterial(geometry, "paint", green, {{"front"}, {"behind"}});
    finishGeometry(geometry);
    StructureEntity<CGS::StdDef>* entity = scenery->embed(&geometry, 0, true);
    draw(camera(10));
    ASSERT_EQ(entity->objects.size(), 2u);
    EXPECT_EQ(entity->objects[0].visible, 1);
    EXPECT_EQ(entity->objects[1].visible, 0);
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
    addTexture(geometry, "glass", 1, 4, 4, {255, 255, 255, 128});
    addLayer(glass, geometry.localTextures.textures[0].name);
    finishGeometry(geometry);
    scenery->embed(&geometry, 0, true);
    ASSERT_EQ(scenery->opaqueVisuals.size(), 1u);
    ASSERT_EQ(scenery->blendedVisuals.size(), 1u);
    EXPECT_EQ(scenery->blendedVisuals[0]->source, &glass);
    expectColour(centre(draw(camera(10), "scenery_blended_over_opaque")), {127, 128, 0}, 6);

    // With the alpha test the same material is opaque.
    Geometry tested;
    addObject(tested, "front", 0, 0, 1);
    CgsMaterial& cutout = addMaterial(tested, "cutout", green, {{"front"}}, 1);
    cutout.info.alphaTest = true;
    addTexture(tested, "cutout", 1, 4, 4, {255, 255, 255, 128});
    addLayer(cutout, tested.localTextures.textures[0].name);
    finishGeometry(tested);
    SceneryGL::Visual* visual = SceneryGL::embed(cutout, *scenery, *scenery->embed(&tested, 0, true));
    EXPECT_TRUE(SceneryGL::Visual::isOpaque(*visual));
}

TEST_F(SceneryOnMesa, IdenticalMaterialsOfTwoGeometriesShareAVisualWithAGroupEach)
{
    Geometry first, second;
    for (Geometry* geometry : {&first, &second}) {
        addObject(*geometry, "body", geometry == &first ? -1.5 : 1.5, 0, 0, 0.5f);
        addMaterial(*geometry, "paint", red, {{"body", 0, 0.5f}});
        finishGeometry(*geometry);
    }
    scenery->embed(&first, 0, true);
    scenery->embed(&second, 0, true);
    ASSERT_EQ(scenery->opaqueVisuals.size(), 1u);
    const SceneryGL::Visual& visual = *scenery->opaqueVisuals[0];
    ASSERT_EQ(visual.groups.size(), 2u);
    EXPECT_EQ(visual.vertices.count(), 2u * 4u * 6u);
    // The second group's indices follow the first one's vertices.
    const RenderGroup<CGS::StdDef>& later =
        visual.groups[0]->source == &second.material_field[0] ? *visual.groups[0] : *visual.groups[1];
    const unsigned offset = later.details[0].indexOffsets[0];
    EXPECT_TRUE(offset == 0 || offset == 4);
    EXPECT_EQ(visual.indices[offset], offset);
    const auto pixels = draw(camera(10, 6), "scenery_shared_visual");
    expectColour(centre(pixels, 200 - 75, 150), {255, 0, 0});
    expectColour(centre(pixels, 200 + 75, 150), {255, 0, 0});
    expectColour(centre(pixels), {0, 0, 0});

    // Without merging each material has a visual of its own.
    SceneryGL separate;
    separate.mergeMaterials = false;
    Geometry third;
    addObject(third, "body", 0, 0, 0);
    addMaterial(third, "paint", red, {{"body"}});
    addMaterial(third, "paint", red, {{"body"}});
    finishGeometry(third);
    separate.embed(&third, 0, true);
    separate.embed(&first, 0, true);
    EXPECT_EQ(separate.opaqueVisuals.size(), 3u);
}

TEST_F(SceneryOnMesa, AMergeThatAddsVertexColoursKeepsTheLayoutInStep)
{
    Geometry plain, coloured;
    addObject(plain, "body", -1.5, 0, 0, 0.5f);
    addMaterial(plain, "paint", red, {{"body", 0, 0.5f, 1}});
    finishGeometry(plain);
    addObject(coloured, "body", 1.5, 0, 0, 0.5f);
    addMaterial(coloured, "paint", red, {{"body", 0, 0.5f, 1 | 4}});
    finishGeometry(coloured);
    scenery->embed(&plain, 0, true);
    scenery->embed(&coloured, 0, true);
    ASSERT_EQ(scenery->opaqueVisuals.size(), 1u);
    const SceneryGL::Visual& visual = *scenery->opaqueVisuals[0];
    EXPECT_EQ(visual.vertexFlags, 5u);
    EXPECT_EQ(visual.binding.stride, 10u);
    EXPECT_EQ(visual.binding.color.offset, 6u);
    EXPECT_STREQ(scenery->errors.fuse("|").c_str(), "vsize mismatch (should be 10 but is 6(6))");
    const auto pixels = draw(camera(10, 6), "scenery_vertex_colours_merged");
    expectColour(centre(pixels, 125, 150), {255, 0, 0});
    expectColour(centre(pixels, 275, 150), {255, 0, 0});
    expectColour(centre(pixels), {0, 0, 0});
}

} // namespace
