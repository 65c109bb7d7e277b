// How a 3D document view reacts to keys and the mouse: the orbit camera, the pick of entities and
// their handles, the double click that frames the selection, dragging in a plane chosen from the view
// direction, and icons dragged onto entities.
#include "app/geometrical_resource.h"

#include "math/matrix.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace App {

namespace {

using Engine::controlKey;
constexpr unsigned upKey = 38;
constexpr unsigned downKey = 40;
constexpr unsigned deleteKey = 46;
// Mouse buttons share the number range of keys, so onKeyDown, onKeyUp and inputMap.pressed treat a
// click like any other key.
constexpr unsigned leftButton = Engine::mouseButtonKey;
constexpr unsigned middleButton = Engine::mouseButtonKey + 1;
constexpr unsigned rightButton = Engine::mouseButtonKey + 2;

// The offset z of the camera with the distance kept within the zoom limits; the camera stays in front.
float limitedOffset(float z)
{
    return -std::clamp(std::fabs(z), GeometricalResource::minimumDistance,
                       GeometricalResource::maximumDistance);
}

// A region whose x0 is not below x1 contains no point; otherwise the borders count as inside.
bool inside(const Math::Rect<float>& region, float x, float y)
{
    return region.x0 < region.x1 && x >= region.x0 && x <= region.x1 && y >= region.y0 && y <= region.y1;
}

} // namespace

// A divisor above 1 brings the camera closer: offset -11 divided by 1.1 gives -10. The divisor
// must not be 0, which onMouseWheel ensures with its lower bound.
void GeometricalResource::zoom(float divisor)
{
    camera.offset[2] = limitedOffset(camera.offset[2] / divisor);
    camera.updateRotation();
}

// Turns right and back by the yaw alone, so the pitch of the camera does not lift the focus. At
// yaw 0, back adds to z; at yaw 90 it adds to x.
void GeometricalResource::moveFocus(float right, float up, float back)
{
    const double yaw = double(camera.angles[1]) * 3.14159265358979323846 / 180;
    camera.focus[0] += float(right * std::cos(yaw) + back * std::sin(yaw));
    camera.focus[1] += up;
    camera.focus[2] += float(back * std::cos(yaw) - right * std::sin(yaw));
    camera.updateRotation();
}

// Moves the camera along its own axes, the first three rows of cameraSystem. The rotation stays
// the same, so camera position and view translation are corrected in place instead of through
// updateRotation.
void GeometricalResource::panCamera(float dx, float dy, float dz)
{
    for (int i = 0; i < 3; ++i) {
        const float step =
            dx * camera.cameraSystem[i] + dy * camera.cameraSystem[4 + i] + dz * camera.cameraSystem[8 + i];
        camera.focus[i] += step;
        camera.cameraSystem[12 + i] += step;
    }
    // The view shifts opposite to the camera, and because the step is given in camera axes it can
    // be subtracted directly.
    camera.view[12] -= dx;
    camera.view[13] -= dy;
    camera.view[14] -= dz;
}

void GeometricalResource::pickRay(float x, float y, float (&origin)[3], float (&direction)[3]) const
{
    // Mouse coordinates from 0 to 1 become -1 to 1, so 0.5 is the centre. The camera takes
    // direction before origin, the reverse of this method.
    camera.pickRay(2 * x - 1, 2 * y - 1, direction, origin);
    Vec::normalize(direction);
}

// Cuts the ray with the plane through point that is parallel to the drag plane. On false, hit is
// left untouched.
bool GeometricalResource::dragPlaneHit(const float (&origin)[3], const float (&direction)[3],
                                       const float (&point)[3], float (&hit)[3]) const
{
    // The third row of dragPlane is its normal; the first two span the plane.
    const float* normal = dragPlane + 6;
    const double along = double(normal[0]) * direction[0] + double(normal[1]) * direction[1] +
                         double(normal[2]) * direction[2];
    // A ray nearly parallel to the plane would meet it extremely far away or not at all.
    if (std::fabs(along) <= 1e-6)
        return false;
    const double reach = double(normal[0]) * (point[0] - origin[0]) +
                         double(normal[1]) * (point[1] - origin[1]) +
                         double(normal[2]) * (point[2] - origin[2]);
    const double t = reach / along;
    // Written as a negation so that a NaN is rejected together with a hit at or behind the origin.
    if (!(t > 0))
        return false;
    for (int i = 0; i < 3; ++i)
        hit[i] = float(origin[i] + t * direction[i]);
    return true;
}

