// The shapes' display lists on Mesa: each list draws exactly what its vertices describe, and a
// screenshot of all of them is saved next to the test executable.
#include "engine/gl/shapes.h"

#include "engine/gl_window.h"
#include "platform/display_support.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

using namespace Engine::GL;
using EngineDisplay::GlTest;

class ShapeLists : public GlTest
{
};

struct TShapeCase
{
    const char* name;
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
    const int cell = 130;
    glClearColor(0, 0, 0, 1);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    std::vector<unsigned> lists;
    for (const TShapeCase& shape : cases)
        lists.push_back(shape.build());

    // Draws each shape turned so that all three axes show, into its own cell.
    const auto drawAll = [&](bool fromLists) {
        glClear(GL_COLOR_BUFFER_BIT);
        for (std::size_t i = 0; i < std::size(cases); ++i) {
            glViewport(GLint(i % 3) * cell, 300 - GLint(i / 3 + 1) * cell, cell, cell);
            glMatrixMode(GL_PROJECTION);
            glLoadIdentity();
            const double extent = cases[i].extent;
            glOrtho(-extent, extent, -extent, extent, -20, 20);
            glMatrixMode(GL_MODELVIEW);
            glLoadIdentity();
            glRotatef(-60, 1, 0, 0);
            glRotatef(-30, 0, 0, 1);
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
    EXPECT_TRUE(fromLists == immediate);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_TRUE(glIsList(lists[i])) << cases[i].name;
        int lit = 0;
        for (int y = 300 - int(i / 3 + 1) * cell; y < 300 - int(i / 3) * cell; ++y)
            for (int x = int(i % 3) * cell; x < int(i % 3 + 1) * cell; ++x)
                lit += gl->pixel(fromLists, x, y)[0] > 0;
        EXPECT_GT(lit, 50) << cases[i].name;
    }
    EXPECT_TRUE(DisplaySupport::savePng("engine_shapes.png", gl->width, gl->height, fromLists));
    for (unsigned list : lists)
        glDeleteLists(list, 1);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

} // namespace
