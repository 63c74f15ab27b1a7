# Sources and tests of vexil-parquet/parquet/metadata (schema descriptor, file, row-group and chunk metadata).
list(APPEND VEXIL_PARQUET_SOURCES
  parquet/metadata/column_chunk_metadata.cpp
  parquet/metadata/file_metadata.cpp
  parquet/metadata/key_value.cpp
  parquet/metadata/row_metadata.cpp
  parquet/metadata/schema_descriptor.cpp
  parquet/metadata/sort.cpp
)
list(APPEND VEXIL_PARQUET_TEST_SOURCES
  tests/metadata/file_metadata_test.cpp
)
list(APPEND VEXIL_PARQUET_DEPS absl::flat_hash_map absl::inlined_vector)
