// Geometry documents under an X server (Xvfb) with Mesa: showing and hiding with their lines, lights
// and menus, OBJ models centred once, the exploded view, picking rays, and pictures read back from the
// window for the view switches, the focus highlight (in its own document's window only), a material
// colour, a texture OpenGL refuses and the entity markers; edits whose lines let paints in draw their
// document only once it is whole.
#include "app/resource_classes/cgs/cgs_class.h"
#include "app/resource_classes/cgs/cgs_file.h"
#include "engine/interface/application.h"
#include "engine/interface/console.h"
#include "engine/interface/window.h"
#include "geometry/cgs_file.h"
#include "image/generic_image.h"
#include "image/image_format.h"
#include "image/png_cpp.h"
#include "platform/display_support.h"
#include "platform/platform.h"
#include "platform/sdl_backend.h"
#include "support/screen.h"

#include <gtest/gtest.h>

#include <GL/gl.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

struct TPixel
{
    int r, g, b;
};

class CGSDisplay : public testing::Test
{
protected:
    void SetUp() override
    {
        Platform::useBackend(Platform::makeSdlBackend());
        CLI::interpretor().reset();
        App::defineShellCommands();
        folder = fs::temp_directory_path() / ("vestrel_cgs_display_" + std::to_string(::getpid()) + "_" +
                                              testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder);
        fs::create_directories(folder);
        for (const char* name : {"buggy.cgs", "buggy.obj", "buggy.mtl", "buggy_paint.png"})
            fs::copy_file(fs::path(VESTREL_DATA) / "samples" / name, folder / name);
        previous = fs::current_path();
        fs::current_path(folder);
        cgs = std::make_unique<App::CGSClass>(folder / "classes");
        App::resourceClasses = {cgs.get()};
        cgs->registerExtensions();
        Engine::console().history.clear();
    }
    void TearDown() override
    {
        App::unloadAll();
        CLI::interpretor().reset();
        App::classByExtension.clear();
        App::resourceClasses.clear();
        cgs.reset();
        Engine::application().shutdown();
        Platform::shutdown();
        fs::current_path(previous);
        if (!std::getenv("VESTREL_KEEP_PICTURES"))
            fs::remove_all(folder);
    }

    App::CGSFile* load(const char* name)
    {
        App::loadResource((folder / name).c_str());
        App::Resource* resource = nullptr;
        App::resourceByName.query(fs::path(name).stem().c_str(), resource);
        auto* document = dynamic_cast<App::CGSFile*>(resource);
        if (document)
            document->firstFramePending = false;
        return document;
    }
    Lines printed()
    {
        Lines lines;
        Engine::ConsoleWindow& console = Engine::console();
        for (unsigned i = 0; i < console.history.count(); ++i) {
            std::string line = console.history[i].c_str();
            if (const auto digit = line.find_first_of("0123456789");
                line.starts_with("Time needed") || line.starts_with("Data embedded"))
                line = line.substr(0, digit);
            lines.push_back(line);
        }
        console.history.clear();
        return lines;
    }
    // Draws the document into its back buffer and reads it; the picture is saved under the name.
    std::vector<std::uint8_t> picture(App::CGSFile& document, const char* name)
    {
        std::vector<std::uint8_t> pixels;
        Engine::TContextPair previousContext;
        EXPECT_TRUE(document.beginUpdate(previousContext));
        document.render();
        glFinish();
        width = document.clientWidth;
        height = document.clientHeight;
        pixels.resize(std::size_t(width) * height * 4);
        glReadBuffer(GL_BACK);
        glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        document.endUpdate(previousContext);
        DisplaySupport::savePng((folder / (std::string(name) + ".png")).string(), width, height, pixels);
        return pixels;
    }
    // The pixel at fractions of the client area (y up).
    TPixel at(const std::vector<std::uint8_t>& pixels, float x, float y) const
    {
        const std::size_t index = (std::size_t(y * (height - 1)) * width + std::size_t(x * (width - 1))) * 4;
        return {pixels[index], pixels[index + 1], pixels[index + 2]};
    }
    static bool isBackground(TPixel pixel) { return pixel.r == 230 && pixel.g == 230 && pixel.b == 230; }

