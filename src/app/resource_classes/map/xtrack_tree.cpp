// Road tracks in the console: the folders of tracks, nodes and connections, the stub variables, the
// "connect" command; and the pick of connections by their band.
#include "app/resource_classes/map/xtrack.h"

#include "app/resource_classes/map/map_class.h"
#include "math/object.h"
#include "math/vector.h"

#include <string_view>

namespace App::XTrack {

namespace {

using Text = StringTemplate<char>;

constexpr unsigned protectedText = CLI::Protection::noUnset | CLI::Protection::noAssign;

// The names of the end variables, made once.
const Text& fromName()
{
    static const Text name("from");
    return name;
}
const Text& toName()
{
    static const Text name("to");
    return name;
}

float dot(const float (&a)[3], const float (&b)[3])
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// The number of "node" + number; false for anything else.
bool nodeNumber(const Text& argument, unsigned& number)
{
    return argument.length() >= 4 && std::string_view(argument).substr(0, 4) == "node" &&
           parseUnsigned(argument.subString(4), number);
}

} // namespace

void Track::createTree()
{
    SceneryResource::Entity::createTree();
    CLI::Interpretor& cli = CLI::interpretor();
    CLI::Folder* here = cli.focus;
    CLI::Folder* list = cli.createFolder("nodes");
    for (Node* node : nodes) {
        cli.focus = list;
        node->folder = list ? cli.createFolder(node->name) : nullptr;
        if (node->folder)
            node->createTree();
    }
    cli.focus = here;
    list = cli.createFolder("connections");
    for (Connection* connection : connections) {
        cli.focus = list;
        connection->folder = list ? cli.createFolder(connection->name) : nullptr;
        if (connection->folder)
            connection->createTree();
    }
    cli.focus = here;
    cli.defineCommand("connect node1 node2", [this](const Text& first, const Text& second,
                                                    const Text& third) { connect(first, second, third); });
    // Also after a rename: the menu entry follows the name, once the tree is whole.
    MapComponents::renameMenuEntry(menuEntry(), name);
}

void Track::childFolders(std::vector<CLI::Folder**>& folders)
{
    for (Node* node : nodes)
        folders.push_back(&node->folder);
    for (Connection* connection : connections)
        folders.push_back(&connection->folder);
}

void Node::createTree()
{
    CLI::Interpretor& cli = CLI::interpretor();
    // A variable the folder refuses stays ours until then.
    const auto define = [&cli](std::unique_ptr<CLI::Variable> variable) {
        cli.defineVariable(cli.focus, variable.get());
        variable.release();
    };
    for (unsigned end : {inbound, outbound})
        define(std::make_unique<StubLink>(end == inbound ? "inbound_stub" : "outbound_stub", this, end));
    // Nodes are placed by typing too: a set moves the node and bends its connections again.
    define(std::make_unique<VecRef>("position", this, PositionHandle));
    define(std::make_unique<VecRef>("direction", this, XHandle));
    define(std::make_unique<VecRef>("y_control", this, YHandle));
}

void Connection::createTree()
{
    CLI::Interpretor& cli = CLI::interpretor();
    for (unsigned which = 0; which < 2; ++which) {
        const TEnd record = end(which);
        if (!record.node)
            continue;
        const CGS::TTrackSlot& slot = record.slot;
        // A negative slot (kept as read) stands in parentheses, apart from the sign of a flipped end.
        const Text index =
            static_cast<int>(slot.index) < 0 ? "(" + slotText(slot.index) + ")" : slotText(slot.index);
        const Text text = "Node" + Text(record.node->id) + (slot.second ? ".out" : ".in") + "[" +
                          (slot.flipped ? "-" : "") + index + "]";
        cli.setString(which == 0 ? fromName() : toName(), text, protectedText, true);
    }
}

Connection* Track::addConnection(const CGS::TTrackSlot& fromSlot, Node& from, const CGS::TTrackSlot& toSlot,
                                 Node& to, CGS::Tile* tile)
{
    Connection* connection = connections.append(std::make_unique<Connection>(map, this, true));
    try {
        connection->repetitive = true;
        connection->tile = tile;
        linkSegment(fromSlot, from, *connection, toSlot, to);
        if (folder) {
            CLI::Interpretor& cli = CLI::interpretor();
            const CLI::FocusScope scope(cli, folder);
            connection->folder = cli.createFolder("connections/" + connection->name);
            if (connection->folder)
                connection->createTree();
        }
    } catch (...) {
        // Its removal lets both nodes go, takes its bend out of the scenery and its folder away.
        connections.erase(connection);
        throw;
    }
    map.clearSelection();
    map.renderNow();
    return connection;
}

void Track::connect(const Text& first, const Text& second, const Text& third)
{
    unsigned a = 0, b = 0;
    if (!nodeNumber(first, a) || !nodeNumber(second, b)) {
        consolePrint("Invalid parameters. Both parameters must be valid node names");
        return;
    }
    if (a == b) {
        consolePrint("Nodes are identical");
        return;
    }
    Node* from = findNode(a);
    if (!from) {
        consolePrint("Invalid node index: " + Text(a));
        return;
    }
    Node* to = findNode(b);
    if (!to) {
        consolePrint("Invalid node index: " + Text(b));
        return;
    }
    CGS::TTrackSlot fromSlot, toSlot;
    if (!from->findFreeSlot(*to, fromSlot) || !to->findFreeSlot(*from, toSlot)) {
        consolePrint("Unable to plot free path between nodes " + Text(a) + " and " + Text(b));
        return;
    }
    // The tile first: its import prints with an update, which may draw the map, and no draw may meet
    // a connection whose ends are not joined yet. A connection refused takes back the import it made.
    MapFile::CommandImport madeImport(map);
    CGS::Tile* tile = third.length() ? lookupTile(map, nullptr, third, 0, true) : nullptr;
    addConnection(fromSlot, *from, toSlot, *to, tile);
    madeImport.keep();
}

// ---- picking -----------------------------------------------------------------------------------------

bool Connection::hitTest(const float (&origin)[3], const float (&direction)[3], float& best)
{
    if (!linked())
        return false;
    for (unsigned i = 0; i + 1 < outlineSamples; ++i) {
        const float(&a)[3] = outline[i][0];
        const float(&b)[3] = outline[i][1];
        const float(&c)[3] = outline[i + 1][0];
        const float(&d)[3] = outline[i + 1][1];
        // The first triangle (a, b, c): the plane, then the barycentric test.
        float e1[3], e2[3], p[3], q[3], s[3];
        for (unsigned k = 0; k < 3; ++k) {
            e1[k] = b[k] - a[k];
            e2[k] = c[k] - a[k];
            s[k] = origin[k] - a[k];
        }
        Vec::cross(direction, e2, p);
        const float determinant = dot(e1, p);
        if (determinant != 0) {
            const float u = dot(s, p) / determinant;
            Vec::cross(s, e1, q);
            const float v = dot(direction, q) / determinant;
            const float t = dot(e2, q) / determinant;
            if (u >= -1e-6f && v >= -1e-6f && u + v < 1 + 1e-6f && t >= 0 && t <= best) {
                best = t;
                return true;
            }
        }
        // The second triangle (b, d, c).
        if (ObjectMath::detectTriangleIntersection(b, d, c, direction, origin, best))
            return true;
    }
    return false;
}

} // namespace App::XTrack
