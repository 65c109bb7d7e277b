// The 3D view's reactions to scripted keys, buttons, wheel and mouse moves from the fake backend, with
// the click clock set by hand: camera keys and zoom limits, the drag plane, orbit and pan, picks,
// double clicks, entity and handle drags, icon drops and Delete.
#include "app/geometrical_resource.h"

#include "app/shell_support.h"
#include "app/view_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace {

using namespace std::chrono_literals;
using App::ClickClock;
using AppTesting::ViewDocument;
using AppTesting::ViewEntity;

// Drives one registered view document, opened in a real shell fixture, through scripted input and
// then reads its public state. Tests hand a list of steps to run; input sent in one step is
// checked in the following one, so an action and its expectations sit in neighbouring lambdas. The
// steps share the document, its camera and the click clock, and each starts from what the previous
// one left. Screen points are computed inside a step because they depend on the window place and
// the camera at that moment.
class ViewInteractionTest : public AppTesting::ShellTest
{
protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        // The clock stands still from here on, so two clicks are apart by exactly what a test
        // passes to ClickClock::advance, however long the run takes.
        ClickClock::set(ClickClock::Clock::time_point(100h));
        document = AppTesting::registerViewDocument(viewClass, "map");
        document->showComponent("");
        // Looking down -z from (0, 0, 35).
        document->camera.angles[0] = 0;
        // Changed angles take effect through updateRotation; the tests repeat this call after
        // every direct write to them.
        document->camera.updateRotation();
    }
    void TearDown() override
    {
        // The hand-set clock is given back before the base fixture shuts down, in the reverse
        // order of SetUp.
        ClickClock::release();
        ShellTest::TearDown();
    }

    // The screen point of a fraction of the client area (y up).
    Platform::TPoint at(float x, float y) const
    {
        // Window coordinates grow downwards, hence 1 - y. With a client height of 400, y = 0.45
        // lands 220 pixels below the top of the client area.
        return {document->windowRect.left + document->clientX + int(std::lround(x * document->clientWidth)),
                document->windowRect.top + document->clientY +
                    int(std::lround((1 - y) * document->clientHeight))};
    }
    // The client fraction at which a world point is drawn.
    Platform::TPoint atWorld(const float (&point)[3]) const
    {
        // The projection yields -1 to 1 on both axes, which is halved and shifted to the 0 to 1
        // that at expects: a point drawn in the middle projects to 0 and becomes 0.5.
        float screen[2];
        document->camera.project(point, screen);
        return at((screen[0] + 1) / 2, (screen[1] + 1) / 2);
    }
    Platform::TPoint atWorld(float x, float y, float z) const
    {
        const float point[3] = {x, y, z};
        return atWorld(point);
    }
    // Sends a single transition. A key stays down until the test calls this again with down set to
    // false, which the control mode test relies on.
    void key(unsigned code, bool down = true) { fake->key(document->handle, std::uint8_t(code), down); }
    // Button 0 picks and drags, 1 pans and 2 orbits in the tests below.
    void press(Platform::TPoint point, int button = 0)
    {
        fake->mouseButton(document->handle, button, true, point);
    }
    void release(Platform::TPoint point, int button = 0)
    {
        fake->mouseButton(document->handle, button, false, point);
    }
    void move(Platform::TPoint point) { fake->mouseMove(document->handle, point); }
    // Both halves happen at the same clock time and point, so no drag can begin. Whether the next
    // click makes a double click depends on the clock advance between the two.
    void click(Platform::TPoint point)
    {
        press(point);
        release(point);
    }

    // A member and not a local of SetUp, so it is still alive while the base TearDown runs.
    AppTesting::ViewClass viewClass;
    ViewDocument* document = nullptr;
};

TEST_F(ViewInteractionTest, ViewOpensOnceAtItsPlaceAndReopensWhereItWas)
{
    EXPECT_TRUE(document->created);
    EXPECT_TRUE(document->windowOpened);
    EXPECT_EQ(document->caption, "map");
    EXPECT_NE(document->findMenuEntry("Window/Close"), nullptr);
    const Platform::TRect place = document->windowRect;
    EXPECT_EQ(place.left, 300);
    EXPECT_EQ(place.top, 50);
    EXPECT_EQ(place.right - place.left, 400);
    EXPECT_EQ(place.bottom - place.top, 400);
    // Hiding destroys the window, not just its visibility: created drops to false as well.
    document->hideComponent("");
    EXPECT_FALSE(document->created);
    EXPECT_FALSE(document->shown);
    // False is the result of a successful opening here, as the next check shows; it must not be
    // read as a failure.
    EXPECT_FALSE(document->openWindow(true));
    EXPECT_TRUE(document->created);
    EXPECT_EQ(document->windowRect.left, place.left);
    EXPECT_EQ(document->windowRect.top, place.top);
}

