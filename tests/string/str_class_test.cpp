// The string type: the shared empty buffer, clamped editing, trimming, tests and serialization.
#include "string/str_class.h"

#include "interface/read_stream.h"

#include "support/memory_stream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

namespace {

using String = StringTemplate<char>;

// Built during this file's dynamic initialisation, before main: the empty string and the shared
// buffer must already be usable.
const String builtBeforeMain = emptyString + "static";

// A local static is built on first use, so the address is available whatever the order of
// initialisation. Tests compare against this pointer, which tells a shared empty buffer from a
// separate one that merely holds no characters.
const char* sharedEmpty()
{
    static const String empty;
    return empty.c_str();
}

// Compares by length, not up to the first NUL, so characters kept or lost after an embedded NUL
// are noticed.
std::string text(const String& value)
{
    return std::string(value.c_str(), value.length());
}

} // namespace

TEST(StringTemplate, EmptyStringsShareOneBuffer)
{
    String abc("abc");
    String erased("abc");
    erased.erase(0, 3);
    String truncated("abc");
    // Removes more characters than there are; the result must fall back to the shared buffer like
    // the erased and the moved-from string.
    truncated.truncate(9);
    String moved("abc");
    String target(std::move(moved));
    String copiedEmpty{String()};
    const String empties[] = {
        String(),
        String(""),
        String(static_cast<const char*>(nullptr)),
        abc.subString(3, 1),
        abc.subString(7),
        String(0, "x"),
        String::ofLength(0),
        erased,
        truncated,
        moved,
        copiedEmpty,
        String("   ").trimmed(),
    };
    for (const String& empty : empties) {
        EXPECT_EQ(empty.length(), 0u);
        // The pointer is compared, not the text: each way of becoming empty must end at the same
        // buffer, or checks of emptiness by address would go wrong.
        EXPECT_EQ(empty.c_str(), sharedEmpty());
        EXPECT_EQ(empty.c_str()[0], '\0');
    }
    EXPECT_EQ(emptyString.c_str(), sharedEmpty());
}

TEST(StringTemplate, EmptyStringIsUsableDuringStaticInitialisation)
{
    EXPECT_EQ(text(builtBeforeMain), "static");
}

TEST(StringTemplate, EmptyStringIsResetByEachFallbackReturn)
{
    // The pattern of every operation that hands out emptyString.
    auto fallback = []() -> String& { return emptyString = ""; };
    // The append changes the global emptyString itself, because the pattern returns a reference to
    // it. The change lasts until the next fallback assigns "" again, so no caller may rely on its
    // contents beyond that.
    fallback().append("x");
    EXPECT_EQ(text(emptyString), "x");
    EXPECT_EQ(text(fallback()), "");
    EXPECT_EQ(fallback().c_str(), sharedEmpty());
}

TEST(StringTemplate, ConstructorsKeepLengthAndTerminator)
{
    // With an explicit count the NUL in the middle is an ordinary character; memcmp is used
    // because a C string comparison would stop there.
    const char withNul[] = {'a', '\0', 'b'};
    String fromArray(3, withNul);
    EXPECT_EQ(fromArray.length(), 3u);
    EXPECT_EQ(std::memcmp(fromArray.c_str(), withNul, 3), 0);
    EXPECT_EQ(fromArray.c_str()[3], '\0');

    EXPECT_EQ(text(String('q')), "q");
    EXPECT_EQ(text(String("hello")), "hello");

    // The length and the terminator are checked first, the characters only after they have been
    // filled in through data().
    String built = String::ofLength(4);
    EXPECT_EQ(built.length(), 4u);
    EXPECT_EQ(built.c_str()[4], '\0');
    std::memcpy(built.data(), "wxyz", 4);
    EXPECT_EQ(text(built), "wxyz");

    const String original("copy me");
    String copy(original);
    EXPECT_EQ(text(copy), "copy me");
    // A copy of a non-empty string has its own buffer, so editing one can't change the other. Only
    // empty strings share.
    EXPECT_NE(copy.c_str(), original.c_str());
}

