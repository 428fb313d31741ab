# Engines plug in by folder: every engines/<name>/ with a CMakeLists.txt is an engine. Its
# CMakeLists.txt builds the engine's library and declares it with project_engine(); its header
# engines/<name>/EngineSetup.h declares `EngineRegistration <name>::engineRegistration()`, which
# the runtime calls (runtime/CMakeLists.txt writes the calls with project_engine_registrations).

# project_engine_folders(<out var>): "engines/<name>" of every engine, sorted by name.
function(project_engine_folders out)
  file(GLOB lists CONFIGURE_DEPENDS RELATIVE ${PROJECT_ROOT} ${PROJECT_ROOT}/engines/*/CMakeLists.txt)
  set(folders "")
  foreach(list ${lists})
    get_filename_component(folder ${list} DIRECTORY)
    list(APPEND folders ${folder})
  endforeach()
  list(SORT folders)
  set(${out} ${folders} PARENT_SCOPE)
endfunction()

# project_engine(LIBRARY <target>): declares the engine of the current folder and its library.
function(project_engine)
  cmake_parse_arguments(ARG "" "LIBRARY" "" ${ARGN})
  get_filename_component(name ${CMAKE_CURRENT_SOURCE_DIR} NAME)
  set_property(GLOBAL APPEND PROPERTY PROJECT_ENGINE_NAMES ${name})
  set_property(GLOBAL PROPERTY PROJECT_ENGINE_LIBRARY_${name} ${ARG_LIBRARY})
endfunction()

# project_engine_registrations(OUTPUT <file> LIBRARIES <out var>): writes the C++ source of
# engineRegistrations() (runtime/Engines.h), one call per engine folder, and gives the engines'
# libraries. Each folder must have declared its engine.
function(project_engine_registrations)
  cmake_parse_arguments(ARG "" "OUTPUT;LIBRARIES" "" ${ARGN})
  project_engine_folders(folders)
  get_property(declared GLOBAL PROPERTY PROJECT_ENGINE_NAMES)
  set(includes "")
  set(calls "")
  set(libraries "")
  foreach(folder ${folders})
    get_filename_component(name ${folder} NAME)
    if(NOT name IN_LIST declared)
      message(FATAL_ERROR "${folder}/CMakeLists.txt declares no engine (project_engine)")
    endif()
    if(NOT name MATCHES "^[a-z_][a-z0-9_]*$")
      message(FATAL_ERROR "${folder}: an engine's folder name is its namespace, a C++ name")
    endif()
    get_property(library GLOBAL PROPERTY PROJECT_ENGINE_LIBRARY_${name})
    string(APPEND includes "#include \"${folder}/EngineSetup.h\"\n")
    string(APPEND calls "      ${name}::engineRegistration(),\n")
    list(APPEND libraries ${library})
  endforeach()
  file(CONFIGURE OUTPUT ${ARG_OUTPUT} CONTENT
"// Written by cmake/Engines.cmake from the folders of engines/.

#include \"runtime/Engines.h\"

${includes}
std::vector<EngineRegistration> engineRegistrations() {
  return {
${calls}  };
}
")
  set(${ARG_LIBRARIES} ${libraries} PARENT_SCOPE)
endfunction()
