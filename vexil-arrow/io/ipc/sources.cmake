# Arrow IPC (paths relative to vexil-arrow/). The flatbuffer table accessors are generated from
# format.fbs at build time, so they always match the installed flatbuffers headers; only sources
# of vexil-arrow (and its tests) see the generated header.
set(VEXIL_IPC_GENERATED_DIR ${CMAKE_CURRENT_BINARY_DIR}/io/ipc/generated)
add_custom_command(
  OUTPUT ${VEXIL_IPC_GENERATED_DIR}/format_generated.h
  COMMAND ${CMAKE_COMMAND} -E make_directory ${VEXIL_IPC_GENERATED_DIR}
  COMMAND ${VEXIL_FLATC} --cpp -o ${VEXIL_IPC_GENERATED_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/io/ipc/format.fbs
  DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/io/ipc/format.fbs
  COMMENT "Generating the IPC flatbuffer accessors"
  VERBATIM)
list(APPEND VEXIL_ARROW_SOURCES
  ${VEXIL_IPC_GENERATED_DIR}/format_generated.h
  io/ipc/compression.cpp
  io/ipc/format_error.cpp
  io/ipc/framing.cpp
  io/ipc/read/mmap.cpp
  io/ipc/read/reader.cpp
  io/ipc/read/schema.cpp
  io/ipc/write/dictionary.cpp
  io/ipc/write/file_writer.cpp
  io/ipc/write/schema.cpp
  io/ipc/write/serialize.cpp
  io/ipc/write/sink.cpp)
list(APPEND VEXIL_ARROW_TEST_SOURCES
  ${VEXIL_IPC_GENERATED_DIR}/format_generated.h
  tests/io/ipc/compression_test.cpp
  tests/io/ipc/file_writer_test.cpp
  tests/io/ipc/framing_test.cpp
  tests/io/ipc/mmap_test.cpp
  tests/io/ipc/reader_test.cpp
  tests/io/ipc/schema_test.cpp
  tests/io/ipc/schema_write_test.cpp
  tests/io/ipc/serialize_test.cpp)
