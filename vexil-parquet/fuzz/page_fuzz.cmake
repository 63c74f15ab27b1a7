# The page and decoder fuzz target; included at the end of vexil-parquet's directory (after the
# fuzz targets' helper is defined) by the page block's source list.
vexil_parquet_fuzz_target(page_fuzz ${CMAKE_CURRENT_LIST_DIR}/page_fuzz.cpp)
