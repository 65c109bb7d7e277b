// The RIFF container: the writer's bytes (checked with Python's struct as well), navigation, streams and
// typed reads, and damaged files: wrong sizes, truncations, deep nesting and failed saves.
#include "io/riff_handler.h"

#include "container/array.h"
#include "support/temporary_folder.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Shifting by 8 * i and keeping the low byte puts the lowest byte first whatever the host's byte
// order, so 259 becomes 03 01 00 00.
std::string little32(std::uint32_t value)
{
    std::string bytes(4, '\0');
    for (unsigned i = 0; i < 4; ++i)
        bytes[i] = static_cast<char>(value >> (8 * i));
    return bytes;
}

// A chunk as it stands in a file: id, size, payload and the pad byte of an odd size.
std::string chunk(const std::string& id, const std::string& payload)
{
    // The size field counts the payload alone: "abc" gets size 3 though the chunk takes 12 bytes
    // with header and pad. A parent's payload is built from finished chunks, so its own size does
    // include its children's pad bytes.
    std::string bytes = id + little32(static_cast<std::uint32_t>(payload.size())) + payload;
    if (payload.size() & 1)
        bytes += '\0';
    return bytes;
}

// A chunk whose size field claims size, followed by the payload given.
std::string chunkClaiming(const std::string& id, std::uint32_t size, const std::string& payload)
{
    // No pad byte is added and size is not compared with the payload, so a test can claim more
    // bytes than follow.
    return id + little32(size) + payload;
}

// Copies the id's four bytes in memory order, which gives readable text because an id keeps its
// characters in the order they have in the file. An id of 0 gives four zero characters.
std::string idText(std::uint32_t id)
{
    return std::string(reinterpret_cast<const char*>(&id), 4);
}

// The tree of the container's reference example: VERS (4 bytes) and a LIST holding 'A   ' (3 bytes) and
// 'B   ' (0 bytes).
RiffChunk* referenceTree()
{
    // The caller owns the returned top chunk. The chunks that append returns belong to the tree
    // and must not be deleted separately.
    RiffChunk* top = new RiffChunk(nullptr, "RIFF", nullptr, 0);
    // version is out of scope by the time a caller writes the tree, so the expected 259 relies on
    // append having taken the bytes already.
    const std::uint32_t version = 259;
    top->append("VERS", &version, 4);
    RiffChunk* list = top->append("LIST", nullptr, 0);
    list->append("A   ", "abc", 3);
    list->append("B   ", nullptr, 0);
    return top;
}

// The sizes add up from the inside: 'A   ' takes 8 + 3 + 1 = 12 bytes and 'B   ' takes 8, so LIST
// has 20. VERS takes 12 and LIST 28, so RIFF has 40 and the file 48.
const std::string referenceBytes = "RIFF" + little32(40) + "VERS" + little32(4) + little32(259) + "LIST" +
                                   little32(20) + "A   " + little32(3) + "abc" + std::string(1, '\0') +
                                   "B   " + little32(0);

// Holds one reader over a file in a temporary folder. Each call of open writes the same file name
// anew, so a test can go through many byte strings with one reader.
class RiffFileTest : public ::testing::Test
{
protected:
    // Opens the bytes as a file; reset's result.
    bool open(const std::string& bytes)
    {
        const std::string path = folder.write("file.riff", bytes);
        // Opening has to succeed even for damaged or empty bytes. Whether the container is usable
        // is told by reset alone, which also puts the reader on the first child of the top chunk.
        EXPECT_TRUE(file.open(path.c_str()));
        return file.reset();
    }

    // Members are destroyed in reverse order, so the reader is gone before the folder's destructor
    // runs.
    TemporaryFolder folder;
    RiffFile file;
};

// Writes the tree in a process that may write at most limit bytes into any file.
bool writeWithFileSizeLimit(RiffChunk& top, const std::string& path, rlim_t limit)
{
    // Going over the limit raises SIGXFSZ, which ends the process by default. Once it is ignored,
    // the write call returns an error instead, and that is the path under test.
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit fileSize{limit, limit};
    // The limit holds for the whole process, and lowering the hard limit cannot be undone without
    // privileges. Call this only in the child process of a death test.
    setrlimit(RLIMIT_FSIZE, &fileSize);
    return top.writeFile(path.c_str());
}

} // namespace

