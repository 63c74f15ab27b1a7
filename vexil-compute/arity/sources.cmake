# Element-wise value kernels: unary and binary kernels, prepared divisors, constant fill, arithmetic and bitwise.
list(APPEND VEXIL_COMPUTE_SOURCES
  arity/arithmetic.cpp)
list(APPEND VEXIL_COMPUTE_TEST_SOURCES
  tests/arity_test.cpp)
