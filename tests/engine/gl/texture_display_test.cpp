// GL textures on Mesa: uploads with their targets, formats, filters and mipmaps, rows read tightly packed
// whatever the context's unpack state, the exact fault
// texts, cube-face equalisation read back from the driver, the ownership rule, and the texture
// archive's entries turned into textures.
#include "engine/gl/texture.h"

#include "engine/gl/texture_resource.h"
#include "engine/gl_window.h"
#include "general/exception.h"
#include "image/compressed_image.h"
#include "io/riff_handler.h"
#include "support/child_test.h"
#include "support/driver_refusal.h"
#include "support/temporary_folder.h"

#include <gtest/gtest.h>

#include <sys/mman.h>

#include <cerrno>
#include <cstdlib>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace Engine;
using EngineDisplay::GlTest;
using TextureFault = Except::Renderer::TextureTransfer::GeneralFault;
using DimensionFault = Except::Renderer::TextureTransfer::ParameterFault;

// The text and the system error of a fault.
using TFault = std::pair<std::string, int>;

class Textures : public GlTest
{
protected:
    static GLint attributeDepth()
    {
        GLint depth = -1;
        glGetIntegerv(GL_ATTRIB_STACK_DEPTH, &depth);
        return depth;
    }
    static GLint parameter(GLenum target, GLenum name)
    {
        GLint value = 0;
        glGetTexParameteriv(target, name, &value);
        return value;
    }
    static GLint level(GLenum target, GLint mipLevel, GLenum name)
    {
        GLint value = 0;
        glGetTexLevelParameteriv(target, mipLevel, name, &value);
        return value;
    }
    // The text and the system error of the fault of that type the load throws; "no fault" without one.
    template <typename Fault> static TFault faultOf(const std::function<void()>& load)
    {
        try {
            load();
        } catch (const Fault& fault) {
            return {fault.message(), fault.systemError()};
        }
        return {"no fault", 0};
    }
};

std::vector<unsigned char> bytes(unsigned width, unsigned height, unsigned channels, unsigned char value = 90)
{
    return std::vector<unsigned char>(std::size_t(width) * height * channels, value);
}

TEST_F(Textures, ABadSizeThrowsBeforeAnyGlCall)
{
    struct TCase
    {
        unsigned width, height, channels;
        const char* text;
    };
    const TCase cases[] = {
        {0, 4, 3, "Invalid data dimensions (width=0, height=4, channels=3)"},
        {4, 0, 3, "Invalid data dimensions (width=4, height=0, channels=3)"},
        {4, 4, 0, "Invalid data dimensions (width=4, height=4, channels=0)"},
        {4, 4, 5, "Invalid data dimensions (width=4, height=4, channels=5)"},
    };
    const auto data = bytes(4, 4, 5);
    for (const TCase& entry : cases) {
        GL::Texture texture;
        const GLint depth = attributeDepth();
        try {
            texture.load(data.data(), entry.width, entry.height, std::uint8_t(entry.channels), 1, 0);
            ADD_FAILURE() << entry.text;
        } catch (const DimensionFault& fault) {
            EXPECT_STREQ(fault.message(), entry.text);
        }
        const void* const faces[6] = {data.data(), data.data(), data.data(),
                                      data.data(), data.data(), data.data()};
        EXPECT_THROW(texture.loadCube(faces, entry.width, entry.height, std::uint8_t(entry.channels), 0),
                     DimensionFault);
        EXPECT_EQ(texture.handle, 0u);
        EXPECT_EQ(attributeDepth(), depth);
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    }
}

