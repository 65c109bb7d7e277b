// The display engine on Mesa (run under Xvfb): raster text from display lists against the same
// bitmaps drawn inline, the sphere's list against its quads in immediate mode, mipmaps from
// glGenerateMipmap against GLU, cube maps with an odd face against equal faces (with peak memory),
// and extension look-ups against a std::set. Every GL side ends with glFinish.
#include "compare.h"
#include "heap_meter.h"

#include "engine/gl/extensions.h"
#include "engine/gl/raster_font.h"
#include "engine/gl/shapes.h"
#include "engine/gl/texture.h"
#include "platform/platform.h"
#include "platform/sdl_backend.h"

#include <cstdlib>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

// Measures pieces of the display engine by giving compareRunsSideBySide two callables that do the
// same work in different ways. Each benchmark first calls ensureContext(), which on its first call
// opens a window and leaves its GL context current for the rest of the process. GL state is
// therefore shared: a matrix, function pointer or list changed by one benchmark has to be put back
// or released before the next one runs. Inputs come from formulas or fixed seeds, so they repeat
// from run to run.
std::intptr_t quietProcedure(Platform::WindowHandle window, std::uint32_t message, std::uintptr_t wParam,
                             std::intptr_t lParam)
{
    return Platform::defaultProcedure(window, message, wParam, lParam);
}

// One window and context for every benchmark, with the registry loaded and a pixel projection.
void ensureContext()
{
    // The initialiser of a function-local static runs once, so later calls fall straight through.
    // The order inside matters: the pixel format is set before the context is created, and the
    // context is current before the extensions are loaded and the first gl call is made.
    static const bool ready = [] {
        setenv("VESTREL_NONINTERACTIVE", "1", 1);
        Platform::registerClass("engine bench", quietProcedure);
        const Platform::WindowHandle window =
            Platform::createWindow("engine bench", "bench", {0, 0, 800, 700}, Platform::Frame::Resizable);
        Platform::showWindow(window);
        Platform::setPixelFormat(window, Platform::TDisplayDescriptor{});
        Platform::makeCurrent(window, Platform::createContext(window));
        Engine::Extension::initialize(window);
        Engine::Extension::load(0x64D5 | 0x491);
        glViewport(0, 0, 800, 700);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        // One unit is one pixel with the origin at the bottom left, so text at y = 680 starts 20
        // pixels below the top edge.
        glOrtho(0, 800, 0, 700, -1, 1);
        // Modelview stays the selected matrix, which the push and translate around the sphere rely
        // on.
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        return true;
    }();
    (void)ready;
}

// ---- raster text --------------------------------------------------------------------------------

// A 40 x 80 page of printable text: 40 lines of 80 characters.
std::string page()
{
    std::string text;
    for (int line = 0; line < 40; ++line) {
        for (int column = 0; column < 80; ++column)
            text += char(33 + (line * 7 + column * 13) % 90);
        if (line < 39)
            text += '\n';
    }
    return text;
}

void TextoutPageAgainstInlineBitmaps(benchmark::State& state)
{
    ensureContext();
    Engine::Textout<Engine::GLRasterFont> output;
    output.font.create(nullptr, 12);
    const std::string text = page();
    // A glyph-sized bitmap per character, drawn with the same glBitmap calls the lists hold.
    const int height = output.font.height;
    // Four bytes per row hold bitmaps up to 32 pixels wide.
    std::vector<unsigned char> bits(std::size_t(height) * 4);
    for (std::size_t i = 0; i < bits.size(); ++i)
        bits[i] = static_cast<unsigned char>(0x5A ^ i);
    // Rows are read without padding, so a glyph 7 pixels wide takes one byte per row.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    const auto print = [&] {
        output.x = 10;
        output.y = 680;
        output.lineCount = 0;
        output.print(text.c_str());
        glFinish();
    };
    // The driver prepares the lists on their first call; that is not what a frame costs.
    print();
    compareRunsSideBySide(state, print, [&] {
        // glRasterPos stores the current colour along with the position, so the colour has to be
        // set first.
        glColor4f(1, 1, 1, 1);
        int line = 0;
        glRasterPos2f(10, 680);
        for (char c : text) {
            if (c == '\n') {
                ++line;
                glRasterPos2f(10, 680 - float(line * height));
                continue;
            }
            // The cast keeps the index from going negative where char is signed. The width is also
            // passed as the bitmap's x advance, which places the next character without another
            // glRasterPos call.
            const int width = output.font.widths[static_cast<unsigned char>(c)];
            glBitmap(width, height, 0, 0, float(width), 0, bits.data());
        }
        glFinish();
    });
    output.font.deleteLists();
}
BENCHMARK(TextoutPageAgainstInlineBitmaps)->Unit(benchmark::kMicrosecond);

// ---- shapes -------------------------------------------------------------------------------------

