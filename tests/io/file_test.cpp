// RandomAccessFile: opening, bounds and little-endian readers; StringFile: line ends, comments, the line
// counter, writing and keeping the previous file when a save fails.
#include "io/file.h"

#include "general/exception.h"
#include "general/thread_system.h"
#include "io/riff_handler.h"
#include "io/xml.h"
#include "support/killed_save.h"
#include "support/save_targets.h"
#include "support/temporary_folder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <signal.h>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Every line readLine returns, until it reports the end.
std::vector<std::string> readAll(StringFile& file)
{
    std::vector<std::string> result;
    StringTemplate<char> line;
    while (file.readLine(line))
        result.emplace_back(line.c_str(), line.length());
    return result;
}

// A path of exactly length characters to an existing file inside the folder, built from nested folders.
std::string pathOfLength(const TemporaryFolder& folder, std::size_t length)
{
    std::string path = folder.path();
    while (length - path.size() > 250) {
        path += "/" + std::string(200, 'd');
        std::filesystem::create_directory(path);
    }
    path += "/" + std::string(length - path.size() - 1, 'f');
    TemporaryFolder::writeFileAt(path, "x");
    return path;
}

} // namespace

// ---- RandomAccessFile -----------------------------------------------------------------------------

TEST(RandomAccessFile, OpensAPathOfTheMaximumLengthAndRefusesALongerOne)
{
    TemporaryFolder folder;
    const std::string longest = pathOfLength(folder, RandomAccessFile::maximumPathLength);
    RandomAccessFile file;
    ASSERT_TRUE(file.open(longest.c_str()));
    EXPECT_EQ(file.size(), 1u);
    EXPECT_STREQ(file.path().c_str(), longest.c_str());

    // The same file, one separator more.
    const std::string tooLong = "/" + longest;
    EXPECT_FALSE(file.open(tooLong.c_str()));
    EXPECT_FALSE(file.isOpen());
    EXPECT_EQ(file.size(), 0u);
}

TEST(RandomAccessFile, RefusesWhatIsNotAReadableRegularFile)
{
    TemporaryFolder folder;
    folder.makeFolder("sub");
    const std::string missing = folder.path("missing.bin");
    const std::string subFolder = folder.path("sub");
    // A named pipe would block the open until a writer came.
    const std::string pipe = folder.path("pipe");
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    const char* refused[] = {nullptr, "", missing.c_str(), subFolder.c_str(), pipe.c_str()};
    for (const char* path : refused) {
        RandomAccessFile file;
        EXPECT_FALSE(file.open(path)) << (path != nullptr ? path : "null");
        EXPECT_FALSE(file.isOpen());
    }
}

TEST(RandomAccessFile, RefusesFilesOfFourGibibytesOrMore)
{
    TemporaryFolder folder;
    const std::string path = folder.write("sparse.bin", "");
    // Sparse files: no data blocks are written.
    ASSERT_EQ(truncate(path.c_str(), off_t(0x100000000ull)), 0);
    RandomAccessFile file;
    EXPECT_FALSE(file.open(path.c_str()));

    ASSERT_EQ(truncate(path.c_str(), off_t(0xFFFFFFFFull)), 0);
    ASSERT_TRUE(file.open(path.c_str()));
    EXPECT_EQ(file.size(), 0xFFFFFFFFu);
    std::uint8_t last = 1;
    EXPECT_TRUE(file.readAt(0xFFFFFFFEull, 1, &last));
    EXPECT_EQ(last, 0);
    EXPECT_FALSE(file.readAt(0xFFFFFFFEull, 2, &last));
}

