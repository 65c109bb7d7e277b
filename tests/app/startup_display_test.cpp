// The built program under Xvfb: started in a temporary copy of data/ with a script, it prints what
// the golden transcript holds, shows its console and the sample geometry, saves it, and ends with exit
// code 0 after "quit" is typed. Without a working folder it does not start; losing it while it runs ends
// nothing.
#include "memory_support.h"
#include "menu_support.h"

#include "geometry/cgs_file.h"
#include "image/compressed_image.h"
#include "image/generic_image.h"
#include "image/image_format.h"
#include "image/png_cpp.h"
#include "math/matrix.h"
#include "string/name64.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using AppTesting::read;

class StartupTest : public AppTesting::MenuProgramTest
{
protected:
    // The transcript with every elapsed time written as "<t>".
    std::string timedTranscript()
    {
        std::string text = transcript();
        for (const char* lead : {"loaded in ", "imported in ", "dimensions: ", "scenery in "})
            for (std::size_t at = text.find(lead); at != std::string::npos; at = text.find(lead, at + 1)) {
                const std::size_t begin = at + std::string(lead).size();
                const std::size_t end = text.find_first_not_of("0123456789.e-", begin);
                text.replace(begin, end - begin, "<t>");
            }
        return text;
    }
    // Saves the picture of the window of the title under the file name in the folder (and a copy where
    // VESTREL_SCREENSHOT says); the picture's path.
    fs::path saveWindow(const std::string& title, const std::string& file)
    {
        const fs::path shot = folder / file;
        EXPECT_EQ(
            shell("timeout 60 xdotool search --sync --onlyvisible --name '^" + title + "$' windowraise"), 0);
        EXPECT_GT(geometryOf(title).width, 0);
        EXPECT_EQ(shell("import -window \"$(xdotool search --name '^" + title + "$' | head -1)\" '" +
                        shot.string() + "'"),
                  0);
        if (const char* keep = std::getenv("VESTREL_SCREENSHOT"))
            fs::copy_file(shot, keep, fs::copy_options::overwrite_existing);
        return shot;
    }
    // saveWindow, then types "quit" and expects exit code 0.
    fs::path saveWindowAndQuit(pid_t child, const std::string& title, const std::string& file)
    {
        const fs::path shot = saveWindow(title, file);
        type("quit");
        EXPECT_EQ(finish(child), 0);
        return shot;
    }
};

TEST_F(StartupTest, ScriptRunsAndQuitEndsWithExitCodeZero)
{
    write("start.script", "cd /extensions\nls\ncd /\n/load missing.cgs\n/load models\n/load pipe.cgs\n"
                          "/load notes.xyz\nname = two words\nname\ncp /extensions /extensions\n"
                          "mv /extensions /extensions\n"
                          "/load nested.script\nnosuchcommand\ninner\n");
    write("nested.script", "inner = 1\r\n/load start.script\r\n");
    write("notes.xyz", "");
    fs::create_directories(folder / "models");
    ASSERT_EQ(::mkfifo((folder / "pipe.cgs").c_str(), 0600), 0);
    const pid_t child = start({"start.script"});
    ASSERT_TRUE(waitFor("Script execution finished\n"));
    EXPECT_GT(geometryOf("VestrelEdit").width, 0);
    EXPECT_EQ(shell("import -window root '" + (folder / "screenshot.png").string() + "'"), 0);
    EXPECT_GT(fs::file_size(folder / "screenshot.png"), 0u);
    if (const char* keep = std::getenv("VESTREL_SCREENSHOT"))
        fs::copy_file(folder / "screenshot.png", keep, fs::copy_options::overwrite_existing);
    type("quit");
    EXPECT_EQ(finish(child), 0);
    const std::string expected = read(fs::path(VESTREL_FIXTURES) / "app" / "startup_transcript.txt");
    EXPECT_EQ(transcript(), expected);
}

