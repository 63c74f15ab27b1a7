# Comparison kernels: primitive, Boolean, byte-string, null, list, struct and dictionary arrays, the dynamic
# entry, and the null-aware derivations.
list(APPEND VEXIL_COMPUTE_SOURCES
  comparisons/derive.cpp
  comparisons/primitive.cpp
  comparisons/boolean.cpp
  comparisons/binary.cpp
  comparisons/element_ranges.cpp
  comparisons/list.cpp
  comparisons/struct_.cpp
  comparisons/dictionary.cpp
  comparisons/dyn_array.cpp)
list(APPEND VEXIL_COMPUTE_TEST_SOURCES
  tests/comparisons_test.cpp
  tests/nested_comparisons_test.cpp)
