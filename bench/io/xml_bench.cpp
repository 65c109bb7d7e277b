// Parsing a generated 50 MB map-like XML document: our reader against pugixml, both in one run, with
// the throughput of each and their ratio.
#include "io/xml.h"

#include "compare.h"

#include <benchmark/benchmark.h>
#include <pugixml.hpp>

#include <cstdio>
#include <string>

namespace {

// Elements with attributes, nested lists, texts and entities, in the indented layout of saved maps.
const std::string& document()
{
    static const std::string text = [] {
        std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\r\n<map version=\"3\">\r\n";
        char line[256];
        for (unsigned i = 0; out.size() < (50u << 20); ++i) {
            std::snprintf(
                line, sizeof line,
                "\t<import file=\"tiles/road_%u.cgs\" position=\"%u.5, %u.25,-%u\" flags=\"%u\">\r\n"
                "\t\t<node x=\"%u\" y=\"%u\" name=\"n &amp; %u\" />\r\n"
                "\t\t<note>Tile %u &lt;bent&gt;</note>\r\n\t</import>\r\n",
                i, i, i * 3, i % 97, i & 7, i, i * 7, i, i);
            out += line;
        }
        out += "</map>\r\n";
        return out;
    }();
    return text;
}

void XmlParse(benchmark::State& state)
{
    const std::string& text = document();
    compareRunsSideBySide(
        state,
        [&] {
            XML::Container container;
            container.loadFromMemory(text.c_str());
            benchmark::DoNotOptimize(container.root.children.size());
        },
        [&] {
            pugi::xml_document reference;
            benchmark::DoNotOptimize(reference.load_buffer(text.data(), text.size()));
        });
    // Throughput of each side from its total time.
    const double megabytes = static_cast<double>(text.size()) * static_cast<double>(state.iterations()) / 1e6;
    state.counters["ours_MB/s"] = megabytes / (state.counters["ours_ns"].value / 1e9);
    state.counters["pugixml_MB/s"] = megabytes / (state.counters["std_ns"].value / 1e9);
}

} // namespace

BENCHMARK(XmlParse)->Unit(benchmark::kMillisecond)->Iterations(3);
