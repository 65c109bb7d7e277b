// The graph-mesh window under Xvfb: what the 2D view draws (frame, axes, grid, labels, shaded and
// curved edges with handles, bands, the edge being joined, profiles, zoom and pan) and what the
// preview shows (the tiles, connectors, x5, the hull outline), read back with glReadPixels and saved
// as PNG files next to the test executable; lights per window.
#include "app/resource_classes/graph_mesh/graph_mesh_class.h"
#include "engine/gl/entry_points.h"
#include "engine/interface/application.h"
#include "engine/interface/console.h"
#include "engine/scenery/visual.h"
#include "geometry/graph_mesh/graph_texture.h"
#include "platform/core_services.h"
#include "platform/display_support.h"
#include "platform/sdl_backend.h"
#include "string/name64.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>

#include <unistd.h>

namespace {

using App::GraphMeshFile;
using namespace App::GraphMeshEditing;

// 0.95 of 255 is 242.25, which an 8-bit channel holds as 242. Limits such as background - 30 (212)
// are measured from here, so a changed clear colour must be followed in this value.
constexpr int background = 242; // 0.95

// Pixels are RGBA, four bytes each, rows bottom-up as glReadPixels delivers them. Row 0 is
// therefore the lowest, y grows upwards, and the results of pixel() index a frame without a flip.
struct TFrame
{
    int width = 0, height = 0;
    std::vector<std::uint8_t> pixels;

    // Coordinates outside the frame read the nearest border pixel. The frame needs at least one
    // pixel each way, because std::clamp requires an upper bound not below the lower one. In a
    // frame 400 wide, (5, 2) starts at byte (2 * 400 + 5) * 4 = 3220.
    const std::uint8_t* at(int x, int y) const
    {
        x = std::clamp(x, 0, width - 1);
        y = std::clamp(y, 0, height - 1);
        return pixels.data() + (std::size_t(y) * std::size_t(width) + std::size_t(x)) * 4;
    }
    // A channel passes from 237 to 247, which absorbs rounding; alpha is ignored.
    bool isBackground(int x, int y) const
    {
        const std::uint8_t* p = at(x, y);
        return std::abs(p[0] - background) < 6 && std::abs(p[1] - background) < 6 &&
               std::abs(p[2] - background) < 6;
    }
    // Pixels in the rectangle (inclusive) for which the test holds.
    int count(int left, int bottom, int right, int top,
              const std::function<bool(const std::uint8_t*)>& test) const
    {
        int found = 0;
        // The rectangle is clipped here and not left to at(), which would repeat border pixels and
        // count them several times. A rectangle wholly outside the frame gives 0.
        for (int y = std::max(bottom, 0); y <= std::min(top, height - 1); ++y)
            for (int x = std::max(left, 0); x <= std::min(right, width - 1); ++x)
                found += test(at(x, y)) ? 1 : 0;
        return found;
    }
    // Counts whatever differs from the background, so grid lines and axes count as well as text; a
    // check for a label needs a rectangle clear of them.
    int foreground(int left, int bottom, int right, int top) const
    {
        int found = 0;
        for (int y = std::max(bottom, 0); y <= std::min(top, height - 1); ++y)
            for (int x = std::max(left, 0); x <= std::min(right, width - 1); ++x)
                found += isBackground(x, y) ? 0 : 1;
        return found;
    }
    int foreground() const { return foreground(0, 0, width - 1, height - 1); }
    // The darkest red value in a column between two rows, or in the columns one pixel beside it.
    int darkest(int x, int bottom, int top) const
    {
        // An empty row range returns 255, which fails a "darker than" check. The rows need no
        // clipping, since a repeated border pixel cannot change a minimum. The extra columns make
        // up for pixel() cutting off fractions.
        int value = 255;
        for (int y = bottom; y <= top; ++y)
            for (int column = x - 1; column <= x + 1; ++column)
                value = std::min(value, int(at(column, y)[0]));
        return value;
    }
};

// Strict on purpose of the zero counts: pure red blended half and half with the background gives
// about (248, 121, 121), which does not pass.
bool red(const std::uint8_t* p)
{
    return p[0] > 180 && p[1] < 90 && p[2] < 90;
}

// Compares the channels with each other, so a shaded blue such as (0, 0, 80) passes while a grey
// of any brightness does not.
bool blue(const std::uint8_t* p)
{
    return p[2] > p[0] + 60 && p[2] > p[1] + 60;
}

bool nearBlack(const std::uint8_t* p)
{
    return p[0] < 90 && p[1] < 90 && p[2] < 90;
}

class GraphMeshDisplay : public testing::Test
{
protected:
    void SetUp() override
    {
        Platform::useBackend(Platform::makeSdlBackend());
        Platform::installCoreServices();
        Platform::takeMessageBoxRecords();
        // Kept for two uses: TearDown returns to it, and frame() saves the screenshots in it,
        // because the temporary folder is deleted after each test.
        previous = std::filesystem::current_path();
        // The preview reads the track textures from resources/ in the current folder: a copy of the data.
        folder = std::filesystem::temp_directory_path() /
                 ("vestrel_graph_mesh_display_" + std::to_string(::getpid()));
        // The process id keeps test programs that run side by side apart. A leftover folder with
        // the same id has to go first, since a recursive copy without an overwrite option fails on
        // files that already exist.
        std::filesystem::remove_all(folder);
        std::filesystem::copy(VESTREL_DATA, folder, std::filesystem::copy_options::recursive);
        // Tests use VESTREL_DATA again after this change of folder to open road.gra, so it has to
        // be an absolute path.
        std::filesystem::current_path(folder);
        // The console outlives a single test; cleared here, its history holds only what the
        // current test causes, which the checks on warnings and on the last message rely on.
        Engine::console().history.clear();
    }
    void TearDown() override
    {
        // The documents go first, while the application and the platform under their windows are
        // still running.
        documents.clear();
        // The process has to leave the temporary folder before it is removed.
        std::filesystem::current_path(previous);
        std::filesystem::remove_all(folder);
        Engine::application().shutdown();
        Platform::shutdown();
    }

