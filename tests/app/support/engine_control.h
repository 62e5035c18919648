// The recognition engine's control surface, resolved from the preloaded libxvirpalmserver.so.
#pragma once

struct EngineControl {
    int (*setFaults)(const char *) = nullptr;
    void (*clearFaults)() = nullptr;
    int (*callCount)(const char *) = nullptr;
    int (*version)(int *, int *, int *, char *, int) = nullptr;
    int (*dbClear)(void *) = nullptr;
    int (*dbCount)(void *) = nullptr;

    bool ok() const { return setFaults && clearFaults && callCount && version && dbClear && dbCount; }
    static EngineControl fromPreloaded();
};
