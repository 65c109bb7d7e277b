// The texts, conversions and redraws of the field-bound console variables.
#include "app/field_variables.h"

#include "engine/interface/window.h"
#include "string/convert.h"
#include "string/number_text.h"

#include <algorithm>

namespace App {

// Turns the fields behind console variables into text and writes typed text back into them. Single
// values go through scalarText and scalarSet, three components through the Vec functions, while
// flags and enumerations convert in their own classes. The variables work through plain pointers,
// so a field has to stay alive as long as its variable is used. After a set, Ref redraws only on
// success and VectorRef in either case; SwitchRef draws nothing, and EnumRef calls its listener
// instead.
void redrawBound(Engine::Window* window)
{
    if (window)
        window->renderNow();
}

// The primary template has no body, so a field type without a specialization here fails to link.
template <> const char* referenceTypeName<int>()
{
    return "Reference<int>";
}
template <> const char* referenceTypeName<float>()
{
    return "Reference<float>";
}
template <> const char* referenceTypeName<double>()
{
    return "Reference<double>";
}
template <> const char* referenceTypeName<unsigned>()
{
    return "Reference<unsigned>";
}
template <> const char* referenceTypeName<unsigned char>()
{
    return "Reference<BYTE>";
}
template <> const char* referenceTypeName<StringTemplate<char>>()
{
    return "Reference<String>";
}

template <> const char* vectorReferenceTypeName<float>()
{
    return "VectorReference<float>";
}
template <> const char* vectorReferenceTypeName<double>()
{
    return "VectorReference<double>";
}
template <> const char* vectorReferenceTypeName<bool>()
{
    return "VectorReference<bool>";
}
template <> const char* vectorReferenceTypeName<unsigned>()
{
    return "VectorReference<unsigned>";
}

namespace {

// The text of one scalar field: decimal integers, the system's float texts, "true" or "false".
template <typename T> StringTemplate<char> scalarText(const T& value)
{
    // An unsigned char is widened first so that it is written as a number: a field of 65 shows 65,
    // not a letter.
    if constexpr (std::is_same_v<T, bool>)
        return StringTemplate<char>(value ? "true" : "false");
    else if constexpr (std::is_same_v<T, unsigned char>)
        return StringTemplate<char>(unsigned(value));
    else if constexpr (std::is_same_v<T, StringTemplate<char>>)
        return value;
    else
        return StringTemplate<char>(value);
}

// Converts the text into the field; a failed conversion leaves it alone. "TOGGLE" inverts a bool.
template <typename T> bool scalarSet(T& field, const StringTemplate<char>& text)
{
    if constexpr (std::is_same_v<T, StringTemplate<char>>) {
        field = text;
        return true;
    } else if constexpr (std::is_same_v<T, bool>) {
        // Starts from the field's present state, which "TOGGLE" needs: a true field gives false.
        bool value = field;
        if (!convert(text.c_str(), value))
            return false;
        field = value;
        return true;
    } else {
        return convert(text.c_str(), field);
    }
}

} // namespace

template <typename T> StringTemplate<char> Ref<T>::toString() const
{
    return scalarText(*field);
}

template <typename T> bool Ref<T>::set(const StringTemplate<char>& value)
{
    if (!scalarSet(*field, value))
        return false;
    redrawBound(window);
    return true;
}

template <typename T, unsigned N> StringTemplate<char> VectorRef<T, N>::toString() const
{
    if constexpr (N == 3)
        return Vec::toString(field, N);
    else
        return scalarText(*field);
}

template <typename T, unsigned N>
bool VectorRef<T, N>::set(const StringTemplate<char>& component, const StringTemplate<char>& value)
{
    return assign(&component, value);
}

template <typename T, unsigned N> bool VectorRef<T, N>::set(const StringTemplate<char>& value)
{
    return assign(nullptr, value);
}

// Both sets end here; a null component means that the text gives the whole vector. With one
// component the selector is not looked at.
template <typename T, unsigned N>
bool VectorRef<T, N>::assign(const StringTemplate<char>* component, const StringTemplate<char>& value)
{
    bool done;
    if constexpr (N == 3) {
        // Parsed into a copy, so that a text that fails half-way leaves the field as it was.
        T vector[3] = {field[0], field[1], field[2]};
        // The copy holds the present values, so components that the selector leaves out keep them:
        // setting just the second of (1, 2, 3) to 5 writes back (1, 5, 3).
        done = component ? Vec::parseComponents(value.c_str(), vector, component->c_str())
                         : Vec::parse(vector, value.c_str());
        if (done)
            std::copy(vector, vector + 3, field);
    } else {
        done = scalarSet(*field, value);
    }
    redrawBound(window);
    return done;
}

template <typename T, unsigned N> StringTemplate<char> ROVectorRef<T, N>::toString() const
{
    if constexpr (N == 3)
        return Vec::toString(field, N);
    else
        return StringTemplate<char>(*field);
}

SwitchRef::SwitchRef(const StringTemplate<char>& name, int* flags, unsigned mask)
    : CLI::Variable("FlagSwitch(0x" + toHexString(mask, 8) + ")", name, CLI::Protection::noUnset, 1),
      flags(flags), mask(mask)
{
}

StringTemplate<char> SwitchRef::toString() const
{
    // One set bit of the mask is enough for true: flags 5 with mask 4 leaves 4, which is not zero.
    return boolToString((unsigned(*flags) & mask) != 0);
}

bool SwitchRef::set(const StringTemplate<char>& value)
{
    const bool on = (unsigned(*flags) & mask) != 0;
    bool wanted = on;
    // wanted comes in as the present state, so that "TOGGLE" has something to invert. Asking for
    // the state already there must change nothing, since a second toggle would set the bit again:
    // flags 5 with mask 4 goes to 1 when switched off and stays 1 when switched off once more.
    if (!convert(value.c_str(), wanted))
        return false;
    // Switching off toggles the mask bits, which clears the single bit of the masks in use.
    if (wanted && !on)
        *flags = int(unsigned(*flags) | mask);
    else if (!wanted && on)
        *flags = int(unsigned(*flags) ^ mask);
    return true;
}

// Fills both directions in one pass. With the pairs On = 1 and Yes = 1, both names are accepted
// and listed, but the value 1 is shown as "yes", the later one.
EnumTable::EnumTable(std::initializer_list<std::pair<const char*, int>> pairs)
{
    StringTemplate<char> list;
    for (const auto& [name, value] : pairs) {
        const StringTemplate<char> lower = StringTemplate<char>(name).toLowerCase();
        int known;
        // Asked before the name is stored below; afterwards every name would be known and the list
        // would stay empty.
        if (!values.query(lower, known))
            list += (list.length() ? "," : "") + lower;
        values.set(lower, value);
        // A negative value becomes a large unsigned key; nameOf makes the same cast, so the two
        // still meet.
        names.set(unsigned(value), lower);
    }
    type = "enum{" + list + "}";
}

bool EnumTable::valueOf(const StringTemplate<char>& name, int& value) const
{
    // The constructor stored the names in lower case, so the lookup has to lower the given one
    // too.
    return values.query(name.toLowerCase(), value);
}

StringTemplate<char> EnumTable::nameOf(int value) const
{
    StringTemplate<char> name;
    names.query(unsigned(value), name);
    return name;
}

// The table is read while the base class is built, so it must not be null and must already be
// filled. The listener may be null.
EnumRef::EnumRef(const StringTemplate<char>& name, int* field, const EnumTable* table, Engine::Window* window,
                 RefSense* listener)
    : CLI::Variable(table->typeText(), name, CLI::Protection::noUnset, 1), field(field), table(table),
      window(window), listener(listener)
{
}

StringTemplate<char> EnumRef::toString() const
{
    return table->nameOf(*field);
}

bool EnumRef::set(const StringTemplate<char>& value)
{
    int number;
    // An unknown name returns before number is read, leaving the field as it was and the listener
    // uncalled.
    if (!table->valueOf(value, number))
        return false;
    *field = number;
    // The field already holds the new value when the listener runs. It is called even if that
    // value equals the old one.
    if (listener)
        listener->onChange();
    return true;
}

// The member bodies above are visible in this file only, so each combination in use is
// instantiated here and declared extern in the header. A new field type needs both lines, and for
// Ref and VectorRef its type name as well.
template class Ref<int>;
template class Ref<float>;
template class Ref<double>;
template class Ref<unsigned>;
template class Ref<unsigned char>;
template class Ref<StringTemplate<char>>;
template class VectorRef<float, 3>;
template class VectorRef<double, 3>;
template class VectorRef<float, 1>;
template class VectorRef<double, 1>;
template class VectorRef<bool, 1>;
template class VectorRef<unsigned, 1>;
template class ROVectorRef<double, 3>;
template class ROVectorRef<double, 1>;

} // namespace App
