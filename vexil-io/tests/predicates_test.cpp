/// Tests of the statistics records: column lookup by name and the summed null count.
#include "vexil-io/predicates.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

#include "vexil-arrow/array/primitive/primitive.h"
#include "vexil-core/frame/frame.h"
#include "vexil-core/series/downcast.h"
#include "vexil-error/panic.h"
#include "vexil-io/csv/read/read_impl.h"
#include "vexil-testing/testing.h"

namespace vexil::io {
namespace {

// The template argument fixes the value type of the array, which several tests vary on purpose; an
// empty optional becomes a null entry.
template <class T>
arrow::SharedArray counts(std::vector<std::optional<T>> values) {
  return std::make_shared<arrow::PrimitiveArray<T>>(arrow::PrimitiveArray<T>::from_options(values));
}

TEST(PredicatesTest, ColumnLookupFollowsTheSchemaOrder) {
  BatchStats stats;
  stats.schema = std::make_shared<const Schema>(
      schema_from_fields({Field{"a", DataType::int32()}, Field{"b", DataType::string()}}));
  // The entries run parallel to the schema: stats[i] describes field i, and lookup finds the
  // position by name in the schema.
  stats.stats = {ColumnStats{Field{"a", DataType::int32()}, nullptr, nullptr, nullptr},
                 ColumnStats{Field{"b", DataType::string()}, nullptr, nullptr, nullptr}};
  ASSERT_OK_AND_ASSIGN(const ColumnStats* b, batch_stats_column(stats, "b"));
  // The lookup returns a pointer into the record itself, not a copy, so it must not be used after
  // its entry is removed.
  EXPECT_EQ(b, &stats.stats[1]);
  EXPECT_ENGINE_ERROR(ColumnNotFound, "unable to find column \"c\"; valid columns: [\"a\", \"b\"]",
                      batch_stats_column(stats, "c"));
  // Statistics shorter than the schema do not describe the missing entries.
  stats.stats.pop_back();
  // The schema still places b at position 1, but only one entry is left, so the lookup reports an
  // error instead of reading past the end.
  EXPECT_ENGINE_ERROR(ColumnNotFound, "unable to find column \"b\"", batch_stats_column(stats, "b"));
  // A default-built record has no schema, which is handled as one without columns.
  EXPECT_ENGINE_ERROR(ColumnNotFound, "valid columns: []", batch_stats_column(BatchStats{}, "a"));
}

TEST(PredicatesTest, NullCountSumsTheValidCounts) {
  ColumnStats s{Field{"a", DataType::int32()}, nullptr, nullptr, nullptr};
  // Without an array the count is unknown, which is kept distinct from a count of zero.
  EXPECT_EQ(column_stats_null_count(s), std::nullopt);
  s.null_count = counts<uint64_t>({0, 3});
  EXPECT_EQ(column_stats_null_count(s), 3u);
  s.null_count = counts<int64_t>({2, std::nullopt, 5});
  // Null entries are skipped, so the sum is 2 + 5 = 7. When all entries are null, as in the next
  // case, nothing is known and there is no sum.
  EXPECT_EQ(column_stats_null_count(s), 7u);
  s.null_count = counts<uint32_t>({std::nullopt, std::nullopt});
  EXPECT_EQ(column_stats_null_count(s), std::nullopt);
  s.null_count = counts<int32_t>({4});
  EXPECT_EQ(column_stats_null_count(s), 4u);
  // Counts of another value type are no statistics.
  s.null_count = counts<double>({1.0});
  EXPECT_EQ(column_stats_null_count(s), std::nullopt);
}

std::vector<std::optional<int64_t>> rows(const std::optional<Series>& s) {
  // A fatal assertion cannot be used in a function that returns a value, so the failure is
  // recorded here and an empty list is returned before the dereference below.
  EXPECT_TRUE(s.has_value());
  if (!s) return {};
  return downcast_series<Int64Type>(*s).to_options();
}

TEST(PredicatesTest, MinMaxViews) {
  // Each array has two entries, so the combined view has four rows: minima 1 and 5, then maxima 4
  // and 9.
  ColumnStats s{Field{"a", DataType::int64()}, nullptr, counts<int64_t>({1, 5}), counts<int64_t>({4, 9})};
  // The minima, then the maxima, named after the field.
  EXPECT_EQ(rows(s.to_min_max()), (std::vector<std::optional<int64_t>>{1, 5, 4, 9}));
  EXPECT_EQ(s.to_min_max()->name().view(), "a");
  // Two minima are present, and the single value exists only when there is exactly one.
  EXPECT_FALSE(s.single_min_value().has_value());
  // A null anywhere, a missing side, or a type without usable extremes gives none.
  ColumnStats with_null = s;
  with_null.max_value = counts<int64_t>({4, std::nullopt});
  EXPECT_FALSE(with_null.to_min_max().has_value());
  ColumnStats no_max = s;
  no_max.max_value = nullptr;
  EXPECT_FALSE(no_max.to_min_max().has_value());
  ColumnStats categorical = s;
  categorical.field.dtype = DataType::categorical();
  EXPECT_FALSE(categorical.to_min_max().has_value());
  // Arrays of another type than the field's convert to it.
  ColumnStats narrow{Field{"a", DataType::int64()}, nullptr, counts<int32_t>({2}), counts<int32_t>({3})};
  // The int32 arrays come back as int64, the type of the field; rows() reads its argument as int64
  // and depends on that.
  EXPECT_EQ(rows(narrow.to_min_max()), (std::vector<std::optional<int64_t>>{2, 3}));
  EXPECT_EQ(rows(narrow.single_min_value()), (std::vector<std::optional<int64_t>>{2}));
  ColumnStats null_min{Field{"a", DataType::int64()}, nullptr, counts<int64_t>({std::nullopt}), nullptr};
  // One entry is present, but it is null, so there is still no usable minimum.
  EXPECT_FALSE(null_min.single_min_value().has_value());
}

TEST(PredicatesTest, LiteralStatisticsAndTakenIndices) {
  const Series lit = wrap_column_as_series(Int64Column::from_slice(NameStr("lit"), std::vector<int64_t>{7}));
  const ColumnStats s = ColumnStats::from_column_literal(lit);
  EXPECT_EQ(s.field, (Field{"lit", DataType::int64()}));
  EXPECT_EQ(s.null_count, nullptr);
  // This compares pointers: both sides share one array, which is enough because a literal's
  // minimum and maximum are the same value.
  EXPECT_EQ(s.min_value, s.max_value);
  EXPECT_EQ(rows(s.to_min_max()), (std::vector<std::optional<int64_t>>{7, 7}));
  EXPECT_EQ(rows(s.single_min_value()), (std::vector<std::optional<int64_t>>{7}));

  BatchStats b;
  b.stats = {ColumnStats{Field{"a", DataType::int32()}, nullptr, nullptr, nullptr},
             ColumnStats{Field{"b", DataType::int32()}, nullptr, nullptr, nullptr},
             ColumnStats{Field{"c", DataType::int32()}, nullptr, nullptr, nullptr}};
  // Indices may repeat and may reorder. They refer to the old order, so 2, 0, 2 turns a, b, c into
  // c, a, c.
  const std::vector<size_t> pick{2, 0, 2};
  b.take_indices(pick);
  ASSERT_EQ(b.stats.size(), 3u);
  EXPECT_EQ(b.stats[0].field.name.view(), "c");
  EXPECT_EQ(b.stats[1].field.name.view(), "a");
  // Valid indices are 0 to 2, so 3 is the first one out of range. It raises a panic instead of
  // returning an error.
  const std::vector<size_t> past{3};
  EXPECT_THROW(b.take_indices(past), Panic);
}

// Counts its evaluations and answers with a fixed column.
class FixedPredicate final : public PushedPredicate {
 public:
  explicit FixedPredicate(Series mask) : mask_(std::move(mask)) {}
  void add_live_columns(std::vector<NameStr>&) const override {}
  // The frame is ignored, so the mask given at construction must have as many rows as the frame to
  // be filtered.
  Result<Series> evaluate(const DataFrame&) const override {
    ++calls;
    return mask_;
  }
  // Mutable because evaluate is const yet has to count.
  mutable int calls = 0;

