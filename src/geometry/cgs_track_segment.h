// Road tracks: nodes placed in sectors, the two connectors of every node, the tiles placed at nodes or
// bent along segments, and the curved segments between nodes with the bending that turns a straight
// tile into the geometry of one segment. The road-track editor owns all of these and receives the
// segment hooks.
#pragma once

#include "container/array.h"
#include "geometry/cgs.h"
#include "geometry/instance.h"
#include "math/object.h"
#include "string/str_class.h"

#include <memory>

namespace CGS {

class TrackNode;
class TrackSegment;

// A position split into an integer sector and a float remainder, so that tracks far from the origin
// keep single-precision accuracy: position = sector x sector size + remainder.
struct TTrackCoordinates
{
    int sector[3] = {0, 0, 0};
    float remainder[3] = {0, 0, 0};
};

// A placed frame with a cross-section scale. As a segment end point its direction points into the
// segment.
struct TTrackNode
{
    TTrackCoordinates coordinates;
    float scale[2] = {1, 1}; // x across the track, y upwards
    float slope[2] = {0, 0}; // profile slope factors for the profile control points
    float up[3] = {0, 1, 0};
    float direction[3] = {1, 0, 0};
};
static_assert(sizeof(TTrackNode) == 64);

// A link slot: the segment linked there (NULL when free) and whether the node's direction is reversed
// when copied into the segment's end point.
struct BaseTrackConnector
{
    TrackSegment* segment = nullptr;
    bool flipped = false;
};

// A slot as the look-ups find it and linkSegment consumes it.
struct TTrackSlot
{
    bool second = false; // the connector is the node's connector 1
    bool flipped = false;
    unsigned index = 0; // stub connection point; 0 for a plain connector
};

// The frame of a segment at one curve parameter.
struct TSegmentFrame
{
    float position[3];
    float profile[2];
    float side[3];
    float up[3];
    float tangent[3]; // points from end point 1 towards end point 0
};

// A named geometry used as a track tile or a stub. Its z axis runs along the road, x across and y
// upwards.
class Tile
{
public:
    Tile();
    Tile(const Tile&) = delete;
    Tile& operator=(const Tile&) = delete;

    // Measures the dimensions from the geometry's detail-0 visual vertices; false, dimensions empty,
    // when there are none.
    bool updateDimensions();
    // Whether the dimensions were measured (an empty box has its minimum above its maximum).
    bool hasDimensions() const;

    Geometry<StdDef> geometry;
    Math::TBox<float> dimensions;
    StringTemplate<char> name;
    // The file the geometry was read or generated from; empty for a tile made in memory.
    StringTemplate<char> source;
};

// One side of a node. A connector is free, links one segment directly (segment connector), or
// carries a stub tile whose connection points each link one segment (stub connector).
class TrackConnector : public BaseTrackConnector
{
public:
    TrackConnector(TrackNode& owner, bool mirror);
    TrackConnector(const TrackConnector&) = delete;
    TrackConnector& operator=(const TrackConnector&) = delete;
    virtual ~TrackConnector() = default;

    // Pushes the owner node (or, with a stub, the derived stub nodes) into the linked segments, which
    // are marked changed and told through onChanged(rebend). system is the node's placement.
    void update(const float (&system)[16], bool rebend);
    // Whether the connector is consistently in one of its three modes; the first broken rule's text
    // goes to error when one is given.
    bool isValid(StringTemplate<char>* error = nullptr) const;
    // Places the tile at this connector (NULL removes the stub); every linked segment is unlinked
    // first.
    void setStub(Tile* tile);
    // The slot that links the segment; false when none does.
    bool getIndexOfSegment(TTrackSlot& slot, const TrackSegment* linked) const;
    // As getIndexOfSegment, with a failure being a broken invariant.
    bool requireIndexOfSegment(TTrackSlot& slot, const TrackSegment* linked) const;
    // Links the segment to stub connection point index, replacing what was linked there. False
    // without a stub, for an index out of range, a NULL segment (the slot is then freed) or a segment
    // whose two ends are taken.
    bool setStubSegment(unsigned index, TrackSegment* linked, bool flipped);
    // Links the segment directly, after clearing the connector; the segment already linked (NULL on a
    // free connector) answers true unchanged. False for a NULL segment otherwise, or one whose two ends
    // are taken (the connector is then free).
    bool setSegment(TrackSegment* linked, bool flipped);
    // Forgets every link of this connector to the segment without telling the segment.
    void unlinkSegment(const TrackSegment* linked);
    // Back to free mode; every unlinked segment is told through onDisconnectFrom.
    void clear();

    Array<TTrackNode, Strategy::Primitive> nodes;         // with a stub: one per connection point
    Array<BaseTrackConnector, Strategy::Copy> connectors; // with a stub: one slot per connection point
    Tile* stub = nullptr;
    std::shared_ptr<StaticInstance<StdDef>> instance; // the stub's geometry placed at the node
    bool mirror;                                      // a stub is turned half around the up axis
    TrackNode* owner;

private:
    bool isSecond() const;
    // Takes the first end of the segment that names this connector (end 0 first); false when none.
    bool detachFrom(TrackSegment& linked);
    // Puts this connector into the segment's first free end with a copy of the node; false when both
    // ends are taken.
    bool attachTo(TrackSegment& linked, const TTrackNode& node, bool flipped);
    // The end of the linked segment receives the node.
    void push(TrackSegment& linked, const TTrackNode& node, bool flipped, bool rebend);
    void requireValid() const;
};

// A placed frame carrying two connectors, both owned.
class TrackNode : public TTrackNode
{
public:
    TrackNode();
    TrackNode(const TrackNode&) = delete;
    TrackNode& operator=(const TrackNode&) = delete;
    // Both connectors are cleared, connector 0 first.
    virtual ~TrackNode();

