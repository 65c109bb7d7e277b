// The line tokenizer on arbitrary text: the first byte picks the configuration (splitting, escape,
// tab handling, operators) from the kinds of line the editor splits, the rest is the line. Every
// token is dequoted, and the blank split and the line and separator explode run on the same text.
#include "string/string_list.h"

#include <cstddef>
#include <cstdint>

namespace {

void configure(Tokenizer::Configuration& configuration, std::uint8_t choice)
{
    switch (choice & 3) {
    case 0:
        break;
    case 1: // a configuration line: no separators, operators split
        configuration.setSeparators("");
        configuration.setQuotes("\"'");
        configuration.setBrackets("([{", ")]}");
        break;
    case 2: // a console line
        configuration.setSeparators(" \t;,");
        configuration.setQuotes("\"");
        configuration.setBrackets("([{<", ")]}>");
        break;
    default: // odd sets: the same character opens and closes, and quotes overlap separators
        configuration.setSeparators(" '|");
        configuration.setTrimmed(" \t\"");
        configuration.setQuotes("'\"`|");
        configuration.setBrackets("(|", ")|");
        break;
    }
    if (choice & 4)
        configuration.escape = '\\';
    if (choice & 8)
        configuration.operators.addItems("= := += -= *= /= == != <= >= && || << >>= ! ;");
    configuration.splitAtBrackets = (choice & 16) != 0;
    configuration.splitAtQuotes = (choice & 32) != 0;
    configuration.tabAsBlank = (choice & 64) != 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    Tokenizer::Configuration configuration;
    configure(configuration, data[0]);
    const StringTemplate<char> text(static_cast<unsigned>(size - 1), reinterpret_cast<const char*>(data + 1));

    StringList tokens;
    Tokenizer::tokenize(text, tokens, configuration);
    // The raw form, ending at the input's end rather than at a NUL.
    Tokenizer::tokenize(reinterpret_cast<const char*>(data + 1), static_cast<unsigned>(size - 1), tokens,
                        configuration);
    StringTemplate<char> unquoted;
    for (unsigned index = 0; index < tokens.count(); ++index) {
        Tokenizer::dequote(unquoted, tokens.get(index), configuration);
        StringTemplate<char> inPlace = tokens.get(index);
        Tokenizer::dequote(inPlace, inPlace, configuration);
    }
    tokens.fuse(' ');
    tokens.commonPrefixLength();

    const StringList pieces(text);
    pieces.fuse(", ", 1, 3);
    StringArray array;
    explode(text.c_str(), static_cast<char>(data[0]), array);
    implode(array);
    explodeLines(text.c_str(), array);
    return 0;
}
