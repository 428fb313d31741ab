# The project's compiler against the conformance suite, through the `sq` tool:
# - every NAME.nut (with debug information for the debug_ cases) run by `sq NAME.nut` prints
#   exactly NAME.out and exits with 0 or 1 (an uncaught error);
# - `sq -c` compiles it; a result whose bytes differ from the reference's NAME.cnut (which
#   squirrel.conformance runs) is run too and must print the same, with the same exit code;
# - every compile_errors/NAME.nut fails with exit code 3 and prints exactly its NAME.out, both
#   when run (on standard output) and when compiled with `sq -c` (on standard error, writing no
#   output file).
# Each sq run costs a process start (slow under the sanitizers), so nothing runs twice.
# The suite is reference material beside the repository (../shared); a clone alone skips this
# test (the SKIP_REGULAR_EXPRESSION of squirrel/CMakeLists.txt matches the line below).
if(NOT IS_DIRECTORY "${CASES}")
  message("SKIPPED: the shared conformance suite ${CASES} is missing")
  message(FATAL_ERROR "skipped")
endif()
file(GLOB cases "${CASES}/*.nut")
file(GLOB error_cases "${CASES}/compile_errors/*.nut")
list(SORT cases)
list(SORT error_cases)
if(NOT cases OR NOT error_cases)
  message(FATAL_ERROR "no conformance cases in ${CASES}")
endif()
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
set(passed 0)
set(failed "")

# Runs sq with the arguments; sets <prefix>_rc and leaves standard output in <out>.
function(run_sq prefix out)
  execute_process(COMMAND "${SQ}" ${ARGN} WORKING_DIRECTORY "${WORK}"
                  OUTPUT_FILE "${out}" ERROR_FILE "${out}.err" RESULT_VARIABLE rc TIMEOUT 60)
  set(${prefix}_rc "${rc}" PARENT_SCOPE)
endfunction()

# Sets <result> to whether both files exist and hold the same bytes. They are read here: a
# comparing process would cost more than the sq run it checks.
function(same_bytes a b result)
  set(same FALSE)
  if(EXISTS "${a}" AND EXISTS "${b}")
    file(READ "${a}" bytes_a HEX)
    file(READ "${b}" bytes_b HEX)
    if(bytes_a STREQUAL bytes_b)
      set(same TRUE)
    endif()
  endif()
  set(${result} ${same} PARENT_SCOPE)
endfunction()

foreach(nut ${cases})
  get_filename_component(name "${nut}" NAME_WE)
  set(debug "")
  if(name MATCHES "^debug_")
    set(debug "-d")
  endif()
  set(expected "${CASES}/${name}.out")
  run_sq(source "${WORK}/${name}.source.txt" ${debug} "${nut}")
  run_sq(compile "${WORK}/${name}.compile.txt" -c ${debug} -o "${WORK}/${name}.cnut" "${nut}")
  same_bytes("${WORK}/${name}.source.txt" "${expected}" source_ok)
  same_bytes("${WORK}/${name}.cnut" "${CASES}/${name}.cnut" reference_bytes)
  set(why "")
  if(NOT source_ok)
    set(why "the source printed ${WORK}/${name}.source.txt")
  elseif(NOT (source_rc EQUAL 0 OR source_rc EQUAL 1))
    set(why "the source run exited with ${source_rc}")
  elseif(NOT compile_rc EQUAL 0)
    set(why "sq -c exited with ${compile_rc}")
  elseif(NOT reference_bytes)
    run_sq(compiled "${WORK}/${name}.compiled.txt" "${WORK}/${name}.cnut")
    same_bytes("${WORK}/${name}.compiled.txt" "${expected}" compiled_ok)
    if(NOT compiled_ok)
      set(why "the compiled file printed ${WORK}/${name}.compiled.txt")
    elseif(NOT compiled_rc STREQUAL source_rc)
      set(why "the compiled file exited with ${compiled_rc}, the source with ${source_rc}")
    endif()
  endif()
  if(why)
    list(APPEND failed ${name})
    message("FAIL ${name}: ${why}")
  else()
    math(EXPR passed "${passed} + 1")
  endif()
endforeach()

foreach(nut ${error_cases})
  get_filename_component(name "${nut}" NAME_WE)
  run_sq(run "${WORK}/error_${name}.txt" "${nut}")
  same_bytes("${WORK}/error_${name}.txt" "${CASES}/compile_errors/${name}.out" same)
  run_sq(compile "${WORK}/error_${name}.c.txt" -c -o "${WORK}/error_${name}.cnut" "${nut}")
  same_bytes("${WORK}/error_${name}.c.txt.err" "${CASES}/compile_errors/${name}.out" same_c)
  if(same AND same_c AND run_rc EQUAL 3 AND compile_rc EQUAL 3 AND NOT EXISTS "${WORK}/error_${name}.cnut")
    math(EXPR passed "${passed} + 1")
  else()
    list(APPEND failed compile_errors/${name})
    message("FAIL compile_errors/${name} (exit ${run_rc}); output in ${WORK}/error_${name}.txt")
  endif()
endforeach()

list(LENGTH cases total)
list(LENGTH error_cases total_errors)
math(EXPR total "${total} + ${total_errors}")
message("compiler conformance: ${passed} of ${total} cases print their expected output")
if(failed)
  message(FATAL_ERROR "compiler conformance failures: ${failed}")
endif()
