/* The plain C functions of libxvpalm_mediaio.so, our module over OpenCV's video input.
 *
 * OpenCV's videoio pulls in FFmpeg, GStreamer and dozens of further libraries. The module links
 * it normally; everything else opens the module with dlopen the first time a video or camera is
 * used (src/video_input.cpp), so processes that never play one do not map any of them. The
 * functions are C so that they are found by plain names and no C++ type crosses the boundary;
 * each group (video now) is prefixed, so that further groups can join the same module. The image
 * codecs have a module of their own (platform/imagefile): reading an image must not map videoio.
 * No function throws.
 */
#ifndef XVPALM_MEDIAIO_FUNCTIONS_H
#define XVPALM_MEDIAIO_FUNCTIONS_H

#ifdef __cplusplus
extern "C" {
#endif

/* Raised whenever a function below changes its meaning or arguments: a loader refuses a module
   of another version rather than call it wrongly. */
#define XVPALM_MEDIAIO_ABI_VERSION 1

int xvpalm_mediaio_abi_version(void);

typedef struct xvpalm_video xvpalm_video;

/* A video file, opened by FFmpeg or else GStreamer; null when neither opens it. */
xvpalm_video *xvpalm_video_open_file(const char *path);

/* A V4L2 camera at `device` (a path such as /dev/video0), asked for width x height when both are
   above 0, else left at its current format; null when it cannot be opened. */
xvpalm_video *xvpalm_video_open_camera(const char *device, int width, int height);

/* Reads the next frame, converted to 8-bit grey. 1: *pixels holds *height rows of *width bytes,
   *stride bytes apart, valid until the next read or close of this video. 0: no frame (the end of a
   file, a camera that stopped). -1: a null argument. */
int xvpalm_video_read_grey(xvpalm_video *video, const unsigned char **pixels, int *width,
                           int *height, int *stride);

/* The name of the backend reading the video ("FFMPEG", "V4L2", ...), NUL-terminated in `size`
   bytes; 0, or -1 when it does not fit or an argument is null. */
int xvpalm_video_backend(xvpalm_video *video, char *text, int size);

/* Releases the file or camera; null is allowed. */
void xvpalm_video_close(xvpalm_video *video);

#ifdef __cplusplus
}
#endif

#endif
