# Sources and tests of vexil-parquet/parquet/schema (schema types, annotation checks, thrift conversions).
list(APPEND VEXIL_PARQUET_SOURCES
  parquet/schema/io_thrift/from_thrift.cpp
  parquet/schema/io_thrift/to_thrift.cpp
  parquet/schema/types.cpp
)
list(APPEND VEXIL_PARQUET_TEST_SOURCES
  tests/schema/from_thrift_test.cpp
  tests/schema/types_test.cpp
)
