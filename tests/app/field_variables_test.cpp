// Field-bound console variables: type texts, protection, texts, results and redraws of one table of
// cases over every kind, with the interpreter's refusal of read-only fields.
#include "app/field_variables.h"

#include "engine/interface/engine_support.h"
#include "string/cli/builtins.h"
#include "string/cli/interpretor.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// Gives each test one logging window, "fields", for the variables to redraw. Tests bind variables
// to plain local storage, set them through text and then check the storage, the text read back and
// the number of redraws found in the log.
class FieldVariableTest : public EngineTesting::EngineTest
{
protected:
    void SetUp() override
    {
        // The base set-up comes first, before the window is opened; tear-down runs in the reverse
        // order.
        EngineTest::SetUp();
        window = open("fields");
        // A window still waiting for its first frame is not redrawn by a set, so with this flag
        // left on every row that expects one redraw would count none.
        window->firstFramePending = false;
    }
    void TearDown() override
    {
        // Without this reset the window would live on until the fixture is destroyed, which is
        // after the base tear-down has run.
        window.reset();
        EngineTest::TearDown();
    }

    // Counts whole log lines equal to "render fields" since the log was last cleared, so other
    // logged events do not disturb the number.
    unsigned renders() const
    {
        unsigned count = 0;
        for (const std::string& line : log)
            count += line == "render fields";
        return count;
    }

    std::unique_ptr<EngineTesting::LoggingWindow> window;
};

// Storage behind the table's variables. Each "before" text follows from these start values, so
// changing one here means changing the rows that read it.
struct Fields
{
    int integer = 5;
    float real = 1.5f;
    double precise = 2.25;
    unsigned natural = 7;
    unsigned char byte = 9;
    StringTemplate<char> text = "old";
    float vector[3] = {1, 2, 3};
    double preciseVector[3] = {4, 5, 6};
    float single = 0.5f;
    double preciseSingle = 0.25;
    bool flag = false;
    unsigned count = 3;
    // Binary 011: the switch rows use mask 4, whose bit is clear here, so they start out reading
    // "false".
    int flags = 3;
    int light = 1;
};

// One row: build a variable over fresh fields, compare its type, protection and text, set it once,
// then compare the result, the text and the redraws.
struct Case
{
    const char* name;
    // Returns a new object that the caller must delete. The window is passed to every factory,
    // though the switch and the read-only kinds take none.
    std::function<CLI::Variable*(Fields&, Engine::Window*)> make;
    const char* type;
    // 1 for the kinds that accept a set, 3 for the read-only ones.
    unsigned protection;
    const char* before;
    const char* component; // null: a whole set
    const char* value;
    bool result;
    const char* after;
    unsigned redraws;
};

// The names are in mixed case on purpose: type text and values read back in lower case, and "SpOt"
// still finds 3 and reads back as "spot".
const App::EnumTable lightTypes{{"Direct", 1}, {"omni", 2}, {"SPOT", 3}};

class CountingSense : public App::RefSense
{
public:
    void onChange() override { ++changes; }
    unsigned changes = 0;
};

