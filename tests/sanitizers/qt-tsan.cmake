# Included before the project by the tsan preset: the whole build, moc, uic and rcc included,
# uses the ThreadSanitizer Qt that scripts/qt-tsan makes, never the system's. Debian's Qt hides its
# mutexes and queued hand-overs from TSan, and a test that loads it reports races that are not.
include_guard(GLOBAL)

set(_xvpalm_qt_tsan ${CMAKE_CURRENT_LIST_DIR}/../../scripts/qt-tsan)
execute_process(COMMAND ${_xvpalm_qt_tsan} --prefix
  OUTPUT_VARIABLE _xvpalm_qt_tsan_prefix OUTPUT_STRIP_TRAILING_WHITESPACE
  RESULT_VARIABLE _xvpalm_qt_tsan_result)
if(NOT _xvpalm_qt_tsan_result EQUAL 0 OR _xvpalm_qt_tsan_prefix STREQUAL "")
  message(FATAL_ERROR "scripts/qt-tsan --prefix failed: ${_xvpalm_qt_tsan_result}")
endif()
execute_process(COMMAND ${_xvpalm_qt_tsan} --check RESULT_VARIABLE _xvpalm_qt_tsan_result)
if(NOT _xvpalm_qt_tsan_result EQUAL 0)
  message(FATAL_ERROR "The ThreadSanitizer Qt is not built in ${_xvpalm_qt_tsan_prefix}: "
    "run scripts/qt-tsan (scripts/preset-deps tsan and scripts/test tsan do).")
endif()

# Forced, so that a build folder configured before against another Qt follows: the module
# folders (Qt5Core_DIR, Qt5Widgets_DIR, ...) found then would still be used, so those pointing
# elsewhere, at an older cache say, are dropped and found again in this one.
get_cmake_property(_xvpalm_cache_vars CACHE_VARIABLES)
foreach(_xvpalm_var IN LISTS _xvpalm_cache_vars)
  if(_xvpalm_var MATCHES "^Qt5[A-Za-z0-9_]*_DIR$")
    string(FIND "${${_xvpalm_var}}/" "${_xvpalm_qt_tsan_prefix}/" _xvpalm_at)
    if(NOT _xvpalm_at EQUAL 0)
      unset(${_xvpalm_var} CACHE)
    endif()
  endif()
endforeach()
set(Qt5_DIR ${_xvpalm_qt_tsan_prefix}/lib/cmake/Qt5 CACHE PATH "The ThreadSanitizer Qt" FORCE)
list(PREPEND CMAKE_PREFIX_PATH ${_xvpalm_qt_tsan_prefix})
# Every program loads it at run time too, XvPalm included (its own run path is only $ORIGIN).
string(APPEND CMAKE_EXE_LINKER_FLAGS " -Wl,-rpath,${_xvpalm_qt_tsan_prefix}/lib")
message(STATUS "ThreadSanitizer Qt: ${_xvpalm_qt_tsan_prefix}")
