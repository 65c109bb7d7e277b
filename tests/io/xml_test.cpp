// XML documents: the reader's tree and its errors, paths, typed queries, the three writer layouts, and
// the round trips through xmllint and Python's ElementTree.
#include "io/xml.h"

#include "general/exception.h"
#include "io/file.h"
#include "string/string_buffer.h"
#include "support/temporary_folder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Copies by length and not up to the first NUL, so a NUL inside a value would show up in a
// comparison instead of cutting it short.
std::string text(const StringTemplate<char>& value)
{
    return std::string(value.c_str(), value.length());
}

// Lists the attributes as "name=value" in the order the node holds them. The walk keeps its
// position in the attribute list itself, which is why it starts with reset(), takes a node that is
// not const, and must not be nested in another walk over the same list.
std::vector<std::string> attributesOf(XML::Node& node)
{
    std::vector<std::string> result;
    node.attributes.reset();
    for (XML::TAttribute* attribute = node.attributes.each(); attribute != nullptr;
         attribute = node.attributes.each())
        result.push_back(text(attribute->name) + "=" + text(attribute->value));
    return result;
}

// The message of the format fault that reading the text raises, or "" when it reads.
std::string formatFaultOf(const char* document)
{
    XML::Container container;
    try {
        container.loadFromMemory(document);
    } catch (const Except::IO::DriveAccess::FileFormatFault& fault) {
        // The message is copied into the returned string before the fault object goes away at the
        // end of the handler.
        return fault.message();
    }
    return "";
}

// Writes the node and everything below it in the compact layout. The node is not const because
// writing may change it: the writer trims names in place.
std::string compactText(XML::Node& node)
{
    StringBuffer buffer;
    XML::Node::writeTo(buffer, node, XML::Compact, 0);
    return text(buffer.toString());
}

// Runs a shell command; its standard output, and whether it exited with 0.
bool run(const std::string& command, std::string* output = nullptr)
{
    // Only the standard output comes through the pipe. A command whose error messages are to be
    // caught as well has to end in "2>&1".
    std::FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return false;
    char chunk[4096];
    std::size_t count;
    // The pipe is read to its end even when the caller wants no output; otherwise a talkative
    // command could block on a full pipe or be ended by a signal when it closes.
    while ((count = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) {
        if (output != nullptr)
            output->append(chunk, count);
    }
    // pclose gives the wait status, which is 0 only for a normal exit with code 0. An exit with
    // another code, an end by signal and a failing pclose (-1) all count as failure.
    return pclose(pipe) == 0;
}

// Makes the path one word for the shell, with blanks and dollar signs taken literally. This holds
// for paths that contain no single quote of their own.
std::string quoted(const std::string& path)
{
    return "'" + path + "'";
}

// Ends in a slash, so that a file name can be appended directly.
const std::string fixtures = std::string(VESTREL_FIXTURES) + "/io/";

// The same listing as the Python side of xml_dump.py.
std::string escaped(const StringTemplate<char>& value)
{
    // The backslash is escaped too, which keeps the listing unambiguous: a line feed becomes the
    // two characters \n, while a backslash followed by n in the text becomes \\n. Each text thus
    // stays on one line of the listing.
    std::string result;
    for (const char character : text(value)) {
        switch (character) {
        case '\\':
            result += "\\\\";
            break;
        case '\n':
            result += "\\n";
            break;
        case '\t':
            result += "\\t";
            break;
        case '\r':
            result += "\\r";
            break;
        default:
            result += character;
        }
    }
    return result;
}

// Lists a node before its children and its trailing text after them, which is the order of the
// document. It calls itself once per level, so it suits shallow documents; the tests on deep ones
// walk down in a loop instead.
void dump(XML::Node& node, unsigned depth, std::string& out)
{
    out += std::to_string(depth) + " <" + text(node.name) + ">\n";
    for (const std::string& attribute : attributesOf(node)) {
        // Splits at the first "=", the one attributesOf put after the name, so a value may hold
        // more of them: "x=a=b" gives the name x and the value a=b.
        const std::size_t equals = attribute.find('=');
        out += "  @" + attribute.substr(0, equals) + "=" +
               escaped(StringTemplate<char>(attribute.substr(equals + 1).c_str())) + "\n";
    }
    out += "  text=" + escaped(node.innerText) + "\n";
    for (XML::Node& child : node.children)
        dump(child, depth + 1, out);
    out += "  tail=" + escaped(node.trailingText) + "\n";
}

} // namespace

// ---- reader -----------------------------------------------------------------------------------------

TEST(XmlReader, ElementsKeepAttributeOrderInnerAndTrailingText)
{
    XML::Container container;
    container.loadFromMemory("<a x=\"1\" y=\"2\">hi<b/>there</a>");
    XML::Node& a = container.root;
    EXPECT_EQ("a", text(a.name));
    EXPECT_EQ((std::vector<std::string>{"x=1", "y=2"}), attributesOf(a));
    EXPECT_EQ("hi", text(a.innerText));
    ASSERT_EQ(1u, a.children.size());
    EXPECT_EQ("b", text(a.children[0].name));
    EXPECT_EQ(0u, a.children[0].attributes.count());
    // Text after a child belongs to that child as its trailing text. The inner text of the parent
    // ends where its first child begins, so "there" is found at b and not at a.
    EXPECT_EQ("there", text(a.children[0].trailingText));
}

TEST(XmlReader, CommentsAndProcessingInstructionsAreSkippedInsideText)
{
    XML::Container container;
    // The comment and the instruction inside the element leave no trace: the pieces on both sides
    // join into one text without a blank between them. The declaration in front does not become a
    // node either.
    container.loadFromMemory("<?xml version=\"1.0\"?><a><!-- c -->x<?pi?>y</a>");
    EXPECT_EQ("xy", text(container.root.innerText));
}

