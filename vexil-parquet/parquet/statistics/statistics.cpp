/// Typed statistics: conversions and the reduction of page statistics into chunk statistics.
#include "vexil-parquet/parquet/statistics/statistics.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <fmt/format.h>

#include "vexil-error/panic.h"
#include "vexil-parquet/parquet/page/page.h"

namespace vexil::parquet {

namespace {

// Converts statistics between the thrift record and a variant typed by physical type, and folds
// the typed statistics of several pages into one. statistics_from_thrift picks a reader by the
// leaf's physical type, and statistics_to_thrift picks a writer by the alternative held.
// data_page_statistics feeds a page header through that reader with the exactness flags removed.
// reduce_page_statistics checks that the physical types agree, copies the first present page and
// folds the others into it with the helper for its kind of bounds. Nothing is shared between
// calls; each result owns its data.
ParquetFormatError not_plain(bool max) {
  return ParquetFormatError::out_of_spec(max ? "The max_value of statistics MUST be plain encoded"
                                             : "The min_value of statistics MUST be plain encoded");
}

// Serves both byte-string variants, whose bounds are already stored in their encoded form and so
// are copied unchanged.
template <class S>
format::Statistics bytes_to_thrift(const S& s) {
  format::Statistics out;
  out.null_count = s.null_count;
  out.distinct_count = s.distinct_count;
  out.max_value = s.max_value;
  out.min_value = s.min_value;
  return out;
}

// ByteString holds uint8_t, so bytes compare unsigned: 0x80 sorts above 0x7F.
bool bytes_less(const ByteString& a, const ByteString& b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end());
}

// An absent count acts as zero beside a known one, so 2, absent and 3 fold to 5; the result is
// absent only when both are. The addition goes through uint64_t so that an overflow wraps instead
// of being undefined behaviour.
std::optional<int64_t> sum_counts(std::optional<int64_t> a, std::optional<int64_t> b) {
  if (!a) return b;
  if (!b) return a;
  return int64_t(uint64_t(*a) + uint64_t(*b));
}

template <class T>
bool is_nan(const T& v) {
  // The branch has to be resolved at compile time, because T can also be Int96, an array that
  // std::isnan does not accept.
  if constexpr (std::is_floating_point_v<T>) {
    return std::isnan(v);
  } else {
    return false;
  }
}

// Folds one bound: an absent running value takes the next, an absent next keeps the running one.
// Float bounds skip NaN on both sides, so a NaN never becomes a chunk bound.
template <class T, class Better>
std::optional<T> fold_bound(std::optional<T> running, const std::optional<T>& next, Better better) {
  // The order of these tests matters. A NaN in next is rejected first, so the second test can only
  // replace a NaN running value by a number or by absence. With running and next both NaN the
  // running NaN survives, and drop_nan_bounds removes it at the end of the reduction.
  if (next && is_nan(*next)) return running;
  if (!running || is_nan(*running)) return next;
  if (!next) return running;
  // Better is a strict comparison, so on a tie the running value stays.
  return better(*next, *running) ? next : running;
}

template <class T>
void fold_primitive(PrimitiveStatistics<T>& acc, const PrimitiveStatistics<T>& next) {
  acc.null_count = sum_counts(acc.null_count, next.null_count);
  acc.min_value = fold_bound(acc.min_value, next.min_value, [](const T& a, const T& b) { return a < b; });
  acc.max_value = fold_bound(acc.max_value, next.max_value, [](const T& a, const T& b) { return a > b; });
}

template <class S>
void fold_bytes(S& acc, const S& next) {
  acc.null_count = sum_counts(acc.null_count, next.null_count);
  // The running bound is moved through the call and assigned back, which spares a copy of its
  // bytes whenever it wins.
  acc.min_value = reduce_byte_bound(std::move(acc.min_value), next.min_value, false);
  acc.max_value = reduce_byte_bound(std::move(acc.max_value), next.max_value, true);
}

// With false ordered below true, the minimum of two booleans is their AND and the maximum their
// OR. Pages with bounds (true, true) and (false, true) fold to minimum false and maximum true. A
// bound absent on one side takes the other side's value.
void fold_boolean(BooleanStatistics& acc, const BooleanStatistics& next) {
  acc.null_count = sum_counts(acc.null_count, next.null_count);
  if (!acc.min_value) {
    acc.min_value = next.min_value;
  } else if (next.min_value) {
    acc.min_value = *acc.min_value && *next.min_value;
  }
  if (!acc.max_value) {
    acc.max_value = next.max_value;
  } else if (next.max_value) {
    acc.max_value = *acc.max_value || *next.max_value;
  }
}

template <class T>
void clear_float_nan(PrimitiveStatistics<T>& s) {
  if (s.min_value && is_nan(*s.min_value)) s.min_value.reset();
  if (s.max_value && is_nan(*s.max_value)) s.max_value.reset();
}

}  // namespace

