/// Row-encoded keys of Columns: physical forms of logical keys, the unordered and parallel encodings, null rows
/// and the option builders.
#include <gtest/gtest.h>

#include "vexil-core/chunked_array/ops/row_encode.h"
#include "vexil-core/frame/column/column_ops.h"
#include "vexil-core/tests/frame_test_util.h"
#include "vexil-core/tests/multi_key_test_util.h"
#include "vexil-core/tests/series_test_util.h"
#include "vexil-testing/testing.h"
#include "vexil-utils/worker_pool.h"

namespace vexil {
namespace {

using Bytes = std::vector<uint8_t>;

// Copies the rows into owned byte vectors, so two encodings can be compared with == and a mismatch
// shows up at the exact row.
std::vector<Bytes> rows_of(const row::EncodedRows& r) {
  std::vector<Bytes> out;
  for (size_t i = 0; i < r.num_rows(); ++i) out.emplace_back(r.row(i).begin(), r.row(i).end());
  return out;
}

std::vector<Bytes> rows_of(const BinaryOffsetColumn& c) {
  std::vector<Bytes> out;
  for (size_t i = 0; i < c.len(); ++i) {
    // No validity is consulted here: a null row would contribute whatever bytes lie under it, so
    // tests that care about nulls check the validity separately.
    auto v = c.raw_value(i);
    out.emplace_back(v.begin(), v.end());
  }
  return out;
}

TEST(RowEncodeTest, LogicalKeysEncodeAsTheirPhysicalValues) {
  // A Date key encodes as its Int32 days; a Datetime as its Int64 units.
  auto days = test::key_series("d", test::KeySpec{DTag::Date, {test::KeyValue(int64_t{5}), std::nullopt}, {}});
  const std::vector<Column> date_key{Column(days)};
  const std::vector<Column> int_key{Column(test::make_series<Int32Type>("i", {5, std::nullopt}))};
  // The flags are descending, then nulls last. One flag serves for all the keys.
  ASSERT_OK_AND_ASSIGN(auto a, encode_key_rows(date_key, {true}, {true}));
  ASSERT_OK_AND_ASSIGN(auto b, encode_key_rows(int_key, {true}, {true}));
  EXPECT_EQ(rows_of(a), rows_of(b));
  // Marker 1 for a valid value, then big-endian bytes. 5 is 00000005; flipping the sign bit gives
  // 80000005, and inverting for descending gives 7FFFFFFA.
  EXPECT_EQ(rows_of(a)[0], (Bytes{0x01, 0x7F, 0xFF, 0xFF, 0xFA}));
  // A null keeps the fixed width of 5 bytes. Its marker 0xFF compares above the valid marker 0x01,
  // which puts it last although the value bytes are zero.
  EXPECT_EQ(rows_of(a)[1], (Bytes{0xFF, 0, 0, 0, 0}));
  EXPECT_FALSE(category_key_context(DataType::int64()).has_value());
  EXPECT_FALSE(category_key_context(DataType::date()).has_value());
  EXPECT_PANIC("Unsupported in row encoding", (void)category_key_context(DataType::unknown(UnknownKind::any())));
  // Several chunks are made one before encoding; a Null key takes no bytes.
  const std::vector<Column> keys{Column(test::int_series("m", {{1}, {std::nullopt, 3}})), Column(series_new_null("n", 3))};
  ASSERT_OK_AND_ASSIGN(auto c, encode_key_rows(keys, {false}, {false}));
  // Ascending keys only have the sign bit flipped, so 1 becomes 80 00 .. 01. With nulls first the
  // null marker is 0, below the valid marker 1.
  EXPECT_EQ(rows_of(c), (std::vector<Bytes>{{1, 0x80, 0, 0, 0, 0, 0, 0, 1}, {0, 0, 0, 0, 0, 0, 0, 0, 0},
                                           {1, 0x80, 0, 0, 0, 0, 0, 0, 3}}));
  // Two keys accept one flag or two; three flags fit neither, and the error reports both lengths.
  EXPECT_ENGINE_ERROR(ComputeError, "the length of `nulls_last` (3) does not match the number of series (2)",
                      encode_key_rows(keys, {false}, {false, true, false}));
}

TEST(RowEncodeTest, UnorderedColumnAndName) {
  const std::vector<Column> keys{Column(test::make_series<StringType>("s", {"ab", std::nullopt, ""}))};
  ASSERT_OK_AND_ASSIGN(BinaryOffsetColumn col, encode_key_rows_unordered_column(keys));
  EXPECT_EQ(col.name(), "");
  EXPECT_EQ(col.n_chunks(), 1u);
  EXPECT_EQ(col.flags(), 0u);
  // A short text is its length and then its bytes. Null is 0xFF and the empty text is 0, so the
  // two stay distinct.
  EXPECT_EQ(rows_of(col), (std::vector<Bytes>{{2, 'a', 'b'}, {0xFF}, {0}}));
  ASSERT_OK_AND_ASSIGN(BinaryOffsetColumn named, encode_key_rows_unordered_named(NameStr("keys"), keys));
  EXPECT_EQ(named.name(), "keys");
}

TEST(RowEncodeTest, RangesAndNullRows) {
  const std::vector<Column> keys{Column(test::ints("a", {1, 2, 3, 4, 5})),
                                 Column(test::ints("b", {1, 2, 3, std::nullopt, 5}))};
  ASSERT_OK_AND_ASSIGN(auto empty, encode_rows_range_unordered(keys, 2, 0));
  EXPECT_EQ(empty.len(), 0u);
  // The arguments are offset and length, so this covers rows 2, 3 and 4. The null in `b` is
  // encoded into the bytes and leaves no validity on the result.
  ASSERT_OK_AND_ASSIGN(auto plain, encode_rows_range_unordered(keys, 2, 3));
  EXPECT_EQ(plain.len(), 3u);
  EXPECT_EQ(plain.validity(), nullptr);
  ASSERT_OK_AND_ASSIGN(auto nulls, encode_rows_range_unordered_null_rows(keys, 2, 3));
  ASSERT_NE(nulls.validity(), nullptr);
  EXPECT_TRUE(nulls.validity()->get_bit(0));
  // Bits count from the start of the range: row 3, where `b` is null, is bit 1. One null key is
  // enough to make the whole row null.
  EXPECT_FALSE(nulls.validity()->get_bit(1));
  EXPECT_TRUE(nulls.validity()->get_bit(2));
  // The same bytes as the plain form under the null row.
  for (size_t i = 0; i < 3; ++i) EXPECT_TRUE(std::ranges::equal(nulls.value(i), plain.value(i)));
  const std::vector<Column> no_nulls{keys[0]};
  ASSERT_OK_AND_ASSIGN(auto clean, encode_rows_range_unordered_null_rows(no_nulls, 0, 5));
  // Without a null in the keys no bitmap is made at all, so callers must be ready for a null
  // pointer here.
  EXPECT_EQ(clean.validity(), nullptr);
}

TEST(RowEncodeTest, ParallelEncodingGivesOneChunkPerThreadInRowOrder) {
  for (const char* threads : {"1", "4"}) {
    SCOPED_TRACE(threads);
    // The thread count is set through the child's environment. The body reports by its bool, which
    // the parent sees as an exit code of 0 on success.
    const int rc = test::run_in_child({{"VEXIL_MAX_THREADS", threads}}, [] {
      // 1003 rows do not divide evenly by 4 threads, so the parts cannot all have the same length.
      std::mt19937_64 rng(3);
      const auto a = test::random_key(DTag::String, 1003, rng, 0.2);
      const auto b = test::random_key(DTag::Float64, 1003, rng, 0.2);
      const std::vector<Column> keys{Column(test::key_series("a", a)), Column(test::key_series("b", b))};
      auto whole = encode_key_rows_unordered(keys);
      auto parts = encode_key_rows_parallel(keys);
      auto nulls = encode_key_rows_parallel_null_rows(keys);
      if (!whole || !parts || !nulls) return false;
      if (parts->n_chunks() != thread_count() || parts->name() != "") return false;
      // The comparison runs across the chunk borders, so it fails if parts are joined out of row
      // order.
      if (rows_of(*whole) != rows_of(*parts)) return false;
      for (size_t i = 0; i < 1003; ++i) {
        const bool null_row = !a.values[i] || !b.values[i];
        if (nulls->get(i).has_value() == null_row) return false;
      }
      // Fewer rows than threads: the last part holds every row.
      const std::vector<Column> tiny{Column(test::ints("t", {1, 2}))};
      auto small = encode_key_rows_parallel(tiny);
      return small && small->len() == 2 && small->chunks().back()->len() == 2;
    });
    EXPECT_EQ(rc, 0);
  }
}

TEST(RowEncodeTest, SortOptionBuilders) {
  const SortMultipleOptions d = sort_multiple_options_default();
  EXPECT_EQ(d.descending, std::vector<bool>{false});
  EXPECT_TRUE(d.multithreaded);
  SortMultipleOptions o = d;
  o.descending = {true, false};
  o.maintain_order = true;
  // The two flags {true, false} are replaced by the single flag {true}, while the other options,
  // such as maintain_order, are carried over.
  const SortMultipleOptions a = sort_options_with_descending(o, true);
  EXPECT_EQ(a.descending, std::vector<bool>{true});
  EXPECT_TRUE(a.maintain_order);
  const SortMultipleOptions b = sort_options_with_nulls_last(a, true);
  EXPECT_EQ(b.nulls_last, std::vector<bool>{true});
  EXPECT_EQ(b.descending, std::vector<bool>{true});
}

}  // namespace
}  // namespace vexil
