# Sources and tests of vexil-parquet/parquet/read (footer reading).
list(APPEND VEXIL_PARQUET_SOURCES
)
list(APPEND VEXIL_PARQUET_TEST_SOURCES
)
