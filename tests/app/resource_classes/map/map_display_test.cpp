// The map's view on Mesa under Xvfb, with the console open first as the share root: a placed map
// object drawn filled and as lines, the icons of lights and gravity centres, a checkpoint in the active
// track's colour, and renderer lights made, changed and released through the map's light queues, and
// made again, once, when the view is shown after a close; an import whose visual, shared with another
// import, cannot be made again when that one goes costs only itself, and one whose texture OpenGL
// refuses is drawn without it; a road track is never drawn with a connection half made or half gone; a
// second editor run in the process draws the icons from the archive it opened again, with display lists of
// its own. Each picture is saved
// as a PNG next to the test executable.
#include "app/resource_classes/map/map_class.h"

#include "app/editor.h"
#include "app/memory_support.h"
#include "app/program_support.h"

#include "app/share_root_console.h"
#include "app/view_support.h"
#include "engine/interface/application.h"
#include "engine/interface/console.h"
#include "engine/renderer/renderer.h"
#include "platform/core_services.h"
#include "platform/display_support.h"
#include "platform/platform.h"
#include "platform/sdl_backend.h"
#include "support/allocation_failure.h"
#include "support/temporary_folder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// The map whose every frame is read back before the swap.
class ProbedMap : public App::MapFile
{
public:
    using MapFile::MapFile;

    void render() override
    {
        // A frame asked for while a connection of the active road track has one end linked and the
        // other neither linked nor waiting is counted and left undrawn.
        if (activeRoadTrack)
            for (const App::XTrack::Connection* connection : activeRoadTrack->connections)
                if (!connection->linked() && !connection->waits()) {
                    ++halfFrames;
                    return;
                }
        ++frames;
        MapFile::render();
        glFinish();
        pixels.assign(std::size_t(clientWidth) * std::size_t(clientHeight) * 4, 0);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadBuffer(GL_BACK);
        glReadPixels(0, 0, clientWidth, clientHeight, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    }
    // Opens the view looking down -z at the origin from 35 units.
    void open()
    {
        showComponent("this");
        camera.angles[0] = 0;
        camera.updateRotation();
        firstFramePending = false;
    }
    void draw(const char* picture)
    {
        renderNow();
        DisplaySupport::savePng(std::string(picture) + ".png", clientWidth, clientHeight, pixels);
    }
    // Pixels of the square of half size 20 around the world point whose colour passes the test.
    template <typename Test> unsigned count(const float (&point)[3], Test test) const
    {
        float s[2];
        camera.project(point, s);
        const int cx = int(std::lround((s[0] + 1) / 2 * float(clientWidth)));
        const int cy = int(std::lround((s[1] + 1) / 2 * float(clientHeight)));
        unsigned found = 0;
        for (int y = std::max(cy - 20, 0); y <= std::min(cy + 20, clientHeight - 1); ++y)
            for (int x = std::max(cx - 20, 0); x <= std::min(cx + 20, clientWidth - 1); ++x) {
                const std::uint8_t* p =
                    pixels.data() + (std::size_t(y) * std::size_t(clientWidth) + std::size_t(x)) * 4;
                found += test(p[0], p[1], p[2]);
            }
        return found;
    }

    std::vector<std::uint8_t> pixels;
    unsigned frames = 0;
    unsigned halfFrames = 0;
};

const auto red = [](int r, int g, int b) { return r > 100 && g < 40 && b < 40; };
const auto yellow = [](int r, int g, int b) { return r > 200 && g > 180 && b < 120; };
const auto blue = [](int r, int g, int b) { return r < 120 && g < 160 && b > 200; };
const auto orange = [](int r, int g, int b) { return r > 200 && g > 130 && g < 225 && b < 170; };

// A square of one object whose material is white under a green texture of the name; two of them differ
// in the texture's name only, so that a scenery draws them through one visual.
std::unique_ptr<CGS::Geometry<CGS::StdDef>> greenSquare(const char* textureName)
{
    auto geometry = std::make_unique<CGS::Geometry<CGS::StdDef>>();
    ScenerySupport::addObject(*geometry, "square", 0, 0, 0);
    auto& material = ScenerySupport::addMaterial(*geometry, "paint", {1, 1, 1, 1}, {{"square"}}, 1);
    ScenerySupport::addTexture(*geometry, textureName, 1, 4, 4, {0, 200, 0});
    ScenerySupport::addLayer(material, geometry->localTextures.textures[0].name);
    ScenerySupport::finishGeometry(*geometry);
    return geometry;
}

const auto green = [](int r, int g, int b) { return g > 60 && g > r + 40 && g > b + 40; };

class MapDisplay : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(AppTesting::openShareRootConsole());
        folder =
            std::filesystem::temp_directory_path() / ("vestrel_map_display_" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder);
        geometry = AppTesting::squareGeometry();
        ASSERT_TRUE(geometry->saveToFile((folder / "square.cgs").string().c_str()));
    }
    void TearDown() override
    {
        maps.clear();
        AppTesting::closeShareRootConsole();
        std::filesystem::remove_all(folder);
    }

    ProbedMap& open()
    {
        maps.push_back(std::make_unique<ProbedMap>(("map" + std::to_string(maps.size())).c_str()));
        maps.back()->open();
        return *maps.back();
    }

    // The square imported into the map; null when the import fails.
    App::MapComponents::Import* importSquare(ProbedMap& map)
    {
        return map.importReported(nullptr, 0, (folder / "square.cgs").string().c_str(), "");
    }

    // The square imported and placed once; false when the import fails.
    bool placeSquare(ProbedMap& map)
    {
        App::MapComponents::Import* square = importSquare(map);
        if (square == nullptr)
            return false;
        map.geometries.push_back(std::make_unique<App::MapComponents::Geometry>(map));
        map.geometries.back()->assign(square);
        return true;
    }

    // The scenario of AnImportWhoseSharedVisualCannotBeMadeAgainCostsOnlyItself: "gone", "left" and the
    // square placed at -4, 0 and 4 on the x axis and drawn; the face of left's texture replaced; gone
    // erased and the map drawn again.
    void drawWithoutMemoryAfterRemoval();

    std::filesystem::path folder;
    std::unique_ptr<CGS::Geometry<CGS::StdDef>> geometry;
    std::vector<std::unique_ptr<ProbedMap>> maps;
};

