// Geometry documents without a display: the CGS class (opening, importing, names, class definitions,
// progress), the document tree, folder lookup, the material commands, saving and export, and the
// release and rebuild of the scene.
#include "cgs_support.h"

#include "app/stray_animators.h"
#include "engine/interface/console.h"
#include "image/compressed_image.h"
#include "image/generic_image.h"
#include "io/riff_handler.h"
#include "platform/fake_backend.h"
#include "support/failing_bzip2.h"
#include "support/save_targets.h"
#include "support/temporary_folder.h"

#include <bzlib.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <map>
#include <sys/stat.h>

namespace AppTesting {

// Builds a 256 by 128 image whose first channel runs with x and second with y, compresses it to
// PNG and returns the encoded bytes. The sample's texture "rock" takes them, and the tree test
// finds that size again in the listed "Color(256*128*3)".
std::vector<unsigned char> pngFace()
{
    GenericImage image(256, 128, 3);
    for (unsigned y = 0; y < 128; ++y)
        for (unsigned x = 0; x < 256; ++x) {
            // Neither cast loses anything: x ends at 255 and y at 127, so both fit a byte.
            const unsigned char pixel[3] = {static_cast<unsigned char>(x), static_cast<unsigned char>(y), 7};
            image.setPixel(x, y, pixel);
        }
    ImageField field;
    compressImage(image, field, ImageCodec::Png);
    // The bytes are copied out because the field that holds them is destroyed on return.
    return std::vector<unsigned char>(field.data(), field.data() + field.count());
}

} // namespace AppTesting

