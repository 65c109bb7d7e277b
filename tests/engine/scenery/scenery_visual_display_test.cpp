// Visuals and the texture table on Mesa under Xvfb: the table's face-count, decode and reference-count
// cases with GL textures freed at the last discard, textures of every size and channel count drawn as
// their images whatever unpack state the context holds, the rebuild's error texts, one rebuild per
// visual and batch, the faults around faceless textures, freed sources, re-initialised visuals and stale
// hooks, textures OpenGL refuses, a retrieval and a removal that run out of memory, and a golden trace
// log.
#include "engine/renderer/opengl.h"
#include "engine/scenery/scenery.h"
#include "engine/scenery/scenery_gl_test.h"
#include "engine/scenery/scenery_support.h"
#include "engine/scenery/scenery_trace.h"
#include "support/allocation_failure.h"

#include <gtest/gtest.h>

#include <cctype>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace Engine;
using namespace ScenerySupport;
using Table = TextureTable<OpenGL>;

constexpr std::array<float, 4> red{1, 0, 0, 1};

class VisualsOnMesa : public SceneryGlTest
{
protected:
    // A one-object geometry with one material of a 4 x 4 texture of the colour.
    static void texturedSquare(Geometry& geometry, unsigned char value, double x = 0)
    {
        addObject(geometry, "body", x, 0, 0);
        CgsMaterial& material = addMaterial(geometry, "paint", red, {{"body"}}, 1);
        addTexture(geometry, "paint", 1, 4, 4, {value, value, value});
        addLayer(material, geometry.localTextures.textures[0].name);
        finishGeometry(geometry);
    }

    // Squares of one texture at x = 0 and 3 embedded in that order: whether they share one visual, made
    // from the first one's material.
    bool embedTwoSharingOneVisual(Geometry& first, Geometry& second)
    {
        texturedSquare(first, 77);
        texturedSquare(second, 77, 3);
        scenery->embed(&first, 0, true);
        scenery->embed(&second, 0, true);
        return scenery->opaqueVisuals.size() == 1;
    }
};

// Source lines as "scenery.tpl(L)", addresses as "0xADDRESS".
std::string masked(const std::string& trace)
{
    std::string result;
    for (std::size_t at = 0; at < trace.size();) {
        if (trace.compare(at, 12, "scenery.tpl(") == 0) {
            result += "scenery.tpl(L";
            at += 12;
            while (at < trace.size() && std::isdigit(static_cast<unsigned char>(trace[at])))
                ++at;
        } else if (trace.compare(at, 2, "0x") == 0 && at + 18 <= trace.size() &&
                   trace.find_first_not_of("0123456789ABCDEF", at + 2) >= at + 18) {
            result += "0xADDRESS";
            at += 18;
        } else {
            result += trace[at++];
        }
    }
    return result;
}

unsigned count(const std::string& text, const std::string& part)
{
    unsigned found = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++found;
    return found;
}

TEST_F(VisualsOnMesa, TheTableLoadsByFaceCount)
{
    const struct
    {
        unsigned faces, height;
        unsigned dimension;
        bool cube;
    } cases[] = {{1, 4, 2, false}, {1, 1, 1, false}, {6, 4, 4, true},
                 {2, 4, 2, false}, {5, 4, 2, false}, {7, 4, 2, false}};
    for (const auto& entry : cases) {
        SCOPED_TRACE(testing::Message() << entry.faces << " faces, height " << entry.height);
        Table table;
        Geometry holder;
        CGS::TextureA& texture = addTexture(holder, "t", entry.faces, 4, entry.height, {1, 2, 3, 4});
        Table::Reference reference;
        MaterialLayer layer;
        layer.role = 7;
        std::string trace;
        trace = sceneryTraceOf([&] { EXPECT_TRUE(Table::retrieve(&texture, reference, table, layer)); });
        EXPECT_NE(reference.handle, 0u);
        EXPECT_EQ(reference.cube, entry.cube);
        EXPECT_EQ(reference.channels, 4u);
        EXPECT_EQ(layer.role, 1u);
        EXPECT_EQ(layer.dimension, entry.dimension);
        EXPECT_EQ(count(trace, "loaded (dimension #" + std::to_string(entry.dimension) + ")"), 1u);
        EXPECT_EQ(count(trace, "extracting face "), entry.cube ? 6u : 1u);
        // A layer that finds the texture made samples it the same way; a disabled one keeps its own.
        MaterialLayer sharing, disabled;
        disabled.enabled = false;
        Table::Reference again;
        EXPECT_TRUE(Table::retrieve(&texture, again, table, sharing));
        EXPECT_TRUE(Table::retrieve(&texture, again, table, disabled));
        EXPECT_EQ(sharing.dimension, entry.dimension);
        EXPECT_EQ(disabled.dimension, 2u);
        Table::discard(&texture, table);
        Table::discard(&texture, table);
        const unsigned name = reference.handle;
        Table::discard(&texture, table);
        EXPECT_EQ(table.count(), 0u);
        EXPECT_FALSE(glIsTexture(name));
    }
}

