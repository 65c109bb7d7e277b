// The auxiliary shapes the editors draw many times per frame (ground grid, axes, sphere and
// cylinder handles, selection-box corners, wire box), each compiled once into a display list. The
// vertices come from pure functions that the list builders replay inside glNewList, so they are
// testable without GL. The shapes set no state but the grid's colours.
#pragma once

#include <functional>
#include <vector>

namespace Engine::GL {

struct TShapeVertex
{
    float position[3];
    float normal[3];
};

// One primitive of a shape: its GL mode, per-vertex colours (grid only) and vertices.
struct TShapePrimitive
{
    unsigned mode = 0;
    std::vector<TShapeVertex> vertices;
    // RGBA per vertex; empty when the shape sets no colour.
    std::vector<float> colors;
    bool hasNormals = false;
};

using Shape = std::vector<TShapePrimitive>;

Shape gridShape(float red, float green, float blue);
Shape axesShape();
Shape sphereShape(float radius);
Shape cylinderShape(unsigned sides, float z0, float z1, float radius);
Shape boxCornersShape(float size);
Shape wireBoxShape(float size);

// The alpha of grid line i: 1 at multiples of 10, 0.75 at other multiples of 5, 0.5 at even and 0.25
// at odd lines (remainders of signed division).
float gridLineAlpha(int line);

// A new display list (glGenLists(1)) that the caller owns, holding what draw issues. Needs a current
// context. 0 when the driver has no memory for the list (GL_OUT_OF_MEMORY, read then, after glGenLists
// or after glEndList): nothing is made, and the caller builds it again later.
unsigned compileList(const std::function<void()>& draw);
// Draws the list; 0, a list not made, draws nothing (GL would take it as an error that a later check
// reads).
void callList(unsigned list);

// Each builds its shape's list with compileList.
unsigned buildGridList(float red, float green, float blue);
unsigned buildAxesList();
unsigned buildSphereList(float radius);
unsigned buildCylinderList(unsigned sides, float z0, float z1, float radius);
unsigned buildBoxCornersList(float size);
unsigned buildWireBoxList(float size);

// Draws the shape's primitives in immediate mode (what a list holds).
void drawShape(const Shape& shape);

} // namespace Engine::GL
