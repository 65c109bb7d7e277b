// The main routine in process with the test document class: what start-up builds, files from the
// command line after "System ready." (one whose name finds no memory among them), the exit codes and the
// shutdown order.
#include "app/editor.h"
#include "app/geometrical_resource.h"
#include "engine/interface/application.h"
#include "platform/core_services.h"
#include "platform/sdl_backend.h"
#include "shell_support.h"
#include "support/allocation_failure.h"
#include "support/driver_refusal.h"
#include "support/temporary_folder.h"

#include <algorithm>
#include <functional>
#include <stdexcept>

namespace {

using Lines = std::vector<std::string>;

// What the shell still held when a document was deleted.
struct TAtDeletion
{
    bool consoleCreated = false;
    bool interpreterStands = false;
    bool registered = false;
};

class RecordingResource : public AppTesting::TestResource
{
public:
    RecordingResource(const StringTemplate<char>& name, App::ResourceClass* owner, TAtDeletion& record)
        : TestResource(name, owner), record(record)
    {
    }
    ~RecordingResource() override
    {
        record.consoleCreated = Engine::console().created;
        record.interpreterStands = CLI::interpretor().root.folders.find("extensions") != nullptr;
        App::Resource* found = nullptr;
        record.registered = App::resourceByName.query(name, found);
        ++deleted;
    }

    TAtDeletion& record;
    static inline int deleted = 0;
};

class RecordingClass : public AppTesting::TestClass
{
public:
    App::Resource* create(const StringTemplate<char>& path) override
    {
        return new RecordingResource(App::uniqueResourceName(App::baseNameOf(path)), this, record);
    }

    TAtDeletion record;
};

// The editor needs a drawing console, so these tests run with the SDL backend under Xvfb.
class EditorTest : public testing::Test
{
protected:
    void SetUp() override
    {
        Platform::useBackend(Platform::makeSdlBackend());
        Platform::installCoreServices();
        Platform::takeMessageBoxRecords();
        previous = std::filesystem::current_path();
        std::filesystem::current_path(scratch.path());
    }
    void TearDown() override
    {
        std::filesystem::current_path(previous);
        Engine::application().shutdown();
        Platform::shutdown();
    }

    static App::Resource* document(const char* name)
    {
        App::Resource* resource = nullptr;
        App::resourceByName.query(name, resource);
        return resource;
    }

    // Runs the editor with the class and the files. The steps run in turn from the event loop, the
    // first before the files load and the others after them; after the last one the console is
    // closed. What the editor printed to standard output is kept, one line per entry, with the
    // temporary folder written as "<dir>".
    int runEditor(App::ResourceClass& resourceClass, const std::vector<std::string>& files,
                  std::vector<std::function<void()>> steps)
    {
        std::size_t next = 0;
        std::function<void()> step = [&] {
            if (next == steps.size()) {
                Engine::console().closeCallback(Engine::console());
                return;
            }
            steps[next++]();
            if (!Engine::application().quitRequested)
                Engine::application().defer(step);
        };
        Engine::application().defer(step);
        testing::internal::CaptureStdout();
        const int result = App::runEditor({&resourceClass}, files);
        std::string text = testing::internal::GetCapturedStdout();
        for (std::size_t at; (at = text.find(scratch.path())) != std::string::npos;)
            text.replace(at, scratch.path().size(), "<dir>");
        output.clear();
        // Mesa may say that it has no memory information; that line is not the editor's.
        for (std::size_t begin = 0, end; (end = text.find('\n', begin)) != std::string::npos; begin = end + 1)
            if (text.compare(begin, end - begin, "No supported VRAM info available!") != 0)
                output.push_back(text.substr(begin, end - begin));
        return result;
    }