// OpenGL takes only square cube faces: both overloads refuse others before they make a GL texture or
// copy a face, whether the faces are alike or are brought to one size first.
TEST_F(Textures, CubeFacesThatAreNotSquareAreRefusedBeforeAnyGlCall)
{
    const auto data = bytes(8, 4, 3);
    const void* const faces[6] = {data.data(), data.data(), data.data(),
                                  data.data(), data.data(), data.data()};
    GenericImage wide(8, 2, 3), square(4, 4, 3), flat(4, 2, 3);
    const GenericImage* const unequal[6] = {&wide, &square, &square, &square, &square, &square};
    const GenericImage* const alike[6] = {&flat, &flat, &flat, &flat, &flat, &flat};
    const struct
    {
        const char* name;
        std::function<void(GL::Texture&)> load;
        const char* text;
    } cases[] = {
        {"data", [&](GL::Texture& texture) { texture.loadCube(faces, 8, 4, 3, 3); },
         "Cube map faces are not square (width=8, height=4)"},
        {"brought to one size", [&](GL::Texture& texture) { texture.loadCube(unequal, 3); },
         "Cube map faces are not square (width=8, height=4)"},
        {"alike", [&](GL::Texture& texture) { texture.loadCube(alike, 3); },
         "Cube map faces are not square (width=4, height=2)"},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        GL::Texture texture;
        const GLint depth = attributeDepth();
        EXPECT_EQ(faultOf<DimensionFault>([&] { entry.load(texture); }).first, entry.text);
        EXPECT_EQ(texture.handle, 0u);
        EXPECT_FALSE(texture.cube);
        EXPECT_EQ(attributeDepth(), depth);
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    }
    // The same faces make a 2D texture.
    GL::Texture flatTexture;
    flatTexture.load(data.data(), 8, 4, 3, 1, 3);
    EXPECT_NE(flatTexture.handle, 0u);
    flatTexture.release();
}

