// The unloads of geometry documents with one allocation failing, for every allocation they make, beside
// another open document: a user short of memory unloads one to free some, so each unload frees its
// document with its line, and the other document stays as the user left it.
#include "app/allocation_sweep.h"
#include "cgs_support.h"

#include "general/parallel_for.h"
#include "support/temporary_folder.h"

#include <filesystem>
#include <string>
#include <vector>

namespace {

using AllocationSweep::Bystander;
using AllocationSweep::stripes;
using AllocationSweep::SweptUnload;

// A document to unload: the sample it is copied from (with the files that go with it), the file it is
// loaded from in the test's folder, the name it takes, and the user's edits before the unload.
struct TDocument
{
    const char* sample;
    std::vector<const char*> companions;
    const char* file;
    const char* name;
    std::vector<const char*> edits;
};

const TDocument buggy{"buggy.cgs", {}, "buggy.cgs", "buggy", {}};
// Under a longer name, whose line needs memory of its own; with its class values and materials edited and
// a tyre made a wheel, so that a wheel folder, an animator and traces go with it.
const TDocument editedTrailer{"trailer.cgs",
                              {},
                              "edited_trailer.cgs",
                              "edited_trailer",
                              {"/edited_trailer/materials/planks/shininess = 7",
                               "/edited_trailer/classdef/top_speed = 30",
                               "/edited_trailer/objects/tyre_l/makeWheel left"}};
// Imported from OBJ with its material library and texture.
const TDocument importedBuggy{"buggy.obj", {"buggy.mtl", "buggy_paint.png"}, "buggy.obj", "buggy", {}};
// A second file of the same name, beside the buggy: its name takes a suffix, which its unload frees. A
// third one opened and closed again, whose name search finds that suffix taken, forgets that it was freed
// before: the unload notes it anew.
const TDocument secondBuggy{
    "buggy.cgs", {}, "second/buggy.cgs", "buggy0", {"/load third/buggy.cgs", "/buggy1/unload"}};

class UnloadAllocationSweep : public AppTesting::CGSTest, public testing::WithParamInterface<unsigned>
{
protected:
    void SetUp() override
    {
        CGSTest::SetUp();
        // With its class definition, the trailer shows its class values.
        useShippedClassDefinitions();
    }

    // Sweeps the unload of the document beside the other one, open and edited, in this test's stripe.
    void sweepUnload(const TDocument& document, const TDocument& other)
    {
        open(other);
        const Bystander bystander(other.name, pathOf(other));
        said();
        SweptUnload unload(
            document.name, pathOf(document), [&] { open(document); }, [this] { return said(); });
        unload.takeClean();
        ASSERT_FALSE(HasFatalFailure());
        AllocationSweep::sweep(
            [&](std::uint64_t failing) {
                const bool failed = unload.unloadFailingAt(failing);
                bystander.expectUnchanged();
                return failed;
            },
            {GetParam(), stripes});
    }

    std::string pathOf(const TDocument& document) const { return (folder / document.file).string(); }

    // Copies the sample with its companions to the document's file, loads it and makes the user's edits;
    // the focus stays in its folder.
    void open(const TDocument& document)
    {
        const std::filesystem::path target = pathOf(document);
        std::filesystem::create_directories(target.parent_path());
        const std::filesystem::path samples = std::filesystem::path(VESTREL_DATA) / "samples";
        std::filesystem::copy_file(samples / document.sample, target,
                                   std::filesystem::copy_options::overwrite_existing);
        for (const char* companion : document.companions)
            std::filesystem::copy_file(samples / companion, target.parent_path() / companion,
                                       std::filesystem::copy_options::overwrite_existing);
        App::loadResource(target.c_str());
        for (const char* edit : document.edits)
            App::executeLine(edit);
        App::executeLine(("cd /" + std::string(document.name)).c_str());
    }

    const System::ParallelismLimit serial{1};
};

TEST_P(UnloadAllocationSweep, EveryUnloadOfAGeometryFreesItWithItsLine)
{
    sweepUnload(buggy, editedTrailer);
}

TEST_P(UnloadAllocationSweep, EveryUnloadOfAnEditedGeometryFreesItWithItsLine)
{
    sweepUnload(editedTrailer, buggy);
}

TEST_P(UnloadAllocationSweep, EveryUnloadOfAnImportedModelFreesItWithItsLine)
{
    sweepUnload(importedBuggy, editedTrailer);
}

TEST_P(UnloadAllocationSweep, EveryUnloadOfASuffixedNameFreesItWithItsLine)
{
    std::filesystem::create_directories(folder / "third");
    std::filesystem::copy_file(std::filesystem::path(VESTREL_DATA) / "samples" / "buggy.cgs",
                               folder / "third" / "buggy.cgs");
    sweepUnload(secondBuggy, buggy);
}

INSTANTIATE_TEST_SUITE_P(Stripes, UnloadAllocationSweep, testing::Range(0u, stripes));

} // namespace
