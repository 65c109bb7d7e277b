// A program of its own, since it replaces operator new and pthread_create: the loads of the sample buggy,
// of its OBJ model and of a trailer with its class values beside an open, edited trailer with one
// allocation failing, for every allocation that the load and registration make (the window it then
// opens, drawn by the display tests, is made without failures); class values that bzip2 has no memory
// to decompress; and loads while no worker thread can start.
#include "app/allocation_sweep.h"
#include "cgs_support.h"

#include "container/raw_memory.h"
#include "general/parallel_for.h"
#include "io/riff_handler.h"
#include "support/allocation_failure.h"
#include "support/failing_bzip2.h"
#include "support/temporary_folder.h"
#include "support/thread_start_refusal.h"

#include <bzlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <new>
#include <string>
#include <vector>

namespace {

using AllocationSweep::Bystander;
using AllocationSweep::Lines;
using AllocationSweep::stripes;
using AllocationSweep::SweptLoad;
using AllocationSweep::TReach;

// The printed lines with the times the load and the window's scene took out, which differ from run to run.
Lines withoutTimes(Lines lines)
{
    for (std::string& line : lines)
        for (const char* timed : {"CGS data loaded in ", "OBJ data imported in ",
                                  "Time needed to extract dimensions: ", "Data embedded into scenery in "})
            if (line.starts_with(timed))
                line = std::string(timed) + "...";
    return lines;
}

// An open trailer with the user's edit, which every failed load beside it must leave as it is. Its
// class definition is there, so that a trailer's class values are read into its tree.
class BesideEditedTrailer : public AppTesting::CGSTest
{
protected:
    void SetUp() override
    {
        CGSTest::SetUp();
        useShippedClassDefinitions();
        // Allocations stop failing, and being counted, once the loaded document's window is made.
        fake->onRealizeWindow([] { AllocationFailure::disarm(); });
        trailerPath = sample("trailer.cgs");
        App::loadResource(trailerPath.c_str());
        App::executeLine("/trailer/materials/planks/shininess = 7");
        trailer = Bystander("trailer", trailerPath);
        said();
    }

    std::string trailerPath;
    Bystander trailer;
};

// Loads beside the trailer, with one allocation failing: each load leaves its document whole or gone
// with its one line, the trailer as it was. Loops run on the calling thread, so that the numbers name
// the same allocations from run to run.
class LoadAllocationSweep : public BesideEditedTrailer, public testing::WithParamInterface<unsigned>
{
protected:
    // Sweeps the load of the file, which makes the document of that name, in this test's stripe.
    void sweepLoad(const char* name, const std::string& path, TReach reach = {})
    {
        SweptLoad load(name, path, [this] { return withoutTimes(said()); });
        load.takeClean();
        ASSERT_FALSE(HasFatalFailure());
        AllocationSweep::sweep(
            [&](std::uint64_t failing) {
                const bool failed = load.loadFailingAt(failing);
                trailer.expectUnchanged();
                return failed;
            },
            {GetParam(), stripes}, reach);
        // The edited trailer saves, and the file holds the edit.
        const std::string saved = (folder / "trailer_saved.cgs").string();
        App::executeLine(("/trailer/saveAs " + saved).c_str());
        CGS::Geometry<CGS::StdDef> reread;
        StringTemplate<char> report;
        ASSERT_TRUE(CGS::loadFromFile(reread, saved.c_str(), &report)) << report.c_str();
        bool edited = false;
        for (const auto& material : reread.material_field)
            edited |= material.name == "planks" && material.info.shininess == 7.0f;
        EXPECT_TRUE(edited);
    }

