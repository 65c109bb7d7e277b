// Road tracks of a map: tracks of nodes joined by connections, the stub tiles placed at node ends, the
// tiles bent along connections, and what the tracks read, save, export, show in the console and draw.
#pragma once

#include "app/resource_classes/map/components.h"
#include "container/hashtable.h"
#include "container/object_list.h"
#include "geometry/cgs_track_segment.h"

#include <filesystem>
#include <memory>
#include <optional>

namespace App {

class MapFile;

namespace XTrack {

class Track;
class Node;
class Connection;

// The curve settings of every connection.
constexpr float sectorSize = 50000;
constexpr float controlFactor = 0.39f;
// The most vertices one bend may produce (copies times the tile's vertices).
constexpr unsigned long long bentVertexLimit = 16000000;

// The tile of the file imported with the mode (relative paths below the folder, then the current
// folder; no folder: the current folder only), or null after the import's line. Unless uncounted, the
// import gains a use.
CGS::Tile* lookupTile(MapFile& map, const std::filesystem::path* folder, const StringTemplate<char>& path,
                      unsigned mode, bool uncounted);
// The map's import whose tile it is; null for none.
MapComponents::Import* importOf(const MapFile& map, const CGS::Tile* tile);
// Joins the connection to the two node ends the slots name (an end at a further slot of a kept stub
// waits for it), then rebuilds it.
void linkSegment(const CGS::TTrackSlot& from, Node& fromNode, Connection& connection,
                 const CGS::TTrackSlot& to, Node& toNode);

// Decimal, or hexadecimal after "0x"; no sign, at most 32 bits.
bool parseUnsigned(const StringTemplate<char>& text, unsigned& value);
// A slot index as the map file has it: files hold slots as signed 32-bit numbers, and a negative one is
// kept in the bits of the index (no stub has that many connectors), so it is written back as read.
StringTemplate<char> slotText(unsigned index);

// The textures of the schematics and the overlay, loaded on first use in the current context; a
// missing file prints one line and leaves its texture empty.
Engine::GL::Texture& startTexture();
Engine::GL::Texture& nodeTexture();
Engine::GL::Texture& checkpointTexture();
Engine::GL::Texture& goalTexture();
// A marker quad in the end point's frame, scaled by its width.
void renderCGSNode(const CGS::TTrackNode& node);

class Track : public SceneryResource::Entity, public IndexRegistry
{
public:
    explicit Track(MapFile& map);
    // The connections go first, then the nodes.
    ~Track() override;

    void parse(const XML::Node* node) override;
    void writeTo(XML::Node* node) override;
    // The saved form with stub and tile paths relative to the folder the map is saved in.
    void writeTo(XML::Node* node, const std::filesystem::path& folder);
    void exportTo(XML::Node* node, const StringTemplate<char>& exportFolder) override;
    bool erase() override;
    void createTree() override;
    void childFolders(std::vector<CLI::Folder**>& folders) override;

    // The "connect" command.
    void connect(const StringTemplate<char>& first, const StringTemplate<char>& second,
                 const StringTemplate<char>& third);
    void renderSchematics();
    // The node registered under the id, or null.
    Node* findNode(unsigned id) const;
    // A new registered connection (repetitive, along the tile) at the end of the list, joined to the two
    // node ends the slots name and bent, with its folder below "connections" and its tree; then the
    // selection is cleared and the map drawn. Lack of memory leaves the track as it was.
    Connection* addConnection(const CGS::TTrackSlot& fromSlot, Node& from, const CGS::TTrackSlot& toSlot,
                              Node& to, CGS::Tile* tile);
    // Erases the connections that wait for a stub the load could not find at the node's end (at any of
    // its ends when end is negative). Needs no memory.
    void eraseWaiting(const Node& node, int end) noexcept;
    // The radio entry "RoadTrack/Active Track/" + name of the map's view, when it has one.
    Engine::MenuEntry* menuEntry() const noexcept;

    MapFile& map;
    List::Vector<Connection> connections;
    List::Vector<Node> nodes;

private:
    void deleteAll();
    // The saved form with paths relative to the folder, or without a folder the export form.
    void writeForm(XML::Node* node, const std::filesystem::path* folder);
};

// What nodes and connections share: their track and their id in it.
class IndexedEntity : public BoxEntity
{
public:
    IndexedEntity(const char* typeName, int flags, MapFile& map, Track* track);
    // Unregisters the id, removes the folder and leaves no selection, hover or drop target behind.
    ~IndexedEntity() override;

    // "id" (registered in the track under it), then the common attributes.
    void parse(const XML::Node* node) override;
    void writeTo(XML::Node* node) override;
    // Takes the track's next free id and the name prefix + id.
    void registerNext(const char* prefix);
    // The map's selection, hover entity and drop target let the entity go, and its entities are listed
    // again; true when it was the selection.
    bool leaveView();

