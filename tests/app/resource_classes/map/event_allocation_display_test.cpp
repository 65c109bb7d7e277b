// Input to the drawn, edited sample circuit and to the console, made by the X server as a user's hand makes
// it (xdotool), with one allocation failing alone, or every one from it on, from the input's translation
// into messages until the loop has handled them: a mouse move over the view, a click on the "View" menu's
// bar item, the entry "View/Wireframe View" chosen, a drag on the view with the right button, and keys
// typed into the console. No run ends the editor, changes the circuit or loses the user's edit, and no
// button or key stays held; each event is made whole or not at all (the menus open or as they were, the
// entry's command made or not, the typed text with or without each character). Afterwards the editor
// answers the same input as it did before the sweep, draws the circuit, and saves it as the user left it.
#include "app/allocation_sweep.h"
#include "app/resource_classes/map/drawing_editor.h"
#include "engine/interface/mouse.h"
#include "platform/backend.h"
#include "platform/display_support.h"
#include "platform/menu.h"

#include "support/screen.h"
#include "support/temporary_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <exception>
#include <string>
#include <vector>

namespace {

using AllocationFailure::Counting;
using AllocationFailure::Failing;
using AllocationSweep::Lines;
using AppTesting::InProcessEditor;
using DisplaySupport::xdotool;

enum class Input
{
    MouseMove,
    BarClick,
    EntryChosen,
    Drag,
    Typing
};

// The input a sweep runs. Its translation into messages makes the first allocations, each failed in turn;
// then its handling and the draws it leads to, one in three of them (a run costs a tenth of a second under
// the sanitizers; scripts/deep_sweeps.sh fails every one).
struct TInput
{
    const char* name;
    Input input;
};

const TInput inputs[] = {
    {"MouseMove", Input::MouseMove}, {"BarClick", Input::BarClick}, {"EntryChosen", Input::EntryChosen},
    {"Drag", Input::Drag},           {"Typing", Input::Typing},
};

const AllocationSweep::TReach reach{12, 3};

const char* const userEdit = "/circuit/env/lights/sun/color = 1,0,0";
const char* const typed = "abc";

// Whether every character of part stands in whole, in the same order.
bool within(const std::string& whole, const std::string& part)
{
    std::size_t at = 0;
    for (const char c : part) {
        at = whole.find(c, at);
        if (at == std::string::npos)
            return false;
        ++at;
    }
    return true;
}

class EventAllocationSweep : public testing::TestWithParam<unsigned>
{
protected:
    void SetUp() override
    {
        editor.open("event_sweep_" + std::to_string(GetParam()));
        if (HasFatalFailure())
            return;
        circuit = editor.loadCircuit({userEdit});
        ASSERT_NE(circuit, nullptr);
        wireframe = circuit->findMenuEntry("View/Wireframe View");
        ASSERT_NE(wireframe, nullptr);
        ASSERT_NE(wireframe->parent, nullptr);
        saved = save("before");
        tree = AllocationSweep::treeOf("/circuit");
        const Platform::TRect client = Platform::windowInfo(circuit->handle)->client;
        view = DisplaySupport::centre(client);
    }
    void TearDown() override { editor.close(); }

    const TInput& input() const { return inputs[GetParam()]; }

    std::string save(const std::string& name)
    {
        App::executeLine(("/circuit/saveAs " + name + ".map").c_str());
        InProcessEditor::said();
        return TemporaryFolder::readFile((editor.folder / (name + ".map")).string());
    }

    // Runs the loop with memory until every event the X server made so far is handled.
    static void settle()
    {
        ScreenSupport::sync();
        InProcessEditor::runLoop();
        InProcessEditor::runLoop();
    }

    bool menusOpen() const
    {
        return Platform::menuItemRect(circuit->handle, wireframe->parent->submenu, wireframe->id).has_value();
    }

    Platform::TPoint centreOf(Platform::MenuHandle menu, std::uint32_t id) const
    {
        const std::optional<Platform::TRect> rect = Platform::menuItemRect(circuit->handle, menu, id);
        EXPECT_TRUE(rect);
        return rect ? DisplaySupport::centre(*rect) : Platform::TPoint{};
    }

    static std::string at(Platform::TPoint point)
    {
        return "mousemove " + std::to_string(point.x) + " " + std::to_string(point.y);
    }

