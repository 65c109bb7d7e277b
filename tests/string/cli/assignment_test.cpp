// Variables entering and leaving the tree: the console's assignment with its kind inference, the
// programmatic setters, definition of prepared variables and removal under protection.
#include "string/cli/interpretor.h"

#include "console_fixture.h"
#include "general/exception.h"

#include <gtest/gtest.h>

#include <memory>

using Assignment = ConsoleTest;

// Each row gives the text a user types and the kind, component count and printed form that must
// come out. The printed form is normalised: 0x10 reads back as 16, inf as +INF, and a string gains
// quotes. Three or four numbers make a FloatVector, with commas or with semicolons in parentheses,
// but two numbers ("1,2") stay a String.
TEST_F(Assignment, NewVariablesTakeTheKindTheValueFits)
{
    struct Case
    {
        const char* value;
        const char* type;
        unsigned count;
        const char* text;
    } cases[] = {
        {"5", "Integer", 1, "5"},
        {"0x10", "Integer", 1, "16"},
        {"2.5", "Float", 1, "2.5"},
        {"inf", "Float", 1, "+INF"},
        {"1,2,3", "FloatVector", 3, "(1, 2, 3)"},
        {"(1;2;3;4)", "FloatVector", 4, "(1, 2, 3, 4)"},
        {"hello", "String", 1, "'hello'"},
        {"1,2", "String", 1, "'1,2'"},
    };
    unsigned index = 0;
    for (const Case& test : cases) {
        // The index gives every row a fresh name. With a shared name the second row would meet the
        // variable of the first, and an existing variable keeps its kind, so nothing would be
        // inferred.
        const StringTemplate<char> name = "v" + StringTemplate<char>(index++);
        CLI::Variable* variable = interpretor.assign(name, test.value);
        ASSERT_NE(variable, nullptr) << test.value;
        EXPECT_STREQ(variable->type.c_str(), test.type) << test.value;
        EXPECT_EQ(variable->count, test.count) << test.value;
        EXPECT_STREQ(variable->toString().c_str(), test.text) << test.value;
        // Console assignment leaves a variable unprotected, so it may be both changed and unset;
        // the programmatic setters differ here.
        EXPECT_EQ(variable->protection, 0u);
        EXPECT_EQ(interpretor.lookupVariable(name), variable);
    }
}

// The blank is replaced when the name is stored, so "my value" has to be looked up as "my_value".
TEST_F(Assignment, ANameWithABlankGetsAnUnderscore)
{
    ASSERT_NE(interpretor.assign("my value", "1"), nullptr);
    EXPECT_NE(interpretor.lookupVariable("my_value"), nullptr);
}

TEST_F(Assignment, CommandNamesAreRefusedEvenForGlobalCommands)
{
    // Creating a folder moves the focus into it. The new variable would therefore go into doc,
    // which has no command "ls" of its own, and the refusal must come from the global commands.
    ASSERT_NE(interpretor.createFolder("doc"), nullptr);
    EXPECT_EQ(interpretor.assign("ls", "1"), nullptr);
    EXPECT_STREQ(interpretor.errorText.c_str(),
                 "The requested variable name ('ls') is already assigned to a command");
    // This command lands in the focused folder doc, which covers the local half of the same check.
    interpretor.defineCommand("save", [] {});
    EXPECT_EQ(interpretor.assign("save", "1"), nullptr);
    EXPECT_STREQ(interpretor.errorText.c_str(),
                 "The requested variable name ('save') is already assigned to a command");
}

TEST_F(Assignment, AnExistingVariableKeepsItsKind)
{
    // The first assignment fixes the kind as Integer. Text that is no number then returns null and
    // leaves the 4 in place, while a fitting value updates the same object, so a held pointer
    // stays usable.
    CLI::Variable* number = interpretor.assign("n", "4");
    EXPECT_EQ(interpretor.assign("n", "abc"), nullptr);
    EXPECT_STREQ(interpretor.errorText.c_str(), "Assigment failed");
    EXPECT_STREQ(number->toString().c_str(), "4");
    EXPECT_EQ(interpretor.assign("n", "9"), number);
    EXPECT_STREQ(number->toString().c_str(), "9");
}

TEST_F(Assignment, WriteProtectionStopsAssignButNotTheProgrammaticSetter)
{
    CLI::Variable* locked = interpretor.setString("locked", "a", CLI::Protection::noAssign, false);
    ASSERT_NE(locked, nullptr);
    // The error text repeats the path as it was typed, "./locked", not the bare name.
    EXPECT_EQ(interpretor.assign("./locked", "b"), nullptr);
    EXPECT_STREQ(interpretor.errorText.c_str(), "Variable './locked' is write-protected");
    // With the overwrite flag set, the setter ignores noAssign and changes the existing object in
    // place.
    EXPECT_EQ(interpretor.setString("locked", "c", 0, true), locked);
    EXPECT_STREQ(locked->toString().c_str(), "'c'");
}