void MapDisplay::drawWithoutMemoryAfterRemoval()
{
    using App::MapComponents::Import;
    ProbedMap& map = open();
    const float lamp[3] = {20, 20, 20};
    map.createLight(lamp);
    Import* gone = map.importReported(nullptr, 0, (folder / "gone.cgs").string().c_str(), "");
    Import* left = map.importReported(nullptr, 0, (folder / "left.cgs").string().c_str(), "");
    Import* square = importSquare(map);
    ASSERT_TRUE(gone && left && square);
    const float places[3][3] = {{-4, 0, 0}, {0, 0, 0}, {4, 0, 0}};
    unsigned next = 0;
    for (Import* item : {gone, left, square}) {
        auto& placed = map.geometries.emplace_back(std::make_unique<App::MapComponents::Geometry>(map));
        placed->assign(item);
        placed->moveTo(places[next++]);
    }
    map.wireframe = false;
    map.draw("map_shared_visual");
    EXPECT_GT(map.count(places[1], green), 200u);
    const auto& layer = left->tile.geometry.material_field[0].info.layer_field[0];
    ASSERT_NE(layer.texture, gone->tile.geometry.material_field[0].info.layer_field[0].texture);
    const RepeatedBzip2::Bytes face = MemoryTesting::faceOpenGLCannotMake();
    ASSERT_FALSE(face.empty());
    layer.texture->faces[0].setSize(unsigned(face.size()));
    std::copy(face.begin(), face.end(), layer.texture->faces[0].data());

    EXPECT_NO_THROW(map.geometries.front()->erase());
    EXPECT_EQ(map.geometries.size(), 2u);
    map.draw("map_shared_visual_without_memory");
    EXPECT_TRUE(left->withoutMemory);
    EXPECT_FALSE(gone->withoutMemory);
    EXPECT_FALSE(square->withoutMemory);
    EXPECT_FALSE(map.unloadPending);
    EXPECT_EQ(map.count(places[1], green), 0u);
    EXPECT_GT(map.count(places[2], red), 200u);
    EXPECT_EQ(map.geometries.front()->import, left);
}

TEST_F(MapDisplay, PlacedObjectIsDrawnFilledOrAsLines)
{
    ProbedMap& map = open();
    ASSERT_TRUE(placeSquare(map));
    const float origin[3] = {0, 0, 0}, corner[3] = {20, 20, 20};
    map.createLight(corner);
    map.wireframe = false;
    map.draw("map_filled");
    const unsigned filled = map.count(origin, red);
    EXPECT_GT(filled, 200u);
    map.wireframe = true;
    map.draw("map_wireframe");
    EXPECT_LT(map.count(origin, red), filled);
}

TEST_F(MapDisplay, LightsAndGravityCentresShowIconsAndTheActiveTrackItsCheckpoints)
{
    ProbedMap& map = open();
    const float left[3] = {-6, 0, 0}, right[3] = {6, 0, 0}, middle[3] = {0, 6, 0};
    map.createLight(left);
    map.createGravityCenter(right);
    map.createTrack();
    App::MapComponents::Shape* checkpoint = map.createCheckpoint(1, middle);
    ASSERT_NE(checkpoint, nullptr);
    map.draw("map_icons");
    EXPECT_GT(map.count(left, yellow), 100u);
    EXPECT_GT(map.count(right, blue), 100u);
    EXPECT_GT(map.count(middle, orange), 100u);
}

