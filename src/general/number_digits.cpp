// The digit writers of the system's number texts. Each writes backwards into a caller's scratch area,
// so the assertion reports and the string type print numbers alike without allocating.
#include "general/number_digits.h"

#include "general/assertion.h"

#include <cmath>
#include <cstdint>

// ---- integer texts --------------------------------------------------------------------------------

namespace {

// "00" to "99": two digits per division.
constexpr char digitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

} // namespace

char* NumberText::writeDecimal(char* end, unsigned long long value)
{
    while (value >= 100) {
        const unsigned pair = static_cast<unsigned>(value % 100) * 2;
        value /= 100;
        *--end = digitPairs[pair + 1];
        *--end = digitPairs[pair];
    }
    if (value >= 10) {
        const unsigned pair = static_cast<unsigned>(value) * 2;
        *--end = digitPairs[pair + 1];
        *--end = digitPairs[pair];
    } else {
        *--end = static_cast<char>('0' + value);
    }
    return end;
}

char* NumberText::writeDecimal(char* end, long long value)
{
    // The magnitude is taken in unsigned arithmetic so that the most negative value works.
    const unsigned long long magnitude =
        value < 0 ? 0ull - static_cast<unsigned long long>(value) : static_cast<unsigned long long>(value);
    char* first = writeDecimal(end, magnitude);
    if (value < 0)
        *--first = '-';
    return first;
}

char* NumberText::writeDecimalBounded(char* end, int value, char* first)
{
    char* write = end;
    if (value == 0) {
        if (write > first)
            *--write = '0';
        return write;
    }
    unsigned magnitude = value < 0 ? 0u - static_cast<unsigned>(value) : static_cast<unsigned>(value);
    while (magnitude != 0 && write > first) {
        *--write = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    }
    if (value < 0 && write > first)
        *--write = '-';
    return write;
}

char* NumberText::writeHex(char* end, unsigned long long value, unsigned minimumDigits, char* first)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    char* write = end;
    unsigned written = 0;
    while ((value != 0 || written < minimumDigits) && write > first) {
        *--write = digits[value & 0xF];
        value >>= 4;
        ++written;
    }
    return write;
}

// ---- float texts ----------------------------------------------------------------------------------

namespace {

// Writes a special text into the last characters before end.
char* writeSpecial(char* end, const char* text, unsigned length)
{
    char* first = end - length;
    for (unsigned i = 0; i < length; ++i)
        first[i] = text[i];
    return first;
}

// The float and double texts differ only in these constants and in the precision at which the
// logarithms and the exponent quotient are taken (the float overload stays at float precision).
template <typename F> struct FloatTextTraits;

template <> struct FloatTextTraits<float>
{
    static constexpr float exponentAbove = 2147483648.0f;
    static constexpr int fractionDigits = 5;
    static constexpr float fewerDigitsReference = 2147483648.0f;
};

template <> struct FloatTextTraits<double>
{
    static constexpr double exponentAbove = 2147483647.0;
    static constexpr int fractionDigits = 8;
    static constexpr double fewerDigitsReference = 2147483647.0;
};

constexpr double scaledLimit = 2147483647.0;

// The digits are truncated, never rounded (intended: stored files and console texts rely on it).
template <typename F> char* formatFloat(char* end, F value, char* first)
{
    using Traits = FloatTextTraits<F>;
    if (std::isnan(value))
        return writeSpecial(end, "NaN", 3);
    if (std::isinf(value))
        return writeSpecial(end, value > 0 ? "+INF" : "-INF", 4);

    // Negative zero compares equal to zero and so gets no sign.
    const bool negative = value < 0;
    if (negative)
        value = -value;

    char* write = end;
    if (value > Traits::exponentAbove) {
        const int exponent = static_cast<int>(std::log10(value));
        write = NumberText::writeDecimalBounded(write, exponent, first);
        if (write > first)
            *--write = 'e';
        value = static_cast<F>(static_cast<double>(value) /
                               NumberText::powerOfTen<double>(static_cast<unsigned>(exponent)));
    }

    int fractionDigits = Traits::fractionDigits;
    double scaled =
        static_cast<double>(value) * NumberText::powerOfTen<double>(static_cast<unsigned>(fractionDigits));
    if (scaled > scaledLimit) {
        const F ratio = Traits::fewerDigitsReference / value;
        fractionDigits = static_cast<int>(std::log10(ratio));
        if (fractionDigits < 0)
            fractionDigits = 0;
        scaled = static_cast<double>(value) *
                 NumberText::powerOfTen<double>(static_cast<unsigned>(fractionDigits));
    }

    std::uint64_t digits = static_cast<std::uint64_t>(scaled);
    bool emitting = fractionDigits == 0;
    int position = 0;
    while (digits != 0 && write > first) {
        const unsigned digit = static_cast<unsigned>(digits % 10);
        // Trailing zeros of the fraction are dropped; the units digit is always written.
        if (emitting || digit != 0 || position == fractionDigits) {
            *--write = static_cast<char>('0' + digit);
            emitting = true;
        }
        digits /= 10;
        ++position;
        if (position == fractionDigits && emitting && write > first)
            *--write = '.';
    }

    if (write == end) {
        // Nothing at all was written: a magnitude below the last fraction digit is "0", unsigned.
        if (write > first)
            *--write = '0';
        return write;
    }

    while (position < fractionDigits && write > first) {
        *--write = '0';
        ++position;
    }
    if (position == fractionDigits && write > first) {
        if (*write != '.')
            *--write = '.';
        if (write > first)
            *--write = '0';
    }
    if (negative && write > first)
        *--write = '-';
    return write;
}

} // namespace

char* NumberText::writeFloat(char* end, float value, char* first)
{
    VESTREL_ASSERT(end > first);
    return formatFloat(end, value, first);
}

char* NumberText::writeFloat(char* end, double value, char* first)
{
    VESTREL_ASSERT(end > first);
    return formatFloat(end, value, first);
}
