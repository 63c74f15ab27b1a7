# Column gathers by index columns, position slices and chunk-row ids, and the index bounds check.
list(APPEND VEXIL_CORE_SOURCES
  chunked_array/ops/gather/chunk_row_ids.cpp
  chunked_array/ops/gather/take.cpp
)
list(APPEND VEXIL_CORE_TEST_SOURCES
  tests/chunked_array_gather_test.cpp
  tests/gather_chunk_row_ids_test.cpp
)
