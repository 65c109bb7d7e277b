// XML documents: the reader, path look-up and creation, typed attribute queries and the writer.
// The reader is deliberately lenient (no DOCTYPE, CDATA or numeric references) and fast: one pass over
// the text, no separate tokenizer.
#include "io/xml.h"

#include "container/buffer.h"
#include "general/assertion.h"
#include "general/exception.h"
#include "io/file.h"
#include "string/convert.h"
#include "string/string_buffer.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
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

void appendDecoded(StringTemplate<char>& target, const char* text, unsigned length)
{
    if (length == 0)
        return;
    if (target.isEmpty())
        target = decode(text, length);
    else
        target.append(decode(text, length));
}

class Parser
{
public:
    Parser(const char* text, Node& root) : position(text), end(text + std::strlen(text)), root(root) {}

    void run()
    {
        while (true) {
            const char* open = findCharacter(position, end, '<');
            if (open == nullptr)
                break;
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

private:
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

    void takeCharacterData(const char* open)
    {
        const unsigned length = static_cast<unsigned>(open - position);
        if (inContent && current != nullptr)
            appendDecoded(current->innerText, position, length);
        else if (!inContent && lastClosed != nullptr)
            appendDecoded(lastClosed->trailingText, position, length);
    }

    void closeCurrent()
    {
        lastClosed = current;
        current = stack[stack.count() - 1];
        stack.erase(stack.count() - 1);
        inContent = false;
    }

    void closingTag()
    {
        const TToken token = readToken(position + 2, end);
        const StringTemplate<char> name(static_cast<unsigned>(token.end - token.begin), token.begin);
        // A closing tag with nothing open is damaged input, never a reason to touch a missing element.
        if (current == nullptr)
            raiseFormatFault("XML: Unexpected closing tag '</" + name + ">'");
        if (current->name == name) {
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
        Node* element = current != nullptr ? current->append("") : &root;
        stack.append(current);
        current = element;
        // The parent's children may move with the next append; nothing reads the last closed element
        // again before another one closes.
        lastClosed = nullptr;
        inContent = true;

        TToken token = readToken(position + 1, end);
        const char* nameEnd = token.end;
        if (nameEnd > token.begin && nameEnd[-1] == '/' && nameEnd < end && *nameEnd == '>')
            --nameEnd;
        element->name.assignRange(token.begin, static_cast<unsigned>(nameEnd - token.begin));
        position = token.end;

        bool open = true;
        while (true) {
            while (position < end && isBlank(*position))
                ++position;
            if (position >= end || *position == '>')
                break;
            token = readToken(position, end);
            if (token.end - token.begin == 1 && *token.begin == '/') {
                position = token.end;
                closeCurrent();
                open = false;
                break;
            }
            attribute(*element, token);
        }

        const char* close = findCharacter(position, end, '>');
        if (close == nullptr)
            raiseFormatFault("XML: Cannot find enclosing '>' character to '<...'");
        if (open && close[-1] == '/')
            closeCurrent();
        position = close + 1;
    }

    void attribute(Node& element, const TToken& nameToken)
    {
        const StringTemplate<char> name(static_cast<unsigned>(nameToken.end - nameToken.begin),
                                        nameToken.begin);
        // The "=" must stand inside the tag: taking one from later markup would swallow that markup.
        const char* at = nameToken.end;
        while (at < end && *at != '=' && *at != '>')
            ++at;
        if (at >= end || *at != '=')
            raiseFormatFault("XML: Cannot find assignment operator '=' for attribute '" + name + "'");
        const char* valueStart = at + 1;
        while (valueStart < end && isBlank(*valueStart))
            ++valueStart;
        const TToken value = readToken(valueStart, end);
        if (valueStart >= end || *valueStart == '=' || *valueStart == '>' || value.reachedEnd)
            raiseFormatFault("XML: Missing attribute value of attribute '" + name + "'");
        const char* first = value.begin;
        const char* last = value.end;
        if (first < last && isQuote(*first))
            ++first;
        if (first < last && isQuote(last[-1]))
            --last;
        element.set(name, decode(first, static_cast<unsigned>(last - first)));
        position = value.end;
    }

    const char* position;
    const char* const end;
    Node& root;
    Node* current = nullptr;
    Node* lastClosed = nullptr;
    // The enclosing elements of the current one; null stands for "outside every element".
    Buffer<Node*, 4, Strategy::Copy> stack;
    bool inContent = false;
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

// The two targets of the writer: files break lines with CR LF, buffers with LF.
struct FileSink
{
    StringFile& file;
    void text(const char* characters) { file << characters; }
    void lineBreak() { file << ::lineBreak; }
    void indent(unsigned count) { file << indentation(count); }
};

struct BufferSink
{
    StringBuffer& buffer;
    void text(const char* characters) { buffer.append(characters); }
    void lineBreak() { buffer.newLine(); }
    void indent(unsigned count) { buffer.indent(count); }
};

// The pieces between CRs and LFs, trimmed, without the empty ones.
std::vector<StringTemplate<char>> linesOf(const StringTemplate<char>& text)
{
    std::vector<StringTemplate<char>> lines;
    const char* position = text.c_str();
    const char* const end = position + std::strlen(position);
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
            lines.emplace_back(static_cast<unsigned>(last - first), first);
        position = stop + 1;
    }
    return lines;
}

template <typename Sink>
void writeLines(Sink& sink, const std::vector<StringTemplate<char>>& lines, unsigned depth, bool indented)
{
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (indented) {
            sink.indent(depth);
            sink.text(encode(lines[i]).c_str());
            sink.lineBreak();
        } else {
            if (i > 0)
                sink.lineBreak();
            sink.text(encode(lines[i]).c_str());
        }
    }
}

template <typename Sink> void writeElement(Sink& sink, Node& node, Layout layout, unsigned depth)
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
        sink.text(encode(attribute->value).c_str());
        sink.text("\"");
    }
    if (!hasChildren && node.innerText.isEmpty())
        sink.text(layout == Compact ? "/" : " /");
    sink.text(">");

