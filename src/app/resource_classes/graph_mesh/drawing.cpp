// The graph-mesh window's drawing: the 2D schematic of the edited graph or profile with its curves,
// handles, markers, grid and labels, the 3D preview with connectors and hull outline, and the
// generation of the preview geometry.
#include "app/resource_classes/graph_mesh/graph_mesh_class.h"

#include "engine/interface/console.h"
#include "math/object.h"
#include "string/name64.h"

#include <GL/gl.h>

#include <cmath>

namespace App {

using namespace GraphMeshEditing;

namespace {

// The same two values go to defineTexture and createGeometry in updatePreview, so the generated
// geometry refers to the textures by the names they were defined under.
const std::int64_t textureName = charsToName64("GraphTex");
const std::int64_t normalName = charsToName64("GraphNrm");

// The textures are defined once per run.
bool texturesDefined = false;

void vertex(const Vec2& point)
{
    glVertex2f(point.x, point.y);
}

void line(const Vec2& a, const Vec2& b)
{
    glBegin(GL_LINES);
    vertex(a);
    vertex(b);
    glEnd();
}

// The normal has to be of unit length for length to be a distance in graph units: from (1, 0)
// along (0, 1) by 0.02 gives (1, 0.02).
Vec2 along(const Vec2& point, const Vec2& normal, float length)
{
    return {point.x + normal.x * length, point.y + normal.y * length};
}

// The tangent of the curve at t: the derivative, or a nearby one where it vanishes, or (1, 0).
Vec2 curveTangent(const Vec2& p0, const Vec2& c0, const Vec2& c1, const Vec2& p1, float t)
{
    // The derivative of a cubic Bezier curve weighs the three steps between its control points by
    // 3u², 6us and 3s². At s = 0 only 3(c0 - p0) is left, which is zero when the first handle lies
    // on its node.
    const auto derivative = [&](float s) {
        const float u = 1 - s;
        const float a = 3 * u * u, b = 6 * u * s, c = 3 * s * s;
        return Vec2{a * (c0.x - p0.x) + b * (c1.x - c0.x) + c * (p1.x - c1.x),
                    a * (c0.y - p0.y) + b * (c1.y - c0.y) + c * (p1.y - c1.y)};
    };
    Vec2 tangent = derivative(t);
    // The second try moves t slightly inwards at both ends, 0 to 0.005 and 1 to 0.995, where a
    // handle lying on its node no longer cancels the derivative.
    if (tangent.x == 0 && tangent.y == 0)
        tangent = derivative(0.99f * t + 0.005f);
    return direction(tangent);
}

// The curve's points from p0 through the handles c0, c1 to p1, as a line strip and, when band is
// set, a strip 0.02 wide along its left side in the band colour.
void drawCurve(const Vec2& p0, const Vec2& c0, const Vec2& c1, const Vec2& p1, const float (&colour)[4],
               const float* band)
{
    // The number of points follows from the straight distance between the ends. Both loops divide
    // by count - 1, so it has to be at least 2; t then runs from exactly 0 to exactly 1 and the
    // strip meets both nodes.
    const float chord = std::sqrt((p1.x - p0.x) * (p1.x - p0.x) + (p1.y - p0.y) * (p1.y - p0.y));
    const unsigned count = curvePoints(chord);
    glColor4fv(colour);
    glBegin(GL_LINE_STRIP);
    for (unsigned j = 0; j < count; ++j) {
        Vec2 point;
        Math::bezierPoint(p0, c0, c1, p1, float(j) / float(count - 1), point);
        vertex(point);
    }
    glEnd();
    if (!band)
        return;
    // A point, its neighbour on the left and the next point run clockwise when x points right and
    // y up. OpenGL by default takes that for a back face, so culling would drop the band.
    glDisable(GL_CULL_FACE);
    glColor4fv(band);
    glBegin(GL_TRIANGLE_STRIP);
    for (unsigned j = 0; j < count; ++j) {
        const float t = float(j) / float(count - 1);
        Vec2 point;
        Math::bezierPoint(p0, c0, c1, p1, t, point);
        const Vec2 tangent = curveTangent(p0, c0, c1, p1, t);
        vertex(point);
        // (-y, x) is the tangent turned a quarter to the left: (1, 0) becomes (0, 1).
        vertex(along(point, {-tangent.y, tangent.x}, 0.02f));
    }
    glEnd();
}

} // namespace

// PreviewMode must not reach render2D, which dereferences currentProfile() whenever there is no
// current graph; in PreviewMode both are null.
void GraphMeshFile::render()
{
    if (mode == PreviewMode)
        renderPreview();
    else
        render2D();
}

void GraphMeshFile::drawMarker(const Vec2& point, float half)
{
    glBegin(GL_LINE_LOOP);
    glVertex2f(point.x - half, point.y - half);
    glVertex2f(point.x + half, point.y - half);
    glVertex2f(point.x + half, point.y + half);
    glVertex2f(point.x - half, point.y + half);
    glEnd();
}

// Draws the frame, axes and grid first, then the graph or profile, then the node markers, and last
// the gesture in progress: a pending edge or the selection band.
void GraphMeshFile::render2D()
{
    // The pan goes in as a copy, so nothing the function writes to the camera can change its own
    // input. The function needs its namespace in the call below, because the member viewCamera
    // hides it here.
    const float pan[3] = {viewCamera.focus[0], viewCamera.focus[1], viewCamera.focus[2]};
    viewCamera.depthMode = 0;
    if (!GraphMeshEditing::viewCamera(viewCamera, pan, clientWidth, clientHeight, zoom))
        return;
    applyCamera(viewCamera);
    display.resetState();
    display.useTexture(nullptr);
    glDisable(GL_LIGHTING);
    // glDisable goes past the display object, so its own flag is brought into line by hand.
    display.lightingEnabled = false;
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glLineWidth(1);

    const float faint[4] = {0, 0, 0, 0.25f};
    std::copy(std::begin(faint), std::end(faint), textout.color);
    // Without a font (no font could be made for the window) the labels are left out.
    const auto text = [this](float x, float y, const StringTemplate<char>& words) {
        if (textout.font.base == 0)
            return;
        textout.x = x;
        textout.y = y;
        textout.z = 0;
        textout.xOffset = 0;
        textout.lineCount = 0;
        textout.print(words.c_str());
    };
    // The label's x follows the zoom, -1 at zoom 1 and -0.75 at zoom 2, while 1.02 keeps it just
    // above the frame's top edge at 1.
    text(-0.5f - 0.5f / zoom, 1.02f, fileName.length() ? fileName : StringTemplate<char>("No file loaded"));

    glColor4fv(faint);
    glBegin(GL_LINE_LOOP);
    glVertex2f(-1, -1);
    glVertex2f(1, -1);
    glVertex2f(1, 1);
    glVertex2f(-1, 1);
    glEnd();
    glBegin(GL_LINES);
    // Each stroke is x and y of its start, then of its end. An axis takes three: the line from
    // -1.1 to 1.1 and the two sides of its arrowhead.
    const float axes[][4] = {{-1.1f, 0, 1.1f, 0}, {1.1f, 0, 1.075f, 0.025f}, {1.1f, 0, 1.075f, -0.025f},
                             {0, -1.1f, 0, 1.1f}, {0, 1.1f, 0.025f, 1.075f}, {0, 1.1f, -0.025f, 1.075f}};
    for (const auto& stroke : axes) {
        glVertex2f(stroke[0], stroke[1]);
        glVertex2f(stroke[2], stroke[3]);
    }
    glEnd();
    // A step of 0 means no grid, and the loop below would never end with it. With 0.1, i runs from
    // 0 to 9 and gives lines at 0, ±0.1 up to ±0.9; the frame already stands at ±1.
    if (gridStep != 0) {
        glColor4f(0, 0, 0, 0.1f);
        glBegin(GL_LINES);
        for (unsigned i = 0; float(i) * gridStep < 1; ++i) {
            const float v = float(i) * gridStep;
            for (float s : {v, -v}) {
                glVertex2f(-1, s);
                glVertex2f(1, s);
                glVertex2f(s, -1);
                glVertex2f(s, 1);
            }
        }
        glEnd();
    }
    text(1.1f, 0.05f, firstAxisName);
    text(0.1f, 1.03f, secondAxisName);

    glColor4f(0, 0, 0, 1);
    Graph* graph = currentGraph();
    if (graph)
        drawGraph(*graph);
    else
        drawProfile(*currentProfile());

    const float half = markerHalfSize(gridStep, zoom);
    for (unsigned i = 0; i < nodeCount(); ++i) {
        const bool red = i == activeNode || (multiSelection && nodeSelected(i));
        glColor4f(red ? 1.0f : 0.0f, 0, 0, 1);
        drawMarker(nodePosition(i), half);
    }
    Vec2 cursor;
    const bool located = cursorPoint(cursor);
    if (graph && edgeStartNode < graph->nodes.count() && located) {
        const unsigned target = nodeAt(cursor);
        // The line shows while the cursor is over another node, which is when release would try to
        // join the two.
        if (target != none && target != edgeStartNode) {
            glColor4f(1, 0, 0, 1);
            line(graph->nodes[edgeStartNode].position, graph->nodes[target].position);
        }
    }
    // bandStart and the cursor are opposite corners. Neighbouring corners have alpha 0.6 and 0, so
    // each side fades along its length.
    if (bandActive && located) {
        glBegin(GL_LINE_LOOP);
        glColor4f(1, 0.2f, 0.2f, 0.6f);
        glVertex2f(bandStart[0], bandStart[1]);
        glColor4f(1, 0.2f, 0.2f, 0);
        glVertex2f(bandStart[0], cursor.y);
        glColor4f(1, 0.2f, 0.2f, 0.6f);
        glVertex2f(cursor.x, cursor.y);
        glColor4f(1, 0.2f, 0.2f, 0);
        glVertex2f(cursor.x, bandStart[1]);
        glEnd();
    }
}

// Straight edges are drawn in two batches, lines and then bands; curved ones follow one by one,
// with their handles. Edges that name a node out of range are skipped in all three loops. The
// graph is not const because its handles are refreshed on the way.
void GraphMeshFile::drawGraph(Graph& graph)
{
    const unsigned nodeCount = graph.nodes.count();
    const auto valid = [nodeCount](const Graph::Edge& edge) {
        return edge.node.x < nodeCount && edge.node.y < nodeCount;
    };
    // Two zero controls mark a straight edge, which is how createEdge makes a new one; one
    // non-zero control is enough for a curve.
    const auto straight = [](const Graph::Edge& edge) {
        return edge.control[0] == 0 && edge.control[1] == 0;
    };
    // Handle k of edge e has the number 2e + k, so handle 7 is the second one of edge 3. The test
    // against none keeps none / 2 from passing for an edge.
    const auto highlight = [this](unsigned e) {
        return activeHandle != none && activeHandle / 2 == e ? 0.9f : 0.0f;
    };
    glBegin(GL_LINES);
    for (const Graph::Edge& edge : graph.edges)
        if (valid(edge) && straight(edge))
            for (unsigned n : {edge.node.x, edge.node.y}) {
                // The node's distance serves directly as its grey level, and the line blends
                // between the levels of its two nodes.
                const float d = graph.nodes[n].distance;
                glColor4f(d, d, d, 1);
                vertex(graph.nodes[n].position);
            }
    glEnd();
    glDisable(GL_CULL_FACE);
    glBegin(GL_QUADS);
    for (unsigned e = 0; e < graph.edges.count(); ++e) {
        const Graph::Edge& edge = graph.edges[e];
        if (!valid(edge) || !straight(edge))
            continue;
        const Graph::Node& start = graph.nodes[edge.node.x];
        const Graph::Node& end = graph.nodes[edge.node.y];
        glColor4f(highlight(e), 0, 0, 0.2f);
        vertex(start.position);
        // Each end is offset by its own node's normal, not the edge's, so two straight edges that
        // meet in a node share the offset corner and their bands join without a gap.
        vertex(along(start.position, leftNormal(start.direction), 0.02f));
        vertex(along(end.position, leftNormal(end.direction), 0.02f));
        vertex(end.position);
    }
    glEnd();
    // The curves, handle lines and markers below read edge.handle, so the handles must be brought
    // up to date first; pressLeft does the same before it picks one.
    updateGraphHandles(graph);
    const float half = markerHalfSize(gridStep, zoom);
    for (unsigned e = 0; e < graph.edges.count(); ++e) {
        const Graph::Edge& edge = graph.edges[e];
        if (!valid(edge) || straight(edge))
            continue;
        const Vec2 start = graph.nodes[edge.node.x].position, end = graph.nodes[edge.node.y].position;
        const float colour[4] = {highlight(e), 0, 0, 0.75f};
        const float band[4] = {highlight(e), 0, 0, 0.2f};
        drawCurve(start, edge.handle[0], edge.handle[1], end, colour, band);
        for (unsigned k = 0; k < 2; ++k) {
            const bool active = activeHandle == 2 * e + k;
            glColor4f(active ? 1.0f : 0.0f, 0, 0, active ? 1.0f : 0.5f);
            line(edge.handle[k], k == 0 ? start : end);
            drawMarker(edge.handle[k], half);
        }
    }
}

// Draws one curve for each pair of neighbouring nodes. Segment k owns handle 2k, the out_handle of
// node k, and handle 2k + 1, the in_handle of node k + 1. Three nodes thus have handles 0 to 3;
// the first in_handle and the last out_handle shape no curve and are not drawn.
void GraphMeshFile::drawProfile(GraphMesh::ProfileBuffer& profile)
{
    updateProfileHandles(profile);
    const float half = markerHalfSize(gridStep, zoom);
    // Written as k + 1 < count because count - 1 would wrap round for an empty profile.
    for (unsigned k = 0; k + 1 < profile.count(); ++k) {
        const Profile::Node& from = profile[k];
        const Profile::Node& to = profile[k + 1];
        const float colour[4] = {activeHandle != none && activeHandle / 2 == k ? 0.9f : 0.0f, 0, 0, 0.75f};
        drawCurve(from.position, from.out_handle, to.in_handle, to.position, colour, nullptr);
        const std::pair<Vec2, Vec2> handles[2] = {{from.out_handle, from.position},
                                                  {to.in_handle, to.position}};
        for (unsigned side = 0; side < 2; ++side) {
            const bool active = activeHandle == 2 * k + side;
            glColor4f(active ? 1.0f : 0.0f, 0, 0, active ? 1.0f : 0.5f);
            line(handles[side].first, handles[side].second);
            drawMarker(handles[side].first, half);
        }
    }
}

// Draws the lit scenery first, then the connectors without lighting and blended over it, and the
// hull last. It draws previewGeometry as the last preview choice left it, so edits to the mesh
// show after the next choice.
void GraphMeshFile::renderPreview()
{
    if (clientWidth <= 0 || clientHeight <= 0)
        return;
    // What memory or the driver refused at the last embedding is made again from the preview of the
    // last choice, never from the mesh edited since.
    if (previewLeftOut || scenery.textureTable.leftOutForMemory()) {
        try {
            embedPreview();
        } catch (const std::exception& fault) {
            abandonPreview(fault);
        }
    }
    previewCamera.depthMode = 1;
    previewCamera.makePerspective(45, float(clientWidth) / float(clientHeight), 0.1f, 100);
    applyCamera(previewCamera);
    // Lights belong to the native window, so they are made at its first preview frame;
    // createWindow resets the flag whenever it opens the window anew.
    if (!lightsMade) {
        lightsMade = true;
        const float directions[2][3] = {{1, -1, 1}, {-1, 1, -1}};
        for (unsigned i = 0; i < 2; ++i) {
            Engine::Light* light = display.createLight(true);
            light->type = Engine::Light::Direct;
            const float ambient[4] = {0.1f, 0.1f, 0.1f, 1};
            std::copy(std::begin(ambient), std::end(ambient), light->ambient);
            // The second light alone gets a diffuse colour here; the first keeps the one
            // createLight gave it.
            if (i == 1) {
                const float diffuse[4] = {0.4f, 0.4f, 0.5f, 1};
                std::copy(std::begin(diffuse), std::end(diffuse), light->diffuse);
            }
            light->setDirection(directions[i]);
            light->attributesDirty = true;
        }
    }
    display.resetState();
    glEnable(GL_CULL_FACE);
    glEnable(GL_DEPTH_TEST);
    if (wireframe) {
        glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
        glDisable(GL_CULL_FACE);
    }
    display.enableLighting();
    if (x5) {
        // The five copies stand at z = -4, -2, 0, 2 and 4, all at level 0. With hull and wireframe
        // both on, the middle one is left out, because the hull is drawn unshifted in just that
        // place.
        for (int i = -2; i <= 2; ++i) {
            if (i == 0 && showHull && wireframe)
                continue;
            glPushMatrix();
            glTranslatef(0, 0, float(2 * i));
            scenery.render(0u);
            glPopMatrix();
        }
    } else {
        // The second detail level, or the only one of a tile too small to have two.
        scenery.render(previewLevels > 1 ? 1u : 0u);
    }
    glDisable(GL_LIGHTING);
    display.lightingEnabled = false;
    // Ends the wireframe mode before the connectors, which are filled quads.
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    display.resetState();
    display.useTexture(nullptr);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);

