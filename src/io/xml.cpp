// XML documents: the reader, path look-up and creation, typed attribute queries and the writer.
// The reader is deliberately lenient (no DOCTYPE, CDATA or numeric references) and fast: one pass over
// the text, no separate tokenizer.
#include "io/xml.h"

#include "general/assertion.h"
#include "general/exception.h"
#include "io/file.h"
#include "string/convert.h"
#include "string/string_buffer.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <utility>

namespace XML {

namespace {

bool isBlank(char character)
{
    return character == ' ' || character == '\t' || character == '\r' || character == '\n';
}

bool isQuote(char character)
{
    return character == '"' || character == '\'';
}

[[noreturn]] void raiseFormatFault(const StringTemplate<char>& message)
{
    throw Except::IO::DriveAccess::FileFormatFault(message);
}

// ---- reader ---------------------------------------------------------------------------------------

struct TToken
{
    const char* begin;
    const char* end;
    // The token ran into the end of the text (an unclosed quote, or no delimiter at all).
    bool reachedEnd;
};

const char* findCharacter(const char* position, const char* end, char character)
{
    if (position >= end)
        return nullptr;
    return static_cast<const char*>(
        std::memchr(position, character, static_cast<std::size_t>(end - position)));
}

// Skips blanks, then takes characters up to a blank, "=" or ">" outside quotes; a quoted stretch ends
// the token with its closing quote.
TToken readToken(const char* position, const char* end)
{
    while (position < end && isBlank(*position))
        ++position;
    TToken token{position, position, false};
    while (token.end < end) {
        const char character = *token.end;
        if (isQuote(character)) {
            const char* closing = findCharacter(token.end + 1, end, character);
            if (closing == nullptr) {
                token.end = end;
                token.reachedEnd = true;
                return token;
            }
            token.end = closing + 1;
            return token;
        }
        if (isBlank(character) || character == '=' || character == '>')
            return token;
        ++token.end;
    }
    token.reachedEnd = true;
    return token;
}

// The characters of text[0, length) with the predefined references replaced (see decode), written to
// out, which holds length characters; the end of what was written.
char* decodeInto(char* out, const char* text, std::size_t length)
{
    const char* position = text;
    const char* const end = text + length;
    if (length >= 4) {
        while (end - position >= 4) {
            const char* ampersand = findCharacter(position, end, '&');
            if (ampersand == nullptr)
                break;
            std::memcpy(out, position, static_cast<std::size_t>(ampersand - position));
            out += ampersand - position;
            position = ampersand;
            if (end - position < 4)
                break;
            // The ";" must follow within 6 characters; otherwise the rest stays as it is (intended).
            const std::size_t window = std::min<std::size_t>(static_cast<std::size_t>(end - position - 1), 6);
            const char* semicolon = static_cast<const char*>(std::memchr(position + 1, ';', window));
            if (semicolon == nullptr)
                break;
            const std::size_t nameLength = static_cast<std::size_t>(semicolon - position);
            const char* name = position + 1;
            char replacement = 0;
            if (nameLength == 4 && std::memcmp(name, "amp;", 4) == 0)
                replacement = '&';
            else if (nameLength == 3 && std::memcmp(name, "lt;", 3) == 0)
                replacement = '<';
            else if (nameLength == 3 && std::memcmp(name, "gt;", 3) == 0)
                replacement = '>';
            else if (nameLength == 5 && std::memcmp(name, "quot;", 5) == 0)
                replacement = '"';
            else if (nameLength == 5 && std::memcmp(name, "apos;", 5) == 0)
                replacement = '\'';
            // Any other reference, numeric ones included, is removed.
            if (replacement != 0)
                *out++ = replacement;
            position = semicolon + 1;
        }
    }
    std::memcpy(out, position, static_cast<std::size_t>(end - position));
    return out + (end - position);
}

// Decodes into the target string through a scratch block that is reused, so a decoded text costs one
// allocation, and a text without references none beyond its own.
void assignDecoded(StringTemplate<char>& target, const char* text, std::size_t length, std::string& scratch)
{
    if (length < 4 || std::memchr(text, '&', length) == nullptr) {
        target.assignRange(text, static_cast<unsigned>(length));
        return;
    }
    scratch.resize(length);
    const char* decodedEnd = decodeInto(scratch.data(), text, length);
    target.assignRange(scratch.data(), static_cast<unsigned>(decodedEnd - scratch.data()));
}

class Parser
{
public:
    Parser(const char* text, Node& root) : position(text), end(text + std::strlen(text)), root(root) {}

