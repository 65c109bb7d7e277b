// The graph-mesh editor: the document class of ".gra" files and the document, a window in which the
// cross-section graphs and extrusion profiles are drawn in 2D and the generated tile is previewed in
// 3D, with the window-free arithmetic of its editing (snapping, picking, handles, insertion).
#pragma once

#include "app/shell.h"
#include "engine/scenery/scenery.h"
#include "geometry/graph_mesh/graph_mesh.h"
#include "math/camera.h"

#include <chrono>
#include <exception>
#include <new>

namespace App {

// The editing arithmetic, free of windows so that it is testable alone.
namespace GraphMeshEditing {

using Vec2 = Math::TVec2<float>;

inline constexpr unsigned none = 0xFFFFFFFFu;
// The most points one drawn curve has.
inline constexpr unsigned maximumCurvePoints = 10000;
inline constexpr float minimumZoom = 0.01f;
inline constexpr float maximumZoom = 1000.0f;
inline constexpr float minimumPreviewDistance = 0.01f;
inline constexpr float maximumPreviewDistance = 1e6f;

float squaredDistance(const Vec2& a, const Vec2& b);
// Clamped to -1..1, then, with a grid, the nearest multiple of the step (an exact half rounds down).
float snap(float coordinate, float grid);
Vec2 snap(const Vec2& point, float grid);
float pickRadius(float grid);
// The half-size of a node marker.
float markerHalfSize(float grid, float zoom);
float clampZoom(float zoom);
// The preview distance with its sign kept and its size held in the allowed range.
float clampPreviewDistance(float distance);
// The wheel factor 1 + delta x 0.0025, never below 0.1.
float wheelFactor(short delta);

// The 2D view's camera: pan position, and the orthographic volume from client size and zoom. False
// for a client area with a zero side.
bool viewCamera(Engine::AxisCamera& camera, const float (&pan)[3], int width, int height, float zoom);
// The view point under the cursor, given as fractions of the client area (x right, y up).
bool viewPoint(const float (&pan)[3], int width, int height, float zoom, float fx, float fy, Vec2& point);

// The unit direction, or (1, 0) for a vector too short or not a number.
Vec2 direction(const Vec2& vector);
// The direction turned by 90 degrees counter-clockwise.
Vec2 leftNormal(const Vec2& direction);
// The number of points a curve of this chord is drawn with.
unsigned curvePoints(float chord);

// The node strictly nearest to the point within the radius, or none.
unsigned nearestGraphNode(const Graph& graph, const Vec2& point, float radius);
unsigned nearestProfileNode(const GraphMesh::ProfileBuffer& profile, const Vec2& point, float radius);

// The Bezier handles by the drawing's formula, stored in the records.
void updateGraphHandles(Graph& graph);
void updateProfileHandles(GraphMesh::ProfileBuffer& profile);
// The handle nearest to the point and strictly closer than limit (a distance), or none. Graph handle
// 2e sits at edge e's start, 2e + 1 at its end; profile handle 2i is node i's out-handle, 2i - 1
// its in-handle.
unsigned pickGraphHandle(const Graph& graph, const Vec2& point, float limit);
unsigned pickProfileHandle(const GraphMesh::ProfileBuffer& profile, const Vec2& point, float limit);
// The profile node a handle belongs to.
inline unsigned profileHandleNode(unsigned handle)
{
    return handle / 2 + handle % 2;
}

// Where a node inserted at the point goes into the profile.
unsigned profileInsertIndex(const GraphMesh::ProfileBuffer& profile, const Vec2& point);
// Whether the node's existing edge ends all have control 0.
bool automaticGraphNode(const Graph& graph, unsigned node);
// The node's direction from its neighbours along its edges.
void autoGraphDirection(Graph& graph, unsigned node);
bool automaticProfileNode(const GraphMesh::ProfileBuffer& profile, unsigned node);
void autoProfileDirection(GraphMesh::ProfileBuffer& profile, unsigned node);

// Double click: an automatic node becomes curved, a curved one automatic. True when anything changed.
bool toggleGraphNode(Graph& graph, unsigned node);
bool toggleProfileNode(GraphMesh::ProfileBuffer& profile, unsigned node);

// Handle drags; false (nothing changed) when the nodes that give the scale coincide.
bool dragGraphHandle(Graph& graph, unsigned handle, const Vec2& target);
bool dragProfileHandle(GraphMesh::ProfileBuffer& profile, unsigned handle, const Vec2& target);

} // namespace GraphMeshEditing

class GraphMeshFile;

class GraphMeshClass : public ResourceClass
{
public:
    GraphMeshClass();

    Resource* create(const StringTemplate<char>& path) override;
    StringTemplate<char> errorText() override { return error; }

    StringTemplate<char> error;
};

// The process's graph-mesh class, built on first use.
GraphMeshClass& graphMeshClass();

class GraphMeshFile : public Resource, public CLI::Attachable
{
public:
    enum Mode : unsigned
    {
        GraphMode = 0,
        PhysicalGraphMode = 1,
        ProfileMode = 2,
        PhysicalProfileMode = 3,
        PreviewMode = 4,
    };
    using Clock = std::chrono::steady_clock;

