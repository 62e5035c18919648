#include "engine_control.h"


#include "test_main.h"

EngineControl EngineControl::fromPreloaded()
{
    EngineControl c;
    void *library = xvpalmPreloadedLibrary("libxvirpalmserver.so");
    if (!library)
        return c;
    xvpalmBind(library, "xvirpalm_set_faults", c.setFaults);
    xvpalmBind(library, "xvirpalm_clear_faults", c.clearFaults);
    xvpalmBind(library, "xvirpalm_call_count", c.callCount);
    xvpalmBind(library, "XvPalmServiceVersion", c.version);
    xvpalmBind(library, "XvPalmServiceDBClear", c.dbClear);
    xvpalmBind(library, "XvPalmServiceDBCount", c.dbCount);
    return c;
}