    Content run()
    {
        try {
            parse();
        } catch (...) {
            // The tree keeps what was read before the fault: texts, attributes and children.
            flushText();
            takeAttributes();
            while (current != nullptr)
                closeCurrent();
            throw;
        }
        flushText();
        return elementRead ? Content::Elements : strayText ? Content::StrayText : Content::Nothing;
    }

private:
    void parse()
    {
        while (true) {
            const char* open = findCharacter(position, end, '<');
            if (open == nullptr) {
                if (!elementRead)
                    noteStrayText(position, end);
                break;
            }
            takeCharacterData(open);
            position = open;
            if (startsWith("<?"))
                skipPast(">", "XML: Cannot find enclosing '>' character to '<?...'");
            else if (startsWith("<!--"))
                skipPast("-->", "XML: Cannot find enclosing '-->' character to '<!--...'");
            else if (startsWith("</"))
                closingTag();
            else
                openingTag();
            if (position >= end)
                break;
        }
        if (current != nullptr)
            raiseFormatFault("XML: Did not return to root level at end of file");
    }

    bool startsWith(const char* prefix) const
    {
        const std::size_t length = std::strlen(prefix);
        return static_cast<std::size_t>(end - position) >= length &&
               std::memcmp(position, prefix, length) == 0;
    }

    void skipPast(const char* terminator, const char* message)
    {
        const std::size_t length = std::strlen(terminator);
        const char* found = nullptr;
        for (const char* at = findCharacter(position, end, terminator[0]); at != nullptr;
             at = findCharacter(at + 1, end, terminator[0])) {
            if (static_cast<std::size_t>(end - at) >= length && std::memcmp(at, terminator, length) == 0) {
                found = at;
                break;
            }
        }
        if (found == nullptr)
            raiseFormatFault(message);
        position = found + length;
    }

    // Character data is collected, piece by decoded piece, until its target changes; a text cut into
    // many pieces by comments is thus assembled once.
    void takeCharacterData(const char* open)
    {
        const std::size_t length = static_cast<std::size_t>(open - position);
        if (length == 0)
            return;
        StringTemplate<char>* target = nullptr;
        if (inContent && current != nullptr)
            target = &current->innerText;
        else if (!inContent && lastClosed != nullptr)
            target = &lastClosed->trailingText;
        if (target == nullptr) {
            noteStrayText(position, open);
            return;
        }
        if (target != textTarget) {
            flushText();
            textTarget = target;
        }
        const std::size_t used = text.size();
        text.resize(used + length);
        const char* decodedEnd = decodeInto(text.data() + used, position, length);
        text.resize(static_cast<std::size_t>(decodedEnd - text.data()));
    }

    // Character data that no element takes is dropped; only whether it held more than blanks is kept.
    void noteStrayText(const char* first, const char* last)
    {
        for (; first < last && !strayText; ++first)
            strayText = !isBlank(*first);
    }

    void flushText()
    {
        if (textTarget != nullptr)
            textTarget->appendRange(text.data(), static_cast<unsigned>(text.size()));
        textTarget = nullptr;
        text.clear();
    }

    // The attributes read so far go to the element of the tag.
    void takeAttributes()
    {
        if (attributeOwner != nullptr)
            attributeOwner->attributes.appendFrom(pendingAttributes);
        attributeOwner = nullptr;
    }

    // The element takes the children collected for it in one block of their exact number; a long list
    // is handed over as it is, since copying it would hold it twice at its largest.
    void closeCurrent()
    {
        TLevel& level = levels[depth - 1];
        std::vector<Node>& children = level.children;
        if (children.size() >= handedOverChildren && current->children.empty()) {
            current->children.swap(children);
        } else if (!children.empty()) {
            current->children.reserve(current->children.size() + children.size());
            for (Node& child : children)
                current->children.push_back(std::move(child));
            children.clear();
        }
        lastClosed = current;
        current = level.enclosing;
        --depth;
        inContent = false;
    }

    void closingTag()
    {
        // Closing moves the children of the element, and the pending text may belong to one of them.
        flushText();
        const TToken token = readToken(position + 2, end);
        const std::size_t length = static_cast<std::size_t>(token.end - token.begin);
        // A closing tag with nothing open is damaged input, never a reason to touch a missing element.
        if (current == nullptr)
            raiseFormatFault("XML: Unexpected closing tag '</" +
                             StringTemplate<char>(static_cast<unsigned>(length), token.begin) + ">'");
        if (current->name.length() == length &&
            std::memcmp(current->name.c_str(), token.begin, length) == 0) {
            closeCurrent();
        } else {
            // A closing tag that does not match the open element is otherwise ignored (intended).
            lastClosed = current;
            inContent = false;
        }
        position = token.end;
        skipPast(">", "XML: Cannot find enclosing '>' character to '</...'");
        inContent = false;
    }