void SphereListAgainstImmediateMode(benchmark::State& state)
{
    ensureContext();
    const unsigned list = Engine::GL::buildSphereList(100);
    const Engine::GL::Shape sphere = Engine::GL::sphereShape(100);
    // Both sides draw under the same translation to the middle of the 800 x 700 view; the pop
    // keeps it from reaching later benchmarks.
    glPushMatrix();
    glTranslatef(400, 350, 0);
    compareRunsSideBySide(
        state,
        [&] {
            glCallList(list);
            glFinish();
        },
        [&] {
            Engine::GL::drawShape(sphere);
            glFinish();
        });
    glPopMatrix();
    glDeleteLists(list, 1);
}
BENCHMARK(SphereListAgainstImmediateMode)->Unit(benchmark::kMicrosecond);

// ---- textures -----------------------------------------------------------------------------------

void MipmapsFromTheDriverAgainstGlu(benchmark::State& state)
{
    ensureContext();
    std::vector<unsigned char> pixels(1024 * 1024 * 4);
    std::mt19937 random(3);
    for (unsigned char& byte : pixels)
        byte = static_cast<unsigned char>(random());
    // texture.load() takes its mipmap path from this global pointer: set, it uses the driver;
    // null, it uses GLU. Each side assigns it before loading because the other side has changed
    // it, and it is restored at the end for the benchmarks that load textures afterwards.
    const PFNGLGENERATEMIPMAPPROC generateMipmap = Engine::glGenerateMipmap;
    Engine::GL::Texture texture;
    compareRunsSideBySide(
        state,
        [&] {
            Engine::glGenerateMipmap = generateMipmap;
            texture.load(pixels.data(), 1024, 1024, 4, 1, 3);
            glFinish();
            texture.release();
        },
        [&] {
            Engine::glGenerateMipmap = nullptr;
            texture.load(pixels.data(), 1024, 1024, 4, 1, 3);
            glFinish();
            texture.release();
        });
    Engine::glGenerateMipmap = generateMipmap;
}
BENCHMARK(MipmapsFromTheDriverAgainstGlu)->Unit(benchmark::kMillisecond);

GenericImage filledImage(unsigned side, unsigned char channels)
{
    GenericImage image(side, side, channels);
    // As 31 is odd, the bytes go through all 256 values before repeating; byte 9 is 279 - 256 =
    // 23.
    for (std::size_t i = 0; i < image.byteCount(); ++i)
        image.data()[i] = static_cast<unsigned char>(i * 31);
    return image;
}

void CubeWithAnOddFaceAgainstEqualFaces(benchmark::State& state)
{
    ensureContext();
    const unsigned side = unsigned(state.range(0));
    // The odd face differs in both size and channel count: for a side of 256 it is 128 x 128 x 3 =
    // 49,152 bytes against 262,144 for each of the others.
    GenericImage odd = filledImage(side / 2, 3);
    GenericImage equal[6];
    for (GenericImage& face : equal)
        face = filledImage(side, 4);
    const GenericImage* const mixed[6] = {&odd, &equal[1], &equal[2], &equal[3], &equal[4], &equal[5]};
    const GenericImage* const same[6] = {&equal[0], &equal[1], &equal[2], &equal[3], &equal[4], &equal[5]};
    Engine::GL::Texture texture;
    double oddPeak = 0, equalPeak = 0;
    compareRunsSideBySide(
        state,
        [&] {
            // The meter is created before the load and read before the release, so it covers the
            // load alone. Each run overwrites the figure, and the counters show the last one.
            const HeapMeter meter;
            texture.loadCube(mixed, 0);
            glFinish();
            oddPeak = meter.megabytes();
            texture.release();
        },
        [&] {
            const HeapMeter meter;
            texture.loadCube(same, 0);
            glFinish();
            equalPeak = meter.megabytes();
            texture.release();
        });
    state.counters["odd_peak_MB"] = oddPeak;
    state.counters["equal_peak_MB"] = equalPeak;
}
BENCHMARK(CubeWithAnOddFaceAgainstEqualFaces)->Arg(256)->Arg(1024)->Unit(benchmark::kMillisecond);

// ---- extension look-ups -------------------------------------------------------------------------

void FindSortedAgainstStdSet(benchmark::State& state)
{
    ensureContext();
    const Engine::ExtensionList& list = Engine::Extension::gl_extensions;
    std::set<std::string> reference;
    std::vector<std::string> queries;
    for (const auto& name : list) {
        reference.insert(name.c_str());
        queries.push_back(name.c_str());
        // Every name is queued once as it is and once with a suffix, so about half of the look-ups
        // miss.
        queries.push_back(std::string(name.c_str()) + "_missing");
    }
    std::mt19937 random(9);
    std::vector<const std::string*> order;
    // Both sides follow this one order. The pointers stay valid because queries no longer grows,
    // and the modulo needs at least one extension name in the list.
    for (int i = 0; i < 10000; ++i)
        order.push_back(&queries[random() % queries.size()]);
    std::size_t found = 0;
    compareRunsSideBySide(
        state,
        [&] {
            for (const std::string* name : order)
                found += Engine::findSorted(list, name->c_str());
        },
        [&] {
            for (const std::string* name : order)
                found += reference.count(*name);
        },
        10000);
    benchmark::DoNotOptimize(found);
    state.counters["names"] = double(list.count());
}
BENCHMARK(FindSortedAgainstStdSet)->Unit(benchmark::kMicrosecond);

} // namespace
