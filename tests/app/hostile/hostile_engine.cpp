// A recognition engine that behaves as badly as the interface allows: it accepts everything and
// writes IDs that fill their whole buffer. The program must still never read or write past what
// it handed over. Built as libxvirpalmserver.so in a folder of its own, preloaded by the tests
// that use it.
#include <cstring>

// Declared with the program's own function types: a definition that strays does not compile.
#include "xvirpalm_service.h"

namespace {
int g_idLength = 63;
int g_extractions = 0;
char g_context;
}

#define EXPORT extern "C" __attribute__((visibility("default")))

EXPORT void hostile_set_id_length(int length) { g_idLength = length; }
EXPORT int hostile_extractions() { return g_extractions; }

EXPORT int XvPalmServiceVersion(int *date, int *major, int *minor, char *text, int size)
{
    *date = 20260101;
    *major = 9;
    *minor = 9;
    std::memset(text, 'v', static_cast<size_t>(size));  // no NUL: the program must not show it
    return 0;
}
EXPORT int XvPalmServiceInit(void **handle, int, int, bool)
{
    *handle = &g_context;
    return 0;
}
EXPORT int XvPalmServiceFinal() { return 0; }
EXPORT int XvPalmServiceSetParam(void *, int, int) { return 0; }
EXPORT int XvPalmServiceExtractTemplate(void *, unsigned char *, int, unsigned char *reg, int *regSize,
                                        unsigned char *cmp, int *cmpSize, int *, int *rect)
{
    ++g_extractions;
    std::memset(reg, 0xA5, static_cast<size_t>(*regSize));
    std::memset(cmp, 0x5A, static_cast<size_t>(*cmpSize));
    const int corners[8] = {-100000, -100000, 100000, -100000, 100000, 100000, -100000, 100000};
    std::memcpy(rect, corners, sizeof(corners));
    return 0;
}
EXPORT int XvPalmServiceVerify(void *, const unsigned char *, unsigned char *) { return 1000; }
EXPORT int XvPalmServiceVerifyByID(void *, const unsigned char *, const char *) { return 1000; }
EXPORT int XvPalmServiceMergeTemplates(void *, unsigned char **, int, unsigned char *merged, int *size)
{
    std::memset(merged, 0x3C, static_cast<size_t>(*size));
    return 0;
}
EXPORT int XvPalmServiceDBAdd(void *, const char *, unsigned char *, int) { return 0; }
EXPORT int XvPalmServiceDBDel(void *, const char *) { return 0; }
EXPORT int XvPalmServiceDBCount(void *) { return 0; }
EXPORT int XvPalmServiceDBClear(void *) { return 0; }
EXPORT int XvPalmServiceDBIdentify(void *, const unsigned char *, char *id, int, int)
{
    // The program hands over 64 bytes; 64 letters leave no room for a NUL.
    std::memset(id, 'A', static_cast<size_t>(g_idLength));
    if (g_idLength < 64)
        id[g_idLength] = '\0';
    return 900;
}
EXPORT int XvPalmServiceEnrollDBIdentify(void *, const unsigned char *, char *, int, int) { return 0; }
