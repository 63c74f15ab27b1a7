# Sources and tests of vexil-core/series (the Series handle and its per-type implementations).
list(APPEND VEXIL_CORE_SOURCES
  series/bitwise.cpp
  series/comparison.cpp
  series/downcast.cpp
  series/from_any_values.cpp
  series/from_arrow_chunks.cpp
  series/ops/cast.cpp
  series/ops/estimated_size.cpp
  series/ops/extend.cpp
  series/ops/fill_null.cpp
  series/ops/gather_chunk_ids.cpp
  series/ops/group_agg.cpp
  series/ops/reshape.cpp
  series/ops/select.cpp
  series/series.cpp
  series/series_impl.cpp
  series/implementations/boolean.cpp
  series/implementations/null.cpp
  series/implementations/numeric.cpp
  series/implementations/string.cpp
  series/implementations/temporal.cpp
  series/value_services.cpp
)
list(APPEND VEXIL_CORE_TEST_SOURCES
  tests/series_boolean_test.cpp
  tests/series_cast_test.cpp
  tests/series_comparison_test.cpp
  tests/series_from_any_values_test.cpp
  tests/series_handle_test.cpp
  tests/series_null_test.cpp
  tests/series_numeric_test.cpp
  tests/series_select_test.cpp
  tests/series_string_test.cpp
  tests/series_temporal_test.cpp
  tests/temporal_to_string_test.cpp
  tests/series_views_test.cpp
)
