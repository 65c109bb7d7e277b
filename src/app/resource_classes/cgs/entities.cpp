// The editor entities of a CGS document and their record-bound console variables.
#include "app/resource_classes/cgs/entities.h"

#include "app/resource_classes/cgs/cgs_file.h"
#include "math/matrix.h"
#include "math/object.h"
#include "math/vector.h"
#include "string/convert.h"

#include <algorithm>
#include <cmath>

namespace App {

namespace {

// M·p for a double point, as floats.
void placePoint(const double (&system)[16], const double (&point)[3], float (&out)[3])
{
    // The matrix is stored by columns: the axes start at 0, 4 and 8, the translation at 12. The
    // sum is formed in double and rounded to float once, at the end.
    for (unsigned r = 0; r < 3; ++r)
        out[r] = float(system[r] * point[0] + system[4 + r] * point[1] + system[8 + r] * point[2] +
                       system[12 + r]);
}

// Directions leave out the translation at 12 to 14. A scale in the matrix would change their
// length, so callers that need a certain length set it afterwards.
template <typename T> void turnVector(const double (&system)[16], const T (&vector)[3], float (&out)[3])
{
    for (unsigned r = 0; r < 3; ++r)
        out[r] = float(system[r] * vector[0] + system[4 + r] * vector[1] + system[8 + r] * vector[2]);
}

// M⁻¹·p for a float point.
void localPoint(const double (&system)[16], const float (&point)[3], double (&out)[3])
{
    double inverse[16];
    Mat::invertSystem(system, inverse);
    for (unsigned r = 0; r < 3; ++r)
        out[r] =
            inverse[r] * point[0] + inverse[4 + r] * point[1] + inverse[8 + r] * point[2] + inverse[12 + r];
}

double norm(const double (&v)[3])
{
    return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
}

void offsetBy(const float (&from)[3], const float (&by)[3], float (&out)[3])
{
    for (unsigned c = 0; c < 3; ++c)
        out[c] = from[c] + by[c];
}

void setBox(Math::TBox<float>& box, float x0, float y0, float z0, float x1, float y1, float z1)
{
    box.min = {x0, y0, z0};
    box.max = {x1, y1, z1};
}

} // namespace

// The address of such a key, not its value, tells the entity types apart; the connector's "delete"
// command attaches it together with the entity.
const char Thruster::typeKey = 0;
const char Mounting::typeKey = 0;
const char Wheel::typeKey = 0;
const char Connector::typeKey = 0;

// An entity keeps the index of its record rather than a pointer, so it survives a move of the
// record array. The object is null for connectors, which belong to the geometry as a whole.
CGSEntity::CGSEntity(const char* typeName, int flags, CGSFile* document, Object* object, unsigned index)
    : BoxEntity(typeName, flags, document), document(document), object(object), index(index)
{
}

// The record is written once the transformation is finished; until then just the entity's own
// points have moved.
void CGSEntity::onTransformed(bool done)
{
    if (done)
        writeBack();
}

// ---- thrusters --------------------------------------------------------------------------------------

Thruster::Thruster(CGSFile* document, Object* object, unsigned index)
    : CGSEntity("Thruster", DirectionHandle | NoOrder, document, object, index)
{
    load();
}

// The record is looked up afresh on each call and is null once the index lies beyond the array, so
// load and writeBack test it first.
CGS::TAccelerator<CGS::StdDef>* Thruster::record() const
{
    return index < object->accelerator_field.count() ? &object->accelerator_field[index] : nullptr;
}

// Derives the world-space points from the record: position is the nozzle, xControl the tip of the
// flame, yControl a point above the nozzle that stands for the flame's width. writeBack goes the
// opposite way.
void Thruster::load()
{
    const CGS::TAccelerator<CGS::StdDef>* accelerator = record();
    if (!accelerator)
        return;
    const double(&system)[16] = object->worldSystem;
    placePoint(system, accelerator->position, position);
    float flame[3];
    turnVector(system, accelerator->direction, flame);
    // The flame leaves against the thrust, so the direction is reversed; writeBack reverses it
    // again.
    for (float& c : flame)
        c = -c;
    Vec::setLength(flame, accelerator->flameLength);
    offsetBy(position, flame, xControl);
    // A thrust straight along y has no horizontal part to divide by.
    const double horizontal = std::sqrt(accelerator->direction[0] * accelerator->direction[0] +
                                        accelerator->direction[2] * accelerator->direction[2]);
    const float half = 0.5f * accelerator->flameWidth;
    // The point is raised straight up, but a tilted thrust axis would then pass closer than half a
    // width. Dividing by the horizontal part makes up for it: for direction (0.8, 0.6, 0) and
    // width 1 the rise is 0.5 / 0.8 = 0.625, and 0.625 · 0.8 = 0.5 from the axis.
    const float up[3] = {0, horizontal > 1e-6 ? float(half / horizontal) : half, 0};
    offsetBy(position, up, yControl);
    const float w = accelerator->flameWidth;
    // Along z the box reaches the flame's length to one side of the nozzle and a third of its
    // width to the other: length 10 and width 3 give -10 to 1.
    setBox(box, -w / 2, -w / 2, -accelerator->flameLength, w / 2, w / 2, w / 3);
    rebuildFrame();
}

void Thruster::writeBack()
{
    CGS::TAccelerator<CGS::StdDef>* accelerator = record();
    if (!accelerator)
        return;
    const double(&system)[16] = object->worldSystem;
    double local[3], tip[3], v[3];
    localPoint(system, position, local);
    localPoint(system, xControl, tip);
    for (unsigned c = 0; c < 3; ++c) {
        accelerator->position[c] = local[c];
        // The vector from nozzle to tip is negated to get the thrust: nozzle at the origin and tip
        // at (0, 0, -4) give v = (0, 0, 4), thus length 4 and direction (0, 0, 1).
        v[c] = -(tip[c] - local[c]);
    }
    const double length = norm(v);
    accelerator->flameLength = float(length);
    // With the tip dragged onto the nozzle there is no direction to derive, so the former one
    // stays.
    if (length != 0)
        for (unsigned c = 0; c < 3; ++c)
            accelerator->direction[c] = v[c] / length;
    accelerator->flameWidth = 2 * Vec::distance(position, yControl);
    const float w = accelerator->flameWidth;
    setBox(box, -w / 2, -w / 2, -accelerator->flameLength, w / 2, w / 2, w / 3);
}

// ---- mountings --------------------------------------------------------------------------------------

Mounting::Mounting(CGSFile* document, Object* object, unsigned index)
    : CGSEntity("Mounting", DirectionHandle | NoOrder, document, object, index)
{
    load();
}

CGS::TMounting<CGS::StdDef>* Mounting::record() const
{
    return index < object->mounting_field.count() ? &object->mounting_field[index] : nullptr;
}

void Mounting::load()
{
    const CGS::TMounting<CGS::StdDef>* mounting = record();
    if (!mounting)
        return;
    const double(&system)[16] = *object->activeWorldSystem;
    // The mounting stores its position as floats, while placePoint takes doubles.
    const double base[3] = {mounting->position[0], mounting->position[1], mounting->position[2]};
    placePoint(system, base, position);
    float direction[3], vertical[3];
    turnVector(system, mounting->direction, direction);
    // The X handle sits half of dimension[2] in front of the mounting, which is why writeBack
    // doubles the measured distance.
    Vec::setLength(direction, mounting->dimension[2] / 2);
    offsetBy(position, direction, xControl);
    turnVector(system, mounting->vertical, vertical);
    // A single handle stands for two dimensions, so its distance is half their mean: 2 and 4 give
    // (2 + 4) / 4 = 1.5.
    Vec::setLength(vertical, (mounting->dimension[0] + mounting->dimension[1]) / 4);
    offsetBy(position, vertical, yControl);
    const float(&d)[3] = mounting->dimension;
    setBox(box, -d[0] / 2, 0, -d[2] / 2, d[0] / 2, d[1] / 2, d[2] / 2);
    rebuildFrame();
}

void Mounting::writeBack()
{
    CGS::TMounting<CGS::StdDef>* mounting = record();
    if (!mounting)
        return;
    const double(&system)[16] = object->worldSystem;
    double local[3], front[3], top[3];
    localPoint(system, position, local);
    localPoint(system, xControl, front);
    localPoint(system, yControl, top);
    double direction[3], vertical[3];
    for (unsigned c = 0; c < 3; ++c) {
        mounting->position[c] = float(local[c]);
        direction[c] = front[c] - local[c];
        vertical[c] = top[c] - local[c];
    }
    float(&d)[3] = mounting->dimension;
    d[2] = float(2 * norm(direction));
    // Half of d[2] is the length of the vector, so the division yields a unit direction. A zero
    // vector is stored as it is, without dividing.
    for (unsigned c = 0; c < 3; ++c)
        mounting->direction[c] = float(d[2] != 0 ? direction[c] / (d[2] / 2) : direction[c]);
    // With both dimensions zero the factor below would divide by zero, and there would be no ratio
    // to keep; the scaling then starts from a small square.
    if (d[0] == 0 && d[1] == 0)
        d[0] = d[1] = 0.1f;
    const double across = 2 * norm(vertical);
    for (unsigned c = 0; c < 3; ++c)
        mounting->vertical[c] = float(across != 0 ? vertical[c] / (across / 2) : vertical[c]);
    // Both dimensions are scaled alike, so their ratio stays. For 2 and 4 with the handle dragged
    // to distance 3, across is 6, the mean 3 and the factor 2, which gives 4 and 8; load would
    // place the handle at (4 + 8) / 4 = 3 again.
    const float factor = float(across / ((d[0] + d[1]) / 2));
    d[0] *= factor;
    d[1] *= factor;
    setBox(box, -d[0] / 2, 0, -d[2] / 2, d[0] / 2, d[1] / 2, d[2] / 2);
}

// ---- wheels -----------------------------------------------------------------------------------------

Wheel::Wheel(CGSFile* document, Object* object, unsigned index)
    : CGSEntity("Wheel", DirectionHandle | NoOrder, document, object, index)
{
    load();
}

CGS::TWheel<CGS::StdDef>* Wheel::record() const
{
    return index < object->wheel_field.count() ? &object->wheel_field[index] : nullptr;
}

// The document's wheel mode decides: 1 frees all handles, 2 all but the X handle, since writeBack
// leaves axis and width alone in that mode, and any other value locks the wheel.
bool Wheel::canMove(int handle)
{
    switch (document->wheel_mode) {
    case 1:
        return true;
    case 2:
        return handle != XHandle;
    default:
        return false;
    }
}

void Wheel::load()
{
    const CGS::TWheel<CGS::StdDef>* wheel = record();
    if (!wheel)
        return;
    const double(&system)[16] = *object->activeWorldSystem;
    placePoint(system, wheel->position, position);
    float axis[3], contraction[3];
    turnVector(system, wheel->axis, axis);
    Vec::setLength(axis, wheel->width / 2);
    offsetBy(position, axis, xControl);
    // The contraction keeps its own length, unlike the axis, because that length is the travel of
    // the suspension and not just a direction.
    turnVector(system, wheel->contraction, contraction);
    offsetBy(position, contraction, yControl);
    const float r = float(wheel->radius), w = float(wheel->width);
    setBox(box, -r, -r, -w / 2, r, r, w / 2);
    rebuildFrame();
}

void Wheel::writeBack()
{
    CGS::TWheel<CGS::StdDef>* wheel = record();
    if (!wheel)
        return;
    const double(&system)[16] = object->worldSystem;
    double local[3], side[3], spring[3];
    localPoint(system, position, local);
    localPoint(system, xControl, side);
    localPoint(system, yControl, spring);
    // In these modes the wheel's record alone is rewritten, from all three points; the object's
    // children and the suspension's animation stay as they are.
    if (document->wheel_mode == 0 || document->wheel_mode == 1) {
        for (unsigned c = 0; c < 3; ++c) {
            wheel->position[c] = local[c];
            wheel->axis[c] = side[c] - local[c];
            wheel->contraction[c] = spring[c] - local[c];
        }
        // The axis still has its full length here, so twice that is the width and half the width
        // turns it into a unit vector: (0, 0, 0.2) gives width 0.4 and axis (0, 0, 1).
        wheel->width = 2 * norm(wheel->axis);
        if (wheel->width != 0)
            for (double& c : wheel->axis)
                c /= wheel->width / 2;
        // The minimum comes after the division on purpose: an offset of 0.02 gives width 0.04 and
        // a unit axis, then width 0.1. Raised earlier, the width would leave the axis too short.
        if (wheel->width < 0.1)
            wheel->width = 0.1;
    } else if (document->wheel_mode == 2) {
        double shift[3], stretch[3];
        for (unsigned c = 0; c < 3; ++c) {
            // The differences must be taken before the record is overwritten, since the children
            // and the animation are moved by the change and not set to the new values.
            shift[c] = local[c] - wheel->position[c];
            wheel->position[c] = local[c];
            const double contraction = spring[c] - local[c];
            stretch[c] = contraction - wheel->contraction[c];
            wheel->contraction[c] = contraction;
        }
        // The children follow the wheel by the same shift, added to the translation at 12 to 14 of
        // their local systems. Their world systems are derived from these and are updated
        // afterwards.
        for (Object& child : object->child_field)
            for (unsigned c = 0; c < 3; ++c)
                child.meta.system[12 + c] += shift[c];
        for (Object& child : object->child_field)
            child.updateWorldSystems(object->worldSystem);
        for (auto& trace : wheel->suspensionAnimator.objectTraces) {
            if (trace.steps.isEmpty())
                continue;
            // The last step of each trace takes the change in contraction: from (0, 0.1, 0) to (0,
            // 0.15, 0) adds 0.05 to its y value. The slopes depend on the step values, so they are
            // computed again.
            for (unsigned c = 0; c < 3; ++c)
                trace.steps[trace.steps.count() - 1].value[c] += stretch[c];
            trace.updateSlopes();
        }
        if (document->instance)
            document->instance->restore();
        // This mode does not change the width, so the X handle is put back at half of it from the
        // moved centre.
        Vec::setDistance(xControl, position, wheel->width / 2);
    }
    const float r = float(wheel->radius), w = float(wheel->width);
    setBox(box, -r, -r, -w / 2, r, r, w / 2);
}

// ---- connectors -------------------------------------------------------------------------------------

Connector::Connector(CGSFile* document, unsigned index)
    : CGSEntity("Connector", NoOrder, document, nullptr, index)
{
    load();
}

CGS::TConnector<CGS::StdDef>* Connector::record() const
{
    CGS::Geometry<CGS::StdDef>& geometry = document->geometry;
    return index < geometry.connector_field.count() ? &geometry.connector_field[index] : nullptr;
}

// Reads the record without a test, so it may be called only where the record exists; load and
// writeBack have both checked it.
void Connector::loadBox()
{
    const CGS::TConnector<CGS::StdDef>* connector = record();
    const double span[3] = {connector->p1[0] - connector->p0[0], connector->p1[1] - connector->p0[1],
                            connector->p1[2] - connector->p0[2]};
    // The lower bound of 0.1 keeps the box from going flat. Length 8 gives y from -4 to 4 and x up
    // to 2; length 0 gives 0.1 for each.
    const float length = float(norm(span));
    // The box encloses the flag: a quarter of the length out along the direction, the whole length
    // along the pole.
    setBox(box, -0.1f, -std::max(0.1f, length / 2), -0.1f, std::max(0.1f, length / 4),
           std::max(0.1f, length / 2), 0.1f);
}

void Connector::load()
{
    CGS::TConnector<CGS::StdDef>* connector = record();
    if (!connector)
        return;
    // The record itself is normalized, not a copy, so a direction typed in the console at any
    // length is stored as a unit vector.
    Vec::normalize(connector->direction);
    // The centre lies midway, the Y handle on p1 and the X handle 5 units along the direction.
    // Ends (0, 0, 0) and (0, 0, 10) with direction (1, 0, 0) give centre (0, 0, 5) and X handle
    // (5, 0, 5). No object system is applied: the ends are used as stored.
    for (unsigned c = 0; c < 3; ++c) {
        position[c] = float((connector->p0[c] + connector->p1[c]) / 2);
        yControl[c] = float(connector->p1[c]);
        xControl[c] = float(position[c] + 5 * connector->direction[c]);
    }
    loadBox();
    rebuildFrame();
}

void Connector::writeBack()
{
    CGS::TConnector<CGS::StdDef>* connector = record();
    if (!connector)
        return;
    double pole[3], out[3];
    for (unsigned c = 0; c < 3; ++c) {
        connector->p1[c] = yControl[c];
        // No handle stands for p0, so it is p1 mirrored at the centre: centre 5 and handle 12 on
        // one axis give p1 = 12 and p0 = -2. Dragging the Y handle alone thus moves both ends.
        connector->p0[c] = 2.0 * position[c] - yControl[c];
        pole[c] = connector->p1[c] - connector->p0[c];
        out[c] = xControl[c] - position[c];
    }
    Vec::normalize(pole);
    // The part along the pole is taken away so that the direction stays perpendicular to it: out =
    // (4, 0, 3) with pole (0, 0, 1) has 3 along it, which leaves (4, 0, 0) and, normalized, (1, 0,
    // 0). How far the X handle was dragged is not stored.
    const double along = out[0] * pole[0] + out[1] * pole[1] + out[2] * pole[2];
    for (unsigned c = 0; c < 3; ++c)
        connector->direction[c] = out[c] - along * pole[c];
    Vec::normalize(connector->direction);
    loadBox();
}

bool Connector::hitTest(const float (&origin)[3], const float (&direction)[3], float& best)
{
    const CGS::TConnector<CGS::StdDef>* connector = record();
    if (!connector)
        return false;
    const double span[3] = {connector->p0[0] - connector->p1[0], connector->p0[1] - connector->p1[1],
                            connector->p0[2] - connector->p1[2]};
    // The clickable surface is a flat flag spanned by the pole and a quarter of its length along
    // the direction; a and b are its outer corners beside p1 and p0.
    const float s = float(norm(span)) / 4;
    float p0[3], p1[3], a[3], b[3];
    for (unsigned c = 0; c < 3; ++c) {
        p0[c] = float(connector->p0[c]);
        p1[c] = float(connector->p1[c]);
        a[c] = p1[c] + s * float(connector->direction[c]);
        b[c] = p0[c] + s * float(connector->direction[c]);
    }
    // Two triangles sharing the diagonal from a to p0 make up the flag. The second is tested only
    // if the first was missed.
    return ObjectMath::detectTriangleIntersection(a, p1, p0, direction, origin, best) ||
           ObjectMath::detectTriangleIntersection(b, a, p0, direction, origin, best);
}

// ---- variables --------------------------------------------------------------------------------------

template <typename T, unsigned N>
EntityRef<T, N>::EntityRef(const StringTemplate<char>& name, T* field, CGSEntity* entity)
    : VectorRef<T, N>(name, field, entity->document), entity(entity)
{
}

template <typename T, unsigned N>
bool EntityRef<T, N>::set(const StringTemplate<char>& component, const StringTemplate<char>& value)
{
    if constexpr (N == 3) {
        // Starting from the current values lets the components that are not named keep theirs. The
        // record is written only after the text has been parsed, so a bad text changes nothing.
        T values[3] = {this->field[0], this->field[1], this->field[2]};
        if (!Vec::parseComponents(value.c_str(), values, component.c_str()))
            return false;
        std::copy(values, values + 3, this->field);
        return reloaded(true);
    } else {
        // A single number has no components, so the component's name is ignored.
        return set(value);
    }
}

template <typename T, unsigned N> bool EntityRef<T, N>::set(const StringTemplate<char>& value)
{
    if constexpr (N == 3) {
        T values[3];
        if (!Vec::parse(values, value.c_str()))
            return false;
        std::copy(values, values + 3, this->field);
    } else {
        // Parsed into a local first, so a text that cannot be converted leaves the record as it
        // was.
        T parsed{};
        if (!convert(value.c_str(), parsed))
            return false;
        *this->field = parsed;
    }
    return reloaded(true);
}

// The field lies inside the entity's record, so after each write the handles and box are derived
// again and the document is redrawn. The argument is handed back unchanged, as the result of set.
template <typename T, unsigned N> bool EntityRef<T, N>::reloaded(bool parsed)
{
    entity->load();
    redrawBound(entity->document);
    return parsed;
}

// The members are defined in this source file, so these are the combinations that other sources
// can link against; a new one needs its own line here.
template class EntityRef<double, 3>;
template class EntityRef<double, 1>;
template class EntityRef<float, 3>;
template class EntityRef<float, 1>;

} // namespace App
