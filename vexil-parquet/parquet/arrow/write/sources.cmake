# Sources and tests of vexil-parquet/parquet/arrow/write (arrays into pages, schema, file writer).
list(APPEND VEXIL_PARQUET_SOURCES
  parquet/arrow/write/binary/basic.cpp
  parquet/arrow/write/boolean/basic.cpp
  parquet/arrow/write/column_pages.cpp
  parquet/arrow/write/dictionary.cpp
  parquet/arrow/write/fixed_size_binary/basic.cpp
  parquet/arrow/write/flat.cpp
  parquet/arrow/write/nested/dremel.cpp
  parquet/arrow/write/nested/nested.cpp
  parquet/arrow/write/pages.cpp
  parquet/arrow/write/primitive/basic.cpp
  parquet/arrow/write/schema.cpp
  parquet/arrow/write/utils.cpp
)
list(APPEND VEXIL_PARQUET_TEST_SOURCES
  tests/arrow_write/column_pages_test.cpp
  tests/arrow_write/dremel_test.cpp
  tests/arrow_write/schema_test.cpp
  tests/arrow_write/value_pages_test.cpp
)
