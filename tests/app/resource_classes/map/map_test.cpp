// Maps headless, with the fake backend: the class, the document's reset and console tree, the map
// file read and written, imports of CGS files and graph meshes, the export with its safety rules, and
// the components' own rules (outlines, drags, volume rays, erase).
#include "app/editor.h"
#include "app/resource_classes/map/imports.h"
#include "app/resource_classes/map/map_class.h"
#include "app/resource_classes/map/map_support.h"
#include "app/stray_animators.h"
#include "geometry/cgs_file.h"
#include "geometry/graph_mesh/graph_mesh_test_support.h"
#include "string/name64.h"
#include "string/quoted_bytes.h"
#include "support/failing_bzip2.h"
#include "support/save_targets.h"

#include <bzlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <limits>

namespace {

using MapTesting::readAll;

using App::MapFile;
using Lines = std::vector<std::string>;
namespace MC = App::MapComponents;

// A map with every kind of component; its "data" section names files the tests write beside it.
const char* const sampleMap = R"(<?xml version="1.0" encoding="UTF-8" ?>
<map>
  <info>
    <identity>Circuits/Sample</identity>
    <artist>tester</artist>
    <abstract>A sample &amp; more</abstract>
    <history>
      <entry user="ann" software="VestrelEdit" version="1.0" date="2009 May 03" time="12:00">first</entry>
      <entry user="bob" software="VestrelEdit" version="1.1" date="2009 May 03" time="12:00">same time</entry>
      <entry user="cid" software="x" version="2" date="a/b" time="..">awkward</entry>
      <entry user="dan" software="x" version="2" date="" time="">empty</entry>
    </history>
  </info>
  <environment cube="sky:clouds/day" color="0.5,0.25,1" gravity="0,-9.81,0" atmosphere_density="1.2">
    <light name="sun" type="direct" color="1,0.9,0.8" spot_cutoff="30" attenuation="1,0.5,0.25" spot_exponent="7" position="10,20,30" direction="0,-1,0" y_align="0,0,1"/>
    <gravity_center name="core" position="0,-100,0" mass="5000"/>
    <light name="lamp" type="spot" position="1,2,3" direction="1,0,0" y_align="0,1,0"/>
  </environment>
  <data>
    <import name="tree" src="imports/tree.cgs"/>
    <import name="road" src="imports/road.gra"/>
  </data>
  <geometries>
    <geometry type="Item" src="tree" name="oak" position="5,0,5" x_align="1,0,0" y_align="0,1,0" spawn_count="2" appear_after_seconds="1.5" respawn_after_seconds="3">
      <effect type="Score" name="points" strength="10"/>
    </geometry>
    <geometry type="Holographic" src="road_split" name="bend" position="0,0,0"/>
    <geometry type="Physical" src="missing.cgs" name="ghost" position="1,1,1"/>
  </geometries>
  <tracks>
    <track name="main" loop="true">
      <start_positions>
        <location name="pole" position="0,0,-5" direction="0,0,1" y_align="0,1,0" order="1"/>
        <location name="second" position="2,0,-7" direction="0,0,1" y_align="0,1,0" order="2"/>
      </start_positions>
      <checkpoints>
        <shape type="ellipse" radius0="2" radius1="1" name="gate" position="0,0,10" x_align="1,0,0" y_align="0,1,0" order="1"/>
        <shape type="RECTANGLE" width="4" height="3" name="box" position="0,0,20" order="2"/>
        <shape type="polygon" name="poly" position="0,0,30" order="3">
          <vertex position="0,0"/>
          <vertex position="2,0"/>
          <vertex position="1,2"/>
        </shape>
      </checkpoints>
    </track>
  </tracks>
  <xtracks>
    <track name="road0"><nodes><node id="0" position="0,0,0"/></nodes></track>
  </xtracks>
  <effects>
    <volume radius="2" height="3" type="cylinder" name="pit" position="0,0,0" direction="1,0,0" y_align="0,1,0" order="0">
      <effect type="repair" strength="0.5"/>
      <effect type="DAMAGE" name="burn"/>
    </volume>
    <volume name="ball" type="Sphere"/>
  </effects>
</map>
)";

// A curved road cross-section, generated in all three variants.
void writeRoad(const std::filesystem::path& file)
{
    Graph graph;
    // Five nodes run from x 6 to x -6 with the middle one highest, joined in a chain by four
    // edges. The edge between nodes 0 and 1 has to stay first: the test that repeats the first
    // edge of this file expects a line naming those two nodes.
    GraphMeshTestSupport::makeGraph(graph, {{6, -0.5f}, {3, 0.4f}, {0, 0.6f}, {-3, 0.4f}, {-6, -0.5f}},
                                    {{0, 1, 1, 1}, {1, 2, 1, 1}, {2, 3, 1, 1}, {3, 4, 1, 1}});
    GraphMesh mesh;
    GraphMeshTestSupport::makeMesh(mesh, graph, {{{-1, 0}, {0, 1}}, {{0, 0.2f}, {1, 1}}, {{1, 0}, {1, 0}}});
    // The result is XML text, which the tests use in three ways: they import it, they edit it as a
    // string, and they pass it off as a map, where its root element 'mesh' must be named in the
    // refusal.
    mesh.writeXML(file.string().c_str());
}

// A small geometry: the plain variant of a straight graph mesh, saved as a CGS file (its folder made).
void writeTree(const std::filesystem::path& file)
{
    // Callers pass folders that do not exist yet, such as "picked", "split", "lanes" and "gone",
    // so the parent is made first. A test that later copies another file into the same folder
    // relies on this having happened.
    std::filesystem::create_directories(file.parent_path());
    Graph graph;
    // Two nodes, at x 0.5 and -0.5, and a single edge between them are the whole cross-section,
    // which keeps the file small enough for the tests to write it repeatedly.
    GraphMeshTestSupport::makeGraph(graph, {{0.5f, 0}, {-0.5f, 0}}, {{0, 1, 0, 0}});
    GraphMesh mesh;
    GraphMeshTestSupport::makeMesh(mesh, graph);
    CGS::Geometry<CGS::StdDef> geometry;
    GraphMesh::createGeometry(geometry, mesh, 0.5f, 8, 4, 0, charsToName64("GraphTex"),
                              charsToName64("GraphNrm"));
    // A fatal assertion in a helper returns from the helper alone. A write that fails here is
    // recorded as a failure, but the calling test goes on and will usually report the file as not
    // found as well.
    ASSERT_TRUE(geometry.saveToFile(file.string().c_str()));
}

// A file of the data folder's samples.
std::filesystem::path sample(const char* name)
{
    // The path leads into the shared data folder, not into the test's own. Tests read from it or
    // copy out of it; a test that saves works on its copy, so that the data stays the same for the
    // next one.
    return std::filesystem::path(VESTREL_DATA) / "samples" / name;
}

// Fixture of the tests below. Before a test starts, "imports/tree.cgs" and "imports/road.gra"
// exist and the shell is set up with fresh map settings, so a test may change the export folder or
// the run command without putting them back. Expected lines write the test folder as '<dir>'. A
// call of printed() whose result is unused drops the lines so far, so that the next comparison
// sees just what follows it.
class MapTest : public MapTesting::MapShellTest
{
protected:
    void SetUp() override
    {
        // The base set-up comes first because it makes the "imports" folder, registers the map
        // class and resets its settings; the files and the trial build below depend on that.
        MapShellTest::SetUp();
        // Standard output is captured around the preparation and thrown away. GoogleTest allows
        // one capture at a time, so this call and GetCapturedStdout() must stay paired, also when
        // steps are added between them.
        testing::internal::CaptureStdout();
        writeTree(folder / "imports" / "tree.cgs");
        writeRoad(folder / "imports" / "road.gra");
        // The track textures are tried once per process, with their warnings: here, so that every
        // test sees the same lines whichever of them runs first.
        GraphMesh mesh;
        mesh.readXML((folder / "imports" / "road.gra").string().c_str(), true);
        CGS::Tile tile;
        App::buildGraphMeshGeometry(mesh, tile, 0, "");
        // The capture ends before printed() is called, and both results are dropped: a test begins
        // with no lines of the preparation left over that could upset an exact comparison.
        testing::internal::GetCapturedStdout();
        printed();
    }

    // Loads the file through the shell and returns its map.
    MapFile* loadMap(const std::string& path)
    {
        // The map is looked up by the file's base name after the load, so a refused file gives
        // null. It also means that the name has to be free: beside a loaded document of the same
        // name the new map takes a suffix, and this lookup would not find it. Tests therefore
        // unload a map before they load another of its name.
        App::loadResource(path.c_str());
        return map(App::baseNameOf(path.c_str()).c_str());
    }
    // The sample circuit copied alone into the folder "alone", where none of its files are, and loaded.
    MapFile* loadCircuitAlone()
    {
        // copy_file() without options throws when the target exists, so a test can call this once.
        // The folder's name is part of what the tests expect, as in "../../alone/buggy.cgs".
        std::filesystem::create_directories(folder / "alone");
        std::filesystem::copy_file(sample("circuit.map"), folder / "alone" / "circuit.map");
        return loadMap((folder / "alone" / "circuit.map").string());
    }
    // Makes a map through the class itself, without the menu. The tests that use it call the map's
    // methods directly; those that reach a map through console paths use createMapFromMenu() or
    // loadMap() instead.
    MapFile* newMap()
    {
        App::Resource* resource = App::mapClass().create("");
        // Ownership is taken before the cast, so the resource is released even if it turned out to
        // be something other than a map and the cast gave null.
        resources.emplace_back(resource);
        return dynamic_cast<MapFile*>(resource);
    }
    bool has(const Lines& lines, const std::string& wanted)
    {
        // The whole line has to match, with its quotes and punctuation; a part of a line is not
        // found. Tests that look for a part use find() or rfind() on the line themselves.
        return std::find(lines.begin(), lines.end(), wanted) != lines.end();
    }

    // Owns what the tests create without the shell. The entries go when the fixture object is
    // destroyed, which GoogleTest does after TearDown(), so they outlive the test body and its
    // local variables.
    std::vector<std::unique_ptr<App::Resource>> resources;
};

// ---- the class ---------------------------------------------------------------------------------------

TEST_F(MapTest, NewMapsAreNamedInTurnAndHoldOneOmniLight)
{
    createMapFromMenu();
    // The second call asks for the same name while the first map is still loaded. It gets the
    // plain name with 0 appended, "new_map0", and not 1.
    createMapFromMenu();
    MapFile* first = map("new_map");
    MapFile* second = map("new_map0");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    ASSERT_EQ(first->environment.lights.size(), 1u);
    const MC::Light& light = *first->environment.lights[0];
    // The number is the type's place in the light kinds as these tests meet them: 1 is "direct", 2
    // is "omni" and 3 is what assigning "SPOT" gives. The caption has to follow the number.
    EXPECT_EQ(light.type, 2);
    EXPECT_EQ(std::string(light.caption.c_str()), "type omni");
    EXPECT_EQ(light.position[0], 20);
    EXPECT_EQ(light.position[1], 20);
    EXPECT_EQ(light.position[2], 20);
    // The entity list holds what the view can pick. One light and nothing else makes the count 1,
    // which also shows that the new document starts without leftovers from a reset.
    EXPECT_EQ(first->entities.count(), 1u);
    EXPECT_TRUE(first->tracks.empty() && first->geometries.empty() && first->volumes.empty() &&
                first->environment.gravityCenters.empty());
    EXPECT_EQ(std::string(first->info.identity.c_str()), "Common/New");
    EXPECT_EQ(first->environment.atmosphereDensity, 1);
    // The folders must exist although the lists behind them are empty. Components added later are
    // registered beneath these paths.
    for (const char* path :
         {"/new_map/env/lights", "/new_map/env/gravity_centers", "/new_map/geometries", "/new_map/tracks",
          "/new_map/xtracks", "/new_map/effects", "/new_map/info/history"})
        EXPECT_NE(CLI::interpretor().lookupFolder(path), nullptr) << path;
}

TEST_F(MapTest, ArtistIsTheFirstUserVariableSet)
{
    // A null stands for a variable that is not set at all, an empty string for one that is set to
    // nothing. The two lead to different artists, so the table must not mix them up.
    struct Case
    {
        const char *user, *logname, *username, *artist;
    };
    // The variables are tried in the order USER, LOGNAME, USERNAME. In the last row USER is set
    // but empty: it still counts as found, so the artist is "" and not "l". With none set the
    // artist is "unknown".
    const Case cases[] = {
        {"u", "l", "n", "u"},         {nullptr, "l", "n", "l"},
        {nullptr, nullptr, "n", "n"}, {nullptr, nullptr, nullptr, "unknown"},
        {"", "l", nullptr, ""},
    };
    const char* names[] = {"USER", "LOGNAME", "USERNAME"};
    std::string saved[3];
    // The saved text alone cannot tell an unset variable from an empty one. This flag keeps the
    // difference, so that the loop at the end can unset what was not there before.
    bool wasSet[3];
    for (unsigned i = 0; i < 3; ++i) {
        const char* value = std::getenv(names[i]);
        wasSet[i] = value != nullptr;
        saved[i] = value ? value : "";
    }
    for (const Case& c : cases) {
        const char* values[] = {c.user, c.logname, c.username};
        for (unsigned i = 0; i < 3; ++i)
            values[i] ? ::setenv(names[i], values[i], 1) : ::unsetenv(names[i]);
        // A new map is made per row because the artist is taken when the map is created. The check
        // is not a fatal one: an ASSERT would leave the test here and skip the loop below that
        // restores the environment for the rest of the process.
        EXPECT_EQ(std::string(newMap()->info.artist.c_str()), c.artist);
    }
    for (unsigned i = 0; i < 3; ++i)
        wasSet[i] ? ::setenv(names[i], saved[i].c_str(), 1) : ::unsetenv(names[i]);
}

TEST_F(MapTest, CreateRefusesWhatIsNoReadableMap)
{
    // The content is a valid map, so the extension can be the sole reason for the refusal. Since
    // "map.xml" is accepted elsewhere in these tests, the row shows that the extension is compared
    // with its case.
    write("x.XML", sampleMap);
    write("abc", "");
    write("damaged.map", "<map><info>");
    write("empty.map", "");
    // A folder and a named pipe get the right extension, so the check has to look at the kind of
    // file. Opening a pipe for reading waits for a writer, and there is none here: without the
    // refusal the test would hang instead of failing.
    std::filesystem::create_directories(folder / "folder.map");
    ::mkfifo((folder / "pipe.map").c_str(), 0600);
    struct Case
    {
        const char* path;
        const char* error;
    };
    const Case cases[] = {
        {"x.XML", "Extension not supported"},
        {"abc", "Extension not supported"},
        {"missing.map", "Unable to load 'missing.map'"},
        {"folder.map", "Unable to load 'folder.map'"},
        {"pipe.map", "Unable to load 'pipe.map'"},
        {"damaged.map", "Unable to load 'damaged.map'"},
    };
    for (const Case& c : cases) {
        // The class keeps its last error. Clearing it first prevents a text left by the previous
        // row from passing for this one's, which matters because several rows expect the same
        // wording.
        App::mapClass().error = "";
        EXPECT_EQ(App::mapClass().create(c.path), nullptr) << c.path;
        EXPECT_EQ(std::string(App::mapClass().error.c_str()), c.error) << c.path;
    }
    // An empty document is a map without info: the warning, and a map.
    printed();
    App::Resource* empty = App::mapClass().create((folder / "empty.map").string().c_str());
    resources.emplace_back(empty);
    EXPECT_NE(empty, nullptr);
}

