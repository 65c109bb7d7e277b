// Escaping the bytes of a file for the lines that quote them.
#include "string/quoted_bytes.h"

namespace {

// "... (<length> bytes)" after the bytes shown of a longer name, else nothing.
StringTemplate<char> cutOff(std::string_view bytes)
{
    if (bytes.size() <= shownNameBytes)
        return StringTemplate<char>();
    return "... (" + StringTemplate<char>(static_cast<long long>(bytes.size())) + " bytes)";
}

} // namespace

StringTemplate<char> escapedWholeBytes(std::string_view bytes)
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

StringTemplate<char> escapedBytes(std::string_view bytes)
{
    return escapedWholeBytes(bytes.substr(0, shownNameBytes)) + cutOff(bytes);
}

StringTemplate<char> quotedBytes(std::string_view bytes)
{
    return '"' + escapedWholeBytes(bytes.substr(0, shownNameBytes)) + '"' + cutOff(bytes);
}
