// Escaping the bytes of a file for the lines that quote them.
#include "string/quoted_bytes.h"

StringTemplate<char> escapedBytes(std::string_view bytes)
{
    constexpr const char* digits = "0123456789ABCDEF";
    StringTemplate<char> text;
    for (const char byte : bytes) {
        const auto character = static_cast<unsigned char>(byte);
        if (character >= 0x20 && character < 0x7f && character != '"' && character != '\\') {
            text += byte;
            continue;
        }
        const char escape[4] = {'\\', 'x', digits[character >> 4], digits[character & 0xF]};
        text.appendRange(escape, 4);
    }
    return text;
}

StringTemplate<char> quotedBytes(std::string_view bytes)
{
    return '"' + escapedBytes(bytes) + '"';
}