TEST(XmlReader, QuotesBlanksAndRepeatedNamesInTags)
{
    XML::Container container;
    // One tag with several rules: blanks may surround the "=", a ">" between quotes does not end
    // the tag, and a value without quotes ends at a blank. The repeated a takes the last value, 3,
    // but keeps its first place before b.
    container.loadFromMemory("<e  a = 'one two' b=\"x>y\" a=\"3\" c=plain />");
    EXPECT_EQ((std::vector<std::string>{"a=3", "b=x>y", "c=plain"}), attributesOf(container.root));
    EXPECT_TRUE(container.root.children.empty());
}

TEST(XmlReader, CompactLayoutWithoutBlanksBetweenAttributesStillReads)
{
    XML::Container container;
    // The closing quote alone ends the value, so the next name may follow it at once.
    container.loadFromMemory("<e a=\"1\"b=\"2\"/>");
    EXPECT_EQ((std::vector<std::string>{"a=1", "b=2"}), attributesOf(container.root));
}

TEST(XmlReader, MismatchedClosingTagIsIgnored)
{
    XML::Container container;
    // The tag names c while b is the open element, so it closes no level. The later </b> and </a>
    // still find their elements open, and the document ends at root level without a fault.
    container.loadFromMemory("<a><b></c>t</b></a>");
    ASSERT_EQ(1u, container.root.children.size());
    // The ignored tag still ends b's inner text: what follows is b's trailing text.
    EXPECT_EQ("t", text(container.root.children[0].trailingText));
}

TEST(XmlReader, SecondTopLevelElementMergesIntoTheRoot)
{
    XML::Container container;
    // There is a single root node, so the second element reuses it: its name replaces a, its
    // attribute y joins x, and its child d is appended after c.
    container.loadFromMemory("<a x=\"1\"><c/></a><b y=\"2\"><d/></b>");
    EXPECT_EQ("b", text(container.root.name));
    EXPECT_EQ((std::vector<std::string>{"x=1", "y=2"}), attributesOf(container.root));
    EXPECT_EQ(2u, container.root.children.size());
}

TEST(XmlReader, EntitiesAreDecodedByTheSystemsRules)
{
    // Only the five named references give a character. Any other one that is recognised vanishes,
    // numeric ones included: "&#65;B" reads as "B" and not as "AB". A reference without its
    // semicolon, as at the end of "&lt;x&lt", stays as written.
    const struct
    {
        const char* written;
        const char* read;
    } cases[] = {
        {"&lt;&amp;&gt;", "<&>"},
        {"&quot;&apos;", "\"'"},
        // The first ampersand finds its semicolon ten characters away: decoding ends there.
        {"a &amp b &lt; c", "a &amp b &lt; c"},
        {"&nbsp;z", "z"},
        {"&#65;B", "B"},
        // Texts shorter than four characters are taken as they stand.
        {"&x;", "&x;"},
        {"x&lt;", "x<"},
        {"&lt;x&lt", "<x&lt"},
    };
    for (const auto& entry : cases) {
        XML::Container container;
        // The text is placed between double quotes, so a case may not contain a bare double quote:
        // it would end the value early.
        container.loadFromMemory(std::string("<e v=\"" + std::string(entry.written) + "\"/>").c_str());
        StringTemplate<char> value;
        ASSERT_TRUE(XML::query(&container.root, "v", value)) << entry.written;
        EXPECT_EQ(entry.read, text(value)) << entry.written;
        // Decoding the text directly must give the same as reading it as an attribute value, so
        // each case is checked both ways.
        EXPECT_EQ(entry.read,
                  text(XML::decode(entry.written, static_cast<unsigned>(std::strlen(entry.written)))));
    }
}

TEST(XmlReader, SyntaxErrorsRaiseFormatFaultsWithTheirMessages)
{
    // Neighbouring cases differ by a character or two to show which check answers first. With the
    // quote left open the value counts as missing; once the quote is closed, the missing ">" is
    // reported instead. A comment is not ended by "-- >", as the blank breaks the mark.
    const struct
    {
        const char* document;
        const char* message;
    } cases[] = {
        {"<a><b></a>", "XML: Did not return to root level at end of file"},
        {"<a><b></a>\n", "XML: Did not return to root level at end of file"},
        {"<a>", "XML: Did not return to root level at end of file"},
        {"<a x>", "XML: Cannot find assignment operator '=' for attribute 'x'"},
        // The "=" of a later tag is not taken: that would swallow the markup between.
        {"<a x><b y=\"1\"/></a>", "XML: Cannot find assignment operator '=' for attribute 'x'"},
        {"<a x=>", "XML: Missing attribute value of attribute 'x'"},
        {"<a x= =1>", "XML: Missing attribute value of attribute 'x'"},
        {"<a x=\"1", "XML: Missing attribute value of attribute 'x'"},
        {"<a x=\"1\"", "XML: Cannot find enclosing '>' character to '<...'"},
        {"<a></a", "XML: Cannot find enclosing '>' character to '</...'"},
        {"<?xml ", "XML: Cannot find enclosing '>' character to '<?...'"},
        {"<a><!-- open -- ></a>", "XML: Cannot find enclosing '-->' character to '<!--...'"},
        // Closing tags with nothing open: at the top, and after the root has closed.
        {"</a>", "XML: Unexpected closing tag '</a>'"},
        {"<a></a></a>", "XML: Unexpected closing tag '</a>'"},
        {"<a/></b>", "XML: Unexpected closing tag '</b>'"},
    };
    // A document that reads without a fault gives "" and so fails the comparison. The expectation
    // does not stop the loop, so the remaining cases still run and each failure names its
    // document.
    for (const auto& entry : cases)
        EXPECT_EQ(entry.message, formatFaultOf(entry.document)) << entry.document;
}

