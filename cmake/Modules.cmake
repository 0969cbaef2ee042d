# Warnings for the project's own code.
add_library(va_warnings INTERFACE)
target_compile_options(va_warnings INTERFACE -Wall -Wextra)

# va_module(NAME SOURCES ... LINK ...): one library target per module folder; include paths start at the
# repository root.
function(va_module name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LINK" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_LINK} PRIVATE va_warnings)
endfunction()

# va_tests(NAME SOURCES ... LINK ... [PROPERTIES ...]): one GoogleTest executable registered with ctest.
function(va_tests name)
  if(NOT VA_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;LINK;PROPERTIES" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LINK} GTest::gtest GTest::gmock GTest::gtest_main va_warnings)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES ${ARG_PROPERTIES})
endfunction()
