# The claims check: READMEs, comments and scripts of the checkout say nothing that only held
# while the code was being written: "not built yet", "not yet built", "is not here yet", "until
# ... exists", "for now", an inventory that calls itself partial ("so far it holds", "built so
# far"), and the markers TODO, XXX and FIXME. Such a text is either stale (the thing exists now)
# or a gap nobody named; either way it is rewritten to say what the code does.
#
# A README's entry point "`<header>.h`: `<Class>`" of a class that derives from others names
# each of its bases somewhere in that README: the seams a class fills are what a reader looks
# for there, and a base added later is the claim that goes stale unseen.
#
#   cmake -DSOURCE_DIR=<repository> -P cmake/CheckClaims.cmake
#
# A line where such a phrase is true and meant stays when cmake/claims-allowed.txt lists it as
# "<path>|<a piece of the line>" (each with a comment saying why); an entry that no longer
# matches a line fails the check too, so the list cannot go stale either. Without git, or
# outside a git checkout, the check prints a line starting with "SKIPPED:" and passes.

cmake_minimum_required(VERSION 3.25)

find_program(GIT git)
if(NOT GIT)
  message("SKIPPED: git not found, so the tracked files are unknown")
  return()
endif()

set(allowed_file ${CMAKE_CURRENT_LIST_DIR}/claims-allowed.txt)
set(files -- *.md *.c *.cc *.cpp *.h *.hpp *.cmake CMakeLists.txt *.sh *.py
          :!cmake/CheckClaims.cmake)

# Two searches: the phrases in any case, the markers as capitals (a temporary file's "XXXXXX"
# pattern is no marker).
set(phrases
    "not built yet"
    "not yet built"
    "(is|are) not (here|written|implemented|wired) yet"
    "not yet (here|written|implemented|wired)"
    "until [^.]{0,60} exists"
    "for now"
    "so far,? (it |this folder |the library )?(holds|has|contains|covers)"
    "(built|implemented) so far")
string(JOIN "|" phrase_pattern ${phrases})
set(marker_pattern "(^|[^X])XXX([^X]|$)|TODO|FIXME")

# A semicolon would split a line in CMake's lists: it stands as a unit separator meanwhile.
string(ASCII 31 semicolon)
set(hits "")
foreach(search "-i;${phrase_pattern}" ";${marker_pattern}")
  list(GET search 0 flag)
  list(GET search 1 pattern)
  execute_process(COMMAND ${GIT} -c core.quotePath=false -C ${SOURCE_DIR} grep -n -I ${flag}
                          -E "${pattern}" ${files}
                  OUTPUT_VARIABLE found RESULT_VARIABLE result ERROR_VARIABLE git_error
                  ERROR_STRIP_TRAILING_WHITESPACE)
  # git grep answers 1 when nothing matched, above 1 on an error.
  if(result GREATER 1)
    message("SKIPPED: ${SOURCE_DIR} cannot be searched as a git checkout (${git_error})")
    return()
  endif()
  string(REPLACE ";" "${semicolon}" found "${found}")
  string(REPLACE "\n" ";" found "${found}")
  list(APPEND hits ${found})
endforeach()
list(FILTER hits EXCLUDE REGEX "^$")
list(REMOVE_DUPLICATES hits)

# "<path>|<piece>" lines; '#' starts a comment line.
set(allowed "")
if(EXISTS ${allowed_file})
  file(READ ${allowed_file} listed)
  string(REPLACE ";" "${semicolon}" listed "${listed}")
  string(REPLACE "\n" ";" listed "${listed}")
  foreach(line ${listed})
    if(line MATCHES "^[^#].*\\|")
      list(APPEND allowed "${line}")
    endif()
  endforeach()
endif()
set(used "")
set(failures 0)
foreach(hit ${hits})
  string(REGEX MATCH "^([^:]+):([0-9]+):(.*)$" _ "${hit}")
  set(path "${CMAKE_MATCH_1}")
  set(text "${CMAKE_MATCH_3}")
  set(excused FALSE)
  foreach(entry ${allowed})
    string(FIND "${entry}" "|" bar)
    string(SUBSTRING "${entry}" 0 ${bar} entry_path)
    math(EXPR rest "${bar} + 1")
    string(SUBSTRING "${entry}" ${rest} -1 piece)
    string(FIND "${text}" "${piece}" at)
    if(entry_path STREQUAL path AND at GREATER_EQUAL 0)
      set(excused TRUE)
      list(APPEND used "${entry}")
    endif()
  endforeach()
  if(NOT excused)
    string(REPLACE "${semicolon}" ";" shown "${hit}")
    message("stale or unnamed claim: ${shown}")
    math(EXPR failures "${failures} + 1")
  endif()
endforeach()
# The bases of the classes that READMEs name as entry points.
execute_process(COMMAND ${GIT} -c core.quotePath=false -C ${SOURCE_DIR} ls-files -- README.md
                        */README.md
                OUTPUT_VARIABLE readmes RESULT_VARIABLE result)
string(REPLACE "\n" ";" readmes "${readmes}")
list(FILTER readmes EXCLUDE REGEX "^$")
foreach(readme ${readmes})
  get_filename_component(folder ${readme} DIRECTORY)
  file(READ ${SOURCE_DIR}/${readme} readme_text)
  string(REGEX MATCHALL "`[A-Za-z0-9_/]+\\.h`: `[A-Za-z0-9_]+`" entries "${readme_text}")
  foreach(entry ${entries})
    string(REGEX MATCH "^`([^`]+)`: `([^`]+)`$" _ "${entry}")
    set(header ${SOURCE_DIR}/${folder}/${CMAKE_MATCH_1})
    set(class ${CMAKE_MATCH_2})
    if(NOT EXISTS ${header})
      continue()
    endif()
    file(READ ${header} header_text)
    string(REPLACE ";" "${semicolon}" header_text "${header_text}")
    if(NOT header_text MATCHES "(class|struct)[ \t\n]+${class}([ \t\n]+final)?[ \t\n]*:([^{${semicolon}]*)\\{")
      continue()
    endif()
    set(base_text "${CMAKE_MATCH_3}")
    # Template arguments hold commas of their own: they go first, innermost out.
    while(base_text MATCHES "<[^<>]*>")
      string(REGEX REPLACE "<[^<>]*>" "" base_text "${base_text}")
    endwhile()
    string(REPLACE "," ";" bases "${base_text}")
    foreach(base ${bases})
      string(REGEX REPLACE "(public|protected|private|virtual)[ \t\n]+" "" base "${base}")
      string(STRIP "${base}" base)
      string(REGEX REPLACE "^.*::" "" base "${base}")
      string(FIND "${readme_text}" "${base}" at)
      if(at LESS 0)
        message("stale or unnamed claim: ${readme}: the entry ${entry} does not name its base "
                "${base}")
        math(EXPR failures "${failures} + 1")
      endif()
    endforeach()
  endforeach()
endforeach()

foreach(entry ${allowed})
  if(NOT entry IN_LIST used)
    string(REPLACE "${semicolon}" ";" shown "${entry}")
    message("cmake/claims-allowed.txt: no line matches \"${shown}\" any more; remove it")
    math(EXPR failures "${failures} + 1")
  endif()
endforeach()
if(failures GREATER 0)
  message(FATAL_ERROR "${failures} claim(s) to correct: say what the code does now, or name "
          "the gap where it is meant (see CONTRIBUTING.md, \"Layout, comments and READMEs\")")
endif()
list(LENGTH allowed n)
message("no stale claims (${n} allowed line(s))")
