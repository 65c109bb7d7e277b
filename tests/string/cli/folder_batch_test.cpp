// Batches of sub-folder insertions and removals: inside a batch and after it the interpreter lists,
// finds, completes and removes exactly as without one, a removal repairs focus, focus stack and
// executing folder at once, a folder that goes takes its whole subtree with it, and a removal goes
// without memory.
#include "string/cli/interpretor.h"

#include "console_fixture.h"
#include "support/allocation_failure.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using CLI::Folder;

class FolderBatch : public ConsoleTest
{
protected:
    // Every folder below the given one, by path, in list order, one a line.
    std::string tree(const Folder& folder)
    {
        std::string text;
        for (const Folder* child : folder.folders)
            text += "/" + std::string(child->path().c_str()) + "\n" + tree(*child);
        return text;
    }
    std::string focusPath() const { return "/" + std::string(interpretor.focus->path().c_str()); }
    Folder* folder(const StringTemplate<char>& path) { return interpretor.lookupFolder(path); }
    // A batch on the folder, or none.
    std::unique_ptr<CLI::FolderBatch> batchOn(Folder* batchFolder, bool batched)
    {
        return batched ? std::make_unique<CLI::FolderBatch>(batchFolder) : nullptr;
    }
};

namespace {

enum class Step
{
    create,
    remove,
    erase,
    find,
    list,
    complete,
    focus
};

struct TStep
{
    Step step;
    const char* path;
};

// Starting from /box holding b, d, f and h: names before, between and after the sorted ones, a taken
// name, a removed name made again, a path through a folder made in the batch, listing and completion
// in the middle, a removal that moves the focus.
const TStep steps[] = {
    {Step::create, "/box/e"},      {Step::create, "/box/a"},       {Step::create, "/box/z"},
    {Step::create, "/box/e"},      {Step::create, "/box/e/inner"}, {Step::find, "/box/e/inner"},
    {Step::remove, "/box/d"},      {Step::find, "/box/d"},         {Step::create, "/box/d"},
    {Step::find, "/box/d"},        {Step::erase, "/box/a"},        {Step::find, "/box/a"},
    {Step::create, "/box/c"},      {Step::list, "/box"},           {Step::create, "/box/b2"},
    {Step::create, "/box/0"},      {Step::complete, "/box/"},      {Step::complete, "/box/b"},
    {Step::focus, "/box/e/inner"}, {Step::remove, "/box/nothing"}, {Step::focus, "/box/e/inner"},
    {Step::remove, "/box/e"},      {Step::erase, "/box/h"},        {Step::erase, "/box/0"},
    {Step::create, "/box/a"},      {Step::find, "/box/a"},         {Step::find, "/box/e/inner"},
    {Step::list, "/box"},
};

} // namespace

TEST_F(FolderBatch, ListsFindsAndCompletesAsWithoutOne)
{
    const auto run = [this](bool batched) {
        interpretor.reset();
        for (const char* name : {"/box", "/box/b", "/box/d", "/box/f", "/box/h"})
            interpretor.createFolder(name);
        interpretor.focus = &interpretor.root;
        std::vector<std::string> transcript;
        {
            const auto batch = batchOn(&interpretor.root, batched);
            for (const TStep& step : steps) {
                std::string line = step.path;
                switch (step.step) {
                case Step::create: {
                    const Folder* created = interpretor.createFolder(step.path);
                    line += created != nullptr ? " created" : " refused";
                    break;
                }
                case Step::remove:
                    line += interpretor.removeFolder(step.path) ? " removed" : " not removed";
                    break;
                case Step::erase:
                    Folder::erase(folder(step.path));
                    break;
                case Step::find: {
                    const Folder* found = folder(step.path);
                    line += found != nullptr ? " is /" + std::string(found->path().c_str())
                                             : " missing: " + std::string(interpretor.errorText.c_str());
                    break;
                }
                case Step::list:
                    interpretor.changeFolder(step.path);
                    line += "\n" + console("ls");
                    break;
                case Step::complete: {
                    StringList candidates;
                    line += " -> " + std::string(interpretor.completeFolder(step.path, candidates).c_str());
                    for (const StringTemplate<char>& candidate : candidates)
                        line += " " + std::string(candidate.c_str());
                    break;
                }
                case Step::focus:
                    interpretor.changeFolder(step.path);
                    break;
                }
                transcript.push_back(line + " (focus " + focusPath() + ")");
            }
        }
        transcript.push_back(tree(interpretor.root));
        return transcript;
    };
    const std::vector<std::string> plain = run(false);
    EXPECT_EQ(run(true), plain);
    EXPECT_EQ(plain.back(), "/box\n/box/a\n/box/b\n/box/b2\n/box/c\n/box/d\n/box/f\n/box/z\n");
    EXPECT_EQ(plain[13], "/box\n-\n [b] [c] [d]\n [e] [f] [h]\n [z]\n-\n (focus /box)");
}

