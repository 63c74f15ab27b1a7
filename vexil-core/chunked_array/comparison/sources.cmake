# Sources and tests of the typed column comparisons.
list(APPEND VEXIL_CORE_SOURCES
  chunked_array/comparison/categorical.cpp
  chunked_array/comparison/instantiate_numeric.cpp
  chunked_array/comparison/instantiate_other.cpp
  chunked_array/comparison/list.cpp
)
list(APPEND VEXIL_CORE_TEST_SOURCES
  tests/chunked_array_comparison_test.cpp
)