    GraphMeshFile(const StringTemplate<char>& name, ResourceClass* resourceClass);
    ~GraphMeshFile() override;

    void render() override;
    void onMouseMove() override;
    void onMouseWheel(short delta) override;
    void onFileDrop(const StringArray& files) override;
    void onKeyDown(unsigned key) override;
    void onKeyUp(unsigned key) override;
    void showComponent(const StringTemplate<char>& component) override;
    void hideComponent(const StringTemplate<char>& component) override;
    void createTree() override {}

    // Reads the file; false, the document unchanged, when another document holds the path or the file
    // cannot be read. register: the path becomes the document's through the registries. reason, when
    // given, takes the reader's text of a file it refused. Lack of memory leaves as std::bad_alloc, the
    // document unchanged.
    bool load(const StringTemplate<char>& path, bool registerPath = true,
              StringTemplate<char>* reason = nullptr);
    // Ctrl+S and "File/Save": unnamed documents take the first free "exportN.gra" of the current folder.
    void save();
    bool createWindow();
    void clearMesh();
    void quit();
    void onGridStep(Engine::MenuEntry* entry);
    void onToggle(Engine::MenuEntry* entry);
    void onGraphMode() { setMode(GraphMode); }
    void onPhysicalGraphMode() { setMode(PhysicalGraphMode); }
    void onProfileMode() { setMode(ProfileMode); }
    void onPhysicalProfileMode() { setMode(PhysicalProfileMode); }
    void onMeshMode(Engine::MenuEntry* entry);
    // Inside the window's context: generates the preview of the variant into the scenery.
    void updatePreview(int variant);
    // Inside the window's context: embeds the preview geometry anew. What memory or the driver refuses
    // is left out of the picture with one line for a run of refusals (previewLeftOut, or the texture
    // table's leftOutForMemory) and made again at the next draw.
    void embedPreview();
    // Joins a and b by an edge in whichever direction the graph allows; a box and false when none.
    bool createEdge(Graph& graph, unsigned a, unsigned b);
    void eraseGraphNode(unsigned node);
    void eraseEdge(unsigned edge);
    void setMode(unsigned newMode);
    // Ticks the Mode menu for the mode and preview variant.
    void tickModes();

    // The view point under the cursor; false when the client area has no size.
    bool cursorPoint(GraphMeshEditing::Vec2& point);
    Graph* currentGraph();
    GraphMesh::ProfileBuffer* currentProfile();
    // The index of the node near the point in the current buffer, or none.
    unsigned nodeAt(const GraphMeshEditing::Vec2& point);
    unsigned nodeCount();
    GraphMeshEditing::Vec2 nodePosition(unsigned node);
    void setNodePosition(unsigned node, const GraphMeshEditing::Vec2& position);
    bool nodeSelected(unsigned node);
    void setNodeSelected(unsigned node, bool selected);
    // Every node of the four buffers unselected, multi-selection off.
    void clearSelection();
    // Active node and handle, edge start, band and multi-selection forgotten.
    void forgetPicks();

    // The last left press of any graph-mesh window; none at start.
    static std::chrono::steady_clock::time_point lastLeftPress;
    static bool leftPressed;

    Engine::AxisCamera viewCamera;
    Engine::Camera previewCamera;
    GraphMesh mesh;
    unsigned edgeStartNode = GraphMeshEditing::none;
    unsigned activeNode = GraphMeshEditing::none;
    unsigned activeHandle = GraphMeshEditing::none;
    bool dragging = false;
    float bandStart[2] = {0, 0};
    float gridStep = 0.1f;
    float zoom = 1.0f;
    bool bandActive = false;
    bool multiSelection = false;
    bool wireframe = false;
    bool showHull = false;
    bool x5 = false;
    unsigned mode = GraphMode;
    int previewVariant = 0;
    StringTemplate<char> firstAxisName = "width";
    StringTemplate<char> secondAxisName = "height";
    Engine::Scenery<Engine::OpenGL, CGS::StdDef> scenery;
    CGS::Geometry<CGS::StdDef> previewGeometry;
    // The detail levels of the preview geometry.
    unsigned previewLevels = 0;
    // The preview geometry could not be embedded for lack of memory: the scenery is empty until a draw
    // embeds it.
    bool previewLeftOut = false;
    bool windowCreated = false;
    // The native window made its two preview lights; they go with it.
    bool lightsMade = false;

private:
    void pressLeft();
    void release();
    void moveWithLeft(const GraphMeshEditing::Vec2& point);
    void deleteSelection();
    void render2D();
    void renderPreview();
    void drawGraph(Graph& graph);
    void drawProfile(GraphMesh::ProfileBuffer& profile);
    void drawMarker(const GraphMeshEditing::Vec2& point, float half);
    // The scenery's GL objects go in the window's context, or in the console's when it is gone.
    void releaseScenery();
    // A preview that cannot be generated or embedded for another fault: the scenery and the preview
    // geometry emptied, with a line giving the fault.
    void abandonPreview(const std::exception& fault);
};

} // namespace App
