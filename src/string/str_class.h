// The one string type of the system: an owned, NUL-terminated buffer of single-byte characters with
// an explicit 32-bit length. Every empty string shares one static buffer and a short text lives inside
// the object, so neither allocates; a longer text has a block that appends grow geometrically.
#pragma once

#include "interface/serializable.h"
#include "interface/string_interface.h"

#include <concepts>
#include <cstring>
#include <string_view>

template <>
class StringTemplate<char> final : public SerializableObject, public IHashable, public IString<char>
{
public:
    // ---- construction -----------------------------------------------------------------------------
    constexpr StringTemplate() noexcept
        : field(const_cast<char*>(emptyBuffer)), fieldLength(0), fieldCapacity(0)
    {
    }
    // A null text gives the empty string.
    StringTemplate(const char* text)
        : StringTemplate(text ? static_cast<unsigned>(std::strlen(text)) : 0, text)
    {
    }
    StringTemplate(const StringTemplate& other) : StringTemplate()
    {
        fieldLength = other.fieldLength;
        if (other.field == other.local) {
            std::memcpy(local, other.local, sizeof local);
            field = local;
        } else if (fieldLength > 0) {
            fieldLength = 0;
            initialise(other.fieldLength);
            std::memcpy(field, other.field, fieldLength);
        }
    }
    StringTemplate(StringTemplate&& other) noexcept : StringTemplate() { take(other); }
    // The first length characters of the array, NULs included.
    StringTemplate(unsigned length, const char* characters) : StringTemplate()
    {
        if (length == 0)
            return;
        initialise(length);
        copyCharacters(field, characters, length);
    }
    explicit StringTemplate(char character);
    // A string of length characters of unspecified content, for builders that fill data() themselves.
    static StringTemplate ofLength(unsigned length);

    // Number texts (defined with the number-text routines in number_text.cpp).
    explicit StringTemplate(float value);
    explicit StringTemplate(double value);
    explicit StringTemplate(unsigned value);
    explicit StringTemplate(int value);
    explicit StringTemplate(long value);
    explicit StringTemplate(long long value);
    explicit StringTemplate(unsigned short value);
    // The whole address in upper-case hexadecimal, at least eight digits.
    explicit StringTemplate(const void* pointer);
    // The texts of the count values joined with ", ".
    StringTemplate(const float* values, unsigned count);
    StringTemplate(const double* values, unsigned count);

    ~StringTemplate() override
    {
        if (onHeap())
            delete[] field;
    }

    // ---- access -----------------------------------------------------------------------------------
    unsigned length() const { return fieldLength; }
    bool isEmpty() const { return fieldLength == 0; }
    const char* c_str() const override { return field; }
    // Writable characters; an empty string has none to write.
    char* data() { return field; }
    const char* data() const { return field; }
    char& operator[](unsigned index) { return field[index]; }
    char operator[](unsigned index) const { return field[index]; }
    // The whole text, NULs included, for callers below the string layer that take plain text.
    operator std::string_view() const noexcept { return {field, fieldLength}; }
    unsigned hash() const override;

    // ---- assignment and length changes ------------------------------------------------------------
    // The text may lie inside this string's own text.
    StringTemplate& operator=(const char* text);
    StringTemplate& operator=(const StringTemplate& other);
    StringTemplate& operator=(StringTemplate&& other) noexcept
    {
        adopt(other);
        return *this;
    }
    // The decimal text of the value.
    StringTemplate& operator=(long long value);
    // A character or a floating-point value would silently become a decimal integer text here.
    template <typename T>
    requires(std::same_as<T, char> || std::floating_point<T>) StringTemplate& operator=(T) = delete;

    // The count characters at characters, which may lie inside this string's own text.
    void assignRange(const char* characters, unsigned count);
    // A fixed-size character field: trailing NULs are dropped, and everything after an embedded NUL
    // becomes NUL while still counted in the length (intended: such fields are NUL-padded names).
    void assignChars(const char* characters, unsigned count);
    // Takes over the other string's text (its block, when it has one); the other string becomes empty.
    void adopt(StringTemplate& other) noexcept;
    // Exchanges the texts of the two strings.
    void swap(StringTemplate& other) noexcept
    {
        StringTemplate held;
        held.take(other);
        other.take(*this);
        take(held);
    }
    // Keeps the first min(length, this length) characters; a longer string's new characters are NUL.
    void setLength(unsigned length);
    // Like setLength, but the characters are left unspecified.
    void setLengthDiscard(unsigned length);
    // Removes count characters from the end.
    void truncate(unsigned count);

    void setUnsigned(unsigned value);
    void setInt64(long long value);
    void setFloat(float value);
    void setDouble(double value);

    // ---- editing (the argument may be this string itself) -----------------------------------------
    // The count characters at characters, NULs included; they may lie inside this string's own text.
    void appendRange(const char* characters, unsigned count);
    void append(const StringTemplate& other);
    // A null or empty text does nothing.
    void append(const char* text);
    void append(char character);
    StringTemplate& operator+=(const StringTemplate& other)
    {
        append(other);
        return *this;
    }
    StringTemplate& operator+=(const char* text)
    {
        append(text);
        return *this;
    }
    StringTemplate& operator+=(char character)
    {
        append(character);
        return *this;
    }
    // The position is clamped to length - 1, so nothing is ever inserted after the last character
    // (intended: callers rely on this clamp).
    void insert(unsigned position, char character);
    void insert(unsigned position, const StringTemplate& other);
    // An offset at or after the end does nothing; the count is clamped to the end.
    void erase(unsigned offset, unsigned count);
    // The position is clamped to length - 1 and the count to the end; an empty replacement erases.
    void replace(unsigned position, unsigned count, const StringTemplate& replacement);