    // Brings the editor where the input starts, with memory, and has the X server make the input; the
    // editor has not read it yet.
    void prepare()
    {
        Engine::ConsoleWindow& console = Engine::console();
        // Open menus close as the window system closes them when the window loses the focus.
        if (menusOpen()) {
            Platform::Input::focus(circuit->handle, false);
            settle();
        }
        ASSERT_FALSE(menusOpen());
        console.setInputLine("");
        const Platform::TPoint away{view.x - 40, view.y - 30};
        switch (input().input) {
        case Input::MouseMove:
            xdotool(at(away));
            settle();
            target = view;
            ASSERT_TRUE(xdotool(at(target)));
            break;
        case Input::BarClick:
            ASSERT_TRUE(xdotool(at(centreOf(Platform::windowMenu(circuit->handle), wireframe->parent->id)) +
                                " click 1"));
            break;
        case Input::EntryChosen:
            xdotool(at(centreOf(Platform::windowMenu(circuit->handle), wireframe->parent->id)) + " click 1");
            settle();
            ASSERT_TRUE(menusOpen());
            ASSERT_TRUE(xdotool(at(centreOf(wireframe->parent->submenu, wireframe->id)) + " click 1"));
            break;
        case Input::Drag:
            xdotool(at(view));
            settle();
            ASSERT_TRUE(xdotool("mousedown 3 " + at(away) + " mouseup 3"));
            break;
        case Input::Typing:
            ASSERT_TRUE(DisplaySupport::focus("VestrelEdit"));
            ASSERT_TRUE(xdotool(std::string("type ") + typed));
            break;
        }
        ScreenSupport::sync();
    }

    // What the input left that it may leave: the menus' state, the wireframe, the typed text, where the view
    // saw the cursor.
    struct TEffect
    {
        bool menusOpen = false;
        bool wireframe = false;
        std::string typed;
        bool cursorMoved = false;
    };
    TEffect effect() const
    {
        return {menusOpen(), circuit->wireframe, Engine::console().keyboard.text,
                circuit->mouse.cursor == target};
    }

    // Reads and handles the input with the allocation numbered failing made to fail, as the mode says, and
    // checks what it left; whether the allocation failed.
    bool inputFailingAt(std::uint64_t failing, Failing mode)
    {
        prepare();
        if (HasFatalFailure())
            return false;
        const bool wireframeBefore = circuit->wireframe;
        // The loop's end is queued before the count; the loop handles what it reads in the same pass.
        Platform::postMessage(Engine::console().handle, Platform::Message::Quit, 0, 0);
        std::string ended;
        const bool failed = AllocationSweep::failingAtCatching(
            failing, [] { Engine::application().execute(); }, ended, Counting::SparingLoadedLibraries, mode);
        EXPECT_EQ(ended, "") << "the editor ended";
        settle();
        EXPECT_EQ(InProcessEditor::loaded("circuit"), circuit) << "the circuit was unloaded";
        if (InProcessEditor::loaded("circuit") != circuit)
            return failed;
        for (unsigned b = 0; b < Engine::mouseButtonCount; ++b)
            EXPECT_FALSE(circuit->inputMap.pressed[Engine::mouseButtonKey + b]) << "button " << b << " held";
        EXPECT_EQ(Engine::Hook::hook, Platform::HookHandle::None) << "a button is still captured";
        for (const char c : std::string(typed))
            EXPECT_FALSE(Engine::console().inputMap.pressed[unsigned(c - 'a' + 'A')]) << c << " held";
        const TEffect left = effect();
        EXPECT_TRUE(within(typed, left.typed)) << left.typed;
        if (input().input == Input::EntryChosen && left.wireframe != wireframeBefore) {
            EXPECT_FALSE(left.menusOpen) << "the command was made with the menus open";
        }
        if (left.wireframe != wireframeBefore) {
            wireframe->execute(*circuit);
            settle();
        }
        EXPECT_EQ(AllocationSweep::treeOf("/circuit"), tree);
        InProcessEditor::said();
        return failed;
    }

    AppTesting::DrawingMapEditor editor;
    App::MapFile* circuit = nullptr;
    Engine::MenuEntry* wireframe = nullptr;
    Lines tree;
    std::string saved;
    Platform::TPoint view;
    Platform::TPoint target{-1, -1};
};

TEST_P(EventAllocationSweep, InputWithoutMemoryCostsOnlyItself)
{
    // The input with memory, before the sweep and after it: the same effect.
    const auto clean = [&] {
        inputFailingAt(0, Failing::One);
        return effect();
    };
    const TEffect first = clean();
    // Typed characters reach the console without a draw of the circuit: their input makes only a few.
    AllocationSweep::sweepBothWays(
        [&](std::uint64_t failing, Failing mode) { return inputFailingAt(failing, mode); }, reach, 2);
    const TEffect last = clean();
    EXPECT_EQ(last.menusOpen, first.menusOpen);
    EXPECT_EQ(last.typed, first.typed);
    EXPECT_EQ(last.cursorMoved, first.cursorMoved);
    EXPECT_EQ(save("after"), saved);
    // The circuit is drawn: its view is not one colour.
    const Platform::TRect client = Platform::windowInfo(circuit->handle)->client;
    circuit->renderNow();
    const ScreenSupport::TPicture picture =
        ScreenSupport::grab(client.left, client.top, client.right - client.left, client.bottom - client.top);
    ASSERT_FALSE(picture.empty());
    EXPECT_NE(std::count(picture.rgb.begin(), picture.rgb.end(), picture.rgb[0]),
              std::ptrdiff_t(picture.rgb.size()));
}

INSTANTIATE_TEST_SUITE_P(Inputs, EventAllocationSweep, testing::Range(0u, unsigned(std::size(inputs))),
                         [](const testing::TestParamInfo<unsigned>& info) {
                             return inputs[info.param].name;
                         });

} // namespace
