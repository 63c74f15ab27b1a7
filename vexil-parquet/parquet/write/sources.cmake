# Sources and tests of vexil-parquet/parquet/write (page compression, page writer, page indexes).
list(APPEND VEXIL_PARQUET_SOURCES
  parquet/write/compression.cpp
  parquet/write/file_sink.cpp
  parquet/write/file_writer.cpp
  parquet/write/page_writer.cpp
)
list(APPEND VEXIL_PARQUET_TEST_SOURCES
  tests/write/page_writer_test.cpp
)
