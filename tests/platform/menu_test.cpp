// Menus without a window system: the model's look-ups, deletes and destroys, and the bar operated
// with mouse events injected through the fake backend at the places the layout gives.
#include "platform/menu.h"

#include "dropped_input.h"
#include "platform/fake_backend.h"
#include "platform/menu_bar.h"
#include "support/allocation_failure.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

using namespace Platform;

// Items are found by id and not by position, and a look-up answers an optional. The info read here
// is a copy of the description, so it says nothing of later changes to the item.
TEST(Menu, AppendedItemsAreEnabledUncheckedStrings)
{
    const MenuHandle menu = createMenu();
    ASSERT_TRUE(appendMenuItem(menu, 7, "&Open"));
    ASSERT_TRUE(appendMenuItem(menu, 8, "-"));
    EXPECT_EQ(menuItemCount(menu), 2);
    const TMenuItemInfo info = *menuItemInfo(menu, 7);
    EXPECT_EQ(info.caption, "&Open");
    EXPECT_FALSE(info.separator || info.radio || info.grayed || info.checked);
    EXPECT_EQ(info.submenu, MenuHandle::None);
    // A caption of "-" is only text; the separator type is set with the item's description.
    EXPECT_FALSE(menuItemInfo(menu, 8)->separator);
    // This menu hangs on no window and no fixture knows it, so the test destroys it itself.
    EXPECT_TRUE(destroyMenu(menu));
}

// A bar with File > Recent > two files, and a second id that is also found in a popup.
class MenuTree : public testing::Test
{
protected:
    // The three menus are filled with plain string items first and linked afterwards. File has to
    // hang on item 1 before Recent is linked, because the last call looks up item 11 from the bar
    // and reaches it only through File's popup.
    void SetUp() override
    {
        bar = createMenu();
        file = createMenu();
        recent = createMenu();
        ASSERT_TRUE(appendMenuItem(bar, 1, "File"));
        ASSERT_TRUE(appendMenuItem(bar, 2, "View"));
        ASSERT_TRUE(appendMenuItem(file, 10, "New"));
        ASSERT_TRUE(appendMenuItem(file, 11, "Recent"));
        ASSERT_TRUE(appendMenuItem(recent, 20, "one.cgs"));
        // Id 2 is given twice on purpose: here, and to View on the bar. A look-up from the bar
        // therefore shows which of the two the search meets first.
        ASSERT_TRUE(appendMenuItem(recent, 2, "two.cgs"));
        // The members after the caption are separator, radio, grayed, checked and the popup, in
        // that order. Four false values are thus needed before a popup can be named.
        ASSERT_TRUE(setMenuItemInfo(bar, 1, {"File", false, false, false, false, file}));
        ASSERT_TRUE(setMenuItemInfo(bar, 11, {"Recent", false, false, false, false, recent}));
    }
    // Destroying the bar takes File and Recent with it, so they need no calls of their own. In a
    // test that has already destroyed the bar this answers false, which is ignored.
    void TearDown() override { destroyMenu(bar); }

    MenuHandle bar = MenuHandle::None;
    MenuHandle file = MenuHandle::None;
    MenuHandle recent = MenuHandle::None;
};

TEST_F(MenuTree, LookUpsByIdSearchNestedPopups)
{
    EXPECT_EQ(menuItemInfo(bar, 20)->caption, "one.cgs");
    // The item is changed through the bar and read back through the popup that holds it. Both ways
    // must lead to the same item, not to a copy.
    ASSERT_TRUE(enableMenuItem(bar, 20, false));
    EXPECT_TRUE(menuItemInfo(recent, 20)->grayed);
    // The values set radio and checked and leave separator and grayed false; the popup is left out
    // and takes its default.
    ASSERT_TRUE(setMenuItemInfo(bar, 20, {"one.cgs", false, true, false, true}));
    EXPECT_TRUE(menuItemInfo(recent, 20)->radio);
    EXPECT_TRUE(menuItemInfo(recent, 20)->checked);
    // Enabling may touch only the grayed state: the check mark set by the description above has to
    // survive it.
    ASSERT_TRUE(enableMenuItem(bar, 20, true));
    EXPECT_FALSE(menuItemInfo(recent, 20)->grayed);
    EXPECT_TRUE(menuItemInfo(recent, 20)->checked);

    // An item comes before the items of its popup, and those before the item's later siblings.
    EXPECT_EQ(menuItemInfo(bar, 2)->caption, "two.cgs");
    // Started at the popup itself, the search finds the same item, since View lies outside Recent.
    EXPECT_EQ(menuItemInfo(recent, 2)->caption, "two.cgs");
    // Look-ups never go up from a popup.
    EXPECT_FALSE(menuItemInfo(file, 1).has_value());
    // An id found nowhere gives an empty optional from the look-up and false from the calls that
    // would change the item.
    EXPECT_FALSE(menuItemInfo(bar, 99).has_value());
    EXPECT_FALSE(enableMenuItem(bar, 99, false));
    EXPECT_FALSE(setMenuItemInfo(bar, 99, {}));
}

