// Material descriptions and textures: the similarity and identity tests, moves and copies, the local
// texture list, the size checks of face downsampling and the reductions of several textures at a time.
#include "geometry/cgs.h"

#include "general/parallel_for.h"
#include "image/compressed_image.h"
#include "image/generic_image.h"
#include "string/name64.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace {

using CGS::MaterialInfo;
using CGS::TextureA;

// Each face gets its own array with the same bytes, so two textures filled with equal arguments
// match by content and not by address. The bytes are no encoded image; callers only count, copy or
// compare them.
void setFaces(TextureA& texture, unsigned count, unsigned char content = 1, unsigned size = 8)
{
    texture.faces.setSize(count);
    for (TextureA::Face& face : texture.faces) {
        face.setSize(size);
        face.fill(content);
    }
}

// Two infos alike in everything, with one layer each linked to its own texture.
struct TwoInfos
{
    // The layers get raw pointers to the textures inside this same object. A copied TwoInfos would
    // still point at the textures of the first one, so tests build it in place.
    TwoInfos(unsigned faces)
    {
        setFaces(textureA, faces);
        setFaces(textureB, faces);
        for (MaterialInfo* info : {&a, &b}) {
            info->layer_field.setSize(1);
            // Resetting the layer gives both infos the same starting fields, so a test sees only
            // the difference that it makes itself.
            info->layer_field[0] = {};
            info->layer_field[0].combiner = 0x2100;
        }
        a.layer_field[0].texture = &textureA;
        b.layer_field[0].texture = &textureB;
    }

    // The textures are declared before the infos so that they are destroyed after them; the
    // layers' pointers stay good as long as the infos live.
    TextureA textureA, textureB;
    MaterialInfo a, b;
};

struct TSimilarityCase
{
    const char* label;
    unsigned faces;
    // A plain function pointer is enough because the lambdas in the table capture nothing. The
    // change is applied to info b alone, and a stays the reference.
    void (*change)(MaterialInfo& info);
    bool similar;
};

TEST(CgsMaterialInfo, SimilarityComparesWhatDrawingDependsOn)
{
    // Each row alters one property. Colours tolerate a small error: 0.8 + 1e-7 is a different
    // float yet still similar, while 1e-3 is not. Shininess has no such slack at 1e-5. The
    // mirror_map flag counts with six faces and is ignored with one. The last row holds a NaN, for
    // which a test of the form "difference greater than tolerance" is false, so a careless
    // comparison would call it similar.
    const TSimilarityCase cases[] = {
        {"alike", 1, [](MaterialInfo&) {}, true},
        {"clamp_x", 1, [](MaterialInfo& i) { i.layer_field[0].clamp_x = true; }, true},
        {"texture name", 1, [](MaterialInfo& i) { i.layer_field[0].textureName = 7; }, true},
        {"mirror_map on a flat texture", 1, [](MaterialInfo& i) { i.layer_field[0].mirror_map = true; },
         true},
        {"mirror_map on a cube map", 6, [](MaterialInfo& i) { i.layer_field[0].mirror_map = true; }, false},
        {"combiner", 1, [](MaterialInfo& i) { i.layer_field[0].combiner = 0x1E01; }, false},
        {"layer count", 1, [](MaterialInfo& i) { i.layer_field.resizePreserveContent(2); }, false},
        {"alpha test", 1, [](MaterialInfo& i) { i.alphaTest = true; }, false},
        {"colour by 1e-7", 1, [](MaterialInfo& i) { i.diffuse.y += 1e-7f; }, true},
        {"colour by 1e-3", 1, [](MaterialInfo& i) { i.emission.w += 1e-3f; }, false},
        {"shininess", 1, [](MaterialInfo& i) { i.shininess = 0.50001f; }, false},
        {"alpha threshold", 1, [](MaterialInfo& i) { i.alphaThreshold = 0.25f; }, false},
        {"not a number", 1, [](MaterialInfo& i) { i.shininess = std::numeric_limits<float>::quiet_NaN(); },
         false},
    };
    for (const TSimilarityCase& entry : cases) {
        SCOPED_TRACE(entry.label);
        // A new pair for each row keeps the change of one row out of the next.
        TwoInfos infos(entry.faces);
        entry.change(infos.b);
        EXPECT_EQ(MaterialInfo::isSimilar(infos.a, infos.b), entry.similar);
    }
}

