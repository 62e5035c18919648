# Compares the dynamic symbols a library defines with a list: cmake -DLIBRARY=... -DEXPECTED=... -P
# NM: the toolchain's nm (a cross build's own); else the one on the path.
if(NOT NM)
  find_program(NM nm REQUIRED)
endif()
# --extern-only: on MIPS the symbols that the version script makes local stay in .dynsym with
# LOCAL binding; they are not exported.
execute_process(COMMAND ${NM} -D --defined-only --extern-only ${LIBRARY}
                OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "nm failed on ${LIBRARY}")
endif()
string(REPLACE "\n" ";" lines "${out}")
set(actual "")
foreach(line IN LISTS lines)
  # "<address> <type> <name>"; versioned names carry @VERSION.
  # A lower-case type is a local symbol, not exported (MIPS keeps some in the dynamic table).
  if(line MATCHES "^[0-9a-fA-F]+ [A-Zu] ([^@ ]+)")
    list(APPEND actual ${CMAKE_MATCH_1})
  endif()
endforeach()
list(SORT actual)
file(STRINGS ${EXPECTED} expected)
list(SORT expected)
if(NOT actual STREQUAL expected)
  set(extra ${actual})
  list(REMOVE_ITEM extra ${expected})
  set(missing ${expected})
  list(REMOVE_ITEM missing ${actual})
  message(FATAL_ERROR "${LIBRARY}: unexpected exports [${extra}], missing [${missing}]")
endif()
message(STATUS "${LIBRARY}: exports as listed")
