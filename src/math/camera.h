// Cameras: the record the renderer loads every frame (view, projection, their inverses, viewport region
// and depth mode), the orbit camera of the 3D document views and the axis camera of overlays and 2D
// views. Matrices are float systems stored column by column, as OpenGL loads them.
#pragma once

#include "math/rect.h"

namespace Engine {

class Aspect
{
public:
    // World to camera; loaded as the modelview matrix.
    float view[16];
    // Camera to world, the inverse of view: columns 0 to 2 are the camera's axes, column 3 its position.
    float cameraSystem[16];
    float projection[16];
    float inverseProjection[16];
    // Camera: the point the view turns around. AxisCamera: the camera position.
    float focus[3] = {0, 0, 0};
    // The viewport as fractions of the window's client area.
    Math::Rect<float> region{0, 0, 1, 1};
    // 0 depth test off; 1 on with less-or-equal; 2 on with greater.
    int depthMode = 1;

    Aspect();
    virtual ~Aspect() = default;

    // A degenerate volume (left = right, bottom = top, near = far) leaves the projection and its inverse
    // as they were and returns false, so picking always matches what is drawn.
    bool makeOrthographic(float left, float right, float bottom, float top, float near, float far);

    // The world ray under a screen point given in normalised device coordinates (-1 to 1): direction
    // runs from the camera position to the near-plane point (not normalised); point is that near-plane
    // point in world space.
    void pickRay(float x, float y, float (&direction)[3], float (&point)[3]) const;

    // The screen point of a world point. False, with screen untouched, when the point cannot be
    // projected (w near 0); false, with screen written, when it lies outside the depth range.
    bool project(const float (&world)[3], float (&screen)[2]) const;

protected:
    // Takes the projection only when it and its inverse are finite and the inverse exists.
    bool setProjection(const float (&candidate)[16]);
};

// The orbit camera: turns around focus by three Euler angles and then moves by offset, so the focus
// lands at offset in camera space ((0, 0, -35) puts it 35 units in front of the camera).
class Camera : public Aspect
{
public:
    float offset[3] = {0, 0, 0};
    float inverseRotation[9];
    // World-to-camera rotation, row by row.
    float rotation[9];
    // Vertical field of view in degrees.
    float fieldOfView = 90;
    // Rotation angles in degrees about x, y and z.
    float angles[3] = {0, 0, 0};

    // View stays the identity until the owner sets the angles and calls updateRotation.
    Camera();

    // rotation = Z x X x Y from the angles, then updateView.
    void updateRotation();
    // view = translate(offset) x rotation x translate(-focus); cameraSystem its inverse.
    void updateView();
    // The region's own aspect ratio is divided out as well as the given one. A degenerate view (a
    // region or aspect with a zero side, near = far, no usable field of view) changes nothing and
    // returns false.
    bool makePerspective(float fieldOfView, float aspect, float near, float far);
};

// A camera given by three axes in world space and its position (focus).
class AxisCamera : public Aspect
{
public:
    float axisX[3] = {1, 0, 0};
    float axisY[3] = {0, 1, 0};
    float axisZ[3] = {0, 0, 1};

    // cameraSystem from the axes and focus, view its inverse.
    void updateView();
};

} // namespace Engine
