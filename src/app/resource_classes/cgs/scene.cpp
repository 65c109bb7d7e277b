// Drawing a CGS document's scene (the focused object or material at full strength over a faded
// picture of the rest, then axes, hull and bounding box) and turning clicks into focus moves.
#include "app/resource_classes/cgs/cgs_file.h"

#include "engine/gl/shapes.h"
#include "engine/interface/console.h"
#include "math/matrix.h"
#include "math/object.h"

#include <GL/gl.h>

#include <cfloat>
#include <vector>

namespace App {

namespace {

using Visual = Engine::Material<Engine::OpenGL, CGS::StdDef>;

// The first element of the object's active world system, which scenery entries name as their key.
const double* worldKey(const CGSFile::Object& object)
{
    // Entries are matched by comparing this address, not the matrix values, so two objects that
    // happen to stand in the same place still have different keys.
    return object.activeWorldSystem ? &(*object.activeWorldSystem)[0] : object.worldSystem;
}

// Draws the visuals of both lists for which the filter holds, opaque ones first.
template <typename Filter>
void drawVisuals(Engine::Scenery<Engine::OpenGL, CGS::StdDef>& scenery, Filter filter)
{
    // Blended visuals mix with the colours already in the frame, so the opaque ones behind them
    // have to be there first.
    for (auto* list : {&scenery.opaqueVisuals, &scenery.blendedVisuals})
        for (const std::unique_ptr<Visual>& visual : *list)
            if (filter(*visual))
                visual->render();
}

// The ray in the coordinates of a world system: the origin moved and turned back, the direction
// turned back.
void rayInto(const double (&system)[16], const float (&origin)[3], const float (&direction)[3],
             float (&localOrigin)[3], float (&localDirection)[3])
{
    double inverse[16];
    Mat::invertSystem(system, inverse);
    for (unsigned r = 0; r < 3; ++r) {
        // The matrices are stored by columns, with the translation in elements 12 to 14, so
        // elements r, 4 + r and 8 + r form row r. For a system moved by (5, 0, 0), inverse[12] is
        // -5 and an origin of (7, 0, 0) becomes (2, 0, 0).
        localOrigin[r] = float(inverse[r] * origin[0] + inverse[4 + r] * origin[1] +
                               inverse[8 + r] * origin[2] + inverse[12 + r]);
        // A direction takes no translation. It is also not brought back to unit length, so the
        // point origin + t * direction keeps the same t in both systems; picking relies on this
        // when it carries one distance from object to object.
        localDirection[r] =
            float(inverse[r] * direction[0] + inverse[4 + r] * direction[1] + inverse[8 + r] * direction[2]);
    }
}

// Whether the ray meets the box no farther than the distance; the distance stays.
bool hitsBox(const Math::TBox<float>& box, const float (&origin)[3], const float (&direction)[3],
             float distance)
{
    return ObjectMath::intersectRayBox(origin, box, direction, distance);
}

// Tests the triangles, then the quads (as 0-1-2 and 0-2-3) of the index list; true when one lowered
// the distance.
bool hitsFaces(const float* vertices, unsigned stride, const unsigned* indices, unsigned triangles,
               unsigned quads, const float (&origin)[3], const float (&direction)[3], float& distance)
{
    bool hit = false;
    // The stride counts floats, not bytes, and the position must be the first three floats of a
    // vertex: with a stride of 8, index 2 reads floats 16 to 18. The product is taken in size_t so
    // that it does not wrap at the range of unsigned.
    const auto corner = [&](unsigned index) -> const float(&)[3] {
        return *reinterpret_cast<const float(*)[3]>(vertices + std::size_t{stride} * index);
    };
    for (unsigned t = 0; t < triangles; ++t, indices += 3)
        hit |= ObjectMath::detectTriangleIntersection(corner(indices[0]), corner(indices[1]),
                                                      corner(indices[2]), direction, origin, distance);
    // The pointer has already moved past the triangles, so the quads' indices must follow them
    // directly. With two triangles and one quad, the triangles use indices 0 to 5 and the quad 6
    // to 9.
    for (unsigned q = 0; q < quads; ++q, indices += 4) {
        hit |= ObjectMath::detectTriangleIntersection(corner(indices[0]), corner(indices[1]),
                                                      corner(indices[2]), direction, origin, distance);
        // The second half is tested even when the first was hit, because |= does not short-circuit
        // and this half may lie nearer.
        hit |= ObjectMath::detectTriangleIntersection(corner(indices[0]), corner(indices[2]),
                                                      corner(indices[3]), direction, origin, distance);
    }
    return hit;
}

} // namespace

// The overlays come second so that they are tested against the depths of the geometry.
// renderOverlays returns with the depth test on, which is why it is switched off here.
void CGSFile::renderScene()
{
    glEnable(GL_DEPTH_TEST);
    renderGeometry();
    renderOverlays();
    glDisable(GL_DEPTH_TEST);
}

// Without a highlight the scenery draws itself in one go. With one, the frame is built in three
// steps: the surroundings, a veil in the clear colour, then the focus. The polygon mode and the
// lighting are put back at the end, since the overlays expect filled, unlit drawing.
void CGSFile::renderGeometry()
{
    if (two_sided)
        glDisable(GL_CULL_FACE);
    else
        glEnable(GL_CULL_FACE);
    if (wireframe)
        glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
    // This runs again after the veil, whose colour would otherwise tint the unlit visuals of the
    // second pass; white leaves their own colours unchanged.
    const auto light = [this] {
        if (lighting)
            display.enableLighting();
        else
            glColor4f(1, 1, 1, 1);
    };
    // The light is switched off directly in OpenGL, so the display's own flag has to be cleared
    // with it or the two would disagree.
    const auto unlight = [this] {
        if (lighting) {
            glDisable(GL_LIGHTING);
            display.lightingEnabled = false;
        }
    };
    light();
    const TLocation at = focusLocation();
    highlightDrawn = highlights(at);
    if (!highlightDrawn) {
        scenery.render(&camera);
    } else {
        // The lock is held over both passes because they depend on the visibility flags, which are
        // rewritten in between.
        System::MutexLock hold(scenery.lock);
        // This must come before the flags are saved or narrowed below: they start from what the
        // camera sees, and later steps can hide an entry but not show one that was culled.
        Engine::Scenery<Engine::OpenGL, CGS::StdDef>::updateVisibility(scenery.structures, camera);
        // With a render object in focus this stays null, so the first pass leaves out no material
        // and the whole scene is drawn as surroundings. With just a material in focus, its visuals
        // are held back for the second pass.
        const Material* focused = at.render_object ? nullptr : at.material;
        std::vector<std::uint8_t> saved;
        const double* key = at.object ? worldKey(*at.object) : nullptr;
        // An object in focus is hidden during the first pass by clearing its entries' flags. The
        // old values are kept in walking order, as the second pass needs them for the same
        // entries.
        if (!at.render_object && at.object)
            for (auto& structure : scenery.structures)
                for (auto& entry : structure->objects) {
                    saved.push_back(entry.visible);
                    entry.visible = entry.visible && entry.key != key;
                }
        drawVisuals(scenery, [focused](const Visual& visual) { return visual.source != focused; });
        display.resetState();
        unlight();
        applyCamera(overlayCamera);
        // With the depth test off the veil covers near and far pixels alike, and OpenGL then
        // writes no depth either, so the depths of the first pass survive it. With source-alpha
        // blending, 0.85 leaves 15 percent of the picture: a channel of 1 over a clear colour of 0
        // becomes 0.15.
        glDisable(GL_DEPTH_TEST);
        glColor4f(clear_color[0], clear_color[1], clear_color[2], 0.85f);
        glBegin(GL_QUADS);
        glVertex2f(0, 0);
        glVertex2f(float(clientWidth), 0);
        glVertex2f(float(clientWidth), float(clientHeight));
        glVertex2f(0, float(clientHeight));
        glEnd();
        // Clearing the depths lets the focus show through whatever stands in front of it;
        // otherwise the surviving depths still hide it behind nearer surroundings.
        if (look_through)
            glClear(GL_DEPTH_BUFFER_BIT);
        applyCamera(camera);
        glEnable(GL_DEPTH_TEST);
        light();
        // The first pass changed no flags in this case, so they can be narrowed directly to the
        // entries of the target, while the material filter below picks the visuals.
        if (at.render_object) {
            const double* target = at.render_object->target ? worldKey(*at.render_object->target) : nullptr;
            for (auto& structure : scenery.structures)
                for (auto& entry : structure->objects)
                    entry.visible = entry.visible && entry.key == target;
            focused = at.material;
        } else if (at.object) {
            std::size_t i = 0;
            // The walk must match the one that filled the saved flags. The index is advanced in
            // the first operand, so it moves on for hidden entries too: with saved flags 1, 0, 1
            // and the third entry in focus, the flags become 0, 0, 1.
            for (auto& structure : scenery.structures)
                for (auto& entry : structure->objects)
                    entry.visible = saved[i++] && entry.key == key;
        }
        // For a focused object there is no material to compare, so the filter lets all visuals
        // through and the entry flags alone select what appears.
        drawVisuals(scenery,
                    [focused](const Visual& visual) { return !focused || visual.source == focused; });
        display.resetState();
    }
    unlight();
    if (wireframe)
        glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
}

void CGSFile::renderOverlays()
{
    const float grey[4] = {0.5f, 0.5f, 0.5f, 1};
    // A list the driver had no memory for is built again by the next draw that shows it.
    if (show_axes && !axes_list)
        axes_list = Engine::GL::buildAxesList();
    if (show_axes && axes_list) {
        glColor4fv(grey);
        glPushMatrix();
        // The axes grow with the view: a radius of 10 gives a scale of 3.
        const float scale = view_radius * 1.5f / 5;
        glScalef(scale, scale, scale);
        Engine::GL::callList(axes_list);
        glPopMatrix();
    }
    if (show_hull) {
        if (two_sided)
            glDisable(GL_CULL_FACE);
        else
            glEnable(GL_CULL_FACE);
        // The hulls are drawn without the depth test, so geometry in front does not hide them.
        glDisable(GL_DEPTH_TEST);
        for (const Object& object : geometry.object_field)
            renderHull(object);
        glEnable(GL_DEPTH_TEST);
    }
    if (show_bounding_box) {
        const Math::TBox<float>& box = bounding_box;
        const float centre[3] = {(box.min.x + box.max.x) / 2, (box.min.y + box.max.y) / 2,
                                 (box.min.z + box.max.z) / 2};
        const float size[3] = {box.max.x - box.min.x, box.max.y - box.min.y, box.max.z - box.min.z};
        glColor4fv(grey);
        glPushMatrix();
        // The scale, being given last, acts on the vertices first, so the centre itself is not
        // scaled. A box from -1 to 3 along x is drawn at 1 with a factor of 4.
        glTranslatef(centre[0], centre[1], centre[2]);
        glScalef(size[0], size[1], size[2]);
        callPartList(viewLists.handle, "its bounding box", boundingBoxRefusalTold);
        glPopMatrix();
        glDisable(GL_DEPTH_TEST);
        if (textout.font.base) {
            const float textGrey[4] = {0.3f, 0.3f, 0.3f, 1};
            textout.setColor(textGrey);
            const auto label = [this](const char* what, float size, float x, float y, float z) {
                textout.x = x;
                textout.y = y;
                textout.z = z;
                textout.print((what + StringTemplate<char>(size)).c_str());
            };
            // Each label sits at the middle of one of the three edges that meet in the box's
            // minimum corner, so it runs along the side it measures.
            label("width: ", size[0], centre[0], box.min.y, box.min.z);
            label("height: ", size[1], box.min.x, centre[1], box.min.z);
            label("length: ", size[2], box.min.x, box.min.y, centre[2]);
            // The text output outlives this draw, so later text must not inherit the depth of the
            // last label.
            textout.z = 0;
        }
        glEnable(GL_DEPTH_TEST);
    }
    renderMarkers();
    // Culling may have been left off by a two-sided document, so both states are set here
    // whichever overlays were shown.
    glEnable(GL_CULL_FACE);
    glEnable(GL_DEPTH_TEST);
}

// Draws the hull of the object and then those of its descendants. The matrix is popped before the
// children are visited, so a child's system has to be relative to the world and not to its parent.
void CGSFile::renderHull(const Object& object)
{
    glColor4f(0, 0, 0, 0.2f);
    glPushMatrix();
    glMultMatrixd(object.activeWorldSystem ? *object.activeWorldSystem : object.worldSystem);
    const auto faces = [&object] {
        glBegin(GL_QUADS);
        for (const auto& quad : object.hull.quad_field)
            for (auto* vertex : quad.v)
                glVertex3fv(vertex->position);
        glEnd();
        glBegin(GL_TRIANGLES);
        for (const auto& triangle : object.hull.triangle_field)
            for (auto* vertex : triangle.v)
                glVertex3fv(vertex->position);
        glEnd();
    };
    faces();
    // The same faces are drawn again as outlines over the translucent fill, which makes the edges
    // stand out.
    glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
    faces();
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    glPopMatrix();
    for (const Object& child : object.child_field)
        renderHull(child);
}

// ---- picking ----------------------------------------------------------------------------------------

bool CGSFile::pick(const float (&origin)[3], const float (&direction)[3], float& distance)
{
    CLI::Interpretor& cli = CLI::interpretor();
    locate(cli.focus, location);
    unsigned kind = location.kind;
    // Kind 2 picks among materials and kind 1 among objects. From elsewhere the focus first moves
    // to the "objects" folder and the click counts as an object pick; if that move fails, nothing
    // is picked.
    if (kind != 1 && kind != 2) {
        if (!cli.changeFolder("objects")) {
            needsRedraw = true;
            return true;
        }
        refreshFocusDisplay();
        kind = 1;
    }
    const auto moveTo = [&cli](const StringTemplate<char>& path) {
        if (cli.changeFolder(path))
            refreshFocusDisplay();
        else
            consolePrintAndUpdate("Unable to locate " + path);
    };
    if (kind == 2) {
        clearSelection();
        const Material* hitMaterial = nullptr;
        const RenderObject* hitObject = nullptr;
        for (const Material& material : geometry.material_field)
            for (const RenderObject& renderObject : material.object_field) {
                // Entries without indices, target or vertices cannot be hit, and the target is
                // dereferenced just below.
                if (!renderObject.indices.count() || !renderObject.target || !renderObject.vpool.vcnt)
                    continue;
                float localOrigin[3], localDirection[3];
                rayInto(*renderObject.target->activeWorldSystem, origin, direction, localOrigin,
                        localDirection);
                const Math::TBox<float> box{
                    {renderObject.corners[0][0], renderObject.corners[0][1], renderObject.corners[0][2]},
                    {renderObject.corners[7][0], renderObject.corners[7][1], renderObject.corners[7][2]}};
                // The box test spares the face loop, and because it uses the distance of the best
                // hit so far, it also drops boxes lying wholly behind that hit.
                if (!hitsBox(box, localOrigin, localDirection, distance))
                    continue;
                // A hit is reported just when the distance shrinks, so the last one recorded is
                // the nearest. Starting from 100, hits at 40, 60 and 25 record the first and the
                // third.
                if (hitsFaces(renderObject.vpool.vdata.data(), renderObject.vpool.vsize(),
                              renderObject.indices.data(), renderObject.triangles, renderObject.quads,
                              localOrigin, localDirection, distance)) {
                    hitMaterial = &material;
                    hitObject = &renderObject;
                }
            }
        const StringTemplate<char> materials = folderPath() + "/materials";
        // Repeated clicks on one spot alternate. The first leads to the material, the second, with
        // that material in focus, to the render object, and the third, hitting the focused render
        // object, back to the material. A click on nothing leads to the folder of all materials.
        if (!hitMaterial)
            moveTo(materials);
        else if (hitMaterial != location.material || hitObject == location.render_object)
            moveTo(materials + "/" + hitMaterial->name);
        else
            moveTo(materials + "/" + hitMaterial->name + "/" + hitObject->targetName);
        needsRedraw = true;
        return false;
    }
    std::vector<const Object*> path;
    // The roots share the distance and the path, so a later root replaces an earlier result when
    // it is hit nearer.
    for (const Object& object : geometry.object_field)
        pickObject(object, origin, direction, distance, path);
    // The front of the path is the nearest object itself, with its ancestors behind it. Clicking
    // the object already in focus, or nothing, goes back to the "objects" folder.
    const auto key = path.empty() ? object_keys.end() : object_keys.find(path.front());
    if (key == object_keys.end() || path.front() == location.object)
        moveTo(folderPath() + "/objects");
    else
        moveTo(folderPath() + "/" + key->second);
    needsRedraw = true;
    return true;
}

// Returns whether this object or a descendant lowered the distance, and in that case leaves the
// path running from the hit object up to this one. When nothing here is nearer, the distance and
// the path stay as they were, so the caller's earlier result holds.
bool CGSFile::pickObject(const Object& object, const float (&origin)[3], const float (&direction)[3],
                         float& distance, std::vector<const Object*>& path)
{
    bool hit = false;
    bool nearest = false;
    unsigned index = Engine::NoObject;
    Engine::StructureEntity<CGS::StdDef>* entity = scenery.lookupEntity(&object, index);
    // An object with no scenery entry or no mesh cannot be hit itself, but its children are still
    // searched below.
    if (entity && index != Engine::NoObject && object.vs_hull_field.count() &&
        object.vs_hull_field[0].vertex_field.count()) {
        float localOrigin[3], localDirection[3];
        rayInto(*object.activeWorldSystem, origin, direction, localOrigin, localDirection);
        if (hitsBox(entity->objects[index].box, localOrigin, localDirection, distance)) {
            const Object::Hull& mesh = object.vs_hull_field[0];
            for (const auto& triangle : mesh.triangle_field)
                nearest |= ObjectMath::detectTriangleIntersection(
                    triangle.v[0]->position, triangle.v[1]->position, triangle.v[2]->position, localDirection,
                    localOrigin, distance);
            for (const auto& quad : mesh.quad_field) {
                nearest |= ObjectMath::detectTriangleIntersection(quad.v[0]->position, quad.v[1]->position,
                                                                  quad.v[2]->position, localDirection,
                                                                  localOrigin, distance);
                nearest |= ObjectMath::detectTriangleIntersection(quad.v[0]->position, quad.v[2]->position,
                                                                  quad.v[3]->position, localDirection,
                                                                  localOrigin, distance);
            }
            hit = nearest;
        }
    }
    for (const Object& child : object.child_field)
        if (pickObject(child, origin, direction, distance, path)) {
            hit = true;
            // The child has already cleared the path and entered itself, so clearing it again here
            // would lose the nearer hit. With a parent hit at 10 and its child at 6, the path ends
            // up as child, parent.
            nearest = false;
        }
    // This object's own mesh is the nearest so far, so the path of any farther hit is dropped
    // before the object enters itself.
    if (nearest)
        path.clear();
    if (hit)
        path.push_back(&object);
    return hit;
}

} // namespace App
