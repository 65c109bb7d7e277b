// The refusing driver of the display tests on Mesa: each call it can refuse, made through the library or
// through the entry points the registry resolved, does nothing when refused, alone or with every later
// one, and the next error read answers GL_OUT_OF_MEMORY once; lifted, the driver makes it again. Only the
// armed kinds are refused, counted together in the order their calls come. The names it makes are kept
// until deleted.
#include "engine/gl_window.h"
#include "support/driver_refusal.h"

#include <GL/glu.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using DriverRefusal::Failing;
using DriverRefusal::Kind;
using EngineDisplay::GlTest;

// Sixty-four zero bytes: a 4 by 4 RGBA image of one byte a channel. The 1D images read the first
// 16 of them, and the buffer case uploads the whole array.
const GLubyte pixels[4 * 4 * 4] = {};

// A level that has no image answers a width of 0, so a refused upload can be told from one that
// was made without reading any texels.
GLint levelWidth(GLenum target, GLint level)
{
    GLint width = 0;
    glGetTexLevelParameteriv(target, level, GL_TEXTURE_WIDTH, &width);
    return width;
}

// Costs one call of the Textures kind, which is why the entries that start with it have at least 1
// in before. When the name is refused it stays 0, and binding 0 selects the default texture of the
// target.
GLuint boundTexture(GLenum target)
{
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(target, texture);
    return texture;
}

// Issues two calls of the Shaders kind, the creation and then the compilation. The source is
// valid, so a compile status of 0 points to a refusal and not to the shader's text.
GLhandleARB compiledShader()
{
    const GLhandleARB shader = Engine::glCreateShaderObject(GL_VERTEX_SHADER_ARB);
    const char* source = "void main() { gl_Position = ftransform(); }";
    Engine::glShaderSource(shader, 1, &source, nullptr);
    Engine::glCompileShader(shader);
    return shader;
}

GLint objectParameter(GLhandleARB object, GLenum name)
{
    // Starts at 0 so that a query on a refused object, which writes nothing, reads the same as a
    // failed compile or link.
    GLint value = 0;
    Engine::glGetObjectParameteriv(object, name, &value);
    return value;
}

// A list that sets the current colour: whether calling it sets it, and whether the colour set after it
// was run rather than compiled.
bool colourListMade()
{
    const GLuint list = glGenLists(1);
    // White is set first so that the colour read back later tells three states apart: 1 is
    // untouched, 0 is the black below, and 0.5 is the colour held by the list.
    glColor4f(1, 1, 1, 1);
    glNewList(list, GL_COMPILE);
    glColor4f(0.5f, 0.5f, 0.5f, 1);
    glEndList();
    // With the list closed this runs at once and the read below gives 0. In a list still open it
    // would be compiled instead, and the read would still give the 1 of the white.
    glColor4f(0, 0, 0, 1);
    GLfloat black[4] = {};
    // State queries are not compiled into a list, so this reads the real current colour even while
    // a list is open.
    glGetFloatv(GL_CURRENT_COLOR, black);
    glCallList(list);
    GLfloat called[4] = {};
    glGetFloatv(GL_CURRENT_COLOR, called);
    glDeleteLists(list, 1);
    // Exact comparison of floats is fine here because 0 and 0.5 are both represented exactly. If
    // glGenLists gave 0, the call of list 0 changes nothing and the second colour stays black, so
    // the answer is false.
    return black[0] == 0 && called[0] == 0.5f;
}

// Issues two calls of the Renderbuffers kind, the name and then the storage. A refused storage
// leaves the new renderbuffer with width 0, and with no name nothing is bound, so the query leaves
// the 0 set here.
GLint renderbufferWidth(bool multisample)
{
    GLuint renderbuffer = 0;
    Engine::glGenRenderbuffers(1, &renderbuffer);
    Engine::glBindRenderbuffer(GL_RENDERBUFFER, renderbuffer);
    // Zero samples asks for ordinary storage, so both branches make the same 4 by 4 buffer and
    // differ in the entry point they pass through.
    if (multisample)
        Engine::glRenderbufferStorageMultisample(GL_RENDERBUFFER, 0, GL_RGBA8, 4, 4);
    else
        Engine::glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, 4, 4);
    GLint width = 0;
    Engine::glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_WIDTH, &width);
    Engine::glBindRenderbuffer(GL_RENDERBUFFER, 0);
    return width;
}

