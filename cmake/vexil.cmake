# Helpers that give every engine component the same shape.

# g++ 12 reports -Wmaybe-uninitialized falsely on moves of std::optional / std::expected payloads at -O2
# (more so under the sanitizers), so that one warning stays off; everything else of -Wall -Wextra is an error in CI.
set(VEXIL_WARNINGS -Wall -Wextra -Wno-maybe-uninitialized)
if(VEXIL_WERROR)
  list(APPEND VEXIL_WARNINGS -Werror)
endif()

# vexil_add_component(name SOURCES ... DEPS ...): one static library per component.
function(vexil_add_component name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_compile_options(${name} PRIVATE ${VEXIL_WARNINGS})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  set_property(GLOBAL APPEND PROPERTY VEXIL_COMPONENTS ${name})
endfunction()

# vexil_add_test(name SOURCES ... DEPS ...): one GoogleTest executable per component, under CTest.
function(vexil_add_test name)
  if(NOT VEXIL_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "LABEL" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE ${VEXIL_WARNINGS})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} vexil_testing GTest::gmock GTest::gtest_main)
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST PROPERTIES LABELS "${ARG_LABEL}"
                       ENVIRONMENT "VEXIL_TEST_BINARY=$<TARGET_FILE:${name}>")
endfunction()