TEST_F(StartupTest, GeometryDocumentsOpenEditSaveAndShow)
{
    write("edit.script",
          "/load samples/buggy.cgs\ncd /buggy/materials\nls\npaint/diffuse = 1,0,0\ncd paint\n"
          "count vertices\ncount triangles\ncd /\n/buggy/saveAs saved\n/buggy/save\n"
          "/buggy/exportTo model\n/load samples/buggy.obj\n/buggy0/save\n/buggy0/saveTo imported\n"
          "/buggy0/save\n");
    const pid_t child = start({"edit.script"});
    ASSERT_TRUE(waitFor("Script execution finished\n"));
    const fs::path shot = saveWindowAndQuit(child, "buggy", "buggy.png");
    EXPECT_EQ(timedTranscript(), read(fs::path(VESTREL_FIXTURES) / "app" / "geometry_transcript.txt"));

    CGS::Geometry<CGS::StdDef> saved;
    ASSERT_TRUE(saved.loadFromFile((folder / "saved.cgs").c_str()));
    EXPECT_TRUE(saved.checkIntegrity());
    CGS::Geometry<CGS::StdDef> sample;
    ASSERT_TRUE(sample.loadFromFile((folder / "samples/buggy.cgs").c_str()));
    sample.material_field[0].info.diffuse = {1, 0, 0, sample.material_field[0].info.diffuse.w};
    ASSERT_TRUE(sample.saveToFile((folder / "expected.cgs").c_str()));
    EXPECT_TRUE(read(folder / "expected.cgs") == read(folder / "saved.cgs"));
    EXPECT_TRUE(fs::is_regular_file(folder / "imported.cgs"));

    GenericImage picture;
    ASSERT_NO_THROW(ImageFormat::loadFile(shot.c_str(), picture));
    ASSERT_GT(picture.width(), 100u);
    const auto pixel = [&picture](unsigned x, unsigned y) {
        const unsigned char* p = picture.data() + (std::size_t(y) * picture.width() + x) * picture.channels();
        return std::array<int, 3>{p[0], p[1], p[2]};
    };
    const unsigned cx = picture.width() / 2, cy = picture.height() / 2;
    EXPECT_NE(pixel(cx, cy), (std::array<int, 3>{230, 230, 230}));
    bool red = false;
    for (unsigned y = cy - 60; y < cy + 60 && !red; ++y)
        for (unsigned x = cx - 60; x < cx + 60 && !red; ++x) {
            const auto p = pixel(x, y);
            red = p[0] > p[1] + 60 && p[0] > p[2] + 60;
        }
    EXPECT_TRUE(red);
}

