// Tests of arrays and buffers of the string type: resizing, adopting, erasing, serialization and the
// release of strings when storage cannot be had.
#include "container/buffer.h"
#include "string/str_class.h"

#include "support/expect_failure.h"
#include "support/memory_stream.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

namespace {

using String = StringTemplate<char>;

template <typename S> Array<String, S> stringArray(std::initializer_list<const char*> texts)
{
    // The array is created at its final size, and the loop then assigns over its existing strings.
    Array<String, S> array(static_cast<unsigned>(texts.size()));
    unsigned i = 0;
    for (const char* text : texts)
        array[i++] = text;
    return array;
}

template <typename S> std::vector<std::string> textsOf(const Array<String, S>& array)
{
    std::vector<std::string> texts;
    for (const String& text : array)
        texts.emplace_back(text.c_str());
    return texts;
}

TEST(Array, PreservingResizeOfStringsAddsEmptyStrings)
{
    auto strings = stringArray<Strategy::Adopt>({"a", "b", "c"});
    strings.resizePreserveContent(5);
    EXPECT_EQ(textsOf(strings), (std::vector<std::string>{"a", "b", "c", "", ""}));
    // Shrinking drops strings from the end, including "c", which was there before the growth.
    strings.resizePreserveContent(2);
    EXPECT_EQ(textsOf(strings), (std::vector<std::string>{"a", "b"}));
}

TEST(Array, AdoptInsertLeavesTheSourceStringsEmpty)
{
    auto strings = stringArray<Strategy::Adopt>({"a", "b", "c"});
    auto inserted = stringArray<Strategy::Adopt>({"x", "y"});
    // Adopting takes the contents out of the source, which is why it cannot be const. The source
    // keeps its count of 2, with both strings now empty.
    strings.insert(1, inserted);
    EXPECT_EQ(textsOf(strings), (std::vector<std::string>{"a", "x", "y", "b", "c"}));
    EXPECT_EQ(textsOf(inserted), (std::vector<std::string>{"", ""}));
}

TEST(ArraySerialization, StringArrayWritesItsCountAndEachStringWithItsCount)
{
    const auto strings = stringArray<Strategy::Adopt>({"a", "bc", ""});
    MemoryWriteStream stream;
    ASSERT_TRUE(strings.serialize(stream, true));
    // The first byte is the element count, and each string follows as its own length and
    // characters: 1 + (1 + 1) + (1 + 2) + (1 + 0) = 7 bytes.
    EXPECT_EQ(stream.bytes, (std::vector<unsigned char>{0x03, 0x01, 'a', 0x02, 'b', 'c', 0x00}));
    EXPECT_EQ(strings.serialSize(true), 7u);
    // Without the array's count the size falls by that one byte; the strings keep their own length
    // bytes.
    EXPECT_EQ(strings.serialSize(false), 6u);

    Array<String, Strategy::Adopt> read;
    MemoryReadStream input(stream.bytes);
    ASSERT_TRUE(read.deserialize(input, serialSizeFromPrefix));
    EXPECT_EQ(textsOf(read), (std::vector<std::string>{"a", "bc", ""}));
    EXPECT_EQ(input.consumed(), 7u);
}

TEST(ArraySerialization, EqualCountIsReadIntoTheExistingElements)
{
    auto strings = stringArray<Strategy::Adopt>({"old", "old"});
    const String* block = strings.data();
    MemoryReadStream input({0x02, 0x01, 'x', 0x01, 'y'});
    ASSERT_TRUE(strings.deserialize(input, serialSizeFromPrefix));
    // The stream's count of 2 equals the present count, so no new block is allocated and pointers
    // to the elements stay valid.
    EXPECT_EQ(strings.data(), block);
    EXPECT_EQ(textsOf(strings), (std::vector<std::string>{"x", "y"}));
}

TEST(ArraySerialization, StreamFailuresReportFalse)
{
    const auto strings = stringArray<Strategy::Adopt>({"abc", "de"});
    const Array<unsigned, Strategy::Primitive> values(4);
    // The full size is 1 + 4 + 3 = 8 bytes, so the limits 0 to 7 cut the output at each possible
    // place: in the count, in a length and inside the characters.
    for (unsigned limit = 0; limit < strings.serialSize(true); ++limit) {
        MemoryWriteStream stream(limit);
        EXPECT_FALSE(strings.serialize(stream, true)) << "limit " << limit;
    }
    // One byte is enough for the count of 4 but not for the numbers after it.
    MemoryWriteStream full(1);
    EXPECT_FALSE(values.serialize(full, true));

    // A truncated stream: what arrived stays, the rest is reported.
    Array<String, Strategy::Adopt> read;
    // The count of 2 is read first and sizes the array. "abc" arrives whole, while the second
    // string announces two characters and gets one, so the array still has two elements after the
    // failure.
    MemoryReadStream truncated({0x02, 0x03, 'a', 'b', 'c', 0x02, 'd'});
    EXPECT_FALSE(read.deserialize(truncated, serialSizeFromPrefix));
    ASSERT_EQ(read.count(), 2u);
    EXPECT_STREQ(read[0].c_str(), "abc");

    Array<unsigned, Strategy::Primitive> numbers;
    // Two numbers are announced, but the bytes of one arrive.
    MemoryReadStream shortNumbers({0x02, 1, 0, 0, 0});
    EXPECT_FALSE(numbers.deserialize(shortNumbers, serialSizeFromPrefix));
    MemoryReadStream noPrefix({});
    EXPECT_FALSE(numbers.deserialize(noPrefix, serialSizeFromPrefix));
}

void deserializeStringsFromFixedSection()
{
    // Written directly inside EXPECT_DEATH, the comma between these template arguments would split
    // the macro's argument.
    Array<String, Strategy::Adopt> strings;
    MemoryReadStream input({0x01, 0x01, 'a'});
    // The 3 is a size in bytes in place of the prefix marker. Strings differ in size, so an
    // element count cannot be worked out from it, and the call ends the process.
    strings.deserialize(input, 3);
}

TEST(ArraySerializationDeathTest, FixedSizeSectionCannotHoldSerializableObjects)
{
    // The pattern ties the message to the function that raises it; (.|\n)* bridges whatever lies
    // between, line breaks included.
    EXPECT_DEATH(
        deserializeStringsFromFixedSection(),
        "of container/array\\.h::ArrayData<T>::deserialize\\(\\)(.|\n)*"
        "trying to deserialize an array containing serializable objects from a fixed size stream data "
        "section not including any element count");
}

TEST(Buffer, FailedGrowthOfStringsKeepsThem)
{
    // The strings of a buffer whose storage cannot be had stay in it, and go with it, never leaked.
    Buffer<String, 0, Strategy::Swap> strings;
    strings.append(String("a long enough text to own a buffer"));
    // 0x20000000 is 536,870,912 elements, which at eight bytes each would already come to 4 GiB.
    // The old block must not be given up before the new one is there.
    expectFailure([&] { strings.reserve(0x20000000); },
                  "Unable to resize buffer instance: Insufficient memory");
    ASSERT_EQ(strings.count(), 1u);
    EXPECT_STREQ(strings[0].c_str(), "a long enough text to own a buffer");
}

TEST(Buffer, EraseOfStringsUnderSwapAndOfRecordsUnderCopy)
{
    Buffer<String, 0, Strategy::Swap> strings;
    for (const char* text : {"a", "b", "c", "d"})
        strings.append(String(text));
    // Erasing closes the gap and keeps the order; moving the last string into the gap would give
    // a, d, c.
    strings.erase(1);
    std::vector<std::string> texts;
    for (const String& text : strings)
        texts.emplace_back(text.c_str());
    EXPECT_EQ(texts, (std::vector<std::string>{"a", "c", "d"}));

    struct TPoint
    {
        char name;
        float x;
    };
    Buffer<TPoint, 1024, Strategy::Copy> points;
    for (char name : {'a', 'b', 'c', 'd'})
        points.append(TPoint{name, 1.0f});
    points.erase(1);
    // Three points are left by now, so index 4 is past the end and the call changes nothing.
    points.erase(4);
    std::vector<char> names;
    for (const TPoint& point : points)
        names.push_back(point.name);
    EXPECT_EQ(names, (std::vector<char>{'a', 'c', 'd'}));
}

} // namespace
