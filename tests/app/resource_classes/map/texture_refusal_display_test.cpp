// The sample circuit while the driver has no memory for textures. The light and gravity icons of the
// texture archive, made again after the archive is opened anew: each call of their making refused alone,
// or every one from it on; the road's node and start textures and the icons refused from the circuit's
// load on. The editor goes on and the map keeps what it holds; an icon or a road texture refused is drawn
// without its picture, with one line for a run of refusals however many frames and edits come meanwhile,
// and the next draw once the driver accepts makes it (the icons: the map is drawn as a run never refused
// draws it).
#include "app/editor.h"
#include "app/resource_classes/map/drawing_editor.h"
#include "support/driver_refusal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using AppTesting::InProcessEditor;
using DriverRefusal::Failing;

// An edit that draws the map again.
const char* const edit = "/circuit/info/artist = tester";
const std::string lightLine = "The light icons are drawn without their picture: out of memory";
const std::string gravityLine = "The gravity icons are drawn without their picture: out of memory";
const std::string nodeLine = "Unable to load 'resources/track_node.png': out of memory";
const std::string startLine = "Unable to load 'resources/start.png': out of memory";
const std::string clearLine = "Unable to load 'resources/clear.png' (out of memory)";

class CircuitTextureRefusal : public AppTesting::DriverRefusalTest<AppTesting::DrawingMapEditor>
{
protected:
    CircuitTextureRefusal() : DriverRefusalTest("map_texture_refusal") {}
    void SetUp() override
    {
        DriverRefusalTest::SetUp();
        std::filesystem::copy_file(std::filesystem::path(VESTREL_DATA) / "archive.mta",
                                   editor.folder / "archive.mta");
        ASSERT_TRUE(App::textureArchive().open("archive.mta"));
    }

    // The line made as the console makes it, and frames drawn after it; the lines printed that tell of a
    // texture drawn without.
    std::vector<std::string> run(const char* line) const
    {
        std::vector<std::string> lines = AppTesting::DrawingMapEditor::run(*circuit, line);
        std::erase_if(lines, [](const std::string& said) {
            return said != lightLine && said != gravityLine && said != nodeLine && said != startLine &&
                   said != clearLine;
        });
        return lines;
    }
    std::string save() { return editor.saveCircuit(); }

    App::MapFile* circuit = nullptr;
};

TEST_F(CircuitTextureRefusal, AnIconRefusedIsDrawnWithoutItsPictureWithOneLineUntilTheDriverAccepts)
{
    circuit = editor.loadCircuit(AppTesting::circuitUserEdits);
    ASSERT_NE(circuit, nullptr);
    run(edit);
    const std::vector<std::uint8_t> whole = InProcessEditor::picture(*circuit);
    const std::string saved = save();
    // The icons' making with a driver that accepts.
    ASSERT_TRUE(App::textureArchive().open("archive.mta"));
    DriverRefusal::arm(DriverRefusal::Kind::Textures, 0);
    run(edit);
    const std::uint64_t calls = DriverRefusal::lift();
    ASSERT_GE(calls, 4u);
    EXPECT_TRUE(InProcessEditor::picture(*circuit) == whole);

    for (const Failing mode : {Failing::One, Failing::FromThenOn})
        for (std::uint64_t first = 1; first <= calls; ++first) {
            SCOPED_TRACE("call " + std::to_string(first) + " of " + std::to_string(calls) +
                         (mode == Failing::One ? " refused" : " and every later one refused"));
            ASSERT_TRUE(App::textureArchive().open("archive.mta"));
            DriverRefusal::arm(DriverRefusal::Kind::Textures, first, mode);
            // One line for each icon refused: the light's, and the gravity's as well when its calls are.
            std::vector<std::string> lines = run(edit);
            std::sort(lines.begin(), lines.end());
            const std::vector<std::string> both = {gravityLine, lightLine};
            if (mode == Failing::One || lines.size() == 1) {
                ASSERT_EQ(lines.size(), 1u) << testing::PrintToString(lines);
                EXPECT_TRUE(lines[0] == lightLine || lines[0] == gravityLine) << lines[0];
            } else {
                EXPECT_EQ(lines, both);
            }
            ASSERT_EQ(InProcessEditor::loaded("circuit"), circuit) << "the circuit was unloaded";
            if (mode == Failing::FromThenOn) {
                EXPECT_FALSE(InProcessEditor::picture(*circuit) == whole);
                // An edit that runs short again says nothing new.
                EXPECT_EQ(run(edit), std::vector<std::string>{});
            }
            EXPECT_TRUE(save() == saved) << "the circuit saved while refused differs";
            DriverRefusal::lift();

            EXPECT_EQ(run(edit), std::vector<std::string>{});
            EXPECT_TRUE(InProcessEditor::picture(*circuit) == whole)
                << "the circuit is not drawn as a run never refused draws it";
        }
}

// Everything refused from the circuit's load on: the icons (the clear assignment's among them) and the
// road's textures each say one line, and once the driver accepts the next edit draws them.
TEST_F(CircuitTextureRefusal, TheRoadsTexturesRefusedAreMadeByTheNextDraw)
{
    DriverRefusal::arm(DriverRefusal::Kind::Textures, 1, Failing::FromThenOn);
    App::loadResource((editor.folder / "samples" / "circuit.map").c_str());
    circuit = dynamic_cast<App::MapFile*>(InProcessEditor::loaded("circuit"));
    ASSERT_NE(circuit, nullptr);
    std::vector<std::string> lines = run(edit);
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines, std::vector<std::string>({gravityLine, lightLine, clearLine, startLine, nodeLine}));
    EXPECT_EQ(run(edit), std::vector<std::string>{});
    const std::vector<std::uint8_t> refused = InProcessEditor::picture(*circuit);
    const std::string saved = save();
    DriverRefusal::lift();

    EXPECT_EQ(run(edit), std::vector<std::string>{});
    const std::vector<std::uint8_t> made = InProcessEditor::picture(*circuit);
    EXPECT_FALSE(made == refused);
    EXPECT_TRUE(save() == saved) << "the circuit saved after the refusal differs";
    run(edit);
    EXPECT_TRUE(InProcessEditor::picture(*circuit) == made);
}

} // namespace
