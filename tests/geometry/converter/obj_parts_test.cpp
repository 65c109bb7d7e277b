// The pieces of the OBJ and MTL readers on their own: vectors, corners, the polygon plane, colours,
// map images and the volume figure.
#include "geometry/converter/obj_converter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using Converter::parseObjCorner;
using Converter::parseObjTexCoord;
using Converter::parseObjVector;

// Calls the converter's helper functions directly with small inputs and compares the results with
// values worked out by hand. No file is imported, so a failure points at one helper. Much of the
// work is in tables of text and expected result, which pin what happens to missing, malformed and
// out-of-range fields. The image and geometry tests build their inputs in memory and check exact
// bytes, or floats within a tolerance where rounding matters.
TEST(ObjParts, VectorFieldsAreSeparatedByRunsOfBlanksAndTabs)
{
    // Missing or unreadable fields become 0 and a fourth field is ignored, yet a vector is still
    // stored. An empty line therefore gives (0, 0, 0), which keeps the numbering of later vectors
    // intact.
    const struct
    {
        const char* text;
        float x, y, z;
    } cases[] = {
        {"1 2 3", 1, 2, 3},
        // The reading rules cut at every single blank, so "1  2 3" gave (1, 0, 2) and column-aligned
        // exporters lost their coordinates; runs of blanks and TABs separate now.
        {"1  2 3", 1, 2, 3},
        {"  1.5\t-2\t\t 3e2  ", 1.5f, -2, 300},
        {"1 2 3 4", 1, 2, 3},
        {"1", 1, 0, 0},
        {"x 2 3", 0, 2, 3},
        {"nan 2 3", 0, 2, 3},
        {"", 0, 0, 0},
    };
    for (const auto& entry : cases) {
        // A fresh buffer for each case lets the count of 1 prove that this call appended exactly
        // one vector.
        Buffer<Math::TVec3<float>, 0, Strategy::Primitive> buffer;
        std::string text = entry.text;
        ASSERT_TRUE(parseObjVector(text.data(), buffer)) << entry.text;
        ASSERT_EQ(buffer.count(), 1u);
        EXPECT_EQ(buffer[0].x, entry.x) << entry.text;
        EXPECT_EQ(buffer[0].y, entry.y) << entry.text;
        EXPECT_EQ(buffer[0].z, entry.z) << entry.text;
    }
    Buffer<Math::TVec2<float>, 0, Strategy::Primitive> texcoords;
    std::string half = "0.5";
    ASSERT_TRUE(parseObjTexCoord(half.data(), texcoords));
    EXPECT_EQ(texcoords[0].x, 0.5f);
    EXPECT_EQ(texcoords[0].y, 0.0f);
}

TEST(ObjParts, NonFiniteVectorValuesAreRefused)
{
    // The bad value stands in each coordinate in turn. 1e39 overflows only a float, 3e400 a double
    // too.
    for (const char* text : {"inf 0 0", "0 -INF 0", "0 0 1e39", "1 2 3e400"}) {
        Buffer<Math::TVec3<float>, 0, Strategy::Primitive> buffer;
        std::string copy = text;
        EXPECT_FALSE(parseObjVector(copy.data(), buffer)) << text;
        // The finite coordinates before the bad one must not leave a partial vector behind.
        EXPECT_EQ(buffer.count(), 0u);
    }
}

TEST(ObjParts, CornerFieldsAreCutAtSlashes)
{
    using Converter::unfittingIndex;
    // 0 stands for a field that is absent or unreadable, as OBJ numbering starts at 1. Negative
    // numbers, which count back from the latest element, come through unresolved. Cut to 32 bits,
    // 4294967297, -4294967295 and 0x100000001 would all become 1, a valid index.
    const struct
    {
        const char* token;
        Converter::ObjIndex position, texcoord, normal;
    } cases[] = {
        {"1", 1, 0, 0},
        {"1/2", 1, 2, 0},
        {"1//3", 1, 0, 3},
        {"1/2/3", 1, 2, 3},
        {"-1/-2/-3", -1, -2, -3},
        {"x/2", 0, 2, 0},
        {"", 0, 0, 0},
        {"0x10/0/", 16, 0, 0},
        {"1/2/3/4", 1, 2, 3},
        // Numbers that do not fit 32 bits are not wrapped into indices that exist.
        {"4294967297/-4294967295/2147483648", unfittingIndex, unfittingIndex, unfittingIndex},
        {"0x100000001/+2147483647/-2147483648", unfittingIndex, 2147483647, -2147483648LL},
    };
    for (const auto& entry : cases) {
        std::string token = entry.token;
        // The -9 shows up if the parser leaves a field untouched: for "1", texcoord and normal
        // must be set to 0.
        Converter::ObjIndex position = -9, texcoord = -9, normal = -9;
        parseObjCorner(token.data(), position, texcoord, normal);
        EXPECT_EQ(position, entry.position) << entry.token;
        EXPECT_EQ(texcoord, entry.texcoord) << entry.token;
        EXPECT_EQ(normal, entry.normal) << entry.token;
    }
}

