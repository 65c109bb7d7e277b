// The 3D document view: its construction, window, shared display lists and drawing. The keyboard and
// mouse handling lives in view_interaction.cpp.
#include "app/geometrical_resource.h"

#include "engine/gl/shapes.h"
#include "engine/interface/console.h"
#include "image/generic_image.h"
#include "image/image_format.h"
#include "math/matrix.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <vector>

namespace App {

// Opens a document's 3D window and paints each frame in two stages: the world under a perspective
// camera, then labels, hint and icons under an orthographic one. The display lists are shared by
// the views, so openWindow builds them once a context is bound, and render tries again while one
// is still 0. Within a frame, drawEntity stores each entity's projected position, visibility and
// label offset, and the label loop reads them afterwards, so the entities must be drawn first. GL
// objects are freed through callInSharedContext, which turns to the console's context when the
// view has no window.
TViewLists viewLists;

DemandedTexture& iconFrame()
{
    // Constructed on the first call, so code that runs during static initialisation can use it
    // whatever the order of the source files.
    static DemandedTexture frame;
    return frame;
}

Engine::GL::Texture& iconFrameTexture()
{
    return iconFrame().texture;
}

Engine::GL::Texture& makeIconFrame()
{
    return iconFrame().get(
        [](Engine::GL::Texture& texture) {
            GenericImage frame;
            ImageFormat::loadFile("resources/icon_top.png", frame);
            texture.load(frame.data(), frame.width(), frame.height(), frame.channels(), 1.0f, 3);
        },
        [](const StringTemplate<char>& reason) { consolePrint("Icon frame not loaded: " + reason); });
}

namespace {

constexpr const char* hintText = "(hints: press and hold ctrl for scale/direction controls; double click to "
                                 "focus camera on entity)";
constexpr float grey[4] = {0.5f, 0.5f, 0.5f, 1};

// Builds the lists not built yet: one the driver had no memory for stays 0 until the next call.
void buildViewLists()
{
    // Each list is tested by itself: after a partial failure only the missing ones are built, and
    // a list that exists is not overwritten and leaked. A GL context must be current.
    if (!viewLists.handle)
        viewLists.handle = Engine::GL::buildWireBoxList(1);
    if (!viewLists.sphere)
        viewLists.sphere = Engine::GL::buildSphereList(1);
    if (!viewLists.cylinder)
        viewLists.cylinder = Engine::GL::buildCylinderList(10, -0.5f, 0.5f, 1);
    if (!viewLists.selectionBox)
        viewLists.selectionBox = Engine::GL::buildBoxCornersList(1);
}

bool viewListsBuilt()
{
    return viewLists.handle && viewLists.sphere && viewLists.cylinder && viewLists.selectionBox;
}

void line(const float (&from)[3], const float (&to)[3])
{
    glBegin(GL_LINES);
    glVertex3fv(from);
    glVertex3fv(to);
    glEnd();
}

} // namespace

// ---- icons ------------------------------------------------------------------------------------------

Droppable::Droppable(const StringTemplate<char>& caption, const char* typeName)
    : caption(caption), typeName(typeName)
{
}

bool Droppable::isAvailable()
{
    return true;
}

void Droppable::renderIcon(Engine::Display<Engine::OpenGL>& renderer, const Engine::Aspect&, bool opaque)
{
    renderer.drawTexturedQuad(icon, opaque);
}

// ---- the document -----------------------------------------------------------------------------------

GeometricalResource::GeometricalResource(const StringTemplate<char>& name, ResourceClass* resourceClass)
    : Resource(name, resourceClass)
{
    // Only a starting value: render replaces this projection on every frame with one derived from
    // the camera distance and the window's shape.
    camera.makePerspective(45, 1, 0.1f, 100);
    camera.offset[0] = 0;
    camera.offset[1] = 0;
    camera.offset[2] = -35;
    camera.angles[0] = 45;
    camera.updateRotation();
    overlayCamera.makeOrthographic(0, 1, 0, 1, -1, 1);
    overlayCamera.updateView();
    // One second back is more than doubleClickTime, so the very first press cannot count as the
    // second half of a double click.
    lastClick = ClickClock::now() - std::chrono::seconds(1);
}

GeometricalResource::~GeometricalResource()
{
    entities.clear();
    bool anyIcon = false;
    for (Droppable* droppable : droppables)
        anyIcon |= !droppable->icon.isEmpty();
    // Releasing a texture needs a current context, so one is borrowed only when some icon holds a
    // texture. This must happen before the droppables are cleared, as that deletes the icons.
    if (anyIcon && !System::terminating)
        callInSharedContext([this] {
            for (Droppable* droppable : droppables)
                droppable->icon.release();
        });
    droppables.clear();
}

bool GeometricalResource::pick(const float (&)[3], const float (&)[3], float&)
{
    // The default lets the entity tests go ahead and leaves the distance untouched.
    return true;
}

void GeometricalResource::onSelectionChange(BaseEntity*, BaseEntity*) {}

bool GeometricalResource::openWindow(bool closeEntry)
{
    bool first = false;
    // windowOpened means that a window has opened at some time, created that one exists now. A
    // closed view therefore comes back with its last rectangle, caption and descriptor, and the
    // caller is not told to build menus again.
    if (windowOpened) {
        if (created)
            show();
        else if (!create(windowRect.left, windowRect.top, windowRect.right - windowRect.left,
                         windowRect.bottom - windowRect.top, caption, descriptor))
            refuseWindow();
    } else {
        if (created)
            destroy();
        // Until a window has opened, the next attempt is the first again and builds the menus.
        if (!create(300, 50, 400, 400, name, documentDisplayRequest))
            refuseWindow();
        windowOpened = true;
        first = true;
        if (closeEntry)
            addMenuCommand("Window/Close", &GeometricalResource::closeWindowCall);
    }
    // Failing to bind is no error here, since render builds whatever is missing. The unlock
    // belongs to a successful bind only and gives back the previous context.
    if (!viewListsBuilt() && created) {
        Engine::TContextPair previous;
        if (bindContext(previous)) {
            buildViewLists();
            unlock(previous);
        }
    }
    return first;
}

void GeometricalResource::refuseWindow()
{
    shown = false;
    throw WindowNotOpened();
}

void GeometricalResource::closeWindowCall()
{
    // windowOpened stays set, so the next openWindow takes the reopening branch.
    destroy();
    shown = false;
}

void GeometricalResource::hideComponent(const StringTemplate<char>&)
{
    if (!shown)
        return;
    destroy();
    shown = false;
}

void GeometricalResource::clearSelection()
{
    entities.clear();
    entitiesDirty = true;
}

bool GeometricalResource::callInSharedContext(const std::function<void()>& call)
{
    if (created)
        return callInContext(call);
    Engine::ConsoleWindow& console = Engine::console();
    // The created test comes first, so no call is attempted in a console without a window; false
    // then means that the call did not run.
    return console.created && console.callInContext(call);
}

float GeometricalResource::cameraDistance(const float (&point)[3]) const
{
    // Elements 12 to 14 of the column-major matrix are its translation, here the camera's position
    // in the world.
    const float at[3] = {camera.cameraSystem[12], camera.cameraSystem[13], camera.cameraSystem[14]};
    return Vec::distance(at, point);
}

// ---- drawing ----------------------------------------------------------------------------------------

void GeometricalResource::applySceneState()
{
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glDepthFunc(GL_LEQUAL);
    glShadeModel(GL_SMOOTH);
    glClearStencil(0);
    glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);
    glMatrixMode(GL_MODELVIEW);
}

