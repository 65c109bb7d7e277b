// A CGS file whose numbers are damaged one at a time, in a process whose memory is limited: each copy
// loads (or is refused with its reason), is embedded into a scenery and drawn, and what it saves opens
// again as it was. No number makes an allocation larger than the bytes holding its data can fill, nor
// an index reach past what was read; a render object's detail level is written back as read.
#include "engine/scenery/scenery.h"
#include "engine/scenery/scenery_gl_test.h"
#include "engine/scenery/scenery_support.h"
#include "geometry/cgs_file.h"
#include "geometry/geometry_test_support.h"
#include "image/compressed_image.h"
#include "support/child_test.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace Engine;
using namespace ScenerySupport;
namespace fs = std::filesystem;
using GeometryTestSupport::buildMesh;

constexpr std::array<float, 4> blue{0, 0, 1, 1}, green{0, 1, 0, 1};

// ---- the limited process -------------------------------------------------------------------------------

// What the child process that runs the cases may take. AddressSanitizer reserves terabytes of shadow
// memory, so no address-space limit can work under it: there its allocator refuses one allocation above
// the first figure and ends the process once it has mapped more than the second (what the cases need is
// a fraction of that). Elsewhere the address space may grow by the third figure past what the process
// holds when the cases begin. Every number set to 0xFFFFFFFF asks for far more, and so does the largest
// texture a field may name (1 GiB).
constexpr unsigned largestAllocationMegabytes = 64;
constexpr unsigned sanitizerMappedMegabytes = 1024;
constexpr unsigned growthMegabytes = 512;
constexpr const char* childVariable = "VESTREL_MEMORY_LIMITED_CHILD";

bool inLimitedChild()
{
    return std::getenv(childVariable) != nullptr;
}

std::string readFile(const fs::path& path)
{
    std::ifstream stream(path, std::ios::binary);
    std::stringstream text;
    text << stream.rdbuf();
    return text.str();
}

// Runs the current test again in a child process under the limits; its exit status (128 plus the
// signal for one that a signal ended), with what it printed in `output`.
int runLimitedChild(std::string& output)
{
    std::vector<std::string> variables = {std::string(childVariable) + "=1"};
#if defined(__SANITIZE_ADDRESS__)
    variables.push_back(ChildTest::sanitizerOptionsWith(
        "allocator_may_return_null=0:max_allocation_size_mb=" + std::to_string(largestAllocationMegabytes) +
        ":mmap_limit_mb=" + std::to_string(sanitizerMappedMegabytes)));
#endif
    return ChildTest::runCurrentTest(variables, output);
}

// Without AddressSanitizer the child limits its own address space, from what it holds now.
void limitAddressSpace()
{
#if !defined(__SANITIZE_ADDRESS__)
    ChildTest::limitAddressSpace(getpid(), (unsigned long long)growthMegabytes << 20);
#endif
}

// ---- the file ----------------------------------------------------------------------------------------

// The bytes a first chunk of an id begins at, found by walking the file.
struct TChunkAt
{
    std::string id;
    std::size_t header = 0;
    std::uint32_t size = 0;
};

std::uint32_t wordAt(const std::string& bytes, std::size_t at)
{
    std::uint32_t value = 0;
    for (std::size_t i = 4; i > 0; --i)
        value = value << 8 | static_cast<unsigned char>(bytes[at + i - 1]);
    return value;
}

void putWord(std::string& bytes, std::size_t at, std::uint32_t value, unsigned width = 4)
{
    for (unsigned i = 0; i < width; ++i)
        bytes[at + i] = static_cast<char>(value >> (8 * i));
}

void walk(const std::string& bytes, std::size_t from, std::size_t to, std::vector<TChunkAt>& chunks)
{
    while (from + 8 <= to) {
        const TChunkAt chunk{bytes.substr(from, 4), from, wordAt(bytes, from + 4)};
        chunks.push_back(chunk);
        if (chunk.id == "RIFF" || chunk.id == "LIST")
            walk(bytes, from + 8, from + 8 + chunk.size, chunks);
        from += 8 + std::size_t{chunk.size} + (chunk.size & 1u);
    }
}