// The entity sits at the origin, right under the middle of the view, so the click would hit it if
// its marker were shown.
TEST_F(ViewInteractionTest, HiddenMarkersSelectNothing)
{
    ViewEntity& entity = document->add("Thing", 0, {0, 0, 0});
    document->markersHidden = true;
    run({[this] { click(at(0.5f, 0.5f)); },
         [&] {
             EXPECT_EQ(document->selection, nullptr);
             EXPECT_FALSE(entity.selected);
         }});
}

// A zoom key scales the distance by 1.1, and a move key shifts the focus by 5 % of the distance:
// 0.05 x 35 = 1.75. The cases at 90 degrees show that the shift follows the view, since A then
// moves along +z instead of -x. X is bound to nothing and must leave the camera alone.
TEST_F(ViewInteractionTest, KeysMoveAndZoomTheCamera)
{
    struct Case
    {
        unsigned key;
        float yAngle;
        float distance;
        float focus[3];
    } cases[] = {
        {38, 0, 35 / 1.1f, {0, 0, 0}}, {40, 0, 35 * 1.1f, {0, 0, 0}}, {'A', 0, 35, {-1.75f, 0, 0}},
        {'D', 0, 35, {1.75f, 0, 0}},   {'W', 0, 35, {0, 0, -1.75f}},  {'S', 0, 35, {0, 0, 1.75f}},
        {'C', 0, 35, {0, -1.75f, 0}},  {'E', 0, 35, {0, 1.75f, 0}},   {'A', 90, 35, {0, 0, 1.75f}},
        {'W', 90, 35, {-1.75f, 0, 0}}, {'X', 0, 35, {0, 0, 0}},
    };
    std::vector<std::function<void()>> steps;
    for (const Case& c : cases) {
        // The case is captured by value, so each step keeps its own copy after the loop has moved
        // on.
        steps.push_back([this, c] {
            // Distance, focus and angle are set anew because the previous case has moved the
            // camera.
            document->camera.offset[2] = -35;
            std::fill(document->camera.focus, document->camera.focus + 3, 0.0f);
            document->camera.angles[1] = c.yAngle;
            document->camera.updateRotation();
            key(c.key);
        });
        steps.push_back([this, c] {
            const std::string what =
                "key " + std::to_string(c.key) + " at y angle " + std::to_string(c.yAngle);
            EXPECT_NEAR(-document->camera.offset[2], c.distance, 1e-4f) << what;
            for (int i = 0; i < 3; ++i)
                EXPECT_NEAR(document->camera.focus[i], c.focus[i], 1e-5f) << what;
            // Released only after the checks, so that the next case does not start with this key
            // still held.
            key(c.key, false);
        });
    }
    run(steps);
}

// One notch in divides the distance by 1.3. Outward, a single event multiplies it by at most 10:
// four notches and the deltas -400 and -401 all take 35 to 350. The distance itself stays between
// 0.01 and 1e6, so 2e5 stops at 1e6 instead of 2e6.
TEST_F(ViewInteractionTest, WheelZoomsWithinTheLimits)
{
    struct Case
    {
        int notches; // through the fake backend; 0: the delta is handed to the view
        short delta;
        float before;
        float after;
    } cases[] = {
        {1, 0, 35, 35 / 1.3f}, {-4, 0, 35, 350},      {0, -400, 35, 350},
        {0, -401, 35, 350},    {0, -480, 2e5f, 1e6f}, {10, 0, 0.02f, 0.01f},
    };
    std::vector<std::function<void()>> steps;
    for (const Case& c : cases) {
        steps.push_back([this, c] {
            document->camera.offset[2] = -c.before;
            if (c.notches)
                fake->mouseWheel(document->handle, c.notches, at(0.5f, 0.5f));
            else
                document->onMouseWheel(c.delta);
        });
        steps.push_back([this, c] {
            // The tolerance is relative because the expected distances span eight powers of ten; a
            // fixed one would be too loose at 0.01 or too strict at 1e6.
            EXPECT_NEAR(-document->camera.offset[2], c.after, c.after * 1e-5f)
                << c.notches << " notches, delta " << c.delta;
        });
    }
    run(steps);
}