// Pixels of the droppable's icon whose colour passes the test.
template <typename Test> unsigned countInIcon(const ProbedMap& map, const App::Droppable& icon, Test test)
{
    const int left = int(icon.region.x0 * float(map.clientWidth)) + 3;
    const int right = int(icon.region.x1 * float(map.clientWidth)) - 3;
    const int bottom = int(icon.region.y0 * float(map.clientHeight)) + 3;
    const int top = int(icon.region.y1 * float(map.clientHeight)) - 3;
    unsigned found = 0;
    for (int y = std::max(bottom, 0); y <= std::min(top, map.clientHeight - 1); ++y)
        for (int x = std::max(left, 0); x <= std::min(right, map.clientWidth - 1); ++x) {
            const std::uint8_t* p =
                map.pixels.data() + (std::size_t(y) * std::size_t(map.clientWidth) + std::size_t(x)) * 4;
            found += test(p[0], p[1], p[2]);
        }
    return found;
}

// With the data folder as current folder and its archive open, as the editor runs.
TEST_F(MapDisplay, ImportsShowPreviewsAndTheDataFilesTextureTheIcons)
{
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(VESTREL_DATA);
    ASSERT_TRUE(App::textureArchive().open("archive.mta"));
    ProbedMap& map = open();
    App::MapComponents::Import* square = importSquare(map);
    ASSERT_NE(square, nullptr);
    // An import without geometry, as no file gives one.
    auto held = std::make_unique<App::MapComponents::Import>(map);
    App::MapComponents::Import* empty = held.get();
    empty->name = empty->caption = "empty";
    map.imports.push_back(empty);
    map.droppables.append(held.release());
    const float left[3] = {-6, 0, 0}, right[3] = {6, 0, 0};
    map.createLight(left);
    map.createGravityCenter(right);
    map.draw((previous / "map_previews").string().c_str());

    // The clear icon is the red cross of its picture, the preview of the square shows it red on the
    // view's ground, the empty import shows only the ground.
    ASSERT_EQ(map.droppables.count(), 3u);
    App::Droppable& clear = *map.droppables.at(0);
    EXPECT_FALSE(clear.icon.isEmpty());
    const auto crossRed = [](int r, int g, int b) { return r > 180 && g < 100 && b < 100; };
    EXPECT_GT(countInIcon(map, clear, crossRed), 50u);
    ASSERT_FALSE(square->icon.isEmpty());
    EXPECT_EQ(square->icon.width, 128u);
    EXPECT_GT(countInIcon(map, *square, red), 50u);
    ASSERT_FALSE(empty->icon.isEmpty());
    EXPECT_EQ(countInIcon(map, *empty, red), 0u);
    const auto ground = [](int r, int g, int b) { return r > 200 && g > 200 && b > 200; };
    EXPECT_GT(countInIcon(map, *empty, ground), 500u);

    // The archive's pictures fill part of each square, in their colours.
    const unsigned sun = map.count(left, yellow), ball = map.count(right, blue);
    EXPECT_GT(sun, 50u);
    EXPECT_GT(ball, 50u);

    // Previews are rendered once: the next frame draws the same textures.
    const unsigned texture = square->icon.handle;
    map.draw((previous / "map_previews_again").string().c_str());
    EXPECT_EQ(square->icon.handle, texture);
    EXPECT_GT(countInIcon(map, *square, red), 50u);
    EXPECT_EQ(map.count(left, yellow), sun);
    std::filesystem::current_path(previous);
}

