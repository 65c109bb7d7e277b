// Menu entries addressed by caption paths ("Main/Quit"; "-" is a separator): each entry holds a
// 16-bit command id that is unique among the live entries and one action, which the window
// procedure runs when the entry's command arrives. A window's menu bar is an `Engine::Menu`.
#pragma once

#include "container/object_list.h"
#include "platform/menu.h"
#include "string/str_class.h"

#include <functional>
#include <memory>

namespace Engine {

class Window;

class MenuEntry
{
public:
    // The empty base of the objects an entry may carry for its action.
    class Attachment
    {
    public:
        virtual ~Attachment() = default;
    };

    // Action kinds, tried in the order 1, 2, 3, 4. The member actions run on the window that
    // received the command.
    using MemberEntryAction = std::function<void(Window&, MenuEntry&)>; // kind 1
    using MemberAction = std::function<void(Window&)>;                  // kind 2
    using FunctionEntryAction = void (*)(MenuEntry* entry);             // kind 3
    using FunctionAction = void (*)();                                  // kind 4

    MenuEntry();
    explicit MenuEntry(const StringTemplate<char>& caption);
    MenuEntry(const MenuEntry&) = delete;
    MenuEntry& operator=(const MenuEntry&) = delete;
    // Deletes the children and the popup; leaves the parent's list and native item alone
    // (`Window::removeMenuEntry` detaches first).
    virtual ~MenuEntry();

    // Cuts `path` in place at each "/" (callers pass their own copy). Mode 0 creates what is
    // missing, mode 1 only looks up; null when nothing is found, or when no command id is free.
    MenuEntry* resolve(char* path, int mode);
    // Takes the child over as the last entry; should the list have no room for it, it is deleted.
    MenuEntry* attach(std::unique_ptr<MenuEntry> child);
    // Shows caption, separator, radio, greyed and checked state and the popup in the parent's menu.
    void update();
    // Null entries are allowed: nothing happens and null is returned.
    static MenuEntry* setEnabled(MenuEntry* entry, bool flag);
    void execute(Window& window);
    // True when the entry holds a command id and receives commands.
    bool hasCommandId() const { return registered; }

    List::Vector<MenuEntry> children;
    MenuEntry* parent = nullptr;
    bool enabled = true;
    bool checked = false;
    bool radio = false;
    StringTemplate<char> caption;
    std::uint32_t id = 0;
    MemberAction memberAction;
    MemberEntryAction memberEntryAction;
    FunctionAction functionAction = nullptr;
    FunctionEntryAction functionEntryAction = nullptr;
    const void* attachmentType = nullptr;
    Attachment* attachment = nullptr;
    Platform::MenuHandle submenu = Platform::MenuHandle::None;

private:
    bool registered = false;
};

// A window's menu bar: its popup is the bar itself.
class Menu : public MenuEntry
{
public:
    Menu();
};

} // namespace Engine