// A solid texture of any size and channel count draws as the same colour at 4 x 4 does: rows whose bytes
// are no multiple of four, and images one pixel high (made 1D), included. The context's unpack state is
// set far from tightly packed rows before each upload and is as it was after it.
TEST_F(VisualsOnMesa, EveryTextureIsDrawnAsItsImageAtEverySize)
{
    struct TCase
    {
        unsigned width, height;
        std::vector<unsigned char> pixel;
    };
    const std::vector<unsigned char> rgb{230, 60, 20}, alpha{160}, luminanceAlpha{180, 120};
    const TCase cases[] = {
        {1, 1, rgb},
        {2, 2, rgb},
        {3, 3, rgb},
        {1, 8, rgb},
        {8, 1, rgb},
        {16, 1, rgb},
        {1, 1, alpha},
        {2, 2, alpha},
        {3, 1, alpha},
        {1, 1, luminanceAlpha},
        {2, 2, luminanceAlpha},
        {3, 1, luminanceAlpha},
        {2, 2, {40, 200, 90, 200}},
    };
    // Blue-grey shows through the alpha.
    background = {40.0f / 255, 80.0f / 255, 160.0f / 255};
    const GLenum unpackNames[] = {GL_UNPACK_ALIGNMENT, GL_UNPACK_ROW_LENGTH, GL_UNPACK_SKIP_ROWS,
                                  GL_UNPACK_SKIP_PIXELS};
    const GLint unpackValues[] = {8, 13, 2, 3};
    const auto drawnCentre = [&](unsigned width, unsigned height, const std::vector<unsigned char>& pixel,
                                 bool awkwardUnpacking) {
        Geometry geometry;
        addObject(geometry, "body", 0, 0, 0);
        CgsMaterial& material = addMaterial(geometry, "paint", {1, 1, 1, 1}, {{"body"}}, 1);
        CGS::TextureA& texture = addTexture(geometry, "t", 1, 1, 1, {0});
        GenericImage image(width, height, static_cast<unsigned char>(pixel.size()));
        for (unsigned y = 0; y < height; ++y)
            for (unsigned x = 0; x < width; ++x)
                image.setPixel(x, y, pixel.data());
        compressImage(image, texture.faces[0], ImageCodec::Uncompressed);
        addLayer(material, texture.name);
        finishGeometry(geometry);
        scenery = std::make_unique<SceneryGL>();
        for (unsigned i = 0; i < std::size(unpackNames); ++i)
            glPixelStorei(unpackNames[i], awkwardUnpacking ? unpackValues[i] : i == 0 ? 4 : 0);
        scenery->embed(&geometry, 0, true);
        for (unsigned i = 0; i < std::size(unpackNames); ++i) {
            GLint value = -1;
            glGetIntegerv(unpackNames[i], &value);
            EXPECT_EQ(value, awkwardUnpacking ? unpackValues[i] : i == 0 ? 4 : 0) << "unpack state " << i;
        }
        const std::array<int, 3> drawn = centre(draw(camera(10)));
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        scenery.reset();
        return drawn;
    };
    for (const TCase& entry : cases) {
        SCOPED_TRACE(testing::Message()
                     << entry.width << " x " << entry.height << ", " << entry.pixel.size() << " channels");
        // A single channel is alpha over black, two are luminance and alpha.
        const std::vector<unsigned char>& p = entry.pixel;
        const std::array<int, 4> colour = p.size() == 1   ? std::array<int, 4>{0, 0, 0, p[0]}
                                          : p.size() == 2 ? std::array<int, 4>{p[0], p[0], p[0], p[1]}
                                          : p.size() == 3 ? std::array<int, 4>{p[0], p[1], p[2], 255}
                                                          : std::array<int, 4>{p[0], p[1], p[2], p[3]};
        std::array<int, 3> expected;
        for (unsigned c = 0; c < 3; ++c)
            expected[c] = (colour[c] * colour[3] + int(background[c] * 255 + 0.5f) * (255 - colour[3])) / 255;
        const std::array<int, 3> reference = drawnCentre(4, 4, entry.pixel, false);
        expectColour(reference, expected);
        expectColour(drawnCentre(entry.width, entry.height, entry.pixel, true), reference, 2);
    }
}

