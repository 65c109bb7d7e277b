// Document views on Mesa under Xvfb, with the console open first as the share root: the selected
// entity's box, plane glyph and handles, labels and hint, the icon column, instances linked in one
// batch, kept by a loaded document when a frame cannot get memory for them, removals while the view is
// closed, textures freed with a closed document, wireframe, and the display lists every view shares, made
// again after the driver had no memory for them. Each picture is saved as a PNG next to the test
// executable.
#include "app/geometrical_resource.h"

#include "app/share_root_console.h"
#include "app/view_support.h"
#include "engine/interface/application.h"
#include "engine/interface/console.h"
#include "engine/scenery/scenery_gl_test.h"
#include "engine/scenery/scenery_trace.h"
#include "platform/core_services.h"
#include "platform/display_support.h"
#include "platform/sdl_backend.h"
#include "support/allocation_failure.h"
#include "support/allocation_sweep.h"
#include "support/driver_refusal.h"

#include <gtest/gtest.h>

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace {

using AppTesting::ViewEntity;

// The test document whose every frame is read back before the swap.
class ProbedView : public AppTesting::ViewDocument
{
public:
    using ViewDocument::ViewDocument;

    void render() override
    {
        ViewDocument::render();
        glFinish();
        pixels.assign(std::size_t(clientWidth) * std::size_t(clientHeight) * 4, 0);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadBuffer(GL_BACK);
        glReadPixels(0, 0, clientWidth, clientHeight, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        ++frames;
    }
    void renderScene() override
    {
        ScenerySupport::frontLight();
        ViewDocument::renderScene();
    }

    // Opens the view with a client area of 400 x 400, looking down -z at the origin from 35 units.
    void open()
    {
        showComponent("");
        const int width = 400 + (400 - clientWidth), height = 400 + (400 - clientHeight);
        if (width != 400 || height != 400) {
            destroy();
            create(300, 50, width, height, name, App::documentDisplayRequest);
        }
        camera.angles[0] = 0;
        camera.updateRotation();
        updateDragPlane();
        firstFramePending = false;
    }
    // Draws at once and returns the pixels.
    const std::vector<std::uint8_t>& draw(const char* picture)
    {
        renderNow();
        DisplaySupport::savePng(std::string(picture) + ".png", clientWidth, clientHeight, pixels);
        return pixels;
    }
    const std::uint8_t* at(int x, int y) const
    {
        return pixels.data() + (std::size_t(y) * std::size_t(clientWidth) + std::size_t(x)) * 4;
    }
    // The pixel of a world point.
    void screen(const float (&point)[3], int& x, int& y) const
    {
        float s[2];
        camera.project(point, s);
        x = int(std::lround((s[0] + 1) / 2 * float(clientWidth)));
        y = int(std::lround((s[1] + 1) / 2 * float(clientHeight)));
    }
    // Pixels of the rectangle (bounds included) whose colour is within 12 of the given one.
    unsigned count(int left, int bottom, int right, int top, int red, int green, int blue) const
    {
        unsigned found = 0;
        for (int y = std::max(bottom, 0); y <= std::min(top, clientHeight - 1); ++y)
            for (int x = std::max(left, 0); x <= std::min(right, clientWidth - 1); ++x) {
                const std::uint8_t* p = at(x, y);
                found +=
                    std::abs(p[0] - red) <= 12 && std::abs(p[1] - green) <= 12 && std::abs(p[2] - blue) <= 12;
            }
        return found;
    }

    std::vector<std::uint8_t> pixels;
    unsigned frames = 0;
};

class ViewDisplay : public testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(AppTesting::openShareRootConsole()); }
    void TearDown() override
    {
        documents.clear();
        AppTesting::closeShareRootConsole();
    }

    ProbedView& open(const char* name)
    {
        documents.push_back(std::make_unique<ProbedView>(name, &viewClass));
        documents.back()->open();
        return *documents.back();
    }
    // A selected entity at the origin, named "thing", with the caption "order 0".
    ViewEntity& selectedEntity(ProbedView& view)
    {
        ViewEntity& entity = view.add("Thing", 0, {0, 0, 0});
        view.updateEntities();
        view.entitiesDirty = false;
        view.selection = &entity;
        entity.selected = true;
        return entity;
    }
    // Three instances of the square at x = -8, 0 and 8, pending in the view.
    void addInstances(ProbedView& view, CGS::Geometry<CGS::StdDef>& geometry)
    {
        for (float x : {-8.0f, 0.0f, 8.0f}) {
            instances.push_back(App::SceneryResource::Instance::create(geometry, true));
            instances.back()->matrix[12] = x;
            instances.back()->update();
            view.pendingLinks.push_back(instances.back());
        }
    }
    bool redAt(const ProbedView& view, float x) const
    {
        int px, py;
        view.screen({x, 0, 0}, px, py);
        const std::uint8_t* p = view.at(px, py);
        return p[0] > 200 && p[1] < 40 && p[2] < 40;
    }

    // A new square geometry that outlives the instances and documents.
    CGS::Geometry<CGS::StdDef>& square()
    {
        geometries.push_back(AppTesting::squareGeometry());
        return *geometries.back();
    }

    AppTesting::ViewClass viewClass;
    std::vector<std::unique_ptr<CGS::Geometry<CGS::StdDef>>> geometries;
    std::vector<std::shared_ptr<App::SceneryResource::Instance>> instances;
    std::vector<std::unique_ptr<ProbedView>> documents;
};

