# Sources and tests of vexil-parquet/parquet/metadata.
list(APPEND VEXIL_PARQUET_SOURCES
)
list(APPEND VEXIL_PARQUET_TEST_SOURCES
)
