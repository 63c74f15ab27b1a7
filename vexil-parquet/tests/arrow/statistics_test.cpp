/// Tests of row-group statistics as arrays: the conversion table by Arrow and physical type, its
/// errors, and the statistics tree of nested fields over their leaf chunks.
#include "vexil-parquet/parquet/arrow/read/statistics.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>

#include "vexil-arrow/array/binview/binview.h"
#include "vexil-arrow/array/boolean/boolean.h"
#include "vexil-arrow/array/fixed_size_binary/fixed_size_binary.h"
#include "vexil-arrow/array/primitive/primitive.h"
#include "vexil-parquet/parquet/arrow/schema.h"
#include "vexil-parquet/parquet/read/metadata.h"
#include "vexil-testing/testing.h"

namespace vexil::parquet {
namespace {

using arrow::ArrowDataType;
using arrow::TimeUnit;
using Bytes = std::vector<uint8_t>;
using K = ParquetPhysicalType::Kind;

// Checks how a column chunk's statistics become Arrow arrays of one element, one for the minimum
// and one for the maximum. Small builders make typed statistics by hand, tables run them through
// statistics_to_arrays, and each resulting array is turned into text so that one comparison serves
// all types. A second table covers input that must give an error instead of arrays. The last test
// reads the metadata of a real file and walks each field with a cursor over its leaf chunks, then
// repeats the walk with damaged positions.
PrimitiveType leaf(ParquetPhysicalType physical,
                   std::optional<LeafLogicalType> logical = std::nullopt) {
  return PrimitiveType{FieldInfo{NameStr("c"), NodeRepetition::Optional, std::nullopt},
                       std::move(logical), std::nullopt, physical};
}

// Either bound may be absent. The null count is fixed at 2, which the conversion test expects back
// from every row.
template <class P>
Statistics prim(ParquetPhysicalType physical, std::optional<P> min, std::optional<P> max) {
  return PrimitiveStatistics<P>{leaf(physical), 2, std::nullopt, min, max};
}

// Takes the minimum first, like the builder above, but both byte statistics types store the
// maximum first, so the arguments swap places in the initialisers. Exchanging them there would
// still compile and would turn the bounds round.
Statistics bytes_stats(ParquetPhysicalType physical, std::optional<Bytes> min,
                       std::optional<Bytes> max) {
  if (physical.kind == K::ByteArray)
    return BinaryStatistics{leaf(physical), 2, std::nullopt, max, min};
  return FixedLenStatistics{leaf(physical), 2, std::nullopt, max, min};
}

// One element as text, "-" for an absent array.
std::string text(const arrow::Array* a) {
  if (a == nullptr) return "-";
  EXPECT_EQ(a->len(), 1u);
  EXPECT_EQ(a->null_count(), 0u);
  // The concrete array class picks the format, and text, binary and fixed-size values get the
  // prefixes "s:", "b:" and "x:". The same bytes in the wrong kind of array therefore do not
  // compare equal.
  if (const auto* b = dynamic_cast<const arrow::BooleanArray*>(a))
    return b->value(0) ? "true" : "false";
  if (const auto* v = dynamic_cast<const arrow::Utf8ViewArray*>(a))
    return "s:" + std::string(v->value(0));
  if (const auto* v = dynamic_cast<const arrow::BinaryViewArray*>(a)) {
    const auto b = v->value(0);
    return "b:" + std::string(b.begin(), b.end());
  }
  if (const auto* f = dynamic_cast<const arrow::FixedSizeBinaryArray*>(a)) {
    std::string out = "x:";
    for (uint8_t c : f->value_unchecked(0)) out += fmt::format("{:02x}", c);
    return out;
  }
  std::string out;
  // The type_identity argument only carries the type T. A cast to PrimitiveArray of T succeeds for
  // the exact native type, so at most one of the eleven calls below fills the text.
  const auto try_as = [&]<class T>(std::type_identity<T>) {
    if (const auto* p = dynamic_cast<const arrow::PrimitiveArray<T>*>(a)) {
      if constexpr (std::is_same_v<T, arrow::i128>) {
        // The 128-bit value is cut to 64 bits for printing, which is enough for the table's
        // decimals, such as -123 and 123. A row with a larger decimal would print wrongly.
        out = fmt::format("{}", static_cast<int64_t>(p->value(0)));
      } else if constexpr (std::is_floating_point_v<T>) {
        out = fmt::format("{}", p->value(0));
      } else {
        // Widening to 64 bits keeps the sign or its absence: an unsigned 8-bit 255 prints as 255,
        // not -1.
        out = std::is_unsigned_v<T> ? fmt::format("{}", uint64_t(p->value(0)))
                                    : fmt::format("{}", int64_t(p->value(0)));
      }
    }
  };
  try_as(std::type_identity<int8_t>{});
  try_as(std::type_identity<int16_t>{});
  try_as(std::type_identity<int32_t>{});
  try_as(std::type_identity<int64_t>{});
  try_as(std::type_identity<uint8_t>{});
  try_as(std::type_identity<uint16_t>{});
  try_as(std::type_identity<uint32_t>{});
  try_as(std::type_identity<uint64_t>{});
  try_as(std::type_identity<float>{});
  try_as(std::type_identity<double>{});
  try_as(std::type_identity<arrow::i128>{});
  // An array class not handled above gives "?", which differs from the "-" of an absent array, so
  // it cannot pass for a missing bound.
  return out.empty() ? "?" : out;
}

TEST(StatisticsToArraysTest, ConversionTable) {
  // Timestamps here are not UTC-adjusted, which matches the Arrow types in the table, whose time
  // zone is left out.
  const auto ts = [](ParquetTimeUnit u) { return LeafLogicalType::timestamp(u, false); };
  struct Case {
    const char* name;
    // The target type. Narrowing to it keeps the low bits and does not clamp: 200 as Int8 is 200 -
    // 256 = -56, 300 is 300 - 256 = 44, and 4294967297 as UInt32 is 1. A minimum can thus end up
    // above its maximum.
    ArrowDataType dtype;
    // The stored form decides how bytes are read. Decimal bytes are big-endian two's complement:
    // FF FF 85 is -123 and 00 00 7B is 123. For Int96, Julian day 2440588 is the Unix epoch and
    // gives 0, and the next day gives 86400000000000 ns.
    ParquetPhysicalType physical;
    // Supplies the unit of a stored timestamp. With milliseconds, -1500 becomes -1 second, cut
    // towards zero; without an annotation, 1500 is taken to be in the target unit already and
    // stays 1500.
    std::optional<LeafLogicalType> logical;
    // The variant must suit the target type. Int32 statistics for an Int64 field give no arrays,
    // but still no error.
    Statistics stats;
    // Expected text, "-" for no array. A floating-point maximum comes back as NaN whatever the
    // stored value, as with 2.5 in the double row, while the minimum is kept. Half floats left as
    // fixed-size bytes keep both bounds.
    std::string min, max;
    // The type expected of the minimum array, which can differ from the target: large text and
    // large binary come back as views. It is not compared when the minimum is absent, so the Null
    // entries check nothing.
    arrow::ArrowTypeTag tag;
  };
  // One byte more than the 12 that a view can hold inline, so this value has to live in a separate
  // buffer.
  const Bytes long_text(13, 'a');
  // The rescaling rows sit on both sides of the 64-bit limit. 10000000000000 ms times 1000000 is
  // 10^19 ns, above the limit of about 9.22 * 10^18, and a hundredth of the smallest value times
  // 1000 is ten times too low. In both rows the other bound survives, so each bound is handled by
  // itself.
  const Case cases[] = {
      {"null column",
       ArrowDataType::null(),
       {K::Int32, 0},
       {},
       prim<int32_t>({K::Int32, 0}, 1, 2),
       "-",
       "-",
       arrow::ArrowTypeTag::Null},
      {"boolean",
       ArrowDataType::boolean(),
       {K::Boolean, 0},
       {},
       BooleanStatistics{2, {}, true, false},
       "false",
       "true",
       arrow::ArrowTypeTag::Boolean},
      {"int8 narrowing",
       ArrowDataType::int8(),
       {K::Int32, 0},
       {},
       prim<int32_t>({K::Int32, 0}, 200, 300),
       "-56",
       "44",
       arrow::ArrowTypeTag::Int8},
      {"uint8 narrowing",
       ArrowDataType::uint8(),
       {K::Int32, 0},
       {},
       prim<int32_t>({K::Int32, 0}, -1, 7),
       "255",
       "7",
       arrow::ArrowTypeTag::UInt8},
      {"uint32 from int32",
       ArrowDataType::uint32(),
       {K::Int32, 0},
       {},
       prim<int32_t>({K::Int32, 0}, -1, 3),
       "4294967295",
       "3",
       arrow::ArrowTypeTag::UInt32},
      {"uint32 from int64",
       ArrowDataType::uint32(),
       {K::Int64, 0},
       {},
       prim<int64_t>({K::Int64, 0}, 4294967297, 5),
       "1",
       "5",
       arrow::ArrowTypeTag::UInt32},
      {"uint64",
       ArrowDataType::uint64(),
       {K::Int64, 0},
       {},
       prim<int64_t>({K::Int64, 0}, -1, 0),
       "18446744073709551615",
       "0",
       arrow::ArrowTypeTag::UInt64},
      {"only a max",
       ArrowDataType::int32(),
       {K::Int32, 0},
       {},
       prim<int32_t>({K::Int32, 0}, std::nullopt, 9),
       "-",
       "9",
       arrow::ArrowTypeTag::Int32},
      {"date64 from days",
       ArrowDataType::date64(),
       {K::Int32, 0},
       {},
       prim<int32_t>({K::Int32, 0}, -1, 1),
       "-86400000",
       "86400000",
       arrow::ArrowTypeTag::Date64},
      {"timestamp ms to s",
       ArrowDataType::timestamp(TimeUnit::Second),
       {K::Int64, 0},
       ts(ParquetTimeUnit::Milliseconds),
       prim<int64_t>({K::Int64, 0}, -1500, 2500),
       "-1",
       "2",
       arrow::ArrowTypeTag::Timestamp},
      {"timestamp ns to s",
       ArrowDataType::timestamp(TimeUnit::Second),
       {K::Int64, 0},
       ts(ParquetTimeUnit::Nanoseconds),
       prim<int64_t>({K::Int64, 0}, 1500000000000, 1500000000000),
       "1500",
       "1500",
       arrow::ArrowTypeTag::Timestamp},
      {"timestamp us to ns",
       ArrowDataType::timestamp(TimeUnit::Nanosecond),
       {K::Int64, 0},
       ts(ParquetTimeUnit::Microseconds),
       prim<int64_t>({K::Int64, 0}, 2, 3),
       "2000",
       "3000",
       arrow::ArrowTypeTag::Timestamp},
      // A bound whose rescale leaves the 64-bit range is dropped, so the row group is read.
      {"timestamp ms to ns, max past the range",
       ArrowDataType::timestamp(TimeUnit::Nanosecond),
       {K::Int64, 0},
       ts(ParquetTimeUnit::Milliseconds),
       prim<int64_t>({K::Int64, 0}, -1, 10000000000000),
       "-1000000",
       "-",
       arrow::ArrowTypeTag::Timestamp},
      {"timestamp us to ns, min past the range",
       ArrowDataType::timestamp(TimeUnit::Nanosecond),
       {K::Int64, 0},
       ts(ParquetTimeUnit::Microseconds),
       prim<int64_t>({K::Int64, 0}, std::numeric_limits<int64_t>::min() / 100, 7),
       "-",
       "7000",
       arrow::ArrowTypeTag::Timestamp},
      {"timestamp unannotated",
       ArrowDataType::timestamp(TimeUnit::Second),
       {K::Int64, 0},
       {},
       prim<int64_t>({K::Int64, 0}, 1500, 1500),
       "1500",
       "1500",
       arrow::ArrowTypeTag::Timestamp},
      {"int96",
       ArrowDataType::timestamp(TimeUnit::Nanosecond),
       {K::Int96, 0},
       {},
       prim<Int96>({K::Int96, 0}, Int96{0, 0, 2440588}, Int96{0, 0, 2440589}),
       "0",
       "86400000000000",
       arrow::ArrowTypeTag::Timestamp},
      {"float16 bytes",
       ArrowDataType::float32(),
       {K::FixedLenByteArray, 2},
       LeafLogicalType::of(LeafLogicalType::Kind::Float16),
       bytes_stats({K::FixedLenByteArray, 2}, Bytes{0x01, 0x00}, Bytes{0x00, 0x3C}),
       fmt::format("{}", std::ldexp(1.0f, -24)),
       "nan",
       arrow::ArrowTypeTag::Float32},
      {"float16 negative zero",
       ArrowDataType::float32(),
       {K::FixedLenByteArray, 2},
       LeafLogicalType::of(LeafLogicalType::Kind::Float16),
       bytes_stats({K::FixedLenByteArray, 2}, Bytes{0x00, 0x80}, std::nullopt),
       "-0",
       "-",
       arrow::ArrowTypeTag::Float32},
      {"float16 kept as bytes",
       ArrowDataType::fixed_size_binary(2),
       {K::FixedLenByteArray, 2},
       LeafLogicalType::of(LeafLogicalType::Kind::Float16),
       bytes_stats({K::FixedLenByteArray, 2}, Bytes{0x00, 0x80}, Bytes{0x00, 0x7C}),
       "x:0080",
       "x:007c",
       arrow::ArrowTypeTag::FixedSizeBinary},
      {"double",
       ArrowDataType::float64(),
       {K::Double, 0},
       {},
       prim<double>({K::Double, 0}, -0.5, 2.5),
       "-0.5",
       "nan",
       arrow::ArrowTypeTag::Float64},
      {"decimal bytes",
       ArrowDataType::decimal(5, 0),
       {K::FixedLenByteArray, 3},
       {},
       bytes_stats({K::FixedLenByteArray, 3}, Bytes{0xFF, 0xFF, 0x85}, Bytes{0x00, 0x00, 0x7B}),
       "-123",
       "123",
       arrow::ArrowTypeTag::Decimal},
      {"decimal int64",
       ArrowDataType::decimal(12, 2),
       {K::Int64, 0},
       {},
       prim<int64_t>({K::Int64, 0}, -7, 7),
       "-7",
       "7",
       arrow::ArrowTypeTag::Decimal},
      {"large text in a view",
       ArrowDataType::large_utf8(),
       {K::ByteArray, 0},
       {},
       bytes_stats({K::ByteArray, 0}, long_text, Bytes{'z'}),
       "s:aaaaaaaaaaaaa",
       "s:z",
       arrow::ArrowTypeTag::Utf8View},
      {"large binary",
       ArrowDataType::large_binary(),
       {K::ByteArray, 0},
       {},
       bytes_stats({K::ByteArray, 0}, Bytes{'a'}, Bytes{'b'}),
       "b:a",
       "b:b",
       arrow::ArrowTypeTag::BinaryView},
      {"a variant that does not fit",
       ArrowDataType::int64(),
       {K::Int32, 0},
       {},
       prim<int32_t>({K::Int32, 0}, 1, 2),
       "-",
       "-",
       arrow::ArrowTypeTag::Null},
      {"a pair outside the table",
       ArrowDataType::interval(arrow::IntervalUnit::MonthDayNano),
       {K::FixedLenByteArray, 12},
       {},
       bytes_stats({K::FixedLenByteArray, 12}, Bytes(12), Bytes(12)),
       "-",
       "-",
       arrow::ArrowTypeTag::Null},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = statistics_to_arrays(
        LeafChunkStatistics{arrow::Field("c", c.dtype, true), c.logical, c.physical, c.stats});
    // Needed before the result is dereferenced below. A failure here ends the whole test, so the
    // rows after it do not run.
    ASSERT_TRUE(r.has_value()) << r.error().text();
    // The null count must come through even for rows in which both bounds are missing.
    EXPECT_EQ(r->null_count, std::optional<uint64_t>(2));
    EXPECT_EQ(text(r->min_value.get()), c.min);
    EXPECT_EQ(text(r->max_value.get()), c.max);
    if (r->min_value) {
      EXPECT_EQ(r->min_value->dtype().tag(), c.tag);
    }
    // The tag says nothing about the unit, so timestamps compare the full type. This uses the
    // maximum, which also covers the row whose minimum was dropped.
    if (r->max_value && c.tag == arrow::ArrowTypeTag::Timestamp) {
      EXPECT_EQ(r->max_value->dtype(), c.dtype);
    }
  }
}

// Covers input that fails the whole conversion, in contrast to a bound that does not fit and is
// merely left out.
TEST(StatisticsToArraysTest, Errors) {
  struct Case {
    const char* name;
    ArrowDataType dtype;
    ParquetPhysicalType physical;
    Statistics stats;
    const char* text;
  };
  // The decimal rows carry no bounds, so the width itself must be refused: 128 bits fill 16 bytes
  // and 256 bits fill 32, and each row is one byte over. For text, 0xFF can never occur in UTF-8
  // and 0xC3 opens a two-byte sequence that is cut off. One row spoils the minimum and the other
  // the maximum, so both have to be validated.
  const Case cases[] = {
      {"decimal in 17 bytes",
       ArrowDataType::decimal(38, 0),
       {K::FixedLenByteArray, 17},
       bytes_stats({K::FixedLenByteArray, 17}, std::nullopt, std::nullopt),
       "Can't decode Decimal128 type from Fixed Size Byte Array of len 17"},
      {"decimal256 in 33 bytes",
       ArrowDataType::decimal256(76, 0),
       {K::FixedLenByteArray, 33},
       bytes_stats({K::FixedLenByteArray, 33}, std::nullopt, std::nullopt),
       "Can't decode Decimal256 type from Fixed Size Byte Array of len 33"},
      {"invalid utf-8 minimum",
       ArrowDataType::utf8(),
       {K::ByteArray, 0},
       bytes_stats({K::ByteArray, 0}, Bytes{0xFF}, Bytes{'a'}),
       "Invalid UTF8 in Statistics"},
      {"invalid utf-8 maximum",
       ArrowDataType::utf8_view(),
       {K::ByteArray, 0},
       bytes_stats({K::ByteArray, 0}, Bytes{'a'}, Bytes{0xC3}),
       "Invalid UTF8 in Statistics"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = statistics_to_arrays(
        LeafChunkStatistics{arrow::Field("c", c.dtype, true), {}, c.physical, c.stats});
    // Must stop the test on success, because the next line reads the error.
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().text(), c.text);
  }
}

// How many leaves a tree holds, and whether its shape follows the type level by level.
size_t leaves(const FieldStatistics* t) {
  // A subtree may be null, and it counts as no leaves; the recursive calls rely on this too.
  if (t == nullptr) return 0;
  return std::visit(
      [](const auto& n) -> size_t {
        using N = std::decay_t<decltype(n)>;
        if constexpr (std::is_same_v<N, FieldStatistics::Leaf>) {
          return 1;
        } else if constexpr (std::is_same_v<N, FieldStatistics::Struct>) {
          size_t k = 0;
          for (const auto& c : n.children) k += leaves(c.get());
          return k;
        } else if constexpr (std::is_same_v<N, FieldStatistics::Dictionary>) {
          // A dictionary counts through its values alone, as its keys are not a column of their
          // own.
          return leaves(n.values.get());
        } else {
          // Takes in every remaining node kind and needs each to have a member named child; a new
          // kind without one stops the build here.
          return leaves(n.child.get());
        }
      },
      t->node);
}

// Runs each top-level field of a nested file through the walk, once as it is and once inside an
// extension type, and checks that the cursor uses exactly the positions listed for that field.
TEST(FieldStatisticsTest, NestedFieldsTakeOnePositionPerLeaf) {
  const auto path = std::filesystem::path(VEXIL_NESTED_FILES_DIR) / "struct_map.parquet";
  std::ifstream in(path, std::ios::binary);
  // The extra parentheses round the first iterator keep this line from being parsed as a function
  // declaration.
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                   std::istreambuf_iterator<char>());
  ASSERT_OK_AND_ASSIGN(FileMetadata md, read_file_metadata(std::span<const uint8_t>(bytes)));
  ASSERT_OK_AND_ASSIGN(ArrowFieldSchema schema, arrow_schema_of_file(md));
  const RowGroupMetadata& rg = md.row_groups.at(0);
  size_t nested = 0;
  for (const auto& [name, field] : schema) {
    SCOPED_TRACE(std::string(name.view()));
    // One root column name leads to the chunk positions of its leaves, so a flat column has one
    // position and a nested one may have several.
    const auto& positions = rg.column_lookup().at(name);
    // Also wrapped in an Extension: walked as its storage, the same leaves.
    const arrow::Field wrapped(
        name,
        ArrowDataType(arrow::adt::Extension{arrow::Box<arrow::ExtensionType>(
            arrow::ExtensionType{NameStr("ext"), field.dtype, std::nullopt})}),
        true);
    for (const arrow::Field* f : {&field, &wrapped}) {
      // A new cursor is made for each walk, since walking moves its next index forward. It only
      // points at the row group and the positions, which must outlive it.
      StatisticsCursor cursor{&rg, std::span<const size_t>(positions.data(), positions.size())};
      auto tree = field_statistics(*f, cursor);
      ASSERT_TRUE(tree.has_value()) << tree.error().text();
      // Checks that no position is left over; a leftover would mean that the walk and the file
      // disagree about the number of leaves.
      EXPECT_EQ(cursor.next, positions.size());
      if (*tree) {
        // An upper bound and not an equality, because a position can be used up while its part of
        // the tree is null and counts as nothing.
        EXPECT_LE(leaves(tree->get()), positions.size());
      }
    }
    // Adds 1 for a field with more than one leaf and 0 otherwise.
    nested += positions.size() > 1;
    // Damaged lookups: fewer positions than leaves, or a position past the chunks.
    if (positions.size() > 1) {
      // With the last position cut off, the walk must report an error when it reaches the final
      // leaf and not read beyond the span.
      StatisticsCursor short_cursor{
          &rg, std::span<const size_t>(positions.data(), positions.size() - 1)};
      auto cut = field_statistics(field, short_cursor);
      ASSERT_FALSE(cut.has_value());
      EXPECT_NE(cut.error().text().find("lists fewer columns than the field has leaves"),
                std::string::npos);
    }
    // The column count is the first index past the row group's chunks, the smallest one that is
    // out of range.
    const size_t past[] = {rg.columns().size()};
    StatisticsCursor bad{&rg, std::span<const size_t>(past, 1)};
    // Limited to fields with one leaf: a field with more would also run short of positions, and
    // the error might then be the other one.
    if (positions.size() == 1) {
      auto r = field_statistics(field, bad);
      ASSERT_FALSE(r.has_value());
      EXPECT_NE(r.error().text().find("points past the row group's column chunks"),
                std::string::npos);
    }
  }
  // Makes sure that the file had at least one field with several leaves; otherwise the
  // short-cursor check would never have run and the test would pass without it.
  EXPECT_GT(nested, 0u);
}

}  // namespace
}  // namespace vexil::parquet
