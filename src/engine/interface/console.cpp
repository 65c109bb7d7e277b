// The console window: printing and word wrap, the input line's editing, recall and clipboard, the
// scroll bar and wheel, pumping during long operations, and drawing.
#include "engine/interface/console.h"

#include "engine/interface/application.h"
#include "general/standard_streams.h"
#include "general/timer.h"
#include "platform/platform.h"

#include <GL/gl.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <string>

namespace Engine {

namespace {

// Key codes as the key events deliver them. Letters are compared by their capital's code whatever
// the shift state, and onKeyDown tests the control key separately.
constexpr unsigned backspaceKey = 8;
constexpr unsigned returnKey = 13;
constexpr unsigned pageUpKey = 33;
constexpr unsigned pageDownKey = 34;
constexpr unsigned endKey = 35;
constexpr unsigned homeKey = 36;
constexpr unsigned leftKey = 37;
constexpr unsigned upKey = 38;
constexpr unsigned rightKey = 39;
constexpr unsigned downKey = 40;
constexpr unsigned deleteKey = 46;
constexpr unsigned copyKey = 67;  // C
constexpr unsigned pasteKey = 86; // V
constexpr unsigned cutKey = 88;   // X
constexpr unsigned separatorKey = 108;
// The mouse button arrives through the same key events: onKeyDown starts a drag of the scroll bar
// with it and onKeyUp ends the drag.
constexpr unsigned leftButtonKey = mouseButtonKey;

constexpr float textGrey[4] = {0.3f, 0.3f, 0.3f, 1};

bool isWhiteSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// A fraction of the track in whole pixels; fractions beyond the track (a scroll position that no
// draw has clamped yet) stay within int.
int trackPixels(float fraction, int track)
{
    // Computed in double and clamped before the cast, because converting a value outside int's
    // range is undefined.
    const double pixels = double(fraction) * double(track);
    return int(
        std::clamp(pixels, double(std::numeric_limits<int>::min()), double(std::numeric_limits<int>::max())));
}

// Copies the piece first and blanks tabs and carriage returns in the copy, so the caller's text
// stays as it is. addMove then hands the copy to the list.
void appendRow(StringList& rows, const char* text, unsigned length)
{
    StringTemplate<char> row(length, text);
    for (unsigned i = 0; i < length; ++i)
        if (isWhiteSpace(text[i]))
            row.data()[i] = ' ';
    rows.addMove(row);
}

// Uses whatever colour and texture state is current; the caller sets the colour first. y grows
// upwards, as in render's projection.
void quad(float x0, float y0, float x1, float y1)
{
    glBegin(GL_QUADS);
    glVertex2f(x0, y0);
    glVertex2f(x1, y0);
    glVertex2f(x1, y1);
    glVertex2f(x0, y1);
    glEnd();
}

} // namespace

// ---- word wrap ----------------------------------------------------------------------------------

void wrapText(const char* text, unsigned length, const std::int32_t (&widths)[256], int maxWidth,
              StringList& rows)
{
    // The cast keeps characters above 127 from becoming negative indexes where char is signed.
    const auto width = [&widths](char c) { return widths[static_cast<unsigned char>(c)]; };
    // The row being built starts at lineStart. breakAt is the index after its last white space, or
    // equals lineStart while it has none. lineWidth measures from the row's start, wordWidth from
    // breakAt, so a break can carry the unfinished word over without measuring it again.
    unsigned lineStart = 0;
    unsigned breakAt = 0;
    std::int64_t lineWidth = 0;
    std::int64_t wordWidth = 0;
    for (unsigned i = 0; i < length; ++i) {
        const char c = text[i];
        lineWidth += width(c);
        wordWidth += width(c);
        // A limit of zero or less turns wrapping off and the text becomes one row. Example with
        // widths of 10 and a limit of 50: "ab cdef" reaches 50 at 'd', "ab " is added, and the new
        // row starts at 'c' with a width of 20, ending as "cdef".
        if (maxWidth > 0 && lineWidth >= maxWidth) {
            if (breakAt == lineStart) {
                // No white space since the row began: cut the word where the row reaches the limit.
                std::int64_t taken = 0;
                // Takes at least one character, so a single character wider than the limit still
                // moves the row start forward. With widths of 10 and a limit of 50, "abcdefg" is
                // cut into "abcde" and "fg".
                do
                    taken += width(text[breakAt++]);
                while (breakAt <= i && taken < maxWidth);
                wordWidth = 0;
                for (unsigned k = breakAt; k <= i; ++k)
                    wordWidth += width(text[k]);
            }
            appendRow(rows, text + lineStart, breakAt - lineStart);
            lineWidth = wordWidth;
            lineStart = breakAt;
        }
        // White space at the start of a row is skipped by moving lineStart past it. breakAt moves
        // along, so the two stay equal and the test for a row without a break still holds.
        if (isWhiteSpace(c)) {
            wordWidth = 0;
            if (lineStart == i)
                lineStart = i + 1;
            breakAt = i + 1;
        }
    }
    // Nothing is added for an empty text or one of white space alone, so blank lines in a printed
    // text leave no row.
    if (lineStart < length)
        appendRow(rows, text + lineStart, length - lineStart);
}

// ---- the console object -------------------------------------------------------------------------

ConsoleWindow::ConsoleWindow()
{
    reset();
}

// Puts the state and callbacks back to their starting values. The history and the entered lines
// are not touched; clear empties the history.
void ConsoleWindow::reset()
{
    progress = 0;
    executing = false;
    closeCallback = nullptr;
    lineCallback = nullptr;
    cursor = 0;
    recallIndex = 0;
    scroll = 0;
    echo = true;
    showInputLine = true;
    showProgress = false;
    dragging = false;
    // A provisional count for the paging keys; render replaces it with the count that the client
    // height gives.
    visibleRows = 10;
    camera.depthMode = 0;
    camera.makeOrthographic(0, float(clientWidth), 0, float(clientHeight), -1, 1);
    prompt = "console";
}

namespace {

std::unique_ptr<ConsoleWindow>& consoleHolder()
{
    // The application object comes first, so it is destroyed after the console.
    application();
    // May be empty. print and the queued draw look here to learn whether a console exists, without
    // building one as console() would.
    static std::unique_ptr<ConsoleWindow> holder;
    return holder;
}

} // namespace

// Builds the console on first use, and again when asked after releaseConsole. A reference kept
// from before the release must not be used afterwards.
ConsoleWindow& console()
{
    std::unique_ptr<ConsoleWindow>& holder = consoleHolder();
    if (!holder)
        holder = std::make_unique<ConsoleWindow>();
    return *holder;
}

// A draw still queued at this point finds the holder empty and does nothing.
void releaseConsole()
{
    consoleHolder().reset();
}

// Standard output comes first, so the line is out even when the console has no memory for it. Only
// a lack of memory is swallowed: another exception leaving a noexcept function ends the process.
void printWithoutRaising(const char* line) noexcept
{
    System::copyToStandardOutput(line);
    try {
        console().print(line);
    } catch (const std::bad_alloc&) {
    }
}

// Without a callback the line does nothing and the result is 0. Exceptions of the callback pass
// through to enterLine, which restores the console before passing them on.
int ConsoleWindow::executeLine(const char* line)
{
    return lineCallback ? lineCallback(*this, line) : 0;
}

// ---- output -------------------------------------------------------------------------------------

bool ConsoleWindow::measures() const
{
    // While the font's widths are all zero nothing can be wrapped. The client must exceed 22
    // pixels because rows wrap at clientWidth - 22, and a limit of zero would turn wrapping off.
    const std::int32_t(&widths)[256] = textout.font.widths;
    return clientWidth > 22 &&
           std::any_of(std::begin(widths), std::end(widths), [](std::int32_t width) { return width > 0; });
}

// Wraps the newest unmeasuredRows rows again once widths are known. With 10 rows of which 3 are
// unmeasured, rows 7 to 9 are wrapped aside; if they make 5, room for 2 more is reserved, the 3
// are erased and the 5 appended, giving 12.
void ConsoleWindow::wrapUnmeasuredRows()
{
    if (unmeasuredRows == 0 || !measures())
        return;
    // The min keeps the unsigned subtraction from wrapping round if the history holds fewer rows
    // than were counted.
    const unsigned kept = history.count() - std::min(unmeasuredRows, history.count());
    // Wrapped beside the history, which takes the rows once they and its room for them are had: without
    // memory the rows stay as they were, to be wrapped at the next try.
    StringList rows;
    for (unsigned i = kept; i < history.count(); ++i)
        wrapText(history[i].c_str(), history[i].length(), textout.font.widths, clientWidth - 22, rows);
    const unsigned replaced = history.count() - kept;
    if (rows.count() > replaced)
        history.reserve(rows.count() - replaced);
    while (history.count() > kept)
        history.erase(history.count() - 1);
    for (StringTemplate<char>& row : rows)
        history.addMove(row);
    // Cleared last, so that running out of memory above leaves the count standing for the next
    // try.
    unmeasuredRows = 0;
}

// Splits the text at its line feeds, wraps the pieces into the history, returns the view to the
// newest row and queues one draw. Null is ignored.
void ConsoleWindow::print(const char* text)
{
    if (text == nullptr)
        return;
    // Rows from before the font was measured are settled first, because the count refers to the
    // end of the history and new rows are about to go behind them.
    wrapUnmeasuredRows();
    const bool measured = measures();
    const unsigned before = history.count();
    for (;;) {
        const char* lineEnd = std::strchr(text, '\n');
        unsigned length = unsigned(lineEnd ? lineEnd - text : std::strlen(text));
        // Trimming also removes the carriage return of a "\r\n" ending: "one\r\ntwo\n" gives the
        // rows "one" and "two", and the empty piece after the last line feed gives none.
        while (length > 0 && isWhiteSpace(text[length - 1]))
            --length;
        wrapText(text, length, textout.font.widths, clientWidth - 22, history);
        if (!lineEnd)
            break;
        text = lineEnd + 1;
    }
    // The rows just added went in whole, without a usable width. They are counted so that
    // wrapUnmeasuredRows can find them at the end of the history.
    if (!measured)
        unmeasuredRows += history.count() - before;
    scroll = 0;
    needsRedraw = true;
    // The queued draw finds its console through the holder, so only the console kept there asks
    // for one.
    if (consoleHolder().get() == this)
        drawAfterMessage();
}

// However many prints one message makes, a single draw is queued for the loop; drawQueued holds
// the others back until it has run.
void ConsoleWindow::drawAfterMessage()
{
    if (drawQueued)
        return;
    // Marked once queued: a draw that could not be queued for lack of memory is queued by the next
    // print.
    application().defer([] {
        // The work captures no pointer and asks the holder again, since the console may have been
        // released before the loop gets here.
        ConsoleWindow* shown = consoleHolder().get();
        if (!shown || !shown->drawQueued)
            return;
        // Cleared before drawing, so that a print made during the draw, such as the row cache's
        // failure line, can queue the next one.
        shown->drawQueued = false;
        if (shown->needsRedraw)
            application().guard(*shown, {Platform::Message::Paint}, [shown] {
                // Marks the draw as an operation of this window for as long as it runs, which is
                // what runsBelowPump looks for.
                Application::OperationScope scope(application(), shown);
                shown->renderNow();
            });
    });
    drawQueued = true;
}

// Lets a long command call this as often as it likes: events are dispatched only when more than a
// tenth of a second has passed. lastPump takes the time read before the dispatch, so time spent in
// handlers counts towards the next interval.
void ConsoleWindow::pump()
{
    const std::uint64_t now = std::uint64_t(System::ticks());
    if (System::ticksToSeconds(std::int64_t(now - lastPump)) > 0.1f) {
        application().interruptCheckEvents();
        lastPump = now;
    }
}

// Draws at once instead of relying on print's queued draw, which runs only after the current
// message has returned and so too late for a running command.
void ConsoleWindow::printAndUpdate(const char* text)
{
    scroll = 0;
    pump();
    print(text);
    renderNow();
}

// render multiplies the bar's length by the value, so 0.25 fills a quarter. The bar appears only
// while the input line is hidden, as it is during a command.
void ConsoleWindow::setProgress(float value)
{
    progress = value;
    scroll = 0;
    showProgress = !showInputLine;
    pump();
    if (showProgress)
        renderNow();
}

void ConsoleWindow::clear()
{
    history.clear();
    // The count refers to rows that have just gone. Left standing, it would mark later rows as
    // unwrapped.
    unmeasuredRows = 0;
    scroll = 0;
    needsRedraw = true;
}

// Null empties the line and a longer text is cut at maxLineLength. The cursor goes to the end with
// nothing selected. The length is kept in 8 bits, so maxLineLength must fit in them, and the
// buffer needs one character more for the terminator.
void ConsoleWindow::setInputLine(const char* text)
{
    const unsigned length = text ? unsigned(std::min<std::size_t>(std::strlen(text), maxLineLength)) : 0;
    std::memcpy(keyboard.text, text ? text : "", length);
    keyboard.text[length] = 0;
    keyboard.textLength = std::uint8_t(length);
    cursor = anchor = std::uint8_t(length);
    needsRedraw = true;
}

// ---- the input line -----------------------------------------------------------------------------

unsigned ConsoleWindow::splice(unsigned position, unsigned count, const char* text, unsigned textLength)
{
    // Replaces count characters at position with the text and returns the index after the inserted
    // part. For "abcdef", position 2, count 3 and text "XY", the tail is "f", the line becomes
    // "abXYf" and the result is 4.
    const unsigned length = keyboard.textLength;
    position = std::min(position, length);
    // count is limited to the length before it is added, so a huge count cannot overflow the sum.
    const unsigned end = std::min(position + std::min(count, length), length);
    textLength = std::min(textLength, maxLineLength - position);
    // The tail is copied out first because a longer replacement would overwrite it in place. When
    // the line gets too long the inserted text has precedence, and the tail loses its end.
    const std::string tail(keyboard.text + end, length - end);
    std::memmove(keyboard.text + position, text, textLength);
    const unsigned inserted = position + textLength;
    const unsigned tailLength = std::min(unsigned(tail.size()), maxLineLength - inserted);
    std::memcpy(keyboard.text + inserted, tail.data(), tailLength);
    keyboard.textLength = std::uint8_t(inserted + tailLength);
    keyboard.text[keyboard.textLength] = 0;
    return inserted;
}

// Typing, pasting, cutting and deleting a selection all come through here. An empty text deletes,
// and the cursor ends after the inserted text with the selection gone.
void ConsoleWindow::replaceSelection(const char* text, unsigned textLength)
{
    cursor = anchor = std::uint8_t(splice(selectionStart(), selectionLength(), text, textLength));
}

// The selection has no terminator of its own inside the line, hence the copy. The result tells the
// cut key whether it may remove the text.
bool ConsoleWindow::copySelection()
{
    const std::string selection(keyboard.text + selectionStart(), selectionLength());
    if (System::setClipboardText(selection.c_str()))
        return true;
    Platform::messageBox(Platform::WindowHandle::None, "error", "copy failed :S");
    return false;
}

void ConsoleWindow::onChar(char character)
{
    System::MutexLock lock(consoleMutex);
    // Characters produced together with the control key are left to onKeyDown's shortcuts. Typing
    // stops at maxTypedLength, whereas splice limits the line by maxLineLength.
    if (inputMap.pressed[controlKey] || executing || keyboard.textLength >= maxTypedLength)
        return;
    // An index equal to the number of entered lines means that the line is not a recalled one.
    // Every edit sets it so, and enterLine then appends the line as new.
    recallIndex = entered.count();
    replaceSelection(&character, 1);
    needsRedraw = true;
}

void ConsoleWindow::onKeyDown(unsigned key)
{
    // Tested before the lock: enterLine runs its command with the mutex held, and a key event that
    // comes meanwhile returns without asking for it.
    if (executing)
        return;
    System::MutexLock lock(consoleMutex);
    // With shift held, the movement keys leave anchor where it is, so the text between anchor and
    // cursor becomes the selection.
    const bool shift = inputMap.pressed[shiftKey];
    const bool control = inputMap.pressed[controlKey];
    const unsigned length = keyboard.textLength;
    switch (key) {
    case backspaceKey:
        if (cursor == 0)
            return;
        recallIndex = entered.count();
        // The cursor steps back first and the character now under it is removed: "abc" with the
        // cursor at 3 becomes "ab" with the cursor at 2.
        --cursor;
        splice(cursor, 1, "", 0);
        anchor = cursor;
        break;
    case returnKey:
    case separatorKey:
        enterLine();
        break;
    case pageUpKey:
        // A client too low for one row pages by nothing.
        scroll += std::uint32_t(std::max(visibleRows, 0));
        break;
    case pageDownKey: {
        const std::uint32_t rows = std::uint32_t(std::max(visibleRows, 0));
        // scroll is unsigned, so the subtraction stops at 0, the newest row: from 4, a page of 10
        // goes to 0. Paging up has no limit here because render clamps the position.
        scroll = rows > scroll ? 0 : scroll - rows;
        break;
    }
    case endKey:
        cursor = std::uint8_t(length);
        if (!shift)
            anchor = cursor;
        break;
    case homeKey:
        cursor = 0;
        if (!shift)
            anchor = 0;
        break;
    case leftKey:
        if (cursor == 0)
            return;
        --cursor;
        if (!shift)
            anchor = cursor;
        break;
    case rightKey:
        if (cursor >= length)
            return;
        ++cursor;
        if (!shift)
            anchor = cursor;
        break;
    case upKey:
        if (recallIndex == 0)
            return;
        --recallIndex;
        setInputLine(entered.get(recallIndex).c_str());
        break;
    case downKey:
        if (recallIndex >= entered.count())
            return;
        ++recallIndex;
        setInputLine(entered.get(recallIndex).c_str());
        break;
    case deleteKey:
        recallIndex = entered.count();
        // Without a selection the character under the cursor goes; at the end of the line splice
        // finds nothing to remove.
        if (cursor == anchor)
            splice(cursor, 1, "", 0);
        else
            replaceSelection("", 0);
        break;
    case copyKey:
        if (!control)
            return;
        copySelection();
        return;
    case pasteKey: {
        if (!control)
            return;
        recallIndex = entered.count();
        char pasted[System::clipboardTextSize];
        if (!System::getClipboardText(pasted))
            return;
        // splice cuts a clipboard text that is longer than the room left in the line.
        replaceSelection(pasted, unsigned(std::strlen(pasted)));
        break;
    }
    case cutKey:
        // A refused copy keeps the selection, so nothing is lost.
        if (!control || cursor == anchor || !copySelection())
            return;
        recallIndex = entered.count();
        replaceSelection("", 0);
        break;
    case leftButtonKey:
        startDrag();
        return;
    default:
        return;
    }
    // Reached only by keys that changed something; the others have returned already. startDrag
    // asks for its own redraw.
    needsRedraw = true;
}

// Moves the line into the history and the entered lines, hides the input line and runs the
// command. onKeyDown calls it with the console's mutex held. An empty line is entered and executed
// as well.
void ConsoleWindow::enterLine()
{
    keyboard.text[keyboard.textLength] = 0;
    // A copy: the input map's bindings (Tab) still run during the command and edit the live line.
    const std::string line(keyboard.text, keyboard.textLength);
    // Everything that takes memory comes first, so that a Return without it leaves the console as it
    // was, its line still to be entered; the steps after it take none. A recalled line moves to the end,
    // into the room it leaves.
    wrapUnmeasuredRows();
    StringTemplate<char> echoed;
    if (echo) {
        echoed = prompt + "> " + line.c_str();
        history.reserve(1);
    }
    StringTemplate<char> entry(line.c_str());
    // True when the line was fetched with Up or Down and not edited since. With a, b, c entered,
    // two Ups select b at index 1; Return erases it there and appends it, leaving a, c, b.
    const bool recalled = recallIndex < entered.count();
    if (!recalled)
        entered.reserve(1);

    const bool inputShown = showInputLine;
    showInputLine = false;
    if (echo)
        history.addMove(echoed);
    // The pump interval starts with the command, so one that finishes within a tenth of a second
    // dispatches no events through pump.
    lastPump = std::uint64_t(System::ticks());
    executing = true;
    if (recalled)
        entered.erase(recallIndex);
    entered.addMove(entry);
    recallIndex = entered.count();
    // Runs after a normal return and after an exception alike. Otherwise executing would stay set
    // and the console would ignore the keyboard from then on. The input line returns to its state
    // from before the command, and the progress bar goes when that line is visible.
    const auto finish = [this, inputShown] {
        executing = false;
        keyboard.textLength = 0;
        keyboard.text[0] = 0;
        cursor = anchor = 0;
        showInputLine = inputShown;
        showProgress = showProgress && !showInputLine;
        needsRedraw = true;
    };
    try {
        executeLine(line.c_str());
    } catch (...) {
        finish();
        // Passed on so that the guard around the event can record the exception.
        throw;
    }
    finish();
}

// ---- scrolling ----------------------------------------------------------------------------------

void ConsoleWindow::onMouseWheel(short delta)
{
    if (executing || dragging)
        return;
    System::MutexLock lock(consoleMutex);
    // A usual wheel notch of 120 gives one row and 240 gives two; less than 100 in one event gives
    // none. Positive values go towards older rows.
    const int rows = delta / 100;
    if (rows > 0)
        scroll += std::uint32_t(rows);
    else
        scroll = std::uint32_t(-rows) > scroll ? 0 : scroll - std::uint32_t(-rows);
    needsRedraw = true;
}

// Measures the scroll bar's thumb from the bottom, where scroll 0 shows the newest rows. With 100
// rows, 20 visible, scroll 40 and a client height of 448, the track is 400 and the thumb runs from
// 160 to 240. The history must not be empty, since its count is the divisor; the callers test
// that.
ConsoleWindow::TThumb ConsoleWindow::thumb() const
{
    TThumb result;
    const float rows = float(history.count());
    result.track = clientHeight - 48;
    result.start = float(scroll) / rows;
    result.end = std::clamp(float(visibleRows) / rows + result.start, 0.0f, 1.0f);
    result.startPixels = trackPixels(result.start, result.track);
    result.endPixels = trackPixels(result.end, result.track);
    return result;
}

// Screen coordinates grow downwards while the console draws upwards, so height is measured from
// the client's lower edge, found by adding the client's offset and height to the window's top.
void ConsoleWindow::cursorInClient(int& x, int& height) const
{
    const Platform::TPoint point = Platform::cursorPosition();
    x = point.x - windowRect.left - clientX;
    height = windowRect.top + clientY + clientHeight - point.y;
}

void ConsoleWindow::startDrag()
{
    // Without rows or without a track the thumb has no measures.
    if (history.count() == 0 || clientHeight - 48 <= 0)
        return;
    const TThumb measures = thumb();
    int x = 0;
    int height = 0;
    cursorInClient(x, height);
    // The thumb is drawn 3 pixels wide and starts 24 pixels above the bottom. The area that takes
    // the click is wider and reaches 10 pixels beyond both ends, which keeps a short thumb easy to
    // catch.
    if (x > clientWidth - 19 && x < clientWidth - 4 && height > measures.startPixels + 14 &&
        height < measures.endPixels + 34) {
        dragging = true;
        // The distance from the thumb's lower end to the point where it was caught. onMouseMove
        // keeps it constant, so the thumb does not jump to the mouse.
        dragOffset = height - measures.startPixels - 24;
        needsRedraw = true;
    }
}

void ConsoleWindow::onMouseMove()
{
    if (!dragging || executing || history.count() == 0 || clientHeight - 48 <= 0)
        return;
    const TThumb measures = thumb();
    int x = 0;
    int height = 0;
    cursorInClient(x, height);
    // How far the mouse is from where the thumb's present position would put it, in 64 bits so
    // that the product with the row count below cannot overflow int.
    const std::int64_t moved = std::int64_t(height) - 24 - measures.startPixels - dragOffset;
    // With 100 rows on a track of 400 pixels, 20 pixels are 5 rows. A move of 3 pixels gives 0 but
    // is not lost: the distance is measured from the thumb again next time, so small moves add up
    // to a whole row.
    const std::int64_t delta = std::int64_t(history.count()) * moved / measures.track;
    // Stops at the newest row. The other end is limited only to what the type holds, and render
    // clamps it to the history.
    if (delta <= 0 && std::uint64_t(-delta) > scroll)
        scroll = 0;
    else
        scroll = std::uint32_t(
            std::min<std::int64_t>(std::int64_t(scroll) + delta, std::numeric_limits<std::uint32_t>::max()));
    needsRedraw = true;
}

void ConsoleWindow::onKeyUp(unsigned key)
{
    if (key == leftButtonKey && !executing && dragging) {
        dragging = false;
        needsRedraw = true;
    }
}

// ---- window events ------------------------------------------------------------------------------

void ConsoleWindow::onCreate()
{
    // Belongs to the GL context, so it is set whenever a window is created. The row cache changes
    // the clear colour only between pushing and popping the attributes.
    glClearColor(1, 1, 1, 0);
}

void ConsoleWindow::onClose()
{
    if (closeCallback)
        closeCallback(*this);
}

void ConsoleWindow::onFocus()
{
    // Focus shows only in the cursor block, which is drawn with the input line. A redraw already
    // asked for stays asked for.
    needsRedraw = needsRedraw || showInputLine;
}

void ConsoleWindow::onBlur()
{
    needsRedraw = needsRedraw || showInputLine;
}

// ---- drawing ------------------------------------------------------------------------------------

float ConsoleWindow::textWidth(const char* text, unsigned count) const
{
    return textout.font.textWidth(text, count);
}

void ConsoleWindow::drawText(float x, float y, const char* text, unsigned count)
{
    // Without the font's lists (the driver had no memory for them) the text is left out until a draw
    // makes them.
    if (textout.font.base == 0)
        return;
    textout.x = x;
    textout.y = y;
    // The text object is shared by all the console's texts, so position, offset, line count and
    // colour are set anew for each.
    textout.xOffset = 0;
    textout.lineCount = 0;
    std::copy(std::begin(textGrey), std::end(textGrey), textout.color);
    textout.begin();
    textout.write(text, count);
    textout.end();
}

namespace {

// Texels without a glyph leave the target as it is; glyph texels replace it as the glyphs would.
class GlyphCopy
{
public:
    // The constructor opens a quad batch that the destructor closes, so between them only copy may
    // run: most GL calls are errors inside glBegin and glEnd. The object must be gone before the
    // target or the texture changes.
    GlyphCopy(OpenGL& display, const GL::FBO& source) : display(display), source(source)
    {
        glPushAttrib(GL_COLOR_BUFFER_BIT | GL_ENABLE_BIT);
        glEnable(GL_ALPHA_TEST);
        // Empty texels of a cached row have alpha 0 and are dropped, so the background picture and
        // the scroll bar stay visible behind the text.
        glAlphaFunc(GL_GREATER, 0);
        display.useTexture(source);
        // White leaves the texture's own colour as it is. The saved attributes do not include the
        // current colour, so code that draws afterwards sets its own.
        glColor4f(1, 1, 1, 1);
        glBegin(GL_QUADS);
    }
    ~GlyphCopy()
    {
        // The batch has to end first, since neither a texture nor attributes may be changed inside
        // it.
        glEnd();
        display.useTexture(nullptr);
        glPopAttrib();
    }
    // A copy would end the batch and pop the attributes a second time.
    GlyphCopy(const GlyphCopy&) = delete;
    GlyphCopy& operator=(const GlyphCopy&) = delete;

