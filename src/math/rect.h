// The rectangle record, used for viewport regions given as fractions of a window's client area.
#pragma once

#include "interface/string_interface.h"

namespace Math {

template <typename T> class Rect : public IToString
{
public:
    T x0 = 0, y0 = 0, x1 = 0, y1 = 0;

    Rect() = default;
    Rect(T x0, T y0, T x1, T y1) : x0(x0), y0(y0), x1(x1), y1(y1) {}

    T width() const { return x1 - x0; }
    T height() const { return y1 - y0; }

    // "(x0, y0) - (x1, y1)" in the system's number texts.
    StringTemplate<char> toString() const override;
};

template <> StringTemplate<char> Rect<float>::toString() const;

} // namespace Math