TEST_F(VisualsOnMesa, RetrievalsShareOneEntryUntilTheLastDiscard)
{
    Table table;
    Geometry holder;
    CGS::TextureA& texture = addTexture(holder, "shared", 1, 4, 4, {9, 9, 9});
    Table::Reference references[3];
    MaterialLayer layer;
    for (Table::Reference& reference : references)
        EXPECT_TRUE(Table::retrieve(&texture, reference, table, layer));
    EXPECT_EQ(references[0].handle, references[2].handle);
    EXPECT_EQ(table.find(&texture)->count, 3u);
    Table::discard(&texture, table);
    Table::discard(&texture, table);
    EXPECT_EQ(table.count(), 1u);
    EXPECT_TRUE(glIsTexture(references[0].handle));
    Table::discard(&texture, table);
    EXPECT_EQ(table.count(), 0u);
    EXPECT_FALSE(glIsTexture(references[0].handle));

    // Null and unnamed absent textures are ignored; a null texture gives the empty reference.
    Table::discard(nullptr, table);
    CGS::TextureA unnamed;
    Table::discard(&unnamed, table);
    EXPECT_FALSE(Table::retrieve(nullptr, references[0], table, layer));
    EXPECT_EQ(references[0].handle, 0u);
    EXPECT_EQ(references[0].texture, nullptr);

    // Clearing the table frees the GL textures too.
    Table::retrieve(&texture, references[0], table, layer);
    table.clear();
    EXPECT_FALSE(glIsTexture(references[0].handle));
}

// A texture that cannot be decoded, or whose faces OpenGL does not take, costs only itself: it is
// retrieved without a GL name, kind and role as they were, and nothing is thrown; a refusal is kept
// once with OpenGL's reason. A later retrieval finds the entry and succeeds with GL name 0 as well.
TEST_F(VisualsOnMesa, ATextureThatCannotBeMadeRetrievesWithoutGlName)
{
    const struct
    {
        const char* name;
        unsigned faces, firstWidth, firstHeight, width, height;
        bool broken;
        const char* traced;
        const char* refusal;
    } cases[] = {
        {"undecodable", 1, 4, 4, 4, 4, true, "extraction failed (", nullptr},
        {"cube faces alike", 6, 4, 2, 4, 2, false,
         "upload refused (Cube map faces are not square (width=4, height=2))",
         "Cube map faces are not square (width=4, height=2)"},
        {"cube faces brought to one size", 6, 8, 2, 4, 4, false,
         "upload refused (Cube map faces are not square (width=8, height=4))",
         "Cube map faces are not square (width=8, height=4)"},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        Table table;
        Geometry holder;
        CGS::TextureA& texture = addTexture(holder, "sky", entry.faces, entry.width, entry.height, {9, 9, 9});
        texture.faces[0] = face(entry.firstWidth, entry.firstHeight, {9, 9, 9});
        if (entry.broken)
            texture.faces[0][0] ^= 0xFF; // checksum
        Table::Reference reference;
        MaterialLayer layer;
        layer.role = 3;
        const std::string trace =
            sceneryTraceOf([&] { EXPECT_TRUE(Table::retrieve(&texture, reference, table, layer)); });
        EXPECT_EQ(reference.handle, 0u);
        EXPECT_EQ(layer.role, 3u);
        EXPECT_EQ(table.find(&texture)->kind, 1u);
        EXPECT_EQ(table.find(&texture)->handle, 0u);
        EXPECT_EQ(count(trace, entry.traced), 1u);
        EXPECT_EQ(count(trace, "failed to load. cleaning up..."), 1u);
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        const std::vector<TTextureRefusal> refusals = table.takeRefusals();
        if (entry.refusal) {
            ASSERT_EQ(refusals.size(), 1u);
            EXPECT_EQ(refusals[0].texture, &texture);
            EXPECT_EQ(refusals[0].name, texture.name);
            EXPECT_STREQ(refusals[0].reason.c_str(), entry.refusal);
        } else {
            EXPECT_TRUE(refusals.empty());
        }
        EXPECT_TRUE(table.takeRefusals().empty());
        EXPECT_TRUE(Table::retrieve(&texture, reference, table, layer));
        EXPECT_EQ(table.find(&texture)->count, 2u);
        EXPECT_TRUE(table.takeRefusals().empty());
    }
}

