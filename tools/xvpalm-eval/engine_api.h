// The engine's fourteen C functions, declared with the very function types the program binds
// them by, so the tool calls them with the program's arguments and nothing else. The one control
// function the tool uses (regions of interest, past detection) is in xvirpalm_engine.h.
#pragma once

#include <type_traits>

#include "XvIRPalmService.h"
#include "xvirpalm_engine.h"

extern "C" {
int XvPalmServiceVersion(int* date, int* major, int* minor, char* text, int size);
int XvPalmServiceInit(void** handle, int width, int height, bool mallocDb);
int XvPalmServiceFinal();
int XvPalmServiceSetParam(void* handle, int code, int value);
int XvPalmServiceExtractTemplate(void* handle, unsigned char* image, int type,
                                 unsigned char* regTemplate, int* regSize,
                                 unsigned char* cmpTemplate, int* cmpSize, int* quality,
                                 int* palmRect);
int XvPalmServiceVerify(void* handle, const unsigned char* enrolled, unsigned char* probe);
int XvPalmServiceVerifyByID(void* handle, const unsigned char* probe, const char* id);
int XvPalmServiceMergeTemplates(void* handle, unsigned char** templates, int count,
                                unsigned char* merged, int* mergedSize);
int XvPalmServiceDBAdd(void* handle, const char* id, unsigned char* regTemplate, int replace);
int XvPalmServiceDBDel(void* handle, const char* id);
int XvPalmServiceDBCount(void* handle);
int XvPalmServiceDBClear(void* handle);
int XvPalmServiceDBIdentify(void* handle, const unsigned char* probe, char* idOut,
                            int threshold, int shortlist);
int XvPalmServiceEnrollDBIdentify(void* handle, const unsigned char* probe, char* idOut,
                                  int threshold, int shortlist);
}

static_assert(std::is_same_v<decltype(&XvPalmServiceVersion), P_XvPalmServiceVersion>);
static_assert(std::is_same_v<decltype(&XvPalmServiceInit), P_XvPalmServiceInit>);
static_assert(std::is_same_v<decltype(&XvPalmServiceFinal), P_XvPalmServiceFinal>);
static_assert(std::is_same_v<decltype(&XvPalmServiceExtractTemplate),
                             P_XvPalmServiceExtractTemplate>);
static_assert(std::is_same_v<decltype(&XvPalmServiceVerify), P_XvPalmServiceVerify>);
static_assert(std::is_same_v<decltype(&XvPalmServiceMergeTemplates),
                             P_XvPalmServiceMergeTemplates>);
static_assert(std::is_same_v<decltype(&XvPalmServiceDBAdd), P_XvPalmServiceDBAdd>);
static_assert(std::is_same_v<decltype(&XvPalmServiceDBClear), P_XvPalmServiceDBClear>);
static_assert(std::is_same_v<decltype(&XvPalmServiceDBIdentify), P_XvPalmServiceDBIdentify>);
