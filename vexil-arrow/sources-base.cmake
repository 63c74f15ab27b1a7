# Data types, buffers, storage and bitmaps (paths relative to vexil-arrow/).
list(APPEND VEXIL_ARROW_SOURCES placeholder.cpp)