// Chooses the coordinate plane that faces the viewer best, from the world axes or, in control mode
// with a selection, from the entity's own frame. The result depends on the camera angles and
// controlMode, so a change to either must be followed by this call.
void GeometricalResource::updateDragPlane()
{
    float axis[3] = {camera.cameraSystem[8], camera.cameraSystem[9], camera.cameraSystem[10]};
    const bool local = controlMode && selection;
    if (local) {
        const float world[3] = {axis[0], axis[1], axis[2]};
        // The view axis must be expressed in the entity's frame before its components can be
        // compared with the entity's axes.
        Mat::transformVector(world, selection->inverseFrame, axis);
    }
    // The factor 1.7 favours the y axis as normal: for (0.8, 0.5, 0.33) b is 0.85 and beats a,
    // although x is the larger component.
    const float a = std::fabs(axis[0]), b = 1.7f * std::fabs(axis[1]), c = std::fabs(axis[2]);
    dragPlaneAxis = a > b && a > c ? 0 : b > c ? 1 : 2;
    // The frame axes (or the world's) in the order of the plane's rows for each normal axis.
    static constexpr int rowAxes[3][3] = {{2, 1, 0}, {0, 2, 1}, {0, 1, 2}};
    static constexpr float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    const float(&axes)[16] = local ? selection->frame : identity;
    // Starting from the identity keeps the fourth row and column neutral, as the loop writes just
    // the 3 by 3 part.
    std::copy(identity, identity + 16, dragPlaneMatrix);
    for (int row = 0; row < 3; ++row)
        for (int i = 0; i < 3; ++i) {
            dragPlane[3 * row + i] = axes[4 * rowAxes[dragPlaneAxis][row] + i];
            dragPlaneMatrix[4 * row + i] = dragPlane[3 * row + i];
        }
}

// ---- keys and buttons ---------------------------------------------------------------------------------

void GeometricalResource::onKeyDown(unsigned key)
{
    // Steps are a twentieth of the camera distance, so movement feels alike at each zoom: distance
    // 40 gives steps of 2.
    const float step = std::fabs(camera.offset[2]) / 20;
    switch (key) {
    case controlKey:
        if (!controlMode) {
            controlMode = true;
            updateDragPlane();
        }
        break;
    case upKey:
        zoom(1.1f);
        break;
    case downKey:
        camera.offset[2] = limitedOffset(camera.offset[2] * 1.1f);
        camera.updateRotation();
        break;
    case deleteKey:
        if (selection && selection->erase()) {
            selection = nullptr;
            clearSelection();
        }
        break;
    case 'A':
        moveFocus(-step, 0, 0);
        break;
    case 'D':
        moveFocus(step, 0, 0);
        break;
    case 'W':
        moveFocus(0, 0, -step);
        break;
    case 'S':
        moveFocus(0, 0, step);
        break;
    case 'C':
        moveFocus(0, -step, 0);
        break;
    case 'E':
        moveFocus(0, step, 0);
        break;
    case leftButton: {
        // However many steps the pick moves the focus in, the click shows it once.
        FocusMoves moves(*this);
        pickAt();
        moves.show();
        break;
    }
    case middleButton:
        // Both buttons share dragOrigin, so pressing the second one during a drag must not reset
        // the start of the running one.
        if (!inputMap.pressed[rightButton]) {
            dragOrigin[0] = mouse.x;
            dragOrigin[1] = mouse.y;
        }
        break;
    case rightButton:
        if (!inputMap.pressed[middleButton]) {
            dragOrigin[0] = mouse.x;
            dragOrigin[1] = mouse.y;
        }
        break;
    default:
        return;
    }
    needsRedraw = true;
}

