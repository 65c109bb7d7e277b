// The extension registry on Mesa under Xvfb: the lists and limits of a real context and the groups
// the window and the renderer load.
#include "engine/gl/extensions.h"

#include "engine/gl_window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace {

using namespace Engine;
using EngineDisplay::GlTest;

class ExtensionsOnMesa : public GlTest
{
};

// strcmp compares bytes as unsigned, which is the order the parser sorts by. Equal neighbours are
// accepted. The loop starts at 1, so a list of none or one counts as sorted and i - 1 cannot wrap.
bool sorted(const ExtensionList& list)
{
    for (unsigned i = 1; i < list.count(); ++i)
        if (std::strcmp(list[i - 1].c_str(), list[i].c_str()) > 0)
            return false;
    return true;
}

TEST_F(ExtensionsOnMesa, ReadsSortedListsAndLimits)
{
    EXPECT_EQ(initializeOutput, "No supported VRAM info available!\n");
    EXPECT_EQ(Extension::vram_source, 0);
    ASSERT_GT(Extension::gl_extensions.count(), 20u);
    EXPECT_TRUE(sorted(Extension::gl_extensions));
    EXPECT_TRUE(sorted(Extension::wgl_extensions));
    EXPECT_TRUE(findSorted(Extension::gl_extensions, "GL_ARB_multitexture"));
    EXPECT_TRUE(findSorted(Extension::wgl_extensions, "WGL_EXT_swap_control"));
    // OpenGL guarantees at least eight lights, and Mesa offers exactly that many.
    EXPECT_EQ(Extension::max_lights, 8);
    EXPECT_GE(Extension::max_texture_units, 8);
    EXPECT_GE(Extension::max_texture_coords, 8);
    EXPECT_GT(Extension::max_cube_map_size, 0);
    EXPECT_EQ(Extension::max_general_combiners, 0);
    EXPECT_GE(Extension::max_anisotropy, 2.0f);
}

TEST_F(ExtensionsOnMesa, LoadsTheWindowAndRendererGroupsWithoutABox)
{
    EXPECT_TRUE(Extension::load(0x491));
    EXPECT_TRUE(Extension::load(0x64D5));
    // A listed group with an entry point that cannot be found puts up a message box, so an empty
    // record means each look-up of both loads succeeded.
    EXPECT_TRUE(Platform::takeMessageBoxRecords().empty());
    EXPECT_NE(Engine::glActiveTexture, nullptr);
    EXPECT_NE(Engine::glClientActiveTexture, nullptr);
    EXPECT_NE(glBindBuffer, nullptr);
    EXPECT_NE(glUseProgramObject, nullptr);
    EXPECT_NE(glGenFramebuffers, nullptr);
    EXPECT_NE(glGenerateMipmap, nullptr);
    EXPECT_NE(glBlendFuncSeparate, nullptr);
    EXPECT_NE(glGenQueries, nullptr);
    EXPECT_NE(glVertexAttrib4Nuiv, nullptr);
    EXPECT_NE(wglSwapIntervalEXT, nullptr);
    // This pointer stays null although the swap control pointer beside it is resolved, so callers
    // have to test it before use.
    EXPECT_EQ(wglChoosePixelFormatARB, nullptr);
    // The resolved entry points work.
    Engine::glActiveTexture(GL_TEXTURE3);
    GLint active = 0;
    glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
    // Reading unit 3 back shows that the pointer reaches the driver and is not merely set. Unit 0
    // is selected again afterwards, since texture calls act on the active unit.
    EXPECT_EQ(active, GL_TEXTURE3);
    Engine::glActiveTexture(GL_TEXTURE0);
}

TEST_F(ExtensionsOnMesa, NeverLoadsTheRegisterCombiners)
{
    // A group the context does not list makes load answer false without a box.
    EXPECT_FALSE(Extension::load(ExtensionGroup::RegisterCombiners));
    EXPECT_TRUE(Platform::takeMessageBoxRecords().empty());
}

} // namespace
