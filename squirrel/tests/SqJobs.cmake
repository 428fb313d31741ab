# Runs of the `sq` tool gathered into one process: a process start costs more than most
# conformance cases, the more so under the sanitizers. Included by the conformance scripts.
#
#   sq_job(<out> <err> <argument>...)  adds a run of `sq <argument>...` whose standard output
#                                      goes to <out> and its standard error to <err>
#   sq_run_jobs(<codes> <folder>)      runs the jobs added since the last call in one `sq each`
#                                      in <folder> and sets <codes> to their exit codes, in the
#                                      order they were added (its list of jobs is written to
#                                      ${WORK}/sq-jobs.txt)

set(_sq_jobs "")

function(sq_job out err)
  string(REPLACE ";" "\t" arguments "${ARGN}")
  set(_sq_jobs "${_sq_jobs}${out}\t${err}\t${arguments}\n" PARENT_SCOPE)
endfunction()

function(sq_run_jobs codes folder)
  set(jobs_file "${WORK}/sq-jobs.txt")
  file(WRITE "${jobs_file}" "${_sq_jobs}")
  string(REGEX MATCHALL "\n" lines "${_sq_jobs}")
  list(LENGTH lines count)
  execute_process(COMMAND "${SQ}" each WORKING_DIRECTORY "${folder}" INPUT_FILE "${jobs_file}"
                  OUTPUT_VARIABLE answers RESULT_VARIABLE rc TIMEOUT 250)
  string(REGEX MATCHALL "== exit [0-9]+\n" exits "${answers}")
  set(found "")
  foreach(exit ${exits})
    string(REGEX REPLACE "== exit ([0-9]+)\n" "\\1" code "${exit}")
    list(APPEND found ${code})
  endforeach()
  list(LENGTH found answered)
  # A sanitizer's report at the end (a leak) changes the exit code of `sq each` itself.
  if(NOT rc EQUAL 0 OR NOT answered EQUAL count)
    message(FATAL_ERROR "sq each ran ${answered} of ${count} jobs and ended with ${rc} "
                        "(the jobs: ${jobs_file})")
  endif()
  set(_sq_jobs "" PARENT_SCOPE)
  set(${codes} ${found} PARENT_SCOPE)
endfunction()