// The plane is normal to the world axis most in line with the view, with the y axis weighted by
// 1.7. At an x angle of 30 that gives 1.7 x 0.5 = 0.85 against cos 30 = 0.87, so z stays; at 35 it
// is 0.98 against 0.82 and y wins. The x axis has no such weight: z still holds at a y angle of 40
// and x takes over by 50.
TEST_F(ViewInteractionTest, DragPlaneFollowsTheViewDirection)
{
    struct Case
    {
        float xAngle, yAngle;
        int axis;
    } cases[] = {
        {0, 0, 2},
        {90, 0, 1},
        {0, 90, 0},
        {30, 0, 2},
        // 1.7 x sin 35 outweighs cos 35.
        {35, 0, 1},
        {0, 50, 0},
        {0, 40, 2},
    };
    for (const Case& c : cases) {
        document->camera.angles[0] = c.xAngle;
        document->camera.angles[1] = c.yAngle;
        document->camera.updateRotation();
        document->updateDragPlane();
        EXPECT_EQ(document->dragPlaneAxis, c.axis) << c.xAngle << ", " << c.yAngle;
        // The nine floats are three vectors, and the last one is the normal. The comparison below
        // is exact because the normal is a plain world axis.
        const float* normal = document->dragPlane + 6;
        EXPECT_EQ(normal[c.axis], 1) << c.xAngle << ", " << c.yAngle;
        // The matrix carries the same normal in its third group of four floats.
        EXPECT_EQ(document->dragPlaneMatrix[8 + c.axis], 1);
        EXPECT_EQ(document->dragPlaneMatrix[15], 1);
    }
    // In control mode the plane turns with the selection: its local x axis (world -z) faces the camera.
    ViewEntity& entity = document->add("Thing", 0, {0, 0, 0});
    entity.xControl[0] = 0;
    entity.xControl[2] = -3;
    // The control point was written directly, so the frame must be rebuilt before the plane can
    // take its axes from it.
    entity.rebuildFrame();
    document->selection = &entity;
    document->camera.angles[0] = document->camera.angles[1] = 0;
    document->camera.updateRotation();
    document->controlMode = true;
    document->updateDragPlane();
    EXPECT_EQ(document->dragPlaneAxis, 0);
    // The normal is the entity's local x axis, (0, 0, -1), and the two vectors before it span the
    // plane. Without control mode an axis of 0 would mean the normal (1, 0, 0).
    const float expected[9] = {1, 0, 0, 0, 1, 0, 0, 0, -1};
    for (int i = 0; i < 9; ++i)
        EXPECT_NEAR(document->dragPlane[i], expected[i], 1e-6f) << i;
    // The selection was set by hand and not by a click, so it is taken back the same way.
    document->selection = nullptr;
}

// On the 400-pixel client the pointer goes 40 pixels right and 20 down, which gives -20 degrees
// about y and +10 about x. The tolerance of 0.6 leaves room for one pixel of rounding.
TEST_F(ViewInteractionTest, RightDragOrbitsAndMiddleDragPans)
{
    run({[this] { press(at(0.5f, 0.5f), 2); }, [this] { move(at(0.6f, 0.45f)); },
         [this] {
             // One pixel of the 400-pixel client turns by half a degree.
             EXPECT_NEAR(document->camera.angles[1], -20, 0.6f);
             EXPECT_NEAR(document->camera.angles[0], 10, 0.6f);
             release(at(0.6f, 0.45f), 2);
         },
         [this] {
             // The orbit has left the camera turned; with the angles back at zero a sideways pan
             // changes only the x of the focus.
             document->camera.angles[0] = document->camera.angles[1] = 0;
             document->camera.updateRotation();
             press(at(0.5f, 0.5f), 1);
         },
         [this] { move(at(0.6f, 0.5f)); },
         [this] {
             // The scene follows the pointer, so the focus goes the other way: 40 pixels at 0.05
             // units each give -2.
             EXPECT_NEAR(document->camera.focus[0], -2, 0.05f);
             EXPECT_NEAR(document->camera.focus[1], 0, 1e-5f);
             // The camera moves along with its focus, and the view matrix, being the inverse,
             // holds the opposite shift.
             EXPECT_NEAR(document->camera.cameraSystem[12], -2, 0.05f);
             EXPECT_NEAR(document->camera.view[12], 2, 0.05f);
             release(at(0.6f, 0.5f), 1);
         }});
}

