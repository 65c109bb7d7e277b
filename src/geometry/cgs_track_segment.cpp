// Track nodes, connectors and segments: linking in both directions with the segment hooks, the
// consistency rules of a connector, stub placement, the nearest free connector, the Bezier frame of a
// segment, and bending a tile along it. Links always change on both sides at once; only the segment's
// destructor forgets its links without telling anyone.
#include "geometry/cgs_track_segment.h"

#include "general/assertion.h"
#include "general/parallel_for.h"
#include "math/matrix.h"
#include "math/vector.h"
#include "math/vector_text.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <iterator>

namespace CGS {

namespace {

using Text = StringTemplate<char>;

// The float offset of a sector difference: the difference is taken in 64 bits, so sectors far apart
// never overflow an int.
float sectorOffset(int sector, int origin, float sectorSize)
{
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
    for (unsigned k = 0; k < 3; ++k)
        out[k] = sectorOffset(position.sector[k], query.sector[k], sectorSize) + position.remainder[k] -
                 query.remainder[k];
}

// The 3x3 part of a system times the vector, in double, rounded to float.
void rotateByDouble(const double (&system)[16], const float (&vector)[3], float (&out)[3])
{
    for (int row = 0; row < 3; ++row)
        out[row] = float(system[row] * vector[0] + system[4 + row] * vector[1] + system[8 + row] * vector[2]);
}

// The 3x3 part of a float system times the vector, in single precision.
void rotateBy(const float (&system)[16], const float (&vector)[3], float (&out)[3])
{
    for (int row = 0; row < 3; ++row)
        out[row] = system[row] * vector[0] + system[4 + row] * vector[1] + system[8 + row] * vector[2];
}

// normalise(side x a + up x b + tangent x c).
void frameVector(const TSegmentFrame& frame, float a, float b, float c, float* out)
{
    float vector[3];
    for (unsigned k = 0; k < 3; ++k)
        vector[k] = frame.side[k] * a + frame.up[k] * b + frame.tangent[k] * c;
    Vec::normalize(vector);
    std::memcpy(out, vector, sizeof vector);
}

// Three consecutive floats of a vertex record as a vector.
const float (&tripleAt(const float* floats))[3]
{
    return *reinterpret_cast<const float(*)[3]>(floats);
}

const double identitySystem[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

constexpr std::uint64_t largestBlock = 0xFFFFFFFFu;

// Lowers the limit so that limit copies of bytesPerCopy bytes stay within a 32-bit block.
void limitCopies(std::uint64_t& limit, std::uint64_t bytesPerCopy)
{
    if (bytesPerCopy > 0)
        limit = std::min(limit, largestBlock / bytesPerCopy);
}

template <typename Mesh> void limitCopiesOfHull(std::uint64_t& limit, const Mesh& hull)
{
    limitCopies(limit, std::uint64_t{hull.vertex_field.count()} * sizeof(typename Mesh::Vertex));
    limitCopies(limit, std::uint64_t{hull.triangle_field.count()} * sizeof(typename Mesh::Triangle));
    limitCopies(limit, std::uint64_t{hull.quad_field.count()} * sizeof(typename Mesh::Quad));
    limitCopies(limit, std::uint64_t{hull.edge_field.count()} * sizeof(typename Mesh::Edge));
}

void limitCopiesOfObject(std::uint64_t& limit, const SubGeometryA<StdDef>& object)
{
    limitCopiesOfHull(limit, object.hull);
    for (const auto& visual : object.vs_hull_field)
        limitCopiesOfHull(limit, visual);
    for (const SubGeometryA<StdDef>& child : object.child_field)
        limitCopiesOfObject(limit, child);
}

// The floats one copy of the render object's vertices takes.
std::uint64_t floatsPerCopy(const RenderObjectA<StdDef>& renderObject)
{
    return std::uint64_t{renderObject.vpool.vcnt} * renderObject.vpool.vsize();
}

std::uint64_t indicesPerCopy(const RenderObjectA<StdDef>& renderObject)
{
    return std::uint64_t{renderObject.triangles} * 3 + std::uint64_t{renderObject.quads} * 4;
}

// Why the object's meshes cannot be bent, or an empty text.
Text findInvalidHull(const SubGeometryA<StdDef>& object)
{
    if (!object.hull.valid())
        return "the collision hull of object '" + object.name +
               "' is invalid: " + ObjectMath::meshErrorText();
    for (unsigned j = 0; j < object.vs_hull_field.count(); ++j) {
        if (!object.vs_hull_field[j].valid())
            return "detail mesh " + Text(j) + " of object '" + object.name +
                   "' is invalid: " + ObjectMath::meshErrorText();
    }
    for (const SubGeometryA<StdDef>& child : object.child_field) {
        Text reason = findInvalidHull(child);
        if (!reason.isEmpty())
            return reason;
    }
    return Text();
}

// Why the tile's data cannot be bent, or an empty text: render objects whose arrays are shorter than
// their counts say, or meshes with broken links.
Text findUnbendablePart(const Geometry<StdDef>& tile)
{
    for (unsigned m = 0; m < tile.material_field.count(); ++m) {
        const MaterialA<StdDef>& material = tile.material_field[m];
        for (unsigned r = 0; r < material.object_field.count(); ++r) {
            const RenderObjectA<StdDef>& renderObject = material.object_field[r];
            const Text where = "render object " + Text(r) + " of material " + Text(m);
            if (renderObject.vpool.vdata.count() < floatsPerCopy(renderObject))
                return where + " has fewer vertex floats than its " + Text(renderObject.vpool.vcnt) +
                       " vertices need";
            if (renderObject.indices.count() < indicesPerCopy(renderObject))
                return where + " has fewer indices than its " + Text(renderObject.triangles) +
                       " triangles and " + Text(renderObject.quads) + " quads need";
        }
    }
    for (const SubGeometryA<StdDef>& object : tile.object_field) {
        Text reason = findInvalidHull(object);
        if (!reason.isEmpty())
            return reason;
    }
    return Text();
}

// The object's name, local system and the rest of its record, with as many detail meshes and
// children as the source; parts (wheels, accelerators, mountings, constructs) are removed.
void copyShell(const SubGeometryA<StdDef>& source, SubGeometryA<StdDef>& target)
{
    target.wheel_field.setSize(0);
    target.accelerator_field.setSize(0);
    target.mounting_field.setSize(0);
    target.construct_field.setSize(0);
    target.name = source.name;
    target.meta = source.meta;
    target.vs_hull_field.setSize(source.vs_hull_field.count());
    target.child_field.setSize(source.child_field.count());
    for (unsigned i = 0; i < source.child_field.count(); ++i)
        copyShell(source.child_field[i], target.child_field[i]);
}

} // namespace

// ---- tiles --------------------------------------------------------------------------------------

Tile::Tile()
{
    dimensions.min = {FLT_MAX, FLT_MAX, FLT_MAX};
    dimensions.max = {-FLT_MAX, -FLT_MAX, -FLT_MAX};
}

bool Tile::updateDimensions()
{
    if (geometry.extractDimensions(dimensions))
        return true;
    dimensions.min = {FLT_MAX, FLT_MAX, FLT_MAX};
    dimensions.max = {-FLT_MAX, -FLT_MAX, -FLT_MAX};
    return false;
}

bool Tile::hasDimensions() const
{
    return dimensions.min.x <= dimensions.max.x && dimensions.min.y <= dimensions.max.y &&
           dimensions.min.z <= dimensions.max.z;
}

// ---- connectors ---------------------------------------------------------------------------------

TrackConnector::TrackConnector(TrackNode& owner, bool mirror) : mirror(mirror), owner(&owner) {}

bool TrackConnector::isSecond() const
{
    return this == &owner->connector[1];
}

bool TrackConnector::detachFrom(TrackSegment& linked)
{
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
    for (unsigned k = 0; k < 2; ++k) {
        if (linked.connector[k] != nullptr)
            continue;
        linked.connector[k] = this;
        linked.end_point[k].node = node;
        if (flip)
            negate(linked.end_point[k].node.direction);
        return true;
    }
    return false;
}

void TrackConnector::push(TrackSegment& linked, const TTrackNode& node, bool flip, bool rebend)
{
    TTrackNode& end = linked.end_point[linked.indexOf(this)].node;
    end = node;
    if (flip)
        negate(end.direction);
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
    if (linked == segment)
        return true;
    clear();
    if (linked == nullptr)
        return false;
    flipped = flip;
    if (!attachTo(*linked, *owner, flip))
        return false;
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
    if (TrackSegment* previous = slot.segment) {
        slot.segment = nullptr;
        if (detachFrom(*previous))
            previous->onDisconnectFrom(this);
    }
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
        instance.reset();
        // Each slot is emptied before its segment hears of it, so the hook sees this side unlinked.
        for (BaseTrackConnector& slot : connectors) {
            TrackSegment* linked = slot.segment;
            slot.segment = nullptr;
            if (linked != nullptr && detachFrom(*linked))
                linked->onDisconnectFrom(this);
        }
        connectors.setSize(0);
        nodes.setSize(0);
        stub = nullptr;
    }
    if (segment != nullptr) {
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
    for (BaseTrackConnector& slot : connectors) {
        if (slot.segment == linked)
            slot.segment = nullptr;
    }
    if (segment == linked)
        segment = nullptr;
}

bool TrackConnector::getIndexOfSegment(TTrackSlot& slot, const TrackSegment* linked) const
{
    slot.second = isSecond();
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
    if (tile == stub)
        return;
    clear();
    if (tile == nullptr)
        return;
    stub = tile;
    const unsigned points = tile->geometry.connector_field.count();
    connectors.setSize(points);
    nodes.setSize(points);
    instance = StaticInstance<StdDef>::create(tile->geometry, false);
    owner->scale[0] = owner->scale[1] = 1;
    float system[16];
    owner->getStubSystem(system);
    update(system, true);
    VESTREL_ASSERT(isValid());
}

void TrackConnector::update(const float (&system)[16], bool rebend)
{
    if (segment != nullptr) {
        VESTREL_ASSERT_NULL(stub);
        push(*segment, *owner, flipped, rebend);
        return;
    }
    if (stub == nullptr)
        return;
    const Array<TConnector<StdDef>, Strategy::Copy>& points = stub->geometry.connector_field;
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
        if (mirror) {
            for (unsigned k = 0; k < 3; ++k) {
                placement[k] = -placement[k];
                placement[8 + k] = -placement[8 + k];
            }
        }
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
        middle[2] += offset;
        if (mirror) {
            for (float* vector : {middle, side, forward}) {
                vector[0] = -vector[0];
                vector[2] = -vector[2];
            }
        }
        node.scale[0] = node.scale[1] = 1;
        Mat::transformPoint(middle, system, node.coordinates.remainder);
        std::memcpy(node.coordinates.sector, owner->coordinates.sector, sizeof node.coordinates.sector);
        float up[3];
        Vec::cross(side, forward, up);
        Vec::normalize(up);
        Vec::normalize(forward);
        rotateBy(system, up, node.up);
        rotateBy(system, forward, node.direction);
        node.slope[0] = node.slope[1] = 0;
    }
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
    connector[0].clear();
    connector[1].clear();
}

bool TrackNode::linkSegment(const TTrackSlot& slot, TrackSegment* segment)
{
    TrackConnector& target = connector[slot.second ? 1 : 0];
    if (target.stub != nullptr)
        return target.setStubSegment(slot.index, segment, slot.flipped);
    return target.setSegment(segment, slot.flipped);
}

bool TrackNode::findNearestFreeConnector(const TTrackCoordinates& query, float sectorSize,
                                         TTrackSlot& slot) const
{
    float delta[3];
    offsetFrom(coordinates, query, sectorSize, delta);
    float best = dot(delta, delta);
    const TrackConnector* candidate = nullptr;
    unsigned candidateIndex = 0;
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
    const bool flip = !(dot(delta, direction) < 0);
    if (isFree(connector[1])) {
        slot = {.second = !(flip && isFree(connector[0])), .flipped = flip, .index = 0};
        return true;
    }
    if (isFree(connector[0])) {
        slot = {.second = false, .flipped = flip, .index = 0};
        return true;
    }
    return false;
}

void TrackNode::getStubSystem(float (&system)[16]) const
{
    float x[3];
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
        if (end != nullptr)
            end->unlinkSegment(this);
        end = nullptr;
    }
}