    std::unique_ptr<App::CGSClass> cgs;
    fs::path folder;
    fs::path previous;
    int width = 0;
    int height = 0;
};

// A geometry document that counts the frames it draws, and those asked for while it is half changed:
// its scene released, its entity lists not those of its records or its drawn entities not those of
// its lists, or its materials not named by their folders. Those are left undrawn.
class ProbedDocument : public App::CGSFile
{
public:
    using CGSFile::CGSFile;

    void render() override
    {
        if (!whole()) {
            ++halfFrames;
            return;
        }
        ++frames;
        CGSFile::render();
    }
    bool whole() const
    {
        const unsigned listed = connectors.count() + thrusters.count() + wheels.count() + mountings.count();
        return instance && connectors.count() == geometry.connector_field.count() &&
               (entitiesDirty || entities.count() == listed) &&
               material_map.count() == geometry.material_field.count();
    }

    unsigned frames = 0;
    unsigned halfFrames = 0;
};

unsigned viewEntries(App::CGSFile& document)
{
    Engine::MenuEntry* view = document.findMenuEntry("View");
    return view ? view->children.count() : 0;
}

unsigned lights(App::CGSFile& document)
{
    return document.display.activeGroup ? document.display.activeGroup->count() : 0;
}

TEST_F(CGSDisplay, ShowsEmbedOnceAndKeepTwoLightsAndOneMenu)
{
    App::CGSFile* document = load("buggy.cgs");
    ASSERT_NE(document, nullptr);
    const Lines first = printed();
    ASSERT_GE(first.size(), 2u);
    EXPECT_EQ(first[first.size() - 2], "Time needed to extract dimensions: ");
    EXPECT_EQ(first.back(), "Data embedded into scenery in ");
    EXPECT_EQ(viewEntries(*document), 12u);
    EXPECT_EQ(lights(*document), 2u);
    EXPECT_NEAR(document->view_radius, document->scenery.structures[0]->radius, 1e-6);
    EXPECT_FLOAT_EQ(document->camera.offset[2], -3 * document->view_radius);
    for (int cycle = 0; cycle < 3; ++cycle) {
        App::executeLine("/buggy/hide component");
        EXPECT_FALSE(document->created);
        App::executeLine("/buggy/show component");
        ASSERT_TRUE(document->created);
        EXPECT_EQ(printed(), Lines({"Data embedded into scenery in "}));
        EXPECT_EQ(lights(*document), 2u);
        EXPECT_EQ(viewEntries(*document), 12u);
    }
    App::executeLine("/buggy/show component");
    EXPECT_EQ(lights(*document), 2u);
}

TEST_F(CGSDisplay, ImportedModelsStandOnTheOriginOnce)
{
    App::CGSFile* document = load("buggy.obj");
    ASSERT_NE(document, nullptr);
    EXPECT_FALSE(document->imported);
    const Math::TBox<float> box = document->bounding_box;
    EXPECT_NEAR(box.min.y, 0, 1e-5);
    EXPECT_NEAR(box.min.x + box.max.x, 0, 1e-5);
    EXPECT_NEAR(box.min.z + box.max.z, 0, 1e-5);
    Math::TBox<float> measured;
    ASSERT_TRUE(document->geometry.extractDimensions(measured));
    EXPECT_NEAR(measured.min.y, 0, 1e-5);
    App::executeLine("/buggy/hide component");
    App::executeLine("/buggy/show component");
    ASSERT_TRUE(document->geometry.extractDimensions(measured));
    EXPECT_NEAR(measured.min.y, 0, 1e-5);
}

// The sample stands on the origin already, so its import must look exactly like the geometry saved
// from it and opened again.
TEST_F(CGSDisplay, ImportsFirstViewMatchesTheirSavedGeometryOpenedAgain)
{
    App::CGSFile* imported = load("buggy.obj");
    ASSERT_NE(imported, nullptr);
    CLI::interpretor().changeFolder("/");
    const std::vector<std::uint8_t> import = picture(*imported, "import");
    EXPECT_FALSE(isBackground(at(import, 0.5f, 0.3f)));
    App::executeLine("/buggy/saveAs objbuggy");
    App::executeLine("/buggy/unload");
    App::CGSFile* saved = load("objbuggy.cgs");
    ASSERT_NE(saved, nullptr);
    EXPECT_EQ(picture(*saved, "saved"), import);
}

