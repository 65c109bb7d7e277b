// Windows-1252 differs from Latin-1 only in 0x80..0x9F, so one 32-entry table does the work.
#include "string/code_page.h"

#include <array>

namespace CodePage {

namespace {

// Code points of the bytes 0x80..0x9F; the undefined bytes keep their own value.
constexpr std::array<char32_t, 32> highControls = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// Three bytes are the longest form needed: the input comes from toUnicode, whose largest result is
// 0x2122.
void appendUtf8(std::string& out, char32_t codePoint)
{
    if (codePoint < 0x80) {
        out += char(codePoint);
    } else if (codePoint < 0x800) {
        // 0xE9 becomes C3 A9: the top bits go into the lead byte, the low six into the
        // continuation byte.
        out += char(0xC0 | (codePoint >> 6));
        out += char(0x80 | (codePoint & 0x3F));
    } else {
        out += char(0xE0 | (codePoint >> 12));
        out += char(0x80 | ((codePoint >> 6) & 0x3F));
        out += char(0x80 | (codePoint & 0x3F));
    }
}

// Decodes the sequence starting at `position`; advances past it, or past the lead byte alone
// when the sequence is malformed (nothing is returned then).
std::optional<char32_t> decodeUtf8(std::string_view text, std::size_t& position)
{
    // Needs position < text.size(). Advancing before any check guarantees progress, which the loop
    // in fromUtf8 relies on to end.
    const unsigned char lead = text[position++];
    if (lead < 0x80)
        return lead;
    // The length counts only the bytes after the lead; smallest is the lowest code point that
    // needs a sequence this long.
    std::size_t length;
    char32_t codePoint;
    char32_t smallest;
    if ((lead & 0xE0) == 0xC0) {
        length = 1, codePoint = lead & 0x1F, smallest = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 2, codePoint = lead & 0x0F, smallest = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 3, codePoint = lead & 0x07, smallest = 0x10000;
    } else {
        // A continuation byte without a lead, or a lead of 0xF8 and above.
        return std::nullopt;
    }
    if (text.size() - position < length)
        return std::nullopt;
    for (std::size_t i = 0; i < length; ++i) {
        // Position stays put until the whole sequence is accepted, so a failure resumes right
        // after the lead: E2 41 42 loses E2 but keeps "AB".
        const unsigned char next = text[position + i];
        if ((next & 0xC0) != 0x80)
            return std::nullopt;
        codePoint = (codePoint << 6) | (next & 0x3F);
    }
    // C0 AF decodes to 0x2F, below the 0x80 minimum for two bytes, and is refused as overlong.
    if (codePoint < smallest || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF))
        return std::nullopt;
    position += length;
    return codePoint;
}

} // namespace

char32_t toUnicode(unsigned char byte)
{
    if (byte >= 0x80 && byte < 0xA0)
        return highControls[byte - 0x80];
    return byte;
}

std::optional<unsigned char> fromUnicode(char32_t codePoint)
{
    // 0x80..0x9F must go through the table: 0x81 is found there and maps to itself, while 0x80 has
    // no entry and yields nothing.
    if (codePoint < 0x80 || (codePoint >= 0xA0 && codePoint <= 0xFF))
        return static_cast<unsigned char>(codePoint);
    for (std::size_t i = 0; i < highControls.size(); ++i)
        if (highControls[i] == codePoint)
            return static_cast<unsigned char>(0x80 + i);
    return std::nullopt;
}

std::string toUtf8(std::string_view bytes)
{
    std::string out;
    // Only a starting size: the byte 0x80 alone grows to three bytes.
    out.reserve(bytes.size());
    for (const char byte : bytes)
        appendUtf8(out, toUnicode(static_cast<unsigned char>(byte)));
    return out;
}

std::string fromUtf8(std::string_view utf8)
{
    std::string out;
    out.reserve(utf8.size());
    // No increment here, because decodeUtf8 moves position itself, also when it returns nothing.
    for (std::size_t position = 0; position < utf8.size();) {
        const std::optional<char32_t> codePoint = decodeUtf8(utf8, position);
        if (!codePoint)
            continue;
        if (const std::optional<unsigned char> byte = fromUnicode(*codePoint))
            out += char(*byte);
    }
    return out;
}

} // namespace CodePage
