/* Control surface of the palm-vein recognition engine libxvirpalmserver.so.
 *
 * The service's fourteen functions (types in XvIRPalmService.h) return 0 on success, a score
 * 0..1000 for the comparisons, or one of the negative codes below. The functions declared here
 * are for tests, tools and demonstrations: fault injection, stage images, call counting, and
 * templates from regions of interest that were cut out elsewhere.
 *
 * Template format (both kinds), all multi-byte fields little-endian:
 *   offset size  field
 *        0    4  magic "XVPT"
 *        4    2  format version (XVIRPALM_TEMPLATE_VERSION)
 *        6    1  kind: 1 = registration (also merged), 2 = comparison
 *        7    1  flags: bit 0 = merged from several registrations
 *        8    2  ROI side in pixels
 *       10    1  code grid columns        11    1  code grid rows
 *       12    1  orientations             13    1  code bits per cell
 *       14    2  Gabor wavelength of the finest filter scale, 1/100 pixel
 *       16    4  hash of every setting that shapes a template: where the palm square is cut
 *                (detection, region), its code and a merge (one made with others is refused)
 *       20    4  payload size in bytes
 *       24    2  quality 0..100           26    2  valid cells
 *       28    4  CRC-32 of bytes 0..27 and the payload
 *       32    .  payload: code bit planes, then one validity (mask) plane per code plane,
 *                each plane rows x columns bits, row-major, packed LSB first
 * A buffer that fails any of these checks (never filled, truncated, corrupted) is refused with
 * XVIRPALM_ERR_INVALID_TEMPLATE; a well-formed template with other settings with
 * XVIRPALM_ERR_SETTINGS_MISMATCH.
 *
 * Service behaviour where the interface leaves a choice:
 *   - One context: handles after Init may be null (or Init's handle); any other is refused.
 *   - Init while started restarts with the new frame size. Its bool makes the template store if
 *     none exists. Final releases the extraction context, never the store: enrolled palms live
 *     as long as the process. Calls that need the started engine return NOT_STARTED before
 *     Init and after Final (Final too); Version and SetParam work at any time.
 *   - ExtractTemplate: type 1 fills the registration buffer, type 2 the comparison buffer; the
 *     other size word is set to 0; quality and the palm region may be null, the region is
 *     written on success only. BUFFER_TOO_SMALL puts the size needed into the size word.
 *   - MergeTemplates takes 2..XVIRPALM_MERGE_MAX registration templates.
 *   - DBAdd takes registration (merged) templates only; replace 1 overwrites, 0 refuses.
 *   - DBIdentify: the threshold (0..1000) decides whether idOut gets the best ID or "";
 *     shortlist <= 0 means parameter 3. EnrollDBIdentify is the check before enrolling: the
 *     probe must be a registration template and the whole store is searched, whatever the
 *     shortlist.
 */
#ifndef XVIRPALM_ENGINE_H
#define XVIRPALM_ENGINE_H

