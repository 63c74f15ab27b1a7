/// Template bodies of append: the chunk hand-over, the length limit and the sortedness of the joined column.
#pragma once

#include <algorithm>
#include <cmath>
#include <compare>

#include <variant>

#include "vexil-arrow/array/primitive/builder.h"
#include "vexil-core/chunked_array/chunked_array_inl.h"

namespace vexil {

namespace detail {

// Orders two row values: floats in the total order (NaN largest, equal to itself), bytes unsigned.
template <class V>
std::weak_ordering total_cmp(const V& a, const V& b) {
  if constexpr (std::is_floating_point_v<V>) {
    const bool an = std::isnan(a);
    const bool bn = std::isnan(b);
    // Two NaNs are equivalent. A single NaN is the greater side, so an ascending float column
    // keeps its NaNs at the end.
    if (an || bn) return an == bn ? std::weak_ordering::equivalent
                                  : (an ? std::weak_ordering::greater : std::weak_ordering::less);
    // 0.0 and -0.0 come out equivalent, as neither is less than the other.
    return a < b ? std::weak_ordering::less : (b < a ? std::weak_ordering::greater : std::weak_ordering::equivalent);
  } else if constexpr (std::is_same_v<V, std::span<const uint8_t>>) {
    // A prefix sorts before the longer value: "ab" comes before "abc".
    return std::lexicographical_compare_three_way(a.begin(), a.end(), b.begin(), b.end());
  } else if constexpr (std::is_same_v<V, std::string_view>) {
    // Compare as unsigned bytes, whatever the signedness of char.
    return total_cmp(arrow::value_bytes(a), arrow::value_bytes(b));
  } else if constexpr (std::is_same_v<V, arrow::float16>) {
    return a.bits <=> b.bits;
  } else {
    return a < b ? std::weak_ordering::less : (b < a ? std::weak_ordering::greater : std::weak_ordering::equivalent);
  }
}

}  // namespace detail

// Works out the flag of this column followed by `other`. It reads lengths, null counts and edge
// rows of both sides as they were before the join, so it must run before any of them change.
template <ColumnTag T>
void ChunkedColumn<T>::append_update_sorted_flag(const ChunkedColumn& other) {
  if constexpr (ListTag<T>) {
    // Lists have no order to keep, and explode fast only while every part does.
    const bool fast = can_fast_explode() && other.can_fast_explode();
    set_flags(fast ? kFlagFastExplode : 0);
    return;
  }
  const ChunkedColumn& a = *this;
  const ChunkedColumn& b = other;
  const bool a_all_null = a.null_count_ == a.length_;
  const bool b_all_null = b.null_count_ == b.length_;
  const Sortedness sa = a.is_sorted_flag();
  const Sortedness sb = b.is_sorted_flag();

  Sortedness r = Sortedness::Not;
  if (a_all_null && b_all_null) {
    // Also the case of two empty columns, where both counts are 0.
    r = Sortedness::Ascending;
  } else if (a_all_null) {
    // The nulls of a land in front, so b may only have nulls in front too. [null] + [null, 1, 2]
    // keeps b's flag, while [null] + [1, 2, null] would have nulls at both ends. An empty a
    // changes nothing.
    if (a.length_ == 0 || (sb != Sortedness::Not && b.last_non_null() == b.length_ - 1)) r = sb;
  } else if (b_all_null) {
    // The mirror case: nulls join at the end, so a must start with a valid row.
    if (b.length_ == 0 || (sa != Sortedness::Not && a.first_non_null() == size_t{0})) r = sa;
  } else {
    const size_t a_valid = a.length_ - a.null_count_;
    const size_t b_valid = b.length_ - b.null_count_;
    const bool a_one = a_valid == 1;
    const bool b_one = b_valid == 1;
    auto decide = [&]() -> Sortedness {
      // A one-row side counts as sorted even without a flag.
      if (!(sa != Sortedness::Not || a.length_ == 1)) return Sortedness::Not;
      if (!(sb != Sortedness::Not || b.length_ == 1)) return Sortedness::Not;
      // A side with a single valid row has no order of its own to compare.
      if (!a_one && !b_one && sa != sb) return Sortedness::Not;
      // A null next to the seam would end up between values: [1, null] + [2] is not sorted.
      if (a.last_non_null() != a.length_ - 1 || b.first_non_null() != size_t{0}) return Sortedness::Not;
      // Nulls in front of a and at the end of b, as in [null, 1] + [2, null], leave no single null
      // end.
      if (a.first_non_null().value_or(0) > 0 && b.last_non_null().value_or(0) < b.length_ - 1) {
        return Sortedness::Not;
      }
      // Both rows are valid here, because the seam check above has ruled out nulls.
      const Value lv = a.raw_value(a.length_ - 1);
      const Value rv = b.raw_value(0);
      const auto c = detail::total_cmp(lv, rv);
      // Two single values set the direction themselves: 3 then 5 is ascending, 5 then 3
      // descending, and equal values count as ascending.
      if (a_one && b_one) return c <= 0 ? Sortedness::Ascending : Sortedness::Descending;
      const Sortedness cand = a_one ? sb : sa;
      // Ties at the seam are allowed: [1, 3] + [3, 5] stays ascending, but [1, 3] + [2, 5] does
      // not.
      if (cand == Sortedness::Ascending && c <= 0) return cand;
      if (cand == Sortedness::Descending && c >= 0) return cand;
      return Sortedness::Not;
    };
    r = decide();
  }
  set_sorted_flag(r);
}

template <ColumnTag T>
Status ChunkedColumn<T>::append_owned(ChunkedColumn other) {
  append_update_sorted_flag(other);
  VEXIL_TRY(check_column_length(length_, other.length_));
  const size_t previous = length_;
  length_ += other.length_;
  null_count_ += other.null_count_;
  // An empty column holding one chunk takes the other list whole, empty chunks included. Otherwise
  // empty chunks are dropped below, so appending an empty column adds no chunk.
  if (previous == 0 && chunks_.size() == 1) {
    chunks_ = std::move(other.chunks_);
    return {};
  }
  chunks_.reserve(chunks_.size() + other.chunks_.size());
  for (auto& c : other.chunks_) {
    if (c->len() != 0) chunks_.push_back(std::move(c));
  }
  return {};
}

template <ColumnTag T>
Status ChunkedColumn<T>::append(const ChunkedColumn& other) {
  return append_owned(ChunkedColumn(other));
}

template <ColumnTag T>
Status ChunkedColumn<T>::extend(const ChunkedColumn& other) {
  if constexpr (NumericTag<T>) {
    if (chunks_.size() == 1 && other.length_ > 0 && length_ > 0) {
      VEXIL_TRY(check_column_length(length_, other.length_));
      using A = arrow::PrimitiveArray<Native>;
      // Kept because the flag is joined before it is known whether the values can grow in place.
      const uint32_t before = flags_;
      append_update_sorted_flag(other);
      // Moves the array out of its box, so the flag update above has to come first, and each
      // outcome below must put an array back into chunks_[0].
      auto taken = arrow::primitive_array_into_builder(std::move(static_cast<A&>(*chunks_[0])));
      if (auto* b = std::get_if<arrow::PrimitiveArrayBuilder<Native>>(&taken)) {
        // Room for all of `other` is reserved once, ahead of the chunk loop.
        b->reserve(other.length_);
        for (const auto& c : other.chunks_) b->extend_from_array(static_cast<const A&>(*c));
        chunks_[0] = std::make_unique<A>(std::move(*b).freeze());
        length_ += other.length_;
        null_count_ += other.null_count_;
        return {};
      }
      // Shared memory: the array comes back as it was, and the general path copies.
      chunks_[0] = std::make_unique<A>(std::get<A>(std::move(taken)));
      // append() joins the flags again and must start from this column's own.
      flags_ = before;
    }
  }
  VEXIL_TRY(append(other));
  release_spare_capacity();
  return {};
}

}  // namespace vexil