// A file that is no map is refused with a line naming it and the root found (or the reader's fault),
// and registers nothing, so no save can put an empty map in its place; a file without any element is
// an empty map.
TEST_F(MapTest, FilesThatAreNoMapAreRefusedAndStayAsTheyWere)
{
    struct Case
    {
        const char* name;
        // A std::string rather than a char pointer, since one of the contents has zero bytes in it
        // and needs its length kept.
        std::string text;
        const char* reason; // null: loads as an empty map
    };
    // The rows cover three outcomes: a well-formed document with another root, which is named;
    // content the reader gives up on, whose fault is quoted; and content without an element. The
    // last splits again: stray text or bytes are refused, while nothing but blanks, a declaration
    // or a comment loads as an empty map. The binary row passes the length 9 explicitly, because
    // its first byte is zero and a plain literal would end there.
    const Case cases[] = {
        {"road.map", readAll(folder / "imports" / "road.gra"), "its root element is 'mesh'"},
        {"page.map", "<html><head><title>Map</title></head><body><p>map</p></body></html>\n",
         "its root element is 'html'"},
        {"doctype.map", "<!DOCTYPE html>\n<html><body>map</body></html>\n",
         "Except/IO/DriveAccess/FileFormatFault: XML: Cannot find assignment operator '=' for attribute "
         "'html'"},
        {"classes.xml", "<?xml version=\"1.0\" ?>\n<classdef><class name=\"car\"/></classdef>\n",
         "its root element is 'classdef'"},
        {"notes.map", "milk, bread\r\nmap of the park\r\n", "it holds no XML element"},
        {"binary.map", std::string("\0RIFF\x10\0\0\0", 9), "it holds no XML element"},
        {"unclosed.map", "<map><info>",
         "Except/IO/DriveAccess/FileFormatFault: XML: Did not return to root level at end of file"},
        {"blank.map", " \r\n\t\r\n", nullptr},
        {"declared.map", "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\r\n<!-- no map yet -->\r\n", nullptr},
    };
    for (const Case& c : cases) {
        const std::string path = write(c.name, c.text);
        printed();
        App::loadResource(path.c_str());
        const Lines lines = printed();
        // The map would be registered under this name, so looking it up shows whether the load
        // left anything behind.
        const std::string base = App::baseNameOf(c.name).c_str();
        if (!c.reason) {
            EXPECT_NE(map(base.c_str()), nullptr) << c.name;
            EXPECT_TRUE(has(lines, "warning: XML@map/info not found")) << c.name;
            continue;
        }
        EXPECT_EQ(map(base.c_str()), nullptr) << c.name;
        // The comparison covers the complete output: the file being processed, the reason, and the
        // shell's own failure line. An additional warning, for instance about a part that was
        // reset on the way, would fail the test.
        EXPECT_EQ(lines,
                  (Lines{"Now processing input '<dir>/" + std::string(c.name) + "'",
                         "Unable to read '<dir>/" + std::string(c.name) + "' as a map: " + c.reason,
                         "Failed to load resource: 'Unable to load '<dir>/" + std::string(c.name) + "''"}))
            << c.name;
        // The file is read back and compared byte for byte, since a refused load must not have
        // touched it.
        EXPECT_EQ(readAll(path), c.text) << c.name;
    }
}

TEST_F(MapTest, MapBesideADocumentOfItsNameTakesASuffix)
{
    write("track.tst");
    write("track.map", sampleMap);
    // The order of the two loads matters: the other document takes the name "track" first, and the
    // map loaded after it must step aside as "track0".
    App::loadResource("track.tst");
    App::loadResource("track.map");
    EXPECT_NE(map("track0"), nullptr);
}

// A map whose window the window system refuses is unloaded at its load, and stays without it at a show.
TEST_F(MapTest, AWindowThatCannotBeOpenedIsNamedWithItsReason)
{
    expectRefusedWindowsNamed(write("sample.map", sampleMap), "sample");
}

// ---- the file ----------------------------------------------------------------------------------------

TEST_F(MapTest, SampleReadsEveryElement)
{
    write("sample.map", sampleMap);
    MapFile* sample = loadMap((folder / "sample.map").string());
    ASSERT_NE(sample, nullptr);
    const Lines lines = printed();
    // The object 'ghost' names no import of the data section, so its source is tried as a file
    // too. That gives two lines, one for the file not located and one for the object left without
    // an import.
    EXPECT_TRUE(has(lines, "Error: Unable to locate 'missing.cgs'"));
    EXPECT_TRUE(has(lines, "warning: unable to find import 'missing.cgs' as requested by object 'ghost'"));
    EXPECT_EQ(std::string(sample->info.abstract.c_str()), "A sample & more");
    // The four history entries are kept although two share their date and time, one has characters
    // that do not suit a folder name and one is empty. Only their console names are adapted, not
    // the entries.
    ASSERT_EQ(sample->info.history.size(), 4u);
    // The cube attribute is split at the colon: "sky:clouds/day" gives the archive "sky" and the
    // path "clouds/day" within it.
    EXPECT_EQ(std::string(sample->environment.cubeArchive.c_str()), "sky");
    EXPECT_EQ(std::string(sample->environment.cubePath.c_str()), "clouds/day");
    EXPECT_FLOAT_EQ(sample->environment.globalGravity[1], -9.81f);
    ASSERT_EQ(sample->environment.lights.size(), 2u);
    const MC::Light& sun = *sample->environment.lights[0];
    EXPECT_EQ(sun.type, 1);
    EXPECT_EQ(std::string(sun.caption.c_str()), "type direct");
    EXPECT_FLOAT_EQ(sun.linearAttenuation, 0.5f);
    EXPECT_EQ(sun.spotExponent, 7);
    // The control point lies along the light's direction. From the position (10,20,30) and the
    // direction (0,-1,0) its y is 17, that is three units below the light's 20.
    EXPECT_FLOAT_EQ(sun.xControl[1], 17);
    EXPECT_EQ(sample->environment.gravityCenters[0]->mass, 5000);
    // The file lists two imports but the map holds four: 'tree' is one, and the graph mesh 'road'
    // becomes three, 'road', 'road_split' and 'road_ramp', in this order. The indexes used below
    // rest on it.
    ASSERT_EQ(sample->imports.size(), 4u);
    EXPECT_EQ(std::string(sample->imports[1]->name.c_str()), "road");
    EXPECT_EQ(std::string(sample->imports[2]->name.c_str()), "road_split");
    ASSERT_EQ(sample->geometries.size(), 3u);
    EXPECT_EQ(sample->geometries[0]->import, sample->imports[0]);
    EXPECT_EQ(std::string(sample->geometries[0]->caption.c_str()), "Item:tree");
    EXPECT_EQ(sample->geometries[1]->import, sample->imports[2]);
    // An object whose source was not found stays in the map with a null import, so code that walks
    // the geometries has to allow for that.
    EXPECT_EQ(sample->geometries[2]->import, nullptr);
    // The use count is the number of objects that hold the import. 'oak' uses the tree, so its
    // count is 1; nothing uses the ramp variant, so it stays 0 and an export leaves it out.
    EXPECT_EQ(sample->imports[0]->useCount, 1u);
    EXPECT_EQ(sample->imports[3]->useCount, 0u);
    const MC::Track& track = *sample->tracks[0];
    EXPECT_TRUE(track.loop);
    ASSERT_EQ(track.checkpoints.size(), 3u);
    // An ellipse is written with radii but stored with its full size: radius0 2 becomes width 4
    // and radius1 1 becomes height 2.
    EXPECT_EQ(track.checkpoints[0]->width, 4);
    EXPECT_EQ(track.checkpoints[0]->height, 2);
    // The file spells this type "RECTANGLE". Shape types are read without regard to case, as the
    // effect type "DAMAGE" further down is.
    EXPECT_EQ(track.checkpoints[1]->type, 2);
    EXPECT_EQ(track.checkpoints[2]->outline.size(), 3u);
    // The track read from the file is also the active one, so a checkpoint or start position can
    // be created right after a load without choosing a track first.
    EXPECT_EQ(sample->activeTrack, &track);
    ASSERT_EQ(sample->volumes.size(), 2u);
    EXPECT_EQ(sample->volumes[0]->kind, 1);
    EXPECT_EQ(sample->volumes[0]->height, 3);
    EXPECT_EQ(sample->volumes[0]->effects[0]->type, 4);
    EXPECT_EQ(sample->volumes[0]->effects[1]->type, 5);
    // The effect had no name in the file and keeps the default. Names may therefore repeat or be
    // placeholders, and must not be taken for keys.
    EXPECT_EQ(std::string(sample->volumes[0]->effects[0]->name.c_str()), "map::effect");
    EXPECT_EQ(sample->volumes[1]->kind, 0);
    // No radius is given for this volume, so it has the default of 1.
    EXPECT_EQ(sample->volumes[1]->radius, 1);
    // Lights, gravity centres, objects, checkpoints then start positions, volumes, road-track nodes.
    std::vector<std::string> order;
    for (const App::BaseEntity* entity : sample->entities)
        order.push_back(entity->name.c_str());
    // The order goes by kind, not by place in the file: there 'core' stands between the two lights
    // and the start positions come before the checkpoints. The last entry takes its name from its
    // id, 0, as "node0".
    EXPECT_EQ(order, (Lines{"sun", "lamp", "core", "oak", "bend", "ghost", "gate", "box", "poly", "pole",
                            "second", "pit", "ball", "node0"}));
}

TEST_F(MapTest, SampleSavedLoadedAndSavedAgainIsByteIdentical)
{
    write("sample.map", sampleMap);
    MapFile* sample = loadMap((folder / "sample.map").string());
    ASSERT_NE(sample, nullptr);
    // The first save brings the text into the writer's own form, which differs from the
    // hand-written sample in spacing. Only from then on can two saves be compared byte for byte.
    App::executeLine("/sample/saveAs first");
    ASSERT_TRUE(std::filesystem::is_regular_file(folder / "first.map"));
    // saveAs changes the map's file but not its console name, so it is still addressed as /sample
    // here.
    App::executeLine("/sample/unload");
    // The copy is what gets loaded and saved over, while "first.map" stays untouched as the text
    // to compare with.
    std::filesystem::copy_file(folder / "first.map", folder / "second.map");
    MapFile* again = loadMap((folder / "second.map").string());
    ASSERT_NE(again, nullptr);
    printed();
    App::executeLine("/second/save");
    EXPECT_EQ(printed().back(), "Map successfully saved to '<dir>/second.map'.");
    const std::string first = readAll(folder / "first.map"), second = readAll(folder / "second.map");
    EXPECT_EQ(first, second);
    // Kept: history, the data section, variants by name, the unresolved object's text, road tracks.
    for (const char* part : {"<entry user=\"bob\"", "<import name=\"road\" src=\"imports/road.gra\" />",
                             "src=\"road_split\"", "src=\"missing.cgs\"", "<xtracks>", "<node id=\"0\""})
        EXPECT_NE(first.find(part), std::string::npos) << part;
    // The variants of a graph mesh share one source file, so the reference can be told apart only
    // by the variant's name. Had the path been written instead, the object would come back with
    // the plain road.
    EXPECT_EQ(again->geometries[1]->import, again->findImport("road_split"));
}

// Positions and directions with five fraction digits, and a direction that normalises to an
// irrational one, come back from each save as they were read, however often it is repeated.
TEST_F(MapTest, PositionsAndDirectionsKeepTheirTextFromSaveToSave)
{
    write("drift.map", R"(<?xml version="1.0" encoding="UTF-8" ?>
<map>
  <environment>
    <gravity_center name="core" position="3.03689,-0.70711,12.5" mass="1"/>
    <light name="lamp" type="spot" position="0.9,1e-05,-2.00001" direction="1,1,0" y_align="0,0.6,0.8"/>
  </environment>
</map>
)");
    // The first save sets the reference text. The position's 1e-05 appears there as 0.00001, and
    // the direction (1,1,0) is normalised to 0.70711 in both components, since one divided by the
    // root of two is 0.7071068. The vector (0,0.6,0.8) already has length 1, as 0.36 + 0.64 = 1,
    // and keeps its text.
    ASSERT_NE(loadMap((folder / "drift.map").string()), nullptr);
    App::executeLine("/drift/saveAs first");
    App::executeLine("/drift/unload");
    std::string previous = readAll(folder / "first.map");
    for (const char* part : {"position=\"3.03689,-0.70711,12.5\"", "position=\"0.9,0.00001,-2.00001\"",
                             "direction=\"0.70711,0.70711,0\"", "y_align=\"0,0.6,0.8\""})
        EXPECT_NE(previous.find(part), std::string::npos) << part << "\n" << previous;
    // A written direction is slightly off unit length: twice 0.70711 squared is about 1.000009.
    // Each load normalises it again and each save rounds it again, so an error could creep through
    // the last digit. Repeating the cycle shows that the text has settled.
    for (int cycle = 0; cycle < 3; ++cycle) {
        ASSERT_NE(loadMap((folder / "first.map").string()), nullptr);
        App::executeLine("/first/save");
        // The unload frees the name "first". Without it the next load would be given a suffix, and
        // loadMap() would return the map of the previous cycle.
        App::executeLine("/first/unload");
        const std::string saved = readAll(folder / "first.map");
        // Comparing with the cycle before, and not with the first text alone, points at the cycle
        // in which a change came in.
        EXPECT_EQ(saved, previous) << "cycle " << cycle;
        previous = saved;
    }
}

// A save that fails on a full disk reports the fault in a line of bounded length, however large the
// block the writer handed over.
TEST_F(MapTest, AFailedSaveQuotesTheStartOfWhatItWrote)
{
    // A thousand lights make the document far longer than the 400 bytes allowed for the message
    // below, so a fault that quoted the whole text would be noticed.
    MapFile* large = newMap();
    for (int i = 0; i < 1000; ++i)
        large->environment.lights.push_back(std::make_unique<MC::Light>(*large));
    printed();
    // On Linux /dev/full opens normally and fails writes with "No space left on device". The save
    // must return false rather than let the fault out to its caller.
    EXPECT_FALSE(large->writeXML("/dev/full"));
    // The quoted start of the document keeps its line breaks, which the console shows as lines; the
    // system's reason follows on a line of its own.
    std::string text;
    // The quoted text contains line breaks, so one message arrives as several lines. They are
    // joined again to measure the whole of it and to look at its end.
    for (const std::string& line : printed())
        text += line + "\n";
    EXPECT_LT(text.size(), 400u) << text.substr(0, 400);
    EXPECT_TRUE(text.ends_with("...' to file'\nNo space left on device\n")) << text.substr(0, 400);
}

