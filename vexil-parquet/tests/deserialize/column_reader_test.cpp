/*
 * Checks how the column reader turns Parquet pages into Arrow arrays. Tests assemble a chunk in
 * memory with the page fixtures, cut it into pages with pages_of and hand it to decode_column,
 * mostly through the decode, decode_field and decode_categorical helpers. The resulting array is
 * flattened into vectors of optionals, so that nulls and values are compared together. Fixed-width
 * columns are checked against a row-by-row model over seeded random layouts, while the other tests
 * use hand-written pages, including corrupt ones whose error text is compared. Tests share no
 * state except the pointer through which the prefetch hook records its offsets.
 */
#include "vexil-parquet/parquet/arrow/read/deserialize/column_reader.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <random>

#include "vexil-arrow/array/binview/binview.h"
#include "vexil-arrow/array/boolean/boolean.h"
#include "vexil-arrow/array/dictionary/dictionary.h"
#include "vexil-arrow/array/fixed_size_binary/fixed_size_binary.h"
#include "vexil-arrow/array/null/null.h"
#include "vexil-arrow/array/primitive/primitive.h"
#include "vexil-arrow/bitmap/from_iter.h"
#include "vexil-compute/cast/cast.h"
#include "vexil-parquet/parquet/arrow/read/deserialize/conversions.h"
#include "vexil-parquet/parquet/arrow/read/deserialize/leaf.h"
#include "vexil-parquet/tests/deserialize/page_fixtures.h"
#include "vexil-testing/testing.h"

