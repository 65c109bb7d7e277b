// Whole imports of small OBJ and MTL fixtures: the objects, materials, render objects, hulls, messages
// and log lines they give, the faults of the reading rules that are mended, and save and reload.
#include "geometry/cgs_file.h"
#include "image/compressed_image.h"
#include "image/image_format.h"
#include "image/png_cpp.h"
#include "obj_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using namespace ObjTestSupport;
using Object = CGS::SubGeometryA<CGS::StdDef>;
using Material = CGS::MaterialA<CGS::StdDef>;

// What one render object holds: the vertex count, the floats per vertex and the face counts.
struct TRenderShape
{
    // Compared with the name of the target object, cut to eight characters: the group "first_part"
    // style of name appears here as "first_pa".
    std::string object;
    // Can exceed the hull's vertex count, because a position is repeated for each different normal
    // at it: "door" in edge_cases.obj has 5 hull vertices but 8 here.
    unsigned vertices;
    // Position and normal take six floats and each layer adds a (u, v) pair, so 0, 1 and 2 layers
    // give 6, 8 and 10.
    unsigned floatsPerVertex;
    unsigned triangles;
    unsigned quads;
};

// What one material of the import holds. Materials without faces are erased by the import, so
// "unused" of cube.obj has no entry in the table, only log lines.
struct TMaterialShape
{
    std::string name;
    // Checked against two counts that have to agree: the material's coordinate layers and the
    // entries in its layer list.
    unsigned layers;
    // In the order of the material's own list, since the test pairs the two by position.
    std::vector<TRenderShape> renderObjects;
};

// What one object and its single hull hold. The hull counts positions only, so they do not change
// with normals or texture coordinates.
struct TObjectShape
{
    // At most eight characters, as the name is packed into 64 bits; the test packs this text again
    // to check the stored name.
    std::string name;
    unsigned hullVertices;
    unsigned hullTriangles;
    unsigned hullQuads;
};

// One fixture with its expected import. The objects and materials are complete and in order, so
// one too many fails the test; the messages and log lines are a selection of which each has to
// occur somewhere.
struct TFixtureCase
{
    const char* file;
    std::vector<TObjectShape> objects;
    std::vector<TMaterialShape> materials;
    std::vector<std::string> messages;
    std::vector<std::string> logLines;
};

// Both parameterized tests below run over this table, so a new entry is checked for its geometry
// and for save and reload. The file name also gives the test its name and has to stay unique after
// the dots and underscores are handled.
const TFixtureCase fixtureCases[] = {
    {"cube.obj",
     {{"cube", 8, 0, 6}},
     {{"red", 0, {{"cube", 8, 6, 0, 6}}}},
     {"Provided normals are non-existing or not properly generated.",
      "Extracted 8 vertices, 6 faces, 1 groups, and 2 materials"},
     {"created material 'red'", "created material 'unused'", "starting new group 'cube'",
      "using material 'red'", "smooth group not previously encountered (1) - mapped to 1",
      "Material 'unused' has no sections. erasing...", "Writing material 'red'", " Writing section 'cube'",
      "extracted dimensions of '2314885531980428643': 0,0,0 - 1,1,1", "1240", "1250", "1287", "1298", "1325",
      "1335", "1350", "1368"}},
    // Columns aligned with runs of blanks and TABs, and a "usemtl" name with a trailing blank: the
    // cube keeps its eight corners and its material.
    {"aligned_cube.obj",
     {{"cube", 8, 0, 6}},
     {{"red", 0, {{"cube", 8, 6, 0, 6}}}},
     {},
     {"using material 'red'"}},
    {"aligned_tab_cube.obj", {{"cube", 8, 0, 6}}, {{"red", 0, {{"cube", 8, 6, 0, 6}}}}, {}, {}},
    // Without "g" lines the faces before any "o" line go to "default" and each "o" line names a group
    // made at its first face; "o first" without faces leaves no group.
    {"objects_only.obj",
     {{"default", 3, 1, 0}, {"first_pa", 4, 3, 0}, {"second", 3, 1, 0}},
     {{"nil", 0, {{"default", 3, 6, 1, 0}, {"first_pa", 4, 6, 3, 0}, {"second", 3, 6, 1, 0}}}},
     {"Extracted 4 vertices, 5 faces, 3 groups, and 1 materials"},
     {"starting new group 'default'", "starting new group 'first_pa'", "starting new group 'second'",
      "continuing existing group 'first_pa'"}},
    {"crlf.obj", {{"plate", 4, 1, 1}}, {{"nil", 0, {{"plate", 4, 6, 1, 1}}}}, {}, {}},
    {"no_last_line_end.obj", {{"plate", 4, 2, 0}}, {{"nil", 0, {{"plate", 4, 6, 2, 0}}}}, {}, {}},
    // "v 1  2 3" reads (1, 2, 3); "f 1 1 2 3" is a triangle; negative indices count back; the empty
    // "g" names "unnamend" and the blank one its next variant; "s 2/5/2/off" give 1, 2, 1, 1; corners
    // with index 0 or out of range are skipped.
    {"edge_cases.obj",
     {{"door", 5, 7, 0}, {"unnamen0", 3, 1, 0}},
     {{"nil", 0, {{"door", 8, 6, 7, 0}, {"unnamen0", 3, 6, 1, 0}}}},
     {"broken face encountered (2 segment(s) defined)",
      "Extracted 5 vertices, 8 faces, 2 groups, and 1 materials", "Broken vertex links encountered: 1"},
     {"starting new group 'door'", "starting new group 'unnamend'", "starting new group 'unnamen0'",
      "continuing existing group 'door'", "smooth group not previously encountered (2) - mapped to 1",
      "smooth group not previously encountered (5) - mapped to 2",
      "smooth group reencountered (2) - mapped to 1", "Group 'unnamend' has no faces. Erasing..."}},
    {"pentagon.obj", {{"line", 5, 3, 0}}, {{"nil", 0, {{"line", 5, 6, 3, 0}}}}, {}, {}},
    {"polygons.obj",
     {{"hexagon", 6, 4, 0}, {"square", 4, 1, 1}},
     {{"nil", 0, {{"hexagon", 6, 6, 4, 0}, {"square", 4, 6, 1, 1}}}},
     {},
     {}},
    {"missing_library.obj",
     {{"plate", 3, 1, 0}},
     {{"nil", 0, {{"plate", 3, 6, 1, 0}}}},
     {},
     {"unable to locate material library 'nowhere.mtl'", "unable to find material 'red'"}},
    {"missing_texture.obj",
     {{"plate", 3, 1, 0}},
     {{"wood", 0, {{"plate", 3, 6, 1, 0}}}},
     {"unable to locate image 'nowhere.png'"},
     {"color map set to ''"}},
    {"grey_bump.obj",
     {{"plate", 3, 1, 0}},
     {{"bumpy", 1, {{"plate", 3, 8, 1, 0}}}},
     {"bump map loaded '" + fixture("grey.png") + "'"},
     {}},
    // Colour and bump: two layers, each with its own (u, v), ten floats a vertex.
    {"color_bump.obj",
     {{"plate", 4, 0, 1}, {"second", 3, 1, 0}},
     {{"wood", 2, {{"plate", 4, 10, 0, 1}}}, {"plain", 0, {{"second", 3, 6, 1, 0}}}},
     {"material 'wood' has 2 layer(s)"},
     {}},
};

