# Processor slots of the tests. A test that keeps a processor busy takes one slot of the resource
# "processors" (CTest's RESOURCE_GROUPS); a paced game, which mostly waits for its clock, takes
# none. Given a resource spec file with one slot per processor (tools/test.sh writes it), CTest
# runs at most that many busy tests at once and the paced games beside them, so `ctest -j` may go
# above the processor count without crowding the busy tests. Without a spec file CTest ignores
# the groups, and `-j` alone says how many tests run at once.
set(PROJECT_TEST_SLOT "processors:1")
# A test whose program keeps several threads busy at once (a game drawn on three raster threads)
# takes two slots. Beside other busy tests on two processors its threads would wait for one
# another's turn on a processor (a frame held up by a helper the scheduler took off), and it took
# up to ten times its time alone. tools/test.sh gives at least two slots.
set(PROJECT_TEST_SLOTS_WIDE "processors:2")

# The paced games run in two lanes, one game of each lane at a time (the lock paced_game_<lane>),
# so two play at once. A paced game binds its game thread to the first processor it may use; the
# lane's game starts on a processor set whose first processor is the lane's own (PacedLane.sh:
# lane 0 the whole set, lane 1 the set without its first processor), so the two game threads
# never share a processor. The lanes hold about equal play time, the longest games first (COST).
#
# project_paced_test(NAME <name> LANE <0|1> COMMAND <command> [<argument>...]): adds the test of a
# paced game in its lane. The command is a program path (a target's as $<TARGET_FILE:...>).
function(project_paced_test)
  cmake_parse_arguments(PARSE_ARGV 0 arg "" "NAME;LANE" "COMMAND")
  if(NOT arg_LANE MATCHES "^[01]$" OR NOT arg_COMMAND)
    message(FATAL_ERROR "project_paced_test(${arg_NAME}): needs LANE 0 or 1 and a COMMAND")
  endif()
  add_test(NAME ${arg_NAME}
           COMMAND bash ${PROJECT_ROOT}/cmake/PacedLane.sh ${arg_LANE} ${arg_COMMAND})
  set_tests_properties(${arg_NAME} PROPERTIES RESOURCE_LOCK paced_game_${arg_LANE})
endfunction()

# project_test_slots(): when the current folder's CMakeLists is done, each of its tests that
# neither names resource groups of its own nor holds a paced games' lane takes one processor
# slot. project_discover_tests calls it; a folder with tests of its own calls it too. The
# GoogleTest cases, found when CTest runs, get their slot from project_discover_tests.
function(project_test_slots)
  cmake_language(DEFER DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} GET_CALL project_test_slots call)
  if(NOT call)
    cmake_language(DEFER ID project_test_slots CALL _project_test_slots_apply)
  endif()
  set_property(DIRECTORY PROPERTY PROJECT_TEST_SLOTS ON)
endfunction()

# A test that must run alone (RUN_SERIAL) gets the label "alone" too: tools/test.sh runs those of
# the normal configuration apart, after the sanitizer build that runs beside the rest of its suite.
function(_project_test_slots_apply)
  get_property(tests DIRECTORY PROPERTY TESTS)
  foreach(test IN LISTS tests)
    get_test_property(${test} RUN_SERIAL serial)
    if(serial)
      set_property(TEST ${test} APPEND PROPERTY LABELS alone)
    endif()
    get_test_property(${test} RESOURCE_GROUPS groups)
    get_test_property(${test} RESOURCE_LOCK locks)
    if(NOT groups AND NOT locks MATCHES "(^|;)paced_game_[01](;|$)")
      set_tests_properties(${test} PROPERTIES RESOURCE_GROUPS ${PROJECT_TEST_SLOT})
    endif()
  endforeach()
endfunction()

# project_check_test_slots(<folder>): fails the configuration when a folder under <folder> has
# tests but never called project_test_slots (its tests would run beside the busy ones unchecked).
function(project_check_test_slots dir)
  get_property(tests DIRECTORY ${dir} PROPERTY TESTS)
  get_property(slots DIRECTORY ${dir} PROPERTY PROJECT_TEST_SLOTS)
  if(tests AND NOT slots)
    message(FATAL_ERROR "${dir} adds tests but does not call project_test_slots()")
  endif()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    project_check_test_slots(${sub})
  endforeach()
endfunction()