    // An empty path gives a new document. The fixture owns the result, and the returned pointer is
    // valid until documents is cleared, by the test or by TearDown. One frame has already been
    // drawn when it returns.
    GraphMeshFile* open(const char* path = "")
    {
        auto* document = static_cast<GraphMeshFile*>(App::graphMeshClass().create(path));
        EXPECT_NE(document, nullptr) << App::graphMeshClass().errorText().c_str();
        documents.emplace_back(document);
        document->showComponent("this");
        EXPECT_TRUE(document->created);
        document->firstFramePending = false;
        // The font is made at the first frame.
        frame(*document);
        return document;
    }

    // Draws the window and reads the frame back before the buffers swap.
    TFrame frame(GraphMeshFile& document, const char* screenshot = nullptr)
    {
        TFrame result;
        // Carries the context state from beginUpdate to endUpdate; the GL calls between them need
        // the document's context to be current.
        Engine::TContextPair bound;
        EXPECT_TRUE(document.beginUpdate(bound));
        document.render();
        glFinish();
        result.width = document.clientWidth;
        result.height = document.clientHeight;
        result.pixels.resize(std::size_t(result.width) * std::size_t(result.height) * 4);
        // Rows are packed without padding, as at() expects. Were an alignment of 8 left set, a
        // width of 301 would make rows of 1208 bytes instead of 1204, and the read would run past
        // the end of the vector.
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, result.width, result.height, GL_RGBA, GL_UNSIGNED_BYTE, result.pixels.data());
        // Comes after the read, because the contents of the back buffer are undefined once the
        // buffers have swapped.
        document.endUpdate(bound);
        if (screenshot)
            DisplaySupport::savePng((previous / (std::string(screenshot) + ".png")).string(), result.width,
                                    result.height, result.pixels);
        return result;
    }

