# Sources and tests of vexil-parquet/parquet/arrow/read/deserialize (decoding pages into arrays).
list(APPEND VEXIL_PARQUET_SOURCES
  parquet/arrow/read/deserialize/column_reader.cpp
  parquet/arrow/read/deserialize/row_filter.cpp
)
list(APPEND VEXIL_PARQUET_TEST_SOURCES
)
