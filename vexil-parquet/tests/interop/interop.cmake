# The reader of files from an independent writer (run by tools/parquet-interop, not by ctest: the
# writer comes from the npm registry).
# Built in the plain configuration only: the interop scripts run the release build.
if(VEXIL_BUILD_TESTS AND NOT VEXIL_SANITIZE)
  add_executable(parquet_interop_check ${CMAKE_CURRENT_LIST_DIR}/check_pages.cpp)
  target_compile_options(parquet_interop_check PRIVATE ${VEXIL_WARNINGS})
  target_link_libraries(parquet_interop_check PRIVATE vexil_parquet)
endif()
