// The string type's text operations. Every buffer holds exactly length + 1 bytes; an edit builds its
// new text in a new buffer before the old one is freed, so a string may be edited with itself.
#include "string/str_class.h"

#include "container/str_hash.h"
#include "interface/read_stream.h"

#include <cstring>
#include <new>

constinit StringTemplate<char> emptyString;

namespace {

bool isWhitespace(char character)
{
    return character == ' ' || character == '\t' || character == '\r' || character == '\n';
}

unsigned textLength(const char* text)
{
    return text ? static_cast<unsigned>(std::strlen(text)) : 0;
}

// A null text pointer stands for the empty text.
const char* orEmpty(const char* text)
{
    return text ? text : "";
}

// The length of two runs joined; a sum that does not fit the 32-bit length fails like an allocation.
unsigned joinedLength(unsigned first, unsigned second)
{
    if (second > 0xFFFFFFFEu - first)
        throw std::bad_alloc();
    return first + second;
}

// A buffer for length characters and the NUL; the empty length gets no buffer of its own.
char* allocateBuffer(unsigned length)
{
    char* buffer = new char[static_cast<std::size_t>(length) + 1];
    buffer[length] = '\0';
    return buffer;
}

} // namespace

// ---- construction ---------------------------------------------------------------------------------

StringTemplate<char>::StringTemplate(const char* text) : StringTemplate(textLength(text), text) {}

StringTemplate<char>::StringTemplate(const StringTemplate& other)
    : StringTemplate(other.fieldLength, other.field)
{
}

StringTemplate<char>::StringTemplate(unsigned length, const char* characters) : StringTemplate()
{
    if (length == 0)
        return;
    field = allocateBuffer(length);
    fieldLength = length;
    std::memcpy(field, characters, length);
}

StringTemplate<char>::StringTemplate(char character) : StringTemplate(1, &character) {}

StringTemplate<char> StringTemplate<char>::ofLength(unsigned length)
{
    if (length == 0)
        return StringTemplate();
    return StringTemplate(Adopted{}, allocateBuffer(length), length);
}

StringTemplate<char>::StringTemplate(const char* left, unsigned leftLength, const char* right,
                                     unsigned rightLength)
    : StringTemplate()
{
    const unsigned length = joinedLength(leftLength, rightLength);
    if (length == 0)
        return;
    field = allocateBuffer(length);
    fieldLength = length;
    std::memcpy(field, left, leftLength);
    std::memcpy(field + leftLength, right, rightLength);
}

StringTemplate<char> operator+(const StringTemplate<char>& left, const StringTemplate<char>& right)
{
    return StringTemplate<char>(left.field, left.fieldLength, right.field, right.fieldLength);
}

StringTemplate<char> operator+(const StringTemplate<char>& left, const char* right)
{
    return StringTemplate<char>(left.field, left.fieldLength, orEmpty(right), textLength(right));
}

StringTemplate<char> operator+(const char* left, const StringTemplate<char>& right)
{
    return StringTemplate<char>(orEmpty(left), textLength(left), right.field, right.fieldLength);
}

StringTemplate<char> operator+(const StringTemplate<char>& left, char right)
{
    return StringTemplate<char>(left.field, left.fieldLength, &right, 1);
}

StringTemplate<char> operator+(char left, const StringTemplate<char>& right)
{
    return StringTemplate<char>(&left, 1, right.field, right.fieldLength);
}

unsigned StringTemplate<char>::hash() const
{
    return StdHash::hash(fieldLength, field);
}

// ---- buffer management ----------------------------------------------------------------------------

void StringTemplate<char>::replaceBuffer(char* buffer, unsigned length) noexcept
{
    if (field != emptyBuffer)
        delete[] field;
    field = buffer;
    fieldLength = length;
}

void StringTemplate<char>::rebuild(unsigned length, const char* first, unsigned firstLength,
                                   const char* second, unsigned secondLength, const char* third,
                                   unsigned thirdLength)
{
    if (length == 0) {
        replaceBuffer(const_cast<char*>(emptyBuffer), 0);
        return;
    }
    char* buffer = allocateBuffer(length);
    std::memcpy(buffer, first, firstLength);
    std::memcpy(buffer + firstLength, second, secondLength);
    std::memcpy(buffer + firstLength + secondLength, third, thirdLength);
    replaceBuffer(buffer, length);
}

// ---- assignment and length changes ----------------------------------------------------------------

StringTemplate<char>& StringTemplate<char>::operator=(const char* text)
{
    if (text != field)
        assignRange(text, textLength(text));
    return *this;
}

StringTemplate<char>& StringTemplate<char>::operator=(const StringTemplate& other)
{
    if (&other != this)
        assignRange(other.field, other.fieldLength);
    return *this;
}

