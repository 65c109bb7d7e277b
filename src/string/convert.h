// Text to number: every number the system reads from console lines, configuration values, XML
// attributes and OBJ fields goes through convert, which checks the whole text before computing and
// reports success. Values come from the system's own digit loops, so results are reproducible texts
// of the system's behaviour rather than whatever the runtime library rounds to.
#pragma once

// Each overload stores the value and returns true when the whole text is a valid number of its kind;
// otherwise it returns false and leaves the result untouched. No blanks are allowed anywhere.
// Integers wrap modulo 2^32 without an overflow check (intended).
bool convert(const char* text, int& result);
bool convert(const char* text, unsigned& result);
bool convert(const char* text, unsigned char& result);
// A floating-point text or "inf" in any letter case, after at most one sign.
bool convert(const char* text, float& result);
bool convert(const char* text, double& result);
// YES/TRUE/ON/ENABLED/1 and NO/FALSE/OFF/DISABLED/0 in any letter case; TOGGLE negates the result.
bool convert(const char* text, bool& result);

// The integer texts of convert, for readers of files: a value that does not fit the result (beyond
// 2^31 - 1 or below -2^31 for int, beyond 2^32 - 1 for unsigned, beyond 255 for unsigned char) is
// refused like a text that is no number, instead of wrapping into a valid value. Otherwise the same
// as convert: the result is stored only on success.
bool convertFitting(const char* text, int& result);
bool convertFitting(const char* text, unsigned& result);
bool convertFitting(const char* text, unsigned char& result);

// ---- the tests and digit loops behind convert -----------------------------------------------------
// A null text fails every test and reads as 0.

// One optional "+" (never "-"), then one or more digits 0-9 and nothing else.
bool isDecimalInteger(const char* text);
// One optional "+" (never "-"), then "0x" (lower-case x only) and one or more hexadecimal digits.
bool isHexInteger(const char* text);
// One optional sign, a mantissa of digits with at most one inner ".", and an optional exponent "e" or
// "E" with up to two signs ('1e--3' is read with its first sign).
bool isFloatText(const char* text);
// One optional sign, then every character multiplies by 10 and a digit adds its value; 32-bit
// wrap-around.
int parseDecimal(const char* text);
// One optional sign and one optional "0x", then every character multiplies by 16 and a hexadecimal
// digit adds its value.
int parseHex(const char* text);
// The value of a text that passed isFloatText, summed digit by digit in double precision: an integer
// digit multiplies by 10 and adds, the k-th fraction digit adds digit / 10^k, an exponent multiplies
// by 10^e or, when negative, by 1 / 10^-e, each step rounded to the nearest double. parseFloat rounds
// that sum once with roundToFloat: the float nearest to the text, except for a text that lies closer
// to halfway between two floats than the sum's rounding error (a few units in the last place of a
// double), where the sum decides. So a text exactly halfway goes to the neighbour with the even last
// digit only when its sum is exact ('3349765.625' reads as 3349765.5); otherwise to the side its sum
// fell ('3349765.875' sums to just below halfway and reads as 3349765.75, not 3349766).
float parseFloat(const char* text);
// A value computed in double rounded to the nearest float (halfway to the one with the even last
// digit), infinite beyond the largest one; readers of their own number fields round with it to give
// the value parseFloat gives.
float roundToFloat(double value);
// The sum itself, which can lie a unit in the last place or more from the double nearest to the text
// ('3e-1' reads one unit above the double nearest to 0.3, as 1 / 10 rounds up).
double parseDouble(const char* text);

namespace Vec {
// Reads a vector text such as '(1, 2, 3)', '[1;2;3]' or '1,2,3': the values between the first pair of
// brackets ("()", then "{}", then "[]"), or the whole text, separated by "," or ";". One value fills
// every component. On failure the components converted so far keep their new values (intended).
bool parse(float (&vector)[3], const char* text);
bool parse(double (&vector)[3], const char* text);
bool parse(float (&vector)[4], const char* text);
// Assigns the values of the text to the components named by the selector ("xz", "rgb", "uv"): x/r/u,
// y/g/v, z/b and w/a (four components only); other selector characters are skipped. One value with a
// longer selector is repeated. Fails without changing the vector when a value does not convert or when
// the text holds more values than the vector has components.
bool parseComponents(const char* text, float (&vector)[3], const char* selector);
bool parseComponents(const char* text, double (&vector)[3], const char* selector);
bool parseComponents(const char* text, float (&vector)[4], const char* selector);
} // namespace Vec