TEST_F(CGSDisplay, ExplodingAndCollapsingEndExactly)
{
    App::CGSFile* document = load("buggy.cgs");
    ASSERT_NE(document, nullptr);
    const auto expectFactor = [document](double factor) {
        for (unsigned i = 0; i < document->instance->subInstances.count(); ++i)
            for (unsigned c = 12; c < 15; ++c)
                EXPECT_EQ(document->instance->subInstances[i].localSystem[c],
                          document->geometry.object_field[i].meta.system[c] * factor);
    };
    document->toggleExplodedView();
    EXPECT_TRUE(document->exploded);
    expectFactor(2);
    document->toggleExplodedView();
    EXPECT_FALSE(document->exploded);
    expectFactor(1);
}

TEST_F(CGSDisplay, ClicksMoveTheFocusToWhatTheRayHits)
{
    App::CGSFile* document = load("buggy.cgs");
    ASSERT_NE(document, nullptr);
    CLI::Interpretor& cli = CLI::interpretor();
    const auto click = [&](float ox, float oy, float oz, float dx, float dy, float dz) {
        const float origin[3] = {ox, oy, oz};
        const float direction[3] = {dx, dy, dz};
        float distance = FLT_MAX;
        document->pick(origin, direction, distance);
        return "/" + std::string(cli.focus->path().c_str());
    };
    cli.changeFolder("/buggy");
    EXPECT_EQ(click(0, 10, 0, 0, -1, 0), "/buggy/objects/body/cabin");
    EXPECT_EQ(click(0, 10, 0, 0, -1, 0), "/buggy/objects");
    EXPECT_EQ(click(0, 10, 1.8f, 0, -1, 0), "/buggy/objects/body");
    EXPECT_EQ(click(0, 10, 0, 0, 1, 0), "/buggy/objects");
    cli.changeFolder("/buggy/materials");
    EXPECT_EQ(click(0, 10, 0, 0, -1, 0), "/buggy/materials/paint");
    EXPECT_EQ(click(0, 10, 0, 0, -1, 0), "/buggy/materials/paint/cabin");
    EXPECT_EQ(click(0, 10, 0, 0, -1, 0), "/buggy/materials/paint");
    EXPECT_EQ(click(5, 0.4f, 1.3f, -1, 0, 0), "/buggy/materials/rubber");
    EXPECT_EQ(click(0, 10, 0, 0, 1, 0), "/buggy/materials");
    // Two siblings of one name: the click names the folder the tree gave the second.
    document->geometry.object_field[2].name = "wheel_fl";
    document->prepareGeometryChange();
    cli.changeFolder("/buggy/objects");
    document->refreshAfterGeometryChange();
    EXPECT_EQ(click(5, 0.4f, 1.3f, -1, 0, 0), "/buggy/objects/wheel_fl0");
}