TEST_F(Assignment, SetStringRefusesTakenNamesWithoutOverwrite)
{
    interpretor.setString("s", "a", 0, false);
    EXPECT_EQ(interpretor.setString("s", "b", 0, false), nullptr);
    EXPECT_STREQ(interpretor.errorText.c_str(), "Variable 's' already defined");
    interpretor.defineCommand("c", [] {});
    // Overwriting applies to variables only: a command of that name blocks the setter even with
    // the flag set.
    EXPECT_EQ(interpretor.setString("c", "b", 0, true), nullptr);
    EXPECT_STREQ(interpretor.errorText.c_str(), "A command of that name ('c') already exists");
    interpretor.setInt("i", 3);
    // A marker shows that a clash of kinds returns null without touching errorText. Callers must
    // go by the returned pointer, since the text may belong to an earlier failure.
    interpretor.errorText = "earlier";
    EXPECT_EQ(interpretor.setString("i", "text", 0, true), nullptr);
    EXPECT_STREQ(interpretor.errorText.c_str(), "earlier");
}

TEST_F(Assignment, ProgrammaticSettersProtectAgainstUnset)
{
    CLI::Variable* variables[] = {interpretor.setInt("i", 1), interpretor.setFloat("f", 1.5f),
                                  interpretor.setBool("b", true)};
    for (CLI::Variable* variable : variables) {
        ASSERT_NE(variable, nullptr);
        // Protection 1 means that the value may be modified but the variable not unset, as typeof
        // words it for setInt.
        EXPECT_EQ(variable->protection, 1u);
    }
    // Unlike setString, this call has no overwrite flag, so even a value of the same kind is
    // refused once the name is taken.
    EXPECT_EQ(interpretor.setInt("i", 2), nullptr);
    EXPECT_STREQ(interpretor.errorText.c_str(), "Variable 'i' already defined");
}

TEST_F(Assignment, UnsetRespectsProtection)
{
    interpretor.setInt("kept", 1);
    interpretor.assign("free", "1");
    EXPECT_FALSE(interpretor.unset("kept"));
    EXPECT_STREQ(interpretor.errorText.c_str(), "Variable 'kept' is protected");
    EXPECT_TRUE(interpretor.unset("free"));
    EXPECT_EQ(interpretor.lookupVariable("free"), nullptr);
    // A second removal reports a missing variable, which keeps "already gone" apart from
    // "protected".
    EXPECT_FALSE(interpretor.unset("free"));
    EXPECT_STREQ(interpretor.errorText.c_str(), "Variable not defined: 'free'");
}

TEST_F(Assignment, EraseVariableChecksItsArguments)
{
    CLI::Variable* kept = interpretor.setInt("kept", 1);
    CLI::Variable* free = interpretor.assign("free", "1");
    // A null variable is refused through the return value and errorText, not by an exception.
    EXPECT_FALSE(interpretor.eraseVariable(nullptr, &interpretor.root));
    EXPECT_STREQ(interpretor.errorText.c_str(), "Parameters invalid");
    EXPECT_FALSE(interpretor.eraseVariable(kept, &interpretor.root));
    EXPECT_STREQ(interpretor.errorText.c_str(), "'kept' is protected");
    EXPECT_TRUE(interpretor.eraseVariable(free, &interpretor.root));
    EXPECT_EQ(interpretor.lookupVariable("free"), nullptr);
}

TEST_F(Assignment, DefineVariableRefusesBadAndTakenNames)
{
    // Unlike the setters, defineVariable reports a bad name by throwing. The caller still owns the
    // variable then, so the unique_ptr keeps it.
    auto bad = std::make_unique<CLI::IntVariable>("a-b", 1, 0);
    try {
        interpretor.defineVariable(&interpretor.root, bad.get());
        FAIL() << "a '-' in a name must be refused";
    } catch (const Except::Program::ParameterFault& fault) {
        EXPECT_STREQ(fault.message(), "Character 0x2D ('-') of variable 'a-b' not allowed");
    }

    auto first = std::make_unique<CLI::IntVariable>("n", 1, 0);
    ASSERT_EQ(interpretor.defineVariable(&interpretor.root, first.get()), first.get());
    // The tree owns the variable only once the definition has succeeded, so the release comes
    // after the check; releasing earlier would leak it on a throw.
    first.release();
    auto second = std::make_unique<CLI::IntVariable>("n", 2, 0);
    try {
        interpretor.defineVariable(&interpretor.root, second.get());
        FAIL() << "a taken name must be refused";
    } catch (const Except::Program::UniquenessViolation& fault) {
        // The context in the message is empty because the folder is the root.
        EXPECT_STREQ(fault.message(), "Variable 'n' already defined in context ''");
    }
}
