// The schematics of road tracks drawn over the map: connection bands with their outlines and start
// marks, node end-point markers, stub boxes and end squares under the mouse; and their textures.
#include "app/resource_classes/map/xtrack.h"

#include "app/demanded_texture.h"
#include "app/resource_classes/map/map_class.h"
#include "general/assertion.h"
#include "image/image_format.h"
#include "math/vector.h"

#include <GL/gl.h>

#include <algorithm>

namespace App::XTrack {

namespace {

// A texture of the file, loaded on first use; a missing or broken file prints one line and stays
// empty, so the drawing goes untextured. One that finds no memory is loaded again at the next draw, with
// one line for a run of refusals.
class LazyTexture
{
public:
    // Only the pointer to the file name is kept, so the text must outlive the object; the callers
    // here pass string literals.
    explicit LazyTexture(const char* file) : file(file) {}

    // Loading needs a current OpenGL context, so this is first called from drawing code. Both
    // callbacks capture this object and read its file name.
    Engine::GL::Texture& get()
    {
        return texture.get(
            [this](Engine::GL::Texture& made) {
                GenericImage image;
                ImageFormat::loadFile(file, image);
                made.load(image.data(), image.width(), image.height(), image.channels(), 100.0f, 3);
            },
            [this](const StringTemplate<char>& reason) {
                consolePrint("Unable to load '" + StringTemplate<char>(file) + "': " + reason);
            });
    }

private:
    const char* file;
    DemandedTexture texture;
};

// Leaves texturing switched on or off to match the texture: an empty one disables GL_TEXTURE_2D,
// and the caller's geometry is then filled with the plain current colour. That is why the callers
// here can ignore the result and draw the same vertices either way.
bool bind(Engine::GL::Texture& texture)
{
    if (!!texture.isEmpty()) {
        glDisable(GL_TEXTURE_2D);
        return false;
    }
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, texture.handle);
    return true;
}

// Called after each textured part. Bands, boxes and squares pass no texture coordinates, so with
// texturing left on they would be tinted by whatever texel was current last.
void unbindTextures()
{
    glBindTexture(GL_TEXTURE_2D, 0);
    glDisable(GL_TEXTURE_1D);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_TEXTURE_3D);
    glDisable(GL_TEXTURE_CUBE_MAP);
}

} // namespace

Engine::GL::Texture& startTexture()
{
    // The static is built at the first call and lives until the program ends, so the returned
    // reference stays valid between draws.
    static LazyTexture texture("resources/start.png");
    return texture.get();
}

Engine::GL::Texture& nodeTexture()
{
    static LazyTexture texture("resources/track_node.png");
    return texture.get();
}

Engine::GL::Texture& checkpointTexture()
{
    static LazyTexture texture("resources/checkpoint.png");
    return texture.get();
}

Engine::GL::Texture& goalTexture()
{
    static LazyTexture texture("resources/goal.png");
    return texture.get();
}

void Track::renderSchematics()
{
    // With the depth test off, the later drawing covers the earlier, so the node markers go last
    // and stay visible on top of the bands that meet there.
    for (Connection* connection : connections)
        connection->renderSchematics();
    for (Node* node : nodes)
        node->renderSchematics();
}

