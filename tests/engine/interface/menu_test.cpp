// Menu entries: path resolution, the action kinds, removal and the command ids.
#include "engine/interface/menu.h"

#include "engine_support.h"

#include <memory>
#include <set>

namespace {

using namespace EngineTesting;
using Engine::MenuEntry;

// Holds what the menu actions did. The fixture's `log` is separate and takes the window events, so
// these checks are not mixed up with events such as "create".
std::vector<std::string> calls;

// Only records the call; it does not end the application loop.
void quit()
{
    calls.push_back("function");
}
void withEntry(MenuEntry* entry)
{
    calls.push_back(std::string("function entry ") + entry->caption.c_str());
}

class Other
{
public:
    virtual ~Other() = default;
    // Printed by `operation`, so "member 3" shows that the call reached the whole Document
    // although the window part is not its first base.
    int value = 3;
};

// A document class with two bases before the window part.
class Document : public Other, public LoggingWindow
{
public:
    explicit Document(std::vector<std::string>& log) : LoggingWindow(log) {}
    void operation() { calls.push_back("member " + std::to_string(value)); }
    void entryOperation(MenuEntry* entry)
    {
        calls.push_back(std::string("member entry ") + entry->caption.c_str());
    }
};

class MenuTest : public EngineTest
{
protected:
    void SetUp() override
    {
        // The base set-up comes first: it installs the fake backend that menus and windows in
        // these tests run on.
        EngineTest::SetUp();
        calls.clear();
    }