TEST(XmlReader, WhatWasReadBeforeAnErrorStaysInTheTree)
{
    XML::Container container;
    EXPECT_THROW(container.loadFromMemory("<a><b v=\"1\"/><c x></a>"),
                 Except::IO::DriveAccess::FileFormatFault);
    // The faulty c counts as well: its node is in the tree before its attributes are read, so the
    // fault in the middle of its tag leaves two children and not one.
    ASSERT_EQ(2u, container.root.children.size());
    EXPECT_EQ((std::vector<std::string>{"v=1"}), attributesOf(container.root.children[0]));
}

TEST(XmlReader, EveryTruncationOfADocumentEndsCleanly)
{
    const std::string document = TemporaryFolder::readFile(fixtures + "tool_sample.xml");
    // With an empty document the loop below would run no round at all and the test would pass
    // without having read anything.
    ASSERT_FALSE(document.empty());
    // Begins with the empty text and stops one character short of the whole document. A cut may
    // still read, for instance when only trailing blanks are missing, so both outcomes are
    // accepted.
    for (std::size_t length = 0; length < document.size(); ++length) {
        // A new container for each length keeps the remains of one cut from influencing the next.
        XML::Container container;
        try {
            container.loadFromMemory(document.substr(0, length).c_str());
        } catch (const Except::IO::DriveAccess::FileFormatFault&) {
        }
    }
}

TEST(XmlReader, LoadFromFileReportsMissingAndReadsBytesAsTheyStand)
{
    TemporaryFolder folder;
    XML::Container container;
    // Gives the container a tree of its own first, to show that a file that cannot be opened
    // leaves the earlier tree in place.
    container.loadFromMemory("<kept/>");
    try {
        container.loadFromFile(folder.path("missing.xml").c_str());
        FAIL() << "a missing file was read";
    } catch (const Except::IO::DriveAccess::FileOpenFault& fault) {
        EXPECT_EQ("XML: Unable to open file '" + folder.path("missing.xml") + "'", fault.message());
    }
    EXPECT_EQ("kept", text(container.root.name));

    container.loadFromFile((fixtures + "map_example.xml").c_str());
    EXPECT_EQ("map", text(container.root.name));
    // The carriage return is still there: the file is read without translating line ends, and
    // blanks between tags are kept as text.
    EXPECT_EQ("\r\n\t", text(container.root.innerText));
    EXPECT_NE(nullptr, container.find("map/data/import"));
}

// ---- paths --------------------------------------------------------------------------------------------

TEST(XmlPaths, FindWalksFirstChildrenWithoutBacktracking)
{
    XML::Container container;
    container.loadFromMemory("<map><info n=\"1\"/><info n=\"2\"><x/></info><d><e/></d></map>");
    // The first component names the root itself and the search goes down from there. Of two
    // children with the same name the first one is returned.
    EXPECT_EQ(&container.root.children[0], container.find("map/info"));
    EXPECT_EQ(&container.root, container.find("map"));
    // A slash at the end adds no empty component, so "map/" finds the same node as "map".
    EXPECT_EQ(&container.root, container.find("map/"));
    EXPECT_EQ(nullptr, container.find("maps/info"));
    EXPECT_EQ(&container.root.children[2].children[0], container.find("map/d/e/"));
    // The first info lacks x; the second one is never looked at.
    EXPECT_EQ(nullptr, container.find("map/info/x"));
}

TEST(XmlPaths, CreateNamesTheRootEntersExistingAndAlwaysAppendsTheLast)
{
    XML::Container container;
    // On a new container the first component gives the root its name, and the missing data node is
    // made on the way to import.
    XML::Node* first = container.create("map/data/import", "one");
    EXPECT_EQ("map", text(container.root.name));
    EXPECT_EQ("one", text(first->innerText));
    // The same path again: data exists and is entered, but the last component is always a new
    // node. So there is still one data, now with two import children.
    XML::Node* second = container.create("map/data/import", "two");
    ASSERT_EQ(1u, container.root.children.size());
    ASSERT_EQ(2u, container.root.children[0].children.size());
    EXPECT_EQ("two", text(second->innerText));
    // A path of one component only names or enters the root. Nothing is appended, and the text
    // passed along is not stored.
    EXPECT_EQ(&container.root, container.create("map", "ignored"));
    EXPECT_TRUE(container.root.innerText.isEmpty());

    try {
        container.create("maps/x", "");
        FAIL() << "a second root name was taken";
    } catch (const Except::IO::ParameterFault& fault) {
        EXPECT_EQ("Path component mismatch: 'maps'", std::string(fault.message()));
    }
    EXPECT_THROW(XML::createIn(&container.root, "", ""), Except::IO::ParameterFault);
    // Clearing does not bring back the state in which create may name the root. The root is then
    // called "root", so a path starting with "map" is refused as a mismatch.
    container.clear();
    EXPECT_EQ("root", text(container.root.name));
    EXPECT_THROW(container.create("map/x", ""), Except::IO::ParameterFault);
}

TEST(XmlPathsDeathTest, CreateInWithoutContextIsFatal)
{
    // The statement runs in a child process, and the pattern is a regular expression matched
    // against what that process wrote to its error output; hence the escaped brackets.
    EXPECT_DEATH(XML::createIn(nullptr, "a", ""), "\\[context\\] evaluates to NULL");
}

// ---- queries ------------------------------------------------------------------------------------------

