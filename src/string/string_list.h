// String lists and the line tokenizer: console lines, script statements, configuration lines and OBJ
// lines are all split into a StringList by one configurable tokenizer. Quoted tokens keep their quotes
// until dequote removes them, when a token is used as a value.
#pragma once

#include "container/array.h"
#include "container/buffer.h"
#include "container/hashtable.h"
#include "string/str_class.h"

// An ordered list of strings in insertion order.
class StringList
    : public Buffer<StringTemplate<char>, 0, Strategy::CommonStrategy<Strategy::SwapStrategyPlugin>>
{
public:
    static constexpr unsigned allElements = 0xFFFFFFFFu;

    StringList() = default;
    // The text split at every single blank: two blanks in a row give an empty field, a leading blank an
    // empty first field, a trailing blank no empty last field; the empty text gives an empty list.
    explicit StringList(const StringTemplate<char>& text);
    // The same; a null text gives an empty list.
    explicit StringList(const char* text);
    StringList(const StringList&) = delete;
    StringList& operator=(const StringList& other) = default;

    StringList& add(const StringTemplate<char>& string);
    StringList& add(const char* text);
    // Appends a new element that takes over the string's storage; the string is left empty.
    StringList& addMove(StringTemplate<char>& string);

    // The element, or emptyString reset to "" when the index is not below the count.
    const StringTemplate<char>& get(unsigned index) const;
    // The first or last element, or emptyString reset to "" for an empty list.
    const StringTemplate<char>& first() const;
    const StringTemplate<char>& last() const;

    // count elements from index first, the glue between neighbours. first and count are clamped to the
    // elements there are; nothing left gives the empty string.
    StringTemplate<char> fuse(const StringTemplate<char>& glue, unsigned first = 0,
                              unsigned count = allElements) const;
    StringTemplate<char> fuse(const char* glue, unsigned first = 0, unsigned count = allElements) const;
    StringTemplate<char> fuse(char glue, unsigned first = 0, unsigned count = allElements) const;

    // The number of leading characters every element shares with the first one (a shorter element has
    // NUL beyond its end); 0 for an empty list.
    unsigned commonPrefixLength() const;

private:
    StringTemplate<char> fuseRun(const char* glue, unsigned glueLength, unsigned first, unsigned count) const;
    void addFields(const char* text, unsigned length);
};

// The arrays of strings that explode fills and implode joins.
using StringArray = Array<StringTemplate<char>, Strategy::CommonStrategy<Strategy::AdoptStrategyPlugin>>;

// The text split at every occurrence of the separator: a leading separator gives an empty first field,
// two in a row an empty field between them, a trailing one no empty last field; the empty text gives no
// field. The array is resized to the field count (fresh empty elements) only when its count differs.
void explode(const char* text, char separator, StringArray& array);
// The same at every carriage return and every line feed, so CR LF gives an empty field between lines.
void explodeLines(const char* text, StringArray& array);
// The elements joined with ","; an empty array gives the empty string.
StringTemplate<char> implode(const StringArray& array);

namespace Tokenizer {

// The operator set of a configuration, with what the tokenizer needs to test a position quickly.
class ItemSet : public GenericHashSet<StringTemplate<char>>
{
public:
    // Back to 4 empty slots, no first characters, maxLength 0.
    void clear();
    // Adds each blank-separated word of the text.
    void addItems(const char* text);
    // Whether the length characters at characters form an item.
    bool contains(const char* characters, unsigned length) const;

    unsigned maxLength = 0;
    bool firstChars[256] = {};
};

// What separates, trims, brackets and quotes the tokens of one kind of line. Kinds of quotes and brackets
// are numbered from 1; 0 means none.
struct Configuration
{
    // Separators and trimmed characters blank and TAB, no brackets, quotes or operators, no escape, TAB
    // counted as a blank.
    Configuration();

    // Replace a character set or a kind table by the given characters.
    void setSeparators(const char* characters);
    void setTrimmed(const char* characters);
    // The characters become quotes of kinds 1, 2, ... in order.
    void setQuotes(const char* characters);
    // open[i] and close[i] become a bracket pair of kind i + 1.
    void setBrackets(const char* open, const char* close);
    // Recomputes markers from the tables; the setters call it.
    void updateMarkers();

    bool separators[256];
    bool trimmed[256];
    int openBrackets[256];
    int closeBrackets[256];
    int quotes[256];
    // The separators, quotes, opening brackets and TAB together, kept by the setters: one look-up passes
    // the characters that just belong to a token.
    bool markers[256];
    ItemSet operators;
    char escape = 0;
    bool splitAtBrackets = false;
    bool splitAtQuotes = false;
    bool tabAsBlank = true;
};

// The deepest bracket nesting the tokenizer follows; a deeper text is reported as unbalanced.
inline constexpr unsigned maxBracketDepth = 255;

// Appends the tokens of the text (at most length characters, ending at the first NUL) to the list, which
// is not cleared first. True when the text ended outside any quote with every bracket closed; otherwise
// every token found, the unfinished last one included, is still in the list.
bool tokenize(const char* text, unsigned length, StringList& list, const Configuration& configuration);
bool tokenize(const StringTemplate<char>& text, StringList& list, const Configuration& configuration);

// Narrows the range [begin, end) by the trimmed characters at both ends; true when characters are left.
bool trimRange(const char*& begin, const char*& end, const Configuration& configuration);

// 0 when the string is not a quoted text, else 1 + the length of its unquoted form. A quoted text begins
// and ends with quotes of one kind and holds no unescaped quote of any kind between them.
unsigned dequotedLength(const StringTemplate<char>& string, const Configuration& configuration);
// Writes the unquoted form of the length inner characters (between the quotes) to output, which must
// take expectedLength characters; writing any other number is a fatal assertion.
void innerDequote(unsigned expectedLength, const char* characters, unsigned length, char* output,
                  const Configuration& configuration);
// A quoted input gives its unquoted form and true; anything else a copy of the input and false. The
// output may be the input itself.
bool dequote(StringTemplate<char>& output, const StringTemplate<char>& input,
             const Configuration& configuration);
StringTemplate<char> dequote(const StringTemplate<char>& input, const Configuration& configuration);

} // namespace Tokenizer
