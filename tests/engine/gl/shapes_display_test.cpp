// The shapes' display lists on Mesa: each list draws exactly what its vertices describe, and a
// screenshot of all of them is saved next to the test executable. A list the driver has no memory for is
// not made, and the next build makes it.
#include "engine/gl/shapes.h"

#include "engine/gl_window.h"
#include "platform/display_support.h"
#include "support/driver_refusal.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace Engine::GL;
using EngineDisplay::GlTest;

// Adds nothing to the GL fixture beyond a name for the suite. Its tests build a list, draw it,
// read the pixels back through the inherited gl and compare whole images, so a list is judged by
// what it shows and not by its commands.
class ShapeLists : public GlTest
{
};

struct TShapeCase
{
    const char* name;
    // Must be given the same arguments as vertices below, because the two drawings are compared
    // pixel by pixel.
    std::function<unsigned()> build;
    std::function<Shape()> vertices;
    float extent; // half the side of the view
};

TEST_F(ShapeLists, ListsDrawTheirVerticesAndAScreenshotIsSaved)
{
    const TShapeCase cases[] = {
        {"grid", [] { return buildGridList(1, 1, 0); }, [] { return gridShape(1, 1, 0); }, 12},
        {"axes", [] { return buildAxesList(); }, [] { return axesShape(); }, 7},
        {"sphere", [] { return buildSphereList(1); }, [] { return sphereShape(1); }, 1.5f},
        {"cylinder", [] { return buildCylinderList(10, -0.5f, 0.5f, 1); },
         [] { return cylinderShape(10, -0.5f, 0.5f, 1); }, 1.5f},
        {"box corners", [] { return buildBoxCornersList(1); }, [] { return boxCornersShape(1); }, 1},
        {"wire box", [] { return buildWireBoxList(1); }, [] { return wireBoxShape(1); }, 1},
    };
    // Six shapes in three columns and two rows of 130 pixels take 390 x 260, counted down from a
    // height of 300.
    const int cell = 130;
    glClearColor(0, 0, 0, 1);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    std::vector<unsigned> lists;
    // Built before any drawing and in the order of the cases, so one index serves both arrays.
    for (const TShapeCase& shape : cases)
        lists.push_back(shape.build());

    // Draws each shape turned so that all three axes show, into its own cell.
    const auto drawAll = [&](bool fromLists) {
        // Each pass starts from black, so the second cannot pass on pixels the first left behind.
        glClear(GL_COLOR_BUFFER_BIT);
        for (std::size_t i = 0; i < std::size(cases); ++i) {
            // GL counts rows from the bottom: shape 4 is in column 1 of the second row, which puts
            // its corner at 130, 300 - 260 = 40.
            glViewport(GLint(i % 3) * cell, 300 - GLint(i / 3 + 1) * cell, cell, cell);
            glMatrixMode(GL_PROJECTION);
            glLoadIdentity();
            const double extent = cases[i].extent;
            glOrtho(-extent, extent, -extent, extent, -20, 20);
            glMatrixMode(GL_MODELVIEW);
            glLoadIdentity();
            glRotatef(-60, 1, 0, 0);
            glRotatef(-30, 0, 0, 1);
            // The current colour is GL state that a shape may change, so each one starts from
            // white again.
            glColor4f(1, 1, 1, 1);
            if (fromLists)
                glCallList(lists[i]);
            else
                drawShape(cases[i].vertices());
        }
        return gl->readPixels();
    };
    const auto fromLists = drawAll(true);
    const auto immediate = drawAll(false);
    // Exact equality is fair, since both passes send the same vertices through the same driver
    // with the same state.
    EXPECT_TRUE(fromLists == immediate);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_TRUE(glIsList(lists[i])) << cases[i].name;
        int lit = 0;
        // The same cell as in the viewport call: for shape 4, x from 130 to 259 and y from 40 to
        // 169.
        for (int y = 300 - int(i / 3 + 1) * cell; y < 300 - int(i / 3) * cell; ++y)
            for (int x = int(i % 3) * cell; x < int(i % 3 + 1) * cell; ++x)
                lit += gl->pixel(fromLists, x, y)[0] > 0;
        // Two black images would be equal too; this shows that something was drawn in each cell.
        EXPECT_GT(lit, 50) << cases[i].name;
    }
    EXPECT_TRUE(DisplaySupport::savePng("engine_shapes.png", gl->width, gl->height, fromLists));
    for (unsigned list : lists)
        glDeleteLists(list, 1);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(ShapeLists, AListTheDriverHasNoMemoryForIsNotMadeAndTheNextBuildMakesIt)
{
    using DriverRefusal::Failing;
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(-12, 12, -12, 12, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glClearColor(0, 0, 0, 1);
    // Draws through callList() and not glCallList(), as the list may be 0, the answer for a list
    // that was not made.
    const auto drawn = [this](unsigned list) {
        glClear(GL_COLOR_BUFFER_BIT);
        glColor4f(1, 1, 1, 1);
        callList(list);
        return gl->readPixels();
    };
    // The two reference images, an empty view and the whole grid, are taken before any refusal is
    // armed.
    const auto nothing = drawn(0);
    const unsigned made = buildGridList(1, 1, 1);
    const auto whole = drawn(made);
    glDeleteLists(made, 1);
    // If the two were alike, the comparisons below would prove nothing, so the test ends here.
    ASSERT_FALSE(whole == nothing);

    // The list's calls: its name, then its end.
    const struct
    {
        const char* name;
        // Counted from 1 among the list calls made after arm().
        std::uint64_t call;
    } refusals[] = {{"glGenLists", 1}, {"glEndList", 2}};
    for (const auto& refusal : refusals)
        for (const Failing mode : {Failing::One, Failing::FromThenOn}) {
            SCOPED_TRACE(std::string(refusal.name) +
                         (mode == Failing::One ? " refused" : " refused from then on"));
            DriverRefusal::arm(DriverRefusal::Kind::Lists, refusal.call, mode);
            // A refused list is reported by the name 0 and not by an exception, whichever of the
            // two calls was refused.
            EXPECT_EQ(buildGridList(1, 1, 1), 0u);
            EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR)) << "the refusal is left for a later check to read";
            // Drawn while the refusal is still armed: the missing list leaves the view empty and
            // raises no error.
            EXPECT_TRUE(drawn(0) == nothing);
            EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR)) << "calling no list is an error";
            DriverRefusal::lift();
            const unsigned list = buildGridList(1, 1, 1);
            EXPECT_NE(list, 0u);
            // The retry must give the full grid, not a list cut short by the earlier refusal.
            EXPECT_TRUE(drawn(list) == whole);
            glDeleteLists(list, 1);
        }
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

} // namespace
