# DataFrame and Column sources (included from vexil-core/CMakeLists.txt).
list(APPEND VEXIL_CORE_SOURCES
  frame/column/column.cpp
  frame/column/column_ops.cpp
  frame/column/partitioned.cpp
  frame/column/scalar_column.cpp
  frame/frame.cpp
  frame/rows.cpp
  frame/stack.cpp
)
