// String lists, splitting and joining, and the configurable line tokenizer with its dequoting.
#include "string/string_list.h"

#include "container/str_hash.h"
#include "general/assertion.h"

#include <cstdint>
#include <cstring>
#include <new>

namespace {

// Cuts texts into strings and joins them again, from plain splitting at single characters up to a
// tokenizer that respects quotes, brackets and operators. The plain splitters share forEachField,
// which keeps empty fields between separators, while the tokenizer trims each piece and drops
// those left empty. A configuration holds tables indexed by character, from which updateMarkers
// derives the one that lets the scan skip ordinary characters. LineScan carries the state of one
// pass over a text, and the order in which tokenize asks its methods decides what a character
// means. Dequoting measures the result first and then writes exactly that many characters.
const StringTemplate<char>& resetEmptyString()
{
    emptyString = "";
    return emptyString;
}

unsigned textLength(const char* text)
{
    return text != nullptr ? static_cast<unsigned>(std::strlen(text)) : 0;
}

// Calls field(begin, length) for every field of the text between separators, as explode defines them.
template <typename IsSeparator, typename Field>
void forEachField(const char* text, unsigned length, IsSeparator isSeparator, Field field)
{
    // Splitting "a,,b," at commas gives "a", "" and "b". A null text arrives with length 0 and is
    // never read.
    unsigned start = 0;
    for (unsigned at = 0; at < length; ++at) {
        if (isSeparator(text[at])) {
            field(text + start, at - start);
            start = at + 1;
        }
    }
    // A trailing separator gives no empty last field, and the empty text none at all.
    if (start < length)
        field(text + start, length - start);
}

template <typename IsSeparator>
void explodeInto(const char* text, StringArray& array, IsSeparator isSeparator)
{
    // The first pass counts and the second assigns, so the array is sized at most once and an
    // array of the right size reuses its strings. The text must not belong to one of those
    // strings, because it is still being read while they are overwritten.
    const unsigned length = textLength(text);
    unsigned count = 0;
    forEachField(text, length, isSeparator, [&count](const char*, unsigned) { ++count; });
    if (array.count() != count)
        array.setSize(count);
    unsigned index = 0;
    forEachField(text, length, isSeparator, [&array, &index](const char* field, unsigned fieldLength) {
        array[index++].assignRange(field, fieldLength);
    });
}

} // namespace

// ---- StringList -----------------------------------------------------------------------------------

StringList::StringList(const StringTemplate<char>& text)
{
    addFields(text.c_str(), text.length());
}

StringList::StringList(const char* text)
{
    addFields(text, textLength(text));
}

void StringList::addFields(const char* text, unsigned length)
{
    // Two blanks in a row give an empty element between them, unlike in the tokenizer: "a  b"
    // becomes three strings.
    forEachField(
        text, length, [](char character) { return character == ' '; },
        [this](const char* field, unsigned fieldLength) { emplace(fieldLength, field); });
}

StringList& StringList::add(const StringTemplate<char>& string)
{
    append(string);
    return *this;
}

StringList& StringList::add(const char* text)
{
    append(StringTemplate<char>(text));
    return *this;
}

StringList& StringList::addMove(StringTemplate<char>& string)
{
    // Passed on as an rvalue, so the element can take over the text's block instead of copying it.
    emplace(std::move(string));
    return *this;
}

const StringTemplate<char>& StringList::get(unsigned index) const
{
    // An index past the end yields the shared empty string, so an empty result does not tell a
    // missing element from an empty one.
    return index < count() ? (*this)[index] : resetEmptyString();
}

const StringTemplate<char>& StringList::first() const
{
    return isEmpty() ? resetEmptyString() : (*this)[0];
}

const StringTemplate<char>& StringList::last() const
{
    // The test for an empty list must come first, since count() - 1 would wrap to the largest
    // unsigned value.
    return isEmpty() ? resetEmptyString() : (*this)[count() - 1];
}

StringTemplate<char> StringList::fuse(const StringTemplate<char>& glue, unsigned first, unsigned count) const
{
    return fuseRun(glue.c_str(), glue.length(), first, count);
}

StringTemplate<char> StringList::fuse(const char* glue, unsigned first, unsigned count) const
{
    return fuseRun(glue != nullptr ? glue : "", textLength(glue), first, count);
}

StringTemplate<char> StringList::fuse(char glue, unsigned first, unsigned count) const
{
    // The glue is a single character without a NUL, which works because fuseRun goes by the length
    // alone.
    return fuseRun(&glue, 1, first, count);
}

