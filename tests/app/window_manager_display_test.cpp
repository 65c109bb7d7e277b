// The built program under a window manager (openbox), on an X server of the test's own so that no other
// display test ever meets the manager: a document window of each kind hidden, or closed through the
// manager, and shown again keeps its size and its place, whatever frame the manager gives it and the other
// windows, wherever the user moved it and after the manager has gone; and it keeps what it holds.
#include "geometry/graph_mesh/graph_mesh.h"
#include "own_server.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using AppTesting::read;

class WindowManagerTest : public AppTesting::OwnServerTest
{
protected:
    void TearDown() override
    {
        end(manager);
        OwnServerTest::TearDown();
    }

    // openbox with the settings of the rc.xml text (its defaults, whatever the machine's own configuration
    // says, where the text is empty), once it manages the server's windows.
    bool startWindowManager(const std::string& settings = "")
    {
        write("rc.xml", managerSettings(settings));
        manager =
            spawn({"openbox", "--sm-disable", "--config-file", (folder / "rc.xml").string()}, "manager.log");
        Display* x = XOpenDisplay(nullptr);
        if (manager <= 0 || x == nullptr)
            return false;
        const Atom check = XInternAtom(x, "_NET_SUPPORTING_WM_CHECK", False);
        const bool managing = waitUntil([&] {
            Atom type = None;
            int format = 0;
            unsigned long count = 0, left = 0;
            unsigned char* value = nullptr;
            const bool set = XGetWindowProperty(x, DefaultRootWindow(x), check, 0, 1, False, AnyPropertyType,
                                                &type, &format, &count, &left, &value) == Success &&
                             count == 1;
            if (value)
                XFree(value);
            return set;
        });
        XCloseDisplay(x);
        return managing;
    }
    // The frame widths the manager announces for the shown window of the name (left, right, top, bottom);
    // empty while it announces none.
    static std::vector<long> frameOf(const std::string& name)
    {
        const unsigned long window = windowOf(name);
        Display* x = XOpenDisplay(nullptr);
        std::vector<long> widths;
        if (!x || window == 0)
            return widths;
        Atom type = None;
        int format = 0;
        unsigned long count = 0, left = 0;
        unsigned char* value = nullptr;
        if (XGetWindowProperty(x, window, XInternAtom(x, "_NET_FRAME_EXTENTS", False), 0, 4, False,
                               AnyPropertyType, &type, &format, &count, &left, &value) == Success &&
            format == 32 && count == 4)
            widths.assign(reinterpret_cast<const long*>(value), reinterpret_cast<const long*>(value) + 4);
        if (value)
            XFree(value);
        XCloseDisplay(x);
        return widths;
    }
    // Asks the window manager to close the shown window of the name, as its close button does.
    static void closeThroughManager(const std::string& name)
    {
        const unsigned long window = windowOf(name);
        ASSERT_NE(window, 0u);
        Display* x = XOpenDisplay(nullptr);
        ASSERT_TRUE(x);
        XEvent close{};
        close.xclient.type = ClientMessage;
        close.xclient.window = window;
        close.xclient.message_type = XInternAtom(x, "_NET_CLOSE_WINDOW", False);
        close.xclient.format = 32;
        close.xclient.data.l[0] = CurrentTime;
        close.xclient.data.l[1] = 2; // from a pager, which the manager obeys at once
        XSendEvent(x, DefaultRootWindow(x), False, SubstructureRedirectMask | SubstructureNotifyMask, &close);
        XCloseDisplay(x);
    }
    // The client area of the shown window of the name where the X server has it (xdotool counts the frame's
    // offset twice under a manager that reparents).
    static AppTesting::TGeometry clientOf(const std::string& name)
    {
        const unsigned long window = windowOf(name);
        AppTesting::TGeometry client;
        Display* x = XOpenDisplay(nullptr);
        if (!x || window == 0)
            return client;
        ::Window root = 0, child = 0;
        int left = 0, top = 0;
        unsigned width = 0, height = 0, border = 0, depth = 0;
        if (XGetGeometry(x, window, &root, &left, &top, &width, &height, &border, &depth) &&
            XTranslateCoordinates(x, window, root, 0, 0, &left, &top, &child))
            client = {left, top, int(width), int(height)};
        XCloseDisplay(x);
        return client;
    }
    static bool shown(const std::string& name)
    {
        return shell("xdotool search --onlyvisible --name '^" + name + "$' >/dev/null") == 0;
    }
    // Hides the document's window by its command and shows it again; where it is then.
    static AppTesting::TGeometry hiddenAndShown(const std::string& name)
    {
        type("/" + name + "/hide");
        EXPECT_TRUE(waitUntil([&] { return !shown(name); }));
        type("/" + name + "/show");
        return geometryOf(name);
    }
    static void expectSame(const AppTesting::TGeometry& seen, const AppTesting::TGeometry& expected)
    {
        EXPECT_EQ(seen.width, expected.width);
        EXPECT_EQ(seen.height, expected.height);
        EXPECT_EQ(seen.x, expected.x);
        EXPECT_EQ(seen.y, expected.y);
    }
    static std::string managerSettings(const std::string& settings)
    {
        return "<?xml version=\"1.0\"?>\n<openbox_config xmlns=\"http://openbox.org/3.4/rc\">\n" + settings +
               "</openbox_config>\n";
    }
    // Settings under which openbox frames the window titled "buggy" without its title bar, and where
    // `border` is "no", without any border.
    static std::string undecoratedBuggy(const std::string& border)
    {
        return "<theme><keepBorder>" + border +
               "</keepBorder></theme>\n<applications><application title=\"buggy\"><decor>no</decor>"
               "</application></applications>\n";
    }

    pid_t manager = 0;
};