namespace vexil::parquet {
namespace {

using namespace fixtures;  // NOLINT
using arrow::ArrowDataType;
using K = ParquetPhysicalType::Kind;

// Bit i of the result is v[i], so a mask built here selects row i of the whole column, not of a
// page.
arrow::Bitmap bits_of(const std::vector<bool>& v) {
  arrow::EditableBitmap b;
  for (bool x : v) b.push(x);
  return std::move(b).freeze();
}

// Decodes one chunk as a whole column of n rows. The field is declared nullable even when the leaf
// is required, so nullability of the data comes from the descriptor alone. The codec has to be the
// one the chunk was built with, since the chunk is not asked for it here. The primitive type is
// passed by address, so d must outlive the call.
Result<arrow::ArrayRef> decode(const Chunk& chunk, int64_t n, const Descriptor& d,
                               const ArrowDataType& dtype, std::optional<RowFilter> filter = {},
                               PageCodec codec = PageCodec::Uncompressed) {
  std::vector<ColumnPages> cols;
  cols.push_back(pages_of(chunk, n, d, codec));
  return decode_column(std::move(cols), {&d.primitive_type}, arrow::Field("c", dtype, true),
                       std::move(filter));
}

// T is the storage type of the array and not its logical type: date64 and timestamp arrays are
// read with int64_t. The slot under a null is dropped, so a test does not depend on what the
// decoder leaves there.
template <class T>
std::vector<std::optional<T>> values_of(const arrow::Array& a) {
  const auto& p = arrow::array_cast<arrow::PrimitiveArray<T>>(a);
  std::vector<std::optional<T>> out;
  for (size_t i = 0; i < p.len(); ++i) {
    out.push_back(p.is_null(i) ? std::nullopt : std::optional<T>(p.values()[i]));
  }
  return out;
}

// Copies the texts out as owned strings, so the result stays valid after the array is gone. Both
// view types are accepted, which lets one expected vector serve a text target and a binary target.
std::vector<std::optional<std::string>> strings_of(const arrow::Array& a) {
  std::vector<std::optional<std::string>> out;
  // A generic lambda, because the two array classes share no common type here. The cast to const
  // char* covers both element types that value(i) may view.
  const auto emit = [&](const auto& arr) {
    for (size_t i = 0; i < arr.len(); ++i) {
      if (arr.is_null(i)) {
        out.push_back(std::nullopt);
      } else {
        const auto v = arr.value(i);
        out.push_back(std::string(reinterpret_cast<const char*>(v.data()), v.size()));
      }
    }
  };
  if (const auto* u = arrow::array_as<arrow::Utf8ViewArray>(a)) {
    emit(*u);
  } else {
    emit(arrow::array_cast<arrow::BinaryViewArray>(a));
  }
  return out;
}

// ---------------------------------------------------------------------------------------------
// Row filters

TEST(RowFilterTest, SplitAndCount) {
  // Each case gives a range, the row to split at, and the two parts. The tail counts its rows from
  // the split point: {10, 20} split at 15 gives the head {10, 15} and the tail {0, 5}.
  struct Case {
    RowRange in;
    uint64_t at;
    RowRange head, tail;
  };
  // The four cases put the split before the range, inside it, past its end and exactly on its
  // start. A side that keeps nothing is expected as {0, 0}, not as an absent filter.
  for (const Case& c : {Case{{10, 20}, 5, {0, 0}, {5, 15}}, Case{{10, 20}, 15, {10, 15}, {0, 5}},
                        Case{{10, 20}, 25, {10, 20}, {0, 0}}, Case{{10, 20}, 10, {0, 0}, {0, 10}}}) {
    auto [h, t] = split_row_filter(RowFilter{c.in}, c.at);
    EXPECT_EQ(std::get<RowRange>(*h), c.head) << c.at;
    EXPECT_EQ(std::get<RowRange>(*t), c.tail) << c.at;
  }
  // A reversed range counts as empty; a plain unsigned 3 - 7 would wrap to a huge count.
  EXPECT_EQ(row_filter_count(RowFilter{RowRange{7, 3}}), 0u);
  std::vector<bool> m(100, false);
  m[3] = m[50] = m[99] = true;
  RowFilter mask{RowMask{bits_of(m)}};
  EXPECT_EQ(row_filter_count(mask), 3u);
  // Splitting at the mask's full length leaves a tail that is still a mask, of length zero.
  auto [h, t] = split_row_filter(mask, 100);
  EXPECT_EQ(std::get<RowMask>(*h).mask.len(), 100u);
  EXPECT_EQ(std::get<RowMask>(*t).mask.len(), 0u);
  // The row at the split point belongs to the tail: of the set bits 3, 50 and 99, only 3 stays in
  // the head.
  auto [h0, t0] = split_row_filter(mask, 50);
  EXPECT_EQ(row_filter_count(*h0), 1u);
  EXPECT_EQ(row_filter_count(*t0), 2u);
  // With no filter every one of the 9 rows counts, and a range reaching past the rows is cut to
  // the same 9.
  EXPECT_EQ(row_filter_count_capped(std::nullopt, 9), 9u);
  EXPECT_EQ(row_filter_count_capped(RowFilter{RowRange{0, 50}}, 9), 9u);
  EXPECT_FALSE(split_row_filter(std::nullopt, 3).first.has_value());
}

// ---------------------------------------------------------------------------------------------
// Fixed-width columns against a naive model: random values, nulls, page splits, encodings,
// page versions, codecs and filters.

enum class Enc { Plain, Dict, Delta, Bss };

template <class T>
struct Column {
  std::vector<std::optional<T>> rows;
};

// Encodes the non-null values of one page, as Parquet stores nothing in the value section for a
// null. With Enc::Dict each value must occur in dict: a missing one would get the index
// dict.size(), which is out of bounds. The dictionary is ignored for the other encodings and may
// be empty.
template <class T>
Bytes encode_values(const std::vector<T>& present, Enc enc, const std::vector<T>& dict) {
  switch (enc) {
    case Enc::Plain:
      return plain(present);
    case Enc::Dict: {
      std::vector<uint32_t> idx;
      // A value that occurs twice in the dictionary gets the index of its first occurrence. Both
      // entries decode to the same value, so the model is not affected.
      for (const T& v : present) idx.push_back(uint32_t(std::find(dict.begin(), dict.end(), v) - dict.begin()));
      // Three bits hold indices 0 to 7, enough for the six entries that run_model draws. A
      // dictionary of more than eight entries needs a wider index here.
      return dict_indices(idx, 3);
    }
    case Enc::Delta: {
      // Everything is widened to int64_t, which would cut off the fraction of a floating-point
      // value. Callers therefore offer Enc::Delta for integer columns only.
      std::vector<int64_t> v(present.begin(), present.end());
      return delta(v, 128, 4);
    }
    case Enc::Bss:
      return byte_stream_split(present);
  }
  return {};
}

// ByteStreamSplit is returned after the switch, which gives the function a return value on each
// path while the switch still names every enumerator.
Encoding encoding_of(Enc e) {
  switch (e) {
    case Enc::Plain:
      return Encoding::Plain;
    case Enc::Dict:
      return Encoding::RleDictionary;
    case Enc::Delta:
      return Encoding::DeltaBinaryPacked;
    case Enc::Bss:
      break;
  }
  return Encoding::ByteStreamSplit;
}

// Builds a chunk of `rows` split into pages of the sizes in `page_sizes`.
template <class T>
Chunk build_chunk(const std::vector<std::optional<T>>& rows, const std::vector<size_t>& page_sizes,
                  Enc enc, bool optional, bool v2, PageCodec codec, const std::vector<T>& dict) {
  // The page sizes must add up to the number of rows: the loop indexes rows without a bounds
  // check, and rows beyond the sum would be left out of the chunk.
  Chunk chunk(codec);
  // The dictionary page goes in before any data page, since the indices of the data pages can only
  // be resolved once it has been read.
  if (enc == Enc::Dict) chunk.dict(int32_t(dict.size()), plain(dict));
  size_t pos = 0;
  for (size_t sz : page_sizes) {
    std::vector<T> present;
    std::vector<bool> valid;
    int32_t nulls = 0;
    for (size_t i = pos; i < pos + sz; ++i) {
      // Each row adds a validity flag, but only a non-null row adds a value. For the rows 5, null,
      // 7 the page gets the flags 1, 0, 1 and the values 5, 7.
      valid.push_back(rows[i].has_value());
      if (rows[i]) {
        present.push_back(*rows[i]);
      } else {
        ++nulls;
      }
    }
    const Bytes values = encode_values(present, enc, dict);
    // The two page versions differ in how they describe nulls. Version 2 is given the null count
    // and an empty byte string when the column is required; version 1 is given no levels at all in
    // that case.
    if (v2) {
      chunk.v2(int32_t(sz), nulls, encoding_of(enc), values, optional ? def_levels(valid) : Bytes{});
    } else {
      chunk.v1(int32_t(sz), encoding_of(enc), values,
               optional ? std::optional<Bytes>(def_levels(valid)) : std::nullopt);
    }
    pos += sz;
  }
  return chunk;
}

// The reference that the decoder is measured against. It looks at one row at a time and knows
// nothing of pages, so a mistake at a page boundary cannot be repeated here.
template <class T>
std::vector<std::optional<T>> expected_rows(const std::vector<std::optional<T>>& rows,
                                            const std::optional<RowFilter>& filter) {
  std::vector<std::optional<T>> out;
  for (size_t i = 0; i < rows.size(); ++i) {
    bool keep = true;
    if (filter) {
      if (const auto* r = std::get_if<RowRange>(&*filter)) {
        // The end of the range may lie past the last row, because the loop stops at rows.size()
        // anyway.
        keep = i >= r->start && i < r->end;
      } else {
        const auto& m = std::get<RowMask>(*filter).mask;
        // Rows past the end of the mask count as dropped; the length test also keeps get_bit
        // within the mask.
        keep = i < m.len() && m.get_bit(i);
      }
    }
    if (keep) out.push_back(rows[i]);
  }
  return out;
}

// Each iteration draws a layout, builds a chunk from random rows, decodes it and compares it with
// expected_rows. A seed fixes the whole sequence of draws, so adding, removing or reordering a
// call to rng changes every case that follows it.
template <class T>
void run_model(const ArrowDataType& dtype, K kind, std::vector<Enc> encodings, uint64_t seed) {
  std::mt19937_64 rng(seed);
  for (int iter = 0; iter < 60; ++iter) {
    const Enc enc = encodings[rng() % encodings.size()];
    const bool optional = rng() % 3 != 0;
    const bool v2 = rng() % 2;
    const PageCodec codec = rng() % 2 ? PageCodec::Zstd : PageCodec::Uncompressed;
    std::vector<T> dict;
    // The cast to int64_t comes before the subtraction because rng returns an unsigned type, where
    // a draw of 5 minus 1000 would wrap. Values run from -1000 to 999, whole numbers that float
    // and double hold exactly, so comparing with == is sound.
    for (int i = 0; i < 6; ++i) dict.push_back(T(int64_t(rng() % 2000) - 1000));
    std::vector<std::optional<T>> rows;
    // n can be 0. The loop that cuts pages then adds none, and the chunk holds at most a
    // dictionary page.
    const size_t n = rng() % 700;
    const int null_kind = int(rng() % 3);  // none, some, long runs
    for (size_t i = 0; i < n; ++i) {
      // Kind 1 makes about a quarter of the rows null; kind 2 alternates blocks of 37 rows, so
      // rows 37 to 73 are null and 74 to 110 are not. Required columns never get a null, as they
      // have no levels to record it.
      const bool null = optional && (null_kind == 1 ? rng() % 4 == 0 : null_kind == 2 && (i / 37) % 2 == 1);
      // Values are always taken from the dictionary, so the same rows can be written with
      // whichever encoding was drawn.
      rows.push_back(null ? std::nullopt : std::optional<T>(dict[rng() % dict.size()]));
    }
    std::vector<size_t> pages;
    for (size_t left = n; left > 0;) {
      // Pages have 1 to 250 rows and the last is cut to what is left, so no page is empty and the
      // sizes add up to n.
      const size_t s = std::min<size_t>(left, 1 + rng() % 250);
      pages.push_back(s);
      left -= s;
    }
    std::optional<RowFilter> filter;
    switch (rng() % 3) {
      case 1: {
        // Both bounds run up to n + 9, so a range may end or even start past the last row. The
        // added 10 also keeps the divisor above zero when n is 0.
        const uint64_t a = rng() % (n + 10), b = rng() % (n + 10);
        filter = RowFilter{RowRange{std::min(a, b), std::max(a, b)}};
        break;
      }
      case 2: {
        std::vector<bool> m;
        // Combines a regular pattern with random holes. For seed 1 the block width is 2: rows 0
        // and 1 are dropped, rows 2 to 5 are each kept four times out of five, and rows 6 and 7
        // are dropped again.
        for (size_t i = 0; i < n; ++i) m.push_back((i / (1 + seed % 7)) % 3 != 0 && rng() % 5 != 0);
        filter = RowFilter{RowMask{bits_of(m)}};
        break;
      }
      default:
        break;
    }
    // A failure reports the drawn layout, and the seed with the iteration is enough to reach the
    // same case again.
    SCOPED_TRACE(::testing::Message() << "seed " << seed << " iter " << iter << " enc " << int(enc)
                                      << " optional " << optional << " v2 " << v2 << " n " << n);
    const Descriptor d = leaf(phys(kind), optional);
    const Chunk chunk = build_chunk(rows, pages, enc, optional, v2, codec, dict);
    ASSERT_OK_AND_ASSIGN(auto array, decode(chunk, int64_t(n), d, dtype, filter, codec));
    EXPECT_EQ(values_of<T>(*array), expected_rows(rows, filter));
  }
}

TEST(ColumnReaderTest, Int32MatchesTheModel) {
  run_model<int32_t>(ArrowDataType::int32(), K::Int32, {Enc::Plain, Enc::Dict, Enc::Delta, Enc::Bss}, 1);
}
TEST(ColumnReaderTest, Int64MatchesTheModel) {
  run_model<int64_t>(ArrowDataType::int64(), K::Int64, {Enc::Plain, Enc::Dict, Enc::Delta, Enc::Bss}, 2);
}
TEST(ColumnReaderTest, FloatsMatchTheModel) {
  // Delta is left out for floating-point columns, because encode_values passes its input through
  // int64_t.
  run_model<double>(ArrowDataType::float64(), K::Double, {Enc::Plain, Enc::Dict, Enc::Bss}, 3);
  run_model<float>(ArrowDataType::float32(), K::Float, {Enc::Plain, Enc::Dict, Enc::Bss}, 4);
}

// ---------------------------------------------------------------------------------------------
// Conversions of integer and temporal targets.

TEST(ColumnReaderTest, IntegerAndTemporalConversions) {
  const auto ts = [](ParquetTimeUnit u) { return LeafLogicalType::timestamp(u, false); };
  {  // narrowing keeps the low bits
    Chunk c;
    // 300 is 256 + 44 and 65537 is 65536 + 1, so the low 8 bits give 44 and 1, and the low 16 bits
    // give 300 and 1. The value -1 has all bits set and becomes the largest value of each unsigned
    // target.
    c.v1(3, Encoding::Plain, plain<int32_t>({300, -1, 65537}));
    ASSERT_OK_AND_ASSIGN(auto a, decode(c, 3, leaf(phys(K::Int32), false), ArrowDataType::int8()));
    EXPECT_EQ(values_of<int8_t>(*a), (std::vector<std::optional<int8_t>>{44, -1, 1}));
    ASSERT_OK_AND_ASSIGN(auto b, decode(c, 3, leaf(phys(K::Int32), false), ArrowDataType::uint16()));
    EXPECT_EQ(values_of<uint16_t>(*b), (std::vector<std::optional<uint16_t>>{300, 65535, 1}));
    ASSERT_OK_AND_ASSIGN(auto e, decode(c, 3, leaf(phys(K::Int32), false), ArrowDataType::uint32()));
    EXPECT_EQ(values_of<uint32_t>(*e), (std::vector<std::optional<uint32_t>>{300, 4294967295u, 65537}));
    ASSERT_OK_AND_ASSIGN(auto dd, decode(c, 3, leaf(phys(K::Int32), false), ArrowDataType::date32()));
    EXPECT_EQ(dd->dtype(), ArrowDataType::date32());
  }
  {  // days to milliseconds, also from a delta page whose element passes 32 bits
    Chunk c;
    c.v1(2, Encoding::Plain, plain<int32_t>({-1, 1}));
    // 4294967297 is 2^32 + 1. It is cut to 32 bits before it is scaled, so it counts as day 1 and
    // gives 86400000; scaling the 64-bit value first would give a different result.
    c.v1(1, Encoding::DeltaBinaryPacked, delta({4294967297LL}));
    ASSERT_OK_AND_ASSIGN(auto a, decode(c, 3, leaf(phys(K::Int32), false), ArrowDataType::date64()));
    EXPECT_EQ(values_of<int64_t>(*a), (std::vector<std::optional<int64_t>>{-86400000, 86400000, 86400000}));
  }
  struct Ts {
    ParquetTimeUnit from;
    arrow::TimeUnit to;
    std::vector<int64_t> in, out;
  };
  using TU = arrow::TimeUnit;
  const int64_t mx = std::numeric_limits<int64_t>::max();
  // Going to a coarser unit truncates toward zero: -1999999999 ns becomes -1 s, not -2. Going to a
  // finer unit wraps on overflow: (2^63 - 1) * 1000 leaves -1000 modulo 2^64. With equal units the
  // largest value passes through unchanged.
  for (const Ts& t : {Ts{ParquetTimeUnit::Milliseconds, TU::Nanosecond, {1, -2}, {1000000, -2000000}},
                      Ts{ParquetTimeUnit::Nanoseconds, TU::Second, {1999999999, -1999999999}, {1, -1}},
                      Ts{ParquetTimeUnit::Microseconds, TU::Millisecond, {-1500, 1999}, {-1, 1}},
                      Ts{ParquetTimeUnit::Milliseconds, TU::Microsecond, {mx, 7}, {-1000, 7000}},
                      Ts{ParquetTimeUnit::Microseconds, TU::Microsecond, {mx, -3}, {mx, -3}}}) {
    // The same conversion is checked under several encodings, so a decoder that skips the scaling
    // for one of them is noticed. The dictionary argument stays empty as Enc::Dict is not among
    // them.
    for (Enc enc : {Enc::Plain, Enc::Delta, Enc::Bss}) {
      Chunk c;
      c.v1(int32_t(t.in.size()), encoding_of(enc), encode_values<int64_t>(t.in, enc, {}));
      ASSERT_OK_AND_ASSIGN(auto a, decode(c, int64_t(t.in.size()), leaf(phys(K::Int64), false, ts(t.from)),
                                          ArrowDataType::timestamp(t.to)));
      std::vector<std::optional<int64_t>> want(t.out.begin(), t.out.end());
      EXPECT_EQ(values_of<int64_t>(*a), want) << int(t.from) << " " << int(t.to) << " " << int(enc);
    }
  }
  {  // without a timestamp annotation the values are taken in the target's unit
    Chunk c;
    c.v1(1, Encoding::Plain, plain<int64_t>({5}));
    ASSERT_OK_AND_ASSIGN(auto a, decode(c, 1, leaf(phys(K::Int64), false), ArrowDataType::timestamp(TU::Second)));
    EXPECT_EQ(values_of<int64_t>(*a), (std::vector<std::optional<int64_t>>{5}));
  }
  {  // INT96: nanoseconds of the day and the Julian day; the unit comes from the target
    // Julian day 2440588 is 1970-01-01, so the next day gives 86400 seconds. The first two words
    // hold the nanoseconds of the day, low word first.
    const Int96 epoch_plus_day = {0, 0, 2440589};
    // On the epoch day itself, 1999999999 ns shows the truncation for each unit: 1 s, 1999 ms,
    // 1999999 us, and the full value in nanoseconds.
    const Int96 truncating = {uint32_t(1999999999u), 0, 2440588};
    Chunk c;
    Bytes payload;
    for (const Int96& v : {epoch_plus_day, truncating}) put_le(payload, v);
    c.v1(2, Encoding::Plain, payload);
    struct U {
      TU unit;
      int64_t day, trunc;
    };
    // One chunk is decoded four times, with only the unit of the target changing.
    for (const U& u : {U{TU::Second, 86400, 1}, U{TU::Millisecond, 86400000, 1999},
                       U{TU::Microsecond, 86400000000, 1999999}, U{TU::Nanosecond, 86400000000000, 1999999999}}) {
      ASSERT_OK_AND_ASSIGN(auto a, decode(c, 2, leaf(phys(K::Int96), false), ArrowDataType::timestamp(u.unit)));
      EXPECT_EQ(values_of<int64_t>(*a), (std::vector<std::optional<int64_t>>{u.day, u.trunc}));
    }
  }
}

TEST(ColumnReaderTest, Float16Widening) {
  // Each pair is a half-precision number with the low byte first: {0x00, 0x3C} is 0x3C00, which is
  // 1.0. The last pair is the smallest subnormal, 2^-24, which has to become a normal float.
  const uint8_t cases[][2] = {{0x00, 0x3C}, {0x00, 0x7C}, {0x00, 0xFC}, {0x00, 0x80}, {0x01, 0x00}};
  const float want[] = {1.0f, INFINITY, -INFINITY, -0.0f, std::ldexp(1.0f, -24)};
  for (size_t i = 0; i < 5; ++i) {
    const float f = float16_bytes_to_f32(cases[i]);
    EXPECT_EQ(f, want[i]);
    // -0.0 == 0.0 holds, so the equality check alone would miss a lost sign.
    EXPECT_EQ(std::signbit(f), std::signbit(want[i]));
  }
  const uint8_t nan[2] = {0x00, 0x7E};
  // NaN is not equal to itself and cannot be listed in the table above.
  EXPECT_TRUE(std::isnan(float16_bytes_to_f32(nan)));
  Chunk c;
  // Two rows but only two payload bytes: the null row takes no space in the page.
  c.v1(2, Encoding::Plain, Bytes{0x00, 0x3C}, def_levels({true, false}));
  ASSERT_OK_AND_ASSIGN(auto a, decode(c, 2, leaf(phys(K::FixedLenByteArray, 2), true), ArrowDataType::float32()));
  EXPECT_EQ(values_of<float>(*a), (std::vector<std::optional<float>>{1.0f, std::nullopt}));
}

// ---------------------------------------------------------------------------------------------
// Booleans, byte arrays and fixed-size binaries.

TEST(ColumnReaderTest, Booleans) {
  const std::vector<bool> page1 = {true, false, true, true, true, true, true, true, true, false};
  std::vector<bool> valid(10, true);
  valid[1] = valid[9] = false;
  std::vector<bool> present;
  // Entries of page1 at the null rows 1 and 9 are skipped, leaving eight values for ten rows.
  for (size_t i = 0; i < 10; ++i) if (valid[i]) present.push_back(page1[i]);
  Bytes rle;
  const Bytes runs = rle_hybrid(std::vector<uint32_t>(present.begin(), present.end()), 1);
  // An RLE-encoded boolean page starts with the byte length of its runs as a 32-bit little-endian
  // number, so the runs are built first and measured.
  put_le(rle, uint32_t(runs.size()));
  rle.insert(rle.end(), runs.begin(), runs.end());
  Chunk c;
  // Both pages hold the same ten rows, one plain in version 1 and one RLE in version 2. Row i of
  // the column is therefore row i % 10 of the page, which the expected values below rely on.
  c.v1(10, Encoding::Plain, plain_bools(present), def_levels(valid));
  c.v2(10, 2, Encoding::Rle, rle, def_levels(valid));
  // The range 8 to 13 crosses the page boundary: it takes rows 8 and 9 of the first page and rows
  // 0 to 2 of the second.
  for (const auto& filter : {std::optional<RowFilter>{}, std::optional<RowFilter>(RowFilter{RowRange{8, 13}})}) {
    ASSERT_OK_AND_ASSIGN(auto a, decode(c, 20, leaf(phys(K::Boolean), true), ArrowDataType::boolean(), filter));
    const auto& b = arrow::array_cast<arrow::BooleanArray>(*a);
    std::vector<std::optional<bool>> got, want;
    for (size_t i = 0; i < b.len(); ++i) got.push_back(b.is_null(i) ? std::nullopt : std::optional<bool>(b.value(i)));
    for (size_t i = 0; i < 20; ++i) {
      if (filter && (i < 8 || i >= 13)) continue;
      want.push_back(valid[i % 10] ? std::optional<bool>(page1[i % 10]) : std::nullopt);
    }
    EXPECT_EQ(got, want);
  }
}

TEST(ColumnReaderTest, ByteArraysInEveryEncoding) {
  // The entries cover the empty string, short texts that fit inside a 16-byte view, and one above
  // the 12-byte inline limit that has to live in a data buffer.
  const std::vector<std::string> dict = {"a", "bb", "a much longer string than twelve bytes", ""};
  std::vector<std::optional<std::string>> rows;
  std::vector<uint32_t> idx;
  std::vector<std::string> present;
  std::vector<bool> valid;
  for (int i = 0; i < 40; ++i) {
    // Rows 3, 8, 13 and so on are null, 8 of the 40. Their dictionary index is not written, so idx
    // and present have 32 entries.
    const bool v = i % 5 != 3;
    valid.push_back(v);
    if (v) {
      idx.push_back(uint32_t(i % 4));
      present.push_back(dict[i % 4]);
    }
    rows.push_back(v ? std::optional<std::string>(dict[i % 4]) : std::nullopt);
  }
  const int32_t nulls = int32_t(std::count(valid.begin(), valid.end(), false));
  Chunk c(PageCodec::Zstd);
  // Four data pages follow, each with the same 40 rows in another encoding, which is why the
  // expected column is rows repeated four times. The dictionary is used by the first page only;
  // the decoder has to switch encodings in the middle of the chunk.
  c.dict(4, plain_strings(dict));
  c.v1(40, Encoding::RleDictionary, dict_indices(idx, 2), def_levels(valid));
  c.v1(40, Encoding::Plain, plain_strings(present), def_levels(valid));
  c.v2(40, nulls, Encoding::DeltaLengthByteArray, delta_length_strings(present), def_levels(valid));
  c.v2(40, nulls, Encoding::DeltaByteArray, delta_byte_array(present), def_levels(valid));
  std::vector<std::optional<std::string>> all;
  for (int p = 0; p < 4; ++p) all.insert(all.end(), rows.begin(), rows.end());
  const Descriptor d = leaf(phys(K::ByteArray), true, LeafLogicalType::of(LeafLogicalType::Kind::String));
  for (const auto& dtype : {ArrowDataType::utf8_view(), ArrowDataType::binary_view()}) {
    ASSERT_OK_AND_ASSIGN(auto a, decode(c, 160, d, dtype, std::nullopt, PageCodec::Zstd));
    EXPECT_EQ(a->dtype(), dtype);
    EXPECT_EQ(strings_of(*a), all);
  }
  std::vector<bool> m(160, false);
  // Keeps 15 rows, from 30 to 128 in steps of 7. They fall in all four pages, so each encoding has
  // to skip values between the kept ones.
  for (size_t i = 30; i < 130; i += 7) m[i] = true;
  const std::optional<RowFilter> mask = RowFilter{RowMask{bits_of(m)}};
  ASSERT_OK_AND_ASSIGN(auto a, decode(c, 160, d, ArrowDataType::utf8_view(), mask, PageCodec::Zstd));
  EXPECT_EQ(strings_of(*a), expected_rows(all, mask));
}

TEST(ColumnReaderTest, DictionaryPagesShareTheDictionaryBytes) {
  // Long dictionary values are stored once for the chunk, however many rows repeat them; a plain
  // page after the dictionary pages adds its own buffer.
  const std::string long_a = "the first value longer than twelve bytes";
  const std::string long_b = "another long dictionary value";
  std::vector<uint32_t> idx;
  // The indices repeat 0, 1, 2, so each dictionary page refers to the two long texts hundreds of
  // times.
  for (int i = 0; i < 500; ++i) idx.push_back(uint32_t(i % 3));
  Chunk c;
  c.dict(3, plain_strings({long_a, "short", long_b}));
  c.v1(500, Encoding::RleDictionary, dict_indices(idx, 2));
  c.v1(500, Encoding::RleDictionary, dict_indices(idx, 2));
  c.v1(2, Encoding::Plain, plain_strings({long_b, "x"}));
  const Descriptor d = leaf(phys(K::ByteArray), false, LeafLogicalType::of(LeafLogicalType::Kind::String));
  ASSERT_OK_AND_ASSIGN(auto a, decode(c, 1002, d, ArrowDataType::utf8_view()));
  const auto& text = static_cast<const arrow::Utf8ViewArray&>(*a);
  // "short" and "x" are stored inside their views and add no buffer bytes. The long texts count
  // once each for the dictionary, and long_b counts once more for the plain page.
  EXPECT_EQ(text.total_buffer_bytes(), long_a.size() + long_b.size() + long_b.size());
  // One buffer belongs to the dictionary, shared by both dictionary pages, and one to the plain
  // page.
  EXPECT_EQ(text.data_buffers()->size(), 2u);
  const auto got = strings_of(*a);
  ASSERT_EQ(got.size(), 1002u);
  EXPECT_EQ(got[0], long_a);
  EXPECT_EQ(got[1], "short");
  // Row 502 is row 2 of the second page, whose index is 2. It shows that a later page still
  // resolves against the same dictionary.
  EXPECT_EQ(got[502], long_b);
  EXPECT_EQ(got[1000], long_b);
  EXPECT_EQ(got[1001], "x");
}

TEST(ColumnReaderTest, FixedSizeBinary) {
  Chunk c;
  // Two entries of three bytes. The indices {1, 0} belong to rows 0 and 2, so row 0 reads 4, 5, 6
  // and row 2 reads 1, 2, 3.
  c.dict(2, Bytes{1, 2, 3, 4, 5, 6});
  c.v1(3, Encoding::PlainDictionary, dict_indices({1, 0}, 1), def_levels({true, false, true}));
  c.v1(2, Encoding::Plain, Bytes{7, 8, 9}, def_levels({false, true}));
  ASSERT_OK_AND_ASSIGN(auto a, decode(c, 5, leaf(phys(K::FixedLenByteArray, 3), true),
                                      ArrowDataType::fixed_size_binary(3)));
  const auto& f = arrow::array_cast<arrow::FixedSizeBinaryArray>(*a);
  ASSERT_EQ(f.len(), 5u);
  // A null row still takes a full slot of three zero bytes. Row i must start at byte 3 * i, so
  // leaving the slot out would shift every later value.
  EXPECT_EQ(std::vector<uint8_t>(f.values().span().begin(), f.values().span().end()),
            (std::vector<uint8_t>{4, 5, 6, 0, 0, 0, 1, 2, 3, 0, 0, 0, 7, 8, 9}));
  EXPECT_TRUE(f.is_null(1));
  EXPECT_TRUE(f.is_null(3));
  EXPECT_FALSE(f.is_null(4));
}

TEST(ColumnReaderTest, NullColumnCountsRowsWithoutDecoding) {
  Chunk c;
  c.v1(40, Encoding::Plain, Bytes{0xFF});  // payloads are never looked at
  c.v1(60, Encoding::Plain, Bytes{0xFF});
  // The range 10 to 70 takes 30 rows of the first page and 30 of the second, so the length of 60
  // must come from the row counts the pages declare.
  ASSERT_OK_AND_ASSIGN(auto a, decode(c, 100, leaf(phys(K::Int64), true), ArrowDataType::null(),
                                      RowFilter{RowRange{10, 70}}));
  EXPECT_EQ(a->len(), 60u);
  EXPECT_EQ(a->dtype(), ArrowDataType::null());
}

TEST(ColumnReaderTest, RangeStopsBeforeADamagedPage) {
  Chunk c;
  c.v1(4, Encoding::Plain, plain<int32_t>({1, 2, 3, 4}));
  c.v1(4, Encoding::Plain, Bytes{1, 2});  // misaligned, but after the range
  ASSERT_OK_AND_ASSIGN(auto a, decode(c, 8, leaf(phys(K::Int32), false), ArrowDataType::int32(),
                                      RowFilter{RowRange{1, 3}}));
  EXPECT_EQ(values_of<int32_t>(*a), (std::vector<std::optional<int32_t>>{2, 3}));
  // A range that starts in a later page skips the damaged one without expanding it.
  Chunk d;
  d.v1(4, Encoding::Plain, Bytes{1, 2});
  d.v1(2, Encoding::Plain, plain<int32_t>({5, 6}));
  // The first page still counts its four declared rows, so row 5 is the second value of the second
  // page. The end of the range, 50, is cut to the six rows there are.
  ASSERT_OK_AND_ASSIGN(auto b, decode(d, 6, leaf(phys(K::Int32), false), ArrowDataType::int32(),
                                      RowFilter{RowRange{5, 50}}));
  EXPECT_EQ(values_of<int32_t>(*b), (std::vector<std::optional<int32_t>>{6}));
}

// ---------------------------------------------------------------------------------------------
// Refused types and corrupt pages.

TEST(ColumnReaderTest, RefusedTypes) {
  // The error names the physical type and the target, and it has to come before any page content
  // is interpreted: chunk f holds floats but is also presented as a three-byte fixed-length
  // column.
  Chunk c;
  c.v1(1, Encoding::Plain, plain<int32_t>({1}));
  const Descriptor d = leaf(phys(K::Int32), false);
  EXPECT_ENGINE_ERROR(ComputeError, "not implemented: reading parquet type Int32 to Int64 still not implemented",
                      decode(c, 1, d, ArrowDataType::int64()));
  Chunk f;
  f.v1(1, Encoding::Plain, plain<float>({1}));
  EXPECT_ENGINE_ERROR(ComputeError, "not implemented: reading parquet type Float to Float64 still not implemented",
                      decode(f, 1, leaf(phys(K::Float), false), ArrowDataType::float64()));
  // Fixed-length values become Float32 only at a width of two bytes, as in Float16Widening; a
  // width of three is refused.
  EXPECT_ENGINE_ERROR(ComputeError,
                      "not implemented: reading parquet type FixedLenByteArray(3) to Float32 still not implemented",
                      decode(f, 1, leaf(phys(K::FixedLenByteArray, 3), false), ArrowDataType::float32()));
  EXPECT_ENGINE_ERROR(ComputeError, "not implemented: reading parquet type ByteArray to Decimal(9, 2) still not implemented",
                      decode(c, 1, leaf(phys(K::ByteArray), false), ArrowDataType::decimal(9, 2)));
  // A list type over a flat leaf: the levels of the column cannot carry the list.
  EXPECT_ENGINE_ERROR(ComputeError, "do not match its type",
                      decode(c, 1, d, ArrowDataType::large_list_of(ArrowDataType::int32())));
  // Dictionaries are read from byte arrays only.
  EXPECT_ENGINE_ERROR(ComputeError, "not implemented: reading parquet type Int32 to Dictionary",
                      decode(c, 1, d, ArrowDataType::dictionary(arrow::IntegerType::UInt32,
                                                                ArrowDataType::utf8_view(), false)));
}

// The hook lambda captures nothing, so it reaches the running test's vector through this pointer.
// The vector belongs to the test, and the pointer is only set while that test runs.
std::vector<size_t>* recorded_hints = nullptr;

// One hint per memory page from the first byte and one for the last; none for no bytes.
TEST(ColumnReaderTest, PrefetchHintOffsets) {
  // The page size is asked from the system, so the expected offsets hold where pages are not 4096
  // bytes.
  const size_t page = size_t(::sysconf(_SC_PAGESIZE));
  std::vector<size_t> got;
  recorded_hints = &got;
  set_prefetch_hook_for_testing([](size_t offset) { recorded_hints->push_back(offset); });
  const std::vector<uint8_t> bytes(2 * page + 1);
  struct Case {
    size_t len;
    std::vector<size_t> want;
  };
  // For one byte, the first and the last byte are the same, which gives offset 0 twice. For 2 *
  // page + 1 bytes, the last byte lies at 2 * page, which is also a page start, so that offset is
  // repeated.
  const Case cases[] = {{0, {}}, {1, {0, 0}}, {2 * page + 1, {0, page, 2 * page, 2 * page}}};
  for (const Case& c : cases) {
    got.clear();
    prefetch_bytes_l2(std::span<const uint8_t>(bytes.data(), c.len));
    EXPECT_EQ(got, c.want) << c.len;
  }
  // The hook is removed before the pointer is cleared; in the other order a hint in between would
  // go through a null pointer.
  set_prefetch_hook_for_testing(nullptr);
  recorded_hints = nullptr;
}

// A dictionary page of no values followed by one bit-packed run: every index is out of bounds,
// and the index must be refused before any dictionary slot is read.
TEST(ColumnReaderTest, EmptyDictionaryUnderBitPackedIndices) {
  // The leading byte is the bit width of the indices, 1. Eight indices fill exactly one bit-packed
  // group, so the run is complete and the dictionary lookup is the only thing that can fail.
  Bytes packed{1};
  const Bytes run = rle_bitpacked({0, 0, 0, 0, 0, 0, 0, 0}, 1);
  packed.insert(packed.end(), run.begin(), run.end());
  const Descriptor i32 = leaf(phys(K::Int32), false);
  const Descriptor i64 = leaf(phys(K::Int64), false);
  // Runs the same page against a 4-byte and an 8-byte element type, so both widths have to refuse
  // the index.
  for (const auto& [d, dtype] : {std::pair{&i32, ArrowDataType::int32()}, std::pair{&i64, ArrowDataType::int64()}}) {
    SCOPED_TRACE(dtype.debug());
    Chunk c;
    c.dict(0, Bytes{}).v1(8, Encoding::RleDictionary, packed);
    EXPECT_ENGINE_ERROR(ComputeError, "Dictionary Index is out-of-bounds", decode(c, 8, *d, dtype));
  }
}

TEST(ColumnReaderTest, CorruptPages) {
  const Descriptor req = leaf(phys(K::Int32), false);
  const Descriptor opt = leaf(phys(K::Int32), true);
  const Descriptor str = leaf(phys(K::ByteArray), false, LeafLogicalType::of(LeafLogicalType::Kind::String));
  const Descriptor bin = leaf(phys(K::ByteArray), false);
  const Descriptor int96 = leaf(phys(K::Int96), false);
  // The first byte of a dictionary-encoded page is the bit width of its indices; 33 is one more
  // than the allowed 32.
  Bytes wide_index{33};
  // A delta header is four varints: block size 128, miniblocks per block 0, value count 3 and
  // first value 0. Dividing the block into zero miniblocks is impossible, so the header itself
  // must be refused.
  Bytes no_miniblocks;
  put_uleb(no_miniblocks, 128);
  put_uleb(no_miniblocks, 0);
  put_uleb(no_miniblocks, 3);
  put_uleb(no_miniblocks, 0);
  // Definition levels in a version 1 page begin with their length in four bytes. This one
  // announces 1000 bytes and nothing follows.
  Bytes long_def;
  put_le(long_def, uint32_t(1000));
  // The byte C3 opens a two-byte character, but 28 is not a continuation byte. The first string is
  // valid, so a check that stops after one value would miss the second.
  Bytes bad_utf8 = plain_strings({"ok", std::string("\xC3\x28", 2)});
  struct Case {
    const char* name;
    Chunk chunk;
    const Descriptor* d;
    ArrowDataType dtype;
    int64_t n;
    const char* text;
  };
  std::vector<Case> cases;
  // The case keeps the address of d, so a descriptor passed here must be one of the locals above;
  // a temporary would be gone before the cases run.
  const auto add = [&](const char* name, Chunk c, const Descriptor& d, ArrowDataType t, int64_t n, const char* text) {
    cases.push_back(Case{name, std::move(c), &d, std::move(t), n, text});
  };
  // The chained calls are wrapped in std::move so that the temporary chunk is moved into the list
  // instead of being copied.
  add("index bit width above 32", std::move(Chunk().dict(1, plain<int32_t>({7})).v1(2, Encoding::RleDictionary, wide_index)),
      req, ArrowDataType::int32(), 2, "Hybrid-RLE bit width 33 is larger than the maximum of 32 bits");
  add("delta header without miniblocks", std::move(Chunk().v1(3, Encoding::DeltaBinaryPacked, no_miniblocks)), req,
      ArrowDataType::int32(), 3,
      "Delta encoding header with block size 128 and 0 miniblocks per block is invalid");
  add("truncated plain page", std::move(Chunk().v1(3, Encoding::Plain, plain<int32_t>({1, 2}))), req,
      ArrowDataType::int32(), 3, "The page holds fewer values than its rows need");
  // Three bytes are not a multiple of the four bytes of an Int32. This is reported differently
  // from the previous case, where whole values are missing.
  add("misaligned plain page", std::move(Chunk().v1(1, Encoding::Plain, Bytes{1, 2, 3})), req, ArrowDataType::int32(), 1,
      "File out of specification: Page content does not align with expected element size");
  add("index out of bounds", std::move(Chunk().dict(1, plain<int32_t>({7})).v1(2, Encoding::RleDictionary, dict_indices({0, 1}, 1))),
      req, ArrowDataType::int32(), 2, "Dictionary Index is out-of-bounds");
  // Bit-packed indices come in groups of eight, so the padding after the two real ones can serve
  // up to eight rows. The ninth row is the first that cannot be filled.
  add("indices cut short", std::move(Chunk().dict(2, plain<int32_t>({7, 8})).v1(9, Encoding::RleDictionary, dict_indices({0, 1}, 1))),
      req, ArrowDataType::int32(), 9, "Bitpacked Hybrid-RLE ran out before all values were served");
  // Without a dictionary the page cannot be decoded, and this surfaces as an unsupported
  // combination of type and encoding.
  add("dictionary page missing", std::move(Chunk().v1(2, Encoding::RleDictionary, dict_indices({0, 1}, 1))), req,
      ArrowDataType::int32(), 2,
      "parquet: Not yet supported: Decoding Int32 \"RleDictionary\"-encoded required parquet pages not yet supported");
  add("unsupported encoding", std::move(Chunk().v1(2, Encoding::DeltaByteArray, Bytes{}, def_levels({true, true}))), opt, ArrowDataType::int32(), 2,
      "Decoding Int32 \"DeltaByteArray\"-encoded optional parquet pages not yet supported");
  // The bytes are passed as values without levels. As the column is optional, the decoder takes
  // the first four of them as the length of the levels.
  add("def levels longer than the page", std::move(Chunk().v1(2, Encoding::Plain, long_def)), opt, ArrowDataType::int32(), 2,
      "The number of bytes declared in v1 def levels is higher than the page size");
  // Three levels are written, at most eight with padding, for a page that declares 20 rows.
  add("def levels cut short", std::move(Chunk().v1(20, Encoding::Plain, plain<int32_t>({1}), rle_bitpacked({1, 0, 1}, 1))), opt,
      ArrowDataType::int32(), 20, "The definition levels of a page end before its values");
  add("invalid utf-8", std::move(Chunk().v1(2, Encoding::Plain, bad_utf8)), str, ArrowDataType::utf8_view(), 2,
      "File out of specification: String data contained invalid UTF-8");
  // The length prefix says five bytes, but only one is left in the page.
  add("truncated string", std::move(Chunk().v1(2, Encoding::Plain, Bytes{5, 0, 0, 0, 'a'})), str, ArrowDataType::utf8_view(), 2,
      "The page holds fewer values than its rows need");
  // UTF-8 is checked a block at a time; these split or hide a bad sequence where a block check
  // alone would pass it.
  add("invalid utf-8 in the dictionary", std::move(Chunk().dict(2, bad_utf8).v1(2, Encoding::RleDictionary, dict_indices({0, 0}, 1))),
      str, ArrowDataType::utf8_view(), 2, "String data contained invalid UTF-8");
  // The bad byte follows 200 plain ASCII bytes, so a check that looks only at the start of a value
  // would accept it.
  add("invalid utf-8 in a long value", std::move(Chunk().v1(1, Encoding::Plain, plain_strings({std::string(200, 'a') + "\xFF"}))),
      str, ArrowDataType::utf8_view(), 1, "String data contained invalid UTF-8");
  // C3 A9 is a valid character when the two values are joined, but neither value is valid alone.
  // Checking the concatenated bytes is not enough; the value boundaries have to be checked too.
  add("delta lengths splitting a character", std::move(Chunk().v2(2, 0, Encoding::DeltaLengthByteArray, delta_length_strings({"\xC3", "\xA9"}))),
      str, ArrowDataType::utf8_view(), 2, "String data contained invalid UTF-8");
  // The column has no text annotation, so the check must follow from the requested target type.
  add("binary column read as text", std::move(Chunk().v1(2, Encoding::Plain, bad_utf8)), bin, ArrowDataType::utf8_view(), 2,
      "String data contained invalid UTF-8");
  add("negative value count", std::move(Chunk().v1(-1, Encoding::Plain, Bytes{})), req, ArrowDataType::int32(), 1,
      "A data page declares a negative number of values");
  // Twelve bytes are exactly one INT96 value, so the length is right and only the element size of
  // 12 is refused.
  add("bss of int96", std::move(Chunk().v1(1, Encoding::ByteStreamSplit, Bytes(12, 0))), int96,
      ArrowDataType::timestamp(arrow::TimeUnit::Nanosecond), 1,
      "Byte stream split decoding only supports up to 8 byte element sizes");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_ENGINE_ERROR(ComputeError, c.text, decode(c.chunk, c.n, *c.d, c.dtype));
  }
}

// ---------------------------------------------------------------------------------------------
// Dictionary and categorical targets.

const ArrowDataType kCategoricalType =
    ArrowDataType::dictionary(arrow::IntegerType::UInt32, ArrowDataType::utf8_view(), false);

// This metadata is what makes a dictionary field categorical. A field of the same kind without it
// is decoded as text and then cast, so the two routes are told apart by the field and not by the
// data type alone.
arrow::FieldMetadataRef categorical_metadata() {
  auto m = std::make_shared<arrow::FieldMetadata>();
  m->insert_or_assign(NameStr("_VX_CATEGORICAL"), NameStr("physical"));
  return m;
}

// Differs from decode in taking a complete field, so its metadata reaches the reader. There is no
// codec parameter, so the chunks passed here are built with the default one.
Result<arrow::ArrayRef> decode_field(const Chunk& chunk, int64_t n, const Descriptor& d, arrow::Field field,
                                     std::optional<RowFilter> filter = {}) {
  std::vector<ColumnPages> cols;
  cols.push_back(pages_of(chunk, n, d));
  return decode_column(std::move(cols), {&d.primitive_type}, field, std::move(filter));
}

Result<arrow::ArrayRef> decode_categorical(const Chunk& chunk, int64_t n, const Descriptor& d,
                                           std::optional<RowFilter> filter = {}) {
  return decode_field(chunk, n, d, arrow::Field("c", kCategoricalType, true, categorical_metadata()),
                      std::move(filter));
}

// Keys (absent at a null row) of a Dictionary(UInt32) array, and its values.
std::vector<std::optional<uint32_t>> keys_of(const arrow::Array& a) {
  // Null rows are marked on the keys and not by a null entry in the dictionary, so values_of on
  // the keys reports them as absent.
  const auto& d = arrow::array_cast<arrow::DictionaryArray<uint32_t>>(a);
  return values_of<uint32_t>(d.keys());
}

TEST(ColumnReaderTest, CategoricalKeysAreTheDictionaryIndices) {
  const std::string long_value = "a dictionary entry longer than twelve bytes";
  const Descriptor opt = leaf(phys(K::ByteArray), true, LeafLogicalType::of(LeafLogicalType::Kind::String));
  const Descriptor req = leaf(phys(K::ByteArray), false, LeafLogicalType::of(LeafLogicalType::Kind::String));
  Chunk c;
  c.dict(3, plain_strings({"a", "b", long_value}));
  // Four rows but three indices: row 2 is null and takes no index, so the 1 belongs to row 3.
  c.v1(4, Encoding::RleDictionary, dict_indices({2, 0, 1}, 2), def_levels({true, true, false, true}));
  // The second page uses the other dictionary encoding name and the other page version, and both
  // must lead to the same keys. Its first row is null, so the indices 1 and 2 belong to rows 5 and
  // 6 of the column.
  c.v2(3, 1, Encoding::PlainDictionary, dict_indices({1, 2}, 2), rle_bitpacked({0, 1, 1}, 1));
  ASSERT_OK_AND_ASSIGN(auto a, decode_categorical(c, 7, opt));
  EXPECT_EQ(a->dtype(), kCategoricalType);
  EXPECT_EQ(keys_of(*a), (std::vector<std::optional<uint32_t>>{2, 0, std::nullopt, 1, std::nullopt, 1, 2}));
  const auto& dict = arrow::array_cast<arrow::DictionaryArray<uint32_t>>(*a);
  // The values keep the order of the dictionary page although the first row uses entry 2;
  // renumbering by first use would break the keys above.
  EXPECT_EQ(strings_of(dict.values()), (std::vector<std::optional<std::string>>{"a", "b", long_value}));
  // The long entry's View points into the dictionary's one buffer; no string bytes per row.
  const auto& values = static_cast<const arrow::Utf8ViewArray&>(dict.values());
  EXPECT_EQ(values.data_buffers()->size(), 1u);
  EXPECT_EQ(values.views().span()[2].buffer_index, 0u);
  EXPECT_EQ(values.total_buffer_bytes(), long_value.size());

  // A row filter reads past the indices of dropped rows; a required column has no validity.
  Chunk r;
  r.dict(3, plain_strings({"x", "y", "z"}));
  r.v1(6, Encoding::RleDictionary, dict_indices({0, 1, 2, 2, 1, 0}, 2));
  ASSERT_OK_AND_ASSIGN(auto all, decode_categorical(r, 6, req));
  // The required column carries no validity bitmap at all, rather than one with every bit set.
  EXPECT_EQ(arrow::array_cast<arrow::DictionaryArray<uint32_t>>(*all).keys().validity(), nullptr);
  // Rows 2 to 4 of 0, 1, 2, 2, 1, 0 remain. The dropped rows still have indices in the page, which
  // must be consumed to reach them.
  ASSERT_OK_AND_ASSIGN(auto some, decode_categorical(r, 6, req, RowFilter{RowRange{2, 5}}));
  EXPECT_EQ(keys_of(*some), (std::vector<std::optional<uint32_t>>{2, 2, 1}));

  // A chunk of a dictionary and no rows keeps the whole dictionary.
  Chunk e;
  e.dict(2, plain_strings({"p", "q"}));
  ASSERT_OK_AND_ASSIGN(auto empty, decode_categorical(e, 0, opt));
  EXPECT_EQ(empty->len(), 0u);
  EXPECT_EQ(arrow::array_cast<arrow::DictionaryArray<uint32_t>>(*empty).values().len(), 2u);
}

TEST(ColumnReaderTest, DictionaryWithoutCategoryKeysIsCastFromTheTexts) {
  // Any encoding: the texts are decoded and the dictionary built by the cast, keys of the field's type.
  const Descriptor opt = leaf(phys(K::ByteArray), true, LeafLogicalType::of(LeafLogicalType::Kind::String));
  Chunk c;
  c.v1(3, Encoding::Plain, plain_strings({"u", "v"}), def_levels({true, false, true}));
  // Int8 keys and no categorical metadata lead to the cast. The two texts get the keys 0 and 1 and
  // the null row gets none.
  const ArrowDataType int8_dict = ArrowDataType::dictionary(arrow::IntegerType::Int8, ArrowDataType::utf8_view(), false);
  ASSERT_OK_AND_ASSIGN(auto a, decode_field(c, 3, opt, arrow::Field("c", int8_dict, true)));
  EXPECT_EQ(a->dtype(), int8_dict);
  const auto& d = arrow::array_cast<arrow::DictionaryArray<int8_t>>(*a);
  EXPECT_EQ(values_of<int8_t>(d.keys()), (std::vector<std::optional<int8_t>>{0, std::nullopt, 1}));
  // More distinct texts than the key type can index: the cast's error, never a stop.
  std::vector<std::string> many;
  // Int8 has 128 usable keys, 0 to 127, so 300 distinct texts cannot be indexed.
  for (int i = 0; i < 300; ++i) many.push_back(std::to_string(i));
  Chunk m;
  m.v1(300, Encoding::Plain, plain_strings(many));
  EXPECT_FALSE(decode_field(m, 300, leaf(phys(K::ByteArray), false), arrow::Field("c", int8_dict, true)).has_value());
  // Categories need UInt32 keys and text values.
  EXPECT_FALSE(decode_field(c, 3, opt, arrow::Field("c", int8_dict, true, categorical_metadata())).has_value());
}

TEST(ColumnReaderTest, DictionaryOfIndicesEqualsTheCastOfTheTexts) {
  // Chunks whose pages are all dictionary-encoded take their keys from the indices; the result must
  // be what the cast of the texts gives, for repeated dictionary entries, nulls, a row filter, a
  // chunk that turns to plain pages, and more texts than the key type indexes.
  const Descriptor opt = leaf(phys(K::ByteArray), true, LeafLogicalType::of(LeafLogicalType::Kind::String));
  const std::string long_value = "a dictionary text longer than twelve bytes";
  Chunk dict_only;
  // Entries 0 and 2 are both "p". Rows 1 and 3 hold the same text through different indices, so
  // copying the indices as keys would tell equal texts apart.
  dict_only.dict(4, plain_strings({"p", long_value, "p", "q"}));
  dict_only.v1(6, Encoding::RleDictionary, dict_indices({3, 2, 0, 1, 3}, 2), def_levels({true, true, false, true, true, true}));
  dict_only.v1(2, Encoding::RleDictionary, dict_indices({1, 0}, 2), def_levels({true, true}));
  // The copy is taken before the plain page is added, so dict_only keeps its 8 rows. The added
  // page brings "r", which the dictionary page lacks, and "p", which it has.
  Chunk mixed = dict_only;
  mixed.v1(2, Encoding::Plain, plain_strings({"r", "p"}), def_levels({true, true}));
  std::vector<std::string> many;
  std::vector<uint32_t> all;
  for (uint32_t i = 0; i < 300; ++i) {
    many.push_back("t" + std::to_string(i));
    all.push_back(i);
  }
  Chunk wide;
  wide.dict(300, plain_strings(many));
  // 300 entries need 9-bit indices, as 8 bits end at 255.
  wide.v1(300, Encoding::RleDictionary, dict_indices(all, 9), def_levels(std::vector<bool>(300, true)));
  struct Case {
    const char* what;
    const Chunk* chunk;
    int64_t n;
    std::optional<RowFilter> filter;
  };
  const std::vector<Case> cases = {{"dictionary pages", &dict_only, 8, std::nullopt},
                                   {"a row filter", &dict_only, 8, RowFilter{RowRange{1, 7}}},
                                   {"plain pages after them", &mixed, 10, std::nullopt},
                                   {"more texts than Int8 keys", &wide, 300, std::nullopt}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const arrow::IntegerType key : {arrow::IntegerType::Int8, arrow::IntegerType::UInt16, arrow::IntegerType::Int64}) {
      const ArrowDataType dtype = ArrowDataType::dictionary(key, ArrowDataType::utf8_view(), false);
      Result<arrow::ArrayRef> got = decode_field(*c.chunk, c.n, opt, arrow::Field("c", dtype, true), c.filter);
      // The reference takes the long way: the same rows are decoded as text and then cast to the
      // dictionary type.
      ASSERT_OK_AND_ASSIGN(auto texts, decode(*c.chunk, c.n, opt, ArrowDataType::utf8_view(), c.filter));
      Result<arrow::ArrayRef> want = compute::cast_array(*texts, dtype, false, false);
      // Both routes must succeed or fail together. For the 300 texts with Int8 keys, the two error
      // messages are compared instead of arrays.
      ASSERT_EQ(got.has_value(), want.has_value());
      if (!want) {
        EXPECT_EQ(got.error().display(), want.error().display());
        continue;
      }
      ASSERT_EQ((*got)->dtype(), dtype);
      // The key type is a runtime value here, while the array class needs it as a template
      // argument; the visitor supplies the matching KT.
      arrow::visit_dictionary_key(key, [&]<class KT>(std::type_identity<KT>) {
        const auto& g = arrow::array_cast<arrow::DictionaryArray<KT>>(**got);
        const auto& w = arrow::array_cast<arrow::DictionaryArray<KT>>(**want);
        EXPECT_EQ(values_of<KT>(g.keys()), values_of<KT>(w.keys()));
        EXPECT_EQ(strings_of(g.values()), strings_of(w.values()));
      });
    }
  }
}

