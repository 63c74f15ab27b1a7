# Set kernels: a value written at the null slots or under a mask.
list(APPEND VEXIL_COMPUTE_SOURCES
  set/set.cpp)
list(APPEND VEXIL_COMPUTE_TEST_SOURCES
  tests/set_test.cpp)
