# Sources of the logical column layer (categorical string cache, category maps and columns).
list(APPEND VEXIL_CORE_SOURCES
  chunked_array/logical/categorical/string_cache.cpp
  chunked_array/logical/categorical/revmap.cpp
  chunked_array/logical/categorical/from.cpp
  chunked_array/logical/categorical/merge.cpp
  chunked_array/logical/categorical/builder.cpp
  chunked_array/logical/categorical/ops.cpp
)
list(APPEND VEXIL_CORE_TEST_SOURCES
  tests/categorical/category_layer_test.cpp
  tests/categorical/series_categorical_test.cpp
  tests/categorical/categorical_compare_test.cpp
  tests/categorical/categorical_sort_test.cpp
  tests/categorical/categorical_row_encode_test.cpp
  tests/categorical/series_from_dictionary_test.cpp
  tests/categorical/list_categorical_test.cpp
)