// A retrieval that runs out of memory at any allocation, ours or OpenGL's, leaves the table as it was and
// raises the failure with the texture's name; a table that leaves textures out for lack of memory retrieves
// the texture without a GL name instead, with the refusal "out of memory", unless not even that could be
// kept. Either way the table clears, and a retrieval with enough memory afterwards makes the texture.
TEST_F(VisualsOnMesa, ARetrievalWithoutMemoryLeavesNothingOrTheTextureOut)
{
    Geometry holder;
    CGS::TextureA& texture = addTexture(holder, "sky", 1, 4, 4, {9, 9, 9});
    for (const bool leavesOut : {false, true}) {
        SCOPED_TRACE(leavesOut ? "leaving textures out" : "raising");
        bool completed = false;
        for (std::uint64_t failing = 1; !completed; ++failing) {
            SCOPED_TRACE("allocation " + std::to_string(failing));
            Table table;
            table.leavesOutWithoutMemory = leavesOut;
            Table::Reference reference;
            MaterialLayer layer;
            bool raised = false;
            AllocationFailure::arm(failing, AllocationFailure::Counting::SparingLoadedLibraries);
            try {
                Table::retrieve(&texture, reference, table, layer);
            } catch (const TextureAllocationFailure& failure) {
                raised = true;
                EXPECT_EQ(failure.texture, texture.name);
            }
            AllocationFailure::disarm();
            completed = !AllocationFailure::failed();
            const std::vector<TTextureRefusal> refusals = table.takeRefusals();
            if (raised || completed) {
                EXPECT_EQ(table.count(), raised ? 0u : 1u);
                EXPECT_TRUE(refusals.empty());
            } else {
                EXPECT_TRUE(leavesOut);
                EXPECT_EQ(reference.handle, 0u);
                ASSERT_EQ(refusals.size(), 1u);
                EXPECT_STREQ(refusals[0].reason.c_str(), "out of memory");
            }
            table.clear();
            EXPECT_TRUE(Table::retrieve(&texture, reference, table, layer));
            EXPECT_NE(reference.handle, 0u);
            EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
            table.clear();
        }
    }
}

TEST_F(VisualsOnMesa, TheDummyMaterialIsAGreyFaceThatNeverDraws)
{
    scenery->embedDummyMaterial();
    scenery->embedDummyMaterial();
    ASSERT_EQ(scenery->dummyTexture.faces.count(), 1u);
    ASSERT_EQ(scenery->dummyTexture.faces[0].count(), 49160u);
    EXPECT_EQ(scenery->dummyMaterial.info.layer_field.count(), 1u);
    EXPECT_EQ(scenery->dummyMaterial.info.layer_field[0].combiner, 0x2100u);
    EXPECT_EQ(scenery->opaqueVisuals.size(), 2u);
    EXPECT_FALSE(scenery->opaqueVisuals[0]->initialised);
    std::unique_ptr<GenericImage> image(
        decompressImage(scenery->dummyTexture.faces[0].data(), scenery->dummyTexture.faces[0].count()));
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->width(), 128u);
    EXPECT_EQ(image->channels(), 3u);
    EXPECT_EQ(image->data()[1000], 128);
    Table::Reference reference;
    MaterialLayer layer;
    layer.role = 2;
    EXPECT_TRUE(Table::retrieve(&scenery->dummyTexture, reference, scenery->textureTable, layer));
    EXPECT_EQ(layer.role, 1u);
}

TEST_F(VisualsOnMesa, RebuildReportsSizeMismatchesAndIndicesPastTheVertices)
{
    Geometry sized, thin;
    texturedSquare(sized, 200);
    texturedSquare(thin, 200);
    fillSquare(thin.material_field[0].object_field[0], 1, 0, 1);
    scenery->embed(&sized, 0, true);
    scenery->embed(&thin, 0, true);
    ASSERT_EQ(scenery->opaqueVisuals.size(), 1u);
    EXPECT_STREQ(scenery->errors.fuse("|").c_str(), "vsize mismatch (should be 8 but is 5(5))");
    // The thin square's normal slots read zero.
    const SceneryGL::Visual& visual = *scenery->opaqueVisuals[0];
    const bool thinFirst = visual.groups[0]->source == &thin.material_field[0];
    const float* thinVertex = visual.vertices.data() + (thinFirst ? 0 : 4 * 8);
    EXPECT_EQ(thinVertex[3], 0.0f);
    EXPECT_EQ(thinVertex[5], 0.0f);
    EXPECT_EQ(thinVertex[6], 0.0f);

    Geometry broken;
    addObject(broken, "body", 0, 0, 0);
    addMaterial(broken, "bad", {0, 1, 0, 1}, {{"body"}});
    broken.material_field[0].object_field[0].indices[3] = 4;
    finishGeometry(broken);
    SceneryGL other;
    other.embed(&broken, 0, true);
    ASSERT_EQ(other.opaqueVisuals.size(), 1u);
    EXPECT_FALSE(other.opaqueVisuals[0]->initialised);
    EXPECT_EQ(other.opaqueVisuals[0]->vertexFlags, 0u);
    EXPECT_STREQ(other.errors.fuse("|").c_str(),
                 "index 3/4 (4) exceeds vertex limit (4)\nmore may follow. material disabled.");

    // Re-initialising the disabled visual retrieves its textures once, not twice.
    Geometry brokenTextured, goodTextured;
    texturedSquare(brokenTextured, 100);
    brokenTextured.material_field[0].object_field[0].indices[0] = 99;
    texturedSquare(goodTextured, 100);
    SceneryGL third;
    third.embed(&brokenTextured, 0, true);
    third.embed(&goodTextured, 0, true);
    ASSERT_EQ(third.opaqueVisuals.size(), 1u);
    EXPECT_EQ(third.textureTable.count(), 1u);
    EXPECT_EQ(third.textureTable.find(third.opaqueVisuals[0]->source->info.layer_field[0].texture)->count,
              1u);
}

