// The screen through Xlib: pictures read with XGetImage from the root window, and the repaint that a
// small override-redirect window of ours leaves behind when it goes (the program's windows have no
// background, so the square keeps our colour until their owner paints it).
#include "support/screen.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <thread>

namespace ScreenSupport {

namespace {

// One connection for the whole test process to the server DISPLAY names, opened on first use and again
// after disconnect.
Display*& connection()
{
    static Display* opened = nullptr;
    return opened;
}

Display* display()
{
    // A failed open leaves null here, so the next call tries again instead of remembering the
    // failure.
    if (connection() == nullptr)
        connection() = XOpenDisplay(nullptr);
    return connection();
}

// A window that goes away between two requests fails the call instead of ending the process.
bool errorSeen = false;

// Xlib ignores the returned value; what matters is that the handler returns at all, since Xlib's
// default one ends the process.
int recordError(Display*, XErrorEvent*)
{
    errorSeen = true;
    return 0;
}

// Puts recordError in place of the process-wide Xlib handler for one block and gives the earlier
// one back. Scopes may nest, as when covered() grabs inside the scope of waitForRepaint: the inner
// one restores recordError, the outer one what was there before. Needs an open connection, because
// the destructor syncs on it.
class ErrorScope
{
public:
    ErrorScope() : previous(XSetErrorHandler(recordError)) { errorSeen = false; }
    ~ErrorScope()
    {
        // Errors arrive asynchronously, so those of requests still under way must come in before
        // the handler is swapped back, or they would reach the previous one.
        XSync(display(), False);
        XSetErrorHandler(previous);
    }
    ErrorScope(const ErrorScope&) = delete;
    ErrorScope& operator=(const ErrorScope&) = delete;

private:
    int (*previous)(Display*, XErrorEvent*);
};

// The channel of a pixel value under a colour mask, as 0-255.
int channel(unsigned long pixel, unsigned long mask)
{
    // A zero mask has no set bit, and the search for the lowest one below would not end.
    if (mask == 0)
        return 0;
    int shift = 0;
    while (((mask >> shift) & 1) == 0)
        ++shift;
    // The mask moved down to bit 0 is the channel's largest value. For mask 0xF800 the shift is 11
    // and the maximum 31, so a stored 16 gives 16 * 255 / 31 = 131.
    const unsigned long maximum = mask >> shift;
    return int(((pixel & mask) >> shift) * 255 / maximum);
}

// The pixel value of an 8-bit colour in the root window's visual.
unsigned long pixelOf(const Visual* visual, int red, int green, int blue)
{
    const auto place = [](unsigned long mask, int value) {
        if (mask == 0)
            return 0ul;
        int shift = 0;
        while (((mask >> shift) & 1) == 0)
            ++shift;
        // The shift binds tighter than the &, so the mask cuts the value already in place. For
        // mask 0xFF00, 0xEF becomes 0xEF00. With 8 bits a channel, channel() gives back exactly
        // the value put in, which the comparison in covered() relies on.
        return ((unsigned long)(value) * (mask >> shift) / 255) << shift & mask;
    };
    return place(visual->red_mask, red) | place(visual->green_mask, green) | place(visual->blue_mask, blue);
}

} // namespace

void disconnect()
{
    if (connection() != nullptr) {
        XCloseDisplay(connection());
        connection() = nullptr;
    }
}

std::string focusedWindow()
{
    Display* x = display();
    if (!x)
        return "";
    const ErrorScope scope;
    Window window = None;
    int revert = 0;
    XGetInputFocus(x, &window, &revert);
    const Window root = DefaultRootWindow(x);
    // None means no focus and PointerRoot that it follows the pointer; neither is a window to ask
    // for a name.
    while (window != None && window != PointerRoot && window != root) {
        char* title = nullptr;
        if (XFetchName(x, window, &title) && title) {
            // Copied first, because the title belongs to Xlib's allocator and is freed before
            // returning.
            const std::string name = title;
            XFree(title);
            return name;
        }
        Window rootReturn = None, parent = None, *children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(x, window, &rootReturn, &parent, &children, &count))
            return "";
        // Only the parent is wanted, but the list of children is allocated with it and is the
        // caller's to free.
        if (children)
            XFree(children);
        window = parent;
    }
    return "";
}