    // The source's whole-pixel rectangle at (x, y), width w, height h, onto (toX, toY).
    void copy(float x, float y, float w, float h, float toX, float toY)
    {
        // Texture coordinates run from 0 to 1 over the whole source, so pixel positions are
        // divided by its size. Equal sizes on both sides map one texel to one pixel.
        const float width = float(source.resolution.width), height = float(source.resolution.height);
        glTexCoord2f(x / width, y / height);
        glVertex2f(toX, toY);
        glTexCoord2f((x + w) / width, y / height);
        glVertex2f(toX + w, toY);
        glTexCoord2f((x + w) / width, (y + h) / height);
        glVertex2f(toX + w, toY + h);
        glTexCoord2f(x / width, (y + h) / height);
        glVertex2f(toX, toY + h);
    }

private:
    OpenGL& display;
    const GL::FBO& source;
};

} // namespace

// True when both cache targets match the present context, size, font and format, building them
// where needed. False makes drawHistoryRows draw the text directly. render sets visibleRows before
// calling it.
bool ConsoleWindow::prepareRowLayer()
{
    const GLRasterFont& font = textout.font;
    // A slot has room for the ink of every character of the font and no more.
    const int slotHeight = font.extent.above + font.extent.below;
    if (!glGenFramebuffers || clientWidth <= 0 || clientHeight <= 0 || font.base == 0 || slotHeight <= 0 ||
        visibleRows <= 0)
        return false;
    // A new native window has a new context: the old frame buffers went with the old one.
    if (rowLayer.context != glContext) {
        rowLayer.slots.reset();
        rowLayer.shown.reset();
        rowLayer.context = glContext;
    }
    const auto giveUp = [this] {
        rowLayer.slots.release();
        rowLayer.shown.release();
        return false;
    };
    // The slots hold at most twice the window's pixels, so that the cache never takes more than three
    // times the window's own colour buffer; a font too tall for that has its rows drawn directly.
    const std::size_t slotCount = std::size_t(visibleRows) + 1;
    // One slot more than the rows visible at once. For a client height of 448 there are 25 rows
    // and 26 slots: a slot height of 16 needs 416 pixels of the allowed 896, while one of 35 would
    // need 910 and is refused.
    const std::uint64_t slotsHeight = std::uint64_t(slotHeight) * slotCount;
    if (slotsHeight > 2 * std::uint64_t(clientHeight))
        return giveUp();
    const unsigned width = unsigned(clientWidth);
    const TRowLayer::TTargets wanted{
        glContext, {width, unsigned(slotsHeight)}, {width, unsigned(clientHeight)}, rowCacheFormat};
    // The slots hold finished glyphs, so a font built again makes them stale even when no size has
    // changed.
    const bool slotsStale = rowLayer.slots.handle == 0 || rowLayer.slots.resolution != wanted.slots ||
                            rowLayer.slotRows.size() != slotCount || rowLayer.slotHeight != slotHeight ||
                            rowLayer.fontBase != font.base || rowLayer.fontRebuilds != fontRebuilds ||
                            rowLayer.format != rowCacheFormat;
    // This target depends only on the client size and the format; a change of the slots' contents
    // is tracked by shownValid instead.
    const bool shownStale = rowLayer.shown.handle == 0 || rowLayer.shown.resolution != wanted.shown ||
                            rowLayer.format != rowCacheFormat;
    if (!slotsStale && !shownStale)
        return true;
    // Targets that could not be built for this size are not tried again at every draw.
    if (rowLayer.failed == wanted)
        return false;
    if (!Extension::renderTargetFits(wanted.slots) || !Extension::renderTargetFits(wanted.shown))
        return giveUp();
    std::string failure;
    if (slotsStale) {
        rowLayer.shownValid = false;
        if (!rowLayer.slots.createColorOnly(wanted.slots, rowCacheFormat, failure))
            return rowLayerFailed(wanted, failure);
        rowLayer.slotRows.assign(slotCount, std::string());
        // An empty string alone would look like a cached empty row, so a separate flag says
        // whether the slot has been drawn since it was built.
        rowLayer.slotDrawn.assign(slotCount, false);
        rowLayer.slotHeight = slotHeight;
        // Text is placed this far above its slot's lower edge, which leaves room for the parts of
        // glyphs below the baseline.
        rowLayer.baseline = font.extent.below;
        rowLayer.fontBase = font.base;
        rowLayer.fontRebuilds = fontRebuilds;
    }
    if (shownStale) {
        rowLayer.shownValid = false;
        if (!rowLayer.shown.createColorOnly(wanted.shown, rowCacheFormat, failure))
            return rowLayerFailed(wanted, failure);
    }
    rowLayer.format = rowCacheFormat;
    return true;
}

// Gives up both targets, since neither is of use without the other, and returns false for the
// caller to pass on.
bool ConsoleWindow::rowLayerFailed(const TRowLayer::TTargets& wanted, const std::string& failure)
{
    rowLayer.slots.release();
    rowLayer.shown.release();
    // A driver without memory for them now may have it at the next draw.
    if (failure != Extension::errorName(GL_OUT_OF_MEMORY))
        rowLayer.failed = wanted;
    if (!rowLayer.failureReported) {
        // One line is reported for the console's lifetime of this flag, however many sizes fail.
        // It is set before printing, so a print that runs out of memory does not bring the report
        // back at the next draw.
        rowLayer.failureReported = true;
        const std::string line =
            "Console row cache off: frame buffer construction failed: OpenGL reports: \"" + failure + "\"";
        System::copyToStandardOutput(line);
        print(line.c_str());
    }
    return false;
}

// Draws rows first to last - 1, their baselines 16 pixels apart from base - 35 downwards. Cached,
// a missing row is drawn into its slot once and then copied to the window as a textured quad.
void ConsoleWindow::drawHistoryRows(std::int64_t first, std::int64_t last, std::int64_t base, bool cached)
{
    if (first >= last)
        return;
    if (!cached) {
        for (std::int64_t k = 0; first + k < last; ++k) {
            const StringTemplate<char>& row = history[unsigned(first + k)];
            drawText(8, float(base - 35 - 16 * k), row.c_str(), row.length());
        }
        return;
    }
    const std::size_t slotCount = rowLayer.slotRows.size();
    const int slotHeight = rowLayer.slotHeight;
    // Consecutive rows fall into different slots because fewer rows are visible than there are
    // slots. With 26 slots, scrolling from rows 5 to 29 to rows 4 to 28 needs only row 4 drawn,
    // into slot 4, which none of the others uses.
    const auto slotOf = [slotCount](std::int64_t row) { return std::size_t(row) % slotCount; };
    // Compares the text and not the row number, since clearing or wrapping again puts other text
    // at the same index.
    const auto holds = [this](std::size_t slot, const StringTemplate<char>& row) {
        return rowLayer.slotDrawn[slot] && rowLayer.slotRows[slot].size() == row.length() &&
               std::memcmp(rowLayer.slotRows[slot].data(), row.c_str(), row.length()) == 0;
    };

    // The rows not drawn before go into their slots as they would go onto the window, each in its
    // slot's own pixels: cleared, then fully opaque text grey at the same whole-pixel place.
    bool slotsBound = false;
    for (std::int64_t row = first; row < last; ++row) {
        const std::size_t slot = slotOf(row);
        const StringTemplate<char>& text = history[unsigned(row)];
        if (holds(slot, text))
            continue;
        // The target and the matrices are set up at the first row that is missing, so a draw that
        // finds all its rows cached switches nothing.
        if (!slotsBound) {
            slotsBound = true;
            display.bindTarget(&rowLayer.slots);
            glPushAttrib(GL_COLOR_BUFFER_BIT | GL_SCISSOR_BIT);
            glEnable(GL_SCISSOR_TEST);
            glClearColor(0, 0, 0, 0);
            glMatrixMode(GL_PROJECTION);
            glPushMatrix();
            glLoadIdentity();
            glOrtho(0, GLdouble(rowLayer.slots.resolution.width), 0,
                    GLdouble(rowLayer.slots.resolution.height), -1, 1);
            glMatrixMode(GL_MODELVIEW);
            glPushMatrix();
            glLoadIdentity();
        }
        const int bottom = int(slot) * slotHeight;
        // Limits both the clearing and the glyphs to this slot, so the neighbouring rows keep
        // their pixels.
        glScissor(0, bottom, clientWidth, slotHeight);
        glClear(GL_COLOR_BUFFER_BIT);
        drawText(8, float(bottom + rowLayer.baseline), text.c_str(), text.length());
        rowLayer.slotRows[slot].assign(text.c_str(), text.length());
        rowLayer.slotDrawn[slot] = true;
    }
    if (slotsBound) {
        glMatrixMode(GL_PROJECTION);
        glPopMatrix();
        glMatrixMode(GL_MODELVIEW);
        glPopMatrix();
        glPopAttrib();
        // The assembled picture was made from slots that have changed since.
        rowLayer.shownValid = false;
    }

    const float w = float(clientWidth), h = float(clientHeight);
    const auto copyFromSlots = [&] {
        GlyphCopy copy(display, rowLayer.slots);
        for (std::int64_t k = 0; first + k < last; ++k) {
            const StringTemplate<char>& row = history[unsigned(first + k)];
            // Only the part that can hold ink is copied: the margin of 8, the text, and what a
            // glyph may reach beyond its width, at most up to the client's edge.
            const float extent =
                std::min(w, 8 + textWidth(row.c_str(), row.length()) + float(textout.font.extent.right));
            copy.copy(0, float(slotOf(first + k) * std::size_t(slotHeight)), extent, float(slotHeight), 0,
                      float(base - 35 - 16 * k - rowLayer.baseline));
        }
    };
    // Rows shown as by the draw before, all of them in their slots since then: they are put together
    // in `shown` once, and every later draw of the same rows copies that.
    const bool shownHolds = rowLayer.shownValid && rowLayer.shownFirst == first &&
                            rowLayer.shownLast == last && rowLayer.shownBase == base;
    // Scrolling changes the rows at each draw, and assembling them then would be wasted. So the
    // first draw of a range copies from the slots, the second assembles the picture and shows it,
    // and later ones copy the picture alone.
    const bool steady =
        !slotsBound && rowLayer.lastFirst == first && rowLayer.lastLast == last && rowLayer.lastBase == base;
    rowLayer.lastFirst = first;
    rowLayer.lastLast = last;
    rowLayer.lastBase = base;
    if (!shownHolds && steady) {
        display.bindTarget(&rowLayer.shown);
        glPushAttrib(GL_COLOR_BUFFER_BIT);
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT);
        glPopAttrib();
        copyFromSlots();
        rowLayer.shownValid = true;
        rowLayer.shownFirst = first;
        rowLayer.shownLast = last;
        rowLayer.shownBase = base;
    }
    // Set when slots were drawn or the picture was assembled above. The copies below must go to
    // the window, with the viewport of its client.
    if (display.targetActive) {
        display.unbindTarget();
        glViewport(0, 0, clientWidth, clientHeight);
    }
    if (shownHolds || steady)
        GlyphCopy(display, rowLayer.shown).copy(0, 0, w, h, 0, 0);
    else
        copyFromSlots();
}

