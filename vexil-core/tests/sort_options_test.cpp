/// Tests of the sort option records' debug text, which plan displays show inside sort_by.
#include "vexil-core/chunked_array/ops/sort/sort_options.h"

#include <gtest/gtest.h>

namespace vexil {
namespace {

TEST(SortOptionsTest, MultipleOptionsDebugText) {
  EXPECT_EQ(SortMultipleOptions{}.debug(),
            "SortMultipleOptions { descending: [false], nulls_last: [false], multithreaded: true, "
            "maintain_order: false, limit: None }");
  SortMultipleOptions o;
  o.descending = {true, false};
  o.nulls_last = {};
  o.multithreaded = false;
  o.maintain_order = true;
  o.limit = 7;
  EXPECT_EQ(o.debug(),
            "SortMultipleOptions { descending: [true, false], nulls_last: [], multithreaded: false, "
            "maintain_order: true, limit: Some(7) }");
}

}  // namespace
}  // namespace vexil