// The chunk of the id, the one at that place among those of its id in file order.
TChunkAt chunkOf(const std::string& bytes, const char* id, unsigned place = 0)
{
    std::vector<TChunkAt> chunks;
    walk(bytes, 0, bytes.size(), chunks);
    for (const TChunkAt& chunk : chunks) {
        if (chunk.id == id && place-- == 0)
            return chunk;
    }
    ADD_FAILURE() << "the file has no chunk " << id;
    return {};
}

CGS::TextureA::Face whiteFace(unsigned codec)
{
    GenericImage image(64, 64, 3);
    std::memset(image.data(), 255, image.byteCount());
    CGS::TextureA::Face face;
    EXPECT_NE(compressImage(image, face, codec), 0u) << imageCodecError.c_str();
    return face;
}

// Object "left" with visual and collision hulls, a wheel whose suspension animator has an object trace
// and a construct naming the wheel; object "right"; material "damaged" with a square on "left" whose
// render object holds 4,096 vertices (the square's first) and the given number of layers without a
// texture; material "textured" with a square on "left" and two texture layers, a bzip2 face and a PNG
// face; material "kept" with a square on "right"; an animator with an object trace, a connector and an
// XML text. Every damage below lies in the first chunk of its id, which belongs to "left", "damaged" or
// the textures; "right" is drawn in green whatever they lose.
std::string sourceFile(unsigned damagedLayers)
{
    Geometry geometry;
    CGS::SubGeometryA<CGS::StdDef>& left = addObject(geometry, "left", -1.5, 0, 0);
    const std::vector<std::array<float, 3>> pyramid = {
        {-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}, {0, 0, 1}};
    const std::vector<std::vector<unsigned>> faces = {
        {3, 2, 1, 0}, {0, 1, 4}, {1, 2, 4}, {2, 3, 4}, {3, 0, 4}};
    for (auto* mesh : {&left.vs_hull_field[0], &left.hull}) {
        buildMesh(*mesh, pyramid, faces);
        mesh->generateEdges();
    }
    left.wheel_field.setSize(1);
    left.wheel_field[0].name = "wheel";
    left.wheel_field[0].radius = 0.5;
    auto addObjectTrace = [](CGS::AnimatorA<CGS::StdDef>& animator) {
        animator.objectTraces.setSize(1);
        animator.objectTraces[0].name = "left";
        animator.objectTraces[0].steps.setSize(1);
        animator.objectTraces[0].steps[0] = CGS::TStep<6>{0, 1, {}, {}, {0, 0, 1, 0, 0, 0}};
    };
    addObjectTrace(left.wheel_field[0].suspensionAnimator);
    left.construct_field.setSize(1);
    left.construct_field[0].members.setSize(1);
    left.construct_field[0].members[0].name = "wheel";
    addObject(geometry, "right", 1.5, 0, 0);

    CgsMaterial& damaged = addMaterial(geometry, "damaged", blue, {{"left"}});
    CGS::VertexPool& pool = damaged.object_field[0].vpool;
    const std::vector<float> square(pool.vdata.begin(), pool.vdata.end());
    CGS::VertexPool::setSize(pool, 4096, 0, pool.vflags);
    std::fill(pool.vdata.begin(), pool.vdata.end(), 0.0f);
    std::copy(square.begin(), square.end(), pool.vdata.begin());
    damaged.info.layer_field.setSize(damagedLayers);
    for (CGS::TLayer& layer : damaged.info.layer_field)
        layer = CGS::TLayer{};

    CgsMaterial& textured = addMaterial(geometry, "textured", blue, {{"left"}}, 2);
    auto& textures = geometry.localTextures.textures;
    textures.setSize(2);
    const unsigned codecs[2] = {ImageCodec::Bzip2, ImageCodec::Png};
    for (unsigned t = 0; t < 2; ++t) {
        textures[t].name = 0x2020202020202030 + t;
        textures[t].faces.setSize(1);
        textures[t].faces[0] = whiteFace(codecs[t]);
        addLayer(textured, textures[t].name);
    }
    addMaterial(geometry, "kept", green, {{"right"}});

    geometry.animator_field.setSize(1);
    geometry.animator_field[0].name = "open";
    addObjectTrace(geometry.animator_field[0]);
    geometry.connector_field.setSize(1);
    geometry.connector_field[0] = CGS::TConnector<CGS::StdDef>{{0, 0, 0}, {1, 0, 0}, {0, 0, 1}};
    geometry.xml = "<classdef><class id=\"vehicle\"/></classdef>";
    finishGeometry(geometry);

    const fs::path path =
        fs::temp_directory_path() / ("vestrel_numbers_source_" + std::to_string(getpid()) + ".cgs");
    EXPECT_TRUE(geometry.saveToFile(path.c_str()));
    std::string bytes = readFile(path);
    fs::remove(path);
    return bytes;
}

