/// Tests of the sort option records' debug text, which plan displays show inside sort_by.
#include "vexil-core/chunked_array/ops/sort/sort_options.h"

#include <gtest/gtest.h>

namespace vexil {
namespace {

// An empty brace value pins the defaults in the text itself: a missing limit prints as `None`, a
// set one as `Some(7)`.
TEST(SortOptionsTest, MultipleOptionsDebugText) {
  EXPECT_EQ(SortMultipleOptions{}.debug(),
            "SortMultipleOptions { descending: [false], nulls_last: [false], multithreaded: true, "
            "maintain_order: false, limit: None }");
  SortMultipleOptions o;
  o.descending = {true, false};
  // An emptied flag list prints as `[]`; it is not filled up to the two entries of `descending`.
  o.nulls_last = {};
  o.multithreaded = false;
  o.maintain_order = true;
  o.limit = 7;
  EXPECT_EQ(o.debug(),
            "SortMultipleOptions { descending: [true, false], nulls_last: [], multithreaded: false, "
            "maintain_order: true, limit: Some(7) }");
}

TEST(SortOptionsTest, DefaultsAndOneKey) {
  EXPECT_EQ(sort_multiple_options_default(), SortMultipleOptions{});
  const SortMultipleOptions d = sort_multiple_options_default();
  // The equality above would still hold if both sides changed together, so the values are pinned
  // one by one.
  EXPECT_EQ(d.descending, std::vector<bool>{false});
  EXPECT_EQ(d.nulls_last, std::vector<bool>{false});
  EXPECT_TRUE(d.multithreaded);
  EXPECT_FALSE(d.maintain_order);
  EXPECT_FALSE(d.limit.has_value());
  // Each field differs from the default of SortMultipleOptions, so a field lost in the conversion
  // shows up in the text.
  const SingleSortOptions one{.descending = true, .nulls_last = true, .multithreaded = false, .maintain_order = true,
                              .limit = 3};
  const SortMultipleOptions m = sort_multiple_options_from_single(one);
  EXPECT_EQ(m.debug(),
            "SortMultipleOptions { descending: [true], nulls_last: [true], multithreaded: false, "
            "maintain_order: true, limit: Some(3) }");
}

}  // namespace
}  // namespace vexil
