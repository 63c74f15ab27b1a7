# Sources and tests of vexil-parquet/parquet/statistics (typed statistics and their reduction).
list(APPEND VEXIL_PARQUET_SOURCES
  parquet/statistics/statistics.cpp
  parquet/statistics/truncate.cpp
)
list(APPEND VEXIL_PARQUET_TEST_SOURCES
  tests/statistics/statistics_test.cpp
  tests/statistics/truncate_test.cpp
)
