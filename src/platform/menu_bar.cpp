// The menus a window shows, operated with the mouse. At most one window's menus are open at a
// time (the session); a press on a bar item opens its popup, hovering moves between bar items and
// opens popups of popups, and a release over an item that can be chosen posts its command. Any
// press outside the open menus closes them and is swallowed with its release, as on the desktops
// the engine was written for. A mouse event that runs out of memory leaves the menus as they were.
#include "platform/menu_bar.h"

#include "platform/menu_model.h"
#include "string/code_page.h"

#include <algorithm>

namespace Platform {

namespace {

struct TLevel
{
    MenuHandle menu = MenuHandle::None;
    int hot = -1;
};

struct Session
{
    WindowHandle window = WindowHandle::None; // whose menus are open; None when closed
    int barItem = -1;
    std::vector<TLevel> levels; // levels[0] is the bar item's popup
    WindowHandle hoverWindow = WindowHandle::None;
    int hoverItem = -1; // the bar item under the cursor while the menus are closed
    unsigned swallowedButtons = 0;
    bool swallowedEscape = false;
};

Session& session()
{
    static Session instance;
    return instance;
}

const TMenuItem* itemAt(MenuHandle menu, int index)
{
    const TMenuRecord* record = findMenu(menu);
    if (!record || index < 0 || std::size_t(index) >= record->items.size())
        return nullptr;
    return &record->items[std::size_t(index)];
}

void closeMenus()
{
    Session& s = session();
    if (s.window != WindowHandle::None)
        invalidateWindow(s.window);
    s.window = WindowHandle::None;
    s.barItem = -1;
    s.levels.clear();
}

// Drops whatever the menu model no longer supports: a removed bar item, a popup that is no longer
// the popup of the item it hangs from, a highlight beyond the items.
void validate()
{
    Session& s = session();
    if (s.window == WindowHandle::None)
        return;
    const MenuHandle bar = windowMenu(s.window);
    const TMenuItem* barItem = itemAt(bar, s.barItem);
    if (!barItem || !selectable(*barItem)) {
        closeMenus();
        return;
    }
    MenuHandle expected = openablePopup(*barItem);
    for (std::size_t level = 0; level < s.levels.size(); ++level) {
        if (expected == MenuHandle::None || s.levels[level].menu != expected) {
            s.levels.resize(level);
            break;
        }
        const TMenuItem* hot = itemAt(s.levels[level].menu, s.levels[level].hot);
        if (!hot || !selectable(*hot)) {
            s.levels[level].hot = -1;
            s.levels.resize(level + 1);
            break;
        }
        expected = openablePopup(*hot);
    }
}

void openBarItem(WindowHandle window, int index)
{
    const TMenuItem* item = itemAt(windowMenu(window), index);
    if (!item || !selectable(*item))
        return;
    std::vector<TLevel> levels;
    if (const MenuHandle popup = openablePopup(*item); popup != MenuHandle::None)
        levels.push_back({popup, -1});
    Session& s = session();
    if (s.window != window)
        closeMenus();
    s.window = window;
    s.barItem = index;
    s.levels = std::move(levels);
    s.hoverWindow = WindowHandle::None;
    s.hoverItem = -1;
    invalidateWindow(window);
}

TRect popupFrame(MenuHandle menu, int x, int y, int flipRight, const TRect& area)
{
    using namespace MenuMetrics;
    const TMenuRecord* record = findMenu(menu);
    int labels = 0, shortcuts = 0, height = 2 * (border + framePadding);
    for (const TMenuItem& item : record->items) {
        const TCaption caption = splitCaption(item.info.caption);
        if (item.info.separator) {
            height += separatorHeight;
            continue;
        }
        labels = std::max(labels, textWidth(caption.label));
        shortcuts = std::max(shortcuts, textWidth(caption.shortcut));
        height += lineHeight() + itemExtra;
    }
    const int width = std::max(minimumWidth, 2 * border + gutter + labels +
                                                 (shortcuts > 0 ? shortcutGap + shortcuts : 0) + arrowSpace);
    if (x + width > area.right)
        x = flipRight >= 0 ? flipRight - width : area.right - width;
    x = std::max(area.left, x);
    if (y + height > area.bottom)
        y = std::max(area.top, area.bottom - height);
    return {x, y, x + width, y + height};
}

TPopupView layoutPopup(MenuHandle menu, const TRect& frame, int hot)
{
    using namespace MenuMetrics;
    TPopupView popup{menu, frame, {}, hot};
    int y = frame.top + border + framePadding;
    for (const TMenuItem& item : findMenu(menu)->items) {
        const int height = item.info.separator ? separatorHeight : lineHeight() + itemExtra;
        popup.items.push_back({frame.left + border, y, frame.right - border, y + height});
        y += height;
    }
    return popup;
}

std::vector<TRect> layoutBar(MenuHandle bar, const TRect& strip)
{
    using namespace MenuMetrics;
    std::vector<TRect> items;
    int x = strip.left + barMargin;
    for (const TMenuItem& item : findMenu(bar)->items) {
        if (item.info.separator) {
            items.push_back({x, strip.top, x, strip.top});
            continue;
        }
        const int width = textWidth(splitCaption(item.info.caption).label) + 2 * barPadding;
        items.push_back({x, strip.top, x + width, strip.bottom - 1});
        x += width;
    }
    return items;
}

enum class Place
{
    Nowhere,
    Bar,
    Popup
};

struct THit
{
    Place place = Place::Nowhere;
    int level = -1; // of the popup
    int item = -1;  // -1: on the bar or the popup but between items
};

int itemUnder(const std::vector<TRect>& items, TPoint point)
{
    for (std::size_t i = 0; i < items.size(); ++i)
        if (items[i].contains(point))
            return int(i);
    return -1;
}

THit hitTest(const TMenuView& view, TPoint point)
{
    for (std::size_t level = view.popups.size(); level-- > 0;)
        if (view.popups[level].frame.contains(point))
            return {Place::Popup, int(level), itemUnder(view.popups[level].items, point)};
    if (view.strip.contains(point))
        return {Place::Bar, -1, itemUnder(view.barItems, point)};
    return {};
}

// While the menus are open: the highlight follows the cursor, and a selectable item with a popup
// opens it at once.
void hover(const THit& hit)
{
    Session& s = session();
    if (hit.place == Place::Bar) {
        if (hit.item >= 0 && hit.item != s.barItem)
            openBarItem(s.window, hit.item);
        return;
    }
    // Made aside, then taken over whole.
    std::vector<TLevel> levels = s.levels;
    if (hit.place == Place::Popup) {
        levels.resize(std::size_t(hit.level) + 1);
        TLevel& level = levels.back();
        const TMenuItem* item = itemAt(level.menu, hit.item);
        level.hot = item && selectable(*item) ? hit.item : -1;
        if (item && openablePopup(*item) != MenuHandle::None && level.hot >= 0)
            levels.push_back({openablePopup(*item), -1});
    } else if (!levels.empty()) {
        // Away from every popup, only the deepest highlight goes: the others lead to open popups.
        levels.back().hot = -1;
    }
    const bool changed =
        !std::equal(levels.begin(), levels.end(), s.levels.begin(), s.levels.end(),
                    [](const TLevel& a, const TLevel& b) { return a.menu == b.menu && a.hot == b.hot; });
    s.levels = std::move(levels);
    if (changed)
        invalidateWindow(s.window);
}

// The menus close once the command is queued: without the memory for it they stay open.
void post(WindowHandle window, const TMenuItem& item)
{
    postMessage(window, Message::Command, makeParameter(std::uint16_t(item.id & 0xFFFF), 0), 0);
    closeMenus();
}

// A release of the left button while the menus are open.
void choose(const TMenuView& view, const THit& hit)
{
    Session& s = session();
    if (hit.place == Place::Popup) {
        const TMenuItem* item = itemAt(view.popups[std::size_t(hit.level)].menu, hit.item);
        if (item && selectable(*item) && openablePopup(*item) == MenuHandle::None)
            post(s.window, *item);
        else
            hover(hit);
    } else if (hit.place == Place::Bar && hit.item == s.barItem) {
        const TMenuItem* item = itemAt(view.bar, hit.item);
        if (item && selectable(*item) && openablePopup(*item) == MenuHandle::None)
            post(s.window, *item);
    }
}

int buttonOf(std::uint32_t message, bool& down)
{
    switch (message) {
    case Message::LeftButtonDown:
    case Message::LeftButtonUp:
        down = message == Message::LeftButtonDown;
        return 0;
    case Message::MiddleButtonDown:
    case Message::MiddleButtonUp:
        down = message == Message::MiddleButtonDown;
        return 1;
    case Message::RightButtonDown:
    case Message::RightButtonUp:
        down = message == Message::RightButtonDown;
        return 2;
    case Message::ExtraButtonDown:
    case Message::ExtraButtonUp:
        down = message == Message::ExtraButtonDown;
        return 3;
    default:
        return -1;
    }
}

// The bar item that the window shows highlighted for the hover, or -1: separators and grayed items show
// none.
int hoverShown(WindowHandle window, int item)
{
    const TMenuItem* shown = window == WindowHandle::None ? nullptr : itemAt(windowMenu(window), item);
    return shown && selectable(*shown) ? item : -1;
}

// Keeps the bar item under the cursor (-1: none) and draws again only the windows whose highlight it
// changes: a move that leaves the highlight as it was draws nothing.
void setHover(WindowHandle window, int item)
{
    Session& s = session();
    const WindowHandle hovered = item >= 0 ? window : WindowHandle::None;
    if (s.hoverWindow == hovered && s.hoverItem == item)
        return;
    const WindowHandle previous = s.hoverWindow;
    const int previousShown = hoverShown(previous, s.hoverItem);
    const int shown = hoverShown(hovered, item);
    s.hoverWindow = hovered;
    s.hoverItem = item;
    if (previous == hovered && previousShown == shown)
        return;
    if (previousShown >= 0)
        invalidateWindow(previous);
    if (shown >= 0)
        invalidateWindow(hovered);
}

} // namespace

TCaption splitCaption(std::string_view caption)
{
    TCaption result;
    std::string* target = &result.label;
    for (std::size_t i = 0; i < caption.size(); ++i) {
        const char byte = caption[i];
        if (byte == '\t' && target == &result.label) {
            target = &result.shortcut;
        } else if (byte == '&' && target == &result.label) {
            // "&&" shows one "&"; a single "&" only marks the next character.
            if (i + 1 < caption.size() && caption[i + 1] == '&')
                result.label += caption[++i];
        } else {
            *target += byte;
        }
    }
    return result;
}

FontFace* menuFace()
{
    static FontFace* const face = FontFace::open("sans-serif", -12, GlyphStyle::Gray).release();
    return face;
}

int textWidth(std::string_view codePageText)
{
    FontFace* face = menuFace();
    if (!face)
        return 0;
    int width = 0;
    for (const char byte : codePageText)
        width += face->advance(CodePage::toUnicode(static_cast<unsigned char>(byte)));
    return width;
}

int lineHeight()
{
    const FontFace* face = menuFace();
    return face ? face->ascent() + face->descent() : 15;
}

namespace {

// The bar's strip along the top of the window's drawable area.
TRect barStrip(WindowHandle window, const TRect& drawable)
{
    const int height = drawable.bottom - drawable.top;
    return {0, 0, drawable.right - drawable.left, std::min(height, WindowMenus::barHeight(window))};
}

} // namespace

std::optional<TMenuView> menuView(WindowHandle window)
{
    using namespace MenuMetrics;
    const MenuHandle bar = windowMenu(window);
    const std::optional<TRect> drawable = Layer::drawableRect(window);
    if (bar == MenuHandle::None || !drawable)
        return std::nullopt;
    validate();
    const Session& s = session();
    TMenuView view;
    view.bar = bar;
    view.width = drawable->right - drawable->left;
    view.height = drawable->bottom - drawable->top;
    view.strip = barStrip(window, *drawable);
    view.barItems = layoutBar(bar, view.strip);
    if (s.window == window) {
        view.barOpen = true;
        view.barHot = s.barItem;
    } else if (s.hoverWindow == window && s.hoverItem < int(view.barItems.size())) {
        view.barHot = s.hoverItem;
    }
    if (s.window != window)
        return view;
    const TRect area{0, view.strip.bottom, view.width, view.height};
    for (std::size_t level = 0; level < s.levels.size(); ++level) {
        TRect frame;
        if (level == 0) {
            const TRect& anchor = view.barItems[std::size_t(s.barItem)];
            frame = popupFrame(s.levels[0].menu, anchor.left, view.strip.bottom, -1, area);
        } else {
            const TPopupView& parent = view.popups[level - 1];
            const TRect& anchor = parent.items[std::size_t(parent.hot)];
            frame = popupFrame(s.levels[level].menu, parent.frame.right - submenuOverlap,
                               anchor.top - border - framePadding, parent.frame.left + submenuOverlap, area);
        }
        view.popups.push_back(layoutPopup(s.levels[level].menu, frame, s.levels[level].hot));
    }
    return view;
}

namespace WindowMenus {

int barHeight(WindowHandle window)
{
    return windowMenu(window) == MenuHandle::None ? 0 : lineHeight() + MenuMetrics::barExtra;
}

bool mouse(WindowHandle target, std::uint32_t message, TPoint point)
{
    Session& s = session();
    bool down = false;
    const int button = buttonOf(message, down);
    if (button >= 0 && !down && (s.swallowedButtons & (1u << button))) {
        s.swallowedButtons &= ~(1u << button);
        return true;
    }
    validate();
    const WindowHandle window = s.window != WindowHandle::None ? s.window : target;
    const std::optional<TRect> drawable = Layer::drawableRect(window);
    if (windowMenu(window) == MenuHandle::None || !drawable) {
        if (s.hoverWindow != WindowHandle::None)
            setHover(s.hoverWindow, -1);
        return false;
    }
    const TPoint local{point.x - drawable->left, point.y - drawable->top};
    // Closed menus take only what happens on the bar, and lay it out only then: the window's own events
    // need no memory of the menus.
    if (s.window != window && !barStrip(window, *drawable).contains(local)) {
        setHover(window, -1);
        return false;
    }
    // On the bar, closed menus open at a press of the left button and follow the cursor; what else
    // happens there is theirs, with nothing to do.
    if (s.window != window && button >= 0 && !(button == 0 && down))
        return true;
    const std::optional<TMenuView> view = menuView(window);
    if (!view)
        return false;
    const THit hit = hitTest(*view, local);

    if (s.window != window) {
        if (button < 0)
            setHover(window, hit.item);
        else if (button == 0 && down && hit.item >= 0)
            openBarItem(window, hit.item);
        return true;
    }
    if (button < 0) {
        hover(hit);
    } else if (down) {
        if (hit.place == Place::Nowhere || (hit.place == Place::Bar && hit.item == s.barItem)) {
            closeMenus();
            s.swallowedButtons |= 1u << button;
        } else {
            hover(hit);
        }
    } else if (button == 0) {
        choose(*view, hit);
    }
    return true;
}

bool key(WindowHandle window, std::uint8_t virtualKey, bool down)
{
    Session& s = session();
    if (virtualKey != Key::Escape)
        return false;
    if (!down && s.swallowedEscape) {
        s.swallowedEscape = false;
        return true;
    }
    if (!down || s.window != window)
        return false;
    closeMenus();
    s.swallowedEscape = true;
    return true;
}

bool showsPopup(WindowHandle window, MenuHandle menu)
{
    const Session& s = session();
    return s.window == window && std::any_of(s.levels.begin(), s.levels.end(),
                                             [menu](const TLevel& level) { return level.menu == menu; });
}

void focusLost(WindowHandle window)
{
    if (session().window == window)
        closeMenus();
}

void mouseLeft(WindowHandle window)
{
    if (session().hoverWindow == window)
        setHover(window, -1);
}

void forget(WindowHandle window)
{
    Session& s = session();
    if (s.window == window) {
        s.window = WindowHandle::None;
        s.barItem = -1;
        s.levels.clear();
    }
    if (s.hoverWindow == window) {
        s.hoverWindow = WindowHandle::None;
        s.hoverItem = -1;
    }
    releaseDrawing(window);
    detach(window);
}

} // namespace WindowMenus

} // namespace Platform