#ifdef __cplusplus
extern "C" {
#endif

/* Error codes: negative, one per cause. */
enum XvIRPalmError {
    XVIRPALM_OK = 0,
    /* calls and arguments */
    XVIRPALM_ERR_NOT_STARTED = -101,      /* Init not called, or Final called since */
    XVIRPALM_ERR_BAD_ARGUMENT = -102,     /* null pointer, bad type/size/ID/count/code, bad plan */
    XVIRPALM_ERR_BUFFER_TOO_SMALL = -103, /* the size word then holds the size needed */
    XVIRPALM_ERR_NO_STORE = -104,         /* Init was never asked to allocate the store */
    /* the frame */
    XVIRPALM_ERR_NO_PALM = -201,          /* no hand in the frame */
    XVIRPALM_ERR_PALM_PARTLY_OUTSIDE = -202, /* the palm is cut by the frame border */
    XVIRPALM_ERR_TOO_DARK = -203,         /* poor quality: palm too dark / too little contrast */
    XVIRPALM_ERR_SATURATED = -204,        /* poor quality: too much of the palm is saturated */
    XVIRPALM_ERR_BLURRED = -205,          /* poor quality: no sharp vein texture (motion, focus) */
    XVIRPALM_ERR_TOO_SMALL = -206,        /* poor quality: palm too far away */
    XVIRPALM_ERR_LOW_QUALITY = -207,      /* quality below the minimum set (parameter 2) */
    /* templates */
    XVIRPALM_ERR_INVALID_TEMPLATE = -301, /* garbage, never filled, truncated or corrupted */
    XVIRPALM_ERR_SETTINGS_MISMATCH = -302,/* made by another format version or code settings */
    XVIRPALM_ERR_TEMPLATE_KIND = -303,    /* a comparison template where a registration is needed */
    XVIRPALM_ERR_DIFFERENT_PALMS = -304,  /* merge: no more than half of the templates agree on one palm */
    /* the store */
    XVIRPALM_ERR_UNKNOWN_ID = -401,
    XVIRPALM_ERR_EMPTY_STORE = -402,
    XVIRPALM_ERR_DUPLICATE_ID = -403,     /* DBAdd with replace = 0 and the ID already stored */
    /* anything else: out of memory, an unexpected exception */
    XVIRPALM_ERR_INTERNAL = -901
};

/* Score scale of Verify, VerifyByID and the identifications. */
enum XvIRPalmScore {
    XVIRPALM_SCORE_MIN = 0,
    XVIRPALM_SCORE_MAX = 1000,      /* a template against itself */
    XVIRPALM_SCORE_THRESHOLD = 576  /* match from here up: false accepts <= 1 in 100,000 */
};

/* Template kinds (ExtractTemplate's type argument and the header's kind byte). */
enum XvIRPalmTemplateKind { XVIRPALM_KIND_REGISTRATION = 1, XVIRPALM_KIND_COMPARISON = 2 };

enum { XVIRPALM_TEMPLATE_VERSION = 1, XVIRPALM_TEMPLATE_HEADER_SIZE = 32 };
enum { XVIRPALM_ID_MAX_LENGTH = 63 };   /* IDs are 1..63 bytes of text */
enum { XVIRPALM_MERGE_MAX = 5 };        /* MergeTemplates takes 2..5 registrations */

/* XvPalmServiceSetParam codes. */
enum XvIRPalmParam {
    XVIRPALM_PARAM_STAGE_DUMP = 1,      /* 0 off, 1 on: a new run (xvirpalm_set_debug_dir) in the
                                           last folder, else "xvirpalm-stages" in the temporary
                                           folder; on while on keeps the run */
    XVIRPALM_PARAM_MIN_QUALITY = 2,     /* 0..100: extraction refuses lower quality (default 20) */
    XVIRPALM_PARAM_DEFAULT_SHORTLIST = 3 /* 1..1000000: used when a search passes shortlist <= 0
                                           (default 1000) */
};

/* Fault plan (also XVPALM_ENGINE_FAULTS, read when the library is first used):
 *   plan   := rule { ';' rule } [ ';' ]  whitespace between tokens ignored; "" or "off" = no faults
 *   rule   := function '=' action [ '*' count ]
 *   action := INT                        the call returns INT without doing its work
 *           | 'block:' MS                the call sleeps MS ms, then behaves normally
 *   count  := N                          the next N calls, then spent; without: always
 * function is a service function's exported name, e.g. XvPalmServiceVerify. The first matching
 * unspent rule applies. Returns 0, or XVIRPALM_ERR_BAD_ARGUMENT for a malformed plan (the old
 * plan stays). A null plan is the same as "off". */
int xvirpalm_set_faults(const char *plan);
void xvirpalm_clear_faults(void);

/* Folder for the stage images of extractions; null or "" = off. Also read from
 * XVPALM_ENGINE_DEBUG_DIR. The folder is created when missing; each call starts a run in a new
 * sub-folder, run-YYYYMMDD-HHMMSS-PID (mode 0700), of at most XVPALM_ENGINE_DEBUG_MAX
 * extractions (default 200). A file that cannot be written ends the run, with one line on
 * stderr. Returns 0 or XVIRPALM_ERR_BAD_ARGUMENT when the folder or the run's cannot be created
 * (the current run, if any, goes on). */
int xvirpalm_set_debug_dir(const char *dir);

/* How often the named service function has been called since the library was loaded
 * (faulted calls included); XVIRPALM_ERR_BAD_ARGUMENT for an unknown name. */
int xvirpalm_call_count(const char *function);

/* A template from a region of interest given as such, past detection: `roi` is width x height
 * 8-bit grey pixels (rows top-down, no gaps), fingers up, each side 16..4096. It is scaled to
 * the engine's region size (a non-square region is stretched square), then enhanced, coded and
 * rated as a frame's region: saturated and black parts are masked, the quality refusals
 * (SATURATED, BLURRED, LOW_QUALITY below parameter 2) apply. Writes a template of `type`
 * (1 registration, 2 comparison) that MergeTemplates, Verify and DBAdd accept; `*out_size` in =
 * capacity, out = bytes written (BUFFER_TOO_SMALL: the size needed). `quality` may be null.
 * Works whether the service is started or not. Returns 0 or a negative error code. */
int xvirpalm_extract_roi_template(const unsigned char *roi, int width, int height, int type,
                                  unsigned char *out, int *out_size, int *quality);

#ifdef __cplusplus
}
#endif

#endif
