// The fixture of the scenery's display tests: the engine's test window with a renderer sized to it
// and an empty scenery built for that renderer; the trace log is unset afterwards.
#pragma once

#include "engine/gl_window.h"
#include "engine/renderer/opengl.h"
#include "engine/scenery/scenery.h"
#include "engine/scenery/scenery_trace.h"

#include <memory>

namespace ScenerySupport {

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

    std::unique_ptr<Engine::Display<Engine::OpenGL>> display;
    std::unique_ptr<SceneryGL> scenery;
};

} // namespace ScenerySupport
