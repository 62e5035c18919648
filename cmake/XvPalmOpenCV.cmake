# Debian's core/imgproc/imgcodecs packages ship no CMake config (only libopencv-dev does, at three
# times the size), so the three modules are found by hand and offered as one imported target.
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
  INTERFACE_LINK_LIBRARIES "${XVPALM_OPENCV_imgcodecs_LIBRARY};${XVPALM_OPENCV_imgproc_LIBRARY};${XVPALM_OPENCV_core_LIBRARY}")