TEST(RandomAccessFile, ReadAtIsTrueOnlyForBytesInsideTheFile)
{
    TemporaryFolder folder;
    RandomAccessFile file;
    ASSERT_TRUE(file.open(folder.write("ten.bin", "0123456789").c_str()));
    char bytes[16] = {};

    struct Case
    {
        std::uint64_t offset;
        std::uint32_t count;
        bool expected;
    };
    const Case cases[] = {
        {0, 10, true},
        {6, 4, true},
        {6, 5, false},
        {10, 0, true},
        {11, 0, false},
        {9, 0xFFFFFFFFu, false},
        {0xFFFFFFFFFFFFFFF0ull, 0x20, false},
    };
    for (const Case& test : cases)
        EXPECT_EQ(file.readAt(test.offset, test.count, bytes), test.expected)
            << "offset " << test.offset << " count " << test.count;
    ASSERT_TRUE(file.readAt(6, 4, bytes));
    EXPECT_EQ(std::string(bytes, 4), "6789");

    file.close();
    EXPECT_FALSE(file.readAt(0, 1, bytes));
    EXPECT_EQ(file.size(), 0u);
}

TEST(RandomAccessFile, ReadBlockChecksTheCountAgainstTheFileBeforeAllocating)
{
    TemporaryFolder folder;
    RandomAccessFile file;
    ASSERT_TRUE(file.open(folder.write("ten.bin", "0123456789").c_str()));

    auto block = file.readBlock(4, 3);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(std::memcmp(block.get(), "3456", 4), 0);
    EXPECT_EQ(file.readBlock(0, 0), nullptr);
    EXPECT_EQ(file.readBlock(8, 3), nullptr);
    // A count taken from a corrupt file: refused without a 4 GiB allocation.
    EXPECT_EQ(file.readBlock(0xFFFFFFFFu, 0), nullptr);
}

TEST(RandomAccessFile, ChunkHeadersAndValuesAreLittleEndian)
{
    TemporaryFolder folder;
    RandomAccessFile file;
    ASSERT_TRUE(
        file.open(folder.write("riff.bin", std::string("RIFF\x04\x03\x02\x01\xFF\x00\x00\x80", 12)).c_str()));
    char id[4];
    std::uint32_t size = 0;
    ASSERT_TRUE(file.readChunkHeader(0, id, size));
    EXPECT_EQ(std::string(id, 4), "RIFF");
    EXPECT_EQ(size, 0x01020304u);
    std::uint32_t value = 0;
    ASSERT_TRUE(file.readUnsigned(8, value));
    EXPECT_EQ(value, 0x800000FFu);
    EXPECT_FALSE(file.readChunkHeader(8, id, size));
    EXPECT_FALSE(file.readUnsigned(9, value));
}

// ---- StringFile: reading --------------------------------------------------------------------------

TEST(StringFile, CrLfAndCrLfEachEndALine)
{
    TemporaryFolder folder;
    const std::string path = folder.write("ends.txt", "a\r\nb\rc\n\nd");

    StringFile skipping(path.c_str(), 0);
    ASSERT_TRUE(skipping.isOpened());
    EXPECT_EQ(readAll(skipping), (std::vector<std::string>{"a", "b", "c", "d"}));
    // The last line has no line end, so it does not count.
    EXPECT_EQ(skipping.lineCounter(), 4u);

    StringFile returning(path.c_str(), StringFile::ReturnEmptyLines);
    EXPECT_EQ(readAll(returning), (std::vector<std::string>{"a", "b", "c", "", "d"}));
}

TEST(StringFile, LfCrEndsTwoLines)
{
    TemporaryFolder folder;
    StringFile file(folder.write("lfcr.txt", "a\n\rb\n").c_str(), StringFile::ReturnEmptyLines);
    EXPECT_EQ(readAll(file), (std::vector<std::string>{"a", "", "b"}));
    EXPECT_EQ(file.lineCounter(), 3u);
}

TEST(StringFile, CrLfSplitByTheReadBufferIsOneLineEnd)
{
    TemporaryFolder folder;
    const std::string first(4095, 'x');
    StringFile file(folder.write("split.txt", first + "\r\nb\r\n").c_str(), StringFile::ReturnEmptyLines);
    EXPECT_EQ(readAll(file), (std::vector<std::string>{first, "b"}));
    EXPECT_EQ(file.lineCounter(), 2u);
}

