# Data types, buffers, storage and bitmaps (paths relative to vexil-arrow/).
list(APPEND VEXIL_ARROW_SOURCES
  vec/vec_alloc.cpp
  datatypes/physical_type.cpp
  datatypes/datatype.cpp
  datatypes/type_functions.cpp
  buffer/storage.cpp
  bitmap/aligned.cpp
  bitmap/utils.cpp
  bitmap/chunks.cpp
  bitmap/bitmap.cpp
  bitmap/mutable.cpp
  bitmap/builder.cpp
  bitmap/ops.cpp
  bitmap/iterator.cpp
  temporal_conversions.cpp
  temporal_parse.cpp)
list(APPEND VEXIL_ARROW_TEST_SOURCES
  tests/datatypes_test.cpp
  tests/buffer_test.cpp
  tests/vec_alloc_test.cpp
  tests/bitmap_utils_test.cpp
  tests/bitmap_runs_test.cpp
  tests/bitmap_test.cpp
  tests/bitmap_builder_test.cpp
  tests/bitmap_ops_test.cpp
  tests/bitmap_iterator_test.cpp
  tests/temporal_parse_test.cpp)
