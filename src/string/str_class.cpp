// The string type's text operations. A text that fits the object stays inside it; a longer one gets a
// block of its exact size when made and twice the room when an append outgrows it. An edit that needs
// new storage builds the new text there before the old storage is released, so a string may be edited
// with itself.
#include "string/str_class.h"

#include "container/str_hash.h"
#include "interface/read_stream.h"

#include <cstring>
#include <new>

// Initialised at compile time, so constructors of static objects in other source files can use it
// whatever order they run in.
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
    // Compared by subtraction because the sum itself could wrap. The largest length is 0xFFFFFFFE,
    // so first must not exceed it.
    if (second > 0xFFFFFFFEu - first)
        throw std::bad_alloc();
    return first + second;
}

// The room an append that outgrows capacity asks for: twice the old, at least what is needed, never
// beyond the largest length.
unsigned grownCapacity(unsigned capacity, unsigned needed)
{
    // The limit is checked before doubling, so the product cannot wrap. A capacity of 100 with 101
    // needed gives 200; with 500 needed it gives 500.
    const unsigned doubled = capacity > 0x7FFFFFFEu ? 0xFFFFFFFEu : 2 * capacity;
    return doubled > needed ? doubled : needed;
}

} // namespace

// ---- storage --------------------------------------------------------------------------------------

void StringTemplate<char>::clearStorage() noexcept
{
    if (onHeap())
        delete[] field;
    // The const_cast only makes the types agree: the empty buffer is shared and must not be
    // written, so a string has to get storage of its own before characters go into it.
    field = const_cast<char*>(emptyBuffer);
    fieldLength = 0;
    fieldCapacity = 0;
}

// Makes the text from up to three runs, which may point into this string's own characters, because
// the old block is released only after they are copied. If the allocation throws, the string is
// unchanged. The runs may add up to less than length, as when setLength grows a text; the bytes
// between are then left unset for the caller to fill. On the heap, capacity must be at least
// length.
void StringTemplate<char>::rebuild(unsigned length, unsigned capacity, const char* first,
                                   unsigned firstLength, const char* second, unsigned secondLength,
                                   const char* third, unsigned thirdLength)
{
    if (length == 0) {
        clearStorage();
        return;
    }
    // A short text is staged first: its runs may lie in the very bytes it goes to.
    char staging[localCapacity + 1];
    char* target = staging;
    // The length alone decides between the object and the heap; capacity counts only for a heap
    // block, which has one byte more for the NUL.
    if (length > localCapacity)
        target = new char[static_cast<std::size_t>(capacity) + 1];
    // The length tests keep memcpy from being given a null pointer, which setLengthDiscard passes
    // with a length of 0.
    if (firstLength > 0)
        std::memcpy(target, first, firstLength);
    if (secondLength > 0)
        std::memcpy(target + firstLength, second, secondLength);
    if (thirdLength > 0)
        std::memcpy(target + firstLength + secondLength, third, thirdLength);
    target[length] = '\0';
    if (onHeap())
        delete[] field;
    if (target == staging) {
        // The copy of length + 1 bytes takes the NUL along.
        std::memcpy(local, staging, length + 1);
        field = local;
    } else {
        field = target;
        fieldCapacity = capacity;
    }
    fieldLength = length;
}

// ---- construction ---------------------------------------------------------------------------------

StringTemplate<char>::StringTemplate(char character) : StringTemplate(1, &character) {}

StringTemplate<char> StringTemplate<char>::ofLength(unsigned length)
{
    StringTemplate result;
    result.initialise(length);
    return result;
}

