// The editors' auxiliary shapes: vertex functions and the display lists that replay them.
#include "engine/gl/shapes.h"

#include "engine/gl/extensions.h"

#include <GL/gl.h>

#include <cmath>
#include <functional>

namespace Engine::GL {

namespace {

// Leaves the normal at zero. drawShape sends normals only for primitives with hasNormals set, so
// these zeros never reach GL.
TShapeVertex vertex(float x, float y, float z)
{
    return {{x, y, z}, {0, 0, 0}};
}

void addSegment(TShapePrimitive& lines, const TShapeVertex& from, const TShapeVertex& to)
{
    lines.vertices.push_back(from);
    lines.vertices.push_back(to);
}

} // namespace

float gridLineAlpha(int line)
{
    // Tested from the coarsest step down, because a multiple of 10 also passes the tests for 5 and
    // 2: line -10 gives 1, -5 gives 0.75, 4 gives 0.5 and -3 (remainder -1) gives 0.25.
    if (line % 10 == 0)
        return 1.0f;
    if (line % 5 == 0)
        return 0.75f;
    return line % 2 == 0 ? 0.5f : 0.25f;
}

// Builds 21 lines in each of two directions across the z = 0 plane, from -10 to 10: 42 segments,
// 84 vertices and 336 colour floats.
Shape gridShape(float red, float green, float blue)
{
    TShapePrimitive lines;
    lines.mode = GL_LINES;
    for (int direction = 0; direction < 2; ++direction)
        for (int i = -10; i <= 10; ++i) {
            const float line = static_cast<float>(i);
            if (direction == 0)
                addSegment(lines, vertex(line, -10, 0), vertex(line, 10, 0));
            else
                addSegment(lines, vertex(-10, line, 0), vertex(10, line, 0));
            // Both ends of a segment get the same colour, which keeps four floats per vertex, as
            // drawShape's index i * 4 requires.
            for (int end = 0; end < 2; ++end)
                lines.colors.insert(lines.colors.end(), {red, green, blue, gridLineAlpha(i)});
        }
    return {lines};
}

Shape axesShape()
{
    TShapePrimitive lines;
    lines.mode = GL_LINES;
    addSegment(lines, vertex(0, 0, 5.5f), vertex(0, 0, -5));
    addSegment(lines, vertex(0, 0, 5.5f), vertex(0.1f, 0, 5.4f));
    addSegment(lines, vertex(0, 0, 5.5f), vertex(-0.1f, 0, 5.4f));
    addSegment(lines, vertex(5.5f, 0, 0), vertex(-5, 0, 0));
    addSegment(lines, vertex(5.5f, 0, 0), vertex(5.4f, 0, 0.1f));
    addSegment(lines, vertex(5.5f, 0, 0), vertex(5.4f, 0, -0.1f));
    // The y axis starts at the origin.
    addSegment(lines, vertex(0, 0, 0), vertex(0, 5.5f, 0));
    // The y axis's barbs lean along the x and z diagonal, while the barbs of the other two axes
    // stay in the xz plane.
    addSegment(lines, vertex(0, 5.5f, 0), vertex(0.1f, 5.4f, 0.1f));
    addSegment(lines, vertex(0, 5.5f, 0), vertex(-0.1f, 5.4f, -0.1f));
    return {lines};
}

// Projects a cube's six faces, each cut into 19 by 19 cells, onto the sphere. This gives 2166
// quads without poles where they would shrink to triangles.
Shape sphereShape(float radius)
{
    constexpr int cuts = 19;
    float t[cuts + 1];
    for (int k = 0; k <= cuts; ++k)
        t[k] = static_cast<float>(1.0 - 2.0 * k / cuts);

    TShapePrimitive quads;
    quads.mode = GL_QUADS;
    quads.hasNormals = true;
    quads.vertices.reserve(3 * cuts * cuts * 2 * 4);
    // The two other axes follow the face's axis cyclically, so that they form a right-handed frame
    // on each face. One coordinate is always 1 or -1, so the length is never zero.
    const auto emit = [&](int face, float onFace, float onA, float onB) {
        float point[3];
        point[face] = onFace;
        point[(face + 1) % 3] = onA;
        point[(face + 2) % 3] = onB;
        const float length = std::sqrt(point[0] * point[0] + point[1] * point[1] + point[2] * point[2]);
        TShapeVertex corner;
        for (int i = 0; i < 3; ++i) {
            corner.normal[i] = point[i] / length;
            corner.position[i] = radius * corner.normal[i];
        }
        quads.vertices.push_back(corner);
    };
    for (int face = 0; face < 3; ++face)
        for (int r = 1; r <= cuts; ++r)
            for (int c = 1; c <= cuts; ++c) {
                const float q[4][2] = {
                    {t[r - 1], t[c - 1]}, {t[r], t[c - 1]}, {t[r], t[c]}, {t[r - 1], t[c]}};
                for (int i = 0; i < 4; ++i)
                    emit(face, 1, q[i][0], q[i][1]);
                // The opposite face takes the same corners in reverse, so its quads also wind
                // counter-clockwise when seen from outside.
                for (int i = 3; i >= 0; --i)
                    emit(face, -1, q[i][0], q[i][1]);
            }
    return {quads};
}

Shape cylinderShape(unsigned sides, float z0, float z1, float radius)
{
    const float step = static_cast<float>(6.283185307179586 / sides);
    const auto around = [&](float angle, float z) {
        return vertex(radius * std::cos(angle), radius * std::sin(angle), z);
    };
    TShapePrimitive bottom, top, wall;
    bottom.mode = top.mode = GL_POLYGON;
    wall.mode = GL_TRIANGLE_STRIP;
    // The negative angle reverses the winding, so with z0 below z1 the bottom faces down while the
    // top faces up.
    for (unsigned i = 0; i < sides; ++i)
        bottom.vertices.push_back(around(static_cast<float>(i) * -step, z0));
    for (unsigned i = 0; i < sides; ++i)
        top.vertices.push_back(around(static_cast<float>(i) * step, z1));
    // Runs one step past the last side to repeat the first edge and close the strip: 4 sides give
    // 5 pairs, 10 vertices.
    for (unsigned i = 0; i <= sides; ++i) {
        const float angle = static_cast<float>(i) * step;
        wall.vertices.push_back(around(angle, z1));
        wall.vertices.push_back(around(angle, z0));
    }
    return {bottom, top, wall};
}

Shape boxCornersShape(float size)
{
    const float h = size * 0.5f;
    const float d = static_cast<float>(static_cast<double>(size) / 6);
    // A third of the size, where each corner's arms end. Size 6 gives h = 3, d = 1 and m = 2, so
    // an arm runs from 3 to 2.
    const float m = h - d;
    static constexpr float signs[8][3] = {{1, 1, 1},   {-1, 1, 1}, {-1, -1, 1}, {-1, -1, -1},
                                          {1, -1, -1}, {1, 1, -1}, {-1, 1, -1}, {1, -1, 1}};
    TShapePrimitive lines;
    lines.mode = GL_LINES;
    for (const auto& sign : signs) {
        const TShapeVertex corner = vertex(sign[0] * h, sign[1] * h, sign[2] * h);
        for (int axis = 0; axis < 3; ++axis) {
            TShapeVertex end = corner;
            end.position[axis] = sign[axis] * m;
            addSegment(lines, corner, end);
        }
    }
    return {lines};
}

Shape wireBoxShape(float size)
{
    const float h = size * 0.5f;
    TShapePrimitive loop;
    loop.mode = GL_LINE_LOOP;
    // One closed path covers eight of the box's twelve edges, the last one by GL_LINE_LOOP's
    // return to the first vertex. The four segments below add the rest.
    loop.vertices = {vertex(-h, h, -h), vertex(h, h, -h), vertex(h, h, h),   vertex(-h, h, h),
                     vertex(-h, -h, h), vertex(h, -h, h), vertex(h, -h, -h), vertex(-h, -h, -h)};
    TShapePrimitive lines;
    lines.mode = GL_LINES;
    addSegment(lines, vertex(-h, h, -h), vertex(-h, h, h));
    addSegment(lines, vertex(-h, -h, -h), vertex(-h, -h, h));
    addSegment(lines, vertex(h, h, -h), vertex(h, -h, -h));
    addSegment(lines, vertex(h, h, h), vertex(h, -h, h));
    return {loop, lines};
}

void drawShape(const Shape& shape)
{
    for (const TShapePrimitive& primitive : shape) {
        glBegin(primitive.mode);
        for (std::size_t i = 0; i < primitive.vertices.size(); ++i) {
            const TShapeVertex& point = primitive.vertices[i];
            // Colour and normal must precede glVertex3fv, which takes the current values for the
            // vertex it issues.
            if (!primitive.colors.empty())
                glColor4fv(&primitive.colors[i * 4]);
            if (primitive.hasNormals)
                glNormal3fv(point.normal);
            glVertex3fv(point.position);
        }
        glEnd();
    }
}

unsigned compileList(const std::function<void()>& draw)
{
    // Discards errors left by earlier calls, so that the check after glEndList doesn't blame this
    // list for them.
    Extension::takeErrors();
    const unsigned list = glGenLists(1);
    if (list == 0) {
        Extension::takeErrors();
        return 0;
    }
    // GL_COMPILE records without drawing. Lists can't nest, so draw must not call compileList
    // itself.
    glNewList(list, GL_COMPILE);
    draw();
    glEndList();
    // Only a lack of memory discards the list; after any other error it is still returned.
    if (Extension::takeErrors() == GL_OUT_OF_MEMORY) {
        glDeleteLists(list, 1);
        return 0;
    }
    return list;
}

void callList(unsigned list)
{
    if (list != 0)
        glCallList(list);
}

namespace {

unsigned compile(const Shape& shape)
{
    // Capturing by reference is enough: compileList runs the function before it returns, and the
    // list keeps its own copy of the vertices.
    return compileList([&shape] { drawShape(shape); });
}

} // namespace

unsigned buildGridList(float red, float green, float blue)
{
    return compile(gridShape(red, green, blue));
}

unsigned buildAxesList()
{
    return compile(axesShape());
}

// The radius is baked into the recorded vertices, so another radius needs another list.
unsigned buildSphereList(float radius)
{
    return compile(sphereShape(radius));
}

unsigned buildCylinderList(unsigned sides, float z0, float z1, float radius)
{
    return compile(cylinderShape(sides, z0, z1, radius));
}

unsigned buildBoxCornersList(float size)
{
    return compile(boxCornersShape(size));
}

unsigned buildWireBoxList(float size)
{
    return compile(wireBoxShape(size));
}

} // namespace Engine::GL