    MapFile& map;
    Track* track;
    unsigned id = IndexRegistry::noIndex;
};

class Node : public CGS::TrackNode, public IndexedEntity
{
public:
    class StubLink;
    // The ends: connector 0 is the inbound, connector 1 the outbound end.
    static constexpr unsigned inbound = 0;
    static constexpr unsigned outbound = 1;

    // With registered set the node takes the track's next id and is named after it.
    Node(MapFile& map, Track* track, bool registered);
    // Both stubs leave the scenery and their imports lose the use; both connectors are cleared, which
    // erases every connection linked to them.
    ~Node() override;

    void parse(const XML::Node* node) override;
    void writeTo(XML::Node* node) override;
    void writeTo(XML::Node* node, const std::filesystem::path& folder);
    // The export form.
    void exportTo(XML::Node* node, const StringTemplate<char>& exportFolder);
    bool erase() override;
    void createTree() override;
    // The end point follows the entity, the connectors carry the change into their segments, and the
    // box is recomputed.
    void onTransformed(bool done) override;
    // With Shift held, a node of the same track selected before is connected to this one.
    void onSelect(BaseEntity* previous) override;
    bool canDrop(Droppable* droppable) override;
    void drop(Droppable* droppable) override;

    // The end's stub becomes the tile (null clears it): the old stub leaves the scenery and its import
    // loses the use, the new one's instance is queued for linking. The new use is the caller's. Lack of
    // memory leaves the end as it was; none is needed to clear it.
    void assignStub(unsigned end, CGS::Tile* tile);
    // The console's form: the path of the stub, "<none>" or empty to clear. The kept stub's own text or
    // file resolves it as a load would (an absolute path with the file it names), and leaves it kept
    // while that file is missing or unreadable.
    void setStubText(unsigned end, const StringTemplate<char>& text);
    // The user's edit of the end replaces its stub: a kept stub is forgotten, and the connections that
    // wait at the end are erased (as a new stub lets the connections of the end go). Needs no memory.
    void releaseEnd(unsigned end) noexcept;
    // The slots the end's kept stub will have once it resolves: those of its graph-mesh variant; none
    // for a CGS file, whose connectors its path does not tell, and none without a kept stub.
    unsigned keptSlots(unsigned end) const;
    // The free slot a new connection towards the other node takes, as findNearestFreeConnector finds
    // it, except that an end whose kept stub will have no slot offers none, and that the further slots
    // of a kept stub are offered to ends that wait for it. False when there is none.
    bool findFreeSlot(const Node& other, CGS::TTrackSlot& slot) const;
    // Whether a connection other than the one asking waits at the slot of this node.
    bool waitedAt(const CGS::TTrackSlot& slot, const Connection* asking) const;
    // x and y from -1 to 1, z from -2 to 2, widened by the stubs.
    void updateBox();
    // The end (inbound first) that the world ray hits: its stub's box, or the square of an end that is
    // neither stubbed nor linked; -1 for none.
    int hitStub(const float (&origin)[3], const float (&direction)[3]) const;
    void renderSchematics();

    // 0 none, 1 check point, 2 goal.
    int function = 0;
    // Per end: the stub attribute as read when its tile could not be found (the path, and what followed
    // it, such as "[Split]", with the variant it names); saved as it was read while the end has no stub.
    struct TKeptStub
    {
        StringTemplate<char> path;
        StringTemplate<char> mode;
        unsigned variant = 1;
    };
    std::optional<TKeptStub> keptStub[2];

private:
    friend class Track;
    // Whether the console's text is what the variable shows of the end's kept stub, or, with or without
    // the kept stub's bracket, names its file: both paths reach their files as opening them would,
    // whether or not the file is there.
    bool isKeptText(unsigned end, const StringTemplate<char>& text) const;
    // The end's kept stub as the map file would hold it now, bracket included (rebased once the map is
    // saved into another folder).
    StringTemplate<char> keptText(unsigned end) const;
    // The console's text without the end's kept bracket, where it ends with that bracket.
    StringTemplate<char> withoutKeptMode(unsigned end, const StringTemplate<char>& text) const;
    // Whether the import is what the end's kept stub resolves to: its file with the variant it names.
    bool isKeptImport(unsigned end, const MapComponents::Import& item) const;
    // Whether the console's text names the file of the end's kept stub.
    bool namesKeptFile(unsigned end, const StringTemplate<char>& text) const;
    // The kept stub of the end becomes the tile, as loading the map beside its file makes it: the
    // connections of the end, waiting or linked to its plain connector, attach at the slots they name.
    void resolveKeptStub(unsigned end, CGS::Tile* tile);
    // The saved form with paths relative to the folder, or without a folder the export form.
    void writeForm(XML::Node* node, const std::filesystem::path* folder);
};

// The console variable of one end's stub: the stub's source path, the kept stub's text, or "<none>", each
// in the form the console reads back as the same text.
class Node::StubLink : public CLI::Variable
{
public:
    StubLink(const StringTemplate<char>& name, Node* node, unsigned end);