TEST(StringTemplate, ConcatenationJoinsBothParts)
{
    const String ab("ab");
    const String empty;
    EXPECT_EQ(text(ab + String("cd")), "abcd");
    EXPECT_EQ(text(ab + "cd"), "abcd");
    EXPECT_EQ(text("cd" + ab), "cdab");
    EXPECT_EQ(text(ab + 'c'), "abc");
    EXPECT_EQ(text('c' + ab), "cab");
    EXPECT_EQ(text(ab + empty), "ab");
    EXPECT_EQ(text(empty + ""), "");
    // Joining two empty parts must return to the shared buffer instead of allocating one for the
    // terminator alone.
    EXPECT_EQ((empty + "").c_str(), sharedEmpty());
    EXPECT_EQ(text(ab + static_cast<const char*>(nullptr)), "ab");
}

TEST(StringTemplate, AssignmentFromOwnTextIsSafe)
{
    String value("abcdef");
    value = value.c_str();
    EXPECT_EQ(text(value), "abcdef");
    // The source lies inside the string's own buffer. Freeing or overwriting that buffer before
    // the characters are copied would destroy them, so "abcdef" from its third character must give
    // "cdef".
    value = value.c_str() + 2;
    EXPECT_EQ(text(value), "cdef");
    // The same overlap with a count: two characters from the second one of "cdef" are "de".
    value.assignRange(value.c_str() + 1, 2);
    EXPECT_EQ(text(value), "de");
    value = value;
    EXPECT_EQ(text(value), "de");

    // Equal length keeps the buffer.
    const char* buffer = value.c_str();
    // Two characters replace two, so the buffer stays and the pointer taken above remains valid.
    value = "xy";
    EXPECT_EQ(value.c_str(), buffer);
    EXPECT_EQ(text(value), "xy");

    // Assigning a null pointer is allowed and empties the string.
    value = static_cast<const char*>(nullptr);
    EXPECT_EQ(value.c_str(), sharedEmpty());
}

TEST(StringTemplate, AssignCharsDropsTrailingNulsAndBlanksAfterEmbeddedNul)
{
    struct Case
    {
        std::vector<char> characters;
        std::string expected;
    };
    // Trailing NULs are dropped first, then everything after the first remaining NUL is cleared to
    // NUL. So a, NUL, c, NUL loses its last character, keeps length 3, and the c becomes NUL.
    const Case cases[] = {
        {{'a', 'b', 'c'}, "abc"},
        {{'a', 'b', '\0', '\0'}, "ab"},
        {{'a', '\0', 'c', '\0'}, std::string("a\0\0", 3)},
        {{'\0', '\0'}, ""},
        {{}, ""},
    };
    for (const Case& c : cases) {
        // Old contents longer than every case make leftovers visible, also where the input is
        // empty.
        String value("previous");
        value.assignChars(c.characters.data(), static_cast<unsigned>(c.characters.size()));
        EXPECT_EQ(text(value), c.expected);
    }
}

TEST(StringTemplate, AdoptTakesTheBufferAndEmptiesTheSource)
{
    // A text too long to live inside the string object has a block, which changes hands.
    String source("taken, with its own block of characters");
    const char* buffer = source.c_str();
    String target("old");
    target.adopt(source);
    // The same pointer in the target proves that the block moved and nothing was copied; the
    // source is left with the shared empty buffer.
    EXPECT_EQ(target.c_str(), buffer);
    EXPECT_EQ(source.c_str(), sharedEmpty());
    // Adopting itself must be noticed, since emptying the source afterwards would otherwise throw
    // away the text just taken.
    target.adopt(target);
    EXPECT_EQ(text(target), "taken, with its own block of characters");
    // A short text can live inside the object, so its address can't change hands. Only the text
    // and the emptied source are checked.
    String shortSource("taken");
    target.adopt(shortSource);
    EXPECT_EQ(text(target), "taken");
    EXPECT_EQ(shortSource.c_str(), sharedEmpty());

    String moved("moved");
    target = std::move(moved);
    EXPECT_EQ(text(target), "moved");
    EXPECT_EQ(moved.length(), 0u);
}

