// Window messages, their parameter packing and the virtual-key codes. The values are the ones the
// display engine's window procedure was written against, so its tables need no translation.
#pragma once

#include <cstdint>

namespace Platform {

enum class WindowHandle : std::uintptr_t
{
    None = 0
};

// One message as the queue holds it. `wParam` and `lParam` are wide enough for a pointer.
struct TMessage
{
    WindowHandle window = WindowHandle::None;
    std::uint32_t message = 0;
    std::uintptr_t wParam = 0;
    std::intptr_t lParam = 0;
};

namespace Message {
constexpr std::uint32_t Destroy = 0x0002;
constexpr std::uint32_t SetFocus = 0x0007;
constexpr std::uint32_t KillFocus = 0x0008;
constexpr std::uint32_t Paint = 0x000F;
constexpr std::uint32_t Close = 0x0010;
constexpr std::uint32_t Quit = 0x0012; // never posted by this layer
constexpr std::uint32_t EraseBackground = 0x0014;
constexpr std::uint32_t DisplayChange = 0x007E;
constexpr std::uint32_t KeyDown = 0x0100;
constexpr std::uint32_t KeyUp = 0x0101;
constexpr std::uint32_t Character = 0x0102; // low byte of wParam: one code-page byte
constexpr std::uint32_t SystemKeyDown = 0x0104;
constexpr std::uint32_t SystemKeyUp = 0x0105;
constexpr std::uint32_t Command = 0x0111; // low word of wParam: menu id, high word 0
constexpr std::uint32_t MouseMove = 0x0200;
constexpr std::uint32_t LeftButtonDown = 0x0201;
constexpr std::uint32_t LeftButtonUp = 0x0202;
constexpr std::uint32_t RightButtonDown = 0x0204;
constexpr std::uint32_t RightButtonUp = 0x0205;
constexpr std::uint32_t MiddleButtonDown = 0x0207;
constexpr std::uint32_t MiddleButtonUp = 0x0208;
constexpr std::uint32_t MouseWheel = 0x020A;      // high word of wParam: signed delta, 120 per notch
constexpr std::uint32_t ExtraButtonDown = 0x020B; // high word of wParam: extra button 1 or 2
constexpr std::uint32_t ExtraButtonUp = 0x020C;
constexpr std::uint32_t Moving = 0x0216;
constexpr std::uint32_t DropFiles = 0x0233;  // wParam: a DropHandle
constexpr std::uint32_t MouseLeave = 0x02A3; // never generated: it would end every drag at the edge
constexpr std::uint32_t Print = 0x0317;
constexpr std::uint32_t CreateRequest = 0x1001; // private; lParam points to the caller's record
} // namespace Message

constexpr int WheelStep = 120;

// Whether the message ends something held: a key or button released, the focus lost. Such a message is
// delivered even when memory runs short, so that no drag, grab or key stays held for want of it.
constexpr bool endsAHold(std::uint32_t message)
{
    switch (message) {
    case Message::KeyUp:
    case Message::SystemKeyUp:
    case Message::LeftButtonUp:
    case Message::MiddleButtonUp:
    case Message::RightButtonUp:
    case Message::ExtraButtonUp:
    case Message::KillFocus:
        return true;
    default:
        return false;
    }
}

constexpr std::uintptr_t makeParameter(std::uint16_t low, std::uint16_t high)
{
    return std::uintptr_t(low) | (std::uintptr_t(high) << 16);
}
constexpr std::uint16_t lowWord(std::uintptr_t value)
{
    return std::uint16_t(value & 0xFFFF);
}
constexpr std::uint16_t highWord(std::uintptr_t value)
{
    return std::uint16_t((value >> 16) & 0xFFFF);
}

// Virtual-key codes 0-255. Letters and digits are their upper-case ASCII codes.
namespace Key {
constexpr std::uint8_t Backspace = 8;
constexpr std::uint8_t Tab = 9;
constexpr std::uint8_t Return = 13;
constexpr std::uint8_t Shift = 16;
constexpr std::uint8_t Control = 17;
constexpr std::uint8_t Alt = 18;
constexpr std::uint8_t Pause = 19;
constexpr std::uint8_t CapsLock = 20;
constexpr std::uint8_t Escape = 27;
constexpr std::uint8_t Space = 32;
constexpr std::uint8_t PageUp = 33;
constexpr std::uint8_t PageDown = 34;
constexpr std::uint8_t End = 35;
constexpr std::uint8_t Home = 36;
constexpr std::uint8_t Left = 37;
constexpr std::uint8_t Up = 38;
constexpr std::uint8_t Right = 39;
constexpr std::uint8_t Down = 40;
constexpr std::uint8_t PrintScreen = 44;
constexpr std::uint8_t Insert = 45;
constexpr std::uint8_t Delete = 46;
constexpr std::uint8_t LeftSystem = 91;
constexpr std::uint8_t RightSystem = 92;
constexpr std::uint8_t Application = 93;
constexpr std::uint8_t Numpad0 = 96; // to Numpad9 = 105
constexpr std::uint8_t Multiply = 106;
constexpr std::uint8_t Add = 107;
constexpr std::uint8_t Separator = 108;
constexpr std::uint8_t Subtract = 109;
constexpr std::uint8_t Decimal = 110;
constexpr std::uint8_t Divide = 111;
constexpr std::uint8_t F1 = 112; // to F12 = 123
constexpr std::uint8_t NumLock = 144;
constexpr std::uint8_t ScrollLock = 145;
constexpr std::uint8_t Semicolon = 186;
constexpr std::uint8_t Plus = 187;
constexpr std::uint8_t Comma = 188;
constexpr std::uint8_t Minus = 189;
constexpr std::uint8_t Period = 190;
constexpr std::uint8_t Slash = 191;
constexpr std::uint8_t Grave = 192;
constexpr std::uint8_t LeftBracket = 219;
constexpr std::uint8_t Backslash = 220;
constexpr std::uint8_t RightBracket = 221;
constexpr std::uint8_t Quote = 222;
} // namespace Key

} // namespace Platform