StringTemplate<char> StringList::fuseRun(const char* glue, unsigned glueLength, unsigned first,
                                         unsigned count) const
{
    const unsigned elements = this->count();
    // The start is clamped before the count, so elements - first cannot wrap. With 5 elements,
    // first 3 and count 0xFFFFFFFF, the count becomes 2 and first + count stays within the list.
    if (first > elements)
        first = elements;
    if (count > elements - first)
        count = elements - first;
    // Returning here also keeps count - 1 below from wrapping.
    if (count == 0)
        return StringTemplate<char>();
    // The exact length is summed up front so that the result needs one allocation: "ab", "c" and
    // "" joined with ", " take 2 x 2 + 3 = 7 characters. The sum is 64-bit so that the limit below
    // is tested on the true value.
    std::uint64_t length = std::uint64_t{count - 1} * glueLength;
    for (unsigned i = first; i < first + count; ++i)
        length += (*this)[i].length();
    if (length > 0xFFFFFFFEu)
        throw std::bad_alloc();
    StringTemplate<char> result = StringTemplate<char>::ofLength(static_cast<unsigned>(length));
    char* at = result.data();
    for (unsigned i = first; i < first + count; ++i) {
        if (i != first && glueLength != 0) {
            std::memcpy(at, glue, glueLength);
            at += glueLength;
        }
        const StringTemplate<char>& element = (*this)[i];
        if (element.length() != 0) {
            std::memcpy(at, element.c_str(), element.length());
            at += element.length();
        }
    }
    // The new string's characters are unspecified until written, so the loop must have filled
    // exactly the length that was summed.
    VESTREL_ASSERT_COMPARE(static_cast<const void*>(at), ==,
                           static_cast<const void*>(result.c_str() + length));
    return result;
}

unsigned StringList::commonPrefixLength() const
{
    if (isEmpty())
        return 0;
    const StringTemplate<char>& reference = (*this)[0];
    unsigned length = reference.length();
    // The shared length can only shrink, so the loop may stop at 0. For "light_a", "light_b" and
    // "lid" it goes from 7 to 6 to 2.
    for (unsigned i = 1; i < count() && length != 0; ++i) {
        // The NUL after each string's end stops the comparison at the shorter one.
        const char* other = (*this)[i].c_str();
        unsigned shared = 0;
        while (shared < length && other[shared] == reference[shared])
            ++shared;
        length = shared;
    }
    return length;
}

// ---- explode and implode --------------------------------------------------------------------------

void explode(const char* text, char separator, StringArray& array)
{
    explodeInto(text, array, [separator](char character) { return character == separator; });
}

void explodeLines(const char* text, StringArray& array)
{
    explodeInto(text, array, [](char character) { return character == '\r' || character == '\n'; });
}

// Commas inside the elements are not escaped, and an empty last element is lost when the text is
// exploded again: "a" and "" give "a,", which splits into "a" alone.
StringTemplate<char> implode(const StringArray& array)
{
    StringTemplate<char> result;
    for (unsigned i = 0; i < array.count(); ++i) {
        if (i != 0)
            result += ',';
        result += array[i];
    }
    return result;
}

// ---- Tokenizer::ItemSet ---------------------------------------------------------------------------

void Tokenizer::ItemSet::clear()
{
    // The qualified call reaches the base class; a plain clear() would call this method again
    // without end.
    GenericHashSet<StringTemplate<char>>::clear();
    maxLength = 0;
    std::memset(firstChars, 0, sizeof firstChars);
}

void Tokenizer::ItemSet::addItems(const char* text)
{
    forEachField(
        text, textLength(text), [](char character) { return character == ' '; },
        [this](const char* word, unsigned length) {
            // Doubled blanks give empty fields, which have no first character to record and must
            // not become operators.
            if (length == 0)
                return;
            set(StringTemplate<char>(length, word));
            // firstChars and maxLength let the tokenizer rule out most positions without a lookup,
            // so they must cover every stored word. After "+ <<=" they hold '+' and '<', and 3.
            firstChars[static_cast<unsigned char>(word[0])] = true;
            if (length > maxLength)
                maxLength = length;
        });
}

bool Tokenizer::ItemSet::contains(const char* characters, unsigned length) const
{
    // Hashing the raw characters avoids building a string for each candidate; the hash must match
    // the one under which set stored the word.
    return locate(StdHash::hash(length, characters), characters, length)->occupied;
}

// ---- Tokenizer::Configuration ---------------------------------------------------------------------

