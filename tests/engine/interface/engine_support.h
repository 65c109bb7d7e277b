// Shared by the engine's headless tests: the fake backend under the application object, a window
// that writes every event operation into a log, and the loop driven by the fake's idle callback.
#pragma once

#include "engine/interface/application.h"
#include "engine/interface/window.h"
#include "platform/core_services.h"
#include "platform/fake_backend.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace EngineTesting {

// Every event operation appends one line: "render", "keyDown 65", "char a" ...
class LoggingWindow : public Engine::Window
{
public:
    explicit LoggingWindow(std::vector<std::string>& log) : log(log) {}

    void render() override
    {
        log.push_back("render " + std::string(caption.c_str()));
        if (onRender)
            onRender();
    }
    void onFocus() override { log.push_back("focus"); }
    void onBlur() override { log.push_back("blur"); }
    void onMove() override { log.push_back("move"); }
    void onCreate() override { log.push_back("create"); }
    void onClose() override
    {
        log.push_back("close");
        if (onClosing)
            onClosing();
    }
    void onMouseMove() override { log.push_back("mouseMove"); }
    void onMouseWheel(short delta) override { log.push_back("wheel " + std::to_string(delta)); }
    void onFileDrop(const StringArray& files) override
    {
        std::string line = "drop";
        for (unsigned i = 0; i < files.count(); ++i)
            line += std::string(" ") + files[i].c_str();
        log.push_back(line);
    }
    void onChar(char character) override { log.push_back(std::string("char ") + character); }
    void onKeyDown(unsigned key) override
    {
        log.push_back("keyDown " + std::to_string(key));
        if (onKey)
            onKey(key);
    }
    void onKeyUp(unsigned key) override { log.push_back("keyUp " + std::to_string(key)); }

    std::vector<std::string>& log;
    std::function<void()> onRender;
    std::function<void(unsigned)> onKey;
    std::function<void()> onClosing;
};

class EngineTest : public testing::Test
{
protected:
    void SetUp() override
    {
        auto backend = std::make_unique<Platform::FakeBackend>(5000);
        fake = backend.get();
        // What the windows' extension groups ask for, so that loading them shows no boxes.
        fake->setGlExtensions("GL_ARB_multitexture GL_ARB_vertex_program GL_ARB_vertex_buffer_object "
                              "GL_ARB_shader_objects GL_ARB_occlusion_query GL_ARB_window_pos "
                              "GL_ARB_framebuffer_object GL_EXT_blend_func_separate");
        Platform::useBackend(std::move(backend));
        Platform::installCoreServices();
        Platform::takeMessageBoxRecords();
        Engine::application().quitRequested = false;
    }
    void TearDown() override
    {
        Engine::application().shutdown();
        Platform::shutdown();
    }

    // A created window at the given outer rectangle.
    std::unique_ptr<LoggingWindow> open(const char* caption, Platform::TRect outer = {100, 100, 400, 300})
    {
        auto window = std::make_unique<LoggingWindow>(log);
        EXPECT_TRUE(window->create(outer.left, outer.top, outer.right - outer.left, outer.bottom - outer.top,
                                   caption, Engine::defaultDisplayDescriptor));
        return window;
    }

    // Runs the loop: each time it would wait, the next script step runs; after the last step every
    // window is closed.
    void run(std::vector<std::function<void()>> steps)
    {
        std::size_t next = 0;
        fake->onIdle([&] {
            if (next < steps.size()) {
                steps[next++]();
                return;
            }
            closeAll();
        });
        Engine::application().execute();
    }

    // Close requests, as the user's: the loop reads them and ends when the last window is gone.
    void closeAll()
    {
        for (Engine::Window* window : Engine::application().windows)
            fake->close(window->handle);
    }

    Platform::FakeBackend* fake = nullptr;
    std::vector<std::string> log;
};

} // namespace EngineTesting