    TemporaryFolder scratch;
    std::filesystem::path previous;
    Lines output;
};

TEST_F(EditorTest, StartsWithItsClassesAndLoadsCommandLineFilesAfterReady)
{
    scratch.write("a.tst", "");
    scratch.write("config.cfg", "[display]\n    color_bits = 280\n    depth_bits = 32\n    fsaa = 2\n");
    RecordingClass documents;
    RecordingResource::deleted = 0;
    const int result = runEditor(
        documents, {"a.tst"},
        {[] {},
         [&] {
             CLI::Interpretor& cli = CLI::interpretor();
             EXPECT_STREQ(cli.lookupVariable("/extensions/tst")->toString().c_str(), "'Test Document'");
             EXPECT_STREQ(cli.lookupVariable("/extensions/two")->toString().c_str(), "'Test Document'");
             EXPECT_STREQ(cli.lookupVariable("/extensions/script")->toString().c_str(), "'Console Script'");
             EXPECT_EQ(cli.lookupVariable("/extensions/tst")->protection, 3u);
             Engine::ConsoleWindow& console = Engine::console();
             EXPECT_NE(console.findMenuEntry("Main/New/Test Document"), nullptr);
             EXPECT_NE(console.findMenuEntry("Main/Quit"), nullptr);
             EXPECT_TRUE(console.acceptsDrops);
             EXPECT_EQ(App::documentDisplayRequest.colorBits, 24);
             EXPECT_EQ(App::documentDisplayRequest.depthBits, 32);
             EXPECT_EQ(App::documentDisplayRequest.samples, 2);
             EXPECT_EQ(App::documentDisplayRequest.stencilBits, 8);
             EXPECT_NE(document("a"), nullptr);
         }});
    EXPECT_EQ(result, 0);
    // The archive and the images are missing here: no background, no icon frame.
    ASSERT_EQ(output.size(), 4u);
    EXPECT_EQ(output[0].rfind("Icon frame not loaded: ", 0), 0u) << output[0];
    EXPECT_NE(output[0].find("File not found or inaccessible: 'resources/icon_top.png'"), std::string::npos);
    EXPECT_EQ(Lines(output.begin() + 1, output.end()),
              Lines({"System ready.", "Now processing input '<dir>/a.tst'",
                     "Test Document 'a' loaded from '<dir>/a.tst'"}));
    // Documents go first, while the console and the interpreter still stand, and each one leaves
    // the registries before it is deleted.
    EXPECT_EQ(RecordingResource::deleted, 1);
    EXPECT_TRUE(documents.record.consoleCreated);
    EXPECT_TRUE(documents.record.interpreterStands);
    EXPECT_FALSE(documents.record.registered);
    EXPECT_FALSE(Engine::console().created);
    EXPECT_EQ(CLI::interpretor().root.folders.count(), 0u);
    EXPECT_EQ(App::classByExtension.count(), 0u);
    EXPECT_TRUE(App::resourceClasses.empty() && App::loadedResources.empty());
    EXPECT_FALSE(App::externalThread().isBusy());
}

TEST_F(EditorTest, ConfigurationFaultsAreReportedBeforeReadyAndTheIconFrameIsLoaded)
{
    scratch.write("config.cfg", "[display\n    color_bits = = 3\n");
    scratch.makeFolder("resources");
    std::filesystem::copy_file(std::filesystem::path(VESTREL_DATA) / "resources" / "icon_top.png",
                               scratch.path("resources/icon_top.png"));
    AppTesting::TestClass documents;
    EXPECT_EQ(runEditor(documents, {}, {[] {
                            // The image's own size and channels.
                            EXPECT_FALSE(App::iconFrameTexture().isEmpty());
                            EXPECT_EQ(App::iconFrameTexture().width, 64u);
                            EXPECT_EQ(App::iconFrameTexture().height, 64u);
                            EXPECT_EQ(App::iconFrameTexture().channels, 4);
                        }}),
              0);
    ASSERT_GE(output.size(), 3u);
    EXPECT_EQ(output[0], "Configuration file could not be loaded:");
    EXPECT_EQ(output[1].rfind(' ', 0), 0u) << output[1];
    EXPECT_EQ(output.back(), "System ready.");
    EXPECT_EQ(App::documentDisplayRequest.stencilBits, 8);
}

// The console's background and the view icons' frame that the driver refuses for memory at start-up (a
// call of their making alone, or every one from it on): the editor starts without them, with one line
// each before it is ready and none while the console draws again refused; once the driver accepts, the
// console's next draw makes its background and the icons' next draw their frame.
TEST_F(EditorTest, PicturesRefusedAtStartUpAreMadeByTheirNextDraw)
{
    scratch.write("config.cfg", "[display]\n    color_bits = 24\n");
    scratch.makeFolder("resources");
    const std::filesystem::path data = VESTREL_DATA;
    std::filesystem::copy_file(data / "resources" / "icon_top.png", scratch.path("resources/icon_top.png"));
    std::filesystem::copy_file(data / "archive.mta", scratch.path("archive.mta"));
    const std::string background = "Console background not loaded: out of memory";
    const std::string frame = "Icon frame not loaded: out of memory";
    const struct
    {
        // Of the calls of their making: the background's name, image and mipmaps, then the frame's.
        std::uint64_t first;
        DriverRefusal::Failing mode;
        Lines lines;
    } cases[] = {{2, DriverRefusal::Failing::One, {background}},
                 {6, DriverRefusal::Failing::One, {frame}},
                 {1, DriverRefusal::Failing::FromThenOn, {background, frame}}};
    for (const auto& entry : cases) {
        SCOPED_TRACE(
            "call " + std::to_string(entry.first) +
            (entry.mode == DriverRefusal::Failing::One ? " refused" : " and every later one refused"));
        AppTesting::TestClass documents;
        DriverRefusal::arm(DriverRefusal::Kind::Textures, entry.first, entry.mode);
        const int result = runEditor(documents, {},
                                     {[] {
                                          Engine::console().renderNow();
                                          DriverRefusal::lift();
                                          Engine::console().renderNow();
                                          // What the icons' next draw does.
                                          Engine::console().callInContext([] { App::makeIconFrame(); });
                                      },
                                      [] {
                                          Engine::TextureResource<Engine::OpenGL>& archive =
                                              App::textureArchive();
                                          ASSERT_NE(archive.select("backgrnd"), nullptr);
                                          const auto* made = static_cast<const Engine::GL::Texture*>(
                                              archive.selectedEntry()->texture.get());
                                          EXPECT_TRUE(made && !made->isEmpty()) << "no background";
                                          EXPECT_FALSE(App::iconFrameTexture().isEmpty()) << "no icon frame";
                                      }});
        DriverRefusal::lift();
        EXPECT_EQ(result, 0);
        // Each line once, before the editor is ready; what else the refusals cost (the console's row cache)
        // has lines of its own.
        Lines expected = entry.lines;
        expected.push_back("System ready.");
        const auto ready = std::find(output.begin(), output.end(), "System ready.");
        EXPECT_EQ(Lines(output.begin(), ready == output.end() ? ready : ready + 1), expected);
        for (const std::string& line : {background, frame})
            EXPECT_EQ(std::count(output.begin(), output.end(), line),
                      std::count(entry.lines.begin(), entry.lines.end(), line))
                << line;
    }
}

// The loop's load of a command-line file whose name finds no memory refuses the file with the line of a
// load refused, and the editor goes on with the document loaded before it. The name's block fails by its
// size, armed by a command that a script named just before the file runs, so that no other load fails.
TEST_F(EditorTest, ACommandLineFileWhoseNameFindsNoMemoryIsRefusedWithTheLineOfALoad)
{
    scratch.write("a.tst", "");
    scratch.write("fail_the_next_name.script", "failTheNextName\n");
    // Long enough for a block of its own, of an odd size, unlike the arrays that printing a line may grow.
    std::string folder = "a_folder_whose_name_makes_the_path_of_the_file_in_it_long";
    if (scratch.path(folder + "/b.tst").size() % 2 == 1)
        folder += "_";
    const std::string refused = scratch.write(folder + "/b.tst", "");
    AppTesting::TestClass documents;
    const int result = runEditor(documents, {"a.tst", "fail_the_next_name.script", refused},
                                 {[&] {
                                      CLI::interpretor().defineGlobalCommand("failTheNextName", [&] {
                                          AllocationFailure::armAtSize(refused.size() + 1);
                                      });
                                  },
                                  [&] {
                                      EXPECT_TRUE(AllocationFailure::failed());
                                      AllocationFailure::disarm();
                                      EXPECT_NE(document("a"), nullptr);
                                      EXPECT_EQ(document("b"), nullptr);
                                      // Nothing of the refused load stands in the way of the next one.
                                      App::executeLine(("/load " + refused).c_str());
                                      EXPECT_NE(document("b"), nullptr);
                                  }});
    EXPECT_EQ(result, 0);
    const std::string script = "'<dir>/fail_the_next_name.script'";
    const std::string file = "'<dir>/" + folder + "/b.tst'";
    // What start-up says before it (of the missing configuration) the other tests check.
    const auto ready = std::find(output.begin(), output.end(), "System ready.");
    EXPECT_EQ(Lines(ready, output.end()),
              Lines({"System ready.", "Now processing input '<dir>/a.tst'",
                     "Test Document 'a' loaded from '<dir>/a.tst'", "Now processing input " + script,
                     "Executing script file " + script, "Script execution finished",
                     "Failed to load resource: 'out of memory'", "Now processing input " + file,
                     "Test Document 'b' loaded from " + file}));
    EXPECT_EQ(std::count(output.begin(), output.end(),
                         "Out of memory; an action that waited for the one before it was not made"),
              0);
}

TEST_F(EditorTest, QuitAndAnEscapingErrorEndTheEditorWithTheirExitCodes)
{
    AppTesting::TestClass documents;
    EXPECT_EQ(runEditor(documents, {}, {[] { App::executeLine("quit"); }}), 0);
    EXPECT_EQ(output.back(), "bye");
    EXPECT_EQ(runEditor(documents, {}, {[] { throw std::runtime_error("handler failed"); }}), 1);
    EXPECT_FALSE(Engine::console().created);
    EXPECT_EQ(CLI::interpretor().root.folders.count(), 0u);
}

} // namespace
