// The extension registry without GL: parsing and searching extension lists, error and format
// tables, and resolving groups on the headless fake backend, whose extension string decides what the
// platform's proc-address look-up answers.
#include "engine/gl/extensions.h"

#include "platform/fake_backend.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace Engine;

// Copies the names into standard strings, so that lists compare by content and a failed
// expectation prints readable text.
std::vector<std::string> names(const ExtensionList& list)
{
    std::vector<std::string> result;
    for (const auto& name : list)
        result.emplace_back(name.c_str());
    return result;
}

TEST(ParseExtensionString, SplitsAndSortsByUnsignedByte)
{
    struct TCase
    {
        const char* text;
        std::vector<std::string> expected;
    };
    // The row with the byte E9 settles the order: as unsigned bytes Z is 5A, a is 61 and E9 comes
    // last, while a signed comparison would put E9 first. Repeated names are kept, and a text of
    // blanks gives no names at all.
    const TCase cases[] = {
        {"GL_b GL_a GL_c", {"GL_a", "GL_b", "GL_c"}},
        {"GL_b GL_a ", {"GL_a", "GL_b"}},
        {"GL_b  GL_a   GL_c", {"GL_a", "GL_b", "GL_c"}},
        // A leading blank used to give an empty first name and lose the last one.
        {" GL_b GL_a", {"GL_a", "GL_b"}},
        {"\t\r\n GL_x", {"GL_x"}},
        {"GL_only", {"GL_only"}},
        {"", {}},
        {"   ", {}},
        {"\xE9x ab Zz", {"Zz", "ab", "\xE9x"}},
        {"same same", {"same", "same"}},
    };
    for (const TCase& entry : cases) {
        ExtensionList list;
        parseExtensionString(list, entry.text);
        EXPECT_EQ(names(list), entry.expected) << '"' << entry.text << '"';
    }
}

TEST(ParseExtensionString, ReplacesThePreviousList)
{
    ExtensionList list;
    parseExtensionString(list, "c d e");
    parseExtensionString(list, "b a");
    EXPECT_EQ(names(list), (std::vector<std::string>{"a", "b"}));
    // Null is accepted as a text without names: it empties the list and does not keep the previous
    // one.
    parseExtensionString(list, nullptr);
    EXPECT_TRUE(list.isEmpty());
}

TEST(FindSorted, FindsBothEndsAndMissesOutside)
{
    ExtensionList list;
    parseExtensionString(list, "GL_m GL_a GL_z GL_f");
    for (const char* present : {"GL_a", "GL_f", "GL_m", "GL_z"})
        EXPECT_TRUE(findSorted(list, present)) << present;
    // GL_ and GL_0 sort before the first entry, GL_zz and the byte FF after the last, and GL_b
    // falls in a gap. GL_ is also a prefix of each entry, so a comparison that stopped at the
    // shorter length would wrongly find it.
    for (const char* absent : {"GL_", "GL_0", "GL_b", "GL_zz", "\xFF"})
        EXPECT_FALSE(findSorted(list, absent)) << absent;
    // With no entries there is no middle element to look at, so the search has to end before it
    // reads one.
    EXPECT_FALSE(findSorted(ExtensionList(), "GL_a"));
}

TEST(ExtensionRegistry, NamesErrors)
{
    // 4FF and 506 lie directly outside the range of named codes and check both of its ends.
    const std::pair<unsigned, const char*> cases[] = {
        {0, "No Error"},           {0x500, "Invalid Enumeration"},
        {0x501, "Invalid Value"},  {0x502, "Invalid Operation"},
        {0x503, "Stack-Overflow"}, {0x504, "Stack-Underflow"},
        {0x505, "Out Of Memory"},  {0x506, "Unknown Error"},
        {0x4FF, "Unknown Error"},
    };
    for (const auto& [code, text] : cases)
        EXPECT_STREQ(Extension::errorName(code), text) << code;
}

TEST(ExtensionRegistry, KnowsTheFormatsWithAlpha)
{
    const unsigned withAlpha[] = {0x803C, 0x803E, 0x8045, 0x8048, 0x8058, 0x805B, 0x8814,
                                  0x8816, 0x8819, 0x881A, 0x881C, 0x881F, 0x8D82, 0x8D84};
    for (unsigned format : withAlpha) {
        EXPECT_TRUE(Extension::formatHasAlpha(format)) << std::hex << format;
        // Testing the values on both sides catches a range check that is too wide. Some neighbours
        // are themselves in the table, such as 881A next to 8819, so the expected answer is looked
        // up and not assumed to be false.
        for (unsigned neighbour : {format - 1, format + 1}) {
            bool listed = false;
            for (unsigned other : withAlpha)
                listed = listed || other == neighbour;
            EXPECT_EQ(Extension::formatHasAlpha(neighbour), listed) << std::hex << neighbour;
        }
    }
    EXPECT_FALSE(Extension::formatHasAlpha(0x8051)); // GL_RGB8
    EXPECT_FALSE(Extension::formatHasAlpha(0));
}

