# Sources and tests of vexil-parquet-format/parquet_format (schema, column chunk and footer records).
list(APPEND VEXIL_PARQUET_FORMAT_SOURCES
  parquet_format/column_chunk.cpp
  parquet_format/file_metadata.cpp
  parquet_format/schema.cpp
)
list(APPEND VEXIL_PARQUET_FORMAT_TEST_SOURCES
  tests/parquet_format/records_test.cpp
)
