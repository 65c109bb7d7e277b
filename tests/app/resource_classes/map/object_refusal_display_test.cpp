// The sample circuit while the driver has no memory for display lists, shaders and programs, or frame and
// render buffers: the call numbered N of a kind refused alone, or every one from it on until the driver
// accepts again. Loaded and drawn, or edited by the user (a lamp's colour) and two road nodes joined by a
// "connect" that imports a tile. The editor goes on: what was refused (the window's text, the grid, an
// import's preview icon, the frame a program was refused in) is left out with at most one line or message
// box however many frames the map draws meanwhile and however often an edit tries again; the map saves
// what it holds, and the next edit once the driver accepts draws it as a run never refused does.
#include "app/resource_classes/map/drawing_editor.h"
#include "support/driver_refusal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace {

using AppTesting::InProcessEditor;
using DriverRefusal::Failing;
using DriverRefusal::Kind;

// The user's edit before the connect, not saved.
const char* const lampColour = "/circuit/env/lights/lamp/color = 0.5,0.5,0.5";
// A tile of a file not imported yet, between the road's first two nodes.
const char* const connect = "/circuit/xtracks/road/connect node0 node1 samples/trailer.cgs";
// The user's edit after the load, made again after a refusal: it tries again what memory ran short for.
const char* const edit = "/circuit/info/artist = tester";

// What a refusal may tell, once each: the lines and the message box.
const std::string refusalLines[] = {"'circuit' drawn without its text: out of memory",
                                    "'circuit' drawn without its grid: out of memory",
                                    "'circuit' not drawn: out of memory"};
const std::string refusalBox = "Frame buffer construction failed: OpenGL reports: \"Out Of Memory\"";

// A refusal of the table: the kinds armed, counted together, and the call refused first.
struct TRefusal
{
    const char* name;
    std::initializer_list<Kind> kinds;
    std::uint64_t first;
    Failing mode;
};

class CircuitObjectRefusal : public AppTesting::DriverRefusalTest<AppTesting::DrawingMapEditor>
{
protected:
    CircuitObjectRefusal() : DriverRefusalTest("map_object_refusal") {}
    void SetUp() override
    {
        DriverRefusalTest::SetUp();
        Platform::takeMessageBoxRecords();
        // The connect joins two of the road's nodes.
        editor.leaveOutRoadConnections();
    }

    // The line made as the console makes it, and frames after it; the lines printed.
    std::vector<std::string> run(const char* line) const
    {
        App::executeLine(line);
        InProcessEditor::drawFrames(*circuit);
        return InProcessEditor::said();
    }
    // The circuit loaded as "/load" does, edited by the user and drawn; the lines printed.
    std::vector<std::string> load()
    {
        App::loadResource((editor.folder / "samples" / "circuit.map").c_str());
        circuit = dynamic_cast<App::MapFile*>(InProcessEditor::loaded("circuit"));
        if (!circuit || !circuit->created) {
            ADD_FAILURE() << "the circuit did not load";
            return {};
        }
        App::executeLine(edit);
        InProcessEditor::drawFrames(*circuit);
        return InProcessEditor::said();
    }
    void unload()
    {
        App::executeLine("/circuit/unload");
        InProcessEditor::runLoop();
        InProcessEditor::said();
        ASSERT_EQ(InProcessEditor::loaded("circuit"), nullptr);
        circuit = nullptr;
    }

    // What a step makes with a driver that accepts: its lines, the map's save, the lines of an edit after
    // it and the picture after that.
    struct TAccepted
    {
        std::vector<std::string> lines;
        std::string saved;
        std::vector<std::string> edited;
        std::vector<std::uint8_t> whole;
    };
    // The step's lines taken, the rest of it made; the circuit goes.
    TAccepted accepted(std::vector<std::string> lines)
    {
        TAccepted made{std::move(lines), editor.saveCircuit(), {}, {}};
        made.edited = run(edit);
        made.whole = InProcessEditor::picture(*circuit);
        EXPECT_TRUE(Platform::takeMessageBoxRecords().empty());
        unload();
        return made;
    }