// The item to delete is named from the bar although it lies in File. File goes from two items to
// one and lives on, while the popup that hung on the deleted item dies with it.
TEST_F(MenuTree, DeletingAnItemByIdDestroysItsPopup)
{
    ASSERT_TRUE(deleteMenuItem(bar, 11));
    EXPECT_EQ(menuItemCount(file), 1);
    EXPECT_FALSE(isMenu(recent));
    EXPECT_FALSE(menuItemInfo(bar, 20).has_value());
    // The owner of the popup destroys it once more, as the engine's menu entries do.
    EXPECT_FALSE(destroyMenu(recent));
    // Id 11 is gone after the first delete, so the same call now finds nothing and answers false.
    EXPECT_FALSE(deleteMenuItem(bar, 11));
    EXPECT_TRUE(isMenu(file));
}

// Destruction runs down the whole tree, bar to File to Recent. Afterwards each of the three
// handles is dead, and calls on them fail by their answer instead of reaching freed menus.
TEST_F(MenuTree, DestroyTakesTheNestedPopupsAndASecondDestroyIsHarmless)
{
    ASSERT_TRUE(destroyMenu(bar));
    EXPECT_FALSE(isMenu(file));
    EXPECT_FALSE(isMenu(recent));
    EXPECT_FALSE(destroyMenu(bar));
    EXPECT_FALSE(destroyMenu(recent));
    EXPECT_FALSE(appendMenuItem(bar, 3, "Help"));
    // A dead handle answers -1, which cannot be mistaken for a number of items.
    EXPECT_EQ(menuItemCount(bar), -1);
    // A new menu never gets an old handle back.
    const MenuHandle next = createMenu();
    // Were a handle given out again, an owner that destroys its popup late would destroy somebody
    // else's new menu.
    EXPECT_NE(next, bar);
    EXPECT_NE(next, recent);
    EXPECT_TRUE(destroyMenu(next));
}

TEST_F(MenuTree, APopupMayNotLeadBackToItsOwnMenu)
{
    // The three attempts climb the tree: Recent under itself, then its parent File, then the bar
    // two levels up. Accepting one of them would make a ring, in which a search or a destroy that
    // goes down the popups would not end.
    EXPECT_FALSE(setMenuItemInfo(recent, 20, {"loop", false, false, false, false, recent}));
    EXPECT_FALSE(setMenuItemInfo(recent, 20, {"loop", false, false, false, false, file}));
    EXPECT_FALSE(setMenuItemInfo(recent, 20, {"loop", false, false, false, false, bar}));
    // A popup has to exist when it is linked; this number is no handle that the test was given.
    EXPECT_FALSE(setMenuItemInfo(bar, 2, {"dead", false, false, false, false, MenuHandle{424242}}));
    // A refused description must leave the item wholly as it was, so the caption is still the old
    // one and not "loop".
    EXPECT_EQ(menuItemInfo(recent, 20)->caption, "one.cgs");
    // Sharing a popup between two items is no loop.
    EXPECT_TRUE(setMenuItemInfo(bar, 10, {"New", false, false, false, false, recent}));
    // Recent now hangs on two items of File, New and Recent. Destroying the bar meets it twice and
    // has to cope with finding it already gone.
    ASSERT_TRUE(destroyMenu(bar));
    EXPECT_FALSE(isMenu(recent));
}

// The caption is cut at its first tab, and mnemonic marks are taken out of the label only. A
// single ampersand vanishes, even at the very end, and a doubled one leaves one behind.
TEST(MenuCaption, MnemonicMarksGoAndATabSplitsOffTheShortcut)
{
    struct Case
    {
        const char* caption;
        const char* label;
        const char* shortcut;
    };
    // In the row with two tabs the cut comes at the first, so the label is "A" and the shortcut
    // keeps the second tab and its ampersand: "B\tC & D". A caption without a tab gives an empty
    // shortcut.
    const Case cases[] = {
        {"&File", "File", ""},
        {"Save && Close", "Save & Close", ""},
        {"&Open...\tCtrl+O", "Open...", "Ctrl+O"},
        {"Trailing&", "Trailing", ""},
        {"A\tB\tC & D", "A", "B\tC & D"},
        {"-", "-", ""},
    };
    for (const Case& item : cases) {
        const TCaption caption = splitCaption(item.caption);
        EXPECT_EQ(caption.label, item.label) << item.caption;
        EXPECT_EQ(caption.shortcut, item.shortcut) << item.caption;
    }
}