    // Hands a Command message straight to the window procedure, without the loop. The low word
    // carries the entry's id and the high word the notification code, so 0 means a menu choice.
    // The window must have been created, since the message goes to its handle.
    std::intptr_t command(Engine::Window& window, std::uint32_t id, std::uint16_t high = 0)
    {
        return Engine::wExecuteEvent(window.handle, Platform::Message::Command,
                                     Platform::makeParameter(std::uint16_t(id), high), 0);
    }
};

TEST_F(MenuTest, PathsResolveAsTheRulesSay)
{
    // Never created as a native window: entries, their popups and the bar can be built and looked
    // up before there is a handle.
    LoggingWindow window(log);
    MenuEntry* quitEntry = window.addMenuFunction("Main/Quit", quit);
    MenuEntry* first = window.addMenuFunction("Main/-", quit);
    MenuEntry* second = window.addMenuFunction("Main/-", quit);
    ASSERT_NE(quitEntry, nullptr);
    // Adding "Main/Quit" made the missing "Main" on the way and returned the last component, so
    // the parent is the top-level entry.
    MenuEntry* main = quitEntry->parent;

    struct Case
    {
        const char* path;
        int mode;
        const char* expected; // caption of the entry found, or null
    };
    const Case cases[] = {
        {"Main/Quit", 1, "Quit"},  {"Main/-", 1, "-"},   {"Main/Nope", 1, nullptr},
        {"Nope/Quit", 1, nullptr}, {"main", 1, nullptr},
    };
    for (const Case& item : cases) {
        // A look-up must not create anything. Had "Nope/Quit" left an entry behind, the count of
        // top-level entries further down would be 3 instead of 2.
        MenuEntry* found = window.findMenuEntry(item.path);
        if (item.expected == nullptr) {
            EXPECT_EQ(found, nullptr) << item.path;
        } else {
            ASSERT_NE(found, nullptr) << item.path;
            EXPECT_STREQ(found->caption.c_str(), item.expected) << item.path;
        }
    }
    // Two separators; the look-up finds the first.
    EXPECT_NE(first, second);
    EXPECT_EQ(window.findMenuEntry("Main/-"), first);
    // "Quit" and two separators: a repeated "-" adds a new entry, whereas another caption that is
    // already present is reused.
    EXPECT_EQ(main->children.count(), 3u);
    // Case matters: "main" is a second top-level entry.
    MenuEntry* lower = window.addMenuFunction("main/x", quit);
    EXPECT_NE(lower->parent, main);
    EXPECT_EQ(window.menu.children.count(), 2u);
    // Empty components match or create entries with an empty caption.
    MenuEntry* empty = window.addMenuFunction("Main//Deep", quit);
    EXPECT_STREQ(empty->parent->caption.c_str(), "");
    EXPECT_EQ(window.findMenuEntry("Main//Deep"), empty);
    MenuEntry* trailing = window.addMenuFunction("Main/Sub/", quit);
    EXPECT_STREQ(trailing->caption.c_str(), "");
    EXPECT_STREQ(trailing->parent->caption.c_str(), "Sub");
    // The same path again: the same entry, its action replaced.
    EXPECT_EQ(window.addMenuEntryFunction("Main/Quit", withEntry), quitEntry);
    EXPECT_EQ(quitEntry->functionAction, nullptr);
    EXPECT_EQ(quitEntry->functionEntryAction, withEntry);
    // The native items follow: the separator is a separator, the bar has both top-level entries.
    const std::optional<Platform::TMenuItemInfo> separator = Platform::menuItemInfo(main->submenu, first->id);
    ASSERT_TRUE(separator);
    EXPECT_TRUE(separator->separator);
    EXPECT_EQ(Platform::menuItemCount(window.menu.submenu), 2);
}

TEST_F(MenuTest, ActionKindsRunInTheirOrderOnTheReceivingWindow)
{
    Document document(log);
    ASSERT_TRUE(document.create(10, 10, 300, 200, "document", Engine::defaultDisplayDescriptor));
    // Sets the member action. The other three kinds are assigned to the fields directly, because
    // adding the same path again replaces the action, and this test needs all four present at
    // once.
    MenuEntry* entry = document.addMenuCommand("File/Act", &Document::operation);
    ASSERT_NE(entry, nullptr);
    entry->functionAction = quit;
    entry->functionEntryAction = withEntry;
    // The action gets the window that received the command, typed as the base class. The reference
    // cast throws if that window is not a Document.
    entry->memberEntryAction = [](Engine::Window& window, MenuEntry& chosen) {
        dynamic_cast<Document&>(window).entryOperation(&chosen);
    };

    const char* expected[] = {"member entry Act", "member 3", "function entry Act", "function"};
    // One command runs one action, even with several set. The passes remove the member entry
    // action, the member action and the function entry action in turn, so the last pass is left
    // with the plain function.
    for (const char* call : expected) {
        calls.clear();
        EXPECT_EQ(command(document, entry->id), 0);
        EXPECT_EQ(calls, std::vector<std::string>{call});
        // Drop the kind that ran: the next one in the order runs next.
        if (entry->memberEntryAction)
            entry->memberEntryAction = nullptr;
        else if (entry->memberAction)
            entry->memberAction = nullptr;
        else if (entry->functionEntryAction)
            entry->functionEntryAction = nullptr;
    }
    // Set through the window: the entry action of the document class.
    calls.clear();
    // The path finds the existing entry, which still has its plain function from the loop above;
    // the new member entry action must be the one that runs.
    document.addMenuEntryCommand("File/Act", &Document::entryOperation);
    command(document, entry->id);
    EXPECT_EQ(calls, std::vector<std::string>{"member entry Act"});
    // A notification (high word not 0) runs nothing.
    calls.clear();
    command(document, entry->id, 1);
    EXPECT_TRUE(calls.empty());
}

TEST_F(MenuTest, RemovingAnEntryTakesItsChildrenAndTheirCommands)
{
    // Created, unlike the bare windows in other tests, because `command` needs a handle.
    auto window = open("window");
    MenuEntry* leaf = window->addMenuFunction("Main/Sub/Leaf", quit);
    MenuEntry* sub = leaf->parent;
    MenuEntry* main = sub->parent;
    // The ids are copied now, since `leaf` and `sub` must not be read once the entry has been
    // removed.
    const std::uint32_t leafId = leaf->id;
    const std::uint32_t subId = sub->id;
    command(*window, leafId);
    EXPECT_EQ(calls.size(), 1u);

    window->removeMenuEntry(sub);
    EXPECT_EQ(main->children.count(), 0u);
    // "Main" itself stays, so its popup can still be asked whether the item for "Sub" is gone.
    EXPECT_FALSE(Platform::menuItemInfo(main->submenu, subId));
    EXPECT_EQ(Engine::application().menuEntries.find(leafId), nullptr);
    EXPECT_EQ(Engine::application().menuEntries.find(subId), nullptr);
    calls.clear();
    // A command that arrives late with the id of a removed entry finds nothing in the
    // application's table and runs nothing.
    command(*window, leafId);
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(window->findMenuEntry("Main/Sub"), nullptr);
    // Null is accepted by both calls, so the result of a failed look-up can be passed on
    // unchecked.
    window->removeMenuEntry(nullptr);
    EXPECT_EQ(MenuEntry::setEnabled(nullptr, false), nullptr);
}

TEST_F(MenuTest, EnabledCheckedAndRadioReachTheNativeItem)
{
    LoggingWindow window(log);
    MenuEntry* entry = window.addMenuFunction("View/Grid", quit);
    EXPECT_EQ(MenuEntry::setEnabled(entry, false), entry);
    // These are plain fields; `update` carries them to the native item.
    entry->checked = true;
    entry->radio = true;
    entry->update();
    const std::optional<Platform::TMenuItemInfo> info =
        Platform::menuItemInfo(entry->parent->submenu, entry->id);
    ASSERT_TRUE(info);
    EXPECT_TRUE(info->grayed);
    EXPECT_TRUE(info->checked);
    EXPECT_TRUE(info->radio);
    EXPECT_EQ(info->caption, "Grid");
    // A popup that went away: the update says so in two boxes.
    Platform::takeMessageBoxRecords();
    // Destroys the native popup while the entry still holds its handle, so the next update has no
    // item to change. The first box names the entry and the second gives the reason.
    Platform::destroyMenu(entry->parent->submenu);
    entry->update();
    const std::vector<Platform::TMessageBoxRecord> boxes = Platform::takeMessageBoxRecords();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].caption, "error");
    EXPECT_EQ(boxes[0].text, "set menu info of Grid failed :S");
    EXPECT_EQ(boxes[1].text, "the menu, the item or its popup no longer exists");
}

