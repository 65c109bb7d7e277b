// How often each window of the editor draws for a user's input, with the console, the sample circuit and
// the sample trailer open side by side, the input made by the X server as a user's hand makes it
// (xdotool, and an XDND drop): moves over a view, along the menu bar and along an open menu, clicks in a
// view that has the keyboard and in views that have not, loads and drops that move the focus, and a key.
// Each window draws once for each change an event makes to what it shows, and not for an event that
// changes nothing there; what each shows then, read from the screen, is what it draws as it is, and the
// console shows its cursor block in a frame only while it has the keyboard. A click that runs out of
// memory once its pick has moved the focus still shows where the focus went.
#include "app/drawing_editor.h"
#include "app/resource_classes/cgs/cgs_class.h"
#include "app/resource_classes/cgs/cgs_file.h"
#include "app/resource_classes/cgs/drawing_editor.h"
#include "app/resource_classes/map/map_class.h"
#include "platform/counting_backend.h"
#include "platform/display_support.h"
#include "platform/menu.h"
#include "support/allocation_sweep.h"

#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using AppTesting::InProcessEditor;
using DisplaySupport::xdotool;

// The frames each window drew, or may draw: a window the pointer left may draw once more, since SDL hands
// it a last move at its edge (as the pointer leaves, or when the next press captures the mouse), and a map
// is drawn at once when the focus moves elsewhere.
constexpr int atMostOnce = -1;
// The console draws as it prints the lines of a load, however many that takes.
constexpr int atLeastOnce = -2;

// What the trailer's window shows after a step, as the screen shows it: its picture without the focus in
// it (the first row that expects it takes the picture the others compare with), or a part highlighted.
enum class Trailer
{
    unchecked,
    plain,
    highlighted
};

struct TFrames
{
    int console = 0;
    int circuit = 0;
    int trailer = 0;
};

bool within(int drawn, int expected)
{
    switch (expected) {
    case atMostOnce:
        return drawn <= 1;
    case atLeastOnce:
        return drawn >= 1;
    default:
        return drawn == expected;
    }
}

std::string text(int frames)
{
    switch (frames) {
    case atMostOnce:
        return "at most 1";
    case atLeastOnce:
        return "at least 1";
    default:
        return std::to_string(frames);
    }
}

std::string text(const TFrames& frames)
{
    return "console " + text(frames.console) + ", circuit " + text(frames.circuit) + ", trailer " +
           text(frames.trailer);
}

class FramesTest : public testing::Test
{
protected:
    void SetUp() override
    {
        auto counting = std::make_unique<PlatformTesting::CountingBackend>(Platform::makeSdlBackend());
        backend = counting.get();
        editor.prepare("frames", std::move(counting));
        cgs = AppTesting::vehicleClass(editor);
        editor.start({cgs.get(), &App::mapClass()});
        if (HasFatalFailure())
            return;
        App::mapSettings() = App::TMapSettings();
        App::loadResource((editor.folder / "samples" / "circuit.map").c_str());
        App::loadResource((editor.folder / "samples" / "trailer.cgs").c_str());
        circuit = dynamic_cast<App::MapFile*>(InProcessEditor::loaded("circuit"));
        trailer = dynamic_cast<App::CGSFile*>(InProcessEditor::loaded("trailer"));
        ASSERT_TRUE(circuit && circuit->created);
        ASSERT_TRUE(trailer && trailer->created);
        // The documents open at one place: apart, right of the console, each shows all of itself.
        for (const auto& [name, place] : {std::pair{"circuit", "660 40"}, std::pair{"trailer", "660 520"}})
            ASSERT_TRUE(xdotool("search --sync --onlyvisible --name '^" + std::string(name) +
                                "$' windowmove --sync " + place));
        settle();
    }
    void TearDown() override
    {
        // A check a test set on the frames goes before what it reads does.
        if (backend)
            backend->beforeSwap = nullptr;
        editor.close();
        cgs.reset();
    }

    // Runs the loop until every event the X server made so far is handled, with what it left queued.
    static void settle()
    {
        ScreenSupport::sync();
        InProcessEditor::runLoop();
        InProcessEditor::runLoop();
    }

    TFrames frames() const
    {
        return {backend->frames(Engine::console().handle), backend->frames(circuit->handle),
                backend->frames(trailer->handle)};
    }

    // The frames each window drew for the input made.
    TFrames framesOf(const std::function<void()>& make)
    {
        settle();
        backend->resetFrames();
        make();
        settle();
        return frames();
    }
    // The same for the input xdotool makes from the arguments.
    TFrames framesOf(const std::string& input)
    {
        return framesOf([&input] { EXPECT_TRUE(xdotool(input)) << input; });
    }