    // The pixel (bottom-up) of a view point in the 2D view.
    static Platform::TPoint pixel(const GraphMeshFile& document, Vec2 point)
    {
        // The shorter side spans -1.1 to 1.1 at zoom 1 and the longer side shows more. With 800 x
        // 600, zoom 1 and no pan, halfWidth is 1.467 and halfHeight 1.1, so the point (1, 1) lands
        // on pixel (672, 572). The formula has to agree with the projection the window draws with,
        // or the checks look in the wrong places.
        const float side = float(std::min(document.clientWidth, document.clientHeight));
        const float halfWidth = 1.1f * float(document.clientWidth) / side / document.zoom;
        const float halfHeight = 1.1f * float(document.clientHeight) / side / document.zoom;
        return {int((point.x - document.viewCamera.focus[0]) / halfWidth * 0.5f * document.clientWidth +
                    document.clientWidth * 0.5f),
                int((point.y - document.viewCamera.focus[1]) / halfHeight * 0.5f * document.clientHeight +
                    document.clientHeight * 0.5f)};
    }
    // Moves the X pointer over a view point. A warp alone leaves SDL's global mouse state as it was; a
    // horizontal scroll, which the window ignores, makes it read the pointer again.
    static bool pointAt(const GraphMeshFile& document, Vec2 point)
    {
        const Platform::TPoint inside = pixel(document, point);
        // Screen rows count downwards and pixel() counts upwards, hence the flip: in a client area
        // 600 high, row 0 becomes 599. The window position and the client offset are added to
        // reach screen coordinates.
        const Platform::TPoint screen{document.windowRect.left + document.clientX + inside.x,
                                      document.windowRect.top + document.clientY + document.clientHeight - 1 -
                                          inside.y};
        DisplaySupport::xdotool("mousemove " + std::to_string(screen.x) + " " + std::to_string(screen.y) +
                                " click 6");
        // Waits until the program itself reads the new position, since xdotool moves the pointer
        // from outside. Drawing earlier could still use the old position, so callers assert the
        // result before they take a frame.
        return DisplaySupport::pumpUntil([&] {
            const Platform::TPoint cursor = Platform::cursorPosition();
            return cursor.x == screen.x && cursor.y == screen.y;
        });
    }
    static void addNode(Graph& graph, Vec2 position, float distance = 0)
    {
        Graph::Node node;
        node.position = position;
        node.distance = distance;
        graph.nodes.append(node);
    }
    // Both nodes must already exist. A node holds one outgoing and one incoming edge index, so a
    // second edge leaving the same node replaces the first index.
    static void addEdge(Graph& graph, unsigned a, unsigned b, float control)
    {
        Graph::Edge edge;
        edge.node = {a, b};
        edge.control[0] = edge.control[1] = control;
        // The count before the append is the index the new edge will get: 0 for the first edge.
        // Appending earlier would make both nodes point one past it.
        graph.nodes[a].out_edge = graph.edges.count();
        graph.nodes[b].in_edge = graph.edges.count();
        graph.edges.append(edge);
    }
    // The variant is the last part of the menu path, so "Plain" selects "Mode/Preview/Plain", the
    // same route a menu choice takes.
    void preview(GraphMeshFile& document, const char* variant)
    {
        document.onMeshMode(document.findMenuEntry((std::string("Mode/Preview/") + variant).c_str()));
        // Fixed angles give every preview the same view, which lets the hull test compare two
        // frames pixel by pixel.
        document.previewCamera.angles[0] = 30;
        document.previewCamera.angles[1] = 20;
        document.previewCamera.updateRotation();
    }

    std::vector<std::unique_ptr<GraphMeshFile>> documents;
    std::filesystem::path previous;
    std::filesystem::path folder;
};