    void openingTag()
    {
        // The parent's children may move with the append below, and the pending text with them.
        flushText();
        // The new element's level and its place among its siblings are made before anything else
        // changes, so that an allocation failing here leaves the open elements as they were.
        if (levels.size() == depth)
            levels.emplace_back();
        Node* element = &root;
        if (current != nullptr)
            element = &levels[depth - 1].children.emplace_back();
        elementRead = true;
        levels[depth].enclosing = current;
        ++depth;
        current = element;
        // Nothing reads the last closed element again before another one closes.
        lastClosed = nullptr;
        inContent = true;

        TToken token = readToken(position + 1, end);
        const char* nameEnd = token.end;
        if (nameEnd > token.begin && nameEnd[-1] == '/' && nameEnd < end && *nameEnd == '>')
            --nameEnd;
        element->name.assignRange(token.begin, static_cast<unsigned>(nameEnd - token.begin));
        position = token.end;
        attributeOwner = element;

        bool open = true;
        while (true) {
            while (position < end && isBlank(*position))
                ++position;
            if (position >= end || *position == '>')
                break;
            token = readToken(position, end);
            if (token.end - token.begin == 1 && *token.begin == '/') {
                position = token.end;
                takeAttributes();
                closeCurrent();
                open = false;
                break;
            }
            attribute(token);
        }
        takeAttributes();

        const char* close = findCharacter(position, end, '>');
        if (close == nullptr)
            raiseFormatFault("XML: Cannot find enclosing '>' character to '<...'");
        if (open && close[-1] == '/')
            closeCurrent();
        position = close + 1;
    }

    void attribute(const TToken& nameToken)
    {
        const unsigned nameLength = static_cast<unsigned>(nameToken.end - nameToken.begin);
        // The "=" must stand inside the tag: taking one from later markup would swallow that markup.
        const char* at = nameToken.end;
        while (at < end && *at != '=' && *at != '>')
            ++at;
        if (at >= end || *at != '=')
            raiseFormatFault("XML: Cannot find assignment operator '=' for attribute '" +
                             StringTemplate<char>(nameLength, nameToken.begin) + "'");
        const char* valueStart = at + 1;
        while (valueStart < end && isBlank(*valueStart))
            ++valueStart;
        const TToken value = readToken(valueStart, end);
        if (valueStart >= end || *valueStart == '=' || *valueStart == '>' || value.reachedEnd)
            raiseFormatFault("XML: Missing attribute value of attribute '" +
                             StringTemplate<char>(nameLength, nameToken.begin) + "'");
        const char* first = value.begin;
        const char* last = value.end;
        if (first < last && isQuote(*first))
            ++first;
        if (first < last && isQuote(last[-1]))
            --last;
        TAttribute* entry = pendingAttributes.obtain(nameToken.begin, nameLength);
        assignDecoded(entry->value, first, static_cast<std::size_t>(last - first), scratch);
        position = value.end;
    }

    // The number of children from which the collected list itself becomes the element's.
    static constexpr std::size_t handedOverChildren = 1024;

