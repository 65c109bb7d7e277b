// Generated models read by the importer and by an independent OBJ loader give the same numbers of
// positions, texture coordinates, normals and faces.
#include "obj_model_text.h"
#include "obj_test_support.h"

#include <gtest/gtest.h>
#include <tiny_obj_loader.h>

namespace {

using namespace ObjTestSupport;

// Writes four lattice models, counts each one with tinyobj and with the project's importer, and
// compares the two tallies, both held in a TCounted. The importer's figures come from the shared
// converter while the import is still running, through a hook on one of its messages. Positions
// and faces are also checked against what the model writer reports, so two readers that agree on a
// wrong number still fail.
struct TCounted
{
    unsigned positions = 0, texcoords = 0, normals = 0, faces = 0;
};

TCounted countWithIndependentLoader(const std::string& path)
{
    tinyobj::attrib_t attributes;
    std::vector<tinyobj::shape_t> shapes;
    std::vector<tinyobj::material_t> materials;
    std::string warning, error;
    // The + 1 keeps the slash. For a path without one, npos + 1 wraps to 0 and the folder is
    // empty.
    const std::string folder = path.substr(0, path.find_last_of('/') + 1);
    // The final false turns triangulation off, so a quad counts as one face, as it does in the
    // model writer.
    const bool loaded = tinyobj::LoadObj(&attributes, &shapes, &materials, &warning, &error, path.c_str(),
                                         folder.c_str(), false);
    EXPECT_TRUE(loaded) << error;
    TCounted counted;
    counted.positions = unsigned(attributes.vertices.size() / 3);
    counted.texcoords = unsigned(attributes.texcoords.size() / 2);
    counted.normals = unsigned(attributes.normals.size() / 3);
    for (const tinyobj::shape_t& shape : shapes)
        counted.faces += unsigned(shape.mesh.num_face_vertices.size());
    return counted;
}

TEST(ObjIndependentLoader, CountsAgreeOnGeneratedModels)
{
    // The second model has 3 x 600 = 1800 positions. Its grid and sphere have 19 rows of 30 cells
    // and its torus closes with a 20th, so 570 + 570 + 600 = 1740 faces.
    const ObjModelText::TModel models[] = {
        {1, 8, 8, false, 1, 0},
        {3, 20, 30, true, 2, 0},
        {5, 17, 23, true, 3, 4},
        {6, 40, 40, true, 4, 3},
    };
    TemporaryFolder folder;
    unsigned number = 0;
    for (const ObjModelText::TModel& model : models) {
        const std::string path = folder.path("model" + std::to_string(number++) + ".obj");
        const ObjModelText::TCounts written = ObjModelText::write(path, model);
        const TCounted independent = countWithIndependentLoader(path);
        TCounted ours;
        TImport result;
        importFile(result, path, [&](RecordingSink& sink) {
            // If "Mapping" never arrives, ours stays at zero and the comparisons below fail.
            sink.onMessage = [&](const std::string& text) {
                if (text != "Mapping")
                    return;
                const Converter::ObjConverter& converter = Converter::objConverter();
                ours = {converter.positionCount(), converter.texcoordCount(), converter.normalCount(),
                        converter.faceCount()};
            };
        });
        ASSERT_TRUE(result.ok) << result.error;
        EXPECT_EQ(ours.positions, independent.positions) << path;
        EXPECT_EQ(ours.texcoords, independent.texcoords) << path;
        EXPECT_EQ(ours.normals, independent.normals) << path;
        EXPECT_EQ(ours.faces, independent.faces) << path;
        EXPECT_EQ(ours.positions, written.positions);
        EXPECT_EQ(ours.faces, written.faces);
        EXPECT_EQ(result.geometry->object_field.count(), model.groups);
        EXPECT_EQ(result.geometry->material_field.count(), model.materials);
    }
}

} // namespace