    const System::ParallelismLimit serial{1};
};

// Every allocation of the sample buggy's load fails in one of the stripes.
TEST_P(LoadAllocationSweep, EveryFailedAllocationLeavesTheDocumentWholeOrGoneWithItsLine)
{
    sweepLoad("buggy", sample("buggy.cgs"));
}

// The import of the sample buggy's OBJ model with its material library and texture makes more
// allocations (about 1500) than CI has time to fail each: every one of the first 400 (the model, its
// library and its texture read), then one in 10 (the geometry built and the document registered).
TEST_P(LoadAllocationSweep, EveryFailedAllocationOfAnObjImportLeavesTheDocumentWholeOrGoneWithItsLine)
{
    sample("buggy.mtl");
    sample("buggy_paint.png");
    sweepLoad("buggy", sample("buggy.obj"), {400, 10});
}

// A copy of the sample trailer, whose class values its class definition reads into its tree: every one of
// its allocations (about 1000) fails in one of the stripes.
TEST_P(LoadAllocationSweep, EveryFailedAllocationOfATrailerWithClassValuesLeavesItWholeOrGoneWithItsLine)
{
    const std::string path = (folder / "t.cgs").string();
    std::filesystem::copy_file(trailerPath, path);
    sweepLoad("t", path);
}

INSTANTIATE_TEST_SUITE_P(Stripes, LoadAllocationSweep, testing::Range(0u, stripes));

// ---- class values without memory -------------------------------------------------------------------

// The class values of a geometry file read without memory, the text's own or bzip2's: the load fails
// as for any other allocation of it, the document is not opened, and the file stays as it was, since a
// save of the document read without them would write it without them.
TEST_F(BesideEditedTrailer, ClassValuesReadWithoutMemoryFailTheLoadAndLeaveTheFile)
{
    const std::string path = (folder / "t.cgs").string();
    std::filesystem::copy_file(trailerPath, path);
    const std::string bytes = TemporaryFolder::readFile(path);
    // The CXML chunk's payload starts with the text's length; the reader asks for one byte more.
    const std::size_t chunk = bytes.find("CXML");
    ASSERT_NE(chunk, std::string::npos);
    std::uint32_t length = 0;
    for (unsigned i = 0; i < 4; ++i)
        length |= std::uint32_t(static_cast<unsigned char>(bytes[chunk + 8 + i])) << (8 * i);
    ASSERT_GT(length, 0u);
    using Load = std::function<void()>;
    const struct
    {
        const char* failing;
        std::function<void(const Load&)> run;
    } cases[] = {
        {"the text's block",
         [&](const Load& load) {
             AllocationFailure::armAtSize(std::size_t{length} + 1);
             load();
             AllocationFailure::disarm();
             EXPECT_TRUE(AllocationFailure::failed());
         }},
        {"bzip2's start",
         [](const Load& load) {
             const FailingBzip2::Failure failure(BZ_MEM_ERROR, FailingBzip2::Call::decompressInit);
             load();
         }},
        {"bzip2's decompression",
         [](const Load& load) {
             const FailingBzip2::Failure failure(BZ_MEM_ERROR, FailingBzip2::Call::decompress);
             load();
         }},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.failing);
        entry.run([&] { App::loadResource(path.c_str()); });
        const Lines lines = said();
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back(), "Failed to load resource: 'out of memory'") << testing::PrintToString(lines);
        EXPECT_EQ(loaded("t"), nullptr);
        // The user's next step, which would write the file without the class values.
        App::executeLine("/t/save");
        EXPECT_TRUE(TemporaryFolder::readFile(path) == bytes) << "the file was written";
        trailer.expectUnchanged();
        if (loaded("t")) {
            App::executeLine("/t/unload");
            std::filesystem::copy_file(trailerPath, path, std::filesystem::copy_options::overwrite_existing);
        }
        said();
    }
    // With the memory, the document opens with its class values and saves them.
    App::loadResource(path.c_str());
    ASSERT_NE(loaded("t"), nullptr);
    const Lines values = AllocationSweep::treeOf("/t/classdef");
    EXPECT_FALSE(values.empty());
    App::executeLine("/t/save");
    App::executeLine("/t/unload");
    App::loadResource(path.c_str());
    ASSERT_NE(loaded("t"), nullptr);
    EXPECT_EQ(AllocationSweep::treeOf("/t/classdef"), values);
}