    const char* position;
    const char* const end;
    Node& root;
    Node* current = nullptr;
    Node* lastClosed = nullptr;
    // One level per open element, the current one's at depth - 1: the element it is nested in (null
    // for "outside every element") and the children collected for it until it closes, so that every
    // element's children take one exact block. Levels are kept once made, their blocks reused.
    struct TLevel
    {
        Node* enclosing = nullptr;
        std::vector<Node> children;
    };
    std::vector<TLevel> levels;
    std::size_t depth = 0;
    // The attributes of the tag being read, collected likewise, and the element they go to.
    AttributeList pendingAttributes;
    Node* attributeOwner = nullptr;
    bool inContent = false;
    bool elementRead = false;
    bool strayText = false;
    // The decoded character data not yet stored, and the text it belongs to.
    std::string text;
    StringTemplate<char>* textTarget = nullptr;
    // Reused for decoding attribute values.
    std::string scratch;
};

// ---- paths ----------------------------------------------------------------------------------------

// The text up to the next "/" (or the end) and the rest after it.
struct TSegment
{
    StringTemplate<char> name;
    const char* rest;
    bool last;
};

TSegment nextSegment(const char* path)
{
    const char* slash = std::strchr(path, '/');
    if (slash == nullptr)
        return TSegment{StringTemplate<char>(path), path + std::strlen(path), true};
    // A trailing "/" adds no segment.
    return TSegment{StringTemplate<char>(static_cast<unsigned>(slash - path), path), slash + 1,
                    slash[1] == 0};
}

Node* firstChildNamed(Node& node, const StringTemplate<char>& name)
{
    for (Node& child : node.children) {
        if (child.name == name)
            return &child;
    }
    return nullptr;
}

// ---- writer ---------------------------------------------------------------------------------------

// The text of a string up to its first NUL (strings read from binary files may hold one).
std::string_view upToNul(const StringTemplate<char>& text)
{
    return std::string_view(text.c_str());
}

// The number of characters the five special characters add when they are replaced by references.
std::size_t encodingGrowth(std::string_view text)
{
    std::size_t extra = 0;
    for (const char character : text) {
        switch (character) {
        case '&':
            extra += 4;
            break;
        case '<':
        case '>':
            extra += 3;
            break;
        case '"':
        case '\'':
            extra += 5;
            break;
        default:
            break;
        }
    }
    return extra;
}

// Writes the text with the special characters replaced by references; the end of what was written.
char* encodeInto(char* out, std::string_view text)
{
    for (const char character : text) {
        const char* reference = nullptr;
        switch (character) {
        case '&':
            reference = "&amp;";
            break;
        case '<':
            reference = "&lt;";
            break;
        case '>':
            reference = "&gt;";
            break;
        case '"':
            reference = "&quot;";
            break;
        case '\'':
            reference = "&apos;";
            break;
        default:
            *out++ = character;
            continue;
        }
        const std::size_t referenceLength = std::strlen(reference);
        std::memcpy(out, reference, referenceLength);
        out += referenceLength;
    }
    return out;
}

// Lines are indented by one TAB per level down to this depth and no deeper, so a file grows linearly
// with its nesting depth rather than with its square.
constexpr unsigned deepestIndentation = 64;

// The two targets of the writer: files break lines with CR LF and are written in large blocks, buffers
// break lines with LF and take every piece as it comes (a fixed buffer drops the pieces it cannot hold).
class FileSink
{
public:
    explicit FileSink(StringFile& file) : file(file) {}

    void text(const char* characters)
    {
        block.append(characters);
        flushIfFull();
    }
    void encoded(std::string_view characters)
    {
        const std::size_t used = block.size();
        block.resize(used + characters.size() + encodingGrowth(characters));
        encodeInto(block.data() + used, characters);
        flushIfFull();
    }
    void lineBreak() { text("\r\n"); }
    void indent(unsigned depth) { block.append(std::min(depth, deepestIndentation), '\t'); }
    // The pieces still held go to the file.
    void flush()
    {
        if (!block.empty())
            file << block.c_str();
        block.clear();
    }

private:
    static constexpr std::size_t blockSize = 1u << 16;

    void flushIfFull()
    {
        if (block.size() >= blockSize)
            flush();
    }

    StringFile& file;
    std::string block;
};

class BufferSink
{
public:
    explicit BufferSink(StringBuffer& buffer) : buffer(buffer) {}

