# One CTest test per GoogleTest suite of a program (project_discover_tests in Project.cmake), run
# by CTest before the tests as
#   cmake -DPROGRAM=<test program> -DPREFIX=<prefix> -DTIMEOUT=<seconds> \
#         -DRESOURCE_GROUPS=<groups> -DWORKING_DIRECTORY=<folder> -DOUTPUT=<file> \
#         -P cmake/GTestSuites.cmake
# It writes <file>: for each suite the program lists, a test "<prefix><Suite>" running
# `<program> --gtest_filter=<Suite>.*` in the folder. The suite's cases run in one process, each
# named in the output as it starts and, when it fails, in GoogleTest's summary.
execute_process(COMMAND "${PROGRAM}" --gtest_list_tests WORKING_DIRECTORY "${WORKING_DIRECTORY}"
                OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE result TIMEOUT 60)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} --gtest_list_tests failed (${result}):\n${listing}${errors}")
endif()
# A suite's line is its name and a dot, maybe followed by a comment (the type of a typed suite);
# the cases under it are indented.
string(REPLACE "\n" ";" lines "${listing}")
set(suites "")
foreach(line IN LISTS lines)
  if(line MATCHES "^([A-Za-z_][A-Za-z0-9_/]*)\\.( .*)?$")
    list(APPEND suites "${CMAKE_MATCH_1}")
  endif()
endforeach()
list(REMOVE_DUPLICATES suites)
# Every case of a suite in one process: the suite's time limit is twice a single case's.
math(EXPR suite_timeout "${TIMEOUT} * 2")
set(text "")
foreach(suite IN LISTS suites)
  string(APPEND text "add_test([==[${PREFIX}${suite}]==] [==[${PROGRAM}]==] "
                     "[==[--gtest_filter=${suite}.*]==])\n"
                     "set_tests_properties([==[${PREFIX}${suite}]==] PROPERTIES "
                     "WORKING_DIRECTORY [==[${WORKING_DIRECTORY}]==] TIMEOUT ${suite_timeout} "
                     "RESOURCE_GROUPS [==[${RESOURCE_GROUPS}]==])\n")
endforeach()
file(WRITE "${OUTPUT}" "${text}")