// The editor run twice in one process: the second start opens the archive again, which frees the entries
// of the first, and each run's map draws the icons of lights and gravity centres from the pictures of its
// own archive, as the first run drew them.
TEST(MapEditorRuns, EachRunDrawsTheIconsFromTheArchiveItOpened)
{
    TemporaryFolder data;
    std::filesystem::copy(VESTREL_DATA, data.path(), std::filesystem::copy_options::recursive);
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(data.path());
    struct TIcons
    {
        unsigned sun = 0;
        unsigned ball = 0;
        // Whether the views' shared display lists are lists of this run's contexts.
        bool ownLists = false;
        bool operator==(const TIcons&) const = default;
    };
    std::vector<TIcons> runs;
    for (int run = 1; run <= 2; ++run) {
        Platform::useBackend(Platform::makeSdlBackend());
        Platform::installCoreServices();
        Engine::application().defer([&] {
            ProbedMap map("map");
            map.open();
            const float left[3] = {-6, 0, 0}, right[3] = {6, 0, 0};
            map.createLight(left);
            map.createGravityCenter(right);
            map.draw((previous / ("map_icons_run" + std::to_string(run))).string().c_str());
            Engine::TContextPair context;
            bool ownLists = false;
            if (map.beginUpdate(context)) {
                // The views' sphere of radius 1, unprojected, covers the middle of the window.
                glMatrixMode(GL_PROJECTION);
                glLoadIdentity();
                glMatrixMode(GL_MODELVIEW);
                glLoadIdentity();
                glClearColor(0, 0, 0, 1);
                glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
                glDisable(GL_LIGHTING);
                glDisable(GL_TEXTURE_2D);
                glColor3f(1, 1, 1);
                glCallList(App::viewLists.sphere);
                glFinish();
                std::uint8_t middle[4] = {};
                glReadPixels(map.clientWidth / 2, map.clientHeight / 2, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE,
                             middle);
                ownLists = middle[0] == 255 && middle[1] == 255 && middle[2] == 255;
                map.endUpdate(context);
            }
            runs.push_back({map.count(left, yellow), map.count(right, blue), ownLists});
            Engine::console().closeCallback(Engine::console());
        });
        testing::internal::CaptureStdout();
        EXPECT_EQ(App::runEditor({&App::mapClass()}, {}), 0);
        testing::internal::GetCapturedStdout();
        Platform::shutdown();
    }
    std::filesystem::current_path(previous);
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_GT(runs[0].sun, 50u);
    EXPECT_GT(runs[0].ball, 50u);
    EXPECT_TRUE(runs[0].ownLists);
    EXPECT_TRUE(runs[1] == runs[0]) << "second run: sun " << runs[1].sun << ", ball " << runs[1].ball
                                    << ", own lists " << runs[1].ownLists << "; first: sun " << runs[0].sun
                                    << ", ball " << runs[0].ball;
}

// An import whose texture OpenGL refuses (a cube of faces that are not square) is drawn without it, in
// its icon and where it is placed, beside an import drawn as ever; one line names the import, the
// texture and the reason, however often the map is drawn.
TEST_F(MapDisplay, AnImportWhoseTextureOpenGLRefusesIsDrawnWithoutIt)
{
    CGS::Geometry<CGS::StdDef> sky;
    ScenerySupport::addObject(sky, "square", 0, 0, 0);
    auto& material = ScenerySupport::addMaterial(sky, "paint", {0, 1, 0, 1}, {{"square"}}, 1);
    ScenerySupport::addTexture(sky, "sky", 6, 4, 2, {0, 200, 0});
    ScenerySupport::addLayer(material, sky.localTextures.textures[0].name);
    ScenerySupport::finishGeometry(sky);
    ASSERT_TRUE(sky.saveToFile((folder / "sky.cgs").string().c_str()));
    ProbedMap& map = open();
    const float lamp[3] = {20, 20, 20};
    map.createLight(lamp);
    using App::MapComponents::Import;
    Engine::console().history.clear();
    Import* refused = map.importReported(nullptr, 0, (folder / "sky.cgs").string().c_str(), "");
    Import* square = importSquare(map);
    ASSERT_TRUE(refused && square);
    const float places[2][3] = {{-3, 0, 0}, {3, 0, 0}};
    unsigned next = 0;
    for (Import* item : {refused, square}) {
        auto& placed = map.geometries.emplace_back(std::make_unique<App::MapComponents::Geometry>(map));
        placed->assign(item);
        placed->moveTo(places[next++]);
    }
    map.wireframe = false;
    EXPECT_NO_THROW(map.draw("map_refused_texture"));
    EXPECT_NO_THROW(map.draw("map_refused_texture_again"));
    EXPECT_GT(map.count(places[0], green), 200u);
    EXPECT_GT(map.count(places[1], red), 200u);
    EXPECT_GT(countInIcon(map, *refused, green), 50u);
    EXPECT_FALSE(refused->withoutMemory);
    EXPECT_FALSE(map.unloadPending);
    const std::string line = "Import 'sky' of '" + std::string(refused->tile.source.c_str()) +
                             "' in 'map0' is drawn without its texture 'sky': Cube map faces are not square "
                             "(width=4, height=2)";
    // The console wraps its rows where a blank was, keeping it.
    const std::string told = Engine::console().history.fuse("").c_str();
    EXPECT_NE(told.find(line), std::string::npos) << told;
    EXPECT_EQ(told.find(line), told.rfind(line)) << told;
}

