// Bytes read from a file as the lines that quote them show them. A name or an id from a file may hold
// any byte, a NUL or a line break among them, and a console, a log or a C string would end the line
// there: every byte that is not a printable ASCII character is shown as an escape instead.
#pragma once

#include "string/str_class.h"

#include <string_view>

// The bytes with the characters from blank to tilde as they stand, except the double quote and the
// backslash, and every other byte as \xNN (two upper-case hexadecimal digits): "a\x00b\xFF".
StringTemplate<char> escapedBytes(std::string_view bytes);
// The escaped bytes in double quotes.
StringTemplate<char> quotedBytes(std::string_view bytes);
