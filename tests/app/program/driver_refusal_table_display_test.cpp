// The editor while the driver has no memory for one kind of GL object, in one table over every kind and
// every place a user meets it: the start-up, the trailer's load and an edit of it, the circuit's load and a
// connect in it, each beside the other document with the user's unsaved edits. For each kind the place
// calls, its first call, a middle one and its last are refused alone, and its first with every later one
// until the driver accepts again; where a load draws the first view, every list call as well with the
// lists the views and markers share made anew, as by the first view of a session. In each run the editor goes
// on with at most one line for each object refused, however many frames and changes come while the refusals
// last, and none where the picture lost nothing; every document keeps the user's edits and saves as a run
// never refused saves; once the driver accepts, the picture after the next show or change is the one a run
// never refused draws.
#include "app/drawing_editor.h"
#include "app/editor.h"
#include "app/resource_classes/cgs/cgs_class.h"
#include "app/resource_classes/cgs/cgs_file.h"
#include "app/resource_classes/cgs/drawing_editor.h"
#include "app/resource_classes/map/map_class.h"
#include "support/driver_refusal.h"
#include "support/temporary_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using AppTesting::InProcessEditor;
using DriverRefusal::Failing;
using DriverRefusal::Kind;
using Lines = std::vector<std::string>;
using Picture = std::vector<std::uint8_t>;
// By document name.
using Saves = std::map<std::string, std::string>;
using Pictures = std::map<std::string, Picture>;

// The user's edits, never saved, of the document open beside the one a place makes.
const char* const lampColour = "/circuit/env/lights/lamp/color = 0.5,0.5,0.5";
const char* const topSpeed = "/trailer/classdef/top_speed = 30";
const char* const trailerShininess = "/trailer/materials/planks/shininess = 7";
// The trailer's edit after the value: a texture replaced, which embeds the trailer again (by the same
// picture each time).
const char* const replaceTexture = "/trailer/materials/planks/layer0/replaceTexture samples/buggy_paint.png";
// A tile of a file not imported yet, between the road's first two nodes.
const char* const connect = "/circuit/xtracks/road/connect node0 node1 samples/trailer.cgs";
// The changes that follow a place, each drawing its document again (the trailer's embeds it anew).
const char* const trailerChange = "/trailer/materials/planks/shininess = 9";
const char* const circuitChange = "/circuit/info/artist = tester";

// Whether the lists every view and the markers share, made by the first view of a session and kept since,
// are made anew by a run.
enum class SharedLists
{
    Kept,
    MadeAnew
};

// A run of the table: the kind refused, from which of its calls, alone or from then on; first 0 refuses
// none and counts the calls.
struct TRow
{
    Kind kind;
    std::uint64_t first;
    Failing mode;
    SharedLists sharedLists = SharedLists::Kept;
};

std::string text(const TRow& row, std::uint64_t calls)
{
    return std::string(DriverRefusal::name(row.kind)) + ": call " + std::to_string(row.first) + " of " +
           std::to_string(calls) +
           (row.mode == Failing::One ? " refused alone" : " and every later one refused") +
           (row.sharedLists == SharedLists::MadeAnew ? ", the shared lists made anew" : "");
}

// The line with each of its figures (times among them) as '#'.
std::string withoutFigures(const std::string& line)
{
    const auto isDigit = [](char character) { return std::isdigit(static_cast<unsigned char>(character)); };
    std::string shown;
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (!isDigit(line[i])) {
            shown += line[i];
            continue;
        }
        while (i + 1 < line.size() && (isDigit(line[i + 1]) || line[i + 1] == '.'))
            ++i;
        shown += '#';
    }
    return shown;
}

