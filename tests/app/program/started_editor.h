// Shared by the program's sweeps: the editor as start-up sets it up, with the three document classes, on
// the headless backend (which draws nothing, so the event loop is left out).
#pragma once

#include "app/resource_classes/cgs/cgs_class.h"
#include "app/resource_classes/graph_mesh/graph_mesh_class.h"
#include "app/resource_classes/map/map_class.h"
#include "app/shell.h"
#include "engine/interface/application.h"
#include "platform/core_services.h"
#include "platform/fake_backend.h"
#include "platform/platform.h"

#include <memory>

namespace AppTesting {

inline void startEditor(std::unique_ptr<Platform::FakeBackend> backend, App::CGSClass& geometry)
{
    Platform::useBackend(std::move(backend));
    Platform::installCoreServices();
    Engine::application().quitRequested = false;
    CLI::interpretor().reset();
    App::defineShellCommands();
    App::resourceClasses = {&geometry, &App::mapClass(), &App::graphMeshClass()};
    for (App::ResourceClass* resourceClass : App::resourceClasses)
        resourceClass->registerExtensions();
    App::classByExtension.set("script", nullptr);
}

} // namespace AppTesting
