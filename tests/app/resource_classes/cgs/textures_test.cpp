// The texture commands of geometry documents: face export and import, the reductions of "materials",
// the pruning of untextured materials and the cube-map layers.
#include "cgs_support.h"

#include "image/compressed_image.h"
#include "image/image_format.h"
#include "image/png_cpp.h"
#include "support/save_targets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace {

using AppTesting::CGSTest;
using AppTesting::Geometry;
using AppTesting::Material;
using Lines = std::vector<std::string>;
namespace fs = std::filesystem;

// Reads a variable of the command tree as text. A path that finds nothing gives "<missing>", so a
// comparison fails with a readable value instead of reading through a null pointer.
std::string value(const char* path)
{
    const CLI::Variable* variable = CLI::interpretor().lookupVariable(path);
    return variable ? variable->toString().c_str() : "<missing>";
}

// A PNG-coded face of a width x height image of one colour.
std::vector<unsigned char> face(unsigned width, unsigned height, unsigned char red = 200)
{
    // Three channels, because the texts that the tests expect of the texture variables end in
    // "*3". Only red can be chosen, which is enough to tell two images apart.
    GenericImage image(width, height, 3);
    const unsigned char pixel[3] = {red, 20, 30};
    for (unsigned y = 0; y < height; ++y)
        for (unsigned x = 0; x < width; ++x)
            image.setPixel(x, y, pixel);
    ImageField field;
    compressImage(image, field, ImageCodec::Png);
    // The coded bytes are copied out because the field that holds them ends with this function.
    return std::vector<unsigned char>(field.data(), field.data() + field.count());
}

// Replaces the texture's name and all its faces with coded bytes taken as they are, unchecked, so
// a test can also store a face too short to be an image. Layers find the texture by name only once
// the geometry is remapped.
void setFaces(CGS::TextureA& texture, const char* name, const std::vector<std::vector<unsigned char>>& faces)
{
    texture.name = stringToName64(name);
    texture.faces.setSize(unsigned(faces.size()));
    for (unsigned i = 0; i < faces.size(); ++i) {
        // The face must have its full size before the copy, which writes straight into its
        // storage.
        texture.faces[i].setSize(unsigned(faces[i].size()));
        std::copy(faces[i].begin(), faces[i].end(), texture.faces[i].data());
    }
}

// Writes a width x height PNG file of one colour.
void writePng(const fs::path& path, unsigned width, unsigned height, unsigned char red = 10)
{
    GenericImage image(width, height, 3);
    const unsigned char pixel[3] = {red, 100, 50};
    for (unsigned y = 0; y < height; ++y)
        for (unsigned x = 0; x < width; ++x)
            image.setPixel(x, y, pixel);
    ImageFormats::png().saveToFile(image, path.string().c_str());
}

// Width and height of a coded face.
std::pair<unsigned, unsigned> sizeOf(const CGS::TextureA::Face& field)
{
    // Bytes 4 and 5 of a coded face hold the base-2 exponents of its sides: 8 and 7 give 256 x
    // 128. The face must have at least six bytes, and only powers of two can come out.
    return {1u << field[4], 1u << field[5]};
}

