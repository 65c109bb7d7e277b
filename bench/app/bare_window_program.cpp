// The reference of the start-up benchmark: a program that opens one window with the console's pixel
// format through the platform layer, clears and swaps it once, prints "ready" and waits to be ended.
#include "reference_window.h"

int main()
{
    const Platform::WindowHandle window = openBareWindow();
    if (window == Platform::WindowHandle::None)
        return 1;
    return swapOnceAndWait(window);
}