// Carries no state of its own; each test imports its fixture anew, so the tests do not depend on
// each other's order.
class ObjFixture : public testing::TestWithParam<TFixtureCase>
{
};

// Compares the import with its table entry from the outside in: result, objects with hulls,
// materials with render objects, then the texts. Counts are asserted before the loops because the
// loops run to the expected size and would index past a shorter list.
TEST_P(ObjFixture, ImportGivesTheExpectedGeometry)
{
    const TFixtureCase& expected = GetParam();
    TImport result;
    importFile(result, fixture(expected.file));
    // Stops here on a failed import, as what follows reads the geometry; the converter's error
    // text is printed with the failure.
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(result.error, "No Error");
    const Geometry& geometry = *result.geometry;

    ASSERT_EQ(geometry.object_field.count(), expected.objects.size());
    for (unsigned i = 0; i < expected.objects.size(); ++i) {
        const Object& object = geometry.object_field[i];
        const TObjectShape& shape = expected.objects[i];
        EXPECT_EQ(objectNameText(object), shape.name);
        // The stored name is the packed 64-bit value written as signed decimal digits, which is
        // why the readable name needs objectNameText.
        EXPECT_EQ(object.name,
                  StringTemplate<char>(static_cast<long long>(stringToName64(shape.name.c_str()))));
        // Asserted, not just expected, because the next line takes the first hull.
        ASSERT_EQ(object.vs_hull_field.count(), 1u);
        const auto& hull = object.vs_hull_field[0];
        EXPECT_EQ(hull.vertex_field.count(), shape.hullVertices) << shape.name;
        EXPECT_EQ(hull.triangle_field.count(), shape.hullTriangles) << shape.name;
        EXPECT_EQ(hull.quad_field.count(), shape.hullQuads) << shape.name;
        EXPECT_TRUE(hull.valid()) << hull.errorStr().c_str();
        EXPECT_EQ(object.meta.density, 1.0);
        // The equality below would accept an infinite volume if both sides were infinite, so
        // finiteness needs a check of its own.
        EXPECT_TRUE(std::isfinite(object.meta.volume));
        // Exact comparison is fine here: the expected figure comes from the same function applied
        // to the stored hull, and the sign, which depends on the winding, is dropped.
        EXPECT_EQ(object.meta.volume, std::fabs(Converter::meshVolume(hull)));
    }
    ASSERT_EQ(geometry.material_field.count(), expected.materials.size());
    for (unsigned i = 0; i < expected.materials.size(); ++i) {
        const Material& material = geometry.material_field[i];
        const TMaterialShape& shape = expected.materials[i];
        EXPECT_EQ(std::string(material.name.c_str()), shape.name);
        EXPECT_EQ(material.coord_layers, shape.layers);
        EXPECT_EQ(material.info.layer_field.count(), shape.layers);
        for (const CGS::TLayer& layer : material.info.layer_field) {
            EXPECT_EQ(layer.combiner, 0x2100u);
            ASSERT_NE(layer.texture, nullptr);
            // The layer refers to its texture by pointer and by name; the two have to agree. The
            // null check above guards this access.
            EXPECT_EQ(layer.textureName, layer.texture->name);
        }
        ASSERT_EQ(material.object_field.count(), shape.renderObjects.size());
        for (unsigned j = 0; j < shape.renderObjects.size(); ++j) {
            const auto& renderObject = material.object_field[j];
            const TRenderShape& render = shape.renderObjects[j];
            ASSERT_NE(renderObject.target, nullptr);
            EXPECT_EQ(objectNameText(*renderObject.target), render.object);
            // The same double reference as for textures: pointer and stored name have to mean the
            // same object.
            EXPECT_EQ(renderObject.targetName, renderObject.target->name);
            EXPECT_EQ(renderObject.vpool.vcnt, render.vertices) << render.object;
            EXPECT_EQ(renderObject.vpool.vsize(), render.floatsPerVertex);
            // The pool keeps its own layer count, which has to match the material's or the vertex
            // stride would be read wrongly.
            EXPECT_EQ(renderObject.vpool.vlyr, material.coord_layers);
            EXPECT_EQ(renderObject.triangles, render.triangles);
            EXPECT_EQ(renderObject.quads, render.quads);
            // Triangles and quads share one index list, three indices for the former and four for
            // the latter: "plate" in crlf.obj has 3 * 1 + 4 * 1 = 7.
            EXPECT_EQ(renderObject.indices.count(), 3 * render.triangles + 4 * render.quads);
            for (unsigned index : renderObject.indices)
                EXPECT_LT(index, renderObject.vpool.vcnt);
        }
    }
    // Looks only for presence; order and extra messages are not checked, apart from the closing
    // "Done" below.
    for (const std::string& message : expected.messages)
        EXPECT_TRUE(result.hasMessage(message)) << message;
    for (const std::string& line : expected.logLines)
        EXPECT_TRUE(result.hasLogLine(line)) << line;
    EXPECT_EQ(result.sink.messages.back(), "Done");
}