void TrackSegment::onDisconnectFrom(TrackConnector*) {}

void TrackSegment::onConnect(TrackConnector*) {}

void TrackSegment::onChanged(bool) {}

unsigned TrackSegment::indexOf(const TrackConnector* linked) const
{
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
    for (unsigned k = 0; k < 3; ++k) {
        second.coordinates.remainder[k] +=
            sectorOffset(second.coordinates.sector[k], first.coordinates.sector[k], sectorSize);
        second.coordinates.sector[k] = first.coordinates.sector[k];
    }
    const float distance = Vec::distance(first.coordinates.remainder, second.coordinates.remainder);
    for (unsigned k = 0; k < 3; ++k) {
        end_point[0].control[k] = first.coordinates.remainder[k] + first.direction[k] * (distance * k0);
        end_point[1].control[k] = second.coordinates.remainder[k] + second.direction[k] * (distance * k1);
    }
    for (unsigned k = 0; k < 2; ++k) {
        const float change = second.scale[k] - first.scale[k];
        end_point[0].profileControl[k] = first.scale[k] + k0 * first.slope[k] * change;
        end_point[1].profileControl[k] = second.scale[k] + k1 * second.slope[k] * change;
    }
}

void TrackSegment::evaluate(float t, TSegmentFrame& frame) const
{
    const float s = 1 - t;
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
        derivative[k] = (c1[k] - c0[k]) * (2 * t * s) + (c0[k] - p0[k]) * (s * s) + (p1[k] - c1[k]) * (t * t);
        up[k] = t * second.node.up[k] + s * first.node.up[k];
    }
    Vec::normalize(derivative);
    for (unsigned k = 0; k < 3; ++k)
        frame.tangent[k] = -derivative[k];
    Vec::normalize(frame.tangent);
    Vec::cross(up, frame.tangent, frame.side);
    Vec::normalize(frame.side);
    Vec::cross(frame.tangent, frame.side, frame.up);
    Vec::normalize(frame.up);
}

