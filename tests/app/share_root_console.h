// The console window the document display tests open first: on the SDL backend under Xvfb, drawn
// once, so that it is the share root of every document view's context.
#pragma once

#include "app/geometrical_resource.h"
#include "engine/interface/application.h"
#include "engine/interface/console.h"
#include "platform/core_services.h"
#include "platform/platform.h"
#include "platform/sdl_backend.h"

namespace AppTesting {

// False when the console's window could not be made.
inline bool openShareRootConsole()
{
    Platform::useBackend(Platform::makeSdlBackend());
    Platform::installCoreServices();
    Platform::takeMessageBoxRecords();
    Engine::ConsoleWindow& console = Engine::console();
    if (!console.create(20, 20, 300, 200, "console", Engine::defaultDisplayDescriptor))
        return false;
    console.firstFramePending = false;
    console.renderNow();
    return true;
}

// Call after the documents are gone: the shared lists die with the contexts.
inline void closeShareRootConsole()
{
    App::viewLists = {};
    Engine::releaseConsole();
    Engine::application().shutdown();
    Platform::shutdown();
}

} // namespace AppTesting
