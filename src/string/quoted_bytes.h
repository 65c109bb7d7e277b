// Bytes read from a file as the lines that quote them show them. A name or an id from a file may hold
// any byte, a NUL or a line break among them, and a console, a log or a C string would end the line
// there: every byte that is not a printable ASCII character is shown as an escape instead. A name may
// also be as long as its file: a line shows its first bytes and its length, so that it stays short
// whatever the file holds.
#pragma once

#include "string/str_class.h"

#include <cstddef>
#include <string_view>

// How many bytes of a name a line shows.
inline constexpr std::size_t shownNameBytes = 64;

// The bytes with the characters from blank to tilde as they stand, except the double quote and the
// backslash, and every other byte as \xNN (two upper-case hexadecimal digits): "a\x00b\xFF". Of more
// than shownNameBytes bytes, the first ones, then "... (<length> bytes)".
StringTemplate<char> escapedBytes(std::string_view bytes);
// Every byte escaped as escapedBytes escapes it, none cut: for a text that the system bounds itself, such
// as the path of a file found on disk, which a line shows whole.
StringTemplate<char> escapedWholeBytes(std::string_view bytes);
// The escaped bytes in double quotes; of more than shownNameBytes bytes, the first ones in quotes, then
// "... (<length> bytes)".
StringTemplate<char> quotedBytes(std::string_view bytes);
