# Sources and tests of vexil-parquet-format/thrift (compact protocol reader, varints, errors).
list(APPEND VEXIL_PARQUET_FORMAT_SOURCES
  thrift/errors.cpp
  thrift/protocol/compact.cpp
  thrift/varint/decode.cpp
)
list(APPEND VEXIL_PARQUET_FORMAT_TEST_SOURCES
  tests/thrift/compact_test.cpp
)
list(APPEND VEXIL_PARQUET_FORMAT_SOURCES
  thrift/protocol/compact_encoder.cpp
)
list(APPEND VEXIL_PARQUET_FORMAT_TEST_SOURCES
  tests/thrift/compact_encoder_test.cpp
)