void StringTemplate<char>::assignRange(const char* characters, unsigned count)
{
    if (count == fieldLength) {
        // The same length: the range is either this text itself or lies outside it.
        if (count != 0 && characters != field)
            std::memcpy(field, characters, count);
        return;
    }
    rebuild(count, characters, count, emptyBuffer, 0, emptyBuffer, 0);
}

void StringTemplate<char>::assignChars(const char* characters, unsigned count)
{
    while (count > 0 && characters[count - 1] == '\0')
        --count;
    if (count == 0) {
        replaceBuffer(const_cast<char*>(emptyBuffer), 0);
        return;
    }
    const void* firstNul = std::memchr(characters, '\0', count);
    const unsigned copied =
        firstNul ? static_cast<unsigned>(static_cast<const char*>(firstNul) - characters) : count;
    char* buffer = allocateBuffer(count);
    std::memcpy(buffer, characters, copied);
    std::memset(buffer + copied, 0, count - copied);
    replaceBuffer(buffer, count);
}

void StringTemplate<char>::adopt(StringTemplate& other) noexcept
{
    if (&other == this)
        return;
    replaceBuffer(other.field, other.fieldLength);
    other.field = const_cast<char*>(emptyBuffer);
    other.fieldLength = 0;
}

void StringTemplate<char>::setLength(unsigned length)
{
    if (length == fieldLength)
        return;
    const unsigned kept = length < fieldLength ? length : fieldLength;
    if (length == 0) {
        replaceBuffer(const_cast<char*>(emptyBuffer), 0);
        return;
    }
    char* buffer = allocateBuffer(length);
    std::memcpy(buffer, field, kept);
    std::memset(buffer + kept, 0, length - kept);
    replaceBuffer(buffer, length);
}

void StringTemplate<char>::setLengthDiscard(unsigned length)
{
    if (length == fieldLength)
        return;
    replaceBuffer(length == 0 ? const_cast<char*>(emptyBuffer) : allocateBuffer(length), length);
}

void StringTemplate<char>::truncate(unsigned count)
{
    setLength(count >= fieldLength ? 0 : fieldLength - count);
}

// ---- editing --------------------------------------------------------------------------------------

void StringTemplate<char>::append(const StringTemplate& other)
{
    if (other.fieldLength == 0)
        return;
    rebuild(joinedLength(fieldLength, other.fieldLength), field, fieldLength, other.field, other.fieldLength,
            emptyBuffer, 0);
}

void StringTemplate<char>::append(const char* text)
{
    const unsigned length = textLength(text);
    if (length == 0)
        return;
    rebuild(joinedLength(fieldLength, length), field, fieldLength, text, length, emptyBuffer, 0);
}

void StringTemplate<char>::append(char character)
{
    rebuild(joinedLength(fieldLength, 1), field, fieldLength, &character, 1, emptyBuffer, 0);
}

void StringTemplate<char>::insert(unsigned position, char character)
{
    if (fieldLength == 0) {
        rebuild(1, &character, 1, emptyBuffer, 0, emptyBuffer, 0);
        return;
    }
    if (position > fieldLength - 1)
        position = fieldLength - 1;
    rebuild(joinedLength(fieldLength, 1), field, position, &character, 1, field + position,
            fieldLength - position);
}

void StringTemplate<char>::insert(unsigned position, const StringTemplate& other)
{
    if (other.fieldLength == 0)
        return;
    if (fieldLength == 0) {
        assignRange(other.field, other.fieldLength);
        return;
    }
    if (position > fieldLength - 1)
        position = fieldLength - 1;
    rebuild(joinedLength(fieldLength, other.fieldLength), field, position, other.field, other.fieldLength,
            field + position, fieldLength - position);
}

void StringTemplate<char>::erase(unsigned offset, unsigned count)
{
    if (offset >= fieldLength)
        return;
    if (count > fieldLength - offset)
        count = fieldLength - offset;
    if (count == 0)
        return;
    const unsigned end = offset + count;
    rebuild(fieldLength - count, field, offset, field + end, fieldLength - end, emptyBuffer, 0);
}

void StringTemplate<char>::replace(unsigned position, unsigned count, const StringTemplate& replacement)
{
    if (replacement.fieldLength == 0) {
        erase(position, count);
        return;
    }
    if (fieldLength == 0) {
        assignRange(replacement.field, replacement.fieldLength);
        return;
    }
    if (position > fieldLength - 1)
        position = fieldLength - 1;
    if (count > fieldLength - position)
        count = fieldLength - position;
    const unsigned end = position + count;
    rebuild(joinedLength(fieldLength - count, replacement.fieldLength), field, position, replacement.field,
            replacement.fieldLength, field + end, fieldLength - end);
}

// ---- derived strings ------------------------------------------------------------------------------

