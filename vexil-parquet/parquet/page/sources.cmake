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
include(${CMAKE_CURRENT_LIST_DIR}/../../tests/interop/interop.cmake)
# The page fuzz target joins the fuzz targets once fuzz/ (added after these lists) defines them.
if(VEXIL_FUZZ)
  cmake_language(DEFER CALL include ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/page_fuzz.cmake)
endif()