// An object "body"; materials "paint" (layer 0: "rock", one 256 x 128 face), "sky" (layer 0: "env",
// six 16 x 16 faces), "short" (layer 0: "tiny", a face of 7 bytes), "bare" (no layers, a render object
// on body) and "big" (layer 0: "wide", 1024 x 256 and 128 x 64 faces).
void buildTextured(Geometry& geometry)
{
    // The order of the textures and materials set here is relied on by index throughout the tests:
    // texture 0 is "rock" and 1 "env", material 0 is "paint" and 3 "bare".
    geometry.object_field.setSize(1);
    geometry.object_field[0].name = "body";
    geometry.localTextures.textures.setSize(4);
    CGS::TLayer layer;
    setFaces(geometry.localTextures.textures[0], "rock", {face(256, 128)});
    setFaces(geometry.localTextures.textures[1], "env",
             std::vector<std::vector<unsigned char>>(6, face(16, 16)));
    // Seven bytes are too few for an image: exporting this face says "Nothing to export", and
    // limiting the exponent reports its size and goes on with the other textures.
    setFaces(geometry.localTextures.textures[2], "tiny", {{1, 2, 3, 4, 5, 6, 7}});
    // Two faces of different sizes in one texture show that a limit is applied to each face by
    // itself.
    setFaces(geometry.localTextures.textures[3], "wide", {face(1024, 256), face(128, 64)});
    geometry.material_field.setSize(5);
    const char* names[] = {"paint", "sky", "short", "bare", "big"};
    const char* textures[] = {"rock", "env", "tiny", nullptr, "wide"};
    for (unsigned i = 0; i < 5; ++i) {
        Material& material = geometry.material_field[i];
        material.name = names[i];
        // A null name leaves the material without layers, which makes "bare" the one that
        // "discardUntextured" erases.
        if (textures[i]) {
            material.info.layer_field.setSize(1);
            material.info.layer_field[0].textureName = stringToName64(textures[i]);
        }
        material.object_field.setSize(1);
        AppTesting::fillRenderObject(material.object_field[0], "body", 2, 0);
    }
    // Comes last, since it links by name: the textures, layers and render objects must all have
    // their names by now.
    geometry.remap(-1);
}

// Gives each test a document "tex" built from the same textured geometry. A test calls document()
// once and then works through typed commands, comparing the printed lines and the geometry behind
// them.
class CGSTexturesTest : public CGSTest
{
protected:
    App::CGSFile* document()
    {
        Geometry geometry;
        buildTextured(geometry);
        App::CGSFile* made = adopt(geometry, "tex");
        // Drops the lines printed while the document was taken in, so that the first printed() of
        // a test holds only what its own commands wrote.
        printed();
        return made;
    }
};