// Delegating to the default constructor makes the object complete before the body runs, so its
// destructor is called if a later step throws.
StringTemplate<char>::StringTemplate(const char* left, unsigned leftLength, const char* right,
                                     unsigned rightLength)
    : StringTemplate()
{
    initialise(joinedLength(leftLength, rightLength));
    if (leftLength > 0)
        copyCharacters(field, left, leftLength);
    if (rightLength > 0)
        copyCharacters(field + leftLength, right, rightLength);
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

// ---- assignment and length changes ----------------------------------------------------------------

StringTemplate<char>& StringTemplate<char>::operator=(const char* text)
{
    // Assigning a string's own c_str() must change nothing; measuring it with strlen would cut a
    // text that holds a NUL. A pointer further into the own text goes through assignRange, which
    // copes with the overlap.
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
    // Assigning nothing gives the storage back, while a shorter text that is not empty keeps the
    // block and its capacity.
    if (count == 0) {
        clearStorage();
        return;
    }
    // Text that fits stays where it is; the range may overlap it.
    if (count <= capacity()) {
        std::memmove(field, characters, count);
        field[count] = '\0';
        fieldLength = count;
        return;
    }
    rebuild(count, count, characters, count);
}

// Takes characters from a fixed-size field: trailing NULs are dropped, and everything from the
// first inner NUL on becomes NUL while the length stays. The seven bytes 'ab', NUL, 'cd', NUL, NUL
// give a count of 5, of which 2 are copied, and setLength adds three NULs.
void StringTemplate<char>::assignChars(const char* characters, unsigned count)
{
    while (count > 0 && characters[count - 1] == '\0')
        --count;
    if (count == 0) {
        clearStorage();
        return;
    }
    const void* firstNul = std::memchr(characters, '\0', count);
    const unsigned copied =
        firstNul ? static_cast<unsigned>(static_cast<const char*>(firstNul) - characters) : count;
    assignRange(characters, copied);
    setLength(count);
}

void StringTemplate<char>::adopt(StringTemplate& other) noexcept
{
    // Without this test clearStorage would release the very text that is to be taken over.
    if (&other == this)
        return;
    clearStorage();
    take(other);
}

// Keeps the characters up to the new length and fills any growth with NULs. A length of 0 releases
// the storage.
void StringTemplate<char>::setLength(unsigned length)
{
    if (length == fieldLength)
        return;
    // Saved first because rebuild and setLengthDiscard both overwrite fieldLength, and the fill
    // below starts at the old end.
    const unsigned kept = fieldLength;
    if (length > capacity())
        rebuild(length, length, field, kept);
    // After a rebuild the length already matches and this returns at once; otherwise it sets the
    // NUL and the length within the present storage.
    setLengthDiscard(length);
    if (length > kept)
        std::memset(field + kept, 0, length - kept);
}

// Changes the length without caring for the contents: when the storage must grow, the old
// characters are lost and the new ones are unset, so the caller has to write all of them. Within
// the capacity the bytes stay as they were.
void StringTemplate<char>::setLengthDiscard(unsigned length)
{
    if (length == fieldLength)
        return;
    if (length == 0) {
        clearStorage();
        return;
    }
    if (length > capacity())
        rebuild(length, length, nullptr, 0);
    field[length] = '\0';
    fieldLength = length;
}

// The count is the number of characters to remove from the end, not the length to keep: 'abcdef'
// with 2 becomes 'abcd'. A count of the whole length or more empties the string.
void StringTemplate<char>::truncate(unsigned count)
{
    setLength(count >= fieldLength ? 0 : fieldLength - count);
}

// ---- editing --------------------------------------------------------------------------------------

void StringTemplate<char>::appendRange(const char* characters, unsigned count)
{
    if (count == 0)
        return;
    // Throws before anything is changed, so a string too long to extend keeps its text.
    const unsigned length = joinedLength(fieldLength, count);
    if (length > capacity()) {
        // Both runs are copied before the old block goes, so a string can be appended to itself
        // even when it has to grow.
        rebuild(length, grownCapacity(capacity(), length), field, fieldLength, characters, count);
        return;
    }
    // The characters end at or before the current end, so they never overlap where they go.
    copyCharacters(field + fieldLength, characters, count);
    field[length] = '\0';
    fieldLength = length;
}

void StringTemplate<char>::append(const StringTemplate& other)
{
    appendRange(other.field, other.fieldLength);
}

void StringTemplate<char>::append(const char* text)
{
    appendRange(text, textLength(text));
}

void StringTemplate<char>::append(char character)
{
    appendRange(&character, 1);
}

void StringTemplate<char>::insert(unsigned position, char character)
{
    // An empty string is handled first, as fieldLength - 1 would wrap to the largest unsigned
    // value below.
    if (fieldLength == 0) {
        rebuild(1, 1, &character, 1);
        return;
    }
    // A position past the last character is moved onto it, so the character lands in front of the
    // last one: 'abc' with position 9 and 'x' becomes 'abxc'. Text is added at the end with
    // append.
    if (position > fieldLength - 1)
        position = fieldLength - 1;
    const unsigned length = joinedLength(fieldLength, 1);
    rebuild(length, length, field, position, &character, 1, field + position, fieldLength - position);
}

void StringTemplate<char>::insert(unsigned position, const StringTemplate& other)
{
    if (other.fieldLength == 0)
        return;
    if (fieldLength == 0) {
        assignRange(other.field, other.fieldLength);
        return;
    }
    // The same limit as for a single character: the last position is in front of the last
    // character.
    if (position > fieldLength - 1)
        position = fieldLength - 1;
    const unsigned length = joinedLength(fieldLength, other.fieldLength);
    // The inserted text may be this string itself, as rebuild reads all three runs before it
    // releases the old block.
    rebuild(length, length, field, position, other.field, other.fieldLength, field + position,
            fieldLength - position);
}

void StringTemplate<char>::erase(unsigned offset, unsigned count)
{
    if (offset >= fieldLength)
        return;
    // Limited by subtraction, since offset + count could wrap for a large count that means "to the
    // end".
    if (count > fieldLength - offset)
        count = fieldLength - offset;
    if (count == 0)
        return;
    if (count == fieldLength) {
        clearStorage();
        return;
    }
    // The suffix and the NUL move down in place.
    const unsigned end = offset + count;
    // Erasing 2 at offset 1 from 'abcdef' has end 3 and moves four bytes, 'def' and the NUL,
    // giving 'adef'. The capacity is kept.
    std::memmove(field + offset, field + end, fieldLength - end + 1);
    fieldLength -= count;
}

// Exchanges count characters at position for the replacement, which may be this string itself. The
// two cases treat a position past the end differently: an empty replacement goes to erase, which
// then does nothing, while any other is moved onto the last character, so 'abc' with position 9,
// count 1 and 'xy' becomes 'abxy'.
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
    // The replaced characters are taken off before the sum is checked, so only the final length
    // has to fit. Replacing 2 at position 1 of 'abcdef' by 'XYZ' gives 4 + 3 = 7 for 'aXYZdef'.
    const unsigned length = joinedLength(fieldLength - count, replacement.fieldLength);
    rebuild(length, length, field, position, replacement.field, replacement.fieldLength, field + end,
            fieldLength - end);
}

