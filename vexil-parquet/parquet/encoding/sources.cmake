# Sources and tests of vexil-parquet/parquet/encoding (page block).
list(APPEND VEXIL_PARQUET_SOURCES
  parquet/encoding/bitpacked/encode.cpp
  parquet/encoding/bitpacked/kernels.cpp
  parquet/encoding/byte_stream_split.cpp
  parquet/encoding/delta_bitpacked/decoder.cpp
  parquet/encoding/delta_bitpacked/encoder.cpp
  parquet/encoding/delta_byte_array.cpp
  parquet/encoding/encoding.cpp
  parquet/encoding/hybrid_rle/bitmap.cpp
  parquet/encoding/hybrid_rle/encoder.cpp
  parquet/encoding/hybrid_rle/reader.cpp
  parquet/encoding/uleb128.cpp
  parquet/types/native.cpp
)
list(APPEND VEXIL_PARQUET_TEST_SOURCES
  tests/encoding/bitpacked_decoder_test.cpp
  tests/encoding/bitpacked_kernels_test.cpp
  tests/encoding/byte_stream_split_test.cpp
  tests/encoding/delta_encoder_test.cpp
  tests/encoding/delta_test.cpp
  tests/encoding/hybrid_rle_encoder_test.cpp
  tests/encoding/hybrid_rle_test.cpp
  tests/types_native_test.cpp
)
