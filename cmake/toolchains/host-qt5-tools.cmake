# Included after project() in a cross build (CMAKE_PROJECT_INCLUDE). Qt 5's CMake packages create
# Qt5::moc, Qt5::uic, Qt5::rcc and Qt5::qmake only when no such target exists yet, and would point
# them at the target's binaries inside the sysroot, which the host cannot run. Defining them
# first, on the host's tools of the same Qt 5 series, makes AUTOMOC, AUTOUIC and AUTORCC use those.
set(XVPALM_HOST_QT5_BIN_DIR /usr/lib/qt5/bin CACHE PATH "The host's Qt 5 tools (moc, uic, rcc)")
foreach(tool moc uic rcc qmake)
  if(TARGET Qt5::${tool})
    continue()
  endif()
  find_program(XVPALM_HOST_QT5_${tool} ${tool} PATHS ${XVPALM_HOST_QT5_BIN_DIR}
               NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
  if(NOT XVPALM_HOST_QT5_${tool})
    if(tool STREQUAL "qmake")
      continue()
    endif()
    message(FATAL_ERROR "The host's Qt 5 ${tool} is missing from ${XVPALM_HOST_QT5_BIN_DIR} "
                        "(Debian: qtbase5-dev-tools)")
  endif()
  add_executable(Qt5::${tool} IMPORTED GLOBAL)
  set_target_properties(Qt5::${tool} PROPERTIES IMPORTED_LOCATION "${XVPALM_HOST_QT5_${tool}}")
endforeach()
