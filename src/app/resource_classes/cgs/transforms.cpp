// Whole-document transforms of a CGS document: moving, scaling to a size, swapping two axes, the
// centring commands and the root variables "center", "width", "height" and "length".
#include "app/resource_classes/cgs/transforms.h"

#include "app/resource_classes/cgs/cgs_file.h"
#include "app/resource_classes/cgs/whole_edits.h"
#include "general/assertion.h"
#include "general/parallel_for.h"
#include "math/matrix.h"
#include "math/vector_text.h"
#include "string/convert.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <utility>
#include <vector>

namespace App {

namespace {

Math::TVec3<float> boxCentre(const Math::TBox<float>& box)
{
    return {(box.min.x + box.max.x) * 0.5f, (box.min.y + box.max.y) * 0.5f, (box.min.z + box.max.z) * 0.5f};
}

// Returns a reference, so callers can read, swap or negate one coordinate by index. An axis other
// than 0 or 1 selects z, so the range has to be checked beforehand, as swapAxesCall and the
// CGSSizeControl constructor do.
float& component(Math::TVec3<float>& vector, unsigned axis)
{
    return axis == 0 ? vector.x : axis == 1 ? vector.y : vector.z;
}

// Depth first, a parent ahead of its children; this order decides ties in the nearest-point
// searches. The list points into the object arrays, so it holds only while they stay in place.
void appendSubtree(CGSFile::Object& object, List::ReferenceVector<CGSFile::Object>& objects)
{
    objects.append(&object);
    for (CGSFile::Object& child : object.child_field)
        appendSubtree(child, objects);
}

// The point nearest to the focus so far; the first candidate met wins a tie.
struct TNearest
{
    // The point comes in the object's own coordinates but is measured and kept in world
    // coordinates, as the later shift moves the whole document. Squared distances suffice for
    // comparing.
    void offer(const float (&local)[3], const double (&system)[16], const float (&focus)[3])
    {
        float world[3];
        Mat::transformPoint(local, system, world);
        const float dx = world[0] - focus[0], dy = world[1] - focus[1], dz = world[2] - focus[2];
        const float distance = dx * dx + dy * dy + dz * dz;
        if (found && !(distance < best))
            return;
        found = true;
        best = distance;
        for (unsigned c = 0; c < 3; ++c)
            point[c] = world[c];
    }

