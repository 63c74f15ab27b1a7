# Sources and tests of vexil-parquet/parquet/read (footer reading).
list(APPEND VEXIL_PARQUET_SOURCES
  parquet/read/metadata.cpp
)
list(APPEND VEXIL_PARQUET_TEST_SOURCES
  tests/read/metadata_test.cpp
)