TEST(StringFile, LinesLongerThanTheBufferComeBackWhole)
{
    TemporaryFolder folder;
    std::string longLine;
    for (int index = 0; longLine.size() < 10000; ++index)
        longLine += char('a' + index % 26);
    StringFile file(folder.write("long.txt", longLine + "\n" + longLine).c_str(), 0);
    EXPECT_EQ(readAll(file), (std::vector<std::string>{longLine, longLine}));
    EXPECT_EQ(file.lineCounter(), 1u);
}

TEST(StringFile, LinesAreNotTrimmedAndKeepEmbeddedNuls)
{
    TemporaryFolder folder;
    StringFile file(folder.write("raw.txt", std::string(" a // b \n\tc\0d\n", 14)).c_str(),
                    StringFile::StripLineComments);
    EXPECT_EQ(readAll(file), (std::vector<std::string>{" a ", std::string("\tc\0d", 4)}));
}

TEST(StringFile, StripsAndCollectsCommentsOfBothKinds)
{
    TemporaryFolder folder;
    StringFile file(folder.write("comments.txt", "x = 1 /*one\ntwo*/ y\nz //three\n").c_str(), 19);
    struct Expected
    {
        const char* line;
        const char* comments;
    };
    const Expected expected[] = {{"x = 1 ", " one"}, {" y", " two"}, {"z ", " three"}};
    StringTemplate<char> line;
    for (const Expected& next : expected) {
        ASSERT_TRUE(file.readLine(line));
        EXPECT_STREQ(line.c_str(), next.line);
        EXPECT_STREQ(file.comments().c_str(), next.comments);
    }
    EXPECT_FALSE(file.readLine(line));
    EXPECT_STREQ(file.comments().c_str(), "");
}

TEST(StringFile, CommentsOfSkippedLinesComeWithTheNextLine)
{
    TemporaryFolder folder;
    StringFile file(folder.write("above.txt", "// first\n/* second */\n\na /*in*/= 1 // after\n").c_str(),
                    19);
    StringTemplate<char> line;
    ASSERT_TRUE(file.readLine(line));
    EXPECT_STREQ(line.c_str(), "a = 1 ");
    EXPECT_STREQ(file.comments().c_str(), "  first  second  in  after");
    EXPECT_EQ(file.lineCounter(), 4u);
}

TEST(StringFile, BlockCommentsSpanLinesWithoutCollecting)
{
    TemporaryFolder folder;
    const std::string path = folder.write("block.txt", "a /* b\nc\nd */ e\n/*/ f */g\n");
    StringFile file(path.c_str(), 7);
    std::vector<std::string> lines;
    StringTemplate<char> line;
    while (file.readLine(line)) {
        lines.emplace_back(line.c_str());
        EXPECT_STREQ(file.comments().c_str(), "");
    }
    // "/*/" does not close the comment it opens.
    EXPECT_EQ(lines, (std::vector<std::string>{"a ", " e", "g"}));
}

TEST(StringFile, EndMarkerBeforeTheOpeningMarkerDoesNotCloseIt)
{
    TemporaryFolder folder;
    StringFile file(folder.write("order.txt", "a */ b /* c\nd */ e\n").c_str(),
                    StringFile::StripBlockComments);
    EXPECT_EQ(readAll(file), (std::vector<std::string>{"a */ b ", " e"}));
}

TEST(StringFile, LineCommentsAloneLeaveBlockMarkers)
{
    TemporaryFolder folder;
    StringFile file(folder.write("line.txt", "a /* b // c\n").c_str(),
                    StringFile::StripLineComments | StringFile::CollectComments);
    StringTemplate<char> line;
    ASSERT_TRUE(file.readLine(line));
    EXPECT_STREQ(line.c_str(), "a /* b ");
    EXPECT_STREQ(file.comments().c_str(), "  c");
}