    bool found = false;
    float best = 0;
    float point[3] = {0, 0, 0};
};

template <typename Vertex> void midpoint(const Vertex* a, const Vertex* b, float (&out)[3])
{
    for (unsigned c = 0; c < 3; ++c)
        out[c] = (a->position[c] + b->position[c]) * 0.5f;
}

// Whether the candidate comes before the current best: nearer, or as near and met earlier.
bool precedes(const TNearestVertex& candidate, const TNearestVertex& best)
{
    // Ranges reach the merge in whatever order their threads finish. Comparing the order too makes
    // the result independent of that: at equal distance vertex 3 beats vertex 700 even when its
    // range is merged later.
    return !best.found || candidate.distance < best.distance ||
           (candidate.distance == best.distance && candidate.order < best.order);
}

} // namespace

void findNearestVertices(const List::ReferenceVector<CGSFile::Object>& objects, const float (*targets)[3],
                         TNearestVertex* nearest, unsigned count)
{
    // The meshes are laid end to end in one index range, with starts[m] the global index of the
    // first vertex of meshes[m]. Meshes of 5 and 3 vertices give starts {0, 5} and a total of 8.
    // Objects without vertices are left out, so the starts rise strictly.
    std::vector<const CGSFile::Object*> meshes;
    std::vector<unsigned> starts;
    unsigned total = 0;
    for (const CGSFile::Object* object : objects)
        if (!object->vs_hull_field.isEmpty() && object->vs_hull_field[0].vertex_field.count()) {
            meshes.push_back(object);
            starts.push_back(total);
            total += object->vs_hull_field[0].vertex_field.count();
        }
    std::mutex merge;
    System::parallelForRange(0, total, [&](unsigned begin, unsigned end) {
        // Each range collects into its own array, so the mutex is taken once per range and not per
        // vertex.
        std::vector<TNearestVertex> local(count);
        // Finds the mesh that holds begin, the last one whose start is not above it. With starts
        // {0, 5} and begin 6, upper_bound gives position 2, so m is 1 and the first vertex read is
        // 6 - 5 = 1.
        std::size_t m =
            std::size_t(std::upper_bound(starts.begin(), starts.end(), begin) - starts.begin()) - 1;
        for (unsigned index = begin; index < end; ++m) {
            const CGSFile::Object& object = *meshes[m];
            const auto& vertices = object.vs_hull_field[0].vertex_field;
            // A range may end inside a mesh or cover several; the inner loop stops at whichever
            // end comes first, and index then stands at the start of the next mesh.
            const unsigned stop = std::min(end, starts[m] + vertices.count());
            for (; index < stop; ++index) {
                float world[3];
                Mat::transformPoint(vertices[index - starts[m]].position, object.worldSystem, world);
                for (unsigned k = 0; k < count; ++k) {
                    const float dx = world[0] - targets[k][0], dy = world[1] - targets[k][1],
                                dz = world[2] - targets[k][2];
                    const float distance = dx * dx + dy * dy + dz * dz;
                    TNearestVertex& best = local[k];
                    // NaN needs its own test: taken as the first candidate it would stay, since no
                    // later distance compares less than it. Indices rise within a range, so the
                    // strict comparison keeps the lowest one on a tie.
                    if (std::isnan(distance) || (best.found && !(distance < best.distance)))
                        continue;
                    best.found = true;
                    best.distance = distance;
                    best.order = index;
                    std::copy(world, world + 3, best.point);
                }
            }
        }
        // Merges into what the caller's entries already hold, so a fresh search needs them with
        // found false. An entry stays untouched when no vertex had a usable distance.
        const std::lock_guard<std::mutex> hold(merge);
        for (unsigned k = 0; k < count; ++k)
            if (local[k].found && precedes(local[k], nearest[k]))
                nearest[k] = local[k];
    });
}

// ---- moving, scaling, swapping ----------------------------------------------------------------------

void CGSFile::translate(const float (&vector)[3])
{
    // Made before the move, which the line follows whatever memory is left.
    const StringTemplate<char> done =
        "Geometry translated by " + Vec::toString(Math::TVec3<float>{vector[0], vector[1], vector[2]});
    geometry.translate(vector);
    // The model moves objects only; the connectors lie in document coordinates and go along.
    for (CGS::TConnector<CGS::StdDef>& connector : geometry.connector_field)
        for (unsigned c = 0; c < 3; ++c) {
            connector.p0[c] += vector[c];
            connector.p1[c] += vector[c];
        }
    // Position and both control points are absolute points, so all three take the shift before the
    // frame is rebuilt from the moved entity.
    forEachEntity([&vector](BaseEntity& entity) {
        for (float* point : {entity.position, entity.xControl, entity.yControl})
            for (unsigned c = 0; c < 3; ++c)
                point[c] += vector[c];
        entity.rebuildFrame();
    });
    if (instance) {
        instance->restore();
        explodeInstance();
    }
    // The box is shifted, not measured again, so its extents stay as they are and setting "center"
    // arrives at the requested point up to rounding.
    bounding_box.min.x += vector[0];
    bounding_box.min.y += vector[1];
    bounding_box.min.z += vector[2];
    bounding_box.max.x += vector[0];
    bounding_box.max.y += vector[1];
    bounding_box.max.z += vector[2];
    for (unsigned c = 0; c < 3; ++c)
        camera.focus[c] += vector[c];
    camera.updateRotation();
    showBestEffort([&done] { consolePrintAndUpdate(done); });
    renderNow();
}

void CGSFile::scaleTo(unsigned axis, float size)
{
    // Must be read before extractDimensions rewrites the box, and must not be zero, which
    // CGSSizeControl::set checks. A width of 4 set to 10 gives the factor 2.5, applied to all
    // three axes so that proportions stay.
    const float extent = component(bounding_box.max, axis) - component(bounding_box.min, axis);
    const float factor = size / extent;
    consolePrint("Scaling geometry by " + StringTemplate<char>(factor));
    // The instance is released before the geometry changes and rebuilt after the last change,
    // ahead of the drawing; swapAxesCall keeps the same order.
    releaseInstance();
    geometry.scale(factor);
    view_radius *= factor;
    if (geometry.extractDimensions(bounding_box))
        focusBoxCentre();
    // A mirroring factor keeps the camera in front of the focus.
    camera.offset[2] *= std::fabs(factor);
    camera.updateRotation();
    // Scaling is about the origin, so points are multiplied as well: at factor 2.5 an entity at x
    // = 2 goes to x = 5.
    forEachEntity([factor](BaseEntity& entity) {
        for (float* point : {entity.position, entity.xControl, entity.yControl})
            for (unsigned c = 0; c < 3; ++c)
                point[c] *= factor;
        entity.rebuildFrame();
    });
    rebuildInstance();
    renderNow();
}

void CGSFile::focusBoxCentre()
{
    const Math::TVec3<float> centre = boxCentre(bounding_box);
    camera.focus[0] = centre.x;
    camera.focus[1] = centre.y;
    camera.focus[2] = centre.z;
}

void CGSFile::collectObjects(List::ReferenceVector<Object>& objects)
{
    for (Object& object : geometry.object_field)
        appendSubtree(object, objects);
}

void CGSFile::swapAxesCall(const StringTemplate<char>& coord0, const StringTemplate<char>& coord1)
{
    // The document comes from the folder the command runs in, not from this object; all changes
    // below go to that document.
    TLocation at;
    locate(CLI::interpretor().executingFolder, at);
    if (!at.document)
        return;
    CGSFile& document = *at.document;
    // Only the first character counts. The cast turns characters below 'x' into large values, 'w'
    // for example from -1 into 255, so the one test against 2 rejects both sides of the range.
    const unsigned i = static_cast<unsigned char>(coord0.c_str()[0] - 'x');
    const unsigned j = static_cast<unsigned char>(coord1.c_str()[0] - 'x');
    if (i > 2 || j > 2) {
        consolePrint("Invalid components. Valid components are x, y, or z (case sensitive)");
        return;
    }
    if (i == j) {
        consolePrint("Nothing to do");
        return;
    }
    document.releaseInstance();
    document.geometry.swapAxes(i, j);
    Math::TBox<float>& box = document.bounding_box;
    // The box gets the same mapping as the entities below: the new i is the negated old j, the new
    // j is the old i. Swapping alone would mirror; with one sign turned it is a quarter turn.
    std::swap(component(box.min, i), component(box.min, j));
    std::swap(component(box.max, i), component(box.max, j));
    component(box.min, i) = -component(box.min, i);
    component(box.max, i) = -component(box.max, i);
    // Negating reverses an interval: when x and y are swapped and y ran from 2 to 5, x now runs
    // from -2 to -5 and has to be put back in order as -5 to -2.
    for (unsigned axis = 0; axis < 3; ++axis)
        if (component(box.max, axis) < component(box.min, axis))
            std::swap(component(box.min, axis), component(box.max, axis));
    document.focusBoxCentre();
    document.camera.updateRotation();
    document.forEachEntity([i, j](BaseEntity& entity) {
        for (float* point : {entity.position, entity.xControl, entity.yControl}) {
            std::swap(point[i], point[j]);
            point[i] = -point[i];
        }
        entity.rebuildFrame();
    });
    document.rebuildInstance();
    document.renderNow();
}

// ---- centring ---------------------------------------------------------------------------------------

void CGSFile::autoCenterCall()
{
    // Centres x and z but puts the lowest y at 0: a box with x from 1 to 5 and y from 2 to 6 is
    // moved by -3 in x and -2 in y.
    const float centre[3] = {-(bounding_box.min.x + bounding_box.max.x) * 0.5f, -bounding_box.min.y,
                             -(bounding_box.min.z + bounding_box.max.z) * 0.5f};
    translate(centre);
}

bool CGSFile::centreOnNearest(unsigned kind, const float (&focus)[3])
{
    // Comes first because the searches below read each object's worldSystem.
    geometry.resetSystems();
    List::ReferenceVector<Object> objects;
    collectObjects(objects);
    TNearest nearest;
    // Vertices go through the parallel search, and the result is copied so that the common end
    // serves all three kinds. The loop below has no branch for kind 0 and offers nothing then.
    if (kind == 0) {
        TNearestVertex vertex;
        findNearestVertices(objects, &focus, &vertex, 1);
        nearest.found = vertex.found;
        std::copy(vertex.point, vertex.point + 3, nearest.point);
    }
    for (Object* object : objects) {
        if (object->vs_hull_field.isEmpty())
            continue;
        const Object::Hull& mesh = object->vs_hull_field[0];
        const double(&system)[16] = object->worldSystem;
        float point[3];
        // Stored edges are used when the hull has them; otherwise the sides of its triangles and
        // quads stand in. A side shared by two faces is then offered twice, which cannot change
        // the result, as a tie keeps the first.
        if (kind == 1 && !mesh.edge_field.isEmpty()) {
            for (const auto& edge : mesh.edge_field) {
                midpoint(edge.v[0], edge.v[1], point);
                nearest.offer(point, system, focus);
            }
        } else if (kind == 1) {
            for (const auto& triangle : mesh.triangle_field)
                for (unsigned k = 0; k < 3; ++k) {
                    midpoint(triangle.v[k], triangle.v[(k + 1) % 3], point);
                    nearest.offer(point, system, focus);
                }
            for (const auto& quad : mesh.quad_field)
                for (unsigned k = 0; k < 4; ++k) {
                    midpoint(quad.v[k], quad.v[(k + 1) % 4], point);
                    nearest.offer(point, system, focus);
                }
        } else if (kind == 2) {
            for (const auto& triangle : mesh.triangle_field) {
                // Averaged in local coordinates and transformed once; under an affine system this
                // equals the average of the transformed corners.
                for (unsigned c = 0; c < 3; ++c)
                    point[c] = (triangle.v[0]->position[c] + triangle.v[1]->position[c] +
                                triangle.v[2]->position[c]) /
                               3;
                nearest.offer(point, system, focus);
            }
            for (const auto& quad : mesh.quad_field) {
                for (unsigned c = 0; c < 3; ++c)
                    point[c] = (quad.v[0]->position[c] + quad.v[1]->position[c] + quad.v[2]->position[c] +
                                quad.v[3]->position[c]) *
                               0.25f;
                nearest.offer(point, system, focus);
            }
        }
    }
    if (!nearest.found)
        return false;
    const float shift[3] = {-nearest.point[0], -nearest.point[1], -nearest.point[2]};
    translate(shift);
    return true;
}

void CGSFile::vertexCenterCall()
{
    if (centreOnNearest(0, camera.focus))
        consolePrintBestEffort("Geometry centered on nearest vertex");
}

void CGSFile::edgeCenterCall()
{
    if (centreOnNearest(1, camera.focus))
        consolePrintBestEffort("Geometry centered on nearest edge");
}

void CGSFile::faceCenterCall()
{
    if (centreOnNearest(2, camera.focus))
        consolePrintBestEffort("Geometry centered on nearest face");
}

// ---- the root tree ----------------------------------------------------------------------------------

void CGSFile::defineTransformTree()
{
    CLI::Interpretor& cli = CLI::interpretor();
    cli.defineCommand("autoCenter",
                      "Moves the geometry so that its bottom center lies in the point of origin",
                      [this] { autoCenterCall(); });
    cli.defineCommand(
        "faceCenter",
        "Moves the geometry so that the center of the face closest to the camera focus lies in the point of "
        "origin",
        [this] { faceCenterCall(); });
    cli.defineCommand(
        "vertexCenter",
        "Moves the geometry so that the vertex closest to the camera focus lies in the point of origin",
        [this] { vertexCenterCall(); });
    cli.defineCommand(
        "edgeCenter",
        "Moves the geometry so that the center of the edge closest to the camera focus lies in the point of "
        "origin",
        [this] { edgeCenterCall(); });
    cli.defineCommand("swap coord0 coord1", "Swaps two coordinate axes",
                      [this](const StringTemplate<char>& coord0, const StringTemplate<char>& coord1) {
                          swapAxesCall(coord0, coord1);
                      });
    // A folder that already has "center" keeps its four controls, while the commands above are
    // defined on each call.
    for (const CLI::Variable* variable : cli.focus->variables)
        if (variable->name == "center")
            return;
    cli.defineVariable(cli.focus, std::make_unique<CGSCenterControl>(this));
    cli.defineVariable(cli.focus, std::make_unique<CGSSizeControl>("width", 0, this));
    cli.defineVariable(cli.focus, std::make_unique<CGSSizeControl>("height", 1, this));
    cli.defineVariable(cli.focus, std::make_unique<CGSSizeControl>("length", 2, this));
}

// ---- the variables ----------------------------------------------------------------------------------

CGSCenterControl::CGSCenterControl(CGSFile* document)
    : CLI::Variable("CenterControl", "center", CLI::Protection::noUnset, 3), document(document)
{
}

StringTemplate<char> CGSCenterControl::toString() const
{
    return Vec::toString(boxCentre(document->bounding_box));
}

bool CGSCenterControl::set(const StringTemplate<char>& component, const StringTemplate<char>& value)
{
    // The target starts as the current centre, so a component the text does not set yields no
    // shift. With the centre at (1, 2, 3), setting y to 5 moves by (0, 3, 0).
    const Math::TVec3<float> current = boxCentre(document->bounding_box);
    float target[3] = {current.x, current.y, current.z};
    if (!Vec::parseComponents(value.c_str(), target, component.c_str()))
        return false;
    const float shift[3] = {target[0] - current.x, target[1] - current.y, target[2] - current.z};
    document->translate(shift);
    return true;
}

bool CGSCenterControl::set(const StringTemplate<char>& value)
{
    float target[3];
    if (!Vec::parse(target, value.c_str()))
        return false;
    const Math::TVec3<float> current = boxCentre(document->bounding_box);
    const float shift[3] = {target[0] - current.x, target[1] - current.y, target[2] - current.z};
    document->translate(shift);
    return true;
}

CGSSizeControl::CGSSizeControl(const StringTemplate<char>& name, unsigned char axis, CGSFile* document)
    : CLI::Variable("SizeControl", name, CLI::Protection::noUnset, 1), axis(axis), document(document)
{
    // component() reads z for an index above 1, so a wrong axis would go unnoticed later on.
    VESTREL_ASSERT_COMPARE((int)axis, <, 3);
}

StringTemplate<char> CGSSizeControl::toString() const
{
    Math::TBox<float>& box = document->bounding_box;
    return StringTemplate<char>(component(box.max, axis) - component(box.min, axis));
}

bool CGSSizeControl::set(const StringTemplate<char>& value)
{
    float size = 0;
    if (!convert(value.c_str(), size))
        return false;
    // Size 0 would flatten the geometry for good, since no later factor restores an extent of
    // zero; infinity and NaN would spoil the coordinates. Negative sizes pass and mirror.
    if (size == 0 || !std::isfinite(size)) {
        consolePrint("'" + value + "' is no valid size");
        return false;
    }
    Math::TBox<float>& box = document->bounding_box;
    const float extent = component(box.max, axis) - component(box.min, axis);
    // scaleTo divides by this extent, so a flat box is refused here. NaN compares unequal to 0 and
    // is caught by the second test.
    if (!(extent != 0) || !std::isfinite(extent)) {
        consolePrint("The geometry has no extent along this axis");
        return false;
    }
    document->scaleTo(axis, size);
    return true;
}

} // namespace App