namespace {

using AppTesting::CGSTest;
using AppTesting::Geometry;
using AppTesting::Material;
using AppTesting::Object;
using Lines = std::vector<std::string>;
namespace fs = std::filesystem;

// Gives the texture a single face that holds a copy of the bytes, so the caller's vector may go
// away afterwards.
void setFace(CGS::TextureA& texture, const std::vector<unsigned char>& bytes)
{
    texture.faces.setSize(1);
    // The face must have its full size before the copy, because std::copy writes into existing
    // elements and does not grow the target.
    texture.faces[0].setSize(unsigned(bytes.size()));
    std::copy(bytes.begin(), bytes.end(), texture.faces[0].data());
}

// Objects "body" (with "cabin", which holds "seat"), a second "body", "", "a/b" and ".."; materials
// "red paint" (layer 0: the PNG texture rock; render objects on body twice and cabin), "red_paint"
// (layer 0 without texture, layer 1 the texture odd with exponent byte 40 and codec 9), "", "" and
// "a/b".
void buildSample(Geometry& geometry)
{
    // Each array gets its final size before a reference into it is taken. Resizing one later could
    // move its elements and leave references such as body, rock or paint dangling.
    geometry.object_field.setSize(5);
    // The names provoke the folder rules: two equal names, an empty one, one with a path separator
    // and one that would mean the parent folder.
    const char* names[] = {"body", "body", "", "a/b", ".."};
    for (unsigned i = 0; i < 5; ++i)
        geometry.object_field[i].name = names[i];
    Object& body = geometry.object_field[0];
    body.child_field.setSize(1);
    body.child_field[0].name = "cabin";
    body.child_field[0].child_field.setSize(1);
    body.child_field[0].child_field[0].name = "seat";
    geometry.localTextures.textures.setSize(2);
    // The texture is tied to a material layer by its 64-bit name, not by a pointer or an index, so
    // the layer below copies rock.name.
    CGS::TextureA& rock = geometry.localTextures.textures[0];
    rock.name = stringToName64("rock");
    setFace(rock, AppTesting::pngFace());
    CGS::TextureA& odd = geometry.localTextures.textures[1];
    odd.name = stringToName64("odd");
    // The listing of the tree shows this face with a readable size but with "unknown compression",
    // so a codec number that is not known must not stop the tree from being built.
    setFace(odd, {1, 2, 3, 4, 40, 7, 3, 9, 0, 0});
    geometry.material_field.setSize(5);
    // "red paint" turns into "red_paint" and thereby takes the name of the second material, which
    // then becomes "red_paint0". The two empty names become "material" and "material0".
    const char* materials[] = {"red paint", "red_paint", "", "", "a/b"};
    for (unsigned i = 0; i < 5; ++i)
        geometry.material_field[i].name = materials[i];
    Material& paint = geometry.material_field[0];
    paint.info.layer_field.setSize(1);
    paint.info.layer_field[0].textureName = rock.name;
    paint.object_field.setSize(3);
    // The counts add up in the count test. This one has 10 triangles and 5 quads, and a quad
    // counts as two triangles, so it gives 20 triangles and 15 faces. The next adds 1 triangle on
    // layer 1, the cabin 2 triangles and 1 quad. Together that is 20 + 1 + 4 = 25 triangles and 15
    // + 1 + 3 = 19 faces.
    AppTesting::fillRenderObject(paint.object_field[0], "body", 10, 5);
    AppTesting::fillRenderObject(paint.object_field[1], "body", 1, 0, 0, 1);
    AppTesting::fillRenderObject(paint.object_field[2], "cabin", 2, 1);
    Material& plain = geometry.material_field[1];
    plain.info.layer_field.setSize(2);
    plain.info.layer_field[1].textureName = odd.name;
    // The tree test reads this back in decimal as 8448, which is 8192 + 256.
    plain.info.layer_field[1].combiner = 0x2100;
    geometry.remap(-1);
}

// Every folder below the document's, depth first, with its variables and commands.
void listTree(const CLI::Folder& folder, const std::string& prefix, Lines& lines)
{
    // Variables with another name than "texture" are left out of the lines; the tests read those
    // one by one through value().
    for (const CLI::Variable* variable : folder.variables)
        if (variable->name == "texture")
            lines.push_back(prefix + variable->name.c_str() + " = " + variable->toString().c_str());
    std::string commands;
    // The commands stand in one line in the folder's own order, with the separator put before each
    // one but the first. A folder without commands gets no line.
    for (const CLI::Command* command : folder.commands)
        commands += std::string(commands.empty() ? "" : ", ") + command->name.c_str();
    if (!commands.empty())
        lines.push_back(prefix + "[" + commands + "]");
    // A folder's own lines come before those of its children, and the prefix grows by one name per
    // level: "materials/" becomes "materials/red_paint/". The recursion ends at folders without
    // children.
    for (const CLI::Folder* child : folder.folders) {
        lines.push_back(prefix + child->name.c_str() + "/");
        listTree(*child, prefix + child->name.c_str() + "/", lines);
    }
}

// Lists the folder at the path without naming it in the lines. A path that leads nowhere gives an
// empty list, which then fails the comparison instead of crashing the test.
Lines treeOf(const char* path)
{
    Lines lines;
    const CLI::Folder* folder = CLI::interpretor().lookupFolder(path);
    if (folder)
        listTree(*folder, "", lines);
    return lines;
}

// Reads a variable by its path as text. An unknown path gives "<missing>", so a wrong path shows
// up in the failure message.
std::string value(const char* path)
{
    const CLI::Variable* variable = CLI::interpretor().lookupVariable(path);
    // The string returned by toString() is a temporary, but it lives until the whole return
    // expression is done, and by then the std::string result has its own copy.
    return variable ? variable->toString().c_str() : "<missing>";
}

// ---- the class ----------------------------------------------------------------------------------

TEST_F(CGSTest, CreateOpensImportsAndRefusesByExactSuffix)
{
    const std::string buggy = sample();
    fs::copy_file(buggy, folder / "a.cgs");
    fs::copy_file(buggy, folder / "BOX.CGS");
    sample("buggy.obj");
    sample("buggy.mtl");
    sample("buggy_paint.png");
    write("plain.cgs", "this is no RIFF file");
    {
        RiffChunk top(nullptr, "RIFF", nullptr, 0);
        // The bytes are read with the lowest first: 3 + 1 * 256 = 259, one above the highest
        // version the reader takes.
        const unsigned char version[4] = {3, 1, 0, 0}; // 259
        top.append("VERS", version, 4);
        ASSERT_TRUE(top.writeFile((folder / "future.cgs").c_str()));
    }
    {
        // The sample cut short: its top chunk claims more than the file holds.
        std::ifstream in(buggy, std::ios::binary);
        std::string head(100, '\0');
        in.read(head.data(), 100);
        write("short.cgs", head);
    }
    // The temporary folder's path is replaced by "<dir>" in the messages, so the expected texts
    // can be written as constants.
    const std::string dir = folder.string();
    struct Case
    {
        // The error text is compared for refused paths alone; for the accepted ones it is left
        // empty in the table and not looked at.
        std::string path;
        const char* name; // null: refused
        const char* error;
    };
    // The order of the cases matters, because each opened document stays registered while the
    // later ones are created. The second "buggy" therefore becomes "buggy0" and the imported OBJ
    // "buggy1", while "a" is free. "BOX.CGS" is a copy of a readable file, so its refusal comes
    // from the upper-case suffix and not from the content; "cgs" has no dot at all.
    const Case cases[] = {
        {buggy, "buggy", ""},
        {buggy, "buggy0", ""},
        {(folder / "a.cgs").string(), "a", ""},
        {"cgs", nullptr, "Extension not supported"},
        {(folder / "BOX.CGS").string(), nullptr, "Extension not supported"},
        {(folder / "buggy.obj").string(), "buggy1", ""},
        {(folder / "missing.cgs").string(), nullptr, "cannot open \"<dir>/missing.cgs\""},
        {(folder / "plain.cgs").string(), nullptr, "\"<dir>/plain.cgs\" is not a RIFF file"},
        {(folder / "future.cgs").string(), nullptr,
         "\"<dir>/future.cgs\" has version 259; versions up to 258 can be read"},
        {(folder / "short.cgs").string(), nullptr,
         "\"<dir>/short.cgs\" is damaged: its top chunk runs past the end of the file"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.path);
        // Cleared for each case, so the message of an earlier refusal cannot pass for that of a
        // later one.
        cgs->error = "";
        // The unique_ptr deletes the document if one of the assertions below leaves the test
        // early.
        std::unique_ptr<App::Resource> document(cgs->create(test.path.c_str()));
        if (!test.name) {
            EXPECT_EQ(document, nullptr);
            std::string error = cgs->errorText().c_str();
            // A message that does not contain the folder, such as "Extension not supported", is
            // compared as it is.
            if (const std::size_t at = error.find(dir); at != std::string::npos)
                error.replace(at, dir.size(), "<dir>");
            EXPECT_EQ(error, test.error);
            continue;
        }
        ASSERT_NE(document, nullptr) << cgs->errorText().c_str();
        EXPECT_STREQ(document->name.c_str(), test.name);
        auto* file = dynamic_cast<App::CGSFile*>(document.get());
        ASSERT_NE(file, nullptr);
        // The mark for an import follows the suffix: it is set for the OBJ and clear for documents
        // read from a CGS file.
        EXPECT_EQ(file->imported, test.path.ends_with(".obj"));
        EXPECT_TRUE(file->instance && file->instance->isLinked());
        // The import has six objects side by side. The CGS file holds the same parts, but its
        // cabin is a child of the body, which leaves five at the top level.
        EXPECT_EQ(file->geometry.object_field.count(), test.path.ends_with(".obj") ? 6u : 5u);
        // From here the name map holds the raw pointer, which makes the next document of the same
        // name take a number. The loop after the cases deletes these documents.
        App::Resource* kept = document.release();
        App::resourceByName.set(kept->name, kept);
    }
    // The pointers are copied out first, so no document is deleted while the map is being walked.
    // Clearing the map afterwards makes sure that no entry is left pointing to a deleted document.
    Array<App::Resource*, Strategy::Primitive> held;
    App::resourceByName.exportTo(held);
    for (unsigned i = 0; i < held.count(); ++i)
        delete held[i];
    App::resourceByName.clear();
    const Lines lines = printed();
    // Four cases open a document and each prints at least the line with its load time. The
    // assertion also guards the access to lines[0].
    ASSERT_GE(lines.size(), 4u);
    EXPECT_TRUE(lines[0].starts_with("CGS data loaded in ")) << lines[0];
    EXPECT_TRUE(lines[0].ends_with(" seconds"));
    // The import's line is searched for in the whole output, because its position depends on how
    // many lines the loads before it printed.
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
        return line.starts_with("OBJ data imported in ");
    }));
}

// A geometry whose window the window system refuses is unloaded at its load, and stays without it at a
// show.
TEST_F(CGSTest, AWindowThatCannotBeOpenedIsNamedWithItsReason)
{
    expectRefusedWindowsNamed(sample(), "buggy");
}

// The lines of a damaged file's load past those a person reads are counted in one line, before the line
// of the load's time.
TEST_F(CGSTest, ALoadPrintsItsFirstLinesAndCountsTheRest)
{
    // Taken from the class itself, so the test follows when the limit is changed.
    constexpr unsigned shown = CGS::shownReportLines;
    const std::string path = (folder / "stray.cgs").string();
    // The file holds 50 stray animators more than the load prints, so exactly 50 have to be
    // counted in the closing line.
    ASSERT_TRUE(TestSupport::writeStrayAnimatorsFile(path, shown + 50));
    // printed() returns the lines since its last call. Calling it here without using the result
    // drops what was printed before, so the lines below come from this load.
    printed();
    std::unique_ptr<App::Resource> document(cgs->create(path.c_str()));
    ASSERT_NE(document, nullptr) << cgs->errorText().c_str();
    const Lines lines = printed();
    // The shown lines are followed by the line that counts the rest and the line with the time,
    // hence two more.
    ASSERT_EQ(lines.size(), shown + 2);
    const std::string place = "CGS::Geometry<class CGS::StdDef>::loadEmbedded: ";
    EXPECT_EQ(lines[0], place + "animator \"a\" of object \"body\" (0) at offset 52 dropped: no wheel record "
                                "before it takes it");
    // The stray records lie 10 bytes apart from offset 52 on, so the line with index 2 names
    // offset 72 and the last shown one 52 + 10 * (shown - 1). This proves that the first lines are
    // kept, in file order, and the later ones are dropped.
    EXPECT_EQ(lines[shown - 1], place + "animator \"a\" of object \"body\" (0) at offset " +
                                    std::to_string(52 + 10 * (shown - 1)) +
                                    " dropped: no wheel record before it takes it");
    EXPECT_EQ(lines[shown], place + "and 50 more lines: 50 about animators in object \"body\" (0)");
    EXPECT_TRUE(lines[shown + 1].starts_with("CGS data loaded in ")) << lines[shown + 1];
}