// ---- bending ------------------------------------------------------------------------------------

void TrackSegment::mapPoint(const TSegmentFrame& frame, const float (&point)[3], const float (&centre)[3],
                            float* out)
{
    const float x = frame.profile[0] * point[0];
    const float y = frame.profile[1] * point[1];
    for (unsigned k = 0; k < 3; ++k)
        out[k] = frame.position[k] + frame.side[k] * x + frame.up[k] * y - centre[k];
}

float TrackSegment::curveParameter(float z, unsigned copy, const TBendParameters& parameters) const
{
    return 1 - ((z - parameters.minZ) / parameters.totalLength + float(copy) * parameters.step);
}

unsigned TrackSegment::copyLimit(const Geometry<StdDef>& tile)
{
    std::uint64_t limit = largestBlock;
    for (const MaterialA<StdDef>& material : tile.material_field) {
        for (const RenderObjectA<StdDef>& renderObject : material.object_field) {
            limitCopies(limit, floatsPerCopy(renderObject) * sizeof(float));
            limitCopies(limit, indicesPerCopy(renderObject) * sizeof(unsigned));
        }
    }
    for (const SubGeometryA<StdDef>& object : tile.object_field)
        limitCopiesOfObject(limit, object);
    return static_cast<unsigned>(limit);
}

