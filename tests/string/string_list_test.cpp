// String lists, explode and implode, and the line tokenizer under each of the system's five settings as
// tables, with dequoting and random lines under the sanitizers.
#include "string/string_list.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

using Strings = std::vector<std::string>;

std::string text(const StringTemplate<char>& value)
{
    // Building from the length, not up to the first nul, makes a nul inside the value show up in a
    // comparison.
    return std::string(value.c_str(), value.length());
}

Strings elements(const StringList& list)
{
    Strings result;
    for (const StringTemplate<char>& element : list)
        result.push_back(text(element));
    return result;
}

Strings elements(const StringArray& array)
{
    Strings result;
    for (unsigned i = 0; i < array.count(); ++i)
        result.push_back(text(array[i]));
    return result;
}

// ---- StringList -----------------------------------------------------------------------------------

TEST(StringList, ConstructionSplitsAtEverySingleBlank)
{
    // A blank ends a piece even when the piece is empty, but what follows the last blank is added
    // only if it has characters. So "a  b " gives "a", "", "b" with nothing after it, and " "
    // gives one empty string where "" gives none. A tab does not split.
    const struct
    {
        const char* text;
        Strings expected;
    } cases[] = {
        {"a  b ", {"a", "", "b"}}, {" a", {"", "a"}}, {"a b c", {"a", "b", "c"}}, {"", {}}, {" ", {""}},
        {"a\tb", {"a\tb"}},
    };
    for (const auto& test : cases) {
        EXPECT_EQ(elements(StringList(test.text)), test.expected) << test.text;
        EXPECT_EQ(elements(StringList(StringTemplate<char>(test.text))), test.expected) << test.text;
    }
    EXPECT_TRUE(StringList(static_cast<const char*>(nullptr)).isEmpty());
}

TEST(StringList, MissingElementsAreTheResetEmptyString)
{
    StringList list;
    // emptyString is one shared, writable object, and a caller can change it through a returned
    // reference. It is dirtied before each lookup of a missing element to show that the lookup
    // resets it.
    emptyString = "dirty";
    EXPECT_EQ(&list.first(), &emptyString);
    EXPECT_EQ(text(emptyString), "");
    emptyString = "dirty";
    EXPECT_EQ(text(list.last()), "");
    list.add("a").add(StringTemplate<char>("b"));
    emptyString = "dirty";
    // The list holds two elements, so index 2 is the first one out of range.
    EXPECT_EQ(text(list.get(2)), "");
    EXPECT_EQ(text(list.get(1)), "b");
    EXPECT_EQ(text(list.first()), "a");
    EXPECT_EQ(text(list.last()), "b");
}

TEST(StringList, AddMoveTakesOverTheStorage)
{
    // A text too long to live inside the string object has a block of its own, which moves.
    StringList list;
    StringTemplate<char> word("moved, with its block of characters");
    // The address is noted before the move; finding it again in the list shows that the block was
    // handed over and not copied.
    const char* storage = word.c_str();
    list.addMove(word);
    EXPECT_TRUE(word.isEmpty());
    EXPECT_EQ(list[0].c_str(), storage);
    // A short text has no block to hand over, so its characters must be carried across, but the
    // source still ends up empty.
    StringTemplate<char> shortWord("short");
    list.addMove(shortWord);
    EXPECT_TRUE(shortWord.isEmpty());
    // Both moved strings must survive if the list's storage is moved while it grows. That matters
    // for "short", whose characters lie inside the element and change address with it.
    for (int i = 0; i < 100; ++i)
        list.add(StringTemplate<char>(i));
    EXPECT_EQ(text(list[0]), "moved, with its block of characters");
    EXPECT_EQ(text(list[1]), "short");
    EXPECT_EQ(text(list.last()), "99");
}