    void text(const char* characters) { buffer.append(characters); }
    void encoded(std::string_view characters)
    {
        piece.resize(characters.size() + encodingGrowth(characters));
        encodeInto(piece.data(), characters);
        buffer.append(piece.c_str());
    }
    void lineBreak() { buffer.newLine(); }
    void indent(unsigned depth) { buffer.indent(std::min(depth, deepestIndentation)); }
    void flush() {}

private:
    StringBuffer& buffer;
    std::string piece;
};

// Calls line(first, last) for each piece between CRs and LFs, trimmed, without the empty ones.
template <typename Line> void forEachLine(std::string_view text, Line line)
{
    const char* position = text.data();
    const char* const end = position + text.size();
    while (position < end) {
        const char* stop = position;
        while (stop < end && *stop != '\r' && *stop != '\n')
            ++stop;
        const char* first = position;
        const char* last = stop;
        while (first < last && isBlank(*first))
            ++first;
        while (last > first && isBlank(last[-1]))
            --last;
        if (last > first)
            line(std::string_view(first, static_cast<std::size_t>(last - first)));
        position = stop + 1;
    }
}

// Lines indented each on a line of its own, or joined by line breaks.
template <typename Sink> void writeLines(Sink& sink, std::string_view text, unsigned depth, bool indented)
{
    bool first = true;
    forEachLine(text, [&](std::string_view line) {
        if (indented) {
            sink.indent(depth);
            sink.encoded(line);
            sink.lineBreak();
        } else {
            if (!first)
                sink.lineBreak();
            sink.encoded(line);
        }
        first = false;
    });
}

// The opening tag and the inner text of the element.
template <typename Sink> void writeOpening(Sink& sink, Node& node, Layout layout, unsigned depth)
{
    node.name.trimThis();
    if (node.name.isEmpty())
        throw Except::IO::StructureCompositionFault("XML: Local entry is empty");
    const bool hasChildren = !node.children.empty();
    if (layout == Indented)
        sink.indent(depth);
    sink.text("<");
    sink.text(node.name.c_str());
    node.attributes.reset();
    // A blank before every attribute in every layout, so that other readers accept compact texts too.
    for (TAttribute* attribute = node.attributes.each(); attribute != nullptr;
         attribute = node.attributes.each()) {
        sink.text(" ");
        sink.text(attribute->name.c_str());
        sink.text("=\"");
        sink.encoded(upToNul(attribute->value));
        sink.text("\"");
    }
    if (!hasChildren && node.innerText.isEmpty())
        sink.text(layout == Compact ? "/" : " /");
    sink.text(">");

    const std::string_view innerText = upToNul(node.innerText);
    if (layout == Flat) {
        sink.encoded(innerText);
    } else if (layout == Compact) {
        writeLines(sink, innerText, 0, false);
    } else {
        unsigned lines = 0;
        std::string_view single;
        forEachLine(innerText, [&](std::string_view line) {
            single = line;
            ++lines;
        });
        if (lines == 1) {
            sink.encoded(single);
            if (hasChildren)
                sink.lineBreak();
        } else if (lines >= 2) {
            sink.lineBreak();
            writeLines(sink, innerText, depth + 1, true);
            if (!hasChildren)
                sink.indent(depth);
        } else if (hasChildren) {
            sink.lineBreak();
        }
    }
}

// The closing tag and the trailing text of the element.
template <typename Sink> void writeClosing(Sink& sink, const Node& node, Layout layout, unsigned depth)
{
    const bool hasChildren = !node.children.empty();
    if (hasChildren || !node.innerText.isEmpty()) {
        if (layout == Indented && hasChildren)
            sink.indent(depth);
        sink.text("</");
        sink.text(node.name.c_str());
        sink.text(">");
    }

    const std::string_view trailingText = upToNul(node.trailingText);
    if (layout == Flat) {
        sink.encoded(trailingText);
    } else if (layout == Compact) {
        writeLines(sink, trailingText, 0, false);
    } else {
        sink.lineBreak();
        writeLines(sink, trailingText, depth, true);
    }
}

// Depth first through an explicit stack, so a deeply nested tree cannot exhaust the call stack.
template <typename Sink> void writeElement(Sink& sink, Node& top, Layout layout, unsigned depth)
{
    struct TFrame
    {
        Node* node;
        std::size_t nextChild;
    };
    std::vector<TFrame> open;
    writeOpening(sink, top, layout, depth);
    open.push_back(TFrame{&top, 0});
    while (!open.empty()) {
        TFrame& frame = open.back();
        const unsigned level = depth + static_cast<unsigned>(open.size()) - 1;
        if (frame.nextChild < frame.node->children.size()) {
            Node& child = frame.node->children[frame.nextChild++];
            writeOpening(sink, child, layout, level + 1);
            open.push_back(TFrame{&child, 0});
            continue;
        }
        writeClosing(sink, *frame.node, layout, level);
        open.pop_back();
    }
    sink.flush();
}

template <typename T> bool queryConverted(const Node* node, const char* name, T& out)
{
    const TAttribute* found = node != nullptr ? node->attribute(name) : nullptr;
    return found != nullptr && convert(found->value.c_str(), out);
}

} // namespace

// ---- AttributeList --------------------------------------------------------------------------------

namespace {

// FNV-1a over the name's characters; the index is internal, so any well-spread hash serves.
std::size_t nameHash(const char* name, unsigned length)
{
    std::uint32_t hash = 2166136261u;
    for (unsigned i = 0; i < length; ++i)
        hash = (hash ^ static_cast<unsigned char>(name[i])) * 16777619u;
    return hash;
}

bool hasName(const TAttribute& attribute, const char* name, unsigned length)
{
    return attribute.name.length() == length && std::memcmp(attribute.name.c_str(), name, length) == 0;
}

// The bytes of a block for the capacity: the header, the entries and the index slots.
std::size_t blockBytes(unsigned capacity, unsigned slots)
{
    return sizeof(std::uint64_t) + std::size_t(capacity) * sizeof(TAttribute) +
           std::size_t(slots) * sizeof(unsigned);
}

} // namespace

const AttributeList::TBlockHeader& AttributeList::header() const
{
    return *reinterpret_cast<const TBlockHeader*>(reinterpret_cast<const char*>(entries) -
                                                  sizeof(std::uint64_t));
}

unsigned* AttributeList::index() const
{
    if (entries == nullptr || header().slots == 0)
        return nullptr;
    return reinterpret_cast<unsigned*>(entries + header().capacity);
}

unsigned AttributeList::slotOf(const char* name, unsigned length) const
{
    const unsigned* slots = index();
    const unsigned mask = header().slots - 1;
    unsigned slot = static_cast<unsigned>(nameHash(name, length)) & mask;
    while (slots[slot] != 0 && !hasName(entries[slots[slot] - 1], name, length))
        slot = (slot + 1) & mask;
    return slot;
}

void AttributeList::indexEntries()
{
    unsigned* slots = index();
    if (slots == nullptr)
        return;
    std::memset(slots, 0, header().slots * sizeof(unsigned));
    for (unsigned i = 0; i < size; ++i)
        slots[slotOf(entries[i].name.c_str(), entries[i].name.length())] = i + 1;
}

void AttributeList::reallocate(unsigned newCapacity)
{
    static_assert(sizeof(TBlockHeader) <= sizeof(std::uint64_t) &&
                  alignof(TAttribute) <= sizeof(std::uint64_t));
    const unsigned slots =
        newCapacity > directSearch ? std::bit_ceil(std::max(2 * newCapacity, 4 * directSearch)) : 0;
    char* block = static_cast<char*>(::operator new(blockBytes(newCapacity, slots)));
    *reinterpret_cast<TBlockHeader*>(block) = TBlockHeader{newCapacity, slots};
    TAttribute* moved = reinterpret_cast<TAttribute*>(block + sizeof(std::uint64_t));
    for (unsigned i = 0; i < size; ++i) {
        new (&moved[i]) TAttribute{std::move(entries[i].name), std::move(entries[i].value)};
        entries[i].~TAttribute();
    }
    if (entries != nullptr)
        ::operator delete(reinterpret_cast<char*>(entries) - sizeof(std::uint64_t));
    entries = moved;
    indexEntries();
}

void AttributeList::destroyEntries() noexcept
{
    for (unsigned i = 0; i < size; ++i)
        entries[i].~TAttribute();
    size = 0;
    cursor = 0;
    if (unsigned* slots = index())
        std::memset(slots, 0, header().slots * sizeof(unsigned));
}

AttributeList::~AttributeList()
{
    destroyEntries();
    if (entries != nullptr)
        ::operator delete(reinterpret_cast<char*>(entries) - sizeof(std::uint64_t));
}

TAttribute* AttributeList::obtain(const char* name, unsigned length)
{
    if (const TAttribute* found = find(name, length))
        return const_cast<TAttribute*>(found);
    StringTemplate<char> fresh;
    fresh.assignRange(name, length);
    if (size == capacity())
        reallocate(size == 0 ? 1 : 2 * size);
    new (&entries[size]) TAttribute{std::move(fresh), StringTemplate<char>()};
    ++size;
    if (unsigned* slots = index())
        slots[slotOf(name, length)] = size;
    return &entries[size - 1];
}

const TAttribute* AttributeList::find(const char* name, unsigned length) const
{
    if (const unsigned* slots = index()) {
        const unsigned position = slots[slotOf(name, length)];
        return position != 0 ? &entries[position - 1] : nullptr;
    }
    for (unsigned i = 0; i < size; ++i) {
        if (hasName(entries[i], name, length))
            return &entries[i];
    }
    return nullptr;
}

void AttributeList::appendFrom(AttributeList& other)
{
    if (size == 0) {
        // The common case: the entries move over in their order into a block of their number.
        if (capacity() < other.size)
            reallocate(other.size);
        for (unsigned i = 0; i < other.size; ++i)
            new (&entries[i]) TAttribute{std::move(other.entries[i].name), std::move(other.entries[i].value)};
        size = other.size;
        indexEntries();
    } else {
        for (unsigned i = 0; i < other.size; ++i)
            obtain(other.entries[i].name)->value = std::move(other.entries[i].value);
    }
    other.destroyEntries();
}

void AttributeList::clear()
{
    destroyEntries();
}

void AttributeList::swap(AttributeList& other) noexcept
{
    std::swap(entries, other.entries);
    std::swap(size, other.size);
    cursor = 0;
    other.cursor = 0;
}

// ---- Node -----------------------------------------------------------------------------------------

Node::~Node()
{
    // The tree is taken apart one node at a time, without the call stack (a deep nesting cannot exhaust
    // it) and without allocating (a destructor has no memory to ask for): a node's children replace the
    // list being taken apart, and the rest of that list hangs below their leftmost leaf.
    std::vector<Node> pending;
    pending.swap(children);
    while (!pending.empty()) {
        if (pending.back().children.empty()) {
            pending.pop_back();
            continue;
        }
        std::vector<Node> rest;
        rest.swap(pending);
        pending.swap(rest.back().children);
        rest.pop_back();
        if (rest.empty())
            continue;
        Node* leaf = &pending.front();
        while (!leaf->children.empty())
            leaf = &leaf->children.front();
        leaf->children.swap(rest);
    }
}

void Node::swap(Node& other) noexcept
{
    name.swap(other.name);
    innerText.swap(other.innerText);
    trailingText.swap(other.trailingText);
    children.swap(other.children);
    attributes.swap(other.attributes);
}

Node* Node::find(const char* path)
{
    Node* node = this;
    const char* rest = path != nullptr ? path : "";
    while (true) {
        const TSegment segment = nextSegment(rest);
        node = firstChildNamed(*node, segment.name);
        if (node == nullptr || segment.last)
            return node;
        rest = segment.rest;
    }
}

Node* Node::create(const char* path, const char* text)
{
    return createIn(this, path, text);
}

Node* Node::append(const char* childName)
{
    Node fresh;
    fresh.name = childName;
    return &children.emplace_back(std::move(fresh));
}

void Node::set(const StringTemplate<char>& attributeName, const StringTemplate<char>& value)
{
    attributes.obtain(attributeName)->value = value;
}

const TAttribute* Node::attribute(const StringTemplate<char>& attributeName) const
{
    return attributes.find(attributeName.c_str(), attributeName.length());
}

Node* createIn(Node* context, const char* path, const char* text)
{
    VESTREL_ASSERT_NOT_NULL(context);
    const char* rest = path != nullptr ? path : "";
    if (*rest == 0)
        throw Except::IO::ParameterFault("Trying to create empty XML segment");
    Node* node = context;
    while (true) {
        const TSegment segment = nextSegment(rest);
        if (segment.last) {
            Node* created = node->append(segment.name);
            created->innerText = text;
            return created;
        }
        Node* existing = firstChildNamed(*node, segment.name);
        node = existing != nullptr ? existing : node->append(segment.name);
        rest = segment.rest;
    }
}

void Node::writeTo(StringFile& file, Node& node, Layout layout, unsigned depth)
{
    FileSink sink{file};
    writeElement(sink, node, layout, depth);
}

void Node::writeTo(StringBuffer& buffer, Node& node, Layout layout, unsigned depth)
{
    BufferSink sink{buffer};
    writeElement(sink, node, layout, depth);
}

// ---- Container ------------------------------------------------------------------------------------

void Container::clear()
{
    Node fresh;
    root.swap(fresh);
    root.name = "root";
}

Content Container::loadFromFile(const char* path)
{
    const StringTemplate<char> pathText(path);
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(pathText.c_str(), "rb"), &std::fclose);
    if (file == nullptr)
        throw Except::IO::DriveAccess::FileOpenFault("XML: Unable to open file '" + pathText + "'");
    clear();
    off_t size = -1;
    if (fseeko(file.get(), 0, SEEK_END) == 0)
        size = ftello(file.get());
    // Texts are 32-bit counted; a larger file cannot be held.
    if (size < 0 || static_cast<std::uint64_t>(size) >= 0xFFFFFFFFu || fseeko(file.get(), 0, SEEK_SET) != 0)
        throw Except::IO::DriveAccess::DataReadFault("XML: Unable to read data from file");
    StringTemplate<char> text = StringTemplate<char>::ofLength(static_cast<unsigned>(size));
    if (std::fread(text.data(), 1, static_cast<std::size_t>(size), file.get()) !=
        static_cast<std::size_t>(size))
        throw Except::IO::DriveAccess::DataReadFault("XML: Unable to read data from file");
    file.reset();
    const Content content = loadFromCharArray(text.c_str(), root);
    // The reader stops at a NUL; a file that holds one is more than blanks, whatever follows it.
    if (content == Content::Nothing && std::strlen(text.c_str()) != text.length())
        return Content::StrayText;
    return content;
}

