// Packed 64-bit names: conversions between strings and eight blank-padded bytes, and the unique-name
// increment.
#include "string/name64.h"

#include <cstring>

namespace {

// Blanks fill all eight bytes first, so a short name needs no separate padding and characters past
// the eighth are dropped. With a count of 0 the pointer is never touched, which lets charsToName64
// pass on a null text.
std::int64_t packCharacters(const char* characters, unsigned count)
{
    char bytes[8];
    std::memset(bytes, ' ', sizeof bytes);
    if (count != 0)
        std::memcpy(bytes, characters, count < 8 ? count : 8);
    std::int64_t name;
    std::memcpy(&name, bytes, sizeof name);
    return name;
}

bool isDigit(char character)
{
    return character >= '0' && character <= '9';
}

} // namespace

StringTemplate<char> name64ToString(std::int64_t name)
{
    char bytes[8];
    std::memcpy(bytes, &name, sizeof bytes);
    unsigned length = 0;
    while (length < 8 && bytes[length] != '\0')
        ++length;
    while (length > 1 && bytes[length - 1] == ' ')
        --length;
    return StringTemplate<char>(length, bytes);
}

std::int64_t stringToName64(const StringTemplate<char>& string)
{
    return packCharacters(string.c_str(), string.length());
}

std::int64_t charsToName64(const char* text)
{
    // The bound is tested before the character, so a text of eight or more characters needs no NUL
    // among its first eight.
    unsigned length = 0;
    if (text != nullptr)
        while (length < 8 && text[length] != '\0')
            ++length;
    return packCharacters(text, length);
}

void incrementName64(char (&c)[8])
{
    int end = 7;
    while (end > 0 && c[end] == ' ')
        --end;
    if (!isDigit(c[end])) {
        c[end == 7 ? 7 : end + 1] = '0';
        return;
    }
    // The number spans start to end; 'tex19' has start 3 and end 4.
    int start = end;
    while (start > 0 && isDigit(c[start - 1]))
        --start;
    // The carry runs leftwards: in 'tex19' the '9' becomes '0', then the '1' becomes '2', giving
    // 'tex20'.
    for (int at = end; at >= start; --at) {
        if (c[at] != '9') {
            ++c[at];
            return;
        }
        c[at] = '0';
    }
    // Every digit was a '9' and is now a '0': the number gains a digit where there is room.
    if (end < 7) {
        // 'tex9' is 'tex0' by now, with start and end both 3; writing '1' at 3 and '0' at 4 gives
        // 'tex10'.
        c[start] = '1';
        for (int at = start + 1; at <= end + 1; ++at)
            c[at] = '0';
    } else if (start > 0) {
        c[start - 1] = '1';
    }
}

void incrementName64(std::int64_t& name)
{
    char characters[8];
    std::memcpy(characters, &name, sizeof characters);
    incrementName64(characters);
    std::memcpy(&name, characters, sizeof characters);
}
