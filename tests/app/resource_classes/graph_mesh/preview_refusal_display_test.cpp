// The sample road's preview while the driver has no memory for an object it makes: its texture's name,
// the texture, its mipmaps or its vertex buffer, refused when "Mode/Preview/Plain" is chosen. The refused
// call alone, or every one from it on until the driver accepts again: the preview is drawn without what
// was refused, with one line for each thing left out however many frames, hides and shows come
// meanwhile; the next draw or show once the driver accepts draws it as a run never refused does, from
// the preview made at the choice, whatever the user edited since; the edit shows at the next choice.
#include "app/drawing_editor.h"
#include "app/editor.h"
#include "app/resource_classes/graph_mesh/graph_mesh_class.h"
#include "support/driver_refusal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using AppTesting::InProcessEditor;
using DriverRefusal::Failing;
using DriverRefusal::Kind;

const std::string colourLine = "'road' is drawn without its texture 'GraphTex': out of memory";
const std::string normalLine = "'road' is drawn without its texture 'GraphNrm': out of memory";
const std::string tileLine = "'road' not drawn: out of memory while embedding it into the scenery";

// What makes the preview drawn again once the driver accepts.
enum class Retry
{
    Draw,
    Show
};

struct TRefusedObject
{
    const char* object;
    Kind kind;
    // The call refused, counted over the kind's calls of the choice: the first texture's name, image and
    // mipmaps are its first three.
    std::uint64_t call;
    // The line of the call refused alone, and the lines of every call refused from it on (sorted).
    std::string line;
    std::vector<std::string> lasting;
    // Whether the tile is drawn, without its textures, while they are refused.
    bool tileDrawn;
    Retry retry;
};

const TRefusedObject refusedObjects[] = {
    {"texture name", Kind::Textures, 1, colourLine, {normalLine, colourLine}, true, Retry::Draw},
    {"texture", Kind::Textures, 2, colourLine, {normalLine, colourLine}, true, Retry::Show},
    {"mipmaps", Kind::Textures, 3, colourLine, {normalLine, colourLine}, true, Retry::Draw},
    {"vertex buffer", Kind::Buffers, 1, tileLine, {tileLine}, false, Retry::Show},
};

class PreviewEditor : public InProcessEditor
{
public:
    void open(const std::string& tag)
    {
        prepare(tag);
        start({&App::graphMeshClass()}, 1100);
    }
};

class RoadPreviewRefusal : public AppTesting::DriverRefusalTest<PreviewEditor>
{
protected:
    RoadPreviewRefusal() : DriverRefusalTest("graph_mesh_preview_refusal") {}

    // The sample road loaded as "/load" does, its window drawn, the camera turned onto the tile.
    App::GraphMeshFile* loadRoad()
    {
        App::loadResource((editor.folder / "samples" / "road.gra").c_str());
        auto* road = dynamic_cast<App::GraphMeshFile*>(InProcessEditor::loaded("road"));
        if (!road || !road->created)
            return nullptr;
        road->previewCamera.angles[0] = 30;
        road->previewCamera.angles[1] = 20;
        road->previewCamera.updateRotation();
        EXPECT_TRUE(InProcessEditor::drawFrames(*road));
        InProcessEditor::said();
        return road;
    }
    void unloadRoad()
    {
        App::executeLine("/road/unload");
        InProcessEditor::runLoop();
        InProcessEditor::said();
    }

    // The menu entry chosen as a click chooses it, and frames drawn after it; the lines printed that tell
    // of a lack of memory.
    std::vector<std::string> choose(const char* entry)
    {
        Engine::MenuEntry* chosen = road->findMenuEntry(entry);
        EXPECT_NE(chosen, nullptr) << entry;
        if (chosen)
            Platform::postMessage(road->handle, Platform::Message::Command, chosen->id, 0);
        return drawFrames();
    }
    // The window hidden and shown again from the console, and frames drawn after it; the same lines.
    std::vector<std::string> hideAndShow()
    {
        App::executeLine("/road/hide");
        InProcessEditor::runLoop();
        App::executeLine("/road/show");
        return drawFrames();
    }
    std::vector<std::string> drawFrames()
    {
        EXPECT_TRUE(InProcessEditor::drawFrames(*road));
        std::vector<std::string> lines = InProcessEditor::said();
        std::erase_if(
            lines, [](const std::string& line) { return line.find("out of memory") == std::string::npos; });
        std::sort(lines.begin(), lines.end());
        return lines;
    }