// Every vertex of the render objects on the object, placed in the world by the object's system.
std::vector<std::array<double, 3>> worldVertices(const Geometry& geometry, const Object& object)
{
    // The points come in the order of the materials, their render objects and their vertices.
    // Comparing two geometries index by index, as the next test does, needs that order to agree in
    // both.
    std::vector<std::array<double, 3>> points;
    const double* system = object.worldSystem;
    for (const Material& material : geometry.material_field)
        for (const CGS::RenderObjectA<CGS::StdDef>& renderObject : material.object_field) {
            // The target is compared by address, so the object has to be an element of this same
            // geometry. A copy of it would match nothing and give an empty list.
            if (renderObject.target != &object)
                continue;
            // The stride is counted in floats, as it indexes float data. With a stride of 8,
            // vertex 2 starts at float 16, and the first three floats there are its position.
            const unsigned stride = renderObject.vpool.vsize();
            for (unsigned v = 0; v < renderObject.vpool.vcnt; ++v) {
                // The product is formed in std::size_t, so it cannot wrap at 32 bits in a large
                // pool.
                const float* p = renderObject.vpool.vdata.data() + std::size_t{stride} * v;
                std::array<double, 3> point;
                // The system is a 4 by 4 matrix stored axis by axis: elements 0 to 2 are the x
                // axis, 4 to 6 the y axis, 8 to 10 the z axis and 12 to 14 the origin. For c = 1
                // the sum is system[1] * x + system[5] * y + system[9] * z + system[13].
                for (unsigned c = 0; c < 3; ++c)
                    point[c] =
                        system[c] * p[0] + system[4 + c] * p[1] + system[8 + c] * p[2] + system[12 + c];
                points.push_back(point);
            }
        }
    return points;
}

// The sample CGS is the sample OBJ imported: in the world its objects' vertices lie where the import
// puts them, so the cabin rests on the body, and each wheel's marker sits on its tyre's axis.
TEST_F(CGSTest, SampleBuggyHoldsTheImportedVerticesWithWheelsOnTheirTyres)
{
    sample("buggy.mtl");
    sample("buggy_paint.png");
    // The CGS has to be loaded first: it takes the name "buggy" and the import then gets "buggy0",
    // and the two lookups below rely on that.
    App::loadResource(sample().c_str());
    App::loadResource(sample("buggy.obj").c_str());
    App::CGSFile* committed = loaded("buggy");
    App::CGSFile* imported = loaded("buggy0");
    ASSERT_TRUE(committed && imported);
    // The import names its objects by the 64-bit names of the groups.
    std::map<std::string, const Object*> parts;
    for (const Object& object : imported->geometry.object_field)
        for (const char* name : {"body", "cabin", "wheel_fl", "wheel_fr", "wheel_rl", "wheel_rr"}) {
            // The name is turned into its 64-bit form and then into the string that form gives,
            // since that is what the imported objects carry. Comparing with "body" itself would
            // find nothing.
            StringTemplate<char> key;
            key.setInt64(stringToName64(name));
            if (object.name == key)
                parts[name] = &object;
        }
    // Six distinct entries mean that each part was found. The map's operator[] would otherwise
    // insert a null pointer for an absent name, to be dereferenced further down.
    ASSERT_EQ(parts.size(), 6u);
    const Object& body = committed->geometry.object_field[0];
    ASSERT_EQ(body.child_field.count(), 1u);
    // The cabin is reached through the body, as its child; the four others are top-level objects.
    // The pointers are also used below to tell the body and the cabin from the rest.
    const Object* objects[] = {&body,
                               &body.child_field[0],
                               &committed->geometry.object_field[1],
                               &committed->geometry.object_field[2],
                               &committed->geometry.object_field[3],
                               &committed->geometry.object_field[4]};
    double bodyTop = -1, cabinBottom = 1e9;
    for (const Object* object : objects) {
        SCOPED_TRACE(object->name.c_str());
        ASSERT_EQ(parts.count(object->name.c_str()), 1u);
        const auto drawn = worldVertices(committed->geometry, *object);
        const auto expected = worldVertices(imported->geometry, *parts[object->name.c_str()]);
        // Has to hold before the loop below, which runs to drawn's size but indexes expected as
        // well.
        ASSERT_EQ(drawn.size(), expected.size());
        // Two empty lists would leave the deviation at 0 and pass without having compared
        // anything.
        ASSERT_FALSE(drawn.empty());
        double deviation = 0;
        // Keeps the largest difference on a single axis over all vertices. The tolerance allows
        // for rounding: the positions are stored as floats and reach the world through different
        // systems in the two documents.
        for (std::size_t v = 0; v < drawn.size(); ++v)
            for (unsigned c = 0; c < 3; ++c)
                deviation = std::max(deviation, std::fabs(drawn[v][c] - expected[v][c]));
        EXPECT_LT(deviation, 1e-5);
        for (const auto& point : drawn) {
            // The second coordinate is the height. The body's highest vertex and the cabin's
            // lowest one are gathered over the whole loop and compared after it.
            if (object == &body)
                bodyTop = std::max(bodyTop, point[1]);
            if (object == &body.child_field[0])
                cabinBottom = std::min(cabinBottom, point[1]);
        }
    }
    EXPECT_NEAR(cabinBottom, bodyTop, 1e-5);
    EXPECT_NEAR(committed->bounding_box.max.y - committed->bounding_box.min.y, 1.4, 1e-5);
    // A tyre turns about the x axis through the centre of its vertices.
    ASSERT_EQ(committed->wheels.count(), 4u);
    // The marker is checked against the imported vertices and not against those of its own
    // document, so an error made in the CGS for both the wheel and its tyre would still be
    // noticed.
    for (unsigned i = 0; i < 4; ++i) {
        const App::Wheel* wheel = committed->wheels.at(i);
        SCOPED_TRACE(wheel->record()->name.c_str());
        const auto tyre = worldVertices(imported->geometry, *parts[wheel->record()->name.c_str()]);
        // The limits start far outside the model, so the first vertex sets both. The centre on
        // each axis is the middle between the lowest and the highest value, not the average of the
        // vertices, which would shift to the side with more of them.
        double low[3] = {1e9, 1e9, 1e9}, high[3] = {-1e9, -1e9, -1e9};
        for (const auto& point : tyre)
            for (unsigned c = 0; c < 3; ++c) {
                low[c] = std::min(low[c], point[c]);
                high[c] = std::max(high[c], point[c]);
            }
        EXPECT_NEAR(wheel->position[0], (low[0] + high[0]) / 2, 1e-5);
        EXPECT_NEAR(wheel->position[1], (low[1] + high[1]) / 2, 1e-5);
        EXPECT_NEAR(wheel->position[2], (low[2] + high[2]) / 2, 1e-5);
    }
}

