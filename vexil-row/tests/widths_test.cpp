/// RowWidths: the two forms, the change of form, chunk collapsing and row offsets.
#include "vexil-row/widths.h"

#include <vector>

#include "vexil-testing/testing.h"

namespace vexil::row {
namespace {

// Exercises RowWidths by adding columns with push_constant, push_iter and push, then comparing
// per-row widths, sums and start offsets with values worked out by hand. The helper copies the
// offsets into a std::vector so that they compare directly with a literal. Failed count and index
// checks are matched by their panic text.
std::vector<uint64_t> offsets_of(const RowWidths& w) {
  arrow::Vec<uint64_t> v;
  w.extend_with_offsets(v);
  return {v.begin(), v.end()};
}

TEST(WidthsTest, StaysConstantWhileWidthsAgree) {
  RowWidths w(3);
  w.push_constant(2);
  w.push_iter(3, [](uint64_t) { return uint64_t{4}; });
  EXPECT_TRUE(w.is_constant());
  EXPECT_EQ(w.sum(), 18u);
  // Each row is 2 + 4 = 6 bytes wide, so row i starts at 6 × i.
  EXPECT_EQ(offsets_of(w), (std::vector<uint64_t>{0, 6, 12}));
}

TEST(WidthsTest, TurnsVariableAtTheFirstDifferentRow) {
  RowWidths w(3);
  w.push_constant(2);
  // The first two widths agree, so the form changes only at row 2, and the 2 bytes pushed earlier
  // must reach every entry.
  const uint64_t pushed[] = {5, 5, 7};
  w.push_iter(3, [&](uint64_t i) { return pushed[i]; });
  ASSERT_FALSE(w.is_constant());
  EXPECT_EQ(std::vector<uint64_t>(w.per_row().begin(), w.per_row().end()), (std::vector<uint64_t>{7, 7, 9}));
  EXPECT_EQ(w.sum(), 23u);
  // Later columns add to every entry.
  w.push_constant(1);
  w.push_iter(3, [](uint64_t i) { return i; });
  EXPECT_EQ(std::vector<uint64_t>(w.per_row().begin(), w.per_row().end()), (std::vector<uint64_t>{8, 9, 12}));
  EXPECT_EQ(w.sum(), 29u);
  EXPECT_EQ(offsets_of(w), (std::vector<uint64_t>{0, 8, 17}));
  EXPECT_EQ(w.get(2), 12u);
  EXPECT_PANIC("assertion failed: index < self.num_rows()", (void)w.get(3));
}

TEST(WidthsTest, PushOfVariableOntoConstant) {
  RowWidths base(2);
  base.push_constant(3);
  RowWidths other(2);
  other.push_iter(2, [](uint64_t i) { return 1 + i; });
  base.push(other);
  // The shared 3 bytes are added to the widths 1 and 2.
  EXPECT_EQ(std::vector<uint64_t>(base.per_row().begin(), base.per_row().end()), (std::vector<uint64_t>{4, 5}));
  EXPECT_EQ(base.sum(), 9u);
}

TEST(WidthsTest, CollapseChunks) {
  RowWidths w(6);
  w.push_iter(6, [](uint64_t i) { return i + 1; });
  // The chunks add up 1 + 2, 3 + 4 and 5 + 6, so the sum stays 21.
  const RowWidths c = w.collapse_chunks(2, 3);
  EXPECT_EQ(std::vector<uint64_t>(c.per_row().begin(), c.per_row().end()), (std::vector<uint64_t>{3, 7, 11}));
  EXPECT_EQ(c.sum(), 21u);
  RowWidths k(4);
  k.push_constant(5);
  EXPECT_EQ(k.collapse_chunks(2, 2).constant_width(), 10u);
  EXPECT_EQ(RowWidths(0).collapse_chunks(0, 7).num_rows(), 7u);
  // Four rows leave a remainder of 1 in chunks of 3; chunk size 0 is accepted only for zero rows.
  EXPECT_PANIC("assertion `left == right` failed", (void)k.collapse_chunks(3, 1));
  EXPECT_PANIC("assertion `left == right` failed", (void)k.collapse_chunks(0, 1));
}

TEST(WidthsTest, ZeroRowsAndCountMismatch) {
  RowWidths w(0);
  // With no rows the callback is never called, so its 9 does not become the shared width.
  w.push_iter(0, [](uint64_t) { return uint64_t{9}; });
  EXPECT_TRUE(w.is_constant());
  EXPECT_EQ(w.sum(), 0u);
  EXPECT_TRUE(offsets_of(w).empty());
  RowWidths two(2);
  EXPECT_PANIC("assertion `left == right` failed\n  left: 3\n right: 2",
               two.push_iter(3, [](uint64_t) { return uint64_t{1}; }));
}

}  // namespace
}  // namespace vexil::row