    StringTemplate<char> toString() const override;
    bool set(const StringTemplate<char>& value) override;
    using CLI::Variable::set;

    Node* node;
    unsigned end;
};

// A static instance that owns the geometry it places, so the geometry lives as long as anything
// (the scenery among them) holds the instance.
struct TBentGeometry
{
    CGS::Geometry<CGS::StdDef> geometry;
};
class BentInstance : public TBentGeometry, public SceneryResource::Instance
{
public:
    // The tile bent into the geometry.
    const CGS::Tile* bentFrom = nullptr;
};

class Connection : public CGS::TrackSegment, public IndexedEntity
{
public:
    static constexpr unsigned outlineSamples = 10;

    Connection(MapFile& map, Track* track, bool registered);
    // The bent instance leaves the scenery; the segment unlinks itself from both connectors.
    ~Connection() override;

    // A connector let the connection go: it erases itself.
    void onDisconnectFrom(CGS::TrackConnector* connector) override;
    // The curve follows the end points; with rebuild, the tile is bent again.
    void onChanged(bool rebuild) override;

    void parse(const XML::Node* node) override;
    void writeTo(XML::Node* node) override;
    void writeTo(XML::Node* node, const std::filesystem::path& folder);
    // The export form.
    void exportTo(XML::Node* node, const StringTemplate<char>& exportFolder);
    bool erase() override;
    void createTree() override;
    // The ray against the band's nine quads.
    bool hitTest(const float (&origin)[3], const float (&direction)[3], float& best) override;
    bool canDrop(Droppable* droppable) override;
    void drop(Droppable* droppable) override;
    // A connection follows its nodes; it is never dragged itself.
    bool canMove(int) override { return false; }

    // An end as the file names it: the node and the slot record; no node for an end that is neither
    // linked nor waiting.
    struct TEnd
    {
        Node* node = nullptr;
        CGS::TTrackSlot slot;
    };

    // Reads "from" or "to" and attaches the end it names.
    void parseEnd(const XML::Node& element, const char* childName);
    // Links the end ("from" 0, "to" 1) at the slot of the node, or lets it wait where the node cannot
    // take it yet: at a slot past the plain connector of a kept stub, and, with a line, at a slot the
    // node's stub does not have. False, with nothing changed, for a slot that is taken (also by an end
    // that waits) and for a slot past the plain connector of an end without any stub.
    bool attachEnd(unsigned end, Node& node, const CGS::TTrackSlot& slot);
    // Lets go of both connectors without being told, and of the ends that wait.
    void detach();
    // Attaches both ends as the records name them, then follows the curve; an end that cannot attach
    // waits as it is named.
    void attach(const TEnd (&ends)[2]);
    // The node at the end, or null while the end is not linked.
    Node* endNode(unsigned end) const;
    bool linked() const { return connector[0] && connector[1]; }
    // A connection with an end that waits is a connection without that end: it has no curve, band,
    // bent tile or export form, and cannot be picked.
    bool waits() const { return waiting[0].node || waiting[1].node; }
    // The end ("from" 0, "to" 1) as the file names it, linked or waiting.
    TEnd end(unsigned which) const;
    void renderSchematics();

    // The tile bent along the curve, with the geometry it owns; null without a tile or after a refused
    // bend.
    std::shared_ptr<BentInstance> bent;
    // Set while the bend of the tile could not get memory: each render tries it again, and only the
    // first failure is told.
    bool bendWaits = false;
    // Left and right edge of the band at t = i / 9.
    float outline[outlineSamples][2][3] = {};
    // 0 none, 1 forward, 2 backward.
    int startPosition = 0;
    // The "tile" attribute as read when its tile could not be found; saved as it was read while the
    // connection gets no other tile.
    std::optional<StringTemplate<char>> keptTile;
    // Per end ("from", "to"): an end whose record names a slot past the plain connector of a node end
    // whose stub is kept, or a slot that the node's stub does not have. It stays unlinked (the other end
    // links as usual, which keeps its connector taken) and its record is saved as it was read.
    TEnd waiting[2];

    // The tile bent along the curve again, with its line when it cannot be (lack of memory among the
    // reasons); the connection is then drawn without it. Raises no lack of memory: what moved the ends
    // is made.
    void rebend();

private:
    void writeCommon(XML::Node* node, const std::filesystem::path* folder);
};

} // namespace XTrack
} // namespace App
