// The console on Mesa under Xvfb: its picture read back pixel by pixel (frame, title, rows, scroll
// bar, selection, progress bar, cursor block), a client too low for rows, keys, wheel and thumb
// drag from xdotool, a line typed while a command prints, prints and Returns that run out of memory, and a
// console whose font the driver has no memory for.
#include "engine/gl/entry_points.h"
#include "engine/gl/texture.h"
#include "engine/interface/application.h"
#include "engine/interface/console.h"
#include "general/timer.h"
#include "platform/core_services.h"
#include "platform/display_support.h"
#include "platform/sdl_backend.h"
#include "support/allocation_failure.h"
#include "support/allocation_sweep.h"
#include "support/driver_refusal.h"

#include "console_lines.h"

#include <gtest/gtest.h>

#include <GL/gl.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <new>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace DisplaySupport;

// A console that can read back each frame before the swap.
class ProbedConsole : public Engine::ConsoleWindow
{
public:
    void render() override
    {
        Engine::ConsoleWindow::render();
        ++renders;
        if (!capture)
            return;
        glFinish();
        pixels.assign(std::size_t(clientWidth) * std::size_t(clientHeight) * 4, 0);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadBuffer(GL_BACK);
        glReadPixels(0, 0, clientWidth, clientHeight, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        textureLeftOn = glIsEnabled(GL_TEXTURE_2D) != GL_FALSE;
    }

    // Red channel of a client pixel, origin at the bottom left; 255 outside.
    int red(int x, int y) const
    {
        if (x < 0 || y < 0 || x >= clientWidth || y >= clientHeight)
            return 255;
        return pixels[(std::size_t(y) * std::size_t(clientWidth) + std::size_t(x)) * 4];
    }
    const std::uint8_t* rgba(int x, int y) const
    {
        return pixels.data() + (std::size_t(y) * std::size_t(clientWidth) + std::size_t(x)) * 4;
    }
    // Some pixel within one of (x, y) has the grey's value.
    bool greyNear(int x, int y, int grey) const
    {
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
                if (std::abs(red(x + dx, y + dy) - grey) <= 3)
                    return true;
        return false;
    }
    // The rightmost x of ink (dark text pixels) in the rectangle; -1 without ink.
    int inkRight(int left, int bottom, int right, int top) const
    {
        int found = -1;
        for (int y = bottom; y <= top; ++y)
            for (int x = left; x <= right; ++x)
                if (red(x, y) < 150)
                    found = std::max(found, x);
        return found;
    }
    bool save(const std::string& name) const { return savePng(name, clientWidth, clientHeight, pixels); }

    int renders = 0;
    bool capture = false;
    bool textureLeftOn = false;
    std::vector<std::uint8_t> pixels;
};

class ConsoleDisplay : public testing::Test
{
protected:
    void SetUp() override
    {
        Platform::useBackend(Platform::makeSdlBackend());
        Platform::installCoreServices();
        Platform::takeMessageBoxRecords();
    }
    void TearDown() override
    {
        console.reset();
        Engine::application().shutdown();
        Platform::shutdown();
    }

    // Opens the console as the shell does, with a client area of the given size (the menu strip
    // is not part of it), and draws it once, so that its font exists.
    void open(const char* caption, int width, int height)
    {
        console = std::make_unique<ProbedConsole>();
        ASSERT_TRUE(console->create(60, 60, width, height, caption, Engine::defaultDisplayDescriptor))
            << console->errorCode;
        const int outerWidth = width + (width - console->clientWidth);
        const int outerHeight = height + (height - console->clientHeight);
        if (outerWidth != width || outerHeight != height) {
            console->destroy();
            ASSERT_TRUE(
                console->create(60, 60, outerWidth, outerHeight, caption, Engine::defaultDisplayDescriptor));
        }
        ASSERT_EQ(console->clientWidth, width);
        ASSERT_EQ(console->clientHeight, height);
        console->firstFramePending = false;
        console->renderNow();
        ASSERT_GT(console->textout.font.widths[unsigned('H')], 0);
    }
    // Rows of 1 to 20 'H's, so that neighbouring rows differ in length.
    void fillHistory(unsigned count)
    {
        for (unsigned j = 0; j < count; ++j)
            console->history.add(std::string(1 + j % 20, 'H').c_str());
    }
    // Ascenders, descenders, accented capitals and blanks, on rows of every length; one row longer
    // than the window.
    void fillWithVariedRows()
    {
        const char* words[] = {"Hg", "\xC9t\xE9", "\xC5ngstr\xF6m", "quay jig", "[|]{}", "WWW", "l", ""};
        for (unsigned j = 0; j < 40; ++j) {
            std::string row;
            for (unsigned k = 0; k <= j % 9; ++k)
                row += std::string(words[(j + k) % 8]) + " ";
            console->history.add(row.c_str());
        }
        console->history.add(std::string(200, 'M').c_str());
    }
    float width(const std::string& text) const
    {
        return console->textout.font.textWidth(text.data(), unsigned(text.size()));
    }
    Platform::TPoint screenPoint(int x, int height) const
    {
        return {console->windowRect.left + console->clientX + x,
                console->windowRect.top + console->clientY + console->clientHeight - height};
    }

