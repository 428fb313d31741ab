# The format check: every tracked C and C++ source of the checkout stands as clang-format would
# write it under the repository's .clang-format, include blocks (their grouping and order)
# included. Every file clang-format would change is named; any of them fails the check.
#
#   cmake -DSOURCE_DIR=<repository> [-DCACHE_FILE=<file>] -P cmake/CheckFormat.cmake
#
# CACHE_FILE keeps what a passing check saw: a key for each source, made of its path, its bytes,
# the .clang-format files and clang-format's version, everything that decides what clang-format
# writes. A later check asks clang-format only about the sources whose key is not there (a
# source changed, added or renamed, another style or version), and none at all for a tree it has
# passed; the two configurations of a checkout share one file.
#
# Without git, outside a git checkout, or without clang-format 14 (the version tools/setup.sh
# installs; other versions lay out some lines differently) the check prints a line starting
# with "SKIPPED:" and passes; CTest reports that as a skipped test.

cmake_minimum_required(VERSION 3.25)

# Versions lay out some constructs differently, so only the one the tree was formatted with is
# asked.
set(wanted_major 14)

find_program(GIT git)
if(NOT GIT)
  message("SKIPPED: git not found, so the tracked sources are unknown")
  return()
endif()
find_program(CLANG_FORMAT NAMES clang-format-${wanted_major} clang-format)
if(NOT CLANG_FORMAT)
  message("SKIPPED: clang-format not found (tools/setup.sh installs it)")
  return()
endif()
execute_process(COMMAND ${CLANG_FORMAT} --version OUTPUT_VARIABLE version_text
                RESULT_VARIABLE result)
if(NOT result EQUAL 0 OR NOT version_text MATCHES "version ([0-9]+)\\.")
  message("SKIPPED: ${CLANG_FORMAT} does not tell its version")
  return()
endif()
if(NOT CMAKE_MATCH_1 EQUAL wanted_major)
  message("SKIPPED: ${CLANG_FORMAT} is version ${CMAKE_MATCH_1}; the tree is laid out by "
          "version ${wanted_major}")
  return()
endif()

# core.quotePath=false: names outside ASCII are listed as they are, not quoted.
execute_process(COMMAND ${GIT} -c core.quotePath=false -C ${SOURCE_DIR} ls-files
                        -- *.c *.cc *.cpp *.h *.hpp
                OUTPUT_VARIABLE listed RESULT_VARIABLE result ERROR_VARIABLE git_error
                ERROR_STRIP_TRAILING_WHITESPACE)
if(NOT result EQUAL 0)
  message("SKIPPED: ${SOURCE_DIR} is not a git checkout (${git_error})")
  return()
endif()
string(REPLACE ";" "\\;" listed "${listed}")
string(REPLACE "\n" ";" files "${listed}")
list(FILTER files EXCLUDE REGEX "^$")
# A file deleted but not yet staged as deleted is still listed.
set(present "")
foreach(file ${files})
  if(EXISTS ${SOURCE_DIR}/${file})
    list(APPEND present ${file})
  endif()
endforeach()
set(files ${present})
if(NOT files)
  message(FATAL_ERROR "git lists no C or C++ source in ${SOURCE_DIR}")
endif()

# The key of each source, and the sources a passing check has not seen as they are.
set(to_check ${files})
set(keys "")
if(CACHE_FILE)
  execute_process(COMMAND ${GIT} -c core.quotePath=false -C ${SOURCE_DIR} ls-files
                          -- .clang-format */.clang-format
                  OUTPUT_VARIABLE styles OUTPUT_STRIP_TRAILING_WHITESPACE)
  string(REPLACE "\n" ";" styles "${styles}")
  set(tool_key "${version_text}")
  foreach(style ${styles})
    if(EXISTS ${SOURCE_DIR}/${style})
      file(SHA256 ${SOURCE_DIR}/${style} style_hash)
      string(APPEND tool_key "|${style}:${style_hash}")
    endif()
  endforeach()
  set(known "")
  if(EXISTS ${CACHE_FILE})
    file(STRINGS ${CACHE_FILE} known)
  endif()
  set(to_check "")
  foreach(file ${files})
    file(SHA256 ${SOURCE_DIR}/${file} bytes_hash)
    string(SHA256 key "${tool_key}|${file}|${bytes_hash}")
    list(APPEND keys ${key})
    if(NOT key IN_LIST known)
      list(APPEND to_check ${file})
    endif()
  endforeach()
endif()
list(LENGTH files count)
list(LENGTH to_check checking)
if(checking EQUAL 0)
  message("${count} sources formatted as .clang-format says (all as a check found them before)")
  return()
endif()

# The files go to three clang-format processes at once: execute_process starts the commands of
# one call side by side (a pipeline: each one's output, which is empty, feeds the next one's
# input, which none reads), and all of them write their findings to the one error stream.
set(parts 3)
math(EXPR per_part "(${checking} + ${parts} - 1) / ${parts}")
set(commands "")
foreach(part RANGE 1 ${parts})
  math(EXPR first "(${part} - 1) * ${per_part}")
  if(first GREATER_EQUAL checking)
    break()
  endif()
  list(SUBLIST to_check ${first} ${per_part} chunk)
  list(APPEND commands COMMAND ${CLANG_FORMAT} --dry-run -Werror --style=file ${chunk})
endforeach()
execute_process(${commands} WORKING_DIRECTORY ${SOURCE_DIR}
                RESULTS_VARIABLE results ERROR_VARIABLE findings OUTPUT_QUIET)

# A finding reads "<file>:<line>:<column>: error: code should be clang-formatted ...".
string(REGEX MATCHALL "[^\n]+:[0-9]+:[0-9]+: error: code should be clang-formatted" lines
       "${findings}")
set(offenders "")
foreach(line ${lines})
  string(REGEX REPLACE ":[0-9]+:[0-9]+: error: .*" "" file "${line}")
  list(APPEND offenders ${file})
endforeach()
list(REMOVE_DUPLICATES offenders)
if(offenders)
  list(LENGTH offenders n)
  foreach(file ${offenders})
    message("not formatted: ${file}")
  endforeach()
  message(FATAL_ERROR "${n} file(s) differ from what clang-format writes (includes are grouped "
          "and sorted too); run `clang-format -i` on them")
endif()
foreach(result ${results})
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "clang-format failed (${results}):\n${findings}")
  endif()
endforeach()
# Written to a file of its own and renamed over the record: a check running beside this one
# (the other configuration's) reads a whole record, never half of one.
if(CACHE_FILE)
  string(RANDOM LENGTH 8 suffix)
  list(JOIN keys "\n" record)
  file(WRITE ${CACHE_FILE}.${suffix} "${record}\n")
  file(RENAME ${CACHE_FILE}.${suffix} ${CACHE_FILE})
endif()
message("${count} sources formatted as .clang-format says (${checking} of them asked of "
        "clang-format)")