// Imported, saved with the geometry writer and loaded again: the geometry is sound and saves to the
// same bytes as the import did.
TEST_P(ObjFixture, SavedImportLoadsAgainUnchanged)
{
    // Works in three steps: import and save, load and save again, then compare the two files. A
    // field lost or changed by loading shows as a difference in bytes if the writer stores it.
    TImport result;
    importFile(result, fixture(GetParam().file));
    ASSERT_TRUE(result.ok) << result.error;
    // Declared before the paths and files that lie in it, and kept until the end of the test, as
    // both files are read back at the bottom.
    TemporaryFolder folder;
    const std::string first = folder.path("first.cgs"), second = folder.path("second.cgs");
    ASSERT_TRUE(result.geometry->saveToFile(first.c_str()));
    Geometry loaded;
    StringTemplate<char> report;
    ASSERT_TRUE(loaded.loadFromFile(first.c_str(), &report)) << report.c_str();
    // A load can succeed and still leave remarks in the report, so the report is checked apart
    // from the result.
    EXPECT_TRUE(report.isEmpty()) << report.c_str();
    EXPECT_TRUE(loaded.checkIntegrity()) << CGS::geometryReport.c_str();
    ASSERT_TRUE(loaded.saveToFile(second.c_str()));
    // Binary mode keeps the bytes as they are on disk, without line end conversion on systems that
    // have it.
    auto bytes = [](const std::string& path) {
        std::ifstream stream(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(stream), {});
    };
    EXPECT_EQ(bytes(first), bytes(second));
    // Asserts equal counts before the loop, so that a load that dropped materials cannot pass by
    // having fewer to visit.
    ASSERT_EQ(loaded.material_field.count(), result.geometry->material_field.count());
    for (unsigned i = 0; i < loaded.material_field.count(); ++i)
        for (const auto& renderObject : loaded.material_field[i].object_field)
            EXPECT_EQ(renderObject.vpool.vlyr, loaded.material_field[i].coord_layers);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, ObjFixture, testing::ValuesIn(fixtureCases),
                         [](const testing::TestParamInfo<TFixtureCase>& info) {
                             // Test names in GoogleTest may hold only letters and digits and,
                             // though discouraged, underscores. The extension is cut at the first
                             // dot and each underscore becomes an X: "aligned_cube.obj" gives
                             // "alignedXcube".
                             std::string name = info.param.file;
                             name = name.substr(0, name.find('.'));
                             for (char& character : name)
                                 if (character == '_')
                                     character = 'X';
                             return name;
                         });

// The cube spans 0 to 1 on each axis, so its box has its centre at 0.5. The import moves that
// centre into the object's system and stores the vertices relative to it, which leaves components
// of plus or minus 0.5.
TEST(ObjImport, CubeIsPlacedAtTheCentreOfItsBox)
{
    TImport result;
    importFile(result, fixture("cube.obj"));
    ASSERT_TRUE(result.ok) << result.error;
    const Object& object = result.geometry->object_field[0];
    for (unsigned i = 0; i < 3; ++i) {
        // Elements 12 to 14 of the sixteen hold the translation. The object's local and world
        // systems carry the same one here.
        EXPECT_EQ(object.meta.system[12 + i], 0.5);
        EXPECT_EQ(object.worldSystem[12 + i], 0.5);
    }
    // The centre is given in the object's own system, so it is zero and not 0.5.
    EXPECT_EQ(object.meta.center[0], 0.0);
    for (const auto& vertex : object.vs_hull_field[0].vertex_field)
        for (float component : vertex.position)
            EXPECT_EQ(std::fabs(component), 0.5f);
    // The volume figure divides by 6 |n|^2, so it is not the cube's volume.
    EXPECT_NE(object.meta.volume, 1.0);
    const auto& pool = result.geometry->material_field[0].object_field[0].vpool;
    for (unsigned v = 0; v < pool.vcnt; ++v) {
        // The stride is 6 because the material has no layers: floats 0 to 2 are the position and 3
        // to 5 the normal.
        const float* vertex = pool.vdata.data() + 6 * v;
        for (unsigned i = 0; i < 3; ++i)
            EXPECT_EQ(std::fabs(vertex[i]), 0.5f);
        // The squared length of a unit normal is 1; the tolerance allows for rounding in the
        // normalization.
        EXPECT_NEAR(vertex[3] * vertex[3] + vertex[4] * vertex[4] + vertex[5] * vertex[5], 1.0f, 1e-5f);
    }
    const CGS::MaterialInfo& info = result.geometry->material_field[0].info;
    EXPECT_FLOAT_EQ(info.ambient.x, 1);
    EXPECT_FLOAT_EQ(info.ambient.y, 0.3f);
    EXPECT_FLOAT_EQ(info.ambient.z, 0.1f);
    EXPECT_FLOAT_EQ(info.ambient.w, 1);
    EXPECT_FLOAT_EQ(info.diffuse.x, 0.5f);
    // A component above 1 is expected, so the import must not clamp material colours to the range
    // 0 to 1.
    EXPECT_FLOAT_EQ(info.specular.x, 2);
    EXPECT_FLOAT_EQ(info.shininess, 1);
}

