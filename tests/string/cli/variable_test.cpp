// The interpreter's own variable kinds: their value texts, setters and fixed protections.
#include "string/cli/variable.h"

#include <gtest/gtest.h>

#include <memory>

using CLI::Variable;

TEST(Variable, KindsRenderTheirValuesAndTypes)
{
    struct Case
    {
        std::unique_ptr<Variable> variable;
        const char* type;
        const char* text;
    };
    // The vectors get their values through set because their constructor takes only a name. ASSERT
    // ends the test on a refusal, so the table below is never built from unfilled vectors.
    CLI::VectorVariable<3> three("v");
    ASSERT_TRUE(three.set(StringTemplate<char>("1,2,3")));
    CLI::VectorVariable<4> four("w");
    ASSERT_TRUE(four.set(StringTemplate<char>("(1;2.5;-3;0)")));
    // The table holds copies of three and four, which stay usable for the count checks at the end.
    // The same true value renders as "true" in a BoolVariable but as "1" in a
    // SimpleVariable<bool>, and both vector rows come out with brackets and ", " whatever
    // separators were read.
    Case cases[] = {
        {std::make_unique<CLI::IntVariable>("i", -42, 0), "Integer", "-42"},
        {std::make_unique<CLI::FloatVariable>("f", 2.5f, 0), "Float", "2.5"},
        {std::make_unique<CLI::BoolVariable>("b", true), "Boolean", "true"},
        {std::make_unique<CLI::BoolVariable>("b", false), "Boolean", "false"},
        {std::make_unique<CLI::SimpleVariable<bool>>("Switch", "s", true, 0), "Switch", "1"},
        {std::make_unique<CLI::StringVariable>("s", "abc", 0), "String", "'abc'"},
        {std::make_unique<CLI::VectorVariable<3>>(three), "FloatVector", "(1, 2, 3)"},
        {std::make_unique<CLI::VectorVariable<4>>(four), "FloatVector", "(1, 2.5, -3, 0)"},
    };
    for (const Case& test : cases) {
        EXPECT_STREQ(test.variable->type.c_str(), test.type);
        // The text returned by toString is a temporary that lives until the end of this statement,
        // so its c_str pointer must not be kept for later.
        EXPECT_STREQ(test.variable->toString().c_str(), test.text) << test.type;
    }
    EXPECT_EQ(three.count, 3u);
    EXPECT_EQ(four.count, 4u);
}

TEST(Variable, BoolVariableIsAlwaysProtectedAgainstUnset)
{
    // Only a name and a value are passed, so the protection checked below comes from the class
    // itself.
    CLI::BoolVariable variable("b", false);
    EXPECT_EQ(variable.protection, 1u);
    EXPECT_EQ(variable.count, 1u);
}

TEST(Variable, ScalarSettersConvertOrRefuse)
{
    CLI::IntVariable integer("i", 7, 0);
    EXPECT_TRUE(integer.set(StringTemplate<char>("0x10")));
    EXPECT_EQ(integer.value, 16);
    // A refused text must leave the earlier value alone, hence the second check for 16.
    EXPECT_FALSE(integer.set(StringTemplate<char>("abc")));
    EXPECT_EQ(integer.value, 16);

    CLI::FloatVariable number("f", 1, 0);
    EXPECT_TRUE(number.set(StringTemplate<char>("-inf")));
    EXPECT_FALSE(number.set(StringTemplate<char>("1.2.3")));

    CLI::BoolVariable flag("b", false);
    // "toggle" depends on the current value: false becomes true here, and a second toggle would
    // give false again.
    EXPECT_TRUE(flag.set(StringTemplate<char>("toggle")));
    EXPECT_TRUE(flag.value);
    EXPECT_FALSE(flag.set(StringTemplate<char>("maybe")));
    EXPECT_TRUE(flag.value);

    CLI::StringVariable text("s", "a", 0);
    EXPECT_TRUE(text.set(StringTemplate<char>("anything at all")));
    EXPECT_STREQ(text.value.c_str(), "anything at all");
}

TEST(Variable, ScalarComponentSetIgnoresTheSelector)
{
    CLI::IntVariable integer("i", 0, 0);
    EXPECT_TRUE(integer.set(StringTemplate<char>("x"), StringTemplate<char>("5")));
    EXPECT_EQ(integer.value, 5);
    CLI::StringVariable text("s", "", 0);
    EXPECT_TRUE(text.set(StringTemplate<char>("zz"), StringTemplate<char>("hello")));
    EXPECT_STREQ(text.value.c_str(), "hello");
}

// A kind that keeps the default component set refuses component assignment.
TEST(Variable, DefaultComponentSetRefuses)
{
    struct Plain : Variable
    {
        Plain() : Variable("Plain", "p", 0, 1) {}
        StringTemplate<char> toString() const override { return "p"; }
        using Variable::set;
        // This override hides the inherited two-argument set, so the using declaration is needed
        // for the call below to compile. Returning true also shows that the refusal comes from the
        // default component set and not from here.
        bool set(const StringTemplate<char>&) override { return true; }
    } plain;
    EXPECT_FALSE(plain.set(StringTemplate<char>("x"), StringTemplate<char>("1")));
}

TEST(Variable, VectorComponentsFollowTheSelector)
{
    CLI::VectorVariable<3> vector("v");
    ASSERT_TRUE(vector.set(StringTemplate<char>("1,2,3")));
    // Values pair with selector letters in order: 7 goes to x, 9 to z, and y keeps its 2.
    EXPECT_TRUE(vector.set(StringTemplate<char>("xz"), StringTemplate<char>("7,9")));
    EXPECT_STREQ(vector.toString().c_str(), "(7, 2, 9)");
    EXPECT_FALSE(vector.set(StringTemplate<char>("w"), StringTemplate<char>("1")));
    // Without a selector two values do not fill three components, although "xz" accepted two
    // above.
    EXPECT_FALSE(vector.set(StringTemplate<char>("1,2")));

    CLI::VectorVariable<4> color("c");
    // Only the fourth component is assigned, so the zeros in the text show what a new vector
    // starts with.
    EXPECT_TRUE(color.set(StringTemplate<char>("a"), StringTemplate<char>("0.5")));
    EXPECT_STREQ(color.toString().c_str(), "(0, 0, 0, 0.5)");
}