// The bar in a fake window: File (New, a separator, Save grayed, Recent > two files, Grid checked,
// Wire radio-checked) and a Help item that is a command itself.
std::vector<TMessage> received;

// Every message is recorded before it is passed to the default procedure. Passing it on matters:
// the default handling validates a painted window, and without that the drain loops below would be
// given paints without end.
std::intptr_t recordingProcedure(WindowHandle window, std::uint32_t message, std::uintptr_t wParam,
                                 std::intptr_t lParam)
{
    received.push_back({window, message, wParam, lParam});
    return defaultProcedure(window, message, wParam, lParam);
}

// The enumeration is unscoped so that its values pass as plain item ids. Counting up from New
// gives Separator 11, Save 12, Recent 13, Grid 14 and Wire 15.
enum Id : std::uint32_t
{
    FileMenu = 1,
    Help = 2,
    New = 10,
    Separator,
    Save,
    Recent,
    Grid,
    Wire,
    OneFile = 20,
    TwoFile,
    Large = 0x12345 // only the low word travels with the command
};

// The fixture joins a window on the fake backend to a menu tree. Tests ask the layout where an
// item is, inject mouse events there, and then read either the messages the window received or the
// menus' own view.
class MenuBar : public testing::Test
{
protected:
    void SetUp() override
    {
        openWindow();
        // A failed assertion in a helper returns from the helper alone, so the set-up has to ask
        // for it and stop, or it would go on without a usable window.
        if (HasFatalFailure())
            return;
        bar = createMenu();
        file = createMenu();
        recent = createMenu();
        for (const auto& [id, caption] : {std::pair<Id, const char*>{New, "&New"},
                                          {Separator, "-"},
                                          {Save, "&Save"},
                                          {Recent, "&Recent"},
                                          {Grid, "&Grid"},
                                          {Wire, "&Wire"}})
            ASSERT_TRUE(appendMenuItem(file, id, caption));
        ASSERT_TRUE(appendMenuItem(recent, OneFile, "one.cgs"));
        ASSERT_TRUE(appendMenuItem(recent, Large, "large id"));
        ASSERT_TRUE(appendMenuItem(bar, FileMenu, "&File"));
        ASSERT_TRUE(appendMenuItem(bar, Help, "&Help"));
        // File is hung on the bar before the other descriptions are set, because the calls that
        // follow look up Separator, Save, Recent, Grid and Wire from the bar.
        ASSERT_TRUE(setMenuItemInfo(bar, FileMenu, {"&File", false, false, false, false, file}));
        // The caption "-" does not make a separator; the second value does. The members left out
        // take their defaults.
        ASSERT_TRUE(setMenuItemInfo(bar, Separator, {"-", true}));
        ASSERT_TRUE(enableMenuItem(bar, Save, false));
        ASSERT_TRUE(setMenuItemInfo(bar, Recent, {"&Recent", false, false, false, false, recent}));
        ASSERT_TRUE(setMenuItemInfo(bar, Grid, {"&Grid", false, false, false, true}));
        ASSERT_TRUE(setMenuItemInfo(bar, Wire, {"&Wire", false, true, false, true}));
        ASSERT_TRUE(setWindowMenu(window, bar));
        // Showing the window and giving it a menu leave work in the queue. It is read away here so
        // that a test sees only what it causes itself.
        drain();
    }

    void TearDown() override
    {
        destroyMenu(bar);
        shutdown();
    }

    // A new layer with the window, shown, its format set, and no menu.
    void openWindow()
    {
        auto backend = std::make_unique<FakeBackend>(5000);
        // The plain pointer is taken before ownership moves into the layer. It does not keep the
        // backend alive, and is good only until another backend is put in or the layer is shut
        // down.
        fake = backend.get();
        useBackend(std::move(backend));
        // The class is registered after the backend is changed, each time a layer is made, because
        // the window is created from it by name.
        registerClass("test", recordingProcedure);
        window = createWindow("test", "window", outer, Frame::Resizable);
        ASSERT_TRUE(showWindow(window));
        // The fake has a native window only once the pixel format is set, so without this call
        // there would be nothing to inject events into.
        ASSERT_TRUE(setPixelFormat(window, TDisplayDescriptor{}));
    }