TEST(ColumnReaderTest, CorruptCategoricalChunks) {
  const Descriptor opt = leaf(phys(K::ByteArray), true, LeafLogicalType::of(LeafLogicalType::Kind::String));
  struct Case {
    const char* name;
    Chunk chunk;
    int64_t n;
    const char* text;
  };
  std::vector<Case> cases;
  const auto add = [&](const char* name, Chunk c, int64_t n, const char* text) {
    cases.push_back(Case{name, std::move(c), n, text});
  };
  // Two-bit indices can express 3, but a dictionary of three entries ends at index 2. This is the
  // smallest index that must be refused.
  add("an index at the dictionary's size",
      std::move(Chunk().dict(3, plain_strings({"a", "b", "c"})).v1(2, Encoding::RleDictionary, dict_indices({0, 3}, 2), def_levels({true, true}))),
      2, "Dictionary Index is out-of-bounds");
  add("no dictionary page", std::move(Chunk().v1(2, Encoding::RleDictionary, dict_indices({0, 0}, 1), def_levels({true, true}))), 2,
      "has no dictionary page");
  // Even without rows the categorical result needs its values, so a missing dictionary page is an
  // error. A dictionary without rows is fine, as the test of an empty chunk above shows.
  add("no dictionary page and no rows", Chunk(), 0, "has no dictionary page");
  // The only row uses the valid entry 0. The whole dictionary becomes part of the result, so an
  // unused bad entry matters as well.
  add("invalid utf-8 in the dictionary",
      std::move(Chunk().dict(2, plain_strings({"ok", std::string("\xC3\x28", 2)})).v1(1, Encoding::RleDictionary,
                                                                                      dict_indices({0}, 1), def_levels({true}))),
      1, "String data contained invalid UTF-8");
  add("a data page without its bit width",
      std::move(Chunk().dict(1, plain_strings({"a"})).v1(2, Encoding::RleDictionary, Bytes{}, def_levels({true, true}))), 2,
      "A dictionary-encoded page lacks the bit width of its indices");
  // Categorical keys come from indices alone, so a plain page is refused even though its text is
  // in the dictionary. Without the categorical metadata such a chunk is accepted and goes through
  // the cast.
  add("a plain page", std::move(Chunk().dict(1, plain_strings({"a"})).v1(1, Encoding::Plain, plain_strings({"a"}), def_levels({true}))),
      1, "Decoding ByteArray \"Plain\"-encoded optional parquet pages not yet supported");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_ENGINE_ERROR(ComputeError, c.text, decode_categorical(c.chunk, c.n, opt));
  }
}