    // The step made under the refusal, with its lines: what it told, once each, beside what the accepted
    // step printed; the map saved while the refusals last and an edit that tells nothing new; once the
    // driver accepts, the next edit draws the map as the accepted step left it. The circuit goes.
    void expectLackOfMemory(const TRefusal& refusal, std::vector<std::string> lines,
                            const TAccepted& accepted)
    {
        ASSERT_EQ(InProcessEditor::loaded("circuit"), circuit) << "the circuit was unloaded";
        EXPECT_GT(DriverRefusal::refused(), 0u);
        std::vector<std::string> told;
        std::erase_if(lines, [&](const std::string& line) {
            if (std::find(std::begin(refusalLines), std::end(refusalLines), line) == std::end(refusalLines))
                return false;
            told.push_back(line);
            return true;
        });
        std::vector<std::string> boxes;
        for (const Platform::TMessageBoxRecord& box : Platform::takeMessageBoxRecords())
            boxes.push_back(box.text);
        EXPECT_FALSE(told.empty() && boxes.empty()) << "refused without a word";
        std::vector<std::string> distinct = told;
        std::sort(distinct.begin(), distinct.end());
        EXPECT_EQ(std::unique(distinct.begin(), distinct.end()), distinct.end())
            << testing::PrintToString(told);
        EXPECT_TRUE(boxes.empty() || boxes == std::vector<std::string>{refusalBox})
            << testing::PrintToString(boxes);
        EXPECT_EQ(lines, accepted.lines);
        if (refusal.mode == Failing::FromThenOn) {
            EXPECT_EQ(run(edit), accepted.edited);
            EXPECT_TRUE(Platform::takeMessageBoxRecords().empty());
        }
        EXPECT_TRUE(editor.saveCircuit() == accepted.saved) << "the circuit saved while refused differs";
        DriverRefusal::lift();

        EXPECT_EQ(run(edit), accepted.edited);
        EXPECT_FALSE(circuit->needsRedraw);
        EXPECT_TRUE(InProcessEditor::picture(*circuit) == accepted.whole)
            << "the circuit is not drawn as a run never refused draws it";
        EXPECT_TRUE(editor.saveCircuit() == accepted.saved) << "the circuit saved after the refusal differs";
        unload();
    }

    App::MapFile* circuit = nullptr;
};

TEST_F(CircuitObjectRefusal, ALoadRefusedIsDrawnWithoutWhatWasRefusedUntilItIsMadeAgain)
{
    // The calls of a second load, where the views' lists are made: the window's font (225 calls: the
    // names, then the blank's list first), the grid (226, 227), the font built again; the programs'
    // shaders (created, compiled) and programs (created, linked); each import's preview, a frame buffer
    // with a depth renderbuffer (named, stored).
    const TRefusal refusals[] = {
        {"every one of them",
         {Kind::Lists, Kind::Shaders, Kind::Programs, Kind::Framebuffers, Kind::Renderbuffers},
         1,
         Failing::FromThenOn},
        {"the font's blank", {Kind::Lists}, 2, Failing::One},
        {"the grid's end", {Kind::Lists}, 227, Failing::One},
        {"a preview's depth renderbuffer", {Kind::Renderbuffers}, 1, Failing::One},
        {"a preview's depth storage", {Kind::Renderbuffers}, 2, Failing::FromThenOn},
        {"a program's link", {Kind::Programs}, 2, Failing::FromThenOn},
    };
    // Loaded with a driver that accepts, after a first load that made the views' lists.
    load();
    unload();
    const TAccepted loaded = accepted(load());

    for (const TRefusal& refusal : refusals) {
        SCOPED_TRACE(std::string(refusal.name) + " refused" +
                     (refusal.mode == Failing::One ? "" : " from then on"));
        DriverRefusal::arm(refusal.kinds, refusal.first, refusal.mode);
        std::vector<std::string> lines = load();
        ASSERT_NE(circuit, nullptr);
        expectLackOfMemory(refusal, lines, loaded);
    }
}

TEST_F(CircuitObjectRefusal, AConnectRefusedKeepsTheUsersEditsAndIsDrawnOnceMadeAgain)
{
    // The connect's calls: the tile's shaders (created, compiled) and its program (created, linked).
    const TRefusal refusals[] = {
        {"the tile's shader's compile", {Kind::Shaders}, 2, Failing::One},
        {"the tile's program", {Kind::Programs}, 1, Failing::FromThenOn},
    };
    // With a driver that accepts.
    load();
    run(lampColour);
    const TAccepted connected = accepted(run(connect));

    for (const TRefusal& refusal : refusals) {
        SCOPED_TRACE(std::string(refusal.name) + " refused" +
                     (refusal.mode == Failing::One ? "" : " from then on"));
        load();
        ASSERT_NE(circuit, nullptr);
        run(lampColour);
        DriverRefusal::arm(refusal.kinds, refusal.first, refusal.mode);
        std::vector<std::string> lines = run(connect);
        expectLackOfMemory(refusal, lines, connected);
    }
}

} // namespace