    glDisable(GL_CULL_FACE);
    glBegin(GL_QUADS);
    // Each connector becomes a quad that starts at the line from p0 to p1 and reaches 0.2 times
    // its direction outwards, fading from alpha 0.75 to 0.
    for (const CGS::TConnector<CGS::StdDef>& connector : previewGeometry.connector_field) {
        const double* a = connector.p0;
        const double* b = connector.p1;
        const double* d = connector.direction;
        glColor4f(0, 0, 1, 0.75f);
        glVertex3d(a[0], a[1], a[2]);
        glVertex3d(b[0], b[1], b[2]);
        glColor4f(0, 0, 1, 0);
        glVertex3d(b[0] + 0.2 * d[0], b[1] + 0.2 * d[1], b[2] + 0.2 * d[2]);
        glVertex3d(a[0] + 0.2 * d[0], a[1] + 0.2 * d[1], a[2] + 0.2 * d[2]);
    }
    glEnd();
    if (!showHull)
        return;
    // Called three times below; the polygon mode and stencil state at each call decide whether it
    // fills the hull, outlines it or draws its edges.
    const auto faces = [this] {
        for (const auto& object : previewGeometry.object_field) {
            glBegin(GL_TRIANGLES);
            for (const auto& triangle : object.hull.triangle_field)
                for (const auto* corner : triangle.v)
                    glVertex3fv(corner->position);
            glEnd();
            glBegin(GL_QUADS);
            for (const auto& quad : object.hull.quad_field)
                for (const auto* corner : quad.v)
                    glVertex3fv(corner->position);
            glEnd();
        }
    };
    // Without the depth test the hull shows through the scenery. This first pass also writes 1
    // into the stencil wherever the hull covers the picture, which relies on the stencil being 0
    // everywhere before.
    glDisable(GL_DEPTH_TEST);
    glEnable(GL_STENCIL_TEST);
    glStencilFunc(GL_ALWAYS, 1, 0xFF);
    glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
    glColor4f(1, 1, 1, 0.25f);
    faces();
    glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
    // Now just the pixels outside the hull pass. Of each 5 pixel line along the silhouette the
    // outer half remains, and inner edges vanish; the points fill the notches at the corners.
    glStencilFunc(GL_EQUAL, 0, 0xFF);
    glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
    glLineWidth(5);
    glPointSize(5);
    glColor4f(0, 0, 0, 0.75f);
    glBegin(GL_POINTS);
    for (const auto& object : previewGeometry.object_field)
        for (const auto& corner : object.hull.vertex_field)
            glVertex3fv(corner.position);
    glEnd();
    faces();
    glLineWidth(1);
    glPointSize(1);
    glDisable(GL_STENCIL_TEST);
    glColor4f(0, 0, 0, 1);
    faces();
    // The polygon mode outlives this call, and the bands of the 2D view need filled shapes.
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
}

