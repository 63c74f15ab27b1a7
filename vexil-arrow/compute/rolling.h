/// Rolling windows: one aggregate (sum, mean, variance, quantile, minimum, maximum) per window of a list of
/// (start, length) windows over one array's values, carried from window to window instead of recomputed, and the
/// driver that collects one result per window.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <type_traits>
#include <variant>
#include <vector>

#include "vexil-arrow/array/primitive/primitive.h"
#include "vexil-arrow/bitmap/bitmap.h"
#include "vexil-arrow/bitmap/builder.h"
#include "vexil-arrow/compute/quantile.h"
#include "vexil-error/panic.h"

namespace vexil::arrow {

// Every window reads the values and, when given one, the validity of one array. Windows normally move forward
// (neither start nor end decreases); a window that moves back or jumps past the previous one is recomputed, so
// a result never depends on the path. A window whose range holds no valid value gives none, whatever its history.

/// The parameters of the variance windows.
struct RollingVarParams {
  uint8_t ddof = 1;
};
/// The parameters of the quantile windows.
struct RollingQuantileParams {
  double prob = 0.5;
  QuantileRule method = QuantileRule::Linear;
};
/// Absent, or the parameters of one window kind.
using RollingParams = std::variant<std::monostate, RollingVarParams, RollingQuantileParams>;

/// One window as [start, length].
using RollingSlice = std::array<uint32_t, 2>;

namespace rolling_detail {

template <class T>
bool is_valid(const Bitmap* validity, size_t i) {
  return validity == nullptr || validity->get_bit_unchecked(i);
}

template <class T>
T wrap_add(T a, T b) {
  if constexpr (std::is_integral_v<T>) {
    using U = std::make_unsigned_t<T>;
    return T(U(U(a) + U(b)));
  } else {
    return a + b;
  }
}
template <class T>
T wrap_sub(T a, T b) {
  if constexpr (std::is_integral_v<T>) {
    using U = std::make_unsigned_t<T>;
    return T(U(U(a) - U(b)));
  } else {
    return a - b;
  }
}

template <class T>
T empty_sum() {
  if constexpr (std::is_floating_point_v<T>) return T(-0.0);
  return T(0);
}

// The running sum of one power (1: values, 2: squares) of the valid values of [last_start, last_end).
template <class T, int kPower>
class RunningSum {
 public:
  RunningSum(std::span<const T> values, const Bitmap* validity) : values_(values), validity_(validity) {}

  // Moves to [start, end); `force` recomputes from scratch.
  void move(size_t start, size_t end, bool force = false) {
    if (force || start >= last_end_ || start < last_start_ || end < last_end_) {
      recompute(start, end);
      return;
    }
    for (size_t i = last_start_; i < start; ++i) {
      if (!is_valid<T>(validity_, i)) continue;
      const T x = values_[i];
      if constexpr (std::is_floating_point_v<T>) {
        // A non-finite value cannot be taken out by subtraction.
        if (!std::isfinite(x)) {
          recompute(start, end);
          return;
        }
      }
      sum_ = wrap_sub(sum_, term(x));
      --valid_;
    }
    // With no valid value left the sum restarts exactly, without a rounding residue.
    if (valid_ == 0) sum_ = empty_sum<T>();
    for (size_t i = last_end_; i < end; ++i) add(i);
    last_start_ = start;
    last_end_ = end;
  }

  T sum() const { return sum_; }
  size_t valid() const { return valid_; }
  std::span<const T> values() const { return values_; }
  const Bitmap* validity() const { return validity_; }

 private:
  T term(T x) const {
    if constexpr (kPower == 2) return x * x;
    return x;
  }
  void add(size_t i) {
    if (!is_valid<T>(validity_, i)) return;
    sum_ = wrap_add(sum_, term(values_[i]));
    ++valid_;
  }
  void recompute(size_t start, size_t end) {
    sum_ = empty_sum<T>();
    valid_ = 0;
    for (size_t i = start; i < end; ++i) add(i);
    last_start_ = start;
    last_end_ = end;
  }

  std::span<const T> values_;
  const Bitmap* validity_;
  T sum_ = empty_sum<T>();
  size_t valid_ = 0;
  size_t last_start_ = 0;
  size_t last_end_ = 0;
};

}  // namespace rolling_detail

/// The sum of the valid values of each window in T (integers wrap); none without a valid value.
template <class T>
class RollingSum {
 public:
  RollingSum(std::span<const T> values, const Bitmap* validity, const RollingParams&) : sum_(values, validity) {}
  std::optional<T> update(size_t start, size_t end) {
    sum_.move(start, end);
    if (sum_.valid() == 0) return std::nullopt;
    return sum_.sum();
  }