// The lines printed since the last call, read from their copy on standard output, which a run captures
// (the console wraps what is wider than it into rows of its own; standard error is left alone, so that
// what ends the editor shows), and the message boxes shown. The console's rows go.
Lines said()
{
    InProcessEditor::said();
    const std::string printed = testing::internal::GetCapturedStdout();
    testing::internal::CaptureStdout();
    Lines lines;
    for (std::size_t begin = 0, end; (end = printed.find('\n', begin)) != std::string::npos;
         begin = end + 1) {
        const std::string line = printed.substr(begin, end - begin);
        // Mesa's, not the editor's.
        if (line != "No supported VRAM info available!")
            lines.push_back(withoutFigures(line));
    }
    for (const Platform::TMessageBoxRecord& box : Platform::takeMessageBoxRecords())
        lines.push_back("A message box: " + box.text);
    return lines;
}

// The lines of the first that the second lacks, each as often as it lacks it.
Lines beyond(Lines lines, Lines accepted)
{
    std::sort(lines.begin(), lines.end());
    std::sort(accepted.begin(), accepted.end());
    Lines extra;
    std::set_difference(lines.begin(), lines.end(), accepted.begin(), accepted.end(),
                        std::back_inserter(extra));
    return extra;
}

bool distinct(Lines lines)
{
    std::sort(lines.begin(), lines.end());
    return std::adjacent_find(lines.begin(), lines.end()) == lines.end();
}

// A change after a place, and what the failures call it.
struct TChange
{
    const char* name;
    std::function<void()> make;
};

// A place of the table.
struct TScenario
{
    // Makes the step and its frames, then calls the rest of the run while what the step made stands.
    std::function<void(const std::function<void()>& rest)> step;
    // The document the step loads, which a load without memory may leave unloaded; null when the step
    // loads none.
    const char* loaded = nullptr;
    // The changes after the step, each followed by a look at what the windows draw.
    std::vector<TChange> changes;
    // Back to what stood before the step.
    std::function<void()> undo = [] {};
    // The windows looked at: the documents', or the console's.
    std::vector<std::string> pictured = {"trailer", "circuit"};
    // What the editor makes that its pictures do not show, in words.
    std::function<std::string()> held = [] { return std::string(); };
    // Whether the step draws a document's view, which makes the shared lists where they are not made.
    bool drawsView = false;
};

// What a run left.
struct TRun
{
    std::map<Kind, std::uint64_t> calls;
    std::uint64_t refused = 0;
    // The step's lines, what the windows drew after it and the saves then; whether the step's load failed.
    Lines lines;
    Pictures drawnRefused;
    Saves savedRefused;
    bool unloaded = false;
    // For a run of refusals, the lines of frames and of the changes made while the driver still refuses.
    Lines framesRefused;
    std::vector<Lines> changesRefused;
    // Once the driver accepts: the lines and pictures after each change, what the editor holds, the saves.
    std::vector<Lines> changes;
    std::vector<Pictures> drawn;
    std::string held;
    Saves saved;
};

class DriverRefusalTable : public testing::Test
{
protected:
    void SetUp() override
    {
        namespace fs = std::filesystem;
        editor.prepare("refusal_table");
        const fs::path data = VESTREL_DATA;
        fs::copy_file(data / "archive.mta", editor.folder / "archive.mta");
        fs::copy_file(data / "config.cfg", editor.folder / "config.cfg");
        cgs = AppTesting::vehicleClass(editor);
        // The connect joins two of the road's nodes.
        editor.leaveOutRoadConnections();
    }
    void TearDown() override
    {
        DriverRefusal::lift();
        editor.close();
        cgs.reset();
    }

    // The console and the two document classes, as the in-process tests open them, and the archive of
    // the views' icons.
    void open()
    {
        editor.start({cgs.get(), &App::mapClass()}, 1100);
        App::mapSettings() = App::TMapSettings();
        ASSERT_TRUE(App::textureArchive().open("archive.mta"));
    }

    // The document's window, or the console's; null when it has none.
    static Engine::Window* window(const std::string& name)
    {
        if (name == "console")
            return Engine::console().created ? &Engine::console() : nullptr;
        auto* shown = dynamic_cast<Engine::Window*>(InProcessEditor::loaded(name.c_str()));
        return shown && shown->created ? shown : nullptr;
    }
    static bool isLoaded(const std::string& document) { return InProcessEditor::loaded(document.c_str()); }