TEST(StringFile, LinesThatBecomeEmptyAreReturnedOnlyOnRequest)
{
    TemporaryFolder folder;
    const std::string path = folder.write("empty.txt", "// only\nx\n/* y */");
    StringFile skipping(path.c_str(), 19);
    EXPECT_EQ(readAll(skipping), (std::vector<std::string>{"x"}));
    StringFile returning(path.c_str(), 19 | StringFile::ReturnEmptyLines);
    // The unterminated last line is returned only when text is left in it.
    EXPECT_EQ(readAll(returning), (std::vector<std::string>{"", "x"}));
}

TEST(StringFile, AFileThatDidNotOpenReadsNothing)
{
    TemporaryFolder folder;
    StringFile file(folder.path("missing.txt").c_str(), 0);
    EXPECT_FALSE(file.isOpened());
    EXPECT_FALSE(file.isReadable());
    StringTemplate<char> line("kept");
    EXPECT_FALSE(file.readLine(line));

    StringFile folderFile(folder.path().c_str(), 0);
    EXPECT_FALSE(folderFile.isOpened());
}

TEST(StringFile, ReopeningStartsTheReadingStateAfresh)
{
    TemporaryFolder folder;
    const std::string path = folder.write("again.txt", "a /* open\nb\n");
    StringFile file(path.c_str(), 19);
    EXPECT_EQ(readAll(file), (std::vector<std::string>{"a "}));
    EXPECT_EQ(file.lineCounter(), 2u);
    ASSERT_TRUE(file.openForReading(folder.write("other.txt", "c\n").c_str()));
    EXPECT_EQ(file.lineCounter(), 0u);
    EXPECT_EQ(readAll(file), (std::vector<std::string>{"c"}));
}

// ---- StringFile: writing --------------------------------------------------------------------------

TEST(StringFile, WritesEveryPieceWithCrLfLineBreaks)
{
    TemporaryFolder folder;
    {
        StringFile file;
        ASSERT_TRUE(file.openForWriting(folder.path("out.txt").c_str()));
        EXPECT_TRUE(file.isWritable());
        EXPECT_FALSE(file.isReadable());
        file << "text" << StringTemplate<char>(3, "s\0t") << 'c' << lineBreak << indentation(0)
             << indentation(20) << "x" << lineBreak;
        file.close();
        EXPECT_FALSE(file.isOpened());
    }
    EXPECT_EQ(folder.read("out.txt"), std::string("texts\0tc\r\n", 10) + std::string(20, '\t') + "x\r\n");
}

TEST(StringFile, WritingToAFileNotOpenForWritingDoesNothingButABreakFails)
{
    TemporaryFolder folder;
    StringFile file(folder.write("in.txt", "a\n").c_str(), 0);
    file << "text" << StringTemplate<char>("s") << 'c' << indentation(3);
    EXPECT_THROW(file << lineBreak, Except::IO::DriveAccess::DataWriteFault);
    EXPECT_EQ(folder.read("in.txt"), "a\n");
}

TEST(StringFile, AFullDiskRaisesTheByteCountFault)
{
    StringFile file;
    ASSERT_TRUE(file.openForWriting("/dev/full"));
    // Larger than the runtime's buffer, so the write itself reaches the device.
    const StringTemplate<char> text = StringTemplate<char>::ofLength(65536);
    try {
        file << text;
        FAIL() << "no fault raised";
    } catch (const Except::IO::DriveAccess::DataWriteFault& fault) {
        EXPECT_STREQ(fault.message(), "StringFile: Unable to write 65536 byte(s) to file");
        EXPECT_EQ(fault.systemError(), ENOSPC);
    }
}

