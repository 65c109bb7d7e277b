// The trailer while the driver has no memory for its buffers: the call numbered N (a buffer's name or its
// upload) refused alone, or every one from it on until the driver accepts again. Loaded, edited by the user
// and drawn, then a material value set that embeds it again, for every such call that change makes: the
// editor goes on with the trailer left out of the picture and one line, however many frames it draws
// meanwhile and however often a change tries again; the trailer saves what it holds; the next change once the
// driver accepts draws it as a run never refused does. Loaded beside the user's edited buggy: the trailer's
// load fails as a load without memory does, with its one line, as does an OBJ file's import, and the buggy
// stays as the user left it.
#include "support/driver_refusal.h"
#include "trailer_refusal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using AppTesting::DrawingEditor;
using DriverRefusal::Failing;

class TrailerBufferRefusal : public AppTesting::TrailerRefusal
{
protected:
    TrailerBufferRefusal() : TrailerRefusal("buffer_refusal", Frames::Drawn) {}
};

TEST_F(TrailerBufferRefusal, AChangeRefusedLeavesItOutWithOneLineUntilTheDriverAccepts)
{
    trailer = editor.loadEditedTrailer(AppTesting::trailerUserEdits);
    ASSERT_NE(trailer, nullptr);
    // The change with a driver that accepts: what it asks of the buffers, prints, draws and saves.
    DriverRefusal::arm(DriverRefusal::Kind::Buffers, 0);
    const std::vector<std::string> accepted = changeAndDraw();
    const std::uint64_t uploads = DriverRefusal::lift();
    ASSERT_GE(uploads, 4u);
    const std::vector<std::uint8_t> whole = DrawingEditor::picture(*trailer);
    const std::string saved = save("trailer");
    std::vector<std::string> refused = {
        "'trailer' not drawn: out of memory while embedding it into the scenery"};
    refused.insert(refused.end(), accepted.begin(), accepted.end());

    for (const Failing mode : {Failing::One, Failing::FromThenOn})
        for (std::uint64_t first = 1; first <= uploads; ++first) {
            SCOPED_TRACE("call " + std::to_string(first) + " of " + std::to_string(uploads) +
                         (mode == Failing::One ? " refused" : " and every one after it refused"));
            DriverRefusal::arm(DriverRefusal::Kind::Buffers, first, mode);
            EXPECT_EQ(changeAndDraw(), refused);
            EXPECT_GT(DriverRefusal::refused(DriverRefusal::Kind::Buffers), 0u);
            ASSERT_EQ(DrawingEditor::loaded("trailer"), trailer) << "the trailer was unloaded";
            EXPECT_TRUE(trailer->scenery.structures.empty()) << "the trailer is drawn half embedded";
            EXPECT_FALSE(DrawingEditor::picture(*trailer) == whole);
            if (mode == Failing::FromThenOn) {
                // A change that runs short again says nothing new.
                EXPECT_EQ(changeAndDraw(), accepted);
            }
            EXPECT_TRUE(save("trailer") == saved) << "the trailer saved while refused differs";
            DriverRefusal::lift();

            EXPECT_EQ(changeAndDraw(), accepted);
            EXPECT_FALSE(trailer->scenery.structures.empty());
            EXPECT_TRUE(DrawingEditor::picture(*trailer) == whole)
                << "the trailer is not drawn as a run never refused draws it";
            EXPECT_TRUE(save("trailer") == saved) << "the trailer saved after the refusal differs";
        }
}

TEST_F(TrailerBufferRefusal, ALoadRefusedFailsWithItsLineAndTheEditorGoesOn)
{
    ASSERT_NO_FATAL_FAILURE(loadEditedBuggy());
    // The files loaded, each as "/load" makes it: a CGS file, and an OBJ file imported (named apart from
    // the buggy beside it).
    const struct
    {
        const char* name;
        std::string file;
    } loads[] = {
        {"the trailer", (editor.folder / "trailer.cgs").string()},
        {"an OBJ import", "samples/buggy.obj"},
    };
    for (const auto& load : loads) {
        SCOPED_TRACE(load.name);
        const std::filesystem::path path = load.file;
        const std::string document = App::uniqueResourceName(path.stem().c_str()).c_str();
        // The load with a driver that accepts: what it asks of the buffers and draws.
        DriverRefusal::arm(DriverRefusal::Kind::Buffers, 0);
        App::loadResource(load.file.c_str());
        const std::uint64_t calls = DriverRefusal::lift();
        App::CGSFile* loaded = DrawingEditor::loaded(document.c_str());
        ASSERT_NE(loaded, nullptr);
        ASSERT_GE(calls, 3u);
        DrawingEditor::runLoop();
        const std::vector<std::uint8_t> whole = DrawingEditor::picture(*loaded);
        App::executeLine(("/" + document + "/unload").c_str());
        DrawingEditor::runLoop();
        DrawingEditor::said();

        // The refused load, and frames of the buggy after it: the first buffer's name refused, and a later
        // call.
        for (const Failing mode : {Failing::One, Failing::FromThenOn})
            for (const std::uint64_t first : {std::uint64_t(1), std::uint64_t(3)}) {
                SCOPED_TRACE("call " + std::to_string(first) + " of " + std::to_string(calls) +
                             (mode == Failing::One ? " refused" : " and every one after it refused"));
                DriverRefusal::arm(DriverRefusal::Kind::Buffers, first, mode);
                App::loadResource(load.file.c_str());
                EXPECT_TRUE(DrawingEditor::drawFrames(*buggy));
                DriverRefusal::lift();
                const std::vector<std::string> lines = DrawingEditor::said();
                EXPECT_EQ(DrawingEditor::loaded(document.c_str()), nullptr);
                EXPECT_EQ(std::count(lines.begin(), lines.end(),
                                     "'" + document +
                                         "' unloaded: out of memory while embedding it into the scenery"),
                          1)
                    << testing::PrintToString(lines);
                for (const std::string& line : lines)
                    EXPECT_EQ(line.find("'buggy'"), std::string::npos) << line;
                EXPECT_TRUE(DrawingEditor::picture(*buggy) == buggyDrawn)
                    << "the buggy is not drawn as before";
                EXPECT_TRUE(save("buggy") == buggySaved) << "the buggy lost the user's edit";
            }
        App::loadResource(load.file.c_str());
        loaded = DrawingEditor::loaded(document.c_str());
        ASSERT_NE(loaded, nullptr);
        EXPECT_TRUE(DrawingEditor::drawFrames(*loaded));
        EXPECT_TRUE(DrawingEditor::picture(*loaded) == whole) << "loaded again, it is not drawn whole";
        App::executeLine(("/" + document + "/unload").c_str());
        DrawingEditor::runLoop();
        DrawingEditor::said();
    }
}

} // namespace