    // The pixels of the picture that are not the window's background (0.95 grey).
    static int drawnPixels(const std::vector<std::uint8_t>& picture)
    {
        int drawn = 0;
        for (std::size_t i = 0; i + 3 < picture.size(); i += 4)
            drawn += std::abs(picture[i] - 242) > 5 || std::abs(picture[i + 1] - 242) > 5 ||
                             std::abs(picture[i + 2] - 242) > 5
                         ? 1
                         : 0;
        return drawn;
    }

    App::GraphMeshFile* road = nullptr;
};

TEST_F(RoadPreviewRefusal, WhatTheDriverRefusesIsLeftOutWithOneLineAndMadeAgainAtTheNextDrawOrShow)
{
    road = loadRoad();
    ASSERT_NE(road, nullptr);
    // The preview with a driver that accepts: what it makes and draws.
    DriverRefusal::arm({Kind::Textures, Kind::Buffers}, 0);
    EXPECT_EQ(choose("Mode/Preview/Plain"), std::vector<std::string>{});
    DriverRefusal::lift();
    ASSERT_GE(DriverRefusal::calls(Kind::Textures), 3u);
    ASSERT_GE(DriverRefusal::calls(Kind::Buffers), 1u);
    const std::vector<std::uint8_t> whole = InProcessEditor::picture(*road);
    const int tile = drawnPixels(whole);
    ASSERT_GT(tile, 2000);

    for (const TRefusedObject& row : refusedObjects) {
        SCOPED_TRACE(std::string("its ") + row.object + " refused");
        {
            SCOPED_TRACE("the call alone");
            DriverRefusal::arm(row.kind, row.call, Failing::One);
            EXPECT_EQ(choose("Mode/Preview/Plain"), std::vector<std::string>{row.line});
            EXPECT_EQ(DriverRefusal::refused(row.kind), 1u);
            DriverRefusal::lift();
            EXPECT_TRUE(InProcessEditor::picture(*road) == whole)
                << "the next draw does not draw the preview as a run never refused does";
        }

        SCOPED_TRACE("every call from it on");
        DriverRefusal::arm(row.kind, row.call, Failing::FromThenOn);
        EXPECT_EQ(choose("Mode/Preview/Plain"), row.lasting);
        // Later frames, a hide and a show while the driver still refuses say nothing new.
        EXPECT_EQ(drawFrames(), std::vector<std::string>{});
        EXPECT_EQ(hideAndShow(), std::vector<std::string>{});
        ASSERT_EQ(InProcessEditor::loaded("road"), road) << "the road was unloaded";
        const std::vector<std::uint8_t> refused = InProcessEditor::picture(*road);
        EXPECT_FALSE(refused == whole);
        if (row.tileDrawn) {
            EXPECT_GT(drawnPixels(refused), tile * 9 / 10) << "the tile is not drawn without its textures";
        } else {
            EXPECT_EQ(drawnPixels(refused), 0) << "the tile is drawn half embedded";
        }
        // The user's edit: the preview shows it only once an entry is chosen again.
        EXPECT_EQ(choose("File/Clear"), std::vector<std::string>{});
        DriverRefusal::lift();

        EXPECT_EQ(row.retry == Retry::Show ? hideAndShow() : drawFrames(), std::vector<std::string>{});
        EXPECT_TRUE(InProcessEditor::picture(*road) == whole)
            << "the preview made again is not the one of the choice as a run never refused draws it";
        EXPECT_EQ(choose("Mode/Preview/Plain"), std::vector<std::string>{});
        EXPECT_FALSE(InProcessEditor::picture(*road) == whole) << "the edit does not show at the next choice";

        unloadRoad();
        road = loadRoad();
        ASSERT_NE(road, nullptr);
    }
}

} // namespace