TEST(StringTemplate, LengthChangesKeepThePrefix)
{
    String value("abcdef");
    value.setLength(3);
    EXPECT_EQ(text(value), "abc");
    // Growing keeps the first three characters and places a terminator at the new end. The two new
    // characters are unspecified, so the test does not look at them.
    value.setLength(5);
    EXPECT_EQ(value.length(), 5u);
    EXPECT_EQ(std::string(value.c_str(), 3), "abc");
    EXPECT_EQ(value.c_str()[5], '\0');
    value.setLength(0);
    EXPECT_EQ(value.c_str(), sharedEmpty());

    value = "abc";
    // Unlike setLength, this makes no promise about the old characters; only the length and the
    // terminator may be relied on.
    value.setLengthDiscard(7);
    EXPECT_EQ(value.length(), 7u);
    EXPECT_EQ(value.c_str()[7], '\0');

    struct Case
    {
        unsigned count;
        const char* expected;
    };
    // The argument is the number of characters taken off the end, not the new length: 1 leaves
    // "ab" of "abc", and 9 is more than there are and leaves nothing.
    for (const Case& c : {Case{0, "abc"}, Case{1, "ab"}, Case{3, ""}, Case{9, ""}}) {
        String truncated("abc");
        truncated.truncate(c.count);
        EXPECT_EQ(text(truncated), c.expected) << "truncate " << c.count;
    }
}

TEST(StringTemplate, AppendHandlesSelfAndEmptyArguments)
{
    String value("ab");
    // The argument is the string being changed. Its length must be read before the append alters
    // it, and its characters must outlive a change of buffer.
    value.append(value);
    EXPECT_EQ(text(value), "abab");
    // Here the argument is only a pointer into the own buffer: the last two characters of "abab"
    // are added, giving "ababab".
    value.append(value.c_str() + 2);
    EXPECT_EQ(text(value), "ababab");
    value.append(static_cast<const char*>(nullptr));
    value.append("");
    value.append(String());
    EXPECT_EQ(text(value), "ababab");
    value += 'c';
    value += "d";
    value += String("e");
    EXPECT_EQ(text(value), "abababcde");
}

// One row of the table below. The lambdas capture nothing and so convert to plain function
// pointers.
struct EditCase
{
    const char* name;
    const char* before;
    void (*edit)(String&);
    const char* after;
};

// Insert and replace clamp a position to the last character, not to the end: 10 in "abc" becomes 2
// and gives "abXc", so insert can't append to a non-empty string. Replace then clamps the count,
// so (7, 5) covers only the c. Erase differs: at or beyond the end it does nothing. When a string
// is its own argument, its text from before the edit is used, so inserting "abc" into itself at 1
// gives "aabcbc".
const EditCase editCases[] = {
    {"insert char beyond end clamps to before the last", "abc", [](String& s) { s.insert(10, 'X'); }, "abXc"},
    {"insert char into empty", "", [](String& s) { s.insert(5, 'X'); }, "X"},
    {"insert char at front", "abc", [](String& s) { s.insert(0, 'X'); }, "Xabc"},
    {"insert string at front", "abc", [](String& s) { s.insert(0, String("12")); }, "12abc"},
    {"insert string beyond end", "abc", [](String& s) { s.insert(9, String("12")); }, "ab12c"},
    {"insert string into empty", "", [](String& s) { s.insert(3, String("12")); }, "12"},
    {"insert empty string", "abc", [](String& s) { s.insert(1, String()); }, "abc"},
    {"insert itself", "abc", [](String& s) { s.insert(1, s); }, "aabcbc"},
    {"replace middle", "abcdef", [](String& s) { s.replace(1, 2, String("XY")); }, "aXYdef"},
    {"replace beyond end clamps", "abc", [](String& s) { s.replace(7, 5, String("Z")); }, "abZ"},
    {"replace with empty erases", "abc", [](String& s) { s.replace(1, 1, String()); }, "ac"},
    {"replace in empty", "", [](String& s) { s.replace(4, 1, String("new")); }, "new"},
    {"replace with longer", "abc", [](String& s) { s.replace(1, 1, String("1234")); }, "a1234c"},
    {"replace with itself", "abc", [](String& s) { s.replace(0, 1, s); }, "abcbc"},
    {"erase clamps the count", "abcdef", [](String& s) { s.erase(4, 10); }, "abcd"},
    {"erase at end does nothing", "abcdef", [](String& s) { s.erase(6, 1); }, "abcdef"},
    {"erase nothing", "abcdef", [](String& s) { s.erase(2, 0); }, "abcdef"},
    {"erase everything", "abcdef", [](String& s) { s.erase(0, 0xFFFFFFFFu); }, ""},
    {"erase middle", "abcdef", [](String& s) { s.erase(1, 3); }, "aef"},
    {"trimThis both ends", " \tab c\r\n", [](String& s) { s.trimThis(); }, "ab c"},
    {"trimThis all whitespace", " \n ", [](String& s) { s.trimThis(); }, ""},
};

