# The reader of files from an independent writer (run by tools/parquet-interop, not by ctest: the
# writer comes from the npm registry).
if(VEXIL_BUILD_TESTS)
  add_executable(parquet_interop_check ${CMAKE_CURRENT_LIST_DIR}/check_pages.cpp)
  target_compile_options(parquet_interop_check PRIVATE ${VEXIL_WARNINGS})
  target_link_libraries(parquet_interop_check PRIVATE vexil_parquet)
endif()
