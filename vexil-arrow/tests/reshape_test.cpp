/// Tests of reshaping into fixed-size lists, their dimensions and the push-down of list nulls.
#include "vexil-arrow/datatypes/reshape.h"

#include <limits>

#include "vexil-arrow/tests/nested_util.h"
#include "vexil-testing/testing.h"

namespace vexil::arrow {
namespace {

using namespace vexil::arrow::test;

// Folds flat arrays into nested fixed-size lists, reads the dimensions back, and pushes list-level
// nulls into the child values. The case table hands a leaf and a shape to the reshape, then
// compares either the error text or the dimensions found by walking the nested result. The second
// test builds its lists directly, so the dimension reader and the push-down are checked without
// relying on the reshape.
constexpr ReshapeDimension kInfer = ReshapeDimension::infer();
ReshapeDimension dim(uint64_t d) { return ReshapeDimension::specified(d); }

// The values are 0 to n-1 without nulls; n = 0 gives the empty array that the zero-dimension cases
// need.
ArrayRef leaf(size_t n) {
  OptI64 v;
  for (size_t i = 0; i < n; ++i) v.push_back(static_cast<int64_t>(i));
  return i64s(v);
}

TEST(ReshapeTest, ShapesAsOneTable) {
  struct Case {
    std::string name;
    size_t n;
    std::vector<ReshapeDimension> shape;
    std::string text;                 // error text, or empty
    std::vector<uint64_t> dims = {};  // the resulting dimensions when nested
  };
  // An inferred size is the length divided by the product of the others: 12 / (2 * 2) = 3. A given
  // outer size may be overruled: 12 values in rows of 3 make 4 rows, although 2 were asked for. In
  // the overflow case 2^62 * 8 is 2^65, which wraps to 0 in 64 bits, yet the ordinary size
  // mismatch must be reported and not a zero dimension.
  const std::vector<Case> cases = {
      {"(2, 3) over 6", 6, {dim(2), dim(3)}, "", {2, 3}},
      {"(inferred, 3) over 6", 6, {kInfer, dim(3)}, "", {2, 3}},
      {"the outer size is not enforced", 12, {dim(2), dim(3)}, "", {4, 3}},
      {"(2, inferred, 2) over 12", 12, {dim(2), kInfer, dim(2)}, "", {2, 3, 2}},
      {"(4, 3) over 6", 6, {dim(4), dim(3)}, "cannot reshape array of size 6 into shape (4, 3)"},
      {"two inferred", 6, {kInfer, kInfer}, "can only specify one inferred dimension"},
      {"two inferred over nothing", 0, {kInfer, kInfer}, "can only specify one inferred dimension"},
      {"no dimension", 6, {}, "at least one dimension must be specified"},
      {"(0, 3) over nothing", 0, {dim(0), dim(3)}, "", {0, 3}},
      {"(2, 0) over nothing", 0, {dim(2), dim(0)}, "", {2, 0}},
      {"(2, inferred) over nothing", 0, {dim(2), kInfer}, "", {2, 0}},
      {"(2, 3) over nothing", 0, {dim(2), dim(3)},
       "cannot reshape empty array into shape without zero dimension: (2, 3)"},
      {"(2, 0) over values", 4, {dim(2), dim(0)},
       "cannot reshape non-empty array into shape containing a zero dimension: (2, 0)"},
      {"sizes whose product overflows", 6, {dim(uint64_t{1} << 62), dim(8)},
       "cannot reshape array of size 6 into shape (4611686018427387904, 8)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = reshape_into_fixed_size_lists(leaf(c.n), c.shape);
    if (!c.text.empty()) {
      EXPECT_ENGINE_ERROR(InvalidOperation, c.text, r);
      continue;
    }
    ASSERT_OK(r);
    // The cast holds because successful rows have two or more dimensions; a single one yields a
    // plain leaf and is checked after the loop.
    const auto& nested = array_cast<FixedSizeListArray>(**r);
    std::vector<uint64_t> got;
    for (ReshapeDimension d : fixed_size_list_dimensions(nested)) got.push_back(d.size());
    EXPECT_EQ(got, c.dims);
    EXPECT_EQ(nested.dtype().child().name.view(), "item");
  }
  // One dimension gives the leaf back, unchanged.
  ArrayRef six = leaf(6);
  // The address is taken before the move empties `six`, so the later comparison proves that the
  // same object comes back.
  const Array* before = six.get();
  const ReshapeDimension three[] = {dim(3)};
  ASSERT_OK_AND_ASSIGN(ArrayRef same, reshape_into_fixed_size_lists(std::move(six), three));
  EXPECT_EQ(same.get(), before);
  EXPECT_EQ(shape_text(std::vector<ReshapeDimension>{kInfer, dim(3)}), "(inferred, 3)");
  EXPECT_EQ(shape_text(three), "(3)");
  EXPECT_PANIC("assertion failed: v <= i64::MAX as u64", (void)dim(std::numeric_limits<uint64_t>::max()));
}

TEST(ReshapeTest, DimensionsAndPushDown) {
  // 30 leaves in threes make 10 inner lists, and those in twos make 5 outer ones. The leading 5 is
  // thus the array's length, while 2 and 3 are list widths.
  FixedSizeListArray inner = fixed_list(leaf(30), 3);
  FixedSizeListArray outer = fixed_list(std::make_unique<FixedSizeListArray>(inner), 2);
  std::vector<uint64_t> got;
  for (ReshapeDimension d : fixed_size_list_dimensions(outer)) got.push_back(d.size());
  EXPECT_EQ(got, (std::vector<uint64_t>{5, 2, 3}));

  // The second list is null and covers child slots 2 and 3, so the values 3 and 4 turn null.
  FixedSizeListArray plain = fixed_list(i64s({1, 2, 3, 4}), 2, std::vector<bool>{1, 0});
  EXPECT_EQ(read_i64(fixed_size_list_push_validity_down(plain).values()), (OptI64{1, 2, std::nullopt, std::nullopt}));
  // A null already in the child has to survive: a slot stays valid only if both it and its list
  // are.
  FixedSizeListArray child_nulls = fixed_list(i64s({std::nullopt, 2, 3, 4}), 2, std::vector<bool>{1, 0});
  FixedSizeListArray pushed = fixed_size_list_push_validity_down(child_nulls);
  EXPECT_EQ(read_i64(pushed.values()), (OptI64{std::nullopt, 2, std::nullopt, std::nullopt}));
  // The list keeps its own null after the push.
  EXPECT_EQ(pushed.null_count(), 1u);
  FixedSizeListArray no_nulls = fixed_list(i64s({1, 2}), 2);
  // With no nulls at either level, no validity bitmap is created for the child.
  EXPECT_EQ(fixed_size_list_push_validity_down(no_nulls).values().validity(), nullptr);
}

}  // namespace
}  // namespace vexil::arrow