TEST(CgsMaterialInfo, IdentityComparesTheEncodedFaces)
{
    {
        TwoInfos infos(1);
        // The two layers point at different texture objects, so a true result here shows that face
        // bytes are compared and not pointers.
        EXPECT_TRUE(MaterialInfo::isIdentical(infos.a, infos.b));
        // Index 7 is the last byte of the 8-byte face, so a comparison that stopped early would
        // miss it.
        infos.textureB.faces[0][7] = 2;
        EXPECT_FALSE(MaterialInfo::isIdentical(infos.a, infos.b));
    }
    {
        TwoInfos infos(6);
        EXPECT_TRUE(MaterialInfo::isIdentical(infos.a, infos.b));
        // Five equal faces come first; the sixth grows from 8 to 9 bytes, so the difference lies
        // in the length of the last face.
        infos.textureB.faces[5].setSize(9);
        EXPECT_FALSE(MaterialInfo::isIdentical(infos.a, infos.b));
    }
    {
        TwoInfos infos(1);
        // Without textures there are no faces to compare: the infos still count as similar, but
        // identity is denied even though both pointers are equal.
        infos.a.layer_field[0].texture = nullptr;
        infos.b.layer_field[0].texture = nullptr;
        EXPECT_TRUE(MaterialInfo::isSimilar(infos.a, infos.b));
        EXPECT_FALSE(MaterialInfo::isIdentical(infos.a, infos.b));
    }
    {
        TwoInfos infos(1);
        infos.textureB.faces.setSize(0);
        EXPECT_FALSE(MaterialInfo::isIdentical(infos.a, infos.b));
    }
    {
        // A one-face texture against a cube map whose first face is the same.
        TwoInfos infos(1);
        // All six faces hold the same eight bytes as the single face of textureA, so the face
        // count is the one thing left to tell them apart.
        setFaces(infos.textureB, 6);
        EXPECT_FALSE(MaterialInfo::isIdentical(infos.a, infos.b));
    }
}

TEST(CgsMaterialInfo, AdoptMovesLayersAndAssignmentCopiesThem)
{
    TwoInfos infos(1);
    infos.b.shininess = 3;
    infos.b.ambient = {0.1f, 0.2f, 0.3f, 0.4f};
    MaterialInfo copy;
    // Assignment duplicates the layer list and leaves the source's list alone. The copied layer
    // points at the same texture object; the texture itself is not duplicated.
    copy = infos.b;
    EXPECT_EQ(copy.shininess, 3);
    EXPECT_EQ(copy.ambient.z, 0.3f);
    ASSERT_EQ(copy.layer_field.count(), 1u);
    EXPECT_EQ(copy.layer_field[0].texture, &infos.textureB);
    EXPECT_EQ(infos.b.layer_field.count(), 1u);

    MaterialInfo moved;
    // Adopting takes the layer list away from the source, which is left with none, while plain
    // values such as the shininess are copied and stay readable there.
    moved.adopt(infos.b);
    EXPECT_EQ(moved.shininess, 3);
    EXPECT_EQ(moved.layer_field.count(), 1u);
    EXPECT_TRUE(infos.b.layer_field.isEmpty());
    EXPECT_EQ(infos.b.shininess, 3);
    // Adopting from itself has to keep the layer, although adopting otherwise empties its
    // argument.
    moved.adopt(moved);
    EXPECT_EQ(moved.layer_field.count(), 1u);
}

TEST(CgsMaterialInfo, DefaultsAreTheFixedFunctionMaterial)
{
    const MaterialInfo info;
    EXPECT_FALSE(info.alphaTest);
    // The colour components checked here match OpenGL's default material: ambient 0.2, diffuse
    // 0.8, specular 0 and emission 0, with alpha 1. They are compared exactly, without a
    // tolerance.
    EXPECT_EQ(info.ambient.x, 0.2f);
    EXPECT_EQ(info.ambient.w, 1);
    EXPECT_EQ(info.diffuse.y, 0.8f);
    EXPECT_EQ(info.specular.x, 0);
    EXPECT_EQ(info.emission.w, 1);
    EXPECT_EQ(info.shininess, 0.5f);
    EXPECT_EQ(info.alphaThreshold, 0.5f);
}

