/// The summary-statistics entry point (count, mean, std, min and max of each numeric column).
#include <cmath>
#include <limits>
#include <vector>

#include "src/lib/arguments.h"
#include "src/lib/call_boundary.h"
#include "src/lib/engine_entry.h"
#include "src/lib/entry_points.h"
#include "src/lib/failure_messages.h"
#include "src/lib/thread_limit.h"
#include "vexil-core/chunked_array/ops/statistics.h"
#include "vexil-core/frame/frame.h"
#include "vexil-core/series/downcast.h"
#include "vexil-error/panic.h"
#include "vexil-lazy/frame.h"

namespace rdovani {

namespace {

bool is_described(const vexil::DataType& dtype) {
  return dtype.is_numeric() || dtype.is_unknown_of(vexil::UnknownTag::Int) ||
         dtype.is_unknown_of(vexil::UnknownTag::Float);
}

// Walks the non-null values in row order; `keep(v, acc)` decides whether v replaces the
// accumulator, so among equal values the first one met stays.
template <class Keep>
double extreme(const vexil::Float64Column& column, double start, Keep keep) {
  double acc = start;
  column.for_each_chunk([&](const vexil::arrow::PrimitiveArray<double>& chunk) {
    const double* values = chunk.values().data();
    const size_t n = chunk.len();
    const vexil::arrow::Bitmap* validity = chunk.validity();
    if (validity == nullptr || validity->unset_bits() == 0) {
      for (size_t i = 0; i < n; ++i) {
        if (keep(values[i], acc)) acc = values[i];
      }
    } else {
      for (size_t i = 0; i < n; ++i) {
        if (validity->get_bit_unchecked(i) && keep(values[i], acc)) acc = values[i];
      }
    }
  });
  return acc;
}

// Describing is not timed, unlike the other entry points.
RValue run_describe(const std::string& path) {
  vexil::Result<vexil::lazy::LazyFrame> lazy =
      vexil::lazy::CsvScanBuilder(path).with_null_values(null_markers()).finish();
  if (!lazy) vexil::panic(failure::read_csv("rust_describe", path, lazy.error()));
  vexil::Result<vexil::DataFrame> frame = std::move(*lazy).collect();
  if (!frame) vexil::panic(failure::collect_csv("rust_describe", path, frame.error()));

  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  constexpr double kInf = std::numeric_limits<double>::infinity();
  CharacterData names;
  std::vector<double> counts, means, sds, mins, maxs;
  for (const vexil::Column& column : frame->columns()) {
    const vexil::Series& series = column.materialized_series();
    if (!is_described(series.dtype())) continue;
    stop_if_interrupted();
    names.push(series.name().view());
    // A Float64 column is the same Series; other numbers are converted once, released per column.
    vexil::Result<vexil::Series> cast =
        vexil::series_cast(series, vexil::DataType::float64(), vexil::CastMode::NonStrict);
    if (!cast) vexil::panic(cast.error().display());
    vexil::Result<const vexil::Float64Column*> view = vexil::series_as_float64(*cast);
    if (!view) vexil::panic(view.error().display());
    const vexil::Float64Column& values = **view;
    // Each statistic is a pass over the whole column: a stop is looked at between them, so a
    // long column answers Ctrl-C within one pass.
    counts.push_back(double(values.len()) - double(values.null_count()));
    stop_if_interrupted();
    means.push_back(vexil::chunked_mean(values).value_or(kNaN));
    stop_if_interrupted();
    const std::optional<double> var = vexil::chunked_var(values, 1);
    sds.push_back(var ? std::sqrt(*var) : kNaN);
    stop_if_interrupted();
    mins.push_back(extreme(values, kInf, [](double v, double acc) { return std::isnan(acc) || v < acc; }));
    stop_if_interrupted();
    maxs.push_back(extreme(values, -kInf, [](double v, double acc) { return std::isnan(acc) || v > acc; }));
  }
  std::vector<RValue> items;
  items.push_back(RValue::character(std::move(names)));
  items.push_back(RValue::real(std::move(counts)));
  items.push_back(RValue::real(std::move(means)));
  items.push_back(RValue::real(std::move(sds)));
  items.push_back(RValue::real(std::move(mins)));
  items.push_back(RValue::real(std::move(maxs)));
  return RValue::list(std::move(items), {"column", "count", "mean", "std", "min", "max"});
}

}  // namespace

}  // namespace rdovani

using namespace rdovani;

extern "C" SEXP wrap__rust_describe(SEXP path) {
  return call_routine("rust_describe", [=] {
    const std::string path_text = path_argument(path);
    set_default_thread_limit();
    return run_describe(path_text);
  });
}
