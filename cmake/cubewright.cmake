# Shared helpers for the subsystem folders.

find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(GTest REQUIRED)
include(GoogleTest)

# The layers, bottom to top. A library may depend only on libraries of lower layers, and
# it sees only the headers of the libraries it depends on (and theirs), so a layer leak
# fails the build. The server sits beside the session and the platform modules, so it can
# reach none of them.
set(CW_LAYERS
  core=0
  config=1 matrix=1 rules=1 image=1
  world=2 net=2 sim=2
  mesh=3 game=3 model=3
  session=4 server=4 window=4 ui=4 gfx=4 sound=4 front=4
  demo=5
  hud=6
  frame=7
  app=8)

function(cw_layer_of folder out)
  foreach(entry ${CW_LAYERS})
    string(REPLACE "=" ";" pair ${entry})
    list(GET pair 0 f)
    list(GET pair 1 n)
    if(f STREQUAL folder)
      set(${out} ${n} PARENT_SCOPE)
      return()
    endif()
  endforeach()
  message(FATAL_ERROR "src/${folder} has no layer: add it to CW_LAYERS in cmake/cubewright.cmake")
endfunction()

# cw_library(NAME SOURCES ... DEPS ... [PLATFORM]): the static library of one subsystem
# folder, cw_<folder>. Headers are included as "folder/header.h". Only PLATFORM libraries
# may include OpenGL, GLFW or OpenAL headers; the rest is pure logic.
function(cw_library name)
  cmake_parse_arguments(A "PLATFORM" "" "SOURCES;DEPS" ${ARGN})
  get_filename_component(folder ${CMAKE_CURRENT_SOURCE_DIR} NAME)
  if(NOT name STREQUAL "cw_${folder}")
    message(FATAL_ERROR "the library of src/${folder} must be cw_${folder}, not ${name}")
  endif()
  cw_layer_of(${folder} layer)
  foreach(dep ${A_DEPS})
    if(dep MATCHES "^cw_(.+)$")
      cw_layer_of(${CMAKE_MATCH_1} dep_layer)
      if(NOT dep_layer LESS layer)
        message(FATAL_ERROR "${name} (layer ${layer}) may not depend on ${dep} (layer ${dep_layer})")
      endif()
    endif()
  endforeach()

  # The library's view of src/: its own folder only; the dependencies add theirs.
  set(view ${CMAKE_BINARY_DIR}/layers/${folder})
  file(MAKE_DIRECTORY ${view})
  if(NOT EXISTS ${view}/${folder})
    file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR} ${view}/${folder} SYMBOLIC)
  endif()

  add_library(${name} STATIC ${A_SOURCES})
  target_include_directories(${name} PUBLIC ${view})
  target_link_libraries(${name} PUBLIC ${A_DEPS})

  if(NOT A_PLATFORM)
    file(GLOB headers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
    set(stamp ${CMAKE_CURRENT_BINARY_DIR}/${name}.pure)
    string(REPLACE ";" "," files "${A_SOURCES};${headers}")
    add_custom_command(OUTPUT ${stamp}
      COMMAND ${CMAKE_COMMAND} -DSTAMP=${stamp} -DNAME=${name}
              -DFILES=${files} -DDIR=${CMAKE_CURRENT_SOURCE_DIR}
              -P ${CMAKE_SOURCE_DIR}/cmake/check_pure.cmake
      DEPENDS ${A_SOURCES} ${headers} ${CMAKE_SOURCE_DIR}/cmake/check_pure.cmake
      COMMENT "Checking that ${name} stays free of OpenGL, GLFW and OpenAL"
      VERBATIM)
    add_custom_target(${name}_pure DEPENDS ${stamp})
    add_dependencies(${name} ${name}_pure)
  endif()
endfunction()

# cw_program(NAME SOURCES ... DEPS ...): an executable placed in the build directory.
function(cw_program name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_DEPS})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CW_PROGRAM_DIR})
endfunction()

# Builds just the threaded test programs (the ThreadSanitizer tree needs nothing else).
add_custom_target(cw_threads_tests)

# cw_test(NAME SOURCES ... DEPS ... [THREADS | LABELS threads]): a GoogleTest program whose cases become
# CTest tests labelled "unit", or "threads" for programs that run worker threads (those
# run again under ThreadSanitizer). Both kinds run under ASan and UBSan.
function(cw_test name)
  cmake_parse_arguments(A "THREADS" "" "SOURCES;DEPS;LABELS" ${ARGN})
  if("threads" IN_LIST A_LABELS)
    set(A_THREADS ON)
  endif()
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_DEPS} GTest::gtest GTest::gtest_main Threads::Threads)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  target_compile_definitions(${name} PRIVATE CW_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
                                             CW_BINARY_DIR="${CMAKE_BINARY_DIR}")
  if(A_THREADS)
    set(label threads)
    add_dependencies(cw_threads_tests ${name})
  else()
    set(label unit)
  endif()
  gtest_discover_tests(${name}
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/tests
    DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS ${label} TIMEOUT 300)
endfunction()

# Adds every direct subfolder of the current source folder that has a CMakeLists.txt.
macro(cw_add_subfolders)
  file(GLOB _cw_children LIST_DIRECTORIES true CONFIGURE_DEPENDS RELATIVE ${CMAKE_CURRENT_SOURCE_DIR}
       ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT _cw_children)
  foreach(_cw_child ${_cw_children})
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${_cw_child}/CMakeLists.txt)
      add_subdirectory(${_cw_child})
    endif()
  endforeach()
endmacro()