TEST(ColumnReaderTest, FieldFromChunksChecksRowCounts) {
  Chunk c;
  c.v1(3, Encoding::Plain, plain<int32_t>({1, 2, 3}));
  // Wraps the same page bytes in metadata that differs only in the declared value count, so a
  // failure below can be traced to that number.
  const auto meta_of = [&](int64_t num_values) {
    format::ColumnMetaData m;
    m.type_ = format::Type::INT32;
    m.num_values = num_values;
    m.total_compressed_size = int64_t(c.bytes.size());
    format::ColumnChunk chunk;
    chunk.meta_data = m;
    auto d = std::make_shared<ColumnDescriptor>(ColumnDescriptor{leaf(phys(K::Int32), false), {"c"}, nullptr});
    return ColumnChunkMetadata::try_from_thrift(std::move(d), chunk).value();
  };
  const arrow::Field field("c", ArrowDataType::int32(), false);
  const ColumnChunkMetadata good = meta_of(3);
  // The metadata is passed by address and the bytes are borrowed, so good and c must both outlive
  // the call. The range ends at 9 and is cut to the three rows present.
  ASSERT_OK_AND_ASSIGN(auto a, decode_field_from_chunks({{&good, SharedBytes::borrowed(c.bytes)}}, field,
                                                        RowFilter{RowRange{1, 9}}, 3));
  EXPECT_EQ(values_of<int32_t>(*a), (std::vector<std::optional<int32_t>>{2, 3}));
  EXPECT_ENGINE_ERROR(ComputeError, "holds 3 values for 4 rows",
                      decode_field_from_chunks({{&good, SharedBytes::borrowed(c.bytes)}}, field, std::nullopt, 4));
  // The metadata promises more values than the pages hold.
  const ColumnChunkMetadata short_pages = meta_of(5);
  EXPECT_ENGINE_ERROR(ComputeError, "parquet: ",
                      decode_field_from_chunks({{&short_pages, SharedBytes::borrowed(c.bytes)}}, field, std::nullopt, 5));
}

}  // namespace
}  // namespace vexil::parquet