TEST(XmlQuery, TypedQueriesConvertOrLeaveTheOutputAlone)
{
    XML::Container container;
    container.loadFromMemory("<e i=\"-12\" h=\"0x1F\" u=\"7\" big=\"256\" f=\"2.5\" b=\"yes\" t=\"TOGGLE\" "
                             "bad=\"1x\"/>");
    const XML::Node* node = &container.root;
    int integer = 99;
    EXPECT_TRUE(XML::query(node, "i", integer));
    EXPECT_EQ(-12, integer);
    EXPECT_TRUE(XML::query(node, "h", integer));
    EXPECT_EQ(31, integer);
    EXPECT_FALSE(XML::query(node, "bad", integer));
    EXPECT_FALSE(XML::query(node, "missing", integer));
    EXPECT_FALSE(XML::query(nullptr, "i", integer));
    // After three failed queries (text that is no number, no such attribute, no node) the value is
    // still the 31 read from "0x1F" before.
    EXPECT_EQ(31, integer);
    unsigned char byte = 5;
    // 256 is one more than an unsigned char can hold. The query fails instead of wrapping to 0,
    // and the 5 set before stays.
    EXPECT_FALSE(XML::query(node, "big", byte));
    EXPECT_EQ(5, byte);
    unsigned number = 0;
    EXPECT_TRUE(XML::query(node, "u", number));
    EXPECT_EQ(7u, number);
    float real = 0;
    EXPECT_TRUE(XML::query(node, "f", real));
    EXPECT_EQ(2.5f, real);
    bool flag = false;
    EXPECT_TRUE(XML::query(node, "b", flag));
    EXPECT_TRUE(flag);
    // The flag is still true from the query before, and this depends on it: "TOGGLE" turns it to
    // false, a change that would not show if the query had left the output alone.
    EXPECT_TRUE(XML::query(node, "t", flag));
    EXPECT_FALSE(flag);
    EXPECT_EQ(2.5f, XML::queryValue<float>(node, "f"));
    // queryValue has no way to report failure: a value that does not convert, or a missing node,
    // gives the same 0 as an attribute that says 0.
    EXPECT_EQ(0.0f, XML::queryValue<float>(node, "bad"));
    EXPECT_EQ(-12, XML::queryValue<int>(node, "i"));
    EXPECT_EQ(0, XML::queryValue<int>(nullptr, "i"));
}

TEST(XmlQuery, ThreeFloatsNeedExactlyThreeConvertiblePieces)
{
    // A failing query still writes its output. "1,2" gives 1, 2 and 0, "1,x,3" gives 0 only for
    // the piece that does not convert, and "1,2,3,4" fills all three but fails because of the
    // fourth piece. Blanks, TABs and line ends around the commas do not matter.
    const struct
    {
        const char* value;
        bool result;
        float x, y, z;
    } cases[] = {
        {"1, 2,3", true, 1, 2, 3},   {" 1\t,\r\n2 , 3 ", true, 1, 2, 3}, {"1,2", false, 1, 2, 0},
        {"1,2,3,4", false, 1, 2, 3}, {"1,x,3", false, 1, 0, 3},          {"", false, 0, 0, 0},
    };
    for (const auto& entry : cases) {
        XML::Node node;
        node.set("v", entry.value);
        // The sevens appear in no case, so a component the query failed to write would be noticed.
        // This differs from the queries for single values, which leave the output alone when they
        // fail.
        float out[3] = {7, 7, 7};
        EXPECT_EQ(entry.result, XML::query(&node, "v", out)) << entry.value;
        EXPECT_EQ(entry.x, out[0]) << entry.value;
        EXPECT_EQ(entry.y, out[1]) << entry.value;
        EXPECT_EQ(entry.z, out[2]) << entry.value;
    }
    float out[3] = {7, 7, 7};
    EXPECT_FALSE(XML::query(nullptr, "v", out));
    EXPECT_EQ(0.0f, out[0]);
}

TEST(XmlQuery, SetKeepsThePlaceOfAnExistingAttribute)
{
    XML::Node node;
    node.set("a", "1");
    node.set("b", "2");
    node.set("a", "3");
    EXPECT_EQ((std::vector<std::string>{"a=3", "b=2"}), attributesOf(node));
}

// ---- writer -------------------------------------------------------------------------------------------

TEST(XmlWriter, SavedMapMatchesTheReferenceFileByteForByte)
{
    TemporaryFolder folder;
    XML::Container container;
    // create returns the node, so the attribute can be set in the same statement. This first call
    // names the root, which the two following paths then have to start with.
    container.create("map", "")->set("version", "1");
    container.create("map/info", "")->set("name", "x");
    container.create("map/data/import", "")->set("file", "a.cgs");
    container.saveToFile(folder.path("map.xml").c_str());
    EXPECT_EQ(TemporaryFolder::readFile(fixtures + "map_example.xml"), folder.read("map.xml"));

    std::string name;
    ASSERT_TRUE(run("xmllint --xpath 'string(/map/info/@name)' " + quoted(folder.path("map.xml")), &name));
    // The line feed is added by xmllint when it prints the string; it is not part of the
    // attribute.
    EXPECT_EQ("x\n", name);
}

TEST(XmlWriter, IndentedLayoutOfTextsAroundChildren)
{
    // Text is cut into lines, each trimmed. A single line in an element without children stays
    // between the tags; otherwise every line stands on its own, one level deeper. At depth 1
    // "one\n  two " gives two lines with two TABs each. Text of blanks alone writes nothing, but
    // the element keeps its separate closing tag.
    const struct
    {
        const char* document;
        unsigned depth;
        const char* written;
    } cases[] = {
        {"<a>one\n  two </a>", 1, "\t<a>\r\n\t\tone\r\n\t\ttwo\r\n\t</a>\r\n"},
        {"<a>x</a>", 0, "<a>x</a>\r\n"},
        {"<a>x<b/></a>", 0, "<a>x\r\n\t<b />\r\n</a>\r\n"},
        {"<a> \r\n\t </a>", 0, "<a></a>\r\n"},
        {"<r><a/> \n tail \n\n</r>", 0, "<r>\r\n\t<a />\r\n\ttail\r\n</r>\r\n"},
    };
    for (const auto& entry : cases) {
        TemporaryFolder folder;
        XML::Container container;
        container.loadFromMemory(entry.document);
        StringFile file;
        ASSERT_TRUE(file.openForWriting(folder.path("out.xml").c_str()));
        XML::Node::writeTo(file, container.root, XML::Indented, entry.depth);
        // Closing comes before the comparison, since what is still buffered would be missing from
        // the file read back.
        file.close();
        EXPECT_EQ(entry.written, folder.read("out.xml")) << entry.document;
    }
}