// The sample of the data folder, beside the files it imports.
TEST_F(MapTest, CircuitSampleLoadsEveryPartAndSavesAsItWasRead)
{
    std::filesystem::create_directories(folder / "samples");
    for (const char* name : {"circuit.map", "buggy.cgs", "road.gra"})
        std::filesystem::copy_file(std::filesystem::path(VESTREL_DATA) / "samples" / name,
                                   folder / "samples" / name);
    MapFile* circuit = loadMap((folder / "samples" / "circuit.map").string());
    ASSERT_NE(circuit, nullptr);
    // The pattern leaves out the first letter so that it matches both "Error" and "error".
    for (const std::string& line : printed())
        EXPECT_EQ(line.find("rror"), std::string::npos) << line;
    EXPECT_EQ(circuit->environment.lights.size(), 2u);
    EXPECT_EQ(circuit->environment.gravityCenters.size(), 1u);
    ASSERT_EQ(circuit->imports.size(), 4u);
    MC::Import* buggy = circuit->findImport("buggy");
    ASSERT_NE(buggy, nullptr);
    // Both map objects of the sample, 'parked' and 'prize', use this import, hence 2. The four
    // imports above are the buggy and the three variants of the road.
    EXPECT_EQ(buggy->useCount, 2u);
    ASSERT_EQ(circuit->geometries.size(), 2u);
    EXPECT_EQ(circuit->geometries[1]->effects.size(), 1u);
    ASSERT_EQ(circuit->tracks.size(), 1u);
    EXPECT_EQ(circuit->tracks[0]->checkpoints.size(), 3u);
    EXPECT_EQ(circuit->tracks[0]->startPositions.size(), 2u);
    ASSERT_EQ(circuit->volumes.size(), 1u);
    EXPECT_EQ(circuit->volumes[0]->effects.size(), 2u);
    App::executeLine("/circuit/save");
    // The shipped sample is compared byte for byte with what the writer makes of it, so it has to
    // be kept in the writer's own form. After a change to the writer, or an edit of the sample by
    // hand, the two must be brought into line again.
    EXPECT_EQ(readAll(folder / "samples" / "circuit.map"),
              readAll(std::filesystem::path(VESTREL_DATA) / "samples" / "circuit.map"));
}

// ---- references the load could not resolve ----------------------------------------------------------

// The sample circuit opened where none of its files are: the save writes every reference the load could
// not resolve back in its place, and the map opened again beside its files has them all.
TEST_F(MapTest, CircuitWhereNothingResolvesIsSavedWithEveryReference)
{
    MapFile* circuit = loadCircuitAlone();
    ASSERT_NE(circuit, nullptr);
    const Lines lines = printed();
    for (const char* line : {"Error: Unable to locate 'buggy.cgs'", "Error: Unable to locate 'road.gra'",
                             "warning: unable to find import 'buggy' as requested by object 'prize'"})
        EXPECT_TRUE(has(lines, line)) << line;
    // One line after the load's errors.
    const auto kept = std::find(lines.begin(), lines.end(),
                                "7 unresolved references are kept and will be saved as they were read.");
    // The seven are the imports 'buggy' and 'road', the sources of the two objects 'parked' and
    // 'prize', the outbound stub of 'node2', and the tiles of two connections. The user is told
    // once with the total, after the separate errors.
    ASSERT_NE(kept, lines.end()) << ::testing::PrintToString(lines);
    // The search goes from the line after the total to the end: an error or warning printed there
    // would be read as something that is not covered by it.
    for (auto line = kept + 1; line != lines.end(); ++line)
        EXPECT_TRUE(line->find("rror") == std::string::npos && line->find("warning") == std::string::npos)
            << *line;
    // Kept references are not in the list of imports. Code that walks this list sees resolved ones
    // alone, and keptReferenceCount() is the way to learn of the others.
    EXPECT_TRUE(circuit->imports.empty());
    App::executeLine("/circuit/save");
    EXPECT_EQ(printed().back(), "Map successfully saved to '<dir>/alone/circuit.map'.");
    EXPECT_EQ(MapTesting::elementTree(folder / "alone" / "circuit.map"),
              MapTesting::elementTree(sample("circuit.map")));

    // The map is unloaded before the files are copied in and the map is opened again, so that what
    // is found next comes from the saved file and not from memory.
    App::executeLine("/circuit/unload");
    for (const char* name : {"buggy.cgs", "road.gra"})
        std::filesystem::copy_file(sample(name), folder / "alone" / name);
    circuit = loadMap((folder / "alone" / "circuit.map").string());
    ASSERT_NE(circuit, nullptr);
    for (const std::string& line : printed())
        EXPECT_TRUE(line.find("rror") == std::string::npos && line.find("unresolved") == std::string::npos)
            << line;
    MC::Import* buggy = circuit->findImport("buggy");
    MC::Import* road = circuit->findImport("road");
    ASSERT_TRUE(buggy && road && circuit->findImport("road_split"));
    for (const auto& geometry : circuit->geometries)
        EXPECT_EQ(geometry->import, buggy) << geometry->name.c_str();
    const App::XTrack::Track& track = *circuit->roadTracks.at(0);
    // The stub was written as "road.gra[Split]", a file with the variant in brackets, and has to
    // resolve to that variant's tile. The outbound side is connector 1 of the node.
    EXPECT_EQ(track.findNode(2)->connector[1].stub, &circuit->findImport("road_split")->tile);
    for (const App::XTrack::Connection* connection : track.connections) {
        // Both connections must point at the tile of the one import in the map. The bent geometry
        // is checked as well, because a tile that is assigned without it would leave the road
        // without its shape.
        EXPECT_EQ(connection->tile, &road->tile) << connection->name.c_str();
        EXPECT_NE(connection->bent, nullptr) << connection->name.c_str();
    }
    EXPECT_EQ(circuit->keptReferenceCount(), 0u);

    // A cleared object writes no source, whether it had its import or only kept its text.
    circuit->geometries[0]->drop(circuit->droppables.at(0));
    // The object is written into an element on its own, so that the attribute can be checked
    // without saving the whole map. The folder is what relative paths would be written against.
    XML::Node element;
    circuit->geometries[0]->writeTo(&element, folder / "alone");
    EXPECT_EQ(element.attribute("src"), nullptr);
    // Clearing the object gave back its use of the import: of the two users one is left. A count
    // that stayed at 2 would make an export write a file that nothing needs.
    EXPECT_EQ(buggy->useCount, 1u);
}

// A kept reference gives way to the user's edit of what holds it, and stays gone when the map is opened
// beside its files: the clear-assignment on a map object and on a connection, "<none>" for a stub, an
// erased object.
TEST_F(MapTest, KeptReferencesGiveWayToTheUsersEdits)
{
    MapFile* circuit = loadCircuitAlone();
    ASSERT_NE(circuit, nullptr);
    circuit->geometries[0]->drop(circuit->droppables.at(0));
    App::executeLine("/circuit/geometries/prize/delete");
    // assign() returns null when it refuses, so a non-null result is the sign that the console
    // accepted the value.
    ASSERT_NE(CLI::interpretor().assign("/circuit/xtracks/road/nodes/node2/outbound_stub", "<none>"),
              nullptr);
    App::XTrack::Connection& first = *circuit->roadTracks.at(0)->connections.at(0);
    first.drop(circuit->droppables.at(0));
    // Left: the two imports and the second connection's tile.
    EXPECT_EQ(circuit->keptReferenceCount(), 3u);
    App::executeLine("/circuit/save");
    App::executeLine("/circuit/unload");
    // With the files now present, a reference that had been written in spite of the edit would
    // resolve. That is what the null checks below would catch.
    for (const char* name : {"buggy.cgs", "road.gra"})
        std::filesystem::copy_file(sample(name), folder / "alone" / name);
    circuit = loadMap((folder / "alone" / "circuit.map").string());
    ASSERT_NE(circuit, nullptr);
    ASSERT_EQ(circuit->geometries.size(), 1u);
    // The import 'buggy' itself is found, as the next check shows, yet the object has none: its
    // source was cleared by the user and must not come back from the file.
    EXPECT_EQ(circuit->geometries[0]->import, nullptr);
    EXPECT_NE(circuit->findImport("buggy"), nullptr);
    const App::XTrack::Track& track = *circuit->roadTracks.at(0);
    EXPECT_EQ(track.findNode(2)->connector[1].stub, nullptr);
    EXPECT_EQ(track.connections.at(0)->tile, nullptr);
    ASSERT_NE(circuit->findImport("road"), nullptr);
    // The second connection was not edited, so its tile does resolve. It is the counterpart that
    // shows the references were dropped one by one and not together.
    EXPECT_EQ(track.connections.at(1)->tile, &circuit->findImport("road")->tile);
}

// Saved into another folder, a kept relative path still names its file; a kept import name stays.
TEST_F(MapTest, KeptPathsSavedIntoAnotherFolderNameTheSameFiles)
{
    // A save does not create folders; saving into one that is not there is refused. The target
    // folder is therefore made first.
    std::filesystem::create_directories(folder / "elsewhere" / "deep");
    MapFile* circuit = loadCircuitAlone();
    ASSERT_NE(circuit, nullptr);
    App::executeLine("/circuit/saveAs elsewhere/deep/moved");
    const std::string moved = readAll(folder / "elsewhere" / "deep" / "moved.map");
    // From elsewhere/deep two steps up lead to the test folder, so "buggy.cgs" beside the original
    // map becomes "../../alone/buggy.cgs". The bracketed variant stays attached to its path. The
    // object's src="buggy" is the name of an import, not a path, and must not be rewritten.
    for (const char* part : {"<import name=\"buggy\" src=\"../../alone/buggy.cgs\" />",
                             "<import name=\"road\" src=\"../../alone/road.gra\" />", "src=\"buggy\"",
                             "outbound=\"../../alone/road.gra[Split]\"", "tile=\"../../alone/road.gra\""})
        EXPECT_NE(moved.find(part), std::string::npos) << part << "\n" << moved;
    // Saved again where it now is, it stays as it is.
    App::executeLine("/circuit/save");
    // The kept paths now count from the new folder. If they were still taken as relative to the
    // old one, the second save would shift them again and the text would change.
    EXPECT_EQ(readAll(folder / "elsewhere" / "deep" / "moved.map"), moved);

    App::executeLine("/circuit/unload");
    for (const char* name : {"buggy.cgs", "road.gra"})
        std::filesystem::copy_file(sample(name), folder / "alone" / name);
    // The map is opened from its new place while the files lie beside the old one, so it is the
    // rewritten paths that have to lead to them.
    MapFile* again = loadMap((folder / "elsewhere" / "deep" / "moved.map").string());
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->keptReferenceCount(), 0u) << ::testing::PrintToString(printed());
    ASSERT_NE(again->findImport("buggy"), nullptr);
    EXPECT_EQ(again->geometries[0]->import, again->findImport("buggy"));
    EXPECT_NE(again->roadTracks.at(0)->findNode(2)->connector[1].stub, nullptr);
    EXPECT_NE(again->roadTracks.at(0)->connections.at(0)->tile, nullptr);
}

// The saved map's imports, "import <name> <src>", and its map objects, "geometry <name> <src>".
Lines savedSources(const std::filesystem::path& file)
{
    // The file is parsed anew, so the lists compared with this show what was written, in the order
    // of the document: the data section first, then the geometries. A section that is absent adds
    // no lines.
    XML::Container document;
    document.loadFromFile(file.string().c_str());
    Lines lines;
    for (const char* path : {"map/data", "map/geometries"})
        if (XML::Node* list = document.find(path))
            for (XML::Node& child : list->children) {
                // The strings are declared inside the loop, so a child without one of the
                // attributes cannot show the value of the child before it.
                StringTemplate<char> name, source;
                XML::query(&child, "name", name);
                XML::query(&child, "src", source);
                lines.push_back(std::string(child.name.c_str()) + " " + name.c_str() + " " + source.c_str());
            }
    return lines;
}

// The source file of each map object's import ("" for none).
Lines objectFiles(const MapFile& map)
{
    Lines files;
    // An object without an import adds an empty string instead of being skipped, so the positions
    // in the result match those of the geometries.
    for (const auto& geometry : map.geometries)
        files.push_back(geometry->import ? geometry->import->tile.source.c_str() : "");
    return files;
}

// A kept import holds its name: a file dropped that asks for it is named with the next free number, so
// the saved map names each import once, and opened beside the original files its objects use the file
// the user picked.
TEST_F(MapTest, AKeptImportHoldsItsNameAgainstANewImport)
{
    // The new file has the base name of the kept import but lies in another folder, so it asks for
    // a name that is already spoken for.
    writeTree(folder / "picked" / "buggy.cgs");
    MapFile* circuit = loadCircuitAlone();
    ASSERT_NE(circuit, nullptr);
    printed();
    StringArray files(1);
    files[0] = (folder / "picked" / "buggy.cgs").string().c_str();
    // The files go in the way a drop on the window brings them. The import is made without a
    // question about its name, so the map has to settle the clash by itself.
    circuit->onFileDrop(files);
    EXPECT_EQ(printed(), (Lines{"Imported CGS mesh '<dir>/picked/buggy.cgs'"}));
    ASSERT_EQ(circuit->imports.size(), 1u);
    MC::Import* picked = circuit->imports[0];
    // The kept 'buggy' is not in the list of imports, which holds one entry, and still blocks its
    // name. Were the new file called 'buggy' too, the saved map would hold two imports of one
    // name.
    EXPECT_EQ(std::string(picked->name.c_str()), "buggy0");
    for (const auto& geometry : circuit->geometries)
        geometry->drop(picked);
    // Both objects now have a real import in place of their kept text: seven less two is five. The
    // kept import 'buggy' is among the five, although no object asks for it any more.
    EXPECT_EQ(circuit->keptReferenceCount(), 5u);
    App::executeLine("/circuit/save");
    // The kept imports stand in their old order and the new one follows. Both objects are saved
    // with the name 'buggy0', so they do not fall back to the original file when that turns up
    // again.
    EXPECT_EQ(savedSources(folder / "alone" / "circuit.map"),
              (Lines{"import buggy buggy.cgs", "import road road.gra", "import buggy0 ../picked/buggy.cgs",
                     "geometry parked buggy0", "geometry prize buggy0"}));

    App::executeLine("/circuit/unload");
    for (const char* name : {"buggy.cgs", "road.gra"})
        std::filesystem::copy_file(sample(name), folder / "alone" / name);
    circuit = loadMap((folder / "alone" / "circuit.map").string());
    ASSERT_NE(circuit, nullptr);
    EXPECT_EQ(circuit->keptReferenceCount(), 0u) << ::testing::PrintToString(printed());
    const std::string pickedFile = std::filesystem::canonical(folder / "picked" / "buggy.cgs").string();
    // A list of two equal paths: both objects have to lead to the picked file, even though the
    // original buggy is now found as well.
    EXPECT_EQ(objectFiles(*circuit), Lines(2, pickedFile));
    ASSERT_NE(circuit->findImport("buggy"), nullptr);
    EXPECT_EQ(std::string(circuit->findImport("buggy")->tile.source.c_str()),
              std::filesystem::canonical(folder / "alone" / "buggy.cgs").string());
}