TEST_F(CGSDisplay, PicturesFollowTheViewSwitchesAndTheFocus)
{
    App::CGSFile* document = load("buggy.cgs");
    ASSERT_NE(document, nullptr);
    fs::copy_file(folder / "buggy.cgs", folder / "second.cgs");
    App::CGSFile* second = load("second.cgs");
    ASSERT_NE(second, nullptr);
    CLI::interpretor().changeFolder("/");
    const std::vector<std::uint8_t> plain = picture(*document, "plain");
    const std::vector<std::uint8_t> secondPlain = picture(*second, "second");
    EXPECT_FALSE(isBackground(at(plain, 0.5f, 0.5f)));
    EXPECT_TRUE(isBackground(at(plain, 0.02f, 0.5f)));
    const TPixel body = at(plain, 0.5f, 0.3f);
    EXPECT_FALSE(isBackground(body));
    struct Case
    {
        const char* name;
        const char* path;
    };
    const Case switches[] = {{"unlit", "View/Lighting"},
                             {"wireframe", "View/WireFrame"},
                             {"hull", "View/Physical Hull"},
                             {"box", "View/Bounding Box"},
                             {"axes", "View/Axes"}};
    for (const Case& row : switches) {
        SCOPED_TRACE(row.name);
        // The menu's own action finds the switch from the chosen entry and flips its check mark.
        Engine::MenuEntry* entry = document->findMenuEntry(row.path);
        ASSERT_NE(entry, nullptr);
        const bool checked = entry->checked;
        entry->execute(*document);
        EXPECT_NE(entry->checked, checked);
        const std::vector<std::uint8_t> changed = picture(*document, row.name);
        EXPECT_NE(changed, plain);
        entry->execute(*document);
        EXPECT_EQ(entry->checked, checked);
        EXPECT_EQ(picture(*document, "back"), plain);
    }
    document->setBackgroundBlack(nullptr);
    const std::vector<std::uint8_t> black = picture(*document, "black");
    const TPixel corner = at(black, 0.02f, 0.5f);
    EXPECT_EQ(corner.r + corner.g + corner.b, 0);
    document->setBackgroundDefault(nullptr);
    CLI::interpretor().changeFolder("/buggy/objects/body/cabin");
    const std::vector<std::uint8_t> focused = picture(*document, "cabin");
    const TPixel faded = at(focused, 0.5f, 0.3f);
    EXPECT_GT(faded.r, body.r);
    EXPECT_NEAR(faded.r, 0.85 * 230 + 0.15 * body.r, 3);
    // Only the window of the document that holds the focus shows it; the other draws as without one.
    EXPECT_EQ(picture(*second, "second_beside_cabin"), secondPlain);
    CLI::interpretor().changeFolder("/buggy/materials/paint");
    EXPECT_NE(picture(*document, "paint"), plain);
    EXPECT_EQ(picture(*second, "second_beside_paint"), secondPlain);
    // A focus that an editor moves out of every document has the window drawn again without it.
    EXPECT_TRUE(document->highlightDrawn);
    CLI::interpretor().changeFolder("/");
    App::refreshFocusDisplay();
    EXPECT_FALSE(document->highlightDrawn);
    CLI::interpretor().changeFolder("/buggy/objects/wheel_fl");
    const std::vector<std::uint8_t> wheel = picture(*document, "wheel");
    document->toggleView("View/Lookthrough", nullptr);
    EXPECT_NE(picture(*document, "lookthrough"), wheel);
    document->toggleView("View/Lookthrough", nullptr);
    CLI::interpretor().changeFolder("/");
    App::executeLine("/buggy/materials/paint/diffuse = 1,0,0");
    const TPixel red = at(picture(*document, "red"), 0.5f, 0.3f);
    EXPECT_GT(red.r, red.g + 40);
    EXPECT_GT(red.r, red.b + 40);
}

TEST_F(CGSDisplay, UnloadingShownOrHiddenDocumentsFreesTheirScenes)
{
    ASSERT_NE(load("buggy.cgs"), nullptr);
    App::executeLine("/buggy/unload");
    App::CGSFile* hidden = load("buggy.cgs");
    ASSERT_NE(hidden, nullptr);
    App::executeLine("/buggy/hide component");
    App::executeLine("/buggy/materials/delete rubber");
    EXPECT_TRUE(hidden->scenery.structures.empty());
    App::executeLine("/buggy/show component");
    EXPECT_FALSE(hidden->scenery.structures.empty());
    App::executeLine("/buggy/unload");
    EXPECT_EQ(App::resourceByName.count(), 0u);
}