TEST_F(CGSTest, ClassDefinitionsAreReadSortedWithTheLaterOfOneId)
{
    // The files are written out of alphabetical order and cover an id of "none", two files with
    // one id, text that is not well-formed XML, a root element without an id and a file that is no
    // XML at all. Three definitions come out of them.
    write("classes/None.xml", "<class id=\"none\"/>");
    write("classes/truck.xml", "<class id=\"Truck\"><attributes/></class>");
    write("classes/bad.xml", "<class <<");
    write("classes/lorry.xml", "<class id=\"Truck\"/>");
    write("classes/plain.xml", "<thing/>");
    write("classes/notes.txt", "");
    // Drops earlier output, so the single line expected below belongs to the scan.
    printed();
    App::CGSClass scanned(folder / "classes");
    const Lines lines = printed();
    ASSERT_EQ(lines.size(), 1u);
    ASSERT_EQ(scanned.class_defs.count(), 3u);
    // The order is that of the file names without their suffix, not of the ids. A definition
    // without an id takes its file name as one, as "plain" shows.
    const char* names[] = {"lorry", "plain", "truck"};
    const char* ids[] = {"Truck", "plain", "Truck"};
    for (unsigned i = 0; i < 3; ++i) {
        EXPECT_STREQ(scanned.class_defs.at(i)->name.c_str(), names[i]);
        EXPECT_STREQ(scanned.class_defs.at(i)->id.c_str(), ids[i]);
    }
    App::CGSClassDef* truck = nullptr;
    // "lorry" and "truck" share the id "Truck". Both stay in the list, but the lookup by id gives
    // the later one in sorted order, at index 2.
    ASSERT_TRUE(scanned.class_by_id.query("Truck", truck));
    EXPECT_EQ(truck, scanned.class_defs.at(2));
    // A folder that does not exist is no error and gives an empty list.
    EXPECT_EQ(App::CGSClass(folder / "nothing").class_defs.count(), 0u);
    EXPECT_STREQ(scanned.displayName.c_str(), "Compiled Geometrical Structure compatible");
    EXPECT_FALSE(scanned.canCreate);
}

TEST_F(CGSTest, ProgressGoesToTheConsole)
{
    Engine::ConsoleWindow& console = Engine::console();
    // Set away from 0, so the check below can see that a message scrolls the console back.
    console.scroll = 3;
    cgs->progress(0.25f);
    EXPECT_FLOAT_EQ(console.progress, 0.25f);
    cgs->message("Reading");
    // A message both resets the scroll position and hides the progress display; the progress value
    // before it was just passed through.
    EXPECT_EQ(console.scroll, 0u);
    EXPECT_FALSE(console.showProgress);
    cgs->message("Writing");
    // Takes back "Writing", the last line at that moment, so the output ends up with "Reading" and
    // "Done". finish() hides the progress display and adds no line of its own.
    cgs->dropLastLine();
    cgs->message("Done");
    cgs->progress(0.5f);
    cgs->finish();
    EXPECT_FALSE(console.showProgress);
    EXPECT_EQ(printed(), Lines({"Reading", "Done"}));
}

// ---- the tree -------------------------------------------------------------------------------------

TEST_F(CGSTest, TreeNamesFoldersByTheirRulesAndWritesMaterialNamesBack)
{
    Geometry geometry;
    buildSample(geometry);
    App::CGSFile* document = adopt(geometry, "car");
    EXPECT_EQ(
        treeOf("/car"),
        Lines({"[autoCenter, edgeCenter, exportTo, faceCenter, save, saveAs, saveTo, swap, vertexCenter]",
               "animators/",
               "animators/[create]",
               "connectors/",
               "connectors/[create]",
               "materials/",
               "materials/[delete, discardUntextured, downSampleTextures, limitTextureExponent, "
               "maxTextureExponent, rename]",
               "materials/a_b/",
               "materials/a_b/[addCube, count, delete, eraseCubes, hide, rename, show]",
               "materials/material/",
               "materials/material/[addCube, count, delete, eraseCubes, hide, rename, show]",
               "materials/material0/",
               "materials/material0/[addCube, count, delete, eraseCubes, hide, rename, show]",
               "materials/red_paint/",
               "materials/red_paint/[addCube, count, delete, eraseCubes, hide, rename, show]",
               "materials/red_paint/body/",
               "materials/red_paint/body/[count]",
               "materials/red_paint/cabin/",
               "materials/red_paint/cabin/[count]",
               "materials/red_paint/layer0/",
               "materials/red_paint/layer0/texture = ''rock': Color(256*128*3)[1] {png}'",
               "materials/red_paint/layer0/[exportTexture, replaceTexture]",
               "materials/red_paint0/",
               "materials/red_paint0/[addCube, count, delete, eraseCubes, hide, rename, show]",
               "materials/red_paint0/layer0/",
               "materials/red_paint0/layer0/texture = '<none>'",
               "materials/red_paint0/layer0/[exportTexture, replaceTexture]",
               "materials/red_paint0/layer1/",
               "materials/red_paint0/layer1/texture = ''odd': Color(256*128*3)[1] {unknown compression}'",
               "materials/red_paint0/layer1/[exportTexture, replaceTexture]",
               "objects/",
               "objects/[delTree, delete]",
               "objects/a_b/",
               "objects/a_b/[delTree, delete, ease, invert, makeWheel, relax]",
               "objects/a_b/accelerators/",
               "objects/a_b/mountings/",
               "objects/a_b/system/",
               "objects/a_b/wheels/",
               "objects/body/",
               "objects/body/[delTree, delete, ease, invert, makeWheel, relax]",
               "objects/body/accelerators/",
               "objects/body/cabin/",
               "objects/body/cabin/[delTree, delete, ease, invert, makeWheel, relax]",
               "objects/body/cabin/accelerators/",
               "objects/body/cabin/mountings/",
               "objects/body/cabin/seat/",
               "objects/body/cabin/seat/[delTree, delete, ease, invert, makeWheel, relax]",
               "objects/body/cabin/seat/accelerators/",
               "objects/body/cabin/seat/mountings/",
               "objects/body/cabin/seat/system/",
               "objects/body/cabin/seat/wheels/",
               "objects/body/cabin/system/",
               "objects/body/cabin/wheels/",
               "objects/body/mountings/",
               "objects/body/system/",
               "objects/body/wheels/",
               "objects/body0/",
               "objects/body0/[delTree, delete, ease, invert, makeWheel, relax]",
               "objects/body0/accelerators/",
               "objects/body0/mountings/",
               "objects/body0/system/",
               "objects/body0/wheels/",
               "objects/unnamend/",
               "objects/unnamend/[delTree, delete, ease, invert, makeWheel, relax]",
               "objects/unnamend/accelerators/",
               "objects/unnamend/mountings/",
               "objects/unnamend/system/",
               "objects/unnamend/wheels/",
               "objects/unnamend0/",
               "objects/unnamend0/[delTree, delete, ease, invert, makeWheel, relax]",
               "objects/unnamend0/accelerators/",
               "objects/unnamend0/mountings/",
               "objects/unnamend0/system/",
               "objects/unnamend0/wheels/"}));
    // The cleaned and numbered names are also stored in the materials themselves. They are checked
    // here in array order, unlike the sorted listing above.
    const char* materials[] = {"red_paint", "red_paint0", "material", "material0", "a_b"};
    for (unsigned i = 0; i < 5; ++i)
        EXPECT_STREQ(document->geometry.material_field[i].name.c_str(), materials[i]);
    Object* seat = nullptr;
    // The keys of the object map are paths that start below the document, so they do not contain
    // "/car".
    ASSERT_TRUE(document->object_map.query("objects/body/cabin/seat", seat));
    EXPECT_EQ(seat, &document->geometry.object_field[0].child_field[0].child_field[0]);
    EXPECT_EQ(value("/car/materials/red_paint0/layer1/combiner"), "8448");
    // The sample does not set a diffuse colour, so this is the value a new material starts with.
    EXPECT_EQ(value("/car/materials/red_paint/diffuse"), "(0.8, 0.8, 0.8)");
    // Building the document's folders must not leave the user in one of them.
    EXPECT_EQ(CLI::interpretor().focus, &CLI::interpretor().root);
    // The texture is shown as a description and cannot be assigned: the value is the same after
    // the attempt.
    CLI::interpretor().execute("set /car/materials/red_paint/layer0/texture x");
    EXPECT_EQ(value("/car/materials/red_paint/layer0/texture"), "''rock': Color(256*128*3)[1] {png}'");
}

