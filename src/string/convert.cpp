// Text to number: the validating tests, the system's digit loops and the vector readers built on them.
// Integer wrap-around is computed in unsigned arithmetic, where it is defined.
#include "string/convert.h"

#include "string/number_text.h"
#include "string/str_class.h"

#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>

namespace {

bool isDigit(char character)
{
    return character >= '0' && character <= '9';
}

// The value of a hexadecimal digit, or -1.
int hexDigitValue(char character)
{
    if (character >= '0' && character <= '9')
        return character - '0';
    if (character >= 'a' && character <= 'f')
        return character - 'a' + 10;
    if (character >= 'A' && character <= 'F')
        return character - 'A' + 10;
    return -1;
}

char upperCase(char character)
{
    return character >= 'a' && character <= 'z' ? static_cast<char>(character - 'a' + 'A') : character;
}

// Compares a text with an upper-case word without regard to the letter case of the text.
bool equalsWord(const char* text, const char* upperWord)
{
    for (; *upperWord != '\0'; ++text, ++upperWord)
        if (upperCase(*text) != *upperWord)
            return false;
    return *text == '\0';
}

bool isSign(char character)
{
    return character == '+' || character == '-';
}

std::uint32_t decimalMagnitude(const char* text)
{
    return static_cast<std::uint32_t>(parseDecimal(text));
}

// The integer text after its sign: hexadecimal after "0x", decimal otherwise; false when the rest is
// not a valid integer text.
bool unsignedMagnitude(const char* rest, std::uint32_t& magnitude)
{
    if (rest[0] == '0' && rest[1] == 'x') {
        if (!isHexInteger(rest))
            return false;
        magnitude = static_cast<std::uint32_t>(parseHex(rest + 2));
        return true;
    }
    if (!isDecimalInteger(rest))
        return false;
    magnitude = decimalMagnitude(rest);
    return true;
}

// The integer text after its sign, as unsignedMagnitude reads it, without wrap-around: false when the
// text is no integer text or its value exceeds the limit.
bool fittingMagnitude(const char* rest, std::uint64_t limit, std::uint64_t& magnitude)
{
    const bool hex = rest[0] == '0' && rest[1] == 'x';
    if (hex ? !isHexInteger(rest) : !isDecimalInteger(rest))
        return false;
    const char* digit = hex ? rest + 2 : *rest == '+' ? rest + 1 : rest;
    const std::uint64_t base = hex ? 16 : 10;
    std::uint64_t value = 0;
    for (; *digit != '\0'; ++digit) {
        value = value * base + static_cast<std::uint64_t>(hexDigitValue(*digit));
        // The limit is below 2^32, so one more digit cannot overflow 64 bits.
        if (value > limit)
            return false;
    }
    magnitude = value;
    return true;
}

// A float is computed in double and rounded once at the end: computed in float, each digit's step
// rounds again, the value lands units in the last place off the text, and a number the system wrote
// would not read back into the value it came from.
template <typename F> F parseReal(const char* text)
{
    using Wide = std::conditional_t<std::is_same_v<F, float>, double, F>;
    if (text == nullptr)
        return 0;
    const bool negative = *text == '-';
    if (isSign(*text))
        ++text;
    Wide value = 0;
    for (; isDigit(*text); ++text)
        value = value * Wide(10) + Wide(*text - '0');
    if (*text == '.') {
        ++text;
        for (std::uint32_t position = 1; isDigit(*text); ++text, ++position)
            value += Wide(*text - '0') / NumberText::powerOfTen<Wide>(position);
    }
    // A zero mantissa stays zero: an overflowing power of ten would otherwise turn 0 * inf into NaN.
    if ((*text == 'e' || *text == 'E') && value != Wide(0)) {
        const std::int32_t exponent = parseDecimal(text + 1);
        const std::uint32_t magnitude =
            exponent < 0 ? 0u - static_cast<std::uint32_t>(exponent) : static_cast<std::uint32_t>(exponent);
        const Wide scale = NumberText::powerOfTen<Wide>(magnitude);
        value = exponent < 0 ? value * (Wide(1) / scale) : value * scale;
    }
    if (negative)
        value = -value;
    if constexpr (std::is_same_v<F, float>)
        return roundToFloat(value);
    else
        return value;
}

template <typename F> bool convertReal(const char* text, F& result)
{
    if (text == nullptr)
        return false;
    const char* rest = isSign(*text) ? text + 1 : text;
    if (equalsWord(rest, "INF")) {
        result = *text == '-' ? -std::numeric_limits<F>::infinity() : std::numeric_limits<F>::infinity();
        return true;
    }
    // A second sign would pass the test below and then be read as 0, so it is refused.
    if (isSign(*rest) || !isFloatText(rest))
        return false;
    result = parseReal<F>(text);
    return true;
}

// ---- vector texts ---------------------------------------------------------------------------------

struct CharacterRange
{
    const char* begin;
    const char* end;
};

// The characters between the first pair of brackets, trying "()", "{}" and "[]" in turn, or the whole
// text. A closing bracket in front of the opening one leaves nothing between them.
CharacterRange valueRange(const char* text)
{
    static constexpr const char* brackets[] = {"()", "{}", "[]"};
    for (const char* pair : brackets) {
        const char* open = std::strchr(text, pair[0]);
        const char* close = std::strchr(text, pair[1]);
        if (open != nullptr && close != nullptr)
            return close > open ? CharacterRange{open + 1, close} : CharacterRange{close, close};
    }
    return {text, text + std::strlen(text)};
}

bool isVectorBlank(char character)
{
    return character == ' ' || character == '\t' || character == '\r' || character == '\n';
}

template <typename T> bool convertValue(CharacterRange range, T& value)
{
    while (range.begin != range.end && isVectorBlank(*range.begin))
        ++range.begin;
    while (range.end != range.begin && isVectorBlank(range.end[-1]))
        --range.end;
    const StringTemplate<char> text(static_cast<unsigned>(range.end - range.begin), range.begin);
    return convert(text.c_str(), value);
}

// Converts the values of a vector text and hands each to store(index, value): at most N values are
// ended by a separator, the rest of the text forms the last one, so up to N + 1 values arrive. Returns
// false at the first value that does not convert; count is the number of values stored.
template <typename T, unsigned N, typename Store>
bool splitVector(const char* text, unsigned& count, Store store)
{
    count = 0;
    if (text == nullptr)
        return false;
    const CharacterRange range = valueRange(text);
    const char* start = range.begin;
    T value;
    for (const char* at = range.begin; at != range.end && count < N; ++at) {
        if (*at != ',' && *at != ';')
            continue;
        if (!convertValue({start, at}, value))
            return false;
        store(count++, value);
        start = at + 1;
    }
    if (!convertValue({start, range.end}, value))
        return false;
    store(count++, value);
    return true;
}

template <typename T, unsigned N> bool parseVector(T (&vector)[N], const char* text)
{
    unsigned count;
    const bool converted = splitVector<T, N>(text, count, [&vector](unsigned index, T value) {
        if (index < N)
            vector[index] = value;
    });
    if (!converted)
        return false;
    if (count == 1) {
        for (unsigned i = 1; i < N; ++i)
            vector[i] = vector[0];
        return true;
    }
    return count == N;
}

// The component a selector character names, or -1 for a character that names none.
int selectedComponent(char character)
{
    switch (upperCase(character)) {
    case 'X':
    case 'R':
    case 'U':
        return 0;
    case 'Y':
    case 'G':
    case 'V':
        return 1;
    case 'Z':
    case 'B':
        return 2;
    case 'W':
    case 'A':
        return 3;
    default:
        return -1;
    }
}

template <typename T, unsigned N>
bool parseVectorComponents(const char* text, T (&vector)[N], const char* selector)
{
    T values[N];
    unsigned count;
    const bool converted = splitVector<T, N>(text, count, [&values](unsigned index, T value) {
        if (index < N)
            values[index] = value;
    });
    // More values than components cannot all be placed: refused rather than cut.
    if (!converted || count > N)
        return false;
    if (selector == nullptr)
        return true;
    const unsigned selectorLength = static_cast<unsigned>(std::strlen(selector));
    if (count == 1 && selectorLength > 1) {
        count = selectorLength < N ? selectorLength : N;
        for (unsigned i = 1; i < count; ++i)
            values[i] = values[0];
    }
    unsigned next = 0;
    for (const char* at = selector; *at != '\0' && next < count; ++at) {
        const int component = selectedComponent(*at);
        if (component < 0)
            continue;
        if (static_cast<unsigned>(component) >= N)
            return false;
        vector[component] = values[next++];
    }
    return true;
}

} // namespace

