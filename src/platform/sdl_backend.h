// The backend for real use: windows, input, GL contexts, clipboard and message boxes over SDL2,
// with GL from the system's libGL (Mesa). SDL is initialised at first need.
#pragma once

#include "platform/backend.h"

#include <memory>

namespace Platform {

std::unique_ptr<IBackend> makeSdlBackend();

} // namespace Platform
