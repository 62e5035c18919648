// Function types of the scanner driver libxvpalmcap.so, resolved by name at run time.
#ifndef XVPALMCAP_H
#define XVPALMCAP_H

typedef int (*P_palmSensorInit)();
typedef int (*P_palmSensorFree)();
typedef int (*P_palmSensorGetCount)();
typedef int (*P_palmSensorGetVersion)(char *version, int size);
typedef void *(*P_palmSensorOpen)(int index);
typedef int (*P_palmSensorClose)(void *device);
typedef int (*P_palmSensorCapture)(void *device, unsigned char *image, int capacity);
typedef int (*P_palmSensorGetParameter)(void *device, int code);
typedef int (*P_palmSensorSetParameter)(void *device, int code, int value);
typedef int (*P_palmSensorGetParameterEx)(void *device, int code, char *text, int *length);
typedef int (*P_palmSensorSetParameterEx)(void *device, int code, char *text, int length);

// Parameter codes the program uses.
enum XvPalmCapParam {
    XVPALMCAP_PARAM_WIDTH = 1,
    XVPALMCAP_PARAM_HEIGHT = 2,
    XVPALMCAP_PARAM_SERIAL = 1103,
    XVPALMCAP_PARAM_TEMPLATE_NOTICE = 2010,
    XVPALMCAP_PARAM_FIRMWARE = 10010
};

#endif