    // Runs the message loop until nothing waits and returns what the window's procedure received,
    // less the paints. Paints are left out because they follow from changes on the screen and
    // would blur the counts of input messages.
    std::vector<TMessage> drain()
    {
        TMessage message;
        while (peekMessage(message)) {
            // Peeking leaves the message where it is; this read takes it out, and cannot block
            // because the peek has just found one.
            EXPECT_TRUE(getMessage(message));
            dispatchMessage(message);
        }
        // The exchange empties the record as it returns it, so the next drain starts from nothing.
        std::vector<TMessage> messages = std::exchange(received, {});
        std::erase_if(messages, [](const TMessage& item) { return item.message == Message::Paint; });
        return messages;
    }

    // Gives the middle of an item in screen coordinates, the ones mouse events are injected with.
    // The result is empty while the item is not shown, so callers that dereference it at once must
    // have opened its popup first.
    std::optional<TPoint> itemCentre(MenuHandle menu, std::uint32_t id) const
    {
        const std::optional<TRect> rect = menuItemRect(window, menu, id);
        if (!rect)
            return std::nullopt;
        return TPoint{(rect->left + rect->right) / 2, (rect->top + rect->bottom) / 2};
    }

    // Button 0 is the left one and 2 the right one.
    void press(TPoint point, int button = 0) { fake->mouseButton(window, button, true, point); }
    void release(TPoint point, int button = 0) { fake->mouseButton(window, button, false, point); }
    void click(TPoint point, int button = 0)
    {
        press(point, button);
        release(point, button);
    }
    // The point is looked up before the press, since the press may close the popup or change the
    // layout. An item that is not shown fails the test by its id and no click is made.
    void clickItem(MenuHandle menu, std::uint32_t id)
    {
        const std::optional<TPoint> centre = itemCentre(menu, id);
        ASSERT_TRUE(centre) << id;
        click(*centre);
    }

    // Keeps only the ids that commands carry, in the order of arrival; everything else the window
    // received is passed over.
    static std::vector<std::uintptr_t> commands(const std::vector<TMessage>& messages)
    {
        std::vector<std::uintptr_t> parameters;
        for (const TMessage& message : messages)
            if (message.message == Message::Command)
                parameters.push_back(message.wParam);
        return parameters;
    }

    // A popup counts as open when one of its items has a place on the screen, so any item known to
    // be in it will do as the witness.
    bool open(MenuHandle menu, std::uint32_t id) const { return menuItemRect(window, menu, id).has_value(); }

    // The corner is away from the origin, so that screen and client coordinates differ and mixing
    // them up shows.
    const TRect outer{100, 100, 500, 400};
    FakeBackend* fake = nullptr;
    WindowHandle window = WindowHandle::None;
    MenuHandle bar = MenuHandle::None;
    MenuHandle file = MenuHandle::None;
    MenuHandle recent = MenuHandle::None;
};

TEST_F(MenuBar, ClientAreaStartsBelowTheBar)
{
    // The fake window has no border: without a menu the client area starts at the outer top, as
    // the end of this test checks. The difference is therefore the height of the bar alone.
    const int barHeight = windowInfo(window)->client.top - outer.top;
    EXPECT_GT(barHeight, 10);
    const TRect fileItem = *menuItemRect(window, bar, FileMenu);
    const TRect helpItem = *menuItemRect(window, bar, Help);
    EXPECT_EQ(fileItem.top, outer.top);
    EXPECT_LE(fileItem.bottom, outer.top + barHeight);
    EXPECT_GE(helpItem.left, fileItem.right);

    // The client area begins at (100, 100 + barHeight), so this point, 30 to the right and 40
    // below the bar, must arrive as (30, 40).
    click({outer.left + 30, outer.top + barHeight + 40});
    const std::vector<TMessage> messages = drain();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].message, Message::LeftButtonDown);
    EXPECT_EQ(lowWord(messages[0].lParam), 30);
    EXPECT_EQ(highWord(messages[0].lParam), 40);

    // Taking the menu off gives the strip back to the client area. The bar itself still exists,
    // but has no rectangle in this window any more.
    ASSERT_TRUE(setWindowMenu(window, MenuHandle::None));
    EXPECT_EQ(windowInfo(window)->client.top, outer.top);
    EXPECT_FALSE(menuItemRect(window, bar, FileMenu).has_value());
}

