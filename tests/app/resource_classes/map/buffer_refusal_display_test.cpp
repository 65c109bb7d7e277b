// The sample circuit, loaded, edited by the user and drawn, and a road node moved, which bends the road
// tile of its two connections again, while the driver has no memory for buffers: the upload numbered N
// refused alone, or every one from it on until the driver accepts again, for every upload the move makes.
// The editor goes on. One refusal costs nothing: the embedding tries again one instance at a time. While
// the refusals last, each import that cannot be embedded is left out of the picture with one line, however
// many frames the map draws meanwhile and however often an edit tries it again. The map saves what it
// holds, and the next edit once the driver accepts draws it as a run never refused does.
#include "app/resource_classes/map/drawing_editor.h"
#include "support/driver_refusal.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace {

using AppTesting::InProcessEditor;
using DriverRefusal::Failing;

// The node's place before the move, and the move.
const char* const placed = "/circuit/xtracks/road/nodes/node1/position = -2,1,10";
const char* const move = "/circuit/xtracks/road/nodes/node1/position = -2,1,11";
// An edit after the move: it tries again what memory ran short for.
const char* const edit = "/circuit/info/artist = tester";

class CircuitBufferRefusal : public AppTesting::DriverRefusalTest<AppTesting::DrawingMapEditor>
{
protected:
    CircuitBufferRefusal() : DriverRefusalTest("map_buffer_refusal") {}
    void SetUp() override
    {
        DriverRefusalTest::SetUp();
        if (HasFatalFailure())
            return;
        circuit = editor.loadCircuit(AppTesting::circuitUserEdits);
        ASSERT_NE(circuit, nullptr);
    }

    std::vector<std::string> run(const char* line) const
    {
        return AppTesting::DrawingMapEditor::run(*circuit, line);
    }
    std::string save() { return editor.saveCircuit(); }

    App::MapFile* circuit = nullptr;
};

// The lines that say an import is left out for lack of memory; the others stay in lines.
std::vector<std::string> takeRefusals(std::vector<std::string>& lines)
{
    const std::string refusal =
        "' in 'circuit' is not drawn: out of memory while embedding it into the scenery";
    std::vector<std::string> refusals;
    std::erase_if(lines, [&](const std::string& line) {
        if (!line.starts_with("Import '") || !line.ends_with(refusal))
            return false;
        refusals.push_back(line);
        return true;
    });
    return refusals;
}

TEST_F(CircuitBufferRefusal, AnImportRefusedIsLeftOutWithOneLineUntilTheDriverAccepts)
{
    // The move with a driver that accepts: what it uploads, prints, draws and saves, and the edit after it.
    run(placed);
    DriverRefusal::arm(DriverRefusal::Kind::Buffers, 0);
    const std::vector<std::string> moved = run(move);
    const std::uint64_t uploads = DriverRefusal::lift();
    ASSERT_GE(uploads, 2u);
    const std::vector<std::uint8_t> whole = InProcessEditor::picture(*circuit);
    const std::string saved = save();
    const std::vector<std::string> edited = run(edit);

    for (const Failing mode : {Failing::One, Failing::FromThenOn})
        for (std::uint64_t first = 1; first <= uploads; ++first) {
            SCOPED_TRACE("upload " + std::to_string(first) + " of " + std::to_string(uploads) +
                         (mode == Failing::One ? " refused" : " and every one after it refused"));
            run(placed);
            DriverRefusal::arm(DriverRefusal::Kind::Buffers, first, mode);
            std::vector<std::string> lines = run(move);
            EXPECT_GT(DriverRefusal::refused(DriverRefusal::Kind::Buffers), 0u);
            ASSERT_EQ(InProcessEditor::loaded("circuit"), circuit) << "the circuit was unloaded";
            const std::vector<std::string> refusals = takeRefusals(lines);
            EXPECT_EQ(lines, moved);
            if (mode == Failing::One) {
                // The embedding tries one instance at a time after a failure it can blame on none: each
                // takes its buffers.
                EXPECT_EQ(refusals, std::vector<std::string>{});
                EXPECT_TRUE(InProcessEditor::picture(*circuit) == whole);
            } else {
                EXPECT_FALSE(refusals.empty());
                EXPECT_EQ(std::set<std::string>(refusals.begin(), refusals.end()).size(), refusals.size())
                    << testing::PrintToString(refusals);
                EXPECT_FALSE(InProcessEditor::picture(*circuit) == whole);
                // An edit tries the imports again, which run short again and say nothing new.
                EXPECT_EQ(run(edit), edited);
            }
            EXPECT_TRUE(save() == saved) << "the circuit saved while refused differs";
            DriverRefusal::lift();

            EXPECT_EQ(run(edit), edited);
            EXPECT_TRUE(circuit->pendingLinks.empty());
            for (const App::MapComponents::Import* item : circuit->imports)
                EXPECT_FALSE(item->withoutMemory) << item->name.c_str();
            EXPECT_TRUE(InProcessEditor::picture(*circuit) == whole)
                << "the circuit is not drawn as a run never refused draws it";
            EXPECT_TRUE(save() == saved) << "the circuit saved after the refusal differs";
        }
}

} // namespace
