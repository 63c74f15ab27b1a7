/*
 * Checks how nested arrays become Parquet repetition and definition levels, from the ring buffer
 * up to the encoded level sections. Random nestings are built both as plain vectors and as arrays:
 * a simple recursion over the vectors gives the expected pairs, and the iterator over the arrays'
 * steps must yield the same ones for several buffer capacities. A small list of null, [], [null]
 * and [1, 2] is then checked by hand, first as pairs and then decoded from V1 and V2 sections. The
 * steps borrow from the nesting description, so the two are kept together for as long as an
 * iterator runs.
 */
#include "vexil-parquet/parquet/arrow/write/nested/dremel.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "vexil-arrow/array/fixed_size_list/fixed_size_list.h"
#include "vexil-arrow/array/list/list.h"
#include "vexil-arrow/array/primitive/primitive.h"
#include "vexil-arrow/array/struct_/struct_.h"
#include "vexil-arrow/bitmap/mutable.h"
#include "vexil-parquet/parquet/arrow/write/nested/nested.h"
#include "vexil-parquet/parquet/arrow/write/pages.h"
#include "vexil-parquet/parquet/arrow/write/schema.h"
#include "vexil-parquet/parquet/arrow/write/nested/ring_buffer.h"
#include "vexil-parquet/parquet/encoding/hybrid_rle/reader.h"

