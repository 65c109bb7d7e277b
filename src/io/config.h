// The configuration file "config.cfg": a tree of named contexts written by indentation, holding
// attributes (name, operator, value), where a context may carry modes, alternative sub-trees chosen by
// a "mode:" prefix of the look-up path. Config::Container parses the file, logs every problem with
// its line and looks attributes up by path ("display/color_bits", "fullscreen:display/fsaa").
#pragma once

#include "container/object_list.h"
#include "string/str_class.h"
#include "string/string_tables.h"

namespace Config {

// True for exactly "=", ":=", "+=", "-=", "*=" and "/=".
bool isAssignmentOperator(const StringTemplate<char>& token);

class Context
{
public:
    struct Attribute
    {
        StringTemplate<char> name;
        // As written; every operator stores its value alike ("+=" does not add).
        StringTemplate<char> assignmentOperator;
        // Unquoted.
        StringTemplate<char> value;
        // The trimmed text of the comments read with the attribute's line.
        StringTemplate<char> comment;
    };

    explicit Context(const StringTemplate<char>& name = StringTemplate<char>(), bool isMode = false);
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;
    virtual ~Context() = default;

    // Deletes every child, mode and attribute.
    virtual void clear();

    const StringTemplate<char>& name() const { return contextName; }
    bool isMode() const { return modeFlag; }

    // The context that the count names lead to from here, trying the mode first at every level: when
    // this context has that mode and the names resolve inside it (without a mode), that wins; otherwise
    // the first name's child goes on with the rest. With no names left, this context when no mode is
    // asked for, null otherwise.
    const Context* resolve(const StringTemplate<char>* names, unsigned count,
                           const StringTemplate<char>& mode) const;

    // A new child that replaces an older child of that name in look-ups.
    Context* createChild(const StringTemplate<char>& name);
    // The mode of that name, created when absent.
    Context* obtainMode(const StringTemplate<char>& name);
    // The attribute of that name, created empty when absent.
    Attribute* obtainAttribute(const StringTemplate<char>& name);

    // Look-ups by name, null when absent.
    Context* child(const StringTemplate<char>& name) const;
    Context* mode(const StringTemplate<char>& name) const;
    Attribute* attribute(const StringTemplate<char>& name) const;

    // Everything in order of creation.
    const List::Vector<Context>& children() const { return childList; }
    const List::Vector<Context>& modes() const { return modeList; }
    const List::Vector<Attribute>& attributes() const { return attributeList; }

private:
    List::Vector<Context> childList;
    HashTable<Context*> childTable;
    List::Vector<Attribute> attributeList;
    HashTable<Attribute*> attributeTable;
    List::Vector<Context> modeList;
    HashTable<Context*> modeTable;
    bool modeFlag;
    StringTemplate<char> contextName;
};

// The root context (empty name) with the messages of the last load.
class Container : public Context
{
public:
    Container() = default;

    // Clears the container and parses the file. True when nothing was logged; the tree keeps whatever
    // was parsed also after false.
    bool loadFromFile(const char* path);
    bool loadFromFile(const StringTemplate<char>& path) { return loadFromFile(path.c_str()); }

    // The attribute at the path "[mode:]context/.../name", or null: the caller's default applies.
    const Attribute* findAttribute(const StringTemplate<char>& path) const;

    // Each message of the last load begins with a line break, except the mode-in-mode message.
    const StringTemplate<char>& log() const { return messages; }

    // Clears the tree and the log.
    void clear() override;

private:
    StringTemplate<char> messages;
};

} // namespace Config
