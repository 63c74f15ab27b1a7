# Gather kernels: take by index for every array kind the engine gathers, and the index bounds checks.
list(APPEND VEXIL_COMPUTE_SOURCES
  gather/binary.cpp
  gather/bitmap.cpp
  gather/boolean.cpp
  gather/chunked.cpp
  gather/gather.cpp
  gather/index_vectors.cpp
  gather/list.cpp
  gather/sublist/list.cpp
)
list(APPEND VEXIL_COMPUTE_TEST_SOURCES
  tests/gather_test.cpp
  tests/index_vectors_test.cpp
  tests/nested_model_test.cpp
  tests/gather_list_test.cpp
)