TEST_F(ViewDisplay, SelectedEntityShowsBoxGlyphAndHandleAndWithCtrlItsControlHandles)
{
    ProbedView& view = open("view");
    ViewEntity& entity = selectedEntity(view);
    int cx, cy, xx, xy;
    view.screen(entity.position, cx, cy);
    view.screen(entity.xControl, xx, xy);
    view.draw("view_selected");
    EXPECT_EQ(view.dragPlaneAxis, 2);
    // The blue plane glyph in the first quadrant, the grey corners of the box, the dark position handle.
    EXPECT_GT(view.count(cx + 2, cy + 2, cx + 16, cy + 16, 0, 0, 178), 8u);
    EXPECT_GT(view.count(cx - 16, cy - 16, cx - 10, cy - 10, 128, 128, 128), 3u);
    EXPECT_GT(view.count(cx - 4, cy - 4, cx + 4, cy + 4, 51, 51, 51), 3u);
    // The green line to the x control point, no handle there.
    EXPECT_GE(view.count(xx - 8, xy - 1, xx - 2, xy + 1, 26, 128, 26), 3u);
    EXPECT_EQ(view.count(xx - 4, xy - 4, xx + 4, xy - 2, 26, 128, 26), 0u);

    view.controlMode = true;
    view.updateDragPlane();
    view.draw("view_selected_ctrl");
    EXPECT_EQ(view.count(cx - 4, cy - 4, cx + 4, cy + 4, 51, 51, 51), 0u);
    EXPECT_GT(view.count(xx - 4, xy - 4, xx + 4, xy - 2, 26, 128, 26), 2u);
}

TEST_F(ViewDisplay, SelectedEntityIsLabelledAndTheHintIsShown)
{
    ProbedView& view = open("view");
    ViewEntity& entity = selectedEntity(view);
    int cx, cy;
    view.screen(entity.position, cx, cy);
    view.draw("view_labels");
    EXPECT_TRUE(entity.visible);
    // The label starts beyond the box corners, up and right of the entity.
    EXPECT_GT(view.count(cx + 17, cy + 2, cx + 90, cy + 30, 128, 128, 128), 10u);
    EXPECT_GT(view.count(cx + 17, cy - 14, cx + 90, cy + 1, 128, 128, 128), 10u);
    EXPECT_GT(view.count(0, 0, 399, 14, 128, 128, 128), 100u);

    entity.selected = false;
    view.selection = nullptr;
    view.draw("view_unlabelled");
    EXPECT_EQ(view.count(cx + 17, cy + 2, cx + 90, cy + 30, 128, 128, 128), 0u);
}