// Completes the mesh, generates previewGeometry from it and embeds that. It has to run in the
// window's context, as onMeshMode arranges. The defaults it fills in become part of the edited
// mesh.
void GraphMeshFile::updatePreview(int variant)
{
    scenery.clear(false);
    previewLeftOut = false;
    // What the preview fills in is made aside and taken whole: lack of memory leaves the mesh as it was,
    // never a physical graph with nodes but no edges.
    if (mesh.profile.isEmpty()) {
        GraphMesh::ProfileBuffer defaults;
        // The default profile is flat at 0 between -0.995 and 0.995 and drops by 0.002 at both
        // ends.
        for (const Vec2& point : {Vec2{-1, -0.002f}, Vec2{-0.995f, 0}, Vec2{0.995f, 0}, Vec2{1, -0.002f}}) {
            Profile::Node node;
            node.position = point;
            defaults.append(node);
        }
        mesh.profile.swap(defaults);
    }
    // This comes after the default above, so the copy is never taken from an empty profile.
    if (mesh.physical_profile.isEmpty()) {
        GraphMesh::ProfileBuffer copy;
        copy = mesh.profile;
        mesh.physical_profile.swap(copy);
    }
    // The distances come before the copy, so a copied physical graph already carries them; one of
    // its own gets them in the else branch.
    mesh.graph.computeDistances();
    if (mesh.physical_graph.nodes.isEmpty()) {
        decltype(mesh.graph.nodes) nodes;
        decltype(mesh.graph.edges) edges;
        nodes = mesh.graph.nodes;
        edges = mesh.graph.edges;
        mesh.physical_graph.nodes.swap(nodes);
        mesh.physical_graph.edges.swap(edges);
    } else {
        mesh.physical_graph.computeDistances();
    }
    if (!texturesDefined) {
        // Set before the attempt, so a texture that cannot be loaded is reported once and not
        // tried again at each preview. Each fault is caught by itself: a missing file stops
        // neither the other texture nor the preview.
        texturesDefined = true;
        const auto define = [](const char* file, std::int64_t name, bool normalMap) {
            try {
                GraphMesh::defineTexture(file, name, normalMap, 0.01f);
            } catch (const std::exception& fault) {
                consolePrintAndUpdate(StringTemplate<char>("Warning: Unable to load texture (") +
                                      fault.what() + ")");
            }
        };
        define("resources/track_texture.jpg", textureName, false);
        define("resources/track_bump_map.jpg", normalName, true);
    }
    try {
        // The number of levels returned decides which one renderPreview draws. A fault in
        // generating ends in abandonPreview, whereas embedPreview deals with lack of memory
        // itself.
        previewLevels = GraphMesh::createGeometry(previewGeometry, mesh, 0.5f, 8.0f, 4.0f, variant,
                                                  textureName, normalName);
        embedPreview();
    } catch (const std::exception& fault) {
        abandonPreview(fault);
    }
}