void GeometricalResource::onKeyUp(unsigned key)
{
    if (key == controlKey) {
        controlMode = false;
        updateDragPlane();
        needsRedraw = true;
        return;
    }
    if (key != leftButton)
        return;
    // The drag ends before what it does is made: a drop or a move that runs out of memory leaves no icon
    // or entity held by a button that is up.
    Droppable* const dropped = draggedDroppable;
    BaseEntity* const target = dropTarget;
    const bool moved = dragStarted;
    draggedDroppable = nullptr;
    dropTarget = nullptr;
    dragStarted = false;
    if (dropped) {
        needsRedraw = true;
        if (target)
            target->drop(dropped);
    }
    // A click that did not become a drag reports no transformation.
    if (selection && moved) {
        needsRedraw = true;
        selection->onTransformed(true);
    }
}

void GeometricalResource::onMouseWheel(short delta)
{
    // A delta of 120 divides the distance by 1.3, and -120 by 0.7. From -360 downwards the bound
    // of 0.1 holds, which keeps the divisor positive.
    zoom(std::max(1 + float(delta) * 0.0025f, 0.1f));
    needsRedraw = true;
}

// ---- the mouse ------------------------------------------------------------------------------------

void GeometricalResource::onMouseMove()
{
    const float mx = mouse.x, my = mouse.y;
    // The first matching case wins: turning, then panning, then moving the selection, then
    // carrying an icon.
    if (inputMap.pressed[rightButton]) {
        const float dx = mx - dragOrigin[0], dy = my - dragOrigin[1];
        // The origin follows the mouse, so each call applies just the movement since the last one.
        dragOrigin[0] = mx;
        dragOrigin[1] = my;
        camera.angles[1] -= 200 * dx;
        camera.angles[0] -= 200 * dy;
        camera.updateRotation();
        updateDragPlane();
    } else if (inputMap.pressed[middleButton]) {
        const float dx = mx - dragOrigin[0], dy = my - dragOrigin[1];
        dragOrigin[0] += dx;
        dragOrigin[1] += dy;
        // The camera moves against the mouse, so the scene appears to follow it.
        panCamera(-20 * dx, -20 * dy, 0);
    } else if (inputMap.pressed[leftButton] && selection) {
        float origin[3], direction[3], hit[3];
        pickRay(mx, my, origin, direction);
        if (!dragPlaneHit(origin, direction, selection->position, hit))
            return;
        const float v[3] = {hit[0] - dragAnchor[0], hit[1] - dragAnchor[1], hit[2] - dragAnchor[2]};
        if (!dragStarted) {
            // With control held a handle must have been grabbed; without it, none may be.
            const bool handleMatches = controlMode ? draggedHandle != 0 : draggedHandle == 0;
            // The drag starts after 2% of the camera distance, such as 0.2 at distance 10. Until
            // then dragAnchor stays put, so small moves add up and the first translation covers
            // them all.
            if (Vec::length(v) <= 0.02f * std::fabs(camera.offset[2]) || !handleMatches ||
                !selection->canMove(draggedHandle) || doubleClicked)
                return;
            dragStarted = true;
        }
        std::copy(hit, hit + 3, dragAnchor);
        selection->translate(v, draggedHandle);
    } else if (inputMap.pressed[leftButton] && draggedDroppable) {
        const float w = float(clientWidth), a = clientAspect();
        Math::Rect<float>& region = draggedDroppable->region;
        // The icon hangs beside the pointer: at a client width of 800 it starts 0.01 to the right
        // and is 0.04 wide.
        region.x0 = mx + 8 / w;
        region.x1 = region.x0 + 32 / w;
        region.y1 = my - 8 * a / w;
        region.y0 = region.y1 - 32 * a / w;
        float origin[3], direction[3];
        pickRay(mx, my, origin, direction);
        if (entitiesDirty) {
            updateEntities();
            // Cleared after the update, so an exception from updateEntities leaves the list marked
            // as stale.
            entitiesDirty = false;
        }
        float best = FLT_MAX;
        BaseEntity* nearest = nullptr;
        for (BaseEntity* entity : entities)
            if (entity->hitTest(origin, direction, best))
                nearest = entity;
        // An entity that refuses the icon still blocks those behind it.
        dropTarget = nearest && nearest->canDrop(draggedDroppable) ? nearest : nullptr;
    }
    needsRedraw = true;
}

