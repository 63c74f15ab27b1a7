# Dictionary null propagation.
list(APPEND VEXIL_COMPUTE_SOURCES
  propagate_dictionary/propagate_dictionary.cpp)
list(APPEND VEXIL_COMPUTE_TEST_SOURCES
  tests/propagate_dictionary_test.cpp)