// Runs the export commands as a table in one folder. The order of the rows matters: the first
// writes "texture_export.png", which a later row uses as if it were a folder.
TEST_F(CGSTexturesTest, ExportWritesOneFileOrOnePerFace)
{
    App::CGSFile* doc = document();
    ASSERT_NE(doc, nullptr);
    struct Case
    {
        const char* line;
        Lines lines;
        // Files that must exist after the command and load as images; for a cube map the rows name
        // just the first and last face.
        std::vector<std::string> files;
        // The folder of the files cannot be opened to sync them once they are in place.
        bool unsyncedFolder = false;
    };
    // A face that cannot be written is followed by the system's reason on a line of its own.
    const auto refused = [](const std::string& path, const char* reason) {
        return Lines{
            "Failed (Except/IO/DriveAccess/FileOpenFault: File not found or inaccessible for writing: '" +
                path + "')",
            reason};
    };
    // The path runs through a regular file, so the system answers "Not a directory". A failing
    // face does not stop the next: six faces of three lines each and one closing line, 19 in all,
    // with no "Done.".
    Lines throughFile;
    for (unsigned i = 0; i < 6; ++i) {
        const std::string path = "texture_export.png/sky" + std::to_string(i) + ".png";
        throughFile.push_back("Saving face " + std::to_string(i) + " to '" + path + "'");
        const Lines failed = refused(path, "Not a directory");
        throughFile.insert(throughFile.end(), failed.begin(), failed.end());
    }
    throughFile.push_back("Failed to save one or more faces");
    // A single texture that cannot be written ends with the system's reason; the closing line
    // about one or more faces belongs to cube maps.
    Lines missingFolder = {"Saving texture to 'missing/x.png'"};
    const Lines missing = refused("missing/x.png", "No such file or directory");
    missingFolder.insert(missingFolder.end(), missing.begin(), missing.end());
    // A face saved in a folder that cannot be synced is saved, with a warning line of its own.
    const auto unsynced = [](const std::string& path) {
        return "Saved '" + path + "', but its folder could not be synced: Permission denied";
    };
    // An unsynced folder is a warning and no failure: six faces of two lines each, and still
    // "Done." at the end.
    Lines unsyncedFaces;
    for (unsigned i = 0; i < 6; ++i) {
        const std::string path = "cube" + std::to_string(i) + ".png";
        unsyncedFaces.push_back("Saving face " + std::to_string(i) + " to '" + path + "'");
        unsyncedFaces.push_back(unsynced(path));
    }
    unsyncedFaces.push_back("Done.");
    // The rows also cover how file names are formed: without an argument the name is
    // "texture_export.png", an ending ".png" is not added twice, and "sky.PNG" becomes "sky0.png"
    // to "sky5.png", the face number going before a lower-case extension.
    const Case cases[] = {
        {"/tex/materials/paint/layer0/exportTexture",
         {"Saving texture to 'texture_export.png'", "Done."},
         {"texture_export.png"}},
        {"/tex/materials/paint/layer0/exportTexture a.png.png",
         {"Saving texture to 'a.png.png'", "Done."},
         {"a.png.png"}},
        {"/tex/materials/sky/layer0/exportTexture sky.PNG",
         {"Saving face 0 to 'sky0.png'", "Saving face 1 to 'sky1.png'", "Saving face 2 to 'sky2.png'",
          "Saving face 3 to 'sky3.png'", "Saving face 4 to 'sky4.png'", "Saving face 5 to 'sky5.png'",
          "Done."},
         {"sky0.png", "sky5.png"}},
        {"/tex/materials/short/layer0/exportTexture x", {"Nothing to export"}, {}},
        {"/tex/materials/paint/layer0/exportTexture missing/x", missingFolder, {}},
        {"/tex/materials/sky/layer0/exportTexture texture_export.png/sky", throughFile, {}},
        {"/tex/materials/paint/exportTexture x", {"Command not found: 'exportTexture'"}, {}},
        {"/tex/materials/paint/layer0/exportTexture flat",
         {"Saving texture to 'flat.png'", unsynced("flat.png"), "Done."},
         {"flat.png"},
         true},
        {"/tex/materials/sky/layer0/exportTexture cube", unsyncedFaces, {"cube0.png", "cube5.png"}, true},
    };
    for (const Case& c : cases) {
        {
            // Lives only for the command: the inner block ends it before the files are read back,
            // so the checks below run with the folders as usual.
            std::optional<SaveTargets::UnopenableFolders> unopenable;
            if (c.unsyncedFolder)
                unopenable.emplace();
            type({c.line});
        }
        const Lines lines = printed();
        // The command belongs to a layer's folder and not to a material's. For this row only the
        // number of lines is checked, so the interpreter may word its answer freely. Rows with
        // "/paint/layer0/" do not match the search.
        if (std::string(c.line).find("/paint/exportTexture") != std::string::npos) {
            EXPECT_EQ(lines.size(), 1u) << c.line;
            continue;
        }
        EXPECT_EQ(lines, c.lines) << c.line;
        for (const std::string& file : c.files) {
            GenericImage image;
            ASSERT_NO_THROW(ImageFormat::loadFile((folder / file).string().c_str(), image)) << file;
        }
    }
    // The first row's file, read after all the others have run: the attempt to write through it as
    // a folder has left it whole, at the size of the "rock" face.
    GenericImage image;
    ImageFormat::loadFile((folder / "texture_export.png").string().c_str(), image);
    EXPECT_EQ(image.width(), 256u);
    EXPECT_EQ(image.height(), 128u);
}

