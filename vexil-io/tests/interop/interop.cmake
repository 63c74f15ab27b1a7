# The writer of files for independent readers (run by tools/parquet-write-interop, not by ctest:
# the readers come from the npm registry).
# Built in the plain configuration only: the interop scripts run the release build.
if(VEXIL_BUILD_TESTS AND NOT VEXIL_SANITIZE)
  add_executable(parquet_write_files ${CMAKE_CURRENT_LIST_DIR}/write_files.cpp)
  target_compile_options(parquet_write_files PRIVATE ${VEXIL_WARNINGS})
  target_link_libraries(parquet_write_files PRIVATE vexil_io)
endif()
if(VEXIL_BUILD_TESTS AND NOT VEXIL_SANITIZE)
  add_executable(parquet_write_nested_files ${CMAKE_CURRENT_LIST_DIR}/write_nested_files.cpp)
  target_compile_options(parquet_write_nested_files PRIVATE ${VEXIL_WARNINGS})
  target_link_libraries(parquet_write_nested_files PRIVATE vexil_io)
endif()