// Follows the two maps of "wood" from the layers to the decoded pixels. Layer 0 is the color map
// and layer 1 the bump map, an order the table entry for the same fixture does not check.
TEST(ObjImport, ColorAndBumpMapsBecomeTwoTextures)
{
    TImport result;
    importFile(result, fixture("color_bump.obj"));
    ASSERT_TRUE(result.ok) << result.error;
    const Geometry& geometry = *result.geometry;
    ASSERT_EQ(geometry.localTextures.textures.count(), 2u);
    const Material& wood = geometry.material_field[0];
    const CGS::TextureA* color = wood.info.layer_field[0].texture;
    const CGS::TextureA* bump = wood.info.layer_field[1].texture;
    // The name is cut to the eight characters that fit into 64 bits.
    EXPECT_EQ(std::string(name64ToString(color->name).c_str()), "woodalph");
    EXPECT_EQ(std::string(name64ToString(bump->name).c_str()), "grey");
    GenericImage image;
    ASSERT_EQ(color->faces.count(), 1u);
    ASSERT_TRUE(decompressImage(color->faces[0].data(), color->faces[0].count(), image))
        << imageCodecError.c_str();
    // Asserted because the pixel checks read the fourth channel, which a three-channel image would
    // not have.
    ASSERT_EQ(image.channels(), 4);
    EXPECT_EQ(image.pixel(0, 0)[0], 200);
    // An alpha of 10 beside a red of 200 tells the fourth channel apart from a filled-in opaque
    // one, which would be 255.
    EXPECT_EQ(image.pixel(0, 0)[3], 10);
    ASSERT_TRUE(decompressImage(bump->faces[0].data(), bump->faces[0].count(), image))
        << imageCodecError.c_str();
    // The bump map is stored as normals, three channels per pixel, and is marked as such for
    // whoever decodes it.
    EXPECT_EQ(image.contentKind(), ContentKind::WorldSpaceNormalMap);
    EXPECT_EQ(image.channels(), 3);
    // Both layers carry the vertex's (u, v).
    const auto& pool = wood.object_field[0].vpool;
    for (unsigned v = 0; v < pool.vcnt; ++v) {
        // Ten floats a vertex: six for position and normal, then (u, v) of layer 0 at 6 and 7 and
        // of layer 1 at 8 and 9.
        const float* vertex = pool.vdata.data() + 10 * v;
        EXPECT_EQ(vertex[6], vertex[8]);
        EXPECT_EQ(vertex[7], vertex[9]);
    }
    EXPECT_TRUE(result.hasMessage("parsed map '" + fixture("wood.png") + "'"));
}

// Failures of three kinds: no faces, a file or folder that cannot be opened, and numbers that are
// not finite as floats. Each has to give its own error text and leave the geometry without
// objects.
TEST(ObjImport, FilesWithoutFacesOrUnreadableFail)
{
    TemporaryFolder folder;
    // Building the table also creates the files. Two entries use a path without creating anything,
    // so that the file, or the folder around it, is missing. 1e39 is written as a finite number
    // but exceeds the largest float, about 3.4e38. Line numbers in the errors count from 1, and a
    // CR LF counts as one line end.
    const struct
    {
        std::string path;
        const char* error;
    } cases[] = {
        {folder.write("points.obj", "v 0 0 0\nv 1 0 0\ng lonely\n"), "The file holds no faces"},
        {folder.write("empty.obj", ""), "File not readable"},
        {folder.path("absent.obj"), "File not readable"},
        {folder.makeFolder("folder.obj"), "File not readable"},
        {folder.path("absent/model.obj"), "Unable to move to file folder"},
        {folder.write("infinite.obj", "v 0 0 0\nv 1 0 0\nv inf 0 0\nf 1 2 3\n"), "Invalid number in line 3"},
        {folder.write("huge.obj", "v 0 0 0\r\nvn 1 1e39 0\r\nf 1 1 1\r\n"), "Invalid number in line 2"},
        {folder.write("texcoord.obj", "vt -inf 0\n"), "Invalid number in line 1"},
    };
    for (const auto& entry : cases) {
        // A fresh import object for each entry, so that neither messages nor geometry of an
        // earlier one can hide a failure.
        TImport result;
        importFile(result, entry.path);
        EXPECT_FALSE(result.ok) << entry.path;
        EXPECT_EQ(result.error, entry.error) << entry.path;
        EXPECT_EQ(result.geometry->object_field.count(), 0u);
    }
}

// Bad lines are dropped or repaired one by one and do not fail the import, unlike the infinite
// numbers above.
TEST(ObjImport, DamagedLinesImportCleanly)
{
    TemporaryFolder folder;
    // The first face loses its two extreme indices and stays a triangle; the second keeps its
    // positions and loses normals 99 and -7, as no "vn" exists. With the quad, the TAB-separated
    // triangle and the face that counts back from the end, five faces remain. The short "v 1 1"
    // and the "v nan 7 8" both count, giving five vertices.
    const std::string text = "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 1 1\ng a\n"
                             "f 1 2 2147483647 -2147483648 3\nf 1/x/\xff 2/0/99 3//-7\nf 1 2 3 4 \n"
                             "f \t1\t2  3\t\nv nan 7 8\nf -1 1 2\n\x01\x02garbage\nusemtl\ns\ng\n";
    TImport result;
    importFile(result, folder.write("damaged.obj", text));
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_TRUE(result.hasMessage("Broken vertex links encountered: 2"));
    // Only 99 and -7 count. The unreadable normal "\xff" and the texture index 0 are treated as
    // not given, not as broken.
    EXPECT_TRUE(result.hasMessage("Broken normal links encountered: 2"));
    // One group, because the last "g" without a name gets no faces and is erased.
    EXPECT_TRUE(result.hasMessage("Extracted 5 vertices, 5 faces, 1 groups, and 1 materials"));
}