TEST_F(MapDisplay, LightQueuesReachTheRenderer)
{
    auto hidden = std::make_unique<ProbedMap>("hidden");
    const float at[3] = {1, 2, 3};
    App::MapComponents::Light* light = hidden->createLight(at);
    EXPECT_EQ(light->rendererLight, nullptr);
    maps.push_back(std::move(hidden));
    ProbedMap& map = *maps.back();
    map.open();
    ASSERT_NE(light->rendererLight, nullptr);
    EXPECT_FLOAT_EQ(light->rendererLight->position[2], 3);
    light->color[1] = light->color[2] = 0;
    light->onChange();
    map.draw("map_lights");
    EXPECT_FLOAT_EQ(light->rendererLight->diffuse[1], 0);
    EXPECT_FLOAT_EQ(light->rendererLight->diffuse[0], 1);
    EXPECT_TRUE(map.lightsToUpdate.empty());
    ASSERT_TRUE(light->erase());
    EXPECT_EQ(map.lightsToRelease.size(), 1u);
    map.draw("map_light_erased");
    EXPECT_TRUE(map.lightsToRelease.empty());
}

// The map's lights as the renderer holds them: in the map's active group one enabled renderer light
// per light, none twice, each with its light's colour.
void expectOneRendererLightPerLight(ProbedMap& map, const std::string& row)
{
    ASSERT_NE(map.lightGroup, App::MapFile::noLightGroup) << row;
    EXPECT_EQ(map.display.activeGroupId, map.lightGroup) << row;
    const Engine::LightGroup& group = *map.display.activeGroup;
    EXPECT_EQ(group.count(), map.environment.lights.size()) << row;
    std::set<const Engine::Light*> distinct;
    for (const auto& light : map.environment.lights) {
        const Engine::Light* target = light->rendererLight;
        ASSERT_NE(target, nullptr) << row << ": " << light->name.c_str();
        EXPECT_EQ(target->group, &group) << row;
        ASSERT_LT(target->indexInGroup, group.count()) << row;
        EXPECT_EQ(group.at(target->indexInGroup), target) << row;
        EXPECT_NE(target->slot, -1) << row;
        for (unsigned c = 0; c < 3; ++c)
            EXPECT_FLOAT_EQ(target->diffuse[c], light->color[c]) << row << ": " << light->name.c_str();
        distinct.insert(target);
    }
    EXPECT_EQ(distinct.size(), map.environment.lights.size()) << row;
}

// Closing or hiding the view destroys its context with the renderer lights; shown again, the view lights
// the map as before, with one renderer light per light, also after lights were changed, erased or
// inserted while it was closed. A dim light, so that a light made twice would show brighter.
TEST_F(MapDisplay, TheViewShownAgainIsLitAsBeforeWithOneRendererLightPerLight)
{
    using Meanwhile = void (*)(ProbedMap&);
    struct TRow
    {
        const char* name;
        bool hide;
        Meanwhile meanwhile;
        bool samePicture;
    };
    const Meanwhile nothing = [](ProbedMap&) {};
    const TRow rows[] = {
        {"closed from the menu", false, nothing, true},
        {"hidden", true, nothing, true},
        {"closed, a light recoloured", false,
         [](ProbedMap& map) {
             App::MapComponents::Light& light = *map.environment.lights.front();
             light.color[0] = 0.5f;
             light.onChange();
         },
         false},
        {"hidden, a light erased", true,
         [](ProbedMap& map) { ASSERT_TRUE(map.environment.lights.back()->erase()); }, false},
        {"closed, a light inserted", false,
         [](ProbedMap& map) {
             const float above[3] = {0, 20, 20};
             map.createLight(above);
         },
         false},
    };
    for (const TRow& row : rows) {
        ProbedMap& map = open();
        ASSERT_TRUE(placeSquare(map));
        map.wireframe = false;
        const float places[2][3] = {{20, 20, 20}, {-20, 20, 20}}, origin[3] = {0, 0, 0};
        for (const auto& at : places) {
            App::MapComponents::Light& light = *map.createLight(at);
            std::fill(light.color, light.color + 3, 0.3f);
            light.onChange();
        }
        // The queues are drained after the scenery is drawn: the second frame shows the lights as set.
        map.draw("map_lit");
        map.draw("map_lit");
        expectOneRendererLightPerLight(map, row.name);
        const std::vector<std::uint8_t> before = map.pixels;
        const auto dimRed = [](int r, int g, int b) { return r > 50 && g < 30 && b < 30; };
        ASSERT_GT(map.count(origin, dimRed), 200u) << row.name;

        if (row.hide)
            map.hideComponent("this");
        else
            map.closeWindowMenu();
        ASSERT_FALSE(map.created) << row.name;
        row.meanwhile(map);
        map.open();
        map.draw("map_lit_again");
        expectOneRendererLightPerLight(map, row.name);
        if (row.samePicture) {
            EXPECT_GT(map.count(origin, dimRed), 200u) << row.name;
            EXPECT_TRUE(map.pixels == before) << row.name;
        }
        maps.pop_back();
    }
}

} // namespace