// Handles a left click in order of priority: a second click in quick succession frames the
// selection, then icons are tried, then handles and entities. It leaves the drag state that
// onMouseMove and onKeyUp work from.
void GeometricalResource::pickAt()
{
    const ClickClock::Clock::time_point now = ClickClock::now();
    if (now - lastClick < doubleClickTime) {
        dragStarted = false;
        // Keeps onMouseMove from starting a drag until the next single click resets it.
        doubleClicked = true;
        // A third click starts a new pair.
        lastClick = now - std::chrono::seconds(1);
        if (!selection) {
            onDoubleClickVoid();
            return;
        }
        const float length = selection->boxDiagonal();
        // Framing takes two stages. With a diagonal of 2, a focus more than 0.2 away is first
        // centred; a later double click then sets the offset to -6, within the zoom limits.
        if (Vec::distance(camera.focus, selection->position) > 0.1f * length)
            std::copy(selection->position, selection->position + 3, camera.focus);
        else
            camera.offset[2] = limitedOffset(-3 * length);
        camera.updateRotation();
        needsRedraw = true;
        return;
    }
    lastClick = now;
    doubleClicked = false;

    const float mx = mouse.x, my = mouse.y;
    for (Droppable* droppable : droppables)
        if (inside(droppable->region, mx, my)) {
            draggedDroppable = droppable;
            draggedAvailable = droppable->isAvailable();
            // The selection has to go, because onMouseMove tests it before the icon and would drag
            // the entity instead.
            if (selection) {
                onSelectionChange(selection, nullptr);
                selection->selected = false;
                selection = nullptr;
            }
            needsRedraw = true;
            return;
        }

    float origin[3], direction[3];
    pickRay(mx, my, origin, direction);
    float best = FLT_MAX;
    draggedHandle = 0;
    BaseEntity* const previous = selection;
    if (!pick(origin, direction, best) || markersHidden) {
        // Nobody is told, but the entity no longer shows as selected either.
        if (selection)
            selection->selected = false;
        selection = nullptr;
        needsRedraw = true;
        return;
    }
    if (selection) {
        if (!(selection->flags & BaseEntity::NoDirection) && controlMode) {
            const auto handleHit = [&](int handle) {
                const float(&point)[3] = selection->handlePoint(handle);
                return selection->canMove(handle) &&
                       ObjectMath::intersectRaySphere(direction, origin, best, point,
                                                      0.01f * cameraDistance(point));
            };
            if (handleHit(BaseEntity::XHandle))
                draggedHandle = BaseEntity::XHandle;
            // Tested second, so Y replaces X when both are hit.
            if (handleHit(BaseEntity::YHandle))
                draggedHandle = BaseEntity::YHandle;
        }
        // Without a handle the old selection must win the entity test again. If it does, it equals
        // previous and no change is announced.
        if (!draggedHandle) {
            selection->selected = false;
            selection = nullptr;
        }
    }
    BaseEntity* const kept = selection;
    if (entitiesDirty) {
        updateEntities();
        entitiesDirty = false;
    }
    for (BaseEntity* entity : entities)
        if (entity->hitTest(origin, direction, best))
            selection = entity;
    // The handle belonged to the entity that has just lost the pick.
    if (selection != kept)
        draggedHandle = 0;
    if (selection) {
        selection->selected = true;
        if (selection != previous) {
            onSelectionChange(previous, selection);
            selection->onSelect(previous);
        }
        // Anchors the drag where the ray meets the plane through the entity, so it moves from the
        // grabbed point without jumping to the mouse.
        dragPlaneHit(origin, direction, selection->position, dragAnchor);
        dragStarted = false;
        if (selection->folder) {
            CLI::interpretor().focus = selection->folder;
            refreshFocusDisplay();
        }
    } else if (previous) {
        onSelectionChange(previous, nullptr);
    }
    needsRedraw = true;
}

} // namespace App