// Draws the whole client from back to front. It also computes visibleRows and clamps scroll, on
// which the paging keys and the thumb rely between draws.
void ConsoleWindow::render()
{
    // The font exists from the first draw on.
    wrapUnmeasuredRows();
    const int w = clientWidth;
    const int h = clientHeight;
    const float fw = float(w);
    const float fh = float(h);

    // 1. Client pixels, origin at the bottom left.
    camera.depthMode = 0;
    camera.makeOrthographic(0, fw, 0, fh, -1, 1);
    camera.updateView();
    applyCamera(camera);

    // 2. The background picture in the bottom right corner.
    if (GL::Texture* picture = background ? background() : nullptr;
        picture != nullptr && picture->handle != 0) {
        // Drawn 512 pixels square at 15 percent opacity, whatever the client's size; in a smaller
        // window its left and upper parts lie outside.
        display.useTexture(picture);
        glColor4f(1, 1, 1, 0.15f);
        glBegin(GL_QUADS);
        glTexCoord2f(0, 0);
        glVertex2f(fw - 512, 0);
        glTexCoord2f(1, 0);
        glVertex2f(fw, 0);
        glTexCoord2f(1, 1);
        glVertex2f(fw, 512);
        glTexCoord2f(0, 1);
        glVertex2f(fw - 512, 512);
        glEnd();
        display.useTexture(nullptr);
    }

    // 3. The frame with the title tab.
    glColor4fv(textGrey);
    glBegin(GL_LINE_STRIP);
    glVertex2f(4, fh - 19);
    glVertex2f(58, fh - 19);
    glVertex2f(58, fh - 4);
    glVertex2f(fw - 4, fh - 4);
    glVertex2f(fw - 4, 4);
    glVertex2f(4, 4);
    glVertex2f(4, fh - 19);
    glEnd();
    drawText(4, fh - 14, "history", 7);

    // 4. Layout. The history's length and the scroll position are unsigned, the visible rows
    // negative for a client lower than 48 pixels: signed 64-bit arithmetic keeps every case exact.
    visibleRows = (h - 32) / 16 - 1;
    // The row cache first, once there are rows: a failure to build it is printed, and the line
    // shows in this draw.
    const bool cached = history.count() > 0 && prepareRowLayer();
    // Read only after the cache was prepared, because a failure there appends rows.
    const std::int64_t n = history.count();
    const std::int64_t rows = visibleRows;
    const std::int64_t scrollLimit = std::max<std::int64_t>(n - rows, 0);
    if (std::int64_t(scroll) > scrollLimit)
        scroll = std::uint32_t(scrollLimit);
    // For a height of 448, 25 visible rows, 100 rows and scroll 40, first is 35 and last is 60. At
    // the scroll limit of 75, first is 0.
    const std::int64_t first = n > rows ? n - std::int64_t(scroll) - rows : 0;
    // With no room for a row, rows is zero or negative and last does not exceed first, so
    // drawHistoryRows draws nothing.
    const std::int64_t last = first + std::min(n - first, rows);
    // A view that begins with the oldest row hangs from the top edge, and the input line follows
    // the last row. Otherwise the rows are placed from the bottom: base - 16 * rows - 35 puts the
    // input line's baseline at 17.
    const std::int64_t base = first == 0 ? h : rows * 16 + 52;
    const float inputY = float(base + 16 * (first - last) - 35);
    const unsigned length = keyboard.textLength;
    const StringTemplate<char> promptText = prompt + "> ";
    const float promptWidth = textWidth(promptText.c_str(), promptText.length());
    // Over a character the block starts at the text margin of 8; behind the last one it stands 2
    // pixels further right and takes the width of an "X".
    const float cursorX = promptWidth + textWidth(keyboard.text, cursor) + (cursor < length ? 8.0f : 10.0f);
    const float blockWidth = cursor < length ? textWidth(keyboard.text + cursor, 1) : textWidth("X", 1);

    // 5. The selection.
    if (anchor != cursor) {
        // Drawn before the input line, so the text lies on top of the highlight. The anchor may be
        // on either side of the cursor.
        glColor4f(0.6f, 0.6f, 0.6f, 0.5f);
        quad(promptWidth + textWidth(keyboard.text, anchor) + 8, inputY - 1, cursorX, inputY + 15);
    }

    // 6. The scroll bar.
    if (n > 0) {
        const TThumb measures = thumb();
        // While the history is shorter than the view, the bar is drawn with alpha 0 and so does
        // not show.
        const float alpha = n < rows ? 0.0f : 1.0f;
        glColor4f(0.7f, 0.7f, 0.7f, alpha);
        glBegin(GL_LINES);
        glVertex2f(fw - 12.5f, fh - 24);
        glVertex2f(fw - 12.5f, 24);
        glEnd();
        if (dragging)
            glColor4f(0.65f, 0.75f, 1, 1);
        quad(fw - 13.5f, float(24 + measures.startPixels), fw - 10.5f, float(24 + measures.endPixels));
    }

    // 7. The history rows.
    drawHistoryRows(first, last, base, cached);

    // 8. No room for a row: nothing more. The progress bar runs on the newest row.
    if (visibleRows < 0)
        return;
    if (showProgress && n > 0) {
        const StringTemplate<char>& newest = history[unsigned(n - 1)];
        const float x0 = textWidth(newest.c_str(), newest.length()) + 18;
        const float x1 = fw - 24;
        // Two pixels below the newest row's baseline, which is base + 16 * (first - n) - 19.
        // setProgress has put scroll to 0, so that row is in view.
        const float y0 = float(base + 16 * (first - n) - 21);
        // A newest row that reaches the right edge leaves no room, and the bar is left out.
        if (x0 < x1) {
            glColor4f(0.6f, 0.6f, 0.6f, 0.2f);
            quad(x0, y0, x1, y0 + 12);
            glColor4f(0.55f, 0.6f, 0.7f, 0.45f);
            quad(x0, y0, x0 + (x1 - x0) * progress, y0 + 12);
            glColor4f(0.6f, 0.6f, 0.6f, 1);
            glBegin(GL_LINE_LOOP);
            glVertex2f(x0, y0);
            glVertex2f(x1, y0);
            glVertex2f(x1, y0 + 12);
            glVertex2f(x0, y0 + 12);
            glEnd();
        }
    }

    // 9. The input line and, with the keyboard focus, the cursor block.
    if (!showInputLine)
        return;
    drawText(8, inputY, promptText.c_str(), promptText.length());
    drawText(promptWidth + 8, inputY, keyboard.text, length);
    if (focused) {
        glBegin(GL_QUADS);
        glColor4f(0.5f, 0.5f, 0.5f, 1);
        glVertex2f(cursorX, inputY - 1);
        glVertex2f(cursorX + blockWidth, inputY - 1);
        // The colour belongs to the vertices, so the block fades from opaque at its upper edge to
        // 40 percent at its lower one.
        glColor4f(0.5f, 0.5f, 0.5f, 0.4f);
        glVertex2f(cursorX + blockWidth, inputY - 5);
        glVertex2f(cursorX, inputY - 5);
        glEnd();
    }
}

} // namespace Engine
