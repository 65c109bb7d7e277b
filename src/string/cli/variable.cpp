// The value texts and setters of the interpreter's own variable kinds.
#include "string/cli/variable.h"

#include "string/cli/help_text.h"
#include "string/convert.h"
#include "string/number_text.h"

namespace CLI {

Variable::~Variable()
{
    dropHelpText(this);
}

bool Variable::set(const StringTemplate<char>&, const StringTemplate<char>&)
{
    return false;
}

template <typename T> StringTemplate<char> SimpleVariable<T>::toString() const
{
    if constexpr (std::is_same_v<T, bool>)
        return StringTemplate<char>(value ? "1" : "0");
    else if constexpr (std::is_same_v<T, StringTemplate<char>>)
        return value;
    else
        return StringTemplate<char>(value);
}

template <typename T>
bool SimpleVariable<T>::set(const StringTemplate<char>&, const StringTemplate<char>& text)
{
    // Goes through the virtual whole-value set, so a derived kind that overrides that one changes
    // this path too.
    return set(text);
}

template <typename T> bool SimpleVariable<T>::set(const StringTemplate<char>& text)
{
    if constexpr (std::is_same_v<T, StringTemplate<char>>) {
        value = text;
        return true;
    } else {
        // A refused text leaves the value as it was. For a bool, "toggle" flips the current value;
        // an int wraps, so "4294967295" stores -1.
        return convert(text.c_str(), value);
    }
}

// The header declares these instances extern, so a further T needs a line both there and here.
template class SimpleVariable<int>;
template class SimpleVariable<float>;
template class SimpleVariable<bool>;
template class SimpleVariable<StringTemplate<char>>;

StringTemplate<char> BoolVariable::toString() const
{
    return StringTemplate<char>(value ? "true" : "false");
}

StringTemplate<char> StringVariable::toString() const
{
    return "'" + value + "'";
}

template <unsigned N> StringTemplate<char> VectorVariable<N>::toString() const
{
    return Vec::toString(components, N);
}

template <unsigned N>
bool VectorVariable<N>::set(const StringTemplate<char>& component, const StringTemplate<char>& value)
{
    // A single value spreads over the named components: "xz" with "5" sets the first and third to
    // 5.
    return Vec::parseComponents(value.c_str(), components, component.c_str());
}

template <unsigned N> bool VectorVariable<N>::set(const StringTemplate<char>& value)
{
    // A single value fills all N components; otherwise exactly N are required. Values are stored
    // while reading, so leading components may have changed when this returns false.
    return Vec::parse(components, value.c_str());
}

template class VectorVariable<3>;
template class VectorVariable<4>;

} // namespace CLI