    // The window as the screen shows it.
    static ScreenSupport::TPicture shown(const Engine::Window& window)
    {
        const Platform::TRect client = Platform::windowInfo(window.handle)->client;
        return ScreenSupport::grab(client.left, client.top, client.right - client.left,
                                   client.bottom - client.top);
    }
    // Whether the screen shows the window as it is: a frame it draws now shows the same.
    static bool showsAsItIs(Engine::Window& window)
    {
        const ScreenSupport::TPicture before = shown(window);
        window.renderNow();
        ScreenSupport::sync();
        return shown(window).rgb == before.rgb;
    }

    // Gives the console the keyboard and types the line into it, as a user does before Return.
    static void typeIntoConsole(const std::string& line)
    {
        ASSERT_TRUE(DisplaySupport::focus("VestrelEdit"));
        EXPECT_TRUE(xdotool("type --delay 0 '" + line + "'")) << line;
    }
    // Drops the files onto the middle of the console as a file manager does, running the loop until the
    // sender is done: it waits for the console's answers.
    static void dropOntoConsole(const std::vector<std::filesystem::path>& files)
    {
        const Platform::TPoint middle =
            DisplaySupport::centre(Platform::windowInfo(Engine::console().handle)->client);
        std::string window;
        if (FILE* pipe = ::popen("timeout 60 xdotool search --sync --name '^VestrelEdit$' | head -1", "r")) {
            char line[64] = {};
            if (std::fgets(line, sizeof line, pipe))
                window = std::string(line, std::strcspn(line, "\n"));
            ::pclose(pipe);
        }
        ASSERT_FALSE(window.empty());
        const std::string x = std::to_string(middle.x), y = std::to_string(middle.y);
        std::vector<std::string> paths;
        for (const std::filesystem::path& file : files)
            paths.push_back(file.string());
        std::vector<const char*> arguments = {VESTREL_XDND_DROP, window.c_str(), x.c_str(), y.c_str()};
        for (const std::string& path : paths)
            arguments.push_back(path.c_str());
        arguments.push_back(nullptr);
        pid_t sender = 0;
        ASSERT_EQ(::posix_spawn(&sender, VESTREL_XDND_DROP, nullptr, nullptr,
                                const_cast<char**>(arguments.data()), environ),
                  0);
        int status = 0;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (::waitpid(sender, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                ::kill(sender, SIGKILL);
                ::waitpid(sender, &status, 0);
                break;
            }
            InProcessEditor::runLoop();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the drop was not taken";
    }

    static Platform::TPoint inView(const Engine::Window& window, int x, int y)
    {
        const Platform::TRect client = Platform::windowInfo(window.handle)->client;
        return {client.left + x, client.top + y};
    }
    // A point inside the rectangle of the entry in the window's bar, or in its open popup, from its left.
    static Platform::TPoint onEntry(const Engine::Window& window, const Engine::MenuEntry& entry, int x)
    {
        const std::optional<Platform::TRect> rect =
            Platform::menuItemRect(window.handle, entry.parent->submenu, entry.id);
        EXPECT_TRUE(rect) << entry.caption.c_str();
        return rect ? Platform::TPoint{rect->left + x, (rect->top + rect->bottom) / 2} : Platform::TPoint{};
    }
    static std::string to(Platform::TPoint point)
    {
        return "mousemove " + std::to_string(point.x) + " " + std::to_string(point.y);
    }

    InProcessEditor editor;
    std::unique_ptr<App::CGSClass> cgs;
    PlatformTesting::CountingBackend* backend = nullptr;
    App::MapFile* circuit = nullptr;
    App::CGSFile* trailer = nullptr;
};

TEST_F(FramesTest, EachWindowDrawsOnceForAnEventThatChangesWhatItShows)
{
    Engine::MenuEntry* const main = circuit->findMenuEntry("Main");
    Engine::MenuEntry* const view = circuit->findMenuEntry("View");
    Engine::MenuEntry* const wireframe = circuit->findMenuEntry("View/Wireframe View");
    Engine::MenuEntry* const recenter = circuit->findMenuEntry("View/Re-Center");
    ASSERT_TRUE(main && view && wireframe && recenter);
    constexpr int leaves = atMostOnce;
    const Engine::ConsoleWindow& console = Engine::console();
    const std::filesystem::path samples = editor.folder / "samples";
    for (const char* copy : {"second.cgs", "third.cgs", "fourth.cgs", "fifth.cgs", "sixth.cgs"})
        std::filesystem::copy_file(samples / "buggy.cgs", samples / copy);
    TemporaryFolder::writeFileAt((editor.folder / "second.script").string(), "/load samples/second.cgs\n");
    TemporaryFolder::writeFileAt((editor.folder / "root.script").string(), "cd /\n");
    Engine::console().dropCallback = App::loadDroppedFiles;
    Engine::console().acceptsDrops = true;
    ASSERT_TRUE(Platform::acceptDrops(console.handle, true));
    const auto entered = [](const char* line) {
        return [line] {
            typeIntoConsole(line);
            return std::string("key Return");
        };
    };
    const auto click = [] { return std::string("click 1"); };
    // A click in the trailer's view once the trailer, or the console, has the keyboard: a click into a
    // window without it has the pointer captured for the window that has it.
    const auto clickWithKeyboardIn = [](const char* window) {
        return [window] {
            EXPECT_TRUE(DisplaySupport::focus(window));
            return std::string("click 1");
        };
    };
    const auto dropped = [](std::vector<std::filesystem::path> files) {
        return [files] { dropOntoConsole(files); };
    };
    // Each step is one event, made where the step before left the pointer (a line is typed before its
    // Return, a drop is made by the sender).
    const struct
    {
        const char* name;
        std::function<std::string()> input;
        TFrames expected;
        Trailer trailerShows = Trailer::unchecked;
        std::function<void()> made = nullptr;
    } steps[] = {
        {"a move into the console", [&] { return to(inView(console, 200, 300)); }, {0, leaves, leaves}},
        {"a move over the console", [&] { return to(inView(console, 220, 320)); }, {0, 0, 0}},
        {"a move from it into the circuit's view", [&] { return to(inView(*circuit, 100, 150)); }, {0, 1, 0}},
        {"a move over the circuit's view", [&] { return to(inView(*circuit, 120, 160)); }, {0, 1, 0}},
        {"a move from it into the trailer's view",
         [&] { return to(inView(*trailer, 100, 150)); },
         {0, leaves, 1}},
        {"a move over the trailer's view", [&] { return to(inView(*trailer, 130, 170)); }, {0, 0, 1}},
        {"a move from it onto a caption of the circuit's bar",
         [&] { return to(onEntry(*circuit, *main, 4)); },
         {0, 1, leaves}},
        {"a move along the same caption", [&] { return to(onEntry(*circuit, *main, 12)); }, {0, 0, 0}},
        {"a move onto the next caption", [&] { return to(onEntry(*circuit, *view, 4)); }, {0, 1, 0}},
        {"a move from the bar into the view", [&] { return to(inView(*circuit, 150, 150)); }, {0, 1, 0}},
        {"a move from the view onto the caption", [&] { return to(onEntry(*circuit, *view, 8)); }, {0, 1, 0}},
        {"a move from the bar into the trailer's view",
         [&] { return to(inView(*trailer, 150, 150)); },
         {0, 1, 1}},
        {"a move onto the circuit's caption again",
         [&] { return to(onEntry(*circuit, *view, 8)); },
         {0, 1, leaves}},
        {"a click that opens its menu", [] { return std::string("click 1"); }, {0, 1, leaves}},
        {"a move onto the menu's first entry",
         [&] { return to(onEntry(*circuit, *wireframe, 40)); },
         {0, 1, 0}},
        {"a move along the same entry", [&] { return to(onEntry(*circuit, *wireframe, 60)); }, {0, 0, 0}},
        {"a move onto another entry", [&] { return to(onEntry(*circuit, *recenter, 40)); }, {0, 1, 0}},
        {"a move off the menu into the view", [&] { return to(inView(*circuit, 150, 250)); }, {0, 1, 0}},
        {"a click there, which closes the menu", [] { return std::string("click 1"); }, {0, 1, leaves}},
        {"a move into the trailer's view",
         [&] { return to(inView(*trailer, 200, 200)); },
         {0, leaves, 1},
         Trailer::plain},
        // The focus goes into the trailer's objects: the prompt changes, and the part hit is highlighted.
        {"a click in the trailer's view", click, {1, atMostOnce, 1}, Trailer::highlighted},
        // Each load moves the focus into the document it makes: the trailer is drawn without its highlight.
        {"a load typed into the console",
         entered("/load samples/buggy.cgs"),
         {atLeastOnce, 0, 1},
         Trailer::plain},
        {"a click in the trailer's view while the console has the keyboard",
         clickWithKeyboardIn("VestrelEdit"),
         {1, atMostOnce, 1},
         Trailer::highlighted},
        {"a script typed into the console that loads a document",
         entered("/load second.script"),
         {atLeastOnce, 0, 1},
         Trailer::plain},
        {"a click in the trailer's view once more",
         clickWithKeyboardIn("trailer"),
         {1, atMostOnce, 1},
         Trailer::highlighted},
        // Several files dropped at once leave the focus where it was; a script among them moves it on the
        // way, and every window shows where it is back.
        {"two documents dropped onto the console",
         nullptr,
         {atLeastOnce, 0, 0},
         Trailer::highlighted,
         dropped({samples / "fourth.cgs", samples / "fifth.cgs"})},
        {"a script and a document dropped onto the console",
         nullptr,
         {atLeastOnce, 0, 2},
         Trailer::highlighted,
         dropped({editor.folder / "root.script", samples / "sixth.cgs"})},
        {"a document dropped onto the console",
         nullptr,
         {atLeastOnce, 0, 1},
         Trailer::plain,
         dropped({samples / "third.cgs"})},
        {"a move over the trailer's view after the loads",
         [&] { return to(inView(*trailer, 210, 210)); },
         {0, 0, 1}},
        // The circuit has not the keyboard: its pick moves the focus into the pit, shown in one frame.
        {"a move onto the circuit's pit", [&] { return to(inView(*circuit, 120, 120)); }, {0, 1, leaves}},
        {"a click on it", click, {1, 1, 0}},
    };
    ScreenSupport::TPicture plain;
    const char* stepName = "";
    // The cursor block shows in a frame of the console exactly while the X server gives it the keyboard.
    backend->beforeSwap = [&](Platform::WindowHandle window) {
        if (window != console.handle || !console.showInputLine)
            return;
        EXPECT_EQ(console.focused, ScreenSupport::focusedWindow() == "VestrelEdit")
            << stepName << ": the console's cursor block shows otherwise than its keyboard focus";
    };
    for (const auto& step : steps) {
        stepName = step.name;
        const TFrames drawn = step.made ? framesOf(step.made) : framesOf(step.input());
        EXPECT_TRUE(within(drawn.console, step.expected.console) &&
                    within(drawn.circuit, step.expected.circuit) &&
                    within(drawn.trailer, step.expected.trailer))
            << step.name << ": " << text(drawn) << " drawn, " << text(step.expected) << " expected";
        if (step.trailerShows != Trailer::unchecked) {
            const ScreenSupport::TPicture trailerShown = shown(*trailer);
            if (plain.empty())
                plain = trailerShown;
            else if (step.trailerShows == Trailer::plain)
                EXPECT_TRUE(trailerShown.rgb == plain.rgb)
                    << step.name << ": the trailer is not drawn without its highlight";
            else
                EXPECT_FALSE(trailerShown.rgb == plain.rgb)
                    << step.name << ": the trailer shows no highlight";
        }
        for (const auto& [name, window] :
             {std::pair<const char*, Engine::Window*>{"console", &Engine::console()},
              {"circuit", circuit},
              {"trailer", trailer}})
            EXPECT_TRUE(showsAsItIs(*window))
                << step.name << ": the " << name << " shows what it no longer is";
    }
    ASSERT_TRUE(DisplaySupport::focus("VestrelEdit"));
    const TFrames typed = framesOf("key a");
    EXPECT_EQ(text(typed), text({1, 0, 0})) << "a key typed into the console";
}

// A click on the circuit's pit with a part of the trailer highlighted, each allocation from the reading of
// the click on failing in turn, until the click fails once it has moved the focus into the pit: the prompt
// and the trailer show where the focus went all the same.
TEST_F(FramesTest, AClickThatRunsOutOfMemoryOnceItMovedTheFocusShowsWhereItWent)
{
    CLI::Interpretor& cli = CLI::interpretor();
    const ScreenSupport::TPicture plain = shown(*trailer);
    const CLI::Folder* objects = cli.lookupFolder("/trailer/objects");
    ASSERT_TRUE(objects && objects->folders.count() > 0);
    const std::string part = std::string("/trailer/objects/") + (*objects->folders.begin())->name.c_str();
    ASSERT_TRUE(xdotool(to(inView(*circuit, 120, 120))));
    settle();
    for (std::uint64_t failing = 1;; ++failing) {
        SCOPED_TRACE("allocation " + std::to_string(failing));
        App::executeLine(("cd " + part).c_str());
        circuit->lastClick = {};
        settle();
        ASSERT_FALSE(shown(*trailer).rgb == plain.rgb) << "the trailer shows no highlight";
        InProcessEditor::said();
        ASSERT_TRUE(xdotool("click 1"));
        ScreenSupport::sync();
        Platform::postMessage(Engine::console().handle, Platform::Message::Quit, 0, 0);
        std::string ended;
        const bool failed = AllocationSweep::failingAtCatching(
            failing, [] { Engine::application().execute(); }, ended,
            AllocationFailure::Counting::SparingLoadedLibraries);
        EXPECT_EQ(ended, "") << "the editor ended";
        settle();
        ASSERT_TRUE(failed) << "the click never failed once it had moved the focus";
        if (trailer->rootFolder->contains(cli.focus))
            continue;
        EXPECT_EQ(Engine::console().prompt, cli.focus->shortPath());
        EXPECT_TRUE(shown(*trailer).rgb == plain.rgb) << "the trailer still shows its highlight";
        const std::vector<std::string> lines = InProcessEditor::said();
        if (std::find(lines.begin(), lines.end(), "'circuit': out of memory; the mouse click was not made") !=
            lines.end())
            break;
    }
}

} // namespace