// ---- the damages -------------------------------------------------------------------------------------

// A number of the file: the word (two bytes where said) at the offset in the payload of the first chunk
// of the id, -4 standing for the chunk's size. One past what the file holds is the word plus one, or the
// count of the records of another chunk; a number the reader holds to a limit of its own is tried at
// that limit too. The damaged render object's detail level loads and reopens as written.
struct TNumber
{
    const char* what;
    const char* id;
    int offset;
    unsigned width = 4;
    const char* countedId = nullptr;
    std::uint32_t recordSize = 0;
    std::uint32_t limit = 0;
    bool detail = false;
};

constexpr TNumber numbers[] = {
    {"vertex count of a render object", "ROB3", 0},
    {"vertex flags of a render object", "ROB3", 4},
    {"detail level of a render object", "ROB3", 8, 4, nullptr, 0, 0, true},
    {"first index of a render object", "IOBJ", 0, 4, "RVTX", 24},
    {"triangle count of a render object", "ICMP", 0},
    {"quad count of a render object", "ICMP", 4},
    {"size of a render object's vertex chunk", "RVTX", -4},
    {"size of a render object's index chunk", "IOBJ", -4},
    {"coordinate layers of a material", "VCRD", 0, 2},
    {"corner of a visual-hull triangle", "VFC3", 0, 4, "VVX3", 12},
    {"corner of a visual-hull quad", "VFC4", 0, 4, "VVX3", 12},
    {"end of a visual-hull edge", "VEDG", 0, 4, "VVX3", 12},
    {"face of a visual-hull edge", "VEDG", 8, 4, "VFC3", 12},
    {"corner of a collision-hull triangle", "HTRI", 0, 4, "HVX3", 12},
    {"corner of a collision-hull quad", "HQAD", 0, 4, "HVX3", 12},
    {"end of a collision-hull edge", "HEDG", 0, 4, "HVX3", 12},
    {"face of a collision-hull edge", "HEDG", 8, 4, "HTRI", 12},
    {"name length of an object trace", "OTR2", 0},
    {"member count of a construct", "TRK2", 0},
    {"name length of a construct member", "TRK2", 4},
    {"length of the XML text", "CXML", 0, 4, nullptr, 0, CGS::maximumXmlLength},
    {"size of the first section's LIST", "LIST", -4},
    {"size of the RIFF chunk", "RIFF", -4},
};

struct TDamage
{
    std::string what;
    std::string bytes;
    // The detail level the damaged render object loads and reopens with, where it keeps one.
    std::optional<std::uint32_t> detail;
};

// The face's field after its bytes changed: its CRC-32 made right, so that the header is read.
void sealField(std::string& bytes, const TChunkAt& face)
{
    const auto* field = reinterpret_cast<const unsigned char*>(bytes.data() + face.header + 8);
    putWord(bytes, face.header + 8, crc32(field + 4, face.size - 4));
}