TEST(StringList, FuseTable)
{
    StringList list;
    list.add("a").add("b").add("c");
    EXPECT_EQ(text(list.fuse(", ", 0, 3)), "a, b, c");
    // The arguments after the separator are a start and a count. The count is cut to what is
    // there, so 2 and 5 give just "c", and a start at or past the end gives an empty text.
    EXPECT_EQ(text(list.fuse(", ", 2, 5)), "c");
    EXPECT_EQ(text(list.fuse(", ", 3)), "");
    EXPECT_EQ(text(list.fuse(", ", 7, 1)), "");
    EXPECT_EQ(text(list.fuse(", ", 1, 0)), "");
    EXPECT_EQ(text(list.fuse("> <", 1)), "b> <c");
    EXPECT_EQ(text(list.fuse('/')), "a/b/c");
    EXPECT_EQ(text(list.fuse(StringTemplate<char>(" "), 0, 2)), "a b");
    EXPECT_EQ(text(list.fuse("")), "abc");
    StringList empties;
    // Separators go between elements whether or not these are empty: two empty strings and "x"
    // have two gaps, hence "--x".
    empties.add("").add("").add("x");
    EXPECT_EQ(text(empties.fuse('-')), "--x");
    EXPECT_EQ(text(empties.fuse(' ', 0, 2)), " ");
    EXPECT_EQ(text(StringList().fuse(", ")), "");
}

TEST(StringList, CommonPrefixLength)
{
    // The text is first split at blanks and the prefix is then taken over all pieces: "select",
    // "selection" and "sel" share 3 characters. A single piece is its own prefix, and a list
    // without elements gives 0.
    const struct
    {
        const char* text;
        unsigned expected;
    } cases[] = {
        {"select selection sel", 3},
        {"abc", 3},
        {"", 0},
        {"abc abd", 2},
        {"x y", 0},
        {"ab ab", 2},
        {"ab abc", 2},
    };
    for (const auto& test : cases)
        EXPECT_EQ(StringList(test.text).commonPrefixLength(), test.expected) << test.text;
}

// ---- explode and implode --------------------------------------------------------------------------

TEST(Explode, Table)
{
    // The rule for the end is the same as for StringList: a separator closes a piece, and an empty
    // rest is not added. So ",," gives two empty strings and not three, and "a," gives the same
    // result as "a" would.
    const struct
    {
        const char* text;
        Strings expected;
    } cases[] = {
        {"a,,b", {"a", "", "b"}}, {",a", {"", "a"}}, {"a,", {"a"}}, {"", {}}, {",", {""}},
        {"abc", {"abc"}},         {",,", {"", ""}},
    };
    for (const auto& test : cases) {
        StringArray array;
        explode(test.text, ',', array);
        EXPECT_EQ(elements(array), test.expected) << test.text;
    }
}

TEST(Explode, LinesSplitAtCarriageReturnAndLineFeed)
{
    StringArray array;
    // Each of the two characters splits by itself, so a "\r\n" pair leaves an empty line between
    // its halves.
    explodeLines("a\r\nb", array);
    EXPECT_EQ(elements(array), (Strings{"a", "", "b"}));
    explodeLines("a\n", array);
    EXPECT_EQ(elements(array), (Strings{"a"}));
    explodeLines("\rx\ry", array);
    EXPECT_EQ(elements(array), (Strings{"", "x", "y"}));
}

TEST(Explode, ResizesOnlyWhenTheCountDiffers)
{
    StringArray array(2);
    array[0] = "old";
    // The old text must be overwritten in place here: "x,y" has two pieces and the array already
    // has two elements, so the block stays the same.
    const StringTemplate<char>* block = array.data();
    explode("x,y", ',', array);
    EXPECT_EQ(array.data(), block);
    EXPECT_EQ(elements(array), (Strings{"x", "y"}));
    explode("1,2,3", ',', array);
    EXPECT_EQ(elements(array), (Strings{"1", "2", "3"}));
    // A null text counts as no pieces and empties the array; it does not leave the earlier result
    // standing.
    explode(nullptr, ',', array);
    EXPECT_EQ(array.count(), 0u);
}

TEST(Implode, JoinsWithCommas)
{
    StringArray array;
    EXPECT_EQ(text(implode(array)), "");
    // The double blank yields an empty third element, which shows as two commas in a row in the
    // joined text.
    explode("a b  c", ' ', array);
    EXPECT_EQ(text(implode(array)), "a,b,,c");
}

// ---- the five configurations ----------------------------------------------------------------------

enum class Setting
{
    // The values serve as indices into the table in makeConfiguration, so they must run from 0
    // without gaps. A new setting also needs a case in configure and a higher count wherever 5 is
    // written.
    Paths,
    Arguments,
    Statements,
    ConfigurationFile,
    Obj
};

