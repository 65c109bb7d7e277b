// The digit writers of the system's number texts: decimal, upper-case hexadecimal and float digits
// written backwards into a caller's character area. Their exact form is part of the system's behaviour
// (console, XML attributes, logs, assertion texts); string/number_text.h builds strings on them.
#pragma once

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
// The text of value, digits truncated, never rounded: five fraction digits for a float, eight for a
// double, an exponent above 2^31, "NaN", "+INF" and "-INF" (those four characters even below first).
char* writeFloat(char* end, float value, char* first);
char* writeFloat(char* end, double value, char* first);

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