TEST_F(Textures, LoadsByTargetFormatAndFilter)
{
    struct TCase
    {
        unsigned width, height, channels, filter;
        bool forceGlu;
        GLenum target;
        GLint internalFormat, minFilter, magFilter;
        bool mipmapped;
    };
    const TCase cases[] = {
        {8, 1, 3, 0, false, GL_TEXTURE_1D, GL_RGB8, GL_NEAREST, GL_NEAREST, false},
        {8, 8, 1, 1, false, GL_TEXTURE_2D, GL_ALPHA8, GL_NEAREST, GL_LINEAR, false},
        {8, 8, 2, 2, false, GL_TEXTURE_2D, GL_LUMINANCE8_ALPHA8, GL_LINEAR_MIPMAP_NEAREST, GL_LINEAR, true},
        {8, 8, 4, 3, false, GL_TEXTURE_2D, GL_RGBA8, GL_LINEAR_MIPMAP_LINEAR, GL_LINEAR, true},
        {8, 8, 4, 2, true, GL_TEXTURE_2D, GL_RGBA8, GL_LINEAR_MIPMAP_NEAREST, GL_LINEAR, true},
        {8, 8, 3, 3, true, GL_TEXTURE_2D, GL_RGB8, GL_LINEAR_MIPMAP_LINEAR, GL_LINEAR, true},
        {8, 1, 4, 3, true, GL_TEXTURE_1D, GL_RGBA8, GL_LINEAR_MIPMAP_LINEAR, GL_LINEAR, true},
    };
    const PFNGLGENERATEMIPMAPPROC generateMipmap = Engine::glGenerateMipmap;
    for (const TCase& entry : cases) {
        SCOPED_TRACE(testing::Message() << entry.width << "x" << entry.height << "x" << entry.channels
                                        << " filter " << entry.filter << (entry.forceGlu ? " GLU" : ""));
        Engine::glGenerateMipmap = entry.forceGlu ? nullptr : generateMipmap;
        const auto data = bytes(entry.width, entry.height, entry.channels);
        GL::Texture texture;
        const GLint depth = attributeDepth();
        texture.load(data.data(), entry.width, entry.height, std::uint8_t(entry.channels), 4, entry.filter);
        EXPECT_EQ(attributeDepth(), depth);
        ASSERT_NE(texture.handle, 0u);
        EXPECT_EQ(texture.width, entry.width);
        EXPECT_EQ(texture.height, entry.height);
        EXPECT_EQ(texture.channels, entry.channels);
        EXPECT_FALSE(texture.cube);

        glBindTexture(entry.target, texture.handle);
        EXPECT_EQ(level(entry.target, 0, GL_TEXTURE_WIDTH), GLint(entry.width));
        EXPECT_EQ(level(entry.target, 0, GL_TEXTURE_INTERNAL_FORMAT), entry.internalFormat);
        EXPECT_EQ(level(entry.target, 1, GL_TEXTURE_WIDTH), entry.mipmapped ? GLint(entry.width / 2) : 0);
        EXPECT_EQ(parameter(entry.target, GL_TEXTURE_MIN_FILTER), entry.minFilter);
        EXPECT_EQ(parameter(entry.target, GL_TEXTURE_MAG_FILTER), entry.magFilter);
        EXPECT_EQ(parameter(entry.target, GL_TEXTURE_WRAP_S), GL_CLAMP_TO_EDGE);
        // A 1D texture leaves wrap T as it was.
        EXPECT_EQ(parameter(entry.target, GL_TEXTURE_WRAP_T),
                  entry.height == 1 ? GL_REPEAT : GL_CLAMP_TO_EDGE);
        glBindTexture(entry.target, 0);
        texture.release();
    }
    Engine::glGenerateMipmap = generateMipmap;
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// Rows are read tightly packed whatever unpack state the context holds, and that state is as it was
// afterwards: each texture's level 0 holds exactly the pixels given, for rows whose bytes are no multiple
// of four, 1D textures, GLU's mipmap builders and cube faces alike.
TEST_F(Textures, UploadsReadTightRowsAndLeaveTheUnpackStateAsItWas)
{
    const GLenum names[] = {GL_UNPACK_ALIGNMENT,   GL_UNPACK_ROW_LENGTH, GL_UNPACK_SKIP_ROWS,
                            GL_UNPACK_SKIP_PIXELS, GL_UNPACK_SWAP_BYTES, GL_UNPACK_LSB_FIRST};
    const GLint awkward[] = {8, 13, 2, 3, GL_TRUE, GL_TRUE};
    struct TCase
    {
        unsigned width, height, channels;
        bool cube, forceGlu;
    };
    const TCase cases[] = {
        {3, 3, 3, false, false},
        {2, 2, 3, false, false},
        {5, 1, 3, false, false},
        {3, 2, 1, false, false},
        {3, 3, 2, false, false},
        {3, 3, 3, true, false},
        // GLU scales an image whose sides are no powers of two before it builds the levels.
        {2, 2, 3, false, true},
        {4, 1, 3, false, true},
    };
    const PFNGLGENERATEMIPMAPPROC generateMipmap = Engine::glGenerateMipmap;
    for (const TCase& entry : cases) {
        SCOPED_TRACE(testing::Message() << entry.width << "x" << entry.height << "x" << entry.channels
                                        << (entry.cube ? " cube" : "") << (entry.forceGlu ? " GLU" : ""));
        Engine::glGenerateMipmap = entry.forceGlu ? nullptr : generateMipmap;
        std::vector<unsigned char> data(std::size_t(entry.width) * entry.height * entry.channels);
        for (std::size_t i = 0; i < data.size(); ++i)
            data[i] = static_cast<unsigned char>(7 + 31 * i);
        for (unsigned i = 0; i < std::size(names); ++i)
            glPixelStorei(names[i], awkward[i]);
        GL::Texture texture;
        if (entry.cube) {
            const void* const faces[6] = {data.data(), data.data(), data.data(),
                                          data.data(), data.data(), data.data()};
            texture.loadCube(faces, entry.width, entry.height, std::uint8_t(entry.channels), 3);
        } else {
            texture.load(data.data(), entry.width, entry.height, std::uint8_t(entry.channels), 1, 3);
        }
        for (unsigned i = 0; i < std::size(names); ++i) {
            GLint value = -1;
            glGetIntegerv(names[i], &value);
            EXPECT_EQ(value, awkward[i]) << "unpack state " << i;
        }
        const GLenum target = entry.cube          ? GL_TEXTURE_CUBE_MAP
                              : entry.height == 1 ? GL_TEXTURE_1D
                                                  : GL_TEXTURE_2D;
        const GLenum image = entry.cube ? GL_TEXTURE_CUBE_MAP_NEGATIVE_Z : target;
        GLenum internalFormat = 0, format = 0;
        GL::Texture::formatAt(entry.channels, internalFormat, format);
        glBindTexture(target, texture.handle);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        std::vector<unsigned char> stored(data.size() + 16, 0xEE);
        glGetTexImage(image, 0, format, GL_UNSIGNED_BYTE, stored.data());
        glBindTexture(target, 0);
        stored.resize(data.size());
        EXPECT_EQ(stored, data);
        texture.release();
    }
    Engine::glGenerateMipmap = generateMipmap;
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(Textures, ATextureTooWideGivesTheFirstChanceText)
{
    GLint maximum = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maximum);
    const unsigned width = unsigned(maximum) + 1;
    const auto data = bytes(width, 2, 4);
    GL::Texture texture;
    const GLint depth = attributeDepth();
    try {
        texture.load(data.data(), width, 2, 4, 1, 0);
        ADD_FAILURE() << "no fault";
    } catch (const TextureFault& fault) {
        EXPECT_STREQ(fault.message(),
                     "First chance: OpenGL reports general fault while trying to load texture "
                     "(Invalid Value) using internal format 0x8058 and import format 0x1908");
    }
    EXPECT_EQ(attributeDepth(), depth);
    // The texture gave its name back: it reads as never made.
    EXPECT_EQ(texture.handle, 0u);
    EXPECT_EQ(texture.width, 0u);
}

// A stack that cannot take the texture attributes saved nothing: the upload fails with OpenGL's reason
// and pops nothing, so the attributes its caller saved stay saved.
TEST_F(Textures, AFullAttributeStackFailsTheUploadAndPopsNothing)
{
    GLint maximum = 0;
    glGetIntegerv(GL_MAX_ATTRIB_STACK_DEPTH, &maximum);
    const GLint depth = attributeDepth();
    for (GLint level = depth; level < maximum; ++level)
        glPushAttrib(GL_CURRENT_BIT);
    ASSERT_EQ(attributeDepth(), maximum);
    const auto data = bytes(4, 4, 3);
    const void* const faces[6] = {data.data(), data.data(), data.data(),
                                  data.data(), data.data(), data.data()};
    const struct
    {
        const char* name;
        std::function<void(GL::Texture&)> load;
    } cases[] = {
        {"2D", [&](GL::Texture& texture) { texture.load(data.data(), 4, 4, 3, 1, 3); }},
        {"cube", [&](GL::Texture& texture) { texture.loadCube(faces, 4, 4, 3, 3); }},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        GL::Texture texture;
        EXPECT_EQ(
            faultOf<TextureFault>([&] { entry.load(texture); }),
            TFault("OpenGL reports general fault while trying to save texture state (Stack-Overflow)", 0));
        EXPECT_EQ(texture.handle, 0u);
        EXPECT_EQ(attributeDepth(), maximum);
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    }
    for (GLint level = depth; level < maximum; ++level)
        glPopAttrib();
}

TEST_F(Textures, EqualisesCubeFacesWithTransparentAddedChannels)
{
    GenericImage small(64, 64, 3);
    for (std::size_t i = 0; i < small.byteCount(); ++i)
        small.data()[i] = 120;
    GenericImage large[5];
    for (GenericImage& face : large) {
        face = GenericImage(128, 128, 4);
        for (std::size_t i = 0; i < face.byteCount(); ++i)
            face.data()[i] = 200;
    }
    const GenericImage* const faces[6] = {&small, &large[0], &large[1], &large[2], &large[3], &large[4]};
    GL::Texture texture;
    texture.loadCube(faces, 0);
    EXPECT_TRUE(texture.cube);
    EXPECT_EQ(texture.width, 128u);
    EXPECT_EQ(texture.height, 128u);
    EXPECT_EQ(texture.channels, 4);

    glBindTexture(GL_TEXTURE_CUBE_MAP, texture.handle);
    for (unsigned face = 0; face < 6; ++face) {
        const GLenum target = GL_TEXTURE_CUBE_MAP_POSITIVE_X + face;
        ASSERT_EQ(level(target, 0, GL_TEXTURE_WIDTH), 128);
        std::vector<unsigned char> pixels(128 * 128 * 4);
        glGetTexImage(target, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        const unsigned char colour = face == 0 ? 120 : 200;
        const unsigned char expected[4] = {colour, colour, colour, face == 0 ? std::uint8_t(0) : colour};
        for (std::size_t pixel = 0; pixel < 128 * 128; pixel += 517)
            for (unsigned channel = 0; channel < 4; ++channel)
                ASSERT_EQ(pixels[pixel * 4 + channel], expected[channel]) << face << " " << pixel;
    }
    EXPECT_EQ(parameter(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_WRAP_R), GL_CLAMP_TO_EDGE);
    glBindTexture(GL_TEXTURE_CUBE_MAP, 0);
    texture.release();
}

TEST_F(Textures, OnlyReleaseDeletesTheGlTexture)
{
    const auto data = bytes(4, 4, 3);
    unsigned name = 0;
    {
        GL::Texture texture;
        texture.load(data.data(), 4, 4, 3, 1, 0);
        name = texture.handle;
        const unsigned reused = texture.handle;
        texture.load(data.data(), 4, 4, 3, 1, 1);
        EXPECT_EQ(texture.handle, reused);
    }
    EXPECT_TRUE(glIsTexture(name));

    GL::Texture texture;
    texture.load(data.data(), 4, 4, 3, 1, 0);
    const unsigned released = texture.handle;
    texture.release();
    EXPECT_FALSE(glIsTexture(released));
    EXPECT_EQ(texture.handle, 0u);
    EXPECT_EQ(texture.width, 0u);
    EXPECT_EQ(texture.channels, 3);
    glDeleteTextures(1, &name);
}

TEST_F(Textures, AReferenceCopiesTheDescription)
{
    const auto data = bytes(8, 1, 2);
    GL::Texture texture;
    texture.load(data.data(), 8, 1, 2, 1, 0);
    const GL::Reference<GL::Texture, GenericTexture> reference(&texture);
    EXPECT_EQ(reference.handle, texture.handle);
    EXPECT_EQ(reference.texture, &texture);
    EXPECT_EQ(reference.width, 8u);
    EXPECT_EQ(reference.height, 1u);
    EXPECT_EQ(reference.channels, 2);
    const GL::Reference<GL::Texture, GenericTexture> empty;
    EXPECT_FALSE(empty.hasTexture());
    EXPECT_EQ(empty.channels, 3);
    texture.release();
}

// ---- uploads that run out of memory --------------------------------------------------------------

constexpr const char* limitedChild = "VESTREL_TEXTURE_MEMORY_CHILD";

// Runs the current test again in a child process in which no allocation above 32 MiB succeeds: under
// AddressSanitizer its allocator refuses them; elsewhere the child limits its own address space
// (limitAddressSpace). Its exit status, what it printed in `output`.
int runLimitedChild(std::string& output)
{
    std::vector<std::string> variables = {std::string(limitedChild) + "=1"};
#if defined(__SANITIZE_ADDRESS__)
    variables.push_back(
        ChildTest::sanitizerOptionsWith("allocator_may_return_null=1:max_allocation_size_mb=32"));
#endif
    return ChildTest::runCurrentTest(variables, output);
}

void limitAddressSpace()
{
#if !defined(__SANITIZE_ADDRESS__)
    ChildTest::limitAddressSpace(getpid(), 32ull << 20);
#endif
}

// A texture the driver refuses for memory, at any call of its making (its name, an image, the mipmaps
// glGenerateMipmap or GLU builds), alone or with every later one: the load fails for lack of memory and
// leaves the texture empty, whether it was new or held an image before (whose name it gives back), with
// the attributes popped and no error pending; once the driver accepts, the next load makes it as a texture
// never refused is made.
TEST_F(Textures, ATextureTheDriverRefusesIsLeftEmptyAndTheNextLoadMakesIt)
{
    const auto data = bytes(4, 4, 4, 200);
    const auto faceData = bytes(4, 4, 3, 120);
    const void* const faces[6] = {faceData.data(), faceData.data(), faceData.data(),
                                  faceData.data(), faceData.data(), faceData.data()};
    const PFNGLGENERATEMIPMAPPROC generateMipmap = Engine::glGenerateMipmap;
    const struct
    {
        const char* name;
        bool glu;
        GLenum target;
        std::function<void(GL::Texture&)> load;
    } loads[] = {
        {"2D", false, GL_TEXTURE_2D, [&](GL::Texture& texture) { texture.load(data.data(), 4, 4, 4, 1, 3); }},
        {"2D, GLU's mipmaps", true, GL_TEXTURE_2D,
         [&](GL::Texture& texture) { texture.load(data.data(), 4, 4, 4, 1, 3); }},
        {"1D, GLU's mipmaps", true, GL_TEXTURE_1D,
         [&](GL::Texture& texture) { texture.load(data.data(), 16, 1, 4, 1, 3); }},
        {"cube", false, GL_TEXTURE_CUBE_MAP,
         [&](GL::Texture& texture) { texture.loadCube(faces, 4, 4, 3, 3); }},
    };
    for (const auto& entry : loads) {
        Engine::glGenerateMipmap = entry.glu ? nullptr : generateMipmap;
        // What a texture never refused calls and makes, new and loaded again.
        const GLenum face =
            entry.target == GL_TEXTURE_CUBE_MAP ? GL_TEXTURE_CUBE_MAP_POSITIVE_X : entry.target;
        GL::Texture never;
        std::uint64_t calls[2] = {};
        for (std::uint64_t& count : calls) {
            DriverRefusal::arm(DriverRefusal::Kind::Textures, 0);
            entry.load(never);
            count = DriverRefusal::lift();
        }
        ASSERT_GE(calls[1], 1u) << entry.name;
        glBindTexture(entry.target, never.handle);
        const GLint made = level(face, 1, GL_TEXTURE_WIDTH);
        glBindTexture(entry.target, 0);
        ASSERT_GT(made, 0) << entry.name;
        for (const bool heldAnImage : {false, true})
            for (const DriverRefusal::Failing mode :
                 {DriverRefusal::Failing::One, DriverRefusal::Failing::FromThenOn})
                for (std::uint64_t first = 1; first <= calls[heldAnImage]; ++first) {
                    SCOPED_TRACE(
                        std::string(entry.name) + (heldAnImage ? ", loaded again" : "") + ": call " +
                        std::to_string(first) + " of " + std::to_string(calls[heldAnImage]) +
                        (mode == DriverRefusal::Failing::One ? " refused" : " and every later one refused"));
                    GL::Texture texture;
                    unsigned held = 0;
                    if (heldAnImage) {
                        entry.load(texture);
                        held = texture.handle;
                    }
                    const GLint depth = attributeDepth();
                    DriverRefusal::arm(DriverRefusal::Kind::Textures, first, mode);
                    EXPECT_EQ(faultOf<TextureFault>([&] { entry.load(texture); }).second, ENOMEM);
                    DriverRefusal::lift();
                    EXPECT_TRUE(texture.isEmpty());
                    EXPECT_EQ(texture.width, 0u);
                    if (heldAnImage) {
                        EXPECT_FALSE(glIsTexture(held));
                    }
                    EXPECT_EQ(attributeDepth(), depth);
                    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));

                    entry.load(texture);
                    ASSERT_FALSE(texture.isEmpty());
                    EXPECT_EQ(texture.width, never.width);
                    glBindTexture(entry.target, texture.handle);
                    EXPECT_EQ(level(face, 1, GL_TEXTURE_WIDTH), made) << "the mipmaps are not made";
                    glBindTexture(entry.target, 0);
                    texture.release();
                }
        never.release();
    }
    Engine::glGenerateMipmap = generateMipmap;
}