// A cube map added from faces that are not square is one OpenGL refuses: the document stays and draws
// as before without it, one line says so however often the scene is embedded again, and the file saved
// keeps the texture and opens again with the same line.
TEST_F(CGSDisplay, ATextureOpenGLRefusesIsLeftOutOfTheDrawingWithOneLine)
{
    for (const char* sign : {"Vec::positive_", "Vec::negative_"})
        for (const char* axis : {"x", "y", "z"}) {
            GenericImage face(8, 4, 3);
            std::fill(face.data(), face.data() + face.byteCount(), static_cast<unsigned char>(90));
            ImageFormats::png().saveToFile(face,
                                           (folder / (std::string("rect") + sign + axis + ".png")).c_str());
        }
    App::CGSFile* document = load("buggy.cgs");
    ASSERT_NE(document, nullptr);
    CLI::interpretor().changeFolder("/");
    const std::vector<std::uint8_t> plain = picture(*document, "before_cube");
    printed();
    const std::string line = "'buggy' is drawn without its texture 'cube': Cube map faces are not square "
                             "(width=8, height=4)";
    EXPECT_NO_THROW(App::executeLine("/buggy/materials/paint/addCube rect.png"));
    Lines lines = printed();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), line), 1) << testing::PrintToString(lines);
    EXPECT_EQ(lines.back(), "All done");
    ASSERT_EQ(document->geometry.localTextures.textures.count(), 2u);
    const CGS::TextureA& cube = document->geometry.localTextures.textures[1];
    EXPECT_EQ(cube.faces.count(), 6u);
    EXPECT_EQ(picture(*document, "refused_cube"), plain);
    // Embedded again after another edit: no second line.
    EXPECT_NO_THROW(App::executeLine("/buggy/materials/limitTextureExponent 9"));
    lines = printed();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), line), 0) << testing::PrintToString(lines);

    const std::vector<unsigned char> faces(cube.faces[5].data(),
                                           cube.faces[5].data() + cube.faces[5].count());
    const CGS::Name64 cubeName = cube.name;
    App::executeLine("/buggy/saveAs cubed");
    App::executeLine("/buggy/unload");
    printed();
    App::CGSFile* reopened = load("cubed.cgs");
    ASSERT_NE(reopened, nullptr);
    lines = printed();
    EXPECT_EQ(
        std::count(lines.begin(), lines.end(),
                   "'cubed' is drawn without its texture 'cube': Cube map faces are not square (width=8, "
                   "height=4)"),
        1)
        << testing::PrintToString(lines);
    const CGS::TextureA* read = reopened->geometry.localTextures.find(cubeName);
    ASSERT_NE(read, nullptr);
    ASSERT_EQ(read->faces.count(), 6u);
    EXPECT_EQ(
        std::vector<unsigned char>(read->faces[5].data(), read->faces[5].data() + read->faces[5].count()),
        faces);
}

// The pixels that differ between two pictures, and among them those of the first picture that lean
// to green, to blue or to red.
struct TChange
{
    unsigned changed = 0, green = 0, blue = 0, red = 0;
};

TChange compare(const std::vector<std::uint8_t>& first, const std::vector<std::uint8_t>& second)
{
    TChange change;
    for (std::size_t i = 0; i + 3 < first.size(); i += 4) {
        const int r = first[i], g = first[i + 1], b = first[i + 2];
        if (r == second[i] && g == second[i + 1] && b == second[i + 2])
            continue;
        ++change.changed;
        change.green += g > r + 20 && g > b + 20;
        change.blue += b > r + 25 && b > g + 25;
        change.red += r > b + 30;
    }
    return change;
}