// Failed sets never change the text, but redraws differ by kind: a failed plain reference draws
// nothing, a failed vector or single-value reference still draws once, and switches and enums draw
// nothing even on success.
TEST_F(FieldVariableTest, EveryKindReadsSetsAndRedrawsAsItsTableRowSays)
{
    using Ptr = CLI::Variable*;
    using W = Engine::Window*;
    const auto intRef = [](Fields& f, W w) -> Ptr { return new App::Ref<int>("v", &f.integer, w); };
    const auto byteRef = [](Fields& f, W w) -> Ptr { return new App::Ref<unsigned char>("v", &f.byte, w); };
    const auto vec3 = [](Fields& f, W w) -> Ptr { return new App::VectorRef<float, 3>("v", f.vector, w); };
    const auto dvec3 = [](Fields& f, W w) -> Ptr {
        return new App::VectorRef<double, 3>("v", f.preciseVector, w);
    };
    const auto dvec1 = [](Fields& f, W w) -> Ptr {
        // A vector of one element takes the address of a single value, and reads without
        // parentheses: "0.25" rather than "(0.25)".
        return new App::VectorRef<double, 1>("v", &f.preciseSingle, w);
    };
    const auto bool1 = [](Fields& f, W w) -> Ptr { return new App::VectorRef<bool, 1>("v", &f.flag, w); };
    const auto switch4 = [](Fields& f, W) -> Ptr { return new App::SwitchRef("v", &f.flags, 4); };
    const auto lightRef = [](Fields& f, W w) -> Ptr {
        // The enum gets a window but no listener, so these rows also show that a set works with a
        // null listener.
        return new App::EnumRef("v", &f.light, &lightTypes, w, nullptr);
    };
    // Edge values: byte 256 is refused rather than wrapped to 0, and 4000000000 lies above the
    // largest signed 32-bit number. For three components, "7" fills all, "8,9" is refused, and
    // "8,x,9" does not even store the 8. Selector "xz" with "0" turns (1, 2, 3) into (0, 2, 0).
    const Case cases[] = {
        {"int", intRef, "Reference<int>", 1, "5", nullptr, "42", true, "42", 1},
        {"int with letters", intRef, "Reference<int>", 1, "5", nullptr, "12ab", false, "5", 0},
        {"int hexadecimal", intRef, "Reference<int>", 1, "5", nullptr, "0x1F", true, "31", 1},
        {"int component refused", intRef, "Reference<int>", 1, "5", "x", "3", false, "5", 0},
        {"float", [](Fields& f, W w) -> Ptr { return new App::Ref<float>("v", &f.real, w); },
         "Reference<float>", 1, "1.5", nullptr, "-0.25", true, "-0.25", 1},
        {"double", [](Fields& f, W w) -> Ptr { return new App::Ref<double>("v", &f.precise, w); },
         "Reference<double>", 1, "2.25", nullptr, "8", true, "8", 1},
        {"unsigned", [](Fields& f, W w) -> Ptr { return new App::Ref<unsigned>("v", &f.natural, w); },
         "Reference<unsigned>", 1, "7", nullptr, "4000000000", true, "4000000000", 1},
        {"byte 255", byteRef, "Reference<BYTE>", 1, "9", nullptr, "255", true, "255", 1},
        {"byte 256", byteRef, "Reference<BYTE>", 1, "9", nullptr, "256", false, "9", 0},
        {"string", [](Fields& f, W w) -> Ptr { return new App::Ref<StringTemplate<char>>("v", &f.text, w); },
         "Reference<String>", 1, "old", nullptr, "two words", true, "two words", 1},
        {"vector one value", vec3, "VectorReference<float>", 1, "(1, 2, 3)", nullptr, "7", true, "(7, 7, 7)",
         1},
        {"vector three values", vec3, "VectorReference<float>", 1, "(1, 2, 3)", nullptr, "(4, 5, 6)", true,
         "(4, 5, 6)", 1},
        {"vector two values", vec3, "VectorReference<float>", 1, "(1, 2, 3)", nullptr, "8,9", false,
         "(1, 2, 3)", 1},
        {"vector bad value", vec3, "VectorReference<float>", 1, "(1, 2, 3)", nullptr, "8,x,9", false,
         "(1, 2, 3)", 1},
        {"vector component", vec3, "VectorReference<float>", 1, "(1, 2, 3)", "xz", "0", true, "(0, 2, 0)", 1},
        {"double vector component", dvec3, "VectorReference<double>", 1, "(4, 5, 6)", "y", "1.5", true,
         "(4, 1.5, 6)", 1},
        {"float single",
         [](Fields& f, W w) -> Ptr { return new App::VectorRef<float, 1>("v", &f.single, w); },
         "VectorReference<float>", 1, "0.5", nullptr, "2", true, "2", 1},
        {"double single ignores the selector", dvec1, "VectorReference<double>", 1, "0.25", "zz", "3", true,
         "3", 1},
        {"double single failure redraws", dvec1, "VectorReference<double>", 1, "0.25", nullptr, "x", false,
         "0.25", 1},
        {"bool yes", bool1, "VectorReference<bool>", 1, "false", nullptr, "Yes", true, "true", 1},
        {"bool toggle", bool1, "VectorReference<bool>", 1, "false", nullptr, "TOGGLE", true, "true", 1},
        {"bool unknown word", bool1, "VectorReference<bool>", 1, "false", nullptr, "maybe", false, "false",
         1},
        {"unsigned single",
         [](Fields& f, W w) -> Ptr { return new App::VectorRef<unsigned, 1>("v", &f.count, w); },
         "VectorReference<unsigned>", 1, "3", "x", "11", true, "11", 1},
        {"read-only vector",
         [](Fields& f, W) -> Ptr { return new App::ROVectorRef<double, 3>("v", f.preciseVector); },
         "Reference<double>", 3, "(4, 5, 6)", nullptr, "1", false, "(4, 5, 6)", 0},
        {"read-only single",
         [](Fields& f, W) -> Ptr { return new App::ROVectorRef<double, 1>("v", &f.preciseSingle); },
         "Reference<double>", 3, "0.25", "x", "1", false, "0.25", 0},
        {"switch on", switch4, "FlagSwitch(0x00000004)", 1, "false", nullptr, "YES", true, "true", 0},
        {"switch off while off", switch4, "FlagSwitch(0x00000004)", 1, "false", nullptr, "OFF", true, "false",
         0},
        {"switch toggle", switch4, "FlagSwitch(0x00000004)", 1, "false", nullptr, "TOGGLE", true, "true", 0},
        {"switch unknown word", switch4, "FlagSwitch(0x00000004)", 1, "false", nullptr, "sometimes", false,
         "false", 0},
        {"enum any case", lightRef, "enum{direct,omni,spot}", 1, "direct", nullptr, "SpOt", true, "spot", 0},
        {"enum unknown name", lightRef, "enum{direct,omni,spot}", 1, "direct", nullptr, "area", false,
         "direct", 0},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        Fields fields;
        // The window and the log are shared by all rows; without clearing, each row would also
        // count the redraws of the rows before it.
        log.clear();
        // Declared after the fields it points into, so it is destroyed before them.
        std::unique_ptr<CLI::Variable> variable(row.make(fields, window.get()));
        EXPECT_STREQ(variable->type.c_str(), row.type);
        EXPECT_EQ(variable->protection, row.protection);
        EXPECT_STREQ(variable->toString().c_str(), row.before);
        const bool result =
            row.component ? variable->set(row.component, row.value) : variable->set(row.value);
        EXPECT_EQ(result, row.result);
        EXPECT_STREQ(variable->toString().c_str(), row.after);
        EXPECT_EQ(renders(), row.redraws);
    }
}

