// The number-text routines and the string constructors and setters built on them. Each conversion
// writes backwards into a stack scratch area and builds its string with one allocation.
#include "string/number_text.h"

#include "general/assertion.h"

#include <cmath>
#include <cstdint>
#include <memory>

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

char* StringTemplate<char>::floatToStr(char* end, float value, char* first)
{
    VESTREL_ASSERT(end > first);
    return formatFloat(end, value, first);
}

char* StringTemplate<char>::floatToStr(char* end, double value, char* first)
{
    VESTREL_ASSERT(end > first);
    return formatFloat(end, value, first);
}

// ---- strings of numbers ---------------------------------------------------------------------------

namespace {

template <typename F> StringTemplate<char> floatText(F value)
{
    char scratch[numberTextCapacity];
    char* end = scratch + numberTextCapacity;
    const char* first = StringTemplate<char>::floatToStr(end, value, scratch);
    return StringTemplate<char>(static_cast<unsigned>(end - first), first);
}

StringTemplate<char> decimalText(long long value)
{
    char scratch[24];
    char* end = scratch + sizeof scratch;
    const char* first = NumberText::writeDecimal(end, value);
    return StringTemplate<char>(static_cast<unsigned>(end - first), first);
}

StringTemplate<char> hexText(unsigned long long value, unsigned minimumDigits)
{
    char scratch[numberTextCapacity];
    char* end = scratch + numberTextCapacity;
    const char* first = NumberText::writeHex(end, value, minimumDigits, scratch);
    return StringTemplate<char>(static_cast<unsigned>(end - first), first);
}

// Room for one float or double text: at most a sign, ten digits, a point, "0." and an exponent of
// three digits, well below this.
constexpr unsigned componentCapacity = 32;

// The texts of the values joined with the separator, optionally in round brackets, built with one
// allocation for the result.
template <typename F>
StringTemplate<char> joinFloats(const F* values, unsigned count, const char* separator,
                                unsigned separatorLength, bool bracketed)
{
    const std::size_t bound = static_cast<std::size_t>(count) * (componentCapacity + separatorLength) + 2;
    char stackStaging[512];
    std::unique_ptr<char[]> heapStaging;
    char* staging = stackStaging;
    if (bound > sizeof stackStaging) {
        heapStaging = std::make_unique_for_overwrite<char[]>(bound);
        staging = heapStaging.get();
    }

    char* out = staging;
    if (bracketed)
        *out++ = '(';
    for (unsigned i = 0; i < count; ++i) {
        if (i > 0)
            for (unsigned k = 0; k < separatorLength; ++k)
                *out++ = separator[k];
        char component[componentCapacity];
        char* end = component + componentCapacity;
        for (const char* text = StringTemplate<char>::floatToStr(end, values[i], component); text < end;
             ++text)
            *out++ = *text;
    }
    if (bracketed)
        *out++ = ')';
    return StringTemplate<char>(static_cast<unsigned>(out - staging), staging);
}

} // namespace

StringTemplate<char>::StringTemplate(float value) : StringTemplate(floatText(value)) {}
StringTemplate<char>::StringTemplate(double value) : StringTemplate(floatText(value)) {}
StringTemplate<char>::StringTemplate(unsigned value) : StringTemplate(decimalText(value)) {}
StringTemplate<char>::StringTemplate(int value) : StringTemplate(decimalText(value)) {}
StringTemplate<char>::StringTemplate(long value) : StringTemplate(decimalText(value)) {}
StringTemplate<char>::StringTemplate(long long value) : StringTemplate(decimalText(value)) {}
StringTemplate<char>::StringTemplate(unsigned short value) : StringTemplate(decimalText(value)) {}
StringTemplate<char>::StringTemplate(const void* pointer)
    : StringTemplate(hexText(reinterpret_cast<std::uintptr_t>(pointer), 8))
{
}
StringTemplate<char>::StringTemplate(const float* values, unsigned count)
    : StringTemplate(joinFloats(values, count, ", ", 2, false))
{
}
StringTemplate<char>::StringTemplate(const double* values, unsigned count)
    : StringTemplate(joinFloats(values, count, ", ", 2, false))
{
}

StringTemplate<char>& StringTemplate<char>::operator=(long long value)
{
    char scratch[24];
    char* end = scratch + sizeof scratch;
    const char* first = NumberText::writeDecimal(end, value);
    // The buffer is kept when the length does not change.
    assignRange(first, static_cast<unsigned>(end - first));
    return *this;
}

void StringTemplate<char>::setUnsigned(unsigned value)
{
    *this = static_cast<long long>(value);
}

void StringTemplate<char>::setInt64(long long value)
{
    *this = value;
}

void StringTemplate<char>::setFloat(float value)
{
    char scratch[numberTextCapacity];
    char* end = scratch + numberTextCapacity;
    const char* first = floatToStr(end, value, scratch);
    assignRange(first, static_cast<unsigned>(end - first));
}

void StringTemplate<char>::setDouble(double value)
{
    char scratch[numberTextCapacity];
    char* end = scratch + numberTextCapacity;
    const char* first = floatToStr(end, value, scratch);
    assignRange(first, static_cast<unsigned>(end - first));
}

StringTemplate<char> toHexString(unsigned value, unsigned minimumDigits)
{
    return hexText(value, minimumDigits);
}

StringTemplate<char> pointerToString(const void* pointer)
{
    return StringTemplate<char>(pointer);
}

StringTemplate<char> boolToString(bool value)
{
    return value ? StringTemplate<char>(4, "true") : StringTemplate<char>(5, "false");
}

StringTemplate<char> intToStr(int value)
{
    return decimalText(value);
}

// ---- vector texts ---------------------------------------------------------------------------------

StringTemplate<char> Vec::toString(const float (&vector)[2])
{
    return joinFloats(vector, 2, ",", 1, false);
}

StringTemplate<char> Vec::toString(const float (&vector)[3])
{
    return joinFloats(vector, 3, ",", 1, false);
}

StringTemplate<char> Vec::toString(const double (&vector)[3])
{
    return joinFloats(vector, 3, ",", 1, false);
}

StringTemplate<char> Vec::toString(const float* values, unsigned count)
{
    return joinFloats(values, count, ", ", 2, true);
}

StringTemplate<char> Vec::toString(const double* values, unsigned count)
{
    return joinFloats(values, count, ", ", 2, true);
}
