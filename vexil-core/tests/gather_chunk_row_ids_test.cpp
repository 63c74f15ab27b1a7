/// Gathers by chunk-row ids against a gather after rechunk, the buffer rules of view columns, the result flags
/// and the compaction of gathered texts once their source is gone.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "vexil-arrow/array/binview/binview.h"
#include "vexil-core/chunked_array/list/list.h"
#include "vexil-core/datatypes/any_value.h"
#include "vexil-core/series/ops/gather_chunk_ids.h"
#include "vexil-core/tests/series_test_util.h"
#include "vexil-testing/testing.h"

namespace vexil {
namespace {

using test::make_series;

enum class Kind { Int64, Int32, Float64, Boolean, String, Binary, Date };

// The rows of a model column: one optional number and one optional text per row, read by every kind.
struct Rows {
  std::vector<std::optional<int64_t>> ints;
  std::vector<std::optional<std::string>> texts;
};

Rows random_rows(size_t n, std::mt19937_64& rng) {
  // Texts around the inline limit: 12 bytes stay in their View, 13 go to a buffer.
  static constexpr size_t kLengths[] = {0, 5, 12, 13, 40};
  Rows r;
  for (size_t i = 0; i < n; ++i) {
    const bool null = rng() % 6 == 0;
    r.ints.push_back(null ? std::nullopt : std::optional<int64_t>(int64_t(rng() % 1000) - 500));
    if (null) {
      r.texts.emplace_back();
    } else {
      std::string t(kLengths[rng() % 5], 'a');
      for (char& ch : t) ch = char('a' + rng() % 26);
      r.texts.push_back(std::move(t));
    }
  }
  return r;
}

// One single-chunk column of `kind` over rows [lo, hi).
Series column_of(Kind kind, const Rows& r, size_t lo, size_t hi) {
  std::vector<std::optional<int64_t>> ints(r.ints.begin() + lo, r.ints.begin() + hi);
  std::vector<std::optional<std::string_view>> texts;
  std::vector<std::optional<std::span<const uint8_t>>> bytes;
  for (size_t i = lo; i < hi; ++i) {
    texts.push_back(r.texts[i] ? std::optional<std::string_view>(*r.texts[i]) : std::nullopt);
    bytes.push_back(r.texts[i] ? std::optional<std::span<const uint8_t>>(arrow::value_bytes(*r.texts[i]))
                               : std::nullopt);
  }
  auto map_ints = [&]<class V>(auto f) {
    std::vector<std::optional<V>> out;
    for (const auto& v : ints) out.push_back(v ? std::optional<V>(f(*v)) : std::nullopt);
    return out;
  };
  switch (kind) {
    case Kind::Int64:
      return make_series<Int64Type>("c", ints);
    case Kind::Int32:
    case Kind::Date: {
      Series s = make_series<Int32Type>("c", map_ints.operator()<int32_t>([](int64_t v) { return int32_t(v); }));
      if (kind == Kind::Int32) return s;
      auto d = series_cast_strict(s, DataType(DTag::Date));
      if (!d) panic("date cast");
      return *d;
    }
    case Kind::Float64:
      return make_series<Float64Type>("c", map_ints.operator()<double>([](int64_t v) { return double(v) / 4; }));
    case Kind::Boolean:
      return make_series<BooleanType>("c", map_ints.operator()<bool>([](int64_t v) { return v % 2 == 0; }));
    case Kind::String:
      return make_series<StringType>("c", texts);
    case Kind::Binary:
      return make_series<BinaryType>("c", bytes);
  }
  panic("kind");
}

// A column of the rows in 1 to 20 chunks: each chunk is either a slice of one whole array (so slices share its
// buffer list) or an array of its own.
Series chunked_column(Kind kind, const Rows& r, std::mt19937_64& rng) {
  const size_t n = r.ints.size();
  const Series whole = column_of(kind, r, 0, n);
  const size_t pieces = 1 + rng() % 20;
  std::vector<size_t> cuts{0, n};
  for (size_t i = 1; i < pieces; ++i) cuts.push_back(rng() % n);
  std::sort(cuts.begin(), cuts.end());
  std::optional<Series> out;
  for (size_t i = 0; i + 1 < cuts.size(); ++i) {
    const size_t lo = cuts[i], hi = cuts[i + 1];
    Series part = rng() % 2 == 0 ? whole.slice(int64_t(lo), hi - lo) : column_of(kind, r, lo, hi);
    if (!out) {
      out = std::move(part);
    } else if (!series_append(*out, part)) {
      panic("append");
    }
  }
  return *out;
}

std::vector<size_t> lengths_of(const Series& s) {
  std::vector<size_t> out;
  for (const auto& c : s.chunks()) out.push_back(c->len());
  return out;
}

template <class K>
void expect_views_in_bounds(const arrow::Array& chunk) {
  const auto& a = static_cast<const arrow::BinaryViewArrayGeneric<K>&>(chunk);
  for (const arrow::View& v : a.views()) {
    if (v.is_inline()) continue;
    ASSERT_LT(v.buffer_index, a.data_buffers()->size());
    ASSERT_LE(uint64_t(v.offset) + v.length, (*a.data_buffers())[v.buffer_index].size());
  }
}

TEST(GatherChunkRowIdsTest, LocatorFindsTheChunkOfEveryPosition) {
  // Block tables (chunks of 64 rows or more, blocks meeting a chunk start inside them, empty chunks between and
  // at either end) and the search of columns with a shorter chunk.
  const std::vector<std::vector<size_t>> layouts = {
      {64}, {64, 64}, {100, 0, 65, 300}, {0, 0, 128}, {1000, 64, 64, 1000}, {200, 0, 0, 70, 0},
      {127, 129, 255}, {63, 500}, {1}, {5, 0, 3, 9},
  };
  for (const std::vector<size_t>& lengths : layouts) {
    SCOPED_TRACE(fmt::format("chunks {}", fmt::join(lengths, ",")));
    const ChunkRowIdLocator locator(lengths);
    std::vector<uint32_t> positions;
    std::vector<ChunkRowId> want;
    for (size_t c = 0; c < lengths.size(); ++c) {
      for (size_t r = 0; r < lengths[c]; ++r) {
        positions.push_back(uint32_t(positions.size()));
        want.push_back(make_chunk_row_id(uint32_t(c), uint32_t(r)));
      }
    }
    std::vector<ChunkRowId> got(positions.size());
    locator.ids_of(positions, got.data());
    EXPECT_EQ(got, want);
    // Backwards, as a descending permutation visits them.
    for (size_t i = positions.size(); i-- > 0;) ASSERT_EQ(locator.id_of(positions[i]), want[i]) << i;
  }
}

TEST(GatherChunkRowIdsTest, EqualsAGatherAfterRechunk) {
  std::mt19937_64 rng(11);
  const Kind kinds[] = {Kind::Int64, Kind::Int32, Kind::Float64, Kind::Boolean, Kind::String, Kind::Binary, Kind::Date};
  for (const Kind kind : kinds) {
    for (int round = 0; round < 12; ++round) {
      SCOPED_TRACE(testing::Message() << "kind " << int(kind) << " round " << round);
      const size_t n = 1 + rng() % 300;
      const Rows rows = random_rows(n, rng);
      const Series s = chunked_column(kind, rows, rng);
      const Series ref = s.rechunk();
      ASSERT_EQ(ref.len(), n);
      // Few ids (fewer than chunks) and many: the view gathers switch strategy on that.
      for (const size_t k : {size_t{0}, size_t{1}, s.n_chunks() > 1 ? s.n_chunks() - 1 : 2, 3 * n}) {
        std::vector<uint32_t> positions;
        for (size_t i = 0; i < k; ++i) positions.push_back(uint32_t(rng() % (n + 1)));  // n is the null id
        ASSERT_OK_AND_ASSIGN(std::vector<ChunkRowId> ids,
                             chunk_row_ids_of_positions(lengths_of(s), positions, uint32_t(n)));
        const Series opt = gather_by_optional_chunk_ids(s, ids);
        ASSERT_EQ(opt.len(), k);
        ASSERT_EQ(opt.n_chunks(), 1u);
        EXPECT_EQ(opt.dtype(), s.dtype());
        std::vector<ChunkRowId> present;
        std::vector<uint32_t> present_positions;
        for (size_t i = 0; i < k; ++i) {
          if (positions[i] == n) {
            EXPECT_TRUE(opt.get_value_unchecked(i).is_null()) << i;
            continue;
          }
          EXPECT_TRUE(any_value_eq_missing(opt.get_value_unchecked(i), ref.get_value_unchecked(positions[i]))) << i;
          present.push_back(ids[i]);
          present_positions.push_back(positions[i]);
        }
        const Series plain = gather_by_chunk_ids(s, present, Sortedness::Not);
        const Series want = ref.gather_by_slice_unchecked(present_positions);
        ASSERT_EQ(plain.len(), want.len());
        EXPECT_EQ(plain.dtype(), s.dtype());
        EXPECT_EQ(plain.null_count(), want.null_count());
        for (size_t i = 0; i < plain.len(); ++i) {
          EXPECT_TRUE(any_value_eq_missing(plain.get_value_unchecked(i), want.get_value_unchecked(i))) << i;
        }
        if (kind == Kind::String) {
          expect_views_in_bounds<arrow::TextKind>(*plain.chunks()[0]);
          expect_views_in_bounds<arrow::TextKind>(*opt.chunks()[0]);
        }
      }
    }
  }
}

// Text chunks of their own (own buffer lists) from the given values.
Series texts(std::vector<std::vector<std::optional<std::string_view>>> chunks) {
  Series out = make_series<StringType>("t", chunks[0]);
  for (size_t i = 1; i < chunks.size(); ++i) {
    if (!series_append(out, make_series<StringType>("t", chunks[i]))) panic("append");
  }
  return out;
}

const arrow::Utf8ViewArray& text_chunk(const Series& s, size_t i = 0) {
  return static_cast<const arrow::Utf8ViewArray&>(*s.chunks()[i]);
}

TEST(GatherChunkRowIdsTest, ViewBufferRules) {
  const std::string_view long_a = "a value longer than twelve bytes";
  const std::string_view long_b = "another value beyond the inline limit";
  const Series s = texts({{long_a, "short"}, {long_b, std::nullopt}, {long_a}});
  ASSERT_EQ(s.n_chunks(), 3u);

  // One id keeps at most the one buffer its value lies in, none when the value is inline.
  const Series one_long = gather_by_chunk_ids(s, std::vector<ChunkRowId>{make_chunk_row_id(1, 0)}, Sortedness::Not);
  ASSERT_EQ(text_chunk(one_long).data_buffers()->size(), 1u);
  EXPECT_EQ((*text_chunk(one_long).data_buffers())[0].data(), (*text_chunk(s, 1).data_buffers())[0].data());
  EXPECT_EQ(text_chunk(one_long).value(0), long_b);
  const Series one_short = gather_by_chunk_ids(s, std::vector<ChunkRowId>{make_chunk_row_id(0, 1)}, Sortedness::Not);
  EXPECT_EQ(text_chunk(one_short).data_buffers()->size(), 0u);

  // A single chunk shares its list, whatever few rows are gathered.
  const Series single = texts({{long_a, long_b, "x"}});
  const Series g = gather_by_chunk_ids(single, std::vector<ChunkRowId>{make_chunk_row_id(0, 2)}, Sortedness::Not);
  EXPECT_EQ(text_chunk(g).data_buffers(), text_chunk(single).data_buffers());

  // Chunks that are slices of one array share one list: kept once, and their Views keep their indices.
  const Series whole = texts({{long_a, long_b, "x", long_b, long_a}});
  Series sliced = whole.slice(0, 2);
  ASSERT_TRUE(series_append(sliced, whole.slice(2, 3)));
  ASSERT_EQ(sliced.n_chunks(), 2u);
  const std::vector<ChunkRowId> many{make_chunk_row_id(1, 2), make_chunk_row_id(0, 1), make_chunk_row_id(1, 1)};
  const Series m = gather_by_chunk_ids(sliced, many, Sortedness::Not);
  EXPECT_EQ(text_chunk(m).data_buffers()->size(), text_chunk(whole).data_buffers()->size());
  EXPECT_EQ(text_chunk(m).views()[0].buffer_index, text_chunk(whole).views()[4].buffer_index);
  EXPECT_EQ(text_chunk(m).views()[1].buffer_index, text_chunk(whole).views()[1].buffer_index);
  EXPECT_EQ(text_chunk(m).value(0), long_a);
  EXPECT_EQ(text_chunk(m).value(2), long_b);

  // Null rows give zero Views and unset bits; the long and inline values around them are unaffected.
  const Series nulls = gather_by_chunk_ids(
      s, std::vector<ChunkRowId>{make_chunk_row_id(1, 1), make_chunk_row_id(0, 1), make_chunk_row_id(2, 0)},
      Sortedness::Not);
  EXPECT_EQ(text_chunk(nulls).views()[0].length, 0u);
  EXPECT_TRUE(text_chunk(nulls).is_null(0));
  EXPECT_EQ(text_chunk(nulls).value(1), "short");
  EXPECT_EQ(text_chunk(nulls).value(2), long_a);
}

TEST(GatherChunkRowIdsTest, EqualBuffersOfTwoListsAreKeptOnceWithFewIdsAndTwiceWithMany) {
  const Series base = texts({{"one value past the inline size", "x"}});
  const auto& a = text_chunk(base);
  // A second array over the same buffer through a list of its own.
  const auto twin_list = std::make_shared<const arrow::ViewBuffers>(*a.data_buffers());
  ChunkVec chunks;
  chunks.push_back(a.boxed_clone());
  chunks.push_back(std::make_unique<arrow::Utf8ViewArray>(
      arrow::Utf8ViewArray::new_unchecked_unknown_totals(a.stored_dtype(), a.views(), twin_list, std::nullopt)));
  chunks.push_back(texts({{"y"}}).chunks()[0]->boxed_clone());
  const Series s = series_from_chunks_and_dtype(NameStr("t"), std::move(chunks), DataType(DTag::String));
  const std::vector<ChunkRowId> few{make_chunk_row_id(0, 0), make_chunk_row_id(1, 0)};
  EXPECT_EQ(text_chunk(gather_by_chunk_ids(s, few, Sortedness::Not)).data_buffers()->size(), 1u);
  const std::vector<ChunkRowId> many{make_chunk_row_id(0, 0), make_chunk_row_id(1, 0), make_chunk_row_id(2, 0)};
  const Series m = gather_by_chunk_ids(s, many, Sortedness::Not);
  EXPECT_EQ(text_chunk(m).data_buffers()->size(), 2u);
  EXPECT_EQ(text_chunk(m).value(1), "one value past the inline size");
}

TEST(GatherChunkRowIdsTest, SortednessAndFlags) {
  struct Case {
    Sortedness column, ids, want;
  };
  const Sortedness A = Sortedness::Ascending, D = Sortedness::Descending, N = Sortedness::Not;
  const Case cases[] = {{A, A, A}, {A, D, D}, {A, N, N}, {D, A, D}, {D, D, A}, {D, N, N}, {N, A, N}, {N, D, N}};
  Series s = make_series<Int64Type>("x", {5, 4, 3});
  ASSERT_TRUE(series_append(s, make_series<Int64Type>("x", {2, 1})));
  for (const Case& c : cases) {
    Series col = s;
    series_set_sortedness(col, c.column);
    const std::vector<ChunkRowId> ids{make_chunk_row_id(0, 0), make_chunk_row_id(1, 1)};
    EXPECT_EQ(flags_sortedness(gather_by_chunk_ids(col, ids, c.ids).flags()), c.want);
    EXPECT_EQ(flags_sortedness(gather_by_chunk_ids(col, {}, c.ids).flags()), c.want);
    EXPECT_EQ(gather_by_optional_chunk_ids(col, ids).flags(), 0u);
  }
  // A List column that explodes fast keeps the mark through a gather of its rows.
  Series lists = make_series<Int64Type>("x", {1, 2, 3});
  const Series l = wrap_column_as_series(series_implode(lists));
  ASSERT_NE(l.flags() & kFlagFastExplode, 0u);
  const Series gl = gather_by_chunk_ids(l, std::vector<ChunkRowId>{0, 0}, Sortedness::Not);
  EXPECT_NE(gl.flags() & kFlagFastExplode, 0u);
  EXPECT_EQ(gl.len(), 2u);
}

TEST(GatherChunkRowIdsTest, CompactionOnceTheSourceIsGone) {
  // 10 chunks of 1e5 texts of 40 bytes each; a gather keeps 1% of the rows.
  constexpr size_t kChunks = 10, kRows = 100'000;
  std::optional<Series> s;
  std::mt19937_64 rng(5);
  for (size_t c = 0; c < kChunks; ++c) {
    std::vector<std::string> values(kRows);
    std::vector<std::optional<std::string_view>> views;
    for (size_t i = 0; i < kRows; ++i) {
      values[i] = fmt::format("{:040}", c * kRows + i);
      views.emplace_back(values[i]);
    }
    Series part = make_series<StringType>("t", views);
    if (!s) {
      s = std::move(part);
    } else {
      ASSERT_TRUE(series_append(*s, part));
    }
  }
  std::vector<ChunkRowId> ids;
  for (size_t i = 0; i < kChunks * kRows / 100; ++i) {
    ids.push_back(make_chunk_row_id(uint32_t(rng() % kChunks), uint32_t(rng() % kRows)));
  }
  Series out = gather_by_chunk_ids(*s, ids, Sortedness::Not);
  // While the source lives its buffers have another holder: nothing is copied.
  series_compact_views(out);
  EXPECT_GT(text_chunk(out).total_buffer_bytes(), uint64_t(kChunks * kRows * 40 / 2));
  const std::string first(text_chunk(out).value(0));
  s.reset();
  series_compact_views(out);
  const uint64_t long_bytes = ids.size() * 40;
  EXPECT_LE(text_chunk(out).total_buffer_bytes(), 2 * long_bytes);
  EXPECT_EQ(text_chunk(out).value(0), first);
  EXPECT_EQ(out.len(), ids.size());
}

}  // namespace
}  // namespace vexil
