// Bitmap font display lists in a real GL context (Xvfb and Mesa): what they draw is read back with
// glReadPixels and held against the character widths.
#include "platform/font.h"

#include "platform/sdl_backend.h"

#include <SDL_opengl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <numeric>
#include <string>

namespace {

using namespace Platform;

// Draws text through font display lists in a real window and examines the pixels read back. For
// each test SetUp makes the window, context, font and one list per code from 32 to 255, and draw()
// clears the surface, calls the lists for a text and returns the back buffer. The tests compare
// that ink with the character widths, the font metrics and the reported extent. They share the GL
// state SetUp leaves, above all the projection and the list base. This constant exists for its
// side effect: the variable is set during static initialisation, before a test makes the backend.
const int nonInteractive = setenv("VESTREL_NONINTERACTIVE", "1", 1);

constexpr int surfaceWidth = 400;
constexpr int surfaceHeight = 80;
// Leaves 30 rows below the pen for descenders and 50 above it, so ink that strays out of its box
// still lands on the surface and is seen.
constexpr int baseline = 30;

std::intptr_t quietProcedure(WindowHandle window, std::uint32_t message, std::uintptr_t wParam,
                             std::intptr_t lParam)
{
    return defaultProcedure(window, message, wParam, lParam);
}

class FontDisplay : public testing::Test
{
protected:
    // The order matters: the GL calls need the current context, and the lists need the font. A
    // failed ASSERT leaves SetUp at once, and the test body is then skipped.
    void SetUp() override
    {
        useBackend(makeSdlBackend());
        registerClass("font test", quietProcedure);
        const WindowHandle window = createWindow(
            "font test", "fonts", {40, 40, 40 + surfaceWidth, 40 + surfaceHeight}, Frame::Resizable);
        ASSERT_TRUE(showWindow(window));
        ASSERT_TRUE(setPixelFormat(window, TDisplayDescriptor{}));
        ASSERT_TRUE(makeCurrent(window, createContext(window)));
        glViewport(0, 0, surfaceWidth, surfaceHeight);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        // One unit is one pixel with the origin at the bottom left, so raster positions and the
        // rows of glReadPixels use the same coordinates.
        glOrtho(0, surfaceWidth, 0, surfaceHeight, -1, 1);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();

        font = createFont(-12, "verdana");
        ASSERT_NE(font, FontHandle::None);
        ASSERT_TRUE(characterWidths(font, 0, 255, widths));
        base = glGenLists(224);
        ASSERT_NE(base, 0u);
        ASSERT_TRUE(useFontBitmaps(font, 32, 224, base, &extent));
        // glCallLists adds the list base to each byte, so 'A' (65) calls base + 33, the list made
        // for code 65. Bytes below 32 have no list here and must not be drawn.
        glListBase(base - 32);
    }

    void TearDown() override
    {
        // Goes before shutdown, because deleting lists needs their context to be current.
        glDeleteLists(base, 224);
        deleteFont(font);
        shutdown();
    }

    // Draws the text with its pen at (x, baseline) in white on black and reads the drawing back.
    std::vector<std::uint8_t> draw(const std::string& text, int x)
    {
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        // Has to come before glRasterPos2i, which latches the current colour for the bitmaps that
        // follow.
        glColor3f(1, 1, 1);
        glRasterPos2i(x, baseline);
        // Read as unsigned bytes, codes above 127 select lists 128 to 255 instead of negative
        // offsets.
        glCallLists(GLsizei(text.size()), GL_UNSIGNED_BYTE, text.data());
        std::vector<std::uint8_t> pixels(surfaceWidth * surfaceHeight * 4);
        glReadBuffer(GL_BACK);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, surfaceWidth, surfaceHeight, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        return pixels;
    }

    // One channel is enough for white on black. Row 0 is the bottom one, and the caller keeps x
    // and y within the surface.
    static bool ink(const std::vector<std::uint8_t>& pixels, int x, int y)
    {
        return pixels[std::size_t((y * surfaceWidth + x) * 4)] > 127;
    }

    int advanceOf(const std::string& text) const
    {
        return std::accumulate(text.begin(), text.end(), 0, [&](int sum, char byte) {
            // The cast keeps a byte such as \xE9 from becoming a negative index where char is
            // signed.
            return sum + widths[static_cast<unsigned char>(byte)];
        });
    }

