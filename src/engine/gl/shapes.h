// The auxiliary shapes the editors draw many times per frame (ground grid, axes, sphere and
// cylinder handles, selection-box corners, wire box), each compiled once into a display list. The
// vertices come from pure functions that the list builders replay inside glNewList, so they are
// testable without GL. The shapes set no state but the grid's colours.
#pragma once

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

// Each builds a new display list (glGenLists(1)) that the caller owns. Need a current context.
unsigned buildGridList(float red, float green, float blue);
unsigned buildAxesList();
unsigned buildSphereList(float radius);
unsigned buildCylinderList(unsigned sides, float z0, float z1, float radius);
unsigned buildBoxCornersList(float size);
unsigned buildWireBoxList(float size);

// Draws the shape's primitives in immediate mode (what a list holds).
void drawShape(const Shape& shape);

} // namespace Engine::GL
