# The Arrow schema of a Parquet file (paths relative to vexil-parquet/).
list(APPEND VEXIL_PARQUET_SOURCES
  parquet/arrow/schema.cpp
  parquet/arrow/read/statistics.cpp
)
list(APPEND VEXIL_PARQUET_TEST_SOURCES
  tests/arrow/schema_test.cpp
  tests/arrow/statistics_test.cpp
)