Tokenizer::Configuration::Configuration()
{
    setSeparators(" \t");
    setTrimmed(" \t");
    std::memset(openBrackets, 0, sizeof openBrackets);
    std::memset(closeBrackets, 0, sizeof closeBrackets);
    std::memset(quotes, 0, sizeof quotes);
    // The markers depend on the quote and bracket tables, so they are computed again now that
    // those are zeroed.
    updateMarkers();
}

// Must run after each change to the separators, quotes or opening brackets, or the fast run in
// tokenize would pass over a character that matters. Closing brackets are left out because they
// count only inside brackets, where that run is not used. Operators are tested separately.
void Tokenizer::Configuration::updateMarkers()
{
    for (unsigned character = 0; character < 256; ++character)
        markers[character] = separators[character] || quotes[character] != 0 || openBrackets[character] != 0;
    // A TAB may stand for a blank: the full test decides.
    markers[static_cast<unsigned char>('\t')] = true;
}

void Tokenizer::Configuration::setSeparators(const char* characters)
{
    std::memset(separators, 0, sizeof separators);
    // The new set replaces the old one. The cast keeps characters above 127 from becoming negative
    // indexes where char is signed.
    for (; *characters != '\0'; ++characters)
        separators[static_cast<unsigned char>(*characters)] = true;
    updateMarkers();
}

void Tokenizer::Configuration::setTrimmed(const char* characters)
{
    // No marker update is needed, since trimming happens only once a token's ends are known.
    std::memset(trimmed, 0, sizeof trimmed);
    for (; *characters != '\0'; ++characters)
        trimmed[static_cast<unsigned char>(*characters)] = true;
}

void Tokenizer::Configuration::setQuotes(const char* characters)
{
    std::memset(quotes, 0, sizeof quotes);
    // Kinds count from 1 because 0 means no quote. A quoted run is closed by a character of its
    // own kind, so with two quote characters set, the second does not end a run opened by the
    // first.
    for (int kind = 1; *characters != '\0'; ++characters, ++kind)
        quotes[static_cast<unsigned char>(*characters)] = kind;
    updateMarkers();
}

void Tokenizer::Configuration::setBrackets(const char* open, const char* close)
{
    std::memset(openBrackets, 0, sizeof openBrackets);
    std::memset(closeBrackets, 0, sizeof closeBrackets);
    // Brackets pair up by position: "({" with ")}" gives the round pair kind 1 and the curly pair
    // kind 2. Characters beyond the shorter list are ignored.
    for (int kind = 1; *open != '\0' && *close != '\0'; ++open, ++close, ++kind) {
        openBrackets[static_cast<unsigned char>(*open)] = kind;
        closeBrackets[static_cast<unsigned char>(*close)] = kind;
    }
    updateMarkers();
}

// ---- tokenizing -----------------------------------------------------------------------------------

namespace {

// Trims the range and appends what is left as a new token.
void emitToken(const char* begin, const char* end, StringList& list,
               const Tokenizer::Configuration& configuration)
{
    // Ranges that trim to nothing are dropped, which is why repeated separators give no empty
    // tokens. The pointers are copies, so the scan's own position does not move.
    if (Tokenizer::trimRange(begin, end, configuration))
        list.emplace(static_cast<unsigned>(end - begin), begin);
}

} // namespace

bool Tokenizer::trimRange(const char*& begin, const char*& end, const Configuration& configuration)
{
    while (begin < end && configuration.trimmed[static_cast<unsigned char>(*begin)])
        ++begin;
    while (end > begin && configuration.trimmed[static_cast<unsigned char>(end[-1])])
        --end;
    return begin < end;
}

namespace {

// One pass of the tokenizer over a text: the token being collected starts at start; quotes and
// brackets hold the separators and operators inside them. Each step takes the character at a
// position and returns whether it dealt with it.
struct LineScan
{
    // The bracket stack stays uninitialised: only its first depth entries are ever read.
    LineScan(const Tokenizer::Configuration& configuration, StringList& list, const char* text,
             const char* end)
        : configuration(configuration), list(list), end(end), start(text)
    {
    }

    const Tokenizer::Configuration& configuration;
    StringList& list;
    // The scan stops here; tokenize places it at the first NUL or at the given length, whichever
    // comes first.
    const char* const end;
    const char* start;
    // The kind of the quote that is open, 0 outside quotes.
    int quote = 0;
    // Set when the previous character was an escape inside quotes, so the next one is passed over
    // whatever it is.
    bool escaped = false;
    // The number of open brackets, at most maxBracketDepth; tokenize checks the limit before a
    // bracket is pushed.
    unsigned depth = 0;
    int bracketKinds[Tokenizer::maxBracketDepth];

    // Ends the token before at; the next one starts at next.
    void split(const char* at, const char* next)
    {
        emitToken(start, at, list, configuration);
        start = next;
    }