TEST(XmlWriter, FlatLayoutKeepsTextsAsTheyStand)
{
    XML::Container container;
    container.loadFromMemory("<a v=\"&amp;\">\n x&lt;\n<b/>\n</a>");
    StringBuffer buffer;
    // The depth of 3 leaves no trace in the result, because this layout adds neither TABs nor line
    // ends. The only blank it adds stands before the slash of an empty element.
    XML::Node::writeTo(buffer, container.root, XML::Flat, 3);
    EXPECT_EQ("<a v=\"&amp;\">\n x&lt;\n<b />\n</a>", text(buffer.toString()));
}

TEST(XmlWriter, CompactLayoutSeparatesAttributesAndEncodesTexts)
{
    XML::Node node;
    node.name = "e";
    node.set("a", "1");
    node.set("b", "2");
    EXPECT_EQ("<e a=\"1\" b=\"2\"/>", compactText(node));

    XML::Container container;
    // The compact layout trims each line of a text and drops the blank ones at its ends, but keeps
    // one line feed between the remaining lines: "one" and "two" stay apart, while the blanks
    // around x and y next to the tags disappear.
    container.loadFromMemory("<c>\n  one &lt;b&gt;\n  two &amp;\n<d/>  x&lt;y \n</c>");
    EXPECT_EQ("<c>one &lt;b&gt;\ntwo &amp;<d/>x&lt;y</c>", compactText(container.root));
}

TEST(XmlWriter, SpecialCharactersAreEncodedAndReadBack)
{
    EXPECT_EQ("&lt;&amp;&gt;&quot;&apos;x", text(XML::encode("<&>\"'x")));
    // Every layout has to encode both the attribute and the text so that reading gives back the
    // same characters.
    for (const XML::Layout layout : {XML::Flat, XML::Indented, XML::Compact}) {
        XML::Node node;
        node.name = "e";
        node.set("v", "<&>\"'");
        node.innerText = "a<b & c>\"d'";
        StringBuffer buffer;
        XML::Node::writeTo(buffer, node, layout, 0);
        XML::Container container;
        container.loadFromMemory(buffer.toString());
        StringTemplate<char> value;
        ASSERT_TRUE(XML::query(&container.root, "v", value));
        EXPECT_EQ("<&>\"'", text(value));
        // Compared without blanks at the ends, so that the test does not depend on blanks a layout
        // may put around a text.
        EXPECT_EQ("a<b & c>\"d'", text(container.root.innerText.trimmed()));
    }
}

TEST(XmlWriter, ATextHoldingANulIsWrittenUpToIt)
{
    const char bytes[] = "ab\0<cd";
    // The array has 7 bytes with its terminator, so the string gets 6: a, b, the NUL, and then
    // "<cd". The length is passed on its own because the NUL would otherwise end the string after
    // two characters.
    const StringTemplate<char> withNul(sizeof bytes - 1, bytes);
    EXPECT_EQ("ab", text(XML::encode(withNul)));
    XML::Node node;
    node.name = "e";
    node.set("v", withNul);
    EXPECT_EQ("<e v=\"ab\"/>", compactText(node));
}

TEST(XmlWriter, EmptyNameStopsWritingAndTheOldFileStays)
{
    TemporaryFolder folder;
    const std::string path = folder.write("doc.xml", "<old/>");
    XML::Container container;
    container.create("doc/ok", "");
    // A name made only of blanks. The writer trims names, so this one becomes empty, and the fault
    // comes after the tags of doc and ok have already been passed to the writer.
    container.root.children[0].append(" \t");
    try {
        container.saveToFile(path.c_str());
        FAIL() << "an element without a name was written";
    } catch (const Except::IO::StructureCompositionFault& fault) {
        EXPECT_EQ("XML: Local entry is empty", std::string(fault.message()));
    }
    EXPECT_EQ("<old/>", folder.read("doc.xml"));
    // No half-written file is left beside it either.
    EXPECT_EQ(1, std::distance(std::filesystem::directory_iterator(folder.path()), {}));

    try {
        container.saveToFile(folder.path("no/such/folder.xml").c_str());
        FAIL() << "a file in a missing folder was opened";
    } catch (const Except::IO::DriveAccess::FileOpenFault& fault) {
        EXPECT_EQ("XML: Unable to open file '" + folder.path("no/such/folder.xml") + "' for output",
                  std::string(fault.message()));
        // The fault keeps the error code of the failed open, so a caller can tell a missing folder
        // from other causes.
        EXPECT_EQ(fault.systemError(), ENOENT);
    }
}

TEST(XmlWriter, WriterTrimsTheNodesName)
{
    XML::Node node;
    node.name = " e\t";
    EXPECT_EQ("<e/>", compactText(node));
    // The trimming is done on the node itself and not on a copy, so writing changes the tree.
    EXPECT_EQ("e", text(node.name));
}

// ---- other tools --------------------------------------------------------------------------------------