TEST(ObjParts, PolygonPlaneIsOrthonormalForEveryNormal)
{
    // The last normal is nearly parallel to the helper axis (|N.y| + 1, N.z, N.x).
    const float tilted[3] = {0.809017f, 0.309017f, 0.5f};
    const float length = std::sqrt(tilted[0] * tilted[0] + tilted[1] * tilted[1] + tilted[2] * tilted[2]);
    // For the tilted normal the helper axis is (1.309, 0.5, 0.809), about 1.618 times the normal
    // itself. Their cross product nearly vanishes, and scaling it to unit length would magnify
    // rounding errors.
    const std::vector<std::vector<float>> normals = {
        {0, 0, 1}, {1, 0, 0}, {0, -1, 0}, {tilted[0] / length, tilted[1] / length, tilted[2] / length}};
    for (const auto& given : normals) {
        const float normal[3] = {given[0], given[1], given[2]};
        const Converter::TPolygonProjection projection = Converter::polygonProjection(normal);
        auto dot = [](const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; };
        for (const float* axis : {projection.x, projection.z})
            for (unsigned i = 0; i < 3; ++i)
                ASSERT_TRUE(std::isfinite(axis[i]));
        EXPECT_NEAR(dot(projection.x, projection.x), 1, 1e-5);
        EXPECT_NEAR(dot(projection.z, projection.z), 1, 1e-5);
        EXPECT_NEAR(dot(projection.x, normal), 0, 1e-5);
        EXPECT_NEAR(dot(projection.z, normal), 0, 1e-5);
        EXPECT_NEAR(dot(projection.x, projection.z), 0, 1e-5);
    }
    // For an ordinary normal the helper axis serves: U = (1, 1, 0), X = U x N.
    const float up[3] = {0, 0, 1};
    // The loop above would accept flipped axes as well; this case fixes the sign. (1, 1, 0) x (0,
    // 0, 1) = (1, -1, 0), divided by its length, the root of 2.
    const Converter::TPolygonProjection projection = Converter::polygonProjection(up);
    EXPECT_NEAR(projection.x[0], 1 / std::sqrt(2.0f), 1e-6);
    EXPECT_NEAR(projection.x[1], -1 / std::sqrt(2.0f), 1e-6);
}

TEST(ObjParts, ColorsNeedExactlyThreeParts)
{
    // Unlike vectors, colours are cut at every single blank: "1  2 3" has four parts and leaves
    // red, green and blue alone. An unreadable part keeps only its own channel, values above 1 are
    // not clamped, and alpha becomes 1 in each case.
    const struct
    {
        const char* text;
        Math::TVec4<float> expected;
    } cases[] = {
        {"0.5 0.5 0.5", {0.5f, 0.5f, 0.5f, 1}},
        {"0.5", {0.1f, 0.2f, 0.3f, 1}},
        {"1  2 3", {0.1f, 0.2f, 0.3f, 1}},
        {"x 2 3", {0.1f, 2, 3, 1}},
    };
    for (const auto& entry : cases) {
        Math::TVec4<float> color{0.1f, 0.2f, 0.3f, 0.4f};
        Converter::parseColor(entry.text, color);
        EXPECT_EQ(color.x, entry.expected.x) << entry.text;
        EXPECT_EQ(color.y, entry.expected.y) << entry.text;
        EXPECT_EQ(color.z, entry.expected.z) << entry.text;
        EXPECT_EQ(color.w, entry.expected.w) << entry.text;
    }
    EXPECT_TRUE(Converter::beginsWithNoCase("MAP_kd wood.png", "map_Kd "));
    // The prefix ends in a blank, so the bare keyword without a value does not match.
    EXPECT_FALSE(Converter::beginsWithNoCase("map_Kd", "map_Kd "));
    EXPECT_EQ(Converter::firstWord(" \tmap_Bump -bm 1 x.png"), "map_Bump");
}