    // ---- derived strings --------------------------------------------------------------------------
    StringTemplate subString(unsigned position, unsigned count = 0xFFFFFFFFu) const;
    // Only blank, TAB, CR and LF count as whitespace.
    StringTemplate trimmed() const;
    StringTemplate trimmedLeft() const;
    StringTemplate trimmedRight() const;
    void trimThis();
    // Only A to Z change.
    StringTemplate toLowerCase() const;

    // ---- tests ------------------------------------------------------------------------------------
    // The 1-based position of the first occurrence, 0 when there is none.
    unsigned indexOf(char character) const;
    bool beginsWith(const char* text) const;
    bool beginsWith(const StringTemplate& text) const;
    bool endsWith(const char* text) const;
    bool endsWith(const StringTemplate& text) const;
    // Compares as NUL-terminated texts, case-sensitive.
    bool equals(const char* text) const;
    bool equals(const StringTemplate& other) const
    {
        // Equal runs are equal texts; texts that differ only past a NUL are equal too.
        if (fieldLength == other.fieldLength && std::memcmp(field, other.field, fieldLength) == 0)
            return true;
        return std::strcmp(field, other.field) == 0;
    }
    bool operator==(const char* text) const { return equals(text); }
    bool operator==(const StringTemplate& other) const { return equals(other); }

    // ---- serialization ----------------------------------------------------------------------------
    unsigned serialSize(bool withCount) const override;
    bool serialize(IWriteStream& stream, bool withCount) const override;
    bool deserialize(IReadStream& stream, unsigned size) override;

    // ---- number texts -----------------------------------------------------------------------------
    // Write the text of value backwards so that it ends just before end and never starts below first
    // (the four-character texts "+INF", "-INF" and "NaN" excepted); return its first character.
    static char* floatToStr(char* end, float value, char* first);
    static char* floatToStr(char* end, double value, char* first);

    friend StringTemplate operator+(const StringTemplate& left, const StringTemplate& right);
    friend StringTemplate operator+(const StringTemplate& left, const char* right);
    friend StringTemplate operator+(const char* left, const StringTemplate& right);
    friend StringTemplate operator+(const StringTemplate& left, char right);
    friend StringTemplate operator+(char left, const StringTemplate& right);

private:
    // The shared buffer of every empty string: constant-initialised, never freed, never written.
    static constexpr char emptyBuffer[1] = {};
    // The characters a text held inside the object may have, its NUL not counted.
    static constexpr unsigned localCapacity = 19;

    // The concatenation of two character runs.
    StringTemplate(const char* left, unsigned leftLength, const char* right, unsigned rightLength);

    bool onHeap() const noexcept { return field != local && field != emptyBuffer; }
    // The characters the current storage holds without a new block, its NUL not counted.
    unsigned capacity() const noexcept { return field == local ? localCapacity : fieldCapacity; }
    // Storage for length characters and the NUL on a string that has none (it is empty).
    void initialise(unsigned length)
    {
        if (length == 0)
            return;
        if (length <= localCapacity) {
            field = local;
        } else {
            field = new char[static_cast<std::size_t>(length) + 1];
            fieldCapacity = length;
        }
        field[length] = '\0';
        fieldLength = length;
    }
    // memcpy, with the short runs of tokens and names copied by two overlapping moves of a fixed size,
    // without a call.
    static void copyCharacters(char* target, const char* source, unsigned length)
    {
        if (length >= 16 && length <= 32)
            copyOverlapping<16>(target, source, length);
        else if (length >= 8 && length < 16)
            copyOverlapping<8>(target, source, length);
        else if (length >= 4 && length < 8)
            copyOverlapping<4>(target, source, length);
        else
            std::memcpy(target, source, length);
    }
    // The first and the last size characters of a run of size to 2 x size.
    template <unsigned size> static void copyOverlapping(char* target, const char* source, unsigned length)
    {
        char head[size];
        char tail[size];
        std::memcpy(head, source, size);
        std::memcpy(tail, source + length - size, size);
        std::memcpy(target, head, size);
        std::memcpy(target + length - size, tail, size);
    }
    // Moves the other string's text here and leaves it empty; this string must hold no block.
    void take(StringTemplate& other) noexcept
    {
        fieldLength = other.fieldLength;
        if (other.field == other.local) {
            std::memcpy(local, other.local, sizeof local);
            field = local;
        } else {
            field = other.field;
            fieldCapacity = other.fieldCapacity;
        }
        other.field = const_cast<char*>(emptyBuffer);
        other.fieldLength = 0;
        other.fieldCapacity = 0;
    }
    // Frees the block, if any, and leaves the string empty.
    void clearStorage() noexcept;
    // Replaces the storage by one of capacity characters (at least length) holding the given runs one
    // after the other, followed by the NUL at length; the runs may lie inside the current text.
    void rebuild(unsigned length, unsigned capacity, const char* first, unsigned firstLength,
                 const char* second = nullptr, unsigned secondLength = 0, const char* third = nullptr,
                 unsigned thirdLength = 0);

    // Points at emptyBuffer (length 0), at local, or at a block of fieldCapacity + 1 bytes.
    char* field;
    unsigned fieldLength;
    union {
        // Valid while field points at a block; 0 for the empty string.
        unsigned fieldCapacity;
        char local[localCapacity + 1];
    };
};

// The process-wide string that operations hand out, reset to "", when they have no string to return.
// It is constant-initialised, so it may be used during the static initialisation of other files.
extern StringTemplate<char> emptyString;

// The characters between the first begin marker in text and the first end marker after it; empty when
// either marker is missing.
StringTemplate<char> extractBetween(const char* text, const char* beginMarker, const char* endMarker);
