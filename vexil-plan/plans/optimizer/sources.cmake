# Sources and tests of the plan optimizer, included by vexil-plan/CMakeLists.txt.
set(VEXIL_PLAN_OPTIMIZER_SOURCES
  plans/optimizer/result_types.cpp
  plans/optimizer/scan_sources.cpp
  plans/optimizer/expr_inputs.cpp
  plans/optimizer/output_field.cpp
  plans/optimizer/to_expr.cpp
  plans/optimizer/rule_stack.cpp
  plans/optimizer/projection_state.cpp
  plans/optimizer/node_builders.cpp
  plans/optimizer/expr_properties.cpp
  plans/optimizer/projection_pushdown/projection_pushdown.cpp
  plans/optimizer/projection_pushdown/scan.cpp
  plans/optimizer/projection_pushdown/projection.cpp
)
set(VEXIL_PLAN_OPTIMIZER_TESTS
  tests/optimizer_result_types_test.cpp
)
