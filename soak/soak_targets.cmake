# xvpalm-soak: the program's own window, workers and threads, driven in-process for a long run
# while its resident memory, threads and open files are sampled once a second. Read at the end
# of the top directory (see soak_hook.cmake).
foreach(target xvpalm_app xvpalmcap xvirpalmserver xvpalm-sim)
  if(NOT TARGET ${target})
    message(FATAL_ERROR "the soak driver needs ${target}: configure with XVPALM_BUILD_APP=ON")
  endif()
endforeach()

set(soak_src ${XVPALM_SOAK_SOURCE_DIR}/src)
add_executable(xvpalm-soak
  ${soak_src}/main.cpp
  ${soak_src}/soak_run.cpp ${soak_src}/soak_run.h
  ${soak_src}/process_sampler.cpp ${soak_src}/process_sampler.h
  ${soak_src}/scanner_person.cpp ${soak_src}/scanner_person.h
  ${soak_src}/message_inbox.cpp ${soak_src}/message_inbox.h
  ${soak_src}/event_wait.cpp ${soak_src}/event_wait.h)
target_link_libraries(xvpalm-soak PRIVATE xvpalm_app xvpalm_library_binders)
# MainWindowProbe: the tests' way into the window's form and workers.
target_include_directories(xvpalm-soak PRIVATE ${CMAKE_SOURCE_DIR}/tests/app)
# Beside XvPalm and the two libraries, and finding them the way XvPalm does.
set_target_properties(xvpalm-soak PROPERTIES
  AUTOMOC ON
  AUTOUIC_SEARCH_PATHS ${CMAKE_SOURCE_DIR}
  RUNTIME_OUTPUT_DIRECTORY ${XVPALM_BIN_DIR}
  BUILD_WITH_INSTALL_RPATH ON
  INSTALL_RPATH "$ORIGIN"
  LINK_OPTIONS "-Wl,--disable-new-dtags")
add_dependencies(xvpalm-soak xvpalmcap xvirpalmserver xvpalm-sim)