// Both near and far lie under the middle of the view, and near is 30 units from the camera against
// 40. The third entity is tested as a box instead of a sphere.
TEST_F(ViewInteractionTest, PickSelectsTheNearestEntityAndFocusesItsFolder)
{
    ViewEntity& near = document->add("Thing", 0, {0, 0, 5}, "near");
    ViewEntity& far = document->add("Thing", 0, {0, 0, -5}, "far");
    ViewEntity& box = document->add("Thing", 0, {6, 0, 0}, "box");
    box.boxTest = true;
    // Drops whatever adding the entities has logged, since the whole log is compared at the end.
    document->log.clear();
    run({[this] { click(at(0.5f, 0.5f)); },
         [&] {
             EXPECT_EQ(document->selection, &near);
             EXPECT_TRUE(near.selected);
             EXPECT_FALSE(far.selected);
             EXPECT_EQ(CLI::interpretor().focus, near.folder);
             EXPECT_EQ(Engine::console().prompt, "map/near");
             ClickClock::advance(1s);
             // A box corner lies outside the unit sphere.
             click(atWorld(6.9f, 0.9f, 0.95f));
         },
         [&] {
             EXPECT_EQ(document->selection, &box);
             EXPECT_FALSE(near.selected);
             EXPECT_EQ(CLI::interpretor().focus, box.folder);
             ClickClock::advance(1s);
             // An empty corner of the view: a click that hits nothing clears the selection.
             click(at(0.05f, 0.95f));
         },
         [&] {
             EXPECT_EQ(document->selection, nullptr);
             EXPECT_FALSE(box.selected);
         }});
    // Each change is logged first and the select call of the new entity after it. Clearing the
    // selection has no select line, as there is no new entity to call.
    const std::vector<std::string> expected = {"selection nothing to near", "select near after nothing",
                                               "selection near to box", "select box after near",
                                               "selection box to nothing"};
    EXPECT_EQ(document->log, expected);
}

// A double click uses up both of its clicks, so of six quick clicks the second, fourth and sixth
// are double clicks. The first double click on an entity centres it and keeps the distance; the
// next one moves in to three box diagonals.
TEST_F(ViewInteractionTest, DoubleClicksFrameTheSelectionAndTripleClicksCountOnce)
{
    ViewEntity& entity = document->add("Thing", 0, {5, 0, 0});
    const float length = entity.boxDiagonal();
    document->log.clear();
    run({[this] { click(at(0.1f, 0.9f)); },
         [this] {
             ClickClock::advance(100ms);
             click(at(0.1f, 0.9f));
         },
         [&] {
             EXPECT_EQ(document->log, std::vector<std::string>{"double click void"});
             ClickClock::advance(100ms);
             click(atWorld(entity.position));
         },
         [&] {
             // The third click is a single click: it selects.
             EXPECT_EQ(document->selection, &entity);
             EXPECT_FALSE(document->doubleClicked);
             // 299 ms still counts as a double click.
             ClickClock::advance(299ms);
             click(atWorld(entity.position));
         },
         [&] {
             EXPECT_TRUE(document->doubleClicked);
             EXPECT_NEAR(document->camera.focus[0], 5, 1e-5f);
             EXPECT_NEAR(document->camera.offset[2], -35, 1e-5f);
             ClickClock::advance(100ms);
             // The camera has just been centred on the entity, so its screen point differs from
             // the one clicked before and has to be computed again.
             click(atWorld(entity.position));
         },
         [&] {
             EXPECT_FALSE(document->doubleClicked);
             ClickClock::advance(100ms);
             click(atWorld(entity.position));
         },
         [&] { EXPECT_NEAR(document->camera.offset[2], -3 * length, 1e-4f); }});
}