 private:
  rolling_detail::RunningSum<T, 1> sum_;
};

/// The mean of the valid values of each window, in T (floats only); none without a valid value.
template <class T>
class RollingMean {
  static_assert(std::is_floating_point_v<T>);

 public:
  RollingMean(std::span<const T> values, const Bitmap* validity, const RollingParams&) : sum_(values, validity) {}
  std::optional<T> update(size_t start, size_t end) {
    sum_.move(start, end);
    if (sum_.valid() == 0) return std::nullopt;
    return sum_.sum() / T(sum_.valid());
  }

 private:
  rolling_detail::RunningSum<T, 1> sum_;
};

/// The variance (divisor n - ddof) of the valid values of each window, in T (floats only), from running sums
/// of values and squares; the squares are recomputed after 129 incremental moves. None when n <= ddof; one
/// finite value gives 0 (whatever the running sum went through), one infinite or NaN value NaN, and a negative
/// rounding result 0.
template <class T>
class RollingVariance {
  static_assert(std::is_floating_point_v<T>);

 public:
  RollingVariance(std::span<const T> values, const Bitmap* validity, const RollingParams& params)
      : sum_(values, validity), squares_(values, validity) {
    if (const auto* v = std::get_if<RollingVarParams>(&params)) {
      ddof_ = v->ddof;
    } else if (std::holds_alternative<RollingQuantileParams>(params)) {
      panic("internal error: entered unreachable code: expected Var params");
    }
  }
  std::optional<T> update(size_t start, size_t end) {
    const bool refresh = ++moves_ > 129;
    if (refresh) moves_ = 0;
    squares_.move(start, end, refresh);
    sum_.move(start, end);
    const size_t n = sum_.valid();
    const T count = T(n);
    const T d = count - T(ddof_);
    if (n == 0 || d <= T(0)) return std::nullopt;
    if (n == 1) [[unlikely]] {
      // A non-finite value makes the running sum non-finite, so a finite sum settles it; an infinite sum may
      // also be the residue of an overflow by values that have left, so then the value itself decides.
      if (std::isfinite(sum_.sum()) || lone_value_is_finite(start, end)) return T(0);
      return std::numeric_limits<T>::quiet_NaN();
    }
    const T mean = sum_.sum() / count;
    const T v = (squares_.sum() - (count * mean) * mean) / d;
    return v < T(0) ? T(0) : v;
  }

 private:
  // Whether the one valid value of [start, end) is finite; it is looked up once per lone value. Kept inline: a
  // call out of line here slowed the common windows down.
  bool lone_value_is_finite(size_t start, size_t end) {
    if (lone_ < start || lone_ >= end) {
      lone_ = start;
      while (!rolling_detail::is_valid<T>(sum_.validity(), lone_)) ++lone_;
    }
    return std::isfinite(sum_.values()[lone_]);
  }

  rolling_detail::RunningSum<T, 1> sum_;
  rolling_detail::RunningSum<T, 2> squares_;
  uint8_t ddof_ = 1;
  uint32_t moves_ = 0;
  // The index of the last lone valid value looked up.
  size_t lone_ = std::numeric_limits<size_t>::max();
};

/// The quantile of the valid values of each window by the set rule (computed in f64, rounded once to T),
/// from a sorted copy of the window moved by insertion and removal; NaN sorts last. None without a valid value.
template <class T>
class RollingQuantile {
  static_assert(std::is_floating_point_v<T>);

 public:
  RollingQuantile(std::span<const T> values, const Bitmap* validity, const RollingParams& params)
      : values_(values), validity_(validity) {
    const auto* p = std::get_if<RollingQuantileParams>(&params);
    if (p == nullptr) {
      if (std::holds_alternative<RollingVarParams>(params)) panic("expected Quantile params");
      panic("called `Option::unwrap()` on a `None` value");
    }
    params_ = *p;
  }

  std::optional<T> update(size_t start, size_t end) {
    if (start >= last_end_ || start < last_start_ || end < last_end_) {
      sorted_.clear();
      for (size_t i = start; i < end; ++i) {
        if (rolling_detail::is_valid<T>(validity_, i)) sorted_.push_back(values_[i]);
      }
      std::sort(sorted_.begin(), sorted_.end(), less);
    } else {
      for (size_t i = last_start_; i < start; ++i) {
        if (!rolling_detail::is_valid<T>(validity_, i)) continue;
        // The first entry not below the value is an equal one: it is in the window.
        sorted_.erase(std::lower_bound(sorted_.begin(), sorted_.end(), values_[i], less));
      }
      for (size_t i = last_end_; i < end; ++i) {
        if (!rolling_detail::is_valid<T>(validity_, i)) continue;
        const T x = values_[i];
        sorted_.insert(std::upper_bound(sorted_.begin(), sorted_.end(), x, less), x);
      }
    }
    last_start_ = start;
    last_end_ = end;
    const std::optional<double> q =
        sorted_quantile(std::span<const T>(sorted_), params_.prob, params_.method);
    if (!q) return std::nullopt;
    return T(*q);
  }