TEST(StringTemplate, EditsClampPositionsAndCounts)
{
    for (const EditCase& c : editCases) {
        String value(c.before);
        c.edit(value);
        EXPECT_EQ(text(value), c.after) << c.name;
        EXPECT_EQ(value.c_str()[value.length()], '\0') << c.name;
        // Checks both directions: an empty result must use the shared buffer, and a non-empty one
        // must not.
        EXPECT_EQ(value.length() == 0, value.c_str() == sharedEmpty()) << c.name;
    }
}

TEST(StringTemplate, TrimThisLeavesATrimmedStringUntouched)
{
    String value("a b");
    const char* buffer = value.c_str();
    value.trimThis();
    // With nothing to trim the buffer must stay, so pointers into the text remain valid.
    EXPECT_EQ(value.c_str(), buffer);
}

TEST(StringTemplate, DerivedStringsLeaveTheSourceUnchanged)
{
    struct Case
    {
        const char* name;
        const char* source;
        String (*derive)(const String&);
        std::string expected;
    };
    // A start equal to the length gives an empty string, not the last character as a clamped
    // insert position would. Trimming removes blank, tab, carriage return and line feed, but not
    // the vertical tab. Lower case changes A to Z alone: the neighbours @ and [ and the bytes
    // above 127 stay.
    const Case cases[] = {
        {"subString to the end", "abc", [](const String& s) { return s.subString(1, 100); }, "bc"},
        {"subString at the end", "abc", [](const String& s) { return s.subString(3, 1); }, ""},
        {"subString default count", "abcdef", [](const String& s) { return s.subString(2); }, "cdef"},
        {"subString inside", "abcdef", [](const String& s) { return s.subString(1, 2); }, "bc"},
        {"trimmed", " \t a b \r\n", [](const String& s) { return s.trimmed(); }, "a b"},
        {"trimmed all blanks", "   ", [](const String& s) { return s.trimmed(); }, ""},
        {"trimmed keeps vertical tab", "\v x", [](const String& s) { return s.trimmed(); }, "\v x"},
        {"trimmed empty", "", [](const String& s) { return s.trimmed(); }, ""},
        {"trimmedLeft", " \tab ", [](const String& s) { return s.trimmedLeft(); }, "ab "},
        {"trimmedRight", " ab\r\n", [](const String& s) { return s.trimmedRight(); }, " ab"},
        {"trimmedLeft nothing to trim", "ab", [](const String& s) { return s.trimmedLeft(); }, "ab"},
        {"toLowerCase", "MiXeD_1", [](const String& s) { return s.toLowerCase(); }, "mixed_1"},
        {"toLowerCase keeps high bytes", "\xC9\xC0Z@[", [](const String& s) { return s.toLowerCase(); },
         "\xC9\xC0z@["},
    };
    for (const Case& c : cases) {
        const String source(c.source);
        EXPECT_EQ(text(c.derive(source)), c.expected) << c.name;
        // Each derivation must build a new string; a change made in place would show here.
        EXPECT_EQ(text(source), c.source) << c.name;
    }
}

