// The markers a CGS document draws for its entities: connector flags, mounting wedges, thruster flames
// in eye space, wheel cylinders with their animated state, and the two small textures and display lists
// they use, made once per process (again after the driver found no memory for one).
#include "app/resource_classes/cgs/cgs_file.h"

#include "app/demanded_texture.h"
#include "engine/gl/entry_points.h"
#include "engine/gl/shapes.h"
#include "math/vector.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>

namespace App {

namespace {

// Draws a document's entity markers in fixed-function OpenGL, from entity frames and records read
// at each draw. renderMarkers runs the stages in order: untextured connector flags, framed wedges,
// flames through renderFlame, wheel cylinders, then renderWheelState with depth test and culling
// off. The stages share GL state, so each textured one unbinds its texture and renderFlame puts
// blending and depth writes back before the cylinders follow. Lists and sprites are made on first
// need and kept in function statics; an entity whose record comes back null gets no flag, wedge,
// flame or wheel state.
constexpr double pi = 3.14159265358979323846;

// Shared by every document window: their contexts share objects. The textures forget their GL names
// when the process ends, without a GL call.
struct TMarkerSprites
{
    DemandedTexture frame;
    DemandedTexture flame;
};

TMarkerSprites& markerSprites()
{
    static TMarkerSprites sprites;
    return sprites;
}

// The sprite, made when it is first drawn from the picture fill paints, and again at the next draw after
// it found no memory; the document says once for a run of refusals that it is drawn without what needs it.
const Engine::GL::Texture& sprite(DemandedTexture& sprite, void (*fill)(GenericImage& image),
                                  const StringTemplate<char>& document, const char* without)
{
    // The picture is painted and loaded only inside the callback. The result can still be empty
    // after a refusal, so callers test isEmpty before they draw with it.
    return sprite.get(
        [fill](Engine::GL::Texture& texture) {
            GenericImage image(64, 64, 4);
            fill(image);
            texture.load(image.data(), image.width(), image.height(), image.channels(), 1.0f, 3);
        },
        [&](const StringTemplate<char>& reason) {
            consolePrint("'" + document + "' is drawn without its " + without + ": " + reason);
        });
}

// The mounting wedge: narrow end toward local -z, spanning x +-0.5, y 0 to 0.5 and z -+0.5.
unsigned buildWedgeList()
{
    static constexpr float corners[8][3] = {{1, 0, -1},           {-1, 0, -1},        {-0.9f, 1, -1},
                                            {0.9f, 1, -1},        {0.8f, 0, 1},       {-0.8f, 0, 1},
                                            {-0.72f, 0.8f, 0.8f}, {0.72f, 0.8f, 0.8f}};
    // These values index the rows of corners, so both must keep the same order.
    enum : unsigned
    {
        B1,
        B2,
        B3,
        B4,
        F1,
        F2,
        F3,
        F4
    };
    struct TCorner
    {
        unsigned point;
        float s, t;
    };
    // Each face spreads the sprite's full 0 to 1 square over its four corners, so the sprite's
    // border runs along the edges of every face.
    static constexpr TCorner quads[6][4] = {
        {{F1, 1, 0}, {B1, 0, 0}, {B4, 0, 1}, {F4, 1, 1}}, {{B2, 0, 0}, {F2, 1, 0}, {F3, 1, 1}, {B3, 0, 1}},
        {{B3, 0, 0}, {F3, 1, 0}, {F4, 1, 1}, {B4, 0, 1}}, {{F2, 1, 0}, {B2, 0, 0}, {B1, 0, 1}, {F1, 1, 1}},
        {{B1, 1, 0}, {B2, 0, 0}, {B3, 0, 1}, {B4, 1, 1}}, {{F3, 1, 0}, {F2, 0, 0}, {F1, 0, 1}, {F4, 1, 1}}};
    return Engine::GL::compileList([] {
        glColor4f(1, 1, 1, 1);
        glPushMatrix();
        // Two negative factors make a half turn about y and no mirror image, so the winding of the
        // quads survives. The corner (1, 0, -1) lands on (-0.5, 0, 0.5).
        glScalef(-0.5f, 0.5f, -0.5f);
        glBegin(GL_QUADS);
        for (const auto& quad : quads)
            for (const TCorner& corner : quad) {
                glTexCoord2f(corner.s, corner.t);
                glVertex3fv(corners[corner.point]);
            }
        glEnd();
        glPopMatrix();
    });
}

// The point through the 4 x 4 matrix (column-major), with w.
void transform(const float (&matrix)[16], const float (&point)[4], float (&out)[4])
{
    // Each row reads all of point after earlier rows have been written, so out must not be the
    // same array as point.
    for (unsigned r = 0; r < 4; ++r)
        out[r] = matrix[r] * point[0] + matrix[4 + r] * point[1] + matrix[8 + r] * point[2] +
                 matrix[12 + r] * point[3];
}

} // namespace

// Handed out by reference because renderMarkers stores the compiled list names in it. A name of
// zero means not compiled yet and is tried again at the next draw.
TMarkerLists& markerLists()
{
    static TMarkerLists lists;
    return lists;
}

// Blends from a in the middle to b at the border, by the larger of the two axis distances, which
// gives square contours. Despite its name, rampStart is the width of the ramp measured inward from
// the border, and it must not be zero. With 0.5 on a 64 pixel image, the middle row is pure a at x
// = 48 (distance 0.5, s = 0) and half b at x = 56 (distance 0.75, s = 0.5, f = 0.5).
void fillFrameSprite(GenericImage& image, const float (&a)[4], float rampStart, const float (&b)[4])
{
    const unsigned w = image.width(), h = image.height();
    const float cx = float(w / 2), cy = float(h / 2);
    for (unsigned y = 0; y < h; ++y)
        for (unsigned x = 0; x < w; ++x) {
            const float dx = cx != 0 ? std::fabs((float(x) - cx) / cx) : 0;
            const float dy = cy != 0 ? std::fabs((float(y) - cy) / cy) : 0;
            const float s = (std::max(dx, dy) + rampStart - 1) / rampStart;
            const float f = s < 0 ? 0 : float((std::cos((1 - s) * pi) + 1) / 2);
            image.setPixel(x, y, a[0] * (1 - f) + b[0] * f, a[1] * (1 - f) + b[1] * f,
                           a[2] * (1 - f) + b[2] * f, a[3] * (1 - f) + b[3] * f);
        }
}

// Blends from p at the centre to q at the ellipse that touches the borders; the corners beyond it
// are clamped to q. The cosine flattens the ramp at both ends, so neither the centre nor the rim
// shows a crease.
void fillSpotSprite(GenericImage& image, const float (&p)[4], const float (&q)[4])
{
    image.setChannels(4);
    const unsigned w = image.width(), h = image.height();
    const long hx = long(w / 2), hy = long(h / 2);
    for (unsigned y = 0; y < h; ++y)
        for (unsigned x = 0; x < w; ++x) {
            // Signed arithmetic is needed here: left of or above the centre, an unsigned
            // difference would wrap around.
            const long ry = long(y) - hy, rx = long(x) - hx;
            const double across =
                (hy ? double(ry * ry) / double(hy * hy) : 0) + (hx ? double(rx * rx) / double(hx * hx) : 0);
            const double r = std::clamp(std::sqrt(across), 0.0, 1.0);
            const float f = float((std::cos((1 - r) * pi) + 1) / 2);
            image.setPixel(x, y, p[0] * (1 - f) + q[0] * f, p[1] * (1 - f) + q[1] * f,
                           p[2] * (1 - f) + q[2] * f, p[3] * (1 - f) + q[3] * f);
        }
}

unsigned flameQuads(const float (&position)[2], const float (&end)[2])
{
    // A flame whose end leaves the screen or projects nowhere keeps a bounded quad count.
    const float delta = std::hypot(end[0] - position[0], end[1] - position[1]);
    // The clamp comes before the cast because converting an infinite or oversized float to
    // unsigned is undefined. The result runs from 11 to 101: a length of 0.5 gives 30 + 10 + 1 =
    // 41, and a length that is no number gives 11.
    return (std::isnan(delta) ? 10 : std::min(100u, unsigned(60 * std::clamp(delta, 0.f, 2.f)) + 10)) + 1;
}

void CGSFile::renderMarkers()
{
    TMarkerLists& lists = markerLists();
    // Both lists are attempted ahead of the markersHidden test, so hiding the markers does not put
    // off their compilation.
    if (!lists.cylinder)
        lists.cylinder = Engine::GL::buildCylinderList(50, -1, 1, 1);
    if (!lists.wedge)
        lists.wedge = buildWedgeList();
    if (markersHidden)
        return;
    TMarkerSprites& sprites = markerSprites();
    const Engine::GL::Texture* none = nullptr;
    display.useTexture(none);

    glBegin(GL_QUADS);
    for (const Connector* connector : connectors) {
        const CGS::TConnector<CGS::StdDef>* record = connector->record();
        if (!record)
            continue;
        float p0[3], p1[3], d[3], p0Out[3], p1Out[3];
        for (unsigned c = 0; c < 3; ++c) {
            p0[c] = float(record->p0[c]);
            p1[c] = float(record->p1[c]);
            d[c] = float(record->direction[c]);
        }
        // The flag's width is a quarter of the pole's length times the length of direction: end
        // points 8 apart with a unit direction give 2.
        const float s = Vec::distance(p0, p1) / 4;
        for (unsigned c = 0; c < 3; ++c) {
            p0Out[c] = p0[c] + s * d[c];
            p1Out[c] = p1[c] + s * d[c];
        }
        // The two sides of the flag, each half transparent at the pole and clear at its free edge.
        const auto side = [](float grey, const float(&a)[3], const float(&b)[3], const float(&bOut)[3],
                             const float(&aOut)[3]) {
            glColor4f(grey, grey, 1, 0.5f);
            glVertex3fv(a);
            glVertex3fv(b);
            glColor4f(grey, grey, 1, 0);
            glVertex3fv(bOut);
            glVertex3fv(aOut);
        };
        // The two calls wind their corners in opposite order, so with culling on each viewing side
        // gets its own shade.
        side(0.4f, p1, p0, p0Out, p1Out);
        side(0, p0, p1, p1Out, p0Out);
    }
    glEnd();

    // Without their sprite the wedges are left out.
    const auto paintFrame = [](GenericImage& image) {
        fillFrameSprite(image, {0, 0, 1, 0}, 0.5f, {1, 1, 1, 1});
    };
    // The count is tested first, so a document without mountings never asks for the sprite.
    if (mountings.count() != 0 && !sprite(sprites.frame, paintFrame, name, "mounting markers").isEmpty()) {
        display.useTexture(&sprites.frame.texture);
        for (const Mounting* mounting : mountings) {
            const CGS::TMounting<CGS::StdDef>* record = mounting->record();
            if (!record)
                continue;
            glPushMatrix();
            glMultMatrixf(mounting->frame);
            glScalef(record->dimension[0], record->dimension[1], record->dimension[2]);
            callPartList(lists.wedge, "its mounting markers", mountingMarkersRefusalTold);
            glPopMatrix();
        }
        display.useTexture(none);
    }

    for (const Thruster* thruster : thrusters)
        renderFlame(*thruster);
    display.useTexture(none);

    // Set again here because the wedge list leaves white, and the flames their own colour, as the
    // current colour.
    glColor4f(0.5f, 1, 0.5f, 0.4f);
    for (const Wheel* wheel : wheels) {
        glPushMatrix();
        glMultMatrixf(wheel->frame);
        glScalef(wheel->box.max.x * 1.01f, wheel->box.max.y * 1.01f, wheel->box.max.z * 1.01f);
        callPartList(lists.cylinder, "its wheel markers", wheelMarkersRefusalTold);
        glPopMatrix();
    }
    // The wheel states are drawn over whatever is already there and from both sides. Neither
    // switch is turned back on here, so code that runs afterwards has to set what it needs.
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    for (const Wheel* wheel : wheels)
        renderWheelState(*wheel);
}

void CGSFile::renderFlame(const Thruster& thruster)
{
    const CGS::TAccelerator<CGS::StdDef>* record = thruster.record();
    if (!record)
        return;
    float eye[2][4], screen[2][2];
    const float(*points[2])[3] = {&thruster.position, &thruster.xControl};
    for (unsigned k = 0; k < 2; ++k) {
        const float(&world)[3] = *points[k];
        const float point[4] = {world[0], world[1], world[2], 1};
        float clip[4];
        // The eye space points place the quads; the projected ones serve only to choose how many.
        // A zero clip w yields an infinity or no number, which flameQuads bounds.
        transform(camera.view, point, eye[k]);
        transform(camera.projection, eye[k], clip);
        screen[k][0] = clip[0] / clip[3];
        screen[k][1] = clip[1] / clip[3];
    }
    // The loop below includes both ends, so n is one less than the quad count. It is at least 10,
    // which keeps the divisions by n valid.
    const unsigned n = flameQuads(screen[0], screen[1]) - 1;
    const Engine::GL::Texture& flame = sprite(
        markerSprites().flame,
        [](GenericImage& image) {
            fillSpotSprite(image, {1, 1, 1, 1}, {0, 0, 0, 0});
        },
        name, "thruster flames");
    // Without its sprite the flame is left out.
    if (flame.isEmpty())
        return;
    glPushMatrix();
    // The quad centres are already in eye space, so the view must not be applied a second time.
    // Offsets in x and y alone then keep every quad parallel to the screen.
    glLoadIdentity();
    display.useTexture(&flame);
    // The quads overlap and add up their light; depth writes would let one quad hide parts of the
    // next.
    glDepthMask(GL_FALSE);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE);
    float c[3];
    for (unsigned i = 0; i < 3; ++i)
        c[i] = 0.8f * record->flameColor[i] + 0.2f;
    glBegin(GL_QUADS);
    for (unsigned i = 0; i <= n; ++i) {
        const float t = float(i) / float(n), u = 1 - t;
        float f[3];
        for (unsigned j = 0; j < 3; ++j)
            f[j] = eye[0][j] * u + eye[1][j] * t;
        // Half the quad's side. It is about 0.36 of flameWidth at the thruster, swells to about
        // 0.77 near u = 0.78 and narrows to about 0.19 at the far end.
        const float h = std::sin(std::pow(1.4f, 7 * u - 4.1f)) * record->flameWidth / 1.3f;
        // Dividing by n keeps the summed brightness similar when more quads overlap. For n = 100
        // alpha falls from 0.4 to 0; for n = 10 it starts at 4, which GL clamps to 1.
        glColor4f(c[0], c[1], c[2], 40 * u / float(n));
        glTexCoord2f(0, 0);
        glVertex3f(f[0] - h, f[1] - h, f[2]);
        glTexCoord2f(1, 0);
        glVertex3f(f[0] + h, f[1] - h, f[2]);
        glTexCoord2f(1, 1);
        glVertex3f(f[0] + h, f[1] + h, f[2]);
        glTexCoord2f(0, 1);
        glVertex3f(f[0] - h, f[1] + h, f[2]);
    }
    glEnd();
    glDepthMask(GL_TRUE);
    // The separate form accumulates coverage in the target's alpha: 0.5 drawn over 1 stays 1,
    // whereas the plain fallback gives 0.75.
    if (Engine::glBlendFuncSeparate)
        Engine::glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    else
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    const Engine::GL::Texture* none = nullptr;
    display.useTexture(none);
    glPopMatrix();
}