TEST_F(GraphMeshDisplay, ANewDocumentShowsFrameAxesGridAndLabels)
{
    GraphMeshFile* document = open();
    const TFrame shown = frame(*document, "graph_mesh_new");
    ASSERT_EQ(shown.width, document->clientWidth);
    const Platform::TPoint centre = pixel(*document, {0, 0});
    const Platform::TPoint corner = pixel(*document, {1, 1});
    const Platform::TPoint low = pixel(*document, {-1, -1});
    // Frame, axes and grid lines are darker than the background; between grid lines it shows.
    EXPECT_LT(shown.darkest(corner.x, centre.y + 10, centre.y + 12), background - 30);
    EXPECT_LT(shown.darkest(centre.x, low.y + 5, low.y + 7), background - 30);
    const Platform::TPoint between = pixel(*document, {0.05f, 0.05f});
    EXPECT_TRUE(shown.isBackground(between.x, between.y));
    const Platform::TPoint gridLine = pixel(*document, {0.3f, 0.55f});
    // A grid line only has to be darker than 232, against 212 for the frame and the axes.
    EXPECT_LT(shown.darkest(gridLine.x, gridLine.y - 2, gridLine.y + 2), background - 10);
    // "No file loaded" above the frame's left half, "width" right of the x axis, "height" at the top.
    const Platform::TPoint title = pixel(*document, {-1, 1.02f});
    // The label rectangles lie beyond 1 in view units, outside the frame, so the frame and the
    // grid inside it do not supply the counted pixels.
    EXPECT_GT(shown.foreground(title.x, title.y + 1, title.x + 200, title.y + 14), 40);
    const Platform::TPoint widthLabel = pixel(*document, {1.1f, 0.05f});
    EXPECT_GT(shown.foreground(widthLabel.x, widthLabel.y + 1, widthLabel.x + 40, widthLabel.y + 14), 15);
    const Platform::TPoint heightLabel = pixel(*document, {0.1f, 1.03f});
    EXPECT_GT(shown.foreground(heightLabel.x, heightLabel.y + 1, heightLabel.x + 40, heightLabel.y + 14), 15);
    // Nothing red: no nodes, no handles.
    EXPECT_EQ(shown.count(0, 0, shown.width - 1, shown.height - 1, red), 0);
}

TEST_F(GraphMeshDisplay, StraightEdgesShadeByDistanceCurvedOnesShowHandles)
{
    GraphMeshFile* document = open();
    Graph& graph = document->mesh.graph;
    addNode(graph, {-0.8f, 0.45f}, 0);
    addNode(graph, {0.8f, 0.45f}, 1);
    addEdge(graph, 0, 1, 0);
    const TFrame straight = frame(*document, "graph_mesh_straight");
    // The samples lie 1/16, 1/2 and 15/16 of the way from distance 0 to distance 1. They stay off
    // the ends at -0.8 and 0.8, where the nodes themselves are drawn.
    const Platform::TPoint start = pixel(*document, {-0.7f, 0.45f});
    const Platform::TPoint middle = pixel(*document, {0, 0.45f});
    const Platform::TPoint end = pixel(*document, {0.7f, 0.45f});
    const int dark = straight.darkest(start.x, start.y - 3, start.y + 3);
    const int grey = straight.darkest(middle.x, middle.y - 3, middle.y + 3);
    const int light = straight.darkest(end.x, end.y - 3, end.y + 3);
    EXPECT_LT(dark, 60);
    EXPECT_LT(dark, grey);
    EXPECT_LT(grey, light);
    EXPECT_GT(light, 150);

    // Curved: the strip, the handles with their markers; the active handle and its edge in red.
    graph.edges[0].control[0] = graph.edges[0].control[1] = 1;
    graph.nodes[0].direction = {0, 1};
    graph.nodes[1].direction = {0, -1};
    document->activeHandle = 0;
    const TFrame curved = frame(*document, "graph_mesh_curved");
    // A handle sits along its node's direction at 0.35 times the node distance of 1.6, here with
    // control 1. That is 0.56, so the first handle is at y = 1.01 and the second, pointing down,
    // at y = -0.11.
    const Platform::TPoint handle = pixel(*document, {-0.8f, 0.45f + 0.35f * 1.6f});
    EXPECT_GT(curved.count(handle.x - 4, handle.y - 4, handle.x + 4, handle.y + 4, red), 4);
    const Platform::TPoint other = pixel(*document, {0.8f, 0.45f - 0.35f * 1.6f});
    // The second handle must be drawn, as the next check shows, but not in red, which marks the
    // active one.
    EXPECT_EQ(curved.count(other.x - 4, other.y - 4, other.x + 4, other.y + 4, red), 0);
    EXPECT_GT(curved.foreground(other.x - 4, other.y - 4, other.x + 4, other.y + 4), 4);
    // The curve's top lies above the nodes.
    const Platform::TPoint top = pixel(*document, {-0.5f, 0.75f});
    EXPECT_GT(curved.foreground(top.x - 3, top.y - 40, top.x + 3, top.y + 40), 2);
}