namespace vexil::parquet {
namespace {

using arrow::ArrayRef;
using arrow::ArrowDataType;
using arrow::Field;
using Kind = DremelStep::Kind;

TEST(FixedRingBufferTest, PushFillAndPop) {
  FixedRingBuffer<int> r(256);
  for (int i = 0; i < 256; ++i) ASSERT_TRUE(r.push_back(i));
  // A full buffer refuses the push and keeps its contents; the oldest entry is not overwritten.
  EXPECT_FALSE(r.push_back(256));
  EXPECT_EQ(r.pop_front(), 0);
  EXPECT_TRUE(r.push_back(256));  // lands in the freed slot
  for (int i = 1; i <= 256; ++i) EXPECT_EQ(r.pop_front(), i);
  EXPECT_EQ(r.pop_front(), std::nullopt);
  // 257 entries were popped from 256 slots, so the start has gone round once and stands at slot 1.
  EXPECT_EQ(r.start(), 1u);  // the next push goes here

  FixedRingBuffer<int> w(256);
  // Pushing and popping 250 entries leaves the buffer empty with its start at slot 250, so the
  // next fill has to wrap.
  for (int i = 0; i < 250; ++i) w.push_back(i);
  for (int i = 0; i < 250; ++i) w.pop_front();
  EXPECT_EQ(w.fill_repeat(7, 10), 10u);  // slots 250..255 and 0..3
  for (int i = 0; i < 10; ++i) EXPECT_EQ(w.pop_front(), 7);
  EXPECT_EQ(w.pop_front(), std::nullopt);
  // A fill is cut to the free space and reports how much it wrote, so a caller has to keep the
  // rest of its run for later.
  EXPECT_EQ(w.fill_repeat(1, 1000), 256u);
  EXPECT_EQ(w.fill_repeat(1, 5), 0u);
  EXPECT_EQ(w.fill_repeat(1, 0), 0u);

  // With no slots each operation must report that nothing was done; wrapping an index by a
  // capacity of zero would be undefined.
  FixedRingBuffer<int> z(0);
  EXPECT_FALSE(z.push_back(1));
  EXPECT_EQ(z.fill_repeat(1, 3), 0u);
  EXPECT_EQ(z.pop_front(), std::nullopt);
}

// A random nesting of lists, large lists, fixed-size lists and structs over an Int64 leaf, kept
// both as plain vectors (for the reference shredder) and as arrays.
struct Shape {
  Kind kind;
  bool nullable;
  uint64_t width = 0;
  // One entry for each slot of this step, all true when it is not nullable. `width` matters only
  // for fixed-size lists, and `offsets`, one longer than this, only for the two list kinds.
  std::vector<bool> valid;
  std::vector<int64_t> offsets;
};

struct Nested {
  std::vector<Shape> steps;  // outermost first, leaf last
  ArrayRef array;
};

// A step that is not nullable gets no bitmap at all, while a nullable one gets a bitmap even if no
// slot happens to be null.
std::optional<arrow::Bitmap> bitmap_of(const Shape& s) {
  if (!s.nullable) return std::nullopt;
  arrow::EditableBitmap b;
  for (bool v : s.valid) b.push(v);
  return std::move(b).freeze();
}

// Works in two passes. The first goes from the outside in, since the number of slots in a step
// follows from the step around it; the second builds arrays from the leaf out, since each array
// takes ownership of its child.
Nested random_nested(std::mt19937_64& rng, uint64_t rows) {
  Nested n;
  // One to four nesting steps, with the leaf added as a last step when d reaches depth.
  const int depth = 1 + int(rng() % 4);
  const Kind kinds[] = {Kind::List32, Kind::List64, Kind::FixedSizeList, Kind::Struct};
  uint64_t len = rows;
  for (int d = 0; d <= depth; ++d) {
    Shape s{d == depth ? Kind::Primitive : kinds[rng() % 4], rng() % 3 != 0, 0, {}, {}};
    for (uint64_t i = 0; i < len; ++i) s.valid.push_back(!s.nullable || rng() % 4 != 0);
    uint64_t next = len;
    if (s.kind == Kind::List32 || s.kind == Kind::List64) {
      s.offsets.push_back(0);
      // Lengths run from 0 to 3 and are drawn for null rows too, so a null list may cover child
      // slots that must yield no levels.
      for (uint64_t i = 0; i < len; ++i) s.offsets.push_back(s.offsets.back() + int64_t(rng() % 4));
      next = uint64_t(s.offsets.back());
    } else if (s.kind == Kind::FixedSizeList) {
      // Width 0 is included: each list is then empty and the steps below have no slots.
      s.width = rng() % 3;
      next = len * s.width;
    }
    n.steps.push_back(std::move(s));
    len = next;
  }
  // Arrays from the leaf up.
  arrow::Vec<int64_t> values;
  for (uint64_t i = 0; i < len; ++i) values.push_back(int64_t(i));
  const Shape& leaf = n.steps.back();
  ArrowDataType dtype = ArrowDataType::int64();
  ArrayRef a = arrow::PrimitiveArray<int64_t>::try_new(dtype, std::move(values), bitmap_of(leaf)).value().boxed_clone();
  bool child_nullable = leaf.nullable;
  // Starts at the step just outside the leaf and counts down to 0. The decrement inside the test
  // keeps the unsigned index from wrapping.
  for (size_t d = n.steps.size() - 1; d-- > 0;) {
    const Shape& s = n.steps[d];
    Field child("item", dtype, child_nullable);
    // Passed on explicitly, because a fixed-size list of width 0 cannot derive its number of rows
    // from its empty child.
    const uint64_t count = s.valid.size();
    switch (s.kind) {
      case Kind::List32: {
        arrow::Vec<int32_t> o;
        // The narrowing fits: the caller's at most 39 rows under four lists of at most 3 elements
        // give offsets of at most 39 * 81 = 3,159.
        for (int64_t x : s.offsets) o.push_back(int32_t(x));
        dtype = ArrowDataType::list(child);
        a = arrow::ListArray<int32_t>::try_new(dtype, arrow::OffsetsBuffer<int32_t>::try_from_buffer(std::move(o)).value(),
                                               std::move(a), bitmap_of(s))
                .value()
                .boxed_clone();
        break;
      }
      case Kind::List64: {
        arrow::Vec<int64_t> o;
        for (int64_t x : s.offsets) o.push_back(x);
        dtype = ArrowDataType::large_list(child);
        a = arrow::ListArray<int64_t>::try_new(dtype, arrow::OffsetsBuffer<int64_t>::try_from_buffer(std::move(o)).value(),
                                               std::move(a), bitmap_of(s))
                .value()
                .boxed_clone();
        break;
      }
      case Kind::FixedSizeList:
        dtype = ArrowDataType::fixed_size_list(child, s.width);
        a = arrow::FixedSizeListArray::try_new(dtype, count, std::move(a), bitmap_of(s)).value().boxed_clone();
        break;
      default: {
        std::vector<ArrayRef> children;
        children.push_back(std::move(a));
        dtype = ArrowDataType::struct_({child});
        a = arrow::StructArray::try_new(dtype, count, std::move(children), bitmap_of(s)).value().boxed_clone();
        break;
      }
    }
    // Nullability is a property of the field that holds an array, so it is handed to the next step
    // out. For the outermost step the caller has to pass it on itself.
    child_nullable = s.nullable;
  }
  n.array = std::move(a);
  return n;
}

// The record-shredding rules written as a plain recursion.
void shred(const std::vector<Shape>& steps, size_t d, uint64_t idx, uint16_t rep, uint16_t def, uint16_t depth_rep,
           std::vector<LevelPair>& out) {
  // `rep` is the level for the first pair that this slot yields, and `depth_rep` the number of
  // list steps passed so far. The two differ for a slot that opens a row inside several lists.
  const Shape& s = steps[d];
  // A null ends the descent with one pair at the level reached so far, whatever its child slots
  // hold.
  if (s.nullable && !s.valid[idx]) {
    out.push_back({rep, def});
    return;
  }
  const uint16_t def2 = uint16_t(def + (s.nullable ? 1 : 0));
  uint64_t start = 0, end = 0;
  switch (s.kind) {
    case Kind::Primitive:
      out.push_back({rep, def2});
      return;
    case Kind::Struct:
      // A struct shares its slot number with its child and adds no repetition, only the level for
      // its own nullability.
      shred(steps, d + 1, idx, rep, def2, depth_rep, out);
      return;
    case Kind::FixedSizeList:
      start = idx * s.width;
      end = start + s.width;
      break;
    default:
      start = uint64_t(s.offsets[idx]);
      end = uint64_t(s.offsets[idx + 1]);
      break;
  }
  // An empty list still yields one pair, one level below that of an element, so that a reader can
  // tell it from both a null list and a list with a null.
  if (start == end) {
    out.push_back({rep, def2});
    return;
  }
  // The first element continues the pair begun further out and keeps `rep`; later ones repeat at
  // this list's level. For an optional list of optional values, [1, 2] gives (0, 3) and (1, 3).
  for (uint64_t k = start; k < end; ++k) {
    shred(steps, d + 1, k, k == start ? rep : uint16_t(depth_rep + 1), uint16_t(def2 + 1), uint16_t(depth_rep + 1),
          out);
  }
}

// After the end the iterator is asked once more, since it must stay finished and not start over.
std::vector<LevelPair> drain(DremelLevelIter it) {
  std::vector<LevelPair> out;
  while (auto p = it.next()) out.push_back(*p);
  EXPECT_FALSE(it.next().has_value());
  return out;
}

// The writer's steps of a one-leaf array of a field that is `nullable`: its nesting description,
// which the steps borrow from, is kept beside them.
struct LeafSteps {
  Nesting nesting;
  std::vector<DremelStep> steps;
};

LeafSteps leaf_steps(const arrow::Array& array, bool nullable) {
  const SchemaNode node = arrow_field_to_schema_node(Field("c", array.dtype(), nullable)).value();
  std::vector<Nesting> nestings = nesting_descriptions(array, node).value();
  EXPECT_EQ(nestings.size(), 1u);
  LeafSteps out{std::move(nestings.front()), {}};
  // Built from `out.nesting` and not from the vector above, because the steps borrow from the
  // description and that vector is gone on return.
  out.steps = nesting_dremel_steps(out.nesting);
  return out;
}

TEST(DremelLevelIterTest, MatchesTheRecursiveShredder) {
  // The seed is constant and the engine's sequence is set by the C++ standard, so a failing round
  // can be repeated. Adding or removing a draw in random_nested changes all cases after it.
  std::mt19937_64 rng(36);
  for (int round = 0; round < 300; ++round) {
    const uint64_t rows = rng() % 40;
    const Nested n = random_nested(rng, rows);
    std::vector<LevelPair> want;
    // Each row starts a new record, so it begins at repetition 0 and definition 0. With zero rows
    // no pairs are expected.
    for (uint64_t i = 0; i < rows; ++i) shred(n.steps, 0, i, 0, 0, 0, want);
    const LeafSteps written = leaf_steps(*n.array, n.steps.front().nullable);
    const std::vector<DremelStep>& steps = written.steps;
    ASSERT_EQ(steps.size(), n.steps.size());
    // The capacity must not affect the result. With 1 the iterator has to stop and resume after
    // each pair, in the middle of lists and runs; 3 makes batches end at uneven places.
    for (uint64_t cap : {1, 3, 256}) {
      ASSERT_EQ(drain(DremelLevelIter(steps, cap)), want) << "round " << round << ", capacity " << cap;
    }
  }
}

TEST(DremelLevelIterTest, LevelTable) {
  // An optional list of optional Int64: null, [], [null], [1, 2].
  Shape list{Kind::List64, true, 0, {false, true, true, true}, {0, 0, 0, 1, 3}};
  // Three leaf slots for four rows, as the null and the empty list have none. The first slot is
  // the null inside [null].
  Shape leaf{Kind::Primitive, true, 0, {false, true, true}, {}};
  arrow::Vec<int64_t> v;
  for (int64_t x : {0, 1, 2}) v.push_back(x);
  ArrayRef child =
      arrow::PrimitiveArray<int64_t>::try_new(ArrowDataType::int64(), std::move(v), bitmap_of(leaf)).value().boxed_clone();
  arrow::Vec<int64_t> o;
  for (int64_t x : list.offsets) o.push_back(x);
  ArrayRef a = arrow::ListArray<int64_t>::try_new(ArrowDataType::large_list(Field("item", ArrowDataType::int64(), true)),
                                                  arrow::OffsetsBuffer<int64_t>::try_from_buffer(std::move(o)).value(),
                                                  std::move(child), bitmap_of(list))
                   .value()
                   .boxed_clone();
  const LeafSteps written = leaf_steps(*a, true);
  const std::vector<DremelStep>& steps = written.steps;
  // Definition rises by one for each thing that is present: 0 for the null list, 1 for the empty
  // list, 2 for the null element, 3 for a value. Only the 2 of [1, 2] repeats.
  EXPECT_EQ(drain(DremelLevelIter(steps)),
            (std::vector<LevelPair>{{0, 0}, {0, 1}, {0, 2}, {0, 3}, {1, 3}}));
  // Without room for a single pair the iterator ends at once instead of looping.
  EXPECT_TRUE(drain(DremelLevelIter(steps, 0)).empty());
}

// Decodes `n` hybrid values of `width` bits.
std::vector<uint32_t> levels_of(std::span<const uint8_t> bytes, uint32_t width, size_t n) {
  std::vector<uint32_t> out(n);
  auto r = HybridRleReader::try_new(bytes, width, n).value();
  EXPECT_TRUE(r.gather(out).has_value());
  return out;
}

TEST(NestedLevelsTest, V1AndV2Sections) {
  // An optional list of optional Int64: null, [], [null], [1, 2].
  arrow::EditableBitmap lists, values;
  for (bool b : {false, true, true, true}) lists.push(b);
  for (bool b : {false, true, true}) values.push(b);
  arrow::Vec<int64_t> o;
  for (int64_t x : {0, 0, 0, 1, 3}) o.push_back(x);
  // The description is put together by hand, outermost level first, so this test does not depend
  // on the schema or on the steps taken from arrays.
  Nesting nesting;
  nesting.push_back(ListLevel<int64_t>{arrow::OffsetsBuffer<int64_t>::try_from_buffer(std::move(o)).value(),
                                       std::move(lists).freeze(), true});
  nesting.push_back(PrimitiveLevel{std::move(values).freeze(), true, 3});
  // The optional list, its repetition and the optional leaf each add one definition level, which
  // makes 3. From these maxima follow the widths used below: one bit for repetition, two for
  // definition.
  EXPECT_EQ(nesting_max_levels(nesting), (std::pair<uint16_t, uint16_t>{1, 3}));
  EXPECT_EQ(count_level_pairs(nesting), 5u);
  for (auto version : {DataPageVersion::V1, DataPageVersion::V2}) {
    std::vector<uint8_t> payload;
    // The returned lengths cover all bytes written, including the four-byte prefixes of V1, so the
    // definition section starts at rep_len in both versions.
    const auto [rep_len, def_len] = write_nested_levels(version, nesting, payload);
    ASSERT_EQ(payload.size(), rep_len + def_len);
    std::span<const uint8_t> rep(payload.data(), rep_len), def(payload.data() + rep_len, def_len);
    if (version == DataPageVersion::V1) {
      uint32_t n;
      std::memcpy(&n, rep.data(), 4);
      // The stored length counts the levels only and leaves out its own four bytes.
      EXPECT_EQ(n, rep_len - 4);
      std::memcpy(&n, def.data(), 4);
      EXPECT_EQ(n, def_len - 4);
      rep = rep.subspan(4);
      def = def.subspan(4);
    }
    EXPECT_EQ(levels_of(rep, 1, 5), (std::vector<uint32_t>{0, 0, 0, 0, 1}));
    EXPECT_EQ(levels_of(def, 2, 5), (std::vector<uint32_t>{0, 1, 2, 3, 3}));
  }
  // A flat required leaf has no level section at all.
  Nesting flat;
  flat.push_back(PrimitiveLevel{std::nullopt, false, 3});
  std::vector<uint8_t> payload;
  // Both maxima are 0, so not even the V1 length prefixes are written; a reader knows from the
  // schema that there is nothing to read.
  EXPECT_EQ(write_nested_levels(DataPageVersion::V1, flat, payload), (std::pair<size_t, size_t>{0, 0}));
  EXPECT_TRUE(payload.empty());
}

}  // namespace
}  // namespace vexil::parquet