void TrackSegment::bendRenderObject(const RenderObjectA<StdDef>& source, RenderObjectA<StdDef>& target,
                                    const TBendParameters& parameters, const double (&world)[16]) const
{
    const unsigned copies = parameters.copies;
    const VertexPool& pool = source.vpool;
    target.detail = source.detail;
    target.targetName = source.target != nullptr ? source.target->name : source.targetName;
    target.particles.setSize(0);
    target.vpool.vlyr = pool.vlyr;
    target.vpool.vflags = pool.vflags;
    target.vpool.vcnt = pool.vcnt * copies;

    const unsigned stride = pool.vsize();
    const std::size_t copyFloats = std::size_t{pool.vcnt} * stride;
    target.vpool.vdata.setSize(static_cast<unsigned>(copyFloats * copies));
    const bool hasNormal = (pool.vflags & VertexPool::NormalFlag) != 0;
    const bool hasTangent = (pool.vflags & VertexPool::TangentFlag) != 0;
    const unsigned restOffset = 3 + (hasNormal ? 3 : 0) + (hasTangent ? 3 : 0);
    const float* sourceData = pool.vdata.data();
    float* targetData = target.vpool.vdata.data();

    ::System::parallelForRange(0, pool.vcnt, [&](unsigned begin, unsigned end) {
        for (unsigned k = begin; k < end; ++k) {
            const float* vertex = sourceData + std::size_t{k} * stride;
            float position[3], normal[3] = {0, 0, 0}, tangent[3] = {0, 0, 0};
            Mat::transformPoint(tripleAt(vertex), world, position);
            if (hasNormal)
                rotateByDouble(world, tripleAt(vertex + 3), normal);
            if (hasTangent)
                rotateByDouble(world, tripleAt(vertex + (hasNormal ? 6 : 3)), tangent);
            for (unsigned i = copies; i-- > 0;) {
                TSegmentFrame frame;
                evaluate(curveParameter(position[2], i, parameters), frame);
                const float sx = frame.profile[0], sy = frame.profile[1];
                float* out = targetData + (std::size_t{i} * pool.vcnt + k) * stride;
                mapPoint(frame, position, parameters.centre, out);
                float* next = out + 3;
                if (hasNormal) {
                    frameVector(frame, sy * normal[0] / sx, sx * normal[1] / sy, normal[2], next);
                    next += 3;
                }
                if (hasTangent)
                    frameVector(frame, sy * tangent[0] / sx, sx * tangent[1] / sy, tangent[2], next);
                if (stride > restOffset)
                    std::memcpy(out + restOffset, vertex + restOffset, (stride - restOffset) * sizeof(float));
            }
        }
    });

    const unsigned triangleIndices = source.triangles * 3;
    const unsigned quadIndices = source.quads * 4;
    if (copies == 1) {
        target.indices = source.indices;
        target.triangles = source.triangles;
        target.quads = source.quads;
        return;
    }
    target.triangles = source.triangles * copies;
    target.quads = source.quads * copies;
    target.indices.setSize((triangleIndices + quadIndices) * copies);
    if (triangleIndices + quadIndices == 0)
        return;
    const unsigned* sourceIndices = source.indices.data();
    unsigned* targetIndices = target.indices.data();
    const unsigned quadStart = triangleIndices * copies;
    ::System::parallelFor(0, copies, [&](unsigned copy) {
        const unsigned shift = copy * pool.vcnt;
        unsigned* triangles = targetIndices + std::size_t{copy} * triangleIndices;
        for (unsigned j = 0; j < triangleIndices; ++j)
            triangles[j] = sourceIndices[j] + shift;
        unsigned* quads = targetIndices + quadStart + std::size_t{copy} * quadIndices;
        for (unsigned j = 0; j < quadIndices; ++j)
            quads[j] = sourceIndices[triangleIndices + j] + shift;
    });
}