// The sample buggy with two connectors more, as a document shown and drawn. Each edit runs while a paint
// of its window waits and the console is due to let messages in, as a print with an update does at
// most every 0.1 s: a structural edit, whose tree tells that the geometry has no class values, a texture
// reduction, a material deleted and a connector inserted. No frame is drawn of the document half
// changed, and one is drawn of it changed.
TEST_F(CGSDisplay, NoEditDrawsItsDocumentHalfChanged)
{
    CGS::Geometry<CGS::StdDef> loaded;
    ASSERT_TRUE(CGS::loadFromFile(loaded, (folder / "buggy.cgs").c_str(), nullptr));
    auto* document = new ProbedDocument(App::uniqueResourceName("probed"), cgs.get());
    App::unnamedResources.emplace_back(document);
    document->geometry.adopt(loaded);
    ASSERT_GT(document->geometry.material_field.count(), 1u);
    document->createInstance();
    App::resourceByName.set(document->name, document);
    CLI::Interpretor& cli = CLI::interpretor();
    document->initRootFolder(cli.createFolder("/" + document->name));
    document->createTree();
    cli.changeFolder("/");
    document->showComponent("this");
    document->firstFramePending = false;
    document->insertConnectorCall();
    document->insertConnectorCall();
    cli.changeFolder("/");
    const std::string doomed = document->geometry.material_field[0].name.c_str();
    const unsigned animators = document->geometry.animator_field.count();
    const unsigned materials = document->geometry.material_field.count();
    const unsigned connectors = document->geometry.connector_field.count();
    // The width exponent of the first texture's face.
    const auto widthExponent = [document] {
        const CGS::LocalTexResource& textures = document->geometry.localTextures;
        return textures.count() && textures.textures[0].faces.count() &&
                       textures.textures[0].faces[0].count() > 7
                   ? unsigned(textures.textures[0].faces[0][4])
                   : 0u;
    };
    const unsigned wide = widthExponent();
    ASSERT_GT(wide, 1u);
    struct TRow
    {
        const char* name;
        std::function<void()> edit;
        std::function<bool()> done;
    };
    const TRow rows[] = {
        {"a structural edit", [] { App::executeLine("/probed/animators/create spin"); },
         [&] { return document->geometry.animator_field.count() == animators + 1; }},
        {"textures reduced", [] { App::executeLine("/probed/materials/downSampleTextures"); },
         [&] { return widthExponent() == wide - 1; }},
        {"a material deleted", [&] { App::executeLine(("/probed/materials/delete " + doomed).c_str()); },
         [&] { return document->geometry.material_field.count() == materials - 1; }},
        {"a connector inserted", [&] { document->insertConnectorCall(); },
         [&] { return document->geometry.connector_field.count() == connectors + 1; }},
    };
    for (const TRow& row : rows) {
        SCOPED_TRACE(row.name);
        // The entities are drawn as listed, so that a frame shows them as they stand.
        document->renderNow();
        ASSERT_TRUE(document->whole());
        cli.changeFolder("/");
        document->frames = document->halfFrames = 0;
        Platform::invalidateWindow(document->handle);
        Engine::console().lastPump = 0;
        row.edit();
        EXPECT_TRUE(row.done());
        // The paint that waited, if it still does.
        Engine::application().interruptCheckEvents();
        EXPECT_EQ(document->halfFrames, 0u);
        EXPECT_GT(document->frames, 0u);
    }
}

// What the screen shows of the document's view, below its bar; empty when the window has gone.
ScreenSupport::TPicture shownView(const App::CGSFile& document)
{
    const std::optional<Platform::TWindowInfo> info = Platform::windowInfo(document.handle);
    if (!info)
        return {};
    const Platform::TRect& view = info->client;
    return ScreenSupport::grab(view.left, view.top, view.right - view.left, view.bottom - view.top);
}

