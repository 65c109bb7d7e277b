// Texts of the vector records, next to the array forms of the string library. The bracketed form
// ("(1, 2.5, -3)") is the console's; the compact form ("1,2.5,-3") is what XML attributes hold, since
// their readers split at ",".
#pragma once

#include "math/vector.h"
#include "string/number_text.h"

namespace Vec {

enum class TextForm
{
    Bracketed,
    Compact
};

StringTemplate<char> toString(const Math::TVec3<float>& vector, TextForm form = TextForm::Bracketed);
StringTemplate<char> toString(const Math::TVec3<double>& vector, TextForm form = TextForm::Bracketed);
// Bracketed.
StringTemplate<char> toString(const Math::TVec4<float>& vector);
StringTemplate<char> toString(const Math::TVec3<int>& vector);
// Compact.
StringTemplate<char> toString(const Math::TVec2<float>& vector);

} // namespace Vec
