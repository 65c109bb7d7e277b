// The console's printing and word wrap, input-line editing, recall, clipboard, executing (a Return
// without memory among it), scrolling and the scroll bar's arithmetic, with the console window not
// created, on the fake backend.
#include "engine/interface/console.h"

#include "engine_support.h"
#include "support/allocation_sweep.h"

#include <functional>
#include <new>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace EngineTesting;

// Copies the rows into plain strings, so that a whole list can be compared in one check and a
// failure prints every row.
std::vector<std::string> rowsOf(const StringList& list)
{
    std::vector<std::string> rows;
    for (unsigned i = 0; i < list.count(); ++i)
        rows.emplace_back(list[i].c_str());
    return rows;
}

// Flattens a list to one string, so that a table can hold the expected entries as "one|two"; an
// empty list is expected to give "".
std::string join(const StringList& list)
{
    return list.fuse("|").c_str();
}

// Gives each test its own console on the base fixture's fake backend. Tests set the console's
// public fields by hand where a real window would have filled them, and drive input through play.
class ConsoleTest : public EngineTest
{
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        console = std::make_unique<Engine::ConsoleWindow>();
        // Runs in the middle of executing a line, so it can check what holds only then: executing
        // is set and the input line is hidden. A test that builds a new console loses this
        // callback, and then nothing is added to executed.
        console->lineCallback = [this](Engine::ConsoleWindow& target, const char* line) {
            executed.emplace_back(line);
            EXPECT_TRUE(target.executing);
            EXPECT_FALSE(target.showInputLine);
            return 0;
        };
    }
    void TearDown() override
    {
        // The console goes first, while what the base fixture set up still stands.
        console.reset();
        EngineTest::TearDown();
    }

    // Steps: "t<text>" types, "c<ch>" types with Ctrl held, "a<ch>" with Alt held, "k<n>" presses
    // key n, "K<n>" with Shift held, "^<n>" with Ctrl held, "p<text>" puts text on the clipboard.
    void play(const std::vector<std::string>& steps)
    {
        // Modifiers are not sent as key events but written straight into the input map, where the
        // console looks them up: 16 is Shift, 17 Ctrl and 18 Alt. Each step clears what it set, so
        // no modifier leaks into the next one.
        Engine::InputMap& map = console->inputMap;
        for (const std::string& step : steps) {
            const std::string rest = step.substr(1);
            switch (step[0]) {
            case 't':
                for (char c : rest)
                    console->onChar(c);
                break;
            case 'c':
            case 'a':
                map.pressed[step[0] == 'c' ? 17 : 18] = true;
                console->onChar(rest[0]);
                map.pressed[17] = map.pressed[18] = false;
                break;
            case 'k':
            case 'K':
            case '^':
                // A plain "k" step makes both comparisons false, so the key arrives with neither
                // Shift nor Ctrl held.
                map.pressed[16] = step[0] == 'K';
                map.pressed[17] = step[0] == '^';
                // The number is a decimal virtual-key code: "k13" is Return, "k36" Home, "k37"
                // Left and "K39" Shift with Right.
                console->onKeyDown(unsigned(std::stoi(rest)));
                map.pressed[16] = map.pressed[17] = false;
                break;
            case 'p':
                // A fatal check leaves only play, not the test that called it, so the caller's own
                // checks still run after a failed step.
                ASSERT_TRUE(System::setClipboardText(rest.c_str()));
                break;
            default:
                FAIL() << "bad step " << step;
            }
        }
    }
    // Built from the stored length and not from the terminator, so a wrong textLength shows up in
    // the comparison. The terminator has a check of its own in the editing test.
    std::string line() const { return std::string(console->keyboard.text, console->keyboard.textLength); }

    std::unique_ptr<Engine::ConsoleWindow> console;
    std::vector<std::string> executed;
};

// ---- printing and wrapping ----------------------------------------------------------------------

TEST_F(ConsoleTest, PrintSplitsLinesAndDropsTrailingWhiteSpace)
{
    struct TCase
    {
        const char* text;
        std::vector<std::string> rows;
    };
    // Pieces that are empty once trailing white space is cut leave no row, so "\n \n" prints
    // nothing, while leading blanks stay and a tab inside a line becomes one blank.
    const TCase cases[] = {
        {"first\nsecond", {"first", "second"}},
        {"trailing  \t\r", {"trailing"}},
        {"", {}},
        {"\n \n", {}},
        {"a\r\nb\n", {"a", "b"}},
        {"  lead", {"lead"}},
        {"tab\there", {"tab here"}},
    };
    console->clientWidth = 500;
    for (const TCase& c : cases) {
        console->clear();
        // Scroll and the redraw flag are set wrong on purpose after clear(), so that the values
        // checked below can come only from print. They must come out right even for "", which adds
        // no row.
        console->scroll = 4;
        console->needsRedraw = false;
        console->print(c.text);
        EXPECT_EQ(rowsOf(console->history), c.rows) << c.text;
        EXPECT_EQ(console->scroll, 0u);
        EXPECT_TRUE(console->needsRedraw);
    }
}