// Documents far deeper or longer than real ones: the tree is read, written and destroyed without
// recursion, and texts cut into many pieces are assembled in linear time.
TEST(XmlLargeInputs, DeepNestingIsReadWrittenAndDestroyed)
{
    constexpr unsigned depth = 100000;
    std::string document;
    for (unsigned i = 0; i < depth; ++i)
        document += "<e>";
    // Copied before the closing tags are added. It is read at the end of the test, where the fault
    // leaves a tree just as deep to be destroyed.
    const std::string unclosed = document;
    for (unsigned i = 0; i < depth; ++i)
        document += "</e>";

    {
        // The inner block destroys the container here, so that taking down 100,000 levels is part
        // of the test before the second document is read.
        XML::Container container;
        container.loadFromMemory(document.c_str());
        const XML::Node* node = &container.root;
        unsigned levels = 1;
        while (!node->children.empty()) {
            node = &node->children[0];
            ++levels;
        }
        EXPECT_EQ(depth, levels);
        std::string expected;
        // One level fewer than the depth is written with separate tags, as the innermost element
        // has no content and closes itself. A depth of 3 would give <e><e><e/></e></e>.
        for (unsigned i = 1; i < depth; ++i)
            expected += "<e>";
        expected += "<e/>";
        for (unsigned i = 1; i < depth; ++i)
            expected += "</e>";
        EXPECT_EQ(expected, compactText(container.root));
    }
    EXPECT_EQ("XML: Did not return to root level at end of file", formatFaultOf(unclosed.c_str()));
}

// A chain of elements nested depth deep below a root "doc", each with its level as attribute and a
// text at every thousandth level.
void buildChain(XML::Container& container, unsigned depth)
{
    // Clearing removes an earlier tree but leaves the root named "root", so the name is set by
    // hand below.
    container.clear();
    container.root.name = "doc";
    XML::Node* node = &container.root;
    // Starts at 1 because the root is level 0. The chain has depth elements in all, and its
    // innermost one carries the level depth - 1.
    for (unsigned level = 1; level < depth; ++level) {
        // The names alternate, so a closing tag or a comparison that is off by one level meets the
        // wrong name.
        node = node->append(level % 2 != 0 ? "odd" : "even");
        node->set("level", std::to_string(level).c_str());
        if (level % 1000 == 0)
            node->innerText = ("text " + std::to_string(level)).c_str();
    }
}

// The indented layout gives each level one TAB, down to 64 and no further: a document nested
// 100,000 deep saves in a size linear in its depth and reads back into the same tree, which saves
// into the same bytes.
TEST(XmlLargeInputs, DeepNestingSavesInLinearSizeAndReadsBackTheSame)
{
    constexpr unsigned depth = 100000;
    TemporaryFolder folder;
    XML::Container original;
    buildChain(original, depth);
    original.saveToFile(folder.path("deep.xml").c_str());
    // Per level an opening and a closing line: at most 64 TABs, the tag with its level, CR LF.
    const std::uintmax_t size = std::filesystem::file_size(folder.path("deep.xml"));
    // The bound is 20,800,000 bytes. With one TAB for every level and no limit, the TABs alone
    // would come to about 10,000,000,000.
    EXPECT_LT(size, 2u * (64 + 40) * depth);
    const std::string saved = folder.read("deep.xml");
    for (const unsigned level : {1u, 63u, 64u, 65u, 99999u}) {
        // The closing quote is part of the search text; without it, level 1 would also match level
        // 10 and all others starting with 1.
        const std::string tag =
            "<" + std::string(level % 2 != 0 ? "odd" : "even") + " level=\"" + std::to_string(level) + "\"";
        const std::size_t at = saved.find(tag);
        ASSERT_NE(at, std::string::npos) << level;
        const std::size_t lineStart = saved.rfind('\n', at) + 1;
        // Everything between the start of the line and the tag must be TABs: 63 for level 63, and
        // 64 for levels 64, 65 and 99999.
        EXPECT_EQ(saved.substr(lineStart, at - lineStart), std::string(std::min(level, 64u), '\t')) << level;
    }

    XML::Container back;
    back.loadFromFile(folder.path("deep.xml").c_str());
    XML::Node* read = &back.root;
    XML::Node* written = &original.root;
    unsigned levels = 1;
    while (true) {
        ASSERT_EQ(text(read->name), text(written->name)) << levels;
        ASSERT_EQ(attributesOf(*read), attributesOf(*written)) << levels;
        // The layout puts a text that stands beside a child on a line of its own, so it comes back
        // with line ends and TABs around it. Trimming removes them; the texts built above have no
        // blanks at their ends.
        ASSERT_EQ(text(read->innerText.trimmed()), text(written->innerText)) << levels;
        // Checked before going down, so that both sides have a first child, or neither has, when
        // the next lines take it.
        ASSERT_EQ(read->children.size(), written->children.size()) << levels;
        if (read->children.empty())
            break;
        read = &read->children[0];
        written = &written->children[0];
        ++levels;
    }
    EXPECT_EQ(levels, depth);
    back.saveToFile(folder.path("again.xml").c_str());
    // The line ends and TABs read back as text are trimmed again on writing and so do not pile up
    // from save to save. Comparing inside EXPECT_TRUE avoids printing both long texts on a
    // mismatch.
    EXPECT_TRUE(folder.read("again.xml") == saved);
}

TEST(XmlOtherTools, XmllintAcceptsADeeplyNestedSave)
{
    TemporaryFolder folder;
    XML::Container container;
    // Deeper than the 64 levels that get a TAB each, but below the 256 levels at which libxml2
    // stops by default.
    buildChain(container, 200);
    container.saveToFile(folder.path("deep.xml").c_str());
    EXPECT_TRUE(run("xmllint --noout " + quoted(folder.path("deep.xml")) + " 2>&1"));
}