// An erased node or connection that was the selection takes it along, and the menus of the selected
// node and segment are grayed: a connection erased with its node, then a node erased by itself.
// Two imports drawn through one visual, their textures alike but for the name: when the one whose
// material the visual was made from goes, the visual makes the other's texture, and memory has run out
// meanwhile. The removal goes on; the import left prints one line and is not drawn, and the map and its
// other import stay. Memory runs out between two makings of textures alike only under a limit on all a
// process holds, which AddressSanitizer cannot give: the map runs in a child process under the
// allocation limit of the memory tests, and the texture left is given a face that OpenGL cannot make
// there before it is made again.
TEST_F(MapDisplay, AnImportWhoseSharedVisualCannotBeMadeAgainCostsOnlyItself)
{
    for (const char* name : {"gone", "left"})
        ASSERT_TRUE(greenSquare(name)->saveToFile((folder / (std::string(name) + ".cgs")).string().c_str()));
    // The child starts afresh, with its own display connection and the allocation limit.
    const std::string style = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const AppTesting::TChildAllocationLimit limit;
    // One line, in the child's standard output.
    const std::string line = "' in 'map0' is not drawn: out of memory while making its texture 'left";
    EXPECT_EXIT(
        {
            // The child's lines and failures show in the parent's report.
            dup2(STDERR_FILENO, STDOUT_FILENO);
            AppTesting::limitAddressSpace(::getpid(), 512ull << 20);
            drawWithoutMemoryAfterRemoval();
            std::filesystem::remove_all(folder);
            // At once, without the leak check of a normal exit.
            std::fflush(stdout);
            _exit(HasFailure() ? 1 : 0);
        },
        testing::ExitedWithCode(0),
        testing::AllOf(testing::HasSubstr("Import 'left' of '"), testing::HasSubstr(line),
                       testing::Not(testing::ContainsRegex(line + ".*" + line))));
    GTEST_FLAG_SET(death_test_style, style);
}

// A loaded map whose import cannot get memory while it is embedded (one allocation of the frame failing, or
// every one from it on) is drawn without it, its icon plain, with one line at most: a draw alone does not
// try it again, and a retry that runs short again says nothing new. The next edit (a menu command) or show
// tries it again, and the frame draws it as a map that never ran short does: the same instances embedded,
// the placement in the same pixels, the icon's preview, and no line.
TEST_F(MapDisplay, AnImportRefusedForLackOfMemoryIsTriedAgainAtTheNextEditOrShow)
{
    using AllocationFailure::Failing;
    struct TRetry
    {
        const char* name;
        std::function<void(ProbedMap& map)> run;
    };
    const TRetry retries[] = {
        {"a menu command",
         [](ProbedMap& map) {
             Engine::MenuEntry* entry = map.findMenuEntry("Insert/GravityCenter");
             ASSERT_NE(entry, nullptr);
             entry->execute(map);
         }},
        {"a show",
         [](ProbedMap& map) {
             map.hideComponent("");
             map.open();
         }},
    };
    // Only the square's own import is placed, away from what the menu command inserts at the focus.
    const float placed[3] = {-4, 0, 0};
    ProbedMap& map = open();
    map.loadFinished = true;
    const float lamp[3] = {20, 20, 20};
    map.createLight(lamp);
    ASSERT_TRUE(placeSquare(map));
    map.geometries.back()->moveTo(placed);
    App::MapComponents::Import* square = map.imports.back();
    map.wireframe = false;
    map.draw("map_never_refused");
    const std::vector<std::shared_ptr<App::SceneryResource::Instance>> whole = map.embeddedInstances;
    const unsigned drawn = map.count(placed, red);
    ASSERT_GT(drawn, 200u);
    ASSERT_GT(countInIcon(map, *square, red), 50u);
    const std::string refusal = "Import 'square' of '" + std::string(square->tile.source.c_str()) +
                                "' in 'map0' is not drawn: out of memory while embedding it into the scenery";
    // The frame drawn with the allocation failing as the mode says; the lines it printed.
    const auto drawFailing = [&map](std::uint64_t failing, Failing mode) {
        Engine::console().history.clear();
        AllocationFailure::arm(failing, AllocationFailure::Counting::SparingLoadedLibraries, mode);
        map.renderNow();
        AllocationFailure::disarm();
        return std::string(Engine::console().history.fuse("").c_str());
    };
    const auto refusals = [&refusal](const std::string& lines) {
        unsigned found = 0;
        for (std::size_t at = 0; (at = lines.find(refusal, at)) != std::string::npos; at += refusal.size())
            ++found;
        return found;
    };
    for (const Failing mode : {Failing::One, Failing::FromThenOn})
        for (const TRetry& retry : retries) {
            SCOPED_TRACE(std::string(retry.name) + (mode == Failing::One
                                                        ? ", one allocation failing"
                                                        : ", every allocation failing from one"));
            // The first allocation of a frame that embeds the map again whose failure refuses the import.
            std::uint64_t failing = 0;
            std::string lines;
            for (std::uint64_t tried = 1; failing == 0; ++tried) {
                ASSERT_TRUE(map.callInContext([&] { map.embedAgain(); }));
                lines = drawFailing(tried, mode);
                ASSERT_TRUE(AllocationFailure::failed()) << "no allocation of the frame refused the import";
                if (square->withoutMemory)
                    failing = tried;
                else
                    map.draw("map_refused");
            }
            EXPECT_FALSE(map.unloadPending);
            // Without the memory for its line, the refusal is told at the next one.
            unsigned told = refusals(lines);
            EXPECT_EQ(told, mode == Failing::One ? 1u : 0u) << lines;
            map.draw("map_refused");
            EXPECT_TRUE(square->withoutMemory);
            EXPECT_EQ(map.count(placed, red), 0u);
            EXPECT_EQ(countInIcon(map, *square, red), 0u);
            map.retryRefusedImports();
            lines = drawFailing(failing, mode);
            told += refusals(lines);
            EXPECT_LE(told, 1u) << lines;

            Engine::console().history.clear();
            retry.run(map);
            map.draw("map_tried_again");
            EXPECT_FALSE(square->withoutMemory);
            EXPECT_TRUE(map.pendingLinks.empty());
            EXPECT_EQ(map.embeddedInstances.size(), whole.size());
            for (const auto& instance : whole)
                EXPECT_NE(std::find(map.embeddedInstances.begin(), map.embeddedInstances.end(), instance),
                          map.embeddedInstances.end());
            EXPECT_EQ(map.count(placed, red), drawn);
            EXPECT_GT(countInIcon(map, *square, red), 50u);
            lines = Engine::console().history.fuse("").c_str();
            EXPECT_EQ(lines.find("not drawn"), std::string::npos) << lines;
        }
}