// Pixels of zeros mapped from no memory of their own: the texture's bytes cost nothing until written.
class ZeroPixels
{
public:
    explicit ZeroPixels(std::size_t bytes)
        : size(bytes),
          data(mmap(nullptr, bytes, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0))
    {
    }
    ~ZeroPixels()
    {
        if (data != MAP_FAILED)
            munmap(data, size);
    }
    ZeroPixels(const ZeroPixels&) = delete;
    ZeroPixels& operator=(const ZeroPixels&) = delete;

    const std::size_t size;
    void* const data;
};

// Only the child draws: the parent makes no window of its own.
class TexturesWithoutMemory : public Textures
{
protected:
    static bool inChild() { return std::getenv(limitedChild) != nullptr; }
    void SetUp() override
    {
        if (inChild())
            Textures::SetUp();
    }
    void TearDown() override
    {
        if (inChild())
            Textures::TearDown();
    }
};

// Without glGenerateMipmap, GLU builds the mipmaps, and the images it scales to a power of two take more
// than the child may allocate: the upload fails with the error GLU answered, for lack of memory, where
// it once went on as if it had loaded. OpenGL was never asked for the texture, so nothing else stays
// pending, and the attributes are popped.
TEST_F(TexturesWithoutMemory, MipmapsThatGluCannotBuildFailTheUpload)
{
    if (!inChild()) {
        std::string output;
        EXPECT_EQ(runLimitedChild(output), 0) << output;
        return;
    }
    // 8193 x 2048 and 4097 x 4097 pixels of 4 bytes, scaled to 64 MiB.
    const ZeroPixels flat(std::size_t(8193) * 2048 * 4), face(std::size_t(4097) * 4097 * 4);
    ASSERT_NE(flat.data, MAP_FAILED);
    ASSERT_NE(face.data, MAP_FAILED);
    const void* const faces[6] = {face.data, face.data, face.data, face.data, face.data, face.data};
    limitAddressSpace();
    const PFNGLGENERATEMIPMAPPROC generateMipmap = Engine::glGenerateMipmap;
    Engine::glGenerateMipmap = nullptr;
    const struct
    {
        const char* name;
        std::function<void(GL::Texture&)> load;
        const char* text;
    } cases[] = {
        {"2D", [&](GL::Texture& texture) { texture.load(flat.data, 8193, 2048, 4, 1, 3); },
         "Second chance: OpenGL reports general fault while trying to load texture (Out Of Memory) using "
         "internal format 0x8058 and import format 0x1908"},
        {"cube", [&](GL::Texture& texture) { texture.loadCube(faces, 4097, 4097, 4, 3); },
         "OpenGL reports general fault while trying to load texture (Out Of Memory)"},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        GL::Texture texture;
        const GLint depth = attributeDepth();
        EXPECT_EQ(faultOf<TextureFault>([&] { entry.load(texture); }), TFault(entry.text, ENOMEM));
        EXPECT_EQ(attributeDepth(), depth);
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        EXPECT_EQ(texture.handle, 0u);
    }
    Engine::glGenerateMipmap = generateMipmap;
}