TEST_F(GraphMeshDisplay, TheBandAndTheEdgeBeingJoinedFollowThePointer)
{
    GraphMeshFile* document = open();
    Graph& graph = document->mesh.graph;
    addNode(graph, {-0.5f, -0.5f});
    addNode(graph, {0.5f, 0.5f});
    document->edgeStartNode = 0;
    ASSERT_TRUE(pointAt(*document, {0.5f, 0.5f}));
    const TFrame joining = frame(*document, "graph_mesh_joining");
    const Platform::TPoint middle = pixel(*document, {0, 0});
    // The line from node 0 at (-0.5, -0.5) to the pointer at (0.5, 0.5) crosses the origin. The
    // axes cross there too, but they are not red.
    EXPECT_GT(joining.count(middle.x - 2, middle.y - 2, middle.x + 2, middle.y + 2, red), 0);

    // The join has to end before the band starts, or its red line would still pass the middle that
    // is checked below.
    document->edgeStartNode = none;
    document->bandActive = true;
    // The band's fixed corner is stored in view coordinates; the opposite corner is wherever the
    // pointer is when the frame is drawn.
    document->bandStart[0] = -0.8f;
    document->bandStart[1] = -0.8f;
    ASSERT_TRUE(pointAt(*document, {0.8f, 0.2f}));
    const TFrame band = frame(*document, "graph_mesh_band");
    const Platform::TPoint corner = pixel(*document, {-0.8f, -0.8f});
    // Looser than red(), so that blended pixels count: (248, 121, 121) passes here and fails
    // there.
    const auto reddish = [](const std::uint8_t* p) { return p[0] > p[1] + 40 && p[0] > p[2] + 40; };
    EXPECT_GT(band.count(corner.x - 2, corner.y - 2, corner.x + 60, corner.y + 2, reddish), 20);
    // The middle lies inside the band, so this shows both that the joining line has gone and that
    // the band's inside is not solid red.
    EXPECT_EQ(band.count(middle.x - 2, middle.y - 2, middle.x + 2, middle.y + 2, red), 0);
}