    // Frames of each window as the window system asks for them; a document unloaded meanwhile (its load
    // found no memory) draws no more.
    static void drawFrames(const std::vector<std::string>& windows)
    {
        for (const std::string& name : windows)
            for (int frame = 0; frame < 3; ++frame) {
                Engine::Window* shown = window(name);
                if (!shown)
                    break;
                Platform::postMessage(shown->handle, Platform::Message::Paint, 0, 0);
                InProcessEditor::runLoop();
            }
    }
    // The file loaded as "/load" does, the user's edits made and the document's frames drawn; its window.
    static Engine::Window* load(const std::string& document, const char* file,
                                std::initializer_list<const char*> edits = {})
    {
        InProcessEditor::loadEdited<Engine::Window>(file, document.c_str(), edits);
        drawFrames({document});
        return window(document);
    }
    static void unload(const std::string& document)
    {
        App::executeLine(("/" + document + "/unload").c_str());
        InProcessEditor::runLoop();
    }
    // The line made as the console makes it, and frames after it of the document it names ("/<name>/...").
    static void run(const std::string& line)
    {
        App::executeLine(line.c_str());
        drawFrames({line.substr(1, line.find('/', 1) - 1)});
    }

    // Each open document's file as "saveAs" writes it under a name no save took before.
    Saves saves()
    {
        Saves saved;
        for (const auto& [document, extension] : {std::pair{"trailer", ".cgs"}, std::pair{"circuit", ".map"}})
            if (isLoaded(document)) {
                const std::string name =
                    std::string(document) + "_" + std::to_string(++saveCount) + extension;
                App::executeLine(("/" + std::string(document) + "/saveAs " + name).c_str());
                saved[document] = TemporaryFolder::readFile((editor.folder / name).string());
            }
        said();
        return saved;
    }
    // What each window draws now. While the driver may refuse, a window is drawn first: none for one whose
    // draw is dropped for lack of memory (the picture's own render would not drop it).
    static Pictures pictures(const TScenario& scenario, bool refusing)
    {
        Pictures drawn;
        for (const std::string& name : scenario.pictured)
            if (Engine::Window* shown = window(name)) {
                if (refusing) {
                    shown->draw();
                    if (shown->needsRedraw) {
                        drawn[name] = {};
                        continue;
                    }
                }
                drawn[name] = InProcessEditor::picture(*shown);
            }
        return drawn;
    }

    // The place made under the row's refusal, then the changes once the driver accepts, and undone.
    TRun run(const TScenario& scenario, const TRow& row)
    {
        TRun made;
        // Ended however the run ends, so that an error that escapes the editor shows.
        struct Capture
        {
            Capture() { testing::internal::CaptureStdout(); }
            ~Capture() { testing::internal::GetCapturedStdout(); }
        } capture;
        if (row.sharedLists == SharedLists::MadeAnew)
            AppTesting::forgetSharedLists();
        DriverRefusal::arm(row.kind, row.first, row.mode);
        scenario.step([&] {
            for (const Kind kind : DriverRefusal::everyKind)
                made.calls[kind] = DriverRefusal::calls(kind);
            made.unloaded = scenario.loaded && !isLoaded(scenario.loaded);
            made.drawnRefused = pictures(scenario, true);
            made.lines = said();
            made.savedRefused = saves();
            if (row.first != 0 && row.mode == Failing::FromThenOn && !made.unloaded) {
                drawFrames(scenario.pictured);
                made.framesRefused = said();
                for (const TChange& change : scenario.changes) {
                    change.make();
                    made.changesRefused.push_back(said());
                }
            }
            made.refused = DriverRefusal::refused();
            DriverRefusal::lift();
            // A load that failed is made again, as a user would.
            if (made.unloaded) {
                scenario.step([] {});
                said();
            }
            for (const TChange& change : scenario.changes) {
                change.make();
                made.changes.push_back(said());
                made.drawn.push_back(pictures(scenario, false));
            }
            made.held = scenario.held();
            made.saved = saves();
        });
        scenario.undo();
        said();
        return made;
    }