// The sample buggy edited through its parts: the cabin deleted, a wheel inverted, a connector created
// along the body's top edge and snapped onto it, a wheel's radius set and its axis aligned, the width
// doubled, x and z swapped and the geometry centred, then saved under a new name while its window shows the
// markers; then the flag and a locked wheel are dragged in the window, a connector and a thruster inserted
// from its menu (whose thruster entry is gray while the focus lies outside the objects), and the result saved
// again.
TEST_F(StartupTest, GeometryPartsAreEditedAlignedTransformedAndSaved)
{
    write("parts.script", "/load samples/buggy.cgs\ncd /buggy/objects/body\ndelete cabin\n"
                          "invert /buggy/objects/wheel_fl\ncd /buggy/connectors\ncreate\n"
                          "connector0/p0 = -1,0.9,-2\nconnector0/p1 = -1,0.9,2\nconnector0/snap\n"
                          "connector0/p0\nconnector0/p1\nconnector0/direction = 0,1,0\n"
                          "cd /buggy/objects/body/wheels/wheel_fl\nradius = 0.45\n"
                          "axis = 0.98,0.1,0.17\nalign\naxis\ncd /\n/buggy/width\n/buggy/width = 5.2\n"
                          "/buggy/swap x z\n/buggy/autoCenter\n/buggy/saveAs edited\n");
    const pid_t child = start({"parts.script"});
    ASSERT_TRUE(waitFor("Script execution finished\n"));
    const fs::path shot = saveWindow("buggy", "parts.png");
    GenericImage picture;
    ASSERT_NO_THROW(ImageFormat::loadFile(shot.c_str(), picture));
    const auto green = [&picture](unsigned x, unsigned y) {
        const unsigned char* p = picture.data() + (std::size_t(y) * picture.width() + x) * picture.channels();
        return p[1] > p[0] + 20 && p[1] > p[2] + 20;
    };
    const auto blue = [&picture](unsigned x, unsigned y) {
        const unsigned char* p = picture.data() + (std::size_t(y) * picture.width() + x) * picture.channels();
        return p[2] > p[0] + 30 && p[2] > p[1] + 30;
    };
    // The pixel of the colour nearest to the middle of those whose whole neighbourhood has it: a point
    // well inside a marker, counted from the window's top (the picture holds its bottom row first).
    const auto inside = [&picture](const auto& colour) {
        std::vector<std::pair<int, int>> points;
        for (unsigned y = 2; y + 2 < picture.height(); ++y)
            for (unsigned x = 2; x + 2 < picture.width(); ++x) {
                bool all = true;
                for (unsigned v = y - 2; v <= y + 2 && all; ++v)
                    for (unsigned u = x - 2; u <= x + 2 && all; ++u)
                        all = colour(u, v);
                if (all)
                    points.emplace_back(x, y);
            }
        std::pair<int, int> best{-1, -1};
        if (points.empty())
            return best;
        double mx = 0, my = 0;
        for (const auto& [x, y] : points) {
            mx += x;
            my += y;
        }
        mx /= double(points.size());
        my /= double(points.size());
        double nearest = 1e30;
        for (const auto& point : points)
            if (const double d = std::hypot(point.first - mx, point.second - my); d < nearest) {
                nearest = d;
                best = {point.first, int(picture.height()) - 1 - point.second};
            }
        return best;
    };
    // The wheels' green markers and the flag's blue.
    const std::pair<int, int> flag = inside(blue), tyre = inside(green);
    ASSERT_GE(flag.first, 0);
    ASSERT_GE(tyre.first, 0);

    // The flag and a wheel dragged by 40 pixels: the flag's record follows when the button is released,
    // a wheel in the "Locked" mode stays.
    window = geometryOf("buggy");
    ASSERT_GT(window.width, 0);
    const auto drag = [this](std::pair<int, int> point) {
        xdotool(at(window.x + point.first, window.y + point.second) + " mousedown 1");
        moveTo(at(window.x + point.first + 40, window.y + point.second));
        xdotool("mouseup 1");
    };
    drag(flag);
    // With the focus in the flag's folder, outside every object, the thruster's entry is gray: its row
    // holds nothing darker than the gray text, the connector's row dark text. The connector is inserted.
    bar = {"Window", "View", "Class", "Insert"};
    const AppTesting::TPopup insert = popup("Insert", {"Thruster", "Mounting", "-", "Connector"});
    open("Insert");
    EXPECT_GE(darkestInItem(insert, "Thruster"), 0x9C - 8);
    EXPECT_LT(darkestInItem(insert, "Connector"), 0x60);
    xdotool(at(window.x + insert.left + 40, window.y + insert.itemMiddle(insert.indexOf("Connector"))) +
            " click 1");
    // The wheel's pick puts the focus into its folder in "body", where a thruster goes.
    drag(tyre);
    choose("Insert", insert, "Thruster");
    type("/buggy/saveAs dragged");
    ASSERT_TRUE(waitFor("dragged.cgs"));
    type("quit");
    EXPECT_EQ(finish(child), 0);
    EXPECT_EQ(timedTranscript(), read(fs::path(VESTREL_FIXTURES) / "app" / "parts_transcript.txt"));

    using Geometry = CGS::Geometry<CGS::StdDef>;
    Geometry saved, sample;
    ASSERT_TRUE(saved.loadFromFile((folder / "edited.cgs").c_str()));
    ASSERT_TRUE(sample.loadFromFile((folder / "samples/buggy.cgs").c_str()));
    EXPECT_TRUE(saved.checkIntegrity());
    ASSERT_EQ(saved.object_field.count(), sample.object_field.count());
    EXPECT_EQ(saved.object_field[0].child_field.count(), 0u);
    EXPECT_EQ(saved.lookupObject("cabin"), nullptr);
    // Twice the size on every axis, x and z swapped.
    Math::TBox<float> before, after;
    ASSERT_TRUE(sample.extractDimensions(before));
    ASSERT_TRUE(saved.extractDimensions(after));
    // Twice the width and length (the cabin lies within both), x and z swapped.
    EXPECT_NEAR(after.max.z - after.min.z, 2 * (before.max.x - before.min.x), 1e-3);
    EXPECT_NEAR(after.max.x - after.min.x, 2 * (before.max.z - before.min.z), 1e-3);
    EXPECT_NEAR(after.min.y, 0, 1e-4);
    // The aligned axis, turned by the swap, lies on the world's z axis.
    const CGS::SubGeometryA<CGS::StdDef>& body = saved.object_field[0];
    const CGS::TWheel<CGS::StdDef>& wheel = body.wheel_field[0];
    const double* system = body.meta.system;
    for (unsigned r = 0; r < 3; ++r)
        EXPECT_NEAR(std::fabs(system[r] * wheel.axis[0] + system[4 + r] * wheel.axis[1] +
                              system[8 + r] * wheel.axis[2]),
                    r == 2 ? 1 : 0, 1e-12);
    EXPECT_NEAR(wheel.radius, 0.9, 1e-6);
    // The connector's ends lie on vertices of the moved geometry.
    ASSERT_EQ(saved.connector_field.count(), 1u);
    saved.resetSystems();
    for (const double* end : {saved.connector_field[0].p0, saved.connector_field[0].p1}) {
        double nearest = 1e9;
        for (const auto& object : saved.object_field) {
            if (object.vs_hull_field.isEmpty())
                continue;
            for (const auto& vertex : object.vs_hull_field[0].vertex_field) {
                float world[3];
                Mat::transformPoint(vertex.position, object.worldSystem, world);
                nearest =
                    std::min(nearest, std::hypot(world[0] - end[0], world[1] - end[1], world[2] - end[2]));
            }
        }
        EXPECT_LT(nearest, 1e-4);
    }
    // The dragged flag, the wheels where they were, the inserted thruster and connector.
    Geometry dragged;
    ASSERT_TRUE(dragged.loadFromFile((folder / "dragged.cgs").c_str()));
    EXPECT_TRUE(dragged.checkIntegrity());
    ASSERT_EQ(dragged.connector_field.count(), 2u);
    double p0[3], p1[3];
    for (unsigned c = 0; c < 3; ++c) {
        p0[c] = dragged.connector_field[0].p0[c] - saved.connector_field[0].p0[c];
        p1[c] = dragged.connector_field[0].p1[c] - saved.connector_field[0].p1[c];
        EXPECT_NEAR(p0[c], p1[c], 1e-5);
    }
    EXPECT_GT(std::hypot(p0[0], p0[1], p0[2]), 0.01);
    const CGS::SubGeometryA<CGS::StdDef>& draggedBody = dragged.object_field[0];
    ASSERT_EQ(draggedBody.wheel_field.count(), body.wheel_field.count());
    for (unsigned i = 0; i < body.wheel_field.count(); ++i)
        for (unsigned c = 0; c < 3; ++c)
            EXPECT_EQ(draggedBody.wheel_field[i].position[c], body.wheel_field[i].position[c]) << i;
    EXPECT_EQ(draggedBody.accelerator_field.count(), body.accelerator_field.count() + 1);
}