TEST_F(MenuBar, OnlyEnabledLeavesPostTheirIds)
{
    struct Step
    {
        MenuHandle* menu;
        std::uint32_t id;
        std::uintptr_t command; // 0: none
        bool openAfter;         // whether File's popup is still open afterwards
    };
    // The steps build on each other. The first opens File; Separator and Save leave it open, and
    // Recent opens its popup; OneFile then sends 20 and closes everything, so the next step has to
    // open File again. For Large, 0x12345 cut to its low 16 bits is 0x2345.
    const Step steps[] = {
        {&bar, FileMenu, 0, true}, {&file, Separator, 0, true},        {&file, Save, 0, true},
        {&file, Recent, 0, true},  {&recent, OneFile, OneFile, false}, {&bar, FileMenu, 0, true},
        {&file, New, New, false},  {&bar, FileMenu, 0, true},          {&file, Grid, Grid, false},
        {&bar, FileMenu, 0, true}, {&file, Wire, Wire, false},         {&bar, FileMenu, 0, true},
        {&file, Recent, 0, true},  {&recent, Large, 0x2345, false},    {&bar, Help, Help, false},
    };
    for (std::size_t i = 0; i < std::size(steps); ++i) {
        const Step& step = steps[i];
        clickItem(*step.menu, step.id);
        const std::vector<TMessage> messages = drain();
        // A step without a command expects an empty list, so a command sent by mistake fails the
        // step just as a missing one does.
        const std::vector<std::uintptr_t> expected =
            step.command ? std::vector<std::uintptr_t>{step.command} : std::vector<std::uintptr_t>{};
        EXPECT_EQ(commands(messages), expected) << "step " << i;
        // Every click hit the menus: the window sees none of it.
        EXPECT_EQ(messages.size(), expected.size()) << "step " << i;
        // New is shown exactly while File's popup is open, so its rectangle tells whether the
        // click closed the menus.
        EXPECT_EQ(open(file, New), step.openAfter) << "step " << i;
    }
}

// One button press serves the whole choice: it opens the popup, the move drags over the item, and
// the release chooses it. No second press is made.
TEST_F(MenuBar, PressOnTheBarDragAndReleaseOnAnItemChoosesIt)
{
    press(*itemCentre(bar, FileMenu));
    ASSERT_TRUE(open(file, New));
    fake->mouseMove(window, *itemCentre(file, New));
    release(*itemCentre(file, New));
    EXPECT_EQ(commands(drain()), std::vector<std::uintptr_t>{New});
}

// Moves alone open and close the second level once File has been opened by a click. The last check
// shows that the window received none of these moves, nor a command.
TEST_F(MenuBar, HoveringOpensAndClosesPopupsOfPopups)
{
    clickItem(bar, FileMenu);
    fake->mouseMove(window, *itemCentre(file, Recent));
    EXPECT_TRUE(open(recent, OneFile));
    // Into the popup of the popup, and back to another item of the first popup.
    fake->mouseMove(window, *itemCentre(recent, OneFile));
    EXPECT_TRUE(open(recent, OneFile));
    // Going to a sibling of the item that owns the popup closes it, while going into the popup
    // above had to keep it open.
    fake->mouseMove(window, *itemCentre(file, New));
    EXPECT_FALSE(open(recent, OneFile));
    // A grayed item or a separator opens nothing and keeps the menu open.
    fake->mouseMove(window, *itemCentre(file, Save));
    fake->mouseMove(window, *itemCentre(file, Separator));
    EXPECT_TRUE(open(file, New));
    EXPECT_TRUE(drain().empty());
}

TEST_F(MenuBar, PopupsStayInsideTheWindowBelowTheBar)
{
    // At 400 wide there is room beside File's popup; at 260 and 200 there is not. The last size is
    // also only 90 high, which tries the limit at the top against the bar.
    struct Case
    {
        int width;
        int height;
    };
    for (const Case& size : {Case{400, 300}, Case{260, 300}, Case{200, 90}}) {
        fake->setWindowRect(window,
                            {outer.left, outer.top, outer.left + size.width, outer.top + size.height});
        clickItem(bar, FileMenu);
        fake->mouseMove(window, *itemCentre(file, Recent));
        // The frames in the view count from the window's corner, so they are compared with 0 and
        // the size; the rectangles used for clicking are in screen coordinates.
        const TMenuView view = *menuView(window);
        // Both popups must be there before they are indexed below. They are listed from the
        // outside in: File's first, then Recent's.
        ASSERT_EQ(view.popups.size(), 2u) << size.width;
        for (const TPopupView& popup : view.popups) {
            EXPECT_GE(popup.frame.left, 0) << size.width;
            EXPECT_LE(popup.frame.right, size.width) << size.width;
            EXPECT_GE(popup.frame.top, view.strip.bottom) << size.width;
        }
        const TRect& parent = view.popups[0].frame;
        const TRect& child = view.popups[1].frame;
        // A popup of a popup goes to the right when there is room, else over the left part.
        if (size.width >= 400)
            EXPECT_GT(child.left, parent.left + (parent.right - parent.left) / 2);
        else
            EXPECT_LT(child.left, parent.left + (parent.right - parent.left) / 2);
        // A single Escape has to close both levels. Were File still open, the click at the start
        // of the next size would close it, and the look-up of Recent would find nothing.
        fake->key(window, Key::Escape, true);
        fake->key(window, Key::Escape, false);
    }
    EXPECT_TRUE(drain().empty());
}

