/// ZipValidity: values paired with their validity bits, as optional values; null-free data skips the bits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>

#include "vexil-arrow/bitmap/bitmap.h"
#include "vexil-arrow/bitmap/utils.h"
#include "vexil-error/panic.h"

namespace vexil::arrow {

/// Value iterator over a contiguous run of values. Borrows them.
template <class T>
class SliceIter {
 public:
  SliceIter() = default;
  explicit SliceIter(std::span<const T> values) : p_(values.data()), end_(values.data() + values.size()) {}
  std::optional<T> next() {
    if (p_ == end_) return std::nullopt;
    return *p_++;
  }
  size_t remaining() const { return static_cast<size_t>(end_ - p_); }

 private:
  const T* p_ = nullptr;
  const T* end_ = nullptr;
};

/// Value iterator of the bits of a Bitmap as booleans.
class BitIter {
 public:
  explicit BitIter(BitValueIter it) : it_(it) {}
  std::optional<bool> next() { return it_.next(); }
  size_t remaining() const { return static_cast<size_t>(it_.remaining()); }

 private:
  BitValueIter it_;
};

/// Iterates a value iterator `I` (with `std::optional<V> next()` and `size_t remaining() const`) as optional
/// values. Required form: no validity, or one without unset bits. Optional form: the bits advance in step with
/// the values (the value of a null row is read and dropped). Borrows the validity's bytes.
template <class I>
class ZipValidity {
 public:
  using Value = typename decltype(std::declval<I&>().next())::value_type;

  /// Required form.
  explicit ZipValidity(I values) : values_(std::move(values)) {}
  /// Optional form; panics with the equality-assertion text when the counts differ.
  ZipValidity(I values, BitValueIter bits) : values_(std::move(values)), bits_(bits), has_bits_(true) {
    if (values_.remaining() != bits_.remaining()) {
      panic(fmt_mismatch(values_.remaining(), static_cast<size_t>(bits_.remaining())));
    }
  }

  /// Returns nothing at the end, else the row: an engaged optional whose value is absent for a null row.
  std::optional<std::optional<Value>> next() {
    auto v = values_.next();
    if (!v) return std::nullopt;
    // A null row drops its value; the value iterator still advances with the bits.
    if (has_bits_ && !bits_.next_unchecked()) v.reset();
    return std::optional<std::optional<Value>>(std::in_place, std::move(v));
  }
  size_t remaining() const { return values_.remaining(); }
  bool has_validity() const { return has_bits_; }

  /// Returns the plain value iterator; panics when the data has nulls.
  I unwrap_required() && {
    if (has_bits_) panic("Could not 'unwrap_required'. 'ZipValidity' iterator has nulls.");
    return std::move(values_);
  }
  /// Returns the values and the bits; panics when the data has no nulls.
  std::pair<I, BitValueIter> unwrap_optional() && {
    if (!has_bits_) panic("Could not 'unwrap_optional'. 'ZipValidity' iterator has no nulls.");
    return {std::move(values_), bits_};
  }

 private:
  static std::string fmt_mismatch(size_t a, size_t b);

  I values_;
  BitValueIter bits_;
  bool has_bits_ = false;
};

template <class I>
std::string ZipValidity<I>::fmt_mismatch(size_t a, size_t b) {
  return "assertion `left == right` failed\n  left: (" + std::to_string(a) + ", Some(" + std::to_string(a) +
         "))\n right: (" + std::to_string(b) + ", Some(" + std::to_string(b) + "))";
}

/// Pairs `values` with `validity`: the bits are attached only when the validity has an unset bit (its count is
/// computed and cached first when unknown).
template <class I>
ZipValidity<I> zip_validity_new(I values, const std::optional<Bitmap>& validity) {
  if (!validity || validity->unset_bits() == 0) return ZipValidity<I>(std::move(values));
  return ZipValidity<I>(std::move(values), validity->iter());
}
template <class I>
ZipValidity<I> zip_validity_new(I values, const Bitmap* validity) {
  if (validity == nullptr || validity->unset_bits() == 0) return ZipValidity<I>(std::move(values));
  return ZipValidity<I>(std::move(values), validity->iter());
}

/// Calls f(i, value, valid) for every row; the branch-light form of ZipValidity for hot loops.
template <class T, class F>
void for_each_with_validity(std::span<const T> values, const std::optional<Bitmap>& validity, F&& f) {
  if (!validity || validity->unset_bits() == 0) {
    for (size_t i = 0; i < values.size(); ++i) f(i, values[i], true);
    return;
  }
  VEXIL_ASSERT(values.size() == validity->len(), "assertion failed: len == bitmap.len()");
  BitValueIter bits = validity->iter();
  for (size_t i = 0; i < values.size(); ++i) f(i, values[i], bits.next_unchecked());
}

}  // namespace vexil::arrow
