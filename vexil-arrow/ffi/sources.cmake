# The C data interface: import, export, records over borrowed memory and over mapped IPC files
# (paths relative to vexil-arrow/).
list(APPEND VEXIL_ARROW_SOURCES
  ffi/borrowed.cpp
  ffi/export.cpp
  ffi/import.cpp)
list(APPEND VEXIL_ARROW_TEST_SOURCES
  tests/ffi/export_test.cpp
  tests/ffi/import_test.cpp)