// The removed folder leaves nothing pointing into it: the focus, the saved focus values, the lookup
// record and the running statement's folder move out at once, and the command that removed its own
// folder still finishes.
TEST_F(FolderBatch, RemovalRepairsTheFocusAndTheExecutingFolderAtOnce)
{
    for (const bool batched : {false, true}) {
        SCOPED_TRACE(batched ? "in a batch" : "without a batch");
        interpretor.reset();
        for (const char* name : {"/a", "/a/b", "/a/b/c", "/a/b/c/d", "/a/x"})
            interpretor.createFolder(name);
        interpretor.focus = &interpretor.root;
        Folder* a = folder("/a");
        Folder* x = folder("/a/x");
        const auto batch = batchOn(&interpretor.root, batched);

        interpretor.pushFocus(folder("/a/b/c/d"));
        interpretor.pushFocus(folder("/a/b"));
        interpretor.pushFocus(a);
        interpretor.focus = folder("/a/b/c");
        ASSERT_TRUE(interpretor.lookupPath("/a/b/c/n", true));
        ASSERT_TRUE(interpretor.removeFolder("/a/b"));
        EXPECT_EQ(interpretor.focus, a);
        EXPECT_EQ(interpretor.lookup.folder, nullptr);
        EXPECT_EQ(folder("/a/b"), nullptr);
        interpretor.popFocus();
        EXPECT_EQ(interpretor.focus, a);
        interpretor.popFocus();
        EXPECT_EQ(interpretor.focus, a);
        interpretor.popFocus();
        EXPECT_EQ(interpretor.focus, &interpretor.root);

        std::string ran;
        interpretor.defineCommand(
            "/a/x/drop", [&](CLI::Command* command, const StringList&, const Tokenizer::Configuration&) {
                EXPECT_EQ(interpretor.executingFolder, x);
                Folder::erase(x);
                EXPECT_EQ(interpretor.executingFolder, nullptr);
                EXPECT_EQ(folder("/a/x"), nullptr);
                ran = command->name.c_str();
            });
        EXPECT_TRUE(interpretor.execute("/a/x/drop"));
        EXPECT_EQ(ran, "drop");
        EXPECT_EQ(folder("/a/x"), nullptr);
        EXPECT_STREQ(interpretor.errorText.c_str(), "Folder does not exist: 'x'");
    }
}

// As a document's unload: a command opens a batch on its document's folder, the entities remove their
// folders one by one, one of them the folder the command lives in, and the batch ends while the
// command still runs.
TEST_F(FolderBatch, ACommandMayEndABatchThatRemovedItsOwnFolder)
{
    interpretor.createFolder("/doc");
    for (const char* name : {"/doc/items", "/doc/items/b", "/doc/items/a", "/doc/items/c"})
        interpretor.createFolder(name);
    interpretor.focus = &interpretor.root;
    bool finished = false;
    interpretor.defineCommand("/doc/items/b/run",
                              [&](CLI::Command* command, const StringList&, const Tokenizer::Configuration&) {
                                  {
                                      const CLI::FolderBatch batch(folder("/doc"));
                                      for (const char* name : {"/doc/items/a", "/doc/items/b"})
                                          Folder::erase(folder(name));
                                  }
                                  EXPECT_EQ(tree(*folder("/doc")), "/doc/items\n/doc/items/c\n");
                                  finished = command->name == "run";
                              });
    EXPECT_TRUE(interpretor.execute("/doc/items/b/run"));
    EXPECT_TRUE(finished);
    EXPECT_EQ(tree(interpretor.root), "/doc\n/doc/items\n/doc/items/c\n");
}

