# The writer of IPC files for independent readers (run by tools/ipc-write-interop, not by ctest:
# the readers come from the npm registry).
# Built in the plain configuration only: the interop script runs the release build.
if(VEXIL_BUILD_TESTS AND NOT VEXIL_SANITIZE)
  add_executable(ipc_write_files ${CMAKE_CURRENT_LIST_DIR}/write_files.cpp)
  target_compile_options(ipc_write_files PRIVATE ${VEXIL_WARNINGS})
  target_link_libraries(ipc_write_files PRIVATE vexil_arrow)
endif()
# The reader's side: files of independent writers read by the engine and written again for the
# independent readers (run by tools/ipc-write-interop).
if(VEXIL_BUILD_TESTS)
  add_executable(ipc_rewrite_files ${CMAKE_CURRENT_LIST_DIR}/rewrite_files.cpp)
  target_compile_options(ipc_rewrite_files PRIVATE ${VEXIL_WARNINGS})
  target_link_libraries(ipc_rewrite_files PRIVATE vexil_arrow)
endif()
