// Graph textures: the height-to-normal conversion with its wrap-around neighbours, and the registry
// that defines each name once.
#include "general/exception.h"
#include "geometry/graph_mesh/graph_mesh.h"
#include "geometry/graph_mesh/graph_texture.h"
#include "image/bitmap.h"
#include "image/compressed_image.h"
#include "image/image_format.h"
#include "string/name64.h"
#include "support/temporary_folder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

// An image of one channel from rows given bottom first.
void fillHeights(GenericImage& image, unsigned width, unsigned height,
                 const std::vector<unsigned char>& values)
{
    // The size has to be set before data() is filled. With one channel, sample i is pixel (i %
    // width, i / width), and the caller supplies width * height values.
    image.setDimensions(width, height, 1);
    for (unsigned i = 0; i < width * height; ++i)
        image.data()[i] = values[i];
}

// Expected bytes agree with 128 + 127 * c, cut to a whole number, for a component c from -1 to 1.
// So 0 is 128, 1 is 255, 0.7071 is 217 (from 217.8) and -0.7071 is 38 (from 38.2).
void expectNormal(const GenericImage& map, unsigned x, unsigned y, unsigned char nx, unsigned char ny,
                  unsigned char nz)
{
    const unsigned char* pixel = map.pixel(x, y);
    EXPECT_EQ(pixel[0], nx) << x << ", " << y;
    EXPECT_EQ(pixel[1], ny) << x << ", " << y;
    EXPECT_EQ(pixel[2], nz) << x << ", " << y;
}

// Equal heights leave no difference in either axis, so each pixel is (0, 0, 1). The input has
// three channels and unequal sides, which the result must carry over in size.
TEST(GraphNormalMap, FlatHeightsPointStraightUp)
{
    GenericImage heights(5, 3, 3), map;
    for (std::size_t i = 0; i < heights.sampleCount(); ++i)
        heights.data()[i] = 77;
    Graph::heightToNormalMap(map, heights, 1, 1, 0.01f);
    ASSERT_EQ(map.width(), 5u);
    ASSERT_EQ(map.height(), 3u);
    EXPECT_EQ(map.channels(), 3u);
    EXPECT_EQ(map.contentKind(), ContentKind::TangentSpaceNormalMap);
    for (unsigned y = 0; y < 3; ++y)
        for (unsigned x = 0; x < 5; ++x)
            expectNormal(map, x, y, 128, 128, 255);
}

TEST(GraphNormalMap, StepBetweenNeighboursTiltsTheNormal)
{
    // The middle pixel sees 0 on its left and 100 on its right. The slope is the difference times
    // strength divided by scale, so 0.01 with scale 1 and 0.02 with scale 2 both give 1. Strength
    // 0 flattens any step.
    struct Case
    {
        float strength, scale_x;
        unsigned char nx, nz;
    };
    // A step of 100 with strength 0.01 gives fx = -1 before normalisation: (-1, 0, 1) / sqrt(2).
    for (const Case& c : {Case{0.01f, 1, 38, 217}, Case{0.02f, 2, 38, 217}, Case{0, 1, 128, 255}}) {
        GenericImage heights, map;
        fillHeights(heights, 3, 1, {0, 50, 100});
        Graph::heightToNormalMap(map, heights, c.scale_x, 1, c.strength);
        // The image is one pixel high, so the neighbours above and below wrap to the pixel itself
        // and ny stays 128.
        expectNormal(map, 1, 0, c.nx, 128, c.nz);
    }
}

