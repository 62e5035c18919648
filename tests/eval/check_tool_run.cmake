# Runs xvpalm-eval on 6 people x 4 presentations and checks the report, the JSON, the CSV and
# the PNG against each other; then the exit statuses of refused runs.
#   cmake -DTOOL=... -DOUT=folder [-DEMULATOR=...] -P check_tool_run.cmake
cmake_minimum_required(VERSION 3.19)  # string(JSON)
file(REMOVE_RECURSE ${OUT})
file(MAKE_DIRECTORY ${OUT})

function(fail message)
  message(FATAL_ERROR "${message}")
endfunction()

execute_process(
  COMMAND ${EMULATOR} ${TOOL} --people 6 --presentations 4 --seed 0 --threads 3 --difficulty easy
          --json ${OUT}/report.json --csv ${OUT}/scores.csv --det ${OUT}/det.png
  RESULT_VARIABLE rc OUTPUT_VARIABLE report ERROR_VARIABLE progress)
if(NOT rc EQUAL 0)
  fail("xvpalm-eval exited with ${rc}:\n${report}\n${progress}")
endif()
foreach(field "genuine comparisons" "impostor comparisons" "EER" "FRR at FAR 1e-03"
              "FRR at FAR 1e-04" "FRR at FAR 1e-05" "at the score 576" "failure to enrol (FTE)"
              "failure to acquire (FTA)" "closed-set rank-1" "open-set false accepts"
              "open-set false rejects" "extraction  " "1:1 comparison" "1:N search"
              "Reference method" "on the engine's pairs" "reference: one comparison")
  string(FIND "${report}" "${field}" at)
  if(at EQUAL -1)
    fail("the report has no \"${field}\":\n${report}")
  endif()
endforeach()

file(READ ${OUT}/report.json json)
string(JSON genuine GET "${json}" verification genuine count)
string(JSON impostor GET "${json}" verification impostor count)
string(JSON genuine_mean GET "${json}" verification genuine mean)
string(JSON impostor_mean GET "${json}" verification impostor mean)
string(JSON enrolled GET "${json}" acquisition enrolled)
string(JSON acquired_of GET "${json}" acquisition fta of)
string(JSON fta GET "${json}" acquisition fta count)
string(JSON mated GET "${json}" identification closed_set_rank1 of)
string(JSON non_mated GET "${json}" identification open_set_false_accepts of)
string(JSON far GET "${json}" verification at_576 far)
string(JSON frr GET "${json}" verification at_576 frr)
string(JSON target GET "${json}" verification frr_at_far 2 target_far)
string(JSON ref_genuine GET "${json}" reference engine_pairs genuine count)
string(JSON ref_impostor GET "${json}" reference engine_pairs impostor count)
string(JSON ref_genuine_mean GET "${json}" reference engine_pairs genuine mean)
string(JSON ref_impostor_mean GET "${json}" reference engine_pairs impostor mean)
math(EXPR acquired "${acquired_of} - ${fta}")
math(EXPR pairs "${enrolled} * ${acquired}")
math(EXPR compared "${genuine} + ${impostor}")
if(NOT acquired_of EQUAL 18 OR NOT compared EQUAL pairs OR enrolled LESS 5)
  fail("counts: ${enrolled} enrolled, ${acquired} of ${acquired_of} probes, ${genuine} + ${impostor} comparisons")
endif()
if(NOT genuine_mean GREATER impostor_mean)
  fail("genuine mean ${genuine_mean} is not above impostor mean ${impostor_mean}")
endif()
math(EXPR searches "${mated} + ${non_mated}")
if(NOT searches EQUAL acquired)
  fail("${mated} mated + ${non_mated} non-mated searches for ${acquired} probes")
endif()
# The reference compares the engine's pairs, on distances: genuine ones nearer.
if(NOT ref_genuine EQUAL genuine OR NOT ref_impostor EQUAL impostor OR
   NOT ref_genuine_mean LESS ref_impostor_mean)
  fail("reference: ${ref_genuine} + ${ref_impostor} pairs (engine ${genuine} + ${impostor}), "
       "mean distances ${ref_genuine_mean} / ${ref_impostor_mean}")
endif()
if(far GREATER 1 OR frr GREATER 1 OR far LESS 0 OR frr LESS 0 OR NOT target MATCHES "^1(\\.0*1?)?e-05$")
  fail("rates at 576: FAR ${far}, FRR ${frr}; third target ${target}")
endif()

file(STRINGS ${OUT}/scores.csv lines)
list(LENGTH lines rows)
math(EXPR expected_rows "${compared} + 1")
list(GET lines 0 header)
if(NOT rows EQUAL expected_rows OR NOT header STREQUAL
   "kind,enrolled_subject,enrolled,probe_subject,probe,score,reference_distance")
  fail("scores.csv: ${rows} rows for ${compared} comparisons, header ${header}")
endif()
list(GET lines 1 first_row)
if(NOT first_row MATCHES ",[0-9]+,0\\.[0-9][0-9][0-9][0-9]$")
  fail("scores.csv: no score and reference distance in ${first_row}")
endif()
list(FILTER lines INCLUDE REGEX "^genuine,")
list(LENGTH lines genuine_rows)
if(NOT genuine_rows EQUAL genuine)
  fail("scores.csv: ${genuine_rows} genuine rows, the report says ${genuine}")
endif()

file(READ ${OUT}/det.png magic LIMIT 8 HEX)
if(NOT magic STREQUAL "89504e470d0a1a0a")
  fail("det.png is not a PNG (${magic})")
endif()

# --roi takes a folder of regions past detection: a plain-PGM square with a ripple of one grey
# level, too flat to code, is read and refused by the engine (not by the tool), and the report
# says so.
set(pgm "P2\n40 40\n255\n")
foreach(y RANGE 39)
  foreach(x RANGE 39)
    math(EXPR v "100 + ${x} % 2")
    string(APPEND pgm "${v} ")
  endforeach()
  string(APPEND pgm "\n")
endforeach()
file(WRITE ${OUT}/roi/one/a.pgm "${pgm}")
execute_process(COMMAND ${EMULATOR} ${TOOL} --images ${OUT}/roi --roi --enrol 1 --quiet
                RESULT_VARIABLE rc OUTPUT_VARIABLE roi_report ERROR_VARIABLE error)
if(NOT rc EQUAL 0 OR NOT roi_report MATCHES "regions of interest past detection" OR
   NOT roi_report MATCHES "failure to enrol \\(FTE\\)[^\n]*1 of 1")
  fail("xvpalm-eval --roi: exit ${rc}: ${error}\n${roi_report}")
endif()

# Refusals: a bad command line is 2, a missing folder 1.
foreach(case "2;--people;0;--presentations;4" "2;--roi" "1;--images;${OUT}/no-such-folder"
             "2;--images;${OUT}/roi;--pairs;some")
  list(POP_FRONT case expected)
  execute_process(COMMAND ${EMULATOR} ${TOOL} ${case} --quiet RESULT_VARIABLE rc
                  OUTPUT_QUIET ERROR_VARIABLE error)
  if(NOT rc EQUAL expected)
    fail("xvpalm-eval ${case}: exit ${rc}, expected ${expected}: ${error}")
  endif()
endforeach()
message(STATUS "xvpalm-eval: ${genuine} genuine, ${impostor} impostor comparisons, report complete")
