/// Tests of MapArray: checked construction, placeholders and Array operations.
#include "vexil-arrow/array/map/map.h"

#include <functional>
#include <string>

#include "vexil-arrow/array/new.h"
#include "vexil-arrow/tests/nested_util.h"
#include "vexil-testing/testing.h"

namespace vexil::arrow {
namespace {

using namespace vexil::arrow::test;

// The entry layout shared by map_type() and entries(). The order and types of the fields here must
// match the children built there.
ArrowDataType entries_type() {
  return T::struct_({Field("key", T::utf8_view(), false), Field("value", T::int64(), true)});
}
ArrowDataType map_type() { return T::map(Field("entries", entries_type(), false), false); }
// Builds `n` distinct entries: for n = 2 they are ("k0", 0) and ("k1", 1). The struct goes through
// checked construction, so a mismatch with entries_type() shows up here and not in the map under
// test.
ArrayRef entries(size_t n) {
  std::vector<std::optional<std::string>> keys;
  OptI64 values;
  for (size_t i = 0; i < n; ++i) {
    keys.push_back("k" + std::to_string(i));
    values.push_back(static_cast<int64_t>(i));
  }
  // Children are matched to fields by position, so the keys go first.
  std::vector<ArrayRef> children;
  children.push_back(texts(keys));
  children.push_back(i64s(values));
  return std::make_unique<StructArray>(StructArray::new_checked(entries_type(), n, std::move(children), std::nullopt));
}

TEST(MapArrayTest, CheckedConstructionTripsEachCheckInOrder) {
  struct Case {
    std::string name;
    ArrowDataType dtype;
    std::vector<int32_t> offsets;
    // A factory, so the entries are built when the loop reaches the case and can be handed over to
    // try_new.
    std::function<ArrayRef()> field;
    std::optional<Bitmap> validity;
    std::string text;
  };
  // A struct with one field too many. The field count is tested before the types are compared, so
  // the two-field entries passed with it do not matter.
  const ArrowDataType three = T::struct_({Field("a", T::int64(), true), Field("b", T::int64(), true),
                                          Field("c", T::int64(), true)});
  // Offsets {0, 2, 2, 5} describe three maps and need five entries, so four are too few, and that
  // is reported ahead of the wrong type Int64. An extension is accepted around the whole map but
  // refused around its entries. The validity counts maps, so two bits for three maps fail.
  const std::vector<Case> cases = {
      // The offsets come before the type.
      {"offsets past the entries", T::int64(), {0, 2, 2, 5}, [] { return entries(4); }, std::nullopt,
       "offsets must not exceed the values length"},
      {"not a map", T::int64(), {0, 1}, [] { return entries(1); }, std::nullopt,
       "The dtype's logical type must be DataType::Map"},
      {"entries not a struct", T::map(Field("entries", T::int64(), false), false), {0, 1}, [] { return i64s({1}); },
       std::nullopt, "MapArray expects `DataType::Struct` as its inner logical type"},
      {"Extension over the entries", T::map(Field("entries", T::extension(ExtensionType{NameStr("e"), entries_type(), std::nullopt}), false), false),
       {0, 1}, [] { return entries(1); }, std::nullopt, "MapArray expects `DataType::Struct` as its inner logical type"},
      {"three entry fields", T::map(Field("entries", three, false), false), {0, 1}, [] { return entries(1); },
       std::nullopt, "MapArray's inner `Struct` must have 2 fields (keys and maps)"},
      {"entries of another type", map_type(), {0, 1},
       [] { return ArrayRef(std::make_unique<StructArray>(struct_of({"key", "value"}, arrays(i64s({1}), i64s({1}))))); },
       std::nullopt, "MapArray expects `field.dtype` to match its inner DataType"},
      {"validity length", map_type(), {0, 2, 2, 5}, [] { return entries(5); }, bits({1, 0}),
       "validity mask length must match the number of values"},
      {"Extension over the map", T::extension(ExtensionType{NameStr("e"), map_type(), std::nullopt}), {0, 2, 2, 5},
       [] { return entries(5); }, bits({1, 0, 1}), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = MapArray::try_new(c.dtype, offsets_of<int32_t>(c.offsets), c.field(), c.validity);
    if (c.text.empty()) {
      ASSERT_OK(r);
      // Four offsets bound three maps, hence the minus one.
      EXPECT_EQ(r->len(), c.offsets.size() - 1);
    } else {
      EXPECT_ENGINE_ERROR(ComputeError, c.text, r);
    }
  }
}

TEST(MapArrayTest, PlaceholdersAndOperations) {
  ArrayRef n = new_null_array(map_type(), 3);
  const auto& nm = array_cast<MapArray>(*n);
  // Three null maps still need four offsets. With all of them zero, no entries have to exist.
  EXPECT_EQ(offsets_vec(nm.offsets()), (std::vector<int32_t>{0, 0, 0, 0}));
  EXPECT_EQ(nm.field().len(), 0u);
  EXPECT_EQ(n->null_count(), 3u);

  // The maps hold 1, 2 and 3 entries, and the middle one is null.
  MapArray m = MapArray::new_checked(map_type(), offsets_of<int32_t>({0, 1, 3, 6}), entries(6), bits({1, 0, 1}));
  EXPECT_PANIC("the offset of the new Buffer cannot exceed the existing length", m.slice(2, 2));
  // Six bits equal the number of entries, but three are required, one per map.
  EXPECT_PANIC("validity must be equal to the array's length", (void)m.replace_validity(bits({1, 1, 1, 1, 1, 1})));
  // A zero-length copy succeeds even though offset 10 lies far past the three maps.
  EXPECT_EQ(m.slice_copy(10, 0)->len(), 0u);
  auto [h, t] = m.split_in_two(2);
  EXPECT_EQ(offsets_vec(array_cast<MapArray>(*h).offsets()), (std::vector<int32_t>{0, 1, 3}));
  // The tail begins at offset 3, the same value that ends the head. It is not shifted to zero, so
  // the tail must keep all six entries for its offsets to stay valid.
  EXPECT_EQ(offsets_vec(array_cast<MapArray>(*t).offsets()), (std::vector<int32_t>{3, 6}));
  EXPECT_EQ(array_cast<MapArray>(*t).field().len(), 6u);
  MapArray s = m;
  s.slice(2, 1);
  // The remaining map is valid, so the slice drops the validity altogether.
  EXPECT_EQ(s.validity(), nullptr);
  // Offsets 3 to 6 cover three entries.
  EXPECT_EQ(s.value_unchecked(0)->len(), 3u);
}

}  // namespace
}  // namespace vexil::arrow
