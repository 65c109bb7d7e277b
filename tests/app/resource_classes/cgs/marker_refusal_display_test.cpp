// The trailer with a wheel, a thruster and a mounting the user makes, whose markers need the two sprites and
// the two display lists every geometry window shares, while the driver has no memory for textures or lists: a
// call of their making refused alone, or every one from it on until the driver accepts again. The editor
// goes on and the trailer keeps the user's edits; what needs a refused sprite or list is left out of the
// picture with one line, however many frames and changes come meanwhile; the next draw once the driver
// accepts makes it.
#include "support/driver_refusal.h"
#include "trailer_refusal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace {

using AppTesting::DrawingEditor;
using DriverRefusal::Failing;
using DriverRefusal::Kind;

const char* const mountingLine = "'trailer' is drawn without its mounting markers: out of memory";
const char* const flameLine = "'trailer' is drawn without its thruster flames: out of memory";
const char* const mountingListLine = "'trailer' drawn without its mounting markers: out of memory";
const char* const wheelListLine = "'trailer' drawn without its wheel markers: out of memory";
const char* const boundingBoxLine = "'trailer' drawn without its bounding box: out of memory";

struct TMarkerRefusal
{
    const char* name;
    Kind kind;
    // Of the sprites' calls (the frame's name, image and mipmaps, then the flame's), or the lists' (the
    // views' four, named and ended, then the wheels' cylinder and the mountings' wedge), the first refused.
    std::uint64_t first;
    Failing mode;
    std::vector<std::string> lines;
};

void PrintTo(const TMarkerRefusal& refusal, std::ostream* out)
{
    *out << refusal.name;
}

const TMarkerRefusal refusals[] = {
    {"FramesImage", Kind::Textures, 2, Failing::One, {mountingLine}},
    {"FlamesMipmaps", Kind::Textures, 6, Failing::One, {flameLine}},
    {"EveryTextureCall", Kind::Textures, 1, Failing::FromThenOn, {mountingLine, flameLine}},
    {"WheelsList", Kind::Lists, 9, Failing::One, {wheelListLine}},
    {"EveryListCall",
     Kind::Lists,
     1,
     Failing::FromThenOn,
     {boundingBoxLine, mountingListLine, wheelListLine}},
};

class MarkerRefusal : public AppTesting::TrailerRefusal, public testing::WithParamInterface<TMarkerRefusal>
{
protected:
    MarkerRefusal() : TrailerRefusal("marker_refusal", Frames::Drawn) {}

    static std::vector<std::string> refusalLines(const std::vector<std::string>& lines)
    {
        std::vector<std::string> found;
        std::copy_if(lines.begin(), lines.end(), std::back_inserter(found), [](const std::string& line) {
            return line == mountingLine || line == flameLine || line == mountingListLine ||
                   line == wheelListLine || line == boundingBoxLine;
        });
        return found;
    }
};

TEST_P(MarkerRefusal, WhatNeedsARefusedSpriteOrListIsLeftOutWithOneLineUntilTheDriverAccepts)
{
    const TMarkerRefusal& refusal = GetParam();
    trailer = editor.loadTrailer();
    ASSERT_NE(trailer, nullptr);
    App::executeLine("/trailer/classdef/top_speed = 30");
    // A wheel for the wheels' list to draw, and the bounding box, which the views' handle list draws.
    if (refusal.kind == Kind::Lists) {
        App::executeLine("/trailer/objects/tyre_l/makeWheel left");
        ASSERT_EQ(trailer->wheels.count(), 1u);
        trailer->show_bounding_box = true;
    }
    changeAndDraw();
    // The new parts go above the trailer, where nothing hides them; the sprites are made at their first
    // draw.
    const Math::TBox<float> box = trailer->bounding_box;
    trailer->camera.focus[1] = box.max.y + (box.max.y - box.min.y);
    {
        // Inserted without a draw, which would make the sprites before the driver is armed.
        const Engine::Window::DrawHold hold(*trailer);
        CLI::interpretor().changeFolder("/trailer/objects/body");
        App::refreshFocusDisplay();
        trailer->insertThrusterCall();
        CLI::interpretor().changeFolder("/trailer/objects/body");
        App::refreshFocusDisplay();
        trailer->insertMountingCall();
        trailer->resetView();
        CLI::interpretor().changeFolder("/");
    }
    // The lists, made by the trailer's first draw, gone as before the first view of a session.
    AppTesting::forgetSharedLists();
    DriverRefusal::arm(refusal.kind, refusal.first, refusal.mode);
    EXPECT_EQ(refusalLines(drawFrames()), refusal.lines);
    ASSERT_EQ(DrawingEditor::loaded("trailer"), trailer) << "the trailer was unloaded";
    EXPECT_EQ(trailer->thrusters.count(), 1u);
    EXPECT_EQ(trailer->mountings.count(), 1u);
    const std::vector<std::uint8_t> refused = DrawingEditor::picture(*trailer);
    if (refusal.mode == Failing::FromThenOn) {
        // Frames that run short again draw the same and say nothing new, nor does a change (which
        // leaves out the trailer's own textures as well, with their own lines).
        EXPECT_EQ(refusalLines(drawFrames()), std::vector<std::string>{});
        EXPECT_TRUE(DrawingEditor::picture(*trailer) == refused);
        EXPECT_EQ(refusalLines(changeAndDraw()), std::vector<std::string>{});
    }
    EXPECT_GT(DriverRefusal::refused(), 0u);
    const std::string saved = save("trailer");
    DriverRefusal::lift();

    EXPECT_EQ(refusalLines(changeAndDraw()), std::vector<std::string>{});
    const std::vector<std::uint8_t> made = DrawingEditor::picture(*trailer);
    if (refusal.mode == Failing::FromThenOn) {
        EXPECT_FALSE(made == refused) << "the markers are still left out";
    }
    changeAndDraw();
    EXPECT_TRUE(DrawingEditor::picture(*trailer) == made);
    EXPECT_TRUE(save("trailer") == saved) << "the trailer saved after the refusal differs";
}

INSTANTIATE_TEST_SUITE_P(Markers, MarkerRefusal, testing::ValuesIn(refusals),
                         [](const testing::TestParamInfo<TMarkerRefusal>& info) { return info.param.name; });

} // namespace