TEST_F(MenuBar, BarItemUnderTheCursorIsHighlightedUntilTheCursorGoes)
{
    fake->mouseMove(window, *itemCentre(bar, Help));
    // The highlight is the position on the bar, not an id: File is 0, Help is 1, and -1 means
    // none. Hovering gives the highlight without operating the bar.
    EXPECT_EQ(menuView(window)->barHot, 1);
    EXPECT_FALSE(menuView(window)->barOpen);
    EXPECT_TRUE(drain().empty());
    // The cursor can leave the window without a last move inside it, so the leave event has to
    // clear the highlight by itself.
    fake->mouseLeave(window);
    EXPECT_EQ(menuView(window)->barHot, -1);

    fake->mouseMove(window, *itemCentre(bar, FileMenu));
    EXPECT_EQ(menuView(window)->barHot, 0);
    fake->mouseMove(window, {outer.left + 50, outer.bottom - 50});
    EXPECT_EQ(menuView(window)->barHot, -1);
    // Of the moves since the last drain only the one over the client area reaches the window; the
    // one onto File belonged to the bar.
    const std::vector<TMessage> messages = drain();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].message, Message::MouseMove);
}

// Each step changes what the window shows, and is painted once, or changes nothing the window shows and
// is not painted: a highlight that stays as it was, an item of a closed popup, a description set again, a
// frame swapped since the change.
TEST_F(MenuBar, APaintComesOnlyForAChangeTheWindowShows)
{
    const TPoint client{outer.left + 50, outer.bottom - 50};
    const auto move = [this](TPoint point) { return [this, point] { fake->mouseMove(window, point); }; };
    // The points are worked out while the table is built, which is possible because File and Help
    // are on show from the start. The offset x gives two different points on the same item.
    const auto onItem = [this](MenuHandle menu, std::uint32_t id, int x) {
        const TRect rect = *menuItemRect(window, menu, id);
        return TPoint{rect.left + x, (rect.top + rect.bottom) / 2};
    };
    // The rows run in order on one window, and each starts from the state the row before left.
    // Moving a row changes what the later ones should paint.
    const struct
    {
        const char* name;
        std::function<void()> step;
        int paints;
    } steps[] = {
        {"a move over the client area", move(client), 0},
        {"another one", move({client.x + 10, client.y}), 0},
        {"a move onto File", move(onItem(bar, FileMenu, 4)), 1},
        {"a move along File", move(onItem(bar, FileMenu, 12)), 0},
        {"a move onto Help", move(onItem(bar, Help, 4)), 1},
        {"Help grayed under the cursor", [this] { enableMenuItem(bar, Help, false); }, 1},
        {"a move along grayed Help", move(onItem(bar, Help, 12)), 0},
        {"a move off it into the client area", move(client), 0},
        {"a move onto File, with a frame swapped after it",
         [&] {
             // Both calls run before the queue is read, so the paint that the new highlight asks
             // for is settled by the swap and none is left to count.
             fake->mouseMove(window, onItem(bar, FileMenu, 4));
             swapBuffers(window);
         },
         0},
        {"Help enabled", [this] { enableMenuItem(bar, Help, true); }, 1},
        {"Help enabled again", [this] { enableMenuItem(bar, Help, true); }, 0},
        {"an item of the closed File popup grayed", [this] { enableMenuItem(bar, New, false); }, 0},
        {"File's popup opened", [this] { clickItem(bar, FileMenu); }, 1},
        {"an item of the open popup enabled", [this] { enableMenuItem(bar, New, true); }, 1},
        {"an item of the closed Recent popup grayed", [this] { enableMenuItem(bar, OneFile, false); }, 0},
        {"the description of Grid set again",
         [this] { setMenuItemInfo(bar, Grid, *menuItemInfo(bar, Grid)); }, 0},
    };
    for (const auto& step : steps) {
        step.step();
        TMessage message;
        int paints = 0;
        // The queue is read here directly and not with the fixture's drain, which throws away the
        // paints this test counts. The dispatch is still needed, as it is what validates the
        // window and ends the loop.
        while (peekMessage(message)) {
            getMessage(message);
            paints += message.message == Message::Paint;
            dispatchMessage(message);
        }
        received.clear();
        EXPECT_EQ(paints, step.paints) << step.name;
    }
}

