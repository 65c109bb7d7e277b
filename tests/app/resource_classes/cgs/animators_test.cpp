// Animators of geometry documents: the animator folders with their trace and step folders, creating,
// renaming, reverting and deleting animators, tracing parts, editing steps and playing.
#include "cgs_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

using AppTesting::CGSTest;
using AppTesting::Geometry;
using Lines = std::vector<std::string>;

// The decimal text of the 64-bit name, as the importer names its objects.
std::string decimal(const char* name)
{
    // Objects, wheels and traces must carry this text to be found by the animator commands. The
    // result is copied into a std::string because the local text ends with the call.
    StringTemplate<char> text;
    text.setInt64(stringToName64(name));
    return text.c_str();
}

// Objects "body" and the decimal name of "lid"; the
// animator "open" with a trace of the lid of two steps (0 to 1, 1 to 2.5).
void buildTrailer(Geometry& geometry)
{
    geometry.object_field.setSize(2);
    // This object has its plain name, not the decimal one, which is why "add body" in a later test
    // finds nothing while "add lid" succeeds.
    geometry.object_field[0].name = "body";
    geometry.object_field[1].name = decimal("lid").c_str();
    geometry.animator_field.setSize(1);
    CGS::AnimatorA<CGS::StdDef>& open = geometry.animator_field[0];
    open.name = "open";
    open.objectTraces.setSize(1);
    open.objectTraces[0].name = decimal("lid").c_str();
    open.objectTraces[0].steps.setSize(2);
    // A step lists begin, end, its two sets of slopes (left empty here) and six values: three for
    // the translation, then three for the rotation. The lid turns by 90 in the first step and
    // moves by 1 along the second axis in the second.
    open.objectTraces[0].steps[0] = {0, 1, {}, {}, {0, 0, 0, 90, 0, 0}};
    open.objectTraces[0].steps[1] = {1, 2.5, {}, {}, {0, 1, 0, 0, 0, 0}};
    geometry.remap(-1);
}

// Joins a folder's variables and then its commands into one bracketed line, followed by the
// subfolders, depth first. A folder without variables and commands adds no bracketed line, so only
// its name shows.
void listTree(const CLI::Folder& folder, const std::string& prefix, Lines& lines)
{
    std::string items;
    for (const CLI::Variable* variable : folder.variables)
        items += std::string(items.empty() ? "" : ", ") + variable->name.c_str();
    for (const CLI::Command* command : folder.commands)
        items += std::string(items.empty() ? "" : ", ") + command->name.c_str();
    if (!items.empty())
        lines.push_back(prefix + "[" + items + "]");
    for (const CLI::Folder* child : folder.folders) {
        lines.push_back(prefix + child->name.c_str() + "/");
        // The growing prefix makes each line a path from the starting folder, so equal names in
        // different folders stay apart in the comparison.
        listTree(*child, prefix + child->name.c_str() + "/", lines);
    }
}

class CGSAnimatorTest : public CGSTest
{
protected:
    // The returned pointer is borrowed: adopt() hands the document to App::unnamedResources, and
    // TearDown() unloads it. The lines printed by the build are dropped, so a test's first said()
    // begins with its own commands.
    App::CGSFile* document()
    {
        Geometry geometry;
        buildTrailer(geometry);
        App::CGSFile* made = adopt(geometry, "trl");
        printed();
        return made;
    }
    // An unknown path gives an empty list instead of a crash, so it fails as a mismatch with the
    // expected lines.
    static Lines tree(const std::string& path)
    {
        Lines lines;
        if (const CLI::Folder* folder = CLI::interpretor().lookupFolder(path.c_str()))
            listTree(*folder, "", lines);
        return lines;
    }
    static std::vector<std::string> names(App::CGSFile* doc)
    {
        std::vector<std::string> result;
        for (const auto& animator : doc->geometry.animator_field)
            result.push_back(animator.name.c_str());
        return result;
    }
    // Gives "body" the wheel of the decimal name of "front".
    static void addWheel(App::CGSFile* doc)
    {
        // The structure is changed between these two calls; the refresh afterwards brings the
        // document back in step with its geometry, wheel included.
        doc->prepareGeometryChange();
        CGS::SubGeometryA<CGS::StdDef>& body = doc->geometry.object_field[0];
        body.wheel_field.setSize(1);
        body.wheel_field[0].name = decimal("front").c_str();
        body.wheel_field[0].owner = &body;
        doc->refreshAfterGeometryChange();
    }
    // Looked up anew at each call, because commands that add or delete steps and traces change the
    // arrays this reference points into.
    CGS::TraceA<CGS::SubGeometryA<CGS::StdDef>, 6>& lidTrace(App::CGSFile* doc)
    {
        return doc->geometry.animator_field[0].objectTraces[0];
    }
};

