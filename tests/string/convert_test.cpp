// Text to number: every convert kind as a table of texts and results, the tests and digit loops behind
// them, the vector readers, and random texts under the sanitizers.
#include "string/convert.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ios>
#include <limits>
#include <random>
#include <string>

namespace {

// ---- integers -------------------------------------------------------------------------------------

struct IntCase
{
    const char* text;
    bool accepted;
    int value;
};

TEST(Convert, IntTable)
{
    const IntCase cases[] = {
        {"42", true, 42},
        {"-42", true, -42},
        {"+7", true, 7},
        {"0", true, 0},
        {"0x1F", true, 31},
        {"0xff", true, 255},
        {"-0x10", true, -16},
        {"0xFFFFFFFF", true, -1},
        {"2147483647", true, 2147483647},
        {"-2147483648", true, INT32_MIN},
        {"2147483648", true, INT32_MIN}, // wraps modulo 2^32 (intended)
        {"4294967297", true, 1},         // wraps
        {"-+5", true, -5},               // the decimal test allows one further "+"
        {"0x", false, 0},
        {"0X10", false, 0},
        {"4 2", false, 0},
        {" 42", false, 0},
        {"42 ", false, 0},
        {"", false, 0},
        {"--5", false, 0},
        {"+-5", false, 0},
        {"+", false, 0},
        {"-", false, 0},
        {"0x1G", false, 0},
        {"1.5", false, 0},
        {"12a", false, 0},
    };
    for (const IntCase& test : cases) {
        int value = 12345;
        EXPECT_EQ(convert(test.text, value), test.accepted) << test.text;
        EXPECT_EQ(value, test.accepted ? test.value : 12345) << test.text;
    }
}

struct UnsignedCase
{
    const char* text;
    bool accepted;
    unsigned value;
};

TEST(Convert, UnsignedTable)
{
    const UnsignedCase cases[] = {
        {"4294967295", true, 4294967295u},
        {"4294967296", true, 0u}, // wraps (intended)
        {"+0x1F", true, 31u},
        {"0xFFFFFFFF", true, 0xFFFFFFFFu},
        {"0", true, 0u},
        {"-1", false, 0u},
        {"-0", false, 0u},
        {"0x", false, 0u},
        {"", false, 0u},
        {"1 ", false, 0u},
    };
    for (const UnsignedCase& test : cases) {
        unsigned value = 777;
        EXPECT_EQ(convert(test.text, value), test.accepted) << test.text;
        EXPECT_EQ(value, test.accepted ? test.value : 777u) << test.text;
    }
}

TEST(Convert, UnsignedCharTable)
{
    const UnsignedCase cases[] = {
        {"255", true, 255u}, {"0", true, 0u},      {"0xFF", true, 255u}, {"256", false, 0u},
        {"-1", false, 0u},   {"0x100", false, 0u}, {"abc", false, 0u},
    };
    for (const UnsignedCase& test : cases) {
        unsigned char value = 7;
        EXPECT_EQ(convert(test.text, value), test.accepted) << test.text;
        EXPECT_EQ(value, test.accepted ? test.value : 7u) << test.text;
    }
}

// Readers of files refuse what the console's conversion wraps; everything that fits reads as there.
TEST(Convert, FittingIntegersRefuseWhatWouldWrap)
{
    const IntCase ints[] = {
        {"2147483647", true, 2147483647},
        {"-2147483648", true, INT32_MIN},
        {"0x7FFFFFFF", true, 2147483647},
        {"-0x80000000", true, INT32_MIN},
        {"-+5", true, -5},
        {"+7", true, 7},
        {"000000000000000000042", true, 42},
        {"-0", true, 0},
        {"2147483648", false, 0},
        {"-2147483649", false, 0},
        {"4294967296", false, 0},
        {"4294967297", false, 0},
        {"-4294967295", false, 0},
        {"0xFFFFFFFF", false, 0},
        {"0x100000000", false, 0},
        {"0x100000001", false, 0},
        {"99999999999999999999999", false, 0},
        {"0x", false, 0},
        {"1.5", false, 0},
        {"", false, 0},
    };
    for (const IntCase& test : ints) {
        int value = 12345;
        EXPECT_EQ(convertFitting(test.text, value), test.accepted) << test.text;
        EXPECT_EQ(value, test.accepted ? test.value : 12345) << test.text;
    }
    const UnsignedCase unsigneds[] = {
        {"4294967295", true, 4294967295u},
        {"0xFFFFFFFF", true, 0xFFFFFFFFu},
        {"+0x1F", true, 31u},
        {"00000000004294967295", true, 4294967295u},
        {"4294967296", false, 0u},
        {"0x100000000", false, 0u},
        {"18446744073709551616", false, 0u},
        {"-1", false, 0u},
        {"-0", false, 0u},
        {"-+1", false, 0u},
    };
    for (const UnsignedCase& test : unsigneds) {
        unsigned value = 777;
        EXPECT_EQ(convertFitting(test.text, value), test.accepted) << test.text;
        EXPECT_EQ(value, test.accepted ? test.value : 777u) << test.text;
    }
    const UnsignedCase bytes[] = {
        {"255", true, 255u},       {"0xFF", true, 255u},      {"256", false, 0u},
        {"4294967296", false, 0u}, {"4294967551", false, 0u},
    };
    for (const UnsignedCase& test : bytes) {
        unsigned char value = 7;
        EXPECT_EQ(convertFitting(test.text, value), test.accepted) << test.text;
        EXPECT_EQ(value, test.accepted ? test.value : 7u) << test.text;
    }
    int integer = 1;
    unsigned number = 1;
    unsigned char byte = 1;
    EXPECT_FALSE(convertFitting(nullptr, integer));
    EXPECT_FALSE(convertFitting(nullptr, number));
    EXPECT_FALSE(convertFitting(nullptr, byte));
}

TEST(Convert, NullTextIsRefused)
{
    int integer = 1;
    unsigned natural = 1;
    float single = 1;
    double real = 1;
    bool flag = true;
    EXPECT_FALSE(convert(nullptr, integer));
    EXPECT_FALSE(convert(nullptr, natural));
    EXPECT_FALSE(convert(nullptr, single));
    EXPECT_FALSE(convert(nullptr, real));
    EXPECT_FALSE(convert(nullptr, flag));
}

// ---- floating point -------------------------------------------------------------------------------

struct RealCase
{
    const char* text;
    bool accepted;
    double value; // the exact expected value where the digit loop is exact
};

const double infinity = std::numeric_limits<double>::infinity();

const RealCase realCases[] = {
    {"1.5", true, 1.5},
    {"-1.5", true, -1.5},
    {"+1.5", true, 1.5},
    {"0", true, 0.0},
    {"1e3", true, 1000.0},
    {"1E3", true, 1000.0},
    {"12.75", true, 12.75},
    {"5.e3", true, 5000.0}, // the "." may stand before an exponent
    {"INF", true, infinity},
    {"inf", true, infinity},
    {"+Inf", true, infinity},
    {"-inf", true, -infinity},
    {"-.5", false, 0},
    {"5.", false, 0},
    {".5", false, 0},
    {"1e", false, 0},
    {"e5", false, 0},
    {"1e+", false, 0},
    {"nan", false, 0},
    {"NaN", false, 0},
    {"1.2.3", false, 0},
    {"", false, 0},
    {"1 ", false, 0},
    {"1e3x", false, 0},
    {"infinity", false, 0},
    {"--1.5", false, 0},
    {"1e+-3", false, 0},
    // Two signs in front of the mantissa used to pass the test and then read as 0; they are refused.
    {"+-1.5", false, 0},
    {"-+1.5", false, 0},
    {"++1.5", false, 0},
    {"-+inf", false, 0},
};

TEST(Convert, FloatTable)
{
    for (const RealCase& test : realCases) {
        float value = 42.0f;
        EXPECT_EQ(convert(test.text, value), test.accepted) << test.text;
        EXPECT_EQ(value, test.accepted ? static_cast<float>(test.value) : 42.0f) << test.text;
    }
}

TEST(Convert, DoubleTable)
{
    for (const RealCase& test : realCases) {
        double value = 42.0;
        EXPECT_EQ(convert(test.text, value), test.accepted) << test.text;
        EXPECT_EQ(value, test.accepted ? test.value : 42.0) << test.text;
    }
}

// Reals are summed digit by digit in double precision, every step rounded to double (a float is
// rounded once more at the end), not read into the number nearest to the text. The expected values
// were worked out apart from this code, in exact rational arithmetic (Python's fractions.Fraction),
// each step of the sum rounded to the nearest double (ties to even) by a rounding written for the
// purpose and checked against Python's own conversions:
// - '2.5E-2': 1 / 10^2 rounds up to 0x1.47ae147ae147bp-7; 2.5 times it rounds to 0x1.999999999999ap-6,
//   the double nearest to 0.025.
// - '0.25': 2/10 + 5/100 lands exactly on 0.25.
// - '1e--3' and '1e-+3': the exponent is read with its first sign (intended), 1 / 10^3 rounds to
//   0x1.0624dd2f1a9fcp-10, the double nearest to 0.001.
// - '3e-1': 1 / 10 rounds up to 0x1.999999999999ap-4, and 3 times it to 0x1.3333333333334p-2, one unit
//   above the double nearest to 0.3 (0x1.3333333333333p-2).
// - '0.123': 1/10 + 2/100 + 3/1000, each quotient and sum rounded, ends at 0x1.f7ced916872b1p-4, one
//   unit above the double nearest to 0.123 (0x1.f7ced916872b0p-4).
// The floats are those doubles rounded to the nearest float.
TEST(Convert, RealsFollowTheDigitLoop)
{
    const struct
    {
        const char* text;
        float single;
        double real;
    } cases[] = {
        {"2.5E-2", 0x1.99999ap-6f, 0x1.999999999999ap-6},  {"0.25", 0x1p-2f, 0x1p-2},
        {"1e--3", 0x1.0624dep-10f, 0x1.0624dd2f1a9fcp-10}, {"1e-+3", 0x1.0624dep-10f, 0x1.0624dd2f1a9fcp-10},
        {"3e-1", 0x1.333334p-2f, 0x1.3333333333334p-2},    {"0.123", 0x1.f7cedap-4f, 0x1.f7ced916872b1p-4},
    };
    for (const auto& c : cases) {
        float single = 0;
        ASSERT_TRUE(convert(c.text, single)) << c.text;
        EXPECT_EQ(single, c.single) << c.text << " reads as " << std::hexfloat << single;
        double real = 0;
        ASSERT_TRUE(convert(c.text, real)) << c.text;
        EXPECT_EQ(real, c.real) << c.text << " reads as " << std::hexfloat << real;
    }
}

// Float texts read into the float nearest to them, so the texts the system writes read back into the
// values they came from; computed in float, the digit loop missed some by units in the last place.
// A text that lies halfway between two floats reads as the float nearest to its sum in double: the
// neighbour with the even last digit where that sum is exact ('3349765.625' and '16777217'), else the
// side to which the sum's rounding fell ('3349765.875' sums to 0x1.98e82efffffffp+21, just below
// halfway, and reads as 3349765.75 rather than the even 3349766).
TEST(Convert, FloatTextsReadTheNearestFloat)
{
    const struct
    {
        const char* text;
        float value;
    } cases[] = {
        {"-75.85097", -75.85097f},
        {"54321.98828", 54321.98828125f},
        {"2147483648", 2147483648.0f},
        {"0.94999", 0.94999f},
        {"21474.83984", 21474.83984375f},
        {"123456.70312", 123456.703125f},
        {"3.4028234e38", 3.4028234e38f},
        {"3.5e38", std::numeric_limits<float>::infinity()},
        {"-1e39", -std::numeric_limits<float>::infinity()},
        {"1e-45", 1e-45f},
        {"3349765.625", 3349765.5f},
        {"16777217", 16777216.0f},
        {"3349765.875", 3349765.75f},
    };
    for (const auto& c : cases) {
        float value = 0;
        ASSERT_TRUE(convert(c.text, value)) << c.text;
        EXPECT_EQ(value, c.value) << c.text << " reads as " << std::hexfloat << value;
    }
}

TEST(Convert, RealExtremesStayFinite)
{
    float single = 0;
    ASSERT_TRUE(convert("1e39", single));
    EXPECT_EQ(single, std::numeric_limits<float>::infinity());
    ASSERT_TRUE(convert("1e-60", single));
    EXPECT_EQ(single, 0.0f);
    // A zero mantissa stays zero even when its power of ten overflows (would be 0 * inf = NaN).
    ASSERT_TRUE(convert("0e99", single));
    EXPECT_EQ(single, 0.0f);
    double real = 0;
    ASSERT_TRUE(convert("-0.0e999", real));
    EXPECT_EQ(real, 0.0);
    EXPECT_TRUE(std::signbit(real));
    ASSERT_TRUE(convert("1e-2147483648", real));
    EXPECT_EQ(real, 0.0);
    ASSERT_TRUE(convert("1e4294967295", real)); // the exponent wraps to -1 (intended)
    EXPECT_EQ(real, 1.0 * (1.0 / 10.0));
}

// ---- booleans -------------------------------------------------------------------------------------

TEST(Convert, BoolWords)
{
    struct BoolCase
    {
        const char* text;
        bool before;
        bool accepted;
        bool after;
    };
    const BoolCase cases[] = {
        {"yes", false, true, true},    {"On", false, true, true},      {"1", false, true, true},
        {"TRUE", false, true, true},   {"enabled", false, true, true}, {"disabled", true, true, false},
        {"0", true, true, false},      {"no", true, true, false},      {"False", true, true, false},
        {"oFF", true, true, false},    {"toggle", true, true, false},  {"TOGGLE", false, true, true},
        {"maybe", true, false, true},  {"maybe", false, false, false}, {"", true, false, true},
        {"yes ", false, false, false}, {"ye", false, false, false},    {"yess", false, false, false},
    };
    for (const BoolCase& test : cases) {
        bool value = test.before;
        EXPECT_EQ(convert(test.text, value), test.accepted) << test.text;
        EXPECT_EQ(value, test.after) << test.text;
    }
}

// ---- helpers --------------------------------------------------------------------------------------

TEST(Convert, HelpersOnTheirOwn)
{
    EXPECT_TRUE(isDecimalInteger("+12"));
    EXPECT_FALSE(isDecimalInteger("-12"));
    EXPECT_FALSE(isDecimalInteger("+"));
    EXPECT_TRUE(isHexInteger("+0xaF"));
    EXPECT_FALSE(isHexInteger("0x"));
    EXPECT_FALSE(isHexInteger("-0x1"));
    EXPECT_TRUE(isFloatText("-1.5e+3"));
    EXPECT_TRUE(isFloatText("1e--3"));
    EXPECT_FALSE(isFloatText("1e3.5"));
    // Every character multiplies by the base; only digits add.
    EXPECT_EQ(parseDecimal("1x2"), 102);
    EXPECT_EQ(parseDecimal("-12"), -12);
    EXPECT_EQ(parseHex("-0x1z"), -16);
    EXPECT_EQ(parseHex("ff"), 255);
}

// ---- vectors --------------------------------------------------------------------------------------

struct VectorCase
{
    const char* text;
    bool accepted;
    float x, y, z;
};

TEST(VecParse, ThreeComponentTable)
{
    const VectorCase cases[] = {
        {"(1, 2, 3)", true, 1, 2, 3},
        {"[1;2;3]", true, 1, 2, 3},
        {"{ 1 , 2 , 3 }", true, 1, 2, 3},
        {"1,2,3", true, 1, 2, 3},
        {"\t1,\r\n2 ,3\n", true, 1, 2, 3},
        {"5", true, 5, 5, 5},
        {"(-0.5)", true, -0.5f, -0.5f, -0.5f},
        {"v = (1,2,3)", true, 1, 2, 3}, // text outside the brackets is ignored
        {"(1,2,3) [4,5,6]", true, 1, 2, 3},
        {"1,2", false, 1, 2, 9}, // converted components keep their values (intended)
        {"1,2,3,4", false, 1, 2, 3},
        {"1,2,3,4,5", false, 1, 2, 3},
        {"(1,2,x)", false, 1, 2, 9},
        {"", false, 9, 9, 9},
        {"()", false, 9, 9, 9},
        {"1,,3", false, 1, 9, 9},
        {")1,2,3(", false, 9, 9, 9}, // a closing bracket first leaves nothing between
        {"(1,2,3", false, 9, 9, 9},  // an unpaired bracket: the whole text, which starts with "("
    };
    for (const VectorCase& test : cases) {
        float vector[3] = {9, 9, 9};
        EXPECT_EQ(Vec::parse(vector, test.text), test.accepted) << test.text;
        EXPECT_EQ(vector[0], test.x) << test.text;
        EXPECT_EQ(vector[1], test.y) << test.text;
        EXPECT_EQ(vector[2], test.z) << test.text;
    }
}

TEST(VecParse, FourComponentsAndDoubles)
{
    float four[4] = {};
    ASSERT_TRUE(Vec::parse(four, "1,2,3,4"));
    EXPECT_EQ(four[3], 4.0f);
    EXPECT_FALSE(Vec::parse(four, "1,2,3,4,5"));
    ASSERT_TRUE(Vec::parse(four, "(7)"));
    EXPECT_EQ(four[3], 7.0f);
    double real[3] = {};
    ASSERT_TRUE(Vec::parse(real, "(0.5, 1e2, -3)"));
    EXPECT_EQ(real[0], 0.5);
    EXPECT_EQ(real[1], 100.0);
    EXPECT_EQ(real[2], -3.0);
    EXPECT_FALSE(Vec::parse(real, nullptr));
}

struct ComponentCase
{
    const char* text;
    const char* selector;
    bool accepted;
    float x, y, z;
};

TEST(VecParseComponents, ThreeComponentTable)
{
    const ComponentCase cases[] = {
        {"1,2", "xz", true, 1, 9, 2},
        {"7", "xyz", true, 7, 7, 7},
        {"0.5, 0.25, 1", "rgb", true, 0.5f, 0.25f, 1},
        {"1,2", "x.y", true, 1, 2, 9}, // "." is skipped without using a value
        {"7", "x.y", true, 7, 7, 9},
        {"4", "Y", true, 9, 4, 9},
        {"1,2,3", "UV", true, 1, 2, 9}, // values left over are unused
        {"1", "xy", true, 1, 1, 9},
        {"1,2", "xyz", true, 1, 2, 9}, // selector characters left over are unused
        {"1", "w", false, 9, 9, 9},
        {"1,2", "xa", false, 1, 9, 9},      // components assigned before keep their values
        {"1,x", "xy", false, 9, 9, 9},      // a failed conversion changes nothing
        {"1,2,3,4", "xyz", false, 9, 9, 9}, // more values than components are refused
        {"1,2,3,4,5,6", "xyz", false, 9, 9, 9},
    };
    for (const ComponentCase& test : cases) {
        float vector[3] = {9, 9, 9};
        EXPECT_EQ(Vec::parseComponents(test.text, vector, test.selector), test.accepted)
            << test.text << " " << test.selector;
        EXPECT_EQ(vector[0], test.x) << test.text << " " << test.selector;
        EXPECT_EQ(vector[1], test.y) << test.text << " " << test.selector;
        EXPECT_EQ(vector[2], test.z) << test.text << " " << test.selector;
    }
}

TEST(VecParseComponents, FourComponentsTakeWAndA)
{
    float four[4] = {0, 0, 0, 0};
    ASSERT_TRUE(Vec::parseComponents("0.5", four, "a"));
    EXPECT_EQ(four[3], 0.5f);
    ASSERT_TRUE(Vec::parseComponents("1,2,3,4", four, "wzyx"));
    EXPECT_EQ(four[0], 4.0f);
    EXPECT_EQ(four[3], 1.0f);
    EXPECT_FALSE(Vec::parseComponents("1,2,3,4,5", four, "xyzw"));
    double real[3] = {0, 0, 0};
    ASSERT_TRUE(Vec::parseComponents("2", real, "xyzxyz"));
    EXPECT_EQ(real[2], 2.0);
}

// ---- random input ---------------------------------------------------------------------------------

// Texts made of the characters that matter to the readers, under the sanitizers: nothing may crash or
// read outside the text.
TEST(Convert, RandomTextsAreSafe)
{
    static const char alphabet[] = "0123456789+-.eExXaAfFinINF ,;()[]{}yestrufalon";
    std::mt19937 random(5);
    for (int round = 0; round < 20000; ++round) {
        char text[16];
        const unsigned length = random() % 15;
        for (unsigned i = 0; i < length; ++i)
            text[i] = alphabet[random() % (sizeof alphabet - 1)];
        text[length] = '\0';
        int integer = 0;
        unsigned natural = 0;
        unsigned char byte = 0;
        float single = 0;
        double real = 0;
        bool flag = false;
        convert(text, integer);
        convert(text, natural);
        convert(text, byte);
        convert(text, single);
        convert(text, real);
        convert(text, flag);
        float vector[3];
        Vec::parse(vector, text);
        float four[4];
        Vec::parseComponents(text, four, text);
    }
}

TEST(Convert, RandomDecimalsAgreeWithTheRuntime)
{
    std::mt19937 random(7);
    for (int round = 0; round < 20000; ++round) {
        std::string text = random() % 2 ? "-" : "";
        text += std::to_string(random() % 100000);
        if (random() % 2)
            text += "." + std::to_string(random() % 1000 + 1);
        if (random() % 2)
            text += "e" + std::to_string(static_cast<int>(random() % 41) - 20);
        double real = 0;
        ASSERT_TRUE(convert(text.c_str(), real)) << text;
        EXPECT_NEAR(real, std::strtod(text.c_str(), nullptr), std::fabs(real) * 1e-13) << text;
        float single = 0;
        ASSERT_TRUE(convert(text.c_str(), single)) << text;
        EXPECT_NEAR(single, std::strtof(text.c_str(), nullptr), std::fabs(single) * 1e-5f) << text;
    }
}

TEST(Convert, IntegersRoundTrip)
{
    std::mt19937 random(11);
    for (int round = 0; round < 20000; ++round) {
        const int expected = static_cast<int>(random());
        int value = 0;
        ASSERT_TRUE(convert(std::to_string(expected).c_str(), value));
        EXPECT_EQ(value, expected);
    }
}

} // namespace