    std::unique_ptr<ProbedConsole> console;
};

TEST_F(ConsoleDisplay, TheScrolledConsoleShowsFrameRowsThumbSelectionAndCursor)
{
    open("console", 500, 600);
    ASSERT_EQ(console->clientWidth, 500);
    ASSERT_EQ(console->clientHeight, 600);
    const int w = 500;
    const int h = 600;
    fillHistory(64);
    console->scroll = 8;
    console->setInputLine("select me");
    console->cursor = 2;
    console->anchor = 6;
    console->focused = true;
    console->capture = true;
    console->renderNow();
    ASSERT_FALSE(console->pixels.empty());
    EXPECT_TRUE(console->save("console_scrolled.png"));

    // (600 - 32) / 16 - 1 rows; rows 22 to 55 shown, the first at y = 34 * 16 + 52 - 35.
    EXPECT_EQ(console->visibleRows, 34);
    EXPECT_EQ(console->scroll, 8u);

    // White background, the frame in grey 0.3.
    EXPECT_EQ(console->red(250, 300 + 5), 255);
    const int corners[][2] = {{4, h - 19}, {58, h - 19}, {58, h - 4},    {w - 4, h - 4},
                              {w - 4, 4},  {4, 4},       {w / 2, h - 4}, {w - 4, h / 2},
                              {w / 2, 4},  {4, h / 2},   {30, h - 19}};
    for (const auto& corner : corners)
        EXPECT_TRUE(console->greyNear(corner[0], corner[1], 77)) << corner[0] << ", " << corner[1];
    EXPECT_EQ(console->red(30, h - 10), 255); // inside the tab, left of the title
    // The title's ink in its box.
    EXPECT_GT(console->inkRight(5, h - 18, 57, h - 5), 20);

    // Each shown row's ink on its own band, as long as its text.
    const int wH = console->textout.font.widths[unsigned('H')];
    for (int k = 0; k < 34; ++k) {
        const int row = 22 + k;
        const int baseline = 34 * 16 + 52 - 35 - 16 * k;
        const int right = console->inkRight(8, baseline - 3, w - 30, baseline + 11);
        const int expectedEnd = 8 + int(width(std::string(1 + row % 20, 'H')));
        EXPECT_GT(right, expectedEnd - wH) << "row " << row;
        EXPECT_LE(right, expectedEnd) << "row " << row;
    }

    // The thumb: s = 8 / 64, e = s + 34 / 64, over the track of 552 pixels: 24 + 69 to 24 + 362.
    for (int x : {w - 12}) {
        EXPECT_NEAR(console->red(x, 95), 179, 2) << x;
        EXPECT_NEAR(console->red(x, 384), 179, 2) << x;
        EXPECT_EQ(console->red(x, 90), 255) << x;
        EXPECT_EQ(console->red(x, 389), 255) << x;
    }
    EXPECT_NEAR(console->red(w - 13, 50), 179, 2); // the track line
    EXPECT_NEAR(console->red(w - 13, h - 30), 179, 2);

    // Input line at y = 17: the selection from "se" to "select", the cursor block under 'l'.
    const int promptWidth = int(width("console> "));
    const int selectionLeft = promptWidth + int(width("select")) + 8;
    const int cursorX = promptWidth + int(width("se")) + 8;
    int shaded = 0;
    for (int x = cursorX + 1; x < selectionLeft - 1; ++x)
        for (int y = 17; y < 31; ++y)
            shaded += std::abs(console->red(x, y) - 204) <= 2;
    EXPECT_GT(shaded, (selectionLeft - cursorX - 2) * 14 / 2);
    EXPECT_EQ(console->red(selectionLeft + 40, 30), 255);
    const int blockWidth = int(width("l"));
    ASSERT_GT(blockWidth, 1);
    const int top = console->red(cursorX + blockWidth / 2, 15);
    const int bottom = console->red(cursorX + blockWidth / 2, 12);
    EXPECT_NEAR(top, 137, 6);
    EXPECT_NEAR(bottom, 194, 6);
    EXPECT_EQ(console->red(cursorX + blockWidth / 2, 9), 255);
    // The prompt's ink.
    EXPECT_GE(console->inkRight(8, 14, promptWidth + 6, 30), promptWidth - 4);
}

TEST_F(ConsoleDisplay, TheProgressBarRunsOnTheNewestRowWhileALineExecutes)
{
    open("console", 500, 600);
    fillHistory(64);
    const int renders = console->renders;
    // Within 0.1 s of the last pump nothing is dispatched (a paint would draw).
    console->lastPump = std::uint64_t(System::ticks());
    console->setProgress(0.25f);
    EXPECT_EQ(console->renders, renders);
    EXPECT_FALSE(console->showProgress);

    console->lineCallback = [](Engine::ConsoleWindow& target, const char*) {
        target.setProgress(0.5f);
        return 0;
    };
    console->capture = true;
    console->setInputLine("run");
    console->onKeyDown(13);
    ASSERT_FALSE(console->pixels.empty());
    EXPECT_TRUE(console->save("console_progress.png"));
    EXPECT_EQ(console->renders, renders + 1);
    EXPECT_FALSE(console->showProgress);

    // 65 rows, the newest "console> run" at the bottom: the bar from y = 31 to 43.
    const int x0 = int(width("console> run")) + 18;
    const int x1 = 500 - 24;
    const int end = x0 + (x1 - x0) / 2;
    const std::uint8_t* fill = console->rgba(end - 3, 37);
    EXPECT_NEAR(fill[0], 192, 3);
    EXPECT_NEAR(fill[1], 198, 3);
    EXPECT_NEAR(fill[2], 209, 3);
    const std::uint8_t* rest = console->rgba(end + 3, 37);
    EXPECT_NEAR(rest[0], 235, 3);
    EXPECT_NEAR(rest[2], 235, 3);
    EXPECT_TRUE(console->greyNear(x1, 37, 153)); // the outline in grey 0.6
    EXPECT_EQ(console->red(x1 + 3, 37), 255);
    // The input line is hidden while the line executes.
    EXPECT_EQ(console->inkRight(8, 14, 200, 28), -1);
}

// The console keeps the rows it drew in frame buffers and copies them from there; every pixel must be
// what drawing each row's glyphs onto the window gives (which it does when frame buffers are missing).
TEST_F(ConsoleDisplay, RowsCopiedFromEarlierDrawsMatchRowsDrawnGlyphByGlyph)
{
    open("console", 480, 420);
    Engine::GL::Texture picture;
    ASSERT_TRUE(console->callInContext([&] {
        const std::uint8_t gradient[12] = {0, 40, 200, 90, 10, 30, 250, 250, 0, 60, 120, 180};
        picture.load(gradient, 2, 2, 3, 0, 0);
    }));
    console->background = [&picture] { return &picture; };
    console->focused = true;
    console->capture = true;
    const auto framebufferEntry = Engine::glGenFramebuffers;
    // The frame as drawn glyph by glyph, then three times from the frame buffers (rows not drawn
    // before go into their slots and every row is copied from its slot; the same rows again are put
    // together once; then copied as put together), for the console as it stands.
    const auto compare = [&](const char* situation) {
        SCOPED_TRACE(situation);
        Engine::glGenFramebuffers = nullptr;
        console->renderNow();
        Engine::glGenFramebuffers = framebufferEntry;
        const std::vector<std::uint8_t> direct = console->pixels;
        ASSERT_EQ(direct.size(), std::size_t(480) * 420 * 4);
        for (int pass = 0; pass < 3; ++pass) {
            console->renderNow();
            ASSERT_EQ(console->pixels.size(), direct.size());
            std::size_t differing = 0;
            for (std::size_t i = 0; i < direct.size(); ++i)
                differing += direct[i] != console->pixels[i];
            EXPECT_EQ(differing, 0u) << "pass " << pass;
        }
    };
    fillWithVariedRows();
    console->setInputLine("typed text");
    compare("the newest rows");
    console->setProgress(0.3f);
    console->showProgress = true;
    compare("a progress step");
    console->print("one more line\nand another with \xC7 and y");
    compare("after a print of two lines");
    console->scroll = 5;
    compare("scrolled back");
    console->clear();
    console->print("Only\na few\nrows");
    compare("a short history after a clear");
    console->showProgress = false;
    console->background = nullptr;
    ASSERT_TRUE(console->callInContext([&] { picture.release(); }));
}

// Frame buffers generated since the count was last reset, through the registry's entry point.
PFNGLGENFRAMEBUFFERSPROC realGenFramebuffers = nullptr;
int generatedFrameBuffers = 0;
void APIENTRY countingGenFramebuffers(GLsizei count, GLuint* names)
{
    generatedFrameBuffers += count;
    realGenFramebuffers(count, names);
}

std::size_t countOf(const std::string& text, const std::string& part)
{
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

// A cache whose frame buffers cannot be built must not cost more than drawing the rows directly:
// no message box, one printed line, no second attempt at the same size, and the same picture.
TEST_F(ConsoleDisplay, ARowCacheThatCannotBeBuiltIsPrintedOnceAndTheRowsAreDrawnDirectly)
{
    open("console", 480, 420);
    fillWithVariedRows();
    console->setInputLine("typed text");
    console->focused = true;
    console->capture = true;
    Platform::takeMessageBoxRecords();
    realGenFramebuffers = Engine::glGenFramebuffers;
    Engine::glGenFramebuffers = countingGenFramebuffers;
    generatedFrameBuffers = 0;
    // Shared exponents are a texture format only: a frame buffer with such a colour texture is
    // incomplete.
    console->rowCacheFormat = GL_RGB9_E5;
    testing::internal::CaptureStdout();
    console->renderNow();
    const int firstAttempt = generatedFrameBuffers;
    console->renderNow();
    console->print("one more line");
    console->renderNow();
    console->setProgress(0.5f);
    console->showProgress = true;
    console->renderNow();
    console->showProgress = false;
    console->renderNow();
    const std::string output = testing::internal::GetCapturedStdout();
    Engine::glGenFramebuffers = realGenFramebuffers;
    const std::vector<std::uint8_t> failed = console->pixels;
    EXPECT_TRUE(console->save("console_cache_failed.png"));

    EXPECT_TRUE(Platform::takeMessageBoxRecords().empty());
    EXPECT_EQ(firstAttempt, 1);
    EXPECT_EQ(generatedFrameBuffers, firstAttempt) << "tried again at the same size";
    EXPECT_EQ(console->rowSlots().handle, 0u);
    EXPECT_EQ(console->shownRows().handle, 0u);
    const std::string line = "Console row cache off: frame buffer construction failed: OpenGL reports: \"";
    EXPECT_EQ(countOf(output, line), 1u) << output;
    std::size_t printed = 0;
    for (unsigned i = 0; i < console->history.count(); ++i)
        printed += countOf(console->history[i].c_str(), "Console row cache off");
    EXPECT_EQ(printed, 1u);

    // The same console drawn through the cache that works: pixel for pixel the same picture.
    console->rowCacheFormat = GL_RGBA8;
    for (int pass = 0; pass < 3; ++pass) {
        console->renderNow();
        ASSERT_NE(console->rowSlots().handle, 0u);
        ASSERT_EQ(console->pixels.size(), failed.size());
        std::size_t differing = 0;
        for (std::size_t i = 0; i < failed.size(); ++i)
            differing += failed[i] != console->pixels[i];
        EXPECT_EQ(differing, 0u) << "pass " << pass;
    }
    EXPECT_TRUE(Platform::takeMessageBoxRecords().empty());
}

// The cache's GL memory, as OpenGL reports the attachments of its frame buffers, against the
// window's own colour buffer of four bytes a pixel. Text needs no depth attachment.
TEST_F(ConsoleDisplay, TheRowCacheTakesAtMostThreeTimesTheWindowsColourBuffer)
{
    open("console", 1200, 900);
    fillWithVariedRows();
    fillHistory(80);
    console->renderNow();
    console->renderNow();
    ASSERT_NE(console->rowSlots().handle, 0u);
    ASSERT_NE(console->shownRows().handle, 0u);
    const auto attachment = [](GLenum point, GLenum name) {
        GLint value = -1;
        Engine::glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, point, name, &value);
        return value;
    };
    // The bytes of the texture or renderbuffer attached at the point of the bound frame buffer.
    const auto bytesAt = [&](GLenum point) -> std::uint64_t {
        const GLint type = attachment(point, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE);
        if (type == GL_NONE)
            return 0;
        GLint bits = 0;
        for (GLenum size : {GL_FRAMEBUFFER_ATTACHMENT_RED_SIZE, GL_FRAMEBUFFER_ATTACHMENT_GREEN_SIZE,
                            GL_FRAMEBUFFER_ATTACHMENT_BLUE_SIZE, GL_FRAMEBUFFER_ATTACHMENT_ALPHA_SIZE,
                            GL_FRAMEBUFFER_ATTACHMENT_DEPTH_SIZE, GL_FRAMEBUFFER_ATTACHMENT_STENCIL_SIZE})
            bits += attachment(point, size);
        const GLuint name = GLuint(attachment(point, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME));
        GLint width = 0, height = 0;
        if (type == GL_TEXTURE) {
            glBindTexture(GL_TEXTURE_2D, name);
            glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
            glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &height);
            glBindTexture(GL_TEXTURE_2D, 0);
        } else {
            Engine::glBindRenderbuffer(GL_RENDERBUFFER, name);
            Engine::glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_WIDTH, &width);
            Engine::glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_HEIGHT, &height);
            Engine::glBindRenderbuffer(GL_RENDERBUFFER, 0);
        }
        return std::uint64_t(width) * std::uint64_t(height) * std::uint64_t(bits) / 8;
    };
    std::uint64_t bytes = 0;
    ASSERT_TRUE(console->callInContext([&] {
        for (const Engine::GL::FBO* target : {&console->rowSlots(), &console->shownRows()}) {
            Engine::glBindFramebuffer(GL_FRAMEBUFFER, target->handle);
            EXPECT_EQ(attachment(GL_DEPTH_ATTACHMENT, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE), GL_NONE);
            bytes += bytesAt(GL_COLOR_ATTACHMENT0) + bytesAt(GL_DEPTH_ATTACHMENT);
        }
        Engine::glBindFramebuffer(GL_FRAMEBUFFER, 0);
    }));
    const std::uint64_t window = 1200 * 900 * 4;
    EXPECT_LE(bytes, 3 * window) << double(bytes) / double(window) << " times the window's colour buffer";
    RecordProperty("cache_bytes", std::to_string(bytes));
}