Content Container::loadFromMemory(const char* text)
{
    clear();
    return loadFromCharArray(text != nullptr ? text : "", root);
}

Content Container::loadFromCharArray(const char* text, Node& root)
{
    return Parser(text, root).run();
}

int Container::saveToFile(const char* path, System::Links links)
{
    const StringTemplate<char> pathText(path);
    StringFile file;
    if (!file.openForWriting(pathText, links))
        throw Except::IO::DriveAccess::FileOpenFault("XML: Unable to open file '" + pathText + "' for output",
                                                     file.error());
    file << "<?xml version=\"1.0\" encoding=\"" << encoding.c_str() << "\" ?>" << lineBreak;
    Node::writeTo(file, root, Indented, 0);
    file.close();
    return file.folderError();
}

Node* Container::find(const char* path)
{
    const TSegment segment = nextSegment(path != nullptr ? path : "");
    if (!(segment.name == root.name))
        return nullptr;
    return segment.last ? &root : root.find(segment.rest);
}

Node* Container::create(const char* path, const char* text)
{
    const TSegment segment = nextSegment(path != nullptr ? path : "");
    if (root.name == "xml")
        root.name = segment.name;
    else if (!(segment.name == root.name))
        throw Except::IO::ParameterFault("Path component mismatch: '" + segment.name + "'");
    return segment.last ? &root : createIn(&root, segment.rest, text);
}

