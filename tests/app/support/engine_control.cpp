/*
 * Binds the engine's functions from the library that was preloaded at start-up.
 */
#include "engine_control.h"

#include "test_main.h"

EngineControl EngineControl::fromPreloaded()
{
    using xvpalm::support::EngineLibrary;
    return EngineControl{EngineLibrary::bind(xvpalmPreloadedLibrary("libxvirpalmserver.so"))};
}