// Covers a replaced single texture, a cube map with one file missing, and a single load that
// fails.
TEST_F(CGSTexturesTest, ReplaceLoadsEveryFaceItCanAndRebuilds)
{
    App::CGSFile* doc = document();
    writePng(folder / "photo.png", 64, 32);
    type({"/tex/materials/paint/layer0/replaceTexture photo"});
    Lines lines = printed();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "Attempting to load texture from 'photo.png'");
    EXPECT_EQ(lines.back(), "All done.");
    // The new face takes the picture's size, not that of the 256 x 128 face it replaces.
    EXPECT_EQ(sizeOf(doc->geometry.localTextures.textures[0].faces[0]), std::make_pair(64u, 32u));
    // The shown text gives width, height and channels of the first face, then the number of faces
    // in brackets. It must follow the replacement, so the variable is refreshed too.
    EXPECT_EQ(value("/tex/materials/paint/layer0/texture"), "''rock': Color(64*32*3)[1] {png}'");

    // A missing face file is reported and leaves that face; the others are replaced.
    for (unsigned i : {0u, 1u, 2u, 4u, 5u})
        writePng(folder / ("cube" + std::to_string(i) + ".png"), 8, 8);
    // A copy, since the command may rebuild the texture: the face without a file is compared with
    // these bytes afterwards.
    const std::vector<unsigned char> before(doc->geometry.localTextures.textures[1].faces[3].begin(),
                                            doc->geometry.localTextures.textures[1].faces[3].end());
    type({"/tex/materials/sky/layer0/replaceTexture cube.png"});
    lines = printed();
    ASSERT_EQ(lines.size(), 9u);
    EXPECT_EQ(lines[3], "Attempting to load face 3 from 'cube3.png'");
    EXPECT_EQ(lines[4].rfind("Failed (", 0), 0u) << lines[4];
    EXPECT_EQ(lines.back(), "All done.");
    const CGS::TextureA& sky = doc->geometry.localTextures.textures[1];
    for (unsigned i : {0u, 1u, 2u, 4u, 5u})
        EXPECT_EQ(sizeOf(sky.faces[i]), std::make_pair(8u, 8u)) << i;
    EXPECT_TRUE(std::equal(before.begin(), before.end(), sky.faces[3].begin(), sky.faces[3].end()));

    // A failed single-face load changes nothing and prints no "All done.".
    type({"/tex/materials/paint/layer0/replaceTexture maps.old/photo"});
    lines = printed();
    ASSERT_EQ(lines.size(), 2u);
    // The dot in the folder's name is not taken for an extension: ".png" is still added to
    // "photo".
    EXPECT_EQ(lines[0], "Attempting to load texture from 'maps.old/photo.png'");
    EXPECT_EQ(lines[1].rfind("Failed (", 0), 0u);
    EXPECT_EQ(sizeOf(doc->geometry.localTextures.textures[0].faces[0]), std::make_pair(64u, 32u));
    type({"/tex/materials/bare/replaceTexture photo"});
    EXPECT_EQ(printed().size(), 1u); // the interpreter's "not found": a material folder has no such command
}

