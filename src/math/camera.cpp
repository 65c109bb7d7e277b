// Camera formulas. Angles become float radians before their sines and cosines are taken, and every
// matrix element is computed in double and rounded to float, so views agree on every machine.
#include "math/camera.h"

#include "math/matrix.h"

#include <cmath>
#include <numbers>

namespace {

// Matrices with 16 elements are column-major here: elements 12 to 14 hold the translation. The 3x3
// rotations below are row-major, so copying between the two swaps the indices.
constexpr float identity4[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
constexpr float identity3[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};

template <unsigned N> void copy(const float (&from)[N], float (&to)[N])
{
    for (unsigned i = 0; i < N; ++i)
        to[i] = from[i];
}

float radians(float degrees)
{
    return float(degrees * std::numbers::pi / 180.0);
}

bool allFinite(const float (&matrix)[16])
{
    for (float element : matrix)
        if (!std::isfinite(element))
            return false;
    return true;
}

} // namespace

namespace Engine {

Aspect::Aspect()
{
    copy(identity4, view);
    copy(identity4, cameraSystem);
    copy(identity4, projection);
    copy(identity4, inverseProjection);
}

// Replaces the projection and its inverse together or not at all. The inverse goes to a local
// array first, so a candidate that is not finite or cannot be inverted leaves both members as they
// were.
bool Aspect::setProjection(const float (&candidate)[16])
{
    float inverse[16];
    if (!allFinite(candidate) || !Mat::invert(candidate, inverse) || !allFinite(inverse))
        return false;
    copy(candidate, projection);
    copy(inverse, inverseProjection);
    return true;
}

bool Aspect::makeOrthographic(float left, float right, float bottom, float top, float near, float far)
{
    // Equal bounds are not tested here: the division gives an infinity, which setProjection
    // rejects. With left 0 and right 800, scaleX is 0.0025, so x = 0 maps to -1 and x = 800 to 1.
    const double scaleX = 2.0 / (double(right) - left);
    const double scaleY = 2.0 / (double(top) - bottom);
    const double scaleZ = 2.0 / (double(far) - near);
    float candidate[16] = {};
    candidate[0] = float(scaleX);
    candidate[5] = float(scaleY);
    candidate[10] = float(-scaleZ);
    candidate[12] = float(-left * scaleX - 1);
    candidate[13] = float(-bottom * scaleY - 1);
    candidate[14] = float(-(double(near) + far) * 0.5 * scaleZ);
    candidate[15] = 1;
    return setProjection(candidate);
}

// Takes x and y in the -1 to 1 range that project returns and carries them back to the near plane
// (z = -1). The direction is not normalized: its length is the distance from the camera's position
// to point.
void Aspect::pickRay(float x, float y, float (&direction)[3], float (&point)[3]) const
{
    Math::TVec4<float> nearPoint;
    Mat::transform4({x, y, -1, 1}, inverseProjection, nearPoint);
    if (std::fabs(nearPoint.w) > 1e-6) {
        nearPoint.x /= nearPoint.w;
        nearPoint.y /= nearPoint.w;
        nearPoint.z /= nearPoint.w;
    }
    const float local[3] = {nearPoint.x, nearPoint.y, nearPoint.z};
    Mat::transformVector(local, cameraSystem, direction);
    for (int i = 0; i < 3; ++i)
        point[i] = float(double(direction[i]) + cameraSystem[12 + i]);
}

bool Aspect::project(const float (&world)[3], float (&screen)[2]) const
{
    float eye[3];
    Mat::transformPoint(world, view, eye);
    Math::TVec4<float> clip;
    Mat::transform4({eye[0], eye[1], eye[2], 1}, projection, clip);
    if (std::fabs(clip.w) <= 1e-6)
        return false;
    screen[0] = clip.x / clip.w;
    screen[1] = clip.y / clip.w;
    // Only depth decides the result; x and y may lie outside -1 to 1. A negative w always fails,
    // as with w = -2, where z would have to be at least 2 and at most -2. The screen values are
    // already written by then.
    return -clip.w <= clip.z && clip.z <= clip.w;
}

Camera::Camera()
{
    copy(identity3, inverseRotation);
    copy(identity3, rotation);
}

void Camera::updateRotation()
{
    const float ax = radians(angles[0]), ay = radians(angles[1]), az = radians(angles[2]);
    const float cx = float(std::cos(double(ax))), sx = float(std::sin(double(ax)));
    const float cy = float(std::cos(double(ay))), sy = float(std::sin(double(ay)));
    const float cz = float(std::cos(double(az))), sz = float(std::sin(double(az)));
    const float aboutX[9] = {1, 0, 0, 0, cx, -sx, 0, sx, cx};
    // Intended: -sin sits in the first row of the y rotation.
    const float aboutY[9] = {cy, 0, -sy, 0, 1, 0, sy, 0, cy};
    const float aboutZ[9] = {cz, -sz, 0, sz, cz, 0, 0, 0, 1};
    float zx[9];
    Mat::mult3(aboutZ, aboutX, zx);
    Mat::mult3(zx, aboutY, rotation);
    // The inverse of a rotation is its transpose, so no general inversion is needed.
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 3; ++column)
            inverseRotation[3 * column + row] = rotation[3 * row + column];
    updateView();
}

// Turns the world about focus, then shifts it by offset, so focus itself lands at offset in view
// space. Without rotation, a focus z of 10 and an offset z of -5 give a translation of -15.
void Camera::updateView()
{
    for (int row = 0; row < 3; ++row) {
        double turnedFocus = 0;
        for (int column = 0; column < 3; ++column) {
            view[4 * column + row] = rotation[3 * row + column];
            turnedFocus += double(rotation[3 * row + column]) * focus[column];
        }
        view[12 + row] = float(offset[row] - turnedFocus);
    }
    view[3] = view[7] = view[11] = 0;
    view[15] = 1;
    Mat::invertSystem(view, cameraSystem);
}

bool Camera::makePerspective(float fieldOfView, float aspect, float near, float far)
{
    const double focal = 1.0 / std::tan(fieldOfView * std::numbers::pi / 180.0 * 0.5);
    const float regionAspect = float(double(region.width()) / region.height());
    float candidate[16] = {};
    candidate[0] = float(focal / regionAspect / aspect);
    candidate[5] = float(focal);
    candidate[10] = float((double(near) + far) / (double(near) - far));
    // Makes the clip w equal to minus the eye-space z, which gives the perspective division. With
    // near 1 and far 3, elements 10 and 14 are -2 and -3, so z = -1 maps to -1 and z = -3 to 3 / 3
    // = 1.
    candidate[11] = -1;
    candidate[14] = float(2.0 * near * far / (double(near) - far));
    if (!setProjection(candidate))
        return false;
    // Stored only after the projection was accepted, so the angle kept matches the matrix in use.
    this->fieldOfView = fieldOfView;
    return true;
}

// Works the opposite way to Camera: the axes and the position in focus form the camera system, and
// the view is its inverse. Elements 3, 7, 11 and 15 are not written, so they rely on the identity
// set by Aspect's constructor.
void AxisCamera::updateView()
{
    for (int i = 0; i < 3; ++i) {
        cameraSystem[i] = axisX[i];
        cameraSystem[4 + i] = axisY[i];
        cameraSystem[8 + i] = axisZ[i];
        cameraSystem[12 + i] = focus[i];
    }
    Mat::invertSystem(cameraSystem, view);
}

} // namespace Engine