TEST(ResolutionHash, IsTheOneAtATimeHashOfTheEightBytes)
{
    const Resolution resolution{128, 128};
    // The hash runs over the raw bytes of the struct, so Resolution must stay two 4 byte numbers
    // without padding. A further field would not be covered by the eight bytes.
    EXPECT_EQ(Resolution::Hash::hash(resolution), StdHash::hash(8, &resolution));
    // Width and height must not be interchangeable, or every landscape and portrait pair of a size
    // would collide.
    EXPECT_NE(Resolution::Hash::hash({128, 64}), Resolution::Hash::hash({64, 128}));
}

// ---- load on the fake backend -------------------------------------------------------------------

std::intptr_t procedure(Platform::WindowHandle window, std::uint32_t message, std::uintptr_t wParam,
                        std::intptr_t lParam)
{
    return Platform::defaultProcedure(window, message, wParam, lParam);
}

// Stand-ins that show whether load touched a pointer.
void APIENTRY placeWindowPosition(GLdouble, GLdouble) {}
// These tests compare its address and do not call it, so an empty body with the right signature is
// enough.
void APIENTRY generateQueries(GLsizei, GLuint*) {}

class ExtensionLoad : public testing::Test
{
protected:
    void SetUp() override
    {
        auto backend = std::make_unique<Platform::FakeBackend>();
        // The raw pointer is taken before the unique pointer is handed over, because backend can
        // no longer be relied on after the move.
        fake = backend.get();
        Platform::useBackend(std::move(backend));
        Platform::registerClass("test", procedure);
        window = Platform::createWindow("test", "", {0, 0, 10, 10}, Platform::Frame::Resizable);
        // A window needs its pixel format before a context can be made for it, and the context
        // must be current before any entry point is looked up.
        ASSERT_TRUE(Platform::setPixelFormat(window, {}));
        ASSERT_TRUE(Platform::makeCurrent(window, Platform::createContext(window)));
        Platform::takeMessageBoxRecords();
    }
    // The extension lists are static and outlive the fixture, so they are emptied here to keep one
    // test's names from selecting groups in the next. Resolved entry points are not reset, which
    // is why tests set the pointers they examine beforehand.
    void TearDown() override
    {
        Platform::takeMessageBoxRecords();
        parseExtensionString(Extension::gl_extensions, "");
        parseExtensionString(Extension::wgl_extensions, "");
        Platform::shutdown();
    }

    // The registry's lists and what the context really offers.
    void offer(const char* listed, const char* advertised, const char* wglListed = "")
    {
        parseExtensionString(Extension::gl_extensions, listed);
        parseExtensionString(Extension::wgl_extensions, wglListed);
        fake->setGlExtensions(advertised);
    }

    // Not owned: the backend belongs to the platform from SetUp until the shutdown in TearDown.
    Platform::FakeBackend* fake = nullptr;
    Platform::WindowHandle window = Platform::WindowHandle::None;
};

TEST_F(ExtensionLoad, BitsWithoutAGroupSelectNothing)
{
    offer("", "");
    // Cleared first, so that a pointer set by an earlier test cannot hide or imitate a load made
    // here.
    Engine::glActiveTexture = nullptr;
    for (std::uint16_t mask : {std::uint16_t(0x0008), std::uint16_t(0x8000), std::uint16_t(0)})
        EXPECT_TRUE(Extension::load(mask)) << mask;
    EXPECT_EQ(Engine::glActiveTexture, nullptr);
    EXPECT_TRUE(Platform::takeMessageBoxRecords().empty());
}

TEST_F(ExtensionLoad, TheWindowSystemGroupNeverFailsNorComplains)
{
    offer("", "");
    // Nothing is listed and nothing is advertised, yet the load succeeds. The three pixel format
    // pointers below end up null without a box, unlike a missing pointer in an ordinary group.
    EXPECT_TRUE(Extension::load(ExtensionGroup::Wgl));
    EXPECT_NE(wglSwapIntervalEXT, nullptr);
    EXPECT_NE(wglGetSwapIntervalEXT, nullptr);
    EXPECT_EQ(wglChoosePixelFormatARB, nullptr);
    EXPECT_EQ(wglGetPixelFormatAttribivARB, nullptr);
    EXPECT_EQ(wglGetPixelFormatAttribfvARB, nullptr);
    EXPECT_TRUE(Platform::takeMessageBoxRecords().empty());
    // Setting an interval and reading it back shows that both pointers lead to working functions
    // of the same window system.
    EXPECT_EQ(wglSwapIntervalEXT(1), 1);
    EXPECT_EQ(wglGetSwapIntervalEXT(), 1);
}

