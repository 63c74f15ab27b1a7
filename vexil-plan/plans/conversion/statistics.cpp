/// Per-column statistic expressions of a frame and the removal of hive columns from a reader
/// schema.
#include "vexil-plan/plans/conversion/statistics.h"

#include <utility>

#include "vexil-error/panic.h"
#include "vexil-plan/dsl/builders.h"

namespace vexil::plan {
namespace {

// A number literal whose width is not fixed yet.
bool is_unfixed_number(const DataType& t) {
  // The tag is tested first because the unknown kind is read only from an Unknown type.
  if (!t.is(DTag::Unknown)) return false;
  const UnknownTag k = t.unknown_kind().tag;
  return k == UnknownTag::Int || k == UnknownTag::Float;
}

// Accepts both concrete numeric types and number literals still without a width, so that the
// statistics treat the two alike.
bool is_number(const DataType& t) { return t.is_numeric() || is_unfixed_number(t); }


// Min and max order every type stored as booleans, numbers or bytes; categorical codes have no
// order of their own here.
bool orderable(const DataType& t) {
  // This test has to precede the physical type: judged by how they are stored, categoricals could
  // pass as numbers. Temporal types go the other way and qualify through the number that stores
  // them.
  if (t.is_categorical_kind()) return false;
  if (is_unfixed_number(t)) return true;
  const DataType p = physical_dtype(t);
  return p.is(DTag::Boolean) || p.is_numeric() || p.is(DTag::String) || p.is(DTag::Binary);
}

// Builds the aggregation without checking the column's type; stats_exprs asks statistic_accepts
// first. `ddof` is read only for variance and standard deviation, and `method` only for a
// quantile.
Expr aggregate(const Statistic& s, Expr column) {
  switch (s.kind) {
    case Statistic::Kind::Max:
      return max(std::move(column));
    case Statistic::Kind::Min:
      return min(std::move(column));
    case Statistic::Kind::Sum:
      return sum(std::move(column));
    case Statistic::Kind::Mean:
      return mean(std::move(column));
    case Statistic::Kind::Median:
      return median(std::move(column));
    case Statistic::Kind::Var:
      return var(std::move(column), s.ddof);
    case Statistic::Kind::Std:
      return std_dev(std::move(column), s.ddof);
    case Statistic::Kind::Quantile:
      // A quantile statistic is always built with its quantile expression.
      VEXIL_ASSERT(s.quantile.has_value(), "a quantile statistic has a quantile");
      return quantile(std::move(column), *s.quantile, s.method);
  }
  VEXIL_UNREACHABLE();
}

// A template because the reader schema comes in two forms, whose entries both carry the name
// first. Names keep the reader's order.
template <class Names>
void append_names(const Names& schema, const Schema& hive, std::vector<NameStr>& out) {
  for (const auto& entry : schema) {
    const NameStr& name = entry.first;
    if (!hive.contains(name.view())) out.push_back(name);
  }
}

template <class Names>
bool shares_a_name(const Names& schema, const Schema& hive) {
  // Goes over the hive names and looks each one up in the reader schema, stopping at the first
  // match.
  for (const auto& entry : hive)
    if (schema.contains(entry.first.view())) return true;
  return false;
}

}  // namespace

// Keep this in step with what the aggregations can compute, since stats_exprs replaces a refused
// column with a null and reports no error. Sum takes durations but no other temporal type, because
// adding dates has no meaning, whereas their mean and median do. Quantile takes numbers only, not
// even booleans.
bool statistic_accepts(Statistic::Kind kind, const DataType& t) {
  switch (kind) {
    case Statistic::Kind::Max:
    case Statistic::Kind::Min:
      return orderable(t);
    case Statistic::Kind::Sum:
      return t.is(DTag::Boolean) || is_number(t) || t.is(DTag::Duration);
    case Statistic::Kind::Mean:
    case Statistic::Kind::Median:
      return t.is(DTag::Boolean) || is_number(t) || t.is_temporal();
    case Statistic::Kind::Var:
    case Statistic::Kind::Std:
      return t.is(DTag::Boolean) || is_number(t);
    case Statistic::Kind::Quantile:
      return is_number(t);
  }
  return false;
}

std::vector<Expr> stats_exprs(const Statistic& statistic, const Schema& schema) {
  std::vector<Expr> out;
  out.reserve(schema.len());
  for (const auto& [name, dtype] : schema) {
    if (statistic_accepts(statistic.kind, dtype)) {
      out.push_back(aggregate(statistic, col(name)));
    } else {
      // The cast gives the null the column's type, and the alias gives it the column's name, which
      // a bare literal lacks. The resulting frame thus keeps the names and types of the refused
      // columns.
      out.push_back(alias(cast(null_literal(), dtype), name));
    }
  }
  return out;
}

std::shared_ptr<const std::vector<NameStr>> remove_hive_columns(const ReaderSchema& reader_schema,
                                                                const Schema* hive_schema) {
  if (hive_schema == nullptr) return nullptr;
  return std::visit(
      [&](const auto& schema) -> std::shared_ptr<const std::vector<NameStr>> {
        // Null means there is nothing to remove. If every reader column is a hive column, the
        // result is instead a non-null empty list, so callers must not treat the two alike.
        if (!schema || !shares_a_name(*schema, *hive_schema)) return nullptr;
        auto names = std::make_shared<std::vector<NameStr>>();
        names->reserve(schema->len());
        append_names(*schema, *hive_schema, *names);
        return names;
      },
      reader_schema);
}

}  // namespace vexil::plan