// Hidden by its command or closed through the manager, the sample buggy's window comes back as large as it
// was and where it was, time after time; so it does when a script hides and shows it before the manager has
// framed it. A map's and a graph mesh's windows closed through the manager come back the same way, the
// graph mesh with the edit made before, which its File menu then saves.
TEST_F(WindowManagerTest, ADocumentWindowOfEachKindShownAgainComesBackAsItWas)
{
    ASSERT_TRUE(startWindowManager()) << read(folder / "manager.log");
    write("again.script", "/buggy/hide\n/buggy/show\n/buggy/hide\n/buggy/show\n");
    write("tiny.map", "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<map>\n</map>\n");
    const fs::path roadFile = folder / "samples" / "road.gra";
    const std::string road = read(roadFile);
    const pid_t child = start({"samples/buggy.cgs", "tiny.map", "samples/road.gra"});
    ASSERT_TRUE(waitFor("'buggy' loaded") && waitFor("'tiny' loaded") && waitFor("'road' loaded"))
        << read(folder / "out.txt");

    // The road's window, brought to the front, is emptied by its File menu.
    bar = {"File", "View", "Mode"};
    const std::vector<std::string> fileItems = {"Save", "-", "Clear", "Quit"};
    const auto chooseOnRoad = [&](const std::string& item) {
        xdotool("search --sync --onlyvisible --name '^road$' windowactivate --sync");
        window = clientOf("road");
        ASSERT_GT(window.width, 0);
        choose("File", popup("File", fileItems), item);
    };
    chooseOnRoad("Clear");

    const AppTesting::TGeometry first = geometryOf("buggy");
    ASSERT_GT(first.width, 0);
    for (int round = 1; round <= 2; ++round)
        for (const std::string way :
             {"hidden", "closed through the manager", "hidden and shown by a script"}) {
            SCOPED_TRACE(way + ", round " + std::to_string(round));
            if (way == "hidden and shown by a script") {
                type("/load again.script");
            } else {
                if (way == "hidden")
                    type("/buggy/hide");
                else
                    closeThroughManager("buggy");
                EXPECT_TRUE(waitUntil([] { return !shown("buggy"); }));
                type("/buggy/show");
            }
            expectSame(geometryOf("buggy"), first);
        }
    for (const std::string name : {"tiny", "road"}) {
        SCOPED_TRACE(name);
        const AppTesting::TGeometry before = geometryOf(name);
        closeThroughManager(name);
        EXPECT_TRUE(waitUntil([&] { return !shown(name); }));
        type("/" + name + "/show");
        ASSERT_TRUE(waitUntil([&] { return shown(name); }));
        expectSame(geometryOf(name), before);
    }
    chooseOnRoad("Save");
    ASSERT_TRUE(waitUntil([&] { return read(roadFile) != road; }));
    GraphMesh saved;
    saved.readXML(roadFile.string().c_str(), false);
    EXPECT_EQ(saved.graph.nodes.count() + saved.graph.edges.count() + saved.profile.count(), 0u);
    type("quit");
    EXPECT_EQ(finish(child), 0);
}

// The manager frames the buggy with a border alone and the trailer and the console with a title bar too: the
// buggy comes back with its own size and place, time after time, though the console was framed last. Then
// the manager leaves the buggy without any frame: moved and resized by the user, the buggy and the framed
// trailer each come back where and as large as the user left it, the trailer also once the manager has
// ended and left it without a frame.
TEST_F(WindowManagerTest, EachWindowComesBackInItsOwnFrameAndWhereTheUserLeftIt)
{
    ASSERT_TRUE(startWindowManager(undecoratedBuggy("yes"))) << read(folder / "manager.log");
    const pid_t child = start({"samples/trailer.cgs", "samples/buggy.cgs"});
    ASSERT_TRUE(waitFor("'buggy' loaded") && waitFor("'trailer' loaded")) << read(folder / "out.txt");
    const AppTesting::TGeometry buggy = geometryOf("buggy");
    ASSERT_GT(buggy.width, 0);
    for (int round = 1; round <= 3; ++round) {
        SCOPED_TRACE("buggy, round " + std::to_string(round));
        expectSame(hiddenAndShown("buggy"), buggy);
    }

    write("rc.xml", managerSettings(undecoratedBuggy("no")));
    ASSERT_EQ(shell("openbox --reconfigure"), 0);
    EXPECT_TRUE(waitUntil([] { return frameOf("buggy") == std::vector<long>(4, 0); }));
    const struct
    {
        const char* name;
        const char* place;
    } cases[] = {{"buggy", "250 420 windowsize 520 290"}, {"trailer", "640 120 windowsize 330 450"}};
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        const AppTesting::TGeometry first = geometryOf(entry.name);
        xdotool("search --sync --onlyvisible --name '^" + std::string(entry.name) + "$' windowmove " +
                entry.place);
        const AppTesting::TGeometry left = geometryOf(entry.name);
        EXPECT_NE(left.x, first.x);
        EXPECT_NE(left.height, first.height);
        expectSame(hiddenAndShown(entry.name), left);
    }

    // The manager ends and leaves the trailer without a frame: it comes back as large as the user left it.
    end(manager);
    EXPECT_TRUE(waitUntil([] {
        const std::vector<long> frame = frameOf("trailer");
        return std::all_of(frame.begin(), frame.end(), [](long width) { return width == 0; });
    }));
    const AppTesting::TGeometry unframed = geometryOf("trailer");
    EXPECT_EQ(unframed.width, 330);
    EXPECT_EQ(unframed.height, 450);
    expectSame(hiddenAndShown("trailer"), unframed);
    type("quit");
    EXPECT_EQ(finish(child), 0);
}

} // namespace