// With mask 4, 3 (binary 011) becomes 7 (111) and returns to 3. The two low bits survive each
// step, which the text alone, only "true" or "false", could not show.
TEST_F(FieldVariableTest, SwitchSetsAndClearsOnlyItsBits)
{
    int flags = 3;
    App::SwitchRef toggle("t", &flags, 4);
    EXPECT_TRUE(toggle.set("YES"));
    EXPECT_EQ(flags, 7);
    EXPECT_TRUE(toggle.set("OFF"));
    EXPECT_EQ(flags, 3);
    EXPECT_TRUE(toggle.set("TOGGLE"));
    EXPECT_EQ(flags, 7);
    EXPECT_TRUE(toggle.set("toggle"));
    EXPECT_EQ(flags, 3);
}

TEST_F(FieldVariableTest, EnumSetTellsTheListenerAndUnnamedValuesReadEmpty)
{
    // 9 has no name in the table, so the variable reads as an empty text, yet it can still be set
    // by name.
    int light = 9;
    CountingSense sense;
    App::EnumRef variable("type", &light, &lightTypes, window.get(), &sense);
    EXPECT_STREQ(variable.toString().c_str(), "");
    EXPECT_FALSE(variable.set("area"));
    // A refused name must not reach the listener; only the successful set below raises the count
    // to 1.
    EXPECT_EQ(sense.changes, 0u);
    EXPECT_TRUE(variable.set("OMNI"));
    EXPECT_EQ(light, 2);
    EXPECT_EQ(sense.changes, 1u);
    EXPECT_EQ(renders(), 0u);

    // Names differing only in case are one entry and the later value wins: "A" turns "a" from 1
    // into 2. That leaves two names in the type text and "b" as the name of 1.
    const App::EnumTable repeated{{"a", 1}, {"b", 1}, {"A", 2}};
    EXPECT_STREQ(repeated.typeText().c_str(), "enum{a,b}");
    EXPECT_STREQ(repeated.nameOf(1).c_str(), "b");
    int value = 0;
    EXPECT_TRUE(repeated.valueOf("A", value));
    EXPECT_EQ(value, 2);
}

// A set must store its value and succeed even when the window cannot be drawn.
TEST_F(FieldVariableTest, WindowWithoutFirstFrameOrNativeSideIsNotDrawn)
{
    float value = 0;
    App::Ref<float> variable("f", &value, window.get());
    window->firstFramePending = true;
    EXPECT_TRUE(variable.set("1"));
    EXPECT_EQ(value, 1.0f);
    window->firstFramePending = false;
    // The window object stays alive, so the variable's pointer to it remains valid.
    window->destroy();
    EXPECT_TRUE(variable.set("2"));
    EXPECT_EQ(value, 2.0f);
    // The log is not cleared in between, so this one check covers both sets.
    EXPECT_EQ(renders(), 0u);
}

TEST_F(FieldVariableTest, InterpreterRefusesReadOnlyFieldsAndSetsBoundOnes)
{
    CLI::Interpretor& cli = CLI::interpretor();
    std::vector<std::string> output;
    // Collects what the interpreter prints, so that the refusal below can be seen as a message.
    CLI::defineBuiltins(cli, [&](const StringTemplate<char>& text) { output.emplace_back(text.c_str()); },
                        {});
    double position[3] = {1, 2, 3};
    int radius = 4;
    CLI::Folder* folder = cli.createFolder("/fields");
    ASSERT_NE(folder, nullptr);
    cli.defineVariable(folder, new App::ROVectorRef<double, 3>("position", position));
    cli.defineVariable(folder, new App::Ref<int>("radius", &radius, window.get()));
    cli.interpret("set position 7");
    // A refused set leaves the array alone; had it gone through, "7" would have filled all three
    // components.
    EXPECT_EQ(position[0], 1.0);
    EXPECT_FALSE(output.empty());
    cli.interpret("set radius 9");
    EXPECT_EQ(radius, 9);
    EXPECT_EQ(renders(), 1u);
    // The folder's variables point at this function's locals, so it is erased before they go out
    // of scope.
    CLI::Folder::erase(folder);
}

} // namespace