TEST_F(MenuTest, IdsAreNeverSharedAndExhaustionIsRefused)
{
    LoggingWindow window(log);
    Engine::Application& application = Engine::application();
    // Take every free id.
    std::vector<std::unique_ptr<MenuEntry>> entries;
    for (;;) {
        // Each entry takes an id when it is constructed and holds it while it lives, so the vector
        // keeps them all in use. The entry that gets none ends the loop and is destroyed.
        auto entry = std::make_unique<MenuEntry>();
        if (!entry->hasCommandId())
            break;
        entries.push_back(std::move(entry));
    }
    // 65536 is the number of values in the 16-bit low word that carries the id in a Command
    // message.
    EXPECT_EQ(application.menuEntries.count(), 65536u);
    // Clears any box raised while the ids ran out, so the single one checked below belongs to the
    // refused add.
    Platform::takeMessageBoxRecords();
    EXPECT_EQ(window.addMenuFunction("Main/Quit", quit), nullptr);
    const std::vector<Platform::TMessageBoxRecord> boxes = Platform::takeMessageBoxRecords();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "error");
    EXPECT_EQ(boxes[0].text, "no free menu command id");
    // The refused add leaves no half-built path behind: "Main" is not kept without its "Quit".
    EXPECT_EQ(window.menu.children.count(), 0u);

    // Two ids free up: the wrapped counter finds exactly those, for "Main" and "Quit".
    const std::uint32_t freedFirst = entries[1000]->id;
    const std::uint32_t freedSecond = entries[30000]->id;
    // The higher index goes first. Erasing 1000 first would shift the entry at 30000 down to
    // 29999, and the wrong id would be freed.
    entries.erase(entries.begin() + 30000);
    entries.erase(entries.begin() + 1000);
    MenuEntry* entry = window.addMenuFunction("Main/Quit", quit);
    ASSERT_NE(entry, nullptr);
    // Compared as a set, because it does not matter which of the two entries gets which id, only
    // that both freed ids are used.
    const std::set<std::uint32_t> ids{entry->id, entry->parent->id};
    EXPECT_EQ(ids, (std::set<std::uint32_t>{freedFirst, freedSecond}));
    // Destroying the other entries must release only their own ids; the new entry stays registered
    // under its reused one.
    entries.clear();
    EXPECT_EQ(application.menuEntries.find(entry->id), entry);
}

} // namespace