TEST_F(CGSTest, LocateReadsWhatAFolderNames)
{
    Geometry geometry;
    buildSample(geometry);
    App::CGSFile* document = adopt(geometry, "car");
    CLI::Interpretor& cli = CLI::interpretor();
    // A folder that belongs to no document, to see how the lookup treats it.
    cli.createFolder("/extensions");
    // The sample has no folder for a detail, so one is made by hand below the render object.
    cli.createFolder("/car/materials/red_paint/body/detail2");
    cli.changeFolder("/");
    Material& paint = document->geometry.material_field[0];
    Object& body = document->geometry.object_field[0];
    struct Case
    {
        // What locate() should fill in for the path. The pointers are untyped, so one table can
        // hold materials, render objects and objects.
        const char* path;
        unsigned kind;
        const void* material;
        unsigned layer;
        const void* renderObject;
        const void* object;
        const void* parent;
        unsigned detail;
        bool known;
    };
    // Stands for no layer and no detail. 0 cannot serve for that, because "layer0" is a real
    // layer.
    constexpr unsigned none = 0xFFFFFFFFu;
    // The kind is 1 below "objects", 2 below "materials" and 0 elsewhere. A deeper folder keeps
    // what the folders above it name: "detail2" gives the material, the render object and the
    // detail 2. The parent is filled in for a nested object alone, so "seat" has the cabin and
    // "body" has none.
    const Case cases[] = {
        {"/", 0, nullptr, none, nullptr, nullptr, nullptr, none, false},
        {"/extensions", 0, nullptr, none, nullptr, nullptr, nullptr, none, false},
        {"/car", 0, nullptr, none, nullptr, nullptr, nullptr, none, true},
        {"/car/materials", 2, nullptr, none, nullptr, nullptr, nullptr, none, true},
        {"/car/materials/red_paint", 2, &paint, none, nullptr, nullptr, nullptr, none, true},
        {"/car/materials/red_paint/layer0", 2, &paint, 0, nullptr, nullptr, nullptr, none, true},
        {"/car/materials/red_paint/body", 2, &paint, none, &paint.object_field[0], nullptr, nullptr, none,
         true},
        {"/car/materials/red_paint/body/detail2", 2, &paint, none, &paint.object_field[0], nullptr, nullptr,
         2, true},
        {"/car/objects", 1, nullptr, none, nullptr, nullptr, nullptr, none, true},
        {"/car/objects/body", 1, nullptr, none, nullptr, &body, nullptr, none, true},
        {"/car/objects/body/cabin/seat", 1, nullptr, none, nullptr, &body.child_field[0].child_field[0],
         &body.child_field[0], none, true},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.path);
        App::CGSFile::TLocation location;
        App::CGSFile::locate(cli.lookupFolder(test.path), location);
        EXPECT_EQ(location.document, test.known ? document : nullptr);
        EXPECT_EQ(location.kind, test.kind);
        EXPECT_EQ(location.material, test.material);
        EXPECT_EQ(location.texture_layer, test.layer);
        EXPECT_EQ(location.render_object, test.renderObject);
        EXPECT_EQ(location.object, test.object);
        EXPECT_EQ(location.parent, test.parent);
        EXPECT_EQ(location.detail, test.detail);
    }
    // Of all the cases, the folder outside a document is the one that prints a line; the root is
    // passed over silently.
    EXPECT_EQ(printed(), Lines({"bad lookup for 'extensions'"}));
    App::CGSFile::TLocation location;
    App::CGSFile::locate(cli.lookupFolder("/car/objects/body"), location);
    EXPECT_EQ(location.object_folder, cli.lookupFolder("/car/objects/body"));
    // The folder exists but no object belongs to it. The location still holds the body from the
    // call above, so the null below shows that the lookup resets it. The user is told through a
    // message box and not on the console.
    cli.createFolder("/car/objects/ghost");
    App::CGSFile::locate(cli.lookupFolder("/car/objects/ghost"), location);
    EXPECT_EQ(location.object, nullptr);
    const auto boxes = Platform::takeMessageBoxRecords();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "error");
    EXPECT_EQ(boxes[0].text, "Unable to locate object 'objects'");
}