TEST_F(StartupTest, MissingOrBrokenFilesStillStartTheEditor)
{
    struct Case
    {
        const char* name;
        std::vector<std::string> remove;
        const char* config; // null: kept as it is
        const char* expected;
    };
    const Case cases[] = {
        {"no configuration", {"config.cfg"}, nullptr, "Configuration file could not be loaded:\n"},
        {"broken configuration",
         {},
         "[display\n    color_bits = = 3\n",
         "Configuration file could not be loaded:\n "},
        {"no archive or images",
         {"archive.mta", "resources"},
         nullptr,
         "File not found or inaccessible: 'resources/icon_top.png'\nSystem ready.\n"},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        fs::remove_all(folder);
        fs::copy(VESTREL_DATA, folder, fs::copy_options::recursive);
        for (const std::string& name : row.remove)
            fs::remove_all(folder / name);
        if (row.config)
            write("config.cfg", row.config);
        const pid_t child = start({});
        ASSERT_TRUE(waitFor("System ready.\n"));
        EXPECT_NE(read(folder / "out.txt").find(row.expected), std::string::npos) << read(folder / "out.txt");
        type("exit");
        EXPECT_EQ(finish(child), 0);
    }
}

// Started in a folder that is gone, the editor says so in one line and ends with a failure. With the folder
// it started in removed while it runs, a node's end set to a path the map's folder does not hold is refused
// with that line (the working folder cannot be searched), and the editor goes on drawing the map, saves it
// to an absolute path and ends with exit code 0.
TEST_F(StartupTest, AWorkingFolderThatIsGoneEndsNothing)
{
    const std::string goneLine = "The working folder is gone: No such file or directory\n";
    fs::create_directories(folder / "gone");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, (folder / "gone_out.txt").c_str(), O_WRONLY | O_CREAT,
                                     0600);
    posix_spawn_file_actions_addopen(&actions, 2, (folder / "gone_err.txt").c_str(), O_WRONLY | O_CREAT,
                                     0600);
    std::vector<std::string> words = {
        "sh",          "-c", "cd \"$1\" && rmdir \"$1\" && exec \"$2\"", "sh", (folder / "gone").string(),
        VESTREL_EDITOR};
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    pid_t child = 0;
    ASSERT_EQ(posix_spawn(&child, "/bin/sh", &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    EXPECT_EQ(finish(child), 1);
    EXPECT_EQ(read(folder / "gone_err.txt"), goneLine);
    EXPECT_EQ(read(folder / "gone_out.txt"), "");

    // The working folder holds links to the editor's files; the circuit lies alone, without its imports,
    // so that its stubs are kept.
    fs::create_directories(folder / "work");
    for (const fs::directory_entry& entry : fs::directory_iterator(folder))
        if (entry.path().filename() != "work")
            fs::create_symlink(entry.path(), folder / "work" / entry.path().filename());
    fs::create_directories(folder / "alone");
    fs::copy_file(folder / "samples" / "circuit.map", folder / "alone" / "circuit.map");
    child = start({(folder / "alone" / "circuit.map").string()}, [&](posix_spawn_file_actions_t& streams) {
        posix_spawn_file_actions_addchdir_np(&streams, (folder / "work").c_str());
        posix_spawn_file_actions_addopen(&streams, 1, (folder / "out.txt").c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
    });
    ASSERT_TRUE(waitFor("'circuit' loaded")) << read(folder / "out.txt");
    const AppTesting::TGeometry circuit = geometryOf("circuit");
    ASSERT_GT(circuit.width, 0);
    fs::remove_all(folder / "work");
    // One typed line runs the set and the save.
    const fs::path saved = folder / "saved.map";
    write("set.script",
          "/circuit/xtracks/road/nodes/node2/outbound_stub = samples/road.gra\n/circuit/saveAs " +
              saved.string());
    ASSERT_TRUE(typeAndWaitFor("/load " + (folder / "set.script").string(),
                               "Map successfuly saved to '" + saved.string() + "'."))
        << read(folder / "out.txt");
    EXPECT_NE(read(folder / "out.txt")
                  .find("Error: Unable to locate 'samples/road.gra'\n" + goneLine +
                        "outbound_stub set to <none>\n"),
              std::string::npos);
    EXPECT_GT(screenshotColours(circuit, "circuit_without_working_folder.png"), 20);
    type("quit");
    EXPECT_EQ(finish(child), 0);
    const std::string map = read(saved);
    EXPECT_NE(map.find("name=\"connection4\""), std::string::npos) << map;
    EXPECT_EQ(map.find("road.gra[Split]"), std::string::npos) << map;
}

// Without a window system to open its console on, the editor says so with the system's reason and ends
// with a failure, rather than print "System ready." and run without any window until it is killed.
TEST_F(StartupTest, WithoutADisplayTheEditorSaysWhyAndEnds)
{
    int unused = 900;
    while (fs::exists("/tmp/.X11-unix/X" + std::to_string(unused)) ||
           fs::exists("/tmp/.X" + std::to_string(unused) + "-lock"))
        ++unused;
    const std::string noServer = ":" + std::to_string(unused);
    const struct
    {
        const char* name;
        std::string display; // empty: not set
        std::string said;
    } cases[] = {{"no display", "", "(DISPLAY is not set)"},
                 {"a display no server holds", noServer, "(DISPLAY is '" + noServer + "')"}};
    const auto kept = [](const char* name) {
        const char* value = std::getenv(name);
        return value ? std::optional<std::string>(value) : std::nullopt;
    };
    const std::optional<std::string> display = kept("DISPLAY"), wayland = kept("WAYLAND_DISPLAY");
    const auto restore = [](const char* name, const std::optional<std::string>& value) {
        if (value)
            ::setenv(name, value->c_str(), 1);
        else
            ::unsetenv(name);
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        restore("DISPLAY", row.display.empty() ? std::nullopt : std::optional<std::string>(row.display));
        ::unsetenv("WAYLAND_DISPLAY");
        const pid_t child = start({}, [&](posix_spawn_file_actions_t& streams) {
            posix_spawn_file_actions_addopen(&streams, 1, (folder / "out.txt").c_str(),
                                             O_WRONLY | O_CREAT | O_TRUNC, 0600);
            posix_spawn_file_actions_adddup2(&streams, 1, 2);
        });
        restore("DISPLAY", display);
        restore("WAYLAND_DISPLAY", wayland);
        // An editor that goes on without a window is ended once it says it is ready.
        int status = 0;
        bool ended = false;
        EXPECT_TRUE(waitUntil([&] {
            ended = waitpid(child, &status, WNOHANG) == child;
            return ended || read(folder / "out.txt").find("System ready.") != std::string::npos;
        }));
        if (!ended) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
        }
        EXPECT_TRUE(ended && WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
        const std::string output = read(folder / "out.txt");
        EXPECT_EQ(output.find("System ready."), std::string::npos) << output;
        const std::size_t line = output.find("The console window could not be opened: ");
        ASSERT_NE(line, std::string::npos) << output;
        EXPECT_NE(output.find(row.said, line), std::string::npos) << output;
    }
}

// The trailer sample made into a vehicle by a script: both tyres become wheels (one with a given
// contraction extend), one wheel's range changes, the body is relaxed, an animator with a lid trace and a
// step is made, "open" plays and is reverted, a class value is set and exported, the textures are limited
// and exported, a cube map is added, and everything is saved.
TEST_F(StartupTest, TrailerBecomesAVehicleAndIsSaved)
{
    StringTemplate<char> lid;
    lid.setInt64(stringToName64("lid"));
    const std::string lidName = lid.c_str();
    for (const char* sign : {"Vec::positive_", "Vec::negative_"})
        for (const char* axis : {"x", "y", "z"}) {
            GenericImage face(16, 16, 3);
            std::fill(face.data(), face.data() + 16 * 16 * 3, static_cast<unsigned char>(axis[0]));
            ImageFormats::png().saveToFile(face,
                                           (folder / (std::string("sky") + sign + axis + ".png")).c_str());
        }
    write("trailer.script",
          "/load samples/trailer.cgs\n"
          "cd /trailer/objects/tyre_l\nmakeWheel left 0.2\n"
          "/trailer/objects/tyre_r/makeWheel right\n"
          "/trailer/objects/left/wheels/left/alterWheelSuspensionRange 0.3\n"
          "/trailer/objects/body/relax 3\n"
          "cd /trailer/animators\ncreate walk\nwalk/objects/add lid\n"
          "walk/objects/" +
              lidName +
              "/add\n"
              "open/play\nopen/revert\n"
              "/trailer/classdef/top_speed = 30\n/trailer/classdef/exportTo values\n"
              "cd /trailer/materials\nlimitTextureExponent 6\nplanks/layer0/exportTexture face\n"
              "planks/addCube sky.png\n"
              "/trailer/saveAs out\n");
    const pid_t child = start({"trailer.script"});
    ASSERT_TRUE(waitFor("Script execution finished\n"));
    const fs::path shot = saveWindowAndQuit(child, "trailer", "trailer.png");
    std::string text = timedTranscript();
    EXPECT_EQ(text, read(fs::path(VESTREL_FIXTURES) / "app" / "trailer_transcript.txt"));

    CGS::Geometry<CGS::StdDef> saved;
    ASSERT_TRUE(saved.loadFromFile((folder / "out.cgs").c_str()));
    EXPECT_TRUE(saved.checkIntegrity());
    for (const char* name : {"left", "right"}) {
        SCOPED_TRACE(name);
        const CGS::SubGeometryA<CGS::StdDef>* wheelObject = saved.lookupObject(name);
        ASSERT_NE(wheelObject, nullptr);
        ASSERT_EQ(wheelObject->wheel_field.count(), 1u);
        const CGS::TWheel<CGS::StdDef>& wheel = wheelObject->wheel_field[0];
        ASSERT_EQ(wheelObject->child_field.count(), 1u);
        EXPECT_EQ(wheel.rotationAnimator.objectTraces.count(), 1u);
        ASSERT_EQ(wheel.suspensionAnimator.objectTraces.count(), 1u);
        EXPECT_EQ(wheel.suspensionAnimator.objectTraces[0].target, &wheelObject->child_field[0]);
        // The OBJ text rounds the rims to four decimals.
        EXPECT_NEAR(wheel.radius, 0.35, 1e-4);
        EXPECT_NEAR(wheel.contraction[1], std::string(name) == "left" ? 0.3 : 0.175, 1e-4);
    }
    EXPECT_NE(std::string(saved.xml.c_str()).find("<top_speed value=\"30\"/>"), std::string::npos)
        << saved.xml.c_str();
    ASSERT_EQ(saved.animator_field.count(), 2u);
    ASSERT_EQ(saved.animator_field[1].objectTraces.count(), 1u);
    EXPECT_EQ(saved.animator_field[1].objectTraces[0].steps.count(), 1u);
    const CGS::TextureA* body = nullptr;
    const CGS::TextureA* cube = nullptr;
    for (const CGS::TextureA& texture : saved.localTextures.textures)
        (name64ToString(texture.name) == "cube" ? cube : body) = &texture;
    ASSERT_NE(body, nullptr);
    ASSERT_NE(cube, nullptr);
    EXPECT_EQ(cube->faces.count(), 6u);
    ASSERT_EQ(body->faces.count(), 1u);
    EXPECT_EQ(body->faces[0][4], 6);
    EXPECT_EQ(body->faces[0][5], 6);
    GenericImage exported;
    ASSERT_NO_THROW(ImageFormat::loadFile((folder / "face.png").c_str(), exported));
    EXPECT_EQ(exported.width(), 64u);
    EXPECT_NE(read(folder / "values.xml").find("<top_speed value=\"30\" />"), std::string::npos)
        << read(folder / "values.xml");

    GenericImage picture;
    ASSERT_NO_THROW(ImageFormat::loadFile(shot.c_str(), picture));
    ASSERT_GT(picture.width(), 100u);
    // The textured body and the wheels' translucent green.
    bool blue = false, green = false;
    for (unsigned y = 0; y < picture.height(); ++y)
        for (unsigned x = 0; x < picture.width(); ++x) {
            const unsigned char* p =
                picture.data() + (std::size_t(y) * picture.width() + x) * picture.channels();
            blue = blue || (p[2] > p[0] + 60 && p[2] > p[1] + 30);
            green = green || (p[1] > p[0] + 30 && p[1] > p[2] + 30);
        }
    EXPECT_TRUE(blue);
    EXPECT_TRUE(green);
}

// An edited trailer, then, in a process whose memory is limited: a geometry whose textures cannot be
// decoded and one whose texture decodes but OpenGL runs out of memory making it are each unloaded at
// their load with one line saying what failed. A copy of the trailer, loaded before, given a cube map
// whose faces cannot be brought to one size (made when its scene is embedded again after the edit)
// stays, drawn without the cube, with one line naming it, and saves it. A map that places the first
// geometry and a map that only imports it (its icon shows it) stay, each with one line about its
// import; and the trailer is drawn and saved after them as edited.
TEST_F(StartupTest, TexturesThatCannotBeMadeUnloadTheirLoadOrAreLeftOutOfTheDrawing)
{
    MemoryTesting::writeTrailerWithFace(folder / "samples/trailer.cgs", folder / "huge.cgs",
                                        MemoryTesting::hugeFace());
    MemoryTesting::writeTrailerWithFace(folder / "samples/trailer.cgs", folder / "gl.cgs",
                                        MemoryTesting::faceOpenGLCannotMake());
    fs::copy_file(folder / "samples/trailer.cgs", folder / "cubed.cgs");
    // Two faces of one row and one column of 16384 pixels: brought to one size, each is 768 MiB.
    for (const char* sign : {"Vec::positive_", "Vec::negative_"})
        for (const char* axis : {"x", "y", "z"}) {
            const bool wide = std::string(sign) == "Vec::positive_" && axis[0] == 'x';
            const bool tall = std::string(sign) == "Vec::negative_" && axis[0] == 'x';
            GenericImage face(wide ? 16384 : 1, tall ? 16384 : 1, 3);
            std::fill(face.data(), face.data() + std::size_t(face.width()) * face.height() * 3,
                      static_cast<unsigned char>(90));
            ImageFormats::png().saveToFile(face,
                                           (folder / (std::string("face") + sign + axis + ".png")).c_str());
        }
    const std::string import = "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<map>\n<info/>\n<data>\n"
                               "<import name=\"huge\" src=\"huge.cgs\" />\n</data>\n";
    write("placed.map",
          import + "<geometries>\n<geometry type=\"Physical\" src=\"huge\" name=\"placed\" "
                   "position=\"0,0,0\" x_align=\"1,0,0\" y_align=\"0,1,0\" spawn_count=\"1\" "
                   "appear_after_seconds=\"0\" respawn_after_seconds=\"1\" />\n</geometries>\n</map>\n");
    write("listed.map", import + "</map>\n");
    write("first.script", "/load samples/trailer.cgs\n/trailer/classdef/top_speed = 30\n/load cubed.cgs\n");
    write("second.script", "/load huge.cgs\n/load gl.cgs\n/cubed/materials/planks/addCube face.png\n"
                           "/load placed.map\n/load listed.map\n");
    const pid_t child = startLimitable({"first.script"});
    ASSERT_TRUE(waitFor("Script execution finished\n"));
    // The address space may grow by 512 MB past what the editor holds with the two trailers shown.
    AppTesting::limitAddressSpace(child, 512ull << 20);
    const std::string huge = fs::canonical(folder / "huge.cgs").string();
    // In the order they come: each load is refused before the script's next line runs, and the maps'
    // imports are made as the maps are first drawn, once the script is done.
    const std::string lines[] = {"'huge' unloaded: out of memory while making its texture 'trailer_'\n",
                                 "'gl' unloaded: out of memory while making its texture 'trailer_'\n",
                                 "'cubed' is drawn without its texture 'cube': out of memory\n",
                                 "Import 'huge' of '" + huge +
                                     "' in 'placed' is not drawn: out of memory while making its texture "
                                     "'trailer_'\n",
                                 "Import 'huge' of '" + huge +
                                     "' in 'listed' is not drawn: out of memory while making its texture "
                                     "'trailer_'\n"};
    // Each face that is too large is decoded until memory runs out: without AddressSanitizer, whose
    // allocator refuses a large block at once, hundreds of megabytes each time. The script's steps are
    // waited for one by one, each by what it prints, so that a loaded machine only makes them slower.
    const std::size_t mark = outputMark();
    enter("/load second.script");
    for (const char* step : {"/gl.cgs'\n", "/placed.map'\n", "/listed.map'\n", "Script execution finished\n"})
        ASSERT_TRUE(waitFor(step, mark)) << step;
    for (const std::string& line : lines)
        ASSERT_TRUE(waitFor(line, mark)) << line;
    ASSERT_TRUE(waitUntilHandled());
    // The trailer's window, uncovered where the others were, is drawn again; so are the maps.
    EXPECT_GT(screenshotColours(geometryOf("trailer"), "trailer_after_unloads.png"), 20);
    EXPECT_GT(screenshotColours(geometryOf("placed"), "placed_without_memory.png"), 20);
    EXPECT_GT(screenshotColours(geometryOf("cubed"), "cubed_without_its_cube.png"), 20);
    ASSERT_TRUE(typeAndWaitFor("/cubed/saveAs cubed_saved", "cubed_saved.cgs"));
    ASSERT_TRUE(typeAndWaitFor("/trailer/saveAs saved", "This geometry is now"));
    ASSERT_TRUE(typeAndWaitFor("/placed/saveAs placed_saved", "placed_saved.map"));
    type("quit");
    EXPECT_EQ(finish(child), 0);

    const std::string text = read(folder / "out.txt");
    for (const std::string& line : lines)
        EXPECT_EQ(text.find(line), text.rfind(line)) << line;
    for (const char* unwanted : {"bad_alloc", "OpenGL reports", "Data embedded into scenery in",
                                 "'placed' unloaded", "'listed' unloaded"})
        EXPECT_EQ(text.find(unwanted, text.find("huge.cgs")), std::string::npos) << unwanted << "\n" << text;
    CGS::Geometry<CGS::StdDef> saved;
    ASSERT_TRUE(saved.loadFromFile((folder / "saved.cgs").c_str()));
    EXPECT_NE(std::string(saved.xml.c_str()).find("<top_speed value=\"30\"/>"), std::string::npos)
        << saved.xml.c_str();
    CGS::Geometry<CGS::StdDef> cubed;
    ASSERT_TRUE(cubed.loadFromFile((folder / "cubed_saved.cgs").c_str()));
    const auto cube =
        std::find_if(cubed.localTextures.textures.begin(), cubed.localTextures.textures.end(),
                     [](const CGS::TextureA& texture) { return name64ToString(texture.name) == "cube"; });
    ASSERT_NE(cube, cubed.localTextures.textures.end());
    EXPECT_EQ(cube->faces.count(), 6u);
    const std::string placed = read(folder / "placed_saved.map");
    for (const char* kept : {"<import name=\"huge\" src=\"huge.cgs\" />", "src=\"huge\" name=\"placed\""})
        EXPECT_NE(placed.find(kept), std::string::npos) << kept << "\n" << placed;
}

} // namespace