StringTemplate<char> StringTemplate<char>::subString(unsigned position, unsigned count) const
{
    if (position >= fieldLength)
        return StringTemplate();
    if (count > fieldLength - position)
        count = fieldLength - position;
    return StringTemplate(count, field + position);
}

StringTemplate<char> StringTemplate<char>::trimmed() const
{
    const char* begin = field;
    while (isWhitespace(*begin))
        ++begin;
    // The scan stops at the first NUL, so a text that ends there is all whitespace (intended).
    if (*begin == '\0')
        return StringTemplate();
    const char* end = field + fieldLength;
    while (isWhitespace(end[-1]))
        --end;
    return StringTemplate(static_cast<unsigned>(end - begin), begin);
}

StringTemplate<char> StringTemplate<char>::trimmedLeft() const
{
    unsigned begin = 0;
    while (begin < fieldLength && isWhitespace(field[begin]))
        ++begin;
    return StringTemplate(fieldLength - begin, field + begin);
}

StringTemplate<char> StringTemplate<char>::trimmedRight() const
{
    unsigned end = fieldLength;
    while (end > 0 && isWhitespace(field[end - 1]))
        --end;
    return StringTemplate(end, field);
}

void StringTemplate<char>::trimThis()
{
    if (fieldLength == 0 || (!isWhitespace(field[0]) && !isWhitespace(field[fieldLength - 1])))
        return;
    StringTemplate result = trimmed();
    adopt(result);
}

StringTemplate<char> StringTemplate<char>::toLowerCase() const
{
    StringTemplate result(*this);
    for (unsigned i = 0; i < result.fieldLength; ++i) {
        const char character = result.field[i];
        if (character >= 'A' && character <= 'Z')
            result.field[i] = static_cast<char>(character - 'A' + 'a');
    }
    return result;
}

// ---- tests ----------------------------------------------------------------------------------------

unsigned StringTemplate<char>::indexOf(char character) const
{
    const void* found = std::memchr(field, character, fieldLength);
    return found ? static_cast<unsigned>(static_cast<const char*>(found) - field) + 1 : 0;
}

bool StringTemplate<char>::beginsWith(const char* text) const
{
    const unsigned length = textLength(text);
    return length <= fieldLength && std::memcmp(field, orEmpty(text), length) == 0;
}

bool StringTemplate<char>::beginsWith(const StringTemplate& text) const
{
    return text.fieldLength <= fieldLength && std::memcmp(field, text.field, text.fieldLength) == 0;
}

bool StringTemplate<char>::endsWith(const char* text) const
{
    const unsigned length = textLength(text);
    return length <= fieldLength && std::memcmp(field + fieldLength - length, orEmpty(text), length) == 0;
}

bool StringTemplate<char>::endsWith(const StringTemplate& text) const
{
    return text.fieldLength <= fieldLength &&
           std::memcmp(field + fieldLength - text.fieldLength, text.field, text.fieldLength) == 0;
}

bool StringTemplate<char>::equals(const char* text) const
{
    return std::strcmp(field, orEmpty(text)) == 0;
}

bool StringTemplate<char>::equals(const StringTemplate& other) const
{
    return std::strcmp(field, other.field) == 0;
}

// ---- serialization --------------------------------------------------------------------------------

unsigned StringTemplate<char>::serialSize(bool withCount) const
{
    return fieldLength + (withCount ? serialSizePrefix(fieldLength) : 0);
}

bool StringTemplate<char>::serialize(IWriteStream& stream, bool withCount) const
{
    if (withCount && !stream.writeSize(fieldLength))
        return false;
    return stream.write(field, fieldLength);
}

bool StringTemplate<char>::deserialize(IReadStream& stream, unsigned size)
{
    if (size == serialSizeFromPrefix && !stream.readSize(size))
        return false;
    // A count from a damaged file may promise far more bytes than follow: the text grows as its bytes
    // arrive, doubling from the first block, so such a count fails before it costs its whole size.
    constexpr unsigned firstBlock = 0x10000;
    unsigned received = 0;
    // An empty text reads nothing, so the shared empty buffer is never written.
    setLength(size < firstBlock ? size : firstBlock);
    while (received < size) {
        if (fieldLength == received)
            setLength(size - received <= received ? size : 2 * received);
        if (!stream.read(field + received, fieldLength - received))
            return false;
        received = fieldLength;
    }
    return true;
}

// ---- free functions -------------------------------------------------------------------------------

StringTemplate<char> extractBetween(const char* text, const char* beginMarker, const char* endMarker)
{
    if (!text || !beginMarker || !endMarker)
        return StringTemplate<char>();
    const char* begin = std::strstr(text, beginMarker);
    if (!begin)
        return StringTemplate<char>();
    begin += std::strlen(beginMarker);
    const char* end = std::strstr(begin, endMarker);
    if (!end)
        return StringTemplate<char>();
    return StringTemplate<char>(static_cast<unsigned>(end - begin), begin);
}