// A picture with a side above what a texture field's reader takes (16384 pixels) is refused with a line
// naming it and the limit, where its face used to be stored unreadable: the layer keeps its texture,
// a cube map's other faces are replaced, and the saved file opens again with the old face. A picture at
// the limit is stored.
TEST_F(CGSTexturesTest, PicturesLargerThanATextureTakesAreRefusedAndTheFacesStay)
{
    App::CGSFile* doc = document();
    const auto refusal = [](const std::string& file, const char* size) {
        return "Failed to store '" + file + "' (Image of " + size +
               " pixels has a side above 16384 pixels, the most a texture takes)";
    };
    // Copies a face's bytes, so that they can be compared after commands that change or move the
    // textures.
    const auto bytes = [](const CGS::TextureA::Face& face) {
        return std::vector<unsigned char>(face.begin(), face.end());
    };
    // Looked up each time: a rebuild may move the textures.
    const auto texture = [doc](unsigned i) -> const CGS::TextureA& {
        return doc->geometry.localTextures.textures[i];
    };
    const std::vector<unsigned char> kept = bytes(texture(0).faces[0]);
    struct Case
    {
        const char* file;
        unsigned width, height;
        const char* size;
    };
    // One pixel above the limit on one side at a time, so that a check of the width alone or of
    // the height alone would fail a row.
    for (const Case& c : {Case{"wide.png", 16385, 4, "16385 x 4"}, Case{"tall.png", 4, 16385, "4 x 16385"}}) {
        SCOPED_TRACE(c.file);
        writePng(folder / c.file, c.width, c.height);
        type({(std::string("/tex/materials/paint/layer0/replaceTexture ") + c.file).c_str()});
        EXPECT_EQ(said(), (Lines{"Attempting to load texture from '" + std::string(c.file) + "'",
                                 refusal(c.file, c.size)}));
        EXPECT_EQ(bytes(texture(0).faces[0]), kept);
    }

    // In the cube map only face 2 is too wide. Its refusal stands right after its own loading
    // line, the five others are stored, and the command still ends with "All done.".
    const std::vector<unsigned char> skyFace = bytes(texture(1).faces[2]);
    Lines expected;
    for (unsigned i = 0; i < 6; ++i) {
        const std::string file = "face" + std::to_string(i) + ".png";
        writePng(folder / file, i == 2 ? 16385 : 8, 8);
        expected.push_back("Attempting to load face " + std::to_string(i) + " from '" + file + "'");
        if (i == 2)
            expected.push_back(refusal(file, "16385 x 8"));
    }
    expected.push_back("All done.");
    type({"/tex/materials/sky/layer0/replaceTexture face.png"});
    EXPECT_EQ(said(), expected);
    EXPECT_EQ(bytes(texture(1).faces[2]), skyFace);
    EXPECT_EQ(sizeOf(texture(1).faces[3]), std::make_pair(8u, 8u));

    // A cube map with a face too wide is not added.
    for (const char* sign : {"Vec::positive_", "Vec::negative_"})
        for (const char* axis : {"x", "y", "z"})
            writePng(folder / (std::string("big") + sign + axis + ".png"), 16, 16);
    // Overwrites one of the six good files just written, so this face is the only reason for the
    // refusal.
    writePng(folder / "bigVec::negative_y.png", 16385, 4);
    type({"cd /tex/materials/paint", "addCube big.png", "cd /"});
    const Lines lines = said();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), refusal("bigVec::negative_y.png", "16385 x 4"));
    // Neither a fifth texture nor a second layer on "paint" stays behind from the refused cube.
    EXPECT_EQ(doc->geometry.localTextures.count(), 4u);
    EXPECT_EQ(doc->geometry.material_field[0].info.layer_field.count(), 1u);

    // Saving under another name leaves the document's folder at "/tex", which the next commands
    // still use.
    type({"/tex/saveAs kept"});
    said();
    Geometry reread;
    ASSERT_TRUE(reread.loadFromFile((folder / "kept.cgs").string().c_str()));
    const CGS::TextureA* read = reread.localTextures.find(stringToName64("rock"));
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(bytes(read->faces[0]), kept);

    // 16384 is 2 to the power of 14, the largest side accepted; the height of 4 comes back
    // unchanged.
    writePng(folder / "fits.png", 16384, 4);
    type({"/tex/materials/paint/layer0/replaceTexture fits.png"});
    EXPECT_EQ(said().back(), "All done.");
    EXPECT_EQ(sizeOf(texture(0).faces[0]), std::make_pair(16384u, 4u));
}