TEST(GraphNormalMap, BordersTakeTheOppositeBorderAsNeighbour)
{
    GenericImage heights, map;
    // Only pixel (0, 0) is high, so each tilted normal below can be traced to that one pixel.
    fillHeights(heights, 4, 4, {100, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    Graph::heightToNormalMap(map, heights, 1, 1, 0.01f);
    // The high pixel itself is flat: its slope comes from its four neighbours, all 0, and its own
    // height doesn't enter.
    expectNormal(map, 0, 0, 128, 128, 255);
    expectNormal(map, 1, 0, 217, 128, 217); // left neighbour (0, 0) is high
    expectNormal(map, 3, 0, 38, 128, 217);  // right neighbour wraps to (0, 0)
    expectNormal(map, 0, 1, 128, 217, 217); // neighbour below is (0, 0)
    expectNormal(map, 0, 3, 128, 38, 217);  // neighbour above wraps to (0, 0)
    expectNormal(map, 2, 2, 128, 128, 255);

    GenericImage single, singleMap;
    // A single pixel is its own neighbour on all sides, so even height 200 at strength 1 gives no
    // tilt.
    fillHeights(single, 1, 1, {200});
    Graph::heightToNormalMap(singleMap, single, 1, 1, 1);
    expectNormal(singleMap, 0, 0, 128, 128, 255);
}

// The registry lives outside the fixture and no test removes an entry, so each test uses names of
// its own; reusing one would run into the uniqueness check.
class GraphTextureRegistry : public testing::Test
{
protected:
    // A grey bitmap (4 x 4 unless sized) with a bright first pixel.
    std::string writeBitmap(const std::string& name, unsigned width = 4, unsigned height = 4)
    {
        GenericImage image(width, height, 3);
        // The first three samples are the channels of pixel (0, 0), so exactly one pixel is
        // bright.
        for (std::size_t i = 0; i < image.sampleCount(); ++i)
            image.data()[i] = i < 3 ? 200 : 40;
        const std::string path = folder.path(name);
        FILE* file = std::fopen(path.c_str(), "wb");
        ImageFormats::bitmap().saveToFilePointer(image, file);
        // Closing flushes the buffered bytes; the path is handed out only after that, so the
        // loader finds a complete file.
        std::fclose(file);
        return path;
    }

    TemporaryFolder folder;
};

// Defines a colour texture, then tries the same name with another picture and as a normal map. The
// second call must throw and leave the first entry as it was.
TEST_F(GraphTextureRegistry, NameIsDefinedOnce)
{
    const std::int64_t name = charsToName64("GraphTex");
    const std::string path = writeBitmap("colour.bmp");
    GraphMesh::defineTexture(path.c_str(), name, false, 0.01f);
    CGS::TextureA* texture = graphTextureResource.find(name);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->name, name);
    ASSERT_EQ(texture->faces.count(), 1u);
    GenericImage decoded;
    // The face holds compressed bytes, so it is unpacked before pixels and content kind can be
    // read.
    ASSERT_TRUE(decompressImage(texture->faces[0].data(), texture->faces[0].count(), decoded));
    EXPECT_EQ(decoded.width(), 4u);
    EXPECT_EQ(decoded.contentKind(), ContentKind::Color);
    EXPECT_EQ(decoded.pixel(0, 0)[0], 200);
    // Only the low six bits of this byte are compared; the mask removes the upper two.
    EXPECT_EQ(texture->faces[0][7] & 0x3F, 0) << "codec 0";

    try {
        GraphMesh::defineTexture(writeBitmap("other.bmp").c_str(), name, true, 0.01f);
        // Reached only if the second definition did not throw.
        ADD_FAILURE() << "defined twice";
    } catch (const Except::Program::UniquenessViolation& fault) {
        EXPECT_STREQ(fault.message(), "64bit name 'GraphTex' is already defined");
    }
    // The same pointer and still a colour image: neither the entry nor its content was replaced by
    // the refused call.
    EXPECT_EQ(graphTextureResource.find(name), texture);
    ASSERT_TRUE(decompressImage(texture->faces[0].data(), texture->faces[0].count(), decoded));
    EXPECT_EQ(decoded.contentKind(), ContentKind::Color);
}

TEST_F(GraphTextureRegistry, HeightMapsBecomeNormalMaps)
{
    const std::int64_t name = charsToName64("GraphNrm");
    // The true flag sends the picture through the height conversion before it is stored, as the
    // content kind checked below shows.
    GraphMesh::defineTexture(writeBitmap("bump.bmp").c_str(), name, true, 0.01f);
    CGS::TextureA* texture = graphTextureResource.find(name);
    ASSERT_NE(texture, nullptr);
    GenericImage decoded;
    ASSERT_TRUE(decompressImage(texture->faces[0].data(), texture->faces[0].count(), decoded));
    EXPECT_EQ(decoded.contentKind(), ContentKind::TangentSpaceNormalMap);
    // The bright pixel at (0, 0) raises its right neighbour's left side.
    const unsigned char* pixel = decoded.pixel(1, 0);
    // Left is 200 and right is 40, so the normal leans towards positive x and its byte exceeds
    // 128. Above and below are both 40, which keeps y at 128.
    EXPECT_GT(pixel[0], 128);
    EXPECT_EQ(pixel[1], 128);
    EXPECT_EQ(decoded.pixel(2, 2)[2], 255);
}

// The name may be registered only once loading has succeeded. Both attempts share one name, and
// after each it must still be unknown.
TEST_F(GraphTextureRegistry, FailedLoadsDefineNothing)
{
    const std::int64_t name = charsToName64("Missing");
    EXPECT_THROW(GraphMesh::defineTexture(folder.path("absent.bmp").c_str(), name, false, 1),
                 Except::Exception);
    EXPECT_EQ(graphTextureResource.find(name), nullptr);
    // The text begins with the letters of a bitmap signature, but no usable header follows.
    const std::string garbage = folder.write("garbage.bmp", "BM not a bitmap");
    EXPECT_THROW(GraphMesh::defineTexture(garbage.c_str(), name, true, 1), Except::Exception);
    EXPECT_EQ(graphTextureResource.find(name), nullptr);
}

// A picture with a side above what a texture field's reader takes is refused with its file and the
// limit, since the texture could never be read back; one at the limit is defined.
TEST_F(GraphTextureRegistry, PicturesLargerThanATextureTakesDefineNothing)
{
    struct Case
    {
        const char* name;
        unsigned width, height;
        bool normalMap;
        const char* refusal; // null: defined
    };
    // The limit of 16384 holds for each side separately and for both kinds of texture: the tall
    // picture is refused as a normal map, the wide one as a colour image.
    const Case cases[] = {
        {"TooWide", 16385, 1, false, "Image of 16385 x 1 pixels"},
        {"TooTall", 1, 16385, true, "Image of 1 x 16385 pixels"},
        {"AtLimit", 16384, 2, true, nullptr},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        const std::int64_t name = charsToName64(test.name);
        const std::string path = writeBitmap(std::string(test.name) + ".bmp", test.width, test.height);
        // A null refusal marks a picture that must be defined. It is read back as well, because
        // the limit exists for the sake of the reader.
        if (!test.refusal) {
            GraphMesh::defineTexture(path.c_str(), name, test.normalMap, 0.01f);
            const CGS::TextureA* texture = graphTextureResource.find(name);
            ASSERT_NE(texture, nullptr);
            GenericImage decoded;
            EXPECT_TRUE(decompressImage(texture->faces[0].data(), texture->faces[0].count(), decoded));
            EXPECT_EQ(decoded.width(), test.width);
            continue;
        }
        try {
            GraphMesh::defineTexture(path.c_str(), name, test.normalMap, 0.01f);
            ADD_FAILURE() << "defined";
        } catch (const Except::Exception& fault) {
            // The whole text is compared, so the message must name the file, the actual size and
            // the limit.
            EXPECT_EQ(std::string(fault.message()), "Unable to store the image of '" + path +
                                                        "' as a texture: " + test.refusal +
                                                        " has a side above 16384 pixels, the most a "
                                                        "texture takes");
        }
        // A refused picture must leave its name free.
        EXPECT_EQ(graphTextureResource.find(name), nullptr);
    }
}

// The registry supports lookup by name only. An unknown name yields null, while counting or access
// by index throws.
TEST(GraphTextureResourceTest, FindsByNameOnly)
{
    EXPECT_EQ(graphTextureResource.find(charsToName64("nothing")), nullptr);
    EXPECT_THROW(graphTextureResource.count(), Except::Program::FunctionalityNotImplemented);
    EXPECT_THROW(graphTextureResource.get(0), Except::Program::FunctionalityNotImplemented);
}

} // namespace
