# Sources and tests of vexil-parquet/parquet/compression (page block).
list(APPEND VEXIL_PARQUET_SOURCES
)
list(APPEND VEXIL_PARQUET_TEST_SOURCES
)
