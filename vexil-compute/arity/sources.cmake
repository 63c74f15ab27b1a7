# Element-wise value kernels: unary and binary kernels, prepared divisors, constant fill, arithmetic and bitwise.
list(APPEND VEXIL_COMPUTE_SOURCES
  arity/arithmetic.cpp
  arity/float_class.cpp
  arity/patterns.cpp
  arity/power.cpp)
list(APPEND VEXIL_COMPUTE_TEST_SOURCES
  tests/arity_test.cpp
  tests/arity_power_test.cpp)
# Measured: -O3 vectorises the division loops (a true IEEE division per value cannot become a multiply).
set_source_files_properties(arity/arithmetic.cpp PROPERTIES COMPILE_OPTIONS "-O3")