    // The place made twice without a refusal (the first makes what lasts: the views' lists, the shared
    // sprites), the second counting the calls of each kind, then each row for each kind it calls, and where
    // it draws a view, every list call refused with the shared lists made anew.
    void sweep(const TScenario& scenario)
    {
        testing::internal::CaptureStdout();
        scenario.step([] {});
        scenario.undo();
        testing::internal::GetCapturedStdout();
        const TRun accepted = run(scenario, {Kind::Textures, 0, Failing::One});
        for (const Kind kind : DriverRefusal::everyKind) {
            const std::uint64_t calls = accepted.calls.at(kind);
            if (calls == 0)
                continue;
            std::vector<TRow> rows;
            for (const std::uint64_t first : {std::uint64_t(1), (calls + 1) / 2, calls})
                if (std::none_of(rows.begin(), rows.end(),
                                 [&](const TRow& row) { return row.first == first; }))
                    rows.push_back({kind, first, Failing::One});
            rows.push_back({kind, 1, Failing::FromThenOn});
            for (const TRow& row : rows) {
                SCOPED_TRACE(text(row, calls));
                expectLackOfMemory(scenario, run(scenario, row), accepted);
            }
        }
        if (scenario.drawsView) {
            const TRow row{Kind::Lists, 1, Failing::FromThenOn, SharedLists::MadeAnew};
            SCOPED_TRACE(text(row, accepted.calls.at(Kind::Lists)));
            expectLackOfMemory(scenario, run(scenario, row), accepted);
        }
    }

    static void expectLackOfMemory(const TScenario& scenario, const TRun& refused, const TRun& accepted)
    {
        EXPECT_GT(refused.refused, 0u) << "nothing was refused";
        // What the run told beside what a run never refused prints: the step's lines and those of the
        // changes once the driver accepts. A document left out is embedded anew by its next show, which
        // says so as a load does.
        Lines lines = refused.lines, acceptedLines = accepted.lines;
        for (std::size_t i = 0; i < scenario.changes.size(); ++i) {
            lines.insert(lines.end(), refused.changes[i].begin(), refused.changes[i].end());
            acceptedLines.insert(acceptedLines.end(), accepted.changes[i].begin(), accepted.changes[i].end());
        }
        Lines told = beyond(lines, acceptedLines);
        std::erase_if(told, [](const std::string& line) {
            return line == "Time needed to extract dimensions: #" ||
                   line == "Data embedded into scenery in # seconds";
        });
        // At most one line for each refusal, none twice; none at all only when the picture lost nothing.
        EXPECT_TRUE(distinct(told)) << testing::PrintToString(told);
        EXPECT_LE(told.size(), refused.refused) << testing::PrintToString(told);
        EXPECT_FALSE(told.empty() && (refused.unloaded || refused.drawnRefused != accepted.drawnRefused))
            << "drawn without what was refused, and not a word";
        if (refused.unloaded) {
            EXPECT_EQ(told.size(), 1u) << "a load refused says so once: " << testing::PrintToString(told);
        } else {
            for (std::size_t i = 0; i < refused.changesRefused.size(); ++i)
                EXPECT_EQ(beyond(refused.changesRefused[i], accepted.changes[i]), Lines())
                    << scenario.changes[i].name << " told again while refused";
        }
        EXPECT_EQ(refused.framesRefused, Lines()) << "frames while refused told again";
        Saves kept = accepted.savedRefused;
        if (refused.unloaded)
            kept.erase(scenario.loaded);
        expectSaves(refused.savedRefused, kept, "while refused");
        expectSaves(refused.saved, accepted.saved, "once the driver accepts");
        for (std::size_t i = 0; i < scenario.changes.size(); ++i)
            for (const auto& [name, picture] : accepted.drawn[i]) {
                const auto drawn = refused.drawn[i].find(name);
                EXPECT_TRUE(drawn != refused.drawn[i].end() && drawn->second == picture)
                    << "'" << name << "' after " << scenario.changes[i].name
                    << " is not drawn as a run never refused draws it";
            }
        EXPECT_EQ(refused.held, accepted.held) << "once the driver accepts";
    }
    static void expectSaves(const Saves& saved, const Saves& accepted, const char* when)
    {
        for (const auto& [document, file] : accepted) {
            const auto found = saved.find(document);
            EXPECT_TRUE(found != saved.end() && found->second == file)
                << "'" << document << "' saved " << when << " is not what a run never refused saves";
        }
    }

