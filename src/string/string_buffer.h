// StringBuffer: a growable character block for building long texts from many small appends (XML
// documents, shader texts) without creating a string per append; the result becomes one string at the end.
#pragma once

#include "string/str_class.h"

class StringBuffer
{
public:
    // Every buffer of the system starts with this capacity.
    static constexpr unsigned defaultCapacity = 1024;

    explicit StringBuffer(unsigned capacity = defaultCapacity);
    // A block of the text's length + 100 characters holding the text; a null text counts as empty.
    explicit StringBuffer(const char* text);
    StringBuffer(const StringBuffer&) = delete;
    StringBuffer& operator=(const StringBuffer&) = delete;
    virtual ~StringBuffer();

    // Makes room for count more characters. A reservation that would fill the block exactly grows it as
    // well (intended), so the block never fills to its last character. False, with the overflow flag
    // set, when the buffer may not grow or the block would outgrow 32 bits.
    bool reserve(unsigned count);

    // Nothing is written when the reservation fails.
    void append(const StringTemplate<char>& text);
    void append(const char* text);
    void newLine();
    // count TAB characters.
    void indent(unsigned count);
    // The decimal text of the value.
    void appendNumber(unsigned value);

    StringTemplate<char> toString() const;

    unsigned length() const { return static_cast<unsigned>(cursor - begin); }
    unsigned capacity() const { return blockCapacity; }
    unsigned remaining() const { return freeCharacters; }
    bool overflowed() const { return overflow; }
    // A fixed buffer fails every reservation beyond its block.
    void setGrowable(bool value) { growable = value; }

private:
    void appendCharacters(const char* characters, unsigned count);

    char* begin = nullptr;
    char* cursor = nullptr;
    unsigned blockCapacity = 0;
    // The free characters as counted by reserve: the block's size less what was written and reserved.
    unsigned freeCharacters = 0;
    bool overflow = false;
    bool growable = true;
};
