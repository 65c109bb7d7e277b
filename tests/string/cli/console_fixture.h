// The test base of the interpreter's tests: every test starts from the one interpreter's start state,
// with the built-ins printing into a list that the test reads.
#pragma once

#include "string/cli/builtins.h"
#include "string/cli/interpretor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

class ConsoleTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        interpretor.reset();
        CLI::defineBuiltins(
            interpretor, [this](const StringTemplate<char>& text) { output.emplace_back(text.c_str()); },
            [this] { ++focusChanges; });
    }
    void TearDown() override
    {
        CLI::defineBuiltins(interpretor, nullptr, nullptr);
        interpretor.reset();
    }

    // Runs one console line and returns what it printed, one entry a line; a failed line adds the error
    // text as the editor shell does.
    std::string console(const char* line)
    {
        output.clear();
        if (!interpretor.execute(line))
            output.emplace_back(interpretor.errorText.c_str());
        std::string text;
        for (const std::string& entry : output)
            text += entry + "\n";
        return text;
    }

    CLI::Interpretor& interpretor = CLI::interpretor();
    std::vector<std::string> output;
    int focusChanges = 0;
};