TEST_F(MapDisplay, ErasingTheSelectedNodeOrConnectionGraysItsMenu)
{
    ProbedMap& map = open();
    for (const float x : {-8.0f, 8.0f, 20.0f}) {
        map.camera.focus[0] = x;
        map.createRoadNode();
    }
    App::XTrack::Track& track = *map.roadTracks.at(0);
    track.connect("node0", "node1", "");
    ASSERT_EQ(track.connections.count(), 1u);
    Engine::MenuEntry* nodeMenu = map.findMenuEntry("RoadTrack/Selected Node");
    Engine::MenuEntry* segmentMenu = map.findMenuEntry("RoadTrack/Selected Segment");
    ASSERT_TRUE(nodeMenu && segmentMenu);
    const auto select = [&map](App::BaseEntity* entity) {
        map.selection = entity;
        entity->selected = true;
        map.onSelectionChange(nullptr, entity);
    };

    select(track.connections.at(0));
    EXPECT_TRUE(segmentMenu->enabled);
    ASSERT_TRUE(track.findNode(0)->erase());
    EXPECT_EQ(track.connections.count(), 0u);
    EXPECT_EQ(map.selection, nullptr);
    EXPECT_FALSE(segmentMenu->enabled);

    select(track.findNode(2));
    EXPECT_TRUE(nodeMenu->enabled);
    ASSERT_TRUE(track.findNode(2)->erase());
    EXPECT_EQ(map.selection, nullptr);
    EXPECT_FALSE(nodeMenu->enabled);
    EXPECT_FALSE(segmentMenu->enabled);
}

// Two road-track nodes; "connect" with the square as a tile the map has not imported yet, then the
// square as the stub of the end the connection takes at node1, which lets the connection go. Each runs
// while a paint of the map waits and the console is due to let messages in, as a print with an update
// does at most every 0.1 s: no frame meets the connection half made or half gone, and one shows the map
// changed.
TEST_F(MapDisplay, NoDrawMeetsAConnectionHalfMadeOrHalfGone)
{
    ProbedMap& map = open();
    for (const float x : {-8.0f, 8.0f}) {
        map.camera.focus[0] = x;
        map.createRoadNode();
    }
    App::XTrack::Track& track = *map.roadTracks.at(0);
    const std::string square = (folder / "square.cgs").string();
    const auto whileAPaintWaits = [&map](const std::function<void()>& change) {
        map.frames = map.halfFrames = 0;
        Platform::invalidateWindow(map.handle);
        Engine::console().lastPump = 0;
        change();
        // The paint that waited, if it still does.
        Engine::application().interruptCheckEvents();
        EXPECT_EQ(map.halfFrames, 0u);
        EXPECT_GT(map.frames, 0u);
    };

    whileAPaintWaits([&] { track.connect("node0", "node1", square.c_str()); });
    ASSERT_EQ(track.connections.count(), 1u);
    App::XTrack::Connection& connection = *track.connections.at(0);
    App::MapComponents::Import* imported = map.findImport("square");
    ASSERT_NE(imported, nullptr);
    EXPECT_EQ(connection.tile, &imported->tile);
    EXPECT_TRUE(connection.linked());

    Engine::console().history.clear();
    const App::XTrack::Connection::TEnd end = connection.end(1);
    ASSERT_EQ(end.node, track.findNode(1));
    const unsigned side = end.slot.second ? App::XTrack::Node::outbound : App::XTrack::Node::inbound;
    whileAPaintWaits([&] { end.node->setStubText(side, square.c_str()); });
    EXPECT_EQ(track.connections.count(), 0u);
    EXPECT_EQ(end.node->connector[side].stub, &imported->tile);
    const std::string told = Engine::console().history.fuse("\n").c_str();
    EXPECT_NE(told.find("Erasing connection 'connection2'"), std::string::npos) << told;
}