void GeometricalResource::callPartList(unsigned list, const char* part, bool& told) noexcept
{
    if (list == 0) {
        drawnWithout(part, told);
        return;
    }
    Engine::GL::callList(list);
    told = false;
}

void GeometricalResource::drawHandle(const float (&point)[3], float scale)
{
    // GL applies the last transformation to the vertices first: the handle is scaled about its own
    // origin and then moved, so the scale does not shift the point.
    glPushMatrix();
    glTranslatef(point[0], point[1], point[2]);
    glScalef(scale, scale, scale);
    callPartList(viewLists.handle, "its handles", handlesRefusalTold);
    glPopMatrix();
}

void GeometricalResource::render()
{
    if (!viewListsBuilt())
        buildViewLists();
    const float width = float(clientWidth), height = float(clientHeight);
    // One overlay unit is one pixel, with y pointing up, so text can be placed directly in client
    // coordinates.
    overlayCamera.makeOrthographic(0, width, 0, height, -1, 1);
    overlayCamera.depthMode = 0;
    overlayCamera.updateView();
    const float distance = -camera.offset[2];
    // Near and far follow the zoom at a fixed ratio of 2500: at the initial distance of 35 they
    // are 0.7 and 1750.
    camera.makePerspective(45, clientAspect(), distance / 50, distance * 50);
    applyCamera(camera);

    // The cross grows with the distance and so keeps its apparent size: at 35 each arm reaches
    // 1.75 from the focus.
    const float reach = std::fabs(distance) / 20;
    glColor4fv(grey);
    glBegin(GL_LINES);
    for (int axis = 0; axis < 3; ++axis) {
        float from[3] = {camera.focus[0], camera.focus[1], camera.focus[2]};
        float to[3] = {camera.focus[0], camera.focus[1], camera.focus[2]};
        from[axis] -= reach;
        to[axis] += reach;
        glVertex3fv(from);
        glVertex3fv(to);
    }
    glEnd();

    renderScene();
    // The scene may leave lighting on, which would shade the plain colours below. The display's
    // own flag is set along with the GL state so that the two agree.
    glDisable(GL_LIGHTING);
    display.lightingEnabled = false;
    // The half-transparent lines and glyphs blend over the scene.
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    if (entitiesDirty) {
        updateEntities();
        entitiesDirty = false;
    }
    std::vector<float> lines;
    for (BaseEntity* entity : entities)
        drawEntity(*entity, lines);
    // Draws the lines collected since the last entity that was drawn by itself; without this call,
    // plain entities at the end of the list would lose theirs.
    drawEntityLines(lines);
    glDisable(GL_DEPTH_TEST);

    applyCamera(overlayCamera);
    // A flag set again since the first check is honoured before the label loop walks the list.
    if (entitiesDirty) {
        updateEntities();
        entitiesDirty = false;
    }
    if (textout.font.base) {
        std::copy(grey, grey + 4, textout.color);
        textout.lineCount = 0;
        textout.xOffset = 0;
        for (BaseEntity* entity : entities) {
            if (!entity->selected || !entity->visible)
                continue;
            // Maps -1..1 to pixels: at a width of 800, a screen position of 0.5 gives 600, and a
            // label offset of 0.05 adds 40, so x is 640.
            textout.x = (1 + entity->screenPosition[0]) * width / 2 + width * entity->labelOffset;
            textout.y = (1 + entity->screenPosition[1]) * height / 2 + height * entity->labelOffset;
            textout.print(entity->name.c_str());
            textout.y -= 16;
            textout.print(entity->caption.c_str());
        }
        textout.x = 0;
        textout.y = 0;
        textout.print(hintText);
    }
    drawIcons();
    renderOverlay();
}

