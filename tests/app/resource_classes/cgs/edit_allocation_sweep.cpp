// The structural commands of the geometry editor on an open, edited trailer without a display, each with
// one allocation failing, and with every allocation from it on failing until the command returns. No run
// unloads the trailer or raises out of a console line. Once the command has returned (while memory stays
// short, once the next line has run) its change is whole or not made: the folders name what the trailer
// holds (those of the trailer before the command, or after it), a change that is made is not reported as
// a line that failed, and a save holds the user's edits with the command's change where the folders show
// it; after a single failure the trailer has the instance that places it again, or was said to be left out
// of the picture. A command of a menu may raise std::bad_alloc, but only where it made no change.
#include "app/allocation_sweep.h"
#include "cgs_support.h"

#include "general/parallel_for.h"
#include "string/name64.h"
#include "support/temporary_folder.h"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <functional>
#include <new>
#include <string>
#include <vector>

namespace {

using AllocationFailure::Failing;
using AllocationSweep::Lines;
using AllocationSweep::TReach;

// The lid of the trailer is named by the decimal text of its 64-bit name, as the importer gave it.
std::string lid()
{
    StringTemplate<char> text;
    text.setInt64(stringToName64("lid"));
    return text.c_str();
}

// A step of the user's before the command, or the command: a console line, or an action of a menu on the
// document (with the focus where the line before left it).
struct TStep
{
    std::string line;
    std::function<void(App::CGSFile&)> action = {};

