# Sources and tests of vexil-parquet/parquet/page (page block).
list(APPEND VEXIL_PARQUET_SOURCES
  parquet/page/expand.cpp
  parquet/page/page.cpp
  parquet/page/reader.cpp
)
list(APPEND VEXIL_PARQUET_TEST_SOURCES
  tests/page/corrupt_pages_test.cpp
  tests/page/page_test.cpp
)
# OPTIONAL: the source package of the R library carries no tests.
include(${CMAKE_CURRENT_LIST_DIR}/../../tests/interop/interop.cmake OPTIONAL)