TEST(CgsTexture, AdoptAndCopiesCarryNameAndFaces)
{
    TextureA source;
    source.name = charsToName64("rust");
    setFaces(source, 6, 9, 12);
    TextureA copies[2];
    // The source range is half open and holds one texture, so the second destination must stay
    // without faces.
    TextureA::copyRange(&source, &source + 1, copies);
    EXPECT_EQ(copies[0].name, source.name);
    ASSERT_EQ(copies[0].faces.count(), 6u);
    EXPECT_EQ(copies[0].faces[5].count(), 12u);
    EXPECT_EQ(copies[0].faces[5][11], 9);
    // Different addresses prove that the copy owns its bytes; changing one texture cannot reach
    // the other.
    EXPECT_NE(copies[0].faces[0].data(), source.faces[0].data());
    EXPECT_TRUE(copies[1].faces.isEmpty());

    TextureA moved;
    // The faces move and the source ends up empty, but its name is copied and remains.
    moved.adopt(source);
    EXPECT_EQ(moved.name, charsToName64("rust"));
    EXPECT_TRUE(moved.isCubeMap());
    EXPECT_TRUE(source.faces.isEmpty());
    EXPECT_EQ(source.name, charsToName64("rust"));
}

TEST(CgsTexture, LocalResourceFindsTheFirstTextureOfAName)
{
    CGS::LocalTexResource resource;
    resource.textures.setSize(3);
    resource.textures[0].name = charsToName64("a");
    resource.textures[1].name = charsToName64("b");
    resource.textures[2].name = charsToName64("b");
    // The calls go through the base reference, so they test the interface that a geometry sees and
    // not just the local class.
    CGS::TextureResource& source = resource;
    EXPECT_EQ(source.count(), 3u);
    // Two textures carry the name "b"; the one with the lower index wins.
    EXPECT_EQ(source.find(charsToName64("b")), &resource.textures[1]);
    EXPECT_EQ(source.find(charsToName64("c")), nullptr);
    EXPECT_EQ(source.get(2), &resource.textures[2]);
    // Index 3 is one past the end and gives null instead of an error.
    EXPECT_EQ(source.get(3), nullptr);
}

// A face header: four CRC bytes, then the width and height exponents.
TextureA::Face faceOfExponents(unsigned char width, unsigned char height)
{
    // The CRC bytes stay zero and no pixels follow, so this face suits tests in which the length
    // and the size bytes settle the outcome before any decoding.
    TextureA::Face face(8);
    face.fill(0);
    face[4] = width;
    face[5] = height;
    return face;
}

TEST(CgsTexture, DownSampleReportsShortAndSmallestFaces)
{
    TextureA texture;
    texture.faces.setSize(3);
    // An exponent of 1 means 2^1 = 2 pixels, hence the "2x2" in the message.
    texture.faces[0] = faceOfExponents(1, 1);
    // Four bytes cover just the CRC and reach neither exponent, so the message gives the byte
    // count instead of a pixel size.
    texture.faces[1].setSize(4);
    texture.faces[2] = faceOfExponents(1, 1);
    StringTemplate<char> log;
    texture.downSample(&log);
    // The messages follow each other without a separator, and the bad face in the middle does not
    // stop the work on face 2.
    EXPECT_EQ(std::string(log.c_str()),
              "Face #0: already too small (2x2)Face #1: insufficient size (4 byte(s))"
              "Face #2: already too small (2x2)");
    // The log is optional: the same call without one must run through and leave the short face as
    // it was.
    texture.downSample(nullptr);
    EXPECT_EQ(texture.faces[1].count(), 4u);
}

TEST(CgsTexture, LimitExponentReportsShortFacesAndIgnoresExponentZero)
{
    TextureA texture;
    texture.faces.setSize(2);
    // Seven bytes are one fewer than the eight of the other face, which draws no complaint.
    texture.faces[0].setSize(7);
    texture.faces[1] = faceOfExponents(5, 5);
    const TextureA::Face before = texture.faces[1];
    StringTemplate<char> log;
    // Exponent 0 means no limit: not even the short face is looked at, so the log stays empty.
    texture.limitExponent(0, &log);
    EXPECT_TRUE(log.isEmpty());
    // The limit 5 equals both exponents of face 1, which is therefore not too large; the short
    // face 0 is the one to be reported.
    texture.limitExponent(5, &log);
    EXPECT_EQ(std::string(log.c_str()), "Face #0: insufficient size (7 byte(s))");
    EXPECT_EQ(texture.faces[1].count(), before.count());
}

