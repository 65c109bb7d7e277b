// XML documents: a tree of elements with their attributes and texts, read by a lenient single-pass
// reader, found and created by "/" paths, queried through typed look-ups that never throw, and written
// back flat, indented (files) or compact (texts kept in buffers).
#pragma once

#include "general/replacement_file.h"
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

// The attributes of an element in the order they were added, each name once, in one block with their
// capacity in front. A few are searched directly; a block for more holds a name index after them.
// A pointer to an attribute stays valid only until the next attribute is added.
class AttributeList
{
public:
    AttributeList() = default;
    ~AttributeList();
    AttributeList(const AttributeList&) = delete;
    AttributeList& operator=(const AttributeList&) = delete;
    AttributeList(AttributeList&& other) noexcept { swap(other); }
    AttributeList& operator=(AttributeList&& other) noexcept
    {
        swap(other);
        return *this;
    }

    // Walks the attributes in order: reset, then each until it returns null.
    void reset() { cursor = 0; }
    TAttribute* each() { return cursor < size ? &entries[cursor++] : nullptr; }
    unsigned count() const { return size; }

    // The attribute of the name; an absent name gets a new attribute with that name and an empty
    // value at the end.
    TAttribute* obtain(const char* name, unsigned length);
    TAttribute* obtain(const StringTemplate<char>& name) { return obtain(name.c_str(), name.length()); }
    // The attribute of the name, or null.
    const TAttribute* find(const char* name, unsigned length) const;
    // Moves the other list's attributes over: a name not present yet is appended, a present one takes
    // the new value. The other list is left empty but keeps its storage for reuse.
    void appendFrom(AttributeList& other);
    // Empties the list; the walk starts again.
    void clear();
    // Exchanges the contents; both walks start again.
    void swap(AttributeList& other) noexcept;

private:
    // Blocks up to this many attributes are searched without an index.
    static constexpr unsigned directSearch = 8;

    // In front of the entries: their capacity and the number of index slots after them. The index is
    // open addressing over positions + 1 (0 is an empty slot), a power of two in size, at most half full.
    struct TBlockHeader
    {
        unsigned capacity;
        unsigned slots;
    };

    const TBlockHeader& header() const;
    unsigned capacity() const { return entries != nullptr ? header().capacity : 0; }
    // The index after the entries, or null when the block has none.
    unsigned* index() const;
    // The slot of the name in the index: the one holding it, or the empty one where it would go.
    unsigned slotOf(const char* name, unsigned length) const;
    // Moves the entries to a new block of the capacity (at least their number) and indexes them.
    void reallocate(unsigned newCapacity);
    void indexEntries();
    // Destroys the entries; the block and its capacity stay, the index is emptied.
    void destroyEntries() noexcept;

    TAttribute* entries = nullptr;
    unsigned size = 0;
    unsigned cursor = 0;
};

// How writeTo lays out an element: flat keeps the texts as they are, indented puts every element on
// lines of its own with one TAB per level (at most 64), compact puts the texts' lines together
// without indentation.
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
    AttributeList attributes;

    Node() = default;
    // Destroys the nodes below one level at a time, so no depth of nesting deepens the call stack.
    ~Node();
    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;
    // Moving exchanges with an empty node, so children move between blocks without copying anything.
    Node(Node&& other) noexcept : Node() { swap(other); }
    Node& operator=(Node&& other) noexcept
    {
        swap(other);
        return *this;
    }

    // Exchanges name, texts, children and attributes.
    void swap(Node& other) noexcept;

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

    // Writes the element with everything below it, without recursion, so any nesting depth is written;
    // depth is its nesting level. Trims the element's name (the node keeps the trimmed name); an empty
    // name raises Except::IO::StructureCompositionFault.
    // The file form ends lines with CR LF, the buffer form with LF.
    static void writeTo(StringFile& file, Node& node, Layout layout, unsigned depth);
    static void writeTo(StringBuffer& buffer, Node& node, Layout layout, unsigned depth);
};

// On a node given as context: every segment but the last is entered (the first child of that name, or a
// new one); the last segment is always appended as a new child whose inner text is text.
Node* createIn(Node* context, const char* path, const char* text);

// What a text held beside its tree: nothing but blanks, declarations and comments; character data
// outside every element and no element (the reader drops such data); or at least one element.
enum class Content : unsigned
{
    Nothing,
    StrayText,
    Elements,
};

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
    // what was read before it). The loads tell what the text held, so that an owner can tell an
    // empty document from one that holds no element at all.
    Content loadFromFile(const char* path);
    Content loadFromFile(const StringTemplate<char>& path) { return loadFromFile(path.c_str()); }
    Content loadFromMemory(const char* text);
    Content loadFromMemory(const StringTemplate<char>& text) { return loadFromMemory(text.c_str()); }
    // Reads the text up to its NUL into root: the document's first element is read into root itself.
    static Content loadFromCharArray(const char* text, Node& root);

    // The declaration line and the root in the indented layout, CR LF line ends. The file is replaced
    // only once everything is written, so a failed save leaves the previous file as it was. With
    // Links::replace a link at the name is replaced and any other non-regular file refused. Returns the
    // error code (errno) of a folder that could not be synced once the file was in place, for the
    // caller's warning; 0 when it was. The file is saved either way.
    int saveToFile(const char* path, System::Links links = System::Links::follow);
    int saveToFile(const StringTemplate<char>& path, System::Links links = System::Links::follow)
    {
        return saveToFile(path.c_str(), links);
    }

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