// The settings the interpreter, the configuration file reader and the OBJ reader give their tokenizers.
void configure(Tokenizer::Configuration& configuration, Setting setting)
{
    switch (setting) {
    case Setting::Paths:
        // No quotes are set for paths, so a quote is an ordinary character there and "a/b" in
        // quotes is still cut at the slash.
        configuration.setSeparators("/");
        break;
    case Setting::Arguments:
        // A tab splits as well under this setting, as the case "a\tb" in the table shows.
        configuration.setSeparators(" ");
        configuration.setQuotes("\"'");
        configuration.escape = '\\';
        break;
    case Setting::Statements:
        configuration.setSeparators("\n");
        configuration.setQuotes("\"'");
        configuration.escape = '\\';
        break;
    case Setting::ConfigurationFile:
        // With no separators, tokens are cut at operators alone. This is why "[1, (2)] y" stays
        // one token despite its blanks.
        configuration.setSeparators("");
        configuration.setQuotes("\"'");
        configuration.escape = '\\';
        // The two texts match by position: the first opening character is closed by the first
        // closing one, and so on. Operators and separators inside a bracket do not cut the token.
        configuration.setBrackets("([{", ")]}");
        // The items are listed with blanks between them. "+=" has to be found as a whole in
        // "a+=5", giving "a", "+=", "5", although "=" is an item of its own.
        configuration.operators.addItems("= := += -= *= /=");
        break;
    case Setting::Obj:
        configuration.setSeparators(" ");
        configuration.setTrimmed(" \r\n");
        configuration.setQuotes("'\"");
        configuration.escape = '\\';
        // A quoted part becomes a token of its own even where it touches other text: a'b c'd gives
        // a, 'b c' and d. In the argument setting, without this flag, x'a "b' stays in one piece.
        configuration.splitAtQuotes = true;
        break;
    }
}

const Tokenizer::Configuration& makeConfiguration(Setting setting)
{
    // The table is built on the first call and lives until the program ends, so the returned
    // reference stays valid and the cases share one set of configurations.
    static const struct Configurations
    {
        Configurations()
        {
            for (unsigned i = 0; i < 5; ++i)
                configure(settings[i], static_cast<Setting>(i));
        }
        Tokenizer::Configuration settings[5];
    } configurations;
    return configurations.settings[static_cast<unsigned>(setting)];
}

struct TokenizeCase
{
    Setting setting;
    const char* text;
    Strings expected;
    // The expected return value of tokenize: false when a quote or bracket is still open at the
    // end. The tokens are delivered either way, the last one holding the unfinished rest.
    bool balanced;
};

