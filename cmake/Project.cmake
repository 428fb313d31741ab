# Shared build settings and the helpers every library folder uses.

find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
  set(CMAKE_C_COMPILER_LAUNCHER ${CCACHE_PROGRAM})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${CCACHE_PROGRAM})
endif()

# Replays and network play need bit-identical float results: no contraction, no fast math.
add_compile_options(-ffp-contract=off -fno-fast-math)
# The project's own targets build without warnings under both compilers; a new one fails the build.
set(PROJECT_WARNINGS -Wall -Wextra -Werror)

# Linking the test programs, tools and fuzz targets with their debug information is a large part
# of a build that the compiler cache cannot shorten; lld does it in a fraction of the time of the
# default linker, for both compilers. Without lld the default linker is used.
include(CheckLinkerFlag)
check_linker_flag(CXX -fuse-ld=lld PROJECT_HAS_LLD)
if(PROJECT_HAS_LLD)
  add_link_options(-fuse-ld=lld)
endif()

if(SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

# project_sanitizer_options(<dir>): the sanitizer configuration's default options
# (cmake/SanitizerOptions.cpp) compiled into every program of <dir> and its subfolders; run once
# every folder is done (CMakeLists.txt).
function(project_sanitizer_options dir)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "EXECUTABLE")
      target_sources(${target} PRIVATE ${PROJECT_ROOT}/cmake/SanitizerOptions.cpp)
      # Its own object, not part of a combined unit of the target's sources.
      set_source_files_properties(${PROJECT_ROOT}/cmake/SanitizerOptions.cpp DIRECTORY ${dir}
                                  PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    endif()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    project_sanitizer_options(${sub})
  endforeach()
endfunction()

# The fuzz targets exist only in clang builds with the sanitizers. There every project library is
# compiled with libFuzzer's coverage instrumentation (without its runtime, which only the targets
# link), so a target is steered by the code it tests and not by its own harness alone (the script
# library's execution loop aside, squirrel/CMakeLists.txt). Programs
# that link such a library without the fuzzer runtime get the sanitizer runtime's empty hooks.
if(SANITIZE AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  set(PROJECT_FUZZING ON)
else()
  set(PROJECT_FUZZING OFF)
endif()

set(PROJECT_ROOT ${CMAKE_SOURCE_DIR})

# Each library publishes only its own folder under a per-library include root, so a source can
# include "foundation/..." only when its library links foundation: a wrong include fails to build.
function(_project_include_root name folder)
  set(root ${CMAKE_BINARY_DIR}/include/${name})
  get_filename_component(parent ${root}/${folder} DIRECTORY)
  file(MAKE_DIRECTORY ${parent})
  if(NOT EXISTS ${root}/${folder})
    file(CREATE_LINK ${PROJECT_ROOT}/${folder} ${root}/${folder} SYMBOLIC)
  endif()
  set(_include_root ${root} PARENT_SCOPE)
endfunction()

# project_library(NAME <lib> [FOLDER <folder>] [EXCLUDE <subfolder>...] [DEPS <targets>...])
# Builds every .cpp/.c under the folder, except tests/ folders and excluded sub-folders.
function(project_library)
  cmake_parse_arguments(ARG "" "NAME;FOLDER" "EXCLUDE;DEPS" ${ARGN})
  if(NOT ARG_FOLDER)
    set(ARG_FOLDER ${ARG_NAME})
  endif()
  set(dir ${PROJECT_ROOT}/${ARG_FOLDER})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.c)
  list(FILTER sources EXCLUDE REGEX "/tests/")
  foreach(ex ${ARG_EXCLUDE})
    list(FILTER sources EXCLUDE REGEX "^${dir}/${ex}/")
  endforeach()
  _project_include_root(${ARG_NAME} ${ARG_FOLDER})
  if(sources)
    add_library(${ARG_NAME} STATIC ${sources})
    target_include_directories(${ARG_NAME} PUBLIC ${_include_root})
    target_compile_options(${ARG_NAME} PRIVATE ${PROJECT_WARNINGS})
    target_link_libraries(${ARG_NAME} PUBLIC ${ARG_DEPS})
    if(PROJECT_FUZZING)
      target_compile_options(${ARG_NAME} PRIVATE -fsanitize=fuzzer-no-link)
    endif()
    if(UNITY_LIBRARIES)
      _project_unity(${ARG_NAME} "${sources}" ${UNITY_LIBRARIES_BATCH})
    endif()
  else()
    add_library(${ARG_NAME} INTERFACE)
    target_include_directories(${ARG_NAME} INTERFACE ${_include_root})
    target_link_libraries(${ARG_NAME} INTERFACE ${ARG_DEPS})
  endif()
endfunction()

# Sources that compile on their own, outside the combined units of their library or test
# program, each under the reason: mostly a name at file scope (in an anonymous namespace or
# static) that another source of the same target also defines, differently or as an overload.
# Renaming it in either file lets the source join again.
set(PROJECT_UNITY_SKIP
  # Library sources. Each compiles its row functions for its own instruction set, through a
  # target attribute or pragma that must not reach the sources after it.
  image/FastRowAvx512.cpp
  image/FastRowAvx2.cpp
  image/FastRowSsse3.cpp
  image/resample/AreaHalves.cpp
  sound/mpeg/DmpaHybrid.cpp
  sound/mpeg/DmpaLayer3.cpp
  sound/mpeg/DmpaSynthFull.cpp
  # The stream tags and type codes of ClosureReader.cpp
  squirrel/format/ClosureWriter.cpp
  # helpers and types of file scope that other sources of the library also define
  engines/rond/CameraNatives.cpp
  engines/vell/collision/CollTriangle.cpp
  engines/vell/natives/Natives.cpp
  foundation/dbtl/DpathCombine.cpp
  foundation/dbtl/Dstr.cpp
  foundation/omb/trees/ombQuadtree.cpp
  host/settings/ombVideo.cpp
  image/omb/ombImageFormat.cpp
  model/anim/L3DPoseCache.cpp
  model/file/L3DPartDataLoad.cpp
  net/omb/ombSocketResolver.cpp
  platform/d3d9/DeviceStates.cpp
  platform/d3d9/DeviceSurfaces.cpp
  platform/d3d9/raster/OutputMerger.cpp
  render/post/PostEffectWater.cpp
  engines/vell/movement/LandMove.cpp
  foundation/omb/file/ombFileText.cpp
  platform/d3d9/raster/Sampler.cpp
  # Test sources:
  # Xlib's macros (None, Bool, Status, True, False) would reach the sources after it
  platform/window/sdl/tests/SdlFullScreenTest.cpp
  # Case, kUp.., kTable and prm() of other sources
  host/config/tests/ConfigCommandLineTest.cpp
  host/engine/tests/NetSessionRunTest.cpp
  host/settings/tests/SettingsDialogTest.cpp
  host/settings/tests/ombVideoTest.cpp
  # QuietEngine and Made of EngineFactoryTest.cpp
  host/globals/tests/EngineQueueingNativesTest.cpp
)

# Compiles a target's sources <batch> to a unit, but those of PROJECT_UNITY_SKIP. A class of a
# source included by a unit that is based on (or holds) a type of its anonymous namespace draws
# g++'s -Wsubobject-linkage, which it gives only outside the main file; here that is every
# source. The units include their sources by absolute path, which __FILE__ would carry into the
# preprocessed text and so into the compiler cache's key: mapped to the path from the repository
# root, a unit of another clone of the same sources hits the cache (tools/build.sh keys it on
# paths relative to the checkout).
function(_project_unity target sources batch)
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${batch})
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
  endif()
  target_compile_options(${target} PRIVATE -fmacro-prefix-map=${PROJECT_ROOT}/=)
  foreach(source ${sources})
    file(RELATIVE_PATH rel ${PROJECT_ROOT} ${source})
    if(rel IN_LIST PROJECT_UNITY_SKIP)
      set_source_files_properties(${source} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    endif()
  endforeach()
endfunction()

# project_tests(NAME <lib> [FOLDER <folder>] [EXCLUDE <subfolder>...] [DEPS <targets>...])
# One GoogleTest program per library from every tests/*.cpp under the folder, linked with the
# shared helpers of testsupport/; its cases are registered with CTest as "<lib>.<Suite>.<Case>",
# so `ctest -R '^<lib>\.'` runs one library.
function(project_tests)
  cmake_parse_arguments(ARG "" "NAME;FOLDER;PREFIX" "EXCLUDE;DEPS" ${ARGN})
  if(NOT ARG_FOLDER)
    set(ARG_FOLDER ${ARG_NAME})
  endif()
  if(NOT ARG_PREFIX)
    set(ARG_PREFIX ${ARG_NAME})
  endif()
  set(dir ${PROJECT_ROOT}/${ARG_FOLDER})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${dir}/*.cpp)
  list(FILTER sources INCLUDE REGEX "/tests/")
  foreach(ex ${ARG_EXCLUDE})
    list(FILTER sources EXCLUDE REGEX "^${dir}/${ex}/")
  endforeach()
  if(NOT sources)
    return()
  endif()
  set(exe ${ARG_NAME}_tests)
  add_executable(${exe} ${sources})
  target_compile_options(${exe} PRIVATE ${PROJECT_WARNINGS})
  project_test_dirs(${exe} TEST_SOURCE_DIR=${dir} TEST_BINARY_DIR=${CMAKE_CURRENT_BINARY_DIR}
                    TEST_BIN_DIR=${CMAKE_BINARY_DIR}/bin SHARED_DIR=${SHARED_DIR})
  target_link_libraries(${exe} PRIVATE ${ARG_NAME} testsupport ${ARG_DEPS} GTest::gtest GTest::gmock
                                       GTest::gtest_main)
  if(UNITY_TESTS)
    _project_unity(${exe} "${sources}" ${UNITY_TESTS_BATCH})
  else()
    target_compile_options(${exe} PRIVATE -fmacro-prefix-map=${PROJECT_ROOT}/=)
  endif()
  target_compile_options(${exe} PRIVATE ${TESTS_OPTIMIZE})
  project_discover_tests(${exe} PREFIX "${ARG_PREFIX}." TIMEOUT 600)
endfunction()

# project_test_dirs(<target> NAME=<folder>...): folder macros of a test program, NAME being an
# expression of type std::string. A folder inside the build folder, the checkout or the shared
# reference material is named relative to it and resolved at run time (testsupport/TestDirs.h,
# which every source of the target gets included), so the compile commands are the same in every
# clone and their units are shared through the compiler cache. The target links testsupport.
function(project_test_dirs target)
  get_filename_component(shared ${SHARED_DIR} ABSOLUTE)
  foreach(pair ${ARGN})
    string(FIND "${pair}" "=" at)
    string(SUBSTRING "${pair}" 0 ${at} name)
    math(EXPR at "${at} + 1")
    string(SUBSTRING "${pair}" ${at} -1 path)
    get_filename_component(path ${path} ABSOLUTE)
    # The build folder first: it may lie inside the checkout.
    foreach(root_call "${CMAKE_BINARY_DIR};buildPath" "${PROJECT_ROOT};sourcePath"
                      "${shared};sharedPath")
      list(GET root_call 0 root)
      list(GET root_call 1 call)
      if(path STREQUAL root OR path MATCHES "^${root}/")
        file(RELATIVE_PATH rel ${root} ${path})
        break()
      endif()
      set(call "")
    endforeach()
    if(NOT call)
      message(FATAL_ERROR "${target}: ${name} (${path}) is outside the build folder, the checkout "
                          "and the shared material")
    endif()
    target_compile_definitions(${target} PRIVATE "${name}=::testsupport::${call}(\"${rel}\")")
  endforeach()
  target_compile_options(${target} PRIVATE -include testsupport/TestDirs.h)
endfunction()

# project_discover_tests(<program> PREFIX <prefix> TIMEOUT <seconds>): the GoogleTest cases of a
# program as CTest tests, found when CTest runs. With TESTS_PER_SUITE off each case is a test of
# its own ("<prefix><Suite>.<Case>"); with it on each suite is one test ("<prefix><Suite>") that
# runs all of its cases in one process, whose output names every case that fails: thousands of
# process starts fewer, which cost more than most cases (CMakeLists.txt). Each such test takes a processor slot
# (cmake/TestSlots.cmake), as do the other tests of the folder.
function(project_discover_tests exe)
  cmake_parse_arguments(ARG "" "PREFIX;TIMEOUT" "" ${ARGN})
  project_test_slots()
  if(NOT TESTS_PER_SUITE)
    gtest_discover_tests(${exe} TEST_PREFIX "${ARG_PREFIX}" DISCOVERY_MODE PRE_TEST
                         DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT ${ARG_TIMEOUT}
                         RESOURCE_GROUPS ${PROJECT_TEST_SLOT})
    return()
  endif()
  set(base ${CMAKE_CURRENT_BINARY_DIR}/${exe})
  file(GENERATE OUTPUT ${base}_suites_include.cmake CONTENT "\
if(EXISTS \"$<TARGET_FILE:${exe}>\")
  if(NOT EXISTS \"${base}_suites.cmake\" OR
     NOT \"${base}_suites.cmake\" IS_NEWER_THAN \"$<TARGET_FILE:${exe}>\" OR
     NOT \"${base}_suites.cmake\" IS_NEWER_THAN \"\${CMAKE_CURRENT_LIST_FILE}\")
    execute_process(COMMAND \"${CMAKE_COMMAND}\" \"-DPROGRAM=$<TARGET_FILE:${exe}>\"
                            \"-DPREFIX=${ARG_PREFIX}\" -DTIMEOUT=${ARG_TIMEOUT}
                            -DRESOURCE_GROUPS=${PROJECT_TEST_SLOT}
                            \"-DWORKING_DIRECTORY=${CMAKE_CURRENT_BINARY_DIR}\"
                            \"-DOUTPUT=${base}_suites.cmake\"
                            -P \"${PROJECT_ROOT}/cmake/GTestSuites.cmake\"
                    RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
      message(FATAL_ERROR \"cannot list the cases of $<TARGET_FILE:${exe}>\")
    endif()
  endif()
  include(\"${base}_suites.cmake\")
else()
  add_test(${exe}_NOT_BUILT ${exe}_NOT_BUILT)
endif()
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${base}_suites_include.cmake)
endfunction()

# project_tool(NAME <exe> SOURCES <files>... [DEPS <targets>...]): a command-line program in bin/.
# The name of one under tools/ joins the global property TOOLS_PROGRAMS, which the tools' tests
# read to run every such program (each answers --help, tools/common/Usage.h).
function(project_tool)
  cmake_parse_arguments(ARG "" "NAME" "SOURCES;DEPS" ${ARGN})
  add_executable(${ARG_NAME} ${ARG_SOURCES})
  target_compile_options(${ARG_NAME} PRIVATE ${PROJECT_WARNINGS})
  target_link_libraries(${ARG_NAME} PRIVATE ${ARG_DEPS})
  string(FIND "${CMAKE_CURRENT_SOURCE_DIR}/" "${PROJECT_ROOT}/tools/" at)
  if(at EQUAL 0)
    set_property(GLOBAL APPEND PROPERTY TOOLS_PROGRAMS ${ARG_NAME})
  endif()
endfunction()

# project_fuzz(NAME <name> PREFIX <lib> SOURCES <files>... [DEPS <targets>...]
#              [CORPUS <dir>...] [SEED_MAKER <files>... [SEED_DEPS <targets>...]] [SECONDS <n>])
# A libFuzzer target "fuzz_<name>"; it exists only where PROJECT_FUZZING is on. Its corpus is
# every CORPUS folder (seeds made at build time), the seeds written by the SEED_MAKER program
# (built from its files with DEPS and SEED_DEPS, run at build time with the folder to fill as its
# argument) plus, in the target's source folder, `seeds/` (committed samples) and `regressions/`
# (every input that once failed). CTest replays that corpus once as "<lib>.fuzz.<name>": a fast
# test, no mutation. Timed runs are tools/fuzz.sh's, which finds the program and its corpus
# folders in <build>/fuzz-targets/<name>.corpus; SECONDS is accepted for older calls and unused.
function(project_fuzz)
  cmake_parse_arguments(ARG "" "NAME;PREFIX;SECONDS"
                        "SOURCES;DEPS;CORPUS;SEED_MAKER;SEED_DEPS" ${ARGN})
  if(NOT PROJECT_FUZZING)
    return()
  endif()
  set(exe fuzz_${ARG_NAME})
  add_executable(${exe} ${ARG_SOURCES})
  target_compile_options(${exe} PRIVATE ${PROJECT_WARNINGS} -fsanitize=fuzzer)
  target_link_options(${exe} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(${exe} PRIVATE testsupport ${ARG_DEPS})
  if(ARG_SEED_MAKER)
    set(maker ${exe}_seeds)
    set(made ${CMAKE_CURRENT_BINARY_DIR}/made_seeds)
    add_executable(${maker} ${ARG_SEED_MAKER})
    target_compile_options(${maker} PRIVATE ${PROJECT_WARNINGS})
    target_link_libraries(${maker} PRIVATE testsupport ${ARG_DEPS} ${ARG_SEED_DEPS})
    # The folder is made anew, so that a seed the maker no longer writes does not linger.
    add_custom_command(OUTPUT ${made}.stamp
                       COMMAND ${CMAKE_COMMAND} -E rm -rf ${made}
                       COMMAND ${CMAKE_COMMAND} -E make_directory ${made}
                       COMMAND ${maker} ${made}
                       COMMAND ${CMAKE_COMMAND} -E touch ${made}.stamp
                       DEPENDS ${maker} COMMENT "Making the seeds of ${exe}" VERBATIM)
    add_custom_target(${maker}_run ALL DEPENDS ${made}.stamp)
    add_dependencies(${exe} ${maker}_run)
    list(APPEND ARG_CORPUS ${made})
  endif()
  set(corpus "")
  foreach(dir ${ARG_CORPUS} ${CMAKE_CURRENT_SOURCE_DIR}/seeds ${CMAKE_CURRENT_SOURCE_DIR}/regressions)
    if(dir)
      list(APPEND corpus ${dir})
    endif()
  endforeach()
  string(REPLACE ";" "\n" corpus_lines "${corpus}")
  file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/fuzz-targets/${ARG_NAME}.corpus
       CONTENT "$<TARGET_FILE:${exe}>\n${corpus_lines}\n")
  add_test(NAME ${ARG_PREFIX}.fuzz.${ARG_NAME}
           COMMAND ${CMAKE_COMMAND} -DFUZZER=$<TARGET_FILE:${exe}> "-DCORPUS=${corpus}"
                   -P ${PROJECT_ROOT}/fuzz/Replay.cmake)
  set_tests_properties(${ARG_PREFIX}.fuzz.${ARG_NAME} PROPERTIES TIMEOUT 300)
  project_test_slots()
endfunction()

# project_fuzz_seeds(NAME <name> SCRIPT <shell text> OUT <var>): a seed corpus made at configure
# time by a shell script run in an emptied folder (its working directory); <var> names the
# folder, or is empty with a warning when the script fails (a tool such as sox or lame is
# missing). PARSE_ARGV keeps the semicolons of the script.
function(project_fuzz_seeds)
  cmake_parse_arguments(PARSE_ARGV 0 ARG "" "NAME;SCRIPT;OUT" "")
  set(seeds ${CMAKE_CURRENT_BINARY_DIR}/seeds)
  file(REMOVE_RECURSE ${seeds})
  file(MAKE_DIRECTORY ${seeds})
  execute_process(COMMAND sh -c "set -e; cd \"$1\"; ${ARG_SCRIPT}" sh ${seeds}
                  RESULT_VARIABLE result)
  if(result EQUAL 0)
    set(${ARG_OUT} ${seeds} PARENT_SCOPE)
  else()
    message(WARNING "${ARG_NAME}: no seed corpus (a tool that makes it is missing)")
    set(${ARG_OUT} "" PARENT_SCOPE)
  endif()
endfunction()

# project_fuzz_road_seeds(NAME <name> OUT <var>): seeds for a target whose first input byte
# picks the road (which file it builds, which reader it calls): one seed for each value of that
# byte, followed by the same 48 varied bytes, so that the corpus replay walks every road.
function(project_fuzz_road_seeds)
  cmake_parse_arguments(ARG "" "NAME;OUT" "" ${ARGN})
  project_fuzz_seeds(NAME ${ARG_NAME} OUT seeds SCRIPT [=[
    rest='\001\002\003\004\005\006\007\010\020\040\100\200\377\000\011\022'
    rest="$rest\376\375\373\367\357\337\277\177\017\037\077\300\340\360\370\374"
    rest="$rest\000\000\000\000\377\377\377\377\200\000\000\000\000\000\200\077"
    i=0
    while [ $i -lt 256 ]; do
      { printf "\\$(printf %03o $i)"; printf "$rest"; } > road_$i
      i=$((i + 1))
    done
  ]=])
  set(${ARG_OUT} ${seeds} PARENT_SCOPE)
endfunction()

# project_benchmark(NAME <name> SOURCES <files>... [DEPS <targets>...]): built, never run by CTest.
function(project_benchmark)
  cmake_parse_arguments(ARG "" "NAME" "SOURCES;DEPS" ${ARGN})
  if(NOT BUILD_BENCHMARKS OR SANITIZE)
    return()
  endif()
  find_package(benchmark REQUIRED)
  add_executable(bench_${ARG_NAME} ${ARG_SOURCES})
  target_compile_options(bench_${ARG_NAME} PRIVATE ${PROJECT_WARNINGS})
  target_link_libraries(bench_${ARG_NAME} PRIVATE ${ARG_DEPS} benchmark::benchmark)
endfunction()

# Sub-folders of tools/, fuzz/ and bench/ each hold one program with its own CMakeLists.txt.
function(project_add_subfolders)
  file(GLOB children LIST_DIRECTORIES true ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT children)
  foreach(child ${children})
    if(IS_DIRECTORY ${child} AND EXISTS ${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()

# project_compile_scripts(TARGET <name> SOURCE_DIR <dir> OUTPUT_DIR <dir> [DEBUG])
# Compiles every .nut under SOURCE_DIR with `sq -c` at build time into a .cnut at the same
# relative path under OUTPUT_DIR, so tests and fixture games keep sources, not compiled files.
# <name> is a target of the default build that others can depend on (add_dependencies). DEBUG
# compiles with debug information (`sq -d`). The source name recorded in each compiled file is
# its file name without directories.
function(project_compile_scripts)
  cmake_parse_arguments(ARG "DEBUG" "TARGET;SOURCE_DIR;OUTPUT_DIR" "" ${ARGN})
  file(GLOB_RECURSE scripts CONFIGURE_DEPENDS ${ARG_SOURCE_DIR}/*.nut)
  set(flags "")
  if(ARG_DEBUG)
    set(flags -d)
  endif()
  set(outputs "")
  foreach(script ${scripts})
    file(RELATIVE_PATH rel ${ARG_SOURCE_DIR} ${script})
    string(REGEX REPLACE "\\.nut$" ".cnut" rel ${rel})
    set(out ${ARG_OUTPUT_DIR}/${rel})
    get_filename_component(out_dir ${out} DIRECTORY)
    add_custom_command(OUTPUT ${out}
                       COMMAND ${CMAKE_COMMAND} -E make_directory ${out_dir}
                       COMMAND sq -c ${flags} -o ${out} ${script}
                       DEPENDS ${script} sq
                       COMMENT "Compiling script ${rel}" VERBATIM)
    list(APPEND outputs ${out})
  endforeach()
  add_custom_target(${ARG_TARGET} ALL DEPENDS ${outputs})
endfunction()
