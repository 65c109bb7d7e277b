// The map's view on Mesa under Xvfb, with the console open first as the share root: a placed map
// object drawn filled and as lines, the icons of lights and gravity centres, a checkpoint in the active
// track's colour, and renderer lights made, changed and released through the map's light queues. Each
// picture is saved as a PNG next to the test executable.
#include "app/resource_classes/map_class.h"

#include "app/share_root_console.h"
#include "app/view_support.h"
#include "engine/interface/application.h"
#include "engine/interface/console.h"
#include "engine/renderer/renderer.h"
#include "platform/core_services.h"
#include "platform/display_support.h"
#include "platform/sdl_backend.h"

#include <gtest/gtest.h>

#include <GL/gl.h>

#include <cmath>
#include <filesystem>
#include <unistd.h>

namespace {

// The map whose every frame is read back before the swap.
class ProbedMap : public App::MapFile
{
public:
    using MapFile::MapFile;

    // The read-back comes after the base class has drawn and before the buffers are swapped,
    // because a swap leaves the back buffer's content undefined.
    void render() override
    {
        MapFile::render();
        glFinish();
        pixels.assign(std::size_t(clientWidth) * std::size_t(clientHeight) * 4, 0);
        // Rows are stored without padding, as the offset computed in count() expects.
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadBuffer(GL_BACK);
        // OpenGL delivers the bottom row first, so y grows upwards in pixels as it does in the
        // projected coordinates.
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
        // Rendering comes first, since the picture saved is whatever render() last left in pixels.
        renderNow();
        DisplaySupport::savePng(std::string(picture) + ".png", clientWidth, clientHeight, pixels);
    }
    // Pixels of the square of half size 20 around the world point whose colour passes the test.
    template <typename Test> unsigned count(const float (&point)[3], Test test) const
    {
        // Needs a frame already rendered at the current client size, as the offsets below index
        // into it.
        float s[2];
        camera.project(point, s);
        // Maps -1..1 to pixels: in a width of 800, s[0] = 0 gives (0 + 1) / 2 * 800 = 400.
        const int cx = int(std::lround((s[0] + 1) / 2 * float(clientWidth)));
        const int cy = int(std::lround((s[1] + 1) / 2 * float(clientHeight)));
        unsigned found = 0;
        // Clamped to the picture, so at most 41 x 41 = 1681 pixels are tested. A point far outside
        // counts 0: with cy = -30 the loop would run from 0 to -10.
        for (int y = std::max(cy - 20, 0); y <= std::min(cy + 20, clientHeight - 1); ++y)
            for (int x = std::max(cx - 20, 0); x <= std::min(cx + 20, clientWidth - 1); ++x) {
                const std::uint8_t* p =
                    pixels.data() + (std::size_t(y) * std::size_t(clientWidth) + std::size_t(x)) * 4;
                found += test(p[0], p[1], p[2]);
            }
        return found;
    }

    std::vector<std::uint8_t> pixels;
};

const auto red = [](int r, int g, int b) { return r > 100 && g < 40 && b < 40; };
// Yellow and orange overlap: (230, 200, 100) passes both. The tests therefore tell the icons apart
// by where they stand as well as by colour.
const auto yellow = [](int r, int g, int b) { return r > 200 && g > 180 && b < 120; };
const auto blue = [](int r, int g, int b) { return r < 120 && g < 160 && b > 200; };
const auto orange = [](int r, int g, int b) { return r > 200 && g > 130 && g < 225 && b < 170; };

class MapDisplay : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(AppTesting::openShareRootConsole());
        // The process id keeps test processes running at the same time out of each other's folder.
        folder =
            std::filesystem::temp_directory_path() / ("vestrel_map_display_" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder);
        geometry = AppTesting::squareGeometry();
        ASSERT_TRUE(geometry->saveToFile((folder / "square.cgs").string().c_str()));
    }
    void TearDown() override
    {
        // The maps go before the console, which was opened first as their share root.
        maps.clear();
        AppTesting::closeShareRootConsole();
        std::filesystem::remove_all(folder);
    }

    ProbedMap& open()
    {
        // The name takes the count before the new map is added, so the first is "map0". The
        // reference returned stays valid when the vector grows, since the vector holds pointers.
        maps.push_back(std::make_unique<ProbedMap>(("map" + std::to_string(maps.size())).c_str()));
        maps.back()->open();
        return *maps.back();
    }

    std::filesystem::path folder;
    std::unique_ptr<CGS::Geometry<CGS::StdDef>> geometry;
    std::vector<std::unique_ptr<ProbedMap>> maps;
};

TEST_F(MapDisplay, PlacedObjectIsDrawnFilledOrAsLines)
{
    ProbedMap& map = open();
    App::MapComponents::Import* square =
        map.importReported(nullptr, 0, (folder / "square.cgs").string().c_str(), "");
    ASSERT_NE(square, nullptr);
    map.geometries.push_back(std::make_unique<App::MapComponents::Geometry>(map));
    map.geometries.back()->assign(square);
    const float origin[3] = {0, 0, 0}, corner[3] = {20, 20, 20};
    // The light stands on the camera's side of the origin, at z = 20 with the view at z = 35.
    map.createLight(corner);
    map.wireframe = false;
    map.draw("map_filled");
    const unsigned filled = map.count(origin, red);
    EXPECT_GT(filled, 200u);
    map.wireframe = true;
    map.draw("map_wireframe");
    // Compared with the filled count of the same square, so no fixed number of line pixels is
    // assumed.
    EXPECT_LT(map.count(origin, red), filled);
}

TEST_F(MapDisplay, LightsAndGravityCentresShowIconsAndTheActiveTrackItsCheckpoints)
{
    ProbedMap& map = open();
    // The points lie 6 units from the origin on different sides, so each icon is counted in its
    // own square.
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

TEST_F(MapDisplay, LightQueuesReachTheRenderer)
{
    // This map has no window yet, so its light gets no renderer light until open() is called
    // below.
    auto hidden = std::make_unique<ProbedMap>("hidden");
    const float at[3] = {1, 2, 3};
    App::MapComponents::Light* light = hidden->createLight(at);
    EXPECT_EQ(light->rendererLight, nullptr);
    // Moving the pointer leaves the map itself in place, so light stays valid, and TearDown() then
    // destroys this map with the others.
    maps.push_back(std::move(hidden));
    ProbedMap& map = *maps.back();
    map.open();
    ASSERT_NE(light->rendererLight, nullptr);
    EXPECT_FLOAT_EQ(light->rendererLight->position[2], 3);
    // Only green and blue are cleared; red keeps its 1, which the diffuse checks after the draw
    // rely on.
    light->color[1] = light->color[2] = 0;
    light->onChange();
    map.draw("map_lights");
    EXPECT_FLOAT_EQ(light->rendererLight->diffuse[1], 0);
    EXPECT_FLOAT_EQ(light->rendererLight->diffuse[0], 1);
    EXPECT_TRUE(map.lightsToUpdate.empty());
    ASSERT_TRUE(light->erase());
    // Erasing only queues the renderer light; the queue is emptied by the next draw. The light
    // pointer is not used after this.
    EXPECT_EQ(map.lightsToRelease.size(), 1u);
    map.draw("map_light_erased");
    EXPECT_TRUE(map.lightsToRelease.empty());
}

} // namespace