std::string_view statistics_variant_name(const Statistics& s) {
  // Indexed by the variant's index, so the entries must stay in the order in which Statistics
  // lists its alternatives.
  static constexpr std::string_view kNames[] = {
      "BinaryStatistics",          "BooleanStatistics",         "FixedLenStatistics",
      "PrimitiveStatistics<i32>",  "PrimitiveStatistics<i64>",  "PrimitiveStatistics<[u32; 3]>",
      "PrimitiveStatistics<f32>",  "PrimitiveStatistics<f64>"};
  return kNames[s.index()];
}

ParquetPhysicalType statistics_physical_type(const Statistics& s) {
  using K = ParquetPhysicalType::Kind;
  // The case numbers are positions in the variant's alternative list and must change with it. Only
  // the fixed-length case carries a real width, taken from the stored leaf type, so two
  // fixed-length statistics of different widths compare as different types.
  switch (s.index()) {
    case 0: return {K::ByteArray, 0};
    case 1: return {K::Boolean, 0};
    case 2: return std::get<FixedLenStatistics>(s).primitive_type.physical_type;
    case 3: return {K::Int32, 0};
    case 4: return {K::Int64, 0};
    case 5: return {K::Int96, 0};
    case 6: return {K::Float, 0};
    default: return {K::Double, 0};
  }
}

// A byte array may have any length, so there is nothing to check and, unlike the other readers,
// this one cannot fail.
BinaryStatistics binary_statistics_from_thrift(const format::Statistics& stats, PrimitiveType primitive_type) {
  return BinaryStatistics{std::move(primitive_type), stats.null_count, stats.distinct_count, stats.max_value,
                          stats.min_value};
}

format::Statistics binary_statistics_to_thrift(const BinaryStatistics& stats) { return bytes_to_thrift(stats); }

ParquetResult<BooleanStatistics> boolean_statistics_from_thrift(const format::Statistics& stats) {
  if (stats.max_value && stats.max_value->size() != 1) return not_plain(true);
  if (stats.min_value && stats.min_value->size() != 1) return not_plain(false);
  BooleanStatistics out{stats.null_count, stats.distinct_count, std::nullopt, std::nullopt};
  // The length checks above guarantee that byte 0 exists; an empty bound has already been
  // rejected.
  if (stats.max_value) out.max_value = (*stats.max_value)[0] != 0;
  if (stats.min_value) out.min_value = (*stats.min_value)[0] != 0;
  return out;
}

format::Statistics boolean_statistics_to_thrift(const BooleanStatistics& stats) {
  format::Statistics out;
  out.null_count = stats.null_count;
  out.distinct_count = stats.distinct_count;
  if (stats.max_value) out.max_value = ByteString{uint8_t(*stats.max_value ? 1 : 0)};
  if (stats.min_value) out.min_value = ByteString{uint8_t(*stats.min_value ? 1 : 0)};
  return out;
}

