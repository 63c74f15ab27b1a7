# Sources and tests of vexil-core/series (the Series handle and its per-type implementations).
list(APPEND VEXIL_CORE_SOURCES
  series/downcast.cpp
  series/from_any_values.cpp
  series/series.cpp
  series/series_impl.cpp
  series/implementations/boolean.cpp
  series/implementations/null.cpp
  series/implementations/numeric.cpp
  series/implementations/string.cpp
)
list(APPEND VEXIL_CORE_TEST_SOURCES
)
