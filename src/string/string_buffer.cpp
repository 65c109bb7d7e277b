// StringBuffer: the block doubles when a reservation does not fit, so appending costs amortised constant
// time per character.
#include "string/string_buffer.h"

#include "string/number_text.h"

#include <cstdint>
#include <cstring>

// Collects characters in one owned block and turns them into a single string at the end. Every
// append first goes through reserve, which keeps the free count and replaces the block when
// needed, then writes at cursor and advances it. A refused reservation leaves the text as it was
// and sets a flag that nothing here clears, though a later, smaller append may still fit.
StringBuffer::StringBuffer(unsigned capacity)
    : begin(capacity != 0 ? new char[capacity] : nullptr), cursor(begin), blockCapacity(capacity),
      freeCharacters(capacity)
{
}

StringBuffer::StringBuffer(const char* text)
{
    const unsigned length = text != nullptr ? static_cast<unsigned>(std::strlen(text)) : 0;
    blockCapacity = length + 100;
    begin = new char[blockCapacity];
    if (length != 0)
        std::memcpy(begin, text, length);
    cursor = begin + length;
    freeCharacters = 100;
}

StringBuffer::~StringBuffer()
{
    delete[] begin;
}

bool StringBuffer::reserve(unsigned count)
{
    if (count < freeCharacters) {
        freeCharacters -= count;
        return true;
    }
    if (!growable) {
        overflow = true;
        return false;
    }
    // The sizes are 64-bit because doubling a block of 2147483648 would wrap to 0 in 32 bits.
    const std::uint64_t written = length();
    const std::uint64_t needed = written + count;
    std::uint64_t newCapacity = blockCapacity != 0 ? std::uint64_t(blockCapacity) * 2 : 256;
    while (newCapacity < needed)
        newCapacity *= 2;
    if (newCapacity > UINT32_MAX) {
        overflow = true;
        return false;
    }
    char* block = new char[newCapacity];
    if (written != 0)
        std::memcpy(block, begin, written);
    delete[] begin;
    begin = block;
    cursor = block + written;
    blockCapacity = static_cast<unsigned>(newCapacity);
    // With 1000 of 1024 characters written, reserving 24 more gives a block of 2048 with 1024
    // free.
    freeCharacters = static_cast<unsigned>(newCapacity - needed);
    return true;
}

void StringBuffer::appendCharacters(const char* characters, unsigned count)
{
    // A growing reserve frees the old block, so characters must not point into this buffer.
    if (!reserve(count))
        return;
    if (count != 0)
        std::memcpy(cursor, characters, count);
    cursor += count;
}

void StringBuffer::append(const StringTemplate<char>& text)
{
    appendCharacters(text.c_str(), text.length());
}

void StringBuffer::append(const char* text)
{
    if (text != nullptr)
        appendCharacters(text, static_cast<unsigned>(std::strlen(text)));
}

void StringBuffer::newLine()
{
    appendCharacters("\n", 1);
}

void StringBuffer::indent(unsigned count)
{
    if (count == 0 || !reserve(count))
        return;
    std::memset(cursor, '\t', count);
    cursor += count;
}

void StringBuffer::appendNumber(unsigned value)
{
    char digits[24];
    char* end = digits + sizeof digits;
    const char* first = NumberText::writeDecimal(end, static_cast<unsigned long long>(value));
    appendCharacters(first, static_cast<unsigned>(end - first));
}

StringTemplate<char> StringBuffer::toString() const
{
    // With nothing written the string constructor returns before it reads begin, which may be
    // null.
    return StringTemplate<char>(length(), begin);
}