ParquetResult<FixedLenStatistics> fixed_len_statistics_from_thrift(const format::Statistics& stats, uint64_t size,
                                                                   PrimitiveType primitive_type) {
  if (stats.max_value && stats.max_value->size() != size) return not_plain(true);
  if (stats.min_value && stats.min_value->size() != size) return not_plain(false);
  return FixedLenStatistics{std::move(primitive_type), stats.null_count, stats.distinct_count, stats.max_value,
                            stats.min_value};
}

format::Statistics fixed_len_statistics_to_thrift(const FixedLenStatistics& stats) { return bytes_to_thrift(stats); }

ParquetResult<Statistics> statistics_from_thrift(const format::Statistics& stats, PrimitiveType primitive_type) {
  using K = ParquetPhysicalType::Kind;
  Statistics out;
  switch (primitive_type.physical_type.kind) {
    case K::Boolean: {
      // Boolean statistics have no field for the leaf type, so primitive_type is not passed on
      // here.
      VEXIL_PARQUET_ASSIGN_OR_RETURN(out, boolean_statistics_from_thrift(stats));
      break;
    }
    case K::Int32: {
      VEXIL_PARQUET_ASSIGN_OR_RETURN(out, primitive_statistics_from_thrift<int32_t>(stats, std::move(primitive_type)));
      break;
    }
    case K::Int64: {
      VEXIL_PARQUET_ASSIGN_OR_RETURN(out, primitive_statistics_from_thrift<int64_t>(stats, std::move(primitive_type)));
      break;
    }
    case K::Int96: {
      VEXIL_PARQUET_ASSIGN_OR_RETURN(out, primitive_statistics_from_thrift<Int96>(stats, std::move(primitive_type)));
      break;
    }
    case K::Float: {
      VEXIL_PARQUET_ASSIGN_OR_RETURN(out, primitive_statistics_from_thrift<float>(stats, std::move(primitive_type)));
      break;
    }
    case K::Double: {
      VEXIL_PARQUET_ASSIGN_OR_RETURN(out, primitive_statistics_from_thrift<double>(stats, std::move(primitive_type)));
      break;
    }
    case K::ByteArray:
      out = binary_statistics_from_thrift(stats, std::move(primitive_type));
      break;
    case K::FixedLenByteArray: {
      // The width is read into a local first because argument evaluation order is unspecified: in
      // the call below, primitive_type could otherwise be moved from before its length is read.
      const uint64_t size = primitive_type.physical_type.length;
      VEXIL_PARQUET_ASSIGN_OR_RETURN(out, fixed_len_statistics_from_thrift(stats, size, std::move(primitive_type)));
      break;
    }
  }
  // An absent flag does not compare equal to false, so only an explicit false clears the bound.
  // This runs after decoding, so a bound of the wrong size still fails even when it is flagged as
  // not exact.
  if (stats.is_min_value_exact == false) drop_statistics_min(out);
  if (stats.is_max_value_exact == false) drop_statistics_max(out);
  return out;
}

format::Statistics statistics_to_thrift(const Statistics& stats) {
  return std::visit(
      [](const auto& s) -> format::Statistics {
        using S = std::decay_t<decltype(s)>;
        if constexpr (std::is_same_v<S, BinaryStatistics>) {
          return binary_statistics_to_thrift(s);
        } else if constexpr (std::is_same_v<S, BooleanStatistics>) {
          return boolean_statistics_to_thrift(s);
        } else if constexpr (std::is_same_v<S, FixedLenStatistics>) {
          return fixed_len_statistics_to_thrift(s);
        } else {
          // The remaining alternatives are the five PrimitiveStatistics types, with the element
          // type deduced from the argument.
          return primitive_statistics_to_thrift(s);
        }
      },
      stats.base());
}

void drop_nan_bounds(Statistics& stats) {
  // get_if yields null for any other alternative, so statistics that are not FLOAT or DOUBLE pass
  // through untouched.
  if (auto* f = std::get_if<PrimitiveStatistics<float>>(&stats.base())) clear_float_nan(*f);
  if (auto* d = std::get_if<PrimitiveStatistics<double>>(&stats.base())) clear_float_nan(*d);
}

