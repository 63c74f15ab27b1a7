# DataFrame and Column sources, with the element-wise operand utilities they bring (included from
# vexil-core/CMakeLists.txt).
list(APPEND VEXIL_CORE_SOURCES
  frame/column/column.cpp
  frame/column/column_ops.cpp
  frame/column/partitioned.cpp
  frame/column/scalar_column.cpp
  frame/frame.cpp
  frame/layout.cpp
  frame/rows.cpp
  frame/stack.cpp
  utils/arithmetic_operands.cpp
)
list(APPEND VEXIL_CORE_TEST_SOURCES
  tests/column_ops_test.cpp
  tests/frame_layout_test.cpp
  tests/frame_rows_test.cpp
  tests/frame_stack_test.cpp
  tests/frame_once_cell_test.cpp
)
