// Conversion between the system code page (Windows-1252), in which every text of the system is
// held, and UTF-8, which the window system, the clipboard and typed characters speak.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace CodePage {

// The Unicode code point of a code-page byte. The five bytes Windows-1252 leaves undefined
// (0x81, 0x8D, 0x8F, 0x90, 0x9D) stand for the C1 controls of the same value, so every byte
// survives a round trip.
char32_t toUnicode(unsigned char byte);

// The code-page byte of a code point, or nothing when the code page has no byte for it.
std::optional<unsigned char> fromUnicode(char32_t codePoint);

// Code-page bytes to UTF-8; never loses a byte.
std::string toUtf8(std::string_view bytes);

// UTF-8 to code-page bytes. A character with no byte, and every malformed sequence (overlong,
// surrogate, out of range or truncated), is dropped.
std::string fromUtf8(std::string_view utf8);

} // namespace CodePage
