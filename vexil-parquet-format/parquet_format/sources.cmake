# Sources and tests of vexil-parquet-format/parquet_format (schema, column chunk and footer records).
list(APPEND VEXIL_PARQUET_FORMAT_SOURCES
  parquet_format/column_chunk.cpp
  parquet_format/file_metadata.cpp
  parquet_format/schema.cpp
)
list(APPEND VEXIL_PARQUET_FORMAT_TEST_SOURCES
  tests/parquet_format/records_test.cpp
)
# Writers of the records (page headers, statistics, page indexes, the footer).
list(APPEND VEXIL_PARQUET_FORMAT_SOURCES
  parquet_format/file_metadata_write.cpp
  parquet_format/page_header_write.cpp
)
list(APPEND VEXIL_PARQUET_FORMAT_TEST_SOURCES
  tests/parquet_format/record_write_test.cpp
)
