// The program vestrel_xdnd_drop: drops files onto an X window the way a file manager does, through the
// XDND protocol (xdotool moves and clicks but cannot drag files). It offers the files as
// "text/uri-list", waits for the target's status, drops, hands over the list and waits until the target
// says it has finished. Exit code 0 when the target accepted the drop, 1 when it refused or timed out,
// 2 on wrong arguments.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

struct TAtoms
{
    Atom enter, position, status, drop, finished, selection, actionCopy, uriList;
};

void send(Display* display, Window target, Atom type, const long (&data)[5])
{
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.display = display;
    event.xclient.window = target;
    event.xclient.message_type = type;
    event.xclient.format = 32;
    for (int i = 0; i < 5; ++i)
        event.xclient.data.l[i] = data[i];
    XSendEvent(display, target, False, NoEventMask, &event);
    XFlush(display);
}

// The next event, or false once the deadline has passed.
bool nextEvent(Display* display, XEvent& event, std::chrono::steady_clock::time_point deadline)
{
    while (!XPending(display)) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        pollfd descriptor{ConnectionNumber(display), POLLIN, 0};
        poll(&descriptor, 1, int(std::min<long long>(left.count(), 100)));
    }
    XNextEvent(display, &event);
    return true;
}

// Answers a request for the selection with the list; other events are left alone.
void answer(Display* display, const XSelectionRequestEvent& request, const TAtoms& atoms,
            const std::string& list)
{
    XEvent reply{};
    reply.xselection.type = SelectionNotify;
    reply.xselection.display = display;
    reply.xselection.requestor = request.requestor;
    reply.xselection.selection = request.selection;
    reply.xselection.target = request.target;
    reply.xselection.time = request.time;
    reply.xselection.property = None;
    if (request.target == atoms.uriList) {
        const Atom property = request.property != None ? request.property : request.target;
        XChangeProperty(display, request.requestor, property, atoms.uriList, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(list.data()), int(list.size()));
        reply.xselection.property = property;
    }
    XSendEvent(display, request.requestor, False, NoEventMask, &reply);
    XFlush(display);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 5) {
        std::fprintf(stderr, "usage: %s <window> <root x> <root y> <file>...\n", argv[0]);
        return 2;
    }
    const Window target = Window(std::strtoul(argv[1], nullptr, 0));
    const long x = std::strtol(argv[2], nullptr, 10), y = std::strtol(argv[3], nullptr, 10);
    std::string list;
    for (int i = 4; i < argc; ++i)
        list += std::string("file://") + argv[i] + "\r\n";

    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "no display\n");
        return 1;
    }
    TAtoms atoms{XInternAtom(display, "XdndEnter", False),      XInternAtom(display, "XdndPosition", False),
                 XInternAtom(display, "XdndStatus", False),     XInternAtom(display, "XdndDrop", False),
                 XInternAtom(display, "XdndFinished", False),   XInternAtom(display, "XdndSelection", False),
                 XInternAtom(display, "XdndActionCopy", False), XInternAtom(display, "text/uri-list", False)};
    const Window source = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
    XSetSelectionOwner(display, atoms.selection, source, CurrentTime);

    const long self = long(source);
    send(display, target, atoms.enter, {self, 5L << 24, long(atoms.uriList), 0, 0});
    send(display, target, atoms.position,
         {self, 0, (x << 16) | (y & 0xFFFF), CurrentTime, long(atoms.actionCopy)});

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    bool accepted = false, dropped = false;
    XEvent event;
    while (nextEvent(display, event, deadline)) {
        if (event.type == SelectionRequest) {
            answer(display, event.xselectionrequest, atoms, list);
            continue;
        }
        if (event.type != ClientMessage)
            continue;
        if (event.xclient.message_type == atoms.status && !dropped) {
            accepted = (event.xclient.data.l[1] & 1) != 0;
            if (!accepted)
                break;
            dropped = true;
            send(display, target, atoms.drop, {self, 0, CurrentTime, 0, 0});
        } else if (event.xclient.message_type == atoms.finished) {
            XCloseDisplay(display);
            return accepted ? 0 : 1;
        }
    }
    std::fprintf(stderr, accepted ? "no finish\n" : "not accepted\n");
    XCloseDisplay(display);
    return 1;
}
