// The built program under Xvfb: started in a temporary copy of data/ with a script, it prints what
// the golden transcript holds, shows its console, and ends with exit code 0 after "quit" is typed.
#include "program_support.h"

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using AppTesting::read;

class StartupTest : public AppTesting::ProgramTest
{
};

TEST_F(StartupTest, ScriptRunsAndQuitEndsWithExitCodeZero)
{
    write("start.script", "cd /extensions\nls\ncd /\n/load missing.cgs\n/load models\n/load pipe.cgs\n"
                          "/load notes.xyz\nname = two words\nname\ncp /extensions /extensions\n"
                          "mv /extensions /extensions\n"
                          "/load nested.script\nnosuchcommand\ninner\n");
    write("nested.script", "inner = 1\r\n/load start.script\r\n");
    write("notes.xyz", "");
    fs::create_directories(folder / "models");
    ASSERT_EQ(::mkfifo((folder / "pipe.cgs").c_str(), 0600), 0);
    const pid_t child = start({"start.script"});
    ASSERT_TRUE(waitFor("Script execution finished\n"));
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(shell("import -window root '" + (folder / "screenshot.png").string() + "'"), 0);
    EXPECT_GT(fs::file_size(folder / "screenshot.png"), 0u);
    if (const char* keep = std::getenv("VESTREL_SCREENSHOT"))
        fs::copy_file(folder / "screenshot.png", keep, fs::copy_options::overwrite_existing);
    type("quit");
    EXPECT_EQ(finish(child), 0);
    const std::string expected = read(fs::path(VESTREL_FIXTURES) / "app" / "startup_transcript.txt");
    EXPECT_EQ(transcript(), expected);
}

TEST_F(StartupTest, MissingOrBrokenFilesStillStartTheEditor)
{
    struct Case
    {
        const char* name;
        std::vector<std::string> remove;
        const char* config; // null: kept as it is
        const char* expected;
    };
    const Case cases[] = {
        {"no configuration", {"config.cfg"}, nullptr, "Configuration file could not be loaded:\n"},
        {"broken configuration",
         {},
         "[display\n    color_bits = = 3\n",
         "Configuration file could not be loaded:\n "},
        {"no archive or images",
         {"archive.mta", "resources"},
         nullptr,
         "File not found or inaccessible: 'resources/icon_top.png'\nSystem ready.\n"},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        fs::remove_all(folder);
        fs::copy(VESTREL_DATA, folder, fs::copy_options::recursive);
        for (const std::string& name : row.remove)
            fs::remove_all(folder / name);
        if (row.config)
            write("config.cfg", row.config);
        const pid_t child = start({});
        ASSERT_TRUE(waitFor("System ready.\n"));
        EXPECT_NE(read(folder / "out.txt").find(row.expected), std::string::npos) << read(folder / "out.txt");
        type("exit");
        EXPECT_EQ(finish(child), 0);
    }
}

} // namespace