// Follows the sizes through both reductions: first a limit on the exponent, then a halving of each
// side.
TEST_F(CGSTexturesTest, LimitAndDownSampleShrinkFacesAndShowNewSizes)
{
    App::CGSFile* doc = document();
    // No text, a value below the range, one above it and a word: each is refused with the argument
    // quoted as typed, and no texture is touched, as the maximum read next shows.
    for (const char* argument : {"", "0", "256", "x"}) {
        type({(std::string("/tex/materials/limitTextureExponent ") + argument).c_str()});
        EXPECT_EQ(printed(), Lines{"'" + std::string(argument) + "' is no valid exponent (1-255)"});
    }
    type({"/tex/materials/maxTextureExponent"});
    // The longest side is the 1024 of "wide", 2 to the power of 10.
    EXPECT_EQ(printed(), Lines{"Maximum texture exponent: 10"});
    // The focus is put into a layer's folder first, to show below that it is still there after the
    // textures have changed.
    type({"cd /tex/materials/big/layer0", "/tex/materials/limitTextureExponent 8"});
    const Lines lines = printed();
    // The "tiny" face's report goes above the progress line, which stays last.
    EXPECT_EQ(lines, (Lines{"Face #0: insufficient size (7 byte(s))", "downsampling"}));
    const CGS::TextureA& wide = doc->geometry.localTextures.textures[3];
    // Each side is limited by itself: exponents 10 and 8 under a limit of 8 give 8 and 8, so 1024
    // x 256 becomes a square 256 x 256 and does not keep its proportions.
    EXPECT_EQ(sizeOf(wide.faces[0]), std::make_pair(256u, 256u));
    // Exponents 7 and 6 are already below the limit, so this face stays as it is.
    EXPECT_EQ(sizeOf(wide.faces[1]), std::make_pair(128u, 64u));
    EXPECT_EQ(value("/tex/materials/big/layer0/texture"), "''wide': Color(256*256*3)[2] {png}'");
    EXPECT_EQ(focusPath(), "/tex/materials/big/layer0");
    // The progress must be back at zero once the command is done.
    EXPECT_EQ(Engine::console().progress, 0.f);
    type({"/tex/materials/downSampleTextures"});
    printed();
    EXPECT_EQ(sizeOf(wide.faces[0]), std::make_pair(128u, 128u));
    // "rock" had exponents 8 and 7, which the limit of 8 left alone; the halving takes it from 256
    // x 128 to 128 x 64.
    EXPECT_EQ(sizeOf(doc->geometry.localTextures.textures[0].faces[0]), std::make_pair(128u, 64u));
    EXPECT_EQ(value("/tex/materials/paint/layer0/texture"), "''rock': Color(128*64*3)[1] {png}'");
}

// The edge cases of the number of textures: a single one, and none at all.
TEST_F(CGSTexturesTest, LimitWithOneTextureEndsItsProgressAtOne)
{
    Geometry geometry;
    // The geometry has no materials: the limit works on the textures themselves, whether or not a
    // layer uses them. The 64 x 64 face, exponent 6, becomes 32 x 32 at 5.
    geometry.localTextures.textures.setSize(1);
    setFaces(geometry.localTextures.textures[0], "one", {face(64, 64)});
    App::CGSFile* doc = adopt(geometry, "one");
    printed();
    type({"/one/materials/limitTextureExponent 5", "/one/materials/maxTextureExponent"});
    EXPECT_EQ(printed(), (Lines{"downsampling", "Maximum texture exponent: 5"}));
    EXPECT_EQ(sizeOf(doc->geometry.localTextures.textures[0].faces[0]), std::make_pair(32u, 32u));
    // Without textures there is no exponent to compare, and the answer is 0.
    Geometry empty;
    adopt(empty, "none");
    printed();
    type({"/none/materials/maxTextureExponent"});
    EXPECT_EQ(printed(), Lines{"Maximum texture exponent: 0"});
}

// Erases from the middle of the list, so that a later material moves up and its folder and
// variables must follow.
TEST_F(CGSTexturesTest, DiscardUntexturedDropsMaterialsAndTheirFolders)
{
    App::CGSFile* doc = document();
    // The focus lies in the folder about to be erased; it must end in the parent folder.
    type({"cd /tex/materials/bare", "/tex/materials/discardUntextured"});
    EXPECT_EQ(printed(), Lines{"Erasing material 'bare'"});
    ASSERT_EQ(doc->geometry.material_field.count(), 4u);
    // "big" has moved from index 4 to 3.
    EXPECT_EQ(doc->geometry.material_field[3].name, "big");
    EXPECT_EQ(CLI::interpretor().lookupFolder("/tex/materials/bare"), nullptr);
    EXPECT_NE(CLI::interpretor().lookupFolder("/tex/materials/big/layer0"), nullptr);
    EXPECT_EQ(focusPath(), "/tex/materials");
    // The remaining materials keep their render objects, and the object stays although one
    // material on it is gone.
    EXPECT_EQ(doc->geometry.material_field[0].countFaces(), 2u);
    EXPECT_EQ(doc->geometry.object_field.count(), 1u);
    // The bound variables refer to the moved materials.
    type({"/tex/materials/big/shininess = 0.25"});
    EXPECT_EQ(doc->geometry.material_field[3].info.shininess, 0.25f);
    printed();
    // The second run finds nothing: "short" counts as textured even though its face is unreadable.
    type({"/tex/materials/discardUntextured"});
    EXPECT_EQ(printed(), Lines{"nothing to do"});
    EXPECT_EQ(doc->geometry.material_field.count(), 4u);
}