// The lines of entities that draw nothing else are drawn together; the picture is the one of drawing
// each line alone with the depth test on, as the reference here does over the same ground cross.
TEST_F(ViewDisplay, JoinedEntityLinesLookLikeLinesDrawnOneByOne)
{
    ProbedView& view = open("view");
    view.camera.angles[0] = 0.6f;
    view.camera.updateRotation();
    // Lines at many places and depths, two on the same place (their half-transparent grey blends
    // twice there), and lines in the middle column one behind the other (the depth test hides the
    // farther one where the nearer one was drawn first).
    for (int i = 0; i < 40; ++i)
        view.add("Thing", 0, {float(i % 8) - 3.5f, float(i % 5) * 2 - 3, float(i / 8) - 2.5f});
    view.add("Thing", 0, {0.5f, 4, 0.5f});
    view.add("Thing", 0, {0.5f, 4, 0.5f});
    for (const float z : {3.0f, -2.0f, -1.0f, 2.0f})
        view.add("Thing", 0, {0, 2.5f + z / 4, z});
    view.updateEntities();
    view.entitiesDirty = false;
    const std::vector<std::uint8_t> joined = view.draw("view_entity_lines");

    std::vector<std::uint8_t> reference;
    ASSERT_TRUE(view.callInContext([&] {
        glViewport(0, 0, view.clientWidth, view.clientHeight);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
        const float distance = -view.camera.offset[2];
        view.camera.makePerspective(45, view.clientAspect(), distance / 50, distance * 50);
        view.applyCamera(view.camera);
        glColor4f(0.5f, 0.5f, 0.5f, 1);
        glBegin(GL_LINES);
        for (int axis = 0; axis < 3; ++axis) {
            float from[3] = {view.camera.focus[0], view.camera.focus[1], view.camera.focus[2]};
            float to[3] = {from[0], from[1], from[2]};
            from[axis] -= std::fabs(distance) / 20;
            to[axis] += std::fabs(distance) / 20;
            glVertex3fv(from);
            glVertex3fv(to);
        }
        glEnd();
        glDisable(GL_LIGHTING);
        for (App::BaseEntity* entity : view.entities) {
            const float foot[3] = {entity->position[0], 0, entity->position[2]};
            glEnable(GL_DEPTH_TEST);
            glColor4f(0.5f, 0.5f, 0.5f, 0.5f);
            glBegin(GL_LINES);
            glVertex3fv(foot);
            glVertex3fv(entity->position);
            glEnd();
            glDisable(GL_DEPTH_TEST);
        }
        glFinish();
        reference.assign(joined.size(), 0);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadBuffer(GL_BACK);
        glReadPixels(0, 0, view.clientWidth, view.clientHeight, GL_RGBA, GL_UNSIGNED_BYTE, reference.data());
    }));
    // Above the hint line, every pixel alike: Mesa may round the half-transparent grey one level apart
    // on the two paths, while a line drawn out of order, twice, without its depth test or not at all
    // is many levels off. The lines leave their grey on many pixels.
    std::size_t differing = 0, grey = 0;
    for (std::size_t i = std::size_t(view.clientWidth) * 20 * 4; i < joined.size(); i += 4) {
        for (std::size_t c = 0; c < 3; ++c)
            differing += std::abs(int(joined[i + c]) - int(reference[i + c])) > 1;
        grey += joined[i] != joined[std::size_t(view.clientWidth) * 399 * 4];
    }
    EXPECT_EQ(differing, 0u);
    EXPECT_GT(grey, 400u);
}

TEST_F(ViewDisplay, IconColumnShowsWhatFitsAndLeavesTheDraggedSlotEmpty)
{
    ProbedView& view = open("view");
    for (int i = 0; i < 10; ++i) {
        auto* icon = new AppTesting::ViewIcon("Test::Icon", true);
        view.droppables.append(icon);
        const std::uint8_t red = std::uint8_t(40 + 20 * i);
        const std::uint8_t pixels[16] = {red, 200, 50, 255, red, 200, 50, 255,
                                         red, 200, 50, 255, red, 200, 50, 255};
        ASSERT_TRUE(view.callInContext([&] { icon->icon.load(pixels, 2, 2, 4, 1, 0); }));
    }
    view.draw("view_icons");
    // Slots of 64 pixels from the top, 6.4 pixels apart, at the right edge.
    const int x = int((1 - 0.01f) * 400 - 32);
    for (int i = 0; i < 6; ++i) {
        const int y = int((0.99f - 0.176f * float(i) - 0.08f) * 400);
        const std::uint8_t* p = view.at(x, y);
        if (i < 5) {
            EXPECT_NEAR(p[0], 40 + 20 * i, 2) << "icon " << i;
            EXPECT_NEAR(p[1], 200, 2) << "icon " << i;
        } else {
            EXPECT_EQ(p[1], 0) << "icon " << i;
        }
    }
    EXPECT_EQ(view.droppables.at(5)->region.x1, 0);

    view.draggedDroppable = view.droppables.at(1);
    view.draggedDroppable->region = Math::Rect<float>(0.1f, 0.1f, 0.2f, 0.2f);
    view.draggedAvailable = false;
    view.draw("view_icon_dragged");
    EXPECT_EQ(view.at(x, int((0.99f - 0.176f - 0.08f) * 400))[1], 0);
    // Not available and over no target: drawn at half alpha over black.
    const std::uint8_t* dragged = view.at(60, 60);
    EXPECT_NEAR(dragged[0], 30, 3);
    EXPECT_NEAR(dragged[1], 100, 3);
}

