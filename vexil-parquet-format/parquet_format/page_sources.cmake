# Sources and tests of the page header records (vexil-parquet-format/parquet_format, page block).
list(APPEND VEXIL_PARQUET_FORMAT_SOURCES
  parquet_format/page_header.cpp
)
list(APPEND VEXIL_PARQUET_FORMAT_TEST_SOURCES
  tests/parquet_format/page_header_test.cpp
)
