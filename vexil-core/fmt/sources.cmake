# Sources and tests of vexil-core/fmt (value texts).
list(APPEND VEXIL_CORE_SOURCES
  fmt/strftime.cpp
  fmt/temporal_text.cpp
  fmt/value_text.cpp
)
list(APPEND VEXIL_CORE_TEST_SOURCES
  tests/fmt/value_text_test.cpp
  tests/fmt/display_test.cpp
)