TEST_F(VisualsOnMesa, ARebuildIntoItsOldArraysStillZeroesWhatARenderObjectLacks)
{
    Geometry sized, thin;
    texturedSquare(sized, 200);
    texturedSquare(thin, 200);
    fillSquare(thin.material_field[0].object_field[0], 1, 0, 1);
    // The thin square's data holds two of its four vertices.
    CGS::VertexPool& pool = thin.material_field[0].object_field[0].vpool;
    const std::vector<float> kept(pool.vdata.begin(), pool.vdata.begin() + 2 * pool.vsize());
    pool.vdata.setSize(unsigned(kept.size()));
    std::copy(kept.begin(), kept.end(), pool.vdata.begin());
    fillSquare(sized.material_field[0].object_field[0], 1, 1, 1);
    scenery->embed(&sized, 0, true);
    scenery->embed(&thin, 0, true);
    ASSERT_EQ(scenery->opaqueVisuals.size(), 1u);
    SceneryGL::Visual& visual = *scenery->opaqueVisuals[0];
    const float* const array = visual.vertices.data();
    std::fill(visual.vertices.begin(), visual.vertices.end(), 7.0f);
    visual.rebuild(nullptr, true);
    ASSERT_EQ(visual.vertices.data(), array);
    const bool thinFirst = visual.groups[0]->source == &thin.material_field[0];
    const float* thinVertices = visual.vertices.data() + (thinFirst ? 0 : 4 * 8);
    const float* sizedVertices = visual.vertices.data() + (thinFirst ? 4 * 8 : 0);
    for (unsigned v = 0; v < 4; ++v) {
        const float* thinVertex = thinVertices + 8 * v;
        const float* sizedVertex = sizedVertices + 8 * v;
        for (unsigned slot = v < 2 ? 3 : 0; slot < (v < 2 ? 6 : 8); ++slot)
            EXPECT_EQ(thinVertex[slot], 0.0f) << "vertex " << v << " slot " << slot;
        EXPECT_EQ(sizedVertex[5], 1.0f) << "vertex " << v;
    }
    EXPECT_EQ(thinVertices[0], -1.0f);
    EXPECT_EQ(thinVertices[8 + 6], 1.0f);
}

TEST_F(VisualsOnMesa, ABatchRebuildsEachVisualOnce)
{
    Geometry geometry;
    texturedSquare(geometry, 50);
    std::vector<std::shared_ptr<CGS::StaticInstance<CGS::StdDef>>> instances;
    for (unsigned i = 0; i < 3; ++i)
        instances.push_back(CGS::StaticInstance<CGS::StdDef>::create(geometry, false));
    const std::string trace = sceneryTraceOf([&] {
        scenery->lock.lock();
        ++scenery->batchCounter;
        scenery->lock.unlock();
        for (const auto& instance : instances) {
            scenery->lock.lock();
            instance->link();
            scenery->embed(&geometry, 1, false);
            scenery->lock.unlock();
        }
        scenery->lock.lock();
        --scenery->batchCounter;
        scenery->lock.unlock();
        scenery->rebuild();
    });
    EXPECT_EQ(scenery->structures.size(), 3u);
    ASSERT_EQ(scenery->opaqueVisuals.size(), 1u);
    EXPECT_EQ(scenery->opaqueVisuals[0]->groups.size(), 1u);
    EXPECT_EQ(scenery->opaqueVisuals[0]->groups[0]->entities.size(), 3u);
    EXPECT_EQ(count(trace, "::rebuild>: rebuilding\r\n"), 1u);
    // The instances' entities share the group's render objects.
    EXPECT_EQ(scenery->opaqueVisuals[0]->vertices.count(), 4u * 8u);
    for (const auto& instance : instances)
        scenery->remove(instance.get());
    EXPECT_TRUE(scenery->structures.empty());
    EXPECT_TRUE(scenery->opaqueVisuals.empty());
    geometry.relinkSystems();
}