TEST_F(ViewDisplay, PendingInstancesAreLinkedInOneBatchAndRemovalsWhileClosedRunOnReopening)
{
    ProbedView& view = open("view");
    addInstances(view, square());
    const std::string trace = ScenerySupport::sceneryTraceOf([&] { view.draw("view_instances"); });
    std::size_t rebuilds = 0;
    for (std::size_t at = 0; (at = trace.find("::rebuild>: rebuilding\r\n", at)) != std::string::npos; ++at)
        ++rebuilds;
    EXPECT_EQ(rebuilds, 1u);
    EXPECT_TRUE(view.pendingLinks.empty());
    EXPECT_EQ(view.scenery.structures.size(), 3u);
    EXPECT_TRUE(redAt(view, -8));
    EXPECT_TRUE(redAt(view, 0));
    EXPECT_TRUE(redAt(view, 8));

    // Two removals while the view is closed: both wait, neither instance is released early.
    view.hideComponent("");
    EXPECT_FALSE(view.created);
    view.removeInstance(instances[0]);
    view.removeInstance(instances[2]);
    EXPECT_EQ(view.queuedRemovals.size(), 2u);
    // Held by the test, the embedded list and the queue.
    EXPECT_EQ(instances[0].use_count(), 3);
    view.open();
    view.draw("view_reopened");
    EXPECT_TRUE(view.queuedRemovals.empty());
    EXPECT_EQ(view.scenery.structures.size(), 1u);
    EXPECT_FALSE(redAt(view, -8));
    EXPECT_TRUE(redAt(view, 0));
    EXPECT_FALSE(redAt(view, 8));
    EXPECT_EQ(instances[0].use_count(), 1);
    // The geometry was last linked to a removed instance; freeing it gives the geometry its own systems.
    instances[0].reset();
    instances[2].reset();
    EXPECT_EQ(geometries.back()->activeRootSystem, &geometries.back()->rootSystem);

    // An open view removes at once.
    view.removeInstance(instances[1]);
    EXPECT_TRUE(view.queuedRemovals.empty());
    view.draw("view_emptied");
    EXPECT_FALSE(redAt(view, 0));
}

// A loaded document that refuses no instance (as the base scenery document) and whose frame cannot get
// memory while it embeds its instances again (an allocation of the frame failing alone, then with every
// one after it) keeps every instance, pending or embedded, and the next frame with memory draws them all.
// The frame's first 8 allocations fail, then one in 16 of some 300, the first 200 those of the embedding.
TEST_F(ViewDisplay, ALoadedDocumentKeepsTheInstancesThatMemoryRanShortFor)
{
    ProbedView& view = open("view");
    view.loadFinished = true;
    addInstances(view, square());
    view.draw("view_instances");
    AllocationSweep::sweepBothWays(
        [&](std::uint64_t failing, AllocationFailure::Failing mode) {
            EXPECT_TRUE(view.callInContext([&] { view.embedAgain(); }));
            const bool failed = AllocationSweep::failingAt(
                failing, [&] { view.renderNow(); }, AllocationFailure::Counting::SparingLoadedLibraries,
                mode);
            for (const auto& instance : instances) {
                const auto held = [&instance](const auto& list) {
                    return std::find(list.begin(), list.end(), instance) != list.end();
                };
                EXPECT_TRUE(held(view.pendingLinks) || held(view.embeddedInstances));
            }
            view.renderNow();
            EXPECT_TRUE(view.pendingLinks.empty());
            EXPECT_TRUE(redAt(view, -8));
            EXPECT_TRUE(redAt(view, 0));
            EXPECT_TRUE(redAt(view, 8));
            EXPECT_FALSE(view.unloadPending);
            return failed;
        },
        {8, 16});
}

