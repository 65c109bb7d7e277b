// Each frame a window swaps after a resize, read back as it is swapped: the console and documents of each
// kind resized by the X server as a window manager resizes them, larger and smaller, one before its first
// frame, and one as soon as it appears while a slow load runs with two more documents loading after it.
// The window draws one frame for the resize, and that frame shows below the bar what the window draws at
// its new size: never the bar over black.
#include "app/drawing_editor.h"
#include "app/resource_classes/cgs/cgs_class.h"
#include "app/resource_classes/cgs/drawing_editor.h"
#include "app/resource_classes/graph_mesh/graph_mesh_class.h"
#include "app/resource_classes/map/map_class.h"
#include "platform/counting_backend.h"
#include "platform/display_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using AppTesting::InProcessEditor;

// A frame as the window's drawable holds it: RGBA, the bottom row first.
struct TFrame
{
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;
};

// The part of a frame below the bar, where the window draws its view: its client area, in the bottom rows.
TFrame view(const TFrame& frame, int width, int height)
{
    TFrame part{width, height, {}};
    if (width > frame.width || height > frame.height)
        return part;
    for (int row = 0; row < height; ++row) {
        const auto start = frame.rgba.begin() + std::ptrdiff_t(row) * frame.width * 4;
        part.rgba.insert(part.rgba.end(), start, start + std::ptrdiff_t(width) * 4);
    }
    return part;
}

// How much of the first picture differs from the second, in parts of the whole; 1 for pictures of
// different sizes.
double differing(const TFrame& shown, const TFrame& drawn)
{
    if (shown.width != drawn.width || shown.height != drawn.height || shown.rgba.size() != drawn.rgba.size())
        return 1;
    std::size_t different = 0;
    for (std::size_t i = 0; i < shown.rgba.size(); i += 4)
        different += shown.rgba[i] != drawn.rgba[i] || shown.rgba[i + 1] != drawn.rgba[i + 1] ||
                     shown.rgba[i + 2] != drawn.rgba[i + 2];
    return double(different) / double(shown.rgba.size() / 4);
}

// A model of 36 quads apart, each with a material and a 64 x 64 texture of its own: its load reads each
// texture in turn, printing what it does with an update of the console, for about half a second in an
// optimised build.
void writeSlowModel(const fs::path& folder)
{
    constexpr int quads = 36, side = 64;
    std::FILE* obj = std::fopen((folder / "slow.obj").c_str(), "w");
    std::FILE* mtl = std::fopen((folder / "slow.mtl").c_str(), "w");
    ASSERT_TRUE(obj && mtl);
    std::fprintf(obj, "mtllib slow.mtl\n");
    for (int q = 0; q < quads; ++q) {
        const std::string texture = "slow" + std::to_string(q) + ".tga";
        std::fprintf(mtl, "newmtl m%d\nKd 1 1 1\nmap_Kd %s\n", q, texture.c_str());
        const float x = float(q % 6) * 1.5f, y = float(q / 6) * 1.5f;
        std::fprintf(obj, "g quad%d\nusemtl m%d\n", q, q);
        std::fprintf(obj, "v %g %g 0\nv %g %g 0\nv %g %g 0\nv %g %g 0\n", x, y, x + 1, y, x + 1, y + 1, x,
                     y + 1);
        std::fprintf(obj, "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\n");
        const int v = q * 4;
        std::fprintf(obj, "f %d/%d %d/%d %d/%d %d/%d\n", v + 1, v + 1, v + 2, v + 2, v + 3, v + 3, v + 4,
                     v + 4);
        // An uncompressed true-colour TGA: the header, then blue, green and red per pixel.
        std::vector<unsigned char> image(18 + side * side * 3);
        image[2] = 2;
        image[12] = side & 0xFF, image[13] = side >> 8;
        image[14] = side & 0xFF, image[15] = side >> 8;
        image[16] = 24;
        for (int p = 0; p < side * side; ++p) {
            image[18 + p * 3] = static_cast<unsigned char>(q * 7);
            image[18 + p * 3 + 1] = static_cast<unsigned char>((p % side) * 2);
            image[18 + p * 3 + 2] = static_cast<unsigned char>(255 - q * 7);
        }
        std::FILE* file = std::fopen((folder / texture).c_str(), "wb");
        ASSERT_TRUE(file);
        std::fwrite(image.data(), 1, image.size(), file);
        std::fclose(file);
    }
    std::fclose(obj);
    std::fclose(mtl);
}

class ResizeTest : public testing::Test
{
protected:
    void SetUp() override
    {
        auto counting = std::make_unique<PlatformTesting::CountingBackend>(Platform::makeSdlBackend());
        backend = counting.get();
        editor.prepare("resize", std::move(counting));
        cgs = AppTesting::vehicleClass(editor);
        editor.start({cgs.get(), &App::mapClass(), &App::graphMeshClass()});
        if (HasFatalFailure())
            return;
        App::mapSettings() = App::TMapSettings();
        backend->beforeSwap = [this](Platform::WindowHandle window) {
            if (recording)
                shown[window].push_back(readBack(window));
        };
    }
    void TearDown() override
    {
        backend->beforeSwap = nullptr;
        editor.close();
        cgs.reset();
    }

    // What the current context's back buffer holds over the window's whole drawable.
    TFrame readBack(Platform::WindowHandle window)
    {
        TFrame frame;
        const std::optional<Platform::TWindowInfo> info = backend->windowInfo(window);
        if (!info)
            return frame;
        frame.width = info->client.right - info->client.left;
        frame.height = info->client.bottom - info->client.top;
        frame.rgba = DisplaySupport::readBack(frame.width, frame.height);
        return frame;
    }

