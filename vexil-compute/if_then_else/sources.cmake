# Select-by-mask kernels: block helpers and value loops, and the primitive, Boolean, view and list members.
list(APPEND VEXIL_COMPUTE_SOURCES
  if_then_else/scalar.cpp
  if_then_else/if_then_else.cpp
  if_then_else/view.cpp
  if_then_else/list.cpp)
list(APPEND VEXIL_COMPUTE_TEST_SOURCES
  tests/if_then_else_test.cpp)