void GeometricalResource::drawEntityLines(std::vector<float>& lines)
{
    if (lines.empty())
        return;
    glEnable(GL_DEPTH_TEST);
    glColor4f(0.5f, 0.5f, 0.5f, 0.5f);
    glBegin(GL_LINES);
    // Three floats make a vertex and six a line, so two entities leave twelve floats and four
    // vertices.
    for (std::size_t i = 0; i < lines.size(); i += 3)
        glVertex3fv(lines.data() + i);
    glEnd();
    glDisable(GL_DEPTH_TEST);
    lines.clear();
}

void GeometricalResource::drawEntity(BaseEntity& entity, std::vector<float>& lines)
{
    const float(&p)[3] = entity.position;
    const float distance = cameraDistance(p);
    entity.visible = camera.project(p, entity.screenPosition);
    // A fraction of the window that grows as the entity comes nearer: a diagonal of 5 at distance
    // 50 gives 0.04. It is left stale for an invisible entity, whose label is skipped.
    if (entity.visible)
        entity.labelOffset = entity.boxDiagonal() / distance / 2.5f;
    const float foot[3] = {p[0], 0, p[2]};
    // Each entity line goes in the same state; only the lines of entities that draw more are drawn one
    // by one, after the joined ones before them.
    if (!entity.selected && &entity != selection) {
        lines.insert(lines.end(), std::begin(foot), std::end(foot));
        lines.insert(lines.end(), std::begin(p), std::end(p));
        return;
    }
    drawEntityLines(lines);
    glEnable(GL_DEPTH_TEST);
    glColor4f(0.5f, 0.5f, 0.5f, entity.selected ? 1.0f : 0.5f);
    line(foot, p);
    glDisable(GL_DEPTH_TEST);
    if (entity.selected) {
        glPushMatrix();
        glMultMatrixf(entity.frame);
        const Math::TBox<float>& box = entity.box;
        glTranslatef((box.min.x + box.max.x) / 2, (box.min.y + box.max.y) / 2, (box.min.z + box.max.z) / 2);
        // The extra 0.01 keeps the outline off the box's own faces and gives a flat box some
        // thickness. A box from 1 to 3 is centred at 2 and scaled by 2.01.
        glScalef(box.max.x - box.min.x + 0.01f, box.max.y - box.min.y + 0.01f, box.max.z - box.min.z + 0.01f);
        glColor4fv(grey);
        callPartList(viewLists.selectionBox, "its selection box", selectionBoxRefusalTold);
        glPopMatrix();

        static constexpr float axisColors[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
        const float(&rgb)[3] = axisColors[dragPlaneAxis % 3];
        // Scaling by the distance keeps the glyph the same apparent size at every zoom.
        const float scale = 0.025f * distance;
        // The glyph is flat and must show from both sides; culling is switched on again after it.
        glDisable(GL_CULL_FACE);
        glPushMatrix();
        glTranslatef(p[0], p[1], p[2]);
        glMultMatrixf(dragPlaneMatrix);
        glScalef(scale, scale, scale);
        glColor4f(rgb[0], rgb[1], rgb[2], 0.7f);
        glBegin(GL_QUADS);
        glVertex2f(0.6f, 0);
        glVertex2f(0, 0.6f);
        glVertex2f(0, 1.2f);
        glVertex2f(1.2f, 0);
        glEnd();
        static constexpr float glyphLines[8][4] = {
            {0, 0, 2, 0},       {0, 0, 0, 2},        {0.6f, 0, 0, 0.6f}, {1.2f, 0, 0, 1.2f},
            {2, 0, 1.8f, 0.2f}, {2, 0, 1.8f, -0.2f}, {0, 2, 0.2f, 1.8f}, {0, 2, -0.2f, 1.8f}};
        glColor3fv(rgb);
        glBegin(GL_LINES);
        for (const auto& segment : glyphLines) {
            glVertex2f(segment[0], segment[1]);
            glVertex2f(segment[2], segment[3]);
        }
        glEnd();
        glPopMatrix();
        glEnable(GL_CULL_FACE);
    }
    // The selected flag and the selection pointer are separate: the first brings the box and plane
    // glyph, the second the controls below.
    if (&entity != selection)
        return;
    if (!(entity.flags & BaseEntity::NoDirection)) {
        const auto control = [&](const float(&point)[3], int handle, float red, float green, float blue) {
            glColor3f(red, green, blue);
            line(p, point);
            if (controlMode && entity.canMove(handle))
                drawHandle(point, 0.01f * cameraDistance(point));
        };
        control(entity.xControl, BaseEntity::XHandle, 0.1f, 0.5f, 0.1f);
        control(entity.yControl, BaseEntity::YHandle, 0.1f, 0.1f, 0.5f);
    }
    // Position and direction handles appear in opposite states of controlMode, so they are never
    // shown together.
    if (!(entity.flags & BaseEntity::FixedPosition) && !controlMode &&
        entity.canMove(BaseEntity::PositionHandle)) {
        glColor3f(0.2f, 0.2f, 0.2f);
        drawHandle(p, 0.01f * distance);
    }
}

void GeometricalResource::drawIcons()
{
    if (!droppables.count())
        return;
    // 64 pixels as a fraction of the client area: in a window of 800 by 400, w is 0.08 and h, with
    // an aspect of 2, is 0.16.
    const float w = 64 / float(clientWidth);
    const float h = w * clientAspect();
    const float x0 = 1 - w - 0.01f, x1 = 0.99f;
    const auto drawIcon = [this](Droppable& droppable, bool opaque) {
        Engine::AxisCamera iconCamera;
        iconCamera.makeOrthographic(0, 1, 0, 1, -1, 1);
        iconCamera.depthMode = 0;
        iconCamera.region = droppable.region;
        iconCamera.updateView();
        display.loadCamera(iconCamera);
        droppable.renderIcon(display, iconCamera, opaque);
        if (const Engine::GL::Texture& frame = makeIconFrame(); !frame.isEmpty())
            display.drawTexturedQuad(frame, opaque);
    };
    float y = 0.99f;
    for (Droppable* droppable : droppables) {
        // Icons past the end of the column have no region, so a click never finds one out of sight.
        if (y - 1.1f * h <= 0) {
            if (droppable != draggedDroppable)
                droppable->region = Math::Rect<float>();
            // The loop goes on instead of stopping, so that every later icon loses its old region
            // too.
            continue;
        }
        if (droppable != draggedDroppable) {
            droppable->region = Math::Rect<float>(x0, y - h, x1, y);
            drawIcon(*droppable, true);
        }
        // The dragged icon's place is skipped as well, leaving a gap so the others do not move up.
        // With h at 0.16 the step is 0.176, and five places fit below 0.99.
        y -= 1.1f * h;
    }
    // Drawn last to lie over the column, and half transparent unless it has a drop target or
    // draggedAvailable is set.
    if (draggedDroppable)
        drawIcon(*draggedDroppable, dropTarget || draggedAvailable);
    // Each icon loaded its own camera, and renderOverlay, next in render, expects the overlay
    // camera.
    applyCamera(overlayCamera);
}

} // namespace App
