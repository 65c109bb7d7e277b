// Road tracks in map files: the saved form of tracks, nodes and connections (read and written), and
// the export form, which writes every connection's bent tile as a geometry file of its own.
#include "app/resource_classes/map/xtrack.h"

#include "app/resource_classes/map/map_class.h"
#include "general/exception.h"
#include "geometry/graph_mesh/graph_mesh.h"
#include "string/quoted_bytes.h"

#include <algorithm>
#include <memory>
#include <string_view>

namespace App::XTrack {

namespace {

using Text = StringTemplate<char>;

// Indexed by the import mode, so the order must follow the mode numbers; entry 1 is the default
// that splitStub falls back to.
const char* const modeNames[] = {"Plain", "Split", "Ramp"};

Text modeName(unsigned mode)
{
    // The bound check keeps a mode of 3 or more from reading past the array.
    return mode < 3 ? modeNames[mode] : "Unknown";
}

const char* boolText(bool value)
{
    return value ? "true" : "false";
}

// Backslashes become slashes first, because std::filesystem treats them as separators only on
// Windows; "a\b.x" then gives "b.x" on every platform.
Text fileNameOf(const Text& path)
{
    std::string value(path.c_str(), path.length());
    std::replace(value.begin(), value.end(), '\\', '/');
    return Text(std::filesystem::path(value).filename().string().c_str());
}

// The required "id": decimal or hexadecimal after "0x", below the registry's no-index mark.
unsigned readId(const XML::Node& element)
{
    StringTemplate<char> text;
    unsigned id = 0;
    if (!XML::query(&element, "id", text) || !parseUnsigned(text, id) || id == IndexRegistry::noIndex)
        throw Except::IO::DriveAccess::FileDataFault("id not specified in " + element.name);
    return id;
}

// "inbound" or "outbound": the path and the mode in brackets; no bracket or an unknown mode is Split.
void splitStub(const Text& value, Text& path, unsigned& mode)
{
    // The defaults are set before any check, so each early return leaves the whole text as the
    // path and mode 1.
    path = value;
    mode = 1;
    const std::string_view text = value;
    // The last bracket is taken, so a path that contains brackets of its own keeps them.
    const std::size_t open = text.rfind('[');
    if (text.empty() || text.back() != ']' || open == std::string_view::npos)
        return;
    int decoded = 0;
    // In "stub.x[Split]" the length is 13 and the bracket stands at 6, so 13 - 6 - 2 = 5
    // characters from position 7 are decoded. The closing bracket was checked above, so the length
    // cannot fall below zero.
    if (!Graph::decode(Text(unsigned(text.size() - open - 2), text.data() + open + 1), decoded) ||
        decoded < 0 || decoded > 2)
        return;
    // Mode and path change together and only now, so a bracket with an unknown word remains part
    // of the path.
    mode = unsigned(decoded);
    path = Text(unsigned(open), text.data());
}

} // namespace

// Accepts digits only, without sign or blanks, and leaves the value untouched when it returns
// false, so callers can preset it.
bool parseUnsigned(const StringTemplate<char>& text, unsigned& value)
{
    const std::string_view digits = text;
    // A bare "0x" is too short to count as hexadecimal; it is read as decimal and refused at the
    // "x".
    const bool hex = digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X');
    const std::string_view body = hex ? digits.substr(2) : digits;
    if (body.empty())
        return false;
    unsigned long long number = 0;
    for (const char c : body) {
        unsigned digit = 0;
        if (c >= '0' && c <= '9')
            digit = unsigned(c - '0');
        else if (hex && c >= 'a' && c <= 'f')
            digit = unsigned(c - 'a' + 10);
        else if (hex && c >= 'A' && c <= 'F')
            digit = unsigned(c - 'A' + 10);
        else
            return false;
        // "0x1F" goes 1, then 1 * 16 + 15 = 31. The limit is tested after each digit, so the
        // 64-bit number cannot overflow however long the text is; "4294967296" fails at its last
        // digit.
        number = number * (hex ? 16 : 10) + digit;
        if (number > 0xFFFFFFFFull)
            return false;
    }
    value = unsigned(number);
    return true;
}

// Written as a signed number because parseEnd reads the slot as an int: index 0xFFFFFFFF is saved
// as "-1" and comes back with the same bits.
StringTemplate<char> slotText(unsigned index)
{
    return StringTemplate<char>(static_cast<int>(index));
}

// ---- reading -----------------------------------------------------------------------------------------

void Track::parse(const XML::Node* node)
{
    SceneryResource::Entity::parse(node);
    // The old nodes and connections go first, so parsing again replaces the track instead of
    // adding to it.
    deleteAll();
    // Nodes take a pass of their own before any connection, since a connection looks up its ends
    // by node id. The order of the two lists in the file therefore does not matter.
    for (const XML::Node& list : node->children) {
        if (!list.name.equals("nodes"))
            continue;
        for (const XML::Node& child : list.children)
            if (child.name.equals("node"))
                nodes.append(std::make_unique<Node>(map, this, false))->parse(&child);
    }
    for (const XML::Node& list : node->children) {
        if (!list.name.equals("connections"))
            continue;
        for (const XML::Node& child : list.children)
            if (child.name.equals("connection"))
                connections.append(std::make_unique<Connection>(map, this, false))->parse(&child);
    }
}

void IndexedEntity::parse(const XML::Node* node)
{
    // Reads the id before touching the track, so an element without a valid one throws and
    // registers nothing.
    const unsigned read = readId(*node);
    if (track)
        track->add(read, this);
    // Set only after the track has taken the new id; should that throw, the entity still has its
    // former one.
    id = read;
    BoxEntity::parse(node);
}

void Node::parse(const XML::Node* node)
{
    // Must come first: the name below is built from the id read here, so id 7 gives "node7", the
    // form the console's connect command expects.
    IndexedEntity::parse(node);
    function = 0;
    MapComponents::queryInteger(node, "function", function);
    name = "node" + Text(id);
    const std::filesystem::path folder = map.fileFolder();
    for (unsigned end : {inbound, outbound}) {
        Text value;
        // Cleared for each end, so a stub kept from an earlier parse cannot be written back once
        // the element no longer names it.
        keptStub[end].reset();
        if (XML::query(node, end == inbound ? "inbound" : "outbound", value)) {
            Text path;
            unsigned mode = 1;
            splitStub(value, path, mode);
            CGS::Tile* tile = lookupTile(map, &folder, path, mode, false);
            // Also assigned when the lookup failed, so the end then has no stub and the text is
            // kept beside it.
            assignStub(end, tile);
            // The kept record splits the text after the path: "stub.x[Split]" becomes "stub.x",
            // "[Split]" and mode 1. Saving joins the first two again, so a missing file does not
            // cost the map its reference.
            if (!tile)
                keptStub[end] = TKeptStub{
                    path, Text(value.length() - path.length(), value.c_str() + path.length()), mode};
        } else
            assignStub(end, nullptr);
    }
    // Comes after both ends have their stubs, so the node is updated once and with its final
    // shape.
    onTransformed(true);
}

// Reads one end and attaches it to its node, or throws; the nodes of the track must already be
// parsed. Any missing attribute is an error, as none has a default here.
void Connection::parseEnd(const XML::Node& element, const char* childName)
{
    const XML::Node* child = nullptr;
    for (const XML::Node& candidate : element.children)
        if (candidate.name.equals(childName)) {
            // The first child of that name counts; later ones are ignored.
            child = &candidate;
            break;
        }
    if (!child)
        throw Except::IO::DriveAccess::FileDataFault("'" + Text(childName) + "' not specified in " +
                                                     element.name);
    Text idText;
    int slotIndex = 0;
    CGS::TTrackSlot slot;
    if (!XML::query(child, "id", idText) || !MapComponents::queryInteger(child, "slot", slotIndex) ||
        !XML::query(child, "flipped", slot.flipped) || !XML::query(child, "outbound", slot.second))
        throw Except::IO::DriveAccess::FileDataFault("id, slot, flipped, or outbound not specified in " +
                                                     element.name + "/" + childName);
    // Ids are unsigned 32-bit; the unset mark names no node. A text that is no id is quoted as the reader
    // quotes names.
    unsigned nodeId = IndexRegistry::noIndex;
    // An id that parses but has no node, and one equal to the unset mark, both end in the same
    // error as an unreadable text.
    const bool parsed = parseUnsigned(idText, nodeId);
    Node* node = parsed && nodeId != IndexRegistry::noIndex && track ? track->findNode(nodeId) : nullptr;
    if (!node)
        throw Except::IO::StructureCompositionFault("id '" + (parsed ? Text(nodeId) : escapedBytes(idText)) +
                                                    "' is invalid or does not point to a track node");
    const unsigned end = std::string_view(childName) == "to" ? 1 : 0;
    // The first end may still be waiting or may already be joined, so its node is looked for in
    // both places. This works only if "from" was parsed before "to".
    const bool sameNode = end == 1 && node == (waiting[0].node ? waiting[0].node : endNode(0));
    // Refused before anything is linked: a taken slot (linking would let its connection go), both ends
    // on one node, or a slot other than the plain connector of an end without a stub. A negative slot
    // keeps its bits: past every connector a stub has, it is kept as a slot the stub lacks.
    slot.index = unsigned(slotIndex);
    if (sameNode || !attachEnd(end, *node, slot))
        throw Except::IO::StructureCompositionFault("Node '" + Text(nodeId) + "' refused connection");
}

void Connection::parse(const XML::Node* node)
{
    IndexedEntity::parse(node);
    name = "connection" + Text(id);
    // "from" has to precede "to", because the check for both ends on one node is made while
    // reading "to".
    parseEnd(*node, "from");
    parseEnd(*node, "to");
    Text tilePath;
    // The repeat flag belongs to the tile and is read only when one is named, just as it is
    // written only together with one.
    if (XML::query(node, "tile", tilePath)) {
        const std::filesystem::path folder = map.fileFolder();
        tile = lookupTile(map, &folder, tilePath, 0, true);
        // The path that could not be resolved is kept for saving, and the connection goes on
        // without a tile.
        if (!tile)
            keptTile = tilePath;
        XML::query(node, "repetitive", repetitive);
    }
    Text start;
    XML::query(node, "start_position", start);
    // Any other text, or none, means no start mark.
    startPosition = start.equals("forward") ? 1 : start.equals("backward") ? 2 : 0;
    // A connection that waits for an end has no geometry yet; its tile and start position are
    // already stored by now.
    if (!linked())
        return;
    // The control points come from the joined ends and must be in place before the change is
    // announced.
    updateControlPoints(sectorSize, controlFactor, controlFactor);
    onChanged(true);
}

// ---- writing -----------------------------------------------------------------------------------------

void IndexedEntity::writeTo(XML::Node* node)
{
    node->set("id", Text(id));
    BoxEntity::writeTo(node);
}

// Without a folder given, paths are written relative to the map's own one; the other overload
// serves saving elsewhere.
void Track::writeTo(XML::Node* node)
{
    writeTo(node, map.fileFolder());
}

void Track::writeTo(XML::Node* node, const std::filesystem::path& folder)
{
    writeForm(node, &folder);
}

// The folder pointer selects the form: set, the track is saved with paths relative to it; null, it
// is exported, with the connections named "segments" and written by exportTo. Empty lists are left
// out.
void Track::writeForm(XML::Node* node, const std::filesystem::path* folder)
{
    if (nodes.count()) {
        XML::Node* list = node->append("nodes");
        for (Node* item : nodes)
            item->writeForm(list->append("node"), folder);
    }
    if (connections.count()) {
        XML::Node* list = node->append(folder ? "connections" : "segments");
        for (Connection* item : connections) {
            XML::Node* element = list->append(folder ? "connection" : "segment");
            if (folder)
                item->writeTo(element, *folder);
            else
                item->exportTo(element, Text());
        }
    }
    SceneryResource::Entity::writeTo(node);
}

void Node::writeTo(XML::Node* node)
{
    writeTo(node, map.fileFolder());
}

void Node::writeTo(XML::Node* node, const std::filesystem::path& folder)
{
    writeForm(node, &folder);
}

void Node::writeForm(XML::Node* node, const std::filesystem::path* folder)
{
    IndexedEntity::writeTo(node);
    node->set("width", "1");
    node->set("height", "1");
    // Zero is left out, which parse restores as its default.
    if (function)
        node->set("function", Text(function));
    for (unsigned end : {inbound, outbound}) {
        const char* attribute = end == inbound ? "inbound" : "outbound";
        // A live stub takes precedence over a kept text. Without an import record the saved mode
        // is 0, "Plain". A kept stub is written back when saving, but an export can only report
        // it, as there is no file to refer to.
        if (const CGS::Tile* stub = connector[end].stub) {
            const MapComponents::Import* item = importOf(map, stub);
            // Saved: the path with the variant; exported: the file the export wrote for the import.
            const Text value =
                folder ? relativeText(stub->source, *folder) + "[" + modeName(item ? item->mode : 0) + "]"
                       : fileNameOf(item ? item->exportPath : Text());
            node->set(attribute, value);
        } else if (const std::optional<TKeptStub>& kept = keptStub[end]; kept && folder)
            node->set(attribute, map.keptPath(kept->path, *folder) + kept->mode);
        else if (kept)
            consolePrint("Not exported: " + Text(attribute) + " stub '" +
                         escapedBytes(kept->path + kept->mode) + "' of node '" + name + "' (unresolved)");
    }
}

void Connection::writeTo(XML::Node* node)
{
    const std::filesystem::path folder = map.fileFolder();
    writeCommon(node, &folder);
}

void Connection::writeTo(XML::Node* node, const std::filesystem::path& folder)
{
    writeCommon(node, &folder);
}

namespace {

const char* startText(int start)
{
    // Callers check for position 1 or 2 first, so anything but 1 can be taken as backward.
    return start == 1 ? "forward" : "backward";
}

// "from" or "to": the end's node and slot.
void writeEnd(XML::Node* node, const char* name, const Connection& connection, unsigned end)
{
    // The record describes the end whether it is joined or still waiting, so both kinds are saved
    // in the same way.
    const Connection::TEnd record = connection.end(end);
    XML::Node* element = node->append(name);
    element->set("id", Text(record.node ? record.node->id : IndexRegistry::noIndex));
    element->set("slot", slotText(record.slot.index));
    element->set("flipped", boolText(record.slot.flipped));
    element->set("outbound", boolText(record.slot.second));
}

} // namespace

void Connection::writeCommon(XML::Node* node, const std::filesystem::path* folder)
{
    IndexedEntity::writeTo(node);
    // Saved, a connection that waits for a stub keeps its records; exported, it has none.
    if (!linked() && !(folder && waits()))
        return;
    // Tile and start position are saved here only. The export writes its own in exportTo, where
    // the tile attribute names the bent geometry rather than the source.
    if (folder) {
        if (startPosition == 1 || startPosition == 2)
            node->set("start_position", startText(startPosition));
        if (tile || keptTile) {
            // The live tile wins over a kept path; both are made relative to the folder being
            // written to.
            node->set("tile", tile ? relativeText(tile->source, *folder) : map.keptPath(*keptTile, *folder));
            node->set("repetitive", boolText(repetitive));
        }
    }
    writeEnd(node, "from", *this, 0);
    writeEnd(node, "to", *this, 1);
}

// ---- export ------------------------------------------------------------------------------------------

void Track::exportTo(XML::Node* node, const StringTemplate<char>&)
{
    // The null folder selects the export form, and the text argument is not used.
    writeForm(node, nullptr);
}

void Node::exportTo(XML::Node* node, const StringTemplate<char>&)
{
    writeForm(node, nullptr);
}

void Connection::exportTo(XML::Node* node, const StringTemplate<char>&)
{
    // Writes the id and, when linked, both ends. For a connection that waits, only the id and the
    // base attributes reach the element, and the messages below say why.
    writeCommon(node, nullptr);
    if (waits()) {
        // An end waits for a kept stub, or names a slot that its node's stub does not have.
        bool unresolved = false;
        // The slot's second flag tells which of the node's stubs the end needs, so only a kept
        // stub on that side counts as unresolved.
        for (const TEnd& record : waiting)
            unresolved = unresolved || (record.node && record.node->keptStub[record.slot.second ? 1 : 0]);
        consolePrint("Not exported: the ends of connection '" + name + "' (" +
                     (unresolved ? "a stub they need is unresolved" : "a stub has no slot they name") + ")");
    }
    if (keptTile)
        consolePrint("Not exported: tile '" + escapedBytes(*keptTile) + "' of connection '" + name +
                     "' (unresolved)");
    // An unlinked connection has no bent geometry to write, so the element stays as it is.
    if (!linked())
        return;
    if (tile && bent) {
        // The file name joins track, connection and suffix, so equal connection names in different
        // tracks do not collide: track "road" and id 3 give "road_connection3_bent".
        const std::filesystem::path target =
            map.claimExportFile(track ? track->name + "_" + name + "_bent" : name + "_bent",
                                track ? track->name + "/" + name : name);
        consolePrintAndUpdate("Writing bent tile geometry to '" + Text(target.string().c_str()) + "'");
        // The tile attributes are set only after the file was written, so a failed write leaves no
        // reference to it; the connection itself is still exported.
        if (map.writeExportGeometry(bent->geometry, target)) {
            node->set("tile", Text(target.filename().string().c_str()));
            // Elements 12 to 14 of the column-major matrix are its translation, which places the
            // bent tile in the map.
            const double* root = bent->geometry.rootSystem.matrix;
            node->set("tile_center", Text(root[12]) + "," + Text(root[13]) + "," + Text(root[14]));
        } else
            consolePrintAndUpdate(" ... failed.");
    }
    if (startPosition == 1 || startPosition == 2)
        node->set("start_position", startText(startPosition));
}

} // namespace App::XTrack