TEST_F(GraphMeshDisplay, ProfilesZoomAndPan)
{
    GraphMeshFile* document = open();
    document->setMode(GraphMeshFile::ProfileMode);
    document->mesh.profile.clear();
    for (Vec2 point : {Vec2{-0.6f, 0.6f}, Vec2{0, 0.3f}, Vec2{0.6f, 0.6f}}) {
        Profile::Node node;
        node.position = point;
        document->mesh.profile.append(node);
    }
    const TFrame profile = frame(*document, "graph_mesh_profile");
    // The midpoint of the first segment: (-0.6 + 0) / 2 = -0.3 and (0.6 + 0.3) / 2 = 0.45.
    const Platform::TPoint onSegment = pixel(*document, {-0.3f, 0.45f});
    EXPECT_LT(profile.darkest(onSegment.x, onSegment.y - 2, onSegment.y + 2), 120);
    const Platform::TPoint label = pixel(*document, {1.1f, 0.05f});
    EXPECT_GT(profile.foreground(label.x, label.y + 1, label.x + 40, label.y + 14), 15);

    // Zoom 2 doubles the distance of the y axis at x = 0.5 from the centre; a pan of 0.5 moves the
    // line to the centre and the y axis left.
    const Platform::TPoint centre = pixel(*document, {0, 0});
    const Platform::TPoint before = pixel(*document, {0.5f, -0.3f});
    document->zoom = 2;
    const Platform::TPoint zoomed = pixel(*document, {0.5f, -0.3f});
    // Both pixels are cut to whole numbers, and doubling also doubles the error in the first,
    // hence the tolerance of 2.
    EXPECT_NEAR(zoomed.x - centre.x, 2 * (before.x - centre.x), 2);
    const TFrame large = frame(*document, "graph_mesh_zoom");
    EXPECT_LT(large.darkest(zoomed.x, zoomed.y - 2, zoomed.y + 2), background - 10);
    document->viewCamera.focus[0] = 0.5f;
    const TFrame moved = frame(*document, "graph_mesh_pan");
    // The rows 36 to 40 below the centre keep clear of the x axis, so the dark pixel has to come
    // from the vertical line at 0.5.
    EXPECT_LT(moved.darkest(centre.x, centre.y - 40, centre.y - 36), background - 10);
    const Platform::TPoint axis = pixel(*document, {0, -0.3f});
    // With the focus at 0.5, x = 0 lies as far left of the centre as 0.5 lay right of it before.
    // In a 600 x 600 view at zoom 2 that is about 272 pixels.
    EXPECT_NEAR(axis.x, centre.x - (zoomed.x - centre.x), 2);
    EXPECT_LT(moved.darkest(axis.x, axis.y - 2, axis.y + 2), background - 30);
}