// A writer hands a whole block over as one text; the fault quotes its first 60 characters only.
TEST(StringFile, AFullDiskFaultQuotesTheStartOfTheText)
{
    std::string text;
    for (unsigned i = 0; text.size() < 65536; ++i)
        text += "<node id=\"" + std::to_string(i) + "\" />\r\n";
    StringFile file;
    ASSERT_TRUE(file.openForWriting("/dev/full"));
    try {
        file << text.c_str();
        FAIL() << "no fault raised";
    } catch (const Except::IO::DriveAccess::DataWriteFault& fault) {
        EXPECT_EQ(std::string(fault.message()),
                  "StringFile::operator <<: Unable to write string '" + text.substr(0, 60) + "...' to file");
        EXPECT_EQ(fault.systemError(), ENOSPC);
    }
}

// The fault names the device written directly, as it names a file written beside its target.
TEST(StringFile, AFailedFlushOnCloseRaisesTheFaultNamingTheFile)
{
    StringFile file;
    ASSERT_TRUE(file.openForWriting("/dev/full"));
    file << "short text that stays in the buffer";
    try {
        file.close();
        FAIL() << "no fault raised";
    } catch (const Except::IO::DriveAccess::DataWriteFault& fault) {
        EXPECT_STREQ(fault.message(), "StringFile: Unable to complete file '/dev/full'");
        EXPECT_EQ(fault.systemError(), ENOSPC);
    }
}