// An index beyond 32 bits once wrapped into an index that exists ("4294967297" read as 1, "4294967295"
// as -1); every such index is a broken link now, in the plain corners and in those read through the
// conversion ("0x...", "+...").
TEST(ObjImport, IndicesBeyondThirtyTwoBitsAreBrokenLinks)
{
    TemporaryFolder folder;
    // The first three faces lose all corners, 9 broken positions. The fourth loses two more, 11 in
    // all, and one texture index, and is left with one corner. The fifth adds two broken texture
    // indices and the sixth one broken normal, but both keep their three positions, so two faces
    // remain.
    const std::string text = "v 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nvn 0 0 1\ng a\n"
                             "f 4294967297 4294967298 4294967299\n"
                             "f -4294967295 -4294967294 -4294967293\n"
                             "f 4294967295 4294967294 4294967293\n"
                             "f 0x100000001 +4294967298 3/0x100000001\n"
                             "f 1/4294967297 2/-4294967295 3\n"
                             "f 1//4294967297 2//1 3//1\n";
    TImport result;
    importFile(result, folder.write("wide.obj", text));
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_TRUE(result.hasMessage("Broken vertex links encountered: 11"));
    EXPECT_TRUE(result.hasMessage("Broken texcoord links encountered: 3"));
    EXPECT_TRUE(result.hasMessage("Broken normal links encountered: 1"));
    // Comes from the faces whose three positions are all broken; the message with 1 segment comes
    // from the face of which only corner 3 is left.
    EXPECT_TRUE(result.hasMessage("broken face encountered (0 segment(s) defined)"));
    EXPECT_TRUE(result.hasMessage("broken face encountered (1 segment(s) defined)"));
    EXPECT_TRUE(result.hasMessage("Extracted 3 vertices, 2 faces, 1 groups, and 1 materials"));
}

// Nine digits always fit 32 bits; a longer run fits by its value, leading zeros aside, and a negative
// index by its magnitude. The second face ends with the corner: its position names the first entry or
// none, and a run that wraps would name one that exists ("04294967297" as 1, "-04294967297" as -1) or
// none without a broken link ("4294967296" as 0).
TEST(ObjImport, LongIndicesFitByTheirValue)
{
    const struct
    {
        const char* corner;
        // The total for the file. The first face is sound in each case; the second needs the
        // tested corner as its third, so a broken position leaves two corners and the count falls
        // to 1.
        unsigned faces;
        // Broken texture or normal indices do not cost the face its corner, which is why the cases
        // that start with "1/" still give two faces.
        unsigned brokenVertices, brokenTexcoords, brokenNormals;
    } cases[] = {
        {"000000001", 2, 0, 0, 0},
        {"0000000001/0000000001/00000000000000000001", 2, 0, 0, 0},
        {"-0000000003/-00000000000000000001/-0000000001", 2, 0, 0, 0},
        {"0000000004294967295", 1, 1, 0, 0},
        {"4294967296", 1, 1, 0, 0},
        {"-4294967296", 1, 1, 0, 0},
        {"04294967297", 1, 1, 0, 0},
        {"1/-04294967297/00000000004294967297", 2, 0, 1, 1},
        {"1/4294967296/-4294967296", 2, 0, 1, 1},
    };
    TemporaryFolder folder;
    for (const auto& entry : cases) {
        // One texture coordinate and one normal exist, so an index that wraps to 1 or -1 would
        // find an entry and go unreported.
        const std::string text = "v 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nvn 0 0 1\ng a\nf 1 2 3\nf 2 3 " +
                                 std::string(entry.corner) + "\n";
        TImport result;
        importFile(result, folder.write("long.obj", text));
        ASSERT_TRUE(result.ok) << entry.corner << ": " << result.error;
        EXPECT_TRUE(result.hasMessage("Extracted 3 vertices, " + std::to_string(entry.faces) +
                                      " faces, 1 groups, and 1 materials"))
            << entry.corner;
        // Pairs the word used in the message with the expected count, so that one loop checks the
        // three kinds.
        const struct
        {
            const char* kind;
            unsigned count;
        } broken[] = {{"vertex", entry.brokenVertices},
                      {"texcoord", entry.brokenTexcoords},
                      {"normal", entry.brokenNormals}};
        for (const auto& links : broken) {
            const std::string prefix = std::string("Broken ") + links.kind + " links encountered: ";
            // Stays empty if no message of this kind came. Comparing it with an empty text for a
            // count of 0 also catches a report that is not expected, which looking for a wanted
            // message could not.
            std::string found;
            for (const std::string& message : result.sink.messages)
                if (message.rfind(prefix, 0) == 0)
                    found = message;
            EXPECT_EQ(found, links.count == 0 ? "" : prefix + std::to_string(links.count)) << entry.corner;
        }
    }
}

// A group number that does not fit 32 bits is no number, as "s off" is none: it does not join the
// group its wrapped value would name.
TEST(ObjImport, SmoothingGroupsBeyondThirtyTwoBitsChangeNothing)
{
    TemporaryFolder folder;
    TImport result;
    // 4294967298 is 2^32 + 2 and would wrap to 2, the group just opened by "s 2".
    importFile(result, folder.write("smooth.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\ng a\ns 2\nf 1 2 3\n"
                                                  "s 4294967298\nf 1 3 2\n"));
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_TRUE(result.hasLogLine("smooth group not previously encountered (2) - mapped to 1"));
    // This line is logged when a known group number returns, as edge_cases.obj shows, so its
    // absence proves that the number was not read as 2.
    EXPECT_FALSE(result.hasLogLine("smooth group reencountered (2) - mapped to 1"));
}

TEST(ObjImport, LinesAcrossTheReadingBufferAreWhole)
{
    // The file passes through a buffer of 2^20 bytes: a CR LF split by its first fill, a face line
    // across the next fill and a line longer than the buffer still read as lines.
    const std::string head = "v 0 0 0\nv 1 0 0\nv 0 1 0\ng a\n#";
    // The filler brings the text to 2^20 - 2 bytes, whatever the length of the head, so the CR has
    // index 2^20 - 2 and the LF the one after it. The padding is a comment line and adds no
    // geometry.
    std::string text = head + std::string((1u << 20) - 2 - head.size(), 'x') + "\r\nf 1 2 3\r\n";
    // The second fill ends at byte 2^21 - 3 of the file; "f 3 2 1" starts four bytes before it.
    text += "#" + std::string((2u << 20) - 3 - 4 - text.size() - 2, 'y') + "\nf 3 2 1\n#" +
            std::string(3u << 20, 'z') + "\nf 1 3 2";
    // Guards the layout: if the head or the filler is changed wrongly, the test stops here and
    // does not pass without testing the split.
    ASSERT_EQ(text[(1u << 20) - 2], '\r');
    TemporaryFolder folder;
    TImport result;
    importFile(result, folder.write("long.obj", text));
    ASSERT_TRUE(result.ok) << result.error;
    // Three faces, one after each of the difficult places; a line cut in two or joined to its
    // neighbour would change the count.
    EXPECT_TRUE(result.hasMessage("Extracted 3 vertices, 3 faces, 1 groups, and 1 materials"));
}