// ---- derived strings ------------------------------------------------------------------------------

StringTemplate<char> StringTemplate<char>::subString(unsigned position, unsigned count) const
{
    // A position at or past the end gives the empty string, and this test also keeps the
    // subtraction below from wrapping.
    if (position >= fieldLength)
        return StringTemplate();
    if (count > fieldLength - position)
        count = fieldLength - position;
    return StringTemplate(count, field + position);
}

StringTemplate<char> StringTemplate<char>::trimmed() const
{
    const char* begin = field;
    // Needs no length check: the closing NUL is not whitespace and ends the loop.
    while (isWhitespace(*begin))
        ++begin;
    // The scan stops at the first NUL, so a text that ends there is all whitespace (intended).
    if (*begin == '\0')
        return StringTemplate();
    const char* end = field + fieldLength;
    // Needs no lower bound either, because begin stands on a character that is not whitespace and
    // the loop stops there at the latest.
    while (isWhitespace(end[-1]))
        --end;
    return StringTemplate(static_cast<unsigned>(end - begin), begin);
}

// Counts by length, unlike trimmed, so a NUL inside the text is an ordinary character that ends
// the blanks and is kept.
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
    // A text with nothing to trim returns here without a copy being made. The empty test comes
    // first because fieldLength - 1 would wrap.
    if (fieldLength == 0 || (!isWhitespace(field[0]) && !isWhitespace(field[fieldLength - 1])))
        return;
    StringTemplate result = trimmed();
    adopt(result);
}