// ---- the allocator itself -------------------------------------------------------------------------

// Each form of allocation the replacements count, called as a function: a compiler may leave out a
// new-expression's allocation or a container's, never a call of the allocation function itself.
struct TAllocationForm
{
    const char* name;
    void* (*allocate)(std::size_t);
    void (*release)(void*);
    // Whether it fails with std::bad_alloc rather than a null result.
    bool throws;
};

constexpr std::align_val_t wideAlignment{64};

const TAllocationForm allocationForms[] = {
    {"new", [](std::size_t bytes) { return ::operator new(bytes); },
     [](void* block) { ::operator delete(block); }, true},
    {"new[]", [](std::size_t bytes) { return ::operator new[](bytes); },
     [](void* block) { ::operator delete[](block); }, true},
    {"new nothrow", [](std::size_t bytes) { return ::operator new(bytes, std::nothrow); },
     [](void* block) { ::operator delete(block); }, false},
    {"new[] nothrow", [](std::size_t bytes) { return ::operator new[](bytes, std::nothrow); },
     [](void* block) { ::operator delete[](block); }, false},
    {"aligned new", [](std::size_t bytes) { return ::operator new(bytes, wideAlignment); },
     [](void* block) { ::operator delete(block, wideAlignment); }, true},
    {"aligned new[]", [](std::size_t bytes) { return ::operator new[](bytes, wideAlignment); },
     [](void* block) { ::operator delete[](block, wideAlignment); }, true},
    {"aligned new nothrow",
     [](std::size_t bytes) { return ::operator new(bytes, wideAlignment, std::nothrow); },
     [](void* block) { ::operator delete(block, wideAlignment); }, false},
    {"aligned new[] nothrow",
     [](std::size_t bytes) { return ::operator new[](bytes, wideAlignment, std::nothrow); },
     [](void* block) { ::operator delete[](block, wideAlignment); }, false},
    {"raw memory", RawMemory::allocate, [](void* block) { std::free(block); }, false},
};

// The block of one call, or null with whether it threw std::bad_alloc.
struct TAllocated
{
    void* block = nullptr;
    bool threw = false;
};

TAllocated allocateIn(const TAllocationForm& form, std::size_t bytes)
{
    try {
        return {form.allocate(bytes), false};
    } catch (const std::bad_alloc&) {
        return {nullptr, true};
    }
}

