// Byte images into GL textures: the format table, the filters, mipmaps (glGenerateMipmap, else GLU)
// and the error texts of failed uploads.
#include "engine/gl/texture.h"

#include "engine/gl/extensions.h"
#include "general/assertion.h"
#include "general/exception.h"
#include "platform/unpack_state.h"

#include <GL/glu.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <exception>
#include <string>

namespace Engine {

void GenericTexture::set(unsigned newWidth, unsigned newHeight, std::uint8_t newChannels, bool newCube)
{
    width = newWidth;
    height = newHeight;
    channels = newChannels;
    cube = newCube;
}

namespace GL {

namespace {

using Except::Renderer::TextureTransfer::GeneralFault;
using Except::Renderer::TextureTransfer::ParameterFault;

void clearErrors()
{
    while (glGetError() != GL_NO_ERROR) {
    }
}

void checkDimensions(unsigned width, unsigned height, unsigned channels)
{
    if (width != 0 && height != 0 && channels != 0 && channels <= 4)
        return;
    const std::string text = "Invalid data dimensions (width=" + std::to_string(width) +
                             ", height=" + std::to_string(height) + ", channels=" + std::to_string(channels) +
                             ")";
    throw ParameterFault(text.c_str());
}

// OpenGL takes only square cube faces; refused here, before any GL object is made for them.
void checkCubeDimensions(unsigned width, unsigned height, unsigned channels)
{
    checkDimensions(width, height, channels);
    if (width == height)
        return;
    const std::string text = "Cube map faces are not square (width=" + std::to_string(width) +
                             ", height=" + std::to_string(height) + ")";
    throw ParameterFault(text.c_str());
}

// A failure for lack of memory carries ENOMEM, so that whoever makes textures can tell it apart.
[[noreturn]] void fail(const std::string& text, GLenum error = GL_NO_ERROR)
{
    throw GeneralFault(text.c_str(), error == GL_OUT_OF_MEMORY ? ENOMEM : 0);
}

std::string uploadFaultText(const char* chance, GLenum error, unsigned internalFormat, unsigned importFormat)
{
    char formats[96];
    std::snprintf(formats, sizeof formats, ") using internal format 0x%04X and import format 0x%04X",
                  internalFormat, importFormat);
    return std::string(chance) + "OpenGL reports general fault while trying to load texture (" +
           Extension::errorName(error) + formats;
}

// Saves the texture attributes that an upload changes. A stack that is full, or that cannot grow for
// lack of memory, saved nothing, so nothing may be popped after it: the upload fails here.
void pushTextureAttributes()
{
    clearErrors();
    glPushAttrib(GL_TEXTURE_BIT);
    if (const GLenum error = glGetError(); error != GL_NO_ERROR)
        fail(std::string("OpenGL reports general fault while trying to save texture state (") +
                 Extension::errorName(error) + ")",
             error);
}

// Names the texture on first use; pops the attributes before throwing.
void createHandle(unsigned& handle)
{
    if (handle != 0)
        return;
    clearErrors();
    glGenTextures(1, &handle);
    const GLenum error = glGetError();
    if (handle == 0 || error != GL_NO_ERROR) {
        glPopAttrib();
        fail(std::string("OpenGL refused to create texture handle (") + Extension::errorName(error) + ")",
             error);
    }
}

// GLU's mipmap builders answer with an error of their own rather than setting OpenGL's: the GL error
// it stands for, so that its name and a lack of memory read as OpenGL's do. GL errors pass as they are.
GLenum gluResultAsGlError(GLint result)
{
    switch (result) {
    case GLU_INVALID_ENUM:
        return GL_INVALID_ENUM;
    case GLU_INVALID_VALUE:
        return GL_INVALID_VALUE;
    case GLU_INVALID_OPERATION:
        return GL_INVALID_OPERATION;
    case GLU_OUT_OF_MEMORY:
        return GL_OUT_OF_MEMORY;
    default:
        return GLenum(result);
    }
}

// After a mipmap builder or the cube's faces that failed: the attributes popped and the errors the other
// GL calls left cleared, so that none of them is taken later for a fault of another call.
void endFailedBuild()
{
    glPopAttrib();
    clearErrors();
}

// The cube's one fault text, whichever call failed.
[[noreturn]] void failCubeLoad(GLenum error)
{
    fail(std::string("OpenGL reports general fault while trying to load texture (") +
             Extension::errorName(error) + ")",
         error);
}

// A texture whose making failed once the attributes were saved holds no image the driver kept, whatever it
// held before: it gives its name back, so that it reads as never made (isEmpty) and whoever needs it makes
// it again.
class ReleasedOnFault
{
public:
    explicit ReleasedOnFault(Texture& texture) : texture(texture) {}
    ~ReleasedOnFault()
    {
        if (std::uncaught_exceptions() > pending)
            texture.Texture::release();
    }
    ReleasedOnFault(const ReleasedOnFault&) = delete;
    ReleasedOnFault& operator=(const ReleasedOnFault&) = delete;

private:
    Texture& texture;
    const int pending = std::uncaught_exceptions();
};

const GLenum cubeFaces[6] = {GL_TEXTURE_CUBE_MAP_POSITIVE_X, GL_TEXTURE_CUBE_MAP_NEGATIVE_X,
                             GL_TEXTURE_CUBE_MAP_POSITIVE_Y, GL_TEXTURE_CUBE_MAP_NEGATIVE_Y,
                             GL_TEXTURE_CUBE_MAP_POSITIVE_Z, GL_TEXTURE_CUBE_MAP_NEGATIVE_Z};

} // namespace

void Texture::set(unsigned, unsigned, std::uint8_t, bool) {}

void Texture::release()
{
    if (handle != 0)
        glDeleteTextures(1, &handle);
    reset();
}

void Texture::reset()
{
    handle = 0;
    width = 0;
    height = 0;
    channels = 3;
    cube = false;
}

void Texture::formatAt(unsigned channelCount, unsigned& internalFormat, unsigned& importFormat)
{
    switch (channelCount) {
    case 1: // a single channel is alpha, not luminance
        internalFormat = GL_ALPHA8;
        importFormat = GL_ALPHA;
        return;
    case 2:
        internalFormat = GL_LUMINANCE8_ALPHA8;
        importFormat = GL_LUMINANCE_ALPHA;
        return;
    case 3:
        internalFormat = GL_RGB8;
        importFormat = GL_RGB;
        return;
    case 4:
        internalFormat = GL_RGBA8;
        importFormat = GL_RGBA;
        return;
    default:
        VESTREL_FATAL(("Unsupported channel count: " + std::to_string(channelCount)).c_str());
    }
}

bool Texture::configureFilter(unsigned target, unsigned filterType, float anisotropy)
{
    switch (filterType) {
    case 0:
        glTexParameteri(target, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(target, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        return false;
    case 1:
        glTexParameteri(target, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(target, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        return false;
    case 2:
    case 3:
        glTexParameteri(target, GL_TEXTURE_MIN_FILTER,
                        filterType == 2 ? GL_LINEAR_MIPMAP_NEAREST : GL_LINEAR_MIPMAP_LINEAR);
        glTexParameterf(target, GL_TEXTURE_MAX_ANISOTROPY_EXT, anisotropy);
        glTexParameteri(target, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        return true;
    default:
        VESTREL_FATAL(("Unexpected filter type #" + std::to_string(filterType)).c_str());
        return false;
    }
}

void Texture::load(const void* data, unsigned newWidth, unsigned newHeight, std::uint8_t newChannels,
                   float anisotropy, unsigned filterType)
{
    checkDimensions(newWidth, newHeight, newChannels);
    const GLenum target = newHeight == 1 ? GL_TEXTURE_1D : GL_TEXTURE_2D;
    // The attribute stack does not hold the pixel store.
    const Platform::UnpackState unpack;
    pushTextureAttributes();
    const ReleasedOnFault released(*this);
    createHandle(handle);

    glBindTexture(target, handle);
    glTexParameteri(target, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    if (target == GL_TEXTURE_2D)
        glTexParameteri(target, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);

    const bool mipmaps = configureFilter(target, filterType, anisotropy);
    if (const GLenum error = glGetError(); error != GL_NO_ERROR) {
        glPopAttrib();
        fail(std::string("OpenGL reports general fault while trying to configure texture handle (") +
                 Extension::errorName(error) + ")",
             error);
    }

    GenericTexture::set(newWidth, newHeight, newChannels, false);
    clearErrors();
    unsigned internalFormat = 0, importFormat = 0;
    formatAt(newChannels, internalFormat, importFormat);
    const GLsizei width = GLsizei(newWidth), height = GLsizei(newHeight);

    if (!mipmaps || glGenerateMipmap) {
        if (target == GL_TEXTURE_1D)
            glTexImage1D(target, 0, GLint(internalFormat), width, 0, importFormat, GL_UNSIGNED_BYTE, data);
        else
            glTexImage2D(target, 0, GLint(internalFormat), width, height, 0, importFormat, GL_UNSIGNED_BYTE,
                         data);
        if (const GLenum error = glGetError(); error != GL_NO_ERROR) {
            glPopAttrib();
            fail(uploadFaultText("First chance: ", error, internalFormat, importFormat), error);
        }
        if (mipmaps)
            glGenerateMipmap(target);
    } else {
        const GLint result = target == GL_TEXTURE_1D
                                 ? gluBuild1DMipmaps(target, GLint(internalFormat), width, importFormat,
                                                     GL_UNSIGNED_BYTE, data)
                                 : gluBuild2DMipmaps(target, GLint(internalFormat), width, height,
                                                     importFormat, GL_UNSIGNED_BYTE, data);
        if (result != 0) {
            endFailedBuild();
            const GLenum error = gluResultAsGlError(result);
            fail(uploadFaultText("Second chance: ", error, internalFormat, importFormat), error);
        }
    }

    glPopAttrib();
    if (const GLenum error = glGetError(); error != GL_NO_ERROR)
        fail(uploadFaultText("Second chance: ", error, internalFormat, importFormat), error);
}

void Texture::loadCube(const void* const (&faces)[6], unsigned newWidth, unsigned newHeight,
                       std::uint8_t newChannels, unsigned filterType)
{
    checkCubeDimensions(newWidth, newHeight, newChannels);
    const Platform::UnpackState unpack;
    pushTextureAttributes();
    const ReleasedOnFault released(*this);
    createHandle(handle);
    GenericTexture::set(newWidth, newHeight, newChannels, true);

    glBindTexture(GL_TEXTURE_CUBE_MAP, handle);
    const bool mipmaps = configureFilter(GL_TEXTURE_CUBE_MAP, filterType, 1.0f);
    unsigned internalFormat = 0, importFormat = 0;
    formatAt(newChannels, internalFormat, importFormat);
    const GLsizei width = GLsizei(newWidth), height = GLsizei(newHeight);

    if (!mipmaps || glGenerateMipmap) {
        for (unsigned face = 0; face < 6; ++face)
            glTexImage2D(cubeFaces[face], 0, GLint(internalFormat), width, height, 0, importFormat,
                         GL_UNSIGNED_BYTE, faces[face]);
        // A face refused leaves the cube incomplete, which the mipmaps would only add an error of their own
        // to.
        if (const GLenum error = glGetError(); error != GL_NO_ERROR) {
            endFailedBuild();
            failCubeLoad(error);
        }
        if (mipmaps)
            glGenerateMipmap(GL_TEXTURE_CUBE_MAP);
    } else {
        for (unsigned face = 0; face < 6; ++face)
            if (const GLint result = gluBuild2DMipmaps(cubeFaces[face], GLint(internalFormat), width, height,
                                                       importFormat, GL_UNSIGNED_BYTE, faces[face]);
                result != 0) {
                endFailedBuild();
                failCubeLoad(gluResultAsGlError(result));
            }
    }
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_WRAP_R, GL_CLAMP_TO_EDGE);

    glPopAttrib();
    if (const GLenum error = glGetError(); error != GL_NO_ERROR)
        failCubeLoad(error);
}

void Texture::loadCube(const GenericImage* const (&faces)[6], unsigned filterType)
{
    const GenericImage& first = *faces[0];
    const bool equal = std::all_of(faces, faces + 6, [&](const GenericImage* face) {
        return face->width() == first.width() && face->height() == first.height() &&
               face->channels() == first.channels();
    });
    if (equal) {
        const void* const data[6] = {faces[0]->data(), faces[1]->data(), faces[2]->data(),
                                     faces[3]->data(), faces[4]->data(), faces[5]->data()};
        loadCube(data, first.width(), first.height(), first.channels(), filterType);
        return;
    }

    unsigned width = 0, height = 0;
    unsigned char channels = 0;
    for (const GenericImage* face : faces) {
        width = std::max(width, face->width());
        height = std::max(height, face->height());
        channels = std::max(channels, face->channels());
    }
    // Before the copies: faces that cannot be made square cost nothing more.
    checkCubeDimensions(width, height, channels);
    GenericImage copies[6];
    for (unsigned i = 0; i < 6; ++i) {
        GenericImage& copy = copies[i];
        copy.assign(*faces[i]);
        copy.resize(width, height);
        const unsigned char had = copy.channels();
        copy.setChannels(channels);
        // Intended: a channel the face did not have is 0, so an RGB face padded to RGBA is transparent.
        for (unsigned channel = had; channel < channels; ++channel)
            copy.setChannel(channel, 0);
    }
    const void* const data[6] = {copies[0].data(), copies[1].data(), copies[2].data(),
                                 copies[3].data(), copies[4].data(), copies[5].data()};
    loadCube(data, width, height, channels, filterType);
}

} // namespace GL
} // namespace Engine