// A kept graph mesh holds the names of its three variants, and gives way to an import of its own file
// once the file is there: that import takes its names, and the saved map names it in the kept one's
// stead, so that the stubs and tiles which name the file find it under them.
TEST_F(MapTest, AKeptGraphMeshHoldsItsVariantsUntilItsFileIsImported)
{
    // This file's base name equals the name that the kept mesh 'road' needs for its ramp variant.
    // It tests that the derived names are held as well as the plain one.
    writeTree(folder / "split" / "road_ramp.cgs");
    MapFile* circuit = loadCircuitAlone();
    ASSERT_NE(circuit, nullptr);
    printed();
    // The name of the import made of the file, "" for none.
    const auto import = [circuit](const std::filesystem::path& file) {
        // An empty name lets the import be named after its file, and mode 0 asks for the plain
        // variant. The lambda holds a copy of the map's pointer, so it must not be used once the
        // map is unloaded further down.
        MC::Import* made = circuit->importReported(nullptr, 0, file.string().c_str(), "");
        return std::string(made ? made->name.c_str() : "");
    };
    // This road.gra lies in another folder than the kept one, so it is a different file and gets
    // the next number. Its variants take the number in the middle, as in "road0_ramp".
    EXPECT_EQ(import(folder / "imports" / "road.gra"), "road0");
    EXPECT_NE(circuit->findImport("road0_ramp"), nullptr);
    EXPECT_EQ(import(folder / "split" / "road_ramp.cgs"), "road_ramp0");
    // A copy of the kept one's file that does not read leaves it kept.
    write("alone/road.gra", "broken");
    EXPECT_EQ(import(folder / "alone" / "road.gra"), "");
    // The broken copy was found at the kept path, but nothing could be made of it. Had the kept
    // reference been dropped on the attempt, the next save would have lost it.
    EXPECT_EQ(circuit->keptReferenceCount(), 7u);
    // The broken file has to go first, because copy_file() does not overwrite.
    std::filesystem::remove(folder / "alone" / "road.gra");
    std::filesystem::copy_file(sample("road.gra"), folder / "alone" / "road.gra");
    printed();
    // The path is now that of the kept import, so the import may take the name 'road' that was
    // refused to the other files.
    EXPECT_EQ(import(folder / "alone" / "road.gra"), "road");
    EXPECT_EQ(printed(), (Lines{"Imported graph mesh '<dir>/alone/road.gra'"}));
    EXPECT_NE(circuit->findImport("road_ramp"), nullptr);
    // One less than seven: the import replaces the kept entry for 'road'. The stub and the two
    // tiles are still counted, along with the buggy and its two objects; they resolve at the next
    // load.
    EXPECT_EQ(circuit->keptReferenceCount(), 6u);
    App::executeLine("/circuit/save");
    // The file 'road.gra' appears once, at the place of the new import behind the others, and no
    // longer where the kept entry stood.
    EXPECT_EQ(savedSources(folder / "alone" / "circuit.map"),
              (Lines{"import buggy buggy.cgs", "import road0 ../imports/road.gra",
                     "import road_ramp0 ../split/road_ramp.cgs", "import road road.gra",
                     "geometry parked buggy", "geometry prize buggy"}));

    App::executeLine("/circuit/unload");
    circuit = loadMap((folder / "alone" / "circuit.map").string());
    ASSERT_NE(circuit, nullptr);
    // Left: the buggy's import and the two objects that name it.
    EXPECT_EQ(circuit->keptReferenceCount(), 3u);
    const std::string road = std::filesystem::canonical(folder / "alone" / "road.gra").string();
    const App::XTrack::Track& track = *circuit->roadTracks.at(0);
    ASSERT_NE(circuit->findImport("road_split"), nullptr);
    // Two graph meshes and a separate ramp are in the map now. Comparing the source file shows
    // that 'road_split' belongs to the road the stubs and tiles were written for.
    EXPECT_EQ(std::string(circuit->findImport("road_split")->tile.source.c_str()), road);
    EXPECT_EQ(track.findNode(2)->connector[1].stub, &circuit->findImport("road_split")->tile);
    // Both tiles found the import by its file, since they were written as a path and not as an
    // import name.
    for (const App::XTrack::Connection* connection : track.connections)
        EXPECT_EQ(connection->tile, &circuit->findImport("road")->tile) << connection->name.c_str();
}

// Imports read in turn take their names in turn, whether they resolve or are kept: a kept one holds the
// name a load beside its file would give it, and is saved under it, so that the saved map opens beside
// every file as the map it was read from does.
TEST_F(MapTest, ImportsOfOneNameAreNamedInTurnWhetherTheyResolveOrNot)
{
    const std::string text = R"(<map>
  <data>
    <import name="tree" src="gone/tree.cgs"/>
    <import name="tree" src="imports/tree.cgs"/>
    <import name="road" src="imports/road.gra"/>
    <import name="road" src="gone/road.gra"/>
  </data>
  <geometries>
    <geometry src="tree" name="oak"/>
    <geometry src="tree0" name="elm"/>
    <geometry src="road0_split" name="bend"/>
  </geometries>
</map>
)";
    write("read.map", text);
    MapFile* read = loadMap((folder / "read.map").string());
    ASSERT_NE(read, nullptr);
    // Four references are kept: the imports from "gone" for the tree and the road, and the objects
    // 'oak' and 'bend' that ask for them. 'elm' names 'tree0', the second tree, whose file exists.
    EXPECT_EQ(read->keptReferenceCount(), 4u) << ::testing::PrintToString(printed());
    App::executeLine("/read/saveAs saved");
    // The first 'tree' is kept and holds the name, so the second becomes 'tree0' although it is
    // the one that was found. For the roads it is the other way round: the found one is 'road' and
    // the kept one 'road0'. The saved names must agree with those the objects use.
    EXPECT_EQ(savedSources(folder / "saved.map"),
              (Lines{"import tree gone/tree.cgs", "import tree0 imports/tree.cgs",
                     "import road imports/road.gra", "import road0 gone/road.gra", "geometry oak tree",
                     "geometry elm tree0", "geometry bend road0_split"}));
    App::executeLine("/read/unload");

    // writeTree() makes the folder "gone", which the copy of the road needs, so it has to run
    // first.
    writeTree(folder / "gone" / "tree.cgs");
    std::filesystem::copy_file(sample("road.gra"), folder / "gone" / "road.gra");
    // The unedited text is loaded beside the saved map, so that both are judged by the same list:
    // 'oak' from the first tree, 'elm' from the second, and 'bend' from the second road.
    write("original.map", text);
    const Lines expected = {std::filesystem::canonical(folder / "gone" / "tree.cgs").string(),
                            std::filesystem::canonical(folder / "imports" / "tree.cgs").string(),
                            std::filesystem::canonical(folder / "gone" / "road.gra").string()};
    for (const char* name : {"original.map", "saved.map"}) {
        MapFile* map = loadMap((folder / name).string());
        ASSERT_NE(map, nullptr) << name;
        EXPECT_EQ(map->keptReferenceCount(), 0u) << name;
        EXPECT_EQ(objectFiles(*map), expected) << name;
    }
}

TEST_F(MapTest, ConsoleTreeShowsInfoHistoryAndComponents)
{
    write("sample.map", sampleMap);
    // The paths show how an entry's folder is named. Date and time are joined with '-' in place of
    // blanks, and a second entry of the same time gets a 0, hence "12:000". For the date "a/b" and
    // the time ".." the slash and both dots turn into '-', which together with the joining one
    // gives "a-b---". With neither date nor time the name is "entry".
    ASSERT_NE(loadMap((folder / "sample.map").string()), nullptr);
    CLI::Interpretor& cli = CLI::interpretor();
    for (const char* path :
         {"/sample/info/history/2009-May-03-12:00", "/sample/info/history/2009-May-03-12:000",
          "/sample/info/history/a-b---", "/sample/info/history/entry", "/sample/env/lights/sun",
          "/sample/env/lights/lamp", "/sample/env/gravity_centers/core", "/sample/geometries/oak",
          "/sample/tracks/main/checkpoints/gate", "/sample/tracks/main/start_positions/pole",
          "/sample/effects/pit/effects/burn", "/sample/xtracks"})
        EXPECT_NE(cli.lookupFolder(path), nullptr) << path;
    CLI::Variable* software = cli.lookupVariable("/sample/info/history/2009-May-03-12:00/software");
    ASSERT_NE(software, nullptr);
    // The variable is put together from two attributes, software and version. The quotes belong to
    // how a string variable prints itself.
    EXPECT_EQ(std::string(software->toString().c_str()), "'VestrelEdit v1.0'");
    // History can be looked at but not changed: a refused assignment gives null and a refused
    // unset gives false.
    EXPECT_EQ(cli.assign("/sample/info/history/2009-May-03-12:00/user", "eve"), nullptr);
    EXPECT_FALSE(cli.unset("/sample/info/history/2009-May-03-12:00/user"));
    ASSERT_NE(cli.assign("/sample/env/color", "1,0,0"), nullptr);
    // The value is checked in the map and not through the console, to show that the variable is
    // bound to the field itself.
    EXPECT_EQ(map("sample")->environment.color[0], 1);
    EXPECT_NE(cli.lookupVariable("/sample/env/lights/sun/spot_exponent"), nullptr);
    EXPECT_NE(cli.lookupCommand("/sample/saveTo"), nullptr);
}

TEST_F(MapTest, SaveAsNamesTargetsAndRefusesLoadedOnes)
{
    createMapFromMenu();
    MapFile* fresh = map("new_map");
    ASSERT_NE(fresh, nullptr);
    std::filesystem::create_directories(folder / "dir.map");
    printed();
    // The last printed line and the map's file name are checked after each command. The file name
    // is part of the row because a refused save must leave it as the row before had it.
    struct Case
    {
        const char* line;
        const char* last;
        const char* fileName;
    };
    // The rows form one sequence on the same map, so their order matters. "save" has no file until
    // a "saveAs" gives it one. The extension is added when it is not there and ".xml" is left as
    // it is. "sub/../bar.map" is resolved as text, since no "sub" exists. "bar" is then refused as
    // the target because it is loaded, and "dir" because a folder stands there.
    const Case cases[] = {
        {"/new_map/save", "Filename not specified. Please use 'saveAs <target>' instead.", ""},
        {"/new_map/saveAs", "Error: Target not specified.", ""},
        {"/new_map/saveAs foo", "Map successfuly saved to '<dir>/foo.map'.", "foo.map"},
        {"/new_map/saveTo foo.xml", "Map successfuly saved to '<dir>/foo.xml'.", "foo.xml"},
        {"/new_map/saveAs sub/../bar.map", "Map successfuly saved to '<dir>/bar.map'.", "bar.map"},
        {"/new_map/saveAs bar", "Please unload this resource, then try again.", "bar.map"},
        {"/new_map/saveAs dir", "Failed to save map to '<dir>/dir.map'.", "bar.map"},
        {"/new_map/save", "Map successfully saved to '<dir>/bar.map'.", "bar.map"},
    };
    for (const Case& c : cases) {
        App::executeLine(c.line);
        const Lines lines = printed();
        // The assertion guards the call of back() below, which on an empty list would be
        // undefined.
        ASSERT_FALSE(lines.empty()) << c.line;
        EXPECT_EQ(lines.back(), c.last) << c.line;
        const std::string expected = *c.fileName ? (folder / c.fileName).string() : "";
        EXPECT_EQ(std::string(fresh->fileName.c_str()), expected) << c.line;
    }
    EXPECT_TRUE(std::filesystem::is_regular_file(folder / "foo.map"));
    EXPECT_TRUE(std::filesystem::is_regular_file(folder / "foo.xml"));
    EXPECT_FALSE(std::filesystem::exists(folder / "foo.map.map"));
    CLI::Variable* file = CLI::interpretor().lookupVariable("/new_map/file");
    ASSERT_NE(file, nullptr);
    // After the last row the console variable must show the file that is in use, as a full path,
    // and not one of the refused targets.
    EXPECT_EQ(std::string(file->toString().c_str()), "'" + (folder / "bar.map").string() + "'");
}

// Every refused save, through "save", "saveAs" and "saveTo", prints the fault and then the system's
// reason on a line of its own; the map keeps its file.
TEST_F(MapTest, RefusedSavesTellTheSystemsReason)
{
    createMapFromMenu();
    MapFile* fresh = map("new_map");
    ASSERT_NE(fresh, nullptr);
    write("plain.txt", "a file");
    std::filesystem::create_directories(folder / "sub");
    // A first save that succeeds gives the map a file. The refusals that follow can then be
    // checked for leaving this name in place.
    App::executeLine("/new_map/saveAs sub/kept");
    ASSERT_EQ(std::string(fresh->fileName.c_str()), (folder / "sub/kept.map").string());
    // The folder is taken away after the save, so that the plain "save" fails too, even though its
    // target was good a moment ago.
    std::filesystem::remove_all(folder / "sub");
    printed();
    for (const char* line : {"/new_map/save", "/new_map/saveAs missing/x", "/new_map/saveTo plain.txt/x"})
        App::executeLine(line);
    // Builds the four lines that one refusal prints: the attempt, the fault, the system's reason
    // and the closing failure line. The reason is handed in because it differs: a folder that is
    // not there gives "No such file or directory", a file in a folder's place "Not a directory".
    const auto refused = [](const std::string& path, const char* reason) {
        return Lines{"Attempting to save to '" + path + "' in folder '<dir>'",
                     "Except/IO/DriveAccess/FileOpenFault: 'XML: Unable to open file '" + path +
                         "' for output'",
                     reason, "Failed to save map to '" + path + "'."};
    };
    Lines expected;
    for (const Lines& lines : {refused("<dir>/sub/kept.map", "No such file or directory"),
                               refused("<dir>/missing/x.map", "No such file or directory"),
                               refused("<dir>/plain.txt/x.map", "Not a directory")})
        expected.insert(expected.end(), lines.begin(), lines.end());
    // The three commands are compared in one go, so the order of the lines within and between them
    // counts, and nothing may be printed in addition.
    EXPECT_EQ(printed(), expected);
    EXPECT_EQ(std::string(fresh->fileName.c_str()), (folder / "sub/kept.map").string());
}

