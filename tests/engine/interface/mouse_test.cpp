// The mouse state's arithmetic and buttons, and the hook that keeps captured buttons reaching their
// window outside it.
#include "engine/interface/mouse.h"

#include "engine_support.h"

namespace {

using namespace EngineTesting;
using Engine::Hook;

class MouseTest : public EngineTest
{
protected:
    // Matches whole log lines, so "mouseMove" would not count a line that has more text after it.
    int count(const std::string& line) const { return int(std::count(log.begin(), log.end(), line)); }
};

TEST_F(MouseTest, FractionsGrowRightAndUpAndLeaveTheUnitRangeOutside)
{
    Engine::InputMap map;
    Engine::Mouse mouse(map);
    // Until a client region is set, the mouse measures against the platform's cursor clip
    // rectangle.
    EXPECT_EQ(mouse.clientRegion, Platform::cursorClip());
    mouse.setClientRegion({100, 100, 300, 200});
    struct Case
    {
        Platform::TPoint cursor;
        float x;
        float y;
    };
    // The region is 200 wide and 100 high, and y is measured up from its bottom edge. The last
    // case gives x = (50 - 100) / 200 = -0.25 and y = (200 - 80) / 100 = 1.2, so nothing is
    // clamped to 0..1.
    const Case cases[] = {
        {{100, 200}, 0.0f, 0.0f},
        {{300, 100}, 1.0f, 1.0f},
        {{200, 150}, 0.5f, 0.5f},
        {{50, 80}, -0.25f, 1.2f}, // left of and above the client area
    };
    // The first update must report the state from before any update as previous: a zero cursor and
    // whatever x the mouse started with. After that, each case is checked against the one before
    // it.
    Platform::TPoint before{};
    float beforeX = mouse.x;
    for (const Case& item : cases) {
        fake->setCursor(item.cursor);
        mouse.update();
        EXPECT_FLOAT_EQ(mouse.x, item.x);
        EXPECT_FLOAT_EQ(mouse.y, item.y);
        EXPECT_EQ(mouse.cursor, item.cursor);
        EXPECT_EQ(mouse.previousCursor, before);
        EXPECT_FLOAT_EQ(mouse.previousX, beforeX);
        before = item.cursor;
        beforeX = item.x;
    }
}

TEST_F(MouseTest, RelativeCursorPositionAgreesWithTheMouseState)
{
    auto window = open("w", {100, 100, 500, 400});
    window->firstFramePending = false;
    window->renderNow(); // gives the mouse state the client region
    // The first point lies left of and above the window, the second inside it, so both
    // calculations have to agree on fractions outside the unit range too.
    for (const Platform::TPoint cursor : {Platform::TPoint{20, 30}, Platform::TPoint{300, 250}}) {
        fake->setCursor(cursor);
        window->mouse.update();
        float x = 0;
        float y = 0;
        window->relativeCursorPosition(x, y);
        EXPECT_FLOAT_EQ(x, window->mouse.x);
        EXPECT_FLOAT_EQ(y, window->mouse.y);
    }
    EXPECT_LT(window->mouse.x, 1.0f);
}

TEST_F(MouseTest, APressOfAButtonAlreadyDownReachesTheMapOnce)
{
    int presses = 0;
    Engine::InputMap map;
    // The bound action is a plain function pointer, which a lambda with captures cannot become, so
    // it reaches the local counter through a static pointer that is set again on every run.
    static int* counter = nullptr;
    counter = &presses;
    map.bindKey(288, Engine::TKeyPointer::of(+[] { ++*counter; }));
    Engine::Mouse mouse(map);
    mouse.buttonDown(0, false);
    mouse.buttonDown(0, false);
    // Button 5 is not taken as held: anyButton turns false below once 0 and 2 are up, although 5
    // is not released.
    mouse.buttonDown(5, false);
    EXPECT_EQ(presses, 1);
    EXPECT_TRUE(mouse.anyButton);
    mouse.buttonDown(2, false);
    // Button 2 is still down, so anyButton has to stay true. lastButton is expected to be 0 here
    // even though button 2 was the later press.
    mouse.buttonUp(0, false);
    EXPECT_TRUE(mouse.anyButton);
    EXPECT_EQ(mouse.lastButton, 0);
    mouse.buttonUp(2, false);
    EXPECT_FALSE(mouse.anyButton);
    EXPECT_FALSE(map.pressed[288]);
}

TEST_F(MouseTest, AReleaseOutsideReachesOnlyTheHook)
{
    auto window = open("w");
    run({[&] {
             fake->mouseButton(window->handle, 0, true, {150, 150});
         },
         [&] {
             // The hook's slots are indexed by button, and the slot of a held button names the
             // window that captured it.
             EXPECT_EQ(Hook::installedOn[0], window.get());
             EXPECT_NE(Hook::hook, Platform::HookHandle::None);
             fake->mouseButton(window->handle, 0, false, {900, 900});
         }});
    EXPECT_EQ(count("keyDown 288"), 1);
    // One line, against two for a release inside the window: the hook's call is the sole one here.
    EXPECT_EQ(count("keyUp 288"), 1);
    EXPECT_EQ(Hook::hook, Platform::HookHandle::None);
    EXPECT_FALSE(window->mouse.buttons[0]);
}

TEST_F(MouseTest, AReleaseInsideReachesTheHookAndThenTheWindow)
{
    auto window = open("w");
    int releases = 0;
    static int* counter = nullptr;
    counter = &releases;
    window->inputMap.keys[288].up = Engine::TKeyPointer::of(+[] { ++*counter; });
    run({[&] {
             fake->mouseButton(window->handle, 0, true, {150, 150});
         },
         [&] {
             fake->mouseButton(window->handle, 0, false, {160, 160});
         }});
    // The hook and the window's own message both log the release, but the first marks the key as
    // up in the map, so the bound action runs once.
    EXPECT_EQ(count("keyUp 288"), 2);
    EXPECT_EQ(releases, 1);
    EXPECT_EQ(Hook::hook, Platform::HookHandle::None);
}

TEST_F(MouseTest, TwoHeldButtonsForwardEachMoveOnce)
{
    auto window = open("w");
    run({[&] {
             fake->mouseButton(window->handle, 0, true, {150, 150});
             fake->mouseButton(window->handle, 2, true, {150, 150});
         },
         [&] {
             // Both slots name the same window. Just the first of them forwards moves, otherwise
             // each move would arrive twice.
             EXPECT_TRUE(Hook::firstOccurrence[0]);
             EXPECT_FALSE(Hook::firstOccurrence[2]);
             log.clear();
             fake->mouseMove(window->handle, {700, 150});
             fake->mouseMove(window->handle, {710, 150});
             // The right and bottom edges count as inside.
             fake->mouseMove(window->handle, {400, 300});
         },
         [&] {
             // Three moves were sent, and the one at the edge, (400, 300), adds nothing to the
             // count.
             EXPECT_EQ(count("mouseMove"), 2);
             fake->mouseButton(window->handle, 0, false, {700, 150});
             fake->mouseMove(window->handle, {720, 150});
         },
         [&] {
             // The right button's slot forwards now.
             EXPECT_EQ(count("mouseMove"), 3);
             fake->mouseButton(window->handle, 2, false, {700, 150});
         }});
    EXPECT_EQ(Hook::hook, Platform::HookHandle::None);
}

TEST_F(MouseTest, ADeletedWindowLeavesTheHook)
{
    auto window = open("w");
    auto other = open("other", {500, 100, 700, 300});
    run({[&] {
             fake->mouseButton(window->handle, 0, true, {150, 150});
         },
         [&] {
             // The window goes while its button is still held. Its slot must go with it, or the
             // hook would forward the next move to a destroyed object.
             window.reset();
             log.clear();
             // This point is outside both windows, so a line in the log could come just from a
             // slot that was left behind.
             fake->mouseMove(other->handle, {900, 900});
             fake->mouseButton(other->handle, 0, false, {900, 900});
         },
         [&] {
             // Nothing reached the other window but its paint.
             std::erase(log, "render other");
             EXPECT_EQ(log, std::vector<std::string>{});
             fake->mouseButton(other->handle, 1, true, {600, 150});
         },
         [&] {
             EXPECT_EQ(Hook::installedOn[1], other.get());
             // Button 1 is still down here, so it is the close, not a release, that has to empty
             // the slot and remove the hook.
             fake->close(other->handle);
         }});
    // Destroying the window also cleared its slot.
    EXPECT_FALSE(other->created);
    EXPECT_EQ(Hook::installedOn[1], nullptr);
    EXPECT_EQ(Hook::hook, Platform::HookHandle::None);
}

} // namespace
