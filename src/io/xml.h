// XML documents: a tree of elements with their attributes and texts, read by a lenient single-pass
// reader, found and created by "/" paths, queried through typed look-ups that never throw, and written
// back flat, indented (files) or compact (texts kept in buffers).
#pragma once

#include "string/str_class.h"
#include "string/string_tables.h"

#include <vector>

class StringBuffer;
class StringFile;

namespace XML {

struct TAttribute
{
    StringTemplate<char> name;
    StringTemplate<char> value;
};

// How writeTo lays out an element: flat keeps the texts as they are, indented puts every element on
// lines of its own with TABs, compact puts the texts' lines together without indentation.
enum Layout : unsigned
{
    Flat = 0,
    Indented = 1,
    Compact = 2,
};

class Node
{
public:
    StringTemplate<char> name;
    // The character data between the opening tag and the first child (or the closing tag), decoded.
    StringTemplate<char> innerText;
    // The character data after the closing tag up to the next tag, decoded.
    StringTemplate<char> trailingText;
    // Held by value: a pointer to a child stays valid only until the next child is added to this node.
    std::vector<Node> children;
    // In the order the attributes were added; each name occurs once.
    StringMappedList<TAttribute> attributes;

    Node() = default;
    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;
    // Moving exchanges with an empty node, so children move between blocks without copying anything.
    Node(Node&& other) : Node() { swap(other); }
    Node& operator=(Node&& other)
    {
        swap(other);
        return *this;
    }

    // Exchanges name, texts, children and attributes.
    void swap(Node& other);

    // The first child of the first path segment's name, then within it the next segment, and so on;
    // null when a step finds nothing. There is no backtracking into later children of the same name.
    Node* find(const char* path);
    Node* find(const StringTemplate<char>& path) { return find(path.c_str()); }
    // createIn(this, path, text).
    Node* create(const char* path, const char* text);
    // A new empty child with the name, after the existing ones.
    Node* append(const char* name);
    Node* append(const StringTemplate<char>& name) { return append(name.c_str()); }
    // The attribute keeps its place when it exists, else it is appended.
    void set(const StringTemplate<char>& name, const StringTemplate<char>& value);
    // The attribute of the name, or null.
    const TAttribute* attribute(const StringTemplate<char>& name) const;

    // Writes the element with everything below it; depth is its nesting level. Trims the element's name
    // (the node keeps the trimmed name); an empty name raises Except::IO::StructureCompositionFault.
    // The file form ends lines with CR LF, the buffer form with LF.
    static void writeTo(StringFile& file, Node& node, Layout layout, unsigned depth);
    static void writeTo(StringBuffer& buffer, Node& node, Layout layout, unsigned depth);
};

// On a node given as context: every segment but the last is entered (the first child of that name, or a
// new one); the last segment is always appended as a new child whose inner text is text.
Node* createIn(Node* context, const char* path, const char* text);

class Container
{
public:
    // Named "xml" until the first load, clear or create gives it a name.
    Node root;
    // Written into the XML declaration; loading never changes it.
    StringTemplate<char> encoding = "UTF-8";

    Container() { root.name = "xml"; }

    // The root becomes an element named "root" without texts, children or attributes.
    void clear();
    // Raises Except::IO::DriveAccess::FileOpenFault (document unchanged) when the file cannot be opened,
    // DataReadFault when it cannot be read whole, FileFormatFault on a syntax error (the tree keeps
    // what was read before it).
    void loadFromFile(const char* path);
    void loadFromFile(const StringTemplate<char>& path) { loadFromFile(path.c_str()); }
    void loadFromMemory(const char* text);
    void loadFromMemory(const StringTemplate<char>& text) { loadFromMemory(text.c_str()); }
    // Reads the text up to its NUL into root: the document's first element is read into root itself.
    static void loadFromCharArray(const char* text, Node& root);

    // The declaration line and the root in the indented layout, CR LF line ends. The file is replaced
    // only once everything is written, so a failed save leaves the previous file as it was.
    void saveToFile(const char* path);
    void saveToFile(const StringTemplate<char>& path) { saveToFile(path.c_str()); }

    // The first segment names the root.
    Node* find(const char* path);
    Node* find(const StringTemplate<char>& path) { return find(path.c_str()); }
    // The first segment names the root (a root still named "xml" takes it); the rest goes to createIn.
    Node* create(const char* path, const char* text);
};

// The text with the five special characters replaced by their references. A text holding a NUL is
// taken up to it.
StringTemplate<char> encode(const StringTemplate<char>& text);
// The five predefined references replaced by their characters, other named references removed; texts
// shorter than 4 characters are taken as they are, and a "&" without a ";" within 6 characters ends
// decoding (the rest stays as it is).
StringTemplate<char> decode(const char* text, unsigned length);

// Typed attribute look-ups: false when the node is null, the attribute missing or the value not of
// the type; out is written only on success.
bool query(const Node* node, const StringTemplate<char>& name, StringTemplate<char>& out);
bool query(const Node* node, const char* name, StringTemplate<char>& out);
bool query(const Node* node, const char* name, int& out);
bool query(const Node* node, const char* name, unsigned& out);
bool query(const Node* node, const char* name, unsigned char& out);
bool query(const Node* node, const char* name, float& out);
// "TOGGLE" inverts the value already in out.
bool query(const Node* node, const char* name, bool& out);
// Three comma-separated floats: the outputs are set to 0 first, then take the first three pieces that
// convert; true only for exactly three pieces that all convert.
bool query(const Node* node, const char* name, float (&out)[3]);

// The converted value, 0 when the node is null, the attribute missing or the value not a number.
template <typename T> T queryValue(const Node* node, const char* name);
template <> float queryValue<float>(const Node* node, const char* name);
template <> int queryValue<int>(const Node* node, const char* name);

} // namespace XML
