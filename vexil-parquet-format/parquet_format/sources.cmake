# Sources and tests of vexil-parquet-format/parquet_format (schema, column chunk and footer records).
list(APPEND VEXIL_PARQUET_FORMAT_SOURCES
)
list(APPEND VEXIL_PARQUET_FORMAT_TEST_SOURCES
)