// ---- the archive's textures ---------------------------------------------------------------------

class ArchiveTextures : public Textures
{
protected:
    // An archive with "flat" (one decodable face), "cube" (six) and "broken" (an undecodable face).
    std::string writeArchive()
    {
        GenericImage image(8, 8, 3);
        for (std::size_t i = 0; i < image.byteCount(); ++i)
            image.data()[i] = static_cast<unsigned char>(i);
        ImageField field;
        EXPECT_NE(compressImage(image, field, 0), 0u);

        RiffChunk top(nullptr, "RIFF", nullptr, 0);
        const unsigned char version[4] = {3, 1, 0, 0};
        top.append("VERS", version, 4);
        top.append("ID  ", "flat", 4);
        top.append("FACE", field.data(), field.count());
        top.append("ID  ", "cube", 4);
        for (int face = 0; face < 6; ++face)
            top.append("FACE", field.data(), field.count());
        top.append("ID  ", "broken", 6);
        const unsigned char garbage[12] = {0, 0, 0, 0, 3, 3, 3, 0, 1, 2, 3, 4};
        top.append("FACE", garbage, sizeof garbage);
        const std::string path = folder.path("archive.mta");
        EXPECT_TRUE(top.writeFile(path.c_str()));
        return path;
    }

    TemporaryFolder folder;
};

