# Comparison kernels: primitive, Boolean, byte-string and null arrays, and the null-aware derivations.
list(APPEND VEXIL_COMPUTE_SOURCES
  comparisons/derive.cpp
  comparisons/primitive.cpp
  comparisons/boolean.cpp
  comparisons/binary.cpp)
list(APPEND VEXIL_COMPUTE_TEST_SOURCES
  tests/comparisons_test.cpp)