// ---- tests and digit loops ------------------------------------------------------------------------

bool isDecimalInteger(const char* text)
{
    if (text == nullptr)
        return false;
    if (*text == '-')
        return false;
    if (*text == '+')
        ++text;
    if (!isDigit(*text))
        return false;
    while (isDigit(*text))
        ++text;
    return *text == '\0';
}

bool isHexInteger(const char* text)
{
    if (text == nullptr)
        return false;
    if (*text == '-')
        return false;
    if (*text == '+')
        ++text;
    if (text[0] != '0' || text[1] != 'x')
        return false;
    text += 2;
    if (hexDigitValue(*text) < 0)
        return false;
    while (hexDigitValue(*text) >= 0)
        ++text;
    return *text == '\0';
}

bool isFloatText(const char* text)
{
    if (text == nullptr)
        return false;
    if (isSign(*text))
        ++text;
    const char* mantissa = text;
    bool dot = false;
    for (;; ++text) {
        if (isDigit(*text))
            continue;
        if (*text != '.')
            break;
        if (dot || text == mantissa)
            return false;
        dot = true;
    }
    if (text == mantissa || (text[-1] == '.' && *text == '\0'))
        return false;
    if (*text == '\0')
        return true;
    if (*text != 'e' && *text != 'E')
        return false;
    ++text;
    if (*text == '-')
        ++text;
    if (isSign(*text))
        ++text;
    if (!isDigit(*text))
        return false;
    while (isDigit(*text))
        ++text;
    return *text == '\0';
}

