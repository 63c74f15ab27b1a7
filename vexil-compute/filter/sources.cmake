# Mask filter kernels: bits, fixed-width values and the filter-by-mask dispatcher.
list(APPEND VEXIL_COMPUTE_SOURCES
  filter/boolean.cpp
  filter/primitive.cpp
  filter/filter.cpp)
list(APPEND VEXIL_COMPUTE_TEST_SOURCES
  tests/filter_test.cpp)