std::vector<TDamage> damages()
{
    const std::string file = sourceFile(0);
    std::vector<TDamage> result;
    for (const TNumber& number : numbers) {
        const TChunkAt chunk = chunkOf(file, number.id);
        const std::size_t at = chunk.header + 8 + number.offset;
        const std::uint32_t word = number.width == 4 ? wordAt(file, at) : wordAt(file, at) & 0xFFFFu;
        const std::uint32_t onePast =
            number.countedId != nullptr ? chunkOf(file, number.countedId).size / number.recordSize : word + 1;
        const std::uint32_t all = number.width == 4 ? 0xFFFFFFFFu : 0xFFFFu;
        std::vector<std::uint32_t> values = {all, onePast};
        if (number.limit != 0)
            values.push_back(number.limit);
        for (const std::uint32_t value : values) {
            TDamage& damage = result.emplace_back();
            damage.what = std::string(number.what) + " set to " + std::to_string(value);
            damage.bytes = file;
            putWord(damage.bytes, at, value, number.width);
            if (number.detail)
                damage.detail = value;
        }
    }
    // The bzip2 face's exponents, channels and codec byte: all set, each exponent one more than the
    // stream fills, and the largest image a field may name (16384 x 16384 x 4).
    const TChunkAt bzip2 = chunkOf(file, "FACE", 0);
    const std::uint32_t header = wordAt(file, bzip2.header + 12);
    for (const std::uint32_t value : {0xFFFFFFFFu, header + 0x101, (header & 0xFF000000u) | 0x040E0E}) {
        TDamage& damage = result.emplace_back();
        damage.what = "header of a bzip2 face set to " + std::to_string(value);
        damage.bytes = file;
        putWord(damage.bytes, bzip2.header + 12, value);
        sealField(damage.bytes, bzip2);
    }
    // The PNG face's width and height (big-endian, after the field header, the signature and the IHDR
    // chunk's length and type), its IHDR checksum made right: all set, one more than the PNG holds, and
    // the largest side a field may have.
    const TChunkAt png = chunkOf(file, "FACE", 1);
    const std::size_t ihdr = png.header + 8 + 8 + 8 + 4;
    for (const std::uint32_t side : {0xFFFFFFFFu, 65u, 16384u}) {
        TDamage& damage = result.emplace_back();
        damage.what = "width and height of a PNG face set to " + std::to_string(side);
        damage.bytes = file;
        for (unsigned k = 0; k < 8; ++k)
            damage.bytes[ihdr + 4 + k] = static_cast<char>(side >> (8 * (3 - k % 4)));
        const auto* type = reinterpret_cast<const unsigned char*>(damage.bytes.data() + ihdr);
        const std::uint32_t check = crc32(type, 17);
        for (unsigned k = 0; k < 4; ++k)
            damage.bytes[ihdr + 17 + k] = static_cast<char>(check >> (8 * (3 - k)));
        sealField(damage.bytes, png);
    }
    // Layers cost each vertex of the material: as many as its TLYR chunks give, within the bytes that
    // hold them.
    result.push_back({"layers of a material set to 4096", sourceFile(4096), std::nullopt});
    return result;
}

