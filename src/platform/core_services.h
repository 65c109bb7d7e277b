// Hands the core library the window system's services it reaches only through hooks: the
// clipboard and the message boxes of fatal reports and error boxes.
#pragma once

namespace Platform {

// Installs the clipboard backend and the message-box callback of the core library. Called once at
// start-up, before the first window; the core's defaults (no clipboard, boxes on standard error)
// hold until then.
void installCoreServices();

} // namespace Platform
