// The core library's clipboard and message-box hooks, served by the platform layer.
#include "platform/core_services.h"

#include "general/assertion.h"
#include "general/thread_system.h"
#include "platform/platform.h"
#include "string/str_class.h"

namespace Platform {
namespace {

bool putClipboardText(const char* text)
{
    return setClipboardText(text);
}

bool takeClipboardText(std::string& text)
{
    text = clipboardText();
    return !text.empty();
}

void showBox(const char* caption, const char* text)
{
    messageBox(WindowHandle::None, caption, text);
}

} // namespace

void installCoreServices()
{
    System::setClipboardBackend({putClipboardText, takeClipboardText});
    setMessageBoxCallback(showBox);
}

} // namespace Platform
