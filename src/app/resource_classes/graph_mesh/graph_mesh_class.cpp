// The graph-mesh class and document: naming and loading ".gra" files, saving, dropped files, the
// window with its menus, the modes, and the keyboard and mouse editing of the 2D view.
#include "app/resource_classes/graph_mesh/graph_mesh_class.h"

#include "app/click_clock.h"
#include "engine/interface/application.h"
#include "engine/interface/console.h"
#include "general/assertion.h"
#include "general/exception.h"

#include <cmath>
#include <filesystem>
#include <memory>
#include <new>
#include <system_error>

namespace App {

using namespace GraphMeshEditing;

namespace {

// Mouse buttons share the numbering of the keys, so a click arrives in onKeyDown and stands in
// inputMap.pressed just as a key does.
constexpr unsigned upKey = 38, downKey = 40, deleteKey = 46, altKey = 18;
constexpr unsigned leftButton = 288, middleButton = 289, rightButton = 290;

// A menu path with the step it sets, in graph units: 10% is 0.1, and 0 turns the grid off.
struct TGridEntry
{
    const char* path;
    float step;
};

constexpr TGridEntry gridEntries[] = {
    {"View/Grid/10%", 0.1f},      {"View/Grid/5%", 0.05f},        {"View/Grid/2.5%", 0.025f},
    {"View/Grid/1.25%", 0.0125f}, {"View/Grid/0.625%", 0.00625f}, {"View/Grid/0.3125%", 0.003125f},
    {"View/Grid/None", 0.0f},
};

// The Mode menu's radio entries of modes 0 to 3, in menu order, with their modes.
struct TModeEntry
{
    const char* path;
    unsigned mode;
};

constexpr TModeEntry modeEntries[] = {
    {"Mode/Graph", GraphMeshFile::GraphMode},
    {"Mode/Profile", GraphMeshFile::ProfileMode},
    {"Mode/Graph(physical)", GraphMeshFile::PhysicalGraphMode},
    {"Mode/Profile(physical)", GraphMeshFile::PhysicalProfileMode},
};

// The position in this list is the variant's number for tickModes, so it has to agree with what
// Graph::decode reads from the entry's caption.
constexpr const char* previewEntries[] = {"Mode/Preview/Plain", "Mode/Preview/Split", "Mode/Preview/Ramp"};

// The tick follows a choice that is made: without the memory to show it, the menu shows it at its next
// update.
void setTick(Engine::MenuEntry* entry, bool checked) noexcept
{
    // Accepting null lets callers pass on the result of findMenuEntry unchecked.
    if (!entry)
        return;
    entry->checked = checked;
    // The state is set before the update, so it holds even if the update fails. Just lack of
    // memory is caught: as the function is noexcept, any other exception would end the program.
    try {
        entry->update();
    } catch (const std::bad_alloc&) {
    }
}

// The first "exportN.gra" of the current folder that names no entry and no other document's file.
StringTemplate<char> freeExportName()
{
    std::error_code error;
    // If the current folder cannot be found out, the bare name is used and stays relative.
    const std::filesystem::path folder = std::filesystem::current_path(error);
    for (unsigned n = 0;; ++n) {
        const std::string name = "export" + std::to_string(n) + ".gra";
        const std::filesystem::path path = error ? std::filesystem::path(name) : folder / name;
        std::error_code statusError;
        // symlink_status looks at a link itself, so a link whose target is gone still counts as a
        // taken name.
        if (std::filesystem::exists(std::filesystem::symlink_status(path, statusError)))
            continue;
        const StringTemplate<char> text(path.string().c_str());
        Resource* holder = nullptr;
        // A document may hold a path that is not on disk, so the open documents are asked too.
        // With export0.gra on disk and export1.gra held by a document, the result is export2.gra.
        if (!resourceByFile.query(text, holder))
            return text;
    }
}

} // namespace

// Being static, the time and flag of the last left press are shared by all graph-mesh documents.
// leftPressed tells whether lastLeftPress holds a press at all.
std::chrono::steady_clock::time_point GraphMeshFile::lastLeftPress;
bool GraphMeshFile::leftPressed = false;

// ---- the class ----------------------------------------------------------------------------------

GraphMeshClass::GraphMeshClass() : ResourceClass("Graph Mesh", "gra", true) {}

GraphMeshClass& graphMeshClass()
{
    // Built at the first call, so it does not depend on the order in which other files set up
    // their statics.
    static GraphMeshClass instance;
    return instance;
}

// A path ending in ".gra" gives a document read from that file, an empty path a new one, and
// anything else null with error set. The comparison is case-sensitive, so ".GRA" is refused. The
// caller owns the returned document.
Resource* GraphMeshClass::create(const StringTemplate<char>& path)
{
    StringTemplate<char> base = baseNameOf(path);
    if (!base.length())
        base = "new_mesh";
    const StringTemplate<char> name = uniqueResourceName(base);
    const unsigned length = path.length();
    // The length test comes first, since the pointer to the last four characters would otherwise
    // lie before the string.
    if (length >= 4 && StringTemplate<char>(4, path.c_str() + length - 4) == ".gra") {
        // The unique_ptr deletes the half-made document both when load returns false and when it
        // throws for lack of memory; release hands it over once it is loaded.
        auto document = std::make_unique<GraphMeshFile>(name, this);
        // The shell registers the path once the document exists.
        StringTemplate<char> reason;
        if (!document->load(path, false, &reason)) {
            // The reader's text names what it refused; the class line follows it.
            if (reason.length())
                consolePrint(reason);
            error = "Unable to load '" + path + "'";
            return nullptr;
        }
        return document.release();
    }
    if (length == 0)
        return new GraphMeshFile(name, this);
    error = "Extension not supported";
    return nullptr;
}

// ---- the document -------------------------------------------------------------------------------

GraphMeshFile::GraphMeshFile(const StringTemplate<char>& name, ResourceClass* resourceClass)
    : Resource(name, resourceClass)
{
    previewCamera.offset[2] = -5;
    // The rotation is brought up to date after each change of the camera's offset or angles, here
    // and in the mouse handlers.
    previewCamera.updateRotation();
    // A new document starts with a flat profile from (-1, 0) to (1, 0) and empty graphs. After
    // clearMesh there is no profile at all, and updatePreview then puts in its own default of four
    // nodes.
    for (float x : {-1.0f, 1.0f}) {
        Profile::Node node;
        node.position = {x, 0};
        mesh.profile.append(node);
    }
    // A copy, so the two profiles can be edited apart from each other.
    mesh.physical_profile = mesh.profile;
    // The preview goes on without a texture the driver has no memory for, as an open document does.
    scenery.textureTable.leavesOutWithoutMemory = true;
    acceptsDrops = true;
    inputMap.bindCtrlKey(83, Engine::TKeyPointer::of(this, &GraphMeshFile::save));
}

// The scenery is emptied here, while the window and its context can still be used, and not left to
// the destruction of the members.
GraphMeshFile::~GraphMeshFile()
{
    releaseScenery();
}

// Tries this window's context, then the console window's, and clears without either if neither can
// be had, so the scenery is emptied in each case.
void GraphMeshFile::releaseScenery()
{
    const auto clear = [this] { scenery.clear(false); };
    if (created && callInContext(clear))
        return;
    Engine::ConsoleWindow& console = Engine::console();
    if (console.created && console.callInContext(clear))
        return;
    scenery.clear(false);
}

// Reads into a separate mesh and takes it over once everything has succeeded, so a failure leaves
// the old mesh as it was. It returns false if another document holds the path, with reason
// untouched, or if reading fails, with reason filled in. Lack of memory is thrown on.
bool GraphMeshFile::load(const StringTemplate<char>& path, bool registerPath, StringTemplate<char>* reason)
{
    Resource* holder = nullptr;
    // The document's own path is let through, so its file can be loaded again although it is
    // registered.
    if (registerPath && path != fileName && resourceByFile.query(path, holder))
        return false;
    GraphMesh read;
    StringTemplate<char> report;
    try {
        read.readXML(path, false, &report);
        // Comes after the reading, so a file that is refused does not become the document's file.
        if (registerPath)
            setFileName(path);
    } catch (const std::bad_alloc&) {
        // No fault of the file: the caller decides what lack of memory costs.
        throw;
    } catch (const std::exception& fault) {
        if (reason)
            *reason = fault.what();
        return false;
    }
    mesh = std::move(read);
    // The picks are indices into the old nodes and must go now that the mesh is replaced; clearing
    // after the move also removes selection marks from the new mesh.
    forgetPicks();
    needsRedraw = true;
    // The mesh is read: the reader's lines are left out without the memory for them.
    try {
        consolePrintLines(report);
    } catch (const std::bad_alloc&) {
    }
    return true;
}

void GraphMeshFile::save()
{
    // Any fault, memory that runs out included, fails the save before the file is written, the old one
    // whole; after it, only an unnamed document's taking of the new file can fail, and the line says so.
    StringTemplate<char> path;
    bool written = false;
    try {
        const bool unnamed = !fileName.length();
        path = unnamed ? freeExportName() : fileName;
        const int folderError = mesh.writeXML(path);
        // From here on the file is complete; the handler below uses the flag to tell a failed save
        // from trouble after it.
        written = true;
        consolePrintUnsyncedFolder(path, folderError);
        if (unnamed) {
            setFileName(path);
            needsRedraw = true;
        }
    } catch (const std::exception& fault) {
        // The file is written and the document already has its path, so what failed was no more
        // than a message or similar, and the save counts as done.
        if (written && fileName == path)
            return;
        // Before its path is made, the save of an unnamed document names the document.
        const StringTemplate<char>& target = path.length() ? path : fileName;
        if (!written)
            consolePrint("Error: Unable to save graph mesh " +
                         (target.length() ? "to '" + target + "'" : "'" + name + "'") + " (" + fault.what() +
                         ")");
        else
            consolePrint("Saved '" + path +
                         "', but the graph mesh could not take it as its file: " + fault.what());
        consolePrintReason(fault);
    }
}

void GraphMeshFile::onFileDrop(const StringArray& files)
{
    // Of several dropped files just the first is used; an empty list, or a name that resolves to
    // nothing, leaves the document alone.
    if (files.count() == 0)
        return;
    try {
        const StringTemplate<char> path = resolveFile(files[0]);
        if (path.length())
            load(path);
    } catch (const std::bad_alloc&) {
        // As a file that does not read, the drop leaves the mesh as it was.
    }
}

// The document has no part to show alone: "show" and "hide", with whatever argument, mean its window, as
// for the other documents.
void GraphMeshFile::showComponent(const StringTemplate<char>&)
{
    // The caller gets no return value, so a window that does not open is reported by an exception.
    if (!createWindow())
        throw WindowNotOpened();
}

void GraphMeshFile::hideComponent(const StringTemplate<char>&)
{
    // windowCreated stays set, so the next createWindow brings the window back through show() and
    // does not add the menus a second time.
    if (shown && created)
        destroy();
    shown = false;
}

// Does nothing if the window is already open. The first call creates it and builds the menus;
// later calls show it again. The steps after that belong to each newly opened native window and
// run in both cases.
bool GraphMeshFile::createWindow()
{
    if (shown && created)
        return true;
    // Set ahead of the attempt and taken back on both failing paths, so shown does not stay true
    // without a window.
    shown = true;
    if (!windowCreated) {
        if (!create(300, 50, 800, 600, name, documentDisplayRequest)) {
            shown = false;
            return false;
        }
        windowCreated = true;
        addMenuCommand("File/Save", &GraphMeshFile::save);
        addMenuFunction("File/-", nullptr);
        addMenuCommand("File/Clear", &GraphMeshFile::clearMesh);
        addMenuCommand("File/Quit", &GraphMeshFile::quit);
        for (const TGridEntry& grid : gridEntries)
            if (Engine::MenuEntry* entry = addMenuEntryCommand(grid.path, &GraphMeshFile::onGridStep)) {
                entry->radio = true;
                // The tick depends on an exact match, so gridStep should hold one of the table's
                // own values.
                setTick(entry, grid.step == gridStep);
            }
        addMenuFunction("View/-", nullptr);
        for (const char* path : {"View/Wireframe", "View/Show hull", "View/x5"})
            addMenuEntryCommand(path, &GraphMeshFile::onToggle);
        // Paired with modeEntries by index below, so both lists must keep the same order of modes.
        void (GraphMeshFile::*const modeActions[])() = {
            &GraphMeshFile::onGraphMode, &GraphMeshFile::onProfileMode, &GraphMeshFile::onPhysicalGraphMode,
            &GraphMeshFile::onPhysicalProfileMode};
        for (unsigned i = 0; i < 4; ++i)
            if (Engine::MenuEntry* entry = addMenuCommand(modeEntries[i].path, modeActions[i]))
                entry->radio = true;
        for (const char* path : previewEntries)
            if (Engine::MenuEntry* entry = addMenuEntryCommand(path, &GraphMeshFile::onMeshMode))
                entry->radio = true;
        // Comes last because it looks the entries up by path, and they must all have been added by
        // then.
        tickModes();
    } else if (!show()) {
        shown = false;
        return false;
    }
    // A native window starts without lights: the renderer drops them when the window goes.
    lightsMade = false;
    loadExtensions(4241);
    // The clear colour is state of the OpenGL context, so it is set inside this window's own.
    callInContext([] { glClearColor(0.95f, 0.95f, 0.95f, 0); });
    return true;
}

// Empties nodes and edges together, so no edge is left pointing at a missing node. The file name
// stays, so the next save writes the emptied mesh to the same file.
void GraphMeshFile::clearMesh()
{
    mesh.profile.clear();
    mesh.physical_profile.clear();
    mesh.graph.nodes.clear();
    mesh.graph.edges.clear();
    mesh.physical_graph.nodes.clear();
    mesh.physical_graph.edges.clear();
    mesh.caps = false;
    forgetPicks();
    needsRedraw = true;
}

void GraphMeshFile::quit()
{
    // Asks the whole application to end, not just this document's window.
    Engine::application().quitRequested = true;
}

// Goes through all the entries to untick the others as well as to find the chosen step, since the
// ticks are set one by one here.
void GraphMeshFile::onGridStep(Engine::MenuEntry* entry)
{
    for (const TGridEntry& grid : gridEntries) {
        Engine::MenuEntry* other = findMenuEntry(grid.path);
        setTick(other, other == entry);
        if (other == entry)
            gridStep = grid.step;
    }
    needsRedraw = true;
}

void GraphMeshFile::onToggle(Engine::MenuEntry* entry)
{
    // The flip comes first, and the flags below copy the result. setTick stores the state even
    // when the menu cannot be redrawn, so flag and entry agree.
    setTick(entry, !entry->checked);
    if (entry == findMenuEntry("View/Wireframe"))
        wireframe = entry->checked;
    else if (entry == findMenuEntry("View/Show hull"))
        showHull = entry->checked;
    else if (entry == findMenuEntry("View/x5"))
        x5 = entry->checked;
    needsRedraw = true;
}

// Derives all the mode ticks from mode and previewVariant, so both must be set before the call.
void GraphMeshFile::tickModes()
{
    for (const TModeEntry& entry : modeEntries)
        setTick(findMenuEntry(entry.path), mode == entry.mode);
    for (int variant = 0; variant < 3; ++variant)
        setTick(findMenuEntry(previewEntries[variant]), mode == PreviewMode && previewVariant == variant);
}

void GraphMeshFile::setMode(unsigned newMode)
{
    const bool profile = newMode == ProfileMode || newMode == PhysicalProfileMode;
    firstAxisName = profile ? "depth" : "width";
    secondAxisName = profile ? "scale" : "height";
    clearSelection();
    // These are indices into the buffer of the mode being left; kept, they would point at
    // unrelated nodes or handles of the new one.
    activeHandle = activeNode = edgeStartNode = none;
    bandActive = dragging = false;
    mode = newMode;
    tickModes();
    needsRedraw = true;
}

// Sets the mode directly, without setMode: the axis names and picks serve the 2D view, and the way
// back there through setMode renews them.
void GraphMeshFile::onMeshMode(Engine::MenuEntry* entry)
{
    mode = PreviewMode;
    // The entry's caption is itself the text decoded into previewVariant, so changing a caption
    // changes what is decoded; one that cannot be decoded is a fatal error.
    if (!Graph::decode(entry->caption, previewVariant)) {
        const StringTemplate<char> message =
            "Graph::decode(entry->getCaption(),visible_layout) (with entry->getCaption()='" + entry->caption +
            "') evaluates to false";
        VESTREL_FATAL(message.c_str());
    }
    tickModes();
    const int variant = previewVariant;
    // The preview creates textures and scenery, which need the window's OpenGL context to be
    // current.
    callInContext([this, variant] { updatePreview(variant); });
    needsRedraw = true;
}

// ---- selections and buffers ---------------------------------------------------------------------

Graph* GraphMeshFile::currentGraph()
{
    // In the four editing modes exactly one of currentGraph and currentProfile is not null; in
    // PreviewMode both are. The code that falls back on currentProfile without a test relies on
    // this.
    return mode == GraphMode ? &mesh.graph : mode == PhysicalGraphMode ? &mesh.physical_graph : nullptr;
}

GraphMesh::ProfileBuffer* GraphMeshFile::currentProfile()
{
    return mode == ProfileMode           ? &mesh.profile
           : mode == PhysicalProfileMode ? &mesh.physical_profile
                                         : nullptr;
}

unsigned GraphMeshFile::nodeCount()
{
    if (Graph* graph = currentGraph())
        return graph->nodes.count();
    if (GraphMesh::ProfileBuffer* profile = currentProfile())
        return profile->count();
    // Reached in PreviewMode; with 0 nodes, loops over them simply do nothing.
    return 0;
}

// Needs node < nodeCount(), which also rules out PreviewMode, where there is no buffer to read.
// The same holds for the next three methods.
Vec2 GraphMeshFile::nodePosition(unsigned node)
{
    if (Graph* graph = currentGraph())
        return graph->nodes[node].position;
    return (*currentProfile())[node].position;
}

// Moves the node and nothing else; moveWithLeft renews the directions of automatic nodes
// afterwards.
void GraphMeshFile::setNodePosition(unsigned node, const Vec2& position)
{
    if (Graph* graph = currentGraph())
        graph->nodes[node].position = position;
    else
        (*currentProfile())[node].position = position;
}

bool GraphMeshFile::nodeSelected(unsigned node)
{
    if (Graph* graph = currentGraph())
        return graph->nodes[node].selected != 0;
    return (*currentProfile())[node].selected != 0;
}

void GraphMeshFile::setNodeSelected(unsigned node, bool selected)
{
    if (Graph* graph = currentGraph())
        graph->nodes[node].selected = selected;
    else
        (*currentProfile())[node].selected = selected;
}

// Gives the index of the nearest node within the pick radius, or none. The index holds until a
// node is inserted or erased.
unsigned GraphMeshFile::nodeAt(const Vec2& point)
{
    const float radius = pickRadius(gridStep);
    if (Graph* graph = currentGraph())
        return nearestGraphNode(*graph, point, radius);
    if (GraphMesh::ProfileBuffer* profile = currentProfile())
        return nearestProfileNode(*profile, point, radius);
    return none;
}

// Clears the marks in all four buffers, not just the one on display, so a change of mode leaves no
// selection behind. activeNode is not touched.
void GraphMeshFile::clearSelection()
{
    for (Graph* graph : {&mesh.graph, &mesh.physical_graph})
        for (Graph::Node& node : graph->nodes)
            node.selected = 0;
    for (GraphMesh::ProfileBuffer* profile : {&mesh.profile, &mesh.physical_profile})
        for (Profile::Node& node : *profile)
            node.selected = 0;
    multiSelection = false;
}

// For the moments when node and edge numbers lose their meaning: after a load and after clearMesh.
void GraphMeshFile::forgetPicks()
{
    activeNode = activeHandle = edgeStartNode = none;
    bandActive = dragging = false;
    clearSelection();
}

bool GraphMeshFile::cursorPoint(Vec2& point)
{
    // Without a visible area there is nothing to map the cursor to. Callers may use point only
    // when the result is true.
    if (clientWidth <= 0 || clientHeight <= 0)
        return false;
    float fx = 0, fy = 0;
    relativeCursorPosition(fx, fy);
    return viewPoint(viewCamera.focus, clientWidth, clientHeight, zoom, fx, fy, point);
}

// ---- graph edits --------------------------------------------------------------------------------

bool GraphMeshFile::createEdge(Graph& graph, unsigned a, unsigned b)
{
    const Graph::Node& first = graph.nodes[a];
    const Graph::Node& second = graph.nodes[b];
    // A node has one incoming and one outgoing edge at most. The edge runs from a to b if a's exit
    // and b's entry are free, otherwise the other way if that fits. With 0→1 present, joining 0 to
    // 2 gives 2→0, and joining 0 to 1 again gives 1→0, which closes a loop.
    const bool forwards = first.out_edge == Graph::noEdge && second.in_edge == Graph::noEdge;
    const bool backwards = first.in_edge == Graph::noEdge && second.out_edge == Graph::noEdge;
    if (!forwards && !backwards) {
        Platform::messageBox(handle, "error",
                             "Connection failed. No valid path between the specified nodes found");
        return false;
    }
    Graph::Edge edge;
    edge.node = forwards ? Math::TVec2<unsigned>{a, b} : Math::TVec2<unsigned>{b, a};
    edge.control[0] = edge.control[1] = 0;
    // Taken before the append, the count is the index the new edge will get, and both nodes store
    // it.
    const unsigned index = graph.edges.count();
    graph.edges.append(edge);
    graph.nodes[edge.node.x].out_edge = index;
    graph.nodes[edge.node.y].in_edge = index;
    graph.verifyIntegrity("GraphMeshFile::createEdge");
    // The new neighbour changes the direction of an automatic node, so both ends are worked out
    // again once the links are in place.
    for (unsigned node : {a, b})
        if (automaticGraphNode(graph, node))
            autoGraphDirection(graph, node);
    return true;
}

// The order matters: first the node's edges go, then the node numbers in the remaining edges are
// adjusted, then the node itself goes. Between these steps the graph is inconsistent, so the check
// stands at the end.
void GraphMeshFile::eraseGraphNode(unsigned node)
{
    Graph* graph = currentGraph();
    if (!graph || node >= graph->nodes.count())
        return;
    for (unsigned e = 0; e < graph->edges.count();) {
        const Graph::Edge& edge = graph->edges[e];
        if (edge.node.x == node || edge.node.y == node)
            graph->eraseEdge(e);
        else
            ++e;
    }
    // The nodes behind the erased one move down by one: with node 2 erased, an edge from 1 to 3
    // becomes 1 to 2. No edge still names the node itself.
    for (Graph::Edge& edge : graph->edges) {
        if (edge.node.x > node)
            --edge.node.x;
        if (edge.node.y > node)
            --edge.node.y;
    }
    graph->nodes.erase(node);
    graph->verifyIntegrity("GraphMeshFile::eraseGraphNode");
}

void GraphMeshFile::eraseEdge(unsigned edge)
{
    Graph* graph = currentGraph();
    if (!graph || edge >= graph->edges.count())
        return;
    graph->eraseEdge(edge);
    graph->verifyIntegrity("GraphMeshFile::eraseEdge");
}

// ---- input --------------------------------------------------------------------------------------

void GraphMeshFile::onMouseWheel(short delta)
{
    const float factor = wheelFactor(delta);
    if (mode == PreviewMode) {
        // The offset is negative, so dividing by a factor above 1 brings the camera nearer: -5
        // with 1.25 gives -4. The same factor enlarges the 2D view, so the wheel works the same
        // way in both.
        previewCamera.offset[2] = clampPreviewDistance(previewCamera.offset[2] / factor);
        previewCamera.updateRotation();
    } else {
        zoom = clampZoom(zoom * factor);
    }
    needsRedraw = true;
}

// The arrow keys act as small turns of the wheel. Deleting and the left button work in the 2D
// modes alone, so the methods they call can count on a graph or a profile.
void GraphMeshFile::onKeyDown(unsigned key)
{
    switch (key) {
    case upKey:
        onMouseWheel(10);
        break;
    case downKey:
        onMouseWheel(-10);
        break;
    case deleteKey:
        if (mode != PreviewMode)
            deleteSelection();
        break;
    case leftButton:
        if (mode != PreviewMode)
            pressLeft();
        break;
    default:
        break;
    }
}

// The key is not looked at: whichever key or button goes up completes a band or a pending edge.
void GraphMeshFile::onKeyUp(unsigned)
{
    if (mode != PreviewMode)
        release();
}

// Tries the meanings of a press in order: a double click toggles a node, Shift adds one, Control
// on a graph starts an edge, and a plain press picks a node or handle or starts a band.
// onMouseMove and release carry on from the state set here.
void GraphMeshFile::pressLeft()
{
    dragging = false;
    activeNode = activeHandle = none;
    bandActive = false;
    const ClickClock::Clock::time_point now = ClickClock::now();
    // leftPressed keeps the unset time from counting before the first press. The time is renewed
    // at each press, so a third quick press is a double click again.
    const bool doubleClick = leftPressed && now - lastLeftPress < std::chrono::milliseconds(300);
    lastLeftPress = now;
    leftPressed = true;
    Vec2 point;
    if (!cursorPoint(point))
        return;
    if (doubleClick) {
        const unsigned node = nodeAt(point);
        const bool changed = currentGraph() ? toggleGraphNode(*currentGraph(), node)
                                            : toggleProfileNode(*currentProfile(), node);
        needsRedraw = needsRedraw || changed;
        return;
    }
    const bool shift = inputMap.pressed[Engine::shiftKey];
    const bool control = inputMap.pressed[Engine::controlKey];
    if (shift) {
        // A node is added just where none is within reach. In a graph it goes at the end,
        // unconnected; in a profile it goes to the index that fits the cursor's place, found
        // before snapping.
        if (nodeAt(point) == none) {
            if (Graph* graph = currentGraph()) {
                Graph::Node node;
                node.position = snap(point, gridStep);
                graph->nodes.append(node);
            } else {
                GraphMesh::ProfileBuffer& profile = *currentProfile();
                Profile::Node node;
                node.position = snap(point, gridStep);
                *profile.insert(profileInsertIndex(profile, point)) = node;
            }
            if (multiSelection)
                clearSelection();
            needsRedraw = true;
        }
        return;
    }
    if (control && currentGraph()) {
        // release completes the edge. A press beside all nodes leaves none here, and then nothing
        // is pending.
        edgeStartNode = nodeAt(point);
        if (multiSelection)
            clearSelection();
        return;
    }
    activeNode = nodeAt(point);
    // With a node found, its distance limits the search for handles, so a handle farther away than
    // the node does not win: if the node is 0.02 away, a handle has to lie within 0.02. With no
    // node, the usual pick radius applies.
    const float limit = activeNode != none ? std::sqrt(squaredDistance(nodePosition(activeNode), point))
                                           : pickRadius(gridStep);
    if (Graph* graph = currentGraph()) {
        updateGraphHandles(*graph);
        activeHandle = pickGraphHandle(*graph, point, limit);
    } else {
        updateProfileHandles(*currentProfile());
        activeHandle = pickProfileHandle(*currentProfile(), point, limit);
    }
    // Node and handle are never active together; moveWithLeft and deleteSelection depend on that.
    if (activeHandle != none)
        activeNode = none;
    // A press on a selected node keeps the group, so it can be dragged as a whole; any other press
    // drops it.
    if (multiSelection && (activeNode == none || !nodeSelected(activeNode)))
        clearSelection();
    if (activeNode == none && activeHandle == none) {
        bandActive = true;
        bandStart[0] = point.x;
        bandStart[1] = point.y;
    }
    needsRedraw = true;
}

void GraphMeshFile::release()
{
    Vec2 point;
    const bool located = cursorPoint(point);
    if (bandActive) {
        if (located) {
            // The band may have been drawn in any direction, so its edges are put in order first.
            const float left = std::min(bandStart[0], point.x), right = std::max(bandStart[0], point.x);
            const float bottom = std::min(bandStart[1], point.y), top = std::max(bandStart[1], point.y);
            unsigned caught = 0;
            for (unsigned i = 0; i < nodeCount(); ++i) {
                const Vec2 position = nodePosition(i);
                if (position.x >= left && position.x <= right && position.y >= bottom && position.y <= top) {
                    setNodeSelected(i, true);
                    // The last node caught becomes the active one. A group needs it: moveWithLeft
                    // takes the offset from it, and deleteSelection does nothing to nodes without
                    // it.
                    activeNode = i;
                    ++caught;
                }
            }
            multiSelection = caught > 1;
            // A single caught node stays active but loses its mark, as after a plain click. With
            // nothing caught, the bound test fails and there is nothing to unmark.
            if (caught < 2 && activeNode < nodeCount())
                setNodeSelected(activeNode, false);
        }
        bandActive = false;
        needsRedraw = true;
    }
    if (edgeStartNode != none) {
        Graph* graph = currentGraph();
        const unsigned target = located ? nodeAt(point) : none;
        if (graph && target != none && target != edgeStartNode && edgeStartNode < graph->nodes.count() &&
            createEdge(*graph, edgeStartNode, target))
            needsRedraw = true;
        // The pending edge ends here whether or not an edge was made.
        edgeStartNode = none;
    }
}

void GraphMeshFile::deleteSelection()
{
    if (activeNode != none) {
        Graph* graph = currentGraph();
        GraphMesh::ProfileBuffer* profile = currentProfile();
        const auto erase = [&](unsigned node) {
            if (node >= nodeCount())
                return;
            if (graph)
                eraseGraphNode(node);
            else
                profile->erase(node);
        };
        if (!multiSelection) {
            erase(activeNode);
        } else {
            // Runs from the end, so erasing a node does not shift those still to be looked at.
            for (unsigned i = nodeCount(); i > 0; --i)
                if (nodeSelected(i - 1))
                    erase(i - 1);
        }
        multiSelection = false;
        activeNode = edgeStartNode = none;
        needsRedraw = true;
    }
    // In a graph, deleting an active handle removes its whole edge: handle 5 belongs to edge 2. In
    // a profile it does nothing.
    if (currentGraph() && activeHandle != none) {
        eraseEdge(activeHandle / 2);
        activeHandle = none;
        needsRedraw = true;
    }
}

void GraphMeshFile::onMouseMove()
{
    const float dx = mouse.x - mouse.previousX;
    const float dy = mouse.y - mouse.previousY;
    const bool* pressed = inputMap.pressed;
    const bool alt = pressed[altKey], left = pressed[leftButton];
    const bool middle = pressed[middleButton], right = pressed[rightButton];
    if (mode == PreviewMode) {
        if (right && alt) {
            // Scaling by 1 - dy makes the step grow with the distance: dy = 0.1 takes -5 to -4.5
            // and -50 to -45, before clamping.
            previewCamera.offset[2] = clampPreviewDistance(previewCamera.offset[2] * (1 - dy));
            previewCamera.updateRotation();
            needsRedraw = true;
        } else if (right || (left && alt)) {
            previewCamera.angles[0] += -100 * dy;
            previewCamera.angles[1] += -100 * dx;
            previewCamera.updateRotation();
            needsRedraw = true;
        }
        return;
    }
    if (right && alt) {
        zoom = clampZoom(zoom + dy);
        needsRedraw = true;
        return;
    }
    if (right || (middle && alt)) {
        // A separate camera without pan turns the mouse step into graph units, so the result is
        // the step alone and not a position that includes the present focus.
        Engine::AxisCamera camera;
        const float origin[3] = {0, 0, 0};
        if (GraphMeshEditing::viewCamera(camera, origin, clientWidth, clientHeight, zoom)) {
            float direction[3], moved[3];
            camera.pickRay(2 * dx, 2 * dy, direction, moved);
            // The focus adds up over many moves, so a single infinite or undefined value would
            // spoil all later views.
            if (std::isfinite(moved[0]) && std::isfinite(moved[1])) {
                viewCamera.focus[0] -= moved[0];
                viewCamera.focus[1] -= moved[1];
            }
        }
        needsRedraw = true;
        return;
    }
    if (edgeStartNode == none && !bandActive && left) {
        Vec2 point;
        if (cursorPoint(point))
            moveWithLeft(point);
    }
    // The pending line and the band follow the cursor, so each move needs a new picture.
    if (edgeStartNode != none || bandActive)
        needsRedraw = true;
}

// Drags the active node, with its group, or else the active handle. The cursor must first get
// farther away than a marker's full width, so a click does not shift anything; once dragging is
// set, the smallest moves count.
void GraphMeshFile::moveWithLeft(const Vec2& point)
{
    const float start = 2 * markerHalfSize(gridStep, zoom);
    if (activeNode < nodeCount()) {
        const Vec2 old = nodePosition(activeNode);
        if (!dragging && squaredDistance(point, old) <= start * start)
            return;
        dragging = true;
        const Vec2 moved = snap(point, gridStep);
        // The other selected nodes move by this offset and are not snapped themselves, so the
        // group keeps its shape. If the active node goes from 0.5 to 0.7, one at 0.33 goes to
        // 0.53.
        const Vec2 offset{moved.x - old.x, moved.y - old.y};
        setNodePosition(activeNode, moved);
        if (multiSelection)
            for (unsigned i = 0; i < nodeCount(); ++i)
                if (i != activeNode && nodeSelected(i)) {
                    const Vec2 position = nodePosition(i);
                    setNodePosition(i, {position.x + offset.x, position.y + offset.y});
                }
        // All automatic nodes are worked out again, not just the moved ones, because a neighbour's
        // move can turn them too.
        if (Graph* graph = currentGraph())
            for (unsigned i = 0; i < graph->nodes.count(); ++i)
                if (automaticGraphNode(*graph, i))
                    autoGraphDirection(*graph, i);
        needsRedraw = true;
        return;
    }
    if (activeNode != none || activeHandle == none)
        return;
    bool moved = false;
    if (Graph* graph = currentGraph()) {
        const unsigned e = activeHandle / 2;
        if (e >= graph->edges.count())
            return;
        if (!dragging && squaredDistance(point, graph->edges[e].handle[activeHandle % 2]) <= start * start)
            return;
        moved = dragGraphHandle(*graph, activeHandle, snap(point, gridStep));
    } else {
        GraphMesh::ProfileBuffer& profile = *currentProfile();
        const unsigned i = profileHandleNode(activeHandle);
        if (i >= profile.count())
            return;
        // Odd numbers are in_handles and even ones out_handles, as in drawProfile: handle 5 is the
        // in_handle of node 3.
        const Vec2 handle = activeHandle % 2 ? profile[i].in_handle : profile[i].out_handle;
        if (!dragging && squaredDistance(point, handle) <= start * start)
            return;
        moved = dragProfileHandle(profile, activeHandle, snap(point, gridStep));
    }
    // A handle drag begins when the handle has really changed; until then the threshold goes on
    // applying.
    if (moved) {
        dragging = true;
        needsRedraw = true;
    }
}

} // namespace App
