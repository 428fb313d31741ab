# Optional platform backends plug in by folder: every platform/<layer>/<name>/ with a
# CMakeLists.txt is a backend of that layer (window, input, dialog, dsound, ...) in a library of
# its own, "platform_<layer>_<name>", which the platform library leaves out; so is a folder
# platform/<name>/ with a CMakeLists.txt ("platform_<name>": the OpenGL drawing backend, d3d9gl). Its CMakeLists.txt
# finds what the backend needs and declares it with project_backend(); its registration function
# is called by the programs that offer every backend (runtime/CMakeLists.txt writes the calls
# with project_backend_registrations), so that only they link the backends' packages.

# project_backend_folders(<out var>): "<layer>/<name>" (or "<name>") of every backend under
# platform/, sorted.
function(project_backend_folders out)
  file(GLOB lists CONFIGURE_DEPENDS RELATIVE ${PROJECT_ROOT}/platform
       ${PROJECT_ROOT}/platform/*/CMakeLists.txt ${PROJECT_ROOT}/platform/*/*/CMakeLists.txt)
  set(folders "")
  foreach(list ${lists})
    get_filename_component(folder ${list} DIRECTORY)
    list(APPEND folders ${folder})
  endforeach()
  list(SORT folders)
  set(${out} ${folders} PARENT_SCOPE)
endfunction()

# project_backend(REGISTER <qualified function> HEADER <file> [DEPS <targets>...]
#                 [TEST_DEPS <targets>...])
# The backend of the current folder: a library of every .cpp outside its tests/ folders, linking
# platform and, privately, DEPS; its tests one program ("platform.<Suite>.<Case>" in CTest) that
# links DEPS and TEST_DEPS too. REGISTER is the function without arguments that registers the
# backend with its layer, declared in HEADER (relative to the folder). The library's name is left
# in PROJECT_BACKEND_LIBRARY for the folder's own additions.
function(project_backend)
  cmake_parse_arguments(ARG "" "REGISTER;HEADER" "DEPS;TEST_DEPS" ${ARGN})
  if(NOT ARG_REGISTER OR NOT ARG_HEADER)
    message(FATAL_ERROR "project_backend needs REGISTER and HEADER")
  endif()
  file(RELATIVE_PATH folder ${PROJECT_ROOT} ${CMAKE_CURRENT_SOURCE_DIR})
  string(REPLACE "/" "_" library ${folder})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  list(FILTER sources EXCLUDE REGEX "/tests/")
  add_library(${library} STATIC ${sources})
  target_compile_options(${library} PRIVATE ${PROJECT_WARNINGS})
  target_link_libraries(${library} PUBLIC platform PRIVATE ${ARG_DEPS})
  project_tests(NAME ${library} FOLDER ${folder} PREFIX platform DEPS ${ARG_DEPS} ${ARG_TEST_DEPS})
  set_property(GLOBAL APPEND PROPERTY PROJECT_BACKEND_LIBRARIES ${library})
  set_property(GLOBAL PROPERTY PROJECT_BACKEND_REGISTER_${library} ${ARG_REGISTER})
  set_property(GLOBAL PROPERTY PROJECT_BACKEND_HEADER_${library} ${folder}/${ARG_HEADER})
  set(PROJECT_BACKEND_LIBRARY ${library} PARENT_SCOPE)
endfunction()

# project_backend_registrations(OUTPUT <file> LIBRARIES <out var>): writes the C++ source of
# registerBackends() (runtime/Backends.h), one call per backend folder, and gives the
# backends' libraries. Each folder must have declared its backend.
function(project_backend_registrations)
  cmake_parse_arguments(ARG "" "OUTPUT;LIBRARIES" "" ${ARGN})
  project_backend_folders(folders)
  get_property(declared GLOBAL PROPERTY PROJECT_BACKEND_LIBRARIES)
  set(includes "")
  set(calls "")
  set(libraries "")
  foreach(folder ${folders})
    string(REPLACE "/" "_" library platform/${folder})
    if(NOT library IN_LIST declared)
      message(FATAL_ERROR "platform/${folder}/CMakeLists.txt declares no backend (project_backend)")
    endif()
    get_property(header GLOBAL PROPERTY PROJECT_BACKEND_HEADER_${library})
    get_property(register GLOBAL PROPERTY PROJECT_BACKEND_REGISTER_${library})
    string(APPEND includes "#include \"${header}\"\n")
    string(APPEND calls "  ${register}();\n")
    list(APPEND libraries ${library})
  endforeach()
  file(CONFIGURE OUTPUT ${ARG_OUTPUT} CONTENT
"// Written by cmake/Backends.cmake from the backend folders of platform/.

#include \"runtime/Backends.h\"

${includes}
void registerBackends() {
${calls}}
")
  set(${ARG_LIBRARIES} ${libraries} PARENT_SCOPE)
endfunction()
