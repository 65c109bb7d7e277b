// The string constructors and setters of numbers and the number and vector texts, built on the digit
// writers of general/number_digits.h, and the rounded texts of saved files, built on std::to_chars.
// Each conversion builds its string with one allocation.
#include "string/number_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>

char* StringTemplate<char>::floatToStr(char* end, float value, char* first)
{
    return NumberText::writeFloat(end, value, first);
}

char* StringTemplate<char>::floatToStr(char* end, double value, char* first)
{
    return NumberText::writeFloat(end, value, first);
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

// The texts of `count` components joined with the separator, optionally in round brackets, built
// with one allocation for the result: `write(out, i)` writes component i's text, at most
// `componentBound` characters, at out and returns its end.
template <typename Write>
StringTemplate<char> joinedText(unsigned count, std::size_t componentBound, const char* separator,
                                std::size_t separatorLength, bool bracketed, Write write)
{
    const std::size_t bound = static_cast<std::size_t>(count) * (componentBound + separatorLength) + 2;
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
            out = std::copy(separator, separator + separatorLength, out);
        out = write(out, i);
    }
    if (bracketed)
        *out++ = ')';
    return StringTemplate<char>(static_cast<unsigned>(out - staging), staging);
}

template <typename F>
StringTemplate<char> joinFloats(const F* values, unsigned count, const char* separator,
                                unsigned separatorLength, bool bracketed)
{
    return joinedText(
        count, componentCapacity, separator, separatorLength, bracketed, [&](char* out, unsigned i) {
            char component[componentCapacity];
            char* end = component + componentCapacity;
            return std::copy(StringTemplate<char>::floatToStr(end, values[i], component), end, out);
        });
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

// ---- rounded texts --------------------------------------------------------------------------------

namespace {

// Room for one rounded text: a sign, the 39 integer digits of the largest float, ".", five digits.
constexpr unsigned roundedCapacity = 64;

// Writes the rounded text of the value from out on; the end of the text.
char* writeRounded(char* out, float value)
{
    if (!std::isfinite(value)) {
        char scratch[8];
        char* end = scratch + sizeof scratch;
        const char* first = NumberText::writeFloat(end, value, scratch);
        return std::copy(first, static_cast<const char*>(end), out);
    }
    // The text of the exact binary value, rounded to the nearest five-digit fraction: no scaling to an
    // integer, so no magnitude overflows.
    char* end = std::to_chars(out, out + roundedCapacity, value, std::chars_format::fixed, 5).ptr;
    while (end[-1] == '0')
        --end;
    if (end[-1] == '.')
        --end;
    if (end - out == 2 && out[0] == '-' && out[1] == '0') {
        out[0] = '0';
        end = out + 1;
    }
    return end;
}

} // namespace

StringTemplate<char> roundedText(float value)
{
    char scratch[roundedCapacity];
    return StringTemplate<char>(static_cast<unsigned>(writeRounded(scratch, value) - scratch), scratch);
}

StringTemplate<char> roundedText(const float* values, unsigned count, const char* separator)
{
    return joinedText(count, roundedCapacity, separator, std::strlen(separator), false,
                      [&](char* out, unsigned i) { return writeRounded(out, values[i]); });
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
