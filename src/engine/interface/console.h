// The command console: a window with the scroll-back history of every printed message, an input
// line with prompt, cursor, selection and recall, a scroll bar and a progress bar. Entered lines go
// to the line callback; long operations print through it while the windows stay responsive.
#pragma once

#include "engine/gl/frame_buffer.h"
#include "engine/gl/texture.h"
#include "engine/interface/window.h"
#include "general/thread_system.h"
#include "math/camera.h"
#include "string/str_class.h"
#include "string/string_list.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace Engine {

// Wraps one piece of text (no line feeds, no trailing white space) into rows of at most maxWidth
// pixels and appends them to rows. A word wider than the limit is cut where the row's width reaches
// it; white space at a row's start is dropped and shown as blanks elsewhere. A limit of 0 or less
// keeps the piece as one row.
void wrapText(const char* text, unsigned length, const std::int32_t (&widths)[256], int maxWidth,
              StringList& rows);

class ConsoleWindow : public Window
{
public:
    using CloseCallback = std::function<void(ConsoleWindow& console)>;
    using LineCallback = std::function<int(ConsoleWindow& console, const char* line)>;
    // The picture drawn in the bottom right corner, asked for at every draw in the console's context, so
    // that one not made yet is made there; null, or a texture without a GL name, draws none.
    using BackgroundCallback = std::function<GL::Texture*()>;

    // The input line's limits: a paste or setInputLine fills it up to 255 characters, typing only
    // up to 254.
    static constexpr unsigned maxLineLength = 255;
    static constexpr unsigned maxTypedLength = 254;

    ConsoleWindow();
    ~ConsoleWindow() override = default;

    void render() override;
    void onCreate() override;
    void onClose() override;
    // The cursor block shows whether the console has the keyboard focus: a change of it is drawn at
    // once, whichever window takes or gives the focus.
    void onFocus() override;
    void onBlur() override;
    void onMouseMove() override;
    void onMouseWheel(short delta) override;
    void onChar(char character) override;
    void onKeyDown(unsigned key) override;
    void onKeyUp(unsigned key) override;
    // Hands an entered line to the line callback; 0 without one.
    virtual int executeLine(const char* line);

    // Appends the text's lines, wrapped to the client width minus 22 pixels. The one console is drawn
    // once the message being handled has returned (its own events draw it at their end), so that lines
    // printed while another window handles an event show at once. Lines printed before the console can
    // measure text (before its first draw builds the font) stay whole until it can, then wrap as every
    // later line does.
    void print(const char* text);
    // Prints, lets the windows handle what is queued (at most every 0.1 s) and draws at once.
    void printAndUpdate(const char* text);
    // Sets the progress bar, shown while a line executes, with the same pumping and drawing.
    void setProgress(float value);
    void clear();
    void setInputLine(const char* text);

    System::Mutex consoleMutex;
    int dragOffset = 0;
    StringList history;
    StringList entered;
    std::uint32_t recallIndex = 0;
    std::uint32_t scroll = 0;
    int visibleRows = 10;
    AxisCamera camera;
    bool executing = false;
    bool echo = true;
    bool showInputLine = true;
    bool showProgress = false;
    bool dragging = false;
    float progress = 0;
    std::uint8_t cursor = 0;
    std::uint8_t anchor = 0;
    StringTemplate<char> prompt;
    BackgroundCallback background;
    std::uint64_t lastPump = 0;
    CloseCallback closeCallback;
    LineCallback lineCallback;
    // The internal format of the row cache's textures (GL_RGBA8). One that cannot be drawn into
    // leaves the cache's frame buffers incomplete, and the rows are drawn directly.
    unsigned rowCacheFormat = 0x8058;

    // The row cache's render targets as they stand (handle 0: not built), for measurements.
    const GL::FBO& rowSlots() const { return rowLayer.slots; }
    const GL::FBO& shownRows() const { return rowLayer.shown; }

private:
    // The scroll bar's measures for the current client height and history.
    struct TThumb
    {
        int track; // L: the track's length in pixels
        float start;
        float end;
        int startPixels; // int(s L)
        int endPixels;   // int(e L)
    };
    TThumb thumb() const;
    // Cursor x from the client's left edge, and its height above the client's bottom edge.
    void cursorInClient(int& x, int& height) const;