// ---- entities -------------------------------------------------------------------------------------

StringTemplate<char> encode(const StringTemplate<char>& text)
{
    const std::string_view characters = upToNul(text);
    const std::size_t extra = encodingGrowth(characters);
    if (extra == 0)
        return characters.size() == text.length()
                   ? text
                   : StringTemplate<char>(static_cast<unsigned>(characters.size()), characters.data());
    StringTemplate<char> result =
        StringTemplate<char>::ofLength(static_cast<unsigned>(characters.size() + extra));
    encodeInto(result.data(), characters);
    return result;
}

StringTemplate<char> decode(const char* text, unsigned length)
{
    if (length < 4 || std::memchr(text, '&', length) == nullptr)
        return StringTemplate<char>(length, text);
    std::string decoded(length, '\0');
    const char* decodedEnd = decodeInto(decoded.data(), text, length);
    return StringTemplate<char>(static_cast<unsigned>(decodedEnd - decoded.data()), decoded.data());
}

// ---- queries --------------------------------------------------------------------------------------

bool query(const Node* node, const StringTemplate<char>& name, StringTemplate<char>& out)
{
    const TAttribute* found = node != nullptr ? node->attribute(name) : nullptr;
    if (found == nullptr)
        return false;
    out = found->value;
    return true;
}