// ---- writing ------------------------------------------------------------------------------------------

TEST(RiffChunk, ReferenceTreeIsWrittenByteForByte)
{
    TemporaryFolder folder;
    std::unique_ptr<RiffChunk> top(referenceTree());
    ASSERT_TRUE(top->writeFile(folder.path("tree.riff").c_str()));
    EXPECT_EQ(referenceBytes, folder.read("tree.riff"));
    EXPECT_EQ(48u, referenceBytes.size());
    // The size of LIST counts the padded children, 12 + 8, but not its own 8 header bytes.
    EXPECT_EQ(20u, top->firstChild()->nextSibling()->size());
    // Written twice, the same bytes.
    ASSERT_TRUE(top->writeFile(folder.path("tree.riff").c_str()));
    EXPECT_EQ(referenceBytes, folder.read("tree.riff"));
}

TEST(RiffChunk, PythonStructReadsTheLayout)
{
    TemporaryFolder folder;
    std::unique_ptr<RiffChunk> top(referenceTree());
    ASSERT_TRUE(top->writeFile(folder.path("tree.riff").c_str()));
    // An independent reader of the layout: it unpacks a little-endian id and size, prints the
    // payload as hex, goes down into RIFF and LIST and steps over the pad byte with size & 1.
    const std::string script =
        "import struct, sys\n"
        "data = open(sys.argv[1], 'rb').read()\n"
        "def walk(start, end, depth):\n"
        "    while start + 8 <= end:\n"
        "        name, size = struct.unpack_from('<4sI', data, start)\n"
        "        print(depth, name.decode(), size, data[start + 8:start + 8 + size].hex())\n"
        "        if name in (b'RIFF', b'LIST'):\n"
        "            walk(start + 8, start + 8 + size, depth + 1)\n"
        "        start += 8 + size + (size & 1)\n"
        "print(len(data))\n"
        "walk(0, len(data), 0)\n";
    folder.write("walk.py", script);
    // The quotes keep a path with blanks together as one argument for the shell that popen starts.
    std::FILE* pipe =
        popen(("python3 '" + folder.path("walk.py") + "' '" + folder.path("tree.riff") + "'").c_str(), "r");
    ASSERT_NE(nullptr, pipe);
    std::string output;
    char buffer[512];
    // Reads until the script closes its output. pclose comes after that, so the script never
    // blocks on a full pipe or loses its reader.
    for (std::size_t count; (count = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        output.append(buffer, count);
    // A status of 0 also shows that python3 was found and that the script ran to its end without
    // an exception.
    ASSERT_EQ(0, pclose(pipe));
    EXPECT_EQ(
        "48\n"
        "0 RIFF 40 " +
            [] {
                // The RIFF line prints the whole payload, so its hex is made from referenceBytes,
                // starting after the 8 header bytes.
                std::string hex;
                char digits[3];
                for (std::size_t i = 8; i < referenceBytes.size(); ++i) {
                    // The cast keeps a byte from 0x80 upwards from being sign-extended, which
                    // would give more than the two digits the buffer has room for.
                    std::snprintf(digits, sizeof digits, "%02x",
                                  static_cast<unsigned char>(referenceBytes[i]));
                    hex += digits;
                }
                return hex;
            }() +
            "\n"
            "1 VERS 4 03010000\n"
            "1 LIST 20 41202020030000006162630042202020"
            "00000000\n"
            "2 A    3 616263\n"
            "2 B    0 \n",
        output);
}

// A save has to be all or nothing: when writeFile returns false, the old file must still be there
// unchanged.
TEST(RiffChunk, AFailedSaveKeepsTheFileThatWasThere)
{
    TemporaryFolder folder;
    const std::string path = folder.write("keep.riff", "old contents");
    std::unique_ptr<RiffChunk> top(referenceTree());
    // A write that fails half-way: the process may write at most 30 bytes.
    EXPECT_EXIT(std::exit(writeWithFileSizeLimit(*top, path, 30) ? 1 : 0), ::testing::ExitedWithCode(0), "");
    EXPECT_EQ("old contents", folder.read("keep.riff"));
    // A single entry in the folder means the failed save left no partial or temporary file beside
    // the old one.
    EXPECT_EQ(1, std::distance(std::filesystem::directory_iterator(folder.path()), {}));

    // A folder that cannot be written to, and a folder that is not there.
    const std::string locked = folder.makeFolder("locked");
    chmod(locked.c_str(), 0500);
    // The mode bits do not stop a privileged user such as root, so the check is made only where
    // access confirms that writing is denied.
    if (access(locked.c_str(), W_OK) != 0) {
        EXPECT_FALSE(top->writeFile((locked + "/x.riff").c_str()));
    }
    chmod(locked.c_str(), 0700);
    EXPECT_FALSE(top->writeFile(folder.path("missing/x.riff").c_str()));
    // Here the target is itself a folder, which a file cannot replace.
    EXPECT_FALSE(top->writeFile(locked.c_str()));
}

TEST(RiffChunk, ASaveKeepsTheModeOfTheFileItReplaces)
{
    TemporaryFolder folder;
    const std::string path = folder.write("mode.riff", "old");
    // 0640 is neither the 0600 of a typical temporary file nor the 0644 a new file usually gets,
    // so the mode can only have come from the old file.
    chmod(path.c_str(), 0640);
    std::unique_ptr<RiffChunk> top(referenceTree());
    ASSERT_TRUE(top->writeFile(path.c_str()));
    struct stat status;
    ASSERT_EQ(0, stat(path.c_str(), &status));
    // The mask drops the file type bits of st_mode and keeps the permission bits with setuid,
    // setgid and sticky.
    EXPECT_EQ(0640u, status.st_mode & 07777);
}

// Each payload of 1,572,864,000 bytes fits a 32-bit size, but three of them come to more than
// 4,294,967,295. The overflow therefore shows up only in the size of the LIST around them.
TEST(RiffChunk, SizesBeyond32BitsFailTheWrite)
{
    TemporaryFolder folder;
    std::unique_ptr<RiffChunk> top(new RiffChunk(nullptr, "RIFF", nullptr, 0));
    RiffChunk* list = top->append("LIST", nullptr, 0);
    // Zeroed payloads without data: the pages are never touched.
    for (int i = 0; i < 3; ++i)
        list->append("BIG ", nullptr, std::size_t{1500} << 20);
    // The sum is 4,718,592,032, with the LIST's own header included. computeSize has to return it
    // unwrapped for the write to notice it, and the 64-bit operand keeps the expected value from
    // overflowing too.
    EXPECT_EQ(8 + 3 * (8 + (std::uint64_t{1500} << 20)), list->computeSize(false));
    EXPECT_FALSE(top->writeFile(folder.path("big.riff").c_str()));
    EXPECT_FALSE(std::filesystem::exists(folder.path("big.riff")));
}

TEST(RiffChunkDeathTest, APayloadBeyond32BitsIsFatal)
{
    // 2^32 is the first value that no longer fits the size field. Unlike a sum that grows too
    // large, which makes writeFile return false, a single payload of this size ends the process.
    EXPECT_DEATH(RiffChunk::castSize(std::size_t{1} << 32),
                 "Parameter size exceeds maximum allowed RIFF size");
}

// The deletion under test happens when top leaves its scope. One nested call per sibling would
// need 200000 stack frames there.
TEST(RiffChunk, ALongListOfChildrenIsDeletedWithoutDeepRecursion)
{
    std::unique_ptr<RiffChunk> top(new RiffChunk(nullptr, "RIFF", nullptr, 0));
    for (int i = 0; i < 200000; ++i)
        top->append("ITEM", "x", 1);
    // Each ITEM takes 8 header bytes, 1 payload byte and 1 pad byte, so the total with the top
    // header is 2,000,008.
    EXPECT_EQ(8 + 200000u * 10, top->computeSize(true));
}

TEST(RiffChunk, DeepNestingIsSizedWrittenAndDeletedWithoutRecursion)
{
    constexpr unsigned depth = 100000;
    TemporaryFolder folder;
    std::unique_ptr<RiffChunk> top(new RiffChunk(nullptr, "RIFF", nullptr, 0));
    RiffChunk* list = top.get();
    // Each pass appends to the list made in the pass before, so the tree becomes one chain of
    // 100000 levels.
    for (unsigned i = 0; i < depth; ++i)
        list = list->append("LIST", nullptr, 0);
    list->append("LEAF", "x", 1);
    EXPECT_EQ(8 + 8u * depth + 10, top->computeSize(true));
    ASSERT_TRUE(top->writeFile(folder.path("deep.riff").c_str()));
    const std::string bytes = folder.read("deep.riff");
    ASSERT_EQ(8 + 8u * depth + 10, bytes.size());
    // Every container in the chain adds only its 8 header bytes before the next one, so the
    // innermost LIST starts at 8 * depth = 800000. Its size is the 10 bytes of the padded leaf.
    EXPECT_EQ("LIST" + little32(10), bytes.substr(8 * depth, 8));
    EXPECT_EQ(chunk("LEAF", "x"), bytes.substr(8 * depth + 8));
}

// Fills a target the way a format writer does: data chunks of every size class, null data, containers
// nested and left by appending to an outer one, and a chunk appended to a data chunk.
void fillTree(IRiffTarget& top)
{
    const std::uint32_t version = 259;
    top.append("VERS", &version, 4);
    IRiffTarget* list = top.append("LIST", nullptr, 0);
    list->append("A   ", "abc", 3);
    IRiffTarget* inner = list->append("LIST", nullptr, 0);
    // Null data with a size stands for zero bytes. The odd size of 5 adds a pad byte as well.
    inner->append("ZERO", nullptr, 5);
    IRiffTarget* empty = inner->append("LIST", nullptr, 0);
    static_cast<void>(empty);
    // Going back to list leaves two open containers at once, empty and inner, so a stream has to
    // close both before it writes this chunk.
    list->append("B   ", nullptr, 0);
    IRiffTarget* data = list->append("DATA", "xy", 2);
    // The two writers have to treat a chunk appended to a data chunk alike, since their outputs
    // are compared as a whole.
    data->append("LOST", "z", 1);
    const std::string large(100000, 'q');
    top.append("BIG ", large.data(), large.size());
    top.append("LIST", nullptr, 0);
}

TEST(RiffStream, WritesTheBytesOfTheTreeWriter)
{
    TemporaryFolder folder;
    RiffChunk tree(nullptr, "RIFF", nullptr, 0);
    fillTree(tree);
    ASSERT_TRUE(tree.writeFile(folder.path("tree.riff").c_str()));

    std::FILE* file = std::fopen(folder.path("stream.riff").c_str(), "wb");
    ASSERT_NE(nullptr, file);
    RiffStream stream(file);
    fillTree(stream.top());
    EXPECT_TRUE(stream.finish());
    // The file is closed before it is read back, so nothing is left in the buffer of stdio.
    std::fclose(file);
    EXPECT_EQ(folder.read("tree.riff"), folder.read("stream.riff"));
}

// Streams the filled tree in a process that may write at most limit bytes into any file; finish's result.
bool streamWithFileSizeLimit(const std::string& path, rlim_t limit)
{
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit fileSize{limit, limit};
    setrlimit(RLIMIT_FSIZE, &fileSize);
    std::FILE* file = std::fopen(path.c_str(), "wb");
    // true stands for success and makes the child exit with 1, so a file that could not be opened
    // is not taken for the failed write the test expects.
    if (file == nullptr)
        return true;
    RiffStream stream(file);
    fillTree(stream.top());
    // The result is taken before fclose, so the failure has to be reported by finish itself.
    const bool finished = stream.finish();
    std::fclose(file);
    return finished;
}

TEST(RiffStream, AFailedWriteFailsTheFinish)
{
    TemporaryFolder folder;
    const std::string path = folder.path("limited.riff");
    // The limit and the ignored signal stay in the child process. Its exit code 0 means that
    // finish returned false.
    EXPECT_EXIT(std::exit(streamWithFileSizeLimit(path, 30) ? 1 : 0), ::testing::ExitedWithCode(0), "");
}

TEST(RiffStreamDeathTest, AppendingToAClosedContainerIsFatal)
{
    std::FILE* file = std::tmpfile();
    ASSERT_NE(nullptr, file);
    RiffStream stream(file);
    IRiffTarget* first = stream.top().append("LIST", nullptr, 0);
    // The second LIST goes to the top level and thereby closes first, though the pointer to it is
    // still held.
    stream.top().append("LIST", nullptr, 0);
    EXPECT_DEATH(first->append("LATE", "x", 1), "appending to a container that was closed");
    std::fclose(file);
}

// ---- reading ------------------------------------------------------------------------------------------

TEST_F(RiffFileTest, WalksTheReferenceTree)
{
    ASSERT_TRUE(open(referenceBytes));
    EXPECT_EQ("VERS", idText(file.id()));
    // The payload of VERS follows two headers of 8 bytes, that of RIFF and its own.
    EXPECT_EQ(16u, file.chunk().payloadOffset);
    std::uint32_t version = 0;
    EXPECT_EQ(4u, file.get(&version));
    EXPECT_EQ(259u, version);
    // reset has already gone into the top chunk, so there is no outer level to return to.
    EXPECT_FALSE(file.dropBack());
    ASSERT_TRUE(file.next());
    EXPECT_EQ("LIST", idText(file.id()));
    EXPECT_EQ(1u, file.chunk().index);
    // A failed next leaves LIST as the current chunk, which the enter that follows relies on.
    EXPECT_FALSE(file.next());
    ASSERT_TRUE(file.enter());
    EXPECT_EQ("A   ", idText(file.id()));
    EXPECT_EQ(3u, file.size());
    // The pad byte is skipped.
    ASSERT_TRUE(file.next());
    EXPECT_EQ("B   ", idText(file.id()));
    // An empty chunk counts as a multiple of nothing, not even of 1, so this check also rejects
    // chunks without data.
    EXPECT_FALSE(file.sizeIsMultipleOf(1));
    EXPECT_FALSE(file.enter());
    // Dropping back makes the entered LIST current again with its old index, not the chunk after
    // it.
    ASSERT_TRUE(file.dropBack());
    EXPECT_EQ("LIST", idText(file.id()));
    EXPECT_EQ(1u, file.chunk().index);
    ASSERT_TRUE(file.first());
    EXPECT_EQ("VERS", idText(file.id()));
}

TEST_F(RiffFileTest, SearchesRestoreOrSkipTheCurrentChunk)
{
    ASSERT_TRUE(open(chunk("RIFF", chunk("VERS", "1234") + chunk("DATA", "a") + chunk("NAME", "xy") +
                                       chunk("DATA", "bcd"))));
    ASSERT_TRUE(file.next());
    // findFirst searches from the start of the level. When it finds nothing, it has to return to
    // the chunk that was current before.
    EXPECT_FALSE(file.findFirst("NONE"));
    EXPECT_EQ("DATA", idText(file.id()));
    EXPECT_EQ(1u, file.chunk().index);
    // The search starts behind the current chunk. Otherwise it would find the DATA at index 1
    // again, never the one at index 3.
    ASSERT_TRUE(file.findNext("DATA"));
    EXPECT_EQ(3u, file.size());
    EXPECT_EQ(3u, file.chunk().index);
    EXPECT_FALSE(file.findNext("DATA"));
    EXPECT_EQ(3u, file.chunk().index);
    ASSERT_TRUE(file.findFirst(riffId("DATA")));
    EXPECT_EQ(1u, file.chunk().index);
}

TEST_F(RiffFileTest, FormTypeIsRecognisedOnlyByItsCharacters)
{
    // The size of 16 covers the 4 characters of the form type and the 12 bytes of VERS, so the
    // first payload starts at 8 + 4 + 8 = 20.
    ASSERT_TRUE(open("RIFF" + little32(16) + "GEOM" + chunk("VERS", "1234")));
    EXPECT_EQ("VERS", idText(file.id()));
    EXPECT_EQ(20u, file.chunk().payloadOffset);
    EXPECT_FALSE(file.next());

    // Written by the system: bytes 12 to 15 are VERS's size 4, which is no form type.
    ASSERT_TRUE(open(referenceBytes));
    EXPECT_EQ(16u, file.chunk().payloadOffset);
}

TEST_F(RiffFileTest, EnteringAnEmptyListGivesAnEmptyCurrentChunk)
{
    ASSERT_TRUE(open(chunk("RIFF", chunk("LIST", "") + chunk("NEXT", "1234"))));
    // Entering succeeds though there is no child. The level then has a current chunk with id 0 and
    // size 0, and dropBack is still needed to leave it.
    ASSERT_TRUE(file.enter());
    EXPECT_EQ(0u, file.id());
    EXPECT_EQ(0u, file.size());
    EXPECT_FALSE(file.first());
    EXPECT_FALSE(file.next());
    // The search stays within the entered list, so NEXT on the level above is not found.
    EXPECT_FALSE(file.findFirst("NEXT"));
    ASSERT_TRUE(file.dropBack());
    ASSERT_TRUE(file.next());
    EXPECT_EQ("NEXT", idText(file.id()));
}

TEST_F(RiffFileTest, StreamsStayInsideThePayload)
{
    ASSERT_TRUE(open(chunk("RIFF", chunk("DATA", "0123456789") + chunk("MORE", "x"))));
    file.openStream();
    char four[4];
    EXPECT_TRUE(file.stream(four));
    EXPECT_EQ("0123", std::string(four, 4));
    EXPECT_TRUE(file.streamPointer(4, four));
    EXPECT_EQ(8u, file.streamPosition());
    // Only 2 of the 10 bytes are left. A read of 4 is refused as a whole, and the position stays
    // at 8 rather than moving to the end.
    EXPECT_FALSE(file.stream(four));
    EXPECT_EQ(8u, file.streamPosition());
    // A count that would wrap a 32-bit bound is refused as well.
    EXPECT_FALSE(file.streamPointer(std::size_t{0xFFFFFFFFu}, four));
    // With a 64-bit size_t, 8 plus this count wraps to 7, which a bound check on the sum would
    // accept.
    EXPECT_FALSE(file.streamPointer(~std::size_t{0}, four));
    // Skipping 3 from position 8 would pass the end at 10 and is ignored, while skipping 2 may
    // land exactly on the end.
    file.skip(3);
    EXPECT_EQ(8u, file.streamPosition());
    file.skip(2);
    EXPECT_EQ(10u, file.streamPosition());
    file.closeStream();
    EXPECT_EQ(0u, file.streamPosition());
    EXPECT_EQ("DATA", idText(file.id()));
    EXPECT_TRUE(file.next());
}

TEST_F(RiffFileTest, TypedReadsIgnoreARemainder)
{
    ASSERT_TRUE(open(chunk("RIFF", chunk("IDX ", "AAAABBBBCC") + chunk("TINY", "xyz"))));
    Array<std::uint32_t, Strategy::Primitive> values(5);
    // Ten bytes hold two whole elements of 4 bytes. The remaining "CC" is left out, and the
    // array's count becomes 2.
    EXPECT_EQ(2u, file.get(values));
    ASSERT_EQ(2u, values.count());
    EXPECT_EQ(riffId("BBBB"), values[1]);
    std::uint64_t eight = 0;
    // The return value is the size of the payload, 10, not the 8 bytes that fit the target.
    EXPECT_EQ(10u, file.get(eight));
    EXPECT_EQ(0u, std::memcmp(&eight, "AAAABBBB", 8));
    ASSERT_TRUE(file.next());
    // With all bits set beforehand, the 0xFF behind "xyz" shows that a short payload leaves the
    // rest of the target untouched.
    eight = ~std::uint64_t{0};
    EXPECT_EQ(3u, file.get(eight));
    EXPECT_EQ(0u, std::memcmp(&eight, "xyz\xFF", 4));
    EXPECT_TRUE(file.sizeIsMultipleOf(3));
    EXPECT_EQ(0u, file.get(values));
    EXPECT_EQ(0u, values.count());
}

// ---- damaged files ------------------------------------------------------------------------------------

TEST_F(RiffFileTest, ChunksRunningPastTheirParentOrTheFileAreRefused)
{
    // resets and enters are the expected results of reset and of entering the first chunk. Damage
    // in the first child already fails reset, while damage in a later one only ends the walk
    // before it.
    const struct
    {
        const char* what;
        std::string bytes;
        bool resets;
        bool enters;
        unsigned reachable; // chunks reached by first/next on the top level
    } cases[] = {
        {"top chunk longer than the file", chunkClaiming("RIFF", 100, chunk("VERS", "1234")), false, false,
         0},
        {"file shorter than a header", "RIFF", false, false, 0},
        {"empty file", "", false, false, 0},
        {"first child past the top", chunk("RIFF", chunkClaiming("VERS", 9, "1234")), false, false, 0},
        {"second child past the top", chunk("RIFF", chunk("VERS", "1234") + chunkClaiming("DATA", 5, "1234")),
         true, false, 1},
        {"size near 2^32",
         chunk("RIFF", chunk("VERS", "1234") + chunkClaiming("DATA", 0xFFFFFFF8u, "12345678")), true, false,
         1},
        {"trailing bytes fewer than a header", chunk("RIFF", chunk("VERS", "1234") + "abc"), true, false, 1},
        {"list child past the list", chunk("RIFF", chunk("LIST", chunkClaiming("A   ", 7, "123"))), true,
         false, 1},
    };
    for (const auto& entry : cases) {
        EXPECT_EQ(entry.resets, open(entry.bytes)) << entry.what;
        unsigned reached = 0;
        // After a failed reset, first has to fail as well, which keeps the count at 0.
        if (file.first()) {
            for (reached = 1; file.next();)
                ++reached;
        }
        EXPECT_EQ(entry.reachable, reached) << entry.what;
        // The walk ended on the last chunk it could reach, so enter is tried from the first one
        // again.
        file.first();
        EXPECT_EQ(entry.enters, file.enter()) << entry.what;
        file.close();
    }
}

TEST_F(RiffFileTest, EveryTruncationAndSizeCorruptionEndsCleanly)
{
    std::string bytes =
        chunk("RIFF", chunk("VERS", "1234") + chunk("LIST", chunk("A   ", "abc") + chunk("B   ", "")) +
                          chunk("DATA", std::string(40, 'd')));
    // A lambda cannot name itself, so it is passed in as self for the recursive call.
    auto walk = [this](unsigned depth, auto& self) -> void {
        unsigned steps = 0;
        // The limit of 100 steps ends a walk whose next never stops, and the expectation after the
        // loop then reports it. The intact file has no more than three chunks on a level.
        for (bool more = file.first(); more && steps < 100; more = file.next(), ++steps) {
            // The buffer is as large as the size the reader reports, so a corrupted size that
            // reset or next let through would show up here as a huge allocation.
            std::string payload(file.size(), '\0');
            file.get(payload.data());
            file.openStream();
            char four[4];
            while (file.stream(four)) {
            }
            file.closeStream();
            if (depth < 4 && file.enter()) {
                self(depth + 1, self);
                // Brings the reader back to the entered chunk, so that next goes on with its
                // siblings on this level.
                file.dropBack();
            }
        }
        EXPECT_LT(steps, 100u);
    };
    for (std::size_t length = 0; length <= bytes.size(); ++length) {
        if (open(bytes.substr(0, length)))
            walk(0, walk);
        file.close();
    }
    // Every size field of this file lies at a multiple of 4, so steps of 4 hit them all. They also
    // overwrite the ids and the payloads, except the leading RIFF id.
    for (std::size_t at = 4; at + 4 <= bytes.size(); at += 4) {
        for (const std::uint32_t size : {0u, 1u, 7u, 0x7FFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFF0u}) {
            std::string damaged = bytes;
            damaged.replace(at, 4, little32(size));
            if (open(damaged))
                walk(0, walk);
            file.close();
        }
    }
}

TEST_F(RiffFileTest, NestingDeeperThanTheLevelStackIsRefused)
{
    // Built from the inside out: each pass wraps the bytes so far in another LIST, which gives 300
    // levels around DEEP.
    std::string bytes = chunk("DEEP", "");
    for (int i = 0; i < 300; ++i)
        bytes = chunk("LIST", bytes);
    ASSERT_TRUE(open(chunk("RIFF", bytes)));
    unsigned entered = 0;
    while (file.enter())
        ++entered;
    // reset takes the first level of the stack for the top chunk, which leaves stackSize - 1 for
    // enter. The refused enter changes neither the depth nor the current LIST.
    EXPECT_EQ(RiffFile::stackSize - 1, entered);
    EXPECT_EQ(RiffFile::stackSize, file.depth());
    EXPECT_EQ("LIST", idText(file.id()));
    // Each level entered has to be left by exactly one dropBack, which brings the count back to 0.
    while (file.dropBack())
        --entered;
    EXPECT_EQ(0u, entered);
}

TEST_F(RiffFileTest, AClosedFileNavigatesNowhere)
{
    RiffFile closed;
    EXPECT_FALSE(closed.reset());
    EXPECT_FALSE(closed.first());
    EXPECT_FALSE(closed.next());
    EXPECT_FALSE(closed.enter());
    EXPECT_FALSE(closed.findFirst("VERS"));
}

TEST(RiffFileDeathTest, NavigatingWhileStreamingIsFatal)
{
    TemporaryFolder folder;
    const std::string path = folder.write("file.riff", referenceBytes);
    const struct
    {
        // Lambdas without captures convert to plain function pointers, so each misuse can stand in
        // the table beside its message.
        void (*misuse)(RiffFile&);
        const char* message;
    } cases[] = {
        {[](RiffFile& file) { file.first(); }, "seeking first while streaming"},
        {[](RiffFile& file) { file.enter(); }, "trying to enter while streaming"},
        {[](RiffFile& file) { file.dropBack(); }, "trying to drop back while streaming"},
        {[](RiffFile& file) { file.get(nullptr); }, "get does not work during streaming-operation"},
        {[](RiffFile& file) { file.openStream(); }, "already streaming"},
        {[](RiffFile& file) { file.close(); }, "closing in stream"},
    };
    for (const auto& entry : cases) {
        // The reader is opened and put into streaming inside the statement, so this happens in the
        // child process and each case starts afresh.
        EXPECT_DEATH(
            {
                RiffFile file;
                file.open(path.c_str());
                file.reset();
                file.openStream();
                entry.misuse(file);
            },
            entry.message);
    }
    // No file is opened here, so the message comes from the missing stream alone.
    EXPECT_DEATH(
        {
            RiffFile file;
            file.closeStream();
        },
        "trying to close non-existing stream");
    EXPECT_DEATH(
        {
            RiffFile file;
            char byte;
            file.streamPointer(1, &byte);
        },
        "no stream open");
}

TEST(RiffFile, DestroyingAReaderInTheMiddleOfAStreamEndsQuietly)
{
    TemporaryFolder folder;
    const std::string path = folder.write("file.riff", referenceBytes);
    auto reader = std::make_unique<RiffFile>();
    ASSERT_TRUE(reader->open(path.c_str()));
    ASSERT_TRUE(reader->reset());
    reader->openStream();
    // close is fatal while a stream is open, but the destructor has to accept that state, for
    // example when a reader goes out of scope on an early return.
    reader.reset();
}
