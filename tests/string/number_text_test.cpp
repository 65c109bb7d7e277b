// The number texts: float and double texts, decimal, hexadecimal, pointer and boolean texts, and the
// vector texts. The exact characters are checked, since files and console output depend on them.
#include "string/number_text.h"

#include "string/convert.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>

namespace {

using String = StringTemplate<char>;

// Keeps the full stated length, so surplus characters or a NUL inside a number text would make the
// comparison fail.
std::string text(const String& value)
{
    return std::string(value.c_str(), value.length());
}

// Shared by the truncating texts of floatCases and by the rounding ones in RoundedTexts, which
// expect different characters for the same value: 0.7f is "0.69999" in the first and "0.7" in the
// second.
struct FloatCase
{
    float value;
    const char* expected;
};

// The cases sit on both sides of each change of form. 2147483648 is still written in full while
// 3000000000 gets an exponent, and a value whose digits are all cut away loses its sign too:
// -0.000001 gives "0", not "-0".
const FloatCase floatCases[] = {
    {0.0f, "0"},
    {-0.0f, "0"},
    {1.0f, "1"},
    {1.5f, "1.5"},
    {-2.25f, "-2.25"},
    {10.5f, "10.5"},
    {100000.0f, "100000"},
    {0.5f, "0.5"},
    {0.001f, "0.001"},
    {-0.25f, "-0.25"},
    // Truncated, not rounded: 0.7 is stored as 0.699999988.
    {0.7f, "0.69999"},
    // Stored as 0.0000099999997, below the last fraction digit.
    {0.00001f, "0"},
    {-0.000001f, "0"},
    // Four fraction digits: 123456.7 x 10^5 exceeds the scaled limit.
    {123456.7f, "123456.7031"},
    {2147483648.0f, "2147483648"},
    {3000000000.0f, "3e9"},
    {1.5e10f, "1.5e10"},
    {-3000000000.0f, "-3e9"},
    {std::numeric_limits<float>::infinity(), "+INF"},
    {-std::numeric_limits<float>::infinity(), "-INF"},
    {std::numeric_limits<float>::quiet_NaN(), "NaN"},
};

struct DoubleCase
{
    double value;
    const char* expected;
};

// Doubles keep eight fraction digits, so 0.000000015 is cut to 0.00000001. The double nearest to
// 0.7 lies slightly below it, yet the text must be "0.7" and not a row of nines.
const DoubleCase doubleCases[] = {
    {0.0, "0"},
    {0.7, "0.7"},
    {0.1, "0.1"},
    {1.5, "1.5"},
    {100.0, "100"},
    {-42.125, "-42.125"},
    {0.000000015, "0.00000001"},
    {3000000000.0, "3e9"},
    {std::numeric_limits<double>::infinity(), "+INF"},
    {-std::numeric_limits<double>::infinity(), "-INF"},
    {std::numeric_limits<double>::quiet_NaN(), "NaN"},
};

} // namespace

TEST(NumberText, FloatTexts)
{
    for (const FloatCase& c : floatCases) {
        EXPECT_EQ(text(String(c.value)), c.expected) << "value " << c.value;
        // Starting from a non-empty string shows that the setter replaces the old text and does
        // not append to it.
        String assigned("x");
        assigned.setFloat(c.value);
        EXPECT_EQ(text(assigned), c.expected) << "setFloat " << c.value;
    }
}

TEST(NumberText, DoubleTexts)
{
    for (const DoubleCase& c : doubleCases) {
        EXPECT_EQ(text(String(c.value)), c.expected) << "value " << c.value;
        String assigned("x");
        assigned.setDouble(c.value);
        EXPECT_EQ(text(assigned), c.expected) << "setDouble " << c.value;
    }
}