TEST(ObjParts, BumpMapsBecomeClampedNormalMaps)
{
    GenericImage image(3, 1, 3);
    const unsigned char pixels[3][3] = {{128, 255, 128}, {128, 0, 128}, {0, 128, 255}};
    for (unsigned x = 0; x < 3; ++x)
        image.setPixel(x, 0, pixels[x]);
    Converter::convertBumpToNormalMap(image);
    EXPECT_EQ(image.contentKind(), ContentKind::WorldSpaceNormalMap);
    // Red stays, blue moves to green, and green is mirrored about 128 into blue: 255 gives 1,
    // while 0 would give 256 and is clamped to 255.
    const unsigned char expected[3][3] = {{128, 128, 1}, {128, 128, 255}, {0, 255, 128}};
    for (unsigned x = 0; x < 3; ++x)
        for (unsigned c = 0; c < 3; ++c)
            EXPECT_EQ(image.pixel(x, 0)[c], expected[x][c]) << x << " " << c;

    // A grey map gets three channels first instead of being read past its pixels.
    GenericImage grey(2, 2, 1);
    const unsigned char value = 200;
    for (unsigned i = 0; i < 4; ++i)
        grey.setPixel(i % 2, i / 2, &value);
    Converter::convertBumpToNormalMap(grey);
    // Must hold before channels 1 and 2 are read, since a one-channel pixel has no such bytes.
    ASSERT_EQ(grey.channels(), 3);
    EXPECT_EQ(grey.pixel(1, 1)[0], 200);
    EXPECT_EQ(grey.pixel(1, 1)[1], 200);
    // One less than the plain 256 - 200, so a rewrite in integer arithmetic could change this
    // pixel.
    EXPECT_EQ(grey.pixel(1, 1)[2], 55);
}

TEST(ObjParts, TransparencyBecomesAlphaOfImagesOfTheSameSize)
{
    GenericImage color(2, 2, 3);
    GenericImage transparency(2, 2, 1);
    for (unsigned i = 0; i < 4; ++i) {
        const unsigned char rgb[3] = {10, 20, 30};
        // A different alpha for each pixel, 100 to 103, reveals swapped rows and columns.
        const unsigned char alpha = static_cast<unsigned char>(100 + i);
        color.setPixel(i % 2, i / 2, rgb);
        transparency.setPixel(i % 2, i / 2, &alpha);
    }
    GenericImage smaller(1, 1, 1);
    // The two calls that must change nothing come first, while the image still has three channels
    // to show it.
    Converter::mergeTransparency(color, &smaller);
    EXPECT_EQ(color.channels(), 3);
    Converter::mergeTransparency(color, nullptr);
    EXPECT_EQ(color.channels(), 3);
    Converter::mergeTransparency(color, &transparency);
    ASSERT_EQ(color.channels(), 4);
    for (unsigned i = 0; i < 4; ++i) {
        const unsigned char* pixel = color.pixel(i % 2, i / 2);
        EXPECT_EQ(pixel[0], 10);
        EXPECT_EQ(pixel[2], 30);
        EXPECT_EQ(pixel[3], 100 + i);
    }
}

TEST(ObjParts, VolumeTermDividesBySixTimesTheSquaredCrossProduct)
{
    const float a[3] = {2, 0, 0}, b[3] = {0, 2, 0}, c[3] = {0, 0, 3};
    // n = (0, 0, 4): 12 / (6 x 16).
    EXPECT_FLOAT_EQ(Converter::signedTetraVolume(a, b, c), 0.125f);
    // Here n = (0, 0, 2e-4) and its square is 4e-8. Dividing anyway would give 6e-4 / 2.4e-7 =
    // 2500, so a nearly degenerate triangle must yield exactly 0.
    const float tiny[3] = {1e-4f, 0, 0};
    EXPECT_EQ(Converter::signedTetraVolume(tiny, b, c), 0.0f);
}

} // namespace
