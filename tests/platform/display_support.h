// What the display tests share: dispatching messages until something happened, driving the X
// server with xdotool, reading what the screen shows, and saving what a window shows as a PNG next to
// the test executable.
#pragma once

#include "platform/platform.h"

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

// Dispatches what arrives until `done` holds or the time (five seconds unless given) has passed.
inline bool pumpUntil(const std::function<bool()>& done, std::chrono::seconds bound = std::chrono::seconds(5))
{
    const auto deadline = std::chrono::steady_clock::now() + bound;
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

// Dispatches for a while, for checks that nothing arrives.
inline void pumpFor(std::chrono::milliseconds duration)
{
    const auto end = std::chrono::steady_clock::now() + duration;
    pumpUntil([&] { return std::chrono::steady_clock::now() >= end; });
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
