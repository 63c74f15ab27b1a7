# Sources and tests of the plan optimizer, included by vexil-plan/CMakeLists.txt.
set(VEXIL_PLAN_OPTIMIZER_SOURCES
  plans/optimizer/result_types.cpp
)
set(VEXIL_PLAN_OPTIMIZER_TESTS
  tests/optimizer_result_types_test.cpp
)
