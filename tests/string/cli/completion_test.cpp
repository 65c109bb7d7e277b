// Tab completion of commands, variables and folders.
#include "string/cli/interpretor.h"

#include "console_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// Builds a small tree whose names overlap on purpose: "message", "mesh" and "meshes" in the root,
// and "hello", "height" and "heap" in /a/b. One partial word then gives different candidates and
// shared prefixes depending on the kind asked for.
class Completion : public ConsoleTest
{
protected:
    void SetUp() override
    {
        ConsoleTest::SetUp();
        // Paths are absolute because each creation moves the focus; the last step puts it back at
        // the root.
        interpretor.createFolder("/mesh");
        interpretor.createFolder("/meshes");
        interpretor.createFolder("/a");
        interpretor.createFolder("/a/b");
        interpretor.defineCommand("/a/b/hello", [] {});
        interpretor.assign("/a/b/height", "1");
        interpretor.createFolder("/a/b/heap");
        interpretor.assign("/message", "hi");
        interpretor.focus = &interpretor.root;
    }

    enum Kind
    {
        command,
        variable,
        folder
    };
    // Copies into standard strings let the test framework compare whole lists and print them on a
    // mismatch.
    std::vector<std::string> candidatesOf(const StringList& list)
    {
        std::vector<std::string> result;
        for (const StringTemplate<char>& candidate : list)
            result.emplace_back(candidate.c_str());
        return result;
    }
};

// For "me" a command or variable search finds message, mesh/ and meshes/, which share "mes"; a
// folder search drops message, so the prefix grows to "mesh". Folders carry a trailing slash, and
// no match gives an empty completion.
TEST_F(Completion, OffersCandidatesAndTheirSharedPrefix)
{
    using List = std::vector<std::string>;
    struct Case
    {
        Kind kind;
        const char* partial;
        const char* completion;
        List candidates;
    } cases[] = {
        {command, "he", "help", {"help"}},
        {command, "/he", "/help", {"/help"}},
        {command, "a/b/he", "a/b/he", {"a/b/hello", "a/b/height", "a/b/heap/"}},
        {command, "a/b/hel", "a/b/hello", {"a/b/hello"}},
        {command, "me", "mes", {"message", "mesh/", "meshes/"}},
        {variable, "me", "mes", {"message", "mesh/", "meshes/"}},
        {folder, "me", "mesh", {"mesh/", "meshes/"}},
        {folder, "a/", "a/", {"a/"}},
        {variable, "a/b/he", "a/b/he", {"a/b/height", "a/b/heap/"}},
        {folder, "/a/b/", "/a/b/", {"/a/b/"}},
        {command, "zz", "", {}},
        {command, "", "", {}},
        {command, "///", "", {}},
        {command, "nowhere/x", "", {}},
    };
    StringList candidates;
    for (const Case& test : cases) {
        // The list is reused across rows and gets a leftover entry first, so each completer has to
        // clear it, even when it finds nothing.
        candidates.add("stale");
        StringTemplate<char> completion;
        if (test.kind == command)
            completion = interpretor.completeCommand(test.partial, candidates);
        else if (test.kind == variable)
            completion = interpretor.completeVariable(test.partial, candidates);
        else
            completion = interpretor.completeFolder(test.partial, candidates);
        EXPECT_STREQ(completion.c_str(), test.completion) << test.partial;
        EXPECT_EQ(candidatesOf(candidates), test.candidates) << test.partial;
    }
}