// Cuts models at many lengths, in the middle of numbers and keywords too. Either result is
// accepted, but a success has to bring objects and a failure an error text.
TEST(ObjImport, EveryTruncationImportsOrFailsCleanly)
{
    TemporaryFolder folder;
    // The cut model is written to the temporary folder, so the library and maps it names have to
    // lie there too.
    for (const char* name : {"color_bump.mtl", "wood.png", "alpha.png", "grey.png"}) {
        std::ifstream stream(fixture(name), std::ios::binary);
        folder.write(name, std::string(std::istreambuf_iterator<char>(stream), {}));
    }
    // Every length of the plain models; every fifth of the textured one, whose maps take longer.
    const struct
    {
        const char* name;
        std::size_t step;
    } models[] = {{"edge_cases.obj", 1}, {"polygons.obj", 1}, {"color_bump.obj", 5}};
    for (const auto& model : models) {
        std::ifstream stream(fixture(model.name), std::ios::binary);
        const std::string text(std::istreambuf_iterator<char>(stream), {});
        // Starts at 0, the empty file. The full length is included with a step of 1, but with a
        // step of 5 only if the size is a multiple of it.
        for (std::size_t length = 0; length <= text.size(); length += model.step) {
            TImport result;
            importFile(result, folder.write("cut.obj", text.substr(0, length)));
            if (result.ok)
                EXPECT_GT(result.geometry->object_field.count(), 0u);
            else
                EXPECT_FALSE(result.error.empty() || result.error == "No Error")
                    << model.name << " " << length;
        }
    }
}

// Render objects are made per pair of material and group, not per "usemtl" line. Returning to A
// within "one" adds to the render object already there, and "two" goes on with A because a "g"
// line does not reset the material.
TEST(ObjImport, MaterialUsedInTwoGroupsGivesTwoRenderObjects)
{
    TemporaryFolder folder;
    folder.write("two.mtl", "newmtl A\nKd 1 0 0\nnewmtl B\nKd 0 1 0\n");
    const std::string path =
        folder.write("two.obj", "mtllib two.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nv 1 1 0\n"
                                "g one\nusemtl A\nf 1 2 3\nusemtl B\nf 2 4 3\nusemtl A\nf 1 2 4\n"
                                "g two\nf 1 3 4\n");
    TImport result;
    importFile(result, path);
    ASSERT_TRUE(result.ok) << result.error;
    const Geometry& geometry = *result.geometry;
    ASSERT_EQ(geometry.material_field.count(), 2u);
    const Material& a = geometry.material_field[0];
    // Asserted because both entries are read below.
    ASSERT_EQ(a.object_field.count(), 2u);
    EXPECT_EQ(a.object_field[0].target, &geometry.object_field[0]);
    // The faces 1 2 3 and 1 2 4, though B was used between them.
    EXPECT_EQ(a.object_field[0].triangles, 2u);
    EXPECT_EQ(a.object_field[1].target, &geometry.object_field[1]);
    EXPECT_EQ(geometry.material_field[1].object_field.count(), 1u);
}

TEST(ObjImport, SmoothingGroupsDecideWhetherCornersShareANormal)
{
    TemporaryFolder folder;
    const std::string points = "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 0 0 1\n";
    // Imports the shared points with the given faces and returns the vertex count of the only
    // render object. The success check cannot be an ASSERT, since that returns without a value and
    // the lambda has to return one.
    const auto vertices = [&](const std::string& name, const std::string& faces) {
        TImport result;
        importFile(result, folder.write(name, points + "g a\n" + faces));
        EXPECT_TRUE(result.ok) << result.error;
        return result.geometry->material_field[0].object_field[0].vpool.vcnt;
    };
    // Two faces sharing the edge 1-2 at a right angle.
    EXPECT_EQ(vertices("same.obj", "s 1\nf 1 2 3\nf 2 1 4\n"), 4u);
    // Positions 1 and 2 need one vertex for each of the two normals, (0, 0, 1) and (0, 1, 0),
    // which adds two to the four.
    EXPECT_EQ(vertices("different.obj", "s 1\nf 1 2 3\ns 2\nf 2 1 4\n"), 6u);
}

TEST(ObjImport, ManySmoothingGroupsOverManyPositionsKeepTheirNormalsSparse)
{
    // 2100 positions x 2101 smoothing indices exceed the dense slots, so the table of used slots
    // serves; every face still gets its own flat normal.
    std::string text;
    // Each round writes one triangle's corners in the plane x = i, so 700 rounds give 2100
    // positions.
    for (unsigned i = 0; i < 700; ++i)
        text += "v " + std::to_string(i) + " 0 0\nv " + std::to_string(i) + " 1 0\nv " + std::to_string(i) +
                " 0 1\n";
    text += "g strip\n";
    for (unsigned i = 0; i < 2100; ++i) {
        // OBJ indices start at 1. The remainder goes over the 700 triangles three times: i = 1
        // gives corners 4, 5, 6 and i = 700 starts again with 1, 2, 3, now in another smoothing
        // group.
        const unsigned base = 3 * (i % 700) + 1;
        text += "s " + std::to_string(i + 1) + "\nf " + std::to_string(base) + " " +
                std::to_string(base + 1) + " " + std::to_string(base + 2) + "\n";
    }
    TemporaryFolder folder;
    TImport result;
    importFile(result, folder.write("sparse.obj", text));
    ASSERT_TRUE(result.ok) << result.error;
    const auto& pool = result.geometry->material_field[0].object_field[0].vpool;
    // 6300 corners become 2100 vertices: the three faces on one triangle have different groups but
    // equal normals, so their corners merge.
    EXPECT_EQ(pool.vcnt, 2100u);
    // The edges run along +y and +z, so the normal is +x, found in the fourth of six floats.
    for (unsigned v = 0; v < pool.vcnt; ++v)
        EXPECT_NEAR(pool.vdata[6 * v + 3], 1.0f, 1e-6f);
}

