/// Files with delta pages, 256-bit decimals and intervals written by the engine's writer and read
/// back by its reader.
#include <gtest/gtest.h>

#include <random>

#include "vexil-arrow/array/binary/binary.h"
#include "vexil-arrow/array/binview/binview.h"
#include "vexil-arrow/array/binview/mutable.h"
#include "vexil-arrow/array/list/list.h"
#include "vexil-arrow/array/primitive/primitive.h"
#include "vexil-io/tests/support/nested_parquet.h"
#include "vexil-parquet/parquet/arrow/read/deserialize/column_reader.h"
#include "vexil-parquet/parquet/arrow/schema.h"
#include "vexil-parquet/parquet/read/metadata.h"
#include "vexil-testing/testing.h"

namespace vexil::io {
namespace {

using namespace testing;  // NOLINT
using arrow::days_ms;
using arrow::i128;
using arrow::i256;
using parquet::Encoding;

// One text per row: the value's bits, or "null".
std::vector<std::string> cells(const arrow::Array& a) {
  // Rendering works on content, not layout: two arrays with different offsets, child lengths or
  // view buffers give the same texts when their rows hold the same values. The tests rely on this
  // when they compare a decoded array with the input it was written from.
  std::vector<std::string> out;
  for (size_t i = 0; i < a.len(); ++i) {
    if (a.is_null(i)) {
      out.push_back("null");
      continue;
    }
    std::string t = "?";
    auto bytes = [&](auto v) {
      t = std::string(reinterpret_cast<const char*>(v.data()), v.size());
    };
    if (const auto* p = arrow::array_as<arrow::PrimitiveArray<int8_t>>(a))
      t = std::to_string(p->values()[i]);
    if (const auto* p = arrow::array_as<arrow::PrimitiveArray<int16_t>>(a))
      t = std::to_string(p->values()[i]);
    if (const auto* p = arrow::array_as<arrow::PrimitiveArray<int32_t>>(a))
      t = std::to_string(p->values()[i]);
    if (const auto* p = arrow::array_as<arrow::PrimitiveArray<int64_t>>(a))
      t = std::to_string(p->values()[i]);
    if (const auto* p = arrow::array_as<arrow::PrimitiveArray<uint8_t>>(a))
      t = std::to_string(p->values()[i]);
    if (const auto* p = arrow::array_as<arrow::PrimitiveArray<uint16_t>>(a))
      t = std::to_string(p->values()[i]);
    if (const auto* p = arrow::array_as<arrow::PrimitiveArray<uint32_t>>(a))
      t = std::to_string(p->values()[i]);
    if (const auto* p = arrow::array_as<arrow::PrimitiveArray<uint64_t>>(a))
      t = std::to_string(p->values()[i]);
    // The cast to unsigned makes the shift bring in zeros, so a negative value prints as its two's
    // complement bits: -1 becomes 32 f digits.
    if (const auto* p = arrow::array_as<arrow::PrimitiveArray<i128>>(a)) {
      const auto u = (unsigned __int128)p->values()[i];
      t = fmt::format("{:016x}{:016x}", uint64_t(u >> 64), uint64_t(u));
    }
    // words[0] is the least significant word, so the words print from 3 down to 0 to give ordinary
    // hex order.
    if (const auto* p = arrow::array_as<arrow::PrimitiveArray<i256>>(a)) {
      const i256& v = p->values()[i];
      t = fmt::format("{:016x}{:016x}{:016x}{:016x}", v.words[3], v.words[2], v.words[1],
                      v.words[0]);
    }
    if (const auto* p = arrow::array_as<arrow::PrimitiveArray<days_ms>>(a)) {
      t = fmt::format("{}d{}ms", p->values()[i].days, p->values()[i].milliseconds);
    }
    // Binary, string and view arrays all give the raw bytes as text, so a LargeBinary input
    // compares equal to its BinaryView readback. An empty value gives an empty text and stays
    // distinct from a null row.
    if (const auto* p = arrow::array_as<arrow::BinaryArray<int64_t>>(a)) bytes(p->value(i));
    if (const auto* p = arrow::array_as<arrow::Utf8Array<int64_t>>(a)) bytes(p->value(i));
    if (const auto* p = arrow::array_as<arrow::BinaryViewArray>(a)) bytes(p->value(i));
    if (const auto* p = arrow::array_as<arrow::Utf8ViewArray>(a)) bytes(p->value(i));
    // Offsets index the whole child array, so the child is rendered in full and the row takes the
    // slice from s up to, not including, e. A row holding 7 and a null prints as [7,null,], an
    // empty list as [], and a null list was already handled above. The child is rendered again for
    // each non-null row, which is only cheap for short lists.
    if (const auto* l = arrow::array_as<arrow::ListArray<int64_t>>(a)) {
      const auto [s, e] = l->offsets().start_end(i);
      const auto inner = cells(l->values());
      t.assign(1, '[');
      for (auto k = s; k < e; ++k) {
        t.append(inner[size_t(k)]);
        t.push_back(',');
      }
      t.push_back(']');
    }
    out.push_back(std::move(t));
  }
  return out;
}

// groups is indexed first by row group and then by position in the field list given to read_back,
// the same shape as the batches that were written.
struct ReadBack {
  parquet::FileMetadata md;
  std::vector<std::vector<arrow::ArrayRef>> groups;  // per row group, per field
};

// Only the names are taken from fields. The types come from the schema derived from the file's own
// metadata, so the type check in expect_same tests what the file records. Each name must exist in
// the file, since the lookups are dereferenced directly. The chunks borrow the bytes of file, so
// the caller keeps that buffer alive while it uses the result.
ReadBack read_back(const std::vector<uint8_t>& file, const std::vector<arrow::Field>& fields) {
  ReadBack r{parquet::read_file_metadata(std::span<const uint8_t>(file)).value(), {}};
  auto schema = parquet::arrow_schema_of_file(r.md).value();
  for (const auto& group : r.md.row_groups) {
    r.groups.emplace_back();
    for (const arrow::Field& f : fields) {
      std::vector<parquet::ChunkBytes> chunks;
      const auto under = group.columns_under_root(f.name.view());
      for (const auto* c : *under) {
        // byte_range gives a start and an end while subspan wants a length, hence e - s.
        const auto [s, e] = c->byte_range();
        chunks.emplace_back(
            c, SharedBytes::borrowed(std::span<const uint8_t>(file).subspan(s, e - s)));
      }
      auto got = parquet::decode_field_from_chunks(std::move(chunks), *schema.get(f.name.view()),
                                                   std::nullopt, group.num_rows());
      EXPECT_TRUE(got.has_value()) << f.name.view() << ": " << got.error().display();
      // A failed decode still pushes an empty ref, so later columns keep their index. expect_same
      // stops at that ref before dereferencing it.
      r.groups.back().push_back(got ? std::move(*got) : arrow::ArrayRef());
    }
  }
  return r;
}

// want holds the written batches as [row group][field]. A failed ASSERT returns from this helper
// only, and the calling test carries on.
void expect_same(const ReadBack& got, const std::vector<std::vector<arrow::ArrayRef>>& want,
                 const std::vector<arrow::Field>& fields) {
  // The loops below run over want, so equal sizes must be settled before got.groups is indexed.
  ASSERT_EQ(got.groups.size(), want.size());
  for (size_t g = 0; g < want.size(); ++g) {
    for (size_t f = 0; f < fields.size(); ++f) {
      SCOPED_TRACE(fmt::format("row group {}, column {}", g, fields[f].name.view()));
      ASSERT_TRUE(got.groups[g][f]);
      // The file schema reads large byte columns as views.
      const bool large = want[g][f]->dtype().is(arrow::ArrowTypeTag::LargeBinary);
      EXPECT_EQ(got.groups[g][f]->dtype().debug(),
                large ? "BinaryView" : want[g][f]->dtype().debug());
      EXPECT_EQ(cells(*got.groups[g][f]), cells(*want[g][f]));
    }
  }
}

// Builds n reproducible values from the seed: about a quarter are the type's minimum, a quarter
// its maximum and the rest small steps around the index. A jump from minimum to maximum is a
// difference T cannot hold, such as 255 for int8_t, so the delta pages have to survive wraparound.
// With nulls set, about one row in five is null.
template <class T>
ArrayRef column(size_t n, uint64_t seed, bool nulls, ArrowDataType dtype) {
  std::mt19937_64 rng(seed);
  std::vector<Opt<T>> v;
  for (size_t i = 0; i < n; ++i) {
    T x;
    switch (rng() % 4) {
      case 0:
        x = std::numeric_limits<T>::min();
        break;
      case 1:
        x = std::numeric_limits<T>::max();
        break;
      default:
        // The casts wrap for narrow types: for int8_t, index 200 becomes -56, and adding 10 gives
        // -46.
        x = T(T(i) + T(rng() % 64));
        break;  // runs of small deltas
    }
    v.push_back(nulls && rng() % 5 == 0 ? std::nullopt : Opt<T>(x));
  }
  return prim<T>(v, std::move(dtype));
}

// Builds n byte strings from the seed, with about a quarter of the rows null when nulls is set.
// The two builders have different push and finish calls, so the branches are chosen at compile
// time.
template <class B>
ArrayRef byte_column(size_t n, uint64_t seed, bool nulls) {
  std::mt19937_64 rng(seed);
  B b;
  for (size_t i = 0; i < n; ++i) {
    if (nulls && rng() % 4 == 0) {
      b.push_null();
      continue;
    }
    // Each index divisible by 3 gives an empty string, and the others repeat one letter 0 to 39
    // times. These lengths fall on both sides of the 12 bytes an Arrow view holds inline.
    const std::string s = i % 3 == 0 ? std::string() : std::string(rng() % 40, char('a' + i % 26));
    if constexpr (std::is_same_v<B, arrow::LargeBinaryBuilder>) {
      // ASSERT macros return without a value and cannot be used in a function that returns an
      // array, so EXPECT is used here.
      EXPECT_TRUE(b.try_push(std::string_view(s)).has_value());
    } else {
      b.push_value(std::string_view(s));
    }
  }
  if constexpr (std::is_same_v<B, arrow::LargeBinaryBuilder>) {
    return b.take_boxed();
  } else {
    return std::move(b).finish().boxed_clone();
  }
}

// Integer columns of every width, temporal ones and byte columns, required (no nulls) and optional
// (with nulls), in two row groups.
std::vector<std::vector<ArrayRef>> delta_batches(std::vector<arrow::Field>& fields,
                                                 std::vector<std::vector<Encoding>>& delta) {
  std::vector<std::vector<ArrayRef>> batches(2);
  const size_t rows[] = {1500, 700};
  // Appends one column to all three parallel lists, so index c means the same column in fields, in
  // each batch and in delta.
  auto add = [&](const std::string& name, bool required, Encoding e, auto make) {
    // The field is added only after this loop, so fields.size() is still the new column's index
    // for both groups. Column 3 gets seeds 3 and 1003, and no two columns or groups share a seed.
    for (size_t g = 0; g < 2; ++g) batches[g].push_back(make(rows[g], g * 1000 + fields.size()));
    fields.emplace_back(NameStr(name), batches[0].back()->dtype(), !required);
    delta.push_back({e});
  };
  const Encoding dbp = Encoding::DeltaBinaryPacked, dlba = Encoding::DeltaLengthByteArray;
  // Required columns come first, at indexes 0 to 11, and optional ones follow at 12 to 23 in the
  // same order. RefusedEncodingsWriteNothing picks columns by these indexes, so adding or moving a
  // column here means updating its cases.
  for (bool req : {true, false}) {
    auto name = [&](const char* base) {
      return req ? std::string(base) + "_req" : std::string(base);
    };
    add(name("i8"), req, dbp,
        [&](size_t n, uint64_t s) { return column<int8_t>(n, s, !req, ArrowDataType::int8()); });
    add(name("i16"), req, dbp,
        [&](size_t n, uint64_t s) { return column<int16_t>(n, s, !req, ArrowDataType::int16()); });
    add(name("i32"), req, dbp,
        [&](size_t n, uint64_t s) { return column<int32_t>(n, s, !req, ArrowDataType::int32()); });
    add(name("i64"), req, dbp,
        [&](size_t n, uint64_t s) { return column<int64_t>(n, s, !req, ArrowDataType::int64()); });
    add(name("u8"), req, dbp,
        [&](size_t n, uint64_t s) { return column<uint8_t>(n, s, !req, ArrowDataType::uint8()); });
    add(name("u16"), req, dbp, [&](size_t n, uint64_t s) {
      return column<uint16_t>(n, s, !req, ArrowDataType::uint16());
    });
    add(name("u32"), req, dbp, [&](size_t n, uint64_t s) {
      return column<uint32_t>(n, s, !req, ArrowDataType::uint32());
    });
    add(name("u64"), req, dbp, [&](size_t n, uint64_t s) {
      return column<uint64_t>(n, s, !req, ArrowDataType::uint64());
    });
    add(name("date"), req, dbp,
        [&](size_t n, uint64_t s) { return column<int32_t>(n, s, !req, ArrowDataType::date32()); });
    add(name("at"), req, dbp, [&](size_t n, uint64_t s) {
      return column<int64_t>(n, s, !req, ArrowDataType::timestamp(arrow::TimeUnit::Microsecond));
    });
    add(name("bin"), req, dlba,
        [&](size_t n, uint64_t s) { return byte_column<arrow::LargeBinaryBuilder>(n, s, !req); });
    add(name("view"), req, dlba,
        [&](size_t n, uint64_t s) { return byte_column<arrow::BinaryViewBuilder>(n, s, !req); });
  }
  return batches;
}

// Writes the same batches once with delta encodings and once plain, then compares both readbacks
// with the input, which also proves them equal to each other.
TEST(ParquetDeltaWriteTest, DeltaPagesReadBackAsThePlainPages) {
  std::vector<arrow::Field> fields;
  std::vector<std::vector<Encoding>> delta;
  const auto batches = delta_batches(fields, delta);
  std::vector<std::vector<Encoding>> plain(fields.size(), {Encoding::Plain});
  for (auto version : {parquet::DataPageVersion::V1, parquet::DataPageVersion::V2}) {
    SCOPED_TRACE(int(version));
    parquet::PageWriteOptions options;
    options.version = version;
    // A small page size against 1500 rows: the int64 columns alone hold up to 12000 bytes of
    // values.
    options.data_page_size = 1024;
    options.compression = parquet::PageCompression(parquet::PageCodec::Snappy);
    ASSERT_OK_AND_ASSIGN(auto delta_file, write_arrays(fields, batches, options, delta));
    ASSERT_OK_AND_ASSIGN(auto plain_file, write_arrays(fields, batches, options, plain));
    const ReadBack d = read_back(delta_file, fields);
    const ReadBack p = read_back(plain_file, fields);
    expect_same(d, batches, fields);
    expect_same(p, batches, fields);
    // Every chunk of the delta file records its delta encoding.
    for (size_t c = 0; c < fields.size(); ++c) {
      // Matching values alone would not show that the delta encoding was used, so the metadata is
      // checked too. The fields are flat, so leaf column c belongs to fields[c]. The list may also
      // name the encoding of the levels, hence a search and not an equality test.
      const auto& enc = d.md.row_groups[0].columns()[c].metadata().encodings;
      const auto want = parquet::format::Encoding(parquet::encoding_to_thrift(delta[c][0]));
      EXPECT_NE(std::find(enc.begin(), enc.end(), want), enc.end()) << fields[c].name.view();
    }
  }
}

TEST(ParquetDeltaWriteTest, RefusedEncodingsWriteNothing) {
  std::vector<arrow::Field> fields;
  std::vector<std::vector<Encoding>> delta;
  const auto batches = delta_batches(fields, delta);
  struct Case {
    size_t column;
    Encoding encoding;
    const char* text;
  };
  // Columns 3, 10 and 11 are i64_req, bin_req and view_req from delta_batches.
  const Case cases[] = {
      {3, Encoding::ByteStreamSplit, "not yet implemented: Encoding integer as ByteStreamSplit"},
      {10, Encoding::DeltaByteArray,
       "Datatype LargeBinary cannot be encoded by DeltaByteArray encoding"},
      {11, Encoding::DeltaByteArray,
       "Datatype BinaryView cannot be encoded by DeltaByteArray encoding"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Each case changes one column in a fresh copy of the accepted encodings, so the error can
    // only come from that column.
    auto encodings = delta;
    encodings[c.column] = {c.encoding};
    auto r = write_arrays(fields, batches, parquet::PageWriteOptions{}, encodings);
    ASSERT_FALSE(r.has_value());
    EXPECT_NE(r.error().display().find(c.text), std::string::npos) << r.error().display();
  }
}

// Returns 6 values up to precision 38 and 8 above it. The null must stay at index 1, because the
// list test describes its first list as [a, null, b].
std::vector<Opt<i256>> decimal256_values(size_t precision) {
  // Extremes of the precision (10^p - 1 and its negation) where they fit in 128 bits, else large
  // values past 128 bits; negatives and positives so that the bounds need the signed order.
  std::vector<Opt<i256>> out;
  i128 top = 1;
  // The power stops at 38 because 10^38 fits in a signed 128-bit integer and 10^39 does not.
  // Precision 9 gives 999999999.
  for (size_t i = 0; i < std::min<size_t>(precision, 38); ++i) top *= 10;
  top -= 1;
  out.push_back(arrow::i256_from_i128(top));
  out.push_back(std::nullopt);
  out.push_back(arrow::i256_from_i128(-top));
  out.push_back(arrow::i256_from_i128(-1));
  out.push_back(arrow::i256_from_i128(0));
  out.push_back(arrow::i256_from_i128(42));
  if (precision > 38) {
    out.push_back(i256{{5, 0, 0x123456789ULL, 0x00FF00FF00FF00FFULL}});  // about 2^247
    // This is the exact negation of the value above: inverting all bits and adding one turns the
    // low word 5 into ~4, with no carry into the higher words.
    out.push_back(i256{{~4ULL, ~0ULL, ~0x123456789ULL, ~0x00FF00FF00FF00FFULL}});
  }
  return out;
}

TEST(ParquetWideWriteTest, Decimal256AndIntervalsFlatAndInLists) {
  std::vector<arrow::Field> fields;
  std::vector<ArrayRef> batch;
  // In Parquet, 9 and 18 digits are the most that 32-bit and 64-bit integer decimals hold, and 38
  // the most for 16 bytes, so 39 is the first precision that needs a wider value.
  for (size_t p : {9, 18, 38, 39, 76}) {
    const ArrowDataType t = ArrowDataType::decimal256(p, 2);
    const auto values = decimal256_values(p);
    batch.push_back(prim<i256>(values, t));
    fields.emplace_back(NameStr(fmt::format("d{}", p)), t, true);
    // The same values in lists: [a, null, b], null, [], [c, d, e...].
    batch.push_back(large_list({3, -1, 0, int(values.size()) - 3}, prim<i256>(values, t)));
    fields.emplace_back(NameStr(fmt::format("ld{}", p)), batch.back()->dtype(), true);
  }
  // Negative parts and the last millisecond of a day, 86399999, are included. Both interval
  // vectors have 4 values, matching the list lengths 1 + 3 and 2 + 2 used below.
  const std::vector<Opt<days_ms>> dt = {days_ms{3, 500}, std::nullopt, days_ms{-1, -2},
                                        days_ms{0, 86399999}};
  const std::vector<Opt<int32_t>> ym = {14, std::nullopt, -3, 0};
  batch.push_back(prim<days_ms>(dt, ArrowDataType::interval(arrow::IntervalUnit::DayTime)));
  batch.push_back(prim<int32_t>(ym, ArrowDataType::interval(arrow::IntervalUnit::YearMonth)));
  batch.push_back(large_list(
      {1, -1, 0, 3}, prim<days_ms>(dt, ArrowDataType::interval(arrow::IntervalUnit::DayTime))));
  batch.push_back(large_list(
      {2, 0, -1, 2}, prim<int32_t>(ym, ArrowDataType::interval(arrow::IntervalUnit::YearMonth))));
  // fields.size() serves as the index of the next unnamed array. The five precisions added two
  // arrays and two fields each, so dt starts at batch[10], and the names must follow the order of
  // the pushes above.
  for (const char* name : {"dt", "ym", "ldt", "lym"})
    fields.emplace_back(NameStr(name), batch[fields.size()]->dtype(), true);
  // Flat columns are cut to the lists' row count.
  const size_t rows = 4;
  // Arrays in one batch need equal row counts. The flat decimals keep only their first four
  // values, so the later ones, including those past 128 bits, are covered through the lists alone.
  for (ArrayRef& a : batch) {
    if (a->len() > rows) a = a->slice_copy(0, rows);
  }
  std::vector<std::vector<ArrayRef>> batches;
  batches.push_back(std::move(batch));
  for (auto version : {parquet::DataPageVersion::V1, parquet::DataPageVersion::V2}) {
    parquet::PageWriteOptions options;
    options.version = version;
    ASSERT_OK_AND_ASSIGN(auto file, write_arrays(fields, batches, options));
    expect_same(read_back(file, fields), batches, fields);
  }
}

// The bytes of -7 start with 0xFF, so an unsigned comparison would make it the maximum and 3 the
// minimum. The signed order gives -7 and 5.
TEST(ParquetWideWriteTest, WideDecimalStatisticsUseTheSignedOrder) {
  struct Case {
    size_t precision;
    size_t width;
  };
  // The width is the stored byte length: 16 bytes up to precision 38, and 32 from 39 on.
  for (const Case c : {Case{38, 16}, Case{39, 32}, Case{76, 32}}) {
    SCOPED_TRACE(c.precision);
    const ArrowDataType t = ArrowDataType::decimal256(c.precision, 0);
    const std::vector<arrow::Field> fields = {arrow::Field(NameStr("d"), t, true)};
    std::vector<std::vector<ArrayRef>> batches(1);
    batches[0].push_back(prim<i256>({arrow::i256_from_i128(5), arrow::i256_from_i128(-7),
                                     std::nullopt, arrow::i256_from_i128(3)},
                                    t));
    ASSERT_OK_AND_ASSIGN(auto file, write_arrays(fields, batches, parquet::PageWriteOptions{}));
    const auto md = parquet::read_file_metadata(std::span<const uint8_t>(file)).value();
    const auto& stats = *md.row_groups[0].columns()[0].metadata().statistics;
    // Statistics hold the value as big-endian two's complement, so the sign fills the leading
    // bytes and the last byte carries the number: 0x100 - 7 is 0xF9.
    std::vector<uint8_t> min(c.width, 0xFF), max(c.width, 0);
    min.back() = 0xF9;  // -7
    max.back() = 5;
    EXPECT_EQ(stats.min_value, min);
    EXPECT_EQ(stats.max_value, max);
    EXPECT_EQ(stats.null_count, 1);
  }
}

}  // namespace
}  // namespace vexil::io