TEST(StringTemplate, TrimmedStopsAtAnEmbeddedNul)
{
    const char characters[] = {' ', '\0', 'a'};
    // Once the leading blank is skipped, the NUL counts as the end of the text, so the a behind it
    // is lost although it lies within the length.
    EXPECT_EQ(String(3, characters).trimmed().length(), 0u);
}

TEST(StringTemplate, SearchesAndComparisons)
{
    const String abc("abc");
    // Positions start at 1, so 0 is free to mean absent and the result can be used directly as a
    // condition.
    EXPECT_EQ(abc.indexOf('a'), 1u);
    EXPECT_EQ(abc.indexOf('c'), 3u);
    EXPECT_EQ(abc.indexOf('z'), 0u);
    EXPECT_EQ(String().indexOf('a'), 0u);

    EXPECT_TRUE(abc.beginsWith("ab"));
    EXPECT_TRUE(abc.beginsWith(""));
    EXPECT_TRUE(abc.beginsWith("abc"));
    EXPECT_FALSE(abc.beginsWith("abcd"));
    EXPECT_FALSE(abc.beginsWith("b"));
    EXPECT_TRUE(abc.beginsWith(String("a")));
    EXPECT_TRUE(abc.endsWith("bc"));
    EXPECT_TRUE(abc.endsWith(""));
    // A suffix longer than the text must be refused by length first; comparing from the end would
    // otherwise begin in front of the buffer.
    EXPECT_FALSE(abc.endsWith("zabc"));
    EXPECT_FALSE(abc.endsWith("b"));
    EXPECT_TRUE(abc.endsWith(String("c")));
    EXPECT_TRUE(String().beginsWith(""));
    EXPECT_FALSE(String().endsWith("a"));

    EXPECT_TRUE(abc.equals("abc"));
    EXPECT_FALSE(abc.equals("ABC"));
    EXPECT_FALSE(abc.equals("ab"));
    EXPECT_TRUE(abc.equals(String("abc")));
    // A null pointer compares like an empty text.
    EXPECT_TRUE(String().equals(static_cast<const char*>(nullptr)));
    EXPECT_TRUE(abc == "abc");
    EXPECT_TRUE("abc" == abc);
    EXPECT_TRUE(abc != String("abd"));
}