// The sample opened as by "/load", its window resized by the window system (which exposes it) at one
// stage of its life, then left alone but for the loop: the first frames, what is queued, and no input.
// Whether the resize came after the first frame, before it in the pump of the load, or while an
// operation that holds the window's context pumped, the screen shows the view at the new size with the
// document drawn: the background in every corner, the buggy in the middle, the very picture the window
// resized after its first frame shows.
TEST_F(CGSDisplay, AWindowResizedWhileItCannotBeDrawnIsDrawnAtItsNewSizeWithoutInput)
{
    enum class Stage
    {
        AfterTheFirstFrame,
        InTheLoadsPump,
        WhileHeldByAnOperation
    };
    struct TRow
    {
        const char* name;
        Stage stage;
    };
    const TRow rows[] = {
        {"resized after its first frame", Stage::AfterTheFirstFrame},
        {"resized in the pump of its load, before its first frame", Stage::InTheLoadsPump},
        {"resized while an operation holding its window pumps", Stage::WhileHeldByAnOperation},
    };
    constexpr int width = 560, height = 440;
    // The loop's quit goes to a window of its own, away from the document's: a message to the
    // document's window would have it drawn. Made first, it holds the share group that every row's
    // document joins, as the console's does in the editor: the markers' lists and sprites, made once,
    // draw each row's wheels as they draw the first row's.
    Engine::Window quitting;
    ASSERT_TRUE(quitting.create(1000, 800, 60, 60, "quitting", Engine::defaultDisplayDescriptor));
    quitting.firstFramePending = false;
    const auto runLoop = [&] {
        Platform::postMessage(quitting.handle, Platform::Message::Quit, 0, 0);
        Engine::application().execute();
    };
    // The window system's events are all read by the pump that follows.
    const auto resize = [] {
        EXPECT_TRUE(DisplaySupport::xdotool("search --name '^buggy$' windowsize %@ " + std::to_string(width) +
                                            " " + std::to_string(height)));
        ScreenSupport::sync();
    };
    // What the first row's window shows once drawn.
    ScreenSupport::TPicture control;
    for (const TRow& row : rows) {
        SCOPED_TRACE(row.name);
        App::loadResource((folder / "buggy.cgs").c_str());
        App::Resource* resource = nullptr;
        App::resourceByName.query("buggy", resource);
        auto* document = dynamic_cast<App::CGSFile*>(resource);
        ASSERT_TRUE(document && document->firstFramePending);
        CLI::interpretor().changeFolder("/");
        switch (row.stage) {
        case Stage::AfterTheFirstFrame:
            runLoop();
            resize();
            break;
        case Stage::InTheLoadsPump:
            resize();
            Engine::application().interruptCheckEvents();
            break;
        case Stage::WhileHeldByAnOperation:
            runLoop();
            EXPECT_TRUE(document->callInContext([&] {
                resize();
                Engine::application().interruptCheckEvents();
            }));
            break;
        }
        runLoop();
        ScreenSupport::TPicture shown;
        const auto drawnWhole = [&] {
            shown = shownView(*document);
            if (!control.empty())
                return shown.width == control.width && shown.height == control.height &&
                       shown.rgb == control.rgb;
            // Below the bar, above the hint line.
            if (shown.width != width || shown.height >= height || shown.height < height / 2)
                return false;
            const auto at = [&](int x, int y) {
                const std::uint8_t* p =
                    shown.rgb.data() + (std::size_t(y) * std::size_t(width) + std::size_t(x)) * 3;
                return TPixel{p[0], p[1], p[2]};
            };
            const int bottom = shown.height - 24;
            for (const auto& [x, y] : {std::pair{4, 4}, {width - 5, 4}, {4, bottom}, {width - 5, bottom}})
                if (!isBackground(at(x, y)))
                    return false;
            return !isBackground(at(width / 2, shown.height * 7 / 10));
        };
        const bool drawn = DisplaySupport::pumpUntil(drawnWhole);
        EXPECT_TRUE(drawn) << shown.width << " x " << shown.height
                           << (control.empty() ? "" : ", not the first row's picture");
        if (drawn && control.empty())
            control = shown;
        App::executeLine("/buggy/unload");
    }
}

