# Sources and tests of vexil-parquet/parquet/arrow/read/deserialize (decoding pages into arrays).
list(APPEND VEXIL_PARQUET_SOURCES
  parquet/arrow/read/deserialize/binview.cpp
  parquet/arrow/read/deserialize/boolean.cpp
  parquet/arrow/read/deserialize/categorical.cpp
  parquet/arrow/read/deserialize/column_reader.cpp
  parquet/arrow/read/deserialize/conversions.cpp
  parquet/arrow/read/deserialize/fixed_size_binary.cpp
  parquet/arrow/read/deserialize/leaf.cpp
  parquet/arrow/read/deserialize/nested.cpp
  parquet/arrow/read/deserialize/nested_utils.cpp
  parquet/arrow/read/deserialize/page_frame.cpp
  parquet/arrow/read/deserialize/row_filter.cpp
)
list(APPEND VEXIL_PARQUET_TEST_SOURCES
  tests/deserialize/column_reader_test.cpp
  tests/deserialize/damaged_sections_test.cpp
  tests/deserialize/nested_test.cpp
  tests/deserialize/wide_leaves_test.cpp
)
