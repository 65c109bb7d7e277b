// The fixture of the scenery's display tests: the engine's test window with a renderer sized to it
// and an empty scenery built for that renderer; the trace log is unset afterwards.
#pragma once

#include "engine/gl_window.h"
#include "engine/renderer/opengl.h"
#include "engine/scenery/scenery.h"
#include "engine/scenery/scenery_trace.h"

#include <memory>

namespace ScenerySupport {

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
