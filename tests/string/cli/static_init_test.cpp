// The interpreter is reachable while static objects are built, before main runs: the editors' static
// resource classes and registries create folders and variables from their constructors.
#include "string/cli/interpretor.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Built during static initialisation of this file, in an order the language leaves open relative to
// every other file.
struct EarlyUser
{
    EarlyUser()
    {
        CLI::Interpretor& interpretor = CLI::interpretor();
        CLI::Folder* folder = interpretor.createFolder("/early");
        interpretor.focus = &interpretor.root;
        CLI::Variable* variable = folder != nullptr ? interpretor.setInt("/early/value", 5) : nullptr;
        if (variable != nullptr)
            CLI::setHelpText(variable, "set before main");
        path = folder != nullptr ? folder->path().c_str() : "";
        created = variable != nullptr;
    }
    std::string path;
    bool created = false;
};

EarlyUser earlyUser;

} // namespace

TEST(StaticInitialisation, InterpretorServesObjectsBuiltBeforeMain)
{
    EXPECT_EQ(earlyUser.path, "early");
    EXPECT_TRUE(earlyUser.created);
}
