// Template definitions of the operations that move a whole geometry in space or measure it: axis
// swap, translation, scaling, bounding box, radius and the material counters.
#pragma once

#include "general/parallel_for.h"
#include "geometry/cgs.tpl.h"
#include "math/matrix.h"

#include <cmath>
#include <utility>

namespace CGS {

// ---- materials ----------------------------------------------------------------------------------

namespace Detail {

// Vertex pools below this count are scaled on the calling thread alone.
inline constexpr unsigned parallelVertexCount = 16384;

} // namespace Detail

// Changes only the first three floats of each vertex, its position; whatever else the vertex
// stores keeps its value.
template <typename Def> void MaterialA<Def>::scale(float factor)
{
    for (RenderObjectA<Def>& renderObject : object_field) {
        VertexPool& pool = renderObject.vpool;
        // The stride counts floats, not bytes. With a stride of 8, a pool of 80 floats holds 10
        // vertices, so a vcnt of 12 is cut to 10 below.
        const unsigned stride = pool.vsize();
        // A pool whose floats do not cover its vertex count is scaled as far as it reaches.
        const unsigned vertices = static_cast<unsigned>(
            std::min<std::uint64_t>(pool.vcnt, pool.vdata.count() / std::uint64_t{stride}));
        float* data = pool.vdata.data();
        // Works on the half-open range from begin to end. Ranges that do not overlap touch
        // different floats, so they can run side by side in any order.
        const auto scaleRange = [data, stride, factor](unsigned begin, unsigned end) {
            for (unsigned i = begin; i < end; ++i) {
                // Widened before the multiplication, as the product of two 32-bit values could
                // wrap in a large pool.
                float* position = data + std::size_t{i} * stride;
                position[0] *= factor;
                position[1] *= factor;
                position[2] *= factor;
            }
        };
        // 16383 vertices still run on the calling thread; 16384 is the first count that is split.
        if (vertices < Detail::parallelVertexCount)
            scaleRange(0, vertices);
        else
            ::System::parallelForRange(0, vertices, scaleRange);
    }
}

// A quad counts as one face here but as two triangles in countTriangles: 2 triangles and 3 quads
// give 5 faces and 8 triangles.
template <typename Def> unsigned MaterialA<Def>::countFaces() const
{
    unsigned count = 0;
    for (const RenderObjectA<Def>& renderObject : object_field)
        count += renderObject.triangles + renderObject.quads;
    return count;
}

// Counts only render objects whose detail equals the argument exactly; neighbouring levels are not
// added in.
template <typename Def> unsigned MaterialA<Def>::countFaces(unsigned detail) const
{
    unsigned count = 0;
    for (const RenderObjectA<Def>& renderObject : object_field) {
        if (renderObject.detail == detail)
            count += renderObject.triangles + renderObject.quads;
    }
    return count;
}

template <typename Def> unsigned MaterialA<Def>::countTriangles() const
{
    unsigned count = 0;
    for (const RenderObjectA<Def>& renderObject : object_field)
        count += renderObject.triangles + 2 * renderObject.quads;
    return count;
}

template <typename Def> unsigned MaterialA<Def>::countTriangles(unsigned detail) const
{
    unsigned count = 0;
    for (const RenderObjectA<Def>& renderObject : object_field) {
        if (renderObject.detail == detail)
            count += renderObject.triangles + 2 * renderObject.quads;
    }
    return count;
}

template <typename Def> unsigned MaterialA<Def>::countQuads() const
{
    unsigned count = 0;
    for (const RenderObjectA<Def>& renderObject : object_field)
        count += renderObject.quads;
    return count;
}

template <typename Def> unsigned MaterialA<Def>::countQuads(unsigned detail) const
{
    unsigned count = 0;
    for (const RenderObjectA<Def>& renderObject : object_field) {
        if (renderObject.detail == detail)
            count += renderObject.quads;
    }
    return count;
}

// Adds up the pool sizes, so a position stored in several pools, or twice in one, is counted each
// time.
template <typename Def> unsigned MaterialA<Def>::countVertices() const
{
    unsigned count = 0;
    for (const RenderObjectA<Def>& renderObject : object_field)
        count += renderObject.vpool.vcnt;
    return count;
}

// ---- animators and objects ----------------------------------------------------------------------

template <typename Def> void AnimatorA<Def>::scale(float factor)
{
    // Channels 0 to 2 hold the translation and grow with the factor; channels 3 to 5 are rotations
    // and stay. Both slopes are scaled with the value, so the curve between steps keeps its shape.
    for (ObjectTrace& trace : objectTraces) {
        for (TStep<6>& step : trace.steps) {
            for (unsigned k = 0; k < 3; ++k) {
                step.value[k] *= factor;
                step.slope0[k] *= factor;
                step.slope1[k] *= factor;
            }
        }
    }
}

// Scales the lengths of the whole subtree but leaves the world systems as they were.
// Geometry::scale rebuilds them once all objects are done.
template <typename Def> void SubGeometryA<Def>::scale(float factor)
{
    for (SubGeometryA& child : child_field)
        child.scale(factor);
    hull.scale(factor);
    for (Hull& visual : vs_hull_field)
        visual.scale(factor);
    for (TWheel<Def>& wheel : wheel_field) {
        for (unsigned k = 0; k < 3; ++k) {
            wheel.position[k] *= factor;
            wheel.contraction[k] *= factor;
        }
        wheel.radius *= factor;
        wheel.width *= factor;
        wheel.suspensionAnimator.scale(factor);
        wheel.rotationAnimator.scale(factor);
    }
    for (TAccelerator<Def>& accelerator : accelerator_field) {
        for (double& coordinate : accelerator.position)
            coordinate *= factor;
    }
    for (TMounting<Def>& mounting : mounting_field) {
        for (float& coordinate : mounting.position)
            coordinate *= factor;
    }
    // Elements 12 to 14 are the translation of the column-wise matrix. The axes in the other
    // columns must stay, since the points are scaled themselves and would otherwise grow twice.
    for (unsigned k = 12; k < 15; ++k)
        meta.system[k] *= factor;
    for (double& coordinate : meta.center)
        coordinate *= factor;
    meta.radius *= factor;
    // Volume grows with the cube, so a factor of 2 multiplies it by 8. The cast makes the product
    // run in double.
    meta.volume *= double(factor) * factor * factor;
    meta.detail *= factor;
}

// Extends the box by the first visual hull of each object in the subtree. The found flag tells
// whether the box already holds a point; it is passed in, updated and returned, and while it is
// false the box has no meaning.
template <typename Def>
bool SubGeometryA<Def>::extractDimensions(const double (&parentSystem)[16], Math::TBox<float>& box,
                                          bool found) const
{
    double system[16];
    // Chains the parent's system with the object's own, so points come out in the frame the
    // recursion started from. An object without a visual hull still passes its system on to its
    // children.
    Mat::multSystem(parentSystem, meta.system, system);
    if (!vs_hull_field.isEmpty()) {
        for (const auto& vertex : vs_hull_field[0].vertex_field) {
            float point[3];
            Mat::transformPoint(vertex.position, system, point);
            // The first point of all replaces the box, so the caller need not initialise it and
            // old contents cannot widen the result.
            if (!found) {
                box.min = box.max = {point[0], point[1], point[2]};
                found = true;
            } else {
                box.include(point);
            }
        }
    }
    // Handing on the flag makes the next sibling extend the box rather than start it afresh.
    for (const SubGeometryA& child : child_field)
        found = child.extractDimensions(system, box, found);
    return found;
}

// Measures this object alone in its own frame, without its system or its children, unlike
// extractDimensions. Without vertices it returns false and a box of zeros.
template <typename Def> bool SubGeometryA<Def>::getBoundingBox(Math::TBox<float>& box) const
{
    if (vs_hull_field.isEmpty() || vs_hull_field[0].vertex_field.isEmpty()) {
        box.min = box.max = {0, 0, 0};
        return false;
    }
    const auto& vertices = vs_hull_field[0].vertex_field;
    // Starting from a real vertex keeps the origin out: x values from 5 to 7 give a box from 5 to
    // 7, not from 0 to 7.
    const float(&first)[3] = vertices[0].position;
    box.min = box.max = {first[0], first[1], first[2]};
    for (const auto& vertex : vertices)
        box.include(vertex.position);
    return true;
}

// Raises radius to the farthest vertex of the first visual hull, measured from the world origin
// and not from the object's centre. It never lowers the value, and worldSystem must be up to date.
template <typename Def> void SubGeometryA<Def>::transformedRadius(float& radius) const
{
    if (vs_hull_field.isEmpty())
        return;
    // Squared distances are compared so that one square root is enough: the point (3, 4, 0) gives
    // 25 and then 5.
    float largest = 0;
    for (const auto& vertex : vs_hull_field[0].vertex_field) {
        float point[3];
        Mat::transformPoint(vertex.position, worldSystem, point);
        const float squared = point[0] * point[0] + point[1] * point[1] + point[2] * point[2];
        if (squared > largest)
            largest = squared;
    }
    const float distance = std::sqrt(largest);
    if (distance > radius)
        radius = distance;
}

// No parent system is passed down, as each object brings its own stored worldSystem.
template <typename Def> void SubGeometryA<Def>::extractRadius(float& radius) const
{
    transformedRadius(radius);
    for (const SubGeometryA& child : child_field)
        child.extractRadius(radius);
}

// ---- the geometry -------------------------------------------------------------------------------

template <typename Def> void Geometry<Def>::swapAxes(unsigned a, unsigned b)
{
    // Axes outside 0 to 2 would reach other matrix elements, and equal axes would only flip a
    // sign, so both leave the geometry unchanged.
    if (a > 2 || b > 2 || a == b)
        return;
    // Only top-level systems are turned; children are placed relative to their parents and follow.
    for (Object& object : object_field) {
        double(&system)[16] = object.meta.system;
        for (unsigned column = 0; column < 4; ++column) {
            // Swapping and then negating row a makes a quarter turn instead of a mirroring, so
            // handedness is kept. With a = 1 and b = 2 the point (1, 2, 3) becomes (1, -3, 2). The
            // order of the arguments matters: swapAxes(2, 1) turns it back.
            std::swap(system[a + 4 * column], system[b + 4 * column]);
            system[a + 4 * column] = -system[a + 4 * column];
        }
    }
    for (AnimatorA<Def>& animator : animator_field) {
        for (auto& trace : animator.objectTraces) {
            for (TStep<6>& step : trace.steps) {
                std::swap(step.value[a], step.value[b]);
                step.value[a] = -step.value[a];
                // Rotation channels are exchanged without the sign flip (intended: stored animations
                // rely on it).
                std::swap(step.value[3 + a], step.value[3 + b]);
            }
        }
    }
    for (TConnector<Def>& connector : connector_field) {
        for (double* vector : {connector.p0, connector.p1, connector.direction}) {
            std::swap(vector[a], vector[b]);
            vector[a] = -vector[a];
        }
    }
    // The world systems depend on the object systems changed above and must be rebuilt before
    // extractRadius reads them.
    updateWorldSystems();
}

template <typename Def> void Geometry<Def>::translate(const float (&vector)[3])
{
    for (Object& object : object_field) {
        // Moving the translation of the top-level objects is enough for the tree, because children
        // are placed relative to them.
        for (unsigned k = 0; k < 3; ++k)
            object.meta.system[12 + k] += vector[k];
    }
    updateWorldSystems();
}

template <typename Def> void Geometry<Def>::scale(const float& factor)
{
    radius *= factor;
    for (MaterialA<Def>& material : material_field)
        material.scale(factor);
    for (Object& object : object_field)
        object.scale(factor);
    for (AnimatorA<Def>& animator : animator_field)
        animator.scale(factor);
    // The two points move with the factor, while the direction keeps its length and is left alone.
    for (TConnector<Def>& connector : connector_field) {
        for (unsigned k = 0; k < 3; ++k) {
            connector.p0[k] *= factor;
            connector.p1[k] *= factor;
        }
    }
    for (unsigned k = 12; k < 15; ++k)
        rootSystem.matrix[k] *= factor;
    updateWorldSystems();
}

// Starts from the identity, so the box is in the geometry's own frame and rootSystem is not
// applied. On false no object had a visual hull vertex and the box is untouched.
template <typename Def> bool Geometry<Def>::extractDimensions(Math::TBox<float>& box) const
{
    double identity[16];
    loadIdentity(identity);
    bool found = false;
    for (const Object& object : object_field)
        found = object.extractDimensions(identity, box, found);
    return found;
}

template <typename Def> void Geometry<Def>::extractRadius(float& radius) const
{
    // The objects only ever raise the value, so it must start at zero. A geometry without visual
    // hulls therefore yields 0.
    radius = 0;
    for (const Object& object : object_field)
        object.extractRadius(radius);
}

} // namespace CGS