TEST_F(ConsoleTest, PrintWrapsToTheClientWidthOnceTheFontHasWidths)
{
    const std::string text(100, 'w');
    console->clientWidth = 522; // wrap at 500 pixels
    console->print(text.c_str());
    // Before the font exists every width is 0: nothing is wrapped.
    EXPECT_EQ(rowsOf(console->history), std::vector<std::string>{text});

    console->clear();
    // No window exists to measure a font, so the widths are filled in by hand.
    for (std::int32_t& width : console->textout.font.widths)
        width = 10;
    console->print(text.c_str());
    // 50 characters of 10 pixels reach the limit of 500, so the 100 characters split into two
    // equal rows.
    EXPECT_EQ(rowsOf(console->history), std::vector<std::string>(2, std::string(50, 'w')));

    // No client area yet: one row per piece, not one per character.
    console->clear();
    // The 22 pixels taken off the client width would leave a limit of -22 here, which must count
    // as no limit and not as one that every character passes.
    console->clientWidth = 0;
    console->print(text.c_str());
    EXPECT_EQ(rowsOf(console->history), std::vector<std::string>{text});
}

// Lines printed before the console can measure them (no font or no client area yet) stay whole until it can,
// then wrap as a line printed later does: at the next print, or before the next typed line's echo. Rows
// printed while it could measure stay as they are.
TEST_F(ConsoleTest, LinesPrintedBeforeTheConsoleCanMeasureWrapOnceItCan)
{
    // 44 characters of 10 pixels make 440 pixels; at a limit of 150 a row takes at most 15
    // characters, so the line needs several rows.
    const std::string line = "a long line of words that runs past the edge";
    // Sets the two things wrapping depends on. With either of them 0 the console cannot measure,
    // and calling this again with real values is the moment it becomes able to.
    const auto measure = [this](std::int32_t width, int clientWidth) {
        for (std::int32_t& each : console->textout.font.widths)
            each = width;
        console->clientWidth = clientWidth;
    };
    struct TCase
    {
        const char* name;
        std::int32_t fontWidth;
        int clientWidth;
        bool typed;
    };
    // The first two cases each take away one of the two measurements; the third repeats the first
    // but ends with a typed line, whose echo must come after the rewrapped rows.
    const TCase cases[] = {
        {"no font, then a print", 0, 172, false},
        {"no client area, then a print", 10, 0, false},
        {"no font, then a typed line", 0, 172, true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        measure(10, 172); // wrap at 150 pixels
        console->clear();
        console->print(line.c_str());
        // The expected rows come from the console itself, printing the same line while it can
        // measure. The test thus demands equal results for early and late lines without spelling
        // out the cuts.
        const std::vector<std::string> wrapped = rowsOf(console->history);
        ASSERT_GT(wrapped.size(), 1u);

        console->clear();
        // Printed while the console can measure, so it is not among the rows to wrap later and
        // must stay in front of them.
        console->print("kept");
        measure(c.fontWidth, c.clientWidth);
        console->print((line + "\nshort").c_str());
        EXPECT_EQ(rowsOf(console->history), (std::vector<std::string>{"kept", line, "short"}));
        // Measuring becomes possible here, but the rows are wrapped only by the print or the
        // Return that follows.
        measure(10, 172);
        if (c.typed)
            play({"tx", "k13"});
        else
            console->print("next");
        // The late wrap must put its rows where the whole line stood, between "kept" and "short",
        // and not at the end of the history.
        std::vector<std::string> rows{"kept"};
        rows.insert(rows.end(), wrapped.begin(), wrapped.end());
        rows.push_back("short");
        rows.push_back(c.typed ? "console> x" : "next");
        EXPECT_EQ(rowsOf(console->history), rows);
    }
}

// Calls wrapText directly with made-up widths. A row ends with the character whose width reaches
// the limit, or after the last blank before it if there is one: in "ab cd ef" at 50 the "d"
// reaches the limit, so the row goes back to "ab ".
TEST(ConsoleWrap, CutsRowsWhereTheAlgorithmSays)
{
    struct TCase
    {
        const char* text;
        int maxWidth;
        // Blanks dropped at a row's start still use up its width. In "abcd   efgh" at 50 the first
        // row takes "abcd ", the two blanks left over take 20 pixels of the next, "efg" fills the
        // other 30, and "h" gets a row of its own although "efgh" is only 40 wide.
        std::vector<std::string> rows;
    };
    // Every character 10 pixels wide except 'W' (30) and 0xE9 (40).
    const TCase cases[] = {
        {"abcdefgh", 50, {"abcde", "fgh"}},           // a word wider than the limit
        {"xx abcdefgh", 50, {"xx ", "abcde", "fgh"}}, // ... after a break at white space
        {"ab cd ef", 50, {"ab ", "cd ", "ef"}},       // breaks after the blank
        {"abcd   efgh", 50, {"abcd ", "efg", "h"}},   // white space at a row's start dropped
        {"a\tb\rc", 100, {"a b c"}},                  // white space shown as blanks
        {"WWW", 50, {"WW", "W"}},                     // the row includes the character reaching it
        {"\xE9\xE9\xE9", 50, {"\xE9\xE9", "\xE9"}},   // widths by the unsigned byte
        {"abc def ghi", 0, {"abc def ghi"}},          // no width: one row
        {"abc def ghi", -22, {"abc def ghi"}},
        {"  ", 50, {}},
        {"", 50, {}},
    };
    std::int32_t widths[256];
    std::fill(std::begin(widths), std::end(widths), 10);
    widths['W'] = 30;
    // 0xE9 is negative where char is signed, so its width is found only if the byte is made
    // unsigned before it indexes the table.
    widths[0xE9] = 40;
    for (const TCase& c : cases) {
        StringList rows;
        Engine::wrapText(c.text, unsigned(std::strlen(c.text)), widths, c.maxWidth, rows);
        EXPECT_EQ(rowsOf(rows), c.rows) << c.text << " at " << c.maxWidth;
    }
}

// Checks rules that must hold for every text and not exact cuts: no row is empty or starts with a
// blank, no character is lost or reordered, and no row runs far past the limit.
TEST(ConsoleWrap, RowsGiveBackTheTextWithoutDroppedWhiteSpace)
{
    // A fixed seed gives the same widths and texts on every run, so a failure can be repeated.
    std::mt19937 random(27);
    std::int32_t widths[256];
    // Widths run from 1 to 15; none is 0, so each character brings a row nearer to its limit.
    for (std::int32_t& width : widths)
        width = std::int32_t(random() % 15) + 1;
    // The blank stands in the list twice, so that runs of white space, where rows are cut and
    // blanks dropped, come up often. The two bytes above 127 exercise the unsigned lookup.
    const char alphabet[] = "abcdefghijklmnopqrstuvwxyz  \t,.\xE0\xFC";
    for (int maxWidth : {0, 40, 120, 500}) {
        std::string text;
        // One is taken off the size to keep the string's terminating zero out of the text.
        for (int i = 0; i < 5000; ++i)
            text += alphabet[random() % (sizeof(alphabet) - 1)];
        StringList rows;
        Engine::wrapText(text.data(), unsigned(text.size()), widths, maxWidth, rows);
        ASSERT_GT(rows.count(), 0u);
        // Walks the source text alongside the rows. It may move on without a matching row
        // character only over blanks and tabs at a row's start or at the end of the text.
        std::size_t at = 0;
        for (unsigned r = 0; r < rows.count(); ++r) {
            const std::string row = rows[r].c_str();
            ASSERT_FALSE(row.empty());
            ASSERT_NE(row[0], ' ') << "row " << r;
            // Only white space at a row's start may be skipped.
            while (at < text.size() && (text[at] == ' ' || text[at] == '\t'))
                ++at;
            for (char c : row) {
                ASSERT_LT(at, text.size());
                // A tab in the text must come out as a blank; every other character must come out
                // unchanged.
                ASSERT_EQ(c, text[at] == '\t' ? ' ' : text[at]) << "row " << r << " at " << at;
                ++at;
            }
            std::int32_t width = 0;
            // The last character is left out, since a row includes the one that reaches the limit.
            // The bound below then allows 15 pixels more, the widest a character can be here.
            for (std::size_t i = 0; i + 1 < row.size(); ++i)
                width += widths[static_cast<unsigned char>(row[i])];
            // A limit of 0 means one row without wrapping, so there is no width to hold it to.
            if (maxWidth > 0) {
                EXPECT_LT(width, maxWidth + 15) << "row " << r;
            }
        }
        // White space at the very end may have been dropped with no row after it, so it is skipped
        // before checking that the whole text was used up.
        while (at < text.size() && (text[at] == ' ' || text[at] == '\t'))
            ++at;
        EXPECT_EQ(at, text.size());
    }
}

// ---- the input line -----------------------------------------------------------------------------

TEST_F(ConsoleTest, EditingKeysChangeLineCursorAnchorAndRecall)
{
    struct TCase
    {
        const char* name;
        std::vector<std::string> steps;
        std::string line;
        unsigned cursor;
        unsigned anchor;
        // Equals the number of entered lines when none is recalled. Up moves it towards 0 and
        // stops there; Down past the newest line returns it to the count and empties the input
        // line.
        unsigned recallIndex;
        std::string entered;
    };
    // Typing stops at 254 characters while a paste may fill 255, so the two limits need separate
    // cases.
    const std::string full(254, 'x');
    const std::string longPaste(300, 'y');
    // Backspace and Delete treat a selection differently. In "backspace leaves a selection" the
    // cursor is at 4 and the anchor at 5; only the "d" before the cursor goes and both end at 3.
    // Delete removes the whole selection, whichever end the cursor is at.
    const TCase cases[] = {
        {"typing", {"tabc"}, "abc", 3, 3, 0, ""},
        {"typing stops at 254", {"t" + full + "zz"}, full, 254, 254, 0, ""},
        {"typing replaces the selection", {"tabcdef", "k36", "K39", "K39", "tX"}, "Xcdef", 1, 1, 0, ""},
        {"shift extends to the end", {"tabcdef", "k37", "k37", "K35"}, "abcdef", 6, 4, 0, ""},
        {"shift home", {"tabc", "K36"}, "abc", 0, 3, 0, ""},
        {"home and end", {"tabc", "k36", "k35"}, "abc", 3, 3, 0, ""},
        {"left stops at 0", {"tab", "k37", "k37", "k37"}, "ab", 0, 0, 0, ""},
        {"right stops at the end", {"tab", "k39"}, "ab", 2, 2, 0, ""},
        {"backspace", {"tabc", "k37", "k8"}, "ac", 1, 1, 0, ""},
        {"backspace leaves a selection", {"tabcdef", "k37", "K37", "k8"}, "abcef", 3, 3, 0, ""},
        {"backspace at the start", {"tabc", "k36", "k8"}, "abc", 0, 0, 0, ""},
        {"delete", {"tabc", "k36", "k46"}, "bc", 0, 0, 0, ""},
        {"delete at the end", {"tabc", "k46"}, "abc", 3, 3, 0, ""},
        {"delete the selection", {"tabcdef", "k36", "K39", "K39", "k46"}, "cdef", 0, 0, 0, ""},
        {"delete a backward selection", {"tabcdef", "K37", "K37", "k46"}, "abcd", 4, 4, 0, ""},
        {"typing with Ctrl", {"cq"}, "", 0, 0, 0, ""},
        {"typing with Alt, as AltGr", {"a@"}, "@", 1, 1, 0, ""},
        {"up on an empty list", {"k38"}, "", 0, 0, 0, ""},
        {"down on an empty list", {"tab", "k40"}, "ab", 2, 2, 0, ""},
        {"recall up", {"tone", "k13", "ttwo", "k13", "k38"}, "two", 3, 3, 1, "one|two"},
        {"recall up twice", {"tone", "k13", "ttwo", "k13", "k38", "k38", "k38"}, "one", 3, 3, 0, "one|two"},
        {"down past the newest", {"tone", "k13", "ttwo", "k13", "k38", "k40", "k40"}, "", 0, 0, 2, "one|two"},
        {"an unchanged recalled line moves to the end",
         {"tone", "k13", "ttwo", "k13", "k38", "k38", "k13"},
         "",
         0,
         0,
         2,
         "two|one"},
        {"an edited recalled line is appended",
         {"tone", "k13", "ttwo", "k13", "k38", "k38", "t!", "k13"},
         "",
         0,
         0,
         3,
         "one|two|one!"},
        {"separator key executes", {"tone", "k108"}, "", 0, 0, 1, "one"},
        {"editing resets the recall", {"tone", "k13", "k38", "k37", "k8"}, "oe", 1, 1, 1, "one"},
        {"copy and paste", {"thello", "k36", "K39", "K39", "^67", "k35", "^86"}, "hellohe", 7, 7, 0, ""},
        {"cut", {"thello", "k36", "K39", "K39", "^88"}, "llo", 0, 0, 0, ""},
        {"cut and paste back", {"thello", "k36", "K39", "K39", "^88", "^86"}, "hello", 2, 2, 0, ""},
        {"cut without a selection", {"pkeep", "thello", "^88", "^86"}, "hellokeep", 9, 9, 0, ""},
        {"C and V without Ctrl", {"pclip", "tab", "k67", "k86"}, "ab", 2, 2, 0, ""},
        {"paste replaces the selection", {"pXY", "tabcd", "k37", "K37", "^86"}, "abXYd", 4, 4, 0, ""},
        {"a long paste stops at 255", {"p" + longPaste, "^86"}, std::string(255, 'y'), 255, 255, 0, ""},
        {"a paste into a line keeps 255",
         {"p" + longPaste, "tab", "k37", "^86"},
         "a" + std::string(254, 'y'),
         255,
         255,
         0,
         ""},
        {"typing into a pasted line", {"p" + longPaste, "^86", "tz"}, std::string(255, 'y'), 255, 255, 0, ""},
    };
    for (const TCase& c : cases) {
        // A new console for each case starts with an empty line and recall list. It has no
        // lineCallback, so Return still echoes and records the line but runs nothing.
        console = std::make_unique<Engine::ConsoleWindow>();
        // The clipboard belongs to the backend and outlives the console, so text from the previous
        // case would otherwise be pasted in this one.
        ASSERT_TRUE(System::setClipboardText(""));
        play(c.steps);
        EXPECT_EQ(line(), c.line) << c.name;
        // The terminator must follow the text even at 255 characters, which takes 256 bytes of
        // storage.
        EXPECT_EQ(console->keyboard.text[console->keyboard.textLength], '\0') << c.name;
        EXPECT_EQ(console->cursor, c.cursor) << c.name;
        EXPECT_EQ(console->anchor, c.anchor) << c.name;
        EXPECT_EQ(console->recallIndex, c.recallIndex) << c.name;
        EXPECT_EQ(join(console->entered), c.entered) << c.name;
    }
}

TEST_F(ConsoleTest, CopyPutsTheSelectionOnTheClipboard)
{
    // Home followed by five Shift+Right steps selects positions 0 to 5, which is "hello" without
    // the blank.
    play({"thello world", "k36", "K39", "K39", "K39", "K39", "K39", "^67"});
    EXPECT_EQ(Platform::clipboardText(), "hello");
    EXPECT_EQ(line(), "hello world");
    EXPECT_TRUE(Platform::takeMessageBoxRecords().empty());
}

TEST_F(ConsoleTest, RefusedCopyShowsTheBoxAndKeepsTheLine)
{
    // Copy and cut both go through the clipboard, and each must report the refusal, hence two
    // boxes. Cut may delete the text only after a successful copy, or the user would lose it.
    fake->refuseClipboard(true);
    play({"thello", "K36", "^67"});
    play({"^88"});
    const std::vector<Platform::TMessageBoxRecord> boxes = Platform::takeMessageBoxRecords();
    ASSERT_EQ(boxes.size(), 2u);
    for (const Platform::TMessageBoxRecord& box : boxes) {
        EXPECT_EQ(box.caption, "error");
        EXPECT_EQ(box.text, "copy failed :S");
    }
    EXPECT_EQ(line(), "hello");
    // The selection made by Shift+Home survives too, with the cursor at 0 and the anchor at 5, so
    // the copy can be tried again at once.
    EXPECT_EQ(console->cursor, 0);
    EXPECT_EQ(console->anchor, 5);
}

TEST_F(ConsoleTest, SetInputLineCutsAt255)
{
    const std::string text(300, 'q');
    console->needsRedraw = false;
    console->setInputLine(text.c_str());
    EXPECT_EQ(line(), text.substr(0, 255));
    EXPECT_EQ(console->cursor, 255);
    EXPECT_EQ(console->anchor, 255);
    EXPECT_TRUE(console->needsRedraw);
    // A shorter text after a full one shows that the length and the cursor go back down and
    // nothing of the old line remains.
    console->setInputLine("ab");
    EXPECT_EQ(line(), "ab");
    EXPECT_EQ(console->cursor, 2);
}

// ---- executing ----------------------------------------------------------------------------------

TEST_F(ConsoleTest, ExecutingEchoesTheLineAndResetsTheInput)
{
    console->print("before");
    console->prompt = "shell/maps";
    play({"tlist", "k13"});
    EXPECT_EQ(executed, std::vector<std::string>{"list"});
    // The echo is the prompt, "> " and the line, added after the rows already there.
    EXPECT_EQ(rowsOf(console->history), (std::vector<std::string>{"before", "shell/maps> list"}));
    EXPECT_FALSE(console->executing);
    EXPECT_TRUE(console->showInputLine);
    EXPECT_EQ(line(), "");
    EXPECT_NE(console->lastPump, 0u);

    // Without echo the history keeps its 2 rows, but the command still runs.
    console->echo = false;
    play({"tquiet", "k13"});
    EXPECT_EQ(console->history.count(), 2u);
    EXPECT_EQ(executed.back(), "quiet");
}

TEST_F(ConsoleTest, TheCommandGetsACopyAndInputDuringItIsRefused)
{
    std::string received;
    bool progressShown = false;
    // Replaces the fixture's callback with one that disturbs the console before it reads its
    // argument. If line pointed into the live input buffer, received would hold "completed" and
    // not "run".
    console->lineCallback = [&](Engine::ConsoleWindow& target, const char* line) {
        // What a key binding (Tab completion) does to the live line while the command runs.
        target.setInputLine("completed");
        // Characters and keys are refused while a line runs, whereas setInputLine and setProgress
        // still work.
        target.onChar('z');
        target.onKeyDown(8);
        target.onMouseWheel(120);
        target.setProgress(0.5f);
        progressShown = target.showProgress;
        received = line;
        return 7;
    };
    console->print("row");
    play({"trun", "k13"});
    EXPECT_EQ(received, "run");
    EXPECT_TRUE(progressShown);
    EXPECT_EQ(console->scroll, 0u);
    EXPECT_FALSE(console->showProgress);
    // The input is emptied after the command returns, so text that the command itself put into the
    // line goes as well.
    EXPECT_EQ(line(), "");
    // The callback's result is passed through; without a callback the result is 0.
    EXPECT_EQ(console->executeLine("x"), 7);
    console->lineCallback = nullptr;
    EXPECT_EQ(console->executeLine("x"), 0);
}

TEST_F(ConsoleTest, AnExceptionFromTheCommandStillEndsTheExecution)
{
    console->lineCallback = [](Engine::ConsoleWindow&, const char*) -> int {
        throw std::runtime_error("no");
    };
    play({"tboom"});
    // Return is sent directly and not through play, so that the expected exception is tied to this
    // one call. It must reach the caller, and executing and showInputLine must still be put back
    // on the way.
    EXPECT_THROW(console->onKeyDown(13), std::runtime_error);
    EXPECT_FALSE(console->executing);
    EXPECT_TRUE(console->showInputLine);
    // Typing shows that input is accepted again and that "boom" was removed, since the line is
    // "ok" and not "boomok".
    play({"tok"});
    EXPECT_EQ(line(), "ok");
}

// A Return that runs out of memory before its line runs leaves the rows printed before the console could
// measure them whole (wrapped, as the next draw wraps them, or not yet), with the input line; the next
// Return wraps them and runs the line. The wrapped rows need more room than the history has.
TEST_F(ConsoleTest, AReturnWithoutMemoryLeavesRowsPrintedBeforeTheConsoleCouldMeasureWhole)
{
    using AllocationFailure::Failing;
    const std::string printed = "a long line of words that runs past the edge";
    const auto measure = [this](std::int32_t width) {
        for (std::int32_t& each : console->textout.font.widths)
            each = width;
        console->clientWidth = 172; // wrap at 150 pixels
    };
    console->lineCallback = [this](Engine::ConsoleWindow&, const char* text) {
        // Only what the Return does before its line runs is swept.
        AllocationFailure::disarm();
        executed.emplace_back(text);
        return 0;
    };
    measure(10);
    console->print(printed.c_str());
    // The expected rows are built from what the console makes of the line when it can measure,
    // with the rows printed before and after it added around them.
    std::vector<std::string> wrapped{"kept"};
    for (const std::string& row : rowsOf(console->history))
        wrapped.push_back(row);
    wrapped.push_back("short");
    ASSERT_GT(wrapped.size(), 4u);
    const std::vector<std::string> unwrapped{"kept", printed, "short"};
    // Puts each pass into the same state, history storage included, so that the nth allocation is
    // the same one each time. Measuring is switched off only around the long line, which therefore
    // goes in whole and waits to be wrapped.
    const auto prepare = [&] {
        console->clear();
        console->history.reset();
        console->print("kept");
        measure(0);
        console->print((printed + "\nshort").c_str());
        measure(10);
        console->setInputLine("x");
    };
    AllocationSweep::sweepBothWays(
        [&](std::uint64_t failing, Failing mode) {
            prepare();
            const bool failed = AllocationSweep::failingAt(
                failing,
                [&] {
                    // The exception is swallowed because the state it leaves behind is what
                    // matters here.
                    try {
                        console->onKeyDown(13);
                    } catch (const std::bad_alloc&) {
                    }
                },
                AllocationFailure::Counting::All, mode);
            if (failed) {
                // Memory ran out before the line ran, so the command must not have been called,
                // and the input line must still be there for a second try.
                EXPECT_TRUE(executed.empty());
                const std::vector<std::string> rows = rowsOf(console->history);
                // Both all-whole and all-wrapped are allowed; a mix, or a missing or doubled row,
                // is not.
                EXPECT_TRUE(rows == unwrapped || rows == wrapped) << testing::PrintToString(rows);
                EXPECT_EQ(line(), "x");
                EXPECT_TRUE(console->showInputLine);
                EXPECT_FALSE(console->executing);
                // With memory back, the same Return must finish the work. From here on, failed and
                // undisturbed passes must give the same result.
                console->onKeyDown(13);
            }
            EXPECT_EQ(executed, std::vector<std::string>{"x"});
            // The vector belongs to the fixture and is shared by all passes, so it is emptied
            // before the next one checks it.
            executed.clear();
            std::vector<std::string> rows = wrapped;
            rows.push_back("console> x");
            EXPECT_EQ(rowsOf(console->history), rows);
            return failed;
        },
        {}, 0);
}

// A history as full as its storage grows with the next row: without the memory for it, a print or a Return
// keeps every row printed before (the print its row too, once memory is back, the Return its line).
TEST_F(ConsoleTest, AHistoryThatCannotGrowKeepsItsRows)
{
    using AllocationFailure::Failing;
    for (std::int32_t& width : console->textout.font.widths)
        width = 10;
    console->clientWidth = 522;
    console->lineCallback = [this](Engine::ConsoleWindow&, const char* text) {
        // Only what the Return does before its line runs is swept.
        AllocationFailure::disarm();
        executed.emplace_back(text);
        return 0;
    };
    std::vector<std::string> printed;
    // The longest row, "row 511", is 70 pixels wide and the limit is 500, so each print adds
    // exactly one row and the count is easy to steer.
    for (unsigned i = 0; i < 512; ++i)
        printed.push_back("row " + std::to_string(i));
    struct TCase
    {
        const char* name;
        std::function<void()> step;
        const char* row;
    };
    // Both steps add a single row, and that row is what forces the storage to grow. The Return
    // takes "help" from the input line set in each pass.
    const TCase cases[] = {
        {"a print", [this] { console->print("help"); }, "help"},
        {"a Return", [this] { console->onKeyDown(13); }, "console> help"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        AllocationSweep::sweepBothWays(
            [&](std::uint64_t failing, Failing mode) {
                console->history.reset();
                for (const std::string& row : printed)
                    console->print(row.c_str());
                // Checks the premise of the test: the storage is exactly full. If the list grew by
                // other steps, the next row might need no new storage and the sweep would miss the
                // growth.
                EXPECT_EQ(console->history.capacity(), console->history.count());
                console->setInputLine("help");
                const bool failed = AllocationSweep::failingAt(
                    failing,
                    [&] {
                        try {
                            c.step();
                        } catch (const std::bad_alloc&) {
                        }
                    },
                    AllocationFailure::Counting::All, mode);
                if (failed) {
                    // A failed growth must leave all 512 rows in place, neither dropping the old
                    // ones nor adding half of the new one.
                    EXPECT_EQ(rowsOf(console->history), printed);
                    // Repeats the step with memory available. The row must then appear once, which
                    // shows that the failed try left no copy behind.
                    c.step();
                }
                std::vector<std::string> rows = printed;
                rows.emplace_back(c.row);
                EXPECT_EQ(rowsOf(console->history), rows);
                return failed;
            },
            {}, 0);
    }
}

TEST_F(ConsoleTest, SetProgressOutsideALineShowsNoBar)
{
    console->needsRedraw = false;
    console->scroll = 3;
    // The value is stored and the view returns to the newest row, but the bar belongs to a running
    // line, so nothing is shown and no redraw is asked for.
    console->setProgress(0.25f);
    EXPECT_FLOAT_EQ(console->progress, 0.25f);
    EXPECT_FALSE(console->showProgress);
    EXPECT_FALSE(console->needsRedraw);
    EXPECT_EQ(console->scroll, 0u);
}

TEST_F(ConsoleTest, PumpingHappensAtMostEveryTenthOfASecond)
{
    // A last pump of 0 lies far enough back for the first update to pump at once. The two calls
    // right after it fall within a tenth of a second and must leave the time alone.
    console->lastPump = 0;
    console->printAndUpdate("one");
    const std::uint64_t first = console->lastPump;
    EXPECT_NE(first, 0u);
    console->printAndUpdate("two");
    console->setProgress(0.5f);
    EXPECT_EQ(console->lastPump, first);
    // Holding back the pump must not hold back the text; both lines are in the history.
    EXPECT_EQ(rowsOf(console->history), (std::vector<std::string>{"one", "two"}));
}

TEST_F(ConsoleTest, TheGlobalConsoleIsBuiltOnFirstUse)
{
    Engine::ConsoleWindow& global = Engine::console();
    // Every call must return the same object, as callers share its state.
    EXPECT_EQ(&global, &Engine::console());
    EXPECT_EQ(std::string(global.prompt.c_str()), "console");
    EXPECT_EQ(global.visibleRows, 10);
    EXPECT_TRUE(global.echo);
    // Frees the shared console, so that no later test starts with this one's state.
    Engine::releaseConsole();
}

// ---- scrolling ----------------------------------------------------------------------------------

TEST_F(ConsoleTest, WheelScrollsByHundredthsOfTheDelta)
{
    struct TCase
    {
        std::uint32_t scroll;
        short delta;
        std::uint32_t expected;
    };
    // The delta is divided by 100 and cut towards zero, so 99 and -99 both move nothing. -240
    // moves by -2, from 5 to 3, and -32768 by -327, from 400 to 73. Below 0 the scroll stops at 0
    // and must not wrap round, as it is unsigned.
    const TCase cases[] = {
        {0, 120, 1}, {5, -240, 3}, {1, -240, 0},    {0, -120, 0},
        {4, 99, 4},  {4, -99, 4},  {0, 32767, 327}, {400, -32768, 73},
    };
    for (int i = 0; i < 50; ++i)
        console->print("row");
    for (const TCase& c : cases) {
        console->scroll = c.scroll;
        console->onMouseWheel(c.delta);
        EXPECT_EQ(console->scroll, c.expected) << c.scroll << " " << c.delta;
    }
    console->scroll = 2;
    // Dragging and executing are tried one at a time, because each alone must make the wheel do
    // nothing.
    console->dragging = true;
    console->onMouseWheel(120);
    console->dragging = false;
    console->executing = true;
    console->onMouseWheel(120);
    console->executing = false;
    EXPECT_EQ(console->scroll, 2u);
}

TEST_F(ConsoleTest, PageUpAndDownMoveByTheVisibleRows)
{
    console->scroll = 5;
    // Key 33 is Page Up and 34 Page Down. A new console shows 10 rows, so the scroll goes from 5
    // to 15, back to 5, and then stops at 0 and not at -5.
    play({"k33"});
    EXPECT_EQ(console->scroll, 15u);
    play({"k34"});
    EXPECT_EQ(console->scroll, 5u);
    play({"k34"});
    EXPECT_EQ(console->scroll, 0u);
    // A client lower than 48 pixels: no rows fit, paging moves by nothing.
    console->visibleRows = -1;
    console->scroll = 5;
    play({"k33", "k34"});
    EXPECT_EQ(console->scroll, 5u);
}

// Places a window on the fake screen, presses at a point, and follows the drag through the cursor
// position, since onMouseMove takes no coordinates.
TEST_F(ConsoleTest, TheThumbIsHitAndDragged)
{
    struct TMove
    {
        int height;
        std::uint32_t scroll;
    };
    struct TCase
    {
        const char* name;
        int clientWidth, clientHeight;
        unsigned rows;
        std::uint32_t scroll;
        // At scroll 0 the thumb spans 0 to 55 of the track, and presses from 15 to 88 hit it: 15
        // above its lower end to 33 above its upper end. At scroll 50 the lower end is at 276, so
        // 290 misses by one. Across, a 500 wide client takes 482 to 495.
        int x, height; // the press, in client pixels from the left and from the bottom
        bool drags;
        // The press height less 24 and less the thumb's lower end: 50 - 24 - 0 = 26, and at scroll
        // 50 it is 300 - 24 - 276 = 0. It can be negative, as with 15 - 24 = -9.
        int dragOffset;
        // Each move is worked out from the current scroll, so the same height can give two
        // results. With offset 26 at height 105, 55 of 552 over 100 rows is 9.96, cut to 9. From 9
        // the lower end is at 49, the 6 left make one more row, and the scroll is 10.
        std::vector<TMove> moves;
    };
    // 500 x 600: L = 552; 100 rows, 10 visible: the thumb spans int(s L) to int((s + 0.1) L).
    const TCase cases[] = {
        {"inside", 500, 600, 100, 0, 490, 50, true, 26, {{105, 9}, {105, 10}, {0, 0}}},
        {"left edge", 500, 600, 100, 0, 481, 50, false, 0, {}},
        {"just inside the left edge", 500, 600, 100, 0, 482, 50, true, 26, {}},
        {"right edge", 500, 600, 100, 0, 496, 50, false, 0, {}},
        {"below the thumb", 500, 600, 100, 0, 490, 14, false, 0, {}},
        {"thumb bottom", 500, 600, 100, 0, 490, 15, true, -9, {}},
        {"thumb top", 500, 600, 100, 0, 490, 88, true, 64, {}},
        {"above the thumb", 500, 600, 100, 0, 490, 89, false, 0, {}},
        {"scrolled", 500, 600, 100, 50, 490, 300, true, 0, {{300, 50}, {200, 32}}},
        {"scrolled, below", 500, 600, 100, 50, 490, 290, false, 0, {}},
        {"empty history", 500, 600, 0, 0, 490, 30, false, 0, {}},
        {"client height 48", 500, 48, 10, 0, 490, 20, false, 0, {}},
        {"client height 20", 500, 20, 10, 0, 490, 10, false, 0, {}},
    };
    // Differs from the window's own corner at 120, 110, so a hit test that mixed up window and
    // client coordinates would miss.
    const Platform::TPoint clientCorner{130, 140}; // the client's top-left corner on the screen
    for (const TCase& c : cases) {
        console = std::make_unique<Engine::ConsoleWindow>();
        console->windowRect = {120, 110, 120 + c.clientWidth + 20, 110 + c.clientHeight + 40};
        console->clientX = clientCorner.x - 120;
        console->clientY = clientCorner.y - 110;
        console->clientWidth = c.clientWidth;
        console->clientHeight = c.clientHeight;
        // Rows go straight into the history, so their number is exact whatever the client width of
        // the case.
        for (unsigned i = 0; i < c.rows; ++i)
            console->history.add("row");
        console->scroll = c.scroll;
        // Turns a height counted from the client's bottom into a screen position, where y grows
        // downwards: height 50 in a 600 high client is y = 140 + 600 - 50 = 690.
        const auto moveTo = [&](int x, int height) {
            fake->setCursor({clientCorner.x + x, clientCorner.y + c.clientHeight - height});
        };
        moveTo(c.x, c.height);
        // 288 is the key number whose press starts the drag here and whose release ends it.
        console->inputMap.pressed[288] = true;
        console->onKeyDown(288);
        EXPECT_EQ(console->dragging, c.drags) << c.name;
        // The offset is compared only after a hit, as it has no meaning while nothing is dragged.
        if (c.drags) {
            EXPECT_EQ(console->dragOffset, c.dragOffset) << c.name;
        }
        for (const TMove& move : c.moves) {
            moveTo(c.x, move.height);
            console->onMouseMove();
            EXPECT_EQ(console->scroll, move.scroll) << c.name << " to " << move.height;
        }
        // The release must leave dragging off in every case, including those where the press
        // missed.
        console->onKeyUp(288);
        EXPECT_FALSE(console->dragging) << c.name;
    }
}

TEST_F(ConsoleTest, ADragWithoutRowsOrTrackChangesNothing)
{
    console->clientWidth = 500;
    // The track is the client height less 48: 552, 0 and -28. The first pass has a track but no
    // rows, the other two have a row but no track, so each has one thing missing that the scroll
    // is computed from.
    for (int height : {600, 48, 20}) {
        console->clear();
        console->clientHeight = height;
        if (height != 600) {
            console->history.add("row");
        }
        console->scroll = 0;
        // Set by hand, because a press does not start a drag in these states, as the thumb's cases
        // show; the move has to cope with them all the same.
        console->dragging = true;
        fake->setCursor({100, 100});
        console->onMouseMove();
        EXPECT_EQ(console->scroll, 0u) << height;
    }
}

} // namespace
