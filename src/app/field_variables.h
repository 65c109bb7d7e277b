// Console variables whose value is a field of a document or of one of its objects: reading shows the
// field, a successful set writes it and draws the document's window at once.
#pragma once

#include "string/cli/variable.h"
#include "string/str_class.h"
#include "string/string_tables.h"

#include <initializer_list>
#include <type_traits>
#include <utility>

namespace Engine {
class Window;
}

namespace App {

// Draws the window now when it exists and has shown its first frame; a busy window is skipped.
void redrawBound(Engine::Window* window);

// The type text of Ref<T>: "Reference<int>", "Reference<float>", ...
template <typename T> const char* referenceTypeName();
// The type text of VectorRef<T, N>: "VectorReference<float>", ...
template <typename T> const char* vectorReferenceTypeName();

// One field of type T (int, float, double, unsigned, unsigned char or a string).
template <typename T> class Ref : public CLI::Variable
{
public:
    Ref(const StringTemplate<char>& name, T* field, Engine::Window* window)
        : CLI::Variable(referenceTypeName<T>(), name, CLI::Protection::noUnset, 1), field(field),
          window(window)
    {
    }

    StringTemplate<char> toString() const override;
    bool set(const StringTemplate<char>& value) override;
    using CLI::Variable::set;

    T* field;
    Engine::Window* window;
};

// N fields of type T: three floats or doubles as a vector, or one float, double, bool or unsigned.
// Sets redraw the window also when the text did not convert.
template <typename T, unsigned N> class VectorRef : public CLI::Variable
{
    static_assert(N == 3 || N == 1, "a field vector has three components or one");
    static_assert(N == 1 || std::is_same_v<T, float> || std::is_same_v<T, double>,
                  "three components are floats or doubles");

public:
    VectorRef(const StringTemplate<char>& name, T* field, Engine::Window* window)
        : CLI::Variable(vectorReferenceTypeName<T>(), name, CLI::Protection::noUnset, N), field(field),
          window(window)
    {
    }

    StringTemplate<char> toString() const override;
    // Three components: the selector names the components set; one component: the selector is ignored.
    bool set(const StringTemplate<char>& component, const StringTemplate<char>& value) override;
    bool set(const StringTemplate<char>& value) override;

    T* field;
    Engine::Window* window;

private:
    bool assign(const StringTemplate<char>* component, const StringTemplate<char>& value);
};

// N doubles shown read-only: every set is refused.
template <typename T, unsigned N> class ROVectorRef : public CLI::Variable
{
    static_assert(std::is_same_v<T, double> && (N == 3 || N == 1),
                  "read-only fields are one or three doubles");

public:
    ROVectorRef(const StringTemplate<char>& name, const T* field)
        : CLI::Variable("Reference<double>", name, CLI::Protection::noUnset | CLI::Protection::noAssign, N),
          field(field)
    {
    }

    StringTemplate<char> toString() const override;
    bool set(const StringTemplate<char>&, const StringTemplate<char>&) override { return false; }
    bool set(const StringTemplate<char>&) override { return false; }

    const T* field;
};

// The bits of mask in a flag word, shown and set as one boolean.
class SwitchRef : public CLI::Variable
{
public:
    SwitchRef(const StringTemplate<char>& name, int* flags, unsigned mask);

    StringTemplate<char> toString() const override;
    bool set(const StringTemplate<char>& value) override;
    using CLI::Variable::set;

    int* flags;
    unsigned mask;
};

// A two-way enumeration: lower-cased names to values and back.
class EnumTable
{
public:
    // Name and value pairs; a later pair wins over an earlier one with the same name or value.
    EnumTable(std::initializer_list<std::pair<const char*, int>> pairs);
    EnumTable(const EnumTable&) = delete;
    EnumTable& operator=(const EnumTable&) = delete;

    // False when the name (in any letter case) is not in the enumeration.
    bool valueOf(const StringTemplate<char>& name, int& value) const;
    // The empty text when the value has no name.
    StringTemplate<char> nameOf(int value) const;
    // "enum{" + the names in the order given, each once, joined by "," + "}".
    const StringTemplate<char>& typeText() const { return type; }

private:
    HashTable<int> values;
    IndexTable<StringTemplate<char>> names;
    StringTemplate<char> type;
};

// Told when an enumerated field changed through its console variable.
class RefSense
{
public:
    virtual ~RefSense() = default;
    virtual void onChange() = 0;
};

// An int field holding a value of an enumeration, shown and set by name. A set tells the listener and
// draws nothing.
class EnumRef : public CLI::Variable
{
public:
    EnumRef(const StringTemplate<char>& name, int* field, const EnumTable* table, Engine::Window* window,
            RefSense* listener);

    StringTemplate<char> toString() const override;
    bool set(const StringTemplate<char>& value) override;
    using CLI::Variable::set;

    int* field;
    const EnumTable* table;
    Engine::Window* window;
    RefSense* listener;
};

extern template class Ref<int>;
extern template class Ref<float>;
extern template class Ref<double>;
extern template class Ref<unsigned>;
extern template class Ref<unsigned char>;
extern template class Ref<StringTemplate<char>>;
extern template class VectorRef<float, 3>;
extern template class VectorRef<double, 3>;
extern template class VectorRef<float, 1>;
extern template class VectorRef<double, 1>;
extern template class VectorRef<bool, 1>;
extern template class VectorRef<unsigned, 1>;
extern template class ROVectorRef<double, 3>;
extern template class ROVectorRef<double, 1>;

} // namespace App