class CGSCubeTest : public CGSTexturesTest
{
protected:
    // Writes the six files that "addCube" looks for: the base name, a sign, an axis and the
    // extension. The side also serves as the red value, so it should stay below 256.
    void writeCube(const std::string& base, unsigned side = 16)
    {
        for (const char* sign : {"Vec::positive_", "Vec::negative_"})
            for (const char* axis : {"x", "y", "z"})
                writePng(folder / (base + sign + axis + ".png"), side, side,
                         static_cast<unsigned char>(side));
    }
};

TEST_F(CGSCubeTest, AddCubeLoadsSixFacesAndEraseCubesTakesTheLayersAway)
{
    App::CGSFile* doc = document();
    writeCube("sky");
    type({"cd /tex/materials/paint", "addCube sky.png"});
    const Lines lines = printed();
    // The faces are numbered in loading order, where the y pair is reversed against x and z:
    // negative y is 2 and positive y is 3.
    const Lines expected = {"skyVec::positive_x.png -> 0",
                            "skyVec::negative_x.png -> 1",
                            "skyVec::negative_y.png -> 2",
                            "skyVec::positive_y.png -> 3",
                            "skyVec::positive_z.png -> 4",
                            "skyVec::negative_z.png -> 5",
                            "All images loaded",
                            "Adding new cube material as 'cube'",
                            "Compressing",
                            "All done"};
    EXPECT_EQ(lines, expected);
    CGS::LocalTexResource& textures = doc->geometry.localTextures;
    ASSERT_EQ(textures.count(), 5u);
    EXPECT_EQ(name64ToString(textures.textures[4].name), "cube");
    ASSERT_EQ(textures.textures[4].faces.count(), 6u);
    Material& paint = doc->geometry.material_field[0];
    ASSERT_EQ(paint.info.layer_field.count(), 2u);
    const CGS::TLayer& cube = paint.info.layer_field[1];
    EXPECT_EQ(cube.combiner, 0x2100u);
    EXPECT_TRUE(cube.addedCube && cube.cubeMap && cube.mirror_map && cube.clamp_x && cube.clamp_y);
    // The list of textures grew from four to five, so both the new layer and the one that was
    // there before must point at the entries where they lie now.
    EXPECT_EQ(cube.texture, &textures.textures[4]);
    EXPECT_EQ(paint.info.layer_field[0].texture, &textures.textures[0]);
    EXPECT_EQ(value("/tex/materials/paint/layer1/texture"), "''cube': Color(16*16*3)[6] {png}'");
    EXPECT_EQ(focusPath(), "/tex/materials/paint");

    type({"addCube sky.png"});
    EXPECT_EQ(printed()[7], "Adding new cube material as 'cube0'");
    EXPECT_EQ(paint.info.layer_field.count(), 3u);
    type({"eraseCubes"});
    EXPECT_EQ(printed(), Lines{"All done"});
    // Both added layers go and the loaded one stays. The material is looked up again after the
    // command.
    EXPECT_EQ(doc->geometry.material_field[0].info.layer_field.count(), 1u);
    EXPECT_EQ(CLI::interpretor().lookupFolder("/tex/materials/paint/layer1"), nullptr);
    // Only the layers are erased: the four first textures and the two cubes remain, and the save
    // below writes all six.
    EXPECT_EQ(textures.count(), 6u);

    type({"/tex/saveAs cubed"});
    printed();
    Geometry reread;
    ASSERT_TRUE(reread.loadFromFile((folder / "cubed.cgs").string().c_str()));
    ASSERT_EQ(reread.localTextures.count(), 6u);
    EXPECT_EQ(name64ToString(reread.localTextures.textures[4].name), "cube");
    EXPECT_EQ(reread.localTextures.textures[4].faces.count(), 6u);
}