TEST(XmlLargeInputs, TextCutByManyCommentsIsJoined)
{
    constexpr unsigned pieces = 200000;
    std::string document = "<a>";
    for (unsigned i = 0; i < pieces; ++i)
        document += "x&amp;<!-- c -->";
    document += "</a>tail<!-- c -->end<?done?>";
    XML::Container container;
    container.loadFromMemory(document.c_str());
    std::string expected;
    for (unsigned i = 0; i < pieces; ++i)
        expected += "x&";
    EXPECT_EQ(expected, text(container.root.innerText));
    // Text after the root's closing tag is kept as the trailing text of the root, and is joined
    // across a comment in the same way as inner text.
    EXPECT_EQ("tailend", text(container.root.trailingText));
}

TEST(XmlReader, AFaultKeepsTheElementsAttributesAndTextsReadBeforeIt)
{
    XML::Container container;
    // The fault comes at w, which has no value, while both d and a are still open. What has been
    // read of them must be in the tree by the time the fault leaves the reader, not only what
    // belongs to the closed b.
    EXPECT_THROW(container.loadFromMemory("<a x=\"1\"><b y=\"2\">text<c/>tail</b><d z=\"3\" w=></d></a>"),
                 Except::IO::DriveAccess::FileFormatFault);
    XML::Node& a = container.root;
    EXPECT_EQ("a", text(a.name));
    EXPECT_EQ((std::vector<std::string>{"x=1"}), attributesOf(a));
    ASSERT_EQ(2u, a.children.size());
    XML::Node& b = a.children[0];
    EXPECT_EQ((std::vector<std::string>{"y=2"}), attributesOf(b));
    EXPECT_EQ("text", text(b.innerText));
    ASSERT_EQ(1u, b.children.size());
    EXPECT_EQ("tail", text(b.children[0].trailingText));
    EXPECT_EQ("d", text(a.children[1].name));
    EXPECT_EQ((std::vector<std::string>{"z=3"}), attributesOf(a.children[1]));
}

TEST(XmlLargeInputs, ManyAttributesKeepTheirOrderAndNames)
{
    std::string document = "<a";
    for (unsigned i = 0; i < 1000; ++i)
        document += " n" + std::to_string(i) + "=\"" + std::to_string(i) + "\"";
    document += " n5=\"again\"/>";
    XML::Container container;
    container.loadFromMemory(document.c_str());
    // The repeated n5 replaces a value and adds no entry, so the count stays at 1000 and n5 keeps
    // its place at index 5.
    ASSERT_EQ(1000u, container.root.attributes.count());
    const std::vector<std::string> attributes = attributesOf(container.root);
    EXPECT_EQ("n0=0", attributes[0]);
    EXPECT_EQ("n5=again", attributes[5]);
    EXPECT_EQ("n999=999", attributes[999]);
    for (unsigned i : {0u, 8u, 9u, 500u, 999u})
        EXPECT_NE(nullptr, container.root.attribute(StringTemplate<char>(("n" + std::to_string(i)).c_str())));
    // Differs from existing names such as n100 by one more digit, so only a comparison of whole
    // names keeps it from being found.
    EXPECT_EQ(nullptr, container.root.attribute("n1000"));
}

// Attribute lists of every size one after another: a list with a name index is followed by short ones
// and by repeated names, and lists grown by set keep their order across the index and survive moves.
TEST(XmlLargeInputs, AttributeListsOfMixedSizesKeepOrderAndLookUp)
{
    // Builds the attributes k0 to k(count - 1), each with its number as value, and then appends
    // the text for repeated names, which must replace values instead of adding entries.
    const auto names = [](unsigned count, const char* repeated) {
        std::string tag;
        for (unsigned i = 0; i < count; ++i)
            tag += " k" + std::to_string(i) + "=\"" + std::to_string(i) + "\"";
        return tag + repeated;
    };
    const std::string document = "<r" + names(20, "") + "><a" + names(3, " k1=\"x\"") + "/><b" +
                                 names(12, " k11=\"y\" k0=\"z\"") + "/><c/></r>";
    XML::Container container;
    container.loadFromMemory(document.c_str());
    EXPECT_EQ(20u, container.root.attributes.count());
    ASSERT_EQ(3u, container.root.children.size());
    EXPECT_EQ((std::vector<std::string>{"k0=0", "k1=x", "k2=2"}), attributesOf(container.root.children[0]));
    const std::vector<std::string> twelve = attributesOf(container.root.children[1]);
    ASSERT_EQ(12u, twelve.size());
    EXPECT_EQ("k0=z", twelve[0]);
    EXPECT_EQ("k11=y", twelve[11]);
    EXPECT_EQ(0u, container.root.children[2].attributes.count());
    for (unsigned i = 0; i < 12; ++i)
        EXPECT_NE(nullptr, container.root.children[1].attribute(("k" + std::to_string(i)).c_str()));
    // The root read just before does have a k12, among its 20. Finding it here would mean that
    // names of an earlier list were still being looked up.
    EXPECT_EQ(nullptr, container.root.children[1].attribute("k12"));

    XML::Node grown;
    for (unsigned i = 0; i < 40; ++i)
        grown.set(("n" + std::to_string(i)).c_str(), std::to_string(i).c_str());
    grown.set("n3", "again");
    grown.set("n39", "last");
    XML::Node moved(std::move(grown));
    // The list that was moved from is looked at on purpose: it must be empty, with the 40
    // attributes and the lookup by name now in the new node.
    EXPECT_EQ(0u, grown.attributes.count());
    const std::vector<std::string> forty = attributesOf(moved);
    ASSERT_EQ(40u, forty.size());
    EXPECT_EQ("n3=again", forty[3]);
    EXPECT_EQ("n39=last", forty[39]);
    ASSERT_NE(nullptr, moved.attribute("n17"));
    EXPECT_EQ("17", text(moved.attribute("n17")->value));
    moved.attributes.clear();
    // Clearing must also forget the names used for lookup. Otherwise n17 would still be found, or
    // the following set would take it for an existing attribute instead of adding it in first
    // place.
    EXPECT_EQ(nullptr, moved.attribute("n17"));
    moved.set("n17", "after");
    EXPECT_EQ((std::vector<std::string>{"n17=after"}), attributesOf(moved));
}

