// The rectangle's text.
#include "math/rect.h"

#include "string/str_class.h"

#include <gtest/gtest.h>

namespace {

// Builds rectangles from two corner points and compares their text with exact literals, once
// through the IToString base; 0.7f must print as 0.69999, cut rather than rounded.
TEST(Rect, ToStringWritesBothCornersInOrder)
{
    const Math::Rect<float> rectangle(0.5f, 2, 3, 4);
    const IToString& printable = rectangle;
    EXPECT_STREQ(printable.toString().c_str(), "(0.5, 2) - (3, 4)");
    EXPECT_STREQ(Math::Rect<float>(-0.25f, 0, 123456.7f, 0.7f).toString().c_str(),
                 "(-0.25, 0) - (123456.7031, 0.69999)");
}

} // namespace