TPicture grab(int x, int y, int width, int height)
{
    TPicture picture;
    Display* connection = display();
    if (!connection)
        return picture;
    const int screen = DefaultScreen(connection);
    // XGetImage fails for a rectangle that reaches off the screen, so it is clipped first: x = -10
    // with width 50 gives left 0, right 40 and a picture 40 wide.
    const int left = std::max(x, 0), top = std::max(y, 0);
    const int right = std::min(x + width, DisplayWidth(connection, screen));
    const int bottom = std::min(y + height, DisplayHeight(connection, screen));
    if (right <= left || bottom <= top)
        return picture;
    const ErrorScope scope;
    XImage* image = XGetImage(connection, RootWindow(connection, screen), left, top, unsigned(right - left),
                              unsigned(bottom - top), AllPlanes, ZPixmap);
    if (!image)
        return picture;
    picture.width = right - left;
    picture.height = bottom - top;
    picture.rgb.resize(std::size_t(picture.width) * std::size_t(picture.height) * 3);
    std::uint8_t* out = picture.rgb.data();
    for (int row = 0; row < picture.height; ++row)
        for (int column = 0; column < picture.width; ++column) {
            // XGetPixel hides the image's depth, byte order and row padding; the output rows
            // follow each other without gaps.
            const unsigned long pixel = XGetPixel(image, column, row);
            *out++ = std::uint8_t(channel(pixel, image->red_mask));
            *out++ = std::uint8_t(channel(pixel, image->green_mask));
            *out++ = std::uint8_t(channel(pixel, image->blue_mask));
        }
    XDestroyImage(image);
    return picture;
}

void sync()
{
    if (Display* x = display()) {
        XSync(x, False);
        XSync(x, False);
    }
}

bool waitForRepaint(int x, int y, int width, int height, std::chrono::milliseconds bound)
{
    Display* connection = display();
    if (!connection)
        return false;
    const Window root = DefaultRootWindow(connection);
    int pointerX = 0, pointerY = 0;
    {
        const ErrorScope scope;
        Window rootReturn = None, child = None;
        int windowX = 0, windowY = 0;
        unsigned buttons = 0;
        XQueryPointer(connection, root, &rootReturn, &child, &pointerX, &pointerY, &windowX, &windowY,
                      &buttons);
    }
    constexpr int side = 6, inset = 2;
    const int screen = DefaultScreen(connection);
    const int left = std::max(x, 0) + inset, top = std::max(y, 0) + inset;
    // The last left edge at which the square still keeps the inset: for x = 100 and width 50, left
    // is 102 and right 142, so the square covers 142 to 147. A side under 10 pixels leaves no
    // room.
    const int right = std::min(x + width, DisplayWidth(connection, screen)) - inset - side;
    const int bottom = std::min(y + height, DisplayHeight(connection, screen)) - inset - side;
    if (right < left || bottom < top)
        return false;
    int squareX = left, squareY = top;
    // Below every squared distance, so the first corner is always taken; on a tie the earlier
    // corner stays.
    long farthest = -1;
    for (const int cornerX : {left, right})
        for (const int cornerY : {top, bottom}) {
            const long dx = cornerX + side / 2 - pointerX, dy = cornerY + side / 2 - pointerY;
            if (dx * dx + dy * dy > farthest) {
                farthest = dx * dx + dy * dy;
                squareX = cornerX;
                squareY = cornerY;
            }
        }

    constexpr int red = 0x12, green = 0xEF, blue = 0x34;
    // One pixel of another colour is enough to count as uncovered, so a paint of part of the
    // square already ends the wait.
    const auto covered = [&] {
        const TPicture square = grab(squareX, squareY, side, side);
        if (square.empty())
            return false;
        for (std::size_t i = 0; i + 2 < square.rgb.size(); i += 3)
            if (square.rgb[i] != red || square.rgb[i + 1] != green || square.rgb[i + 2] != blue)
                return false;
        return true;
    };
    {
        const ErrorScope scope;
        XSetWindowAttributes attributes;
        // Keeps a window manager from framing, moving or delaying the window, so it appears
        // exactly at the square.
        attributes.override_redirect = True;
        attributes.background_pixel = pixelOf(DefaultVisual(connection, screen), red, green, blue);
        const Window cover =
            XCreateWindow(connection, root, squareX, squareY, side, side, 0, CopyFromParent, InputOutput,
                          CopyFromParent, CWOverrideRedirect | CWBackPixel, &attributes);
        XMapRaised(connection, cover);
        // The server must have mapped the window and filled its background before the square is
        // read.
        XSync(connection, False);
        // Without seeing our colour once, as when another window lies on top, the loop below would
        // take its absence for a repaint.
        const bool shown = covered();
        XDestroyWindow(connection, cover);
        // The window is gone on the server from here on, so colour still found in the square is
        // what it left behind.
        XSync(connection, False);
        if (!shown)
            return false;
    }
    const auto deadline = std::chrono::steady_clock::now() + bound;
    // Looks before it checks the time, so a paint that is already there counts even with a bound
    // of zero.
    while (covered()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

} // namespace ScreenSupport