void drop_statistics_max(Statistics& stats) {
  std::visit([](auto& s) { s.max_value.reset(); }, stats.base());
}

void drop_statistics_min(Statistics& stats) {
  std::visit([](auto& s) { s.min_value.reset(); }, stats.base());
}

std::optional<ByteString> reduce_byte_bound(std::optional<ByteString> running, const std::optional<ByteString>& next,
                                            bool want_max) {
  if (!running) return next;
  if (!next) return running;
  // Both comparisons are strict, so equal strings keep the running one. For a maximum, running
  // "ab" and next "abc" gives "abc", since a proper prefix sorts first; for a minimum the same
  // pair keeps "ab".
  const bool take = want_max ? bytes_less(*running, *next) : bytes_less(*next, *running);
  return take ? next : running;
}

ParquetResult<std::optional<Statistics>> reduce_page_statistics(std::span<const std::optional<Statistics>> pages) {
  // Holds pointers into the caller's pages, so the statistics are not copied just to skip the
  // absent ones.
  std::vector<const Statistics*> present;
  for (const auto& p : pages) {
    if (p) present.push_back(&*p);
  }
  if (present.empty()) return std::optional<Statistics>();
  const ParquetPhysicalType physical = statistics_physical_type(*present[0]);
  // The types are compared before the INT96 exit below, so a mix of INT96 and another type is an
  // error rather than an absent result. That exit also applies when only one page has statistics.
  for (const Statistics* s : present) {
    if (!(statistics_physical_type(*s) == physical)) {
      return ParquetFormatError::out_of_spec("The statistics do not have the same dtype");
    }
  }
  // No order is defined for INT96 bounds.
  if (physical.kind == ParquetPhysicalType::Kind::Int96) return std::optional<Statistics>();
  // The copy supplies the result's leaf type as well as the starting bounds and null count, so
  // folding starts at index 1.
  Statistics acc = *present[0];
  // The distinct counts of several pages do not add up; only a single page keeps its own.
  if (present.size() > 1) std::visit([](auto& s) { s.distinct_count.reset(); }, acc.base());
  for (size_t i = 1; i < present.size(); ++i) {
    std::visit(
        [&](auto& a) {
          using S = std::decay_t<decltype(a)>;
          const S* next = std::get_if<S>(&present[i]->base());
          // Equal physical types imply the same alternative, so the check above rules this out;
          // the panic guards that invariant before next is dereferenced.
          if (next == nullptr) {
            panic(fmt::format("Expected Statistics to be {}, found {} instead", statistics_variant_name(acc),
                              statistics_variant_name(*present[i])));
          }
          if constexpr (std::is_same_v<S, BooleanStatistics>) {
            fold_boolean(a, *next);
          } else if constexpr (std::is_same_v<S, BinaryStatistics> || std::is_same_v<S, FixedLenStatistics>) {
            fold_bytes(a, *next);
          } else {
            fold_primitive(a, *next);
          }
        },
        acc.base());
  }
  // Still needed after the folds: a single page never goes through fold_bound, and a bound that
  // was NaN in the pages folded leaves a NaN behind.
  drop_nan_bounds(acc);
  return std::optional<Statistics>(std::move(acc));
}

ParquetResult<std::optional<Statistics>> data_page_statistics(const RawDataPage& page) {
  const std::optional<format::Statistics>& stats = data_header_statistics(page.header);
  if (!stats) return std::optional<Statistics>();
  // Bounds cut by the writer are not exact but still bound the page's values, which is what the
  // chunk's bounds and the column index are built from.
  format::Statistics bounds = *stats;
  // With the flags absent, statistics_from_thrift has no reason to clear a shortened bound. Only
  // the local copy changes; the page header keeps its flags.
  bounds.is_min_value_exact.reset();
  bounds.is_max_value_exact.reset();
  VEXIL_PARQUET_ASSIGN_OR_RETURN(Statistics s, statistics_from_thrift(bounds, page.descriptor.primitive_type));
  return std::optional<Statistics>(std::move(s));
}

}  // namespace vexil::parquet
