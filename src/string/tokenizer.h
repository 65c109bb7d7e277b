// The pattern tokenizer: cuts a text into typed tokens by matching registered patterns at every position,
// longest first; the text between matches becomes tokens of a default type. The shader-template
// expression parser registers its operators, brackets and blank runs once and then parses expressions.
#pragma once

#include "container/buffer.h"
#include "string/str_class.h"

#include <cstdint>

// One token of the output list.
struct TToken
{
    unsigned type = 0;
    // The token's position in the output list.
    int index = 0;
    // Two words that belong to the consumer; the tokenizer leaves them as they are.
    std::uintptr_t consumerWords[2] = {};
    StringTemplate<char> text;
};

using TokenList = Buffer<TToken, 0, Strategy::CommonStrategy<Strategy::SwapStrategyPlugin>>;

class StringTokenizer
{
public:
    struct Pattern
    {
        StringTemplate<char> text;
        int type = 0;
        unsigned length = 0;
    };

    StringTokenizer() = default;
    StringTokenizer(const StringTokenizer&) = delete;
    StringTokenizer& operator=(const StringTokenizer&) = delete;
    virtual ~StringTokenizer() = default;

    // Removes every pattern.
    void clear();
    // Registers a pattern under its first character; an empty text is ignored. A text is registered once:
    // the order of equal patterns is not defined.
    void addPattern(const StringTemplate<char>& text, int type);
    // Sorts every bucket longest pattern first; required after addPattern and before parse.
    void finalize();
    // Appends the tokens of the text to the output list. Parsing an unfinalized tokenizer is a fatal
    // assertion; when that is passed over, parsing goes on with the buckets as they are.
    void parse(const char* text, TokenList& output) const;
    void parse(const StringTemplate<char>& text, TokenList& output) const { parse(text.c_str(), output); }

    bool isFinalized() const { return finalized; }

    // The type of text that no pattern matches.
    int defaultType = 0;

private:
    using Bucket = Buffer<Pattern, 0, Strategy::CommonStrategy<Strategy::SwapStrategyPlugin>>;

    Bucket buckets[256];
    bool finalized = true;
};