TEST_F(CGSTest, CountsFollowTheFolder)
{
    Geometry geometry;
    buildSample(geometry);
    adopt(geometry, "car");
    // The same command answers for the folder it is run in. In the material it sums up its render
    // objects, and after "cd body" it counts that one alone. The last line names another folder by
    // its path, so it counts the empty material "a_b" although the focus is still on the body.
    type({"cd /car/materials/red_paint", "count", "count ?", "count vertices", "count triangles",
          "count triangles 1", "count faces", "count faces 0", "count quads 0", "count edges", "cd body",
          "count triangles", "count faces", "count quads", "count vertices", "count colours",
          "/car/materials/a_b/count faces"});
    // For the material, 12 vertices are three render objects with 4 each. The 18 faces on layer 0
    // are the 19 without the triangle on layer 1, and the 6 quads are the body's 5 and the cabin's
    // 1. "count" alone and "count ?" print the same two lines of help.
    EXPECT_EQ(printed(),
              Lines({"Please specify what to count",
                     "Available components are 'vertices', 'faces', 'quads', and 'triangles'",
                     "Please specify what to count",
                     "Available components are 'vertices', 'faces', 'quads', and 'triangles'", "vertices: 12",
                     "triangles: 25", "triangles on layer 1: 1", "faces: 19", "faces on layer 0: 18",
                     "quads on layer 0: 6", "Component not supported: 'edges'", "triangles: 20", "faces: 15",
                     "quads: 5", "vertices: 4", "Component not supported: 'colours'", "faces: 0"}));
}

// ---- material edits -------------------------------------------------------------------------------

TEST_F(CGSTest, DeletingAMaterialRebuildsTheMaterialFoldersAndKeepsTheFocus)
{
    Geometry geometry;
    buildSample(geometry);
    App::CGSFile* document = adopt(geometry, "car");
    CLI::Interpretor& cli = CLI::interpretor();
    // A second tree with the same folder names but no document behind it. Rebuilding the
    // document's folders must find them below "/car" and leave these in place.
    for (const char* path : {"/other", "/other/materials", "/other/materials/red_paint0"})
        cli.createFolder(path);
    // The focus lies outside "materials", so it must not move when those folders are rebuilt. The
    // unknown name prints a line and changes nothing.
    type({"cd /car/objects/body", "/car/materials/delete red_paint", "/car/materials/delete nothing"});
    EXPECT_EQ(printed(), Lines({"'nothing' is no material"}));
    EXPECT_EQ(focusPath(), "/car/objects/body");
    EXPECT_EQ(document->geometry.material_field.count(), 4u);
    EXPECT_NE(cli.lookupFolder("/other/materials/red_paint0"), nullptr);
    EXPECT_EQ(cli.lookupFolder("/car/materials/red_paint"), nullptr);
    // The other folders are bound to the new array: reading and setting them is safe.
    type({"/car/materials/red_paint0/diffuse = 1,0,0"});
    // Deleting the first material moved "red_paint0" from index 1 to index 0. The value arrives
    // there, so its folder was bound anew to the shifted element. It also keeps its number
    // although "red_paint" is free again.
    EXPECT_FLOAT_EQ(document->geometry.material_field[0].info.diffuse.x, 1.f);
    // This time the focus lies inside the material that is deleted, so it moves up to the nearest
    // folder that still exists.
    type({"cd /car/materials/red_paint0/layer1", "/car/materials/delete red_paint0"});
    EXPECT_EQ(focusPath(), "/car/materials");
    EXPECT_EQ(value("/car/materials/material/diffuse"), "(0.8, 0.8, 0.8)");
    // Here a different material is deleted. The folder in focus is rebuilt as well, yet the focus
    // has to end up in the new folder of the same name.
    type({"cd /car/materials/material", "/car/materials/delete a_b"});
    EXPECT_EQ(focusPath(), "/car/materials/material");
    // Three of the five materials have been deleted, which leaves "material" and "material0".
    EXPECT_EQ(document->geometry.material_field.count(), 2u);
    EXPECT_TRUE(document->instance && document->instance->isLinked());
    EXPECT_EQ(printed(), Lines({"diffuse set to (1, 0, 0)"}));
}

TEST_F(CGSTest, RenamingFollowsTheTreeRules)
{
    Geometry geometry;
    buildSample(geometry);
    App::CGSFile* document = adopt(geometry, "car");
    // The first rename changes the folder above the focus. A new name goes through the same
    // cleaning as in the tree, so "shiny paint" gets an underscore and ".." becomes the default
    // "material". Unlike there, a name in use is refused and gets no number. The last three
    // commands act on whole documents and just explain themselves when typed inside a material.
    type({"cd /car/materials/red_paint/layer0", "../rename \"shiny paint\"",
          "/car/materials/rename a_b red_paint0", "/car/materials/rename ghost x",
          "/car/materials/rename material0 \"..\"", "cd /car/materials/material", "delete component",
          "show component", "hide component"});
    EXPECT_EQ(printed(),
              Lines({"Material name 'red_paint0' is already in use", "'ghost' is no material",
                     "Material name 'material' is already in use",
                     "A material is deleted with 'delete component' in its document's folder 'materials'",
                     "Use 'show component' in '/car' to show the document",
                     "Use 'hide component' in '/car' to hide the document"}));
    EXPECT_STREQ(document->geometry.material_field[0].name.c_str(), "shiny_paint");
    // The folder below the renamed material is there under the new name as well, and the old path
    // is gone.
    EXPECT_NE(CLI::interpretor().lookupFolder("/car/materials/shiny_paint/layer0"), nullptr);
    EXPECT_EQ(CLI::interpretor().lookupFolder("/car/materials/red_paint"), nullptr);
    // "delete component" inside the material printed its hint and left the material in place.
    EXPECT_EQ(document->geometry.material_field.count(), 5u);
}

// ---- saving ---------------------------------------------------------------------------------------

TEST_F(CGSTest, SavesWriteThroughTheRulesAndMoveTheDocument)
{
    const std::string buggy = sample();
    App::loadResource(buggy.c_str());
    App::CGSFile* document = loaded("buggy");
    ASSERT_NE(document, nullptr);
    // A second path to the loaded file, so comparing the names alone would not recognise it as the
    // same one.
    fs::create_symlink(folder / "buggy.cgs", folder / "link.cgs");
    printed();
    // The first three "saveAs" name the loaded file in different ways, by its bare name, by a
    // relative path and through the link, and each is refused with two lines. "saveTo box" moves
    // the document, so the "save" after it writes box.cgs. The suffix is matched exactly, hence
    // "x.CGS" gets another ".cgs" appended.
    type({"save", "saveAs buggy", "saveAs ./buggy.cgs", "saveAs link", "saveTo box", "save", "saveAs x.CGS",
          "exportTo model", "file = elsewhere"});
    EXPECT_EQ(
        printed(),
        Lines({"Geometry saved successfuly", "The target resource is currently loaded.",
               "Please unload this resource then try again.", "The target resource is currently loaded.",
               "Please unload this resource then try again.", "The target resource is currently loaded.",
               "Please unload this resource then try again.", "Geometry saved successfuly",
               "This geometry is now '<dir>/box.cgs'", "Geometry saved successfuly",
               "Geometry saved successfuly", "This geometry is now '<dir>/x.CGS.cgs'",
               "Failed to export geometry (No Error)", "Variable 'file' is write-protected"}));
    // The document's file and the variable that shows it both follow the last save, while the
    // document keeps its name "buggy" and its folder.
    EXPECT_STREQ(document->fileName.c_str(), (folder / "x.CGS.cgs").c_str());
    EXPECT_EQ(value("/buggy/file"), "'" + (folder / "x.CGS.cgs").string() + "'");
    EXPECT_TRUE(document->instance->isLinked());
    // A failed export leaves no file behind.
    EXPECT_FALSE(fs::exists(folder / "model.obj"));
    Geometry reread;
    // Reading the file back shows that the earlier target is complete and was not disturbed when
    // the document moved on to the next one.
    ASSERT_TRUE(reread.loadFromFile((folder / "box.cgs").c_str()));
    EXPECT_TRUE(reread.checkIntegrity());
    EXPECT_EQ(reread.material_field.count(), 2u);
}