// The winding 1 2 3 gives a normal of +z. The file's own normal points to -z in the first case, so
// its sign tells a kept normal from a generated one.
TEST(ObjImport, UnitNormalsOfTheFileAreKeptAndOthersReplaced)
{
    TemporaryFolder folder;
    const std::string base = "v 0 0 0\nv 1 0 0\nv 0 1 0\ng a\n";
    TImport kept;
    importFile(kept, folder.write("kept.obj", base + "vn 0 0 -1\nf 1//1 2//1 3//1\n"));
    ASSERT_TRUE(kept.ok);
    EXPECT_FALSE(kept.hasMessage("Generating normals"));
    EXPECT_EQ(kept.geometry->material_field[0].object_field[0].vpool.vdata[5], -1.0f);
    TImport replaced;
    // Length 2 makes the normal unfit. Scaling it would also give 1, so it is the message that
    // shows the normals were generated anew.
    importFile(replaced, folder.write("replaced.obj", base + "vn 0 0 2\nf 1//1 2//1 3//1\n"));
    ASSERT_TRUE(replaced.ok);
    EXPECT_TRUE(replaced.hasMessage("Generating normals"));
    EXPECT_EQ(replaced.geometry->material_field[0].object_field[0].vpool.vdata[5], 1.0f);
}

// Names with backslashes, other letter case and a trailing blank have to lead to the files on
// disk.
TEST(ObjImport, LibraryAndMapNamesFromOtherSystemsAreFound)
{
    TemporaryFolder folder;
    std::ifstream wood(fixture("wood.png"), std::ios::binary);
    folder.write("Maps/Wood.PNG", std::string(std::istreambuf_iterator<char>(wood), {}));
    // The map path is relative to the library's folder: from Library up one level and into Maps,
    // with the case differing in each part.
    folder.write("Library/Model.MTL", "newmtl w\nmap_Kd ..\\maps\\wood.png\n");
    const std::string path =
        folder.write("model.obj", "mtllib library\\model.mtl \nv 0 0 0\nv 1 0 0\nv 0 1 0\n"
                                  "vt 0 0\ng a\nusemtl w\nf 1/1 2/1 3/1\n");
    TImport result;
    importFile(result, path);
    ASSERT_TRUE(result.ok) << result.error;
    ASSERT_EQ(result.geometry->material_field.count(), 1u);
    // A map that was not found would give no layer, so this shows that the picture was found and
    // used.
    EXPECT_EQ(result.geometry->material_field[0].coord_layers, 1u);
    // The message has the name as it is on disk, not as the library spells it.
    EXPECT_TRUE(result.hasMessage("parsed map '" + folder.path("Maps/Wood.PNG") + "'"));
}

// Reading outside the folder is allowed but has to be announced. What counts is where a path ends
// up, not how it is spelled: links are followed, and paths that leave and return are inside.
TEST(ObjImport, FilesReadFromOutsideTheModelsFolderAreNamedOnceAndStillRead)
{
    TemporaryFolder folder;
    const auto bytesOf = [](const std::string& name) {
        std::ifstream file(fixture(name), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(file), {});
    };
    const std::string wood = bytesOf("wood.png");
    const std::string above = folder.write("a/wood.png", wood);
    folder.write("a/lib/wood.png", wood);
    folder.write("a/b/c/model/maps/wood.png", wood);
    folder.write("a/b/c/model/maps/grey.png", bytesOf("grey.png"));
    // The link lies inside the model's folder but its target does not; the warning has to name the
    // target.
    std::filesystem::create_symlink(above, folder.path("a/b/c/model/link.png"));
    const std::string outsideLibrary = folder.write("a/lib/outside.mtl", "newmtl w\nmap_Kd wood.png\n");
    struct Case
    {
        const char* label;
        std::string library;  // what "mtllib" names
        std::string material; // the text of model/inside.mtl
        // Files to be warned about, in the order of reading. A file read twice appears once,
        // though it still gives two textures.
        std::vector<std::string> named;
        unsigned textures;
    } cases[] = {
        {"library by absolute path, its map beside it",
         outsideLibrary,
         "",
         {outsideLibrary, folder.path("a/lib/wood.png")},
         1},
        {"map three folders above", "inside.mtl", "newmtl w\nmap_Kd ../../../wood.png\n", {above}, 1},
        {"paths that leave the folder and come back",
         "inside.mtl",
         "newmtl w\nmap_Kd maps/../maps/wood.png\nbump ../model/maps/grey.png\n",
         {},
         2},
        {"one file read twice",
         "inside.mtl",
         "newmtl w\nmap_Kd ../../../wood.png\nbump ..\\..\\..\\wood.png\n",
         {above},
         2},
        {"a link that leads outside", "inside.mtl", "newmtl w\nmap_Kd link.png\n", {above}, 1},
        {"a system file", "/etc/passwd", "", {"/etc/passwd"}, 0},
    };
    for (const Case& c : cases) {
        // Written anew for each case, and before the import, as the folder is shared. Cases with
        // another library leave it empty.
        folder.write("a/b/c/model/inside.mtl", c.material);
        const std::string path = folder.write(
            "a/b/c/model/model.obj",
            "mtllib " + c.library + "\nv 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\ng a\nusemtl w\nf 1/1 2/1 3/1\n");
        TImport result;
        importFile(result, path);
        ASSERT_TRUE(result.ok) << c.label << ": " << result.error;
        // Collects every warning of this kind, so that the comparison also catches duplicates, a
        // wrong order and warnings for files inside the folder.
        std::vector<std::string> named;
        for (const std::string& message : result.sink.messages)
            if (message.starts_with("Warning: reading '"))
                named.push_back(message);
        std::vector<std::string> expected;
        for (const std::string& file : c.named)
            expected.push_back("Warning: reading '" + file + "' outside the model's folder");
        EXPECT_EQ(named, expected) << c.label;
        EXPECT_EQ(result.geometry->localTextures.textures.count(), c.textures) << c.label;
    }
}

