// The configuration file: the parse of a fixture with every line end, both comment kinds, modes and
// broken lines (its exact log and values), the look-up by mode and path, and the Part-sized cases.
#include "io/config.h"

#include "support/temporary_folder.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The first three tests state exact line numbers, indentation and values from this file, so an
// edit to the fixture has to be carried over into their tables.
const std::string mixedFixture = std::string(VESTREL_FIXTURES) + "/io/config_mixed.cfg";

// The value at the path, or "(null)" when there is no attribute.
std::string valueAt(Config::Container& container, const char* path)
{
    // The pointer leads into the container's tree, but the text is copied into the returned
    // string, so a result stays usable after the container is loaded again. Comparing with the
    // text "(null)" lets a table row expect a missing attribute without a separate branch.
    const Config::Context::Attribute* attribute = container.findAttribute(path);
    return attribute != nullptr ? attribute->value.c_str() : "(null)";
}

// Loads the text from a file in a fresh folder.
bool loadText(Config::Container& container, const std::string& text)
{
    TemporaryFolder folder;
    // The string holding the file's path lives until the end of this full expression, so the
    // pointer from c_str() is valid during the whole load.
    return container.loadFromFile(folder.write("config.cfg", text).c_str());
}

} // namespace

// A log message quotes the raw line after one added blank, so its own indentation stays visible.
// Messages open with a line break, except the one about a mode in a mode, which therefore runs on
// directly after "a = b = c". The redefinition message quotes the value as written, which gives
// the doubled quotes around Lucida Console.
TEST(ConfigContainer, MixedFixtureLogsEveryBrokenLineExactly)
{
    Config::Container container;
    // One logged line is enough to make the load return false, although the good lines are stored,
    // as the next test checks.
    EXPECT_FALSE(container.loadFromFile(mixedFixture.c_str()));
    // The last line has no line end, so it carries the number of the line before it.
    EXPECT_STREQ(container.log().c_str(), "\nRedefining attribute 'font' to ''Lucida Console'' in line 13:\n"
                                          "     font = 'Lucida Console'"
                                          "\nRecursive depth of line 14 exceeds stack depth (2):\n"
                                          "         size = 12"
                                          "\nSyntax error in line 15 (invalid operator):\n"
                                          "     width 800"
                                          "\nSyntax error in line 16:\n"
                                          "     a = b = c"
                                          "Mode in mode detected: 'fullscreen' in line 20:\n"
                                          "         fullscreen:"
                                          "\nSyntax error in line 24 (invalid operator):\n"
                                          "     run \"sim.exe\"");
}

TEST(ConfigContainer, MixedFixtureKeepsEveryGoodLine)
{
    Config::Container container;
    // The result is dropped on purpose: it is false because of the broken lines, and only the
    // stored values matter here.
    container.loadFromFile(mixedFixture.c_str());
    struct Case
    {
        // An optional mode stands before a colon, then come the context names, each followed by a
        // slash, and the attribute's name last.
        const char* path;
        const char* value;
    };
    // The editor's size, width and a, and the map's run, are lines the log rejects, so they must
    // be absent. The plain color_bits is absent because a path starts at the root and the
    // attribute lies under display. A font exists in editor, yet asking for it in windowed mode
    // finds nothing: a mode does not fall back to the plain value.
    const Case cases[] = {
        {"display/color_bits", "16"},
        {"display/depth_bits", "24"},
        {"display/fov", "45"},
        {"display/fsaa", "0"},
        {"fullscreen:display/fsaa", "4"},
        {"windowed:display/fsaa", "1"},
        {"editor/font", "Lucida Console"},
        {"fullscreen:editor/font", "verdana"},
        {"windowed:editor/font", "(null)"},
        {"editor/size", "(null)"},
        {"editor/width", "(null)"},
        {"editor/a", "(null)"},
        {"map/export_to", "exported"},
        {"map/run", "(null)"},
        {"color_bits", "(null)"},
        {"display/", "(null)"},
        {"", "(null)"},
        {"fullscreen:", "(null)"},
    };
    for (const Case& test : cases)
        EXPECT_EQ(valueAt(container, test.path), test.value) << test.path;
}