TEST_F(CGSAnimatorTest, FoldersExposeEveryStepAndTheFocusStays)
{
    document();
    const std::string lid = decimal("lid");
    const std::string step =
        "[begin, end, rotate, rotation_slope0, rotation_slope1, translate, translation_slope0, "
        "translation_slope1]";
    // The first entry has no path before it because the prefix starts empty. Steps are numbered
    // from 0 and have variables but no commands; "accelerators" and "wheels" exist although the
    // animator has no traces there.
    EXPECT_EQ(
        tree("/trl/animators"),
        (Lines{"[create]", "open/", "open/[delete, play, rename, revert]", "open/accelerators/",
               "open/accelerators/[add]", "open/objects/", "open/objects/[add]", "open/objects/" + lid + "/",
               "open/objects/" + lid + "/[add, delete, updateSlopes]", "open/objects/" + lid + "/step0/",
               "open/objects/" + lid + "/step0/" + step, "open/objects/" + lid + "/step1/",
               "open/objects/" + lid + "/step1/" + step, "open/wheels/", "open/wheels/[add]"}));
    EXPECT_EQ(focusPath(), "/");
}

TEST_F(CGSAnimatorTest, CreateRenameAndDeleteKeepNamesApart)
{
    App::CGSFile* doc = document();
    // Names differ by case, so "Open" is accepted beside "open", while the second "open" is a
    // duplicate. A parameter of blanks counts as missing. None of the refusals stops the line
    // after it.
    run({"cd /trl/animators", "create Open", "create open", "create  ", "create walk"});
    EXPECT_EQ(said(), (Lines{"Animator 'Open' created", "An animator of that name already exists",
                             "Missing parameter", "Animator 'walk' created"}));
    EXPECT_EQ(names(doc), (std::vector<std::string>{"open", "Open", "walk"}));
    EXPECT_EQ(focusPath(), "/trl/animators");
    // Creating keeps the text as typed, but renaming stores its decimal name. Renaming "walk" to
    // "walk" is therefore a real change, and the folder must be entered by the decimal name
    // afterwards.
    run({"walk/rename walk", "cd " + std::string("/trl/animators/") + decimal("walk")});
    EXPECT_EQ(said(), Lines{"Animator renamed"});
    EXPECT_EQ(names(doc)[2], decimal("walk"));
    // The animator already has the decimal name of "walk", so the first line changes nothing and
    // prints nothing; the blank name alone is reported.
    run({"rename walk", "rename  "});
    EXPECT_EQ(said(), Lines{"Missing parameter"});
    // A to B, then C to A: the name table follows every rename.
    run({"/trl/animators/open/rename a", "/trl/animators/" + decimal("a") + "/rename b",
         "/trl/animators/Open/rename a", "/trl/animators/" + decimal("a") + "/rename b"});
    EXPECT_EQ(said(), (Lines{"Animator renamed", "Animator renamed", "Animator renamed",
                             "An animator of that name ('b') already exists"}));
    // The refused last rename leaves the animator as "a". Renaming does not move entries: the
    // former "open" is still first and the former "Open" second.
    EXPECT_EQ(names(doc), (std::vector<std::string>{decimal("b"), decimal("a"), decimal("walk")}));
    run({"/trl/animators/" + decimal("b") + "/delete"});
    EXPECT_EQ(said(), Lines{"Animator deleted"});
    EXPECT_EQ(names(doc), (std::vector<std::string>{decimal("a"), decimal("walk")}));
    ASSERT_EQ(doc->animators.size(), 2u);
    // Deleting the first animator moves the others down, and their indices must follow: "walk"
    // goes from 2 to 1.
    EXPECT_EQ(doc->animators[1]->index, 1u);
    EXPECT_NE(CLI::interpretor().lookupFolder(("/trl/animators/" + decimal("a")).c_str()), nullptr);
}