// The threshold is 2 % of the camera distance, so the move by 0.5 is ignored and the move by 2
// starts the drag. From then on the entity follows the pointer within the drag plane, which keeps
// its z at 0.
TEST_F(ViewInteractionTest, DragsMoveOnlyPastTheThresholdAndNeverAfterADoubleClick)
{
    ViewEntity& entity = document->add("Thing", 0, {0, 0, 0});
    // 2 % of 35 is 0.7 units in the z = 0 plane.
    run({[this] { press(atWorld(0, 0, 0)); }, [this] { move(atWorld(0.5f, 0, 0)); },
         [&] {
             EXPECT_EQ(entity.position[0], 0);
             EXPECT_FALSE(document->dragStarted);
             move(atWorld(2, 0, 0));
         },
         [&] {
             EXPECT_TRUE(document->dragStarted);
             EXPECT_NEAR(entity.position[0], 2, 0.1f);
             // The control points travel with the entity and keep their offset of 3.
             EXPECT_NEAR(entity.xControl[0], entity.position[0] + 3, 1e-4f);
             move(atWorld(3, 1, 0));
         },
         [&] {
             EXPECT_NEAR(entity.position[0], 3, 0.1f);
             EXPECT_NEAR(entity.position[1], 1, 0.1f);
             EXPECT_NEAR(entity.position[2], 0, 1e-4f);
             release(atWorld(3, 1, 0));
         },
         [&] {
             EXPECT_FALSE(document->dragStarted);
             // The entity is told of its new place on release, after the drag has ended.
             EXPECT_EQ(document->log.back(), "transformed thing");
             ClickClock::advance(1s);
             click(atWorld(entity.position));
         },
         [&] {
             ClickClock::advance(100ms);
             // The second press within the double click time, held down on purpose: the move that
             // follows is well past the threshold and still must not drag.
             press(atWorld(entity.position));
         },
         [&] { move(atWorld(entity.position[0] + 4, entity.position[1], 0)); },
         [&] {
             EXPECT_TRUE(document->doubleClicked);
             EXPECT_NEAR(entity.position[0], 3, 0.1f);
             release(atWorld(entity.position));
         }});
}

// Handles are numbered from 1, and 0 means that none is dragged. The x handle is number 1 and
// starts 3 units from its entity.
TEST_F(ViewInteractionTest, WithCtrlOnlyTheControlPointsMove)
{
    ViewEntity& entity = document->add("Thing", 0, {0, 0, 0});
    ViewEntity& fixed = document->add("Thing", 0, {0, -8, 0}, "fixed");
    // Locks the x handle of this entity, the one pressed near the end of the test.
    fixed.fixedHandle = 1;
    run({[&] { click(atWorld(entity.position)); }, [&] { key(17); },
         [&] {
             EXPECT_TRUE(document->controlMode);
             ClickClock::advance(1s);
             // The entity itself does not follow in control mode.
             press(atWorld(entity.position));
         },
         [&] { move(atWorld(2, 2, 0)); },
         [&] {
             EXPECT_EQ(entity.position[0], 0);
             EXPECT_EQ(entity.xControl[0], 3);
             release(atWorld(2, 2, 0));
         },
         [&] {
             ClickClock::advance(1s);
             press(atWorld(entity.xControl));
         },
         [&] {
             EXPECT_EQ(document->draggedHandle, 1);
             EXPECT_EQ(document->selection, &entity);
             move(atWorld(3, 2, 0));
         },
         [&] {
             // Only the grabbed handle follows the pointer; the entity and its y handle stay where
             // they were.
             EXPECT_NEAR(entity.xControl[1], 2, 0.1f);
             EXPECT_EQ(entity.position[1], 0);
             EXPECT_EQ(entity.yControl[0], 0);
             release(atWorld(3, 2, 0));
         },
         [&] {
             ClickClock::advance(1s);
             click(atWorld(fixed.position));
         },
         [&] {
             ClickClock::advance(1s);
             // The handle that cannot move is not picked: the press selects nothing.
             press(atWorld(fixed.xControl));
         },
         [&] {
             // The press passes through the locked handle to empty space, so it also drops the
             // selection made by the click before.
             EXPECT_EQ(document->draggedHandle, 0);
             EXPECT_EQ(document->selection, nullptr);
             release(atWorld(fixed.xControl));
             key(17, false);
         },
         [&] { EXPECT_FALSE(document->controlMode); }});
}