TEST_F(CGSTest, AFailedSaveKeepsWhatWasThereAndThePath)
{
    fs::create_directories(folder / "place");
    fs::copy_file(std::filesystem::path(VESTREL_DATA) / "samples/buggy.cgs", folder / "place/buggy.cgs");
    // A folder in the place of the target file, and not an empty one, so that its content can be
    // checked after the attempt.
    fs::create_directories(folder / "taken.cgs/inside");
    // A named pipe is refused at once, never waited on, as a device is.
    ASSERT_EQ(mkfifo((folder / "pipe.cgs").c_str(), 0600), 0);
    fs::create_symlink("/dev/null", folder / "device.cgs");
    App::loadResource((folder / "place/buggy.cgs").c_str());
    type({"/buggy/hide component"});
    // The document's file moves away with its folder, so the path it remembers no longer leads
    // anywhere.
    fs::rename(folder / "place", folder / "moved");
    printed();
    // Deleting a material first makes the document differ from its file: a write that got through
    // would show in the number of materials. Each save then fails for another reason: a folder
    // that is gone, a folder in the file's place, a missing folder, a file used as a folder, a
    // pipe and a device.
    type({"/buggy/materials/delete rubber", "/buggy/save", "/buggy/saveAs taken", "/buggy/saveAs gone/other",
          "/buggy/saveTo moved/buggy.cgs/inner", "/buggy/saveAs pipe", "/buggy/saveAs device"});
    // Each refusal is followed by the system's reason on a line of its own.
    EXPECT_EQ(printed(), Lines({"Unable to save file to '<dir>/place/buggy.cgs'", "No such file or directory",
                                "Maybe the location is no longer available. Try 'saveAs filename'",
                                "Unable to save file to '<dir>/taken.cgs'", "Is a directory",
                                "Unable to save file to '<dir>/gone/other.cgs'", "No such file or directory",
                                "Unable to save file to '<dir>/moved/buggy.cgs/inner.cgs'", "Not a directory",
                                "Unable to save file to '<dir>/pipe.cgs'", "not a regular file",
                                "Unable to save file to '/dev/null'", "not a regular file"}));
    // The pipe is still a pipe: it was neither written to nor replaced by a regular file.
    EXPECT_TRUE(fs::is_fifo(folder / "pipe.cgs"));
    EXPECT_TRUE(fs::is_directory(folder / "taken.cgs/inside"));
    Geometry kept;
    // The moved file still has both materials, although the document in memory has lost one.
    ASSERT_TRUE(kept.loadFromFile((folder / "moved/buggy.cgs").c_str()));
    EXPECT_EQ(kept.material_field.count(), 2u);
    // A refused "saveAs" does not move the document, so it still remembers its original path.
    EXPECT_STREQ(loaded("buggy")->fileName.c_str(), (folder / "place/buggy.cgs").c_str());
}

// Once the new file is in place the save is done: a folder that cannot be opened to sync it afterwards
// gives one warning line, and "saveAs" still takes the new name.
TEST_F(CGSTest, ASaveWhoseFolderCannotBeSyncedIsDoneWithAWarning)
{
    App::loadResource(sample().c_str());
    type({"/buggy/hide component"});
    printed();
    {
        // Works until the end of the block, so the three commands run while folders cannot be
        // opened and the checks below run without that hindrance.
        const SaveTargets::UnopenableFolders unopenable;
        type({"/buggy/materials/delete rubber", "/buggy/save", "/buggy/saveAs copy"});
    }
    // The warning stands before the usual line of success, once per save. For "saveAs" the line
    // with the new name still follows.
    EXPECT_EQ(printed(),
              Lines({"Saved '<dir>/buggy.cgs', but its folder could not be synced: Permission denied",
                     "Geometry saved successfuly",
                     "Saved '<dir>/copy.cgs', but its folder could not be synced: Permission denied",
                     "Geometry saved successfuly", "This geometry is now '<dir>/copy.cgs'"}));
    EXPECT_STREQ(loaded("buggy")->fileName.c_str(), (folder / "copy.cgs").c_str());
    for (const char* name : {"buggy.cgs", "copy.cgs"}) {
        Geometry saved;
        ASSERT_TRUE(saved.loadFromFile((folder / name).c_str())) << name;
        // The sample has two materials and one was deleted, so a count of 1 shows that both files
        // hold the edited geometry and not the old one.
        EXPECT_EQ(saved.material_field.count(), 1u) << name;
    }
}

// The trailer with a class value set, saved while bzip2 cannot compress for lack of memory: "saveAs"
// onto a file and "save" are refused with the reason, both files keep their bytes and the document its
// file; once bzip2 compresses again the value is saved.
TEST_F(CGSTest, ASaveThatCannotCompressTheClassValuesIsRefused)
{
    useShippedClassDefinitions();
    const std::string trailer = sample("trailer.cgs");
    // Read before anything is edited, to compare the file byte for byte after the refused saves.
    const std::string trailerBytes = TemporaryFolder::readFile(trailer);
    const std::string kept = write("kept.cgs", "what was there");
    App::loadResource(trailer.c_str());
    type({"/trailer/classdef/top_speed = 30"});
    // Makes sure the edit has reached the document; otherwise the saves below would have no
    // changed value to compress.
    ASSERT_EQ(value("/trailer/classdef/top_speed"), "30");
    printed();
    {
        // bzip2 reports lack of memory until the end of the block, and the user sees it as the
        // system's text for that error. The two commands cover a foreign target and the document's
        // own file.
        const FailingBzip2::Failure failing(BZ_MEM_ERROR);
        type({"/trailer/saveAs kept", "/trailer/save"});
    }
    EXPECT_EQ(printed(), Lines({"Unable to save file to '<dir>/kept.cgs'", "Cannot allocate memory",
                                "Unable to save file to '<dir>/trailer.cgs'", "Cannot allocate memory",
                                "Maybe the location is no longer available. Try 'saveAs filename'"}));
    // The new content must not touch the target before it is complete, so a failure while
    // compressing leaves the old bytes in both files.
    EXPECT_EQ(TemporaryFolder::readFile(kept), "what was there");
    EXPECT_EQ(TemporaryFolder::readFile(trailer), trailerBytes);
    EXPECT_STREQ(loaded("trailer")->fileName.c_str(), trailer.c_str());

    // The same command as before, now without the failure. The value was not set again, so finding
    // it in the file shows that the refused saves left the document's own data intact.
    type({"/trailer/saveAs kept"});
    EXPECT_EQ(printed(), Lines({"Geometry saved successfuly", "This geometry is now '<dir>/kept.cgs'"}));
    Geometry saved;
    ASSERT_TRUE(saved.loadFromFile(kept.c_str()));
    EXPECT_NE(std::string(saved.xml.c_str()).find("<top_speed value=\"30\"/>"), std::string::npos)
        << saved.xml.c_str();
}

