// Shared by the display tests of the trailer while the driver has no memory for what it asks: the editor
// of drawing_editor.h opened for the test, the user's edits and the change that embeds the trailer again,
// frames drawn after it, the saves, and the user's edited buggy loaded beside.
#pragma once

#include "app/resource_classes/cgs/drawing_editor.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace AppTesting {

// The user's edits of the trailer, which no refusal may lose.
inline const std::initializer_list<const char*> trailerUserEdits = {
    "/trailer/classdef/top_speed = 30", "/trailer/materials/planks/shininess = 7"};
// A material's value: the trailer is embedded again, all of its buffers loaded anew and its programs built
// anew at its next draw.
inline const char* const trailerChange = "/trailer/materials/planks/shininess = 9";

class TrailerRefusal : public DriverRefusalTest<DrawingEditor>
{
protected:
    // Whether every run of frames must leave the trailer drawn: a refused program drops its frame.
    enum class Frames
    {
        Drawn,
        MayBeDropped
    };
    TrailerRefusal(std::string tag, Frames frames)
        : DriverRefusalTest<DrawingEditor>(std::move(tag)), frames(frames)
    {
    }

    // Frames drawn as the window system asks for them; the lines printed meanwhile.
    std::vector<std::string> drawFrames() const
    {
        const bool drawn = DrawingEditor::drawFrames(*trailer);
        if (frames == Frames::Drawn) {
            EXPECT_TRUE(drawn);
        }
        return DrawingEditor::said();
    }
    // The change made as the console makes it, and frames drawn after it; the lines printed.
    std::vector<std::string> changeAndDraw() const
    {
        App::executeLine(trailerChange);
        return drawFrames();
    }

    std::string save(const std::string& document) { return editor.saveAnew(document); }

    // The buggy loaded beside the trailer and edited by the user, what the edit queued done: its file as
    // saved and its picture then.
    void loadEditedBuggy()
    {
        App::loadResource("samples/buggy.cgs");
        buggy = DrawingEditor::loaded("buggy");
        ASSERT_NE(buggy, nullptr);
        App::executeLine("/buggy/materials/paint/shininess = 7");
        DrawingEditor::runLoop();
        buggySaved = save("buggy");
        buggyDrawn = DrawingEditor::picture(*buggy);
    }

    App::CGSFile* trailer = nullptr;
    App::CGSFile* buggy = nullptr;
    std::string buggySaved;
    std::vector<std::uint8_t> buggyDrawn;

private:
    Frames frames;
};

} // namespace AppTesting