TEST_F(CGSDisplay, MarkersShowEveryEntityKindInEveryWindowAndFollowTheMenus)
{
    fs::copy_file(folder / "buggy.cgs", folder / "second.cgs");
    App::CGSFile* first = load("buggy.cgs");
    App::CGSFile* document = load("second.cgs");
    ASSERT_TRUE(first && document);
    ASSERT_GT(document->wheels.count(), 0u);
    // The first window makes the shared textures and lists; the second draws with them.
    CLI::interpretor().changeFolder("/");
    picture(*first, "first");
    Engine::MenuEntry* thruster = document->findMenuEntry("Insert/Thruster");
    Engine::MenuEntry* mounting = document->findMenuEntry("Insert/Mounting");
    Engine::MenuEntry* objects = document->findMenuEntry("View/Objects");
    ASSERT_TRUE(thruster && mounting && objects && document->findMenuEntry("Insert/Connector"));
    EXPECT_FALSE(thruster->enabled);
    EXPECT_FALSE(mounting->enabled);
    EXPECT_TRUE(objects->checked);
    // Editors that move the focus tell the documents.
    const auto moveFocus = [](const char* path) {
        CLI::interpretor().changeFolder(path);
        App::refreshFocusDisplay();
    };
    moveFocus("/buggy/objects/body");
    EXPECT_FALSE(thruster->enabled);
    moveFocus("/second/objects/body");
    EXPECT_TRUE(thruster->enabled);
    EXPECT_TRUE(mounting->enabled);
    // The new parts go above the car, where nothing hides them.
    const Math::TBox<float> box = document->bounding_box;
    document->camera.focus[1] = box.max.y + (box.max.y - box.min.y);
    document->insertThrusterCall();
    moveFocus("/second/objects/body");
    document->insertMountingCall();
    document->insertConnectorCall();
    document->resetView();
    moveFocus("/second/materials");
    EXPECT_FALSE(thruster->enabled);
    document->setWheelModeLinked(nullptr);
    EXPECT_EQ(document->wheel_mode, 2u);
    EXPECT_TRUE(document->findMenuEntry("View/Wheels/Linked")->checked);
    EXPECT_FALSE(document->findMenuEntry("View/Wheels/Locked")->checked);
    document->setWheelModeLocked(nullptr);

    // On black, the flag is blue, the wheels green, the flame red and the mounting's frame white.
    document->setBackgroundBlack(nullptr);
    CLI::interpretor().changeFolder("/");
    const std::vector<std::uint8_t> all = picture(*document, "markers");
    document->toggleView("View/Objects", objects);
    EXPECT_FALSE(objects->checked);
    const std::vector<std::uint8_t> hidden = picture(*document, "hidden");
    document->toggleView("View/Objects", objects);
    EXPECT_TRUE(objects->checked);
    const TChange markers = compare(all, hidden);
    EXPECT_GT(markers.green, 100u);
    EXPECT_GT(markers.blue, 20u);
    EXPECT_GT(markers.red, 20u);
    // The folders of the inserted parts, the last of their kinds in "body".
    const auto deletion = [](const App::BaseEntity* entity) {
        return "/" + std::string(entity->folder->path().c_str()) + "/delete";
    };
    const auto lastOf = [](auto& list) { return list.at(list.count() - 1); };
    std::vector<std::uint8_t> previous = all;
    struct Removal
    {
        const char* name;
        std::string command;
        unsigned TChange::*colour;
    };
    const Removal removals[] = {{"connector", deletion(lastOf(document->connectors)), &TChange::blue},
                                {"mounting", deletion(lastOf(document->mountings)), &TChange::changed},
                                {"thruster", deletion(lastOf(document->thrusters)), &TChange::red}};
    for (const Removal& removal : removals) {
        SCOPED_TRACE(removal.name);
        App::executeLine(removal.command.c_str());
        const std::vector<std::uint8_t> without = picture(*document, removal.name);
        EXPECT_GT(compare(previous, without).*removal.colour, 20u);
        previous = without;
    }
    CLI::interpretor().changeFolder("/");
    const std::vector<std::uint8_t> wheels = picture(*document, "wheels");
    // Wheel states are looked up in the instance of the frame.
    double* state = document->instance->lookupWheelState(document->wheels.at(0)->record());
    ASSERT_NE(state, nullptr);
    struct State
    {
        const char* name;
        double acceleration, brake;
        bool drawn;
    };
    const State states[] = {{"forward", 0.5, 0, true},
                            {"backward", -0.5, 0, true},
                            {"slow", 0.02, 0, false},
                            {"braking", 0, 1, true},
                            {"no number", NAN, 0, false}};
    std::vector<std::uint8_t> forward;
    for (const State& row : states) {
        SCOPED_TRACE(row.name);
        state[0] = row.acceleration;
        state[1] = row.brake;
        const std::vector<std::uint8_t> drawn = picture(*document, row.name);
        const TChange change = compare(drawn, wheels);
        EXPECT_EQ(change.changed > 0, row.drawn);
        if (row.acceleration > 0.1) {
            EXPECT_GT(change.blue, 20u);
            forward = drawn;
        } else if (row.acceleration < -0.1) {
            EXPECT_GT(compare(drawn, forward).changed, 0u);
        } else if (row.brake != 0) {
            EXPECT_GT(change.red, 20u);
        }
    }
    state[0] = state[1] = 0;
    // A focus in a wheel's folder shows the scene without highlight; text that is no vector draws
    // nothing new.
    const std::string wheelFolder = "/" + std::string(document->wheels.at(0)->folder->path().c_str());
    App::executeLine(("cd " + wheelFolder).c_str());
    EXPECT_EQ(picture(*document, "wheel_focus"), wheels);
    App::executeLine("position = abc");
    EXPECT_EQ(picture(*document, "abc"), wheels);
}

} // namespace
