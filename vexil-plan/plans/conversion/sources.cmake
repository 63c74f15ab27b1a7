# Sources and tests of the plan lowering and plan support, included by vexil-plan/CMakeLists.txt.
set(VEXIL_PLAN_CONVERSION_SOURCES
  plans/conversion/expr_traversal.cpp
  plans/conversion/expr_names.cpp
  plans/conversion/expr_expansion.cpp
)
set(VEXIL_PLAN_CONVERSION_TESTS
)