// A named pipe is written directly while a process reads it (standard output piped to a program); one
// that no process reads is refused at once instead of holding the save until a reader comes, and with
// Links::replace any pipe is refused as not a regular file. A device such as /dev/null stays written.
TEST(StringFile, ANamedPipeIsWrittenOnlyWhileAProcessReadsIt)
{
    TemporaryFolder folder;
    const std::string pipe = folder.path("pipe.xml");
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    for (const System::Links links : {System::Links::follow, System::Links::replace}) {
        StringFile file;
        EXPECT_TRUE(SaveTargets::returnsWithoutAReader(
            pipe, [&] { EXPECT_FALSE(file.openForWriting(pipe.c_str(), links)); }));
        EXPECT_FALSE(file.isWritable());
        EXPECT_EQ(file.error(), links == System::Links::follow ? ENXIO : System::notRegularFile)
            << System::errorText(file.error());
    }

    const int reader = open(pipe.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    {
        StringFile file;
        ASSERT_TRUE(file.openForWriting(pipe.c_str()));
        file << "read" << lineBreak;
        file.close();
    }
    char text[16] = {};
    EXPECT_EQ(read(reader, text, sizeof text), 6);
    EXPECT_STREQ(text, "read\r\n");
    close(reader);
    EXPECT_TRUE(std::filesystem::is_fifo(pipe));

    StringFile device;
    ASSERT_TRUE(device.openForWriting("/dev/null"));
    device << "gone" << lineBreak;
    device.close();
}

// A pipe holds 64 KiB: a longer text waits for a reader that empties the pipe only once it is full,
// instead of failing there (EAGAIN) as a descriptor left non-blocking would.
TEST(StringFile, ATextLongerThanAPipeHoldsWaitsForASlowReader)
{
    TemporaryFolder folder;
    const std::string pipe = folder.path("pipe.xml");
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    std::string written;
    const std::string read = SaveTargets::readWhile(pipe, SaveTargets::Reader::waitsUntilThePipeIsFull, [&] {
        StringFile file;
        ASSERT_TRUE(file.openForWriting(pipe.c_str()));
        // Every kind of write, about 270 KB.
        for (long long line = 0; line < 20000; ++line) {
            file << indentation(1) << "line " << StringTemplate<char>(line) << ':' << lineBreak;
            written += "\tline " + std::to_string(line) + ":\r\n";
        }
        file.close();
    });
    EXPECT_EQ(read.size(), written.size());
    EXPECT_TRUE(read == written);
}

// A pipe whose reader leaves while the text is written fails the write with the system's reason, like
// any other write fault, instead of raising the signal whose default action would end this process;
// the dropped file is closed without it too. The thread's signal mask is as it was, and no broken-pipe
// signal is left pending for a later unblock to deliver.
TEST(StringFile, APipeWhoseReaderLeavesFailsTheWriteAndTheProcessGoesOn)
{
    TemporaryFolder folder;
    const std::string pipe = folder.path("pipe.xml");
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    sigset_t maskBefore;
    ASSERT_EQ(pthread_sigmask(SIG_BLOCK, nullptr, &maskBefore), 0);
    int reason = 0;
    const std::string read = SaveTargets::readWhile(pipe, SaveTargets::Reader::leavesAfterOneByte, [&] {
        StringFile file;
        ASSERT_TRUE(file.openForWriting(pipe.c_str()));
        const std::string text(1000, 'x');
        try {
            for (unsigned block = 0; block < 1000; ++block)
                file << text.c_str() << lineBreak;
        } catch (const Except::IO::DriveAccess::DataWriteFault& fault) {
            reason = fault.systemError();
            EXPECT_EQ(file.error(), EPIPE);
        }
    });
    EXPECT_EQ(reason, EPIPE) << System::errorText(reason);
    EXPECT_EQ(read, "x");
    EXPECT_TRUE(std::filesystem::is_fifo(pipe));
    sigset_t maskAfter, pending;
    ASSERT_EQ(pthread_sigmask(SIG_BLOCK, nullptr, &maskAfter), 0);
    EXPECT_EQ(sigismember(&maskAfter, SIGPIPE), sigismember(&maskBefore, SIGPIPE));
    ASSERT_EQ(sigpending(&pending), 0);
    EXPECT_EQ(sigismember(&pending, SIGPIPE), 0);
}

// Once the written file is in place the save is done: a folder that cannot be opened to sync it
// afterwards leaves only its reason, for the caller's warning, both for a text and for a document.
TEST(StringFile, AFolderThatCannotBeSyncedLeavesTheSaveDone)
{
    TemporaryFolder folder;
    const std::string path = folder.write("save.xml", "old");
    const SaveTargets::UnopenableFolders unopenable;
    StringFile file;
    ASSERT_TRUE(file.openForWriting(path.c_str()));
    file << "new";
    file.close();
    EXPECT_EQ(file.folderError(), EACCES);
    EXPECT_EQ(folder.read("save.xml"), "new");
    // A device written next has no folder to warn about.
    ASSERT_TRUE(file.openForWriting("/dev/null"));
    file << "gone";
    file.close();
    EXPECT_EQ(file.folderError(), 0);
    XML::Container document;
    document.create("doc", "text");
    EXPECT_EQ(document.saveToFile(path.c_str()), EACCES);
    EXPECT_EQ(folder.read("save.xml").rfind("<?xml", 0), 0u) << folder.read("save.xml");
}

// A file that cannot be opened for writing keeps the system's reason for the fault its writer raises.
TEST(StringFile, AFileThatCannotBeOpenedForWritingKeepsTheReason)
{
    TemporaryFolder folder;
    const std::string plain = folder.write("plain.txt", "a file");
    const struct
    {
        std::string path;
        int error;
    } cases[] = {
        {folder.path("missing/x.txt"), ENOENT}, {plain + "/x.txt", ENOTDIR}, {folder.path(""), EISDIR}};
    for (const auto& entry : cases) {
        StringFile file;
        EXPECT_FALSE(file.openForWriting(entry.path.c_str())) << entry.path;
        EXPECT_EQ(file.error(), entry.error) << entry.path;
    }
}

TEST(StringFile, TheTargetChangesOnlyWhenTheWrittenFileIsComplete)
{
    TemporaryFolder folder;
    folder.write("save.txt", "old");
    StringFile file;
    ASSERT_TRUE(file.openForWriting(folder.path("save.txt").c_str()));
    file << "new";
    EXPECT_EQ(folder.read("save.txt"), "old");
    // The text in progress lies beside the target under a dot name, which listings skip.
    for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
        if (entry.path().filename() != "save.txt") {
            EXPECT_EQ(entry.path().filename().string()[0], '.');
        }
    }
    file.close();
    EXPECT_EQ(folder.read("save.txt"), "new");
    // Nothing else is left beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 1);
}