// Long child lists, short ones after them at the same depth, and a second top-level element whose
// children join those the root already has.
TEST(XmlLargeInputs, LongChildListsKeepTheirOrderAndContents)
{
    // Each item is followed by CR LF, which becomes its trailing text and lets the test check that
    // this text stays with the right child.
    auto items = [](const char* name, unsigned count) {
        std::string out;
        for (unsigned i = 0; i < count; ++i)
            out += std::string("<") + name + " i=\"" + std::to_string(i) + "\">t" + std::to_string(i) + "</" +
                   name + ">\r\n";
        return out;
    };
    const std::string document = "<a><list>" + items("x", 1500) + "</list><pair>" + items("y", 2) +
                                 "</pair></a><b>" + items("z", 1100) + "</b>";
    XML::Container container;
    container.loadFromMemory(document.c_str());
    XML::Node& root = container.root;
    // The root holds list and pair from the first element and then the 1100 items of the second
    // one, so the item with number i is at index 2 + i.
    ASSERT_EQ(2u + 1100u, root.children.size());
    XML::Node& list = root.children[0];
    ASSERT_EQ(1500u, list.children.size());
    for (unsigned i : {0u, 1u, 1023u, 1024u, 1499u}) {
        EXPECT_EQ("x", text(list.children[i].name));
        EXPECT_EQ("i=" + std::to_string(i), attributesOf(list.children[i])[0]);
        EXPECT_EQ("t" + std::to_string(i), text(list.children[i].innerText));
        EXPECT_EQ("\r\n", text(list.children[i].trailingText));
    }
    // Two short entries read after 1500 at the same depth: nothing of the long list may be left in
    // them.
    XML::Node& pair = root.children[1];
    ASSERT_EQ(2u, pair.children.size());
    EXPECT_EQ("t1", text(pair.children[1].innerText));
    for (unsigned i : {0u, 1099u})
        EXPECT_EQ("t" + std::to_string(i), text(root.children[2 + i].innerText));
}

TEST(XmlOtherTools, XmllintAcceptsEveryLayout)
{
    TemporaryFolder folder;
    XML::Container container;
    container.loadFromFile((fixtures + "tool_sample.xml").c_str());
    container.saveToFile(folder.path("indented.xml").c_str());
    EXPECT_TRUE(run("xmllint --noout " + quoted(folder.path("indented.xml")) + " 2>&1"));
    // The same container is written three times in all, so this also needs a tree that is still
    // complete after being saved.
    for (const XML::Layout layout : {XML::Flat, XML::Compact}) {
        StringBuffer buffer;
        XML::Node::writeTo(buffer, container.root, layout, 0);
        const std::string path =
            folder.write("layout" + std::to_string(layout) + ".xml", text(buffer.toString()));
        EXPECT_TRUE(run("xmllint --noout " + quoted(path) + " 2>&1")) << "layout " << layout;
    }
}

TEST(XmlOtherTools, SpecialCharactersSurviveXmllint)
{
    TemporaryFolder folder;
    XML::Container container;
    container.create("doc/item", "")->set("value", "<&>\"'");
    container.saveToFile(folder.path("ours.xml").c_str());
    const std::string written = folder.read("ours.xml");
    // All five characters are written as references, the single quote too, although the value
    // stands between double quotes.
    EXPECT_NE(std::string::npos, written.find("value=\"&lt;&amp;&gt;&quot;&apos;\""));

    std::string value;
    ASSERT_TRUE(run("xmllint --xpath 'string(/doc/item/@value)' " + quoted(folder.path("ours.xml")), &value));
    EXPECT_EQ("<&>\"'\n", value);
    // xmllint reads our file and writes it again in its own form, so the part below reads output
    // that our writer did not produce.
    ASSERT_TRUE(run("xmllint --format " + quoted(folder.path("ours.xml")) + " > " +
                    quoted(folder.path("theirs.xml"))));
    XML::Container back;
    back.loadFromFile(folder.path("theirs.xml").c_str());
    StringTemplate<char> read;
    ASSERT_TRUE(XML::query(back.find("doc/item"), "value", read));
    EXPECT_EQ("<&>\"'", text(read));
}

TEST(XmlOtherTools, FilesOfOtherToolsReadIntoTheSameTree)
{
    TemporaryFolder folder;
    // Both paths are quoted here once and must not be quoted again in the commands below.
    const std::string script = quoted(fixtures + "xml_dump.py");
    const std::string sample = quoted(fixtures + "tool_sample.xml");
    ASSERT_TRUE(run("xmllint --format " + sample + " > " + quoted(folder.path("xmllint.xml"))));
    ASSERT_TRUE(run("python3 " + script + " write " + sample + " " + quoted(folder.path("etree.xml"))));
    for (const char* name : {"xmllint.xml", "etree.xml"}) {
        // run appends to the string it is given, so it has to start empty for each file.
        std::string expected;
        ASSERT_TRUE(run("python3 " + script + " " + quoted(folder.path(name)), &expected)) << name;
        XML::Container container;
        container.loadFromFile(folder.path(name).c_str());
        std::string ours;
        dump(container.root, 0, ours);
        // Both listings describe the same file, one made by the Python script and one by dump, so
        // names, attribute order, texts and trailing texts all have to agree character by
        // character.
        EXPECT_EQ(expected, ours) << name;
    }
}
