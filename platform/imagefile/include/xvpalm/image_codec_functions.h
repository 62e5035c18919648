/* The plain C functions of libxvpalm_imagecodecs.so, our module over OpenCV's image codecs.
 *
 * The codecs pull in well over a hundred libraries (GDAL, GDCM, the video decoders...). The module
 * links them normally; image_file.h opens the module with dlopen the first time an image file is
 * read or written, so processes that never touch one map none of them. The functions are C so
 * that they are found by plain names, whatever the compiler's C++ names and OpenCV's signatures,
 * and no C++ type crosses the boundary. No function throws.
 */
#ifndef XVPALM_IMAGE_CODEC_FUNCTIONS_H
#define XVPALM_IMAGE_CODEC_FUNCTIONS_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Raised whenever a function below changes its meaning or arguments: a loader refuses a module
   of another version rather than call it wrongly. */
#define XVPALM_IMAGECODECS_ABI_VERSION 2

int xvpalm_imagecodecs_abi_version(void);

typedef struct xvpalm_image xvpalm_image;

/* `size` bytes of an image file decoded as 8-bit grey; null when they do not decode. The module
   opens no file: image_file.h reads the bytes itself, so that what a path names (a FIFO, a
   device, a huge file) is checked before anything is read, and the image's size before it is
   decoded. */
xvpalm_image *xvpalm_image_decode_grey(const unsigned char *bytes, size_t size);

/* The pixels of a read image: *height rows of *width bytes, *stride bytes apart, valid until the
   image is freed. 0, or -1 when an argument is null. */
int xvpalm_image_pixels(const xvpalm_image *image, const unsigned char **pixels, int *width,
                        int *height, int *stride);

/* Releases a read image; null is allowed. */
void xvpalm_image_free(xvpalm_image *image);

/* Writes `rows` rows of `cols` pixels of OpenCV's element type `type` (CV_8UC1, CV_8UC3, ...),
   `step` bytes apart, in the format the name of `path` says. 1 when written; 0 when not: no such
   format, no such folder, an empty image, an encoder's error. */
int xvpalm_image_write(const char *path, int rows, int cols, int type, const void *pixels,
                       size_t step);

#ifdef __cplusplus
}
#endif

#endif
