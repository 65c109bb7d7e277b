// The system's own texts of numbers: decimal, upper-case hexadecimal, pointers, booleans, vectors and
// the rounded texts of saved files. Their exact form is part of the system's behaviour (console, XML
// attributes, logs, assertion texts), so they never go through the runtime's formatted output.
#pragma once

#include "general/number_digits.h"
#include "string/str_class.h"

// Every conversion writes backwards from the end of a scratch area of this many characters.
inline constexpr unsigned numberTextCapacity = 256;

// The value 0 with a minimum of 0 gives the empty text.
StringTemplate<char> toHexString(unsigned value, unsigned minimumDigits);
// The whole address in upper-case hexadecimal with at least eight digits.
StringTemplate<char> pointerToString(const void* pointer);
StringTemplate<char> boolToString(bool value);
StringTemplate<char> intToStr(int value);

// The texts of numbers in files the system reads back (maps, graph meshes): rounded, not cut, to at
// most five fraction digits, without trailing zeros or a lone ".", never with an exponent, and "0" for
// a value that rounds to zero, so that a value read back from its text writes the same text again.
// Values that are not finite give the texts of floatToStr.
StringTemplate<char> roundedText(float value);
// The rounded texts of the values joined with the separator.
StringTemplate<char> roundedText(const float* values, unsigned count, const char* separator);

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
