/// Collecting one query twice, with the optimiser's rewrites and without them, and comparing the
/// frames by rows: optimised plans must answer exactly what the plain plan answers.
#pragma once

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "vexil-core/datatypes/any_value.h"
#include "vexil-core/frame/frame.h"
#include "vexil-lazy/collect.h"
#include "vexil-lazy/frame.h"
#include "vexil-error/macros.h"
#include "vexil-plan/plans/optimizer/optimization_flags.h"
#include "vexil-testing/testing.h"

namespace vexil::lazy::test_support {

/// Every rewrite off but type coercion and the type check, which decide result types.
inline OptFlags plain_flags() {
  OptFlags flags;
  flags.bits = plan::OptimizationFlags::kTypeCoercion | plan::OptimizationFlags::kTypeCheck;
  return flags;
}

/// Each row rendered as one text, in frame order.
inline std::vector<std::string> rows_in_order(const DataFrame& df) {
  std::vector<std::string> rows(df.height());
  for (const Column& c : df.columns()) {
    const Series& s = c.materialized_series();
    for (size_t i = 0; i < df.height(); ++i) rows[i] += any_value_debug(s.get_value_unchecked(i)) + "|";
  }
  return rows;
}

/// The rows as a multiset, for queries whose row order is free.
inline std::vector<std::string> sorted_rows(const DataFrame& df) {
  std::vector<std::string> rows = rows_in_order(df);
  std::sort(rows.begin(), rows.end());
  return rows;
}

/// The rows as a multiset, Categorical and Enum values (also inside lists) as their texts rather than their
/// codes, for frames whose category maps may differ.
inline std::vector<std::string> sorted_text_rows(const DataFrame& df) {
  std::vector<Column> cols;
  for (const Column& c : df.columns()) {
    const Series& s = c.materialized_series();
    const DataType* leaf = &s.dtype();
    size_t depth = 0;
    for (; leaf->is(DTag::List); ++depth) leaf = &leaf->inner();
    if (!leaf->is_categorical_kind()) {
      cols.push_back(c);
      continue;
    }
    DataType to = DataType::string();
    for (size_t d = 0; d < depth; ++d) to = DataType::list(std::move(to));
    Result<Series> texts = series_cast(s, to, CastMode::Strict);
    EXPECT_TRUE(texts.has_value());
    if (texts) cols.emplace_back(std::move(*texts));
  }
  return sorted_rows(DataFrame(df.height(), std::move(cols)));
}

inline std::vector<std::string> column_names(const DataFrame& df) {
  std::vector<std::string> names;
  for (const Column& c : df.columns()) names.emplace_back(c.name());
  return names;
}

struct BothWays {
  DataFrame optimised;
  DataFrame plain;
};

/// `query` builds a fresh LazyFrame per call, since collecting consumes one.
template <typename Query>
Result<BothWays> collect_both_ways(Query&& query) {
  VEXIL_ASSIGN_OR_RETURN(DataFrame optimised, collect_lazy(query()));
  VEXIL_ASSIGN_OR_RETURN(DataFrame plain, collect_lazy(query().with_flags(plain_flags())));
  return BothWays{std::move(optimised), std::move(plain)};
}

/// Both collections succeed with equal names, dtypes and rows (as multisets when `ordered` is
/// false); returns the optimised frame for further checks.
template <typename Query>
DataFrame expect_same_both_ways(Query&& query, bool ordered = true) {
  Result<BothWays> both = collect_both_ways(query);
  EXPECT_TRUE(both.has_value()) << both.error().display();
  if (!both.has_value()) return DataFrame{};
  EXPECT_EQ(column_names(both->optimised), column_names(both->plain));
  EXPECT_EQ(*both->optimised.schema(), *both->plain.schema());
  if (ordered) {
    EXPECT_EQ(rows_in_order(both->optimised), rows_in_order(both->plain));
  } else {
    EXPECT_EQ(sorted_rows(both->optimised), sorted_rows(both->plain));
  }
  return std::move(both->optimised);
}

}  // namespace vexil::lazy::test_support