TEST_F(GraphMeshDisplay, PreviewsShowTilesConnectorsFiveTilesAndTheHull)
{
    GraphMeshFile* document =
        open((std::filesystem::path(VESTREL_DATA) / "samples/road.gra").string().c_str());
    preview(*document, "Plain");
    EXPECT_EQ(document->mode, unsigned(GraphMeshFile::PreviewMode));
    EXPECT_FALSE(document->scenery.structures.empty());
    const TFrame plain = frame(*document, "graph_mesh_plain");
    EXPECT_GT(plain.foreground(), 2000);
    // The plain tile has no blue at all, so the blue found in the split preview below can be put
    // down to the connectors.
    EXPECT_EQ(plain.count(0, 0, plain.width - 1, plain.height - 1, blue), 0);

    preview(*document, "Split");
    EXPECT_EQ(document->previewGeometry.connector_field.count(), 2u);
    const TFrame split = frame(*document, "graph_mesh_split");
    EXPECT_GT(split.count(0, 0, split.width - 1, split.height - 1, blue), 20);

    preview(*document, "Ramp");
    const TFrame ramp = frame(*document, "graph_mesh_ramp");
    EXPECT_GT(ramp.foreground(), 2000);

    preview(*document, "Plain");
    // Set without another preview() call: the flag takes effect when the window is drawn, on the
    // geometry already generated.
    document->x5 = true;
    const TFrame five = frame(*document, "graph_mesh_x5");
    // Five tiles need not cover five times the pixels, because they can hide one another or leave
    // the window.
    EXPECT_GT(five.foreground(), plain.foreground() * 2);

    document->x5 = false;
    document->showHull = true;
    const TFrame hull = frame(*document, "graph_mesh_hull");
    // The fill lightens the tile; the thick outline lies outside it, where the plain tile left the
    // background, and not over the filled area.
    int lighter = 0, outside = 0, over = 0;
    // Each pixel is compared with the same pixel of the plain frame, which only works while size,
    // camera and zoom are unchanged between the two.
    for (int y = 0; y < hull.height; ++y)
        for (int x = 0; x < hull.width; ++x) {
            const std::uint8_t* shownPixel = hull.at(x, y);
            // The margin of 20 ignores small differences: a red value of 100 has to become at
            // least 121 to count.
            lighter += !plain.isBackground(x, y) && shownPixel[0] > plain.at(x, y)[0] + 20 ? 1 : 0;
            outside += plain.isBackground(x, y) && nearBlack(shownPixel) ? 1 : 0;
            // Only pixels whose neighbours 3 away on all four sides also belong to the tile are
            // tested, so an outline that overlaps the tile's rim slightly is not held against it.
            over += !plain.isBackground(x, y) && !plain.isBackground(x + 3, y) &&
                            !plain.isBackground(x - 3, y) && !plain.isBackground(x, y + 3) &&
                            !plain.isBackground(x, y - 3) && shownPixel[0] < 50
                        ? 1
                        : 0;
        }
    EXPECT_GT(lighter, 1000);
    EXPECT_GT(outside, 100);
    // Measured against the filled area and not against zero, since the tile itself can have a few
    // dark pixels.
    EXPECT_LT(over, lighter / 10);

    // With x5, hull and wireframe the middle tile is left out: the centre shows the hull only.
    document->x5 = document->wireframe = true;
    const TFrame outline = frame(*document, "graph_mesh_x5_hull_wireframe");
    document->showHull = false;
    const TFrame wires = frame(*document, "graph_mesh_x5_wireframe");
    EXPECT_GT(wires.foreground(), 0);
    // The two frames differ only in showHull, so equal pixels would mean that the hull was not
    // drawn.
    EXPECT_NE(outline.pixels, wires.pixels);
}

TEST_F(GraphMeshDisplay, RampTwiceGeneratesTwiceAndReadsTexturesOnce)
{
    GraphMeshFile* document = open();
    // The reports are counted in the standard output, so the capture has to start before the first
    // generation.
    testing::internal::CaptureStdout();
    preview(*document, "Ramp");
    preview(*document, "Ramp");
    const std::string output = testing::internal::GetCapturedStdout();
    std::size_t reports = 0;
    // Each search starts one character after the previous match, or the same report would be found
    // for ever. The loop ends on npos before the step is applied.
    for (std::size_t at = 0; (at = output.find("Physical hull complexity", at)) != std::string::npos; ++at)
        ++reports;
    EXPECT_EQ(reports, 2u);
    Engine::ConsoleWindow& console = Engine::console();
    for (unsigned i = 0; i < console.history.count(); ++i)
        EXPECT_EQ(std::string(console.history[i].c_str()).find("Warning"), std::string::npos)
            << console.history[i].c_str();
    EXPECT_NE(graphTextureResource.find(charsToName64("GraphTex")), nullptr);
    EXPECT_NE(graphTextureResource.find(charsToName64("GraphNrm")), nullptr);
    // After Clear the preview fills the default profile and copies the graph.
    document->clearMesh();
    preview(*document, "Plain");
    // Stops the test on a wrong count, because the lines below index nodes 0 and 2.
    ASSERT_EQ(document->mesh.profile.count(), 4u);
    EXPECT_FLOAT_EQ(document->mesh.profile[0].position.y, -0.002f);
    EXPECT_FLOAT_EQ(document->mesh.profile[2].position.x, 0.995f);
    EXPECT_EQ(document->mesh.physical_profile.count(), 4u);
}