TEST_F(MenuBar, PressOutsideClosesTheMenuAndIsSwallowedWithItsRelease)
{
    clickItem(bar, FileMenu);
    const TPoint outside{outer.left + 300, outer.bottom - 20};
    // The press closes the menus, and its release must be swallowed too, or the window would see a
    // release without a press. The same click made again with the menus closed gives it both
    // messages.
    click(outside, 2);
    EXPECT_FALSE(open(file, New));
    EXPECT_TRUE(drain().empty());
    click(outside, 2);
    const std::vector<TMessage> messages = drain();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].message, Message::RightButtonDown);

    // A second press on the open item closes it too.
    clickItem(bar, FileMenu);
    clickItem(bar, FileMenu);
    EXPECT_FALSE(open(file, New));
    EXPECT_TRUE(drain().empty());
}

TEST_F(MenuBar, EscapeAndFocusLossCloseTheMenu)
{
    clickItem(bar, FileMenu);
    // The press closes the menus and the release comes after them, yet both stay hidden from the
    // window.
    fake->key(window, Key::Escape, true);
    fake->key(window, Key::Escape, false);
    EXPECT_FALSE(open(file, New));
    EXPECT_TRUE(drain().empty());
    // With the menus closed, Escape is the window's.
    fake->key(window, Key::Escape, true);
    EXPECT_EQ(drain().size(), 1u);

    clickItem(bar, FileMenu);
    // The loss of focus is given straight to the layer's input side and not through the fake.
    Input::focus(window, false);
    EXPECT_FALSE(open(file, New));
}

TEST_F(MenuBar, ChangesToTheModelCloseWhatNoLongerExists)
{
    clickItem(bar, FileMenu);
    fake->mouseMove(window, *itemCentre(file, Recent));
    ASSERT_TRUE(open(recent, OneFile));
    // Deleting the item destroys Recent's popup while it is on the screen. Only that level closes:
    // File stays open and can still be operated, as the click on New shows.
    ASSERT_TRUE(deleteMenuItem(bar, Recent));
    EXPECT_FALSE(open(recent, OneFile));
    EXPECT_TRUE(open(file, New));
    clickItem(file, New);
    EXPECT_EQ(commands(drain()), std::vector<std::uintptr_t>{New});

    clickItem(bar, FileMenu);
    // Destroying the bar while it is open takes it off its window as well, so the client area
    // moves up again. The click below lands where the bar was and now reaches the window as a
    // press and a release.
    ASSERT_TRUE(destroyMenu(bar));
    EXPECT_EQ(windowMenu(window), MenuHandle::None);
    EXPECT_EQ(windowInfo(window)->client.top, outer.top);
    click({outer.left + 10, outer.top + 5});
    EXPECT_EQ(drain().size(), 2u);
}

TEST_F(MenuBar, TheMenuOutlivesItsWindow)
{
    // A menu that does not exist is refused, and the window keeps the one it had.
    EXPECT_FALSE(setWindowMenu(window, MenuHandle{424242}));
    EXPECT_EQ(windowMenu(window), bar);
    clickItem(bar, FileMenu);
    EXPECT_TRUE(swapBuffers(window));
    // The window goes while its menus are open and after a frame was swapped. The menu must
    // survive, as it belongs to its maker, but no graphics context may be left behind.
    ASSERT_TRUE(destroyWindow(window));
    EXPECT_TRUE(isMenu(bar));
    EXPECT_EQ(windowMenu(window), MenuHandle::None);
    EXPECT_FALSE(setWindowMenu(window, bar));
    EXPECT_FALSE(drawMenuBar(window));
    EXPECT_EQ(fake->contextsAlive(), 0);
}

// The menus as the window shows them: whether the bar is operated, its highlighted item, and each open
// popup with its highlighted item.
std::string menusOf(WindowHandle window)
{
    const std::optional<TMenuView> view = menuView(window);
    if (!view)
        return "none";
    // With the cursor over Help and no menu open the text is "closed 1". Each open popup adds its
    // handle and its highlight, so two texts are equal only when the same popups are open with the
    // same items lit.
    std::string text = (view->barOpen ? "open " : "closed ") + std::to_string(view->barHot);
    for (const TPopupView& popup : view->popups)
        text += " [" + std::to_string(std::uintptr_t(popup.menu)) + ":" + std::to_string(popup.hot) + "]";
    return text;
}