// Each writer of this layer, killed while it saves, leaves the file that was there and nothing that
// outlives the next save of it.
TEST(StringFile, KilledSavesOfEveryWriterLeaveTheOldFile)
{
    struct Case
    {
        const char* name;
        std::function<void(const std::string&)> save;
    };
    const Case cases[] = {
        {"text.txt",
         [](const std::string& path) {
             StringFile file;
             if (file.openForWriting(path.c_str())) {
                 file << StringTemplate<char>::ofLength(1 << 20);
                 file.close();
             }
         }},
        {"document.xml",
         [](const std::string& path) {
             XML::Container document;
             XML::Node* root = document.create("doc", "");
             for (int i = 0; i < 20000; ++i)
                 root->append("item")->set("value", std::to_string(i).c_str());
             document.saveToFile(path.c_str());
         }},
        {"tree.riff",
         [](const std::string& path) {
             RiffChunk top(nullptr, "RIFF", nullptr, 0);
             const std::string payload(1 << 20, 'p');
             top.append("DATA", payload.data(), payload.size());
             top.writeFile(path.c_str());
         }},
    };
    TemporaryFolder folder;
    const bool unnamed = KilledSave::makesUnnamedFiles(folder.path());
    for (const Case& c : cases) {
        const std::string path = folder.write(c.name, "old");
        ASSERT_TRUE(KilledSave::killDuringSave([&] { c.save(path); })) << c.name;
        EXPECT_EQ(folder.read(c.name), "old") << c.name;
        const auto count = [&] {
            return std::distance(std::filesystem::directory_iterator(folder.path()), {});
        };
        if (unnamed) {
            EXPECT_EQ(count(), 1) << c.name;
        }
        c.save(path);
        EXPECT_NE(folder.read(c.name), "old") << c.name;
        EXPECT_EQ(count(), 1) << c.name;
        std::filesystem::remove(path);
    }
}

TEST(StringFile, DestructionCompletesTheFile)
{
    TemporaryFolder folder;
    {
        StringFile file;
        ASSERT_TRUE(file.openForWriting(folder.path("kept.txt").c_str()));
        file << "written" << lineBreak;
    }
    EXPECT_EQ(folder.read("kept.txt"), "written\r\n");
}

TEST(StringFile, AnExceptionLeavingTheWriterKeepsThePreviousFile)
{
    TemporaryFolder folder;
    folder.write("save.txt", "old");
    try {
        StringFile file;
        ASSERT_TRUE(file.openForWriting(folder.path("save.txt").c_str()));
        file << "half of the new text";
        throw std::runtime_error("writer gave up");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(folder.read("save.txt"), "old");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 1);
}

TEST(StringFile, WritingThroughASymbolicLinkKeepsTheLink)
{
    TemporaryFolder folder;
    folder.write("real.txt", "old");
    std::filesystem::create_symlink(folder.path("real.txt"), folder.path("link.txt"));
    {
        StringFile file;
        ASSERT_TRUE(file.openForWriting(folder.path("link.txt").c_str()));
        file << "new";
    }
    EXPECT_TRUE(std::filesystem::is_symlink(folder.path("link.txt")));
    EXPECT_EQ(folder.read("real.txt"), "new");
}

TEST(StringFile, OpeningForWritingInAMissingFolderFails)
{
    TemporaryFolder folder;
    StringFile file;
    EXPECT_FALSE(file.openForWriting(folder.path("missing/out.txt").c_str()));
    EXPECT_FALSE(file.isOpened());
    EXPECT_FALSE(file.isWritable());
    EXPECT_FALSE(file.openForWriting(""));
}