// The texts truncate toward zero and keep at most five (float) or eight (double) fraction digits, so
// read back they lie at most one last-digit step below the value's magnitude.
TEST(NumberText, FloatTextsTruncateTowardZero)
{
    // The fixed seed makes the generator produce the same sequence on each run, so a failing value
    // can be met again.
    std::mt19937 generator(12345);
    std::uniform_real_distribution<float> floats(-100.0f, 100.0f);
    // With eight fraction digits, 20 scales to 2,000,000,000, which is still below 2^31 =
    // 2,147,483,648. A wider range could shorten the fraction, and the 1e-8 bound below would no
    // longer hold.
    std::uniform_real_distribution<double> doubles(-20.0, 20.0);
    for (int i = 0; i < 5000; ++i) {
        const float value = floats(generator);
        const double readBack = std::strtod(String(value).c_str(), nullptr);
        // The float is widened to double, which is exact, so the comparison itself adds no
        // rounding.
        EXPECT_LE(std::fabs(readBack), std::fabs(static_cast<double>(value))) << value;
        EXPECT_LT(std::fabs(static_cast<double>(value)) - std::fabs(readBack), 1e-5) << value;

        const double precise = doubles(generator);
        const double preciseBack = std::strtod(String(precise).c_str(), nullptr);
        // The slack of 1e-15 is needed because a double's text may lie a hair above the stored
        // value, as "0.7" does; floats get no such slack.
        EXPECT_LE(std::fabs(preciseBack), std::fabs(precise) * (1 + 1e-15)) << precise;
        EXPECT_LT(std::fabs(precise) - std::fabs(preciseBack), 1e-8 * (1 + 1e-6)) << precise;
    }
}

// The text is written backwards from end, and the returned pointer marks its first character. When
// first is reached, writing stops, so what survives is the tail: 123.25 with room for three
// characters leaves ".25".
TEST(NumberText, FloatToStrStaysWithinItsArea)
{
    struct Case
    {
        float value;
        unsigned room;
        const char* expected;
    };
    // With too little room the leading characters are dropped silently.
    const Case cases[] = {
        {123.25f, 3, ".25"},
        {123.25f, 6, "123.25"},
        {-0.5f, 2, ".5"},
        {3e9f, 2, "e9"},
    };
    for (const Case& c : cases) {
        char area[16];
        // The fill makes a write below first visible: the guard loop expects every byte in front
        // of the permitted room to be unchanged.
        std::memset(area, '#', sizeof area);
        char* end = area + sizeof area;
        char* first = end - c.room;
        const char* written = String::floatToStr(end, c.value, first);
        EXPECT_GE(written, first);
        // The text is taken as the range from written to end, so it needs no terminator. The cast
        // gives both iterators the same type.
        EXPECT_EQ(std::string(written, static_cast<const char*>(end)), c.expected) << c.value;
        for (char* guard = area; guard < first; ++guard)
            EXPECT_EQ(*guard, '#');
    }
}

TEST(NumberTextDeathTest, FloatToStrWithoutRoomIsFatal)
{
    char area[4];
    // An empty area, with end equal to first, is refused just like a reversed one, where end lies
    // below first. The two calls cover the float and the double overload.
    EXPECT_DEATH(String::floatToStr(area, 1.0f, area), "\\[end > first\\] evaluates to false");
    EXPECT_DEATH(String::floatToStr(area, 1.0, area + 2), "\\[end > first\\] evaluates to false");
}

TEST(NumberText, DecimalTexts)
{
    EXPECT_EQ(text(String(0)), "0");
    EXPECT_EQ(text(String(-7)), "-7");
    // The magnitude of INT_MIN does not fit an int, so negating the value before writing its
    // digits would overflow. LLONG_MIN below is the same case for 64 bits.
    EXPECT_EQ(text(String(INT_MIN)), "-2147483648");
    EXPECT_EQ(text(String(INT_MAX)), "2147483647");
    EXPECT_EQ(text(String(4294967295u)), "4294967295");
    EXPECT_EQ(text(String(static_cast<unsigned short>(65535))), "65535");
    EXPECT_EQ(text(String(LLONG_MIN)), "-9223372036854775808");
    EXPECT_EQ(text(String(LLONG_MAX)), "9223372036854775807");
    EXPECT_EQ(text(String(static_cast<long>(-12))), "-12");
    EXPECT_EQ(text(intToStr(-305)), "-305");
}