TEST_F(ConsoleDisplay, TheBackgroundPictureShadesTheBottomRightSquare)
{
    open("console", 600, 600);
    Engine::GL::Texture picture;
    ASSERT_TRUE(console->callInContext([&] {
        const std::uint8_t black[12] = {};
        picture.load(black, 2, 2, 3, 0, 0);
    }));
    console->background = [&picture] { return &picture; };
    console->capture = true;
    console->renderNow();
    EXPECT_TRUE(console->save("console_background.png"));
    // Black at alpha 0.15 over white, 512 x 512 from the right edge and the bottom.
    EXPECT_NEAR(console->red(400, 300), 217, 2);
    EXPECT_NEAR(console->red(600 - 512 + 2, 505), 217, 2);
    EXPECT_EQ(console->red(600 - 512 - 3, 300), 255);
    EXPECT_EQ(console->red(400, 515), 255);
    // Texturing is off again: the frame keeps its grey.
    EXPECT_FALSE(console->textureLeftOn);
    EXPECT_TRUE(console->greyNear(300, 4, 77));
    console->background = nullptr;
    ASSERT_TRUE(console->callInContext([&] { picture.release(); }));
}

// A line printed between the console's creation and its first draw, before its font exists (as the line
// saying that standard output fails is), wraps at that draw as the same line printed later does.
TEST_F(ConsoleDisplay, ALinePrintedBeforeTheFirstDrawWrapsAtIt)
{
    const std::string line =
        "Console lines are no longer copied to standard output (No space left on device)";
    console = std::make_unique<ProbedConsole>();
    ASSERT_TRUE(console->create(60, 60, 300, 200, "console", Engine::defaultDisplayDescriptor));
    const auto rows = [this] {
        std::vector<std::string> history;
        for (unsigned i = 0; i < console->history.count(); ++i)
            history.emplace_back(console->history[i].c_str());
        return history;
    };
    console->print(line.c_str());
    console->firstFramePending = false;
    console->renderNow();
    const std::vector<std::string> shown = rows();
    console->clear();
    console->print(line.c_str());
    EXPECT_GT(rows().size(), 1u);
    EXPECT_EQ(shown, rows());
}

