// The import runs its welding and hull loops side by side and reads plain number fields in one pass:
// generated models imported on one thread and on all threads give the same geometry bytes, log lines,
// messages and progress, and plain fields read exactly as the system's number reader reads them.
#include "general/parallel_for.h"
#include "obj_model_text.h"
#include "obj_test_support.h"
#include "string/convert.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace ObjTestSupport;

// Imports each generated model twice, once under a one-thread limit and once without it, and
// compares what the two runs leave in a TRun. The geometry is compared through its saved file,
// read back as raw bytes. Each model also runs from a copy stripped of its normals. The second
// half feeds single number fields to parseObjVector and expects the bits that convert gives, first
// for hand-picked spellings and then for 20000 generated ones.
struct TRun
{
    bool ok = false;
    // Stays empty when the import or the save fails.
    std::string bytes;
    std::vector<std::string> log;
    std::vector<std::string> messages;
    std::vector<float> progress;
};

TRun importAndSave(const std::string& path, const std::string& savePath)
{
    TImport result;
    importFile(result, path);
    TRun run;
    run.ok = result.ok;
    run.log = result.log;
    run.messages = result.sink.messages;
    run.progress = result.sink.progressValues;
    if (result.ok && result.geometry->saveToFile(savePath.c_str())) {
        std::ifstream stream(savePath, std::ios::binary);
        run.bytes.assign(std::istreambuf_iterator<char>(stream), {});
    }
    return run;
}

// The model's text without its "vn" lines, so that the normals are generated.
std::string withoutNormals(const std::string& path)
{
    std::ifstream in(path);
    const std::string target = path + ".plain.obj";
    std::ofstream out(target);
    // Only lines that start with "vn" are dropped. The faces keep their v/vt/vn numbers, which now
    // name normals the file does not have, and the mtllib line still names the library written
    // beside the original.
    for (std::string line; std::getline(in, line);)
        if (line.rfind("vn", 0) != 0)
            out << line << '\n';
    return target;
}

TEST(ObjParallelImport, OneThreadAndAllThreadsGiveTheSameResult)
{
    TemporaryFolder folder;
    const ObjModelText::TModel models[] = {
        {12, 40, 50, true, 3, 5}, // several surfaces, materials and triangles
        {300, 6, 6, true, 2, 3},  // many small groups
        {4, 60, 60, false, 2, 0}, // quads only
    };
    unsigned index = 0;
    for (const ObjModelText::TModel& model : models) {
        const std::string path = folder.path("model" + std::to_string(index++) + ".obj");
        ObjModelText::write(path, model);
        for (const std::string& source : {path, withoutNormals(path)}) {
            SCOPED_TRACE(source);
            TRun sequential;
            {
                // The inner block ends the limit's lifetime before the second import starts.
                System::ParallelismLimit oneThread(1);
                sequential = importAndSave(source, source + ".one.cgs");
            }
            const TRun parallel = importAndSave(source, source + ".all.cgs");
            ASSERT_TRUE(sequential.ok);
            ASSERT_TRUE(parallel.ok);
            // Two failed saves would compare equal as empty strings; this check rules that out.
            EXPECT_FALSE(sequential.bytes.empty());
            // Compared as a bool, so that a mismatch does not print two binary files.
            EXPECT_TRUE(sequential.bytes == parallel.bytes);
            EXPECT_EQ(sequential.log, parallel.log);
            EXPECT_EQ(sequential.messages, parallel.messages);
            EXPECT_EQ(sequential.progress, parallel.progress);
        }
    }
}

// The value parseObjVector stores for one field: convert's value, 0 for a field convert refuses, no
// value at all (false) for a field whose value is not finite.
void expectReadAsConvertReads(const std::string& field)
{
    SCOPED_TRACE(field);
    // The known 2 and 3 after the field show that reading stops at the field's end, whatever its
    // spelling, and goes on correctly over a blank and a TAB.
    std::string line = field + " 2\t3";
    Buffer<Math::TVec3<float>, 0, Strategy::Primitive> buffer;
    const bool stored = Converter::parseObjVector(line.data(), buffer);
    float expected = 0;
    // Reset here, so that the expected 0 does not depend on what convert leaves in its output when
    // it refuses a field.
    if (!convert(field.c_str(), expected))
        expected = 0;
    // For example, 1e39 lies above the largest float, about 3.4028235e38. Nothing is stored then,
    // so the checks on buffer[0] below must not run.
    if (!std::isfinite(expected)) {
        EXPECT_FALSE(stored);
        return;
    }
    ASSERT_TRUE(stored);
    ASSERT_EQ(buffer.count(), 1u);
    // Bit for bit: -0 and 0 differ.
    EXPECT_EQ(std::memcmp(&buffer[0].x, &expected, sizeof expected), 0) << buffer[0].x << " " << expected;
    EXPECT_EQ(buffer[0].y, 2.0f);
    EXPECT_EQ(buffer[0].z, 3.0f);
}

TEST(ObjNumberFields, PlainAndUnusualFieldsReadAsConvertReadsThem)
{
    // The list covers signs, more digits than a float holds, the edges of the range and broken
    // spellings. 3.4028234e38 is still finite, 1e-45 rounds to the smallest subnormal, 1e-50 is
    // below it, and the exponent 3000000000 does not fit a signed 32-bit integer.
    for (const char* field : {"0",
                              "-0",
                              "+0",
                              "1",
                              "-1.5",
                              "+2.25",
                              "0.1",
                              "0.30000000000000004",
                              "123456789012345678901234567890",
                              "0.1234567890123456789012345678901234567890123456789012345",
                              "1e5",
                              "1E-5",
                              "-3.5e+2",
                              "0e999",
                              "1e38",
                              "3.4028234e38",
                              "1e39",
                              "-1e39",
                              "1e-45",
                              "1e-50",
                              "1e3000000000",
                              "1e--3",
                              "1e-+3",
                              "1.",
                              "-.5",
                              ".5",
                              "1.e5",
                              "1e",
                              "1e+",
                              "--1",
                              "+-1",
                              "inf",
                              "-INF",
                              "nan",
                              "1x",
                              "0x10",
                              "12abc",
                              "1.2.3",
                              "-",
                              "+"})
        expectReadAsConvertReads(field);

    // The fixed seed gives repeated runs of one build the same fields, so a failure can be
    // reproduced.
    std::mt19937 generator(31);
    auto digits = [&](unsigned count) {
        std::string text;
        for (unsigned i = 0; i < count; ++i)
            text += char('0' + generator() % 10);
        return text;
    };
    // A field has 1 to 9 whole digits, in three of four cases 1 to 12 decimals, and in one of five
    // an exponent of up to 44 either way. 123456789e44 is thus possible and takes the non-finite
    // branch, while 5e-44 is subnormal.
    for (unsigned i = 0; i < 20000; ++i) {
        std::string field = generator() % 3 == 0 ? "-" : "";
        field += digits(1 + generator() % 9);
        if (generator() % 4 != 0)
            field += "." + digits(1 + generator() % 12);
        if (generator() % 5 == 0)
            field += std::string(generator() % 2 == 0 ? "e-" : "e") + std::to_string(generator() % 45);
        expectReadAsConvertReads(field);
    }
}

} // namespace
