# Hooks the soak driver into the XvPalm tree without touching its CMakeLists.txt: scripts/soak
# configures with -DCMAKE_PROJECT_XvPalm_INCLUDE=<this file>, which CMake reads right after
# project(XvPalm). The driver links the program's own code (xvpalm_app), which exists only once
# the whole top directory has been read, hence the deferred include (deferred calls may not
# add subdirectories).
set(XVPALM_SOAK_SOURCE_DIR ${CMAKE_CURRENT_LIST_DIR})
cmake_language(DEFER CALL include ${XVPALM_SOAK_SOURCE_DIR}/soak_targets.cmake)