bool TrackSegment::bendHull(const Hull& source, Hull& target, const TBendParameters& parameters,
                            const double (&world)[16], StringTemplate<char>* error) const
{
    if (!source.valid()) {
        if (error != nullptr)
            *error = "The mesh to bend is invalid: " + ObjectMath::meshErrorText();
        return false;
    }
    std::uint64_t limit = largestBlock;
    limitCopiesOfHull(limit, source);
    const unsigned copies = parameters.copies;
    if (copies > limit) {
        if (error != nullptr)
            *error = Text(copies) + " copies of the mesh would exceed the largest array";
        return false;
    }
    copyHull(source, target, parameters, world);
    return true;
}

void TrackSegment::copyHull(const Hull& source, Hull& target, const TBendParameters& parameters,
                            const double (&world)[16]) const
{
    using Vertex = Hull::Vertex;
    const unsigned copies = parameters.copies;
    const unsigned vertexCount = source.vertex_field.count();
    const unsigned triangleCount = source.triangle_field.count();
    const unsigned quadCount = source.quad_field.count();
    const unsigned edgeCount = source.edge_field.count();
    target.attachment.reset();
    // Arrays of unchanged size are reused; should one fail to grow, the others would point into it.
    try {
        target.vertex_field.setSize(vertexCount * copies);
        target.triangle_field.setSize(triangleCount * copies);
        target.quad_field.setSize(quadCount * copies);
        target.edge_field.setSize(edgeCount * copies);
    } catch (...) {
        target.clear();
        throw;
    }

    ::System::parallelForRange(0, vertexCount, [&](unsigned begin, unsigned end) {
        for (unsigned k = begin; k < end; ++k) {
            const Vertex& vertex = source.vertex_field[k];
            float position[3], normal[3];
            Mat::transformPoint(vertex.position, world, position);
            rotateByDouble(world, vertex.normal, normal);
            for (unsigned i = 0; i < copies; ++i) {
                TSegmentFrame frame;
                evaluate(curveParameter(position[2], i, parameters), frame);
                Vertex& out = target.vertex_field[i * vertexCount + k];
                out.index = i * vertexCount + k;
                out.marked = false;
                mapPoint(frame, position, parameters.centre, out.position);
                frameVector(frame, normal[0] / frame.profile[0], normal[1] / frame.profile[1],
                            normal[2] / parameters.meanScale, out.normal);
            }
        }
    });

    // Faces and edges of copy l point at copy l's vertices and faces; their normals start at zero
    // like those of freshly built elements. Every link is the valid source's link moved by whole
    // copies, so each copy is as valid as the source and the result needs no second check.
    const Vertex* sourceVertices = source.vertex_field.data();
    const auto copyFaces = [&](const auto& sourceFaces, auto& targetFaces) {
        const unsigned count = sourceFaces.count();
        ::System::parallelForRange(0, count, [&](unsigned begin, unsigned end) {
            for (unsigned j = begin; j < end; ++j) {
                const auto& face = sourceFaces[j];
                for (unsigned l = 0; l < copies; ++l) {
                    auto& out = targetFaces[l * count + j];
                    out.index = l * count + j;
                    out.marked = false;
                    out.normal[0] = out.normal[1] = out.normal[2] = 0;
                    for (unsigned c = 0; c < std::size(face.v); ++c)
                        out.v[c] =
                            &target.vertex_field[l * vertexCount + unsigned(face.v[c] - sourceVertices)];
                }
            }
        });
    };
    copyFaces(source.triangle_field, target.triangle_field);
    copyFaces(source.quad_field, target.quad_field);

    const auto* sourceTriangles = source.triangle_field.data();
    const auto* sourceQuads = source.quad_field.data();
    ::System::parallelForRange(0, edgeCount, [&](unsigned begin, unsigned end) {
        for (unsigned j = begin; j < end; ++j) {
            const Hull::Edge& edge = source.edge_field[j];
            for (unsigned l = 0; l < copies; ++l) {
                Hull::Edge& out = target.edge_field[l * edgeCount + j];
                out.index = l * edgeCount + j;
                out.marked = false;
                out.normal[0] = out.normal[1] = out.normal[2] = 0;
                for (unsigned c = 0; c < 2; ++c) {
                    out.v[c] = &target.vertex_field[l * vertexCount + unsigned(edge.v[c] - sourceVertices)];
                    const auto& link = edge.neighbor[c];
                    if (!link.isSet())
                        out.neighbor[c].reset();
                    else if (link.isQuad)
                        out.neighbor[c].set(
                            &target.quad_field[l * quadCount + unsigned(link.quad() - sourceQuads)]);
                    else
                        out.neighbor[c].set(
                            &target.triangle_field[l * triangleCount +
                                                   unsigned(link.triangle() - sourceTriangles)]);
                }
            }
        }
    });
}

