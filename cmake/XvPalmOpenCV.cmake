# Debian's core/imgproc/imgcodecs/videoio packages ship no CMake config (only libopencv-dev does,
# at three times the size), so the modules are found by hand. core and imgproc are linked;
# imgcodecs only by our module libxvpalm_imagecodecs.so (platform/imagefile), itself loaded when an
# image file is read or written; videoio only by our module libxvpalm_mediaio.so
# (platform/mediaio), itself loaded when a video or a camera is opened.
find_path(XVPALM_OPENCV_INCLUDE_DIR opencv2/core.hpp PATH_SUFFIXES opencv4)
foreach(module core imgproc imgcodecs videoio)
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
foreach(module imgcodecs videoio)
  add_library(XvPalm::opencv_${module} INTERFACE IMPORTED)
  set_target_properties(XvPalm::opencv_${module} PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES "${XVPALM_OPENCV_INCLUDE_DIR}"
    INTERFACE_LINK_LIBRARIES "${XVPALM_OPENCV_${module}_LIBRARY}")
endforeach()

# The development link libopencv_<module>.so points at the file named by the soname
# (libopencv_imgcodecs.so.406), which is what the program's machine has installed. Sets
# XVPALM_OPENCV_<MODULE>_SONAME and _SOVERSION (the Debian package is libopencv-<module><soversion>).
function(xvpalm_opencv_soname module)
  set(library "${XVPALM_OPENCV_${module}_LIBRARY}")
  get_filename_component(name "${library}" NAME)
  if(IS_SYMLINK "${library}")
    file(READ_SYMLINK "${library}" target)
    get_filename_component(name "${target}" NAME)
  endif()
  if(NOT name MATCHES "^libopencv_${module}\\.so\\.[0-9]+$")
    message(FATAL_ERROR "Cannot tell the soname of ${library} "
                        "(found ${name}, expected libopencv_${module}.so.N)")
  endif()
  string(TOUPPER "${module}" upper)
  string(REGEX REPLACE "^libopencv_${module}\\.so\\." "" soversion "${name}")
  set(XVPALM_OPENCV_${upper}_SONAME "${name}" PARENT_SCOPE)
  set(XVPALM_OPENCV_${upper}_SOVERSION "${soversion}" PARENT_SCOPE)
endfunction()
xvpalm_opencv_soname(imgcodecs)
xvpalm_opencv_soname(videoio)