TEST(ConfigContainer, AttributesKeepOperatorAndCollectedComments)
{
    Config::Container container;
    container.loadFromFile(mixedFixture.c_str());
    struct Case
    {
        const char* path;
        const char* assignmentOperator;
        const char* comment;
    };
    // The operator is kept as its own text, so := stays distinguishable from =, and a comment is
    // stored without blanks at its ends.
    const Case cases[] = {
        {"display/color_bits", "=", "deep colour"},
        {"display/depth_bits", ":=", ""},
        // The indented comment line above it is a line of blanks: read, skipped, its comment gone.
        {"display/fov", "=", ""},
        {"display/fsaa", "=", "off by"},
        {"editor/font", "=", ""},
    };
    for (const Case& test : cases) {
        const Config::Context::Attribute* attribute = container.findAttribute(test.path);
        // A fatal check, since the next two lines dereference the pointer.
        ASSERT_NE(attribute, nullptr) << test.path;
        EXPECT_STREQ(attribute->assignmentOperator.c_str(), test.assignmentOperator) << test.path;
        EXPECT_STREQ(attribute->comment.c_str(), test.comment) << test.path;
    }
}

TEST(ConfigContainer, AnUnindentedCommentLineHandsItsTextToTheNextLine)
{
    Config::Container container;
    ASSERT_TRUE(loadText(container, "// first\n/* second */\na = 1 // third\nb = 2\n"));
    // Comments keep their own inner blanks and are joined with one more. Between first and second
    // that makes two blanks: the joining one and the one after the opening mark. Between second
    // and third it makes three, as the blank before the closing mark counts too.
    EXPECT_STREQ(container.findAttribute("a")->comment.c_str(), "first  second   third");
    // Collected comments are handed over once: the attribute after the one that received them
    // starts with none.
    EXPECT_STREQ(container.findAttribute("b")->comment.c_str(), "");
}

TEST(ConfigContainer, MissingFileIsTheWholeLog)
{
    TemporaryFolder folder;
    const std::string path = folder.path("missing.cfg");
    Config::Container container;
    // A good load comes first, so that there is a tree for the failed load to drop.
    ASSERT_TRUE(loadText(container, "a = 1\n"));
    EXPECT_FALSE(container.loadFromFile(path.c_str()));
    // The whole log is compared: this message has no leading line break, and nothing of an earlier
    // load stands before it.
    EXPECT_EQ(std::string(container.log().c_str()), "File not found: " + path);
    // The earlier tree is gone.
    EXPECT_EQ(container.findAttribute("a"), nullptr);
}

TEST(ConfigContainer, IndentationDecidesTheContext)
{
    struct Case
    {
        const char* text;
        const char* path;
        const char* value;
    };
    // Every four blanks make one level, and a line belongs to the context open at its level. In
    // the last three rows [a] is at level 0 and [b] at level 1, so x with eight blanks falls into
    // b. With four blanks y closes b and falls into a, and z with none goes to the root.
    const Case cases[] = {
        {"[display]\n    color_bits = 16\n", "display/color_bits", "16"},
        {"[display]\ncolor_bits = 16\n", "display/color_bits", "(null)"},
        {"[display]\ncolor_bits = 16\n", "color_bits", "16"},
        // A TAB counts four blanks; three blanks are still level 0.
        {"[display]\n\tcolor_bits = 16\n", "display/color_bits", "16"},
        {"[display]\n   color_bits = 16\n", "color_bits", "16"},
        {"[a]\n    [b]\n        x = 1\n    y = 2\nz = 3\n", "a/b/x", "1"},
        {"[a]\n    [b]\n        x = 1\n    y = 2\nz = 3\n", "a/y", "2"},
        {"[a]\n    [b]\n        x = 1\n    y = 2\nz = 3\n", "z", "3"},
    };
    for (const Case& test : cases) {
        Config::Container container;
        // Going back to a shallower level, even by several at once, is normal and logs nothing.
        EXPECT_TRUE(loadText(container, test.text)) << test.text;
        EXPECT_EQ(valueAt(container, test.path), test.value) << test.text << test.path;
    }
}

// Eight blanks mean level 2, but after [a] only level 0 (the root) and level 1 (a) are open, which
// is the stack depth of 2 in the message. The line is dropped, not moved to the nearest open
// context, so both a and the root are checked.
TEST(ConfigContainer, TooDeepALineIsLoggedAndStoresNothing)
{
    Config::Container container;
    EXPECT_FALSE(loadText(container, "[a]\n        x = 1\n"));
    EXPECT_STREQ(container.log().c_str(),
                 "\nRecursive depth of line 2 exceeds stack depth (2):\n         x = 1");
    EXPECT_EQ(container.findAttribute("a/x"), nullptr);
    EXPECT_EQ(container.attributes().count(), 0u);
}

