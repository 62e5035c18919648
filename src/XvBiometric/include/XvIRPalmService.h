// Function types of the recognition engine libxvirpalmserver.so, resolved by name at run time.
#ifndef XVIRPALMSERVICE_H
#define XVIRPALMSERVICE_H

typedef int (*P_XvPalmServiceVersion)(int *date, int *major, int *minor, char *text, int size);
typedef int (*P_XvPalmServiceInit)(void **handle, int width, int height, bool mallocDb);
typedef int (*P_XvPalmServiceFinal)();
typedef int (*P_XvPalmServiceSetParam)(void *handle, int code, int value);
typedef int (*P_XvPalmServiceExtractTemplate)(void *handle, unsigned char *image, int type,
                                              unsigned char *regTemplate, int *regSize,
                                              unsigned char *cmpTemplate, int *cmpSize,
                                              int *quality, int *palmRect);
typedef int (*P_XvPalmServiceVerify)(void *handle, const unsigned char *enrolled,
                                     unsigned char *probe);
typedef int (*P_XvPalmServiceVerifyByID)(void *handle, const unsigned char *probe,
                                         const char *id);
typedef int (*P_XvPalmServiceMergeTemplates)(void *handle, unsigned char **templates, int count,
                                             unsigned char *merged, int *mergedSize);
typedef int (*P_XvPalmServiceDBAdd)(void *handle, const char *id, unsigned char *regTemplate,
                                    int replace);
typedef int (*P_XvPalmServiceDBDel)(void *handle, const char *id);
typedef int (*P_XvPalmServiceDBCount)(void *handle);
typedef int (*P_XvPalmServiceDBClear)(void *handle);
typedef int (*P_XvPalmServiceDBIdentify)(void *handle, const unsigned char *probe, char *idOut,
                                         int threshold, int shortlist);
typedef int (*P_XvPalmServiceEnrollDBIdentify)(void *handle, const unsigned char *probe,
                                               char *idOut, int threshold, int shortlist);

// Buffer capacities the program allocates for the engine's templates.
enum XvIRPalmTemplateCapacity {
    XVIRPALM_REG_TEMPLATE_CAPACITY = 99120,
    XVIRPALM_CMP_TEMPLATE_CAPACITY = 27120
};
// A score at or above this is a match.
enum { XVIRPALM_MATCH_THRESHOLD = 576 };

#endif