TEST_F(CGSAnimatorTest, TracesFindPartsByTheirDecimalNames)
{
    App::CGSFile* doc = document();
    run({"cd /trl/animators", "create walk", "cd walk/objects", "add body", "add lid", "add lid", "add"});
    EXPECT_EQ(said(), (Lines{"Animator 'walk' created", "Unable to find object 'body'",
                             "Object '" + decimal("lid") + "' is already mapped to a local trace",
                             "Missing argument"}));
    // Two adds of the lid leave one trace: the first makes it without a line, the second reports
    // the existing one.
    EXPECT_EQ(doc->geometry.animator_field[1].objectTraces.count(), 1u);
    EXPECT_EQ(focusPath(), "/trl/animators/walk/objects");
    EXPECT_NE(CLI::interpretor().lookupFolder(("/trl/animators/walk/objects/" + decimal("lid")).c_str()),
              nullptr);
    addWheel(doc);
    printed();
    // Wheels: created with a step, overwritten, by name only, and left alone with two steps.
    run({"cd /trl/animators/walk/wheels", "add front 0.5", "add front 0.25 1", "add rear"});
    EXPECT_EQ(said(),
              (Lines{"Creating step for acceleration 0.5/brake 0",
                     "Wheel '" + decimal("front") + "' is already mapped to a local trace",
                     "Overwriting step for acceleration 0.25/brake 1", "Unable to find wheel 'rear'"}));
    // The step holds the acceleration in value[0] and the brake in slope1[1]. The overwrite
    // replaced 0.5 and 0 by 0.25 and 1 in the same step, so the count stays 1.
    auto& wheel = doc->geometry.animator_field[1].wheelTraces[0];
    ASSERT_EQ(wheel.steps.count(), 1u);
    EXPECT_EQ(wheel.steps[0].value[0], 0.25);
    EXPECT_EQ(wheel.steps[0].slope1[1], 1.0);
    EXPECT_EQ(wheel.steps[0].end, 1.0);
    // The trace's own "add" appends a second step. With two steps, "add front 3" no longer
    // overwrites anything and prints just the line about the existing trace.
    run({"/trl/animators/walk/wheels/" + decimal("front") + "/add", "add front 3"});
    EXPECT_EQ(said(), Lines{"Wheel '" + decimal("front") + "' is already mapped to a local trace"});
    EXPECT_EQ(doc->geometry.animator_field[1].wheelTraces[0].steps.count(), 2u);
    // Without an acceleration the wheel gets a trace with no steps, and nothing is printed.
    run({"cd /trl/animators/open/wheels", "add front"});
    EXPECT_EQ(said(), Lines{});
    EXPECT_EQ(doc->geometry.animator_field[0].wheelTraces[0].steps.count(), 0u);
}

