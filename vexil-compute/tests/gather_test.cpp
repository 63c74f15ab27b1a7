/*
 * Checks gathers of primitive, boolean, byte-string and null arrays, of bitmaps and of chunked
 * columns, along with the bounds checks on indices. The randomized tests run over cases() and
 * compare each result row with a lookup in a plain vector: the source value at that index, or null
 * where the index or the source value is null. Their indices pass through poison_nulls, so code
 * that uses the value stored under a null index would reach far outside the source. The remaining
 * tests pin down validity, offsets, types and errors on small fixed inputs.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "vexil-arrow/array/binary/binary.h"
#include "vexil-arrow/array/binview/mutable.h"
#include "vexil-arrow/array/boolean/boolean.h"
#include "vexil-arrow/array/null/null.h"
#include "vexil-compute/gather/binary.h"
#include "vexil-compute/gather/bitmap.h"
#include "vexil-compute/gather/chunked.h"
#include "vexil-compute/gather/gather.h"
#include "vexil-compute/gather/primitive.h"
#include "vexil-testing/testing.h"

namespace vexil::compute {
namespace {

using arrow::PrimitiveArray;
using Idx = PrimitiveArray<uint32_t>;
using OptIdx = std::vector<std::optional<uint32_t>>;

Idx idx_of(const OptIdx& v) { return Idx::from_options(std::span<const std::optional<uint32_t>>(v)); }

// Random optional values over `n` rows and random optional positions below `n`, by seed.
struct Case {
  // Each randomized test adds its own offset (0, 10 or 20) before seeding, so the array kinds do
  // not repeat one random sequence.
  uint32_t seed;
  bool source_nulls;
  bool index_nulls;
  std::string debug() const {
    return "seed " + std::to_string(seed) + " source_nulls " + std::to_string(source_nulls) + " index_nulls " +
           std::to_string(index_nulls);
  }
};

// Three seeds times both settings of each null flag give twelve cases, so each combination of
// nulls is tried on three data sets.
std::vector<Case> cases() {
  std::vector<Case> out;
  for (uint32_t seed = 1; seed <= 3; ++seed)
    for (bool s : {false, true})
      for (bool i : {false, true}) out.push_back({seed, s, i});
  return out;
}

// rows must be at least 1 because it is the divisor below, and each non-null index is then below
// rows. Without nulls the first draw is skipped by the short circuit, so one seed gives different
// positions for the two settings.
OptIdx random_indices(std::mt19937& rng, size_t rows, size_t n, bool nulls) {
  OptIdx out;
  for (size_t i = 0; i < n; ++i) {
    // Null slots hold values far out of range: they must never be read.
    if (nulls && rng() % 4 == 0) {
      out.push_back(std::nullopt);
    } else {
      out.push_back(static_cast<uint32_t>(rng() % rows));
    }
  }
  return out;
}

// Replaces the stored value under every null index by an out-of-range position.
Idx poison_nulls(const OptIdx& v, uint32_t bad) {
  arrow::Vec<uint32_t> values;
  std::vector<std::optional<uint32_t>> copy = v;
  // Only the validity of this array is used, which leaves the value under each null free to
  // choose. With bad = 4000000000, {2, null} stores 2 and 4000000000 and marks just the first as
  // valid.
  Idx base = idx_of(copy);
  for (size_t i = 0; i < v.size(); ++i) values.push_back(v[i] ? *v[i] : bad);
  return Idx::new_unchecked(arrow::ArrowDataType::uint32(), arrow::Buffer<uint32_t>(std::move(values)),
                            base.optional_validity());
}

TEST(GatherTest, PrimitiveAgainstNaiveReference) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.debug());
    std::mt19937 rng(c.seed);
    const size_t rows = 1 + rng() % 150;
    std::vector<std::optional<double>> src;
    for (size_t i = 0; i < rows; ++i) {
      if (c.source_nulls && rng() % 3 == 0) {
        src.push_back(std::nullopt);
      } else {
        // Every seventh row is -0.0 unless it is null; the others are whole numbers from -500 to
        // 499, which a double holds exactly.
        src.push_back(i % 7 == 0 ? -0.0 : static_cast<double>(rng() % 1000) - 500.0);
      }
    }
    auto source = PrimitiveArray<double>::from_options(std::span<const std::optional<double>>(src));
    OptIdx want_idx = random_indices(rng, rows, 1 + rng() % 200, c.index_nulls);
    // 4000000000 fits in 32 bits but lies far past the at most 150 rows, so a null slot's value
    // cannot hit a real row by chance.
    Idx indices = poison_nulls(want_idx, 4000000000u);
    arrow::ArrayRef out = gather_by_index(source, indices);
    const auto& got = arrow::array_cast<PrimitiveArray<double>>(*out);
    ASSERT_EQ(got.len(), want_idx.size());
    for (size_t i = 0; i < want_idx.size(); ++i) {
      std::optional<double> want = want_idx[i] ? src[*want_idx[i]] : std::nullopt;
      // This must hold before both optionals are dereferenced below, hence ASSERT and not EXPECT.
      ASSERT_EQ(got.get(i).has_value(), want.has_value()) << "row " << i;
      if (want) {
        // -0.0 == 0.0 is true, so comparing the values alone would not notice a lost sign.
        EXPECT_EQ(std::signbit(*got.get(i)), std::signbit(*want));
        EXPECT_EQ(*got.get(i), *want);
      }
    }
  }
}

TEST(GatherTest, PrimitiveValidityRules) {
  // Source without nulls: the indices' validity is shared as it is, row 1 holds zero.
  auto source = PrimitiveArray<int32_t>::from_slice(std::vector<int32_t>{10, 20, 30});
  Idx indices = idx_of({2, std::nullopt, 0});
  auto got = gather_primitive(source, indices);
  EXPECT_EQ(got.values_span()[0], 30);
  EXPECT_EQ(got.values_span()[1], 0);
  EXPECT_EQ(got.values_span()[2], 10);
  ASSERT_NE(got.validity(), nullptr);
  // Equal storage pointers show that the bitmap is shared and not rebuilt. That works because,
  // with no source nulls, a row is null exactly where its index is.
  EXPECT_EQ(got.validity()->storage().get(), indices.validity()->storage().get());
  // Source with nulls gathered at valid rows only still carries a validity (of no unset bit).
  std::vector<std::optional<int32_t>> with_null{1, std::nullopt, 3};
  auto nullable = PrimitiveArray<int32_t>::from_options(std::span<const std::optional<int32_t>>(with_null));
  // Both picked rows are valid, yet the validity is not dropped, so a validity that is present
  // does not prove that some row is null.
  auto all_valid = gather_primitive(nullable, idx_of({0, 2}));
  ASSERT_NE(all_valid.validity(), nullptr);
  EXPECT_EQ(all_valid.validity()->unset_bits(), 0u);
  // The data type stays the source's.
  auto dated = PrimitiveArray<int32_t>::new_unchecked(arrow::ArrowDataType::date32(),
                                                      arrow::Buffer<int32_t>(arrow::Vec<int32_t>{5, 6}), std::nullopt);
  // Dates are stored as plain int32_t, so the result type cannot be derived from the value type
  // and has to come from the source array.
  EXPECT_EQ(gather_primitive(dated, idx_of({1})).dtype(), arrow::ArrowDataType::date32());
}

TEST(GatherTest, BooleanAgainstNaiveReference) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.debug());
    std::mt19937 rng(c.seed + 10);
    const size_t rows = 1 + rng() % 130;
    std::vector<std::optional<bool>> src;
    for (size_t i = 0; i < rows; ++i) {
      src.push_back(c.source_nulls && rng() % 3 == 0 ? std::nullopt : std::optional<bool>(rng() % 2 == 0));
    }
    auto source = arrow::BooleanArray::from_options(std::span<const std::optional<bool>>(src));
    // With 70 to 169 indices the result always needs more than one 64-bit word of bits.
    OptIdx want_idx = random_indices(rng, rows, 70 + rng() % 100, c.index_nulls);
    arrow::ArrayRef out = gather_by_index(source, poison_nulls(want_idx, 4000000000u));
    const auto& got = arrow::array_cast<arrow::BooleanArray>(*out);
    ASSERT_EQ(got.len(), want_idx.size());
    for (size_t i = 0; i < want_idx.size(); ++i) {
      std::optional<bool> want = want_idx[i] ? src[*want_idx[i]] : std::nullopt;
      EXPECT_EQ(got.get(i), want) << "row " << i;
    }
  }
}

arrow::BinaryArray<int64_t> large_binary(const std::vector<std::optional<std::string>>& v) {
  arrow::LargeBinaryBuilder b;
  for (const auto& s : v) {
    if (s) {
      EXPECT_OK(b.try_push(std::string_view(*s)));
    } else {
      b.push_null();
    }
  }
  return b.freeze();
}

// Lengths run from 0 to 19, so empty strings can occur and must not be mistaken for nulls.
std::string random_text(std::mt19937& rng) {
  // Lengths around the 12-byte inline limit of views.
  std::string s(rng() % 20, 'a');
  for (char& ch : s) ch = static_cast<char>('a' + rng() % 26);
  return s;
}

TEST(GatherTest, ByteStringsAgainstNaiveReference) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.debug());
    std::mt19937 rng(c.seed + 20);
    const size_t rows = 1 + rng() % 90;
    std::vector<std::optional<std::string>> src;
    for (size_t i = 0; i < rows; ++i) {
      src.push_back(c.source_nulls && rng() % 3 == 0 ? std::nullopt : std::optional<std::string>(random_text(rng)));
    }
    OptIdx want_idx = random_indices(rng, rows, 1 + rng() % 120, c.index_nulls);
    Idx indices = poison_nulls(want_idx, 4000000000u);

    arrow::ViewArrayBuilder<arrow::TextKind> vb;
    for (const auto& s : src) vb.push_optional(s ? std::optional<std::string_view>(*s) : std::nullopt);
    arrow::Utf8ViewArray views = std::move(vb).finish();
    arrow::ArrayRef vout = gather_by_index(views, indices);
    ASSERT_EQ(vout->dtype(), arrow::ArrowDataType::utf8_view());
    const auto& vgot = arrow::array_cast<arrow::Utf8ViewArray>(*vout);
    // However many rows are repeated or left out, the text buffers keep the source's total size.
    EXPECT_EQ(vgot.total_buffer_bytes(), views.total_buffer_bytes());

    arrow::BinaryArray<int64_t> offs = large_binary(src);
    arrow::ArrayRef oout = gather_by_index(offs, indices);
    const auto& ogot = arrow::array_cast<arrow::BinaryArray<int64_t>>(*oout);
    EXPECT_EQ(ogot.offsets().first(), 0);
    for (size_t i = 0; i < want_idx.size(); ++i) {
      std::optional<std::string> want = want_idx[i] ? src[*want_idx[i]] : std::nullopt;
      auto v = vgot.get(i);
      ASSERT_EQ(v.has_value(), want.has_value()) << "row " << i;
      if (want) {
        EXPECT_EQ(std::string(*v), *want);
      }
      auto o = ogot.get(i);
      ASSERT_EQ(o.has_value(), want.has_value()) << "row " << i;
      if (want) {
        EXPECT_EQ(std::string(o->begin(), o->end()), *want);
      }
    }
  }
}

TEST(GatherTest, OffsetBinaryKeepsBytesUnderNullSourceRows) {
  auto source = large_binary({"ab", std::nullopt, "cde"});
  // Without index nulls a null source row keeps whatever bytes it stores; with both, it becomes empty.
  auto plain = offset_binary_gather(source, idx_of({1, 2}));
  // Index 1 is a null row without bytes and index 2 is cde, so the offsets are 0, 0, 3.
  EXPECT_FALSE(plain.get(0).has_value());
  EXPECT_EQ(plain.offsets().span()[2], 3);
  // The null source row and the null index both add no bytes: the lengths are 0, 0, 2 and the
  // offsets 0, 0, 0, 2.
  auto both = offset_binary_gather(source, idx_of({1, std::nullopt, 0}));
  EXPECT_EQ(both.offsets().span()[1], 0);
  EXPECT_EQ(both.offsets().span()[3], 2);
}

TEST(GatherTest, EmptyAndNullKinds) {
  // No indices: an empty array of the source type, for any kind.
  arrow::ArrayRef empty = gather_by_index(arrow::NullArray::of_len(3), idx_of({}));
  EXPECT_EQ(empty->len(), 0u);
  // The length follows the four indices, not the three source rows, and the null index changes
  // nothing because each row is null anyway.
  arrow::ArrayRef nulls = gather_by_index(arrow::NullArray::of_len(3), idx_of({0, std::nullopt, 2, 1}));
  EXPECT_EQ(nulls->len(), 4u);
  EXPECT_EQ(nulls->dtype(), arrow::ArrowDataType::null());
}

TEST(GatherTest, BitmapGatherStages) {
  std::mt19937 rng(7);
  std::vector<bool> bits(200);
  for (size_t i = 0; i < bits.size(); ++i) bits[i] = rng() % 2 == 0;
  arrow::BitmapBuilder b;
  for (bool x : bits) b.push(x);
  // A sliced source exercises a bit offset that is not a multiple of 8.
  arrow::Bitmap source = std::move(b).freeze().sliced(3, 190);
  // The lengths sit on and around 8 and 64 bits: none, part of a byte, full bytes, a full word,
  // and words with a remainder, such as 129 = 2 * 64 + 1.
  for (size_t n : {0, 7, 8, 9, 64, 65, 70, 129}) {
    SCOPED_TRACE(n);
    std::vector<uint32_t> idx;
    for (size_t i = 0; i < n; ++i) idx.push_back(static_cast<uint32_t>(rng() % 190));
    arrow::Bitmap got = bitmap_gather(source, idx);
    ASSERT_EQ(got.len(), n);
    // Bit 0 of the slice is bits[3], so the highest position drawn, 189, reads bits[192].
    for (size_t i = 0; i < n; ++i) EXPECT_EQ(got.get_bit(i), bits[3 + idx[i]]) << i;
  }
  // Null indices over an empty source: all unset.
  arrow::Bitmap none = bitmap_gather_nullable(arrow::bitmap_new_empty(), idx_of({std::nullopt, std::nullopt}));
  EXPECT_EQ(none.len(), 2u);
  EXPECT_EQ(none.unset_bits(), 2u);
}

TEST(GatherTest, CheckGatherBounds) {
  struct Row {
    std::vector<OptIdx> chunks;
    uint32_t length;
    bool ok;
  };
  // There are 33 indices: a null, then zeros, and at position 32 the value 5, which equals the
  // length it is checked against. The check must reach this last one, and the null in front must
  // not hide it.
  const OptIdx thirty_three_valid_last_bad = [] {
    OptIdx v(33, 0u);
    v[0] = std::nullopt;
    v[32] = 5u;
    return v;
  }();
  // An index passes if it is below length: for length 5, 4 passes and 5 fails. Having no index is
  // fine even for length 0, while index 0 is not. One bad chunk, {9}, fails the whole call, and
  // 4294967295 fails against an equal length although it is the largest uint32_t.
  const std::vector<Row> rows = {
      {{{0u, 4u}}, 5, true},
      {{{0u, 5u}}, 5, false},
      {{{std::nullopt, 1u}}, 5, true},
      {{{}}, 0, true},
      {{{0u}}, 0, false},
      {{{0u, 1u}, {9u}}, 5, false},
      {{{0u, 1u, 2u, 3u, 4u, 0u, 1u, 2u, 4u}}, 4, false},
      {{{4294967295u}}, 4294967295u, false},
      {{thirty_three_valid_last_bad}, 5, false},
  };
  for (size_t k = 0; k < rows.size(); ++k) {
    SCOPED_TRACE(k);
    std::vector<arrow::ArrayRef> chunks;
    for (const OptIdx& c : rows[k].chunks) chunks.push_back(std::make_unique<Idx>(idx_of(c)));
    // A null slot with an out-of-range value passes.
    if (k == 2) chunks[0] = std::make_unique<Idx>(poison_nulls(rows[k].chunks[0], 4000000000u));
    Status s = check_gather_bounds(chunks, rows[k].length);
    if (rows[k].ok) {
      EXPECT_OK(s);
    } else {
      EXPECT_ENGINE_ERROR(OutOfBounds, "gather indices are out of bounds", s);
    }
  }
  // The nullable check reports the same text under another error kind, ComputeError instead of
  // OutOfBounds.
  EXPECT_ENGINE_ERROR(ComputeError, "gather indices are out of bounds",
                      check_gather_bounds_nullable(idx_of({std::nullopt, 7u}), 5));
}

TEST(GatherTest, ChunkedGathersUpToEightChunks) {
  // Chunks of lengths 3, 0, 5, 1, 4, 2, 6, 3 (an empty chunk in between); rows counted across all of them.
  const std::vector<size_t> lengths = {3, 0, 5, 1, 4, 2, 6, 3};
  std::vector<std::optional<int64_t>> flat;
  // Pointers into these vectors are taken further down, so they are filled completely first;
  // growing them afterwards could move the arrays.
  std::vector<PrimitiveArray<int64_t>> arrays;
  std::vector<arrow::BooleanArray> bools;
  std::vector<arrow::BinaryArray<int64_t>> bins;
  std::vector<std::optional<std::string>> texts;
  for (size_t k = 0; k < lengths.size(); ++k) {
    std::vector<std::optional<int64_t>> part;
    std::vector<std::optional<bool>> bpart;
    std::vector<std::optional<std::string>> tpart;
    for (size_t j = 0; j < lengths[k]; ++j) {
      // This is the row number across all chunks, and the three columns are derived from it: row 7
      // holds 70, false and xx. Rows 0 and 5 hold empty texts that are not null.
      const int64_t v = static_cast<int64_t>(flat.size());
      // Nulls only in some chunks: the others have no validity at all.
      const bool null = k % 2 == 0 && j == 1;
      part.push_back(null ? std::nullopt : std::optional<int64_t>(v * 10));
      bpart.push_back(null ? std::nullopt : std::optional<bool>(v % 3 == 0));
      tpart.push_back(null ? std::nullopt : std::optional<std::string>(std::string(v % 5, 'x')));
      flat.push_back(part.back());
      texts.push_back(tpart.back());
    }
    arrays.push_back(PrimitiveArray<int64_t>::from_options(std::span<const std::optional<int64_t>>(part)));
    bools.push_back(arrow::BooleanArray::from_options(std::span<const std::optional<bool>>(bpart)));
    bins.push_back(large_binary(tpart));
  }
  // Using 2 chunks adds only the empty one, so there are still 3 rows; 3 chunks give 8 rows, and 8
  // chunks, the most allowed, give all 24.
  for (size_t used : {1, 2, 3, 8}) {
    SCOPED_TRACE(used);
    std::vector<const PrimitiveArray<int64_t>*> pt;
    std::vector<const arrow::BooleanArray*> bt;
    std::vector<const arrow::BinaryArray<int64_t>*> ct;
    size_t rows = 0;
    for (size_t k = 0; k < used; ++k) {
      pt.push_back(&arrays[k]);
      bt.push_back(&bools[k]);
      ct.push_back(&bins[k]);
      rows += lengths[k];
    }
    std::vector<uint32_t> pos;
    // The positions run backwards and then repeat row 0, so they are neither sorted nor unique,
    // and neighbours can lie in different chunks.
    for (uint32_t r = 0; r < rows; ++r) pos.push_back(static_cast<uint32_t>(rows - 1 - r));
    pos.push_back(0);
    OptIdx opt;
    for (size_t i = 0; i < pos.size(); ++i) opt.push_back(i % 4 == 1 ? std::nullopt : std::optional<uint32_t>(pos[i]));
    Idx nullable = poison_nulls(opt, 4000000000u);
    // The flag says whether nulls in the chunks are taken into account. Where it is false, at the
    // end of the loop, the result has no validity even though row 1 of the first chunk is null.
    auto p = gather_primitive_from_chunks<int64_t>(pt, true, pos);
    auto pn = gather_primitive_by_nullable_indices<int64_t>(pt, true, nullable);
    auto b = gather_boolean_from_chunks(bt, true, pos);
    auto bn = gather_boolean_by_nullable_indices(bt, true, nullable);
    auto c = gather_binary_from_chunks(ct, true, pos);
    auto cn = gather_binary_with_null_indices(ct, true, nullable);
    for (size_t i = 0; i < pos.size(); ++i) {
      const auto want = flat[pos[i]];
      EXPECT_EQ(p.get(i), want) << i;
      EXPECT_EQ(pn.get(i), opt[i] ? want : std::nullopt) << i;
      EXPECT_EQ(b.get(i).has_value(), want.has_value());
      EXPECT_EQ(bn.get(i).has_value(), opt[i] && want.has_value());
      if (want) {
        // want is ten times the row number, so dividing by 10 gives back the number that the
        // boolean was derived from.
        EXPECT_EQ(*b.get(i), (*want / 10) % 3 == 0);
      }
      auto t = c.get(i);
      ASSERT_EQ(t.has_value(), texts[pos[i]].has_value());
      if (t) {
        EXPECT_EQ(std::string(t->begin(), t->end()), *texts[pos[i]]);
      }
      EXPECT_EQ(cn.get(i).has_value(), opt[i] && texts[pos[i]].has_value());
    }
    // Without column nulls no validity is read or produced.
    EXPECT_EQ(gather_primitive_from_chunks<int64_t>(pt, false, pos).validity(), nullptr);
  }
  // The limit is on the number of chunks, not rows, so nine pointers to the same small array are
  // enough to exceed it.
  std::vector<const PrimitiveArray<int64_t>*> nine(9, &arrays[0]);
  std::vector<uint32_t> zero{0};
  EXPECT_PANIC("assertion failed: arrs.len() <= BINARY_SEARCH_LIMIT",
               (void)gather_primitive_from_chunks<int64_t>(nine, false, zero));
}

}  // namespace
}  // namespace vexil::compute
