// The console variables of class-definition attributes that hold a number within a range.
#pragma once

#include "string/cli/variable.h"

namespace App {

// A float or int variable that refuses values outside [minimum, maximum]; it cannot be unset.
template <typename T> class CGSConstraintVariable : public CLI::SimpleVariable<T>
{
public:
    // The value is stored as given, without a range test.
    CGSConstraintVariable(const StringTemplate<char>& name, T minimum, T maximum, T value);

    // False, value unchanged, for a text that is no number or a number outside the range.
    bool set(const StringTemplate<char>& text) override;
    using CLI::SimpleVariable<T>::set;

    T minimum;
    T maximum;
};

extern template class CGSConstraintVariable<float>;
extern template class CGSConstraintVariable<int>;

// Whether the text can name an XML element or attribute: a letter or '_' first, then letters, digits,
// '_', '-' and '.' (ASCII only).
bool isXmlName(const StringTemplate<char>& text);

// The float truncated toward zero and clamped to the int range; NaN gives 0.
int truncatedInt(float value);

} // namespace App