// A named pipe as the target never holds the save: one that no process reads is refused at once with
// the system's reason, as map.xml of an export is, as not a regular file. A device is written directly:
// its write fault names the file, and /dev/null takes the map.
TEST_F(MapTest, SavesOntoAPipeOrADeviceNeitherWaitNorLoseTheFileName)
{
    createMapFromMenu();
    MapFile* fresh = map("new_map");
    ASSERT_NE(fresh, nullptr);
    const std::string pipe = (folder / "pipe.map").string();
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    // The links give the devices names with the map's extension. "saveAs full" thus ends up at
    // "full.map" like a normal target, and the lines are expected to show this name and not the
    // device's.
    std::filesystem::create_symlink("/dev/full", folder / "full.map");
    std::filesystem::create_symlink("/dev/null", folder / "null.map");
    std::filesystem::create_directories(folder / "out");
    const std::string exportPipe = (folder / "out" / "map.xml").string();
    ASSERT_EQ(mkfifo(exportPipe.c_str(), 0600), 0);
    App::mapSettings().exportFolder = "out";
    printed();
    // Opening a pipe for writing normally waits for a reader, and none comes. The helper's result
    // tells whether the command came back without one, so the test can fail instead of hanging.
    EXPECT_TRUE(SaveTargets::returnsWithoutAReader(pipe, [] { App::executeLine("/new_map/saveAs pipe"); }));
    App::executeLine("/new_map/saveAs full");
    // Both saves so far were refused, and the map had no file before them, so the name is still
    // empty.
    EXPECT_EQ(std::string(fresh->fileName.c_str()), "");
    EXPECT_TRUE(SaveTargets::returnsWithoutAReader(exportPipe, [&] { EXPECT_FALSE(fresh->exportTo()); }));
    App::executeLine("/new_map/saveAs null");
    const auto attempt = [](const std::string& path, const std::string& in) {
        return "Attempting to save to '" + path + "' in folder '" + in + "'";
    };
    const auto refused = [](const std::string& path) {
        return "Except/IO/DriveAccess/FileOpenFault: 'XML: Unable to open file '" + path + "' for output'";
    };
    // The two pipes are refused for different reasons. A save tries to open the pipe, and without
    // a reader the system answers "No such device or address"; an export accepts nothing but a
    // regular file as its target. An export that fails also ends without the line "Failed to save
    // map to", which belongs to the commands.
    EXPECT_EQ(
        printed(),
        (Lines{attempt("<dir>/pipe.map", "<dir>"), refused("<dir>/pipe.map"), "No such device or address",
               "Failed to save map to '<dir>/pipe.map'.", attempt("<dir>/full.map", "<dir>"),
               "Except/IO/DriveAccess/DataWriteFault: 'StringFile: Unable to complete file "
               "'<dir>/full.map''",
               "No space left on device", "Failed to save map to '<dir>/full.map'.",
               attempt("<dir>/out/map.xml", "<dir>/out"), refused("<dir>/out/map.xml"), "not a regular file",
               attempt("<dir>/null.map", "<dir>"), "Map successfuly saved to '<dir>/null.map'."}));
    // The pipes must still be pipes. A save that put a new regular file in the place of its target
    // would succeed, but would replace them.
    EXPECT_TRUE(std::filesystem::is_fifo(pipe));
    EXPECT_TRUE(std::filesystem::is_fifo(exportPipe));
    // /dev/null took the whole map, so that save counts as done and its name is taken over.
    EXPECT_EQ(std::string(fresh->fileName.c_str()), (folder / "null.map").string());
}

// A map larger than a pipe holds (about 330 KB, as a long abstract) saved onto a named pipe whose
// reader takes one byte and leaves: the save fails with the system's reason, as any write fault does,
// instead of the signal ending the editor with every open document; the map keeps its file name and
// saves again. Saved onto a pipe whose reader waits until the pipe is full, it arrives whole.
TEST_F(MapTest, ASaveOntoAPipeWhoseReaderLeavesFailsAndTheEditorGoesOn)
{
    std::string abstract;
    // The text has to exceed what the system buffers for a pipe, 64 KB by default on Linux. A
    // shorter one would fit in completely, and the write would succeed although the reader had
    // gone.
    while (abstract.size() < 330000)
        abstract += "A long abstract that makes the map larger than a pipe holds.";
    write("large.map",
          "<map><info><identity>Circuits/Large</identity><abstract>" + abstract + "</abstract></info></map>");
    MapFile* large = loadMap((folder / "large.map").string());
    ASSERT_NE(large, nullptr);
    const std::string pipe = (folder / "pipe.map").string();
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    printed();
    // The result is what the reader received: one byte, the "<" that opens the document. After
    // that the pipe has no reader, and the next write raises SIGPIPE, whose default action ends
    // the process. That the lines below are reached at all is part of the test.
    EXPECT_EQ(SaveTargets::readWhile(pipe, SaveTargets::Reader::leavesAfterOneByte,
                                     [] { App::executeLine("/large/saveAs pipe"); }),
              "<");
    // The fault quotes the start of the text it could not write, line breaks included.
    const Lines lines = printed();
    // At least four lines, not exactly four: the quoted start of the document has line breaks in
    // it. The first two and the last two are therefore checked by themselves.
    ASSERT_GE(lines.size(), 4u) << testing::PrintToString(lines);
    EXPECT_EQ(lines[0], "Attempting to save to '<dir>/pipe.map' in folder '<dir>'");
    EXPECT_EQ(lines[1].rfind("Except/IO/DriveAccess/DataWriteFault: 'StringFile", 0), 0u) << lines[1];
    EXPECT_EQ(Lines(lines.end() - 2, lines.end()),
              (Lines{"Broken pipe", "Failed to save map to '<dir>/pipe.map'."}));
    // The failed target is not taken over, so the plain "save" that follows goes to the map's own
    // file.
    EXPECT_EQ(std::string(large->fileName.c_str()), (folder / "large.map").string());
    EXPECT_TRUE(std::filesystem::is_fifo(pipe));

    App::executeLine("/large/save");
    EXPECT_EQ(printed(), (Lines{"Attempting to save to '<dir>/large.map' in folder '<dir>'",
                                "Map successfully saved to '<dir>/large.map'."}));
    const std::string saved = readAll(folder / "large.map");
    EXPECT_NE(saved.find(abstract), std::string::npos);
    // This reader starts late, so the writer has to get through a full pipe without losing data.
    // The comparison stands inside EXPECT_TRUE, so a mismatch does not print two documents of more
    // than 330,000 bytes.
    EXPECT_TRUE(SaveTargets::readWhile(pipe, SaveTargets::Reader::waitsUntilThePipeIsFull,
                                       [] { App::executeLine("/large/saveAs pipe"); }) == saved);
    EXPECT_EQ(printed(), (Lines{"Attempting to save to '<dir>/pipe.map' in folder '<dir>'",
                                "Map successfuly saved to '<dir>/pipe.map'."}));
}

// Once the new file is in place the save is done: a folder that cannot be opened to sync it afterwards
// gives one warning line per file, "saveAs" takes the new name and an export goes on to the end.
TEST_F(MapTest, ASaveWhoseFolderCannotBeSyncedIsDoneWithAWarning)
{
    createMapFromMenu();
    MapFile* target = map("new_map");
    ASSERT_NE(target, nullptr);
    std::filesystem::create_directories(folder / "out");
    App::mapSettings().exportFolder = "out";
    target->importReported(nullptr, 0, "imports/tree.cgs", "");
    target->geometries.push_back(std::make_unique<MC::Geometry>(*target));
    // Only imports in use are exported. The object is assigned the tree so that the export writes
    // two files and both of them can give the warning.
    target->geometries.back()->assign(target->findImport("tree"));
    printed();
    {
        // The obstacle lasts as long as this object, and the block around it ends it before the
        // files are read back below.
        const SaveTargets::UnopenableFolders unopenable;
        target->saveAs("kept");
        target->save();
        EXPECT_TRUE(target->exportTo());
    }
    const auto unsynced = [](const std::string& path) {
        return "Saved '" + path + "', but its folder could not be synced: Permission denied";
    };
    // The order shows the steps of an export: the imports are written before map.xml. The warning
    // stands between the attempt and the success line of a save, and it does not turn the save
    // into a failure.
    EXPECT_EQ(printed(), (Lines{"Attempting to save to '<dir>/kept.map' in folder '<dir>'",
                                unsynced("<dir>/kept.map"), "Map successfuly saved to '<dir>/kept.map'.",
                                "Attempting to save to '<dir>/kept.map' in folder '<dir>'",
                                unsynced("<dir>/kept.map"), "Map successfully saved to '<dir>/kept.map'.",
                                "Attempting to save to '<dir>/out/map.xml' in folder '<dir>/out'",
                                unsynced("<dir>/out/tree.cgs"), unsynced("<dir>/out/map.xml")}));
    EXPECT_EQ(std::string(target->fileName.c_str()), (folder / "kept.map").string());
    EXPECT_NE(readAll(folder / "kept.map").find("<map>"), std::string::npos);
    EXPECT_NE(readAll(folder / "out" / "map.xml").find("src=\"out/tree.cgs\""), std::string::npos);
    CGS::Geometry<CGS::StdDef> exported;
    // The warning says that the file was saved, so the exported geometry is loaded to show that it
    // is complete.
    EXPECT_TRUE(exported.loadFromFile((folder / "out" / "tree.cgs").string().c_str()));
}

// ---- imports -----------------------------------------------------------------------------------------

TEST_F(MapTest, ImportsAreNamedFoundAgainAndRefusedAsExpected)
{
    MapFile* target = newMap();
    // Three more files with the same base name and content in different folders. They must become
    // imports of their own, because what tells them apart is the path.
    for (const char* other : {"other", "third", "fourth"}) {
        std::filesystem::create_directories(folder / other);
        std::filesystem::copy_file(folder / "imports" / "tree.cgs", folder / other / "tree.cgs");
    }
    write("notes.txt", "text");
    write("inner.map", sampleMap);
    write("broken.cgs", "RIFF but not really");
    writeTree(folder / "lanes" / "lane_ramp.cgs");
    std::filesystem::copy_file(folder / "imports" / "road.gra", folder / "lanes" / "lane.gra");
    ::mkfifo((folder / "pipe.cgs").c_str(), 0600);
    printed();
    struct Case
    {
        const char* path;
        const char* name;
        unsigned mode;
        const char* result; // the import's name, or empty for none
        Lines lines;
    };
    // The rows build on one another, so a new one changes the names expected after it. A file that
    // is already imported is found again without a line, also when its path has backslashes or
    // another name is asked for. Numbers are appended to the name that was asked for, so 'tree0'
    // becomes 'tree00'. "lane.gra" could have 'lane' but not 'lane_ramp', so all three of its
    // names move on to 'lane0'. Mode 1 picks the split variant of a mesh that is already there.
    const Case cases[] = {
        {"imports/tree.cgs", "", 0, "tree", {"Imported CGS mesh '<dir>/imports/tree.cgs'"}},
        {"imports/tree.cgs", "", 0, "tree", {}},
        {"imports\\tree.cgs", "other name", 2, "tree", {}},
        {"other/tree.cgs", "", 0, "tree0", {"Imported CGS mesh '<dir>/other/tree.cgs'"}},
        {"third/tree.cgs", "", 0, "tree1", {"Imported CGS mesh '<dir>/third/tree.cgs'"}},
        // A name ending in digits keeps them.
        {"fourth/tree.cgs", "tree0", 0, "tree00", {"Imported CGS mesh '<dir>/fourth/tree.cgs'"}},
        {"imports/road.gra", "", 0, "road", {"Imported graph mesh '<dir>/imports/road.gra'"}},
        {"imports/road.gra", "", 0, "road", {}},
        {"imports/road.gra", "", 1, "road_split", {}},
        // A graph mesh needs the names of all three variants free.
        {"lanes/lane_ramp.cgs", "", 0, "lane_ramp", {"Imported CGS mesh '<dir>/lanes/lane_ramp.cgs'"}},
        {"lanes/lane.gra", "", 0, "lane0", {"Imported graph mesh '<dir>/lanes/lane.gra'"}},
        {"notes.txt",
         "",
         0,
         "",
         {"The dropped file '<dir>/notes.txt' is not supported to be dropped onto a map window"}},
        {"inner.map", "", 0, "", {"Error: Unable to import 'inner.map' (Maps cannot be imported into maps)"}},
        {"pipe.cgs", "", 0, "", {"Error: Unable to locate 'pipe.cgs'"}},
        {"missing.cgs", "", 0, "", {"Error: Unable to locate 'missing.cgs'"}},
    };
    for (const Case& c : cases) {
        MC::Import* result = target->importReported(nullptr, c.mode, c.path, c.name);
        EXPECT_EQ(std::string(result ? result->name.c_str() : ""), c.result) << c.path;
        // An empty list is an expectation too: finding an import again has to be silent.
        EXPECT_EQ(printed(), c.lines) << c.path;
    }
    // This file has the right extension but no usable content. The reader's reason in the brackets
    // is not compared, just the start of the line and that there is a single one.
    EXPECT_EQ(target->importReported(nullptr, 0, "broken.cgs", ""), nullptr);
    const Lines broken = printed();
    ASSERT_EQ(broken.size(), 1u);
    EXPECT_EQ(broken[0].rfind("Error: Unable to import 'broken.cgs' (", 0), 0u) << broken[0];
    std::vector<std::string> names;
    for (const auto& item : target->imports)
        names.push_back(item->name.c_str());
    // Eleven names: four trees, three variants of the road, the single ramp and three variants of
    // the lane. The refused files have left no entry, and a mesh adds its variants in the order
    // plain, split, ramp.
    EXPECT_EQ(names, (Lines{"tree", "tree0", "tree1", "tree00", "road", "road_split", "road_ramp",
                            "lane_ramp", "lane0", "lane0_split", "lane0_ramp"}));
    EXPECT_TRUE(target->imports[0]->tile.hasDimensions());
    // A reset keeps the imports.
    target->reset();
    EXPECT_EQ(target->imports.size(), 11u);
    // The entry at index 6 must be the same object as before the reset, not one that was made
    // again.
    EXPECT_EQ(target->findImport("road_ramp"), target->imports[6]);
}