    InProcessEditor editor;
    std::unique_ptr<App::CGSClass> cgs;
    unsigned saveCount = 0;
};

TEST_F(DriverRefusalTable, TrailerLoad)
{
    open();
    ASSERT_NE(load("circuit", "samples/circuit.map", {lampColour}), nullptr);
    TScenario scenario;
    scenario.step = [](const std::function<void()>& rest) {
        load("trailer", "samples/trailer.cgs");
        rest();
    };
    scenario.loaded = "trailer";
    scenario.changes = {{"a change", [] { run(trailerChange); }}};
    scenario.undo = [] { unload("trailer"); };
    scenario.drawsView = true;
    sweep(scenario);
}

TEST_F(DriverRefusalTable, TrailerEdit)
{
    open();
    ASSERT_NE(load("circuit", "samples/circuit.map", {lampColour}), nullptr);
    // The value the change sets after the edit, so that each run starts where the one before ended.
    ASSERT_NE(load("trailer", "samples/trailer.cgs", {trailerChange}), nullptr);
    TScenario scenario;
    scenario.step = [](const std::function<void()>& rest) {
        App::executeLine(topSpeed);
        run(replaceTexture);
        rest();
    };
    scenario.changes = {{"a hide and show",
                         [] {
                             run("/trailer/hide");
                             run("/trailer/show");
                         }},
                        {"a change", [] { run(trailerChange); }}};
    sweep(scenario);
}

TEST_F(DriverRefusalTable, CircuitLoad)
{
    open();
    ASSERT_NE(load("trailer", "samples/trailer.cgs", {topSpeed, trailerShininess}), nullptr);
    TScenario scenario;
    scenario.step = [](const std::function<void()>& rest) {
        // The archive opened anew: the map's icons are made by this load, as by the first.
        ASSERT_TRUE(App::textureArchive().open("archive.mta"));
        load("circuit", "samples/circuit.map");
        rest();
    };
    scenario.loaded = "circuit";
    scenario.changes = {{"a change", [] { run(circuitChange); }}};
    scenario.undo = [] { unload("circuit"); };
    scenario.drawsView = true;
    sweep(scenario);
}

TEST_F(DriverRefusalTable, CircuitConnect)
{
    open();
    ASSERT_NE(load("trailer", "samples/trailer.cgs", {topSpeed, trailerShininess}), nullptr);
    ASSERT_NE(load("circuit", "samples/circuit.map", {lampColour}), nullptr);
    TScenario scenario;
    scenario.step = [](const std::function<void()>& rest) {
        run(connect);
        rest();
    };
    scenario.changes = {{"a change", [] { run(circuitChange); }}};
    // The circuit as the user left it before the connect.
    scenario.undo = [] {
        unload("circuit");
        load("circuit", "samples/circuit.map", {lampColour});
    };
    sweep(scenario);
}

// The editor's own start-up, up to the console's first frames: its background, its font, the icons'
// frame, its row cache.
TEST_F(DriverRefusalTable, StartUp)
{
    TScenario scenario;
    scenario.step = [this](const std::function<void()>& rest) {
        Engine::application().defer([&rest] {
            drawFrames({"console"});
            rest();
            Engine::console().closeCallback(Engine::console());
        });
        EXPECT_EQ(App::runEditor({cgs.get(), &App::mapClass()}, {}), 0);
    };
    scenario.changes = {{"a line printed", [] {
                             App::consolePrint("A line printed once the driver accepts");
                             drawFrames({"console"});
                         }}};
    scenario.pictured = {"console"};
    scenario.held = [] {
        const Engine::ConsoleWindow& console = Engine::console();
        return console.rowSlots().handle != 0 && console.shownRows().handle != 0 ? "the row cache"
                                                                                 : "no row cache";
    };
    sweep(scenario);
}

} // namespace
