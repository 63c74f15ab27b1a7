# Sources and tests of the page header records (vexil-parquet-format/parquet_format, page block).
list(APPEND VEXIL_PARQUET_FORMAT_SOURCES
)
list(APPEND VEXIL_PARQUET_FORMAT_TEST_SOURCES
)
