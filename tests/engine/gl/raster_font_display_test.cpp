// Raster text on Mesa: line breaks move the next line one font height down, the stacks stay
// balanced, widths come from the font, lists the driver has no memory for leave the font not created
// until it is made again, and text without a font is fatal.
#include "engine/gl/raster_font.h"

#include "engine/gl_window.h"
#include "support/driver_refusal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using namespace Engine;
using EngineDisplay::GlTest;

class RasterText : public GlTest
{
protected:
    void SetUp() override
    {
        GlTest::SetUp();
        ASSERT_TRUE(text.font.create(nullptr, 12));
    }
    void TearDown() override
    {
        DriverRefusal::lift();
        text.font.deleteLists();
        GlTest::TearDown();
    }

    // Prints at (20, 200) from line 0 and answers which pixels are lit.
    std::vector<bool> printed(const char* line, float y = 200)
    {
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        text.x = 20;
        text.y = y;
        text.xOffset = 0;
        text.lineCount = 0;
        text.print(line);
        const auto pixels = gl->readPixels();
        std::vector<bool> lit(pixels.size() / 4);
        for (std::size_t i = 0; i < lit.size(); ++i)
            lit[i] = pixels[i * 4] > 0;
        return lit;
    }
    static GLint integer(GLenum name)
    {
        GLint value = 0;
        glGetIntegerv(name, &value);
        return value;
    }

    Textout<GLRasterFont> text;
};

TEST_F(RasterText, ABreakStartsTheNextLineOneHeightLower)
{
    EXPECT_EQ(text.font.height, 12);
    EXPECT_NE(text.font.base, 0u);
    const auto firstLine = printed("ab");
    const auto secondLine = printed("cd", 200 - 12);
    const auto both = printed("ab\ncd");
    EXPECT_EQ(text.lineCount, 1u);
    EXPECT_FLOAT_EQ(text.xOffset, 0);

    std::size_t litCount = 0;
    for (std::size_t i = 0; i < both.size(); ++i) {
        ASSERT_EQ(both[i], firstLine[i] || secondLine[i]) << "pixel " << i % 400 << ", " << i / 400;
        litCount += both[i];
    }
    EXPECT_GT(litCount, 20u);
}

TEST_F(RasterText, EmptyTextKeepsTheStacksBalanced)
{
    const GLint matrices = integer(GL_MODELVIEW_STACK_DEPTH);
    const GLint attributes = integer(GL_ATTRIB_STACK_DEPTH);
    const auto lit = printed("");
    EXPECT_EQ(integer(GL_MODELVIEW_STACK_DEPTH), matrices);
    EXPECT_EQ(integer(GL_ATTRIB_STACK_DEPTH), attributes);
    EXPECT_EQ(std::count(lit.begin(), lit.end(), true), 0);
    EXPECT_EQ(text.lineCount, 0u);

    printed("ab\n");
    EXPECT_EQ(text.lineCount, 1u);
    EXPECT_EQ(integer(GL_MODELVIEW_STACK_DEPTH), matrices);
    EXPECT_EQ(integer(GL_ATTRIB_STACK_DEPTH), attributes);
    // The list base is restored with the attributes.
    EXPECT_EQ(integer(GL_LIST_BASE), 0);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(RasterText, MeasuresWithTheFontsWidths)
{
    const float ab = float(text.font.widths['a'] + text.font.widths['b']);
    EXPECT_GT(ab, 0);
    EXPECT_FLOAT_EQ(text.width("ab"), ab);
    EXPECT_FLOAT_EQ(text.width("abc", 2), ab);
    EXPECT_FLOAT_EQ(text.width(""), 0);
    EXPECT_FLOAT_EQ(text.font.textWidth("abc", 0), 0);
    // Bytes above 127 index the table as unsigned codes.
    EXPECT_FLOAT_EQ(text.width("\xE9"), float(text.font.widths[0xE9]));
}

TEST_F(RasterText, WritesThroughTheAbstractOutput)
{
    VirtualTextout& output = text;
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    text.x = 20;
    text.y = 100;
    output.begin();
    const float green[4] = {0, 1, 0, 1};
    output.setColor(green);
    glRasterPos2f(0, 0);
    output.write("MM", 2);
    output.end();
    const auto pixels = gl->readPixels();
    bool greenFound = false, redFound = false;
    for (std::size_t i = 0; i < pixels.size(); i += 4) {
        greenFound = greenFound || pixels[i + 1] > 0;
        redFound = redFound || pixels[i] > 0;
    }
    EXPECT_TRUE(greenFound);
    EXPECT_FALSE(redFound);
}

TEST_F(RasterText, ANegativeSizeAsksForTheCellHeight)
{
    GLRasterFont cell;
    ASSERT_TRUE(cell.create("verdana", -12));
    EXPECT_EQ(cell.size, -12);
    EXPECT_EQ(cell.height, 12);
    // The cell holds ascent and descent, so its characters are smaller than those of size 12.
    EXPECT_LE(cell.widths['M'], text.font.widths['M']);
    cell.deleteLists();
    EXPECT_EQ(cell.base, 0u);
}

TEST_F(RasterText, AFontWhoseListsTheDriverRefusesIsNotCreatedUntilItIsMadeAgain)
{
    using DriverRefusal::Failing;
    const std::vector<bool> whole = printed("a b!");
    text.font.deleteLists();
    // The font's calls: the names of its 224 lists, then the end of each, from the blank to code 255.
    const struct
    {
        const char* name;
        std::uint64_t call;
    } refusals[] = {{"the names", 1}, {"the blank", 2}, {"'!'", 3}, {"code 255", 225}};
    for (const auto& refusal : refusals)
        for (const Failing mode : {Failing::One, Failing::FromThenOn}) {
            SCOPED_TRACE(std::string(refusal.name) +
                         (mode == Failing::One ? " refused" : " refused from then on"));
            DriverRefusal::arm(DriverRefusal::Kind::Lists, refusal.call, mode);
            EXPECT_TRUE(text.font.create(nullptr, 12));
            EXPECT_EQ(DriverRefusal::refused(), 1u);
            EXPECT_EQ(text.font.base, 0u) << "a font missing lists is taken as made";
            EXPECT_TRUE(text.font.listsRefused);
            EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR)) << "the refusal is left for a later check to read";
            // Its widths are known: a window lays its text out by them before it can draw it.
            EXPECT_GT(text.font.widths['a'], 0);
            DriverRefusal::lift();
            EXPECT_TRUE(text.font.create(nullptr, 12));
            EXPECT_NE(text.font.base, 0u);
            EXPECT_FALSE(text.font.listsRefused);
            EXPECT_TRUE(printed("a b!") == whole);
            text.font.deleteLists();
        }
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

using RasterTextDeathTest = RasterText;

TEST_F(RasterTextDeathTest, TextWithoutAFontIsFatal)
{
    Textout<GLRasterFont> unready;
    EXPECT_DEATH(unready.print("x"),
                 "Trying to render GLRasterFont text, but the local font has not been created.");
}

} // namespace