    // Runs the loop until every event the X server made so far is handled, with what it left queued.
    static void settle()
    {
        ScreenSupport::sync();
        InProcessEditor::runLoop();
        InProcessEditor::runLoop();
    }

    static Engine::Window* document(const char* name)
    {
        auto* window = dynamic_cast<Engine::Window*>(InProcessEditor::loaded(name));
        EXPECT_TRUE(window && window->created) << name;
        return window && window->created ? window : nullptr;
    }

    static bool resize(const char* name, int width, int height)
    {
        return DisplaySupport::xdotool("search --name '^" + std::string(name) + "$' windowsize %@ " +
                                       std::to_string(width) + " " + std::to_string(height));
    }

    // The window has the new size, swapped one frame since the recording began, and each frame it swapped
    // shows below its bar what it draws now, at that size.
    void expectOneRightFrame(Engine::Window& window, int width, int height)
    {
        recording = false;
        EXPECT_EQ(backend->frames(window.handle), 1) << "frames for the resize";
        const std::optional<Platform::TWindowInfo> info = backend->windowInfo(window.handle);
        ASSERT_TRUE(info);
        EXPECT_EQ(info->client.right - info->client.left, width);
        EXPECT_EQ(info->client.bottom - info->client.top, height);
        const TFrame drawn{window.clientWidth, window.clientHeight, InProcessEditor::picture(window)};
        const std::vector<TFrame>& frames = shown[window.handle];
        for (std::size_t i = 0; i < frames.size(); ++i)
            EXPECT_LT(differing(view(frames[i], drawn.width, drawn.height), drawn), 0.01)
                << "frame " << i + 1 << " of " << frames.size() << " (" << frames[i].width << " x "
                << frames[i].height << ") does not show the window's picture at " << drawn.width << " x "
                << drawn.height;
    }

    InProcessEditor editor;
    std::unique_ptr<App::CGSClass> cgs;
    PlatformTesting::CountingBackend* backend = nullptr;
    // The frames each window swapped while recording.
    bool recording = false;
    std::map<Platform::WindowHandle, std::vector<TFrame>> shown;
};

TEST_F(ResizeTest, AResizedWindowSwapsOneFrameThatShowsItsPictureAtTheNewSize)
{
    // The pointer rests in a corner no window reaches: a window that opens, moves or grows under it is
    // told of a move, and a move over a view draws it.
    ASSERT_TRUE(DisplaySupport::moveTo({1279, 1023}));
    for (const char* sample : {"trailer.cgs", "circuit.map", "road.gra"})
        App::loadResource((editor.folder / "samples" / sample).c_str());
    settle();
    enum class Stage
    {
        Drawn,            // after its first frame
        BeforeFirstFrame, // in the pump of its load
        WhileLoading      // as soon as it shows at the end of its slow load, with two more loads after it
    };
    struct TRow
    {
        const char* name;
        const char* window;
        int width, height;
        Stage stage;
    };
    const TRow rows[] = {
        {"the console, larger", "VestrelEdit", 560, 660, Stage::Drawn},
        {"a CGS document, larger", "trailer", 520, 480, Stage::Drawn},
        {"a CGS document, smaller", "trailer", 330, 300, Stage::Drawn},
        {"a map, larger", "circuit", 540, 500, Stage::Drawn},
        {"a graph mesh, smaller", "road", 360, 320, Stage::Drawn},
        {"a CGS document before its first frame", "buggy", 460, 380, Stage::BeforeFirstFrame},
        {"a textured model as soon as its slow load shows it, two more loading after it", "slow", 560, 420,
         Stage::WhileLoading},
    };
    writeSlowModel(editor.folder);
    for (const TRow& row : rows) {
        SCOPED_TRACE(row.name);
        settle();
        backend->resetFrames();
        shown.clear();
        recording = true;
        Engine::Window* window = nullptr;
        switch (row.stage) {
        case Stage::Drawn:
            window = std::string(row.window) == "VestrelEdit" ? &Engine::console() : document(row.window);
            ASSERT_TRUE(window);
            ASSERT_TRUE(resize(row.window, row.width, row.height));
            break;
        case Stage::BeforeFirstFrame:
            App::loadResource((editor.folder / "samples" / "buggy.cgs").c_str());
            window = document(row.window);
            ASSERT_TRUE(window && window->firstFramePending);
            ASSERT_TRUE(resize(row.window, row.width, row.height));
            ScreenSupport::sync();
            Engine::application().interruptCheckEvents();
            break;
        case Stage::WhileLoading: {
            // The window shows at the end of its load, which prints a line for each texture it reads.
            App::loadResource((editor.folder / "slow.obj").c_str());
            window = document(row.window);
            ASSERT_TRUE(window && window->firstFramePending);
            ASSERT_TRUE(resize(row.window, row.width, row.height));
            const fs::path samples = editor.folder / "samples";
            fs::copy_file(samples / "buggy.cgs", samples / "second.cgs");
            fs::copy_file(samples / "road.gra", samples / "another.gra");
            App::loadResource((samples / "second.cgs").c_str());
            App::loadResource((samples / "another.gra").c_str());
            // The focus the new windows took moves before the first frames, which the loop draws first.
            ScreenSupport::sync();
            Engine::application().interruptCheckEvents();
            break;
        }
        }
        settle();
        expectOneRightFrame(*window, row.width, row.height);
    }
}

} // namespace
