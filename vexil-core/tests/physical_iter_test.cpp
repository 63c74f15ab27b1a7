/// Tests of the physical iteration forms against the general row reader.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "vexil-core/chunked_array/any_value_access.h"
#include "vexil-core/series/from_any_values.h"
#include "vexil-core/series/physical_iter.h"
#include "vexil-core/tests/series_test_util.h"
#include "vexil-testing/testing.h"

namespace vexil {
namespace {

using Form = PhysicalValueIter::Form;

// Random values of `dtype` for `n` rows, a null with probability `null_share`.
std::vector<AnyValue> random_values(const DataType& dtype, size_t n, double null_share, std::mt19937_64& rng,
                                    std::vector<std::string>& texts) {
  std::vector<AnyValue> out;
  // The Binary values below hold spans into these strings, so a reallocation would leave them
  // dangling. A row adds at most one text, so room for n is enough when `texts` comes in empty,
  // and the caller must keep `texts` alive as long as the values.
  texts.reserve(n);
  std::bernoulli_distribution is_null(null_share);
  for (size_t i = 0; i < n; ++i) {
    if (is_null(rng)) {
      out.push_back(AnyValue::null());
      continue;
    }
    const uint64_t r = rng();
    switch (dtype.tag()) {
      // The integer casts keep the low bits of r, so negative values turn up too: r = 255 becomes
      // -1 as an Int8.
      case DTag::Int8: out.emplace_back(int8_t(r)); break;
      case DTag::Int16: out.emplace_back(int16_t(r)); break;
      case DTag::Int32: out.emplace_back(int32_t(r)); break;
      case DTag::Int64: out.emplace_back(int64_t(r)); break;
      case DTag::UInt32: out.emplace_back(uint32_t(r)); break;
      case DTag::UInt64: out.emplace_back(uint64_t(r)); break;
      // Dividing an integer by 7 gives finite fractions, so neither float type draws a NaN or an
      // infinity here.
      case DTag::Float32: out.emplace_back(float(int32_t(r)) / 7.0f); break;
      case DTag::Float64: out.emplace_back(double(int64_t(r)) / 7.0); break;
      case DTag::Boolean: out.emplace_back(bool(r & 1)); break;
      // String and Binary share this branch. The length is 0 to 29 and the letter follows from the
      // same draw: r = 31 gives one "f".
      default:
        // Short texts stay inline in their view, long ones go to a data buffer.
        texts.push_back(std::string(r % 30, char('a' + r % 26)));
        if (dtype.is(DTag::String)) {
          out.push_back(AnyValue::string(texts.back()));
        } else {
          out.push_back(AnyValue(av::Binary{std::span<const uint8_t>(
              reinterpret_cast<const uint8_t*>(texts.back().data()), texts.back().size())}));
        }
        break;
    }
  }
  return out;
}

// Builds a one-chunk Series per type, null share and length, then walks the iterator in step with
// a row-by-row read of the same chunk. With 0 rows the loop is skipped and only the form, the
// count and the immediate end are checked.
TEST(PhysicalIterTest, EveryFormAgreesWithTheRowReader) {
  struct Case {
    DataType dtype;
    Form form;
  };
  const std::vector<Case> cases = {
      {DataType::int8(), Form::Int8},       {DataType::int16(), Form::Int16},
      {DataType::int32(), Form::Int32},     {DataType::int64(), Form::Int64},
      {DataType::uint32(), Form::UInt32},   {DataType::uint64(), Form::UInt64},
      {DataType::float32(), Form::Float32}, {DataType::float64(), Form::Float64},
      {DataType::boolean(), Form::Boolean}, {DataType::string(), Form::String},
      {DataType::binary(), Form::General},
  };
  std::mt19937_64 rng(11);
  for (const Case& c : cases) {
    for (double null_share : {0.0, 0.3}) {
      for (size_t n : {size_t(0), size_t(1), size_t(517)}) {
        SCOPED_TRACE(c.dtype.debug() + " nulls " + std::to_string(null_share) + " rows " + std::to_string(n));
        std::vector<std::string> texts;
        std::vector<AnyValue> values = random_values(c.dtype, n, null_share, rng, texts);
        ASSERT_OK_AND_ASSIGN(Series s, series_from_any_values_and_dtype("s", values, c.dtype, true));
        // The iterator panics on more than one chunk, and the reader below uses i as an index into
        // chunk 0, which equals the Series row only when there is a single chunk.
        ASSERT_EQ(s.n_chunks(), 1u);
        PhysicalValueIter it = series_physical_iter(s);
        EXPECT_EQ(it.form(), c.form);
        EXPECT_EQ(it.remaining(), n);
        for (size_t i = 0; i < n; ++i) {
          std::optional<AnyValue> got = it.next();
          // An empty optional means the end of the iteration. A null row must still arrive as a
          // present AnyValue that holds null.
          ASSERT_TRUE(got.has_value());
          ASSERT_OK_AND_ASSIGN(AnyValue want, array_value_to_any_value(*s.chunks()[0], i, s.dtype()));
          ASSERT_TRUE(any_value_eq_missing(*got, want)) << i << ": " << any_value_debug(*got);
          // The count drops by one per call: with 517 rows it is 516 after the first and 0 after
          // the last.
          EXPECT_EQ(it.remaining(), n - i - 1);
        }
        EXPECT_FALSE(it.next().has_value());
      }
    }
  }
}

TEST(PhysicalIterTest, ValidityWithoutNullsUsesTheValueForm) {
  // A slice past the only null keeps a validity bitmap with no unset bit.
  std::vector<AnyValue> values = {AnyValue::null(), AnyValue(int64_t(1)), AnyValue(int64_t(3))};
  ASSERT_OK_AND_ASSIGN(Series s, series_from_any_values_and_dtype("s", values, DataType::int64(), true));
  // Offset 1 and length 2 drop the null row and leave 1 and 3, so a reader that ignored the slice
  // offset would fail here.
  Series tail = s.slice(1, 2);
  PhysicalValueIter it = series_physical_iter(tail);
  EXPECT_EQ(any_value_debug(*it.next()), "Int64(1)");
  EXPECT_EQ(any_value_debug(*it.next()), "Int64(3)");
}

// Both refusals are panics, not returned errors, so callers have to check the type and the chunk
// count beforehand.
TEST(PhysicalIterTest, LogicalTypesAndSeveralChunksAreRefused) {
  std::vector<AnyValue> days = {AnyValue(av::Date{1})};
  ASSERT_OK_AND_ASSIGN(Series d, series_from_any_values_and_dtype("d", days, DataType::date(), true));
  EXPECT_PANIC("physical iteration of a Series of a logical type", (void)series_physical_iter(d));
  Series two = test::make_series<Int64Type>("x", {1});
  // The append leaves two chunks of one row each, and Int64 is accepted on its own, so the chunk
  // count is what triggers the second panic.
  ASSERT_OK(two.make_mut().append(test::make_series<Int64Type>("x", {2})));
  EXPECT_PANIC("physical iteration of a Series without exactly one chunk", (void)series_physical_iter(two));
}

}  // namespace
}  // namespace vexil
