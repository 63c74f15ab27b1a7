/// Tests of UnionArray: checked construction, placeholders, slot resolution and Array operations.
#include "vexil-arrow/array/union/union.h"

#include <functional>
#include <string>

#include "vexil-arrow/array/new.h"
#include "vexil-arrow/tests/nested_util.h"
#include "vexil-testing/testing.h"

namespace vexil::arrow {
namespace {

using namespace vexil::arrow::test;

// Makes a union type whose default fields match the children that ab() builds. Without ids a
// slot's type is the child's position; with ids it is looked up among them, so for {5, 127} type 5
// means child 0 and type 127 means child 1.
ArrowDataType union_type(UnionMode mode, std::optional<std::vector<int32_t>> ids = std::nullopt,
                         std::vector<Field> fields = {Field("a", T::int32(), true), Field("b", T::int64(), true)}) {
  return T::union_(UnionType{std::move(fields), std::move(ids), mode});
}
Buffer<int8_t> types_of(std::vector<int8_t> v) { return Buffer<int8_t>::from_slice(v); }
// Builds the Int32 and Int64 children with separate lengths, so a test can make one too short. The
// values differ by child: ab(1, 2) gives {0} and {100, 101}.
std::vector<ArrayRef> ab(size_t na, size_t nb) {
  std::vector<std::optional<int32_t>> a;
  OptI64 b;
  for (size_t i = 0; i < na; ++i) a.push_back(static_cast<int32_t>(i));
  for (size_t i = 0; i < nb; ++i) b.push_back(static_cast<int64_t>(100 + i));
  std::vector<ArrayRef> out;
  out.push_back(i32s(a));
  out.push_back(i64s(b));
  return out;
}

// A case may break several rules at once; the expected text is that of the check that runs first.
// For example, "child count" passes one child for two fields and never gets as far as the types.
TEST(UnionArrayTest, CheckedConstructionTripsEachCheckInOrder) {
  struct Case {
    std::string name;
    ArrowDataType dtype;
    std::vector<int8_t> types;
    // Builds the children on demand, which also lets a Case be copied out of the initializer list.
    std::function<std::vector<ArrayRef>()> fields;
    // Absent means that no offsets are passed at all, which is what a sparse union needs.
    std::optional<std::vector<int32_t>> offsets;
    std::string text;
  };
  const ArrowDataType sparse = union_type(UnionMode::Sparse);
  const ArrowDataType dense = union_type(UnionMode::Dense);
  const auto one_field = [] {
    std::vector<ArrayRef> v;
    v.push_back(i32s({1, 2, 3}));
    return v;
  };
  // 128 fields is one more than i8::MAX (127). The case also passes 128 children, so the count
  // check before it is satisfied.
  std::vector<Field> many;
  for (int k = 0; k < 128; ++k) many.emplace_back(NameStr("f" + std::to_string(k)), T::int32(), true);
  // In "type absent from the ids", type 0 would be a fine position but is not in {5, 127}, so it
  // is refused. In "dense offset past its child", slot 2 reads position 2 of child b, which has
  // only positions 0 and 1; "dense accepted" differs just in using 0 there. In "sparse child
  // shorter than the union", the one slot that names child b is slot 1, which b does have, yet the
  // case fails because each child must cover all 3 slots.
  const std::vector<Case> cases = {
      {"not a union", T::int32(), {0}, [] { return ab(3, 3); }, std::nullopt,
       "The UnionArray requires a logical type of DataType::Union"},
      {"child count", sparse, {0}, one_field, std::nullopt,
       "the number of `fields` must equal the number of children fields in DataType::Union"},
      {"128 fields", union_type(UnionMode::Sparse, std::nullopt, many), {0},
       [] {
         std::vector<ArrayRef> v;
         for (int k = 0; k < 128; ++k) v.push_back(i32s({1}));
         return v;
       },
       std::nullopt, "the number of `fields` cannot be larger than i8::MAX"},
      {"child type", sparse, {0}, [] { auto v = ab(3, 3); v[1] = i32s({1, 2, 3}); return v; }, std::nullopt,
       "the children DataTypes of a UnionArray must equal the children data types.\n"
       "                         However, the field 1 has data type Int64 but the value has data type Int32"},
      // A short offsets buffer is reported before the mode.
      {"offsets shorter than types", dense, {0, 1, 0}, [] { return ab(3, 3); }, std::vector<int32_t>{0, 1},
       "in a UnionArray, the offsets' length must be equal to the number of types"},
      {"sparse with offsets", sparse, {0, 1, 0}, [] { return ab(3, 3); }, std::vector<int32_t>{0, 1, 2},
       "in a sparse UnionArray, the offsets must be set (and vice-versa)"},
      {"dense without offsets", dense, {0, 1, 0}, [] { return ab(3, 3); }, std::nullopt,
       "in a sparse UnionArray, the offsets must be set (and vice-versa)"},
      {"ids count", union_type(UnionMode::Sparse, std::vector<int32_t>{5}), {5}, [] { return ab(1, 1); }, std::nullopt,
       "in a union, when the ids are set, their length must be equal to the number of fields"},
      {"id 128", union_type(UnionMode::Sparse, std::vector<int32_t>{5, 128}), {5}, [] { return ab(1, 1); }, std::nullopt,
       "in a union, when the ids are set, every id must belong to [0, 128["},
      {"id -1", union_type(UnionMode::Sparse, std::vector<int32_t>{-1, 3}), {3}, [] { return ab(1, 1); }, std::nullopt,
       "in a union, when the ids are set, every id must belong to [0, 128["},
      {"negative type with ids", union_type(UnionMode::Sparse, std::vector<int32_t>{5, 127}), {5, -1},
       [] { return ab(2, 2); }, std::nullopt, "in a union, when the ids are set, every type must be >= 0"},
      {"type absent from the ids", union_type(UnionMode::Sparse, std::vector<int32_t>{5, 127}), {5, 0},
       [] { return ab(2, 2); }, std::nullopt,
       "in a union, when the ids are set, each id must be smaller than the number of fields."},
      {"negative type without ids", sparse, {0, -1}, [] { return ab(2, 2); }, std::nullopt,
       "every type in `types` must be larger than 0 and smaller than the number of fields."},
      {"type naming no child", sparse, {0, 2}, [] { return ab(2, 2); }, std::nullopt,
       "every type in `types` must be larger than 0 and smaller than the number of fields."},
      {"dense offset past its child", dense, {0, 1, 1}, [] { return ab(1, 2); }, std::vector<int32_t>{0, 1, 2},
       "in a UnionArray, the offsets must lie within the children"},
      {"dense negative offset", dense, {0}, [] { return ab(1, 0); }, std::vector<int32_t>{-1},
       "in a UnionArray, the offsets must lie within the children"},
      {"sparse child shorter than the union", sparse, {0, 1, 0}, [] { return ab(3, 2); }, std::nullopt,
       "in a sparse UnionArray, every child must be at least as long as the union"},
      {"sparse accepted", sparse, {0, 1, 0}, [] { return ab(3, 3); }, std::nullopt, ""},
      {"dense accepted", dense, {0, 1, 1}, [] { return ab(1, 2); }, std::vector<int32_t>{0, 1, 0}, ""},
      {"ids accepted", union_type(UnionMode::Sparse, std::vector<int32_t>{5, 127}), {127, 5}, [] { return ab(2, 2); },
       std::nullopt, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<Buffer<int32_t>> offsets;
    // Left unset when the case has none, so the mode check sees missing offsets and not an empty
    // buffer.
    if (c.offsets) offsets = Buffer<int32_t>::from_slice(*c.offsets);
    auto r = UnionArray::try_new(c.dtype, types_of(c.types), c.fields(), offsets);
    if (c.text.empty()) {
      EXPECT_OK(r);
    } else {
      EXPECT_ENGINE_ERROR(ComputeError, c.text, r);
    }
  }
}

TEST(UnionArrayTest, SlotsAndOperations) {
  // ids [5, 127]: id 127 names the second child.
  ASSERT_OK_AND_ASSIGN(UnionArray u, UnionArray::try_new(union_type(UnionMode::Sparse, std::vector<int32_t>{5, 127}),
                                                         types_of({127, 5, 127, 5, 5}), ab(5, 5), std::nullopt));
  // Slot 0 has type 127, the second id, so it resolves to position 1; the result is a child
  // position, not the id.
  EXPECT_EQ(u.child_index(0), 1u);
  EXPECT_EQ(u.child_index(1), 0u);
  // A union has no validity of its own: no slot counts as null, and replacing the validity panics
  // even with std::nullopt. is_null still checks its index, so slot 5 of 5 panics.
  EXPECT_EQ(u.null_count(), 0u);
  EXPECT_FALSE(u.is_null(0));
  EXPECT_PANIC("assertion failed: i < self.len()", (void)u.is_null(5));
  EXPECT_PANIC("cannot set validity of a union array", (void)u.replace_validity(std::nullopt));
  // 4 + 2 = 6 exceeds the length of 5.
  EXPECT_PANIC("the offset of the new array cannot exceed the existing length", u.slice(4, 2));
  UnionArray s = u;
  // Slicing a sparse union leaves the children whole and records where the slice starts. Slot 0 of
  // the slice therefore reads position 3 of its child.
  s.slice(3, 2);
  EXPECT_EQ(s.offset(), 3u);
  EXPECT_EQ(s.child_position(0), 3u);
  // Offsets add up over repeated slices: 3 + 1 = 4.
  s.slice(1, 1);
  EXPECT_EQ(s.offset(), 4u);
  auto [h, t] = u.split_in_two(2);
  EXPECT_EQ(array_cast<UnionArray>(*h).offset(), 0u);
  // The tail starts at the split point in the uncut children, so its offset is 2 and its length 5
  // - 2 = 3.
  EXPECT_EQ(array_cast<UnionArray>(*t).offset(), 2u);
  EXPECT_EQ(t->len(), 3u);

  // Slots of child a use positions 0 and 1, slots of child b use 0, 1, 2 and 3, which fits the
  // lengths 2 and 4 exactly.
  ASSERT_OK_AND_ASSIGN(UnionArray d, UnionArray::try_new(union_type(UnionMode::Dense), types_of({0, 1, 1, 0, 1, 1}),
                                                         ab(2, 4), Buffer<int32_t>::from_slice(std::vector<int32_t>{0, 0, 1, 1, 2, 3})));
  auto [dh, dt] = d.split_in_two(4);
  const auto& tail = array_cast<UnionArray>(*dt);
  // A dense union splits its offsets buffer together with the types. The tail holds the old slots
  // 4 and 5 with offsets {2, 3}, so its slot 1 still finds position 3 of child b.
  EXPECT_EQ(tail.offsets()->len(), 2u);
  EXPECT_EQ(tail.child_position(1), 3u);

  // Since a union cannot hold nulls itself, a null placeholder keeps them in its child: field 0
  // has one per slot, and in dense mode slot 2 points at position 2.
  ArrayRef nd = new_null_array(union_type(UnionMode::Dense), 3);
  const auto& ndu = array_cast<UnionArray>(*nd);
  EXPECT_EQ(ndu.child_position(2), 2u);
  EXPECT_EQ(ndu.field(0).null_count(), 3u);
  ArrayRef ns = new_null_array(union_type(UnionMode::Sparse, std::vector<int32_t>{5, 127}), 2);
  EXPECT_EQ(array_cast<UnionArray>(*ns).child_index(1), 0u);  // every slot names the first child
  // The empty placeholder must follow the same mode rule as checked construction: sparse means no
  // offsets, not an empty buffer.
  ArrayRef es = new_empty_array(union_type(UnionMode::Sparse));
  EXPECT_FALSE(array_cast<UnionArray>(*es).offsets().has_value());
  // With no fields there is no child that the two slots could name, so the request comes back as
  // an error.
  EXPECT_ENGINE_ERROR(ComputeError, "smaller than the number of fields",
                      try_new_null_array(union_type(UnionMode::Sparse, std::nullopt, {}), 2));
}

}  // namespace
}  // namespace vexil::arrow