// Road tracks: only the active track's schematic, its band in the plain, selected and hovered colours,
// a tiled connection's bent road without band until selected, and the node markers.
TEST_F(MapDisplay, ActiveRoadTrackShowsItsSchematic)
{
    ProbedMap& map = open();
    map.camera.angles[0] = 60;
    map.camera.updateRotation();
    const float centre[3] = {0, 0, 0}, node[3] = {-8, 0, 0};
    const float at[2][3] = {{-8, 0, 0}, {8, 0, 0}};
    for (const auto& point : at) {
        std::copy(point, point + 3, map.camera.focus);
        map.createRoadNode();
    }
    std::fill(map.camera.focus, map.camera.focus + 3, 0.0f);
    App::XTrack::Track& track = *map.roadTracks.at(0);
    track.connect("node0", "node1", "");
    ASSERT_EQ(track.connections.count(), 1u);
    App::XTrack::Connection& connection = *track.connections.at(0);
    const auto bluish = [](int r, int g, int b) { return b > r + 25 && b > g + 25; };
    const auto greyBlue = [](int r, int g, int b) { return b > r + 5 && b < r + 25 && r > 150 && g > 150; };
    const auto reddish = [](int r, int g, int b) { return r > g + 60 && r > b + 60; };
    const auto dark = [](int r, int g, int b) { return r < 60 && g < 60 && b < 60; };
    map.draw("road_track_plain");
    EXPECT_GT(map.count(centre, greyBlue), 200u);
    EXPECT_GT(map.count(node, dark), 5u);
    connection.selected = true;
    map.draw("road_track_selected");
    EXPECT_GT(map.count(centre, bluish), 200u);
    connection.selected = false;
    map.hoverEntity = &connection;
    map.draw("road_track_hovered");
    EXPECT_GT(map.count(centre, reddish), 200u);
    map.hoverEntity = nullptr;

    // The menu: the selected node's function and the selected segment's start position.
    ASSERT_NE(map.findMenuEntry("RoadTrack/Active Track/track"), nullptr);
    Engine::MenuEntry* nodeMenu = map.findMenuEntry("RoadTrack/Selected Node");
    ASSERT_NE(nodeMenu, nullptr);
    EXPECT_FALSE(nodeMenu->enabled);
    App::XTrack::Node* first = track.findNode(0);
    map.selection = first;
    map.onSelectionChange(nullptr, first);
    EXPECT_TRUE(nodeMenu->enabled);
    map.nodeFunctionMenu(map.findMenuEntry("RoadTrack/Selected Node/Goal"));
    EXPECT_EQ(first->function, 2);
    EXPECT_TRUE(map.findMenuEntry("RoadTrack/Selected Node/Goal")->checked);
    map.segmentStartMenu(map.findMenuEntry("RoadTrack/Selected Segment/Start Position"));
    EXPECT_EQ(connection.startPosition, 0) << "a node is selected";
    map.selection = &connection;
    map.onSelectionChange(first, &connection);
    EXPECT_FALSE(nodeMenu->enabled);
    map.segmentStartMenu(map.findMenuEntry("RoadTrack/Selected Segment/Reverted Start Position"));
    EXPECT_EQ(connection.startPosition, 2);
    map.selection = nullptr;
    map.onSelectionChange(&connection, nullptr);

    // Another active road track hides the first one's schematic.
    map.createRoadTrack();
    ASSERT_NE(map.findMenuEntry("RoadTrack/Active Track/track0"), nullptr);
    EXPECT_FALSE(map.findMenuEntry("RoadTrack/Active Track/track")->checked);
    map.draw("road_track_inactive");
    EXPECT_EQ(map.count(centre, greyBlue), 0u);
    EXPECT_EQ(map.count(node, dark), 0u);
}