// The lines that quote what a map file names (an object, the import it asks for, two imports whose export
// files meet, a kept stub or tile, a node id, the root element) show each name's first 64 bytes, escaped
// as the reader escapes them, and its length, within the line's own quotes: a map naming an import and a
// placed object by 100,000 bytes each prints a few short lines. Short printable names print as they
// stand. The path of a file the editor found is shown whole, its bytes escaped.
TEST_F(MapTest, MapLinesBoundTheNamesTheyQuote)
{
    std::filesystem::create_directories(folder / "other");
    std::filesystem::copy_file(folder / "imports" / "tree.cgs", folder / "other" / "tree.cgs");
    std::filesystem::create_directories(folder / "out");
    App::mapSettings().exportFolder = "out";
    struct Case
    {
        const char* label;
        std::string name;  // every name the map holds is made of it
        std::string shown; // how the lines show it
    };
    // The second name is cut to 64 bytes with its full length behind it. The third has a control
    // character and a byte beyond ASCII, which are shown as \x01 and \xFF; it is short, so no
    // length is added.
    const Case cases[] = {
        {"short", "pine", "pine"},
        {"100,000 bytes", std::string(100000, 'p'), std::string(64, 'p') + "... (100000 bytes)"},
        {"bytes to escape", "p\x01n\xFF", "p\\x01n\\xFF"},
    };
    unsigned number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Every pass gets a map name of its own, made of the counter and not of the tested name,
        // so the paths in the lines stay short and comparable.
        const std::string mapName = "named" + std::to_string(number++);
        const std::string& n = c.name;
        // The tested name is put in at each place from which a line may quote it: two imports, an
        // object and its source, a stub and a tile. The imports differ by a leading '_' or '.',
        // which makes them two names in the map but one file name at the export.
        const std::string map = R"(<map><data><import name="_)" + n + R"(" src="imports/tree.cgs"/>
            <import name=".)" + n +
                                R"(" src="other/tree.cgs"/></data>
            <geometries><geometry name="first" src="_)" +
                                n + R"(" position="0,0,0"/>
            <geometry name=")" + n +
                                R"(" src=")" + n + R"(" position="0,0,0"/>
            <geometry name="second" src=".)" +
                                n + R"(" position="0,0,0"/></geometries>
            <xtracks><track name="t"><nodes>
            <node id="0" position="0,0,0" direction="-1,0,0" y_align="0,1,0" outbound=")" +
                                n + R"([Split]"/>
            <node id="1" position="12,0,0" direction="-1,0,0" y_align="0,1,0"/>
            <node id="2" position="24,0,0" direction="-1,0,0" y_align="0,1,0"/></nodes>
            <connections><connection id="3" tile=")" +
                                n + R"(" repetitive="true">
            <from id="1" slot="0" flipped="true" outbound="true"/><to id="2" slot="0" flipped="false" outbound="false"/>
            </connection></connections></track></xtracks></map>)";
        const std::string unlocated = "Error: Unable to locate '" + c.shown + "'";
        printed();
        MapFile* file = loadMap(write(mapName + ".map", map));
        ASSERT_NE(file, nullptr);
        // Counts the characters printed by the load and the export together. A limit on the sum
        // catches a line that quotes a long name in full, whichever it is.
        std::size_t bytes = 0;
        Lines lines = printed();
        for (const std::string& line : lines)
            bytes += line.size();
        // The name is looked for three times, for the object, the stub and the tile, and each
        // gives its own error; the object's warning follows its error at once. The imports are
        // found, so the three kept references are exactly these.
        EXPECT_EQ(
            lines,
            (Lines{
                "Now processing input '<dir>/" + mapName + ".map'", "warning: XML@map/info not found",
                "Imported CGS mesh '<dir>/imports/tree.cgs'", "Imported CGS mesh '<dir>/other/tree.cgs'",
                unlocated,
                "warning: unable to find import '" + c.shown + "' as requested by object '" + c.shown + "'",
                unlocated, unlocated, "3 unresolved references are kept and will be saved as they were read.",
                "Map Composition '" + mapName + "' loaded from '<dir>/" + mapName + ".map'"}));

        ASSERT_TRUE(file->exportTo());
        lines = printed();
        for (const std::string& line : lines)
            bytes += line.size();
        // The export files of the imports "_name" and ".name" meet at the first 200 bytes of "_name".
        const std::string stem = "_" + (n.size() > 200 ? n.substr(0, 199) : n);
        // The control character is replaced in the file name while the byte 0xFF is left as it is.
        // For the long name the stem is '_' and 199 further bytes, 200 in all, before the
        // extension.
        std::string safeStem = stem;
        std::replace(safeStem.begin(), safeStem.end(), '\x01', '_');
        // Both imports are used, so both are written. The leading '.' of the second turns into
        // '_', which makes the file names equal, and the second is given a 0. The unresolved
        // object, stub and tile are named one after the other, since the exported map leaves them
        // out.
        EXPECT_EQ(
            lines,
            (Lines{"Attempting to save to '<dir>/out/map.xml' in folder '<dir>/out'",
                   "Imports '" + std::string(escapedBytes("_" + n).c_str()) + "' and '" +
                       escapedBytes("." + n).c_str() + "' meet at '" +
                       escapedBytes(safeStem + ".cgs").c_str() + "'; '" + escapedBytes("." + n).c_str() +
                       "' is written to '" + escapedBytes(safeStem + "0.cgs").c_str() + "'",
                   "Not exported: object '" + c.shown + "' (its import '" + c.shown + "' is unresolved)",
                   "Not exported: outbound stub '" + std::string(escapedBytes(n + "[Split]").c_str()) +
                       "' of node 'node0' (unresolved)",
                   "Not exported: tile '" + c.shown + "' of connection 'connection3' (unresolved)"}));
        EXPECT_LT(bytes, 4000u);
        App::executeLine(("/" + mapName + "/unload").c_str());

        // A root element, and a node id a connection names.
        const std::string root = write(mapName + "root.map", "<" + n + "/>");
        // The lines of the unload are dropped, so that index 1 below is the refusal, which follows
        // the line saying what is being processed.
        printed();
        App::loadResource(root.c_str());
        EXPECT_EQ(printed()[1], "Unable to read '<dir>/" + mapName +
                                    "root.map' as a map: its root element is '" + c.shown + "'");
        // Here the name stands in place of a node's id. It does not convert to the id of a node,
        // so the connection is refused and the fault has to quote it in its shortened form.
        const std::string ids = write(mapName + "id.map", R"(<map><xtracks><track name="t"><nodes>
            <node id="0" position="0,0,0"/></nodes><connections><connection id="1">
            <from id=")" + n + R"(" slot="0" flipped="false" outbound="true"/>
            <to id="0" slot="0" flipped="false" outbound="false"/></connection></connections></track>
            </xtracks></map>)");
        App::loadResource(ids.c_str());
        const Lines refused = printed();
        EXPECT_TRUE(has(refused, "Except/IO/StructureCompositionFault: id '" + c.shown +
                                     "' is invalid or does not point to a track node"))
            << ::testing::PrintToString(refused);
    }

    // Found files: their whole path, a byte that needs it escaped.
    MapFile* target = newMap();
    writeRoad(folder / "imports" / "p\x01ne.gra");
    write("p\x01ne.txt", "text");
    printed();
    target->importReported(nullptr, 0, "imports/p\x01ne.gra", "");
    target->importReported(nullptr, 0, "p\x01ne.txt", "");
    EXPECT_EQ(printed(), (Lines{"Imported graph mesh '<dir>/imports/p\\x01ne.gra'",
                                "The dropped file '<dir>/p\\x01ne.txt' is not supported to be dropped onto a "
                                "map window"}));
}

// What the geometry reader leaves out of a damaged file is said at the import, before an export writes
// the geometry without it.
TEST_F(MapTest, ADamagedGeometryIsImportedWithALineForWhatItsReaderLeftOut)
{
    std::string bytes = readAll(folder / "imports" / "tree.cgs");
    // The first render object claims one vertex more than its vertex chunk holds.
    const std::size_t header = bytes.find("ROB3");
    ASSERT_NE(header, std::string::npos);
    // A RIFF chunk starts with a four-byte tag and a four-byte length, so its content begins 8
    // bytes behind the tag. The vertex count is the first value there.
    unsigned char* count = reinterpret_cast<unsigned char*>(bytes.data() + header + 8);
    // The bytes are put together from the lowest to the highest, whatever the machine's own order.
    // The last one is widened to an unsigned type before the shift by 24, as a value of 128 or
    // more would not fit a signed int.
    const std::uint32_t vertices =
        (count[0] | count[1] << 8 | count[2] << 16 | std::uint32_t{count[3]} << 24) + 1;
    // The count is written back in the same byte order. Its size is unchanged, so the chunk
    // lengths around it remain valid and the vertex count is the single thing that is wrong.
    for (int i = 0; i < 4; ++i)
        count[i] = static_cast<unsigned char>(vertices >> (8 * i));
    write("damaged.cgs", bytes);
    MapFile* target = newMap();
    printed();
    ASSERT_NE(target->importReported(nullptr, 0, "damaged.cgs", ""), nullptr);
    const Lines lines = printed();
    ASSERT_EQ(lines.size(), 2u) << ::testing::PrintToString(lines);
    // The line names the render object's LIST, whose header comes right before the ROB3 chunk's.
    EXPECT_EQ(
        lines[0].find("CGS::Geometry<class CGS::StdDef>::loadEmbedded: render object 0 of material 0 at "
                      "offset " +
                      std::to_string(header - 8) + " dropped: its RVTX chunk holds "),
        0u)
        << lines[0];
    EXPECT_NE(lines[0].find("are needed for " + std::to_string(vertices) + " vertices"), std::string::npos)
        << lines[0];
    EXPECT_EQ(lines[1], "Imported CGS mesh '<dir>/damaged.cgs'");
}

// A damaged file's lines past those a person reads are counted in one line at the import.
TEST_F(MapTest, AnImportPrintsTheFirstLinesOfItsLoadAndCountsTheRest)
{
    constexpr unsigned shown = CGS::shownReportLines;
    // The file has 50 stray animators more than the reader reports one by one. The limit comes
    // from the reader's own constant, so the test follows if it is changed.
    ASSERT_TRUE(TestSupport::writeStrayAnimatorsFile((folder / "stray.cgs").string(), shown + 50));
    MapFile* target = newMap();
    printed();
    ASSERT_NE(target->importReported(nullptr, 0, "stray.cgs", ""), nullptr);
    const Lines lines = printed();
    // The lines are the reported ones, one that counts the other 50, and the line of the import
    // itself. This is why the count is found at index `shown` and the import right behind it.
    ASSERT_EQ(lines.size(), shown + 2) << ::testing::PrintToString(lines);
    const std::string place = "CGS::Geometry<class CGS::StdDef>::loadEmbedded: ";
    EXPECT_EQ(lines[0], place + "animator \"a\" of object \"body\" (0) at offset 52 dropped: no wheel record "
                                "before it takes it");
    EXPECT_EQ(lines[shown], place + "and 50 more lines: 50 about animators in object \"body\" (0)");
    EXPECT_EQ(lines[shown + 1], "Imported CGS mesh '<dir>/stray.cgs'");
}

// The same for an edge the graph-mesh reader drops.
TEST_F(MapTest, AGraphMeshIsImportedWithALineForEachEdgeItsReaderDropped)
{
    std::string text = readAll(folder / "imports" / "road.gra");
    const std::size_t first = text.find("<edge ");
    ASSERT_NE(first, std::string::npos);
    // The 2 is the length of "/>", so the copied piece is a complete element.
    const std::size_t end = text.find("/>", first) + 2;
    // The copy goes directly behind the original. It is thus the edge with index 1, the number the
    // expected line names, and the edges after it move up by one.
    text.insert(end, text.substr(first, end - first));
    write("twice.gra", text);
    MapFile* target = newMap();
    printed();
    ASSERT_NE(target->importReported(nullptr, 0, "twice.gra", ""), nullptr);
    EXPECT_EQ(printed(),
              (Lines{"Edge 1 of mesh/graph/edges dropped: it repeats the edge from node 0 to node 1",
                     "Imported graph mesh '<dir>/twice.gra'"}));
}

TEST_F(MapTest, DroppedFilesAreImportedInTurn)
{
    MapFile* target = newMap();
    write("notes.txt", "text");
    printed();
    const char* names[] = {"notes.txt", "imports/tree.cgs", "imports/road.gra", "imports/tree.cgs"};
    // The unsupported file comes first, to show that it does not stop the rest, and the tree comes
    // twice, to show that the second time adds nothing.
    StringArray files(4);
    for (unsigned i = 0; i < 4; ++i)
        files[i] = (folder / names[i]).string().c_str();
    target->onFileDrop(files);
    EXPECT_EQ(printed(),
              (Lines{"The dropped file '<dir>/notes.txt' is not supported to be dropped onto a map window",
                     "Imported CGS mesh '<dir>/imports/tree.cgs'",
                     "Imported graph mesh '<dir>/imports/road.gra'"}));
    // Four imports from four files is a coincidence of the numbers: the tree counts once, the road
    // gives three variants and the text file none.
    EXPECT_EQ(target->imports.size(), 4u);
}

// ---- export ------------------------------------------------------------------------------------------

TEST_F(MapTest, ExportWritesUsedImportsSafelyInsideItsFolder)
{
    write("sample.map", sampleMap);
    MapFile* sample = loadMap((folder / "sample.map").string());
    ASSERT_NE(sample, nullptr);
    std::filesystem::create_directories(folder / "out");
    std::filesystem::create_directories(folder / "outside");
    // Two files outside the export folder, to which links inside it will point under names the
    // export is going to use. If a write followed a link, the text "keep" would be gone.
    write("outside/victim.cgs", "keep");
    write("outside/map.xml", "keep");
    std::filesystem::create_symlink(folder / "outside" / "map.xml", folder / "out" / "map.xml");
    std::filesystem::create_symlink(folder / "outside" / "victim.cgs", folder / "out" / "_._victim.cgs");
    App::mapSettings().exportFolder = "out";
    // Awkward names: a path, a backslash path, a control character, a leading dot, and two names meeting.
    const char* names[] = {"../victim", "..\\victim", "tab\tname", ".hidden", "tree"};
    for (const char* name : names) {
        // The imports are made by hand, because a file's own name could not bring in characters
        // such as a path separator. The use count of 1 stands for an object that needs them.
        auto item = std::make_unique<MC::Import>(*sample);
        item->name = name;
        item->useCount = 1;
        // The list of imports gets a plain pointer, while ownership passes to the droppables in
        // the next step. Both lists have to hold an import, and it must be entered here before
        // release() empties the local pointer.
        sample->imports.push_back(item.get());
        sample->droppables.append(item.release());
    }
    printed();
    ASSERT_TRUE(sample->exportTo());
    const Lines lines = printed();
    EXPECT_EQ(lines.front(), "Attempting to save to '<dir>/out/map.xml' in folder '<dir>/out'");
    // The map already had an import 'tree' from the file, so the second one of this name meets it
    // at the same target. The message gives both names, the shared target and where the later one
    // goes.
    EXPECT_TRUE(has(lines, "Imports 'tree' and 'tree' meet at 'tree.cgs'; 'tree' is written to 'tree0.cgs'"));
    // The names are quoted as the reader quotes them: a backslash shows as \x5C.
    EXPECT_TRUE(has(
        lines, "Imports '../victim' and '..\\x5Cvictim' meet at '_._victim.cgs'; '..\\x5Cvictim' is written "
               "to '_._victim0.cgs'"));
    // The targets of the links are unchanged: the export put files of its own in the links'
    // places.
    EXPECT_EQ(readAll(folder / "outside" / "victim.cgs"), "keep");
    EXPECT_EQ(readAll(folder / "outside" / "map.xml"), "keep");
    Lines files;
    for (const auto& entry : std::filesystem::directory_iterator(folder / "out")) {
        // is_regular_file() follows a link and would be true for one that points to a file, so the
        // test for a link is needed beside it.
        EXPECT_TRUE(entry.is_regular_file() && !entry.is_symlink()) << entry.path();
        files.push_back(entry.path().filename().string());
    }
    std::sort(files.begin(), files.end());
    // Eight files: map.xml, the two imports that the sample uses and the five made above. A
    // leading '.', separators and the control character have turned into '_', so "../victim" is
    // "_._victim", and nothing has landed outside the folder.
    EXPECT_EQ(files, (Lines{"_._victim.cgs", "_._victim0.cgs", "_hidden.cgs", "map.xml", "road_split.cgs",
                            "tab_name.cgs", "tree.cgs", "tree0.cgs"}));
    const std::string exported = readAll(folder / "out" / "map.xml");
    EXPECT_EQ(exported.find("<info>"), std::string::npos);
    EXPECT_EQ(exported.find("<data>"), std::string::npos);
    EXPECT_NE(exported.find("src=\"out/tree.cgs\""), std::string::npos);
    // The object 'ghost' has no import and is left out entirely. An element without geometry would
    // be of no use to the program that reads the export.
    EXPECT_EQ(exported.find("ghost"), std::string::npos);
    // The exported map reads again, with the info warning, and its objects find their geometry.
    App::executeLine("/sample/unload");
    // The sources are written as "out/tree.cgs", which names the files from the folder above the
    // map and not from its own. The working folder is set so that these paths lead to them.
    std::filesystem::current_path(folder);
    printed();
    App::Resource* reread = App::mapClass().create((folder / "out" / "map.xml").string().c_str());
    resources.emplace_back(reread);
    ASSERT_NE(reread, nullptr);
    EXPECT_TRUE(has(printed(), "warning: XML@map/info not found"));
    EXPECT_NE(dynamic_cast<MapFile*>(reread)->geometries[0]->import, nullptr);
}