TEST_F(VisualsOnMesa, AFacelessNamedTextureIsNeverDiscarded)
{
    Geometry geometry;
    texturedSquare(geometry, 10);
    geometry.localTextures.textures[0].faces.setSize(0);
    scenery->embed(&geometry, 0, true);
    ASSERT_EQ(scenery->opaqueVisuals.size(), 1u);
    EXPECT_EQ(scenery->textureTable.count(), 0u);
    scenery->remove(&geometry, true);
    EXPECT_TRUE(scenery->opaqueVisuals.empty());
    scenery->embed(&geometry, 0, true);
    scenery->clear(false);
    EXPECT_TRUE(scenery->opaqueVisuals.empty());
}

TEST_F(VisualsOnMesa, TheSourcePassesOnWhenItsGeometryGoes)
{
    auto first = std::make_unique<Geometry>();
    Geometry second, third;
    texturedSquare(*first, 77);
    texturedSquare(second, 77, 3);
    texturedSquare(third, 77, -3);
    scenery->embed(first.get(), 0, true);
    scenery->embed(&second, 0, true);
    ASSERT_EQ(scenery->opaqueVisuals.size(), 1u);
    SceneryGL::Visual* visual = scenery->opaqueVisuals[0].get();
    EXPECT_EQ(visual->source, &first->material_field[0]);
    scenery->remove(first.get(), true);
    ASSERT_EQ(scenery->opaqueVisuals.size(), 1u);
    EXPECT_EQ(visual->source, &second.material_field[0]);
    EXPECT_EQ(second.material_field[0].hook.object, visual);
    EXPECT_EQ(scenery->textureTable.count(), 1u);
    EXPECT_NE(scenery->textureTable.find(second.material_field[0].info.layer_field[0].texture), nullptr);
    first.reset();
    EXPECT_EQ(SceneryGL::embed(third.material_field[0], *scenery, *scenery->embed(&third, 0, true)), visual);
    EXPECT_EQ(visual->groups.size(), 2u);
    EXPECT_NE(visual->composition.textures[0].handle, 0u);
    scenery->clear(false);
    EXPECT_EQ(second.material_field[0].hook.object, nullptr);
}

