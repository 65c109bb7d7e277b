// The pattern tokenizer: one bucket of patterns per first character, each sorted longest first once, so
// a position is tested only against the patterns that can start there and the first match is the longest.
#include "string/tokenizer.h"

#include "general/assertion.h"

#include <algorithm>
#include <cstring>

namespace {

// The characters need no terminating NUL, since the length alone bounds what the token takes.
void appendToken(TokenList& output, unsigned type, const char* characters, unsigned length)
{
    output.append(TToken());
    TToken& token = output[output.count() - 1];
    token.type = type;
    // Counts tokens already in the list, so parsing into a list that holds 3 numbers the next
    // token 3.
    token.index = static_cast<int>(output.count() - 1);
    token.text.assignRange(characters, length);
}

} // namespace

void StringTokenizer::clear()
{
    for (Bucket& bucket : buckets)
        bucket.clear();
    // Empty buckets have nothing to sort, so parsing may follow at once and yields the whole text
    // as one default token.
    finalized = true;
}

void StringTokenizer::addPattern(const StringTemplate<char>& text, int type)
{
    if (text.isEmpty())
        return;
    // The cast keeps bytes above 127 from becoming a negative index where char is signed; parse
    // looks up the same way.
    Bucket& bucket = buckets[static_cast<unsigned char>(text[0])];
    bucket.append(Pattern());
    Pattern& pattern = bucket[bucket.count() - 1];
    pattern.text = text;
    pattern.type = type;
    pattern.length = text.length();
    finalized = false;
}

void StringTokenizer::finalize()
{
    if (finalized)
        return;
    for (Bucket& bucket : buckets)
        if (bucket.count() > 1)
            std::stable_sort(bucket.begin(), bucket.end(), [](const Pattern& left, const Pattern& right) {
                return left.length > right.length;
            });
    finalized = true;
}

void StringTokenizer::parse(const char* text, TokenList& output) const
{
    if (!finalized)
        VESTREL_FATAL("Please call finalize() before parsing");
    if (text == nullptr)
        return;
    const char* const end = text + std::strlen(text);
    // Start of the text not yet given to a token. With patterns "<" and "<=", "a<=b" stops at
    // offset 1, emits "a" and "<=", moves both pointers to 3, and the "b" left over is emitted
    // after the loop.
    const char* pending = text;
    const char* at = text;
    while (at < end) {
        const Bucket& bucket = buckets[static_cast<unsigned char>(*at)];
        const unsigned left = static_cast<unsigned>(end - at);
        const Pattern* match = nullptr;
        for (const Pattern& pattern : bucket) {
            // The length test comes first so that memcmp never reads past the end of the text.
            if (pattern.length <= left && std::memcmp(pattern.text.c_str(), at, pattern.length) == 0) {
                match = &pattern;
                break;
            }
        }
        if (match == nullptr) {
            ++at;
            continue;
        }
        if (pending < at)
            appendToken(output, static_cast<unsigned>(defaultType), pending,
                        static_cast<unsigned>(at - pending));
        appendToken(output, static_cast<unsigned>(match->type), at, match->length);
        // Always advances, because addPattern refuses empty patterns.
        at += match->length;
        pending = at;
    }
    if (pending < end)
        appendToken(output, static_cast<unsigned>(defaultType), pending,
                    static_cast<unsigned>(end - pending));
}