TEST_F(MapTest, ExportFailuresStopBeforeTheMapAndTheRun)
{
    MapFile* target = newMap();
    printed();
    // The folder does not exist. The export reports this without making it, and the run ends
    // before the question of the command, which is empty here, comes up.
    App::mapSettings().exportFolder = "nowhere";
    App::mapSettings().runCommand = "";
    target->exportAndRun();
    EXPECT_EQ(printed(), (Lines{"Error: Unable to export. 'nowhere' is no folder.",
                                "Error: Map export failed. Unable to perform the requested operation."}));

    // Nothing in use: only map.xml; with no run command the export still happens first.
    std::filesystem::create_directories(folder / "out");
    App::mapSettings().exportFolder = "out";
    target->importReported(nullptr, 0, "imports/tree.cgs", "");
    printed();
    target->exportAndRun();
    EXPECT_EQ(printed(), (Lines{"Attempting to save to '<dir>/out/map.xml' in folder '<dir>/out'",
                                "No simulation executable specified. Don't know what to run."}));
    EXPECT_TRUE(std::filesystem::is_regular_file(folder / "out" / "map.xml"));
    // The tree is imported but no object uses it, so it is not written.
    EXPECT_FALSE(std::filesystem::exists(folder / "out" / "tree.cgs"));

    // A folder in a target's place: that write fails, map.xml is not written, nothing runs.
    std::filesystem::remove(folder / "out" / "map.xml");
    std::filesystem::create_directories(folder / "out" / "tree.cgs");
    target->geometries.push_back(std::make_unique<MC::Geometry>(*target));
    // Assigning the import puts it in use. From here on the export has to write tree.cgs, where a
    // folder now stands in the way.
    target->geometries.back()->assign(target->findImport("tree"));
    App::mapSettings().runCommand = "/bin/true";
    printed();
    target->exportAndRun();
    EXPECT_EQ(printed(), (Lines{"Attempting to save to '<dir>/out/map.xml' in folder '<dir>/out'",
                                "Error: Unable to write '<dir>/out/tree.cgs'", "Is a directory",
                                "Error: Map export failed. Unable to perform the requested operation."}));
    // The old map.xml was removed above, so its absence shows that none was written after the
    // failure. A map naming a geometry that could not be written would be worse than none.
    EXPECT_FALSE(std::filesystem::exists(folder / "out" / "map.xml"));
    EXPECT_FALSE(App::externalThread().isBusy());
}

// An import whose class values cannot be compressed, as where bzip2 finds no memory, fails the export
// as any write of it does: the reason, no map.xml, nothing run.
TEST_F(MapTest, AnExportWhoseGeometryCannotBeCompressedStopsBeforeTheMap)
{
    MapFile* target = newMap();
    std::filesystem::create_directories(folder / "out");
    std::filesystem::copy_file(std::filesystem::path(VESTREL_DATA) / "samples" / "trailer.cgs",
                               folder / "trailer.cgs");
    App::mapSettings().exportFolder = "out";
    App::mapSettings().runCommand = "/bin/true";
    // This sample is used instead of the small tree because its class values have to go through
    // the compression that is made to fail.
    target->importReported(nullptr, 0, "trailer.cgs", "");
    target->geometries.push_back(std::make_unique<MC::Geometry>(*target));
    target->geometries.back()->assign(target->findImport("trailer"));
    printed();
    {
        // The failure applies while this object lives. The block ends it before the checks, so
        // that later compressions in the process work again.
        const FailingBzip2::Failure failing(BZ_MEM_ERROR);
        target->exportAndRun();
    }
    EXPECT_EQ(printed(), (Lines{"Attempting to save to '<dir>/out/map.xml' in folder '<dir>/out'",
                                "Error: Unable to write '<dir>/out/trailer.cgs'", "Cannot allocate memory",
                                "Error: Map export failed. Unable to perform the requested operation."}));
    EXPECT_FALSE(std::filesystem::exists(folder / "out" / "map.xml"));
    // The geometry's file must not be there either, not even in part.
    EXPECT_FALSE(std::filesystem::exists(folder / "out" / "trailer.cgs"));
    EXPECT_FALSE(App::externalThread().isBusy());
}

// ---- components --------------------------------------------------------------------------------------

TEST_F(MapTest, VolumeRaysHitSphereSideAndCaps)
{
    MapFile* target = newMap();
    MC::Volume volume(*target);
    struct Case
    {
        int kind;
        float origin[3], direction[3];
        bool hit;
        float distance;
    };
    // The volumes lie around the origin. The sphere has radius 1, so a ray from x -5 meets it
    // after 4, and one from the centre leaves it after 1. The cylinder stands along y with radius
    // 2 and height 3: its side is met after 5 - 2 = 3 and a cap, at 1.5 above or below the centre,
    // after 5 - 1.5 = 3.5.
    const Case cases[] = {
        {0, {-5, 0, 0}, {1, 0, 0}, true, 4},    // sphere from outside
        {0, {0, 0, 0}, {1, 0, 0}, true, 1},     // sphere from inside: the exit
        {0, {-5, 3, 0}, {1, 0, 0}, false, 0},   // sphere missed
        {1, {-5, 0, 0}, {1, 0, 0}, true, 3},    // cylinder side
        {1, {0, 5, 0}, {0, -1, 0}, true, 3.5f}, // cylinder cap from above
        {1, {1, -5, 0}, {0, 1, 0}, true, 3.5f}, // lower cap from below
        {1, {-5, 5, 0}, {1, 0, 0}, false, 0},   // above the cylinder, parallel to the caps
        {1, {3, 5, 0}, {0, -1, 0}, false, 0},   // beside the caps
    };
    for (const Case& c : cases) {
        volume.kind = c.kind;
        volume.radius = c.kind == 0 ? 1 : 2;
        volume.height = 3;
        // The value goes in as the nearest distance found so far and comes out as that of the hit.
        // It is set anew for each row, as a hit would otherwise narrow the limit for the next one.
        float distance = 100;
        EXPECT_EQ(volume.hitTest(c.origin, c.direction, distance), c.hit) << c.kind << " " << c.origin[0];
        if (c.hit) {
            EXPECT_NEAR(distance, c.distance, 1e-4) << c.kind << " " << c.origin[0];
        }
    }
    // The sphere is met at 4, but something was already found at 0.5, so the answer has to be no.
    // This lets a caller try many volumes and keep the nearest.
    float nearer = 0.5f;
    const float origin[3] = {-5, 0, 0}, direction[3] = {1, 0, 0};
    volume.kind = 0;
    EXPECT_FALSE(volume.hitTest(origin, direction, nearer));
}

TEST_F(MapTest, CheckpointOutlinesFollowTypeAndDrags)
{
    MapFile* target = newMap();
    const float at[3] = {0, 0, 0};
    printed();
    // Without a track there is nothing that could hold a checkpoint. Both calls return null and
    // say so, which callers have to expect.
    EXPECT_EQ(target->createCheckpoint(1, at), nullptr);
    EXPECT_EQ(target->createStartPosition(at), nullptr);
    EXPECT_EQ(printed(), (Lines{"Error: Unable to create checkpoint. No track selected.",
                                "Error: Unable to create start position. No track selected."}));
    // The new track becomes the active one, so the same call succeeds right after it.
    target->createTrack();
    MC::Shape* shape = target->createCheckpoint(1, at);
    ASSERT_NE(shape, nullptr);
    // A circle is drawn as a polygon of 20 points. A new shape is 2 by 2, so its box reaches 1
    // from the centre.
    EXPECT_EQ(shape->outline.size(), 20u);
    EXPECT_NEAR(shape->box.max.x, 1, 1e-5);
    shape->type = 2;
    // Setting the type alone leaves the old outline in place; onChange() makes the one that
    // belongs to it.
    shape->onChange();
    EXPECT_EQ(shape->outline.size(), 4u);
    // Type 4 is the polygon, which has points of its own. It takes over the four corners of the
    // rectangle instead of getting a new outline.
    shape->type = 4;
    shape->onChange();
    EXPECT_EQ(shape->outline.size(), 4u);
    // Rays through the outline hit it, rays beside it do not.
    const float front[3] = {0.5f, 0.5f, -10}, beside[3] = {5, 0, -10}, along[3] = {0, 0, 1};
    float best = 100;
    EXPECT_TRUE(shape->hitTest(front, along, best));
    // The ray starts at z -10 and the shape lies in the plane z 0, hence the distance of 10. The
    // point (0.5, 0.5) is inside the square that reaches from -1 to 1, and x 5 is outside.
    EXPECT_NEAR(best, 10, 1e-4);
    best = 100;
    EXPECT_FALSE(shape->hitTest(beside, along, best));
    // A y-control drag to distance 3 makes a circle 6 by 6.
    shape->type = 1;
    const float up[3] = {0, 2, 0};
    // The second argument chooses the control point, 2 for y and 1 for x. The y control was at
    // half the height, 1, and moves by 2 to 3; twice that is 6. A circle has one diameter, so its
    // width follows.
    shape->translate(up, 2);
    EXPECT_FLOAT_EQ(shape->width, 6);
    EXPECT_FLOAT_EQ(shape->height, 6);
    // A dragged rectangle's width is never positive.
    shape->type = 2;
    const float side[3] = {1, 0, 0};
    shape->translate(side, 1);
    EXPECT_LE(shape->width, 0);
    // The drag was on the x control, so the height stays as the drag before left it.
    EXPECT_FLOAT_EQ(shape->height, 6);
}

TEST_F(MapTest, DeleteTakesComponentsOutAndImportsGo)
{
    write("sample.map", sampleMap);
    MapFile* sample = loadMap((folder / "sample.map").string());
    ASSERT_NE(sample, nullptr);
    // The raw pointer is kept for the checks below. After the delete command the light is gone,
    // and from then on the pointer may be compared but not followed.
    MC::Light* lamp = sample->environment.lights[1].get();
    // The view's set-up gave every light its renderer light.
    EXPECT_TRUE(sample->lightsToCreate.empty());
    EXPECT_NE(lamp->rendererLight, nullptr);
    printed();
    ASSERT_NE(CLI::interpretor().assign("/sample/env/lights/lamp/type", "SPOT"), nullptr);
    EXPECT_EQ(lamp->type, 3);
    ASSERT_NE(CLI::interpretor().assign("/sample/env/lights/lamp/color", "1,0,0"), nullptr);
    // Two of the light's fields have been assigned, but the list of lights to bring up to date
    // holds it once.
    EXPECT_EQ(sample->lightsToUpdate.size(), 1u);
    for (const char* line : {"/sample/env/lights/lamp/delete", "/sample/geometries/oak/delete",
                             "/sample/tracks/main/delete", "/sample/effects/pit/effects/burn/delete"})
        App::executeLine(line);
    EXPECT_EQ(printed(), Lines(4, "Object successfully deleted"));
    // The deleted light has to leave the lists of pending work as well. The view works through
    // them at its next drawing and would otherwise follow a pointer to an object that no longer
    // exists.
    EXPECT_TRUE(sample->lightsToUpdate.empty());
    EXPECT_EQ(std::find(sample->lightsToCreate.begin(), sample->lightsToCreate.end(), lamp),
              sample->lightsToCreate.end());
    EXPECT_EQ(sample->environment.lights.size(), 1u);
    // The object 'oak' was the tree's one user, so its deletion brings the count to 0. The import
    // itself stays in the map.
    EXPECT_EQ(sample->findImport("tree")->useCount, 0u);
    EXPECT_TRUE(sample->tracks.empty());
    // The deleted track was the active one. The pointer has to be cleared, as new checkpoints
    // would otherwise be added to a track that is gone.
    EXPECT_EQ(sample->activeTrack, nullptr);
    EXPECT_EQ(sample->volumes[0]->effects.size(), 1u);
    EXPECT_EQ(CLI::interpretor().lookupFolder("/sample/tracks/main"), nullptr);
    // Of the 14 entities of the sample seven are left: the lamp and 'oak' are two of those that
    // went, and the track took its three checkpoints and two start positions along. The deleted
    // effect was not an entity of its own.
    EXPECT_EQ(sample->entities.count(), 7u);
}

