/* Control surface of the simulated scanner libxvpalmcap.so.
 *
 * The library exports the scanner driver's eleven functions (their types are in the program's
 * XvPalmCap.h) and the functions below, which tests, tools and demonstrations use to choose
 * what the scanner sees and how it misbehaves. Look them up with dlsym: the maker's driver
 * has none of them.
 */
#ifndef XVPALMCAP_SIM_H
#define XVPALMCAP_SIM_H

#ifdef __cplusplus
extern "C" {
#endif

/* Results of the driver functions and of the control functions. Every failure has its own
   negative code; fault plans may make any function return any value besides these. */
enum xvpalmcap_result {
    XVPALMCAP_OK = 0,
    XVPALMCAP_E_NOT_INITIALISED = -1,   /* palmSensorInit was not called, or palmSensorFree was */
    XVPALMCAP_E_BAD_HANDLE = -2,        /* null, or not a handle palmSensorOpen returned */
    XVPALMCAP_E_CLOSED = -3,            /* the handle was closed (also by palmSensorFree/Init) */
    XVPALMCAP_E_NULL_ARGUMENT = -4,     /* a buffer or length pointer is null */
    XVPALMCAP_E_BUFFER_TOO_SMALL = -5,  /* text or frame does not fit the given size */
    XVPALMCAP_E_UNKNOWN_PARAMETER = -6, /* parameter code the scanner does not know */
    XVPALMCAP_E_NOT_SUPPORTED = -7,     /* known code, wrong call: read-only, write-only, text vs number */
    XVPALMCAP_E_BAD_VALUE = -8,         /* value refused for that code */
    XVPALMCAP_E_MALFORMED = -9,         /* control text (source, fault plan) does not parse */
    XVPALMCAP_E_NO_IMAGES = -10,        /* replay folder missing, or none of its image files decodes */
    XVPALMCAP_E_BAD_ARGUMENT = -11,     /* control argument out of range or unknown name */
    XVPALMCAP_E_INTERNAL = -12,         /* unexpected failure inside the library */
    XVPALMCAP_E_NO_VIDEO = -13,         /* video file missing, not a file, or not readable */
    XVPALMCAP_E_UNDECODABLE = -14,      /* video file that no decoder reads (also when it stops) */
    XVPALMCAP_E_NO_CAMERA = -15,        /* no V4L2 camera there, or it cannot be opened (in use) */
    XVPALMCAP_E_CAMERA_LOST = -16,      /* the camera stopped sending frames (unplugged): capture
                                           fails so until the scanner is closed and opened again */
    XVPALMCAP_E_NO_VIDEOIO = -17        /* video support (our module or OpenCV's videoio) cannot
                                           be loaded */
};

/* Frame source, in the form of XVPALM_SIM_SOURCE: "demo", "subject:N" (N >= 1), "none",
   "replay:DIR", "video:FILE", "camera:N" or "camera:DEVICE". Every call starts a new presentation
   (a palm enters with a new pose, a video starts from its beginning). 0, or with the old source
   kept XVPALMCAP_E_MALFORMED, XVPALMCAP_E_NO_IMAGES, XVPALMCAP_E_NO_VIDEO,
   XVPALMCAP_E_UNDECODABLE, XVPALMCAP_E_NO_CAMERA, XVPALMCAP_E_NO_VIDEOIO. */
int xvpalmcap_sim_set_source(const char *source);

/* Current source in the same form, NUL-terminated. 0, or XVPALMCAP_E_NULL_ARGUMENT /
   XVPALMCAP_E_BUFFER_TOO_SMALL. */
int xvpalmcap_sim_get_source(char *text, int size);

/* Fault plan, in the grammar of XVPALM_SIM_FAULTS (see README.md). 0, or XVPALMCAP_E_MALFORMED
   with the old plan kept. "" and "off" clear the plan. */
int xvpalmcap_sim_set_faults(const char *plan);

/* The one switch that turns every fault off. */
void xvpalmcap_sim_clear_faults(void);

/* Frame size from the next capture on; 0 to 16384 each. 0 or XVPALMCAP_E_BAD_ARGUMENT. */
int xvpalmcap_sim_set_size(int width, int height);

/* Frames per second, 0 = as fast as the caller asks; up to 1000. 0 or XVPALMCAP_E_BAD_ARGUMENT. */
int xvpalmcap_sim_set_fps(double fps);

/* Calls of a driver function ("palmSensorCapture", ...) since load or reset, faulted and failed
   calls included; XVPALMCAP_E_BAD_ARGUMENT for another name. */
int xvpalmcap_sim_call_count(const char *function);

/* Accepted template-extracted notices (parameter 2010 set to 3) since load or reset. */
int xvpalmcap_sim_notice_count(void);

/* Frames written by palmSensorCapture since load or reset. */
int xvpalmcap_sim_frame_count(void);

/* The synthetic person in the last frame written, 0 when it showed none (empty scanner,
   replayed image, no frame yet). */
int xvpalmcap_sim_shown_person(void);

typedef void (*xvpalmcap_sim_hook)(void *user);
/* Called at the start of every palmSensorCapture, before the library's own lock is taken;
   a test parks the capture loop here (e.g. on a semaphore). null removes it. */
void xvpalmcap_sim_set_capture_hook(xvpalmcap_sim_hook hook, void *user);

/* As if just loaded: the environment settings are read again (fault plan included, so no
   faults unless XVPALM_SIM_FAULTS names some), counters are 0, the capture hook is removed and
   the serial number is the factory one. Initialisation and open handles are left alone. */
void xvpalmcap_sim_reset(void);

#ifdef __cplusplus
}
#endif

#endif