 private:
  static bool less(T a, T b) { return !std::isnan(a) && (std::isnan(b) || a < b); }

  std::span<const T> values_;
  const Bitmap* validity_;
  RollingQuantileParams params_;
  std::vector<T> sorted_;
  size_t last_start_ = 0;
  size_t last_end_ = 0;
};

/// The minimum or maximum of the valid values of each window: NaN is skipped unless every valid value of the
/// window is NaN. A monotonic queue of the candidate rows gives each window in amortised constant time.
template <class T, bool kMax>
class RollingExtreme {
 public:
  RollingExtreme(std::span<const T> values, const Bitmap* validity, const RollingParams&)
      : values_(values), validity_(validity) {}

  std::optional<T> update(size_t start, size_t end) {
    if (start >= last_end_ || start < last_start_ || end < last_end_) {
      queue_.clear();
      head_ = 0;
      valid_ = 0;
      nans_ = 0;
      for (size_t i = start; i < end; ++i) enter(i);
    } else {
      for (size_t i = last_start_; i < start; ++i) leave(i);
      for (size_t i = last_end_; i < end; ++i) enter(i);
    }
    while (head_ < queue_.size() && queue_[head_] < start) ++head_;
    // Keeps the queue's dead front from growing without bound.
    if (head_ > 1024 && head_ * 2 > queue_.size()) {
      queue_.erase(queue_.begin(), queue_.begin() + std::ptrdiff_t(head_));
      head_ = 0;
    }
    last_start_ = start;
    last_end_ = end;
    if (head_ < queue_.size()) return values_[queue_[head_]];
    if (nans_ > 0) return std::numeric_limits<T>::quiet_NaN();
    return std::nullopt;
  }

 private:
  static bool is_nan(T x) {
    if constexpr (std::is_floating_point_v<T>) return std::isnan(x);
    return false;
  }
  // True when `a` is at least as good as `b`.
  static bool at_least(T a, T b) {
    if constexpr (kMax) return a >= b;
    return a <= b;
  }
  void enter(size_t i) {
    if (!rolling_detail::is_valid<T>(validity_, i)) return;
    ++valid_;
    const T x = values_[i];
    if (is_nan(x)) {
      ++nans_;
      return;
    }
    while (queue_.size() > head_ && at_least(x, values_[queue_.back()])) queue_.pop_back();
    queue_.push_back(uint32_t(i));
  }
  void leave(size_t i) {
    if (!rolling_detail::is_valid<T>(validity_, i)) return;
    --valid_;
    if (is_nan(values_[i])) --nans_;
  }

  std::span<const T> values_;
  const Bitmap* validity_;
  std::vector<uint32_t> queue_;
  size_t head_ = 0;
  size_t valid_ = 0;
  size_t nans_ = 0;
  size_t last_start_ = 0;
  size_t last_end_ = 0;
};

template <class T>
using RollingMin = RollingExtreme<T, false>;
template <class T>
using RollingMax = RollingExtreme<T, true>;

/// Runs one window of kind `W` over `windows` in order: a window of length 0 gives null without moving the
/// state, any other its update (null when none). One entry per window; no validity when nothing is null.
template <class W, class T>
PrimitiveArray<T> apply_rolling_windows(std::span<const T> values, const Bitmap* validity,
                                        std::span<const RollingSlice> windows, const RollingParams& params) {
  W window(values, validity, params);
  const size_t n = windows.size();
  Vec<T> out = Vec<T>::with_capacity(n);
  BitmapBuilder bits = BitmapBuilder::with_capacity(n);
  bool any_null = false;
  for (const RollingSlice& w : windows) {
    std::optional<T> r;
    if (w[1] != 0) r = window.update(w[0], size_t(w[0]) + w[1]);
    out.push_back(r.value_or(T(0)));
    bits.push(r.has_value());
    any_null |= !r.has_value();
  }
  std::optional<Bitmap> v;
  if (any_null) v = std::move(bits).into_validity();
  return PrimitiveArray<T>::with_default_dtype(Buffer<T>(std::move(out)), std::move(v));
}

}  // namespace vexil::arrow