TEST_F(CGSTest, ImportedGeometryIsSavedOnlyUnderANewName)
{
    sample("buggy.mtl");
    sample("buggy_paint.png");
    App::loadResource(sample("buggy.obj").c_str());
    printed();
    // The plain "save" is refused because the document came from an OBJ. "saveTo" gives it a CGS
    // file, and from then on the same "save" goes through.
    type({"/buggy/save", "/buggy/saveTo copy", "/buggy/save"});
    const Lines lines = printed();
    // One line for the refusal, two for "saveTo" and one for the last save.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "This Geometry has been imported. Please use 'saveTo filename' instead");
    EXPECT_EQ(lines[2], "This geometry is now '<dir>/copy.cgs'");
    EXPECT_EQ(lines[3], "Geometry saved successfuly");
}

// ---- scene release and rebuild --------------------------------------------------------------------

TEST_F(CGSTest, AStructuralEditOfAHiddenDocumentRebuildsTheInstanceAndKeepsTheFocusNearby)
{
    Geometry geometry;
    buildSample(geometry);
    App::CGSFile* document = adopt(geometry, "car");
    CLI::Interpretor& cli = CLI::interpretor();
    // The focus is put into the very folder that the edit is going to remove.
    cli.changeFolder("/car/objects/body/cabin/seat");
    // Comes before the change to the objects: it gives up the instance built from them, which is
    // null until refreshAfterGeometryChange() makes a new one. An edit of the arrays belongs
    // between these two calls.
    document->prepareGeometryChange();
    EXPECT_EQ(document->instance, nullptr);
    Object& cabin = document->geometry.object_field[0].child_field[0];
    // Removes the seat, the only child of the cabin.
    cabin.child_field.setSize(0);
    document->refreshAfterGeometryChange();
    // The seat's folder is gone, so the focus goes to the closest folder above it that exists
    // after the rebuild.
    EXPECT_EQ(focusPath(), "/car/objects/body/cabin");
    ASSERT_NE(document->instance, nullptr);
    EXPECT_TRUE(document->instance->isLinked());
    // The instance follows the objects level by level: the first sub-instance is the body, its
    // first child the cabin, which has no children any more.
    EXPECT_EQ(document->instance->subInstances[0].children[0].children.count(), 0u);
    // The document is hidden, so the new instance is linked but not put into the scenery.
    EXPECT_TRUE(document->scenery.structures.empty());
    Object* gone = nullptr;
    // The map is rebuilt too, so no entry is left that points to the removed object.
    EXPECT_FALSE(document->object_map.query("objects/body/cabin/seat", gone));
    // The name is changed directly in the geometry and not by a command. The rebuild then sees the
    // old folder vanish and a new one appear, so the focus goes up to "objects" and does not
    // follow the object.
    cli.changeFolder("/car/objects/a_b");
    document->prepareGeometryChange();
    document->geometry.object_field[3].name = "renamed";
    document->refreshAfterGeometryChange();
    EXPECT_EQ(focusPath(), "/car/objects");
    EXPECT_NE(cli.lookupFolder("/car/objects/renamed"), nullptr);
}

// Collects typed characters and runs the line on Return, as the console does.
class LineWindow : public Engine::Window
{
public:
    // Line ends are left out, because Return also arrives as a key and is handled there; taking
    // them here would make them part of the next line.
    void onChar(char character) override
    {
        if (character != '\r' && character != '\n')
            line += character;
    }
    void onKeyDown(unsigned key) override
    {
        // 13 is the code of the Return key.
        if (key != 13)
            return;
        // The line is cleared after the call, because the pointer passed in refers to its buffer.
        App::executeLine(line.c_str());
        line.clear();
    }

    std::string line;
};

TEST_F(CGSTest, LinesTypedDuringTheExplodedViewRunAfterIt)
{
    // The animation pumps as often as it can for 0.6 s.
    auto backend = std::make_unique<Platform::FakeBackend>(1 << 30);
    // The plain pointer is taken before the move, which hands the ownership to the platform. The
    // backend has to be in place before the input window is created, since that window's handle is
    // used with it below.
    fake = backend.get();
    Platform::useBackend(std::move(backend));
    Geometry geometry;
    buildSample(geometry);
    App::CGSFile* document = adopt(geometry, "car");
    LineWindow input;
    ASSERT_TRUE(input.create(100, 100, 300, 200, "input", Engine::defaultDisplayDescriptor));
    input.firstFramePending = false;
    CLI::interpretor().defineCommand("/car/unload", App::unloadCall);
    // The lines are queued before the animation starts, each as text followed by Return pressed
    // and released. The second, equal line can only fail after the first has worked, so the output
    // shows the order in which they ran.
    for (const char* line :
         {"/car/materials/delete red_paint", "/car/materials/delete red_paint", "/car/unload"}) {
        fake->text(input.handle, line);
        fake->key(input.handle, 13, true);
        fake->key(input.handle, 13, false);
    }
    printed();
    // Returns when the animation is over. The queued lines may arrive during it but must not act
    // yet: five materials are still there and nothing was printed, since a deletion now would
    // change the geometry under the animation.
    document->toggleExplodedView();
    EXPECT_TRUE(document->exploded);
    EXPECT_EQ(document->geometry.material_field.count(), 5u);
    EXPECT_EQ(printed(), Lines());
    // Closes the input window once nothing is left to do, so that the loop below can end. The
    // window is captured by reference and outlives the loop.
    fake->onIdle([this, &input] { fake->close(input.handle); });
    Engine::application().execute();
    // The document has been unloaded by the last line, so its pointer must not be used from here
    // on; it is looked up by name instead.
    EXPECT_EQ(loaded("car"), nullptr);
    // The first deletion succeeds without a line, the second finds no such material, and the
    // unloading comes last, as typed.
    EXPECT_EQ(printed(), Lines({"'red_paint' is no material", "'car' unloaded"}));
}

} // namespace
