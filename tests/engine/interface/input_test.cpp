// The input map's bindings and pressed keys, and the keyboard's table of accepted characters.
#include "engine/interface/input.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Engine::InputMap;
using Engine::Keyboard;
using Engine::TKeyPointer;

// Record of which bound action ran and with what argument. It outlives a single test, so the
// fixture empties it before each one.
std::vector<std::string> calls;

void plain()
{
    calls.push_back("plain");
}
void withByte(std::uint8_t argument)
{
    calls.push_back("byte " + std::to_string(argument));
}
void withInt(int argument)
{
    calls.push_back("int " + std::to_string(argument));
}

class Base
{
public:
    virtual ~Base() = default;
    // Read through `this` by the member actions, so a call made with a wrongly adjusted object
    // pointer would not be expected to print 7.
    int padding = 7;
};

// A document class with two bases: the context part is not at the object's start.
class Document : public Base, public TKeyPointer::Context
{
public:
    // The 7 in "member 7" is `padding`, not the key. This kind takes no argument, while the other
    // two member actions print the key they were given.
    void act() { calls.push_back("member " + std::to_string(padding)); }
    void actByte(std::uint8_t argument) { calls.push_back("member byte " + std::to_string(argument)); }
    void actInt(int argument) { calls.push_back("member int " + std::to_string(argument)); }
};

class InputMapTest : public testing::Test
{
protected:
    void SetUp() override { calls.clear(); }
};

// Binding key 300 stores it under 300 - 293 = 7, so pressing 7 must run the action and pass 7
// rather than 300.
TEST_F(InputMapTest, EveryKindCallsWithItsArgument)
{
    Document document;
    struct Case
    {
        TKeyPointer binding;
        int kind;
        const char* call; // for key 300, bound as key 7
    };
    const Case cases[] = {
        {TKeyPointer{}, 0, nullptr},
        {TKeyPointer::of(plain), 1, "plain"},
        {TKeyPointer::of(withByte), 2, "byte 7"},
        {TKeyPointer::of(withInt), 3, "int 7"},
        {TKeyPointer::of(&document, &Document::act), 4, "member 7"},
        {TKeyPointer::of(&document, &Document::actByte), 5, "member byte 7"},
        {TKeyPointer::of(&document, &Document::actInt), 6, "member int 7"},
    };
    for (const Case& item : cases) {
        // A new map for each case, so no binding or pressed flag carries over from the case
        // before.
        InputMap map;
        calls.clear();
        map.bindKey(300, item.binding);
        EXPECT_EQ(map.keys[7].down.kind, item.kind);
        // keyDown returns true only if an action ran; the empty binding of kind 0 gives false, yet
        // the key is marked as pressed all the same.
        EXPECT_EQ(map.keyDown(7), item.call != nullptr) << item.kind;
        EXPECT_TRUE(map.pressed[7]);
        if (item.call != nullptr)
            EXPECT_EQ(calls, std::vector<std::string>{item.call}) << item.kind;
        else
            EXPECT_TRUE(calls.empty());
    }
}

TEST_F(InputMapTest, CodesAbove292ChangeNothing)
{
    // 293 is the first code past the table. bindKey would wrap 302 to 9, but keyDown and keyUp
    // refuse such codes: they return false and leave every pressed flag clear.
    InputMap map;
    map.bindKey(9, TKeyPointer::of(withInt));
    EXPECT_FALSE(map.keyDown(293));
    EXPECT_FALSE(map.keyUp(302));
    EXPECT_TRUE(calls.empty());
    for (bool pressed : map.pressed)
        EXPECT_FALSE(pressed);
}

TEST_F(InputMapTest, BindingsTakeTheKeyModulo293)
{
    InputMap map;
    // Set before bindKey, because the check below needs a release action that bindKey can clear.
    map.keys[9].up = TKeyPointer::of(plain);
    map.bindKey(302, TKeyPointer::of(withInt));
    map.bindCtrlKey(302, TKeyPointer::of(withByte));
    EXPECT_EQ(map.keys[9].argument, 9);
    EXPECT_EQ(map.keys[9].ctrlArgument, 9);
    // bindKey unbinds the release.
    EXPECT_EQ(map.keys[9].up.kind, 0);
    EXPECT_TRUE(map.keyDown(9));
    // 17 is the Ctrl key. While it is held, the second press of 9 takes the Ctrl binding, so the
    // record reads "int 9" and then "byte 9".
    map.keyDown(17);
    EXPECT_TRUE(map.keyDown(9));
    EXPECT_EQ(calls, (std::vector<std::string>{"int 9", "byte 9"}));
}

TEST_F(InputMapTest, CtrlRunsOnlyTheCtrlBinding)
{
    InputMap map;
    map.bindKey(83, TKeyPointer::of(plain));
    map.keys[83].up = TKeyPointer::of(withInt);
    map.bindKey(17, TKeyPointer::of(plain));
    map.keys[17].up = TKeyPointer::of(withInt);

    map.keyDown(17);
    // Drops whatever the press of 17 itself ran, so that the checks below see key 83 alone.
    calls.clear();
    // No Ctrl binding: nothing runs, the key is still marked.
    EXPECT_FALSE(map.keyDown(83));
    EXPECT_TRUE(map.pressed[83]);
    EXPECT_TRUE(calls.empty());
    // The release runs `up` as usual.
    EXPECT_TRUE(map.keyUp(83));
    EXPECT_EQ(calls, std::vector<std::string>{"int 83"});
    // Releasing Ctrl clears it and calls nothing, even with a binding.
    calls.clear();
    EXPECT_FALSE(map.keyUp(17));
    EXPECT_FALSE(map.pressed[17]);
    EXPECT_TRUE(calls.empty());
    // With 17 no longer marked as pressed, the same key runs its ordinary binding again.
    EXPECT_TRUE(map.keyDown(83));
    EXPECT_EQ(calls, std::vector<std::string>{"plain"});
}

TEST(Keyboard, CharacterTableIsTheBuiltInList)
{
    InputMap map;
    Keyboard keyboard(map);
    std::string accepted = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    accepted += "\xB0!\"\xA7$%&/()=?\xB4`{[]}\\#+'*~-_.:,;|<> ";
    // Runs parallel to `plainVowels`: the byte at one index is replaced by the letter at the same
    // index. For example, 0xEA at index 2 becomes 'e'. Both strings must keep the same length and
    // order.
    const std::string folded =
        "\xE2\xE0\xEA\xE8\xEE\xEC\xF4\xF2\xFB\xF9\xC2\xC0\xCA\xC8\xCE\xCC\xD4\xD2\xDB\xD9";
    const std::string plainVowels = "aaeeiioouuAAEEIIOOUU";
    ASSERT_EQ(accepted.size(), 96u);
    for (unsigned code = 0; code < 256; ++code) {
        const char c = char(code);
        // 0 stands for a refused character; an accepted one maps to its own code.
        unsigned expected = 0;
        if (accepted.find(c) != std::string::npos)
            expected = code;
        else if (const std::size_t at = folded.find(c); at != std::string::npos)
            expected = std::uint8_t(plainVowels[at]);
        EXPECT_EQ(keyboard.characters[code], expected) << code;
    }
    // Tab, Return, Backspace, the at sign, the circumflex and the umlauts are refused.
    for (unsigned code : {9u, 13u, 8u, 0x40u, 0x5Eu, 0xE4u, 0xF6u, 0xFCu, 0xE9u})
        EXPECT_EQ(keyboard.characters[code], 0) << code;
    EXPECT_EQ(keyboard.inputMap, &map);
}

} // namespace