TEST_F(ExtensionLoad, AListedGroupTheContextLacksGivesOneBoxPerEntryPoint)
{
    offer("GL_ARB_window_pos", "");
    glWindowPos2d = placeWindowPosition;
    // The answer tells whether the group was listed, not whether its pointers were found. A caller
    // that needs the functions cannot rely on it alone.
    EXPECT_TRUE(Extension::load(ExtensionGroup::WindowPos));
    EXPECT_EQ(glWindowPos2d, nullptr);
    EXPECT_EQ(glWindowPos3sv, nullptr);
    const auto boxes = Platform::takeMessageBoxRecords();
    // One box for each of the sixteen entry points. The first and last texts show that they are
    // looked up in order and that the suffix is part of the name reported.
    ASSERT_EQ(boxes.size(), 16u);
    EXPECT_EQ(boxes.front().caption, "error");
    EXPECT_EQ(boxes.front().text, "Critical OpenGL extension exception: Pointer not found: glWindowPos2dARB");
    EXPECT_EQ(boxes.back().text, "Critical OpenGL extension exception: Pointer not found: glWindowPos3svARB");
    EXPECT_EQ(Extension::suffix, "ARB");
}

TEST_F(ExtensionLoad, AnUnlistedGroupFailsAndKeepsItsPointers)
{
    // The context could resolve both groups, but the registry lists one of them, so the listing
    // alone decides that the occlusion queries fail.
    offer("GL_ARB_multitexture", "GL_ARB_multitexture GL_ARB_occlusion_query");
    const PFNGLGENQUERIESARBPROC sentinel = generateQueries;
    glGenQueries = sentinel;
    Engine::glActiveTexture = nullptr;
    EXPECT_FALSE(Extension::load(ExtensionGroup::Multitexture | ExtensionGroup::OcclusionQuery));
    EXPECT_EQ(glGenQueries, sentinel);
    // The other group in the same mask is still loaded. A false answer means that at least one
    // group failed, not that nothing was resolved.
    EXPECT_NE(Engine::glActiveTexture, nullptr);
    EXPECT_NE(Engine::glMultiTexCoord4iv, nullptr);
    EXPECT_TRUE(Platform::takeMessageBoxRecords().empty());
    glGenQueries = nullptr;
}

TEST_F(ExtensionLoad, AGroupOnlyInTheWindowSystemListLoads)
{
    // The name is missing from the GL list and present in the window system's; being in either is
    // enough.
    offer("", "GL_ARB_occlusion_query", "GL_ARB_occlusion_query");
    glGetQueryObjectuiv = nullptr;
    EXPECT_TRUE(Extension::load(ExtensionGroup::OcclusionQuery));
    EXPECT_NE(glGetQueryObjectuiv, nullptr);
    EXPECT_TRUE(Platform::takeMessageBoxRecords().empty());
}

TEST_F(ExtensionLoad, TheFramebufferGroupResolvesCoreNames)
{
    offer("GL_ARB_framebuffer_object", "GL_ARB_framebuffer_object");
    glGenerateMipmap = nullptr;
    EXPECT_TRUE(Extension::load(ExtensionGroup::FramebufferObject));
    EXPECT_NE(glGenerateMipmap, nullptr);
    // These functions are looked up under their core names, so the suffix must be empty here and
    // not one left by an earlier group.
    EXPECT_EQ(Extension::suffix, "");
}

TEST_F(ExtensionLoad, InitializeWithoutAContextKeepsTheDefaults)
{
    // With no context current GL can answer no query, so what follows shows the values that
    // initialize falls back on.
    ASSERT_TRUE(Platform::makeCurrent(Platform::WindowHandle::None, Platform::ContextHandle::None));
    testing::internal::CaptureStdout();
    Extension::initialize(window);
    const std::string output = testing::internal::GetCapturedStdout();
    EXPECT_EQ(output, "No supported VRAM info available!\n");
    EXPECT_TRUE(Extension::gl_extensions.isEmpty());
    // The window system's list is still filled, because its entry point is found without a
    // context, as the last expectation confirms.
    EXPECT_EQ(names(Extension::wgl_extensions),
              (std::vector<std::string>{"WGL_ARB_extensions_string", "WGL_EXT_swap_control"}));
    EXPECT_EQ(Extension::max_lights, 8);
    EXPECT_EQ(Extension::max_texture_units, 0);
    EXPECT_FLOAT_EQ(Extension::max_anisotropy, 2.0f);
    EXPECT_EQ(Extension::vram_source, 0);
    EXPECT_EQ(Extension::free_video_memory, 1);
    EXPECT_NE(wglGetExtensionsStringARB, nullptr);
}

} // namespace