TEST_F(ConsoleDisplay, AClientLowerThan48PixelsShowsOnlyTheFrame)
{
    open("console", 300, 40);
    ASSERT_EQ(console->clientHeight, 40);
    const int w = console->clientWidth;
    fillHistory(5);
    console->setInputLine("abc");
    console->showProgress = true;
    console->progress = 0.5f;
    console->capture = true;
    console->renderNow();
    EXPECT_TRUE(console->save("console_low.png"));
    EXPECT_EQ(console->visibleRows, -1);
    for (const auto& corner :
         std::vector<std::vector<int>>{{4, 21}, {58, 21}, {58, 36}, {w - 4, 36}, {w - 4, 4}, {4, 4}})
        EXPECT_TRUE(console->greyNear(corner[0], corner[1], 77)) << corner[0] << ", " << corner[1];
    EXPECT_GT(console->inkRight(5, 22, 57, 35), 20);
    // No row, no progress bar, no input line.
    for (int y = 7; y <= 33; ++y)
        for (int x = 62; x <= w - 24; ++x)
            ASSERT_EQ(console->red(x, y), 255) << x << ", " << y;
    for (int y = 7; y <= 18; ++y)
        for (int x = 8; x <= 62; ++x)
            ASSERT_EQ(console->red(x, y), 255) << x << ", " << y;
}