// Empty tokens are dropped, unlike in explode, and quotes stay on the tokens. In "x = (1] = 2" the
// "]" does not close the "(", so the second "=" still counts as inside the bracket: the rest
// becomes one token and the result is false. In "x = ) = y" nothing is open, so ")" is ordinary
// text and the line is balanced. "==" is not in the operator set and comes out as two "=".
const TokenizeCase tokenizeCases[] = {
    // The interpreter's paths.
    {Setting::Paths, "/a/b//c/", {"a", "b", "c"}, true},
    {Setting::Paths, " a / b c\t", {"a", "b c"}, true},
    {Setting::Paths, "\"a/b\"", {"\"a", "b\""}, true},
    // The interpreter's arguments.
    {Setting::Arguments, "set  a   1", {"set", "a", "1"}, true},
    {Setting::Arguments, "echo \"a b\" c", {"echo", "\"a b\"", "c"}, true},
    {Setting::Arguments, "x \"it\\\"s\"", {"x", "\"it\\\"s\""}, true},
    {Setting::Arguments, "a \"b c", {"a", "\"b c"}, false},
    {Setting::Arguments, "a\tb", {"a", "b"}, true},
    {Setting::Arguments, "a\\ b", {"a\\", "b"}, true}, // the escape is ordinary outside quotes
    {Setting::Arguments, "x'a \"b' y", {"x'a \"b'", "y"}, true},
    {Setting::Arguments, "'a\\\\' b", {"'a\\\\'", "b"}, true},
    {Setting::Arguments, "(a b)", {"(a", "b)"}, true},
    {Setting::Arguments, "", {}, true},
    {Setting::Arguments, "   ", {}, true},
    // The interpreter's statements.
    {Setting::Statements, "cd a\n  ls \n", {"cd a", "ls"}, true},
    {Setting::Statements, "echo \"x\ny\"\nz", {"echo \"x\ny\"", "z"}, true},
    // The configuration file.
    {Setting::ConfigurationFile, "width = 800", {"width", "=", "800"}, true},
    {Setting::ConfigurationFile, "a+=5", {"a", "+=", "5"}, true},
    {Setting::ConfigurationFile, "a:=b", {"a", ":=", "b"}, true},
    {Setting::ConfigurationFile, "pos = (1, 2, 3)", {"pos", "=", "(1, 2, 3)"}, true},
    {Setting::ConfigurationFile, "name = \"a = b\"", {"name", "=", "\"a = b\""}, true},
    {Setting::ConfigurationFile, "key = ", {"key", "="}, true},
    {Setting::ConfigurationFile, "key +=", {"key +="}, true}, // an operator at the very end is not found
    {Setting::ConfigurationFile, "key =", {"key ="}, true},
    {Setting::ConfigurationFile, "x = [1, (2)] y", {"x", "=", "[1, (2)] y"}, true},
    {Setting::ConfigurationFile, "x = (1] = 2", {"x", "=", "(1] = 2"}, false},
    {Setting::ConfigurationFile, "x = ) = y", {"x", "=", ")", "=", "y"}, true},
    {Setting::ConfigurationFile, "x = (\")\" = 1)", {"x", "=", "(\")\" = 1)"}, true},
    {Setting::ConfigurationFile, "==", {"=", "="}, true},
    // The OBJ reader.
    {Setting::Obj, "f 1/2/3 4/5/6\r\n", {"f", "1/2/3", "4/5/6"}, true},
    {Setting::Obj, "usemtl \"my mat\"x", {"usemtl", "\"my mat\"", "x"}, true},
    {Setting::Obj, "a'b c'd", {"a", "'b c'", "d"}, true},
    {Setting::Obj, "v\t1 2", {"v", "1", "2"}, true},
    {Setting::Obj, "mtllib 'open", {"mtllib", "'open"}, false},
};

TEST(Tokenizer, ConfigurationTable)
{
    for (const TokenizeCase& test : tokenizeCases) {
        const Tokenizer::Configuration& configuration = makeConfiguration(test.setting);
        // The list has to be new for each case, because tokenize appends to what is there.
        StringList list;
        const StringTemplate<char> line(test.text);
        EXPECT_EQ(Tokenizer::tokenize(line, list, configuration), test.balanced) << test.text;
        EXPECT_EQ(elements(list), test.expected) << test.text;
    }
}

TEST(Tokenizer, AppendsToTheListAndStopsAtTheLengthOrANul)
{
    const Tokenizer::Configuration& configuration = makeConfiguration(Setting::Arguments);
    StringList list;
    list.add("kept");
    // The length limits the reading: three characters of "abc def" end before the blank.
    EXPECT_TRUE(Tokenizer::tokenize("abc def", 3, list, configuration));
    // The seven bytes are x, a blank, y, a nul, a blank, z and the literal's own terminator.
    // Reading stops at the first nul, so z does not become a token.
    EXPECT_TRUE(Tokenizer::tokenize(StringTemplate<char>(7, "x y\0 z"), list, configuration));
    // A null text is balanced and adds nothing, even with a length of 5.
    EXPECT_TRUE(Tokenizer::tokenize(nullptr, 5, list, configuration));
    EXPECT_EQ(elements(list), (Strings{"kept", "abc", "x", "y"}));
}

TEST(Tokenizer, SplitsAtBracketsWhenAsked)
{
    Tokenizer::Configuration configuration;
    configuration.setBrackets("(", ")");
    configuration.splitAtBrackets = true;
    StringList list;
    // Only the outermost pair makes a token, so "(b)" stays inside "(a (b) c)" and the blanks
    // within do not split. The blank before "h" does, though no separators were set here.
    EXPECT_TRUE(Tokenizer::tokenize(StringTemplate<char>("f(a (b) c)g h"), list, configuration));
    EXPECT_EQ(elements(list), (Strings{"f", "(a (b) c)", "g", "h"}));
}

