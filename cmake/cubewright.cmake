# Shared helpers for the subsystem folders.

find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(GTest REQUIRED)
include(GoogleTest)

# cw_library(NAME SOURCES ... DEPS ...): a static library of one subsystem folder.
# Headers are included as "folder/header.h" from src/.
function(cw_library name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${A_SOURCES})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${A_DEPS})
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