TEST_F(ConsoleDisplay, KeysWheelAndThumbDragFromTheXServer)
{
    open("vestrel console input", 500, 600);
    std::vector<std::string> lines;
    console->lineCallback = [&](Engine::ConsoleWindow&, const char* line) {
        lines.emplace_back(line);
        return 0;
    };
    ASSERT_TRUE(focus("vestrel console input"));
    ASSERT_TRUE(xdotool("type 'list '"));
    ASSERT_TRUE(pumpUntil([&] { return std::string(console->keyboard.text) == "list "; }));
    // xdotool can only type a key the server's keymap lacks by remapping a key for a moment, which
    // is undone before the window reads the event: the circumflex vowel comes as the window system
    // delivers typed text, a code-page byte in a character message.
    Platform::postMessage(console->handle, Platform::Message::Character, 0xE2, 1);
    ASSERT_TRUE(pumpUntil([&] { return std::string(console->keyboard.text) == "list a"; }));
    ASSERT_TRUE(xdotool("key b Return"));
    ASSERT_TRUE(pumpUntil([&] { return !lines.empty(); }));
    // The circumflex vowel arrives folded to the plain one.
    EXPECT_EQ(lines, std::vector<std::string>{"list ab"});

    fillHistory(64);
    console->renderNow();
    ASSERT_EQ(console->scroll, 0u);
    ASSERT_TRUE(moveTo(screenPoint(250, 300)));
    ASSERT_TRUE(xdotool("click 4"));
    ASSERT_TRUE(pumpUntil([&] { return console->scroll == 1; })) << console->scroll;
    ASSERT_TRUE(xdotool("click 5 click 5"));
    ASSERT_TRUE(pumpUntil([&] { return console->scroll == 0; })) << console->scroll;

    // The thumb spans 24 to 24 + int(34 / 64 * 552) above the bottom: press in it, drag it up.
    console->renderNow();
    ASSERT_TRUE(moveTo(screenPoint(488, 100)));
    settle();
    ASSERT_TRUE(xdotool("mousedown 1"));
    ASSERT_TRUE(pumpUntil([&] { return console->dragging; }));
    EXPECT_EQ(console->dragOffset, 76);
    ASSERT_TRUE(xdotool("mousemove_relative -- 0 -50"));
    // int(64 * (150 - 24 - 0 - 76) / 552)
    ASSERT_TRUE(pumpUntil([&] { return console->scroll == 5; })) << console->scroll;
    ASSERT_TRUE(xdotool("mousemove_relative -- 0 -50"));
    // s = 5 / 64, int(s L) = 43: int(64 * (200 - 24 - 43 - 76) / 552) more
    ASSERT_TRUE(pumpUntil([&] { return console->scroll == 11; })) << console->scroll;
    ASSERT_TRUE(xdotool("mouseup 1"));
    ASSERT_TRUE(pumpUntil([&] { return !console->dragging; }));
    console->renderNow();
    EXPECT_EQ(console->scroll, 11u);
}