TEST_F(CGSAnimatorTest, StepCommandsEditTheTrace)
{
    App::CGSFile* doc = document();
    const std::string trace = "/trl/animators/open/objects/" + decimal("lid");
    // A new step starts where the last one ends and has no length yet: after 1 to 2.5 comes 2.5 to
    // 2.5.
    run({"cd " + trace, "add"});
    ASSERT_EQ(lidTrace(doc).steps.count(), 3u);
    EXPECT_EQ(lidTrace(doc).steps[2].begin, 2.5);
    EXPECT_EQ(lidTrace(doc).steps[2].end, 2.5);
    EXPECT_EQ(focusPath(), trace);
    // With steps 0 to 2 present, "step7" is well formed but out of range and is passed over
    // without a line; the three other forms are each reported. The count shows that none of them
    // deleted a step.
    run({"delete step7", "delete stepx", "delete 3", "delete step"});
    EXPECT_EQ(said(), (Lines{"Unable to convert parameter 'stepx'", "Invalid parameter '3'",
                             "Unable to convert parameter 'step'"}));
    EXPECT_EQ(lidTrace(doc).steps.count(), 3u);
    // The number after "step" may be hexadecimal: 0x2 removes the step appended above.
    run({"delete step0x2"});
    EXPECT_EQ(lidTrace(doc).steps.count(), 2u);
    run({"step1/translate = 1,2,3"});
    EXPECT_EQ(lidTrace(doc).steps[1].value[2], 3.0);
    // The slopes of this step were empty when built, so a first component other than zero shows
    // that they were computed from the values.
    run({"updateSlopes"});
    EXPECT_NE(lidTrace(doc).steps[1].slope0[0], 0.0);
    // Without a step name "delete" removes the whole trace. The focus stood in the folder that
    // goes away, so it moves up to "objects".
    run({"delete"});
    EXPECT_EQ(doc->geometry.animator_field[0].objectTraces.count(), 0u);
    EXPECT_EQ(CLI::interpretor().lookupFolder(trace.c_str()), nullptr);
    EXPECT_EQ(focusPath(), "/trl/animators/open/objects");
    // A trace made again starts without steps, so its first step has no predecessor to continue
    // from and runs from 0 to 0.
    run({"add lid", "cd " + trace, "add"});
    EXPECT_EQ(lidTrace(doc).steps[0].begin, 0.0);
    EXPECT_EQ(lidTrace(doc).steps[0].end, 0.0);
}

TEST_F(CGSAnimatorTest, RevertTwiceRestoresTheSteps)
{
    App::CGSFile* doc = document();
    printed();
    run({"/trl/animators/open/revert"});
    EXPECT_EQ(said(), Lines{"Animator reverted"});
    // Reverting swaps the order of the steps and negates their values: the last step, with 1 in
    // value[1], comes first with -1. A second revert undoes both.
    EXPECT_EQ(lidTrace(doc).steps[0].value[1], -1.0);
    run({"/trl/animators/open/revert"});
    EXPECT_EQ(lidTrace(doc).steps[0].value[3], 90.0);
    EXPECT_EQ(lidTrace(doc).steps[1].end, 2.5);
}

TEST_F(CGSAnimatorTest, PlayRunsForTheDurationItPrints)
{
    document();
    run({"cd /trl/animators", "create still", "still/play"});
    const Lines lines = printed();
    // Creating the animator prints too, so the last line is the one compared. An animator without
    // traces lasts 0 seconds.
    EXPECT_EQ(lines.back(), "Playing animation 'still' (0 second(s))");
    run({"/trl/animators/open/play"});
    EXPECT_EQ(said(), Lines{"Playing animation 'open' (2.5 second(s))"});
    // Infinity, NaN and negative lengths give 0, so playing ends at once. A finite length is
    // capped at 600 seconds: 1e300 gives 600, while 2.5 passes unchanged.
    EXPECT_EQ(App::playbackSeconds(std::numeric_limits<double>::infinity()), 0.0);
    EXPECT_EQ(App::playbackSeconds(std::nan("")), 0.0);
    EXPECT_EQ(App::playbackSeconds(-1), 0.0);
    EXPECT_EQ(App::playbackSeconds(1e300), 600.0);
    EXPECT_EQ(App::playbackSeconds(2.5), 2.5);
}

} // namespace
