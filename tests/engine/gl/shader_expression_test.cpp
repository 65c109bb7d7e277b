// Template conditions: the variable map, the odd operator levels, text forms, validation, and
// evaluation without undefined behaviour.
#include "engine/gl/shader_expression.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>

namespace {

using Engine::GLShader::IntArray;
using Engine::GLShader::Template;

// Checks how template conditions are parsed, printed and evaluated. Parsing turns a condition into
// an expression tree and defines unknown names in a variable map, whose indices start at 1;
// evaluation takes an array with the value of index n at position n - 1 and the type of the
// current light. The main table compares the printed tree as well as the number, because different
// groupings can give the same result. Other tests cover name numbering and the nesting limit.
IntArray values(std::initializer_list<int> list)
{
    IntArray array(static_cast<unsigned>(list.size()));
    unsigned i = 0;
    for (int value : list)
        array[i++] = value;
    return array;
}

TEST(ShaderVariableMap, FogAndLightingComeFirstAndNamesKeepTheirIndex)
{
    Template::VariableMap map;
    EXPECT_EQ(map.define("fog"), 1u);
    EXPECT_EQ(map.define("lighting"), 2u);
    // Cleared by hand so that the check below shows that defining a new name sets it.
    map.changed = false;
    EXPECT_EQ(map.define("detail"), 3u);
    EXPECT_TRUE(map.changed);
    EXPECT_EQ(map.define("Detail"), 4u); // case-sensitive
    EXPECT_EQ(map.define("detail"), 3u);
    // Drops the added names but keeps fog and lighting, so the next new name gets index 3 again.
    map.reset();
    EXPECT_EQ(map.count(), 2u);
    EXPECT_EQ(map.define("other"), 3u);
}

struct TConditionCase
{
    const char* condition;
    // May be shorter than the map: a variable without a value evaluates to 0, as the entry for
    // unknown shows.
    std::initializer_list<int> values;
    // A light name in the condition gives 1 when this equals its type: 1 for direct, 2 for omni, 3
    // for spot.
    unsigned lightType;
    const char* text; // the text form, or the error text when value is unused
    int value;
    bool fails;
};

TEST(ShaderCondition, ParsesEvaluatesAndFailsAsTabled)
{
    // Equality binds tighter than addition and the orderings, but looser than the logical
    // operators. With both variables 0, lighting == 1 && fog == 1 groups as (lighting == (1 &&
    // fog)) == 1, which is (0 == 0) == 1 and gives 1; the parenthesized form gives 0. Likewise
    // detail + 1 == 3 with detail 2 is 2 + (1 == 3), which is 2. Overflow wraps, so 65536 * 65536
    // gives 0, and division by zero or of the smallest integer by -1 gives 0.
    const TConditionCase cases[] = {
        {"lighting", {0, 1}, 0, "variable<lighting@2>", 1, false},
        {"fog", {1, 0}, 0, "variable<fog@1>", 1, false},
        {"a b", {}, 0, "Expression parsing failed", 0, true},
        {"!!fog", {}, 0, "Expression parsing failed", 0, true},
        {"", {}, 0, "Expression parsing failed", 0, true},
        {"!(!fog)", {0}, 0, "!<!<variable<fog@1>>>", 0, false},
        {"fog +", {}, 0, "Expression '<variable<fog@1>, NULL>' failed to validate", 0, true},
        {"detail <", {}, 0, "Expression '<variable<detail@3>, NULL>' failed to validate", 0, true},
        // The levels are kept as they are: && binds tighter than ==.
        {"lighting == 1 && fog == 1",
         {0, 0},
         0,
         "<<variable<lighting@2>, <constant<1>, variable<fog@1>>>, constant<1>>",
         1,
         false},
        {"(lighting == 1) && (fog == 1)",
         {0, 0},
         0,
         "<<variable<lighting@2>, constant<1>>, <variable<fog@1>, constant<1>>>",
         0,
         false},
        {"detail + 1 == 3", {0, 0, 2}, 0, "<variable<detail@3>, <constant<1>, constant<3>>>", 2, false},
        {"fog&&lighting", {1, 1}, 0, "<variable<fog@1>, variable<lighting@2>>", 1, false},
        {"fog  &&\tlighting", {1, 0}, 0, "<variable<fog@1>, variable<lighting@2>>", 0, false},
        {"omni", {}, 2, "light_type<2>", 1, false},
        {"omni", {}, 0, "light_type<2>", 0, false},
        {"spot || direct", {}, 1, "<light_type<3>, light_type<1>>", 1, false},
        {"Omni", {}, 2, "variable<Omni@4>", 0, false},
        {"0x10 == 16", {}, 0, "<constant<16>, constant<16>>", 1, false},
        {"TRUE", {}, 0, "constant<1>", 1, false},
        {"true", {}, 0, "constant<1>", 1, false},
        {"TOGGLE", {}, 0, "constant<1>", 1, false},
        {"disabled", {}, 0, "constant<0>", 0, false},
        {"unknown", {1, 1}, 0, "variable<unknown@4>", 0, false},
        {"6 / 4 * 2 - 1", {}, 0, "<<<constant<6>, constant<4>>, constant<2>>, constant<1>>", 1, false},
        {"2 > 1 >= 1", {}, 0, "<<constant<2>, constant<1>>, constant<1>>", 1, false},
        {"3 <= 2 != 1 < 2", {}, 0, "<<constant<3>, <constant<2>, constant<1>>>, constant<2>>", 1, false},
        {"!fog || fog", {1}, 0, "<!<variable<fog@1>>, variable<fog@1>>", 1, false},
        // Unbalanced parentheses.
        {"(fog", {}, 0, "Expression parsing failed", 0, true},
        {"fog)", {}, 0, "Expression parsing failed", 0, true},
        {"((fog) && lighting", {}, 0, "Expression parsing failed", 0, true},
        // Arithmetic never has undefined behaviour.
        {"7 / 0", {}, 0, "<constant<7>, constant<0>>", 0, false},
        {"0x80000000 / 0xFFFFFFFF", {}, 0, "<constant<-2147483648>, constant<-1>>", 0, false},
        {"-2147483648 / -1", {}, 0, "Expression parsing failed", 0, true},
        {"2147483647 + 1", {}, 0, "<constant<2147483647>, constant<1>>", -2147483647 - 1, false},
        {"0 - 2147483647 - 2",
         {},
         0,
         "<<constant<0>, constant<2147483647>>, constant<2>>",
         2147483647,
         false},
        {"65536 * 65536", {}, 0, "<constant<65536>, constant<65536>>", 0, false},
    };
    for (const TConditionCase& item : cases) {
        SCOPED_TRACE(item.condition);
        // A new map for each entry keeps the printed indices fixed: detail is 3, and the first
        // unknown name is 4.
        Template::VariableMap map;
        map.define("detail");
        StringTemplate<char> error;
        // The parser returns a raw pointer, and the unique pointer takes over deleting the tree.
        std::unique_ptr<Template::Expression> root(
            Engine::GLShader::parseCondition(item.condition, map, error));
        // A failed parse answers null and leaves its reason in the error text, so there is no tree
        // to print or evaluate.
        if (item.fails) {
            EXPECT_EQ(root, nullptr);
            EXPECT_STREQ(error.c_str(), item.text);
            continue;
        }
        // Stops the test on an unexpected failure, before the null tree would be dereferenced.
        ASSERT_NE(root, nullptr) << error.c_str();
        EXPECT_STREQ(root->toString().c_str(), item.text);
        EXPECT_EQ(root->evaluate(values(item.values), item.lightType), item.value);
    }
}

TEST(ShaderCondition, NewNamesJoinTheMapInOrderOfAppearance)
{
    Template::VariableMap map;
    StringTemplate<char> error;
    std::unique_ptr<Template::Expression> root(
        Engine::GLShader::parseCondition("second > first && (third)", map, error));
    ASSERT_NE(root, nullptr);
    // Fog and lighting hold 1 and 2, so numbering starts at 3. It follows the text from left to
    // right, and the parenthesized name takes its turn like the others.
    EXPECT_EQ(map.define("second"), 3u);
    EXPECT_EQ(map.define("first"), 4u);
    EXPECT_EQ(map.define("third"), 5u);
}

TEST(ShaderCondition, GroupsNestOnlyAsDeepAsTheParserAllows)
{
    // 256 is the deepest nesting accepted and 257 the first refused. The very deep text must end
    // in the same ordinary error.
    for (const auto& [depth, parses] :
         {std::pair{256, true}, std::pair{257, false}, std::pair{100000, false}}) {
        const std::string text = std::string(depth, '(') + "fog" + std::string(depth, ')');
        Template::VariableMap map;
        StringTemplate<char> error;
        std::unique_ptr<Template::Expression> root(
            Engine::GLShader::parseCondition(text.c_str(), map, error));
        EXPECT_EQ(root != nullptr, parses) << depth;
        if (!parses) {
            // Too deep a nesting gives the same message as unbalanced parentheses, so the text
            // does not tell the two apart.
            EXPECT_STREQ(error.c_str(), "Expression parsing failed");
        }
    }
}

} // namespace
