// Key bindings, the pressed keys and the table of accepted characters.
#include "engine/interface/input.h"

namespace Engine {

// Turns key codes into calls of bound callbacks and fills the table of accepted characters. The
// factories wrap plain functions in one common signature, so InputMap stores and calls them like
// operations bound to an object. keyDown and keyUp pick a binding from the key's record and call
// it with the record's argument; the pressed state of Ctrl decides which binding a key press runs.
TKeyPointer TKeyPointer::of(void (*function)())
{
    return {[function](Context*, int) { function(); }, 1, nullptr};
}

TKeyPointer TKeyPointer::of(void (*function)(std::uint8_t))
{
    // The cast keeps the low eight bits: bound to mouse key 288, the function receives 32.
    return {[function](Context*, int argument) { function(static_cast<std::uint8_t>(argument)); }, 2,
            nullptr};
}

TKeyPointer TKeyPointer::of(void (*function)(int))
{
    return {[function](Context*, int argument) { function(argument); }, 3, nullptr};
}

bool TKeyPointer::call(int argument) const
{
    if (kind < 1 || kind > 6 || !function)
        return false;
    function(context, argument);
    return true;
}

InputMap::InputMap()
{
    for (unsigned key = 0; key < keyCount; ++key) {
        keys[key].argument = int(key);
        keys[key].ctrlArgument = int(key);
    }
}

bool InputMap::keyDown(unsigned key)
{
    if (key >= keyCount)
        return false;
    // The binding may bind keys anew: call a copy.
    const TKey record = keys[key];
    // Ctrl's state is read before this key is marked, so the first press of Ctrl (17) runs its
    // down binding and a repeat while it is held runs its ctrlDown.
    const bool called =
        pressed[controlKey] ? record.ctrlDown.call(record.ctrlArgument) : record.down.call(record.argument);
    pressed[key] = true;
    return called;
}

bool InputMap::keyUp(unsigned key)
{
    if (key >= keyCount)
        return false;
    // Cleared before the callback runs and before the early return below, so that Ctrl does not
    // stay held.
    pressed[key] = false;
    if (key == controlKey)
        return false;
    const TKey record = keys[key];
    return record.up.call(record.argument);
}

void InputMap::bindKey(unsigned key, const TKeyPointer& binding)
{
    // The modulo keeps the index in range: code 300 binds key 7.
    TKey& record = keys[key % keyCount];
    record.down = binding;
    record.up = {};
    record.argument = int(key % keyCount);
}

void InputMap::bindCtrlKey(unsigned key, const TKeyPointer& binding)
{
    TKey& record = keys[key % keyCount];
    record.ctrlDown = binding;
    record.ctrlArgument = int(key % keyCount);
}

namespace {

// Code-page bytes accepted as they are, besides letters and digits, in the order of the built-in list.
constexpr std::uint8_t acceptedSymbols[] = {
    0xB0, 0x21, 0x22, 0xA7, 0x24, 0x25, 0x26, 0x2F, 0x28, 0x29, 0x3D, 0x3F, 0xB4, 0x60, 0x7B, 0x5B, 0x5D,
    0x7D, 0x5C, 0x23, 0x2B, 0x27, 0x2A, 0x7E, 0x2D, 0x5F, 0x2E, 0x3A, 0x2C, 0x3B, 0x7C, 0x3C, 0x3E, 0x20};

struct TFolding
{
    std::uint8_t from;
    char to;
};
// Vowels with circumflex and grave accent arrive as the plain vowel.
constexpr TFolding foldedVowels[] = {{0xE2, 'a'}, {0xE0, 'a'}, {0xEA, 'e'}, {0xE8, 'e'}, {0xEE, 'i'},
                                     {0xEC, 'i'}, {0xF4, 'o'}, {0xF2, 'o'}, {0xFB, 'u'}, {0xF9, 'u'},
                                     {0xC2, 'A'}, {0xC0, 'A'}, {0xCA, 'E'}, {0xC8, 'E'}, {0xCE, 'I'},
                                     {0xCC, 'I'}, {0xD4, 'O'}, {0xD2, 'O'}, {0xDB, 'U'}, {0xD9, 'U'}};

} // namespace

Keyboard::Keyboard(InputMap& map) : inputMap(&map)
{
    // Entries start at 0, so a byte that none of these loops sets stays refused.
    for (unsigned c = 'a'; c <= 'z'; ++c)
        characters[c] = std::uint8_t(c);
    for (unsigned c = 'A'; c <= 'Z'; ++c)
        characters[c] = std::uint8_t(c);
    for (unsigned c = '0'; c <= '9'; ++c)
        characters[c] = std::uint8_t(c);
    for (const std::uint8_t symbol : acceptedSymbols)
        characters[symbol] = symbol;
    for (const TFolding& folding : foldedVowels)
        characters[folding.from] = std::uint8_t(folding.to);
}

void Keyboard::input(char) {}

} // namespace Engine