TEST_F(ArchiveTextures, BuildsEachEntryOnce)
{
    TextureResource<OpenGL> archive;
    ASSERT_TRUE(archive.open(writeArchive().c_str()));
    archive.select(static_cast<STAentry*>(nullptr));
    EXPECT_EQ(archive.getTexture(), nullptr);

    ASSERT_NE(archive.select("flat"), nullptr);
    GL::Texture* flat = archive.getTexture();
    ASSERT_NE(flat, nullptr);
    EXPECT_NE(flat->handle, 0u);
    EXPECT_EQ(flat->width, 8u);
    EXPECT_FALSE(flat->cube);
    glBindTexture(GL_TEXTURE_2D, flat->handle);
    EXPECT_EQ(parameter(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER), GL_LINEAR_MIPMAP_LINEAR);
    glBindTexture(GL_TEXTURE_2D, 0);
    // A second request does not decode again: a face that could no longer be read is not touched.
    archive.selectedEntry()->faces[0].size = 0;
    archive.selectedEntry()->faces[0].image.reset();
    EXPECT_EQ(archive.getTexture(), flat);

    ASSERT_NE(archive.select("cube"), nullptr);
    GL::Texture* cube = archive.getTexture();
    ASSERT_NE(cube, nullptr);
    EXPECT_TRUE(cube->cube);

    ASSERT_NE(archive.select("broken"), nullptr);
    EXPECT_EQ(archive.getTexture(), nullptr);
    GL::Texture* empty = archive.getTexture();
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->handle, 0u);

    flat->release();
    cube->release();
}

// The archive's texture that the driver refuses for memory is not kept: the request fails for lack of
// memory, and the next one makes it. One refused for another reason stays refused, as an undecodable one
// does.
TEST_F(ArchiveTextures, ATextureRefusedForMemoryIsMadeByTheNextRequest)
{
    TextureResource<OpenGL> archive;
    ASSERT_TRUE(archive.open(writeArchive().c_str()));
    ASSERT_NE(archive.select("flat"), nullptr);

    DriverRefusal::arm(DriverRefusal::Kind::Textures, 2);
    EXPECT_EQ(faultOf<TextureFault>([&] { archive.getTexture(); }).second, ENOMEM);
    DriverRefusal::lift();
    GL::Texture* made = archive.getTexture();
    ASSERT_NE(made, nullptr);
    ASSERT_FALSE(made->isEmpty());
    glBindTexture(GL_TEXTURE_2D, made->handle);
    EXPECT_EQ(level(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH), 8) << "the texture holds no image";
    glBindTexture(GL_TEXTURE_2D, 0);
    EXPECT_EQ(archive.getTexture(), made);
    made->release();
}

} // namespace
