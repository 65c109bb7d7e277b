// The road-track model: ids of nodes and connections, stubs and their use counts, connections that
// follow their nodes and bend their tiles, drops, Shift-selection and erasing with its cascades.
#include "app/resource_classes/map/xtrack.h"

#include "app/resource_classes/map/imports.h"
#include "app/resource_classes/map/map_class.h"
#include "general/assertion.h"
#include "general/exception.h"
#include "general/system.h"
#include "geometry/graph_mesh/graph_mesh.h"
#include "math/matrix.h"
#include "math/vector.h"
#include "string/cli/interpretor.h"
#include "string/quoted_bytes.h"
#include "string/string_list.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <iterator>
#include <memory>
#include <new>
#include <string_view>

namespace App::XTrack {

using MapComponents::ClearAssignment;
using MapComponents::Import;

// ---- look-ups ----------------------------------------------------------------------------------------

Import* importOf(const MapFile& map, const CGS::Tile* tile)
{
    if (!tile)
        return nullptr;
    for (Import* item : map.imports)
        if (&item->tile == tile)
            return item;
    return nullptr;
}

CGS::Tile* lookupTile(MapFile& map, const std::filesystem::path* folder, const StringTemplate<char>& path,
                      unsigned mode, bool uncounted)
{
    Import* item = map.importReported(folder, mode, path, StringTemplate<char>());
    if (!item)
        return nullptr;
    if (!uncounted)
        ++item->useCount;
    return &item->tile;
}

namespace {

void releaseUse(const MapFile& map, const CGS::Tile* tile)
{
    if (Import* item = importOf(map, tile); item && item->useCount > 0)
        --item->useCount;
}

} // namespace

void linkSegment(const CGS::TTrackSlot& from, Node& fromNode, Connection& connection,
                 const CGS::TTrackSlot& to, Node& toNode)
{
    connection.attachEnd(0, fromNode, from);
    connection.attachEnd(1, toNode, to);
    connection.onChanged(true);
}

// ---- tracks ------------------------------------------------------------------------------------------

Track::Track(MapFile& map)
    : SceneryResource::Entity("XTrack::Track", FixedPosition | NoDirection | NoOrder, &map), map(map)
{
}

Track::~Track()
{
    deleteAll();
}

void Track::deleteAll()
{
    while (connections.count())
        connections.erase(connections.count() - 1);
    while (nodes.count())
        nodes.erase(nodes.count() - 1);
}

Node* Track::findNode(unsigned id) const
{
    return dynamic_cast<Node*>(lookup(id));
}

void Track::eraseWaiting(const Node& node, int end) noexcept
{
    // One at a time, looked for again after each erase: no list of them is made, as the erase of a node
    // needs no memory.
    for (;;) {
        Connection* found = nullptr;
        for (Connection* connection : connections)
            for (const Connection::TEnd& record : connection->waiting)
                if (!found && record.node == &node &&
                    (end < 0 || record.slot.second == (end == int(Node::outbound))))
                    found = connection;
        if (!found || !found->erase())
            return;
    }
}

Engine::MenuEntry* Track::menuEntry() const noexcept
{
    return map.attachedEntry("RoadTrack/Active Track", this);
}

bool Track::erase()
{
    if (map.activeRoadTrack == this)
        map.activeRoadTrack = nullptr;
    if (Engine::MenuEntry* entry = menuEntry())
        map.removeMenuEntry(entry);
    return map.roadTracks.erase(this);
}

// ---- nodes and connections ---------------------------------------------------------------------------

IndexedEntity::IndexedEntity(const char* typeName, int flags, MapFile& map, Track* track)
    : BoxEntity(typeName, flags, &map), map(map), track(track)
{
}

IndexedEntity::~IndexedEntity()
{
    if (track && id != IndexRegistry::noIndex && !System::terminating) {
        try {
            track->remove(id);
        } catch (const Except::Program::ParameterFault& fault) {
            mapLog().write(std::string(fault.message()) + "\n");
        }
    }
    if (folder) {
        CLI::Folder::erase(folder);
        refreshPromptAfterErase();
        folder = nullptr;
    }
    // The menus of the selected node and segment follow the selection this takes with it; without the
    // memory to show it, at the next change of the selection.
    if (leaveView()) {
        try {
            map.onSelectionChange(this, nullptr);
        } catch (const std::bad_alloc&) {
        }
    }
}

bool IndexedEntity::leaveView()
{
    const bool wasSelection = map.selection == this;
    if (wasSelection) {
        selected = false;
        map.selection = nullptr;
    }
    if (map.hoverEntity == this)
        map.hoverEntity = nullptr;
    if (map.dropTarget == this)
        map.dropTarget = nullptr;
    map.clearSelection();
    return wasSelection;
}

void IndexedEntity::registerNext(const char* prefix)
{
    if (!track)
        return;
    id = track->add(this);
    name = prefix + StringTemplate<char>(id);
}

Node::Node(MapFile& map, Track* track, bool registered)
    : IndexedEntity("XTrack::Node", DirectionHandle | NoOrder, map, track)
{
    if (registered)
        registerNext("node");
    onTransformed(true);
}

Node::~Node()
{
    for (CGS::TrackConnector& side : connector) {
        if (side.stub) {
            map.removeInstance(side.instance);
            releaseUse(map, side.stub);
        }
        side.clear();
    }
    if (track)
        track->eraseWaiting(*this, -1);
}

Connection::Connection(MapFile& map, Track* track, bool registered)
    : IndexedEntity("XTrack::Connection", NoDirection | NoOrder, map, track)
{
    if (registered)
        registerNext("connection");
}

Connection::~Connection()
{
    if (bent) {
        map.removeInstance(bent);
        bent.reset();
    }
    detach();
}

Node* Connection::endNode(unsigned end) const
{
    return connector[end] ? dynamic_cast<Node*>(connector[end]->owner) : nullptr;
}

Connection::TEnd Connection::end(unsigned which) const
{
    if (waiting[which].node)
        return waiting[which];
    // While an end waits, the other end is the one connector linked, in whichever end of the segment
    // it took.
    const CGS::TrackConnector* side =
        waits() ? (connector[0] ? connector[0] : connector[1]) : connector[which];
    TEnd record;
    if (side) {
        side->requireIndexOfSegment(record.slot, this);
        record.node = dynamic_cast<Node*>(side->owner);
    }
    return record;
}

// ---- attaching ends ----------------------------------------------------------------------------------

bool Connection::attachEnd(unsigned end, Node& node, const CGS::TTrackSlot& slot)
{
    const unsigned sideIndex = slot.second ? Node::outbound : Node::inbound;
    const CGS::TrackConnector& side = node.connector[sideIndex];
    const bool kept = !side.stub && node.keptStub[sideIndex] && slot.index > 0;
    const bool missing = side.stub && slot.index >= side.connectors.count();
    if (kept || missing) {
        if (node.waitedAt(slot, this))
            return false;
        waiting[end] = {&node, slot};
        if (missing) {
            // The end waits whatever memory is left; its line is left out without it.
            try {
                consolePrint("Kept as read: connection '" + name + "' (the " +
                             (slot.second ? "outbound" : "inbound") + " stub of node '" + node.name +
                             "' has no slot " + slotText(slot.index) + ")");
            } catch (const std::bad_alloc&) {
            }
        }
        return true;
    }
    const bool taken = side.stub ? side.connectors[slot.index].segment != nullptr
                                 : slot.index != 0 || side.segment != nullptr;
    return !taken && node.linkSegment(slot, this);
}

void Connection::detach()
{
    for (CGS::TrackConnector*& side : connector) {
        if (side)
            side->unlinkSegment(this);
        side = nullptr;
    }
    waiting[0] = waiting[1] = TEnd();
}

void Connection::attach(const TEnd (&ends)[2])
{
    for (unsigned which = 0; which < 2; ++which)
        if (ends[which].node && !attachEnd(which, *ends[which].node, ends[which].slot))
            waiting[which] = ends[which];
    if (linked()) {
        onChanged(true);
        return;
    }
    if (bent) {
        map.removeInstance(bent);
        bent.reset();
    }
    bendWaits = false;
    // Without an end it is no connection of the view.
    if (leaveView())
        map.onSelectionChange(this, nullptr);
}

bool Node::waitedAt(const CGS::TTrackSlot& slot, const Connection* asking) const
{
    if (track)
        for (const Connection* other : track->connections)
            for (const Connection::TEnd& record : other->waiting)
                if (other != asking && record.node == this && record.slot.second == slot.second &&
                    record.slot.index == slot.index)
                    return true;
    return false;
}

// ---- erasing -----------------------------------------------------------------------------------------

bool Node::erase()
{
    consolePrintAndUpdate("Erasing node '" + name + "'");
    return track && track->nodes.erase(this);
}

bool Connection::erase()
{
    // A plain print: a connector letting its connections go erases them one by one, and a print with an
    // update could draw the map meanwhile, with a connection that has lost an end. The erase that lets
    // them go is made whatever memory is left: the line is left out without it.
    try {
        consolePrint("Erasing connection '" + name + "'");
    } catch (const std::bad_alloc&) {
    }
    return track && track->connections.erase(this);
}

void Connection::onDisconnectFrom(CGS::TrackConnector*)
{
    const bool erased = erase();
    VESTREL_ASSERT(erased);
}

// ---- following the nodes -----------------------------------------------------------------------------

void Node::onTransformed(bool done)
{
    coordinates = CGS::TTrackCoordinates();
    std::copy(position, position + 3, coordinates.remainder);
    scale[0] = scale[1] = 1;
    slope[0] = slope[1] = 0;
    std::copy(frame + 4, frame + 7, up);
    std::copy(frame + 8, frame + 11, direction);
    connector[inbound].update(frame, done);
    connector[outbound].update(frame, done);
    updateBox();
}

void Node::updateBox()
{
    box = {{-1, -1, -2}, {1, 1, 2}};
    for (unsigned end : {inbound, outbound}) {
        const CGS::Tile* stub = connector[end].stub;
        if (!stub || !stub->hasDimensions())
            continue;
        const Math::TBox<float>& tile = stub->dimensions;
        const float halfWidth = (tile.max.x - tile.min.x) / 2, halfHeight = (tile.max.y - tile.min.y) / 2;
        const float depth = tile.max.z - tile.min.z;
        if (end == inbound)
            box.min.z = -depth;
        else
            box.max.z = depth;
        box.min.x = std::min(box.min.x, -halfWidth);
        box.max.x = std::max(box.max.x, halfWidth);
        box.min.y = std::min(box.min.y, -halfHeight);
        box.max.y = std::max(box.max.y, halfHeight);
    }
}

namespace {

// The vertices of every render object of the geometry.
unsigned long long vertexCount(const CGS::Geometry<CGS::StdDef>& geometry)
{
    unsigned long long count = 0;
    for (const CGS::MaterialA<CGS::StdDef>& material : geometry.material_field)
        for (const CGS::RenderObjectA<CGS::StdDef>& renderObject : material.object_field)
            count += renderObject.vpool.vcnt;
    return count;
}

// The copies a repetitive bend makes of the tile (as the bend counts them); 1 when it cannot tell.
unsigned long long copiesAlong(const CGS::TrackSegment& segment, const CGS::Tile& tile)
{
    if (!segment.repetitive || !tile.hasDimensions())
        return 1;
    const float length = tile.dimensions.max.z - tile.dimensions.min.z;
    const float meanScale = (segment.end_point[0].node.scale[0] + segment.end_point[1].node.scale[0]) / 2;
    const float distance = Vec::distance(segment.end_point[0].node.coordinates.remainder,
                                         segment.end_point[1].node.coordinates.remainder);
    const float ratio = distance / length / meanScale;
    if (!(length > 0) || !(meanScale > 0) || !std::isfinite(ratio) || !(ratio >= 0))
        return 1;
    const double whole = std::floor(double(ratio));
    const double copies = whole + (double(ratio) - whole > 0.5 ? 1 : 0);
    return copies < 1 ? 1 : copies > 1e18 ? ~0ull : static_cast<unsigned long long>(copies);
}

} // namespace

void Connection::rebend()
{
    std::shared_ptr<BentInstance> next;
    if (bent) {
        // The scenery may still read the old geometry: it lives until the scenery lets its instance go.
        // Once it has, the geometry is bent again in place, reusing its arrays.
        map.removeInstance(bent);
        if (bent.use_count() == 1)
            next = std::move(bent);
        bent.reset();
    }
    // The bend is made whole beside the map, with its room in the queue: the change that asked for it
    // (a node moved, a tile dropped) is made whatever memory is left, and a connection that memory ran
    // out for is drawn without its tile until a render bends it again (bendWaits).
    StringTemplate<char> reason;
    bool done = false;
    bool withoutMemory = false;
    TexturePool& pool = texturePool();
    try {
        if (!next)
            next = std::make_shared<BentInstance>();
        const unsigned long long vertices = copiesAlong(*this, *tile) * vertexCount(tile->geometry);
        if (vertices > bentVertexLimit)
            reason = StringTemplate<char>((long long)(vertices)) + " vertices exceed the limit of " +
                     StringTemplate<char>((long long)(bentVertexLimit));
        else {
            pool.fallback = &tile->geometry;
            done = bend(tile, &next->geometry, &reason);
            pool.fallback = nullptr;
        }
        if (done) {
            next->setup(next->geometry, true);
            map.pendingLinks.reserve(map.pendingLinks.size() + 1);
        }
    } catch (const std::bad_alloc&) {
        pool.fallback = nullptr;
        done = false;
        withoutMemory = true;
    }
    if (!done) {
        const bool told = withoutMemory && bendWaits;
        bendWaits = withoutMemory;
        if (!told) {
            try {
                consolePrint("Unable to bend tile " + quotedBytes(tile->name) + " along '" + name +
                             "': " + (withoutMemory ? StringTemplate<char>("Out of memory") : reason));
            } catch (const std::bad_alloc&) {
            }
        }
        return;
    }
    bendWaits = false;
    next->bentFrom = tile;
    bent = std::move(next);
    map.pendingLinks.push_back(bent);
    map.needsRedraw = true;
}

void Connection::onChanged(bool rebuild)
{
    Node* first = endNode(0);
    Node* second = endNode(1);
    if (!first || !second)
        return;
    updateControlPoints(sectorSize, controlFactor, controlFactor);
    if (rebuild && tile)
        rebend();

    for (unsigned k = 0; k < 3; ++k)
        position[k] = (first->position[k] + second->position[k]) / 2;
    static constexpr float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    std::copy(identity, identity + 16, frame);
    std::copy(identity, identity + 16, inverseFrame);
    for (unsigned k = 0; k < 3; ++k) {
        frame[12 + k] = position[k];
        inverseFrame[12 + k] = -position[k];
        xControl[k] = position[k] + (k == 0 ? 1.0f : 0.0f);
        yControl[k] = position[k] + (k == 1 ? 1.0f : 0.0f);
    }
    box = {{FLT_MAX, FLT_MAX, FLT_MAX}, {-FLT_MAX, -FLT_MAX, -FLT_MAX}};
    for (const Node* node : {first, second})
        for (const Math::TVec3<float>& corner : {node->box.min, node->box.max}) {
            const float local[3] = {corner.x, corner.y, corner.z};
            float world[3];
            Mat::transformPoint(local, node->frame, world);
            const float relative[3] = {world[0] - position[0], world[1] - position[1],
                                       world[2] - position[2]};
            box.min = {std::min(box.min.x, relative[0]), std::min(box.min.y, relative[1]),
                       std::min(box.min.z, relative[2])};
            box.max = {std::max(box.max.x, relative[0]), std::max(box.max.y, relative[1]),
                       std::max(box.max.z, relative[2])};
        }

    for (unsigned i = 0; i < outlineSamples; ++i) {
        CGS::TSegmentFrame sample;
        evaluate(float(i) / float(outlineSamples - 1), sample);
        const float halfWidth = sample.profile[0];
        for (unsigned k = 0; k < 3; ++k) {
            outline[i][0][k] = sample.position[k] + sample.side[k] * halfWidth;
            outline[i][1][k] = sample.position[k] - sample.side[k] * halfWidth;
        }
    }
}

// ---- stubs -------------------------------------------------------------------------------------------

void Node::assignStub(unsigned end, CGS::Tile* tile)
{
    CGS::TrackConnector& side = connector[end];
    if (side.stub == tile)
        return;
    // The new instance's place in the queue is made first, and the new stub before the old one leaves
    // the scenery: lack of memory leaves the end as it was, and a stub set never ends without its place.
    auto& pending = map.pendingLinks;
    if (tile && pending.size() == pending.capacity())
        pending.reserve(2 * pending.size() + 1);
    CGS::Tile* const previous = side.stub;
    const std::shared_ptr<SceneryResource::Instance> previousInstance = side.instance;
    if (tile)
        side.setStub(tile);
    else
        side.clear();
    if (previous) {
        map.removeInstance(previousInstance);
        releaseUse(map, previous);
    }
    if (side.instance)
        map.pendingLinks.push_back(side.instance);
    updateBox();
}

void Node::setStubText(unsigned end, const StringTemplate<char>& text)
{
    CGS::TrackConnector& side = connector[end];
    if (side.stub && text == side.stub->source)
        return;
    CGS::Tile* tile = nullptr;
    bool resolves = false;
    // A stub refused takes back the import its look-up made.
    MapFile::CommandImport madeImport(map);
    if (text.length() && !text.equals("<none>")) {
        // The kept stub's own text or file is taken as loading the map takes it: looked up in the map's
        // folder first, with the variant the map names. A typed absolute path names one file, which the
        // stub takes, though the kept path names another one first.
        resolves = isKeptText(end, text) || namesKeptFile(end, text);
        const StringTemplate<char> typed = resolves ? withoutKeptMode(end, text) : text;
        if (resolves && pathOf(typed).is_absolute())
            tile = lookupTile(map, nullptr, typed, keptStub[end]->variant, false);
        else if (resolves)
            tile = lookupTile(map, &map.keptFolder, keptStub[end]->path, keptStub[end]->variant, false);
        else
            tile = lookupTile(map, nullptr, text, 1, false);
        // Another spelling of the current stub's path: nothing changes, the new use is returned.
        if (tile && tile == side.stub) {
            releaseUse(map, tile);
            return;
        }
    }
    // A kept stub whose file is still missing or unreadable stays kept, as a load would keep it, with
    // its connections waiting; the look-up's line says why.
    if (resolves && !tile)
        return;
    try {
        if (resolves)
            resolveKeptStub(end, tile);
        else {
            assignStub(end, tile);
            releaseEnd(end);
        }
    } catch (const std::bad_alloc&) {
        // The stub stays as it was, and the look-up's use goes back.
        if (tile && connector[end].stub != tile)
            releaseUse(map, tile);
        throw;
    }
    madeImport.keep();
    map.needsRedraw = true;
    if (map.shown && map.created)
        map.renderNow();
}

void Node::releaseEnd(unsigned end) noexcept
{
    keptStub[end].reset();
    if (track)
        track->eraseWaiting(*this, int(end));
}

bool Node::isKeptText(unsigned end, const StringTemplate<char>& text) const
{
    const std::optional<TKeptStub>& kept = keptStub[end];
    if (!kept)
        return false;
    // What the variable shows, typed back, is its own, though it names no file (a bracket alone).
    if (text == keptText(end))
        return true;
    // A bracket must be the kept stub's own; the path may be spelled in any way that names its file,
    // below the map's folder or the working folder, as the kept path names it below the folder it was
    // read in or the working folder. Both sides reach their files as opening them would, through links.
    const StringTemplate<char> path = withoutKeptMode(end, text);
    const std::filesystem::path named[] = {reachedFile(map.fileFolder(), path), reachedFile({}, path)};
    const std::filesystem::path keptFiles[] = {reachedFile(map.keptFolder, kept->path),
                                               reachedFile({}, kept->path)};
    for (const std::filesystem::path& file : named)
        if (!file.empty() &&
            std::find(std::begin(keptFiles), std::end(keptFiles), file) != std::end(keptFiles))
            return true;
    return false;
}

StringTemplate<char> Node::withoutKeptMode(unsigned end, const StringTemplate<char>& text) const
{
    const std::string_view typed = text, mode = keptStub[end]->mode;
    const bool bracketed = !mode.empty() && typed.size() > mode.size() && typed.ends_with(mode);
    return bracketed ? StringTemplate<char>(unsigned(typed.size() - mode.size()), typed.data()) : text;
}

StringTemplate<char> Node::keptText(unsigned end) const
{
    const TKeptStub& kept = *keptStub[end];
    return map.keptPath(kept.path, map.fileFolder()) + kept.mode;
}

bool Node::isKeptImport(unsigned end, const Import& item) const
{
    const std::optional<TKeptStub>& kept = keptStub[end];
    if (!kept)
        return false;
    const std::filesystem::path file = locateFile(&map.keptFolder, kept->path);
    // A CGS file has one import, whichever variant the map names.
    return !file.empty() && file == locateFile(nullptr, item.tile.source) &&
           (item.tile.source.endsWith(".cgs") || item.mode == kept->variant);
}

bool Node::namesKeptFile(unsigned end, const StringTemplate<char>& text) const
{
    if (!keptStub[end])
        return false;
    const std::filesystem::path file = locateFile(nullptr, text);
    return !file.empty() && file == locateFile(&map.keptFolder, keptStub[end]->path);
}

void Node::resolveKeptStub(unsigned end, CGS::Tile* tile)
{
    // The connections come off their connectors first, so that the new stub does not let them go.
    struct THeld
    {
        Connection* connection;
        Connection::TEnd ends[2];
    };
    std::vector<THeld> held;
    if (track)
        for (Connection* connection : track->connections) {
            const THeld ends{connection, {connection->end(0), connection->end(1)}};
            for (const Connection::TEnd& record : ends.ends)
                if (record.node == this && record.slot.second == (end == outbound)) {
                    held.push_back(ends);
                    break;
                }
        }
    for (const THeld& item : held)
        item.connection->detach();
    try {
        assignStub(end, tile);
    } catch (...) {
        // The end as it was: the kept stub with its connections, attached again without memory.
        for (const THeld& item : held)
            item.connection->attach(item.ends);
        throw;
    }
    keptStub[end].reset();
    for (const THeld& item : held)
        item.connection->attach(item.ends);
    map.clearSelection();
}

unsigned Node::keptSlots(unsigned end) const
{
    const std::optional<TKeptStub>& kept = keptStub[end];
    return kept && kept->path.endsWith(".gra") && kept->variant == unsigned(Graph::Split)
               ? Graph::splitConnectors
               : 0;
}

bool Node::findFreeSlot(const Node& other, CGS::TTrackSlot& slot) const
{
    const auto closed = [this](unsigned end) {
        return !connector[end].stub && keptStub[end] && !keptSlots(end);
    };
    if (findNearestFreeConnector(other.coordinates, sectorSize, slot) &&
        !closed(slot.second ? outbound : inbound))
        return true;
    // The plain connector of the other end, then the further slots of kept stubs, which the search does
    // not know. Their connectors are not placed yet: a slot there runs as a stub's connection point
    // does, facing away from the node on its side.
    float facing = 0;
    for (unsigned k = 0; k < 3; ++k)
        facing += (position[k] - other.position[k]) * direction[k];
    for (unsigned end : {outbound, inbound}) {
        const CGS::TrackConnector& side = connector[end];
        if (side.stub || closed(end))
            continue;
        const unsigned slots = keptStub[end] ? keptSlots(end) : 1;
        for (unsigned index = side.segment ? 1 : 0; index < slots; ++index) {
            const bool flipped = index == 0 ? !(facing < 0) : end == outbound ? facing > 0 : facing < 0;
            const CGS::TTrackSlot candidate{.second = end == outbound, .flipped = flipped, .index = index};
            if (index == 0 || !waitedAt(candidate, nullptr)) {
                slot = candidate;
                return true;
            }
        }
    }
    return false;
}

Node::StubLink::StubLink(const StringTemplate<char>& name, Node* node, unsigned end)
    : CLI::Variable("CGS::TrackConnector::StubLink", name, CLI::Protection::noUnset, 1), node(node), end(end)
{
}

namespace {

// The text as the console reads it back to the same bytes: as it stands where the console's tokens and
// quotes leave it so, else in double quotes with the escape before each quote and escape in it.
StringTemplate<char> typedForm(const StringTemplate<char>& text)
{
    const Tokenizer::Configuration& arguments = CLI::interpretor().argumentConfiguration;
    const std::string_view bytes = text;
    StringList tokens;
    Tokenizer::tokenize(text, tokens, arguments);
    // A line break ends the console's line, and a script's statement, outside quotes.
    if (bytes.empty() || (bytes.find_first_of("\r\n") == std::string_view::npos && tokens.count() == 1 &&
                          tokens[0] == text && Tokenizer::dequote(text, arguments) == text))
        return text;
    StringTemplate<char> quoted = "\"";
    for (const char byte : bytes) {
        if (arguments.quotes[static_cast<unsigned char>(byte)] != 0 || byte == arguments.escape)
            quoted += arguments.escape;
        quoted += byte;
    }
    return quoted + "\"";
}

} // namespace

StringTemplate<char> Node::StubLink::toString() const
{
    // Shown in the form that, typed back, is the same text: a path with a blank at its end stays its own.
    if (const CGS::Tile* stub = node->connector[end].stub)
        return typedForm(stub->source);
    return node->keptStub[end] ? typedForm(node->keptText(end)) : StringTemplate<char>("<none>");
}

bool Node::StubLink::set(const StringTemplate<char>& value)
{
    node->setStubText(end, value);
    return true;
}

// ---- drops -------------------------------------------------------------------------------------------

namespace {

// The ray in the entity's frame.
void toLocal(const BaseEntity& entity, const float (&origin)[3], const float (&direction)[3],
             float (&localOrigin)[3], float (&localDirection)[3])
{
    Mat::transformPoint(origin, entity.inverseFrame, localOrigin);
    Mat::transformVector(direction, entity.inverseFrame, localDirection);
}

// The local ray against the square y = 0, x in [-1, 1], z in [z0, z1].
bool hitSquare(const float (&origin)[3], const float (&direction)[3], float z0, float z1)
{
    if (std::fabs(direction[1]) < 1e-12f)
        return false;
    const float t = -origin[1] / direction[1];
    if (!(t >= 0))
        return false;
    const float x = origin[0] + t * direction[0], z = origin[2] + t * direction[2];
    return x >= -1 && x <= 1 && z >= z0 && z <= z1;
}

} // namespace

int Node::hitStub(const float (&origin)[3], const float (&direction)[3]) const
{
    float localOrigin[3], localDirection[3];
    toLocal(*this, origin, direction, localOrigin, localDirection);
    for (unsigned end : {inbound, outbound}) {
        const CGS::TrackConnector& side = connector[end];
        if (const CGS::Tile* stub = side.stub) {
            if (!stub->hasDimensions())
                continue;
            const float depth = stub->dimensions.max.z - stub->dimensions.min.z;
            Math::TBox<float> stubBox = stub->dimensions;
            stubBox.min.z = end == inbound ? -depth : 0;
            stubBox.max.z = end == inbound ? 0 : depth;
            float best = FLT_MAX;
            if (ObjectMath::intersectRayBox(localOrigin, stubBox, localDirection, best))
                return int(end);
        } else if (!side.segment) {
            if (hitSquare(localOrigin, localDirection, end == inbound ? -2 : 0, end == inbound ? 0 : 2))
                return int(end);
        }
    }
    return -1;
}

bool Node::canDrop(Droppable* droppable)
{
    const auto plainLinked = [](const CGS::TrackConnector& side) { return !side.stub && side.segment; };
    if (plainLinked(connector[inbound]) && plainLinked(connector[outbound]))
        return false;
    return dynamic_cast<Import*>(droppable) || dynamic_cast<ClearAssignment*>(droppable);
}

void Node::drop(Droppable* droppable)
{
    Import* item = dynamic_cast<Import*>(droppable);
    float origin[3], direction[3];
    map.pickRay(map.mouse.x, map.mouse.y, origin, direction);
    const int end = hitStub(origin, direction);
    if (end < 0) {
        if (item)
            consolePrint("NodeError: Don't know where to put tile '" + escapedBytes(item->name) + "'");
        else
            consolePrint("NodeError: Don't know what to clear");
        return;
    }
    CGS::TrackConnector& side = connector[end];
    if (item) {
        if (side.stub == &item->tile)
            return;
        ++item->useCount;
        // The variant the map names of a kept stub's own file resolves it, as a load beside the file
        // does; anything else replaces it and lets the end's connections go. Lack of memory leaves the end
        // as it was, and the use goes back.
        try {
            if (isKeptImport(unsigned(end), *item))
                resolveKeptStub(unsigned(end), &item->tile);
            else {
                assignStub(unsigned(end), &item->tile);
                releaseEnd(unsigned(end));
            }
        } catch (...) {
            if (side.stub != &item->tile && item->useCount > 0)
                --item->useCount;
            throw;
        }
    } else {
        assignStub(unsigned(end), nullptr);
        releaseEnd(unsigned(end));
    }
    updateBox();
    map.needsRedraw = true;
    // The stub is set: without the memory for its line, silently.
    try {
        consolePrint(item ? "Updated stub " + StringTemplate<char>(end) + " of node '" + name + "' to '" +
                                escapedBytes(item->name) + "'"
                          : "Unset stub " + StringTemplate<char>(end) + " of node '" + name + "'");
    } catch (const std::bad_alloc&) {
    }
}

bool Connection::canDrop(Droppable* droppable)
{
    if (Import* item = dynamic_cast<Import*>(droppable))
        return item->mode == 0;
    return dynamic_cast<ClearAssignment*>(droppable) != nullptr;
}

void Connection::drop(Droppable* droppable)
{
    if (bent) {
        map.removeInstance(bent);
        bent.reset();
    }
    Import* item = dynamic_cast<Import*>(droppable);
    tile = item ? &item->tile : nullptr;
    keptTile.reset();
    bendWaits = false;
    onChanged(true);
    map.needsRedraw = true;
}

// ---- Shift-selection ---------------------------------------------------------------------------------

void Node::onSelect(BaseEntity* previous)
{
    if (!map.inputMap.pressed[Engine::shiftKey])
        return;
    Node* other = dynamic_cast<Node*>(previous);
    if (!other || other == this || other->track != track || !track)
        return;
    CGS::TTrackSlot from, to;
    if (!other->findFreeSlot(*this, from) || !findFreeSlot(*other, to)) {
        consolePrint("Unable to plot free path between nodes " + other->name + " and " + name);
        return;
    }
    track->addConnection(from, *other, to, *this, nullptr);
}

} // namespace App::XTrack