// The source passed on samples its own texture by the target that texture was made on, whatever the
// first one's was: here a 1D texture where the visual's program was composed for a 2D one.
TEST_F(VisualsOnMesa, TheSourcePassedOnDrawsItsTextureByItsOwnTarget)
{
    auto first = std::make_unique<Geometry>();
    Geometry second;
    ASSERT_TRUE(embedTwoSharingOneVisual(*first, second));
    second.localTextures.textures[0].faces[0] = face(4, 1, {200, 200, 200});
    scenery->remove(first.get(), true);
    ASSERT_EQ(scenery->opaqueVisuals.size(), 1u);
    EXPECT_EQ(scenery->opaqueVisuals[0]->composition.layers[0].dimension, 1u);
    // The square at x = 3, 30 pixels a unit.
    expectColour(centre(draw(camera(10, 10)), 290), {200, 0, 0});
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// Embedding a material whose texture OpenGL refuses, and a removal that makes a shared visual again
// for a geometry whose texture OpenGL refuses (a cube of faces that are not square), throw nothing:
// those layers are drawn without their textures, the others with theirs, and each refusal is kept
// once for the scenery's owner to tell.
TEST_F(VisualsOnMesa, MaterialsWhoseTexturesOpenGLRefusesAreDrawnWithoutThem)
{
    Geometry mixed;
    addObject(mixed, "body", 0, 0, 0);
    addObject(mixed, "roof", 3, 0, 0);
    addTexture(mixed, "plain", 1, 4, 4, {200, 0, 0});
    addTexture(mixed, "sky", 6, 4, 2, {0, 0, 200});
    addLayer(addMaterial(mixed, "paint", red, {{"body"}}, 1), mixed.localTextures.textures[0].name);
    addLayer(addMaterial(mixed, "glass", {0, 1, 0, 1}, {{"roof"}}, 1), mixed.localTextures.textures[1].name);
    finishGeometry(mixed);
    EXPECT_NO_THROW(scenery->embed(&mixed, 0, true));
    ASSERT_EQ(scenery->opaqueVisuals.size(), 2u);
    for (const auto& visual : scenery->opaqueVisuals) {
        const bool refused = visual->source == &mixed.material_field[1];
        EXPECT_TRUE(visual->initialised);
        EXPECT_EQ(scenery->textureTable.find(visual->source->info.layer_field[0].texture)->handle == 0,
                  refused);
    }
    std::vector<TTextureRefusal> refusals = scenery->textureTable.takeRefusals();
    ASSERT_EQ(refusals.size(), 1u);
    EXPECT_EQ(refusals[0].name, mixed.localTextures.textures[1].name);
    scenery->render(0u);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    scenery->clear(false);

    auto first = std::make_unique<Geometry>();
    Geometry second;
    ASSERT_TRUE(embedTwoSharingOneVisual(*first, second));
    CGS::TextureA& texture = second.localTextures.textures[0];
    texture.faces.setSize(6);
    for (CGS::TextureA::Face& side : texture.faces)
        side = face(4, 2, {77, 77, 77});
    EXPECT_NO_THROW(scenery->remove(first.get(), true));
    EXPECT_FALSE(scenery->lock.isHeldByCurrentThread());
    ASSERT_EQ(scenery->opaqueVisuals.size(), 1u);
    EXPECT_EQ(scenery->opaqueVisuals[0]->source, &second.material_field[0]);
    EXPECT_EQ(scenery->textureTable.find(&texture)->handle, 0u);
    refusals = scenery->textureTable.takeRefusals();
    ASSERT_EQ(refusals.size(), 1u);
    EXPECT_STREQ(refusals[0].reason.c_str(), "Cube map faces are not square (width=4, height=2)");
    scenery->render(0u);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    scenery->clear(false);
    EXPECT_TRUE(scenery->opaqueVisuals.empty());
}

// A removal that runs out of memory while it makes the shared visual again for the geometry that stays
// lets the scenery's lock go with the fault, as an embedding does.
TEST_F(VisualsOnMesa, ARemovalThatFailsLetsTheLockGo)
{
    auto first = std::make_unique<Geometry>();
    Geometry second;
    ASSERT_TRUE(embedTwoSharingOneVisual(*first, second));
    AllocationFailure::arm(1);
    EXPECT_THROW(scenery->remove(first.get(), true), std::bad_alloc);
    AllocationFailure::disarm();
    EXPECT_TRUE(AllocationFailure::failed());
    EXPECT_FALSE(scenery->lock.isHeldByCurrentThread());
    scenery->clear(false);
    EXPECT_TRUE(scenery->opaqueVisuals.empty());
}

TEST_F(VisualsOnMesa, StaleHooksNeverLeadToFreedVisuals)
{
    // Two identical materials of one geometry share a group; clear(false) frees the visual.
    Geometry twins;
    addObject(twins, "body", 0, 0, 0);
    addMaterial(twins, "a", red, {{"body"}});
    addMaterial(twins, "b", red, {{"body"}});
    finishGeometry(twins);
    scenery->embed(&twins, 0, true);
    ASSERT_EQ(scenery->opaqueVisuals.size(), 1u);
    EXPECT_EQ(scenery->opaqueVisuals[0]->groups.size(), 1u);
    scenery->clear(false);
    EXPECT_EQ(twins.material_field[0].hook.owner, scenery->mark);
    scenery->embed(&twins, 0, true);
    ASSERT_EQ(scenery->opaqueVisuals.size(), 1u);
    EXPECT_EQ(twins.material_field[1].hook.object, scenery->opaqueVisuals[0].get());

    // A and B share a visual; B goes, then A, then B comes back.
    scenery->clear(true);
    Geometry a, b;
    texturedSquare(a, 30);
    texturedSquare(b, 30);
    scenery->embed(&a, 0, true);
    scenery->embed(&b, 0, true);
    scenery->remove(&b, true);
    scenery->remove(&a, true);
    EXPECT_TRUE(scenery->opaqueVisuals.empty());
    scenery->embed(&b, 0, true);
    ASSERT_EQ(scenery->opaqueVisuals.size(), 1u);
    EXPECT_EQ(scenery->opaqueVisuals[0]->source, &b.material_field[0]);

    // Hooks left by another scenery never match.
    SceneryGL other;
    EXPECT_EQ(other.hookedVisual(b.material_field[0].hook), nullptr);
}

TEST_F(VisualsOnMesa, LookupEntityWritesTheIndexFirst)
{
    Geometry geometry;
    addObject(geometry, "body", 0, 0, 0);
    addMaterial(geometry, "paint", red, {{"body"}});
    finishGeometry(geometry);
    unsigned index = 5;
    EXPECT_EQ(scenery->lookupEntity(&geometry.object_field[0], index), nullptr);
    EXPECT_EQ(index, 0xFFFFFFFFu);
    StructureEntity<CGS::StdDef>* entity = scenery->embed(&geometry, 0, true);
    EXPECT_EQ(scenery->embed(&geometry, 0, true), entity);
    EXPECT_EQ(entity->objects.size(), 1u);
    EXPECT_EQ(scenery->lookupEntity(&geometry.object_field[0], index), entity);
    EXPECT_EQ(index, 0u);
}

// A name may hold any byte a file gave it, a NUL among them: the trace shows it escaped, to the end of
// its line.
TEST_F(VisualsOnMesa, TheTraceShowsEveryByteOfTheNamesItQuotes)
{
    Geometry geometry;
    addObject(geometry, "body", 0, 0, 0);
    addMaterial(geometry, "paint", red, {{"body"}});
    finishGeometry(geometry);
    geometry.object_field[0].name = StringTemplate<char>(6, "bo\0dy\xFF");
    geometry.material_field[0].name = StringTemplate<char>(3, "p\0\xFF");
    const std::string trace = sceneryTraceOf([&] {
        scenery->embed(&geometry, 0, true);
        scenery->remove(&geometry, true);
    });
    EXPECT_EQ(count(trace, "embed>: embedding material 'p\\x00\\xFF'\r\n"), 1u) << trace;
    EXPECT_EQ(count(trace, "merge>: merging render object (0) 'bo\\x00dy\\xFF'\r\n"), 1u) << trace;
    EXPECT_EQ(trace.find('\0'), std::string::npos);
}

TEST_F(VisualsOnMesa, TheTraceOfOneGeometryIsGolden)
{
    Geometry geometry;
    addObject(geometry, "body", 0, 0, 0);
    addMaterial(geometry, "paint", red, {{"body"}});
    finishGeometry(geometry);
    std::string trace = sceneryTraceOf([&] {
        scenery->embed(&geometry, 0, true);
        scenery->rebuild();
        scenery->remove(&geometry, true);
    });
    trace = masked(trace);
    const char* const scenery =
        "engine/scenery.tpl(L) <Engine::Scenery<class Engine::OpenGL,class CGS::StdDef>::";
    const char* const visual =
        "engine/scenery.tpl(L) <Engine::Material<class Engine::OpenGL,class CGS::StdDef>::";
    const char* const group = "engine/scenery.tpl(L) <Engine::RenderGroup<class CGS::StdDef>::merge>: ";
    const char* const object =
        "engine/scenery.tpl(L) <Engine::ObjectEntity<class CGS::StdDef>::ObjectEntity>: ";
    std::string expected;
    auto line = [&](const char* prefix, const std::string& text) { expected += prefix + text + "\r\n"; };
    line(scenery, "embed>: embedding with locked set 0");
    line(object, "extracting geometry information");
    line(object, " dim = (-1, -1, 0) - (1, 1, 0)");
    line(object, " radius = 1.41421");
    line(scenery, "embed>: new super-entity created");
    line(scenery, "embed>: embedding materials");
    line(scenery, "embed>: embedding material 'paint'");
    line(scenery, "embed>: not previously embedded");
    line(scenery, "embed>: creating temporary visual.");
    line(visual, "Material>: creating visual");
    line(visual, "Material>: counted 0 coordinate layers");
    line(group, "merging material 'paint' (1 object(s)) for entity of 0xADDRESS");
    line(group, "merging render object (0) 'body'");
    line(group, "done merging render object 'body'");
    line(visual, "init>: texture field resized to 0");
    line(visual, "init>: visual created");
    line(visual, "rebuild>: rebuilding");
    line(visual, "rebuild>: buffer resized (24, 4)");
    line(visual, "rebuild>: writing sections");
    line(visual, "rebuild>: writing detail 0");
    line(visual, "rebuild>: writing render object 0xADDRESS to field at offset 0. target vsize is 6");
    line(visual, "rebuild>: same vertex size detected. copying 24 floats");
    line(visual, "rebuild>: checking range...");
    line(visual, "rebuild>: done writing to field");
    line(visual, "rebuild>: done writing sections");
    line(visual, "rebuild>: data buffered (4, 4)");
    line(visual, "rebuild>: done rebuilding");
    line(visual, "merge>: done merging material 'paint'");
    line(scenery, "embed>: making temporary visual permanent");
    line(scenery, "embed>: material embedded");
    line(scenery, "rebuild>: rebuilding scenery");
    line(scenery, "rebuild>: done rebuilding scenery");
    line(scenery, "remove>: removing structure");
    line(scenery, "remove>: unmapping all hooked entities");
    line(visual, "unmap>: unmapping entity");
    line(visual, "unmap>: done unmapping");
    line(scenery, "remove>: discarding super-entity");
    line(scenery, "remove>: unhooking.");
    line(scenery, "remove>: erasing empty material");
    line(visual, "~Material>: discarding buffers");
    line(visual, "~Material>: visual deleted");
    line(scenery, "remove>: structure removed");
    EXPECT_EQ(trace, expected);
}

} // namespace