// A drag begins on the icon, and the drop target is worked out anew as the pointer moves: none
// over an entity that refuses, the taker once it is reached. Release performs the drop and clears
// both the dragged icon and the target.
TEST_F(ViewInteractionTest, IconsDropOnEntitiesThatAcceptThem)
{
    ViewEntity& taker = document->add("Thing", 0, {-5, 0, 0}, "taker");
    taker.accepts = "Test::Lamp";
    ViewEntity& refuser = document->add("Thing", 0, {5, 0, 0}, "refuser");
    document->droppables.append(new AppTesting::ViewIcon("Test::Lamp", false));
    run({[&] { click(atWorld(refuser.position)); },
         [&] {
             EXPECT_EQ(document->selection, &refuser);
             const Math::Rect<float>& region = document->droppables.at(0)->region;
             ClickClock::advance(1s);
             // The region is held in fractions of the client area with y up, the units at takes,
             // so its middle can be pressed directly.
             press(at((region.x0 + region.x1) / 2, (region.y0 + region.y1) / 2));
         },
         [&] {
             EXPECT_EQ(document->draggedDroppable, document->droppables.at(0));
             EXPECT_FALSE(document->draggedAvailable);
             // Grabbing an icon clears the selection that the first click made.
             EXPECT_EQ(document->selection, nullptr);
             EXPECT_FALSE(refuser.selected);
             move(atWorld(refuser.position));
         },
         [&] {
             EXPECT_EQ(document->dropTarget, nullptr);
             EXPECT_GT(document->droppables.at(0)->region.x1 - document->droppables.at(0)->region.x0, 0);
             move(atWorld(taker.position));
         },
         [&] {
             EXPECT_EQ(document->dropTarget, &taker);
             release(atWorld(taker.position));
         },
         [&] {
             EXPECT_EQ(document->draggedDroppable, nullptr);
             EXPECT_EQ(document->dropTarget, nullptr);
         }});
    EXPECT_EQ(document->log.back(), "drop Test::Lamp on taker");
}

// The number of scene renders tells how the view reacted to each console line. A parsed position
// or control point draws twice and a value that does not parse draws once. The order variable also
// draws once although its value is accepted, as the caption shows.
TEST_F(ViewInteractionTest, BoundVariablesDrawTheViewTwiceOrOnceOnAParseError)
{
    ViewEntity& entity = document->add("Thing", 0, {0, 0, 0});
    struct Case
    {
        const char* line;
        unsigned renders;
    } cases[] = {
        {"position = 1,2,3", 2}, {"position = nothing", 1}, {"y_control.z = 4", 2}, {"order = 12", 1}};
    run({[&] {
        App::executeLine("cd /map/thing");
        // All lines run within one step, so the counter is read right before and after each of
        // them.
        for (const Case& c : cases) {
            const unsigned before = document->sceneRenders;
            App::executeLine(c.line);
            EXPECT_EQ(document->sceneRenders - before, c.renders) << c.line;
        }
        // The 3 comes from the first line; the later line that failed to parse has left the
        // position alone.
        EXPECT_EQ(entity.position[2], 3);
        EXPECT_EQ(entity.yControl[2], 4);
        EXPECT_EQ(entity.caption, "order 12");
    }});
}

// Delete asks the selected entity first. One that is not erasable stays and remains selected; the
// other leaves the selection, the owned list and the folder tree together.
TEST_F(ViewInteractionTest, DeleteErasesTheSelectionWhenItAgrees)
{
    ViewEntity& kept = document->add("Thing", 0, {-5, 0, 0}, "kept");
    kept.erasable = false;
    ViewEntity& gone = document->add("Thing", 0, {5, 0, 0}, "gone");
    run({[&] { click(atWorld(kept.position)); }, [&] { key(46); },
         [&] {
             EXPECT_EQ(document->selection, &kept);
             ClickClock::advance(1s);
             click(atWorld(gone.position));
         },
         [&] { key(46); },
         [&] {
             EXPECT_EQ(document->selection, nullptr);
             // One entity is left, the one that refused. The result is read from the document and
             // not through the reference to the erased entity.
             EXPECT_EQ(document->owned.size(), 1u);
             EXPECT_EQ(document->rootFolder->folders.find("gone"), nullptr);
         }});
}

} // namespace