// The reader's table of values: a gravity centre's mass reads 0 only when it is missing, and a
// checkpoint's control points lie at half its width and height along their directions whatever its
// type, an unknown one included (which keeps the kind and size of a new shape).
TEST_F(MapTest, ReaderTakesMassesAndPlacesCheckpointControls)
{
    struct MassCase
    {
        const char* attributes;
        float mass;
    };
    // An absent mass reads as 0, while one that is present but does not convert, an empty text
    // included, leaves the default of 1. The two cases must not be merged.
    const MassCase masses[] = {
        {R"(mass="2.5")", 2.5f}, {"", 0}, {R"(mass="lots")", 1}, {R"(mass="nan")", 1}, {R"(mass="")", 1},
    };
    struct ShapeCase
    {
        const char* attributes;
        int type;
        float width, height;
    };
    // Radii are doubled, so 3 and 0.5 give 6 by 1, and a square takes its height from its width.
    // For an unknown type, or none, the size attributes are not looked at: the shape stays a
    // circle of 2 by 2 even with width="8".
    const ShapeCase shapes[] = {
        {R"(type="rectangle" width="4" height="6")", 2, 4, 6},
        {R"(type="ELLIPSE" radius0="3" radius1="0.5")", 0, 6, 1},
        {R"(type="square" width="5")", 3, 5, 5},
        {R"(type="hexagon" width="4" height="6")", 1, 2, 2},
        {R"(width="8")", 1, 2, 2},
    };
    std::string text = "<map><environment>";
    for (const MassCase& c : masses)
        text += std::string("<gravity_center ") + c.attributes + "/>";
    text += R"(</environment><tracks><track name="t"><checkpoints>)";
    for (const ShapeCase& c : shapes)
        text +=
            std::string(R"(<shape position="1,2,3" x_align="0,0,1" y_align="0,1,0" )") + c.attributes + "/>";
    text += "</checkpoints></track></tracks></map>";
    write("values.map", text);
    MapFile* values = loadMap((folder / "values.map").string());
    ASSERT_NE(values, nullptr);
    // The numbers of elements must agree before the loop pairs them with the table by index.
    ASSERT_EQ(values->environment.gravityCenters.size(), std::size(masses));
    for (std::size_t i = 0; i < std::size(masses); ++i)
        EXPECT_EQ(values->environment.gravityCenters[i]->mass, masses[i].mass) << masses[i].attributes;
    ASSERT_EQ(values->tracks.size(), 1u);
    ASSERT_EQ(values->tracks[0]->checkpoints.size(), std::size(shapes));
    for (std::size_t i = 0; i < std::size(shapes); ++i) {
        const MC::Shape& shape = *values->tracks[0]->checkpoints[i];
        const ShapeCase& c = shapes[i];
        EXPECT_EQ(shape.type, c.type) << c.attributes;
        EXPECT_EQ(shape.width, c.width) << c.attributes;
        EXPECT_EQ(shape.height, c.height) << c.attributes;
        // The x axis points along z and the y axis along y, from the position (1,2,3). For the
        // rectangle of 4 by 6 the x control is at (1,2,5) and the y control at (1,5,3). Having
        // x_align differ from the world's x axis shows that the direction is used.
        const float x[3] = {1, 2, 3 + c.width / 2}, y[3] = {1, 2 + c.height / 2, 3};
        for (int k = 0; k < 3; ++k) {
            EXPECT_FLOAT_EQ(shape.xControl[k], x[k]) << c.attributes << " x " << k;
            EXPECT_FLOAT_EQ(shape.yControl[k], y[k]) << c.attributes << " y " << k;
        }
    }
}

// ---- damaged maps ------------------------------------------------------------------------------------

TEST_F(MapTest, DamagedMapsLoadOrFailWithALine)
{
    const std::string text = sampleMap;
    // There is no check of the result: a damaged map may load or be refused, and the test passes
    // if the process survives. Deleting a null pointer is allowed, so both outcomes go the same
    // way. The lines are dropped to keep them from piling up.
    const auto attempt = [this](const std::string& content) {
        write("damaged.map", content);
        std::filesystem::current_path(folder);
        App::Resource* resource = App::mapClass().create((folder / "damaged.map").string().c_str());
        delete resource;
        printed();
    };
    // Cuts the sample after 0, 7, 14 and so on bytes. The step keeps the number of loads down and
    // still ends inside tags, names, numbers and quotes alike.
    for (std::size_t length = 0; length <= text.size(); length += 7)
        attempt(text.substr(0, length));
    // The seed is fixed, so a run damages the same places with the same bytes as the one before,
    // and a failure can be repeated.
    unsigned seed = 12345;
    // Mostly characters that mean something to the XML reader or to the conversion of numbers, and
    // a zero byte. The array is made of single characters, so there is no terminator and sizeof
    // gives exactly the 15 choices.
    const char bytes[] = {'<', '>', '/', '"', '=', ',', ':', '.', '\\', '\0', 'x', '9', '-', ' ', 'e'};
    for (unsigned round = 0; round < 300; ++round) {
        std::string mutated = text;
        for (unsigned change = 0; change < 3; ++change) {
            seed = seed * 1103515245 + 12345;
            // The low bits of such a generator repeat after a short period, so they are shifted
            // out before the remainder is taken.
            const std::size_t at = (seed >> 8) % mutated.size();
            seed = seed * 1103515245 + 12345;
            mutated[at] = bytes[(seed >> 8) % sizeof bytes];
        }
        attempt(mutated);
    }
}

// Infinities are read as the conversion reads them; "nan", which does not convert, and unknown names
// keep their fields.
TEST_F(MapTest, InfinitiesAreReadWhileNaNAndUnknownNamesKeepTheirFields)
{
    write("odd.map", R"(<map><environment color="inf,0.5,nan" atmosphere_density="-INF">
<light type="SPOT" spot_cutoff="nan" color="1,1" name="a b/c"/>
<gravity_center name="g"/></environment>
<effects><volume radius="nan" height="+inf" type="cone"><effect type="Unknown" strength="Inf"/></volume></effects></map>)");
    App::Resource* resource = App::mapClass().create((folder / "odd.map").string().c_str());
    resources.emplace_back(resource);
    MapFile* odd = dynamic_cast<MapFile*>(resource);
    ASSERT_NE(odd, nullptr);
    const float infinity = std::numeric_limits<float>::infinity();
    EXPECT_EQ(odd->environment.color[0], infinity);
    EXPECT_EQ(odd->environment.color[1], 0.5f);
    // The list of three is taken value by value: the infinity and 0.5 are stored, and the third,
    // which does not convert, keeps its 0.
    EXPECT_EQ(odd->environment.color[2], 0);
    EXPECT_EQ(odd->environment.atmosphereDensity, -infinity);
    const MC::Light& light = *odd->environment.lights[0];
    // Light types are compared with their case here: "SPOT" is not known to the file reader and
    // the light stays omni, although the console takes the same word for a spot light.
    EXPECT_EQ(light.type, 2);
    EXPECT_EQ(light.spotCutoff, 45);
    EXPECT_EQ(light.color[1], 1);
    // Blanks and slashes turn into underscores, since the name becomes part of a console path in
    // which a slash separates folders.
    EXPECT_EQ(std::string(light.name.c_str()), "a_b_c");
    EXPECT_EQ(odd->environment.gravityCenters[0]->mass, 0);
    EXPECT_EQ(odd->volumes[0]->radius, 1);
    EXPECT_EQ(odd->volumes[0]->height, infinity);
    // The type "cone" is unknown, so the volume keeps the kind it is created with. The effect
    // below does the same with its type.
    EXPECT_EQ(odd->volumes[0]->kind, 1);
    EXPECT_EQ(odd->volumes[0]->effects[0]->type, 4);
    EXPECT_EQ(odd->volumes[0]->effects[0]->strength, infinity);
}

// What the writer writes for the fields a user sets, its reader reads back: infinities ("+INF",
// "-INF"), a value near the largest float, and -0 (written as 0).
TEST_F(MapTest, FieldsTheUserSetsRoundTripInfinitiesAndLargeValues)
{
    struct Field
    {
        const char* variable;
        unsigned components;
        // Gives the address of the field's first component in a given map, so one loop can check
        // single values and triples alike. It takes the map as an argument because the map that is
        // checked is not the one that was edited.
        float* (*value)(MapFile&);
        // A volume's radius or height that reads as 0 becomes 1.
        bool zeroIsOne = false;
    };
    const Field fields[] = {
        {"env/color", 3, [](MapFile& m) { return m.environment.color; }},
        {"env/global_gravity", 3, [](MapFile& m) { return m.environment.globalGravity; }},
        {"env/atmosphere_density", 1, [](MapFile& m) { return &m.environment.atmosphereDensity; }},
        {"env/lights/lamp/color", 3, [](MapFile& m) { return m.environment.lights[0]->color; }},
        {"env/lights/lamp/spot_cutoff", 1, [](MapFile& m) { return &m.environment.lights[0]->spotCutoff; }},
        {"env/lights/lamp/constant_attenuation", 1,
         [](MapFile& m) { return &m.environment.lights[0]->constantAttenuation; }},
        {"env/lights/lamp/linear_attenuation", 1,
         [](MapFile& m) { return &m.environment.lights[0]->linearAttenuation; }},
        {"env/lights/lamp/quadratic_attenuation", 1,
         [](MapFile& m) { return &m.environment.lights[0]->quadraticAttenuation; }},
        {"env/gravity_centers/core/mass", 1,
         [](MapFile& m) { return &m.environment.gravityCenters[0]->mass; }},
        {"env/gravity_centers/core/position", 3,
         [](MapFile& m) { return m.environment.gravityCenters[0]->position; }},
        {"geometries/rock/appear_after_seconds", 1,
         [](MapFile& m) { return &m.geometries[0]->appearAfterSeconds; }},
        {"geometries/rock/respawn_after_seconds", 1,
         [](MapFile& m) { return &m.geometries[0]->respawnAfterSeconds; }},
        {"effects/pit/radius", 1, [](MapFile& m) { return &m.volumes[0]->radius; }, true},
        {"effects/pit/height", 1, [](MapFile& m) { return &m.volumes[0]->height; }, true},
        {"effects/pit/effects/boost/strength", 1,
         [](MapFile& m) { return &m.volumes[0]->effects[0]->strength; }},
    };
    const float infinity = std::numeric_limits<float>::infinity();
    struct Value
    {
        const char* text;
        float expected;
    };
    // The value 3e38 is just below the largest float, about 3.4e38, so a writer or reader that
    // overflows would turn it into an infinity.
    const Value values[] = {{"inf", infinity}, {"-inf", -infinity}, {"3e38", 3e38f}, {"-0", 0}};
    unsigned n = 0;
    for (const Value& value : values) {
        const std::string name = "fields" + std::to_string(n++);
        write(name + ".map",
              R"(<map><environment><light name="lamp"/><gravity_center name="core"/></environment>
<geometries><geometry name="rock"/></geometries>
<effects><volume name="pit"><effect name="boost"/></volume></effects></map>)");
        MapFile* file = loadMap((folder / (name + ".map")).string());
        ASSERT_NE(file, nullptr);
        for (const Field& field : fields) {
            // A field of three components gets the same value in all of them, as one text with
            // commas.
            const std::string text = field.components == 3
                                         ? std::string(value.text) + "," + value.text + "," + value.text
                                         : value.text;
            EXPECT_NE(CLI::interpretor().assign(("/" + name + "/" + field.variable).c_str(), text.c_str()),
                      nullptr)
                << field.variable;
        }
        App::executeLine(("/" + name + "/saveAs saved" + name).c_str());
        App::executeLine(("/" + name + "/unload").c_str());
        const std::string saved = readAll(folder / ("saved" + name + ".map"));
        // The text is searched because the values cannot show the difference: -0 and 0 compare
        // equal once they are floats. The map's other values hold no "-0", so a match can come
        // only from a field set here.
        EXPECT_EQ(saved.find("-0"), std::string::npos) << saved;
        MapFile* again = loadMap((folder / ("saved" + name + ".map")).string());
        ASSERT_NE(again, nullptr);
        for (const Field& field : fields)
            for (unsigned k = 0; k < field.components; ++k)
                EXPECT_EQ(field.value(*again)[k], value.expected == 0 && field.zeroIsOne ? 1 : value.expected)
                    << value.text << " " << field.variable << " " << k;
    }
}

// Integers of the file that do not fit their field are refused as texts that do not convert, where the
// console's conversion would wrap them into valid values.
TEST_F(MapTest, IntegersBeyondTheirFieldsAreRefusedNotWrapped)
{
    struct Case
    {
        const char* text;
        // A long long holds the largest unsigned value as well as the smallest int, so one table
        // type serves the signed and the unsigned fields.
        long long expected;
    };
    // spot_exponent (unsigned byte, 5 by default), spawn_count (unsigned, 1), order (int, 0) of start
    // positions, function (int, 0) of road-track nodes.
    const Case exponents[] = {{"255", 255}, {"4294967296", 5}, {"4294967551", 5}};
    // 4294967296 is two to the power of 32 and would wrap to 0 in 32 bits, and 4294967298 would
    // wrap to 2. Both must leave the default of 1, while the largest value that fits, one less
    // than the power, is taken.
    const Case spawns[] = {{"4294967295", 4294967295LL}, {"4294967296", 1}, {"4294967298", 1}};
    const Case orders[] = {
        {"2147483647", 2147483647}, {"-2147483648", -2147483648LL}, {"2147483648", 0}, {"4294967297", 0}};
    // The second and third would wrap to 1 and 2, which look like valid functions. The first row
    // shows that 2 is accepted when it is written as such.
    const Case functions[] = {{"2", 2}, {"4294967297", 0}, {"4294967298", 0}};
    std::string text = "<map><environment>";
    for (const Case& c : exponents)
        text += std::string("<light spot_exponent=\"") + c.text + "\"/>";
    text += "</environment><geometries>";
    for (const Case& c : spawns)
        text += std::string("<geometry spawn_count=\"") + c.text + "\"/>";
    text += "</geometries><tracks><track name=\"t\"><start_positions>";
    for (const Case& c : orders)
        text += std::string("<location order=\"") + c.text + "\"/>";
    text += "</start_positions></track></tracks><xtracks><track name=\"r\"><nodes>";
    // The nodes are numbered in the order of the table, so that findNode() can be given the index
    // of a row.
    unsigned id = 0;
    for (const Case& c : functions)
        text += "<node id=\"" + std::to_string(id++) + "\" function=\"" + c.text + "\"/>";
    text += "</nodes></track></xtracks></map>";
    write("integers.map", text);
    MapFile* file = loadMap((folder / "integers.map").string());
    ASSERT_NE(file, nullptr);
    for (std::size_t i = 0; i < std::size(exponents); ++i)
        EXPECT_EQ(file->environment.lights[i]->spotExponent, exponents[i].expected) << exponents[i].text;
    for (std::size_t i = 0; i < std::size(spawns); ++i)
        EXPECT_EQ(file->geometries[i]->spawnCount, spawns[i].expected) << spawns[i].text;
    for (std::size_t i = 0; i < std::size(orders); ++i)
        EXPECT_EQ(file->tracks[0]->startPositions[i]->order, orders[i].expected) << orders[i].text;
    for (unsigned i = 0; i < std::size(functions); ++i)
        EXPECT_EQ(file->roadTracks.at(0)->findNode(i)->function, functions[i].expected) << functions[i].text;
}

} // namespace
