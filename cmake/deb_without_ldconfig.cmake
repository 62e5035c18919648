# CPack's DEB generator adds postinst and postrm scripts that run ldconfig whenever a shared
# library lies in /usr/lib or a folder directly below it. Ours are private to the program in
# /usr/lib/xvpalm, outside the loader's search path (the program finds them through $ORIGIN),
# so ldconfig has nothing to do for them: this drops those two scripts from the built package.
# Run by CPack after the package is made (CPACK_POST_BUILD_SCRIPTS).
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  if(NOT package MATCHES "\\.deb$")
    continue()
  endif()
  set(tree "${package}.tree")
  file(REMOVE_RECURSE "${tree}")
  execute_process(COMMAND dpkg-deb --raw-extract "${package}" "${tree}"
                  RESULT_VARIABLE extracted)
  if(NOT extracted EQUAL 0)
    message(FATAL_ERROR "dpkg-deb cannot unpack ${package}")
  endif()
  foreach(script postinst postrm)
    if(NOT EXISTS "${tree}/DEBIAN/${script}")
      continue()
    endif()
    file(READ "${tree}/DEBIAN/${script}" body)
    string(REGEX REPLACE "[ \t\n]" "" flat "${body}")
    # Only CPack's own script, which does nothing but call ldconfig, is dropped.
    if(flat MATCHES "^#!/bin/shset-e(if\\[\"\\$1\"=\"(configure|remove)\"\\];then)?ldconfig(fi)?$")
      file(REMOVE "${tree}/DEBIAN/${script}")
    endif()
  endforeach()
  execute_process(COMMAND dpkg-deb --root-owner-group --build "${tree}" "${package}"
                  OUTPUT_QUIET RESULT_VARIABLE built)
  file(REMOVE_RECURSE "${tree}")
  if(NOT built EQUAL 0)
    message(FATAL_ERROR "dpkg-deb cannot pack ${package} again")
  endif()
endforeach()
