# Debian's core/imgproc/imgcodecs packages ship no CMake config (only libopencv-dev does, at three
# times the size), so the three modules are found by hand. core and imgproc are linked; imgcodecs
# is only loaded when an image file is read or written (platform/imagefile), by its soname.
find_path(XVPALM_OPENCV_INCLUDE_DIR opencv2/core.hpp PATH_SUFFIXES opencv4)
foreach(module core imgproc imgcodecs)
  find_library(XVPALM_OPENCV_${module}_LIBRARY NAMES opencv_${module})
  if(NOT XVPALM_OPENCV_${module}_LIBRARY)
    message(FATAL_ERROR "OpenCV module ${module} not found (Debian: libopencv-${module}-dev)")
  endif()
endforeach()
if(NOT XVPALM_OPENCV_INCLUDE_DIR)
  message(FATAL_ERROR "OpenCV headers not found (Debian: libopencv-core-dev)")
endif()
add_library(XvPalm::opencv INTERFACE IMPORTED)
set_target_properties(XvPalm::opencv PROPERTIES
  INTERFACE_INCLUDE_DIRECTORIES "${XVPALM_OPENCV_INCLUDE_DIR}"
  INTERFACE_LINK_LIBRARIES "${XVPALM_OPENCV_imgproc_LIBRARY};${XVPALM_OPENCV_core_LIBRARY}")

# The development link libopencv_imgcodecs.so points at the file named by the soname
# (libopencv_imgcodecs.so.406), which is what the program's machine has installed.
get_filename_component(xvpalm_codecs_name "${XVPALM_OPENCV_imgcodecs_LIBRARY}" NAME)
if(IS_SYMLINK "${XVPALM_OPENCV_imgcodecs_LIBRARY}")
  file(READ_SYMLINK "${XVPALM_OPENCV_imgcodecs_LIBRARY}" xvpalm_codecs_target)
  get_filename_component(xvpalm_codecs_name "${xvpalm_codecs_target}" NAME)
endif()
if(NOT xvpalm_codecs_name MATCHES "^libopencv_imgcodecs\\.so\\.[0-9]+$")
  message(FATAL_ERROR "Cannot tell the soname of ${XVPALM_OPENCV_imgcodecs_LIBRARY} "
                      "(found ${xvpalm_codecs_name}, expected libopencv_imgcodecs.so.N)")
endif()
set(XVPALM_OPENCV_IMGCODECS_SONAME "${xvpalm_codecs_name}")
string(REGEX REPLACE "^libopencv_imgcodecs\\.so\\." "" XVPALM_OPENCV_IMGCODECS_SOVERSION
       "${xvpalm_codecs_name}")