TEST(ConfigContainer, OperatorsAndValuesAsWritten)
{
    struct Case
    {
        const char* text;
        const char* assignmentOperator;
        const char* value;
    };
    // An unquoted value runs to the end of the line with its inner blanks. Quotes of either kind
    // are removed, and an escaped quote inside them becomes a plain one. An equals sign inside
    // quotes is text, whereas the unquoted a = b = c is a syntax error.
    const Case cases[] = {
        {"fsaa := 4\n", ":=", "4"},
        {"fsaa += 4\n", "+=", "4"},
        {"fsaa = 4 5\n", "=", "4 5"},
        {"fsaa = \"Courier New\"\n", "=", "Courier New"},
        {"fsaa='it\\'s'\n", "=", "it's"},
        {"fsaa = (1, 2, 3)\n", "=", "(1, 2, 3)"},
        {"fsaa /= \"a = b\"\n", "/=", "a = b"},
    };
    for (const Case& test : cases) {
        Config::Container container;
        EXPECT_TRUE(loadText(container, test.text)) << test.text << container.log().c_str();
        const Config::Context::Attribute* attribute = container.findAttribute("fsaa");
        ASSERT_NE(attribute, nullptr) << test.text;
        EXPECT_STREQ(attribute->assignmentOperator.c_str(), test.assignmentOperator);
        EXPECT_STREQ(attribute->value.c_str(), test.value);
    }
}

TEST(ConfigContainer, SyntaxErrorsNameTheInvalidOperator)
{
    struct Case
    {
        const char* text;
        const char* log;
    };
    const Case cases[] = {
        {"fsaa 4\n", "\nSyntax error in line 1 (invalid operator):\n fsaa 4"},
        {"a = b = c\n", "\nSyntax error in line 1:\n a = b = c"},
        {"key = \n", "\nSyntax error in line 1:\n key = "},
        {"x\n\ny = 2 = \n",
         "\nSyntax error in line 1 (invalid operator):\n x\nSyntax error in line 3:\n y = 2 = "},
    };
    for (const Case& test : cases) {
        Config::Container container;
        EXPECT_FALSE(loadText(container, test.text));
        EXPECT_STREQ(container.log().c_str(), test.log) << test.text;
    }
}

// Each message is appended to the log once: a file of many broken lines loads in linear time.
TEST(ConfigContainer, ManyBrokenLinesAreAllLogged)
{
    // The log grows to about 1.2 million characters here. Copying all of it again for each message
    // would move about 12 billion, which would show as a very long run, since no time limit is
    // checked.
    constexpr unsigned lines = 20000;
    std::string text;
    std::string expected;
    for (unsigned i = 1; i <= lines; ++i) {
        text += "broken line\n";
        expected += "\nSyntax error in line " + std::to_string(i) + " (invalid operator):\n broken line";
    }
    Config::Container container;
    EXPECT_FALSE(loadText(container, text));
    EXPECT_EQ(expected, container.log().c_str());
}

TEST(ConfigContainer, RedefinitionStoresTheNewValue)
{
    Config::Container container;
    // A redefinition counts as an error for the result, yet the later value wins.
    EXPECT_FALSE(loadText(container, "a = 1\na = 2\n"));
    EXPECT_STREQ(container.log().c_str(), "\nRedefining attribute 'a' to '2' in line 2:\n a = 2");
    EXPECT_EQ(valueAt(container, "a"), "2");
    // Only a value that is not empty counts as defined.
    EXPECT_TRUE(loadText(container, "a = \"\"\na = 3\n"));
    // The second load began with an empty tree. Had the earlier value 2 survived, the first line
    // would already have been logged as a redefinition.
    EXPECT_EQ(valueAt(container, "a"), "3");
}

TEST(ConfigContainer, ModesAreTriedFirstAtEveryLevel)
{
    Config::Container container;
    // Here the mode lies at the root and holds the context, so the look-up enters the mode first
    // and finds display inside it. Without a mode the path never looks in there.
    ASSERT_TRUE(loadText(container, "fullscreen:\n    [display]\n        fsaa = 4\n"));
    EXPECT_EQ(valueAt(container, "fullscreen:display/fsaa"), "4");
    EXPECT_EQ(valueAt(container, "display/fsaa"), "(null)");

    // The other arrangement: the mode lies inside the context, and the same path still finds it.
    ASSERT_TRUE(loadText(container, "[display]\n    fsaa = 0\n    fullscreen:\n        fsaa = 2\n"));
    EXPECT_EQ(valueAt(container, "fullscreen:display/fsaa"), "2");
    EXPECT_EQ(valueAt(container, "display/fsaa"), "0");
    // A mode that no context on the way has finds nothing, not the plain value.
    EXPECT_EQ(valueAt(container, "windowed:display/fsaa"), "(null)");
    // The mode's prefix may stand with blanks around the colon's right side.
    EXPECT_EQ(valueAt(container, "fullscreen: display/fsaa"), "2");
}

