// The fixture of the scenery's display tests: the engine's test window with a renderer sized to it
// and an empty scenery built for that renderer, cameras looking at the origin and the drawing of a
// frame read back; the trace log is unset afterwards.
#pragma once

#include "engine/gl_window.h"
#include "engine/renderer/opengl.h"
#include "engine/scenery/scenery.h"
#include "engine/scenery/scenery_trace.h"
#include "general/log_file.h"
#include "math/camera.h"
#include "platform/display_support.h"
#include "support/temporary_folder.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace ScenerySupport {

// The scenery's trace of the operation, written to a log file of its own and read back.
template <typename Operation> std::string sceneryTraceOf(Operation&& operation)
{
    TemporaryFolder folder;
    const std::string path = folder.path("scenery.log");
    {
        LogFile log(path);
        Engine::sceneryLog = &log;
        operation();
        Engine::sceneryLog = nullptr;
    }
    std::stringstream text;
    text << std::ifstream(path, std::ios::binary).rdbuf();
    return text.str();
}

// One white directional light along the view axis: a square facing the camera shows its diffuse colour.
inline void frontLight()
{
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);
    for (unsigned slot = 1; slot < 8; ++slot)
        glDisable(GL_LIGHT0 + slot);
    const GLfloat direction[4] = {0, 0, 1, 0};
    const GLfloat white[4] = {1, 1, 1, 1};
    const GLfloat black[4] = {0, 0, 0, 1};
    glLightfv(GL_LIGHT0, GL_POSITION, direction);
    glLightfv(GL_LIGHT0, GL_DIFFUSE, white);
    glLightfv(GL_LIGHT0, GL_AMBIENT, black);
    glLightfv(GL_LIGHT0, GL_SPECULAR, black);
    glLightf(GL_LIGHT0, GL_SPOT_CUTOFF, 180);
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, black);
    glPopMatrix();
}

class SceneryGlTest : public EngineDisplay::GlTest
{
protected:
    using SceneryGL = Engine::Scenery<Engine::OpenGL, CGS::StdDef>;

    void SetUp() override
    {
        EngineDisplay::GlTest::SetUp();
        display = std::make_unique<Engine::Display<Engine::OpenGL>>();
        display->initialize();
        display->windowWidth = display->width = unsigned(gl->width);
        display->windowHeight = display->height = unsigned(gl->height);
        scenery = std::make_unique<SceneryGL>();
    }
    void TearDown() override
    {
        scenery.reset();
        Engine::sceneryLog = nullptr;
        display->resetState();
        display.reset();
        EngineDisplay::GlTest::TearDown();
    }

    // Looks down -z at the origin from `distance`, the vertical field of view showing `span` units.
    Engine::Camera camera(float distance, float span = 4) const
    {
        Engine::Camera result;
        result.offset[2] = -distance;
        result.updateRotation();
        const float fov = 2 * std::atan(span / 2 / distance) * 180 / 3.14159265f;
        result.makePerspective(fov, float(gl->width) / float(gl->height), distance / 10, distance * 10);
        return result;
    }

    // Clears, draws the scenery with culling through the camera and reads the pixels back.
    std::vector<std::uint8_t> draw(const Engine::Camera& view, const char* picture = nullptr)
    {
        glClearColor(background[0], background[1], background[2], 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LEQUAL);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        display->loadCamera(view);
        frontLight();
        scenery->render(&view);
        return finish(picture);
    }
    std::vector<std::uint8_t> drawLevel(const Engine::Camera& view, unsigned level,
                                        const char* picture = nullptr)
    {
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        display->loadCamera(view);
        frontLight();
        scenery->render(level);
        return finish(picture);
    }
    std::vector<std::uint8_t> finish(const char* picture)
    {
        glFinish();
        std::vector<std::uint8_t> pixels = gl->readPixels();
        if (picture)
            DisplaySupport::savePng(std::string(picture) + ".png", gl->width, gl->height, pixels);
        return pixels;
    }

    std::array<int, 3> centre(const std::vector<std::uint8_t>& pixels, int x = 200, int y = 150) const
    {
        const std::uint8_t* p = gl->pixel(pixels, x, y);
        return {p[0], p[1], p[2]};
    }

    std::unique_ptr<Engine::Display<Engine::OpenGL>> display;
    std::unique_ptr<SceneryGL> scenery;
    // What draw clears to: what shows through a texture's alpha.
    std::array<float, 3> background{0, 0, 0};
};

inline void expectColour(const std::array<int, 3>& drawn, std::array<int, 3> expected, int tolerance = 4)
{
    for (unsigned c = 0; c < 3; ++c)
        EXPECT_NEAR(drawn[c], expected[c], tolerance) << "channel " << c;
}

} // namespace ScenerySupport
