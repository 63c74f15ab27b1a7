# Sources of the logical column layer (categorical string cache).
list(APPEND VEXIL_CORE_SOURCES
  chunked_array/logical/categorical/string_cache.cpp
)