    // Inside quotes only an escape and the closing quote count; quoted runs are tokens of their own
    // outside brackets when the configuration splits at quotes.
    void quoted(const char* at, unsigned char character)
    {
        // This test comes first so that an escaped quote does not close the run and an escaped
        // escape does not escape the character after it.
        if (escaped) {
            escaped = false;
        } else if (configuration.escape != 0 &&
                   character == static_cast<unsigned char>(configuration.escape)) {
            escaped = true;
        } else if (configuration.quotes[character] == quote) {
            quote = 0;
            // Cutting after the quote keeps it in the token: x"a b"y becomes x, "a b" and y, with
            // the quotes still there for dequote.
            if (depth == 0 && configuration.splitAtQuotes)
                split(at + 1, at + 1);
        }
    }

    bool opensQuote(const char* at, unsigned char character)
    {
        if (configuration.quotes[character] == 0)
            return false;
        // Quotes open inside brackets too, so a bracket character within a quoted argument does
        // not change the depth.
        quote = configuration.quotes[character];
        if (depth == 0 && configuration.splitAtQuotes)
            split(at, at);
        return true;
    }

    bool opensBracket(const char* at, unsigned char character)
    {
        if (configuration.openBrackets[character] == 0)
            return false;
        if (depth == 0 && configuration.splitAtBrackets)
            split(at, at);
        bracketKinds[depth++] = configuration.openBrackets[character];
        return true;
    }

    // Inside brackets only the bracket that closes the innermost open one counts.
    void bracketed(const char* at, unsigned char character)
    {
        // Other characters have kind 0 and never match, as stored kinds start at 1. In "(a]" the
        // square bracket is passed over and the round one stays open, so tokenize returns false.
        if (configuration.closeBrackets[character] != bracketKinds[depth - 1])
            return;
        --depth;
        if (depth == 0 && configuration.splitAtBrackets)
            split(at + 1, at + 1);
    }

    // The longest operator starting at the position becomes a token of its own; at moves to its last
    // character.
    bool splitsAtOperator(const char*& at, unsigned char character)
    {
        if (!configuration.operators.firstChars[character])
            return false;
        // Candidates are bounded by the characters after the first one, so an operator made of the
        // text's last characters is not found at its full length (intended: 'key +=' stays one token).
        const unsigned following = static_cast<unsigned>(end - at - 1);
        // The longest candidate is tried first, so "a<<=b" with the operators "<", "<<" and "<<="
        // gives "a", "<<=" and "b".
        unsigned candidate =
            configuration.operators.maxLength < following ? configuration.operators.maxLength : following;
        for (; candidate > 0; --candidate)
            if (configuration.operators.contains(at, candidate))
                break;
        if (candidate == 0)
            return false;
        emitToken(start, at, list, configuration);
        list.emplace(candidate, at);
        // The loop in tokenize adds one more step, so at must stop on the operator's last
        // character.
        at += candidate - 1;
        start = at + 1;
        return true;
    }
};

} // namespace

bool Tokenizer::tokenize(const char* text, unsigned length, StringList& list,
                         const Configuration& configuration)
{
    // Tokens are appended to what the list already holds. They stay there when the result is
    // false, which means that a quote or bracket was left open or nested too deeply.
    if (text == nullptr)
        return true;
    length = static_cast<unsigned>(strnlen(text, length));
    LineScan scan(configuration, list, text, text + length);
    for (const char* at = text; at < scan.end; ++at) {
        // Most characters, outside quotes and brackets, just belong to the token: a tight run passes
        // them with one test each.
        if ((scan.quote | scan.depth) == 0) {
            // This may skip only what the tests below would ignore. At the end of the text it must
            // stop before the character there is read.
            while (at < scan.end && !(configuration.markers[static_cast<unsigned char>(*at)] |
                                      configuration.operators.firstChars[static_cast<unsigned char>(*at)]))
                ++at;
            if (at == scan.end)
                break;
        }
        // Only the value used for the lookups changes; a TAB that ends up inside a token is still
        // a TAB.
        unsigned char character = static_cast<unsigned char>(*at);
        if (configuration.tabAsBlank && character == '\t')
            character = ' ';
        // An open quote comes before everything else, then opening quotes and brackets, then the
        // inside of brackets. With blank and comma as separators and no splitting at quotes or
        // brackets, key "a b", f(x, y) gives three tokens: key, "a b" and f(x, y).
        if (scan.quote != 0) {
            scan.quoted(at, character);
            continue;
        }
        if (scan.opensQuote(at, character))
            continue;
        // Deeper nesting than the stack holds is unbalanced: the rest of the text stays in the
        // unfinished last token.
        if (configuration.openBrackets[character] != 0 && scan.depth == maxBracketDepth) {
            emitToken(scan.start, scan.end, list, configuration);
            return false;
        }
        if (scan.opensBracket(at, character))
            continue;
        if (scan.depth > 0) {
            scan.bracketed(at, character);
            continue;
        }
        // Operators are asked before separators, so a character that is both becomes a token
        // instead of vanishing.
        if (scan.splitsAtOperator(at, character))
            continue;
        if (configuration.separators[character])
            scan.split(at, at + 1);
    }
    emitToken(scan.start, scan.end, list, configuration);
    return scan.quote == 0 && scan.depth == 0;
}