TEST(Tokenizer, NestingDeeperThanTheStackIsUnbalanced)
{
    const Tokenizer::Configuration& configuration = makeConfiguration(Setting::ConfigurationFile);
    // Exactly as many open brackets as the limit allows are still accepted, which gives the three
    // tokens "x", "=" and the whole nest.
    const std::string deepest = "x = " + std::string(Tokenizer::maxBracketDepth, '(') + "1" +
                                std::string(Tokenizer::maxBracketDepth, ')');
    StringList list;
    EXPECT_TRUE(Tokenizer::tokenize(StringTemplate<char>(deepest.c_str()), list, configuration));
    EXPECT_EQ(list.count(), 3u);
    for (unsigned depth : {256u, 1000u, 100000u}) {
        // Every bracket is closed in this text, so the false result comes from the depth alone.
        // The " = 2" at the end shows that scanning does not return to the outer level: its "=" is
        // not taken as an operator.
        const std::string tooDeep = "x = " + std::string(depth, '[') + "1" + std::string(depth, ']') + " = 2";
        StringList deepList;
        EXPECT_FALSE(Tokenizer::tokenize(StringTemplate<char>(tooDeep.c_str()), deepList, configuration))
            << depth;
        ASSERT_EQ(deepList.count(), 3u);
        // Dropping the four characters of "x = " leaves the text the third token must hold.
        EXPECT_EQ(text(deepList[2]), tooDeep.substr(4)); // the rest stays in the unfinished last token
    }
}

TEST(Tokenizer, TrimRange)
{
    const Tokenizer::Configuration configuration;
    const char* line = " \t ab \t";
    const char* begin = line;
    const char* end = line + 7;
    // Both pointers are passed by reference and moved inwards. They start at offsets 0 and 7 and
    // end at 3 and 5, around "ab"; the default configuration trims blanks and tabs.
    ASSERT_TRUE(Tokenizer::trimRange(begin, end, configuration));
    EXPECT_EQ(std::string(begin, end), "ab");
    begin = line;
    // The first three characters are a blank, a tab and a blank, so nothing is left after
    // trimming, and the result is false as for the empty range below.
    end = line + 3;
    EXPECT_FALSE(Tokenizer::trimRange(begin, end, configuration));
    begin = end = line;
    EXPECT_FALSE(Tokenizer::trimRange(begin, end, configuration));
}

TEST(Tokenizer, OperatorSetClears)
{
    Tokenizer::ItemSet items;
    // Extra blanks between and around the items add no empty item. The longest item, "<<=", sets
    // maxLength to 3.
    items.addItems("  <= <<= ");
    EXPECT_EQ(items.maxLength, 3u);
    // The table is indexed by byte value, and the cast keeps a character above 0x7F from becoming
    // a negative index where char is signed.
    EXPECT_TRUE(items.firstChars[static_cast<unsigned char>('<')]);
    EXPECT_TRUE(items.contains("<<=", 3));
    // "<<" is the start of an item but not an item itself, so a match needs the full length.
    EXPECT_FALSE(items.contains("<<", 2));
    items.clear();
    EXPECT_EQ(items.maxLength, 0u);
    EXPECT_FALSE(items.firstChars[static_cast<unsigned char>('<')]);
    EXPECT_FALSE(items.contains("<=", 2));
    // Clearing resets the lookup data but keeps the storage, so the set can be filled again
    // without a new block.
    EXPECT_EQ(items.capacity(), 4u);
}

// ---- dequoting ------------------------------------------------------------------------------------

TEST(Tokenizer, DequoteTable)
{
    // A token counts as quoted when it begins and ends with the same quote character, as two
    // separate characters, and has no bare quote of either kind between them. The escape is
    // removed before a quote or another escape. In "abc\" the final quote is still taken as the
    // closing one, which leaves the escape alone at the end, where it is dropped.
    const struct
    {
        const char* input;
        bool quoted;
        const char* output;
    } cases[] = {
        {"\"a b\"", true, "a b"},
        {"\"it\\\"s\"", true, "it\"s"},
        {"\"a\\\\b\"", true, "a\\b"},
        {"\"a\\nb\"", true, "a\\nb"},    // the escape is kept before other characters
        {"\"it's\"", false, "\"it's\""}, // an unescaped quote of the other kind inside
        {"'it\\'s'", true, "it's"},
        {"'say \\\"hi\\\"'", true, "say \"hi\""},
        {"\"\"", true, ""},
        {"\"abc\\\"", true, "abc"}, // a lone escape at the end gives nothing
        {"\"", false, "\""},
        {"\"a'", false, "\"a'"},
        {"abc", false, "abc"},
        {"\"a\"b\"", false, "\"a\"b\""},
        {"", false, ""},
    };
    const Tokenizer::Configuration& configuration = makeConfiguration(Setting::Arguments);
    for (const auto& test : cases) {
        const StringTemplate<char> input(test.input);
        // The earlier content must be replaced in both outcomes: by the dequoted text, or by the
        // input unchanged when it is not quoted.
        StringTemplate<char> output("previous");
        EXPECT_EQ(Tokenizer::dequote(output, input, configuration), test.quoted) << test.input;
        EXPECT_EQ(text(output), test.output) << test.input;
        EXPECT_EQ(text(Tokenizer::dequote(input, configuration)), test.output) << test.input;
        // The length includes the terminator, so that 0 can mean "not quoted": an empty pair of
        // quotes gives 1, and it"s gives 5.
        EXPECT_EQ(Tokenizer::dequotedLength(input, configuration),
                  test.quoted ? std::string(test.output).size() + 1 : 0u)
            << test.input;
    }
}