// A layer whose texture the file does not hold keeps the name the file gave it: a cube added to another
// material takes a name that no such layer holds, so the layer stays unlinked and is saved with its name.
TEST_F(CGSCubeTest, AnAddedCubeTakesNoNameAnUnlinkedLayerHolds)
{
    Geometry geometry;
    buildTextured(geometry);
    Material& bare = geometry.material_field[3];
    bare.info.layer_field.setSize(1);
    bare.info.layer_field[0].combiner = 0x2100;
    // No texture of this name exists, so the remap finds nothing to link and the layer's pointer
    // stays null.
    bare.info.layer_field[0].textureName = stringToName64("cube");
    geometry.remap(-1);
    App::CGSFile* doc = adopt(geometry, "tex");
    ASSERT_NE(doc, nullptr);
    printed();
    writeCube("sky");
    type({"cd /tex/materials/paint", "addCube sky.png"});
    const Lines lines = printed();
    ASSERT_GT(lines.size(), 7u);
    EXPECT_EQ(lines[7], "Adding new cube material as 'cube0'");
    // Had the new texture been named "cube", linking by name would have tied this layer to it.
    EXPECT_EQ(doc->geometry.material_field[3].info.layer_field[0].texture, nullptr);

    type({"/tex/saveAs kept"});
    printed();
    Geometry reread;
    ASSERT_TRUE(reread.loadFromFile((folder / "kept.cgs").string().c_str()));
    const CGS::TLayer& kept = reread.material_field[3].info.layer_field[0];
    EXPECT_EQ(name64ToString(kept.textureName), "cube");
    EXPECT_EQ(kept.texture, nullptr);
    EXPECT_NE(reread.localTextures.find(stringToName64("cube0")), nullptr);
}

// Covers a wrong base name, a file that is no image, and "eraseCubes" on a layer that came with
// the geometry.
TEST_F(CGSCubeTest, FailedLoadsAddNothingAndLoadedCubeLayersStay)
{
    App::CGSFile* doc = document();
    writeCube("sky");
    // The argument already names a face, so the suffix is added a second time and no such file
    // exists. The command ends with this one line, before loading anything.
    type({"cd /tex/materials/paint", "addCube skyVec::negative_x.png"});
    EXPECT_EQ(
        printed(),
        Lines{"File not found: 'skyVec::negative_xVec::negative_x.png'. Please specify just the base name "
              "and extension."});
    fs::remove(folder / "skyVec::negative_z.png");
    // The unnamed stream closes at the end of this statement, so the text is on disk before the
    // next command reads it.
    std::ofstream(folder / "skyVec::negative_z.png") << "no image";
    type({"addCube sky.png"});
    const Lines lines = printed();
    // The six face lines come first, the last face's line being printed before its load fails; the
    // failure is the seventh.
    ASSERT_EQ(lines.size(), 7u);
    EXPECT_EQ(lines[6].rfind("Failed to load 'skyVec::negative_z.png': ", 0), 0u) << lines[6];
    EXPECT_EQ(doc->geometry.localTextures.count(), 4u);
    EXPECT_EQ(doc->geometry.material_field[0].info.layer_field.count(), 1u);

    // A cube layer read from a file carries no mark of the editor.
    CGS::TLayer& sky = doc->geometry.material_field[1].info.layer_field[0];
    // Makes the loaded layer look like an added one in this flag, while addedCube stays unset:
    // "eraseCubes" must leave it, and still answers "All done".
    sky.mirror_map = true;
    type({"cd /tex/materials/sky", "eraseCubes"});
    EXPECT_EQ(printed(), Lines{"All done"});
    EXPECT_EQ(doc->geometry.material_field[1].info.layer_field.count(), 1u);
}

} // namespace