// Removing the batch's folder ends the batch and takes the subtree with everything the batch had
// appended or marked inside it, at once or, inside an outer batch, when that one ends; a batch inside
// a removed folder ends with it, and a folder removed twice goes once.
TEST_F(FolderBatch, AFolderThatGoesTakesItsSubtreeAtOnce)
{
    for (const bool outerBatch : {false, true}) {
        SCOPED_TRACE(outerBatch ? "inside an outer batch" : "alone");
        interpretor.reset();
        const unsigned helpBefore = CLI::helpTexts().count();
        interpretor.createFolder("/doc");
        interpretor.createFolder("/doc/list");
        for (int i = 0; i < 40; ++i)
            CLI::setHelpText(interpretor.createFolder("/doc/list/item" + StringTemplate<char>(i)), "an item");
        interpretor.focus = &interpretor.root;
        {
            const auto outer = batchOn(&interpretor.root, outerBatch);
            {
                const CLI::FolderBatch batch(folder("/doc"));
                for (int i = 0; i < 40; i += 3)
                    Folder::erase(folder("/doc/list/item" + StringTemplate<char>(i)));
                for (int i = 40; i < 60; ++i)
                    interpretor.createFolder("/doc/list/item" + StringTemplate<char>(i));
                const CLI::FolderBatch inner(folder("/doc/list/item7"));
                interpretor.createFolder("/doc/list/item7/b");
                interpretor.createFolder("/doc/list/item7/a");
                EXPECT_NE(folder("/doc/list/item7/a"), nullptr);
                interpretor.pushFocus(folder("/doc/list/item7/a"));
                Folder::erase(folder("/doc"));
                EXPECT_EQ(interpretor.focus, &interpretor.root);
                EXPECT_EQ(folder("/doc"), nullptr);
                interpretor.createFolder("/doc");
                // Read directly, the lists show what the batches left once they are settled.
                interpretor.settleFolders();
                EXPECT_EQ(tree(interpretor.root), "/doc\n");
                EXPECT_NE(interpretor.createFolder("/doc/more"), nullptr);
            }
            Folder* twice = interpretor.createFolder("/twice");
            Folder::erase(twice);
            if (outerBatch)
                Folder::erase(twice);
            EXPECT_FALSE(interpretor.removeFolder("/twice"));
            interpretor.popFocus();
            EXPECT_EQ(interpretor.focus, &interpretor.root);
        }
        EXPECT_EQ(tree(interpretor.root), "/doc\n/doc/more\n");
        EXPECT_EQ(CLI::helpTexts().count(), helpBefore);
    }
}

// Batches kept apart from any scope may end in any order: one inside a folder that an earlier batch
// removed ends with that folder.
TEST_F(FolderBatch, BatchesMayEndInAnyOrder)
{
    interpretor.createFolder("/doc");
    interpretor.createFolder("/doc/list");
    interpretor.focus = &interpretor.root;
    auto outer = std::make_unique<CLI::FolderBatch>(&interpretor.root);
    auto inner = std::make_unique<CLI::FolderBatch>(folder("/doc/list"));
    interpretor.createFolder("/doc/list/b");
    interpretor.createFolder("/doc/list/a");
    Folder::erase(folder("/doc"));
    interpretor.createFolder("/z");
    interpretor.createFolder("/y");
    outer.reset();
    EXPECT_EQ(tree(interpretor.root), "/y\n/z\n");
    interpretor.createFolder("/x");
    inner.reset();
    EXPECT_EQ(tree(interpretor.root), "/x\n/y\n/z\n");
}

