// The text of the float rectangle, the only rectangle the system prints.
#include "math/rect.h"

#include "string/str_class.h"

namespace Math {

template <> StringTemplate<char> Rect<float>::toString() const
{
    using String = StringTemplate<char>;
    return "(" + String(x0) + ", " + String(y0) + ") - (" + String(x1) + ", " + String(y1) + ")";
}

} // namespace Math