TEST(FailingAllocation, FailsTheChosenAllocationsAndKeepsTheSanitizerWatching)
{
    // One count for every form: with one allocation of each in a row, the chosen one fails in its
    // form's way and the others are made.
    const std::size_t forms = std::size(allocationForms);
    for (std::size_t chosen = 0; chosen < forms; ++chosen) {
        SCOPED_TRACE(allocationForms[chosen].name);
        std::vector<TAllocated> made(forms);
        AllocationFailure::arm(chosen + 1);
        for (std::size_t form = 0; form < forms; ++form)
            made[form] = allocateIn(allocationForms[form], 16);
        EXPECT_EQ(AllocationFailure::disarm(), forms);
        EXPECT_TRUE(AllocationFailure::failed());
        for (std::size_t form = 0; form < forms; ++form) {
            SCOPED_TRACE(allocationForms[form].name);
            EXPECT_EQ(made[form].block == nullptr, form == chosen);
            EXPECT_EQ(made[form].threw, form == chosen && allocationForms[form].throws);
            allocationForms[form].release(made[form].block);
        }
    }
    // From the chosen one on: it and every later one fail until the count is disarmed.
    for (std::size_t chosen = 0; chosen < forms; ++chosen) {
        SCOPED_TRACE(allocationForms[chosen].name);
        std::vector<TAllocated> made(forms);
        AllocationFailure::arm(chosen + 1, AllocationFailure::Counting::All,
                               AllocationFailure::Failing::FromThenOn);
        for (std::size_t form = 0; form < forms; ++form)
            made[form] = allocateIn(allocationForms[form], 16);
        EXPECT_EQ(AllocationFailure::disarm(), forms);
        const TAllocated after = allocateIn(allocationForms[0], 16);
        EXPECT_NE(after.block, nullptr);
        allocationForms[0].release(after.block);
        for (std::size_t form = 0; form < forms; ++form) {
            SCOPED_TRACE(allocationForms[form].name);
            EXPECT_EQ(made[form].block == nullptr, form >= chosen);
            allocationForms[form].release(made[form].block);
        }
    }
    // By size: the first block of that many bytes fails, wherever it falls, and only that one.
    for (const TAllocationForm& form : allocationForms) {
        SCOPED_TRACE(form.name);
        AllocationFailure::armAtSize(24);
        const TAllocated smaller = allocateIn(form, 8);
        const TAllocated failed = allocateIn(form, 24);
        const TAllocated again = allocateIn(form, 24);
        EXPECT_EQ(AllocationFailure::disarm(), 3u);
        EXPECT_TRUE(AllocationFailure::failed());
        EXPECT_NE(smaller.block, nullptr);
        EXPECT_EQ(failed.block, nullptr);
        EXPECT_EQ(failed.threw, form.throws);
        EXPECT_NE(again.block, nullptr);
        form.release(smaller.block);
        form.release(again.block);
    }
#if defined(__SANITIZE_ADDRESS__)
    // Memory from the replaced operator new is still the sanitizer's: a second delete is reported.
    EXPECT_DEATH(
        {
            int* volatile twice = new int(5);
            delete twice;
            delete twice;
        },
        "attempting double-free");
#endif
}

// ---- loads without worker threads -----------------------------------------------------------------

class LoadWithoutWorkerThreads : public AppTesting::CGSTest
{
protected:
    // Imports buggy.obj, whose import runs its groups' loops side by side; true when it loaded whole.
    bool importSample()
    {
        sample("buggy.mtl");
        sample("buggy_paint.png");
        const std::string path = sample("buggy.obj");
        App::loadResource(path.c_str());
        const AppTesting::Geometry* geometry = loaded("buggy") ? &loaded("buggy")->geometry : nullptr;
        const bool whole = geometry && geometry->object_field.count() == 6;
        App::executeLine("/buggy/unload");
        return whole;
    }
    // Every index visited once; false otherwise.
    static bool loopVisitsEveryIndex()
    {
        std::vector<unsigned char> visits(100000);
        System::parallelFor(0u, unsigned(visits.size()), [&](unsigned index) { ++visits[index]; });
        return std::all_of(visits.begin(), visits.end(), [](unsigned char count) { return count == 1; });
    }
    // Leaves the child process of a death test with the code, its documents unloaded.
    static void leave(int code)
    {
        App::unloadAll();
        std::exit(code);
    }
};

// Each runs in a process of its own, where no loop has started a worker yet.
TEST_F(LoadWithoutWorkerThreads, LoopsAndALoadRunOnTheCallingThreadWhenNoWorkerCanStart)
{
    EXPECT_EXIT(
        {
            ThreadStartRefusal::refuse(true);
            if (!loopVisitsEveryIndex())
                leave(2);
            if (!importSample())
                leave(3);
            if (!loopVisitsEveryIndex())
                leave(4);
            leave(0);
        },
        testing::ExitedWithCode(0), "");
}

TEST_F(LoadWithoutWorkerThreads, ALoadStartsNoThreadOnceTheWorkersAreStarted)
{
    EXPECT_EXIT(
        {
            System::startParallelWorkers();
            ThreadStartRefusal::refuse(true);
            const unsigned started = ThreadStartRefusal::attempts();
            for (unsigned round = 0; round < 20; ++round)
                if (!importSample() || !loopVisitsEveryIndex())
                    leave(2);
            leave(ThreadStartRefusal::attempts() == started ? 0 : 3);
        },
        testing::ExitedWithCode(0), "");
}

} // namespace