TEST_F(ViewDisplay, DocumentDestroyedWhileItsViewIsClosedFreesItsTextures)
{
    geometries.push_back(std::make_unique<CGS::Geometry<CGS::StdDef>>());
    CGS::Geometry<CGS::StdDef>* geometry = geometries.back().get();
    ScenerySupport::addObject(*geometry, "body", 0, 0, 0);
    CGS::MaterialA<CGS::StdDef>& material =
        ScenerySupport::addMaterial(*geometry, "paint", {1, 1, 1, 1}, {{"body"}}, 1);
    ScenerySupport::addTexture(*geometry, "paint", 1, 4, 4, {0, 0, 255});
    ScenerySupport::addLayer(material, geometry->localTextures.textures[0].name);
    ScenerySupport::finishGeometry(*geometry);
    ProbedView& view = open("view");
    view.pendingLinks.push_back(App::SceneryResource::Instance::create(*geometry, true));
    auto* icon = new AppTesting::ViewIcon("Test::Icon", true);
    view.droppables.append(icon);
    const std::uint8_t white[16] = {255, 255, 255, 255, 255, 255, 255, 255,
                                    255, 255, 255, 255, 255, 255, 255, 255};
    ASSERT_TRUE(view.callInContext([&] { icon->icon.load(white, 2, 2, 4, 1, 0); }));
    view.draw("view_textured");
    const Engine::ReferencedTexture<Engine::OpenGL>* texture =
        view.scenery.textureTable.find(&geometry->localTextures.textures[0]);
    ASSERT_NE(texture, nullptr);
    const GLuint name = texture->handle, iconName = icon->icon.handle;
    ASSERT_NE(name, 0u);
    Engine::ConsoleWindow& console = Engine::console();
    GLboolean before = GL_FALSE, after = GL_TRUE, iconAfter = GL_TRUE;
    ASSERT_TRUE(console.callInContext([&] { before = glIsTexture(name); }));
    EXPECT_TRUE(before);
    view.hideComponent("");
    documents.clear();
    ASSERT_TRUE(console.callInContext([&] {
        after = glIsTexture(name);
        iconAfter = glIsTexture(iconName);
    }));
    EXPECT_FALSE(after);
    EXPECT_FALSE(iconAfter);
}

TEST_F(ViewDisplay, WireframeDrawsOnlyTheEdges)
{
    ProbedView& view = open("view");
    view.pendingLinks.push_back(App::SceneryResource::Instance::create(square(), true));
    view.wireframe = true;
    view.draw("view_wireframe");
    EXPECT_FALSE(redAt(view, 0));
    int cx, cy;
    view.screen({0, 0, 0}, cx, cy);
    EXPECT_GT(view.count(cx - 20, cy - 20, cx + 20, cy + 20, 255, 0, 0), 20u);
    view.wireframe = false;
    view.draw("view_filled");
    EXPECT_TRUE(redAt(view, 0));
}

TEST_F(ViewDisplay, SecondViewReusesTheListsOfTheFirst)
{
    ProbedView& first = open("first");
    const App::TViewLists lists = App::viewLists;
    EXPECT_NE(lists.handle, 0u);
    EXPECT_NE(lists.sphere, 0u);
    EXPECT_NE(lists.cylinder, 0u);
    EXPECT_NE(lists.selectionBox, 0u);
    first.hideComponent("");
    ProbedView& second = open("second");
    EXPECT_EQ(App::viewLists.handle, lists.handle);
    EXPECT_EQ(App::viewLists.selectionBox, lists.selectionBox);
    ViewEntity& entity = selectedEntity(second);
    int cx, cy;
    second.screen(entity.position, cx, cy);
    second.draw("view_second");
    EXPECT_GT(second.count(cx - 4, cy - 4, cx + 4, cy + 4, 51, 51, 51), 3u);
    EXPECT_GT(second.count(cx - 16, cy - 16, cx - 10, cy - 10, 128, 128, 128), 3u);
}

