// The system's own texts of numbers: decimal, upper-case hexadecimal, pointers, booleans and vectors.
// Their exact form is part of the system's behaviour (console, XML attributes, logs, assertion texts),
// so they never go through the runtime's formatted output.
#pragma once

#include "string/str_class.h"

// Every conversion writes backwards from the end of a scratch area of this many characters.
inline constexpr unsigned numberTextCapacity = 256;

namespace NumberText {
// Write the decimal digits of value backwards, ending just before end; return the first character.
// The area must hold 20 characters (21 with a sign).
char* writeDecimal(char* end, unsigned long long value);
char* writeDecimal(char* end, long long value);
// Digits while room is left above first, "0" for zero, "-" in front of a negative value when room is
// left.
char* writeDecimalBounded(char* end, int value, char* first);
// Upper-case hexadecimal digits with leading "0"s up to minimumDigits, never below first.
char* writeHex(char* end, unsigned long long value, unsigned minimumDigits, char* first);

// 10^exponent by repeated squaring in the precision of F; exact in double up to 10^22. Reading and
// writing number texts share it, so both scale alike.
template <typename F> F powerOfTen(unsigned exponent)
{
    F result = 1;
    F base = 10;
    while (exponent != 0) {
        if (exponent & 1)
            result *= base;
        base *= base;
        exponent >>= 1;
    }
    return result;
}
} // namespace NumberText

// The value 0 with a minimum of 0 gives the empty text.
StringTemplate<char> toHexString(unsigned value, unsigned minimumDigits);
// The whole address in upper-case hexadecimal with at least eight digits.
StringTemplate<char> pointerToString(const void* pointer);
StringTemplate<char> boolToString(bool value);
StringTemplate<char> intToStr(int value);

// Texts of vectors and arrays of numbers. The compact form ("1,2.5,-3") is what XML attributes hold and
// readers split at ","; the bracketed form ("(1, 2.5, -3)") is the console's.
namespace Vec {
// Compact forms.
StringTemplate<char> toString(const float (&vector)[2]);
StringTemplate<char> toString(const float (&vector)[3]);
StringTemplate<char> toString(const double (&vector)[3]);
// Bracketed forms.
StringTemplate<char> toString(const float* values, unsigned count);
StringTemplate<char> toString(const double* values, unsigned count);
} // namespace Vec