TEST_F(GraphMeshDisplay, EveryWindowLightsItsOwnPreview)
{
    const std::string road = (std::filesystem::path(VESTREL_DATA) / "samples/road.gra").string();
    GraphMeshFile* first = open(road.c_str());
    GraphMeshFile* second = open(road.c_str());
    preview(*first, "Plain");
    // The first window is lit and drawn before the second one generates its preview, so lights
    // shared between the windows would show up in the counts below.
    frame(*first);
    preview(*second, "Plain");
    const TFrame lit = frame(*second, "graph_mesh_second_window");
    EXPECT_EQ(first->display.activeGroup->count(), 2u);
    EXPECT_EQ(second->display.activeGroup->count(), 2u);
    EXPECT_GT(lit.foreground(), 2000);

    // Hidden and shown again, the window has its two lights again, not four.
    first->hideComponent("this");
    EXPECT_FALSE(first->created);
    first->showComponent("this");
    first->firstFramePending = false;
    frame(*first);
    EXPECT_EQ(first->display.activeGroup->count(), 2u);
    // A second frame without any change must not add lights either.
    frame(*first);
    EXPECT_EQ(first->display.activeGroup->count(), 2u);
}

TEST_F(GraphMeshDisplay, ADocumentDeletedWhileHiddenFreesItsBuffersInTheConsolesContext)
{
    Engine::ConsoleWindow& console = Engine::console();
    // The console gives a GL context that stays when the document's window is hidden. The buffer
    // can be queried there because buffer names are visible in both contexts.
    ASSERT_TRUE(console.create(40, 40, 300, 200, "VestrelEdit", Engine::defaultDisplayDescriptor));
    GraphMeshFile* document =
        open((std::filesystem::path(VESTREL_DATA) / "samples/road.gra").string().c_str());
    preview(*document, "Plain");
    frame(*document);
    ASSERT_FALSE(document->scenery.opaqueVisuals.empty());
    // The name is noted while the document exists, since it cannot be asked for after the
    // deletion. GL never gives a buffer the name 0, so a nonzero name shows that one was made.
    const unsigned buffer = document->scenery.opaqueVisuals[0]->vertexBuffer.bufferName();
    ASSERT_NE(buffer, 0u);
    document->hideComponent("this");
    bool alive = false;
    console.callInContext([&] { alive = Engine::glIsBuffer && Engine::glIsBuffer(buffer); });
    // Needed for the last check to mean something: the query also gives false when glIsBuffer is
    // not loaded, so it must have given true once.
    EXPECT_TRUE(alive);
    // Deletes the document while its window is hidden; the buffer has to be freed by this alone.
    documents.clear();
    console.callInContext([&] { alive = Engine::glIsBuffer && Engine::glIsBuffer(buffer); });
    EXPECT_FALSE(alive);
    Engine::releaseConsole();
}

TEST_F(GraphMeshDisplay, AFailedGenerationPrintsAndLeavesTheSceneryEmpty)
{
    GraphMeshFile* document = open();
    Graph& graph = document->mesh.graph;
    // A file may hold nodes far outside the drawing area; this one is too far out to generate.
    addNode(graph, {0.5f, 0});
    // 1e20 is a valid float, but its square, 1e40, is beyond the largest float of about 3.4e38.
    addNode(graph, {1e20f, 0});
    addEdge(graph, 0, 1, 0);
    testing::internal::CaptureStdout();
    preview(*document, "Plain");
    // Ends the capture and drops the text; the message is checked in the console history instead.
    testing::internal::GetCapturedStdout();
    Engine::ConsoleWindow& console = Engine::console();
    ASSERT_GT(console.history.count(), 0u);
    const std::string last = console.history[console.history.count() - 1].c_str();
    // With a start position of 0, rfind can match only at the beginning, so this tests a prefix
    // and leaves the reason in the brackets open.
    EXPECT_EQ(last.rfind("Error: Unable to generate the preview (", 0), 0u) << last;
    EXPECT_TRUE(document->scenery.structures.empty());
    // A count is never negative, so any picture passes; the point is that a frame can be drawn
    // with empty scenery.
    EXPECT_GT(frame(*document).foreground(), -1);
}

} // namespace
