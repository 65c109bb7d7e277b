// The console's costs under an X server: printing wrapped lines against appending them to a vector
// of strings (with the peak memory of a long history), a full console frame, as after a progress
// step and right after a print, against a frame that only clears and swaps (with the row cache's
// memory against the window's colour buffer), and staying responsive (printAndUpdate) against
// printing alone.
#include "bare_window.h"
#include "compare.h"
#include "resident_peak.h"

#include "engine/interface/application.h"
#include "engine/interface/console.h"

#include <SDL.h>

#include <GL/gl.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

const int nonInteractive = setenv("VESTREL_NONINTERACTIVE", "1", 1);

// Lines of 200 characters: words of 3 to 11 letters between blanks.
std::string linesOfText(int count, int length)
{
    std::string text;
    unsigned seed = 27;
    for (int line = 0; line < count; ++line) {
        int used = 0;
        while (used < length) {
            seed = seed * 1103515245u + 12345u;
            const int word = std::min(3 + int(seed >> 16) % 9, length - used);
            text.append(std::size_t(word), char('a' + (seed >> 8) % 26));
            used += word;
            if (used < length) {
                text += ' ';
                ++used;
            }
        }
        text += '\n';
    }
    return text;
}

void fakeFontWidths(Engine::ConsoleWindow& console)
{
    for (std::int32_t& width : console.textout.font.widths)
        width = 7;
}

void PrintAgainstAVectorOfStrings(benchmark::State& state)
{
    Engine::ConsoleWindow console;
    console.clientWidth = 522; // wrapped at 500 pixels
    fakeFontWidths(console);
    const std::string text = linesOfText(10000, 200);
    std::vector<std::string> reference;
    compareRunsSideBySide(
        state,
        [&] {
            console.clear();
            console.print(text.c_str());
        },
        [&] {
            reference.clear();
            std::size_t start = 0;
            for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
                reference.emplace_back(text, start, end - start);
        },
        10000);
    state.counters["rows"] = double(console.history.count());
}
BENCHMARK(PrintAgainstAVectorOfStrings)->Iterations(20)->Unit(benchmark::kMillisecond);

void PeakMemoryOfAHundredThousandRows(benchmark::State& state)
{
    const std::string text = linesOfText(100000, 60);
    double history = 0;
    double vector = 0;
    for (auto _ : state) {
        history = residentPeakMegabytes([&] {
            Engine::ConsoleWindow console;
            console.print(text.c_str());
            benchmark::DoNotOptimize(console.history.count());
        });
        vector = residentPeakMegabytes([&] {
            std::vector<std::string> rows;
            std::size_t start = 0;
            for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
                rows.emplace_back(text, start, end - start);
            benchmark::DoNotOptimize(rows.size());
        });
    }
    state.counters["history_MB"] = history;
    state.counters["vector_MB"] = vector;
    state.counters["ratio"] = vector > 0 ? history / vector : 0;
}
BENCHMARK(PeakMemoryOfAHundredThousandRows)->Iterations(1)->Unit(benchmark::kMillisecond);

// A console whose frames end with glFinish, so that a frame's time is its drawing.
class FinishingConsole : public Engine::ConsoleWindow
{
public:
    void render() override
    {
        Engine::ConsoleWindow::render();
        glFinish();
    }
};

// 500 x 630 client pixels: 36 history rows.
FinishingConsole& benchConsole()
{
    static FinishingConsole* console = [] {
        auto* created = new FinishingConsole;
        created->create(40, 40, 500, 630, "vestrel console benchmark", Engine::defaultDisplayDescriptor);
        const int height = 630 + (630 - created->clientHeight);
        if (height != 630) {
            created->destroy();
            created->create(40, 40, 500, height, "vestrel console benchmark",
                            Engine::defaultDisplayDescriptor);
        }
        created->firstFramePending = false;
        created->renderNow();
        return created;
    }();
    return *console;
}

// The row cache's GL memory (colour-only targets of four bytes a texel) in megabytes and against
// the window's own colour buffer of four bytes a pixel.
void reportRowCache(benchmark::State& state, const Engine::ConsoleWindow& console)
{
    double texels = 0;
    for (const Engine::GL::FBO* target : {&console.rowSlots(), &console.shownRows()})
        if (target->handle != 0)
            texels += double(target->resolution.width) * double(target->resolution.height);
    state.counters["cache_MB"] = texels * 4 / 1e6;
    state.counters["cache_to_window_colour"] =
        texels / (double(console.clientWidth) * double(console.clientHeight));
}

void FullFrameAgainstClearAndSwap(benchmark::State& state)
{
    FinishingConsole& console = benchConsole();
    console.clear();
    const std::string text = linesOfText(100, 60);
    console.print(text.c_str());
    console.setInputLine("select a part of this line");
    console.cursor = 4;
    console.anchor = 12;
    console.showProgress = true;
    console.progress = 0.4f;
    console.focused = true;
    console.renderNow();
    state.counters["visibleRows"] = console.visibleRows;
    BareWindow bare(500, 630);
    compareRunsSideBySide(
        state, [&] { console.renderNow(); }, [&] { bare.frame(true); });
    reportRowCache(state, console);
    console.showProgress = false;
}
BENCHMARK(FullFrameAgainstClearAndSwap)->Iterations(200)->Unit(benchmark::kMicrosecond);

// A full draw right after a print of one line: the new row is drawn with its characters' lists, the
// others come from the rows drawn before.
void DrawAfterAPrintAgainstClearAndSwap(benchmark::State& state)
{
    FinishingConsole& console = benchConsole();
    console.clear();
    const std::string text = linesOfText(100, 60);
    console.print(text.c_str());
    console.setInputLine("typed");
    console.renderNow();
    std::vector<std::string> lines;
    for (int i = 0; i < 64; ++i)
        lines.push_back(linesOfText(1 + i % 7, 40 + i % 20));
    std::size_t next = 0;
    BareWindow bare(500, 630);
    compareRunsSideBySide(
        state,
        [&] {
            console.print(lines[next++ % lines.size()].c_str());
            console.renderNow();
        },
        [&] { bare.frame(true); });
}
BENCHMARK(DrawAfterAPrintAgainstClearAndSwap)->Iterations(200)->Unit(benchmark::kMicrosecond);

void PrintAndUpdateAgainstPrint(benchmark::State& state)
{
    FinishingConsole& console = benchConsole();
    const int lines = 10000;
    std::vector<std::string> texts;
    for (int i = 0; i < lines; ++i)
        texts.push_back("step " + std::to_string(i) + " done");
    compareRunsSideBySide(
        state,
        [&] {
            console.clear();
            for (const std::string& text : texts)
                console.printAndUpdate(text.c_str());
        },
        [&] {
            console.clear();
            for (const std::string& text : texts)
                console.print(text.c_str());
        },
        lines);
}
BENCHMARK(PrintAndUpdateAgainstPrint)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
