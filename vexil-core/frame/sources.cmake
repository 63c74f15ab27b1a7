# DataFrame and Column sources, with the element-wise operand utilities they bring (included from
# vexil-core/CMakeLists.txt).
list(APPEND VEXIL_CORE_SOURCES
  frame/column/column.cpp
  frame/column/column_binary.cpp
  frame/column/column_forward.cpp
  frame/column/column_group_agg.cpp
  frame/column/column_ops.cpp
  frame/column/column_reduce.cpp
  frame/column/list_column_ops.cpp
  frame/column/partitioned.cpp
  frame/column/scalar_column.cpp
  frame/column_lists.cpp
  frame/frame.cpp
  frame/group_by/aggregations/boolean.cpp
  frame/group_by/aggregations/dispatch.cpp
  frame/group_by/aggregations/numeric.cpp
  frame/group_by/aggregations/string.cpp
  frame/group_by/frame_group_by.cpp
  frame/group_by/group_index.cpp
  frame/group_by/into_groups.cpp
  hashing/vector_hasher.cpp
  frame/layout.cpp
  frame/record_batch.cpp
  frame/rows.cpp
  frame/sort.cpp
  frame/split.cpp
  frame/stack.cpp
  utils/arithmetic_operands.cpp
)
list(APPEND VEXIL_CORE_TEST_SOURCES
  tests/column_forward_test.cpp
  tests/column_ops_test.cpp
  tests/column_views_test.cpp
  tests/frame_column_lists_test.cpp
  tests/frame_layout_test.cpp
  tests/frame_record_batch_test.cpp
  tests/frame_rows_test.cpp
  tests/frame_sort_test.cpp
  tests/frame_stack_test.cpp
  tests/group_index_test.cpp
  tests/frame_split_test.cpp
  tests/group_by/aggregations_test.cpp
  tests/group_by/into_groups_test.cpp
  tests/hashing/vector_hasher_test.cpp
)
