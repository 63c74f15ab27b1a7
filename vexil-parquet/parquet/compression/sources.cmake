# Sources and tests of vexil-parquet/parquet/compression (page block).
list(APPEND VEXIL_PARQUET_SOURCES
  parquet/compression/compress.cpp
  parquet/compression/decompress.cpp
  parquet/compression/levels.cpp
)
list(APPEND VEXIL_PARQUET_TEST_SOURCES
  tests/compression/codec_test.cpp
)
list(APPEND VEXIL_PARQUET_DEPS ${VEXIL_CODEC_LIBS})