void Connection::renderSchematics()
{
    // Must come before the check below: a connection that still waits for its ends is a legal
    // state and is just not drawn, while one that neither waits nor is linked is fatal.
    if (waits())
        return;
    if (!linked())
        VESTREL_FATAL("Internal integrity compromised: One ore more connectors have been set to NULL but the "
                      "local connection has not been erased");
    const bool hovered = map.hoverEntity == this;
    const Node* first = endNode(0);
    const Node* second = endNode(1);
    const bool endSelected = (first && first->selected) || (second && second->selected);
    static constexpr float colours[4][3] = {
        {1, 0, 0}, {0.5f, 0.5f, 1}, {0.8f, 0.6f, 0.6f}, {0.6f, 0.6f, 0.7f}};
    // The first state that holds wins: a connection both hovered and selected takes index 0, and
    // index 3 is left for one without any focus.
    const float(&colour)[3] = colours[hovered ? 0 : selected ? 1 : endSelected ? 2 : 3];

    // A connection with a bent tile shows its band only while it or one of its nodes is in focus.
    if (!(bent && !selected && !hovered && !endSelected)) {
        // The band may be seen from either side and must not vanish behind the ground or other
        // geometry, so culling and the depth test are both off.
        glDisable(GL_CULL_FACE);
        glDisable(GL_DEPTH_TEST);
        glColor4f(colour[0], colour[1], colour[2], 0.5f);
        glBegin(GL_TRIANGLE_STRIP);
        for (const auto& pair : outline) {
            glVertex3fv(pair[0]);
            glVertex3fv(pair[1]);
        }
        glEnd();
        glColor3fv(colour);
        // The outline runs along the first edge and back along the second, so the loop closes
        // around the band. The countdown tests before it decrements, which lets the unsigned index
        // reach 0 and stop.
        glBegin(GL_LINE_LOOP);
        for (const auto& pair : outline)
            glVertex3fv(pair[0]);
        for (unsigned i = outlineSamples; i-- > 0;)
            glVertex3fv(outline[i][1]);
        glEnd();
    }

    if (startPosition == 1 || startPosition == 2) {
        bind(startTexture());
        glDisable(GL_DEPTH_TEST);
        glColor3fv(colour);
        // The longest side of the box stands in for the length of the band, which keeps the start
        // image from stretching on long connections. With a side of 40 and end scales of 2 and 2,
        // k is 0.5 * 40 / 4 = 5, so u runs from 1 to -4 and spans five image lengths. Widths of
        // zero give k = 0 instead of a division by zero.
        const float largest = std::max({box.max.x - box.min.x, box.max.y - box.min.y, box.max.z - box.min.z});
        const float widths = end_point[0].node.scale[0] + end_point[1].node.scale[0];
        const float k = widths > 0 ? 0.5f * largest / widths : 0;
        glBegin(GL_TRIANGLE_STRIP);
        for (unsigned i = 0; i < outlineSamples; ++i) {
            const float t = float(i) / float(outlineSamples - 1);
            // The two start positions run through the same range in opposite directions: with k =
            // 5, position 1 goes from 1 to -4 along the samples and position 2 from -4 to 1, which
            // turns the image around.
            const float u = 1 - (startPosition == 1 ? t : 1 - t) * k;
            glTexCoord2f(u, 0);
            glVertex3fv(outline[i][0]);
            glTexCoord2f(u, 1);
            glVertex3fv(outline[i][1]);
        }
        glEnd();
        unbindTextures();
    }
}

// A marker quad in the end point's frame.
void renderCGSNode(const CGS::TTrackNode& node)
{
    // The scale multiplies two axes of the matrix below, so zero would collapse the quad to a
    // point and a negative one would mirror it.
    VESTREL_ASSERT(node.scale[0] > 0);
    float side[3];
    Vec::cross(node.up, node.direction, side);
    Vec::normalize(side);
    // Column by column, as OpenGL expects: side, up, direction, position. The quad spans -1 to 1,
    // so with a unit up vector a scale of 4 makes it 8 wide and 2 high. Its corners lie at z = 0,
    // so the direction column does not affect them.
    const float system[16] = {side[0] * node.scale[0],
                              side[1] * node.scale[0],
                              side[2] * node.scale[0],
                              0,
                              node.up[0] * 0.25f * node.scale[0],
                              node.up[1] * 0.25f * node.scale[0],
                              node.up[2] * 0.25f * node.scale[0],
                              0,
                              node.direction[0],
                              node.direction[1],
                              node.direction[2],
                              0,
                              node.coordinates.remainder[0],
                              node.coordinates.remainder[1],
                              node.coordinates.remainder[2],
                              1};
    glPushMatrix();
    glMultMatrixf(system);
    glBegin(GL_QUADS);
    glTexCoord2f(0, 0);
    glVertex3f(-1, -1, 0);
    glTexCoord2f(1, 0);
    glVertex3f(1, -1, 0);
    glTexCoord2f(1, 1);
    glVertex3f(1, 1, 0);
    glTexCoord2f(0, 1);
    glVertex3f(-1, 1, 0);
    glEnd();
    glPopMatrix();
}

