// Packed 64-bit names: short identifiers of geometry files and tracks (materials, textures, animators)
// held as eight blank-padded characters in one 64-bit value, which serves as a hash key and is written
// to files as its eight bytes.
#pragma once

#include "string/str_class.h"

#include <cstdint>

// The bytes of a packed name in memory order (lowest-order byte first on our little-endian targets) are
// its characters in reading order; they are copied, never shifted, so a file holds the name as it reads.

// The name without its trailing blanks, ending at the first NUL byte; the first character is always kept,
// so eight blanks give one blank.
StringTemplate<char> name64ToString(std::int64_t name);
// The first eight characters of the string, padded with blanks.
std::int64_t stringToName64(const StringTemplate<char>& string);
// The characters up to the NUL, at most eight, padded with blanks; the empty text gives eight blanks.
std::int64_t charsToName64(const char* text);
// Counts up the decimal number at the end of the name, or starts one with '0': 'cube' -> 'cube0' ->
// 'cube1', 'tex9' -> 'tex10'. A full name overwrites its last character; a carry out of a number that
// ends at the eighth character widens it over the character in front ('abcde999' -> 'abcd1000').
void incrementName64(char (&characters)[8]);
void incrementName64(std::int64_t& name);
