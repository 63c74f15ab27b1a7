# Foreign IPC files read into frames and written again for independent readers (run by
# tools/ipc-write-interop, not by ctest: the writers and readers come from the npm registry).
if(VEXIL_BUILD_TESTS AND NOT VEXIL_SANITIZE)
  add_executable(ipc_frame_files ${CMAKE_CURRENT_LIST_DIR}/frame_files.cpp)
  target_compile_options(ipc_frame_files PRIVATE ${VEXIL_WARNINGS})
  target_link_libraries(ipc_frame_files PRIVATE vexil_io)
endif()