void TrackSegment::bendObject(const SubGeometryA<StdDef>& source, SubGeometryA<StdDef>& target,
                              const TBendParameters& parameters, float distance) const
{
    // bend has checked every mesh of the tile and kept the copy count within the tile's limit.
    target.meta.detail = source.meta.detail * distance / float(parameters.copies);
    for (unsigned j = 0; j < source.vs_hull_field.count(); ++j)
        copyHull(source.vs_hull_field[j], target.vs_hull_field[j], parameters, source.worldSystem);
    copyHull(source.hull, target.hull, parameters, source.worldSystem);
    for (unsigned i = 0; i < source.child_field.count(); ++i)
        bendObject(source.child_field[i], target.child_field[i], parameters, distance);
}

void TrackSegment::rebuild(const Geometry<StdDef>& source, Geometry<StdDef>& target,
                           const TBendParameters& parameters, float distance) const
{
    if (source.textureSource == &source.localTextures) {
        target.localTextures.textures = source.localTextures.textures;
        target.textureSource = &target.localTextures;
    } else {
        target.textureSource = source.textureSource;
    }
    target.object_field.setSize(source.object_field.count());
    for (unsigned i = 0; i < source.object_field.count(); ++i)
        copyShell(source.object_field[i], target.object_field[i]);
    target.animator_field.setSize(0);
    target.connector_field.setSize(0);
    target.material_field.setSize(source.material_field.count());
    for (unsigned m = 0; m < source.material_field.count(); ++m) {
        const MaterialA<StdDef>& material = source.material_field[m];
        MaterialA<StdDef>& bent = target.material_field[m];
        bent.info = material.info;
        bent.coord_layers = material.coord_layers;
        bent.object_field.setSize(material.object_field.count());
    }
    target.relinkSystems();

    for (unsigned m = 0; m < source.material_field.count(); ++m) {
        const MaterialA<StdDef>& material = source.material_field[m];
        for (unsigned r = 0; r < material.object_field.count(); ++r) {
            const RenderObjectA<StdDef>& renderObject = material.object_field[r];
            const SubGeometryA<StdDef>* owner = renderObject.target;
            bendRenderObject(renderObject, target.material_field[m].object_field[r], parameters,
                             owner != nullptr ? owner->worldSystem : identitySystem);
        }
    }
    for (unsigned i = 0; i < source.object_field.count(); ++i)
        bendObject(source.object_field[i], target.object_field[i], parameters, distance);

    target.resetSystems();
    for (unsigned k = 0; k < 3; ++k)
        target.rootSystem.matrix[12 + k] = parameters.centre[k];
    target.rootSystem.notifyChange();
    target.remap(-1);
}