// The lists every view shares, made again as by the first view while the driver has no memory for them:
// the handles' list, the sphere's (which no view draws) or the selection box's end refused alone, or every
// call from the first on. Each of two views with a selected entity is drawn without what needs a refused
// list, says so once however many frames it draws meanwhile, and the first draw once the driver accepts
// makes the list and draws the view whole.
TEST_F(ViewDisplay, AViewWithoutTheSharedListsDrawsItsHandlesAndSelectionBoxOnceTheyAreMade)
{
    using DriverRefusal::Failing;
    const auto handles = [](const std::string& view) {
        return "'" + view + "' drawn without its handles: out of memory";
    };
    const auto box = [](const std::string& view) {
        return "'" + view + "' drawn without its selection box: out of memory";
    };
    // The lists' calls: the handles' name and end, the sphere's, the cylinder's, the selection box's.
    const struct
    {
        const char* name;
        std::uint64_t first;
        Failing mode;
        std::vector<std::string> lines;
    } refusals[] = {
        {"the handles' name", 1, Failing::One, {handles("first")}},
        {"the sphere's name", 3, Failing::One, {}},
        {"the selection box's end", 8, Failing::One, {box("first")}},
        {"every call",
         1,
         Failing::FromThenOn,
         {box("first"), handles("first"), box("second"), handles("second")}},
    };
    ProbedView& first = open("first");
    selectedEntity(first);
    ProbedView& second = open("second");
    selectedEntity(second);
    const auto frame = [](ProbedView& view) {
        view.renderNow();
        return view.pixels;
    };
    // The lines the draws print, read whole from their copy on standard output (the console wraps them into
    // its rows).
    const auto linesOf = [](const std::function<void()>& draws) {
        testing::internal::CaptureStdout();
        draws();
        const std::string printed = testing::internal::GetCapturedStdout();
        std::vector<std::string> lines;
        for (std::size_t begin = 0, end; (end = printed.find('\n', begin)) != std::string::npos;
             begin = end + 1)
            lines.push_back(printed.substr(begin, end - begin));
        return lines;
    };
    // The second frame of a new window makes its font again.
    for (int i = 0; i < 2; ++i) {
        frame(first);
        frame(second);
    }
    const std::vector<std::uint8_t> whole = frame(first), secondWhole = frame(second);

    for (const auto& refusal : refusals) {
        SCOPED_TRACE(std::string(refusal.name) +
                     (refusal.mode == Failing::One ? " refused" : " and every one after it refused"));
        // Gone as with the share group of a first view.
        ASSERT_TRUE(Engine::console().callInContext([] {
            for (const unsigned list : {App::viewLists.handle, App::viewLists.sphere, App::viewLists.cylinder,
                                        App::viewLists.selectionBox})
                glDeleteLists(list, 1);
        }));
        App::viewLists = {};
        DriverRefusal::arm(DriverRefusal::Kind::Lists, refusal.first, refusal.mode);
        std::vector<std::uint8_t> refused, again;
        const std::vector<std::string> lines = linesOf([&] {
            refused = frame(first);
            frame(second);
            if (refusal.mode == Failing::FromThenOn) {
                again = frame(first);
                frame(second);
            }
        });
        EXPECT_GT(DriverRefusal::refused(), 0u);
        EXPECT_EQ(refused == whole, refusal.lines.empty());
        EXPECT_EQ(lines, refusal.lines);
        if (refusal.mode == Failing::FromThenOn) {
            EXPECT_TRUE(again == refused) << "drawn otherwise while the refusals last";
        }
        DriverRefusal::lift();
        std::vector<std::uint8_t> made, secondMade;
        EXPECT_EQ(linesOf([&] {
                      made = frame(first);
                      secondMade = frame(second);
                  }),
                  std::vector<std::string>());
        EXPECT_TRUE(made == whole) << "'first' is not drawn whole once the driver accepts";
        EXPECT_TRUE(secondMade == secondWhole) << "'second' is not drawn whole once the driver accepts";
    }
}

} // namespace
