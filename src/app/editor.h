// The editor's main routine: start-up, the event loop and shutdown around the console.
#pragma once

#include "app/external_thread.h"
#include "app/shell.h"
#include "engine/gl/texture_resource.h"

#include <string>
#include <vector>

namespace App {

// The worker of "Export and Run", idle until a map starts it.
ExternalThread& externalThread();
// "archive.mta", opened at start-up: the console background and the icons the views draw.
Engine::TextureResource<Engine::OpenGL>& textureArchive();
// Set from "display/fov"; nothing reads it yet.
extern float fieldOfView;

// Starts the editor with the resource classes (in menu order) and loads the files after "System
// ready."; returns the exit code: 0 after "quit", "exit", "Main/Quit" or closing the console, 1 after
// an error escaped the event loop or when the console window cannot be opened (written to standard
// error, with the window system's reason).
int runEditor(const std::vector<ResourceClass*>& classes, const std::vector<std::string>& files);
// The end of runEditor: every document unloaded, then what start-up set up taken down in the reverse
// order. Needs no memory, so that a quit ends the editor whatever memory is left.
void shutDownEditor() noexcept;

} // namespace App