// Changes only the ASCII letters A to Z, whatever the locale; bytes above 127 stay as they are.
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
    // The result is the position counted from 1, with 0 for absent: 'b' in 'abc' gives 2. Callers
    // must subtract 1 before using it as an index. The search covers fieldLength bytes, so it
    // passes inner NULs and does not find the closing one.
    const void* found = std::memchr(field, character, fieldLength);
    return found ? static_cast<unsigned>(static_cast<const char*>(found) - field) + 1 : 0;
}

bool StringTemplate<char>::beginsWith(const char* text) const
{
    const unsigned length = textLength(text);
    // The length test comes first and keeps memcmp inside this text. A null or empty text is a
    // prefix of every string.
    return length <= fieldLength && std::memcmp(field, orEmpty(text), length) == 0;
}

bool StringTemplate<char>::beginsWith(const StringTemplate& text) const
{
    return text.fieldLength <= fieldLength && std::memcmp(field, text.field, text.fieldLength) == 0;
}

bool StringTemplate<char>::endsWith(const char* text) const
{
    const unsigned length = textLength(text);
    // The subtraction is reached only when length is at most fieldLength, so it cannot wrap.
    return length <= fieldLength && std::memcmp(field + fieldLength - length, orEmpty(text), length) == 0;
}

bool StringTemplate<char>::endsWith(const StringTemplate& text) const
{
    return text.fieldLength <= fieldLength &&
           std::memcmp(field + fieldLength - text.fieldLength, text.field, text.fieldLength) == 0;
}

bool StringTemplate<char>::equals(const char* text) const
{
    // strcmp stops at the first NUL, so characters behind an inner NUL do not count: a string of
    // 'a', NUL, 'b' equals "a".
    return std::strcmp(field, orEmpty(text)) == 0;
}

// ---- serialization --------------------------------------------------------------------------------

unsigned StringTemplate<char>::serialSize(bool withCount) const
{
    // Has to agree with what serialize writes: the characters without their NUL, and the count in
    // front when it is asked for.
    return fieldLength + (withCount ? serialSizePrefix(fieldLength) : 0);
}

bool StringTemplate<char>::serialize(IWriteStream& stream, bool withCount) const
{
    if (withCount && !stream.writeSize(fieldLength))
        return false;
    return stream.write(field, fieldLength);
}

// Reads size bytes, or first the count itself when size is serialSizeFromPrefix. When a read of
// the characters fails, the string is left with the length reached so far and incomplete contents,
// so the caller must not use the text after false.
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
        // For a size of 200000 the length goes 65536, 131072, 200000. Doubling is chosen only
        // while more than received bytes are still to come, so 2 * received stays below size and
        // cannot wrap. setLength keeps the bytes already read.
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
    // The end marker is searched behind the begin marker, so both may be the same text, such as a
    // quote. A missing marker gives the empty string, just as two adjacent markers do, so callers
    // cannot tell these cases apart.
    begin += std::strlen(beginMarker);
    const char* end = std::strstr(begin, endMarker);
    if (!end)
        return StringTemplate<char>();
    return StringTemplate<char>(static_cast<unsigned>(end - begin), begin);
}