// What a geometry holds, to compare a load with the load of its save.
std::string summary(const Geometry& geometry)
{
    std::ostringstream out;
    for (const CGS::TextureA& texture : geometry.localTextures.textures) {
        out << "texture " << texture.name;
        for (const CGS::TextureA::Face& face : texture.faces)
            out << " " << face.count();
        out << "\n";
    }
    for (const CgsMaterial& material : geometry.material_field) {
        out << "material " << material.name.c_str() << " layers " << material.info.layer_field.count()
            << " coordinates " << material.coord_layers << "\n";
        for (const RenderObject& renderObject : material.object_field)
            out << " render object detail " << renderObject.detail << " vertices " << renderObject.vpool.vcnt
                << " flags " << renderObject.vpool.vflags << " indices " << renderObject.indices.count()
                << " " << renderObject.triangles << "/" << renderObject.quads << "\n";
    }
    const std::function<void(const CGS::SubGeometryA<CGS::StdDef>&)> object =
        [&](const CGS::SubGeometryA<CGS::StdDef>& part) {
            out << "object " << part.name.c_str() << " hull " << part.hull.vertex_field.count() << "/"
                << part.hull.triangle_field.count() << "/" << part.hull.quad_field.count() << "/"
                << part.hull.edge_field.count();
            for (const auto& visual : part.vs_hull_field)
                out << " visual " << visual.vertex_field.count() << "/" << visual.triangle_field.count()
                    << "/" << visual.quad_field.count() << "/" << visual.edge_field.count();
            for (const auto& wheel : part.wheel_field)
                out << " wheel " << wheel.name.c_str() << " "
                    << wheel.suspensionAnimator.objectTraces.count();
            for (const auto& construct : part.construct_field)
                out << " construct " << construct.members.count();
            out << "\n";
            for (const auto& child : part.child_field)
                object(child);
        };
    for (const auto& part : geometry.object_field)
        object(part);
    for (const auto& animator : geometry.animator_field)
        out << "animator " << animator.name.c_str() << " " << animator.objectTraces.count() << "\n";
    out << "connectors " << geometry.connector_field.count() << " xml " << geometry.xml.length() << "\n";
    return out.str();
}

class SceneryOfADamagedFile : public SceneryGlTest
{
protected:
    // Loads the bytes, embeds and draws what loaded, saves it and opens the save again.
    void loadDrawSaveAndReopen(const TDamage& damage)
    {
        const std::string stem = "vestrel_numbers_" + std::to_string(getpid());
        const fs::path damaged = fs::temp_directory_path() / (stem + ".cgs");
        const fs::path saved = fs::temp_directory_path() / (stem + "_saved.cgs");
        std::ofstream(damaged, std::ios::binary) << damage.bytes;
        Geometry loaded;
        StringTemplate<char> report;
        const bool read = loaded.loadFromFile(damaged.c_str(), &report);
        fs::remove(damaged);
        if (!read) {
            // Only a file whose frame the damage broke is refused, with its reason.
            EXPECT_NE(std::string(report.c_str()).find("is damaged"), std::string::npos) << report.c_str();
            return;
        }
        scenery = std::make_unique<SceneryGL>();
        scenery->embed(&loaded, 0, true);
        const auto pixels = draw(camera(10, 8));
        // A damage that leaves "right" its square (only a damaged frame takes it) never keeps it from
        // being drawn.
        const auto& materials = loaded.material_field;
        if (materials.count() == 3 && materials[2].name == "kept" && materials[2].object_field.count() == 1)
            expectColour(centre(pixels, 256), {0, 255, 0});
        scenery.reset();
        if (damage.detail) {
            EXPECT_EQ(loaded.material_field[0].object_field[0].detail, *damage.detail);
        }

        ASSERT_TRUE(loaded.saveToFile(saved.c_str()));
        Geometry reopened;
        StringTemplate<char> again;
        ASSERT_TRUE(reopened.loadFromFile(saved.c_str(), &again));
        fs::remove(saved);
        EXPECT_TRUE(again.isEmpty()) << again.c_str();
        EXPECT_EQ(summary(reopened), summary(loaded));
    }
};

TEST_F(SceneryOfADamagedFile, NoNumberCostsMoreMemoryThanTheBytesHoldingItsData)
{
    if (!inLimitedChild()) {
        std::string output;
        EXPECT_EQ(runLimitedChild(output), 0) << output;
        EXPECT_NE(output.find("[  PASSED  ] 1 test."), std::string::npos) << output;
        return;
    }
    const std::vector<TDamage> cases = damages();
    limitAddressSpace();
    for (const TDamage& damage : cases) {
        SCOPED_TRACE(damage.what);
        // Named before it runs: a case that the limit ends names itself last in the output.
        std::printf("case: %s\n", damage.what.c_str());
        std::fflush(stdout);
        loadDrawSaveAndReopen(damage);
    }
}

} // namespace
