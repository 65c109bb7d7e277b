// The fake's windows are plain records and its contexts plain numbers; input goes through the
// same translation as the SDL2 backend's.
#include "platform/fake_backend.h"

namespace Platform {

namespace {

void entryPointStub() {}

} // namespace

// Changes the record only and sends no input event; the new rectangle shows at the next
// windowInfo. An unknown handle is ignored.
void FakeBackend::setWindowRect(WindowHandle window, TRect outer)
{
    auto found = windows_.find(window);
    if (found != windows_.end())
        found->second.outer = outer;
}

void FakeBackend::setWindowFrame(WindowHandle window, TBorders frame)
{
    auto found = windows_.find(window);
    if (found != windows_.end())
        found->second.frame = frame;
}

void FakeBackend::key(WindowHandle window, std::uint8_t virtualKey, bool down, bool repeat, bool system)
{
    Input::key(window, virtualKey, down, repeat, system);
}

void FakeBackend::mouseMove(WindowHandle window, TPoint point)
{
    // Stored before the event goes out, so a handler that asks cursorPosition already gets this
    // point.
    cursor_ = point;
    Input::mouseMove(window, point);
}

void FakeBackend::mouseButton(WindowHandle window, int button, bool down, TPoint point)
{
    cursor_ = point;
    Input::mouseButton(window, button, down, point);
}

void FakeBackend::mouseWheel(WindowHandle window, int notches, TPoint point)
{
    cursor_ = point;
    Input::mouseWheel(window, notches * WheelStep, point);
}

// The pointer leads into the map's node, so it holds until destroyWindow erases the handle; null
// for an unknown one.
const FakeBackend::TWindow* FakeBackend::window(WindowHandle window) const
{
    auto found = windows_.find(window);
    return found == windows_.end() ? nullptr : &found->second;
}

bool FakeBackend::realizeWindow(WindowHandle window, const TWindowRequest& request,
                                const TDisplayDescriptor& descriptor)
{
    // Runs before the refusal is tested, so the callback can still switch refusePixelFormats for
    // this very window.
    if (realizing_)
        realizing_();
    if (refuseFormats_)
        return false;
    // Realizing a handle again replaces its whole record: the frame is unset, and swaps and icon
    // size return to 0.
    windows_[window] = {request, descriptor, request.outer, std::nullopt, request.shown};
    return true;
}

void FakeBackend::showWindow(WindowHandle window)
{
    auto found = windows_.find(window);
    if (found != windows_.end())
        found->second.shown = true;
}

void FakeBackend::setWindowTitle(WindowHandle window, std::string_view captionUtf8)
{
    auto found = windows_.find(window);
    if (found != windows_.end())
        found->second.request.captionUtf8 = captionUtf8;
}

void FakeBackend::setWindowIcon(WindowHandle window, int width, int height, const std::uint32_t*)
{
    auto found = windows_.find(window);
    if (found != windows_.end()) {
        found->second.iconWidth = width;
        found->second.iconHeight = height;
    }
}

std::optional<TWindowInfo> FakeBackend::windowInfo(WindowHandle window)
{
    auto found = windows_.find(window);
    if (found == windows_.end())
        return std::nullopt;
    // Both rectangles are the outer one; a scripted frame is reported beside them and shrinks
    // neither.
    return TWindowInfo{found->second.outer, found->second.outer, found->second.frame};
}

void FakeBackend::step()
{
    // With a budget of 2, two calls leave 1 and 0, and the third reaches -1 and throws, as does
    // each later one.
    if (--stepsLeft_ < 0)
        throw StepBudgetExhausted("the fake backend's step budget is exhausted");
}

void FakeBackend::pumpEvents()
{
    step();
}

void FakeBackend::waitEvents()
{
    // Counted before the callback runs, so a loop whose idle callback never ends it still exhausts
    // the budget.
    step();
    if (!idle_)
        throw StepBudgetExhausted("the fake backend would wait for ever: no idle callback");
    idle_();
}

NativeContext FakeBackend::createContext(WindowHandle window, NativeContext partner, WindowHandle)
{
    if (!windows_.contains(window) || refuseContexts_)
        return nullptr;
    // Numbers start at 1 and are not reused, so no context looks like null and a deleted one's
    // sharing record is not overwritten.
    const std::uintptr_t context = nextContext_++;
    shares_[context] = reinterpret_cast<std::uintptr_t>(partner);
    ++contextsAlive_;
    // Creation also switches the current context, which the interface permits; a refusal above
    // leaves it alone.
    current_ = reinterpret_cast<NativeContext>(context);
    return current_;
}

bool FakeBackend::makeCurrent(WindowHandle window, NativeContext context)
{
    // A null context passes with any handle, so a context can be released even after its window is
    // gone.
    if (context && !windows_.contains(window))
        return false;
    current_ = context;
    return true;
}

void FakeBackend::swapBuffers(WindowHandle window)
{
    auto found = windows_.find(window);
    if (found != windows_.end())
        ++found->second.swaps;
}

bool FakeBackend::setSwapInterval(int interval)
{
    swapInterval_ = interval;
    return true;
}

void* FakeBackend::procAddress(const char*)
{
    // Like Mesa: a stub for every name.
    return reinterpret_cast<void*>(&entryPointStub);
}

NativeContext FakeBackend::sharedWith(NativeContext context) const
{
    // Null means either an unknown context or one created without a partner, whose entry holds 0.
    auto found = shares_.find(reinterpret_cast<std::uintptr_t>(context));
    return found == shares_.end() ? nullptr : reinterpret_cast<NativeContext>(found->second);
}

} // namespace Platform
