// The GL entry points the layer hands out, on the headless fake backend: extension functions only
// where the context advertises them, and the window-system names answered by the layer itself.
#include "platform/platform.h"

#include "platform/fake_backend.h"

#include <gtest/gtest.h>

namespace {

using namespace Platform;

// Hands every message straight to the default handling, since these tests look only at procedure
// lookup.
std::intptr_t procedure(WindowHandle window, std::uint32_t message, std::uintptr_t wParam,
                        std::intptr_t lParam)
{
    return defaultProcedure(window, message, wParam, lParam);
}

// Each test starts with a fresh fake backend, a window with a pixel format and a fixed extension
// list, but no current context: a test makes one itself.
class GlEntryPoints : public testing::Test
{
protected:
    void SetUp() override
    {
        auto backend = std::make_unique<FakeBackend>();
        // Keep the raw pointer before the move below empties backend; the tests still need it to
        // set extensions and read the swap interval.
        fake = backend.get();
        useBackend(std::move(backend));
        registerClass("test", procedure);
        window = createWindow("test", "", {0, 0, 10, 10}, Frame::Resizable);
        ASSERT_TRUE(setPixelFormat(window, {}));
        fake->setGlExtensions("GL_ARB_multitexture GL_ARB_framebuffer_object GL_EXT_blend_func_separate");
    }
    void TearDown() override { shutdown(); }

    FakeBackend* fake = nullptr;
    WindowHandle window = WindowHandle::None;
};

TEST_F(GlEntryPoints, NamesOfUnadvertisedExtensionsAreMissing)
{
    // SetUp has already advertised GL_ARB_multitexture, so null here comes from the lack of a
    // current context.
    EXPECT_EQ(procAddress("glActiveTextureARB"), nullptr); // nothing current yet
    ASSERT_TRUE(makeCurrent(window, createContext(window)));
    struct Case
    {
        const char* name;
        bool present;
    };
    // The exact spelling decides: GL_ARB_framebuffer_object brings the unsuffixed
    // glGenFramebuffers, while glGenFramebuffersEXT belongs to GL_EXT_framebuffer_object, which is
    // not in the list.
    const Case cases[] = {
        {"glActiveTextureARB", true},       {"glMultiTexCoord3fvARB", true},
        {"glGenFramebuffers", true},        {"glGenerateMipmap", true},
        {"glBlendFuncSeparateEXT", true},   {"glClear", true}, // core: no extension to ask
        {"glProgramParameteriEXT", false},                     // geometry shaders are not advertised
        {"glProgramParameteriARB", false},  {"glCombinerParameterfvNV", false},
        {"glGenFramebuffersEXT", false},    {"glLockArraysEXT", false},
        {"glUniform4fARB", false},          {"glGetQueryObjectuivARB", false},
        {"wglChoosePixelFormatARB", false}, // not emulated: the descriptor goes to setPixelFormat
        {"wglCreatePbufferARB", false},
    };
    for (const Case& item : cases)
        EXPECT_EQ(procAddress(item.name) != nullptr, item.present) << item.name;
    EXPECT_TRUE(hasGlExtension("GL_ARB_multitexture"));
    // A prefix of an advertised name must not count, as it would with a plain substring search.
    EXPECT_FALSE(hasGlExtension("GL_ARB_multi"));
}

TEST_F(GlEntryPoints, WglNamesAreAnsweredWithTheLayersOwnFunctions)
{
    ASSERT_TRUE(makeCurrent(window, createContext(window)));
    auto extensions =
        reinterpret_cast<GetExtensionsStringProcedure>(procAddress("wglGetExtensionsStringARB"));
    ASSERT_NE(extensions, nullptr);
    // Neither name is in the list given to the fake, so the answer does not come from the GL
    // extensions.
    EXPECT_STREQ(extensions(window), "WGL_ARB_extensions_string WGL_EXT_swap_control");
    auto setInterval = reinterpret_cast<SwapIntervalProcedure>(procAddress("wglSwapIntervalEXT"));
    auto getInterval = reinterpret_cast<GetSwapIntervalProcedure>(procAddress("wglGetSwapIntervalEXT"));
    ASSERT_NE(setInterval, nullptr);
    ASSERT_NE(getInterval, nullptr);
    EXPECT_EQ(setInterval(1), 1);
    EXPECT_EQ(getInterval(), 1);
    // Shows that the interval reached the backend and was not just remembered by the layer.
    EXPECT_EQ(fake->swapInterval(), 1);
}

} // namespace