    if (layout == Flat) {
        sink.text(encode(node.innerText).c_str());
    } else {
        const std::vector<StringTemplate<char>> lines = linesOf(node.innerText);
        if (layout == Compact) {
            writeLines(sink, lines, 0, false);
        } else if (lines.size() == 1) {
            sink.text(encode(lines[0]).c_str());
            if (hasChildren)
                sink.lineBreak();
        } else if (lines.size() >= 2) {
            sink.lineBreak();
            writeLines(sink, lines, depth + 1, true);
            if (!hasChildren)
                sink.indent(depth);
        } else if (hasChildren) {
            sink.lineBreak();
        }
    }

    for (Node& child : node.children)
        writeElement(sink, child, layout, depth + 1);

    if (hasChildren || !node.innerText.isEmpty()) {
        if (layout == Indented && hasChildren)
            sink.indent(depth);
        sink.text("</");
        sink.text(node.name.c_str());
        sink.text(">");
    }

    if (layout == Flat) {
        sink.text(encode(node.trailingText).c_str());
    } else if (layout == Compact) {
        writeLines(sink, linesOf(node.trailingText), 0, false);
    } else {
        sink.lineBreak();
        writeLines(sink, linesOf(node.trailingText), depth, true);
    }
}

template <typename T> bool queryConverted(const Node* node, const char* name, T& out)
{
    const TAttribute* found = node != nullptr ? node->attribute(name) : nullptr;
    return found != nullptr && convert(found->value.c_str(), out);
}

} // namespace

// ---- Node -----------------------------------------------------------------------------------------

void Node::swap(Node& other)
{
    std::swap(name, other.name);
    std::swap(innerText, other.innerText);
    std::swap(trailingText, other.trailingText);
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
    children.emplace_back();
    Node& child = children.back();
    child.name = childName;
    return &child;
}

void Node::set(const StringTemplate<char>& attributeName, const StringTemplate<char>& value)
{
    TAttribute* attribute = attributes.obtain(attributeName);
    attribute->name = attributeName;
    attribute->value = value;
}

const TAttribute* Node::attribute(const StringTemplate<char>& attributeName) const
{
    LinkedCarrier<TAttribute>* carrier = nullptr;
    return attributes.query(attributeName, carrier) ? carrier->element : nullptr;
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

void Container::loadFromFile(const char* path)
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
    loadFromCharArray(text.c_str(), root);
}

void Container::loadFromMemory(const char* text)
{
    clear();
    loadFromCharArray(text != nullptr ? text : "", root);
}

void Container::loadFromCharArray(const char* text, Node& root)
{
    Parser(text, root).run();
}

void Container::saveToFile(const char* path)
{
    const StringTemplate<char> pathText(path);
    StringFile file;
    if (!file.openForWriting(pathText))
        throw Except::IO::DriveAccess::FileOpenFault("XML: Unable to open file '" + pathText +
                                                     "' for output");
    file << "<?xml version=\"1.0\" encoding=\"" << encoding.c_str() << "\" ?>" << lineBreak;
    Node::writeTo(file, root, Indented, 0);
    file.close();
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
    // A NUL inside the text (strings read from binary files may hold one) ends what is written.
    const char* const begin = text.c_str();
    const std::size_t length = std::strlen(begin);
    std::size_t extra = 0;
    for (std::size_t i = 0; i < length; ++i) {
        switch (begin[i]) {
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
    if (extra == 0)
        return length == text.length() ? text : StringTemplate<char>(static_cast<unsigned>(length), begin);
    StringTemplate<char> result = StringTemplate<char>::ofLength(static_cast<unsigned>(length + extra));
    char* out = result.data();
    for (std::size_t i = 0; i < length; ++i) {
        const char* reference = nullptr;
        switch (begin[i]) {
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
            *out++ = begin[i];
            continue;
        }
        const std::size_t referenceLength = std::strlen(reference);
        std::memcpy(out, reference, referenceLength);
        out += referenceLength;
    }
    return result;
}

StringTemplate<char> decode(const char* text, unsigned length)
{
    if (length < 4)
        return StringTemplate<char>(length, text);
    const char* const end = text + length;
    const char* ampersand = static_cast<const char*>(std::memchr(text, '&', length));
    if (ampersand == nullptr)
        return StringTemplate<char>(length, text);

    StringTemplate<char> result = StringTemplate<char>::ofLength(length);
    char* out = result.data();
    const char* position = text;
    while (end - position >= 4) {
        if (*position != '&') {
            *out++ = *position++;
            continue;
        }
        // The ";" must follow within 6 characters; otherwise the rest stays as it is (intended).
        const std::size_t window = static_cast<std::size_t>(end - position - 1) < 6 ? end - position - 1 : 6;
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
    while (position < end)
        *out++ = *position++;
    result.setLength(static_cast<unsigned>(out - result.data()));
    return result;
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