TEST(Tokenizer, DequoteInPlace)
{
    const Tokenizer::Configuration& configuration = makeConfiguration(Setting::Arguments);
    StringTemplate<char> token("\"a \\\" b\"");
    // Input and output are the same object here, so the result must not depend on characters
    // already overwritten. The second call finds no outer quotes and leaves the text as it is.
    EXPECT_TRUE(Tokenizer::dequote(token, token, configuration));
    EXPECT_EQ(text(token), "a \" b");
    EXPECT_FALSE(Tokenizer::dequote(token, token, configuration));
    EXPECT_EQ(text(token), "a \" b");
}

TEST(TokenizerDeathTest, InnerDequoteChecksTheExpectedLength)
{
    const Tokenizer::Configuration& configuration = makeConfiguration(Setting::Arguments);
    char output[16];
    // "abc" has no escapes to remove, so 2 fits its result neither with nor without a terminator,
    // and the check ends the process.
    EXPECT_DEATH(Tokenizer::innerDequote(2, "abc", 3, output, configuration), "evaluates to false");
}

// ---- random input ---------------------------------------------------------------------------------

// Random lines through every setting, and every token through dequote, under the sanitizers: no crash,
// no access outside the text, and every token non-empty and trimmed.
TEST(Tokenizer, RandomLinesAreSafe)
{
    static const char alphabet[] = "ab1 \t\r\n\"'\\()[]{}=+-:*/;,";
    const Setting settings[] = {Setting::Paths, Setting::Arguments, Setting::Statements,
                                Setting::ConfigurationFile, Setting::Obj};
    Tokenizer::Configuration configurations[6];
    for (unsigned i = 0; i < 5; ++i)
        configure(configurations[i], settings[i]);
    // The sixth entry is the OBJ setting again with brackets added, which brings quote splitting
    // and bracket splitting together, a mix that none of the five settings has.
    configure(configurations[5], Setting::Obj);
    configurations[5].splitAtBrackets = true;
    configurations[5].setBrackets("([", ")]");
    // The seed is fixed, so each run produces the same lines and a failure can be repeated.
    std::mt19937 random(3);
    for (int round = 0; round < 5000; ++round) {
        // Lengths run from 0 to 39, so empty lines occur too.
        std::string line(random() % 40, ' ');
        for (char& character : line)
            character = alphabet[random() % (sizeof alphabet - 1)];
        for (const Tokenizer::Configuration& configuration : configurations) {
            StringList list;
            // The result is ignored because random lines are often unbalanced; the checks on the
            // tokens hold in both cases.
            Tokenizer::tokenize(line.c_str(), static_cast<unsigned>(line.size()), list, configuration);
            for (const StringTemplate<char>& token : list) {
                // This has to be an ASSERT: the next checks read the first and last character,
                // which an empty token does not have.
                ASSERT_FALSE(token.isEmpty()) << line;
                EXPECT_FALSE(configuration.trimmed[static_cast<unsigned char>(token[0])]) << line;
                EXPECT_FALSE(configuration.trimmed[static_cast<unsigned char>(token[token.length() - 1])])
                    << line;
                StringTemplate<char> value;
                if (Tokenizer::dequote(value, token, configuration)) {
                    // A successful dequote removes at least the two outer quotes, so the value is
                    // strictly shorter than the token.
                    EXPECT_LT(value.length(), token.length()) << line;
                }
            }
        }
    }
}

} // namespace
