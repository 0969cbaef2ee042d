# va_unity(TARGET): the target's sources are compiled in batches, so the JUCE, GoogleTest and standard headers
# are parsed once per batch instead of once per file. Sources whose file-local names clash with a neighbour's are
# listed in VA_UNITY_SKIP (paths from the repository root) and compiled alone.
function(va_unity target)
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${VA_UNITY_BATCH_SIZE}
    UNITY_BUILD_MODE BATCH)
  # In a batch every source is an included file, for which GCC warns about each test fixture in an anonymous
  # namespace; compiled alone the same code draws no warning.
  target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
  get_target_property(sources ${target} SOURCES)
  foreach(source IN LISTS sources)
    cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} NORMALIZE OUTPUT_VARIABLE absolute)
    cmake_path(RELATIVE_PATH absolute BASE_DIRECTORY ${PROJECT_SOURCE_DIR} OUTPUT_VARIABLE relative)
    if(relative IN_LIST VA_UNITY_SKIP)
      set_source_files_properties(${source} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    endif()
  endforeach()
endfunction()

# Warnings for the project's own code.
add_library(va_warnings INTERFACE)
target_compile_options(va_warnings INTERFACE -Wall -Wextra)

# va_module(NAME [SOURCES ...] LINK ...): one library target per module folder; include paths start at the
# repository root. Without SOURCES, every .cpp of the folder and its subfolders except tests/ is taken;
# a subfolder with a CMakeLists.txt of its own is a module of its own and is left out.
function(va_module name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LINK" ${ARGN})
  if(NOT ARG_SOURCES)
    file(GLOB_RECURSE ARG_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
    list(FILTER ARG_SOURCES EXCLUDE REGEX "/tests/")
    file(GLOB_RECURSE own_modules CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*/CMakeLists.txt)
    foreach(module_file IN LISTS own_modules)
      cmake_path(GET module_file PARENT_PATH module_dir)
      foreach(source IN LISTS ARG_SOURCES)
        cmake_path(IS_PREFIX module_dir "${source}" NORMALIZE inside)
        if(inside)
          list(REMOVE_ITEM ARG_SOURCES "${source}")
        endif()
      endforeach()
    endforeach()
  endif()
  add_library(${name} STATIC ${ARG_SOURCES})
  va_unity(${name})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_LINK} PRIVATE va_warnings)
endfunction()

# va_tests(NAME [SOURCES ...] LINK ... [PROPERTIES ...] [OWN_MAIN] [SHARDS n]): one GoogleTest executable
# registered with ctest. Without SOURCES, every .cpp directly in the folder's tests/ is taken. OWN_MAIN: the
# sources bring their own main (for example to set up the JUCE message loop).
# Each test case is a ctest test of its own, except in the GUI test programs (those linking the GUI test main):
# their start-up (a private X server, JUCE's GUI, the fonts) costs more than most of their cases, so they run as
# SHARDS ctest tests (default 1), each one process running its share of the cases (GoogleTest's sharding).
# PER_CASE keeps a GUI test program at one process per case.
function(va_tests name)
  if(NOT VA_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "OWN_MAIN;PER_CASE" "SHARDS" "SOURCES;LINK;PROPERTIES" ${ARGN})
  if(NOT ARG_SOURCES)
    file(GLOB ARG_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
  endif()
  if(NOT ARG_SOURCES)
    return()  # a module without tests yet
  endif()
  add_executable(${name} ${ARG_SOURCES})
  va_unity(${name})
  # Test sources are not optimised (about an eighth less compile time than -O1): the code under test is in the
  # module libraries, optimised fully.
  target_compile_options(${name} PRIVATE -O0)
  if(ARG_OWN_MAIN)
    target_link_libraries(${name} PRIVATE GTest::gtest GTest::gmock)
  else()
    target_link_libraries(${name} PRIVATE GTest::gtest GTest::gmock GTest::gtest_main)
  endif()
  target_link_libraries(${name} PRIVATE ${ARG_LINK} va_testsupport va_warnings)
  if(ARG_PER_CASE OR NOT "orvane_gui_testmain" IN_LIST ARG_LINK)
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES ${ARG_PROPERTIES})
    return()
  endif()
  # A batch of GUI test sources takes about 2 GiB to compile.
  set_property(TARGET ${name} PROPERTY JOB_POOL_COMPILE va_heavy)
  if(NOT ARG_SHARDS)
    set(ARG_SHARDS 1)
  endif()
  math(EXPR last "${ARG_SHARDS} - 1")
  foreach(index RANGE ${last})
    if(ARG_SHARDS EQUAL 1)
      set(test ${name})
    else()
      set(test ${name}_shard_${index})
    endif()
    add_test(NAME ${test} COMMAND ${name})
    # A shard runs many cases: its time limit is the sum of theirs, not one case's.
    if(ARG_PROPERTIES)
      set_tests_properties(${test} PROPERTIES ${ARG_PROPERTIES})
    endif()
    set_tests_properties(${test} PROPERTIES TIMEOUT 900
      ENVIRONMENT_MODIFICATION "GTEST_TOTAL_SHARDS=set:${ARG_SHARDS};GTEST_SHARD_INDEX=set:${index}")
  endforeach()
endfunction()