int parseDecimal(const char* text)
{
    if (text == nullptr)
        return 0;
    const bool negative = *text == '-';
    if (isSign(*text))
        ++text;
    std::uint32_t value = 0;
    for (; *text != '\0'; ++text) {
        value *= 10;
        if (isDigit(*text))
            value += static_cast<std::uint32_t>(*text - '0');
    }
    return static_cast<int>(negative ? 0u - value : value);
}

int parseHex(const char* text)
{
    if (text == nullptr)
        return 0;
    const bool negative = *text == '-';
    if (isSign(*text))
        ++text;
    if (text[0] == '0' && text[1] == 'x')
        text += 2;
    std::uint32_t value = 0;
    for (; *text != '\0'; ++text) {
        const int digit = hexDigitValue(*text);
        value = value * 16 + static_cast<std::uint32_t>(digit < 0 ? 0 : digit);
    }
    return static_cast<int>(negative ? 0u - value : value);
}

float roundToFloat(double value)
{
    // Halfway between the largest float and 2^128, and beyond, rounds to infinity.
    constexpr double overflow = 0x1.ffffffp127;
    if (value >= overflow)
        return std::numeric_limits<float>::infinity();
    if (value <= -overflow)
        return -std::numeric_limits<float>::infinity();
    return static_cast<float>(value);
}

float parseFloat(const char* text)
{
    return parseReal<float>(text);
}

double parseDouble(const char* text)
{
    return parseReal<double>(text);
}

// ---- convert --------------------------------------------------------------------------------------

bool convert(const char* text, int& result)
{
    if (text == nullptr)
        return false;
    std::uint32_t magnitude;
    if (!unsignedMagnitude(isSign(*text) ? text + 1 : text, magnitude))
        return false;
    result = static_cast<int>(*text == '-' ? 0u - magnitude : magnitude);
    return true;
}

bool convert(const char* text, unsigned& result)
{
    if (text == nullptr || *text == '-')
        return false;
    std::uint32_t magnitude;
    if (!unsignedMagnitude(*text == '+' ? text + 1 : text, magnitude))
        return false;
    result = magnitude;
    return true;
}

bool convert(const char* text, unsigned char& result)
{
    unsigned value;
    if (!convert(text, value) || value > 255)
        return false;
    result = static_cast<unsigned char>(value);
    return true;
}

bool convertFitting(const char* text, int& result)
{
    if (text == nullptr)
        return false;
    const bool negative = *text == '-';
    // -2^31 fits, +2^31 does not.
    const std::uint64_t limit = negative ? std::uint64_t{1} << 31 : (std::uint64_t{1} << 31) - 1;
    std::uint64_t magnitude;
    if (!fittingMagnitude(isSign(*text) ? text + 1 : text, limit, magnitude))
        return false;
    result = static_cast<int>(negative ? 0u - static_cast<std::uint32_t>(magnitude)
                                       : static_cast<std::uint32_t>(magnitude));
    return true;
}

bool convertFitting(const char* text, unsigned& result)
{
    if (text == nullptr || *text == '-')
        return false;
    std::uint64_t magnitude;
    if (!fittingMagnitude(*text == '+' ? text + 1 : text, 0xFFFFFFFFu, magnitude))
        return false;
    result = static_cast<unsigned>(magnitude);
    return true;
}

bool convertFitting(const char* text, unsigned char& result)
{
    unsigned value;
    if (!convertFitting(text, value) || value > 255)
        return false;
    result = static_cast<unsigned char>(value);
    return true;
}

bool convert(const char* text, float& result)
{
    return convertReal(text, result);
}

bool convert(const char* text, double& result)
{
    return convertReal(text, result);
}

bool convert(const char* text, bool& result)
{
    if (text == nullptr)
        return false;
    static constexpr const char* trueWords[] = {"YES", "TRUE", "ON", "ENABLED", "1"};
    static constexpr const char* falseWords[] = {"NO", "FALSE", "OFF", "DISABLED", "0"};
    for (unsigned i = 0; i < 5; ++i) {
        if (equalsWord(text, trueWords[i])) {
            result = true;
            return true;
        }
        if (equalsWord(text, falseWords[i])) {
            result = false;
            return true;
        }
    }
    if (equalsWord(text, "TOGGLE")) {
        result = !result;
        return true;
    }
    return false;
}

// ---- vectors --------------------------------------------------------------------------------------

bool Vec::parse(float (&vector)[3], const char* text)
{
    return parseVector(vector, text);
}

bool Vec::parse(double (&vector)[3], const char* text)
{
    return parseVector(vector, text);
}

bool Vec::parse(float (&vector)[4], const char* text)
{
    return parseVector(vector, text);
}

bool Vec::parseComponents(const char* text, float (&vector)[3], const char* selector)
{
    return parseVectorComponents(text, vector, selector);
}

bool Vec::parseComponents(const char* text, double (&vector)[3], const char* selector)
{
    return parseVectorComponents(text, vector, selector);
}

bool Vec::parseComponents(const char* text, float (&vector)[4], const char* selector)
{
    return parseVectorComponents(text, vector, selector);
}