TEST_F(ConsoleDisplay, ALineTypedDuringACommandRunsAfterItInOrder)
{
    open("console", 400, 300);
    std::vector<std::string> lines;
    std::vector<std::uint64_t> pumps;
    int depth = 0;
    int deepest = 0;
    console->lineCallback = [&](Engine::ConsoleWindow& target, const char* line) {
        ++depth;
        deepest = std::max(deepest, depth);
        lines.emplace_back(line);
        if (lines.size() == 1) {
            for (char c : std::string("next"))
                Platform::postMessage(target.handle, Platform::Message::Character, std::uint8_t(c), 0);
            Platform::postMessage(target.handle, Platform::Message::KeyDown, 13, 0);
            Platform::postMessage(target.handle, Platform::Message::Quit, 0, 0);
            // Printing goes on until the console has pumped three times (however slowly it draws).
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            for (int i = 0; pumps.size() < 3 && std::chrono::steady_clock::now() < end; ++i) {
                const std::uint64_t before = target.lastPump;
                target.printAndUpdate(("working " + std::to_string(i)).c_str());
                if (target.lastPump != before)
                    pumps.push_back(target.lastPump);
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        }
        --depth;
        return 0;
    };
    for (char c : std::string("first"))
        Platform::postMessage(console->handle, Platform::Message::Character, std::uint8_t(c), 0);
    Platform::postMessage(console->handle, Platform::Message::KeyDown, 13, 0);
    Engine::application().execute();

    EXPECT_EQ(lines, (std::vector<std::string>{"first", "next"}));
    EXPECT_EQ(deepest, 1);
    ASSERT_GE(pumps.size(), 2u);
    for (std::size_t i = 1; i < pumps.size(); ++i)
        EXPECT_GE(System::ticksToSeconds(std::int64_t(pumps[i] - pumps[i - 1])), 0.1f) << i;
    EXPECT_EQ(std::string(console->history.last().c_str()), "console> next");
}

// The one console of the shell, whose prints have it drawn once the message being handled returns.
class SharedConsoleDisplay : public ConsoleDisplay
{
protected:
    void TearDown() override
    {
        AllocationFailure::disarm();
        DriverRefusal::lift();
        Engine::releaseConsole();
        ConsoleDisplay::TearDown();
    }
};

// A print whose draw cannot be queued for lack of memory fails with that, and the next print has the
// console drawn once its message returns, as every print before: for every allocation of a print, in
// prints one after the other, since the loop's queue takes memory only now and then.
TEST_F(SharedConsoleDisplay, APrintWhoseDrawCannotBeQueuedLeavesTheNextPrintDrawn)
{
    Engine::ConsoleWindow& shown = Engine::console();
    ASSERT_TRUE(shown.create(60, 60, 400, 300, "shared console", Engine::defaultDisplayDescriptor));
    shown.firstFramePending = false;
    // The window that the loop's quit goes to, which draws nothing of the console.
    Engine::Window other;
    ASSERT_TRUE(other.create(500, 60, 100, 100, "other", Engine::defaultDisplayDescriptor));
    other.firstFramePending = false;
    const auto runLoop = [&] {
        Platform::postMessage(other.handle, Platform::Message::Quit, 0, 0);
        Engine::application().execute();
    };
    runLoop();
    // Room for every row printed here: the prints take memory for the row and for the queued draw.
    shown.history.reserve(1000);
    const std::string row = "a row that takes memory of its own";
    int unqueued = 0;
    for (int print = 0; print < 100 && !HasFailure(); ++print) {
        // One more draw queued before every other print, so that the prints swept come at every place
        // in the queue's memory.
        if (print % 2 == 1) {
            shown.print("a row between");
            runLoop();
        }
        for (std::uint64_t failing = 1;; ++failing) {
            SCOPED_TRACE("print " + std::to_string(print) + ", allocation " + std::to_string(failing));
            const unsigned rows = shown.history.count();
            AllocationFailure::arm(failing);
            try {
                shown.print(row.c_str());
            } catch (const std::bad_alloc&) {
                // The row is there: only its draw was not queued.
                unqueued += shown.history.count() > rows ? 1 : 0;
            }
            AllocationFailure::disarm();
            const bool failed = AllocationFailure::failed();
            shown.print("the next row");
            runLoop();
            EXPECT_FALSE(shown.needsRedraw);
            if (!failed || HasFailure())
                break;
        }
    }
    EXPECT_GT(unqueued, 0);
}

// A Return that runs out of memory before its line runs is not made: the console stays as it was, its
// input line drawn with the text and the cursor, and the next Return runs the line; one that is made
// runs it as an unarmed Return does. For a typed line and for one recalled from the entered lines, with
// each allocation of the Return failing alone and with every one after it, through the window's guard.
TEST_F(SharedConsoleDisplay, AReturnWithoutMemoryKeepsTheInputLineForTheNextReturn)
{
    using AllocationFailure::Failing;
    open("console", 400, 300);
    // The console that the line of the Return not made goes to.
    Engine::console();
    std::vector<std::string> executed;
    console->lineCallback = [&](Engine::ConsoleWindow&, const char* line) {
        // Only what the Return does before its line runs is swept.
        AllocationFailure::disarm();
        executed.emplace_back(line);
        return 0;
    };
    const char* const typed = "cd /trailer/materials";
    const char* const recalledLine = "cd /maps/yard/lights";
    // Full lists, so that the echo and a typed line need room; more rows than the window shows, so that
    // the input line is at the bottom; the cursor inside the line.
    const auto prepare = [&](bool recalled) {
        console->history.reset();
        for (int row = 1; row <= 16; ++row)
            console->history.add(("row " + std::to_string(row)).c_str());
        console->entered.reset();
        for (const char* line : {"list", "cd /", recalledLine, "help"})
            console->entered.add(line);
        console->recallIndex = console->entered.count();
        // Up twice recalls the third line; Left twice puts the cursor before the last two characters.
        if (recalled) {
            console->onKeyDown(38);
            console->onKeyDown(38);
        } else {
            console->setInputLine(typed);
        }
        console->onKeyDown(37);
        console->onKeyDown(37);
    };
    struct TState
    {
        std::vector<std::string> history;
        std::vector<std::string> entered;
        std::string input;
        unsigned cursor, anchor, recallIndex;
        bool showInputLine, executing;
    };
    const auto rowsOf = [](const StringList& list) {
        std::vector<std::string> rows;
        for (unsigned i = 0; i < list.count(); ++i)
            rows.emplace_back(list[i].c_str());
        return rows;
    };
    const auto state = [&] {
        return TState{rowsOf(console->history),
                      rowsOf(console->entered),
                      std::string(console->keyboard.text, console->keyboard.textLength),
                      console->cursor,
                      console->anchor,
                      console->recallIndex,
                      console->showInputLine,
                      console->executing};
    };
    const auto expectState = [&](const TState& expected, const char* situation) {
        SCOPED_TRACE(situation);
        const TState now = state();
        EXPECT_EQ(now.history, expected.history);
        EXPECT_EQ(now.entered, expected.entered);
        EXPECT_EQ(now.input, expected.input);
        EXPECT_EQ(now.cursor, expected.cursor);
        EXPECT_EQ(now.anchor, expected.anchor);
        EXPECT_EQ(now.recallIndex, expected.recallIndex);
        EXPECT_EQ(now.showInputLine, expected.showInputLine);
        EXPECT_EQ(now.executing, expected.executing);
    };
    const auto frame = [&] {
        console->focused = true;
        console->capture = true;
        console->renderNow();
        console->capture = false;
        return console->pixels;
    };
    const auto differing = [](const std::vector<std::uint8_t>& one, const std::vector<std::uint8_t>& other) {
        std::size_t count = one.size() == other.size() ? 0 : std::max(one.size(), other.size());
        for (std::size_t i = 0; i < std::min(one.size(), other.size()); ++i)
            count += one[i] != other[i];
        return count;
    };
    const auto returnInLoop = [&] {
        Platform::postMessage(console->handle, Platform::Message::KeyDown, 13, 0);
        Platform::postMessage(console->handle, Platform::Message::Quit, 0, 0);
        Engine::application().execute();
    };
    const std::function<void()> pressReturn = [&] { console->onKeyDown(13); };
    const std::string notMade = "'console': out of memory; the key press was not made";

    for (const bool recalled : {false, true}) {
        SCOPED_TRACE(recalled ? "a recalled line" : "a typed line");
        const std::string line = recalled ? recalledLine : typed;
        prepare(recalled);
        const TState before = state();
        ASSERT_EQ(before.input, line);
        const std::vector<std::uint8_t> shownBefore = frame();
        EXPECT_TRUE(console->save(recalled ? "console_recalled_return.png" : "console_typed_return.png"));
        // The prompt and the line are drawn on the input row, at the bottom.
        EXPECT_GE(console->inkRight(8, 14, 400 - 30, 30), 8 + int(width("console> " + line)) - 4);
        returnInLoop();
        ASSERT_EQ(executed, std::vector<std::string>{line});
        executed.clear();
        const TState after = state();
        const std::vector<std::uint8_t> shownAfter = frame();
        ASSERT_EQ(after.history.back(), "console> " + line);
        EXPECT_TRUE(EngineTesting::takeConsoleLines().empty());

        AllocationSweep::sweepBothWays(
            [&](std::uint64_t failing, Failing mode) {
                prepare(recalled);
                const bool failed = AllocationSweep::failingAt(
                    failing,
                    [&] {
                        Engine::application().guard(*console, {Platform::Message::KeyDown, 13}, pressReturn);
                    },
                    AllocationFailure::Counting::All, mode);
                const std::vector<std::string> lines = EngineTesting::takeConsoleLines();
                if (failed) {
                    EXPECT_TRUE(executed.empty()) << testing::PrintToString(executed);
                    expectState(before, "the console as it was before");
                    EXPECT_EQ(differing(frame(), shownBefore), 0u) << "the console as it was before";
                    // Told once, unless memory is still short for the line itself.
                    EXPECT_TRUE(lines == std::vector<std::string>{notMade} ||
                                (mode == Failing::FromThenOn && lines.empty()))
                        << testing::PrintToString(lines);
                    returnInLoop();
                } else {
                    EXPECT_TRUE(lines.empty()) << testing::PrintToString(lines);
                }
                EXPECT_EQ(executed, std::vector<std::string>{line});
                executed.clear();
                expectState(after, "the console after the Return");
                EXPECT_EQ(differing(frame(), shownAfter), 0u) << "the console after the Return";
                return failed;
            },
            {}, 0);
    }
}

// The console started while the driver has no memory for its font's lists: the names of all of them, the
// blank's list or the last one refused alone or with every one after it. The console is drawn without its
// text, with one line however many frames it draws meanwhile, and the first draw once the driver accepts
// draws it as a console never refused shows that line.
TEST_F(SharedConsoleDisplay, AConsoleWithoutItsFontListsDrawsItsTextOnceTheyAreMade)
{
    using DriverRefusal::Failing;
    Engine::ConsoleWindow& shown = Engine::console();
    const std::string line = "'shared console' drawn without its text: out of memory";
    const auto start = [&shown] {
        ASSERT_TRUE(shown.create(60, 60, 400, 300, "shared console", Engine::defaultDisplayDescriptor));
        shown.firstFramePending = false;
        shown.renderNow();
    };
    // A frame as the console draws it, read back before the swap.
    const auto frame = [&shown] {
        std::vector<std::uint8_t> pixels;
        Engine::TContextPair previous;
        if (!shown.beginUpdate(previous))
            return pixels;
        shown.render();
        glFinish();
        pixels.resize(std::size_t(shown.clientWidth) * std::size_t(shown.clientHeight) * 4);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadBuffer(GL_BACK);
        glReadPixels(0, 0, shown.clientWidth, shown.clientHeight, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        shown.endUpdate(previous);
        return pixels;
    };
    ASSERT_NO_FATAL_FAILURE(start());
    shown.print(line.c_str());
    const std::vector<std::uint8_t> whole = frame();
    ASSERT_FALSE(whole.empty());
    shown.destroy();
    EngineTesting::takeConsoleLines();

    // The font's calls: the names of its 224 lists, then the end of each from the blank's on.
    for (const std::uint64_t first : {std::uint64_t(1), std::uint64_t(2), std::uint64_t(225)})
        for (const Failing mode : {Failing::One, Failing::FromThenOn}) {
            SCOPED_TRACE("call " + std::to_string(first) +
                         (mode == Failing::One ? " refused" : " and every one after it refused"));
            DriverRefusal::arm(DriverRefusal::Kind::Lists, first, mode);
            ASSERT_NO_FATAL_FAILURE(start());
            const std::vector<std::uint8_t> meanwhile = frame();
            EXPECT_GT(DriverRefusal::refused(), 0u);
            if (mode == Failing::FromThenOn) {
                EXPECT_EQ(shown.textout.font.base, 0u);
                EXPECT_FALSE(meanwhile == whole) << "drawn with its text";
            }
            std::vector<std::string> lines;
            for (unsigned i = 0; i < shown.history.count(); ++i)
                lines.push_back(shown.history[i].c_str());
            EXPECT_EQ(lines, std::vector<std::string>{line});
            DriverRefusal::lift();
            EXPECT_TRUE(frame() == whole) << "not drawn as a console never refused";
            EXPECT_NE(shown.textout.font.base, 0u);
            shown.destroy();
            EngineTesting::takeConsoleLines();
        }
}

} // namespace