// Empties the scenery before the geometry it was embedded from. Clearing previewLeftOut keeps
// renderPreview from repeating on that account an attempt that has failed.
void GraphMeshFile::abandonPreview(const std::exception& fault)
{
    scenery.clear(false);
    previewGeometry.clear();
    previewLevels = 0;
    previewLeftOut = false;
    consolePrint(StringTemplate<char>("Error: Unable to generate the preview (") + fault.what() + ")");
}

// Reads previewGeometry alone, never the mesh, so renderPreview can call it again later for the
// same picture. Faults other than lack of memory pass to the caller, and both callers answer them
// with abandonPreview.
void GraphMeshFile::embedPreview()
{
    scenery.clear(false);
    try {
        scenery.embed(&previewGeometry, 1, true);
    } catch (const std::bad_alloc& failure) {
        // Removes whatever was embedded before memory ran out. previewGeometry stays, and the flag
        // makes the next renderPreview try again.
        scenery.clear(false);
        previewLeftOut = true;
        leaveOutForLackOfMemory(failure);
        return;
    }
    previewLeftOut = false;
    embeddedWhole();
    try {
        reportRefusedTextures(scenery.textureTable);
    } catch (const std::bad_alloc&) {
        // The textures are drawn without all the same; only their lines are left out.
    }
}

} // namespace App