TEST(NumberText, DecimalSettersKeepTheBufferOfEqualLength)
{
    String value("123");
    const char* buffer = value.c_str();
    // Old and new text both have three characters, so the buffer must be reused and a pointer
    // taken earlier stays valid. The longer texts that follow carry no such promise.
    value = 456ll;
    EXPECT_EQ(text(value), "456");
    EXPECT_EQ(value.c_str(), buffer);
    // Written as a subtraction because the literal 9223372036854775808 does not fit a long long.
    value = -9223372036854775807ll - 1;
    EXPECT_EQ(text(value), "-9223372036854775808");
    value.setUnsigned(4000000000u);
    EXPECT_EQ(text(value), "4000000000");
    value.setInt64(-1);
    EXPECT_EQ(text(value), "-1");
}

TEST(NumberText, BoundedDecimalStopsAtTheFirstBound)
{
    struct Case
    {
        int value;
        unsigned room;
        const char* expected;
    };
    // A bound that is too near drops the leading characters, the sign first: -45 in two characters
    // reads "45", and 12345 in three reads "345". INT_MIN needs exactly eleven, ten digits and the
    // sign.
    const Case cases[] = {
        {0, 4, "0"}, {-45, 4, "-45"}, {-45, 2, "45"}, {12345, 3, "345"}, {INT_MIN, 11, "-2147483648"},
    };
    for (const Case& c : cases) {
        char area[16];
        char* end = area + sizeof area;
        const char* written = NumberText::writeDecimalBounded(end, c.value, end - c.room);
        EXPECT_EQ(std::string(written, static_cast<const char*>(end)), c.expected) << c.value;
    }
}