TEST(StringTemplate, ExtractBetweenFindsTheFirstMarkers)
{
    struct Case
    {
        const char* text;
        const char* begin;
        const char* end;
        const char* expected;
    };
    // The end marker is searched only behind the begin marker, so the leading ] in "]x[y]" is
    // passed over and y is found. If either marker is missing, the result is empty, which looks
    // the same as markers with nothing between them.
    const Case cases[] = {
        {"key = <value> tail", "<", ">", "value"},
        {"a[1][2]", "[", "]", "1"},
        {"]x[y]", "[", "]", "y"},
        {"<open", "<", ">", ""},
        {"no marker", "<", ">", ""},
        {"<>", "<", ">", ""},
        {"begin:middle:end", "begin:", ":end", "middle"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(text(extractBetween(c.text, c.begin, c.end)), c.expected) << c.text;
    EXPECT_EQ(extractBetween(nullptr, "<", ">").length(), 0u);
}

TEST(StringTemplate, SerializeWritesCountPrefixAndCharacters)
{
    const String hello("hello");
    // Five characters and a one-byte count make six; without the count, a reader has to know the
    // length from elsewhere.
    EXPECT_EQ(hello.serialSize(true), 6u);
    EXPECT_EQ(hello.serialSize(false), 5u);
    MemoryWriteStream withCount;
    ASSERT_TRUE(hello.serialize(withCount, true));
    EXPECT_EQ(withCount.bytes, (std::vector<unsigned char>{0x05, 0x68, 0x65, 0x6C, 0x6C, 0x6F}));
    MemoryWriteStream without;
    ASSERT_TRUE(hello.serialize(without, false));
    EXPECT_EQ(without.bytes, (std::vector<unsigned char>{0x68, 0x65, 0x6C, 0x6C, 0x6F}));

    MemoryWriteStream empty;
    ASSERT_TRUE(String().serialize(empty, true));
    EXPECT_EQ(empty.bytes, std::vector<unsigned char>{0x00});

    const String long300(std::string(300, 'z').c_str());
    MemoryWriteStream longStream;
    ASSERT_TRUE(long300.serialize(longStream, true));
    // 300 no longer fits a one-byte count. The prefix takes two bytes, high part first: 300 is
    // 0x12C, and with 0x40 set in the first byte that gives 0x41 0x2C. Two bytes and 300
    // characters make 302.
    ASSERT_EQ(longStream.bytes.size(), 302u);
    EXPECT_EQ(longStream.bytes[0], 0x41);
    EXPECT_EQ(longStream.bytes[1], 0x2C);
    EXPECT_EQ(long300.serialSize(true), 302u);
}

TEST(StringTemplate, SerializeReportsAFailingStream)
{
    const String hello("hello");
    MemoryWriteStream noRoom(0);
    EXPECT_FALSE(hello.serialize(noRoom, true));
    // The stream fails after the one-byte count, so the result must also reflect the write of the
    // characters, not just that of the prefix.
    MemoryWriteStream prefixOnly(1);
    EXPECT_FALSE(hello.serialize(prefixOnly, true));
}

TEST(StringTemplate, DeserializeReadsBackWhatSerializeWrote)
{
    for (const char* source : {"", "a", "hello", "text with\xE9 high bytes"}) {
        const String original(source);
        MemoryWriteStream written;
        ASSERT_TRUE(original.serialize(written, true));
        MemoryReadStream reader(written.bytes);
        String restored("previous");
        // The special size makes the string read its length from the count in the stream; any old
        // contents are replaced.
        ASSERT_TRUE(restored.deserialize(reader, serialSizeFromPrefix));
        EXPECT_TRUE(restored.equals(original)) << source;
        EXPECT_EQ(restored.length(), original.length());
        // Exactly the announced size must be consumed, or whatever follows in the stream would be
        // read from the wrong place.
        EXPECT_EQ(reader.consumed(), original.serialSize(true));
    }

    MemoryReadStream fixed({'a', 'b', 'c', 'd'});
    String value;
    // With an explicit size no count is expected: three characters are taken from the first byte
    // on, and the fourth is left alone.
    ASSERT_TRUE(value.deserialize(fixed, 3));
    EXPECT_EQ(text(value), "abc");
}

TEST(StringTemplate, DeserializeFailsOnTruncatedInput)
{
    MemoryReadStream nothing({});
    String value("kept");
    // When not even the count can be read, the string is untouched. After a failure further on, as
    // in the next case, the old text is gone, so a caller can't count on it after false.
    EXPECT_FALSE(value.deserialize(nothing, serialSizeFromPrefix));
    EXPECT_EQ(text(value), "kept");

    // The prefix announces five characters, only two follow: the string keeps the new length.
    MemoryReadStream truncated({0x05, 'a', 'b'});
    EXPECT_FALSE(value.deserialize(truncated, serialSizeFromPrefix));
    EXPECT_EQ(value.length(), 5u);
    EXPECT_EQ(value.c_str()[5], '\0');
}

// A count prefix that promises a gigabyte in front of three bytes: the string never asks for the
// whole count at once, so a damaged file costs no more memory than the bytes it holds.
TEST(StringTemplate, DeserializeDoesNotTrustAHugeCount)
{
    // Forwards each read to a memory stream and remembers the largest size asked for, which shows
    // how much the string wanted in one go.
    class CountingStream : public IReadStream
    {
    public:
        bool read(void* destination, unsigned bytes) override
        {
            largestRequest = bytes > largestRequest ? bytes : largestRequest;
            return source.read(destination, bytes);
        }
        MemoryReadStream source{{0xFF, 0xFF, 0xFF, 0xFF, 'a', 'b', 'c'}};
        unsigned largestRequest = 0;
    } stream;
    String value;
    EXPECT_FALSE(value.deserialize(stream, serialSizeFromPrefix));
    // The bound is 1,048,576 bytes per request, far below the count in the prefix.
    EXPECT_LT(stream.largestRequest, 1u << 20);

    // A text longer than the first block still arrives whole.
    String large = String::ofLength(300000);
    // The characters of a string made by length alone are unspecified, so they are filled before
    // being written and compared.
    std::memset(large.data(), 'x', large.length());
    MemoryWriteStream written;
    ASSERT_TRUE(large.serialize(written, true));
    MemoryReadStream reader(written.bytes);
    String restored;
    ASSERT_TRUE(restored.deserialize(reader, serialSizeFromPrefix));
    EXPECT_TRUE(restored.equals(large));
    EXPECT_EQ(reader.consumed(), written.bytes.size());
}

TEST(StringTemplate, HashIsTheTextHashOfTheCharacters)
{
    // A fixed expected value: a changed hash function fails here even if it is consistent with
    // itself.
    EXPECT_EQ(String("abc").hash(), 0xED131F5Bu);
    EXPECT_EQ(String().hash(), 0u);
    // Binding the temporary to a const reference keeps it alive to the end of the test, so the
    // call through the interface is valid.
    const IHashable& hashable = String("abc");
    EXPECT_EQ(hashable.hash(), 0xED131F5Bu);
}

TEST(StringTemplate, IsReachedThroughItsInterfaces)
{
    const String value("interface");
    const IString<char>& asText = value;
    EXPECT_STREQ(asText.c_str(), "interface");
    const ISerializable& asSerializable = value;
    // Nine characters and one byte of count.
    EXPECT_EQ(asSerializable.serialSize(true), 10u);
    EXPECT_FALSE(asSerializable.serialReserved());
}

TEST(StringTemplate, ArraysOfStringsAreCreatedAndDestroyedWithArrayNew)
{
    String* strings = new String[3];
    strings[1] = "middle";
    EXPECT_EQ(text(strings[1]), "middle");
    // An element that was never assigned is a usable empty string, since array new runs the
    // default constructor for each.
    EXPECT_EQ(strings[2].c_str(), sharedEmpty());
    delete[] strings;
}

TEST(StringTemplate, RefusesAssignmentsThatWouldBecomeIntegerTexts)
{
    // A char or a floating value would convert silently to an integer and be stored as its decimal
    // digits, so these assignments must not compile. Plain integers stay allowed, and 42 gives
    // "42".
    static_assert(!std::is_assignable_v<String&, char>);
    static_assert(!std::is_assignable_v<String&, float>);
    static_assert(!std::is_assignable_v<String&, double>);
    static_assert(std::is_assignable_v<String&, long long>);
    static_assert(std::is_assignable_v<String&, const char*>);
    String value;
    value = 42;
    EXPECT_EQ(text(value), "42");
}

// Texts of every length around the room inside the object, edited in place, grown into blocks, shrunk
// back and handed on, must always read like the same edits on std::string.
TEST(StringTemplate, RandomEditsAcrossTheInnerRoomMatchStdString)
{
    std::mt19937 generator(101);
    // The bound must not be 0, since the remainder would be undefined; callers therefore test the
    // length first or add 1.
    auto below = [&](unsigned bound) { return static_cast<unsigned>(generator() % bound); };
    const std::string alphabet = "abcdefghijklmnopqrstuvwxyz0123456789";
    auto randomText = [&](unsigned length) {
        std::string result;
        for (unsigned i = 0; i < length; ++i)
            result += alphabet[below(static_cast<unsigned>(alphabet.size()))];
        return result;
    };
    String value;
    std::string model;
    for (int step = 0; step < 20000; ++step) {
        // Taken before the edit, so positions and counts drawn in a case refer to the text that
        // value and model still share.
        const unsigned length = value.length();
        switch (below(13)) {
        case 0: {
            const std::string piece = randomText(below(24));
            value.append(piece.c_str());
            model += piece;
            break;
        }
        case 1:
            value.append(value);
            model += model;
            break;
        case 2:
            if (length > 0) {
                const unsigned from = below(length);
                // The source is the tail of the string's own buffer, which may have to be replaced
                // by a larger one in the same call.
                value.appendRange(value.c_str() + from, length - from);
                model += model.substr(from);
            }
            break;
        case 3: {
            const unsigned from = length ? below(length) : 0;
            // The count runs from 0 up to all that is left, both included; an empty string gets 0
            // for both numbers.
            const unsigned count = length ? below(length - from + 1) : 0;
            value.assignRange(value.c_str() + from, count);
            model = model.substr(from, count);
            break;
        }
        case 4: {
            // Can reach one past the end, where erase must do nothing. The model is guarded
            // because std::string throws for such an offset.
            const unsigned offset = below(length + 2);
            const unsigned count = below(30);
            value.erase(offset, count);
            if (offset < model.size())
                model.erase(offset, count);
            break;
        }
        case 5:
            if (length > 0) {
                const unsigned position = below(length);
                // The position stays below the length, so the clamping of insert, which
                // std::string does not share, never comes into play.
                value.insert(position, value);
                model.insert(position, std::string(model));
            }
            break;
        case 6: {
            const unsigned count = below(length + 1);
            value.truncate(count);
            model.resize(count >= model.size() ? 0 : model.size() - count);
            break;
        }
        case 7: {
            // After the move the string is empty, and assigning it a copy of the moved text must
            // restore the old contents; the model therefore stays as it is.
            String moved(std::move(value));
            EXPECT_EQ(value.c_str(), sharedEmpty());
            value = moved;
            break;
        }
        case 8: {
            String other(randomText(below(40)).c_str());
            // The first hand-over discards the random text in other, and the second brings the old
            // one back. Both mix texts inside the object with texts in blocks.
            other.adopt(value);
            value.adopt(other);
            EXPECT_EQ(other.c_str(), sharedEmpty());
            break;
        }
        case 9: {
            const unsigned newLength = below(50);
            value.setLength(newLength);
            const std::size_t kept = std::min<std::size_t>(model.size(), newLength);
            model.resize(newLength);
            // Only the characters present before and after the change must agree.
            ASSERT_EQ(std::memcmp(value.c_str(), model.c_str(), kept), 0) << "step " << step;
            // The characters past the kept ones are unspecified: give both the same.
            std::memset(value.data() + kept, 'z', newLength - kept);
            std::fill(model.begin() + static_cast<std::ptrdiff_t>(kept), model.end(), 'z');
            break;
        }
        case 10:
            if (length > 0) {
                const unsigned position = below(length);
                const unsigned count = below(length - position + 1);
                const String replacement(randomText(below(25)).c_str());
                value.replace(position, count, replacement);
                if (replacement.isEmpty())
                    model.erase(position, count);
                else
                    model.replace(position, count, text(replacement));
            }
            break;
        case 11: {
            const std::string otherText = randomText(below(40));
            String other(otherText.c_str());
            value.swap(other);
            ASSERT_EQ(text(value), otherText) << "step " << step;
            ASSERT_EQ(text(other), model) << "step " << step;
            // Swapping back from the other side restores the contents, so value matches the
            // unchanged model again.
            other.swap(value);
            break;
        }
        default:
            // Takes a random prefix, from nothing to the whole text. The alphabet has no NUL, so
            // passing through a C string loses nothing.
            value = String(model.substr(0, below(static_cast<unsigned>(model.size()) + 1)).c_str());
            model = text(value);
            break;
        }
        // Appending or inserting the string into itself doubles it, so without a limit the length
        // would explode. Cutting to 30 characters also brings the text back near the lengths where
        // it changes between object and block.
        if (model.size() > 400) {
            value.truncate(value.length() - 30);
            model.resize(30);
        }
        // Checked after every step, so a failure names the edit that caused it: the text, the
        // terminator, and the shared buffer exactly when the string is empty.
        ASSERT_EQ(text(value), model) << "step " << step;
        ASSERT_EQ(value.c_str()[value.length()], '\0') << "step " << step;
        ASSERT_EQ(value.isEmpty(), value.c_str() == sharedEmpty()) << "step " << step;
    }
}
