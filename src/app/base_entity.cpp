// Entities: points and frame, XML form, ray tests, and the variables bound to points and order.
#include "app/base_entity.h"

#include "app/shell.h"
#include "io/xml.h"
#include "math/matrix.h"
#include "string/convert.h"
#include "string/number_text.h"

#include <algorithm>

namespace App {

StringTemplate<char> orderCaption(int order)
{
    // parse and OrderRef::set both build the caption here, so it reads the same after loading and
    // after a console change: order 3 gives "order 3".
    return "order " + StringTemplate<char>(order);
}

BaseEntity::BaseEntity(const char* typeName, int flags, Resource* resource)
    : flags(flags), typeName(typeName), resource(resource)
{
}

float (&BaseEntity::handlePoint(int handle))[3]
{
    // Returns the member array itself, not a copy, which is what lets VecRef bind a variable to
    // it. A handle other than x or y yields the position, whereas translate ignores unknown
    // handles.
    return handle == XHandle ? xControl : handle == YHandle ? yControl : position;
}

void BaseEntity::translate(const float (&vector)[3], int handle)
{
    const auto add = [&vector](float(&point)[3]) {
        for (int i = 0; i < 3; ++i)
            point[i] += vector[i];
    };
    switch (handle) {
    case PositionHandle:
        // Moving the three points by the same vector leaves their differences alone, so the axes
        // stay and only the origin of the frame changes.
        add(position);
        add(xControl);
        add(yControl);
        break;
    case XHandle:
        add(xControl);
        break;
    case YHandle:
        add(yControl);
        break;
    default:
        // Leaves before the rebuild, so an unknown handle does not trigger onTransformed either.
        return;
    }
    rebuildFrame();
}

void BaseEntity::rebuildFrame()
{
    if (flags & FixedPosition)
        return;
    float dx[3], dy[3], normal[3];
    for (int i = 0; i < 3; ++i) {
        dx[i] = xControl[i] - position[i];
        dy[i] = yControl[i] - position[i];
    }
    // The normal of the plane through the three points serves both branches. It needs control
    // points that do not lie on one line with the position, as the cross product is zero then.
    Vec::cross(dx, dy, normal);
    float x[3], y[3], z[3];
    // The x control fixes the z axis exactly, and the y control only chooses the plane. With dx =
    // (1,0,0) and dy = (0,1,0), z is (-1,0,0), x is the normal (0,0,1), and y = x cross dx =
    // (0,1,0).
    if (flags & DirectionHandle) {
        z[0] = -dx[0];
        z[1] = -dx[1];
        z[2] = -dx[2];
        Vec::normalize(z);
        x[0] = normal[0];
        x[1] = normal[1];
        x[2] = normal[2];
        Vec::normalize(x);
        Vec::cross(x, dx, y);
        Vec::normalize(y);
    } else {
        // Here the y control is exact and x is made perpendicular to it. With dx = (1,1,0) and dy
        // = (0,1,0) the normal is (0,0,1), and x = dy cross z = (1,0,0), not the slanted dx.
        y[0] = dy[0];
        y[1] = dy[1];
        y[2] = dy[2];
        Vec::normalize(y);
        z[0] = normal[0];
        z[1] = normal[1];
        z[2] = normal[2];
        Vec::normalize(z);
        Vec::cross(dy, z, x);
        Vec::normalize(x);
    }
    for (int i = 0; i < 3; ++i) {
        frame[i] = x[i];
        frame[4 + i] = y[i];
        frame[8 + i] = z[i];
        frame[12 + i] = position[i];
    }
    frame[3] = frame[7] = frame[11] = 0;
    frame[15] = 1;
    // The pick tests read the inverse, so it must follow each change of the frame. Both matrices
    // are finished before onTransformed runs, so an override sees the new state.
    Mat::invertSystem(frame, inverseFrame);
    onTransformed(false);
}

float BaseEntity::boxDiagonal() const
{
    const float diagonal[3] = {box.max.x - box.min.x, box.max.y - box.min.y, box.max.z - box.min.z};
    return Vec::length(diagonal);
}

void BaseEntity::parse(const XML::Node* node)
{
    order = 0;
    position[0] = position[1] = position[2] = 0;
    StringTemplate<char> wanted;
    XML::query(node, "name", wanted);
    wanted.trimThis();
    // Spaces and slashes inside the name become underscores, so "my car/1" turns into "my_car_1".
    // Trimming comes first, so blanks at the ends vanish instead. One character replaces one,
    // which keeps the index and length valid.
    for (unsigned i = 0; i < wanted.length(); ++i)
        if (wanted[i] == ' ' || wanted[i] == '/')
            wanted.replace(i, 1, "_");
    // A missing or blank name falls back to the type name in lower case, for example "map::object"
    // for "Map::Object".
    if (!wanted.length())
        wanted = StringTemplate<char>(typeName).toLowerCase();
    name = uniqueName(wanted);
    // Read into a copy: a value that is not three numbers leaves the position at the origin.
    float read[3];
    if (!(flags & FixedPosition) && XML::query(node, "position", read))
        std::copy(read, read + 3, position);
    // Start values for absent attributes: 3 units along the world's x and y axes. A position of
    // (5,0,0) gives (8,0,0) and (5,3,0), so the points span a plane even without any alignment in
    // the XML.
    for (int i = 0; i < 3; ++i) {
        xControl[i] = position[i] + (i == 0 ? 3.0f : 0.0f);
        yControl[i] = position[i] + (i == 1 ? 3.0f : 0.0f);
    }
    if (!(flags & NoDirection)) {
        // An attribute that is present moves its point to 3 units from the position along it.
        const auto readControl = [this, node](const char* attribute, float(&point)[3]) {
            float vector[3];
            if (!XML::query(node, attribute, vector))
                return;
            Vec::setLength(vector, 3.0f);
            for (int i = 0; i < 3; ++i)
                point[i] = position[i] + vector[i];
        };
        // Both attribute names fill the same point; the flag decides which one is read, and
        // writeTo makes the same choice.
        readControl(flags & DirectionHandle ? "direction" : "x_align", xControl);
        readControl("y_align", yControl);
    }
    if (!(flags & NoOrder)) {
        order = 0;
        // A value beyond an int is refused, not wrapped, as any text that does not convert.
        if (const XML::TAttribute* text = node->attribute("order"))
            convertFitting(text->value.c_str(), order);
        caption = orderCaption(order);
    }
    rebuildFrame();
    // rebuildFrame has already reported a step with false; this call marks the change as complete.
    // With FixedPosition it is the only one, since the rebuild returns early.
    onTransformed(true);
}

void BaseEntity::writeTo(XML::Node* node)
{
    // Only the direction is stored, as a unit vector: a control point at (4,0,0) with the position
    // at (1,0,0) is written as 1,0,0. parse puts the point back at 3 units, so another distance is
    // not preserved.
    const auto direction = [this](const float(&point)[3]) {
        float vector[3] = {point[0] - position[0], point[1] - position[1], point[2] - position[2]};
        Vec::normalize(vector);
        return roundedText(vector, 3, ",");
    };
    if (name.length())
        node->set("name", name);
    if (!(flags & FixedPosition))
        node->set("position", roundedText(position, 3, ","));
    if (!(flags & NoDirection)) {
        node->set(flags & DirectionHandle ? "direction" : "x_align", direction(xControl));
        node->set("y_align", direction(yControl));
    }
    if (!(flags & NoOrder))
        node->set("order", StringTemplate<char>(order));
}

bool BaseEntity::canMove(int)
{
    return true;
}

StringTemplate<char> BaseEntity::uniqueName(const StringTemplate<char>& wanted)
{
    return wanted;
}

bool BaseEntity::erase()
{
    return false;
}

void BaseEntity::createTree() {}

void BaseEntity::onTransformed(bool) {}

void BaseEntity::onSelect(BaseEntity*) {}

bool BaseEntity::canDrop(Droppable*)
{
    return false;
}

void BaseEntity::drop(Droppable*) {}

namespace {

// The ray in the entity's local space.
void localRay(const float (&inverseFrame)[16], const float (&origin)[3], const float (&direction)[3],
              float (&localOrigin)[3], float (&localDirection)[3])
{
    // The origin is transformed as a point, including the translation, the direction as a vector
    // without it. The direction is not normalised afterwards, so a ray parameter means the same in
    // both spaces and can be compared with best.
    Mat::transformPoint(origin, inverseFrame, localOrigin);
    Mat::transformVector(direction, inverseFrame, localDirection);
}

} // namespace

bool BaseEntity::hitTest(const float (&origin)[3], const float (&direction)[3], float& best)
{
    float o[3], d[3];
    localRay(inverseFrame, origin, direction, o, d);
    // Putting o + t * d into the unit sphere gives dd * t² + 2 * od * t + (oo - 1) = 0. For o =
    // (0,0,5) and d = (0,0,-1) that is t² - 10t + 24 = 0, with hits at 4 and 6, of which 4 is
    // taken.
    const double dd = double(d[0]) * d[0] + double(d[1]) * d[1] + double(d[2]) * d[2];
    const double od = double(o[0]) * d[0] + double(o[1]) * d[1] + double(o[2]) * d[2];
    const double oo = double(o[0]) * o[0] + double(o[1]) * o[1] + double(o[2]) * o[2];
    Math::QuadraticRoots roots;
    if (!Math::solveQuadratic(roots, float(dd), float(2 * od), float(oo - 1)))
        return false;
    const float hit = roots.smallestNonNegative();
    // A negative value means the sphere lies behind the origin. A hit no nearer than best leaves
    // best untouched, so testing entities in turn keeps the nearest one.
    if (hit < 0 || hit >= best)
        return false;
    best = hit;
    return true;
}

bool BaseEntity::hitBox(const float (&origin)[3], const float (&direction)[3], float& best) const
{
    float o[3], d[3];
    localRay(inverseFrame, origin, direction, o, d);
    return ObjectMath::intersectRayBox(o, box, d, best);
}

bool BoxEntity::hitTest(const float (&origin)[3], const float (&direction)[3], float& best)
{
    return hitBox(origin, direction, best);
}

// ---- bound variables ---------------------------------------------------------------------------------

BaseEntity::VecRef::VecRef(const StringTemplate<char>& name, BaseEntity* entity, int handle)
    : VectorRef<float, 3>(name, entity->handlePoint(handle), entity->resource), entity(entity), handle(handle)
{
}

bool BaseEntity::VecRef::set(const StringTemplate<char>& component, const StringTemplate<char>& value)
{
    // The field is the entity's own point, which the base class's set overwrites, so the old value
    // has to be saved first for moved to work out the shift.
    const float before[3] = {field[0], field[1], field[2]};
    return moved(before, VectorRef<float, 3>::set(component, value));
}

bool BaseEntity::VecRef::set(const StringTemplate<char>& value)
{
    const float before[3] = {field[0], field[1], field[2]};
    return moved(before, VectorRef<float, 3>::set(value));
}

bool BaseEntity::VecRef::moved(const float (&before)[3], bool parsed)
{
    if (!parsed)
        return false;
    if (handle == PositionHandle)
        for (int i = 0; i < 3; ++i) {
            // Carrying the control points along keeps the axes unchanged: if x goes from 2 to 5,
            // both control points shift by 3. Setting a control point through its own handle skips
            // this and turns the frame instead.
            const float change = field[i] - before[i];
            entity->xControl[i] += change;
            entity->yControl[i] += change;
        }
    entity->rebuildFrame();
    // What follows the entity (a renderer light, an instance, bent road) moves before the frame is
    // drawn, so that the frame shows it where the entity now is.
    entity->onTransformed(true);
    redrawBound(window);
    return true;
}

BaseEntity::OrderRef::OrderRef(const StringTemplate<char>& name, BaseEntity* entity)
    : Ref<int>(name, &entity->order, entity->resource), entity(entity)
{
}

bool BaseEntity::OrderRef::set(const StringTemplate<char>&, const StringTemplate<char>&)
{
    return false;
}

bool BaseEntity::OrderRef::set(const StringTemplate<char>& value)
{
    // The base class writes through the pointer to the entity's order, so the caption below is
    // built from the new number. A refused text leaves the caption alone.
    if (!Ref<int>::set(value))
        return false;
    entity->caption = orderCaption(entity->order);
    return true;
}

} // namespace App
