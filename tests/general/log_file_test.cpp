// Trace logs: opened at the first write of a run, emptied then, written byte for byte and flushed.
#include "general/log_file.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

namespace {

// Gives each test a folder of its own, so that no test sees a log left by another.
class LogFileTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // A writable array, because mkdtemp replaces the X characters in place. If it fails, the
        // fatal assertion keeps the test body from running.
        char pattern[] = "/tmp/vestrel_log_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
        path = folder + "/trace.log";
    }
    void TearDown() override
    {
        // The folder's owner needs full rights for its entries to be removed.
        chmod(folder.c_str(), 0700);
        std::filesystem::remove_all(folder);
    }

    // The file's bytes, as another reader sees them while the log is still open.
    std::string contents() const
    {
        // A second, independent stream sees only what the log has already flushed. A missing file
        // reads as empty, so tests that care ask exists() as well.
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // The temporary stream closes at the end of the statement, so the bytes are in the file before
    // a log opens it.
    void writeFile(const std::string& bytes) const { std::ofstream(path, std::ios::binary) << bytes; }
    bool exists() const { return std::filesystem::exists(path); }

    std::string folder;
    std::string path;
};

} // namespace

TEST_F(LogFileTest, NothingWrittenLeavesNoFileAndKeepsAnExistingOne)
{
    {
        LogFile log(path.c_str());
    }
    EXPECT_FALSE(exists());
    writeFile("kept");
    {
        LogFile log(path.c_str());
    }
    EXPECT_EQ(contents(), "kept");
}

TEST_F(LogFileTest, FirstWriteEmptiesTheFileAndLaterWritesAppend)
{
    writeFile("from an earlier run\n");
    LogFile log(path.c_str());
    EXPECT_TRUE(log.write("first"));
    EXPECT_EQ(contents(), "first");
    EXPECT_TRUE(log.write(std::string_view(" second")));
    EXPECT_EQ(contents(), "first second");
}

TEST_F(LogFileTest, AppendingLogKeepsWhatTheFileHeld)
{
    writeFile("old\n");
    LogFile log(path.c_str(), LogFile::Opening::Append);
    EXPECT_TRUE(log.write("new"));
    EXPECT_EQ(contents(), "old\nnew");
}

TEST_F(LogFileTest, BytesAreWrittenUnchangedAndFlushedAtOnce)
{
    LogFile log(path.c_str());
    EXPECT_TRUE(log.write("a\nb"));
    EXPECT_EQ(contents(), "a\nb");
    const char withNul[] = {'x', '\0', '\r', '\n', '\xE9'};
    // The explicit size carries the zero byte through. The expected text needs one too: 3 bytes
    // from the first write and 5 from this one make 8.
    EXPECT_TRUE(log.write(std::string_view(withNul, sizeof withNul)));
    EXPECT_EQ(contents(), std::string("a\nbx\0\r\n\xE9", 8));
}

TEST_F(LogFileTest, NewLineEndsTheLineComposedOfWrites)
{
    LogFile log(path.c_str());
    log.write("a");
    log.write("b");
    log.newLine().write("c");
    EXPECT_EQ(contents(), "ab\nc");
}

TEST_F(LogFileTest, NewLineAloneOpensTheLog)
{
    // A line break counts as a first write, so it also empties the file.
    writeFile("old");
    LogFile log(path.c_str());
    log.newLine();
    EXPECT_EQ(contents(), "\n");
}

TEST_F(LogFileTest, IndentLevelPrefixesEveryLine)
{
    LogFile log(path.c_str());
    // Tabs follow a line break, so the opening "a" has none although the level is already set.
    log.setIndentLevel(2);
    log.write("a\nb");
    log.newLine();
    log.write("c");
    EXPECT_EQ(contents(), "a\n\t\tb\n\t\tc");
}

TEST_F(LogFileTest, ALineTakesTheIndentLevelInForceWhenItIsWritten)
{
    LogFile log(path.c_str());
    log.write("a\n");
    // No tabs yet after the break: they are written with the next line's first text. That is why
    // "b" takes level 1 and "c" level 2, both set after the preceding break.
    EXPECT_EQ(contents(), "a\n");
    log.setIndentLevel(1);
    log.write("b\n");
    log.setIndentLevel(2);
    log.write("c");
    EXPECT_EQ(contents(), "a\n\tb\n\t\tc");
}

TEST_F(LogFileTest, FailedOpenIsNotTriedAgainInTheSameRun)
{
    // The folder does not exist yet, so the first write cannot open the file. Once it is created
    // an open could succeed, and the missing file shows that neither write nor newLine tried
    // again.
    const std::string subfolder = folder + "/later";
    path = subfolder + "/trace.log";
    LogFile log(path.c_str());
    EXPECT_FALSE(log.write("lost"));
    log.newLine();
    ASSERT_TRUE(std::filesystem::create_directory(subfolder));
    EXPECT_FALSE(log.write("still lost"));
    log.newLine();
    EXPECT_FALSE(exists());
}
