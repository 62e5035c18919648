// The exported C surface: the fourteen service functions and the control functions. Each service
// call is counted, passes the fault plan, and runs behind a barrier that turns every exception into
// an error code: nothing C++ crosses into the caller. Each definition must match its declaration
// in xvirpalm_service.h, the program's own function type, or this file does not compile.
#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "engine.h"
#include "fault_plan.h"
#include "xvirpalm_engine.h"
#include "xvirpalm_service.h"

#define XVIRPALM_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using xvirpalm::Engine;

#define XVIRPALM_ENUMERATOR(name) k##name,
enum Function { XVIRPALM_SERVICE_FUNCTIONS(XVIRPALM_ENUMERATOR) kFunctionCount };
#undef XVIRPALM_ENUMERATOR

#define XVIRPALM_NAME(name) "XvPalmService" #name,
constexpr std::array<const char*, kFunctionCount> kNames = {
    XVIRPALM_SERVICE_FUNCTIONS(XVIRPALM_NAME)};
#undef XVIRPALM_NAME

struct Control {
    xvirpalm::FaultPlan faults;
    std::array<std::atomic<int>, kFunctionCount> calls{};

    Control() {
        if (const char* plan = std::getenv("XVPALM_ENGINE_FAULTS"); plan != nullptr && !faults.set(plan))
            std::fprintf(stderr, "libxvirpalmserver: XVPALM_ENGINE_FAULTS is malformed, no faults: %s\n", plan);
    }
};

Control& control() {
    static Control c;
    return c;
}

template <typename Work>
int guarded(Function f, Work&& work) {
    try {
        Control& c = control();
        c.calls[f].fetch_add(1, std::memory_order_relaxed);
        if (const auto forced = c.faults.apply(kNames[f])) return *forced;
        // Make the engine (and read its environment) before any work.
        Engine::instance();
        return work();
    } catch (const std::bad_alloc&) {
        return XVIRPALM_ERR_INTERNAL;
    } catch (...) {
        return XVIRPALM_ERR_INTERNAL;
    }
}

Engine& engine() { return Engine::instance(); }

}  // namespace

XVIRPALM_EXPORT int XvPalmServiceVersion(int* date, int* major, int* minor, char* text, int size) {
    return guarded(kVersion, [&] { return engine().version(date, major, minor, text, size); });
}

XVIRPALM_EXPORT int XvPalmServiceInit(void** handle, int width, int height, bool mallocDb) {
    return guarded(kInit, [&] { return engine().init(handle, width, height, mallocDb); });
}

XVIRPALM_EXPORT int XvPalmServiceFinal() {
    return guarded(kFinal, [&] { return engine().final(); });
}

XVIRPALM_EXPORT int XvPalmServiceSetParam(void* handle, int code, int value) {
    return guarded(kSetParam, [&] { return engine().set_param(handle, code, value); });
}

XVIRPALM_EXPORT int XvPalmServiceExtractTemplate(void* handle, unsigned char* image, int type,
                                                 unsigned char* regTemplate, int* regSize,
                                                 unsigned char* cmpTemplate, int* cmpSize,
                                                 int* quality, int* palmRect) {
    return guarded(kExtractTemplate, [&] {
        return engine().extract(handle, image, type, regTemplate, regSize, cmpTemplate, cmpSize,
                                quality, palmRect);
    });
}

XVIRPALM_EXPORT int XvPalmServiceVerify(void* handle, const unsigned char* enrolled,
                                        unsigned char* probe) {
    return guarded(kVerify, [&] { return engine().verify(handle, enrolled, probe); });
}

XVIRPALM_EXPORT int XvPalmServiceVerifyByID(void* handle, const unsigned char* probe,
                                            const char* id) {
    return guarded(kVerifyByID, [&] { return engine().verify_by_id(handle, probe, id); });
}

XVIRPALM_EXPORT int XvPalmServiceMergeTemplates(void* handle, unsigned char** templates, int count,
                                                unsigned char* merged, int* mergedSize) {
    return guarded(kMergeTemplates,
                   [&] { return engine().merge(handle, templates, count, merged, mergedSize); });
}

XVIRPALM_EXPORT int XvPalmServiceDBAdd(void* handle, const char* id, unsigned char* regTemplate,
                                       int replace) {
    return guarded(kDBAdd, [&] { return engine().db_add(handle, id, regTemplate, replace); });
}

XVIRPALM_EXPORT int XvPalmServiceDBDel(void* handle, const char* id) {
    return guarded(kDBDel, [&] { return engine().db_del(handle, id); });
}

XVIRPALM_EXPORT int XvPalmServiceDBCount(void* handle) {
    return guarded(kDBCount, [&] { return engine().db_count(handle); });
}

XVIRPALM_EXPORT int XvPalmServiceDBClear(void* handle) {
    return guarded(kDBClear, [&] { return engine().db_clear(handle); });
}

XVIRPALM_EXPORT int XvPalmServiceDBIdentify(void* handle, const unsigned char* probe, char* idOut,
                                            int threshold, int shortlist) {
    return guarded(kDBIdentify, [&] {
        return engine().identify(handle, probe, idOut, threshold, shortlist, false);
    });
}

#ifndef XVIRPALM_WITHOUT_ENROLL_IDENTIFY
XVIRPALM_EXPORT int XvPalmServiceEnrollDBIdentify(void* handle, const unsigned char* probe,
                                                  char* idOut, int threshold, int shortlist) {
    return guarded(kEnrollDBIdentify, [&] {
        return engine().identify(handle, probe, idOut, threshold, shortlist, true);
    });
}
#endif

XVIRPALM_EXPORT int xvirpalm_set_faults(const char* plan) {
    try {
        return control().faults.set(plan == nullptr ? "" : plan) ? XVIRPALM_OK
                                                                  : XVIRPALM_ERR_BAD_ARGUMENT;
    } catch (...) {
        return XVIRPALM_ERR_INTERNAL;
    }
}

XVIRPALM_EXPORT void xvirpalm_clear_faults(void) {
    try {
        control().faults.clear();
    } catch (...) {
    }
}

XVIRPALM_EXPORT int xvirpalm_extract_roi_template(const unsigned char* roi, int width, int height,
                                                 int type, unsigned char* out, int* out_size,
                                                 int* quality) {
    try {
        return engine().extract_roi(roi, width, height, type, out, out_size, quality);
    } catch (const std::bad_alloc&) {
        return XVIRPALM_ERR_INTERNAL;
    } catch (...) {
        return XVIRPALM_ERR_INTERNAL;
    }
}

XVIRPALM_EXPORT int xvirpalm_set_debug_dir(const char* dir) {
    try {
        return engine().set_debug_dir(dir);
    } catch (...) {
        return XVIRPALM_ERR_INTERNAL;
    }
}

XVIRPALM_EXPORT int xvirpalm_call_count(const char* function) {
    try {
        if (function == nullptr) return XVIRPALM_ERR_BAD_ARGUMENT;
        for (int f = 0; f < kFunctionCount; ++f)
            if (std::strcmp(function, kNames[f]) == 0) return control().calls[f].load();
        return XVIRPALM_ERR_BAD_ARGUMENT;
    } catch (...) {
        return XVIRPALM_ERR_INTERNAL;
    }
}
