// What the engine's display tests share: a shown SDL window of a given client size with a current
// compatibility context, the registry initialised and the renderer's groups loaded, and reading
// back what was drawn.
#pragma once

#include "engine/gl/extensions.h"
#include "platform/display_support.h"
#include "platform/platform.h"
#include "platform/sdl_backend.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace EngineDisplay {

inline std::intptr_t quietProcedure(Platform::WindowHandle window, std::uint32_t message,
                                    std::uintptr_t wParam, std::intptr_t lParam)
{
    return Platform::defaultProcedure(window, message, wParam, lParam);
}

// A window with a context; several may be open at once (the later contexts share with the first).
class GlWindow
{
public:
    GlWindow(int width, int height, Platform::ContextHandle partner = Platform::ContextHandle::None)
        : width(width), height(height)
    {
        window = Platform::createWindow("engine test", "engine", {40, 40, 40 + width, 40 + height},
                                        Platform::Frame::Resizable);
        Platform::showWindow(window);
        Platform::setPixelFormat(window, Platform::TDisplayDescriptor{24, 24, 8, 0, 8, 0, 0, 0});
        context = Platform::createContext(window);
        if (partner != Platform::ContextHandle::None)
            Platform::shareContexts(partner, context);
        makeCurrent();
    }
    ~GlWindow()
    {
        Platform::makeCurrent(Platform::WindowHandle::None, Platform::ContextHandle::None);
        Platform::deleteContext(context);
        Platform::destroyWindow(window);
    }
    bool makeCurrent() const { return Platform::makeCurrent(window, context); }

    // RGBA pixels, bottom row first.
    std::vector<std::uint8_t> readPixels() const
    {
        std::vector<std::uint8_t> pixels(std::size_t(width) * std::size_t(height) * 4);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        return pixels;
    }
    const std::uint8_t* pixel(const std::vector<std::uint8_t>& pixels, int x, int y) const
    {
        return pixels.data() + (std::size_t(y) * std::size_t(width) + std::size_t(x)) * 4;
    }

    int width, height;
    Platform::WindowHandle window = Platform::WindowHandle::None;
    Platform::ContextHandle context = Platform::ContextHandle::None;
};

// Each test gets a fresh SDL backend and one 400 x 300 window, with the registry initialised and
// the renderer's groups loaded, and a pixel-exact orthographic projection.
class GlTest : public testing::Test
{
protected:
    void SetUp() override
    {
        Platform::useBackend(Platform::makeSdlBackend());
        Platform::registerClass("engine test", quietProcedure);
        gl = std::make_unique<GlWindow>(400, 300);
        ASSERT_NE(gl->context, Platform::ContextHandle::None);
        testing::internal::CaptureStdout();
        Engine::Extension::initialize(gl->window);
        initializeOutput = testing::internal::GetCapturedStdout();
        Engine::Extension::load(0x64D5 | 0x0491);
        Platform::takeMessageBoxRecords();
        pixelProjection();
    }
    void TearDown() override
    {
        // The shared depth buffers die with the context.
        Engine::depthBufferTable().clear();
        gl.reset();
        Platform::shutdown();
    }

    void pixelProjection() const
    {
        glViewport(0, 0, gl->width, gl->height);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(0, gl->width, 0, gl->height, -1, 1);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
    }

    std::unique_ptr<GlWindow> gl;
    std::string initializeOutput;
};

} // namespace EngineDisplay
