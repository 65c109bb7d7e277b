// Key bindings and typed characters of a window: the input map binds the 293 key codes (virtual
// keys 0-255, joystick buttons 256-287 that never occur, mouse buttons 288-292) to callbacks and
// remembers which keys are down; the keyboard decides which typed characters the system accepts.
#pragma once

#include <cstdint>
#include <functional>

namespace Engine {

constexpr unsigned keyCount = 293;
constexpr unsigned shiftKey = 16;
constexpr unsigned controlKey = 17;
constexpr unsigned mouseButtonKey = 288; // + the button: 0 left, 1 middle, 2 right, 3 and 4 extra

// One key binding: a plain function (kinds 1-3) or an operation of a context object (kinds 4-6),
// called without an argument, with it as an unsigned byte or as an int. Kind 0 calls nothing.
struct TKeyPointer
{
    // The empty base of the classes whose operations keys may be bound to.
    class Context
    {
    public:
        virtual ~Context() = default;
    };

    std::function<void(Context*, int)> function;
    int kind = 0;
    Context* context = nullptr;

    static TKeyPointer of(void (*function)());
    static TKeyPointer of(void (*function)(std::uint8_t));
    static TKeyPointer of(void (*function)(int));
    // The operation runs on the context converted back to its class, so classes with several
    // bases are called on the right object.
    template <typename C> static TKeyPointer of(C* context, void (C::*operation)())
    {
        return member(context, 4, [operation](C& object, int) { (object.*operation)(); });
    }
    template <typename C> static TKeyPointer of(C* context, void (C::*operation)(std::uint8_t))
    {
        return member(context, 5, [operation](C& object, int argument) {
            (object.*operation)(static_cast<std::uint8_t>(argument));
        });
    }
    template <typename C> static TKeyPointer of(C* context, void (C::*operation)(int))
    {
        return member(context, 6, [operation](C& object, int argument) { (object.*operation)(argument); });
    }

    // True after a call (kinds 1-6); false without one.
    bool call(int argument) const;

private:
    template <typename C, typename F> static TKeyPointer member(C* context, int kind, F call)
    {
        TKeyPointer binding;
        binding.kind = kind;
        binding.context = context;
        binding.function = [call](Context* target, int argument) {
            if (C* object = dynamic_cast<C*>(target))
                call(*object, argument);
        };
        return binding;
    }
};

class InputMap
{
public:
    struct TKey
    {
        TKeyPointer down;
        TKeyPointer up;
        TKeyPointer ctrlDown;
        int argument = 0;     // passed to down and up
        int ctrlArgument = 0; // passed to ctrlDown
    };

    InputMap();
    virtual ~InputMap() = default;

    // With Ctrl down only the key's Ctrl binding runs. False for a code above 292.
    bool keyDown(unsigned key);
    // Releasing Ctrl itself calls nothing. False for a code above 292.
    bool keyUp(unsigned key);
    // Both take the key modulo 293; bindKey also unbinds the release.
    void bindKey(unsigned key, const TKeyPointer& binding);
    void bindCtrlKey(unsigned key, const TKeyPointer& binding);

    TKey keys[keyCount];
    bool pressed[keyCount] = {};
};

class Keyboard
{
public:
    explicit Keyboard(InputMap& map);
    virtual ~Keyboard() = default;

    // The target of a window's default character handling; the keyboard is never enabled, so it
    // ignores the character.
    void input(char character);

    char text[256] = {};
    std::uint8_t characters[256] = {}; // accepted character of each code-page byte, 0 when refused
    std::uint8_t textLength = 0;
    InputMap* inputMap;
};

} // namespace Engine
