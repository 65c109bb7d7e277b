// Track nodes, connectors and segments: linking in both directions with the segment hooks, the
// consistency rules of a connector, stub placement, the nearest free connector and the Bezier frame of
// a segment (bending a tile along it is in cgs_track_bending.cpp). Links always change on both sides at
// once; only the segment's destructor forgets its links without telling anyone.
#include "geometry/cgs_track_segment.h"

#include "general/assertion.h"
#include "math/matrix.h"
#include "math/vector.h"

#include <cfloat>
#include <cstdint>
#include <cstring>
#include <initializer_list>

namespace CGS {

namespace {

using Text = StringTemplate<char>;

// The float offset of a sector difference: the difference is taken in 64 bits, so sectors far apart
// never overflow an int.
float sectorOffset(int sector, int origin, float sectorSize)
{
    // Subtracting before the conversion also keeps large neighbouring sectors apart: 20000001 -
    // 20000000 gives 1, while as floats both would round to 20000000 and give 0.
    return float(std::int64_t{sector} - origin) * sectorSize;
}

void negate(float (&vector)[3])
{
    for (float& component : vector)
        component = -component;
}

float dot(const float (&a)[3], const float (&b)[3])
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// (position - query) per component, the sector part scaled by the sector size.
void offsetFrom(const TTrackCoordinates& position, const TTrackCoordinates& query, float sectorSize,
                float (&out)[3])
{
    // With a sector size of 100, sector 2 remainder 5 seen from sector 1 remainder 95 gives 100 +
    // 5 - 95 = 10.
    for (unsigned k = 0; k < 3; ++k)
        out[k] = sectorOffset(position.sector[k], query.sector[k], sectorSize) + position.remainder[k] -
                 query.remainder[k];
}

// The 3x3 part of a float system times the vector, in single precision.
void rotateBy(const float (&system)[16], const float (&vector)[3], float (&out)[3])
{
    // The system is column-major, so its columns start at 0, 4 and 8. The translation at 12 is
    // left out, which makes this right for directions but not for points.
    for (int row = 0; row < 3; ++row)
        out[row] = system[row] * vector[0] + system[4 + row] * vector[1] + system[8 + row] * vector[2];
}

} // namespace

// ---- tiles --------------------------------------------------------------------------------------

Tile::Tile()
{
    // An inverted box makes hasDimensions answer false until a measurement succeeds.
    dimensions.min = {FLT_MAX, FLT_MAX, FLT_MAX};
    dimensions.max = {-FLT_MAX, -FLT_MAX, -FLT_MAX};
}

bool Tile::updateDimensions()
{
    if (geometry.extractDimensions(dimensions))
        return true;
    // Restoring the inverted box keeps the extent of an earlier geometry from passing as the
    // current one.
    dimensions.min = {FLT_MAX, FLT_MAX, FLT_MAX};
    dimensions.max = {-FLT_MAX, -FLT_MAX, -FLT_MAX};
    return false;
}

bool Tile::hasDimensions() const
{
    // Equality counts as measured, so a perfectly flat tile with min.y equal to max.y still has
    // dimensions.
    return dimensions.min.x <= dimensions.max.x && dimensions.min.y <= dimensions.max.y &&
           dimensions.min.z <= dimensions.max.z;
}

// ---- connectors ---------------------------------------------------------------------------------

TrackConnector::TrackConnector(TrackNode& owner, bool mirror) : mirror(mirror), owner(&owner) {}

bool TrackConnector::isSecond() const
{
    // The side is told by address alone, which works because both connectors live inside the node
    // and neither class can be copied.
    return this == &owner->connector[1];
}

bool TrackConnector::detachFrom(TrackSegment& linked)
{
    // One call releases one end. The end point's node data stays as it was; just the pointer is
    // dropped.
    for (TrackConnector*& end : linked.connector) {
        if (end == this) {
            end = nullptr;
            return true;
        }
    }
    return false;
}

bool TrackConnector::attachTo(TrackSegment& linked, const TTrackNode& node, bool flip)
{
    // The end point is written here without setting changed or calling onChanged, unlike in push;
    // the callers announce the new link through onConnect instead.
    for (unsigned k = 0; k < 2; ++k) {
        if (linked.connector[k] != nullptr)
            continue;
        linked.connector[k] = this;
        linked.end_point[k].node = node;
        // The segment expects directions that point into it, so a node facing (1, 0, 0) with the
        // segment behind it is stored as (-1, 0, 0). The node itself keeps its direction.
        if (flip)
            negate(linked.end_point[k].node.direction);
        return true;
    }
    return false;
}

void TrackConnector::push(TrackSegment& linked, const TTrackNode& node, bool flip, bool rebend)
{
    // The end is looked up by this connector's address, so both sides must be linked before a
    // push.
    TTrackNode& end = linked.end_point[linked.indexOf(this)].node;
    end = node;
    if (flip)
        negate(end.direction);
    // The flag and the end point are both written before the hook, so an override of onChanged
    // already sees the new state.
    linked.changed = true;
    linked.onChanged(rebend);
}

void TrackConnector::requireValid() const
{
    Text error;
    if (!isValid(&error))
        VESTREL_FATAL(("isValid(&error) (with error='" + error + "') evaluates to false").c_str());
}

bool TrackConnector::setSegment(TrackSegment* linked, bool flip)
{
    // Asking for the segment already linked returns before flip is looked at, so the stored
    // orientation stays; changing it takes an unlink first.
    if (linked == segment)
        return true;
    // This also drops a stub and frees the old segment's end before the new segment is tried, so a
    // refusal does not bring the former link back.
    clear();
    if (linked == nullptr)
        return false;
    flipped = flip;
    if (!attachTo(*linked, *owner, flip))
        return false;
    // The pointer is stored after attachTo succeeded, so a refused segment leaves no one-sided
    // link. The hook comes last and finds both sides linked.
    segment = linked;
    requireValid();
    linked->onConnect(this);
    return true;
}

bool TrackConnector::setStubSegment(unsigned index, TrackSegment* linked, bool flip)
{
    if (stub == nullptr || index >= connectors.count())
        return false;
    BaseTrackConnector& slot = connectors[index];
    // There is no shortcut for the segment already in the slot: it is detached, both hooks run,
    // and it goes into its first free end, which may be a different one than before.
    if (TrackSegment* previous = slot.segment) {
        slot.segment = nullptr;
        if (detachFrom(*previous))
            previous->onDisconnectFrom(this);
    }
    // The flag is stored even if the slot ends up free; update and getIndexOfSegment read it just
    // for slots that hold a segment.
    slot.flipped = flip;
    // A NULL segment only frees the slot.
    if (linked == nullptr || !attachTo(*linked, nodes[index], flip))
        return false;
    slot.segment = linked;
    requireValid();
    linked->onConnect(this);
    return true;
}

void TrackConnector::clear()
{
    if (stub != nullptr) {
        // While the hooks below run, stub and the slot arrays are still in place but the instance
        // is gone, so isValid answers false until the clearing is finished.
        instance.reset();
        // Each slot is emptied before its segment hears of it, so the hook sees this side unlinked.
        for (BaseTrackConnector& slot : connectors) {
            TrackSegment* linked = slot.segment;
            slot.segment = nullptr;
            if (linked != nullptr && detachFrom(*linked))
                linked->onDisconnectFrom(this);
        }
        // The arrays shrink after the loop because the loop still walks them, and free mode
        // requires both to be empty.
        connectors.setSize(0);
        nodes.setSize(0);
        stub = nullptr;
    }
    if (segment != nullptr) {
        // The pointer is kept locally because the member is emptied first, so that the hook finds
        // this side already unlinked.
        TrackSegment* linked = segment;
        segment = nullptr;
        if (detachFrom(*linked))
            linked->onDisconnectFrom(this);
    }
}

void TrackConnector::unlinkSegment(const TrackSegment* linked)
{
    if (linked == nullptr)
        return;
    // All slots are searched without stopping at a match, because both ends of one segment may sit
    // on points of the same stub. The stub and its arrays stay.
    for (BaseTrackConnector& slot : connectors) {
        if (slot.segment == linked)
            slot.segment = nullptr;
    }
    if (segment == linked)
        segment = nullptr;
}

bool TrackConnector::getIndexOfSegment(TTrackSlot& slot, const TrackSegment* linked) const
{
    // This field is written even when the look-up fails; index and flipped are set on success
    // alone.
    slot.second = isSecond();
    // Without this test NULL would match the first free slot, whose segment is NULL as well.
    if (linked == nullptr)
        return false;
    if (stub != nullptr) {
        for (unsigned i = 0; i < connectors.count(); ++i) {
            if (connectors[i].segment == linked) {
                slot.index = i;
                slot.flipped = connectors[i].flipped;
                return true;
            }
        }
        return false;
    }
    if (linked != segment)
        return false;
    slot.index = 0;
    slot.flipped = flipped;
    return true;
}

bool TrackConnector::requireIndexOfSegment(TTrackSlot& slot, const TrackSegment* linked) const
{
    if (getIndexOfSegment(slot, linked))
        return true;
    if (linked == nullptr)
        VESTREL_FATAL("[segment] evaluates to NULL");
    else if (stub != nullptr)
        VESTREL_FATAL(("Stub is set, but none of the " + Text(connectors.count()) +
                       " connectors matches the specifies segment")
                          .c_str());
    else
        VESTREL_FATAL(("No stub is set, and the specified segment (" +
                       Text(static_cast<const void*>(linked)) + ") does not match the locally linked one (" +
                       Text(static_cast<const void*>(segment)) + ")")
                          .c_str());
    return false;
}

void TrackConnector::setStub(Tile* tile)
{
    // Passing the tile already placed keeps its links and nodes. NULL on a connector without a
    // stub also ends here, so a directly linked segment stays linked.
    if (tile == stub)
        return;
    if (tile == nullptr) {
        clear();
        return;
    }
    // What the new stub needs is made before the old one goes: lack of memory leaves it as it was.
    const unsigned points = tile->geometry.connector_field.count();
    Array<BaseTrackConnector, Strategy::Copy> madeConnectors(points);
    Array<TTrackNode, Strategy::Primitive> madeNodes(points);
    std::shared_ptr<StaticInstance<StdDef>> made = StaticInstance<StdDef>::create(tile->geometry, false);
    // The segments linked so far hear of their disconnection here, before the new stub is in
    // place.
    clear();
    stub = tile;
    connectors.swap(madeConnectors);
    nodes.swap(madeNodes);
    instance = std::move(made);
    // This matches the unit scale that update gives the stub's nodes. The scale belongs to the
    // owner, so it holds for the node's other connector too.
    owner->scale[0] = owner->scale[1] = 1;
    float system[16];
    owner->getStubSystem(system);
    // The slots are still free at this point, so the call places the instance and fills the nodes
    // but pushes into no segment.
    update(system, true);
    VESTREL_ASSERT(isValid());
}

void TrackConnector::update(const float (&system)[16], bool rebend)
{
    // A direct link receives the owner node as it stands; system matters in stub mode alone.
    if (segment != nullptr) {
        VESTREL_ASSERT_NULL(stub);
        push(*segment, *owner, flipped, rebend);
        return;
    }
    if (stub == nullptr)
        return;
    const Array<TConnector<StdDef>, Strategy::Copy>& points = stub->geometry.connector_field;
    // The tile's geometry can change after setStub sized the arrays. The loops below index them by
    // the geometry's count, so a mismatch must end here.
    if (connectors.count() != points.count()) {
        Assertion::failComparison(__FILE__, __LINE__, __PRETTY_FUNCTION__, "connectors.count()",
                                  "==", "stub->geometry.connector_field.length()",
                                  Assertion::ValueText(connectors.count()),
                                  Assertion::ValueText(points.count()));
        return;
    }
    if (nodes.count() != points.count()) {
        Assertion::failComparison(__FILE__, __LINE__, __PRETTY_FUNCTION__, "nodes.count()",
                                  "==", "stub->geometry.connector_field.length()",
                                  Assertion::ValueText(nodes.count()), Assertion::ValueText(points.count()));
        return;
    }
    // A stub that was never measured is placed without the offset (its extent is unknown).
    const float offset = stub->hasDimensions() ? -stub->dimensions.max.z : 0.0f;

    if (instance != nullptr) {
        double(&placement)[16] = instance->matrix;
        Mat::toDouble(system, placement);
        // Negating both the x and z columns is a half turn about the up axis, not a reflection, so
        // the handedness of the geometry is kept.
        if (mirror) {
            for (unsigned k = 0; k < 3; ++k) {
                placement[k] = -placement[k];
                placement[8 + k] = -placement[8 + k];
            }
        }
        // The shift follows the tile's own z axis, already turned when mirrored. A tile spanning z
        // -5 to 20 moves by -20: unmirrored it covers -25 to 0 along the node's direction,
        // mirrored 0 to 25, so the two connectors' stubs lie on opposite sides of the node.
        for (unsigned k = 0; k < 3; ++k)
            placement[12 + k] += offset * placement[8 + k];
        instance->update();
    }

    for (unsigned i = 0; i < points.count(); ++i) {
        const TConnector<StdDef>& point = points[i];
        TTrackNode& node = nodes[i];
        float middle[3], side[3], forward[3];
        for (unsigned k = 0; k < 3; ++k) {
            middle[k] = float((point.p0[k] + point.p1[k]) / 2);
            side[k] = float(point.p0[k] - point.p1[k]);
            forward[k] = float(point.direction[k]);
        }
        // The shift comes before the half turn, in the same order as in the instance matrix, or
        // the nodes would part from the drawn stub. With a maximum z of 20, a point at z 0 goes to
        // -20 and, mirrored, to 20.
        middle[2] += offset;
        if (mirror) {
            for (float* vector : {middle, side, forward}) {
                vector[0] = -vector[0];
                vector[2] = -vector[2];
            }
        }
        node.scale[0] = node.scale[1] = 1;
        // The system's origin is the owner's remainder, so the result is relative to the owner's
        // sector, which is copied next. The remainder is not wrapped and may exceed the sector
        // size.
        Mat::transformPoint(middle, system, node.coordinates.remainder);
        std::memcpy(node.coordinates.sector, owner->coordinates.sector, sizeof node.coordinates.sector);
        float up[3];
        // The order of p0 and p1 decides which way is up: p0 = (-1, 0, 20), p1 = (1, 0, 20) and
        // direction (0, 0, 1) give side (-2, 0, 0) and up (0, 1, 0). Swapped points would turn it
        // upside down.
        Vec::cross(side, forward, up);
        Vec::normalize(up);
        Vec::normalize(forward);
        rotateBy(system, up, node.up);
        rotateBy(system, forward, node.direction);
        node.slope[0] = node.slope[1] = 0;
    }
    // Pushing waits until all nodes are computed, so an onChanged hook that looks at this
    // connector does not meet a mix of old and new nodes.
    for (unsigned i = 0; i < points.count(); ++i) {
        if (connectors[i].segment != nullptr)
            push(*connectors[i].segment, nodes[i], connectors[i].flipped, rebend);
    }
}

bool TrackConnector::isValid(StringTemplate<char>* error) const
{
    const auto fail = [error](const Text& text) {
        if (error != nullptr)
            *error = text;
        return false;
    };
    if (stub != nullptr) {
        const unsigned points = stub->geometry.connector_field.count();
        if (segment != nullptr)
            return fail("Both stub and segment are not NULL");
        if (nodes.count() != points)
            return fail("Node count (" + Text(nodes.count()) +
                        ") differs from base connector field length (" + Text(points) + ")");
        if (connectors.count() != points)
            return fail("Connector count (" + Text(connectors.count()) +
                        ") differs from base connector field length (" + Text(points) + ")");
        // The instance must refer to this very tile's geometry; one made for another tile would
        // show the wrong stub.
        if (instance == nullptr || instance->target != &stub->geometry)
            return fail("Stub instance invalid or non existent");
        for (unsigned i = 0; i < connectors.count(); ++i) {
            const TrackSegment* linked = connectors[i].segment;
            // "does not not" is the text users have always seen (intended).
            if (linked != nullptr && linked->connector[0] != this && linked->connector[1] != this)
                return fail("Stub connector segment " + Text(i) + " does not not know this");
        }
        return true;
    }
    if (segment != nullptr) {
        if (segment->connector[0] != this && segment->connector[1] != this)
            return fail("Linked segment does not know this");
        if (instance != nullptr)
            return fail(
                "Connector is configured as segment connector but does have a stub geometry instance");
        if (!nodes.isEmpty() || !connectors.isEmpty())
            return fail("Connector is configured as segment connector but does have nodes and/or connectors");
        return true;
    }
    if (!nodes.isEmpty() || !connectors.isEmpty())
        return fail(
            "Connector is configured for neither stub nor segment but does have nodes and/or connectors");
    return true;
}

// ---- nodes --------------------------------------------------------------------------------------

TrackNode::TrackNode() : connector{{*this, false}, {*this, true}} {}

TrackNode::~TrackNode()
{
    // A connector's own destructor drops no links, so without these calls segments would keep
    // pointers into a destroyed node.
    connector[0].clear();
    connector[1].clear();
}

bool TrackNode::linkSegment(const TTrackSlot& slot, TrackSegment* segment)
{
    TrackConnector& target = connector[slot.second ? 1 : 0];
    // The mode of the connector decides how the slot is read: slot.index counts with a stub and is
    // ignored for a direct link.
    if (target.stub != nullptr)
        return target.setStubSegment(slot.index, segment, slot.flipped);
    return target.setSegment(segment, slot.flipped);
}

bool TrackNode::findNearestFreeConnector(const TTrackCoordinates& query, float sectorSize,
                                         TTrackSlot& slot) const
{
    float delta[3];
    offsetFrom(coordinates, query, sectorSize, delta);
    // The node's own squared distance is the bar to beat: with the node 10 away, a stub point 8
    // away wins (64 < 100), while one exactly 10 away does not.
    float best = dot(delta, delta);
    const TrackConnector* candidate = nullptr;
    unsigned candidateIndex = 0;
    // As the comparison is strict, a tie goes to the point visited first: connector 1 before
    // connector 0, then the lower index.
    for (const TrackConnector* side : {&connector[1], &connector[0]}) {
        if (side->stub == nullptr)
            continue;
        for (unsigned i = 0; i < side->connectors.count() && i < side->nodes.count(); ++i) {
            if (side->connectors[i].segment != nullptr)
                continue;
            float offset[3];
            offsetFrom(side->nodes[i].coordinates, query, sectorSize, offset);
            const float squared = dot(offset, offset);
            if (squared < best) {
                best = squared;
                candidate = side;
                candidateIndex = i;
            }
        }
    }
    if (candidate != nullptr) {
        slot.second = candidate == &connector[1];
        slot.index = candidateIndex;
        slot.flipped = dot(delta, candidate->nodes[candidateIndex].direction) >= 0;
        return true;
    }
    const auto isFree = [](const TrackConnector& side) {
        return side.stub == nullptr && side.segment == nullptr;
    };
    // delta runs from the query to the node. For a node at the origin facing (1, 0, 0), a query at
    // x = 5 gives -5 and no flip, one at x = -5 gives 5 and a flip, so the segment's end faces the
    // query. A query on the node itself flips.
    const bool flip = !(dot(delta, direction) < 0);
    if (isFree(connector[1])) {
        // A query ahead of the node takes connector 1; one behind takes connector 0 if that is
        // free and falls back to connector 1 otherwise.
        slot = {.second = !(flip && isFree(connector[0])), .flipped = flip, .index = 0};
        return true;
    }
    // Connector 1 is taken here, so connector 0 serves a query on either side, with flip still
    // turning the end towards it.
    if (isFree(connector[0])) {
        slot = {.second = false, .flipped = flip, .index = 0};
        return true;
    }
    return false;
}

void TrackNode::getStubSystem(float (&system)[16]) const
{
    float x[3];
    // Only x is normalised; up and direction are copied as they are and must be perpendicular unit
    // vectors for a pure rotation. Parallel ones would leave x without a direction.
    Vec::cross(up, direction, x);
    Vec::normalize(x);
    for (unsigned k = 0; k < 3; ++k) {
        system[k] = x[k];
        system[4 + k] = up[k];
        system[8 + k] = direction[k];
        system[12 + k] = coordinates.remainder[k];
    }
    system[3] = system[7] = system[11] = 0;
    system[15] = 1;
}

// ---- segments -----------------------------------------------------------------------------------

TrackSegment::~TrackSegment()
{
    for (TrackConnector*& end : connector) {
        // Derived parts are already destroyed at this point, so the connectors are released
        // without a hook. If both ends name one connector, the first call frees all its slots and
        // the second finds nothing.
        if (end != nullptr)
            end->unlinkSegment(this);
        end = nullptr;
    }
}

// The link in question is already gone from both sides when this runs, so an override learns the
// connector from the argument.
void TrackSegment::onDisconnectFrom(TrackConnector*) {}

void TrackSegment::onConnect(TrackConnector*) {}

void TrackSegment::onChanged(bool) {}

unsigned TrackSegment::indexOf(const TrackConnector* linked) const
{
    // A connector linked at both ends is reported as end 0.
    if (linked == connector[0])
        return 0;
    if (linked == connector[1])
        return 1;
    VESTREL_FATAL(("Requesting index of connector " + Text(static_cast<const void*>(linked)) +
                   " wich is not linked to local segment")
                      .c_str());
    return 0;
}

void TrackSegment::updateControlPoints(float sectorSize, float k0, float k1)
{
    TTrackNode& first = end_point[0].node;
    TTrackNode& second = end_point[1].node;
    // The position stays the same, just expressed in the other sector: with a sector size of 100
    // and end 0 in sector 2, sector 3 remainder 10 becomes sector 2 remainder 110. The change
    // affects the segment's copy, and a later push brings the node's own sector back, so this must
    // run again before evaluate.
    for (unsigned k = 0; k < 3; ++k) {
        second.coordinates.remainder[k] +=
            sectorOffset(second.coordinates.sector[k], first.coordinates.sector[k], sectorSize);
        second.coordinates.sector[k] = first.coordinates.sector[k];
    }
    // The remainders can be compared directly only after the move into a common sector.
    const float distance = Vec::distance(first.coordinates.remainder, second.coordinates.remainder);
    for (unsigned k = 0; k < 3; ++k) {
        // Both directions point into the segment, so both ends add. At a distance of 30, a k0 of
        // 1/3 puts the control point 10 along the first direction.
        end_point[0].control[k] = first.coordinates.remainder[k] + first.direction[k] * (distance * k0);
        end_point[1].control[k] = second.coordinates.remainder[k] + second.direction[k] * (distance * k1);
    }
    for (unsigned k = 0; k < 2; ++k) {
        // Slopes count relative to the change: from scale 1 to 3 with both fractions 0.25, slope 1
        // at the first end gives 1.5 and slope -1 at the second gives 2.5. Slope 0 puts the
        // control on the end's own scale.
        const float change = second.scale[k] - first.scale[k];
        end_point[0].profileControl[k] = first.scale[k] + k0 * first.slope[k] * change;
        end_point[1].profileControl[k] = second.scale[k] + k1 * second.slope[k] * change;
    }
}

void TrackSegment::evaluate(float t, TSegmentFrame& frame) const
{
    const float s = 1 - t;
    // These cubic Bernstein weights sum to 1; t = 0 yields end point 0, t = 1 end point 1, and t =
    // 0.5 weighs 0.125, 0.375, 0.375, 0.125.
    const float w0 = s * s * s, w1 = 3 * t * s * s, w2 = 3 * t * t * s, w3 = t * t * t;
    const TEndPoint& first = end_point[0];
    const TEndPoint& second = end_point[1];
    for (unsigned k = 0; k < 2; ++k)
        frame.profile[k] = w0 * first.node.scale[k] + w1 * first.profileControl[k] +
                           w2 * second.profileControl[k] + w3 * second.node.scale[k];
    const float(&p0)[3] = first.node.coordinates.remainder;
    const float(&p1)[3] = second.node.coordinates.remainder;
    const float(&c0)[3] = first.control;
    const float(&c1)[3] = second.control;
    float derivative[3], up[3];
    for (unsigned k = 0; k < 3; ++k) {
        frame.position[k] = w0 * p0[k] + w1 * c0[k] + w2 * c1[k] + w3 * p1[k];
        // The constant factor 3 of the true derivative is left out because the vector is
        // normalised. A control point lying on its end point makes it zero at that end, so the
        // control distances must not be zero.
        derivative[k] = (c1[k] - c0[k]) * (2 * t * s) + (c0[k] - p0[k]) * (s * s) + (p1[k] - c1[k]) * (t * t);
        up[k] = t * second.node.up[k] + s * first.node.up[k];
    }
    Vec::normalize(derivative);
    // The curve runs from end 0 to end 1, and the sign change makes the tangent point back towards
    // end 0.
    for (unsigned k = 0; k < 3; ++k)
        frame.tangent[k] = -derivative[k];
    Vec::normalize(frame.tangent);
    // The blended up need not be of unit length or perpendicular to the curve, so it serves to
    // find side, and the final up is rebuilt from tangent and side. For a curve along +x with up
    // (0, 1, 0), the tangent is (-1, 0, 0), side (0, 0, 1) and up (0, 1, 0) again.
    Vec::cross(up, frame.tangent, frame.side);
    Vec::normalize(frame.side);
    Vec::cross(frame.tangent, frame.side, frame.up);
    Vec::normalize(frame.up);
}

} // namespace CGS