TEST(NumberText, HexTexts)
{
    struct Case
    {
        unsigned value;
        unsigned minimum;
        const char* expected;
    };
    // The minimum pads with zeros but never shortens: 0x1A with 4 gives "001A", while 0xABCDE with
    // 2 keeps its five digits. Zero has no digits of its own, so with a minimum of 0 the text is
    // empty.
    const Case cases[] = {
        {0x1A, 4, "001A"}, {0xABCDE, 2, "ABCDE"},        {0, 0, ""},
        {0, 2, "00"},      {0xFFFFFFFFu, 8, "FFFFFFFF"}, {0xbeef, 0, "BEEF"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(text(toHexString(c.value, c.minimum)), c.expected);
    // A minimum beyond the scratch area is cut to the area.
    EXPECT_EQ(toHexString(1, 1000).length(), numberTextCapacity);
}

TEST(NumberText, PointerTextsPrintTheWholeAddress)
{
    // Eight digits are the least: 0x40ABCD has six and gets two zeros in front. Larger addresses
    // use as many digits as they need, up to sixteen.
    EXPECT_EQ(text(pointerToString(reinterpret_cast<const void*>(0x40ABCD))), "0040ABCD");
    EXPECT_EQ(text(pointerToString(nullptr)), "00000000");
    EXPECT_EQ(text(String(reinterpret_cast<const void*>(0x7FFF1234ABCDull))), "7FFF1234ABCD");
    EXPECT_EQ(text(pointerToString(reinterpret_cast<const void*>(0xFEDCBA9876543210ull))),
              "FEDCBA9876543210");
}

TEST(NumberText, BoolTexts)
{
    EXPECT_EQ(text(boolToString(true)), "true");
    EXPECT_EQ(text(boolToString(false)), "false");
}

TEST(NumberText, VectorTexts)
{
    const float vector[3] = {1.0f, 0.0f, -0.5f};
    // Three forms differ only in their joints: the array overload puts a bare comma, the one with
    // a count adds blanks and parentheses, and the string constructor has blanks but no
    // parentheses.
    EXPECT_EQ(text(Vec::toString(vector)), "1,0,-0.5");
    EXPECT_EQ(text(Vec::toString(vector, 3)), "(1, 0, -0.5)");
    EXPECT_EQ(text(String(vector, 3)), "1, 0, -0.5");

    const float pair[2] = {1.0f, 2.5f};
    EXPECT_EQ(text(Vec::toString(pair)), "1,2.5");

    const double doubles[3] = {1.0, 2.5, -3.0};
    EXPECT_EQ(text(Vec::toString(doubles)), "1,2.5,-3");
    EXPECT_EQ(text(Vec::toString(doubles, 3)), "(1, 2.5, -3)");
    EXPECT_EQ(text(String(doubles, 3)), "1, 2.5, -3");

    // With a count of zero the parentheses remain and nothing else, while the constructor gives an
    // empty string.
    EXPECT_EQ(text(Vec::toString(vector, 0)), "()");
    EXPECT_EQ(text(String(vector, 0)), "");
}

TEST(NumberText, LongVectorTextsJoinEveryComponent)
{
    // More components than the stack staging area holds.
    float values[100];
    std::string expected = "(";
    for (int i = 0; i < 100; ++i) {
        // Each value takes eight characters, sign included, so the whole text has 100 x 8 + 99 x 2
        // + 2 = 1000. Whole numbers of this size are exact in a float.
        values[i] = -1234567.0f - static_cast<float>(i);
        expected += (i ? ", " : "") + text(String(values[i]));
    }
    expected += ")";
    EXPECT_EQ(text(Vec::toString(values, 100)), expected);
}

// The texts of files read back: rounded to five fraction digits, never cut, never with an exponent.
TEST(NumberText, RoundedTexts)
{
    // Rounding works on the stored value. 123456.7f is held as 123456.703125, a tie at the fifth
    // digit that goes to the even 2, and 0.000006 rounds up to 0.00001. A value that rounds to
    // zero loses its sign, as -0.000004 does.
    const FloatCase cases[] = {
        {0.0f, "0"},
        {-0.0f, "0"},
        {1.5f, "1.5"},
        {0.7f, "0.7"},
        {0.94999f, "0.94999"},
        {-0.89999f, "-0.89999"},
        {1.0f / 3, "0.33333"},
        {-2.0f / 3, "-0.66667"},
        {0.00001f, "0.00001"},
        {0.000004f, "0"},
        {-0.000004f, "0"},
        {-0.000006f, "-0.00001"},
        {21474.84f, "21474.83984"},
        {-21474.84f, "-21474.83984"},
        {123456.7f, "123456.70312"},
        {2147483648.0f, "2147483648"},
        {3e9f, "3000000000"},
        {-1.5e10f, "-15000000512"},
        {std::numeric_limits<float>::max(), "340282346638528859811704183484516925440"},
        {std::numeric_limits<float>::infinity(), "+INF"},
        {-std::numeric_limits<float>::infinity(), "-INF"},
        {std::numeric_limits<float>::quiet_NaN(), "NaN"},
    };
    for (const FloatCase& c : cases)
        EXPECT_EQ(text(roundedText(c.value)), c.expected) << c.value;
    const float values[] = {1, -0.5f, 0.94999f};
    EXPECT_EQ(text(roundedText(values, 3, ",")), "1,-0.5,0.94999");
    EXPECT_EQ(text(roundedText(values, 2, ", ")), "1, -0.5");
    EXPECT_EQ(text(roundedText(values, 0, ",")), "");
    float many[100];
    std::string joined;
    for (int i = 0; i < 100; ++i) {
        // The values grow with the index, so each text has at least ten characters and the joined
        // one well over a thousand.
        many[i] = -123456789.0f * float(i + 1);
        joined += (i ? ", " : "") + text(roundedText(many[i]));
    }
    EXPECT_EQ(text(roundedText(many, 100, ", ")), joined);
}

// A rounded text read back by the system's own conversion writes the same text again, at every
// magnitude: above 21474.84, where a text scaled by 10^5 leaves 32 bits, as well as below.
TEST(NumberText, RoundedTextsReadBackIntoTheSameText)
{
    std::mt19937 random(45);
    std::uniform_real_distribution<float> mantissa(-1.0f, 1.0f);
    // At exponent -6 no magnitude exceeds 0.000001, so each text is "0"; at 12 the texts are long
    // rows of whole digits. Both ends must survive the round trip.
    for (int exponent = -6; exponent <= 12; ++exponent) {
        for (int i = 0; i < 2000; ++i) {
            const float value = mantissa(random) * std::pow(10.0f, float(exponent));
            const String written = roundedText(value);
            float read = 0;
            ASSERT_TRUE(convert(written.c_str(), read)) << text(written);
            // Texts are compared, not floats, because rounding to five digits loses part of the
            // value: a third becomes 0.33333 and does not read back as the same float.
            ASSERT_EQ(text(roundedText(read)), text(written)) << value;
        }
    }
}
