// The recognition engine resolved from the preloaded libxvirpalmserver.so.
#pragma once

#include "engine_library.h"

struct EngineControl : xvpalm::support::EngineLibrary {
    // Resolves everything from the preloaded library; complete() is false when it is absent.
    static EngineControl fromPreloaded();
};
