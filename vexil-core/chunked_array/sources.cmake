# Sources and tests of vexil-core/chunked_array (typed columns, builders, column operations).
list(APPEND VEXIL_CORE_SOURCES
  chunked_array/any_value_access.cpp
  chunked_array/cast.cpp
  chunked_array/chunk_ops.cpp
  chunked_array/instantiate_numeric.cpp
  chunked_array/instantiate_boolean.cpp
  chunked_array/instantiate_binary.cpp
  chunked_array/instantiate_list.cpp
  chunked_array/builder/list/arrays.cpp
  chunked_array/builder/list/anonymous.cpp
  chunked_array/builder/list/typed.cpp
  chunked_array/builder/list/categorical.cpp
  chunked_array/builder/list/list_builder.cpp
  chunked_array/ops/boolean_logic.cpp
  chunked_array/ops/byte_concat.cpp
  chunked_array/ops/explode.cpp
  chunked_array/ops/zip.cpp
  chunked_array/ops/shift.cpp
  chunked_array/ops/set.cpp
  chunked_array/list/cast.cpp
  chunked_array/list/list.cpp
  chunked_array/list/iterator.cpp
  chunked_array/list/collect.cpp
  chunked_array/logical/logical.cpp
  chunked_array/temporal/fields.cpp
  chunked_array/temporal/temporal.cpp
  chunked_array/temporal/to_string.cpp
  chunked_array/ops/sort/sort_options.cpp
  chunked_array/ops/row_encode.cpp
)
list(APPEND VEXIL_CORE_TEST_SOURCES
  tests/chunked_array_test.cpp
  tests/column_statistics_test.cpp
  tests/chunked_array_ops_test.cpp
  tests/chunked_array_reduce_test.cpp
  tests/chunked_array_arity_test.cpp
  tests/elementwise_test.cpp
  tests/zip_with_test.cpp
  tests/shift_set_test.cpp
  tests/fill_null_test.cpp
  tests/chunked_array_builder_test.cpp
  tests/sort_options_test.cpp
  tests/chunked_array/string_cache_test.cpp
  tests/chunked_array/list_column_test.cpp
  tests/chunked_array/list_iterator_test.cpp
  tests/chunked_array/list_builder_test.cpp
  tests/chunked_array/list_collect_test.cpp
)
# Comparisons and the logical layer keep their own lists.
include(${CMAKE_CURRENT_LIST_DIR}/comparison/sources.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/logical/sources.cmake)
# Gathers and sorts keep their own lists.
include(${CMAKE_CURRENT_LIST_DIR}/ops/gather/sources.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/ops/sort/sources.cmake)
