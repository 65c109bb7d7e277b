// Fonts without a window: which face a name finds, the heights, and the character widths.
#include "platform/font.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <limits>

namespace {

using namespace Platform;

// Creates a font and deletes it at the end of the scope.
class ScopedFont
{
public:
    ScopedFont(int height, std::string_view family) : handle(createFont(height, family)) {}
    ~ScopedFont() { deleteFont(handle); }
    ScopedFont(const ScopedFont&) = delete;
    ScopedFont& operator=(const ScopedFont&) = delete;
    const FontHandle handle;
};

TEST(Font, AnyFamilyNameFindsAnInstalledFace)
{
    for (const char* family :
         {"verdana", "helvetica", "DejaVu Sans", "no such face at all", "", "Name-12:bold"}) {
        const ScopedFont font(-12, family);
        ASSERT_NE(font.handle, FontHandle::None) << family;
        EXPECT_TRUE(std::filesystem::is_regular_file(fontFile(font.handle))) << family;
    }
}

TEST(Font, NegativeHeightIsTheCharacterHeightPositiveTheCellHeight)
{
    const ScopedFont cell(12, "verdana");
    const ScopedFont character(-12, "verdana");
    const TFontMetrics cellMetrics = *fontMetrics(cell.handle);
    const TFontMetrics characterMetrics = *fontMetrics(character.handle);
    // Hinting rounds ascent and descent each to whole pixels.
    EXPECT_NEAR(cellMetrics.ascent + cellMetrics.descent, 12, 1);
    EXPECT_GT(characterMetrics.ascent + characterMetrics.descent, cellMetrics.ascent + cellMetrics.descent);
    int cellWidths[256] = {}, characterWidths[256] = {};
    ASSERT_TRUE(Platform::characterWidths(cell.handle, 0, 255, cellWidths));
    ASSERT_TRUE(Platform::characterWidths(character.handle, 0, 255, characterWidths));
    EXPECT_LT(cellWidths['W'], characterWidths['W']);
}

TEST(Font, HeightsOutsideTheSupportedRangeMakeNoFont)
{
    for (const int height : {0, 2049, -2049, std::numeric_limits<int>::min()})
        EXPECT_EQ(createFont(height, "verdana"), FontHandle::None) << height;
}

TEST(Font, WidthsFollowTheGlyphsAndControlCodesAdvanceLikeTheMissingGlyph)
{
    const ScopedFont font(-12, "verdana");
    int widths[256] = {};
    ASSERT_TRUE(characterWidths(font.handle, 0, 255, widths));
    EXPECT_GT(widths[int('W')], widths[int('i')]);
    EXPECT_GT(widths[int(' ')], 0);
    EXPECT_GT(widths[0xE9], 0); // e acute
    EXPECT_GT(widths[0x80], 0); // the euro sign
    // Tab, DEL and an undefined code-page byte have no glyph.
    EXPECT_GT(widths[int('\t')], 0);
    EXPECT_EQ(widths[int('\t')], widths[0x7F]);
    EXPECT_EQ(widths[int('\t')], widths[0x81]);

    int part[3] = {-1, -1, -1};
    ASSERT_TRUE(characterWidths(font.handle, 'a', 'c', part));
    EXPECT_EQ(part[0], widths[int('a')]);
    EXPECT_EQ(part[2], widths[int('c')]);
}

TEST(Font, BadRequestsAreRefused)
{
    const ScopedFont font(-12, "verdana");
    int widths[256] = {};
    EXPECT_FALSE(characterWidths(font.handle, 10, 9, widths));
    EXPECT_FALSE(characterWidths(font.handle, 0, 256, widths));
    EXPECT_FALSE(characterWidths(font.handle, 0, 255, nullptr));
    EXPECT_FALSE(characterWidths(FontHandle{12345}, 0, 255, widths));
    // Lists need a current GL context, and a range of codes that exists.
    EXPECT_FALSE(useFontBitmaps(font.handle, 32, 224, 1));
    EXPECT_FALSE(useFontBitmaps(font.handle, 32, 225, 1));
    EXPECT_FALSE(useFontBitmaps(font.handle, 32, 224, 0));
}

TEST(Font, DeletingTwiceIsHarmless)
{
    const FontHandle font = createFont(-12, "verdana");
    ASSERT_NE(font, FontHandle::None);
    EXPECT_TRUE(deleteFont(font));
    EXPECT_FALSE(deleteFont(font));
    EXPECT_FALSE(fontMetrics(font).has_value());
    EXPECT_TRUE(fontFile(font).empty());
}

} // namespace
