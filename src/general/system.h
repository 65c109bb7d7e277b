// The few process-wide values that every subsystem consults. They are constant-initialised, so
// they hold their start values even for code that runs during static initialisation.
#pragma once

#include <atomic>

namespace System {

// Set by the platform entry once the main routine has returned, before static objects are
// destroyed; destructors that would call the operating system or the graphics library then skip it.
inline constinit std::atomic<bool> terminating{false};

// Set once by the first admitted fatal report and never cleared; read and written only while the
// assertion gate is held.
inline constinit bool fatalReported = false;

} // namespace System