// A map whose picture has a side above what a texture takes is warned about as a map that does not
// load, and its material gets no layer for it: no face is kept that no load reads. Pictures at the
// limit become textures.
TEST(ObjImport, MapsLargerThanATextureTakesAreLeftOutWithAWarning)
{
    TemporaryFolder folder;
    // Writes a PNG of one flat colour with three channels and returns its path for the expected
    // messages.
    const auto picture = [&folder](const char* name, unsigned width, unsigned height) {
        GenericImage image(width, height, 3);
        std::memset(image.data(), 120, image.byteCount());
        const std::string path = folder.path(name);
        ImageFormats::png().saveToFile(image, path.c_str());
        return path;
    };
    // One picture exceeds the limit by a single pixel in width and the other in height, so both
    // sides have to be checked. One is used as a color map and the other as a bump map, which
    // covers both kinds.
    const std::string wide = picture("wide.png", 16385, 2), tall = picture("tall.png", 2, 16385);
    picture("fits.png", 16384, 2);
    folder.write("model.mtl", "newmtl wide\nmap_Kd wide.png\nnewmtl tall\nbump tall.png\n"
                              "newmtl fits\nmap_Kd fits.png\nbump fits.png\n");
    const std::string path =
        folder.write("model.obj", "mtllib model.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\ng a\nusemtl wide\n"
                                  "f 1/1 2/1 3/1\ng b\nusemtl tall\nf 1/1 2/1 3/1\ng c\nusemtl fits\n"
                                  "f 1/1 2/1 3/1\n");
    TImport result;
    importFile(result, path);
    ASSERT_TRUE(result.ok) << result.error;
    const struct
    {
        // A reference to the paths above, which live until the end of the test.
        const std::string& file;
        const char* size;
    } refused[] = {{wide, "16385 x 2"}, {tall, "2 x 16385"}};
    for (const auto& map : refused) {
        const std::string reason = "Image of " + std::string(map.size) +
                                   " pixels has a side above 16384 pixels, the most a texture takes";
        // The sink's message and the log line word the failure differently but have to give the
        // same reason.
        EXPECT_TRUE(result.hasMessage("Warning: Unable to load '" + map.file + "' (" + reason + ")!"))
            << map.file;
        EXPECT_TRUE(result.hasLogLine("Loading of '" + map.file + "' failed (" + reason + ")")) << map.file;
    }
    const Geometry& geometry = *result.geometry;
    ASSERT_EQ(geometry.material_field.count(), 3u);
    for (const Material& material : geometry.material_field)
        EXPECT_EQ(material.info.layer_field.count(), std::string(material.name.c_str()) == "fits" ? 2u : 0u)
            << material.name.c_str();
    // Both come from "fits", whose picture serves as color map and as bump map; the refused
    // pictures leave nothing behind.
    ASSERT_EQ(geometry.localTextures.textures.count(), 2u);
    for (const CGS::TextureA& texture : geometry.localTextures.textures) {
        GenericImage decoded;
        ASSERT_EQ(texture.faces.count(), 1u);
        EXPECT_TRUE(decompressImage(texture.faces[0].data(), texture.faces[0].count(), decoded))
            << imageCodecError.c_str();
        // At the limit the width is kept; the picture is not scaled down.
        EXPECT_EQ(decoded.width(), 16384u);
    }
}

// The sink is optional: with a null one the import still runs and takes its time. Writing OBJ
// fails, yet the converter's error text stays that of the read before it.
TEST(ObjImport, TimedReadWithoutSinkAndTheFailingWrite)
{
    // A reference to the shared converter, so its time and error text are those of the latest
    // read.
    Converter::ObjConverter& converter = Converter::objConverter();
    Geometry geometry;
    EXPECT_TRUE(Converter::Root::timedRead(nullptr, converter, geometry, fixture("cube.obj").c_str()));
    EXPECT_EQ(geometry.object_field.count(), 1u);
    EXPECT_GE(converter.elapsedSeconds(), 0.0f);
    Geometry empty;
    EXPECT_FALSE(Converter::Root::timedWrite(nullptr, empty, "ignored.obj"));
    EXPECT_EQ(std::string(converter.errorText().c_str()), "No Error");
}

// Starts an import from within a message of a running one. The inner call has to be refused, and
// the outer one has to finish as if nothing had happened.
TEST(ObjImport, ASecondImportDuringAnImportIsRefused)
{
    TImport result;
    std::string innerError;
    // Starts as true so that the test fails if the callback is not reached, for example because
    // the message text changed.
    bool innerResult = true;
    importFile(result, fixture("cube.obj"), [&](RecordingSink& sink) {
        sink.onMessage = [&](const std::string& text) {
            // Waits for a message sent in the middle of the import, when the converter is in use.
            if (text != "Mapping")
                return;
            Geometry other;
            innerResult = Converter::Root::timedRead(nullptr, Converter::objConverter(), other,
                                                     fixture("cube.obj").c_str());
            // Read at once, because the outer import ends with "No Error" in the same converter.
            innerError = Converter::objConverter().errorText().c_str();
        };
    });
    EXPECT_FALSE(innerResult);
    EXPECT_EQ(innerError, Converter::refusalText);
    ASSERT_TRUE(result.ok);
    // The refusal text must not remain as the outer import's error.
    EXPECT_EQ(result.error, "No Error");
    EXPECT_EQ(result.sink.messages.back(), "Done");
}

} // namespace