// Each step on the menus with one allocation failing alone, or every one from it on: the menus end as
// they were before it, or as the step leaves them with enough memory and with its command; the window
// sees none of it; and a step that changed nothing for lack of memory is reported dropped.
TEST_F(MenuBar, AStepWithoutMemoryLeavesTheMenusAsTheyWereOrAsItLeavesThem)
{
    using AllocationFailure::Counting;
    using AllocationFailure::Failing;
    enum class Start
    {
        Closed,
        FileOpen,
        RecentOpen
    };
    enum class Action
    {
        Press,
        Move,
        Click
    };
    struct Step
    {
        const char* name;
        Start start;
        Action action;
        MenuHandle* menu; // null: a point outside the menus
        std::uint32_t id;
    };
    // The rows cover opening, highlighting, choosing at both levels and dismissing. Each is chosen
    // to change what the menus show, which the loop below insists on.
    const Step steps[] = {
        {"press on a bar item", Start::Closed, Action::Press, &bar, FileMenu},
        {"hover over a bar item", Start::Closed, Action::Move, &bar, Help},
        {"hover over an item with a popup", Start::FileOpen, Action::Move, &file, Recent},
        {"click on an item", Start::FileOpen, Action::Click, &file, New},
        {"click on an item of a popup's popup", Start::RecentOpen, Action::Click, &recent, OneFile},
        {"click outside", Start::FileOpen, Action::Click, nullptr, 0},
    };
    // This point is (400, 350), inside the window but away from the bar and the popups: a click
    // there dismisses the menus.
    const TPoint outside{outer.left + 300, outer.top + 250};
    // The step's point is found before the count: only the step's own allocations count.
    const auto input = [&](const Step& step, const std::function<void()>& arm) {
        const TPoint point = step.menu ? *itemCentre(*step.menu, step.id) : outside;
        arm();
        if (step.action == Action::Move)
            fake->mouseMove(window, point);
        else if (step.action == Action::Press)
            press(point);
        else
            click(point);
    };
    const DroppedInput::Recorder recorder;
    // Each run starts from a new layer, whose queue has to grow for the command.
    const auto reach = [&](Start start) {
        // The layer, the window and the fake are all new after this call, while the menus are kept
        // from the set-up. Their handles are the same in every run, so the texts of different runs
        // can be compared.
        openWindow();
        ASSERT_TRUE(setWindowMenu(window, bar));
        if (start != Start::Closed)
            clickItem(bar, FileMenu);
        if (start == Start::RecentOpen)
            fake->mouseMove(window, *itemCentre(file, Recent));
        // What the preparation queued or reported must not be counted as the step's doing.
        drain();
        DroppedInput::reports.clear();
    };
    for (const Step& step : steps) {
        reach(step.start);
        const std::string before = menusOf(window);
        // The first run arms nothing and gives the outcome with enough memory, against which the
        // failing runs are measured.
        input(step, [] {});
        const std::string after = menusOf(window);
        const std::vector<TMessage> whole = drain();
        // If the step changed nothing, the states before and after would be the same, and the
        // sweep could not tell a dropped step from a finished one.
        ASSERT_NE(before, after) << step.name;
        // A click is two events, each whole or dropped: its press may stand alone.
        std::string pressed = before;
        if (step.action == Action::Click) {
            reach(step.start);
            press(step.menu ? *itemCentre(*step.menu, step.id) : outside);
            pressed = menusOf(window);
            release(step.menu ? *itemCentre(*step.menu, step.id) : outside);
            drain();
        }
        SCOPED_TRACE(step.name);
        DroppedInput::sweepBothWays([&](std::uint64_t failing, Failing mode) {
            reach(step.start);
            input(step, [&] { AllocationFailure::arm(failing, Counting::All, mode); });
            // The failure is switched off before anything else is done, because making the text
            // and draining the queue allocate too.
            AllocationSweep::lastCount = AllocationFailure::disarm();
            const bool failed = AllocationFailure::failed();
            const std::string menus = menusOf(window);
            const std::vector<TMessage> arrived = drain();
            // Finished menus must come with their command, and menus that did not get there must
            // come without one and with a report. A command from menus that still stand open would
            // fail here.
            if (menus == after) {
                EXPECT_EQ(commands(arrived), commands(whole));
            } else {
                EXPECT_TRUE(menus == before || menus == pressed) << menus;
                EXPECT_TRUE(commands(arrived).empty());
                EXPECT_FALSE(DroppedInput::reports.empty());
            }
            // The only messages allowed are commands, so the two counts differ as soon as one
            // mouse message slips through.
            EXPECT_EQ(arrived.size(), commands(arrived).size()) << "the window saw the menus' events";
            return failed;
        });
    }
}

} // namespace
