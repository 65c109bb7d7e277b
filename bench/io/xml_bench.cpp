// Reading and saving a generated 50 MB map-like XML document: our reader and writer against pugixml,
// both in one run, with the ratio of their times, the allocations per element of each and the peak
// of the memory each holds while it reads (the heap blocks as malloc sizes them; the document text
// itself is not counted for either side).
#include "io/xml.h"

#include "compare.h"
#include "heap_meter.h"

#include <benchmark/benchmark.h>
#include <pugixml.hpp>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

namespace {

// ---- the document -----------------------------------------------------------------------------------

// Elements with attributes, nested lists, texts, comments and entities, in the indented layout and with
// the CR LF line ends of saved maps.
const std::string& document()
{
    static const std::string text = [] {
        // One block, as a file is read into one: a text grown step by step would leave the heap
        // shaped by its discarded blocks before either side runs.
        std::string out;
        out.reserve((50u << 20) + 4096);
        out = "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\r\n<map version=\"3\">\r\n"
              "\t<!-- generated tiles -->\r\n";
        char line[512];
        for (unsigned i = 0; out.size() < (50u << 20); ++i) {
            std::snprintf(
                line, sizeof line,
                "\t<import file=\"tiles/road_%u.cgs\" position=\"%u.5, %u.25,-%u\" flags=\"%u\">\r\n"
                "\t\t<node x=\"%u\" y=\"%u\" name=\"n &amp; %u\" />\r\n"
                "\t\t<note>Tile %u &lt;bent&gt;<!-- checked --></note>\r\n\t</import>\r\n",
                i, i, i * 3, i % 97, i & 7, i, i * 7, i, i);
            out += line;
        }
        out += "</map>\r\n";
        return out;
    }();
    return text;
}

unsigned elementCount(const XML::Node& node)
{
    unsigned count = 1;
    for (const XML::Node& child : node.children)
        count += elementCount(child);
    return count;
}

unsigned documentElements()
{
    static const unsigned count = [] {
        XML::Container container;
        container.loadFromMemory(document().c_str());
        return elementCount(container.root);
    }();
    return count;
}

void reportHeap(benchmark::State& state, const THeapUse& ours, const THeapUse& reference)
{
    const double elements = documentElements();
    state.counters["elements"] = elements;
    state.counters["ours_allocs/element"] = static_cast<double>(ours.allocations) / elements;
    state.counters["pugixml_allocs/element"] = static_cast<double>(reference.allocations) / elements;
    state.counters["ours_peak_MB"] = static_cast<double>(ours.peakBytes) / 1e6;
    state.counters["pugixml_peak_MB"] = static_cast<double>(reference.peakBytes) / 1e6;
    state.counters["peak_ratio"] =
        static_cast<double>(ours.peakBytes) / static_cast<double>(reference.peakBytes);
}

void parseOurs()
{
    XML::Container container;
    container.loadFromMemory(document().c_str());
    benchmark::DoNotOptimize(container.root.children.size());
}

void parseReference()
{
    pugi::xml_document reference;
    benchmark::DoNotOptimize(reference.load_buffer(document().data(), document().size()));
}

// The time of one parse in a child process forked for it, so that each side starts from the same fresh
// heap and pays for growing it, whichever runs first.
std::chrono::steady_clock::duration timeInFreshProcess(void (*parse)())
{
    int channel[2];
    if (pipe(channel) != 0)
        return {};
    const pid_t child = fork();
    if (child == 0) {
        close(channel[0]);
        const auto start = std::chrono::steady_clock::now();
        parse();
        const std::int64_t nanoseconds =
            std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start)
                .count();
        const bool written = write(channel[1], &nanoseconds, sizeof nanoseconds) == sizeof nanoseconds;
        _exit(written ? 0 : 1);
    }
    close(channel[1]);
    std::int64_t nanoseconds = 0;
    if (child < 0 || read(channel[0], &nanoseconds, sizeof nanoseconds) != sizeof nanoseconds)
        nanoseconds = 0;
    close(channel[0]);
    if (child > 0)
        waitpid(child, nullptr, 0);
    return std::chrono::nanoseconds(nanoseconds);
}

// The first parse of a process, before its heap has grown: each side in a process of its own.
void XmlParseFresh(benchmark::State& state)
{
    document();
    std::chrono::steady_clock::duration oursTime{};
    std::chrono::steady_clock::duration referenceTime{};
    for (auto _ : state) {
        oursTime += timeInFreshProcess(parseOurs);
        referenceTime += timeInFreshProcess(parseReference);
    }
    reportSideBySide(state, oursTime, referenceTime, 1);
}

// A warm heap: one parse of each side first, so that neither pays for growing the heap inside the timed
// runs (the first parse of the process would otherwise fall to whichever side runs first).
void XmlParse(benchmark::State& state)
{
    const std::string& text = document();
    parseOurs();
    parseReference();
    compareRunsSideBySide(state, parseOurs, parseReference);
    // Throughput of each side from its total time.
    const double megabytes = static_cast<double>(text.size()) * static_cast<double>(state.iterations()) / 1e6;
    state.counters["ours_MB/s"] = megabytes / (state.counters["ours_ns"].value / 1e9);
    state.counters["pugixml_MB/s"] = megabytes / (state.counters["std_ns"].value / 1e9);
    reportHeap(state, measureHeap(parseOurs), measureHeap(parseReference));
}

// Writes to a FILE* as pugixml's save asks.
class FileWriter : public pugi::xml_writer
{
public:
    explicit FileWriter(std::FILE* file) : file(file) {}
    void write(const void* data, size_t size) override { std::fwrite(data, 1, size, file); }

private:
    std::FILE* file;
};

// Both sides save the tree read from the document the way a save must: a new file beside the target,
// flushed to the disk and renamed over it.
void XmlSave(benchmark::State& state)
{
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("vestrel-xml-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    const std::string ours = (folder / "ours.xml").string();
    const std::string reference = (folder / "pugixml.xml").string();
    const std::string referenceTemporary = (folder / ".pugixml.xml.new").string();
    XML::Container container;
    container.loadFromMemory(document().c_str());
    pugi::xml_document tree;
    tree.load_buffer(document().data(), document().size());
    compareRunsAlternating(
        state, [&] { container.saveToFile(ours.c_str()); },
        [&] {
            std::FILE* file = std::fopen(referenceTemporary.c_str(), "wb");
            FileWriter writer(file);
            tree.save(writer, "\t", pugi::format_default, pugi::encoding_utf8);
            std::fflush(file);
            fsync(fileno(file));
            std::fclose(file);
            std::rename(referenceTemporary.c_str(), reference.c_str());
        });
    state.counters["ours_MB"] = static_cast<double>(std::filesystem::file_size(ours)) / 1e6;
    state.counters["pugixml_MB"] = static_cast<double>(std::filesystem::file_size(reference)) / 1e6;
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}

[[maybe_unused]] const bool countingInstalled = [] {
    pugi::set_memory_management_functions(countedAllocate, countedFree);
    return true;
}();

} // namespace

BENCHMARK(XmlParseFresh)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(XmlParse)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(XmlSave)->Unit(benchmark::kMillisecond)->Iterations(4);