void CGSFile::renderWheelState(const Wheel& wheel)
{
    const CGS::TWheel<CGS::StdDef>* record = wheel.record();
    // Looked up every frame: the instance is replaced by many edits.
    const double* state = record && instance ? instance->lookupWheelState(record) : nullptr;
    if (!state)
        return;
    // At most 16 turns are shown; a state that is no number shows nothing.
    const double a = std::isfinite(state[0]) ? std::clamp(state[0], -16.0, 16.0) : 0;
    const double b = std::isfinite(state[1]) ? state[1] : 0;
    const float r = float(record->radius), w2 = float(record->width / 2);
    // Counts steps of a sixtieth of a turn, 6 degrees each, matching step below. Under two steps
    // there is no room for the arrowhead, so no band is drawn.
    const unsigned k = unsigned(60 * std::fabs(a));
    if (k < 2 && b == 0)
        return;
    glPushMatrix();
    glMultMatrixf(wheel.frame);
    if (k >= 2) {
        const double step = a < 0 ? -0.10471976 : 0.10471976;
        const unsigned m = k - 2;
        const float reach = 1.2f * r;
        glBegin(GL_TRIANGLE_STRIP);
        for (unsigned j = 0; j <= m; ++j) {
            // The band fades in from its start. With exactly two steps m is 0, and the test avoids
            // dividing by it.
            glColor4f(0.5f, 0.6f, 1, m ? 0.9f * float(j) / float(m) : 0.9f);
            const float x = reach * float(std::cos(j * step)), y = reach * float(std::sin(j * step));
            glVertex3f(x, y, w2);
            glVertex3f(x, y, -w2);
        }
        // The arrowhead takes the last 12 degrees and ends at the exact angle, not at a whole
        // step. For a = 0.25, k is 15, the band stops at 78 degrees and the tip sits at 90.
        const double phi = 2 * pi * a, psi = phi - 2 * step;
        const float x = reach * float(std::cos(psi)), y = reach * float(std::sin(psi));
        glVertex3f(x, y, w2);
        glVertex3f(x, y, -w2);
        // Widening on the same line adds only triangles without area to the strip; the tip then
        // closes the arrowhead.
        glVertex3f(x, y, 1.5f * w2);
        glVertex3f(x, y, -1.5f * w2);
        glVertex3f(reach * float(std::cos(phi)), reach * float(std::sin(phi)), 0);
        glEnd();
    }
    if (b != 0) {
        glColor4f(1, 0.5f, 0.5f, 0.3f);
        glScalef(wheel.box.max.x, wheel.box.max.y, wheel.box.max.z);
        // Multiplies the box scale above, so b = 1 gives a cylinder one percent larger than that
        // scale. A negative b mirrors it, which does no harm to its visibility while culling is
        // off.
        const float scale = float(1.01 * b);
        glScalef(scale, scale, scale);
        callPartList(markerLists().cylinder, "its wheel markers", wheelMarkersRefusalTold);
    }
    glPopMatrix();
}

} // namespace App