// A face holding a grey image of the given size, encoded raw (codec 0).
TextureA::Face encodedFace(unsigned width, unsigned height)
{
    GenericImage image(width, height, 3);
    for (unsigned y = 0; y < height; ++y) {
        for (unsigned x = 0; x < width; ++x) {
            const unsigned char grey[3] = {100, 100, 100};
            image.setPixel(x, y, grey);
        }
    }
    TextureA::Face face;
    // A result of 0 means failure. EXPECT is used because the ASSERT macros return without a value
    // and cannot stand in a function that returns a face.
    EXPECT_NE(compressImage(image, face, ImageCodec::Uncompressed), 0u);
    return face;
}

struct TFaceSize
{
    unsigned width, height;
    unsigned char codec;
};

TFaceSize sizeOf(const TextureA::Face& face)
{
    GenericImage image;
    EXPECT_TRUE(decompressImage(face.data(), face.count(), image)) << imageCodecError.c_str();
    // The codec number sits in the low six bits of byte 7, so the two upper bits are masked off
    // before it is compared.
    return {image.width(), image.height(), static_cast<unsigned char>(face[7] & 0x3F)};
}

TEST(CgsTexture, DownSampleHalvesEverySideDownToTwo)
{
    TextureA texture;
    texture.faces.setSize(3);
    texture.faces[0] = encodedFace(256, 64);
    texture.faces[1] = encodedFace(4, 2);
    texture.faces[2] = encodedFace(1, 8);
    StringTemplate<char> log;
    texture.downSample(&log);
    EXPECT_TRUE(log.isEmpty()) << log.c_str();
    // 256x64 becomes 128x32. For 4x2 the width halves to 2 and the height stays at 2, since 1
    // would be below the floor. For 1x8 the width 1 is raised to 2 while the height halves to 4.
    // The raw source faces come back with codec 3.
    const TFaceSize expected[] = {{128, 32, 3}, {2, 2, 3}, {2, 4, 3}};
    for (unsigned i = 0; i < 3; ++i) {
        const TFaceSize size = sizeOf(texture.faces[i]);
        EXPECT_EQ(size.width, expected[i].width) << i;
        EXPECT_EQ(size.height, expected[i].height) << i;
        EXPECT_EQ(size.codec, expected[i].codec) << i;
    }
}

TEST(CgsTexture, LimitExponentShrinksOnlyLargerFaces)
{
    TextureA texture;
    texture.faces.setSize(2);
    texture.faces[0] = encodedFace(32, 32);
    texture.faces[1] = encodedFace(256, 16);
    const TextureA::Face untouched = texture.faces[0];
    StringTemplate<char> log;
    // Exponent 5 caps each side at 2^5 = 32 by itself: 32x32 is left byte for byte, and 256x16
    // becomes 32x16 with its height untouched.
    texture.limitExponent(5, &log);
    EXPECT_TRUE(log.isEmpty()) << log.c_str();
    // The counts must agree before memcmp, which would otherwise read past the shorter face.
    ASSERT_EQ(texture.faces[0].count(), untouched.count());
    EXPECT_EQ(std::memcmp(texture.faces[0].data(), untouched.data(), untouched.count()), 0);
    const TFaceSize size = sizeOf(texture.faces[1]);
    EXPECT_EQ(size.width, 32u);
    EXPECT_EQ(size.height, 16u);
    EXPECT_EQ(size.codec, 3);
}

