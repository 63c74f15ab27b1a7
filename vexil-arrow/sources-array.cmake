# Arrays, builders and growables (paths relative to vexil-arrow/).
# Array interface, primitive / boolean / null arrays, their growables, empty arrays and concatenation.
list(APPEND VEXIL_ARROW_SOURCES
  array/array.cpp
  array/new.cpp
  array/concat.cpp
  array/primitive/primitive.cpp
  array/boolean/boolean.cpp
  array/null/null.cpp
  array/growable/growable.cpp
  array/growable/primitive.cpp
  array/growable/boolean.cpp)
# Offsets, binary / text arrays, binary-view arrays, fixed-size binary arrays and their growables.
list(APPEND VEXIL_ARROW_SOURCES
  offset/offsets.cpp
  array/binview/view.cpp
  array/binview/binview.cpp
  array/binview/mutable.cpp
  array/binview/compact.cpp
  array/binary/binary.cpp
  array/fixed_size_binary/fixed_size_binary.cpp
  array/dictionary/dictionary.cpp
  array/growable/binview.cpp
  array/growable/binary.cpp
  array/growable/fixed_size_binary.cpp
  array/list/list.cpp
  array/list/normalize.cpp
  array/fixed_size_list/fixed_size_list.cpp
  array/struct_/struct_.cpp
  array/map/map.cpp
  array/union/union.cpp
  array/growable/list.cpp
  array/growable/fixed_size_list.cpp
  array/growable/structure.cpp
  array/growable/dictionary.cpp
  scalar/scalar.cpp
  scalar/equal.cpp
  array/equal/equal.cpp
  datatypes/reshape.cpp
  array/values_size.cpp
  fmt/array_display.cpp
  compute/aggregate/memory.cpp
  compute/temporal.cpp
  compute/boolean_kleene.cpp
  fmt/value_text.cpp
  fmt/number_text.cpp
  fmt/number_parse.cpp)
# Tests of the array interface, primitive / boolean / null arrays, growables and concatenation.
list(APPEND VEXIL_ARROW_TEST_SOURCES
  tests/array_primitive_test.cpp
  tests/array_boolean_test.cpp
  tests/array_growable_test.cpp
  tests/array_list_test.cpp
  tests/array_fixed_size_list_test.cpp
  tests/array_struct_test.cpp
  tests/array_map_test.cpp
  tests/array_union_test.cpp
  tests/nested_growable_test.cpp
  tests/equal_test.cpp
  tests/scalar_test.cpp
  tests/reshape_test.cpp
  tests/list_normalize_test.cpp
  tests/dictionary_growable_test.cpp)
list(APPEND VEXIL_ARROW_TEST_SOURCES
  tests/offsets_test.cpp
  tests/binview_view_test.cpp
  tests/binview_array_test.cpp
  tests/binview_growable_test.cpp
  tests/binary_array_test.cpp
  tests/temporal_field_test.cpp
  tests/value_text_test.cpp
  tests/array_display_test.cpp
  tests/array_dictionary_test.cpp
  tests/boolean_kleene_test.cpp
  tests/number_parse_test.cpp)
