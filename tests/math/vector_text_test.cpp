// Texts of the vector records: the console's bracketed form and the compact form of XML attributes.
#include "math/vector_text.h"

#include <gtest/gtest.h>

namespace {

// Formats vectors of several component types and sizes and compares each text with a literal. With
// no form given, three and four components come out in brackets with a space after each comma,
// while two components come out compact.
TEST(VectorText, BracketedAndCompactForms)
{
    const Math::TVec3<float> floats{1, 2.5f, -3};
    // 0.7 as a double must print as 0.7, while the float 0.7f further down prints as 0.69999.
    const Math::TVec3<double> doubles{1, 0.7, -3};
    const struct
    {
        StringTemplate<char> text;
        const char* expected;
    } cases[] = {
        {Vec::toString(floats), "(1, 2.5, -3)"},
        {Vec::toString(floats, Vec::TextForm::Compact), "1,2.5,-3"},
        {Vec::toString(doubles), "(1, 0.7, -3)"},
        {Vec::toString(doubles, Vec::TextForm::Compact), "1,0.7,-3"},
        {Vec::toString(Math::TVec3<float>{0.7f, 0, 3e9f}), "(0.69999, 0, 3e9)"},
        {Vec::toString(Math::TVec4<float>{1, 2.5f, -3, 0.5f}), "(1, 2.5, -3, 0.5)"},
        {Vec::toString(Math::TVec3<int>{1, -2, -2147483647 - 1}), "(1, -2, -2147483648)"},
        {Vec::toString(Math::TVec2<float>{1, 2.5f}), "1,2.5"},
    };
    for (const auto& test : cases)
        EXPECT_STREQ(test.text.c_str(), test.expected);
}

} // namespace
