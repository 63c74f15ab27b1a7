# Sort permutations and value sorts of one key column.
list(APPEND VEXIL_CORE_SOURCES
  chunked_array/ops/sort/categorical.cpp
  chunked_array/ops/sort/sort.cpp
  chunked_array/ops/sort/arg_sort_multiple.cpp
  chunked_array/ops/sort/arg_bottom_k.cpp
)
list(APPEND VEXIL_CORE_TEST_SOURCES
  tests/chunked_array_sort_test.cpp
  tests/row_encode_test.cpp
)
