// Vector record texts, written through the string library's array forms so both agree digit for digit.
#include "math/vector_text.h"

namespace Vec {

StringTemplate<char> toString(const Math::TVec3<float>& vector, TextForm form)
{
    // The array overloads need a real array, so the members are copied in the order they are to
    // appear in the text.
    const float components[3] = {vector.x, vector.y, vector.z};
    // The count argument picks the form: without it the array overload writes "1,2.5,-3", with it
    // "(1, 2.5, -3)".
    return form == TextForm::Compact ? toString(components) : toString(components, 3);
}

StringTemplate<char> toString(const Math::TVec3<double>& vector, TextForm form)
{
    const double components[3] = {vector.x, vector.y, vector.z};
    return form == TextForm::Compact ? toString(components) : toString(components, 3);
}

StringTemplate<char> toString(const Math::TVec4<float>& vector)
{
    const float components[4] = {vector.x, vector.y, vector.z, vector.w};
    return toString(components, 4);
}

StringTemplate<char> toString(const Math::TVec3<int>& vector)
{
    using String = StringTemplate<char>;
    // Wrapping each number in String makes + join text; "(" + vector.x would be pointer arithmetic
    // on the literal. {1, -2, 3} gives "(1, -2, 3)".
    return "(" + String(vector.x) + ", " + String(vector.y) + ", " + String(vector.z) + ")";
}

StringTemplate<char> toString(const Math::TVec2<float>& vector)
{
    const float components[2] = {vector.x, vector.y};
    return toString(components);
}

} // namespace Vec