// A call the driver may refuse, with the calls of its kind that come before it, and whether what it makes
// was made.
struct TCall
{
    Kind kind;
    const char* name;
    // Arming call number before + 1 of the kind refuses exactly the named call. For
    // glGenerateMipmap the name and the image come first, so before is 2 and the third call is
    // refused.
    std::uint64_t before;
    // A plain function pointer, so the lambdas in the table can capture nothing. The test runs it
    // three times for one mode, so it has to make its objects afresh and leave no state that
    // spoils the next run.
    bool (*made)();
};

const TCall calls[] = {
    {Kind::Textures, "glGenTextures", 0, [] { return boundTexture(GL_TEXTURE_2D) != 0; }},
    {Kind::Textures, "glTexImage1D", 1,
     [] {
         boundTexture(GL_TEXTURE_1D);
         glTexImage1D(GL_TEXTURE_1D, 0, GL_RGBA8, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
         return levelWidth(GL_TEXTURE_1D, 0) == 4;
     }},
    {Kind::Textures, "glTexImage2D", 1,
     [] {
         boundTexture(GL_TEXTURE_2D);
         glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
         return levelWidth(GL_TEXTURE_2D, 0) == 4;
     }},
    {Kind::Textures, "glGenerateMipmap", 2,
     [] {
         boundTexture(GL_TEXTURE_2D);
         glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
         Engine::glGenerateMipmap(GL_TEXTURE_2D);
         // Level 1 of a 4 texel wide image is 2 wide. The upload alone fills level 0, so level 1
         // has a width only when the mipmaps were made.
         return levelWidth(GL_TEXTURE_2D, 1) == 2;
     }},
    {Kind::Textures, "gluBuild1DMipmaps", 1,
     [] {
         boundTexture(GL_TEXTURE_1D);
         // GLU answers 0 on success. The build counts as one call however many levels it loads:
         // the test expects two calls from this entry, the name and the build.
         return gluBuild1DMipmaps(GL_TEXTURE_1D, GL_RGBA8, 4, GL_RGBA, GL_UNSIGNED_BYTE, pixels) == 0 &&
                levelWidth(GL_TEXTURE_1D, 1) == 2;
     }},
    {Kind::Textures, "gluBuild2DMipmaps", 1,
     [] {
         boundTexture(GL_TEXTURE_2D);
         return gluBuild2DMipmaps(GL_TEXTURE_2D, GL_RGBA8, 4, 4, GL_RGBA, GL_UNSIGNED_BYTE, pixels) == 0 &&
                levelWidth(GL_TEXTURE_2D, 1) == 2;
     }},
    {Kind::Lists, "glGenLists", 0,
     [] {
         const GLuint list = glGenLists(1);
         glDeleteLists(list, 1);
         return list != 0;
     }},
    {Kind::Lists, "glEndList", 1, colourListMade},
    {Kind::Shaders, "glCreateShaderObject", 0,
     [] { return Engine::glCreateShaderObject(GL_VERTEX_SHADER_ARB) != 0; }},
    {Kind::Shaders, "glCompileShader", 1,
     [] { return objectParameter(compiledShader(), GL_OBJECT_COMPILE_STATUS_ARB) == 1; }},
    {Kind::Programs, "glCreateProgramObject", 0, [] { return Engine::glCreateProgramObject() != 0; }},
    {Kind::Programs, "glLinkProgram", 1,
     [] {
         const GLhandleARB program = Engine::glCreateProgramObject();
         // The shader's creation and compilation belong to the Shaders kind, so they do not move
         // the count of Programs, and the link stays the second call of its kind.
         Engine::glAttachObject(program, compiledShader());
         Engine::glLinkProgram(program);
         return objectParameter(program, GL_OBJECT_LINK_STATUS_ARB) == 1;
     }},
    {Kind::Framebuffers, "glGenFramebuffers", 0,
     [] {
         GLuint framebuffer = 0;
         Engine::glGenFramebuffers(1, &framebuffer);
         return framebuffer != 0;
     }},
    {Kind::Renderbuffers, "glGenRenderbuffers", 0,
     [] {
         GLuint renderbuffer = 0;
         Engine::glGenRenderbuffers(1, &renderbuffer);
         return renderbuffer != 0;
     }},
    {Kind::Renderbuffers, "glRenderbufferStorage", 1, [] { return renderbufferWidth(false) == 4; }},
    {Kind::Renderbuffers, "glRenderbufferStorageMultisample", 1, [] { return renderbufferWidth(true) == 4; }},
    {Kind::Buffers, "glGenBuffers", 0,
     [] {
         GLuint buffer = 0;
         Engine::glGenBuffers(1, &buffer);
         return buffer != 0;
     }},
    {Kind::Buffers, "glBufferData", 1,
     [] {
         GLuint buffer = 0;
         Engine::glGenBuffers(1, &buffer);
         Engine::glBindBuffer(GL_ARRAY_BUFFER, buffer);
         Engine::glBufferData(GL_ARRAY_BUFFER, sizeof pixels, pixels, GL_STATIC_DRAW);
         GLint size = 0;
         Engine::glGetBufferParameteriv(GL_ARRAY_BUFFER, GL_BUFFER_SIZE, &size);
         Engine::glBindBuffer(GL_ARRAY_BUFFER, 0);
         // The size is read back from the driver: 64 when the data was stored, 0 for a buffer that
         // was given no storage.
         return size == GLint(sizeof pixels);
     }},
};

class DriverRefusals : public GlTest
{
protected:
    void TearDown() override
    {
        // A failed assertion can leave a test while the driver is still armed. Lifting first lets
        // the base class tear down with a driver that refuses nothing.
        DriverRefusal::lift();
        GlTest::TearDown();
    }

    // The error reads until the flag is clear; the first one read.
    static GLenum readErrors()
    {
        const GLenum first = glGetError();
        // Calls made on a refused name of 0 can raise errors of their own after the refusal, so
        // one read may not empty the flags. Draining them keeps the next case from inheriting an
        // error.
        while (glGetError() != GL_NO_ERROR) {
        }
        return first;
    }
};

TEST_F(DriverRefusals, ARefusedCallMakesNothingAndTheNextReadAnswersOutOfMemoryOnce)
{
    for (const TCall& call : calls)
        for (const Failing mode : {Failing::One, Failing::FromThenOn}) {
            SCOPED_TRACE(std::string(call.name) +
                         (mode == Failing::One ? " refused" : " refused from then on"));
            // An error left by an earlier case would be taken for the refusal, so the flags must
            // be clear before the driver is armed.
            ASSERT_EQ(readErrors(), GLenum(GL_NO_ERROR));
            DriverRefusal::arm(call.kind, call.before + 1, mode);
            EXPECT_FALSE(call.made());
            // The refused call is counted too, and it is the last of its kind in the run, so the
            // count equals its number.
            EXPECT_EQ(DriverRefusal::calls(call.kind), call.before + 1);
            EXPECT_EQ(DriverRefusal::refused(call.kind), 1u);
            EXPECT_EQ(glGetError(), GLenum(GL_OUT_OF_MEMORY));
            EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
            // Made again alone; refused again from then on, the calls before it as well.
            EXPECT_EQ(call.made(), mode == Failing::One);
            // In the lasting mode the calls after a refused name can raise further errors, so the
            // first error is compared and the others are drained.
            EXPECT_EQ(readErrors(), GLenum(mode == Failing::One ? GL_NO_ERROR : GL_OUT_OF_MEMORY));
            // With lasting refusals the first run adds 1 and the second run adds before + 1, since
            // its calls are refused from the start. For glGenerateMipmap that is 1 + 3 = 4.
            EXPECT_EQ(DriverRefusal::refused(), mode == Failing::One ? 1u : 2 + call.before);
            // Lifting answers how many calls of the armed kinds came since arming, refused or not.
            // Two runs of glGenerateMipmap make 2 * 3 = 6.
            EXPECT_EQ(DriverRefusal::lift(), 2 * (call.before + 1));
            EXPECT_TRUE(call.made()) << "not made once the refusal is lifted";
            EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        }
}

TEST_F(DriverRefusals, OnlyTheArmedKindsAreRefusedCountedTogether)
{
    GLuint texture = 0, framebuffer = 0;
    // The two kinds share one counter: the first glGenTextures is call 1 and passes, glGenLists is
    // call 2 and is refused, and the second glGenTextures is call 3 and is refused as well. The
    // framebuffer in between does not advance it.
    DriverRefusal::arm({Kind::Textures, Kind::Lists}, 2, Failing::FromThenOn);
    glGenTextures(1, &texture);
    EXPECT_NE(texture, 0u);
    Engine::glGenFramebuffers(1, &framebuffer);
    EXPECT_NE(framebuffer, 0u);
    EXPECT_EQ(glGenLists(1), 0u);
    glGenTextures(1, &texture);
    // The variable still held the first name, so this 0 was written by the refused call. Callers
    // can therefore test the name itself without clearing it beforehand.
    EXPECT_EQ(texture, 0u);
    EXPECT_EQ(DriverRefusal::lift(), 3u);
    // The counts for a kind stay readable after the lift. They include kinds that were not armed,
    // as the framebuffer line shows.
    EXPECT_EQ(DriverRefusal::calls(Kind::Textures), 2u);
    EXPECT_EQ(DriverRefusal::calls(Kind::Framebuffers), 1u);
    EXPECT_EQ(DriverRefusal::refused(Kind::Lists), 1u);
    EXPECT_EQ(DriverRefusal::refused(Kind::Framebuffers), 0u);
    // Two calls were refused, yet a single error is left, as with a real GL error flag that is set
    // again before it is read.
    EXPECT_EQ(glGetError(), GLenum(GL_OUT_OF_MEMORY));
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    // Counted, never refused.
    DriverRefusal::arm({}, 1);
    glGenTextures(1, &texture);
    EXPECT_NE(texture, 0u);
    // Arming starts the counts again: the two texture calls from before are gone and this one is
    // the first.
    EXPECT_EQ(DriverRefusal::calls(Kind::Textures), 1u);
    // The total covers armed kinds, and none is armed here, so it is 0 although the count for
    // textures is 1.
    EXPECT_EQ(DriverRefusal::lift(), 0u);
}

// What a failed making left behind: the names of textures, frame and render buffers and buffers made
// since arm, each until it is deleted.
TEST_F(DriverRefusals, TheNamesMadeAreKeptUntilTheyAreDeleted)
{
    // No kind is armed, so nothing is refused; the call is needed because names are recorded from
    // the arming on.
    DriverRefusal::arm({}, 0);
    GLuint texture = 0, framebuffer = 0, renderbuffer = 0, buffer = 0;
    glGenTextures(1, &texture);
    Engine::glGenFramebuffers(1, &framebuffer);
    Engine::glGenRenderbuffers(1, &renderbuffer);
    Engine::glGenBuffers(1, &buffer);
    EXPECT_EQ(DriverRefusal::undeleted(Kind::Textures), std::vector<unsigned>{texture});
    EXPECT_EQ(DriverRefusal::undeleted(Kind::Framebuffers), std::vector<unsigned>{framebuffer});
    EXPECT_EQ(DriverRefusal::undeleted(Kind::Renderbuffers), std::vector<unsigned>{renderbuffer});
    EXPECT_EQ(DriverRefusal::undeleted(Kind::Buffers), std::vector<unsigned>{buffer});
    glDeleteTextures(1, &texture);
    Engine::glDeleteFramebuffers(1, &framebuffer);
    Engine::glDeleteRenderbuffers(1, &renderbuffer);
    Engine::glDeleteBuffers(1, &buffer);
    // Deleting through the same entry points must take the names off the record again, or a test
    // that looks for leaks would report objects that are already gone.
    for (const Kind kind : {Kind::Textures, Kind::Framebuffers, Kind::Renderbuffers, Kind::Buffers})
        EXPECT_EQ(DriverRefusal::undeleted(kind), std::vector<unsigned>()) << DriverRefusal::name(kind);
    DriverRefusal::lift();
}

} // namespace