namespace {

// The corner table holds indices into the min and max pairs. The mode picks filled faces or their
// outlines, and the winding matters to callers that draw with culling on.
void boxFaces(const Math::TBox<float>& box, GLenum mode)
{
    const float x[2] = {box.min.x, box.max.x}, y[2] = {box.min.y, box.max.y}, z[2] = {box.min.z, box.max.z};
    // Each face by its corners, counter-clockwise seen from outside.
    static constexpr int faces[6][4][3] = {
        {{0, 0, 0}, {0, 0, 1}, {0, 1, 1}, {0, 1, 0}}, {{1, 0, 0}, {1, 1, 0}, {1, 1, 1}, {1, 0, 1}},
        {{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1}}, {{0, 1, 0}, {0, 1, 1}, {1, 1, 1}, {1, 1, 0}},
        {{0, 0, 0}, {0, 1, 0}, {1, 1, 0}, {1, 0, 0}}, {{0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}}};
    for (const auto& face : faces) {
        glBegin(mode);
        for (const auto& corner : face)
            glVertex3f(x[corner[0]], y[corner[1]], z[corner[2]]);
        glEnd();
    }
}

// Lies flat in the y = 0 plane, from -1 to 1 across; the caller's scale gives it the real width.
void square(float z0, float z1, GLenum mode)
{
    glBegin(mode);
    glVertex3f(-1, 0, z0);
    glVertex3f(1, 0, z0);
    glVertex3f(1, 0, z1);
    glVertex3f(-1, 0, z1);
    glEnd();
}

} // namespace

// Works in two stages: the markers carry their own positions and are drawn in the current frame,
// then the stub boxes and end squares are drawn within the node's frame.
void Node::renderSchematics()
{
    bind(nodeTexture());
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    selected ? glColor4f(1, 0, 0, 1) : glColor4f(0, 0, 0, 1);
    for (unsigned end : {outbound, inbound})
        if (connector[end].stub)
            for (const CGS::TTrackNode& point : connector[end].nodes)
                renderCGSNode(point);
    // The node's own marker stands for an end without a stub; when both ends have stubs, the
    // markers of the stubs' points replace it.
    if (!connector[inbound].stub || !connector[outbound].stub)
        renderCGSNode(*this);
    unbindTextures();

    // Matches neither end, so nothing is highlighted unless the mouse is over this node and the
    // pick ray meets one of its ends.
    int hit = -1;
    if (map.hoverEntity == this) {
        float origin[3], direction[3];
        map.pickRay(map.mouse.x, map.mouse.y, origin, direction);
        hit = hitStub(origin, direction);
    }
    glPushMatrix();
    glMultMatrixf(frame);
    // Hides the back faces of the translucent box, which would otherwise blend through the front
    // ones. Lines are not culled, so the outline still shows all edges.
    glEnable(GL_CULL_FACE);
    for (unsigned end : {inbound, outbound}) {
        const CGS::Tile* stub = connector[end].stub;
        if (!stub || int(end) != hit || !stub->hasDimensions())
            continue;
        Math::TBox<float> stubBox = stub->dimensions;
        const float depth = stubBox.max.z - stubBox.min.z;
        // The box is moved along z to touch the node's plane, whatever its own z range: from 3 to
        // 13 the depth is 10, so an inbound stub spans -10 to 0 and an outbound one 0 to 10.
        stubBox.min.z = end == inbound ? -depth : 0;
        stubBox.max.z = end == inbound ? 0 : depth;
        glColor4f(0.5f, 0.5f, 1, 0.3f);
        boxFaces(stubBox, GL_QUADS);
        glColor4f(0.2f, 0.2f, 0.6f, 1);
        boxFaces(stubBox, GL_LINE_LOOP);
    }
    glDisable(GL_CULL_FACE);
    // Only after the boxes, whose dimensions are already in full size. The squares are unit
    // shapes: with a scale of 3 they reach from -3 to 3 across and 6 along z.
    glScalef(scale[0], 1, scale[0]);
    glColor3f(0, 0, 0);
    for (unsigned end : {inbound, outbound}) {
        const CGS::TrackConnector& side = connector[end];
        if (side.stub)
            continue;
        // An end without a stub shows as an empty outline only while no segment is attached; under
        // the mouse it is filled in either case.
        const float z0 = end == inbound ? -2 : 0, z1 = end == inbound ? 0 : 2;
        if (int(end) == hit) {
            glColor4f(1, 0, 0, 0.5f);
            square(z0, z1, GL_QUADS);
            glColor3f(1, 0, 0);
            square(z0, z1, GL_LINE_LOOP);
            if (!selected)
                glColor3f(0, 0, 0);
        } else if (!side.segment)
            square(z0, z1, GL_LINE_LOOP);
    }
    glPopMatrix();
}

} // namespace App::XTrack