 private:
  Series mask_;
};

TEST(PredicatesTest, ApplyPredicateFiltersInPlace) {
  const std::vector<int64_t> values{1, 2, 3};
  const Column c(wrap_column_as_series(Int64Column::from_slice(NameStr("v"), values)));
  // A null in the mask drops its row just as false does, so values 1 and 3 remain and the height
  // becomes 2.
  const std::vector<std::optional<bool>> keep{true, std::nullopt, true};
  FixedPredicate pred(wrap_column_as_series(BooleanColumn::from_options(NameStr("m"), keep)));
  for (bool parallel : {false, true}) {
    // The frame is rebuilt on each pass because filtering changes it in place; a reused one would
    // have two rows against a mask of three.
    DataFrame f(3, {c});
    ASSERT_OK(apply_predicate(f, &pred, parallel));
    EXPECT_EQ(f.height(), 2u);
    EXPECT_EQ(downcast_series<Int64Type>(f.columns()[0].materialized_series()).to_options(),
              (std::vector<std::optional<int64_t>>{1, 3}));
  }
  // No predicate, or a frame without columns: nothing is evaluated.
  DataFrame empty(5, {});
  // The count already includes the two passes above, so the check compares against this value
  // instead of zero.
  const int before = pred.calls;
  ASSERT_OK(apply_predicate(empty, &pred, true));
  EXPECT_EQ(pred.calls, before);
  // A frame without columns still carries a height, and that has to survive the call.
  EXPECT_EQ(empty.height(), 5u);
  DataFrame f(3, {c});
  ASSERT_OK(apply_predicate(f, nullptr, true));
  EXPECT_EQ(f.height(), 3u);
  // A mask of another type is refused and the frame kept.
  FixedPredicate ints(wrap_column_as_series(Int64Column::from_slice(NameStr("m"), values)));
  // The type is checked before any filtering, and the message names the mask series m, not the
  // filtered column v.
  EXPECT_ENGINE_ERROR(SchemaMismatch, "invalid series dtype: expected `Boolean`, got `i64` for series with name `m`",
                      apply_predicate(f, &ints, false));
  EXPECT_EQ(f.height(), 3u);
}

}  // namespace
}  // namespace vexil::io