    void run(App::CGSFile& document) const
    {
        if (action)
            action(document);
        else
            App::executeLine(line.c_str());
    }
};

TStep menu(void (App::CGSFile::*call)())
{
    return {"", [call](App::CGSFile& document) { (document.*call)(); }};
}

// A command the sweep runs after the steps that make what it works on, and how many of its allocations
// the sweep fails one by one before it strides (the command's own steps come first, the rebuild of the
// document's folders and names after them).
struct TEdit
{
    const char* name;
    std::vector<TStep> before;
    TStep command;
    TReach reach;
};

const std::string wheel = "/trailer/objects/left";
const std::string lidTrace = "/trailer/animators/open/objects/" + lid();

// The wheel "left" named by the decimal text of its 64-bit name, as files name the parts that animators
// trace, so that "add" finds it.
void nameWheelAsFilesDo(App::CGSFile& document)
{
    for (App::CGSFile::Object& object : document.geometry.object_field)
        for (CGS::TWheel<CGS::StdDef>& record : object.wheel_field)
            if (record.name == "left") {
                document.prepareGeometryChange();
                record.name.setInt64(stringToName64("left"));
                document.refreshAfterGeometryChange();
                return;
            }
    ADD_FAILURE() << "no wheel 'left'";
}

const TEdit edits[] = {
    {"MakeWheel", {}, {"/trailer/objects/tyre_l/makeWheel left"}, {100, 151}},
    {"ReplaceTexture",
     {},
     {std::string("/trailer/materials/planks/layer0/replaceTexture ") + VESTREL_DATA +
      "/samples/buggy_paint.png"},
     {4, 71}},
    {"DeleteObject",
     {{"/trailer/objects/tyre_l/makeWheel left"}},
     {"/trailer/objects/delete " + wheel},
     {4, 71}},
    {"DeleteTree",
     {{"/trailer/objects/tyre_l/makeWheel left"}},
     {"/trailer/objects/delTree " + wheel},
     {4, 67}},
    {"Ease", {}, {"/trailer/objects/tyre_l/ease"}, {4, 71}},
    {"Relax", {}, {"/trailer/objects/body/relax 1"}, {4, 73}},
    {"AlterSuspension",
     {{"/trailer/objects/tyre_l/makeWheel left"}},
     {wheel + "/wheels/left/alterWheelSuspensionRange 0.3"},
     {4, 97}},
    {"DeleteMaterial", {}, {"/trailer/materials/delete rubber"}, {4, 15}},
    {"RenameMaterial", {}, {"/trailer/materials/planks/rename boards"}, {4, 21}},
    {"DiscardUntextured", {}, {"/trailer/materials/discardUntextured"}, {4, 15}},
    {"DownSample", {}, {"/trailer/materials/downSampleTextures"}, {4, 23}},
    // Two textures, the cube's six faces reduced after the planks' one: a failure among them finds the
    // planks' faces reduced aside, to be taken over with the cube's or not at all.
    {"DownSampleTwoTextures",
     {{"/trailer/materials/planks/addCube sky.png"}},
     {"/trailer/materials/downSampleTextures"},
     {4, 13}},
    {"AddCube", {}, {"/trailer/materials/planks/addCube sky.png"}, {4, 35}},
    {"EraseCubes",
     {{"/trailer/materials/planks/addCube sky.png"}},
     {"/trailer/materials/planks/eraseCubes"},
     {4, 21}},
    {"CreateAnimator", {}, {"/trailer/animators/create close"}, {4, 73}},
    {"DeleteAnimator", {}, {"/trailer/animators/open/delete"}, {4, 59}},
    {"RenameAnimator", {}, {"/trailer/animators/open/rename shut"}, {4, 11}},
    {"RevertAnimator", {}, {"/trailer/animators/open/revert"}, {4, 11}},
    {"TraceObject",
     {{"/trailer/animators/create close"}},
     {"/trailer/animators/close/objects/add lid"},
     {4, 73}},
    {"TraceWheel",
     {{"/trailer/objects/tyre_l/makeWheel left"}, {"", nameWheelAsFilesDo}},
     {"/trailer/animators/open/wheels/add left 1 0"},
     {4, 101}},
    {"AddStep", {}, {lidTrace + "/add"}, {4, 73}},
    {"VertexCenter", {}, {"/trailer/vertexCenter"}, {4, 4}},
    {"CreateConnector", {}, {"/trailer/connectors/create"}, {4, 4}},
    {"EraseConnector",
     {{"/trailer/connectors/create"}, {"/trailer/connectors/create"}},
     {"/trailer/connectors/connector0/delete"},
     {4, 4}},
    {"InsertConnector", {}, menu(&App::CGSFile::insertConnectorCall), {4, 5}},
    {"InsertThruster", {{"cd /trailer/objects/body"}}, menu(&App::CGSFile::insertThrusterCall), {4, 79}},
    {"InsertMounting", {{"cd /trailer/objects/body"}}, menu(&App::CGSFile::insertMountingCall), {4, 79}},
    {"ClassNone", {}, {"", [](App::CGSFile& document) { document.classMenuCall(nullptr); }}, {4, 4}},
};

// The user's edits before the command, which no run may lose, and the value set after it.
const char* const userEdits[] = {"/trailer/classdef/top_speed = 30",
                                 "/trailer/materials/planks/shininess = 7"};
const char* const valueAfter = "/trailer/objects/body/density = 3";

class StructuralEditAllocationSweep : public AppTesting::CGSTest, public testing::WithParamInterface<unsigned>
{
protected:
    void SetUp() override
    {
        CGSTest::SetUp();
        useShippedClassDefinitions();
        trailerPath = sample("trailer.cgs");
        // The six faces of a cube map for "addCube".
        for (const char* face :
             {"positive_x", "negative_x", "negative_y", "positive_y", "positive_z", "negative_z"})
            std::filesystem::copy_file(std::filesystem::path(VESTREL_DATA) / "samples" / "buggy_paint.png",
                                       folder / ("skyVec::" + std::string(face) + ".png"));
        // What the trailer is before and after the command, with enough memory.
        open();
        before = AllocationSweep::treeOf("/trailer");
        finish();
        beforeWithValue = AllocationSweep::treeOf("/trailer");
        savedBefore = saveAndUnload("before");
        open();
        edit().command.run(*document);
        after = AllocationSweep::treeOf("/trailer");
        finish();
        afterWithValue = AllocationSweep::treeOf("/trailer");
        savedAfter = saveAndUnload("after");
        ASSERT_NE(savedBefore, savedAfter);
    }

    const TEdit& edit() const { return edits[GetParam()]; }

    // The trailer loaded and edited by the user, with what the command works on. Its window is closed:
    // the display tests sweep what a command draws.
    void open()
    {
        App::loadResource(trailerPath.c_str());
        document = loaded("trailer");
        ASSERT_NE(document, nullptr);
        if (!std::getenv("SHOWN"))
            App::executeLine("/trailer/hide");
        for (const char* line : userEdits)
            App::executeLine(line);
        for (const TStep& step : edit().before)
            step.run(*document);
        said();
    }