    // Replaces count characters at position by the text (see the splice rules in the source);
    // returns the position behind the inserted text.
    unsigned splice(unsigned position, unsigned count, const char* text, unsigned textLength);
    unsigned selectionStart() const { return cursor < anchor ? cursor : anchor; }
    unsigned selectionLength() const { return cursor < anchor ? anchor - cursor : cursor - anchor; }
    // Replaces the selection by the text and puts cursor and anchor behind it.
    void replaceSelection(const char* text, unsigned textLength);
    bool copySelection();
    void enterLine();
    void startDrag();
    // Pumps the queued messages when more than 0.1 s passed since the last time.
    void pump();
    // Has the loop draw the one console, when still marked, after the message being handled.
    void drawAfterMessage();
    bool drawQueued = false;
    // Whether the client width and the font's widths are known, so that print can wrap.
    bool measures() const;
    // Wraps the rows printed before the console could measure them, once it can; without the memory for
    // that they stay as they were.
    void wrapUnmeasuredRows();
    // The rows at the history's end printed whole because the console could not measure them yet.
    unsigned unmeasuredRows = 0;

    float textWidth(const char* text, unsigned count) const;
    // Nothing while the font has no lists.
    void drawText(float x, float y, const char* text, unsigned count);
    // Draws history rows first to last (exclusive), the first one at base - 35, from the row layer
    // when it is cached.
    void drawHistoryRows(std::int64_t first, std::int64_t last, std::int64_t base, bool cached);
    // False when the row layer cannot serve this draw: the rows are then drawn directly.
    bool prepareRowLayer();
    void reset();

    // Every history row drawn lately, each in a slot of a colour-only frame buffer as wide as the
    // client area (history row i in slot i modulo the slot count, which exceeds the visible rows; a
    // slot as tall as the font's ink reaches), and the shown rows put together in a colour-only
    // frame buffer of the client's size once they stay. A draw after a print draws the new rows
    // into their slots and copies every shown row from its slot; a draw after a progress step
    // copies the shown rows with one quad. Only rows not drawn before call their characters' lists.
    struct TRowLayer
    {
        // What the two colour-only targets are built for.
        struct TTargets
        {
            Platform::ContextHandle context = Platform::ContextHandle::None;
            Resolution slots;
            Resolution shown;
            unsigned format = 0;
            bool operator==(const TTargets&) const = default;
        };
        GL::FBO slots;
        GL::FBO shown;
        unsigned format = 0;
        // Targets that could not be built for another reason than lack of memory: not tried again until
        // the size or the context changes.
        std::optional<TTargets> failed;
        // The failure line is printed once.
        bool failureReported = false;
        Platform::ContextHandle context = Platform::ContextHandle::None;
        int slotHeight = 0;
        int baseline = 0; // of a row within its slot
        std::vector<std::string> slotRows;
        std::vector<bool> slotDrawn;
        unsigned fontBase = 0;
        int fontRebuilds = -1;
        // What `shown` holds: rows first to last (exclusive) placed from base, when valid.
        bool shownValid = false;
        std::int64_t shownFirst = 0, shownLast = 0, shownBase = 0;
        // The rows the draw before showed.
        std::int64_t lastFirst = -1, lastLast = -1, lastBase = 0;
    };
    TRowLayer rowLayer;
    // Releases the row layer, remembers what failed, prints why the first time; false.
    bool rowLayerFailed(const TRowLayer::TTargets& wanted, const std::string& failure);
};

// The one console, built on first use (after the application object).
ConsoleWindow& console();
// Deletes the console; the shell's main calls it after the loop, before the application goes.
void releaseConsole();
// Copies the line to standard output and prints it on the console, raising nothing: it tells of a lack of
// memory, and the console leaves it out when it has no memory for it.
void printWithoutRaising(const char* line) noexcept;

} // namespace Engine