    FontHandle font = FontHandle::None;
    int widths[256] = {};
    GLuint base = 0;
    // How far the ink of the characters drawn reaches, as useFontBitmaps gave it.
    TGlyphExtent extent;
};

TEST_F(FontDisplay, EachGlyphInksOnlyInsideItsAdvanceBox)
{
    const TFontMetrics metrics = *fontMetrics(font);
    // Letters whose ink stays within their advance in common sans faces, and code-page bytes
    // above 127 (e acute, the euro sign, the pound sign).
    const std::string characters = "AHMWgpqy0|#%\xE9\x80\xA3";
    // Starting well away from the left edge leaves room to see ink that falls before the pen.
    const int x = 100;
    for (const char character : characters) {
        const int advance = widths[static_cast<unsigned char>(character)];
        ASSERT_GT(advance, 0) << character;
        const std::vector<std::uint8_t> pixels = draw(std::string(1, character), x);
        int inside = 0, outside = 0;
        for (int row = 0; row < surfaceHeight; ++row)
            for (int column = 0; column < surfaceWidth; ++column) {
                if (!ink(pixels, column, row))
                    continue;
                // The box is half open: row baseline is the first of the ascent, row baseline - 1
                // the first of the descent, and column x + advance already belongs to the next
                // character.
                const bool inBox = column >= x && column < x + advance && row >= baseline - metrics.descent &&
                                   row < baseline + metrics.ascent;
                ++(inBox ? inside : outside);
            }
        // Without this check a glyph that drew nothing would pass.
        EXPECT_GT(inside, 0) << character;
        EXPECT_EQ(outside, 0) << character;
    }
}

// The extent bounds the ink of every character and is reached on each side that has ink.
TEST_F(FontDisplay, TheGlyphExtentBoundsTheInkOfEveryCharacter)
{
    EXPECT_GT(extent.above, 0);
    EXPECT_GT(extent.below, 0);
    const int x = 100;
    // Starting from 0 means that a side where no ink leaves the box is expected to report 0, not a
    // negative reach.
    int top = 0, bottom = 0, left = 0, right = 0;
    for (unsigned code = 32; code < 256; ++code) {
        const std::string text(1, char(code));
        const int advance = widths[code];
        const std::vector<std::uint8_t> pixels = draw(text, x);
        for (int row = 0; row < surfaceHeight; ++row)
            for (int column = 0; column < surfaceWidth; ++column) {
                if (!ink(pixels, column, row))
                    continue;
                ASSERT_GE(row, baseline - extent.below) << code;
                ASSERT_LT(row, baseline + extent.above) << code;
                ASSERT_GE(column, x - extent.left) << code;
                ASSERT_LT(column, x + advance + extent.right) << code;
                // Turns pixel positions into distances. Ink in row 30, the baseline row, reaches 1
                // above; row 29 reaches 1 below; column 99 reaches 1 to the left; column x +
                // advance reaches 1 to the right.
                top = std::max(top, row - baseline + 1);
                bottom = std::max(bottom, baseline - row);
                left = std::max(left, x - column);
                right = std::max(right, column + 1 - x - advance);
            }
    }
    EXPECT_EQ(top, extent.above);
    EXPECT_EQ(bottom, extent.below);
    EXPECT_EQ(left, extent.left);
    EXPECT_EQ(right, extent.right);
    // 225 codes from 32 would run one past 255. The call must refuse them, and the preset -1 shows
    // that the extent was not written.
    TGlyphExtent refused{-1, -1, -1, -1};
    EXPECT_FALSE(useFontBitmaps(font, 32, 225, base, &refused));
    EXPECT_EQ(refused.above, -1);
}

TEST_F(FontDisplay, TextAdvancesByTheSumOfItsCharacterWidths)
{
    const std::string texts[] = {"Hello, world", "iiii WWWW", "caf\xE9 \x80 100", " \x7F\x81"};
    for (const std::string& text : texts) {
        draw(text, 10);
        GLfloat position[4] = {};
        // Each list moves the raster position by its character's advance, so after the call it
        // stands where the next character would start. The viewport begins at 0, so window
        // coordinates equal the drawing's.
        glGetFloatv(GL_CURRENT_RASTER_POSITION, position);
        EXPECT_EQ(int(position[0]), 10 + advanceOf(text)) << text;
        EXPECT_EQ(int(position[1]), baseline) << text;
    }
}

// Searches the whole surface, not just the advance boxes, and stops at the first inked pixel
// rather than reporting up to 32000 of them.
TEST_F(FontDisplay, CharactersWithoutAGlyphAdvanceWithoutInk)
{
    // DEL and an undefined code-page byte: no glyph in any text face.
    const std::vector<std::uint8_t> pixels = draw("\x7F\x81", 10);
    for (int row = 0; row < surfaceHeight; ++row)
        for (int column = 0; column < surfaceWidth; ++column)
            ASSERT_FALSE(ink(pixels, column, row)) << column << "," << row;
    EXPECT_GT(widths[0x7F], 0);
}

TEST_F(FontDisplay, BuildingListsLeavesThePixelUnpackStateAsItWasAndNoError)
{
    // None of these values is the GL default, so resetting the state to its defaults would fail
    // the test just as leaving it changed would.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 8);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 13);
    glPixelStorei(GL_UNPACK_SKIP_ROWS, 2);
    glPixelStorei(GL_UNPACK_SKIP_PIXELS, 3);
    glPixelStorei(GL_UNPACK_LSB_FIRST, GL_TRUE);
    const GLuint lists = glGenLists(224);
    // glGetError hands out one recorded error per call, so older ones are drained first and the
    // check below sees only what building the lists raised.
    while (glGetError() != GL_NO_ERROR) {
    }
    ASSERT_TRUE(useFontBitmaps(font, 32, 224, lists));
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    GLint alignment = 0, rowLength = 0, skipRows = 0, skipPixels = 0, lsbFirst = 0;
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
    glGetIntegerv(GL_UNPACK_ROW_LENGTH, &rowLength);
    glGetIntegerv(GL_UNPACK_SKIP_ROWS, &skipRows);
    glGetIntegerv(GL_UNPACK_SKIP_PIXELS, &skipPixels);
    glGetIntegerv(GL_UNPACK_LSB_FIRST, &lsbFirst);
    EXPECT_EQ(alignment, 8);
    EXPECT_EQ(rowLength, 13);
    EXPECT_EQ(skipRows, 2);
    EXPECT_EQ(skipPixels, 3);
    EXPECT_EQ(lsbFirst, GL_TRUE);

    // The lists built under that state draw like the others: the state was not used.
    glPixelStorei(GL_UNPACK_LSB_FIRST, GL_FALSE);
    // Drawn with the lists from SetUp, whose base is still set; after glListBase the same text
    // goes through the new lists, and the two images must match in every byte.
    const std::vector<std::uint8_t> expected = draw("Wg", 50);
    glListBase(lists - 32);
    EXPECT_EQ(draw("Wg", 50), expected);
    glDeleteLists(lists, 224);
}

} // namespace