// Made aside, the reductions leave the texture as it is and give the faces and the log that they give in
// place, an empty face for each face they leave; taken over, those faces are the texture's.
TEST(CgsTexture, ReductionsMadeAsideGiveTheFacesOfTheReductionsInPlace)
{
    const struct
    {
        const char* reduction;
        std::function<void(TextureA&, StringTemplate<char>&)> inPlace;
        std::function<void(const TextureA&, Array<TextureA::Face, Strategy::Adopt>&, StringTemplate<char>&)>
            aside;
    } cases[] = {
        {"downsampling", [](TextureA& texture, StringTemplate<char>& log) { texture.downSample(&log); },
         [](const TextureA& texture, auto& reduced, StringTemplate<char>& log) {
             texture.downSampled(reduced, &log);
         }},
        {"exponent limit",
         [](TextureA& texture, StringTemplate<char>& log) { texture.limitExponent(5, &log); },
         [](const TextureA& texture, auto& reduced, StringTemplate<char>& log) {
             texture.exponentLimited(5, reduced, &log);
         }},
    };
    // Two empty faces count as the same without a call to memcmp, whose pointers must be valid
    // even for a length of 0.
    const auto same = [](const TextureA::Face& a, const TextureA::Face& b) {
        return a.count() == b.count() && (a.isEmpty() || std::memcmp(a.data(), b.data(), a.count()) == 0);
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.reduction);
        // The mix gives both reductions something to change and something to leave. Downsampling
        // alters faces 0 and 1, the limit of 32 alters face 1 alone, face 2 is already 2x2 and
        // face 3 is too short.
        const auto make = [](TextureA& texture) {
            texture.faces.setSize(4);
            texture.faces[0] = encodedFace(32, 32);
            texture.faces[1] = encodedFace(256, 16);
            texture.faces[2] = faceOfExponents(1, 1);
            // Too short to name its size.
            texture.faces[3].setSize(4);
            // The bytes are written explicitly because textures made by separate calls are later
            // compared byte for byte.
            std::memset(texture.faces[3].data(), 0, 4);
        };
        TextureA reducedInPlace, texture;
        make(reducedInPlace);
        make(texture);
        StringTemplate<char> logInPlace, log;
        entry.inPlace(reducedInPlace, logInPlace);
        Array<TextureA::Face, Strategy::Adopt> reduced;
        entry.aside(texture, reduced, log);
        EXPECT_EQ(std::string(log.c_str()), logInPlace.c_str());
        // A third, untouched texture is the reference for both questions: whether the work aside
        // left its input alone, and which faces the work in place changed.
        TextureA original;
        make(original);
        ASSERT_EQ(reduced.count(), 4u);
        for (unsigned i = 0; i < 4; ++i) {
            EXPECT_TRUE(same(texture.faces[i], original.faces[i])) << "face " << i << " changed";
            // A face that differs after the work in place must have a result aside, and one that
            // stayed the same must have an empty entry there.
            const bool changed = !same(reducedInPlace.faces[i], original.faces[i]);
            EXPECT_EQ(reduced[i].isEmpty(), !changed) << i;
        }
        // Taking over replaces the faces that have a result and keeps the others, so the texture
        // must now equal the one reduced in place.
        texture.takeFaces(reduced);
        for (unsigned i = 0; i < 4; ++i)
            EXPECT_TRUE(same(texture.faces[i], reducedInPlace.faces[i])) << i;
    }
}

TEST(CgsTexture, FaceThatCannotBeDecodedKeepsItsBytes)
{
    TextureA texture;
    texture.faces.setSize(1);
    texture.faces[0] = encodedFace(8, 8);
    // Byte 20 lies in the pixel data, behind the header bytes, so the size still reads as 8x8 and
    // the failure comes from decoding.
    texture.faces[0][20] ^= 0xFF; // the CRC no longer matches
    const TextureA::Face damaged = texture.faces[0];
    StringTemplate<char> log;
    texture.downSample(&log);
    // Searching backwards from position 0 is a test for the prefix; the reason inside the
    // parentheses is left open.
    EXPECT_EQ(std::string(log.c_str()).rfind("Face #0: extraction failed (", 0), 0u) << log.c_str();
    EXPECT_EQ(std::string(log.c_str()).back(), ')');
    EXPECT_EQ(std::memcmp(texture.faces[0].data(), damaged.data(), damaged.count()), 0);
}