bool Tokenizer::tokenize(const StringTemplate<char>& text, StringList& list,
                         const Configuration& configuration)
{
    return tokenize(text.c_str(), text.length(), list, configuration);
}

// ---- dequoting ------------------------------------------------------------------------------------

unsigned Tokenizer::dequotedLength(const StringTemplate<char>& string, const Configuration& configuration)
{
    const unsigned length = string.length();
    // A single quote character would otherwise count as both the opening and the closing one.
    if (length < 2)
        return 0;
    const char* text = string.c_str();
    const int kind = configuration.quotes[static_cast<unsigned char>(text[0])];
    if (kind == 0 || configuration.quotes[static_cast<unsigned char>(text[length - 1])] != kind)
        return 0;
    const unsigned char escape = static_cast<unsigned char>(configuration.escape);
    unsigned produced = 0;
    for (unsigned at = 1; at < length - 1; ++at) {
        const unsigned char character = static_cast<unsigned char>(text[at]);
        if (escape != 0 && character == escape) {
            if (at + 1 == length - 1)
                break; // a lone escape at the end gives nothing
            const unsigned char next = static_cast<unsigned char>(text[++at]);
            // An escape disappears only before a quote or another escape. With a backslash as
            // escape, "a\nb" keeps both characters of \n and counts 4.
            produced += next == escape || configuration.quotes[next] != 0 ? 1 : 2;
        } else if (configuration.quotes[character] != 0) {
            // An unescaped quote of any kind inside means that the text is not one quoted run, as
            // in "a" "b", so it is left alone.
            return 0;
        } else {
            ++produced;
        }
    }
    // One is added so that a quoted empty text gives 1, while 0 is kept for texts that are not
    // properly quoted.
    return produced + 1;
}

void Tokenizer::innerDequote(unsigned expectedLength, const char* characters, unsigned length, char* output,
                             const Configuration& configuration)
{
    // Must apply the same escape rules as dequotedLength, because the output has room for just the
    // length measured there. The characters passed in are those between the quotes, and no NUL is
    // written.
    const unsigned char escape = static_cast<unsigned char>(configuration.escape);
    char* write = output;
    for (unsigned at = 0; at < length; ++at) {
        const unsigned char character = static_cast<unsigned char>(characters[at]);
        if (escape == 0 || character != escape) {
            *write++ = characters[at];
            continue;
        }
        if (at + 1 == length)
            break;
        const unsigned char next = static_cast<unsigned char>(characters[++at]);
        if (next != escape && configuration.quotes[next] == 0)
            *write++ = static_cast<char>(escape);
        *write++ = static_cast<char>(next);
    }
    VESTREL_ASSERT_COMPARE(static_cast<void*>(write), ==, static_cast<void*>(output + expectedLength));
}

bool Tokenizer::dequote(StringTemplate<char>& output, const StringTemplate<char>& input,
                        const Configuration& configuration)
{
    const unsigned length = dequotedLength(input, configuration);
    if (length == 0) {
        // The output still receives the text when there is nothing to dequote; if both are the
        // same string it already holds it.
        if (&output != &input)
            output = input;
        return false;
    }
    // The result is built in a separate string because output may be the input itself. For "a\"b"
    // the measured value is 4, so 3 characters are written from the 4 between the quotes.
    StringTemplate<char> result = StringTemplate<char>::ofLength(length - 1);
    innerDequote(length - 1, input.c_str() + 1, input.length() - 2, result.data(), configuration);
    output = std::move(result);
    return true;
}

StringTemplate<char> Tokenizer::dequote(const StringTemplate<char>& input, const Configuration& configuration)
{
    StringTemplate<char> output;
    // The flag is dropped, so a caller gets an unquoted input back unchanged and cannot tell the
    // two cases apart.
    dequote(output, input, configuration);
    return output;
}