bool query(const Node* node, const char* name, StringTemplate<char>& out)
{
    return query(node, StringTemplate<char>(name), out);
}

bool query(const Node* node, const char* name, int& out)
{
    return queryConverted(node, name, out);
}

bool query(const Node* node, const char* name, unsigned& out)
{
    return queryConverted(node, name, out);
}

bool query(const Node* node, const char* name, unsigned char& out)
{
    return queryConverted(node, name, out);
}

bool query(const Node* node, const char* name, float& out)
{
    return queryConverted(node, name, out);
}

bool query(const Node* node, const char* name, bool& out)
{
    return queryConverted(node, name, out);
}

bool query(const Node* node, const char* name, float (&out)[3])
{
    out[0] = out[1] = out[2] = 0;
    const TAttribute* found = node != nullptr ? node->attribute(name) : nullptr;
    if (found == nullptr)
        return false;
    const char* position = found->value.c_str();
    unsigned pieces = 0;
    bool converted = true;
    while (true) {
        const char* comma = std::strchr(position, ',');
        const char* stop = comma != nullptr ? comma : position + std::strlen(position);
        if (pieces < 3) {
            const char* first = position;
            const char* last = stop;
            while (first < last && isBlank(*first))
                ++first;
            while (last > first && isBlank(last[-1]))
                --last;
            const StringTemplate<char> piece(static_cast<unsigned>(last - first), first);
            if (!convert(piece.c_str(), out[pieces]))
                converted = false;
        }
        ++pieces;
        if (comma == nullptr)
            break;
        position = comma + 1;
    }
    return converted && pieces == 3;
}

template <> float queryValue<float>(const Node* node, const char* name)
{
    float value = 0;
    return query(node, name, value) ? value : 0;
}

template <> int queryValue<int>(const Node* node, const char* name)
{
    int value = 0;
    return query(node, name, value) ? value : 0;
}

} // namespace XML
