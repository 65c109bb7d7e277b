// Template definitions of the bounding box, included by object.h.
#pragma once

#include "math/object.h"

#include <initializer_list>

namespace Math {

template <typename T> void TBox<T>::include(const T (&point)[3])
{
    include(TVec3<T>{point[0], point[1], point[2]});
}

template <typename T> void TBox<T>::include(const TVec3<T>& point)
{
    for (auto bound : {&TVec3<T>::x, &TVec3<T>::y, &TVec3<T>::z}) {
        if (min.*bound > point.*bound)
            min.*bound = point.*bound;
        if (point.*bound > max.*bound)
            max.*bound = point.*bound;
    }
}

} // namespace Math