    // Links the segment at the slot (connector 1 when slot.second).
    bool linkSegment(const TTrackSlot& slot, TrackSegment* segment);
    // The free slot nearest to the query: a free stub connection point closer than the node itself,
    // else a free plain connector chosen by the side the query lies on. False when there is none.
    bool findNearestFreeConnector(const TTrackCoordinates& query, float sectorSize, TTrackSlot& slot) const;
    // The node's placement (column-major): x = normalise(up x direction), y = up, z = direction,
    // origin = the remainder.
    void getStubSystem(float (&system)[16]) const;

    TrackConnector connector[2]; // connector 1 is mirrored
};

// The numbers one bend works with (see TrackSegment::bend).
struct TBendParameters
{
    unsigned copies = 1;   // n
    float minZ = 0;        // the tile's minimum z
    float totalLength = 1; // the tile's length times n
    float step = 1;        // 1 / n
    float meanScale = 1;   // the mean of both end points' x scale
    float centre[3] = {0, 0, 0};
};

// A cubic Bezier curve with a two-component profile between two linked nodes.
class TrackSegment
{
public:
    using Hull = StdDef::Hull;

    struct TEndPoint
    {
        TTrackNode node; // the linked node as seen from the segment
        float control[3] = {0, 0, 0};
        float profileControl[2] = {1, 1};
    };

    TrackSegment() = default;
    TrackSegment(const TrackSegment&) = delete;
    TrackSegment& operator=(const TrackSegment&) = delete;
    // Forgets both links on the connectors' side; no hook is called.
    virtual ~TrackSegment();

    // Hooks for the road-track editor; they do nothing here.
    virtual void onDisconnectFrom(TrackConnector* connector);
    virtual void onConnect(TrackConnector* connector);
    virtual void onChanged(bool rebend);

    // 0 or 1: the end the connector is linked to; any other connector is a broken invariant.
    unsigned indexOf(const TrackConnector* linked) const;
    // Moves end point 1 into end point 0's sector and places the Bezier and profile control points,
    // k0 and k1 being the control distances as fractions of the end points' distance.
    void updateControlPoints(float sectorSize, float k0, float k1);
    // The frame at curve parameter t in [0, 1] from the remainders (both ends share a sector).
    void evaluate(float t, TSegmentFrame& frame) const;

    // Replaces the target's content by copies of the tile mapped onto the curve (repeated along it
    // when repetitive), relative to the curve's centre, which becomes the target's root translation.
    // The target's arrays are reused where their sizes stay. A tile or segment that cannot be bent is
    // refused: false, the reason in error when one is given, and the target unchanged. Should memory
    // run out, the target is left empty and the exception passes on.
    bool bend(const Tile* tile, Geometry<StdDef>* target, StringTemplate<char>* error = nullptr) const;
    // Bends one mesh into n copies placed by the parameters; world is the tile object's world system.
    // An invalid source, or copies that would not fit 32-bit counts, are refused like bend; a failed
    // allocation leaves the target empty.
    bool bendHull(const Hull& source, Hull& target, const TBendParameters& parameters,
                  const double (&world)[16], StringTemplate<char>* error = nullptr) const;
    // The most copies of the geometry whose arrays all keep byte sizes within 32 bits.
    static unsigned copyLimit(const Geometry<StdDef>& tile);

    TEndPoint end_point[2];
    TrackConnector* connector[2] = {nullptr, nullptr};
    bool repetitive = true; // bending repeats the tile along the segment
    Tile* tile = nullptr;   // set by the road-track editor
    bool changed = false;   // set whenever a connector writes an end point

private:
    friend class TrackConnector;
    // The point of the tile mapped at the frame, relative to the centre.
    static void mapPoint(const TSegmentFrame& frame, const float (&point)[3], const float (&centre)[3],
                         float* out);
    float curveParameter(float z, unsigned copy, const TBendParameters& parameters) const;
    void bendRenderObject(const RenderObjectA<StdDef>& source, RenderObjectA<StdDef>& target,
                          const TBendParameters& parameters, const double (&world)[16]) const;
    // bendHull's work on a valid source and a copy count that fits.
    void copyHull(const Hull& source, Hull& target, const TBendParameters& parameters,
                  const double (&world)[16]) const;
    // Bend's work once everything is checked: the target rebuilt from the tile's structure.
    void rebuild(const Geometry<StdDef>& source, Geometry<StdDef>& target, const TBendParameters& parameters,
                 float distance) const;
    void bendObject(const SubGeometryA<StdDef>& source, SubGeometryA<StdDef>& target,
                    const TBendParameters& parameters, float distance) const;
};

} // namespace CGS