// Texture t: a patterned PNG face of 2^(5 + t % 3) x 32 pixels; the widest also have a second face
// whose CRC is damaged.
void buildPatternedTextures(Array<TextureA, Strategy::Adopt>& textures, unsigned count)
{
    textures.setSize(count);
    for (unsigned t = 0; t < count; ++t) {
        // The widths run 32, 64, 128 and repeat. Under a limit of 32 pixels the first kind stays
        // as it is and the others shrink, so the work per texture is uneven.
        const unsigned width = 32u << (t % 3);
        GenericImage image(width, 32, 3);
        for (unsigned y = 0; y < 32; ++y)
            for (unsigned x = 0; x < width; ++x) {
                // The casts wrap the values to a byte, and t enters the pattern so that textures
                // of equal width still differ; a result stored in the wrong slot would show.
                const unsigned char pixel[3] = {static_cast<unsigned char>(x * 7 + t * 31),
                                                static_cast<unsigned char>(y * 5 + (x ^ y)),
                                                static_cast<unsigned char>((x * y + t) & 0xFF)};
                image.setPixel(x, y, pixel);
            }
        textures[t].name = t + 1;
        textures[t].faces.setSize(t % 3 == 2 ? 2 : 1);
        // A failed ASSERT leaves this helper only, not the test that called it.
        ASSERT_NE(compressImage(image, textures[t].faces[0], ImageCodec::Png), 0u);
        if (t % 3 == 2) {
            // The damage is done to a copy, so face 0 still decodes and one texture yields both a
            // result and a log entry.
            textures[t].faces[1] = textures[t].faces[0];
            textures[t].faces[1][12] ^= 0xFF;
        }
    }
}

struct TReduced
{
    // The faces of all textures stand in one list, in texture order and then face order. They are
    // copies, because the textures are gone once reduce returns.
    std::vector<std::vector<unsigned char>> faces;
    std::vector<std::string> logs;
    std::string trace;
};

// The faces, logs and encoder trace of a reduction over copies of the source textures: through
// reduceRange under the thread limit, or (limit 0) one texture after the other.
TReduced reduce(const Array<TextureA, Strategy::Adopt>& source, unsigned threads, bool halve)
{
    Array<TextureA, Strategy::Adopt> textures(source.count());
    // Working on copies keeps the source as it is, so every run starts from the same bytes.
    TextureA::copyRange(source.begin(), source.end(), textures.begin());
    std::vector<StringTemplate<char>> logs(textures.count());
    // Each call touches its own texture and its own log and reads just the captured flag, so calls
    // for different textures may run at the same time.
    const auto operation = [halve](TextureA& texture, StringTemplate<char>& log) {
        if (halve)
            texture.downSample(&log);
        else
            texture.limitExponent(5, &log);
    };
    TReduced result;
    {
        // The capture and the thread limit end with this block, before the results are gathered.
        CompressionTraceCapture capture(result.trace);
        if (threads == 0) {
            for (unsigned i = 0; i < textures.count(); ++i)
                operation(textures[i], logs[i]);
        } else {
            System::ParallelismLimit limit(threads);
            // Each texture has its log at the same index, so the messages do not depend on which
            // thread ran first.
            TextureA::reduceRange(textures.begin(), textures.end(), operation, logs.data());
        }
    }
    for (const TextureA& texture : textures)
        for (const TextureA::Face& face : texture.faces)
            result.faces.emplace_back(face.data(), face.data() + face.count());
    for (const StringTemplate<char>& log : logs)
        result.logs.emplace_back(log.c_str());
    return result;
}

TEST(CgsTexture, ReductionsOfSeveralTexturesAtATimeEqualTheSerialRunByteForByte)
{
    Array<TextureA, Strategy::Adopt> source;
    buildPatternedTextures(source, 9);
    for (const bool halve : {false, true}) {
        const TReduced serial = reduce(source, 0, halve);
        // This makes sure the trace has content; otherwise the comparison of traces below could
        // pass with two empty strings.
        EXPECT_NE(serial.trace.find("all done"), std::string::npos) << serial.trace;
        // Texture 2 is the first with a damaged second face. The log has to begin with face 1, so
        // face 0 has added nothing.
        EXPECT_EQ(serial.logs[2].rfind("Face #1: extraction failed (", 0), 0u) << serial.logs[2];
        // One thread still goes through reduceRange, which separates an error of that path from an
        // error caused by running in parallel.
        for (const unsigned threads : {1u, 4u}) {
            const TReduced parallel = reduce(source, threads, halve);
            EXPECT_EQ(parallel.faces, serial.faces) << halve << " " << threads;
            EXPECT_EQ(parallel.logs, serial.logs) << halve << " " << threads;
            EXPECT_EQ(parallel.trace, serial.trace) << halve << " " << threads;
        }
    }
}

} // namespace
