# Fails unless LIBRARY exports exactly the names in EXPECTED (a ;-list): the service functions and
# the control functions, no C++ symbol and nothing from the libraries linked in.
execute_process(COMMAND ${NM} -D --defined-only ${LIBRARY}
                OUTPUT_VARIABLE symbols RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${NM} failed on ${LIBRARY}")
endif()
string(REGEX MATCHALL "[^\n]+" lines "${symbols}")
set(exported)
foreach(line IN LISTS lines)
  # "address type name[@@version]"; the version script's own node is no function. A lower-case
  # type is a local symbol, which is not exported: MIPS keeps some (functions reached through the
  # local GOT) in the dynamic table, where nm --defined-only lists them too. 'u' is a unique
  # global, which is.
  if(line MATCHES "^[0-9a-fA-F]+ [A-Zu] ([^@ ]+)")
    set(name ${CMAKE_MATCH_1})
    if(NOT line MATCHES " A ")
      list(APPEND exported ${name})
    endif()
  endif()
endforeach()
list(SORT exported)
set(expected ${EXPECTED})
list(SORT expected)
if(NOT exported STREQUAL expected)
  message(FATAL_ERROR "exported: ${exported}\nexpected: ${expected}")
endif()
