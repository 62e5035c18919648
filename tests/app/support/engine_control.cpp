#include "engine_control.h"

#include <dlfcn.h>

#include "test_main.h"

namespace {
template <typename Fn>
void bind(void *library, const char *name, Fn &fn)
{
    fn = reinterpret_cast<Fn>(dlsym(library, name));
}
}

EngineControl EngineControl::fromPreloaded()
{
    EngineControl c;
    void *library = xvpalmPreloadedLibrary("libxvirpalmserver.so");
    if (!library)
        return c;
    bind(library, "xvirpalm_set_faults", c.setFaults);
    bind(library, "xvirpalm_clear_faults", c.clearFaults);
    bind(library, "xvirpalm_call_count", c.callCount);
    bind(library, "XvPalmServiceVersion", c.version);
    bind(library, "XvPalmServiceDBClear", c.dbClear);
    bind(library, "XvPalmServiceDBCount", c.dbCount);
    return c;
}
