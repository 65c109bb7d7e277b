// What the display tests share: dispatching messages until something happened or until everything
// the X server sent has been handled, driving the X server with xdotool, and saving what a window
// shows as a PNG next to the test executable.
#pragma once

#include "platform/platform.h"
#include "support/screen.h"

#include <GL/gl.h>
#include <png.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace DisplaySupport {

// Message boxes answer at once instead of waiting for a click nobody makes.
inline const int nonInteractive = setenv("VESTREL_NONINTERACTIVE", "1", 1);

// A 2 x 2 RGBA texture with nearest filtering made on the current context, finished so that a context
// sharing with it can draw it at once.
inline GLuint finishedTexture(const void* pixels)
{
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    glFinish();
    return texture;
}

// Dispatches what arrives until `done` holds or a minute has passed: generous, so that a loaded
// machine only makes the tests slower.
inline bool pumpUntil(const std::function<bool()>& done)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    Platform::TMessage message;
    while (std::chrono::steady_clock::now() < deadline) {
        while (Platform::peekMessage(message)) {
            Platform::getMessage(message);
            Platform::dispatchMessage(message);
        }
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return done();
}

// Returns once every event the X server has made so far has been read and dispatched, paints
// included: the server writes them out before it answers two round trips of ours, and one pump then
// reads all of them. What a step leads to is then done, and what it did not lead to never comes.
inline void settle()
{
    ScreenSupport::sync();
    Platform::TMessage message;
    while (Platform::peekMessage(message)) {
        Platform::getMessage(message);
        Platform::dispatchMessage(message);
    }
}

inline Platform::TPoint centre(const Platform::TRect& rect)
{
    return {(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2};
}

// xdotool returns once the X server has the events; they still have to be read.
inline bool xdotool(const std::string& arguments)
{
    return std::system(("timeout 60 xdotool " + arguments).c_str()) == 0;
}

// Gives the shown window of the name the keyboard focus; true once the window has read the change.
inline bool focus(const std::string& name)
{
    for (int attempt = 0; attempt < 10; ++attempt) {
        xdotool("search --sync --onlyvisible --name '^" + name + "$' windowfocus");
        settle();
        if (ScreenSupport::focusedWindow() == name)
            return true;
    }
    return false;
}

inline bool clickAt(Platform::TPoint point)
{
    return xdotool("mousemove " + std::to_string(point.x) + " " + std::to_string(point.y) + " click 1");
}

inline bool moveTo(Platform::TPoint point)
{
    return xdotool("mousemove " + std::to_string(point.x) + " " + std::to_string(point.y));
}

// The colour the X server shows at a screen point, whatever the GL buffers hold; {-1, -1, -1} when
// it cannot be read.
inline std::array<int, 3> screenColour(Platform::TPoint point)
{
    std::array<int, 3> colour = {-1, -1, -1};
    FILE* pipe = ::popen(("import -window root -crop 1x1+" + std::to_string(point.x) + "+" +
                          std::to_string(point.y) + " -depth 8 rgb:-")
                             .c_str(),
                         "r");
    if (!pipe)
        return colour;
    unsigned char bytes[3];
    if (std::fread(bytes, 1, 3, pipe) == 3)
        colour = {bytes[0], bytes[1], bytes[2]};
    ::pclose(pipe);
    return colour;
}

// What the current context's back buffer holds from its bottom left corner: RGBA rows, the bottom row first.
// The context's pack alignment and read buffer are left as they were.
inline std::vector<std::uint8_t> readBack(int width, int height)
{
    std::vector<std::uint8_t> pixels(std::size_t(width) * std::size_t(height) * 4);
    glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
    glPushAttrib(GL_PIXEL_MODE_BIT);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    glPopAttrib();
    glPopClientAttrib();
    return pixels;
}

// `pixels` are RGBA rows as glReadPixels gives them, bottom row first.
inline bool savePng(const std::string& path, int width, int height, const std::vector<std::uint8_t>& pixels)
{
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    bool written = false;
    if (info && !setjmp(png_jmpbuf(png))) {
        png_init_io(png, file);
        png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8, PNG_COLOR_TYPE_RGBA,
                     PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        for (int row = height - 1; row >= 0; --row)
            png_write_row(png, pixels.data() + std::size_t(row) * std::size_t(width) * 4);
        png_write_end(png, nullptr);
        written = true;
    }
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
    return written;
}

} // namespace DisplaySupport
