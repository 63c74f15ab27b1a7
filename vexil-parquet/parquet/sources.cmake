# Sources and tests of vexil-parquet/parquet (errors of the Parquet layers).
list(APPEND VEXIL_PARQUET_SOURCES
  parquet/error.cpp
)
list(APPEND VEXIL_PARQUET_TEST_SOURCES
  tests/error_test.cpp
)
