// The typed variables of the command tree. The editors derive their own kinds from CLI::Variable
// (fields of a document that redraw its window when set), so the constructor arguments and the order of
// the virtual operations are fixed.
#pragma once

#include "string/str_class.h"

namespace CLI {

// Protection flags of a variable.
namespace Protection {
inline constexpr unsigned noUnset = 1;  // unset and eraseVariable refuse to remove it
inline constexpr unsigned noAssign = 2; // the console's assignment refuses to change it
} // namespace Protection

class Variable
{
public:
    Variable(const StringTemplate<char>& type, const StringTemplate<char>& name, unsigned protection,
             unsigned count)
        : type(type), name(name), protection(protection), count(count)
    {
    }
    Variable(const Variable&) = default;
    Variable& operator=(const Variable&) = delete;
    // Also drops the variable's help text, so a later object at the same address never shows it.
    virtual ~Variable();

    virtual StringTemplate<char> toString() const = 0;
    // Sets the components named by the selector; the default refuses component assignment.
    virtual bool set(const StringTemplate<char>& component, const StringTemplate<char>& value);
    virtual bool set(const StringTemplate<char>& value) = 0;

    StringTemplate<char> type; // the type text shown by "typeof"
    StringTemplate<char> name;
    unsigned protection;
    unsigned count; // components; 1 for a scalar
};

// A variable holding one value of T (int, float, bool or a string).
template <typename T> class SimpleVariable : public Variable
{
public:
    SimpleVariable(const StringTemplate<char>& type, const StringTemplate<char>& name, const T& value,
                   unsigned protection)
        : Variable(type, name, protection, 1), value(value)
    {
    }

    StringTemplate<char> toString() const override;
    // The selector is ignored: a scalar has only its whole value.
    bool set(const StringTemplate<char>& component, const StringTemplate<char>& text) override;
    bool set(const StringTemplate<char>& text) override;

    T value;
};

extern template class SimpleVariable<int>;
extern template class SimpleVariable<float>;
extern template class SimpleVariable<bool>;
extern template class SimpleVariable<StringTemplate<char>>;

class IntVariable : public SimpleVariable<int>
{
public:
    IntVariable(const StringTemplate<char>& name, int value, unsigned protection)
        : SimpleVariable<int>("Integer", name, value, protection)
    {
    }
};

class FloatVariable : public SimpleVariable<float>
{
public:
    FloatVariable(const StringTemplate<char>& name, float value, unsigned protection)
        : SimpleVariable<float>("Float", name, value, protection)
    {
    }
};

// Always protected against unsetting, whatever its creator wants (intended).
class BoolVariable : public SimpleVariable<bool>
{
public:
    BoolVariable(const StringTemplate<char>& name, bool value)
        : SimpleVariable<bool>("Boolean", name, value, Protection::noUnset)
    {
    }
    // "true" or "false", unlike the "1" or "0" of its base.
    StringTemplate<char> toString() const override;
};

class StringVariable : public SimpleVariable<StringTemplate<char>>
{
public:
    StringVariable(const StringTemplate<char>& name, const StringTemplate<char>& value, unsigned protection)
        : SimpleVariable<StringTemplate<char>>("String", name, value, protection)
    {
    }
    // The value between single quotes.
    StringTemplate<char> toString() const override;
};

// N floats (3 or 4). The components start at 0 until the first parse fills them.
template <unsigned N> class VectorVariable : public Variable
{
    static_assert(N == 3 || N == 4, "the vector readers know three and four components");

public:
    explicit VectorVariable(const StringTemplate<char>& name) : Variable("FloatVector", name, 0, N) {}
    VectorVariable(const VectorVariable&) = default;

    // "(x, y, z)" with the float texts of the system.
    StringTemplate<char> toString() const override;
    // The selector's letters name the components that receive the parsed values ('set v.xz 1,2').
    bool set(const StringTemplate<char>& component, const StringTemplate<char>& value) override;
    bool set(const StringTemplate<char>& value) override;

    float components[N] = {};
};

extern template class VectorVariable<3>;
extern template class VectorVariable<4>;

} // namespace CLI