bool TrackSegment::bend(const Tile* tile, Geometry<StdDef>* target, StringTemplate<char>* error) const
{
    const auto refuse = [error](const Text& reason) {
        if (error != nullptr)
            *error = reason;
        return false;
    };
    if (tile == nullptr)
        return refuse("No tile to bend");
    if (target == nullptr)
        return refuse("No geometry to bend the tile into");
    if (target == &tile->geometry)
        return refuse("A tile cannot be bent into its own geometry");
    const TTrackNode& first = end_point[0].node;
    const TTrackNode& second = end_point[1].node;
    if (!std::equal(std::begin(first.coordinates.sector), std::end(first.coordinates.sector),
                    std::begin(second.coordinates.sector))) {
        const Text sector0 = Vec::toString(Math::TVec3<int>{
            first.coordinates.sector[0], first.coordinates.sector[1], first.coordinates.sector[2]});
        const Text sector1 = Vec::toString(Math::TVec3<int>{
            second.coordinates.sector[0], second.coordinates.sector[1], second.coordinates.sector[2]});
        VESTREL_FATAL(("Vec::equal(end_point[0].coordinates.sector,end_point[1].coordinates.sector) (with "
                       "Vec::toString(end_point[0].coordinates.sector)='" +
                       sector0 + "' and Vec::toString(end_point[1].coordinates.sector)='" + sector1 +
                       "') evaluates to false")
                          .c_str());
        return refuse("The end points lie in different sectors " + sector0 + " and " + sector1);
    }
    const Text tileText = "Tile '" + tile->name + "'";
    if (!tile->hasDimensions())
        return refuse(tileText + " has no measured dimensions");
    const float length = tile->dimensions.max.z - tile->dimensions.min.z;
    if (!(length > 0) || !std::isfinite(length))
        return refuse(tileText + " has the length " + Text(length) + "; bending needs a positive length");
    const float meanScale = (first.scale[0] + second.scale[0]) / 2;
    if (!(meanScale > 0) || !std::isfinite(meanScale))
        return refuse("The mean cross-section scale " + Text(meanScale) + " of the segment is not positive");
    const float distance = Vec::distance(first.coordinates.remainder, second.coordinates.remainder);
    const Geometry<StdDef>& source = tile->geometry;

    const Text unbendable = findUnbendablePart(source);
    if (!unbendable.isEmpty())
        return refuse(tileText + ": " + unbendable);

    TBendParameters parameters;
    if (repetitive) {
        const float ratio = distance / length / meanScale;
        if (!std::isfinite(ratio) || !(ratio >= 0))
            return refuse("The segment's length " + Text(distance) + " gives no finite number of copies of " +
                          tileText);
        const double whole = std::floor(double(ratio));
        double copies = whole + (double(ratio) - whole > 0.5 ? 1 : 0);
        copies = std::clamp(copies, 1.0, double(copyLimit(source)));
        parameters.copies = std::max(1u, static_cast<unsigned>(copies));
    }
    parameters.minZ = tile->dimensions.min.z;
    parameters.step = 1 / float(parameters.copies);
    parameters.totalLength = length / parameters.step;
    parameters.meanScale = meanScale;
    for (unsigned k = 0; k < 3; ++k)
        parameters.centre[k] = (first.coordinates.remainder[k] + second.coordinates.remainder[k]) / 2;

    // Every refusal lies behind; from here on the target is rebuilt in place, reusing its arrays
    // wherever the counts stay. Should an allocation fail, the target is left empty rather than
    // holding links into freed arrays.
    try {
        rebuild(source, *target, parameters, distance);
    } catch (...) {
        target->clear();
        target->remap(-1);
        throw;
    }
    return true;
}

} // namespace CGS