TEST(ConfigContainer, ModeInModeIsLogged)
{
    Config::Container container;
    EXPECT_FALSE(loadText(container, "fullscreen:\n    fullscreen:\n        x = 1\n"));
    // One mistake gives two messages. The inner mode is not opened, so the stack stays at the root
    // and the outer mode, and the line at level 2 is then too deep as well.
    EXPECT_STREQ(container.log().c_str(),
                 "Mode in mode detected: 'fullscreen' in line 2:\n     fullscreen:"
                 "\nRecursive depth of line 3 exceeds stack depth (2):\n         x = 1");
}

TEST(ConfigContainer, EveryLineEndingInAColonOpensAMode)
{
    Config::Container container;
    // The colon at the end is decisive before the equals sign is looked at, so the whole text
    // before it becomes the mode's name and no attribute called name arises.
    ASSERT_TRUE(loadText(container, "name = value:\n    x = 1\n"));
    ASSERT_EQ(container.modes().count(), 1u);
    EXPECT_STREQ(container.modes().at(0)->name().c_str(), "name = value");
    EXPECT_EQ(valueAt(container, "name = value:x"), "1");
    EXPECT_EQ(container.findAttribute("name"), nullptr);
}

TEST(ConfigContainer, ARepeatedContextStartsAfreshAndARepeatedModeReopens)
{
    Config::Container container;
    ASSERT_TRUE(loadText(container, "[a]\n    x = 1\n[a]\n    y = 2\n"
                                    "m:\n    p = 1\nm:\n    q = 2\n"));
    // A second [a] adds another child of the same name instead of merging, and the look-up finds
    // the later one, which has y but not x. The repeated mode m is one object that collects both p
    // and q.
    EXPECT_EQ(container.children().count(), 2u);
    EXPECT_EQ(valueAt(container, "a/x"), "(null)");
    EXPECT_EQ(valueAt(container, "a/y"), "2");
    EXPECT_EQ(container.modes().count(), 1u);
    EXPECT_EQ(valueAt(container, "m:p"), "1");
    EXPECT_EQ(valueAt(container, "m:q"), "2");
}

TEST(ConfigContainer, ContextLinesNameTheTextInBrackets)
{
    Config::Container container;
    ASSERT_TRUE(
        loadText(container, "junk [ map ] junk\n    run = go\n[fullscreen : editor]\n    font = v\n"));
    EXPECT_EQ(valueAt(container, "map/run"), "go");
    EXPECT_EQ(valueAt(container, "fullscreen:editor/font"), "v");
}

TEST(ConfigContainer, ClearEmptiesTreeAndLog)
{
    Config::Container container;
    // The line with only y is broken on purpose, so that there is a log to clear.
    loadText(container, "[a]\n    x = 1\ny\n");
    ASSERT_FALSE(container.log().isEmpty());
    container.clear();
    EXPECT_TRUE(container.log().isEmpty());
    EXPECT_EQ(container.children().count(), 0u);
    EXPECT_EQ(container.attributes().count(), 0u);
    EXPECT_EQ(container.findAttribute("a/x"), nullptr);
}

TEST(ConfigContext, ResolveFollowsNamesAndModes)
{
    Config::Context root;
    Config::Context* display = root.createChild("display");
    Config::Context* fullscreen = display->obtainMode("fullscreen");
    EXPECT_EQ(display->obtainMode("fullscreen"), fullscreen);
    EXPECT_TRUE(fullscreen->isMode());
    const StringTemplate<char> names[] = {"display"};
    // The array and count give the names to follow, and the last argument the mode. With a mode
    // the result is the mode's own context, not display. An unknown mode gives null, and a count
    // of 0 gives the starting context.
    EXPECT_EQ(root.resolve(names, 1, StringTemplate<char>()), display);
    EXPECT_EQ(root.resolve(names, 1, "fullscreen"), fullscreen);
    EXPECT_EQ(root.resolve(names, 1, "windowed"), nullptr);
    EXPECT_EQ(root.resolve(names, 0, StringTemplate<char>()), &root);

    Config::Context::Attribute* attribute = display->obtainAttribute("fsaa");
    EXPECT_EQ(display->obtainAttribute("fsaa"), attribute);
    // A newly obtained attribute has an empty value, in line with the rule that only a value that
    // is not empty counts as defined.
    EXPECT_TRUE(attribute->value.isEmpty());
    EXPECT_TRUE(attribute->assignmentOperator.isEmpty());
}

// The whole token must match: a trailing blank or a swapped pair is refused, so a caller has to
// cut the token exactly.
TEST(ConfigContext, OnlyTheSixOperatorsAssign)
{
    for (const char* token : {"=", ":=", "+=", "-=", "*=", "/="})
        EXPECT_TRUE(Config::isAssignmentOperator(token)) << token;
    for (const char* token : {"", "==", "=:", "%=", "= ", "a"})
        EXPECT_FALSE(Config::isAssignmentOperator(token)) << token;
}