    void finish() { App::executeLine(valueAfter); }

    std::string saveAndUnload(const std::string& name)
    {
        App::executeLine(("/trailer/saveAs " + name).c_str());
        App::executeLine("/trailer/unload");
        said();
        return TemporaryFolder::readFile((folder / (name + ".cgs")).string());
    }

    // Runs the command with the allocation numbered failing made to fail, as the mode says, and checks what
    // it left; whether it failed.
    bool editFailingAt(std::uint64_t failing, Failing mode)
    {
        open();
        if (HasFatalFailure())
            return false;
        bool raised = false;
        std::string ended;
        // A line is made first, as the console makes it: only the command's own allocations count.
        const StringTemplate<char> line = edit().command.line.c_str();
        const bool failed = AllocationSweep::failingAt(
            failing,
            [&] {
                try {
                    if (edit().command.action)
                        edit().command.action(*document);
                    else
                        App::executeLine(line);
                } catch (const std::bad_alloc&) {
                    raised = true;
                } catch (const std::exception& exception) {
                    ended = exception.what();
                }
            },
            AllocationFailure::Counting::All, mode);
        EXPECT_EQ(ended, "") << "the command raised";
        EXPECT_TRUE(!raised || edit().command.action) << "a console line raised";
        const Lines lines = said();
        EXPECT_EQ(loaded("trailer"), document) << "the trailer was unloaded";
        if (loaded("trailer") != document)
            return failed;
        EXPECT_FALSE(document->unloadPending);
        // A single failure is over when a console line returns: its folders are whole at once.
        if (mode == Failing::One && !edit().command.action)
            AllocationSweep::expectOneOf(AllocationSweep::treeOf("/trailer"), before, after);
        finish();
        const Lines finished = said();
        for (const std::string& line : finished)
            EXPECT_EQ(line.find(" unloaded"), std::string::npos) << line;
        // Once a single failure is over, the trailer has the instance that places it again, or was said to
        // be left out of the picture.
        if (mode == Failing::One) {
            const auto notDrawn = [](const Lines& said) {
                return std::any_of(said.begin(), said.end(), [](const std::string& line) {
                    return line.starts_with("'trailer' not drawn");
                });
            };
            EXPECT_TRUE(document->instance || notDrawn(lines) || notDrawn(finished))
                << "the trailer was left without its instance";
        }
        const Lines tree = AllocationSweep::treeOf("/trailer");
        AllocationSweep::expectOneOf(tree, beforeWithValue, afterWithValue);
        const std::string saved = saveAndUnload("run");
        // What the folders show tells whether the change is made, or the file where they show no change.
        const bool made = before != after ? tree == afterWithValue : saved == savedAfter;
        EXPECT_TRUE(saved == (made ? savedAfter : savedBefore))
            << "the save differs from the " << (made ? "edited" : "unedited") << " trailer's";
        if (made) {
            EXPECT_FALSE(raised) << "a change that was made raised";
            for (const std::string& line : lines)
                EXPECT_FALSE(line.starts_with("Unable to run")) << "a change that was made failed: " << line;
        }
        return failed;
    }

    // Loops run on the calling thread, so that the numbers name the same allocations from run to run.
    const System::ParallelismLimit serial{1};
    std::string trailerPath;
    App::CGSFile* document = nullptr;
    Lines before, after, beforeWithValue, afterWithValue;
    std::string savedBefore, savedAfter;
};

// A sweep of a command costs little beside setting it up: each runs in one stripe.
TEST_P(StructuralEditAllocationSweep, AnEditWithoutMemoryKeepsTheDocumentWholeAndItsEdits)
{
    AllocationSweep::sweepBothWays(
        [&](std::uint64_t failing, Failing mode) { return editFailingAt(failing, mode); }, edit().reach);
}

INSTANTIATE_TEST_SUITE_P(Commands, StructuralEditAllocationSweep,
                         testing::Range(0u, unsigned(std::size(edits))),
                         [](const testing::TestParamInfo<unsigned>& info) { return edits[info.param].name; });

} // namespace