// A list emptied in a batch ends with the slot array that removing its folders one by one leaves.
TEST_F(FolderBatch, RemovalsShrinkTheListAsSingleRemovalsWould)
{
    for (const unsigned kept : {0u, 1u, 3u, 4u, 9u}) {
        unsigned capacity[2] = {};
        for (const bool batched : {false, true}) {
            interpretor.reset();
            Folder* box = interpretor.createFolder("/box");
            for (int i = 0; i < 20; ++i)
                interpretor.createFolder("/box/f" + StringTemplate<char>(i + 10));
            auto batch = batchOn(box, batched);
            for (unsigned i = kept; i < 20; ++i)
                Folder::erase(folder("/box/f" + StringTemplate<char>(i + 10)));
            batch.reset();
            EXPECT_EQ(box->folders.count(), kept);
            capacity[batched] = box->folders.capacity();
        }
        EXPECT_EQ(capacity[1], capacity[0]) << kept << " kept";
    }
}

// An unload or a quit removes folders whatever memory is left: a removal in a batch, while a statement
// runs or both, with its first allocation failing (a batch's record of the changed list; the statement's
// list of folders to delete when it returns), goes as with memory and raises nothing; one while a
// statement runs but in no batch needs no memory at all.
TEST_F(FolderBatch, ARemovalGoesWithoutMemory)
{
    struct TCase
    {
        bool batched;
        bool running;
    };
    for (const TCase& removal : {TCase{false, true}, TCase{true, false}, TCase{true, true}}) {
        SCOPED_TRACE(std::string(removal.batched ? "in a batch" : "in no batch") +
                     (removal.running ? ", while a statement runs" : ""));
        interpretor.reset();
        Folder* box = interpretor.createFolder("/box");
        for (const char* name : {"/box/a", "/box/b", "/box/c"})
            interpretor.createFolder(name);
        interpretor.focus = &interpretor.root;
        Folder* doomed = folder("/box/b");
        bool failed = false;
        std::uint64_t made = 0;
        const auto remove = [&] {
            const auto batch = batchOn(box, removal.batched);
            AllocationFailure::arm(1);
            Folder::erase(doomed);
            made = AllocationFailure::disarm();
            failed = AllocationFailure::failed();
        };
        interpretor.defineCommand("/run", remove);
        if (removal.running)
            EXPECT_TRUE(interpretor.execute("/run"));
        else
            EXPECT_NO_THROW(remove());
        EXPECT_EQ(tree(*box), "/box/a\n/box/c\n");
        EXPECT_EQ(folder("/box/b"), nullptr);
        if (!removal.batched)
            EXPECT_EQ(made, 0u);
        else
            EXPECT_TRUE(failed);
    }
}

// A batch that cannot get memory does nothing: a removal in its folder is made at once, as without it.
// Batches on another folder fill the list of open batches until the next one needs memory.
TEST_F(FolderBatch, ABatchWithoutMemoryLeavesItsFolderToSingleChanges)
{
    interpretor.reset();
    Folder* box = interpretor.createFolder("/box");
    interpretor.createFolder("/box/a");
    interpretor.createFolder("/box/b");
    Folder* filler = interpretor.createFolder("/filler");
    interpretor.focus = &interpretor.root;
    std::vector<std::optional<CLI::FolderBatch>> open(1024);
    std::optional<CLI::FolderBatch> refused;
    for (std::optional<CLI::FolderBatch>& batch : open) {
        AllocationFailure::arm(1);
        EXPECT_NO_THROW(refused.emplace(box));
        AllocationFailure::disarm();
        if (AllocationFailure::failed() || HasFailure())
            break;
        refused.reset();
        batch.emplace(filler);
    }
    ASSERT_TRUE(AllocationFailure::failed());
    Folder::erase(folder("/box/a"));
    EXPECT_EQ(box->folders.count(), 1u);
    EXPECT_EQ(tree(*box), "/box/b\n");
}
