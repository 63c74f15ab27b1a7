/// Boolean and LargeBinary gathers across up to eight chunks.
#include "vexil-compute/gather/chunked.h"

#include <cstring>
#include <limits>

#include "vexil-arrow/bitmap/builder.h"
#include "vexil-arrow/offset/offsets.h"
#include "vexil-compute/gather/bitmap.h"
#include "vexil-error/error.h"

namespace vexil::compute {

namespace {

using LargeBinary = arrow::BinaryArray<int64_t>;

// Adds the bitmap's bit offset because a sliced array can start partway through its bytes. The row
// is local to this array and is not checked.
bool value_bit(const arrow::BooleanArray& a, uint32_t row) {
  const arrow::Bitmap& v = a.values();
  return arrow::get_bit_unchecked(v.storage_bytes().data(), v.offset() + row);
}

// Runs `slot(i)` for every output row: it returns the (array, row) to copy, or a null array for a null row.
template <class A, class Slot>
arrow::BooleanArray collect_booleans(size_t n, bool with_validity, Slot&& slot) {
  arrow::BitmapBuilder values = arrow::BitmapBuilder::with_capacity(n);
  // Without a validity the builder stays empty and is never pushed to, since its unchecked push
  // needs capacity reserved beforehand.
  arrow::BitmapBuilder validity = with_validity ? arrow::BitmapBuilder::with_capacity(n) : arrow::BitmapBuilder();
  for (size_t i = 0; i < n; ++i) {
    auto [a, r, valid] = slot(i);
    // The test of `valid` must come first: a null index yields a null array pointer, which
    // value_bit would dereference. Null rows therefore store a 0 bit.
    values.push_unchecked(valid && value_bit(*a, r));
    if (with_validity) validity.push_unchecked(valid);
  }
  std::optional<arrow::Bitmap> v = with_validity ? std::move(validity).into_validity() : std::nullopt;
  return arrow::BooleanArray::new_unchecked(arrow::ArrowDataType::boolean(), std::move(values).freeze(), std::move(v));
}

// Lengths become known only as rows are visited, so the byte buffer starts empty and grows. Rows
// of 3 bytes, null and 2 bytes give offsets [0, 3, 3, 5].
template <class Slot>
LargeBinary collect_binary(size_t n, bool with_validity, Slot&& slot) {
  arrow::Vec<int64_t> offsets = arrow::Vec<int64_t>::with_capacity(n + 1);
  offsets.push_back_unchecked(0);
  arrow::Vec<uint8_t> bytes;
  arrow::BitmapBuilder validity = with_validity ? arrow::BitmapBuilder::with_capacity(n) : arrow::BitmapBuilder();
  uint64_t total = 0;
  for (size_t i = 0; i < n; ++i) {
    auto [a, r, valid] = slot(i);
    uint64_t len = 0;
    // The array pointer may be null when the row is not valid, so nothing is read from it outside
    // this branch.
    if (valid) {
      const int64_t* off = a->offsets().data();
      len = static_cast<uint64_t>(off[r + 1] - off[r]);
      bytes.extend(std::span<const uint8_t>(a->values().data() + off[r], static_cast<size_t>(len)));
    }
    if (with_validity) validity.push_unchecked(valid);
    total += len;
    // Before the addition both the running total and the row length fit in a signed 64-bit value,
    // so their unsigned sum cannot wrap and this test catches each overflow. It runs before the
    // offset is stored.
    if (total > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
      panic(fmt::format("called `Result::unwrap()` on an `Err` value: {}", EngineError::compute("overflow").debug()));
    }
    offsets.push_back_unchecked(static_cast<int64_t>(total));
  }
  std::optional<arrow::Bitmap> v = with_validity ? std::move(validity).into_validity() : std::nullopt;
  return LargeBinary::new_unchecked(LargeBinary::default_dtype(),
                                    arrow::OffsetsBuffer<int64_t>::new_unchecked(arrow::Buffer<int64_t>(std::move(offsets))),
                                    arrow::Buffer<uint8_t>(std::move(bytes)), std::move(v));
}

// What a slot callback hands to the collectors. `array` is null only for a null index; a null row
// inside a target has `valid` false with a real pointer, so test `valid` and not the pointer.
template <class A>
struct Located {
  const A* array;
  uint32_t row;
  bool valid;
};

}  // namespace

std::optional<arrow::Bitmap> detail::gather_validity(const arrow::Bitmap& validity,
                                                     std::span<const uint32_t> positions) {
  // The positions are used directly as rows of this one bitmap, so they must be local to the array
  // that owns it.
  arrow::Bitmap out = bitmap_gather(validity, positions);
  if (out.unset_bits() == 0) return std::nullopt;
  return out;
}

arrow::BooleanArray gather_boolean_from_chunks(std::span<const arrow::BooleanArray* const> targets, bool has_nulls,
                                               std::span<const uint32_t> positions) {
  // With chunk lengths 3, 0 and 4 the start table begins 0, 3, 3 and the rest is 0xFFFFFFFF. Row 4
  // then resolves to chunk 2, local row 1, passing over the empty chunk.
  detail::TargetLocator<arrow::BooleanArray> loc(targets);
  return collect_booleans<arrow::BooleanArray>(positions.size(), has_nulls, [&](size_t i) {
    auto [a, r] = loc.locate(positions[i]);
    // When `has_nulls` is false, target validity is not consulted and the result carries none.
    // Passing false for a column with nulls would turn them into ordinary values.
    return Located<arrow::BooleanArray>{a, r, !has_nulls || detail::row_valid(*a, r)};
  });
}

// The index validity is dereferenced without a test, so `indices` must carry one. An index chunk
// without nulls belongs in gather_boolean_from_chunks.
arrow::BooleanArray gather_boolean_by_nullable_indices(std::span<const arrow::BooleanArray* const> targets,
                                                       bool has_nulls, const arrow::PrimitiveArray<uint32_t>& indices) {
  detail::TargetLocator<arrow::BooleanArray> loc(targets);
  const uint32_t* idx = indices.values().data();
  const arrow::Bitmap* iv = indices.validity();
  return collect_booleans<arrow::BooleanArray>(indices.len(), true, [&](size_t i) {
    // Must come before the lookup: the position under a null slot is arbitrary and could resolve
    // past the targets.
    if (!arrow::get_bit_unchecked(iv->storage_bytes().data(), iv->offset() + i)) {
      return Located<arrow::BooleanArray>{nullptr, 0, false};
    }
    auto [a, r] = loc.locate(idx[i]);
    return Located<arrow::BooleanArray>{a, r, !has_nulls || detail::row_valid(*a, r)};
  });
}

arrow::BinaryArray<int64_t> gather_binary_from_chunks(std::span<const arrow::BinaryArray<int64_t>* const> targets,
                                                      bool has_nulls, std::span<const uint32_t> positions) {
  detail::TargetLocator<LargeBinary> loc(targets);
  // A validity is collected only when the column has nulls. Rows may come from different targets,
  // so each is resolved on its own and its bytes appended in output order.
  return collect_binary(positions.size(), has_nulls, [&](size_t i) {
    auto [a, r] = loc.locate(positions[i]);
    return Located<LargeBinary>{a, r, !has_nulls || detail::row_valid(*a, r)};
  });
}

arrow::BinaryArray<int64_t> gather_binary_with_null_indices(
    std::span<const arrow::BinaryArray<int64_t>* const> targets, bool has_nulls,
    const arrow::PrimitiveArray<uint32_t>& indices) {
  detail::TargetLocator<LargeBinary> loc(targets);
  const uint32_t* idx = indices.values().data();
  const arrow::Bitmap* iv = indices.validity();
  // Validity is always collected here, even if the targets have no nulls, because the indices
  // themselves bring null rows.
  return collect_binary(indices.len(), true, [&](size_t i) {
    if (!arrow::get_bit_unchecked(iv->storage_bytes().data(), iv->offset() + i)) {
      return Located<LargeBinary>{nullptr, 0, false};
    }
    auto [a, r] = loc.locate(idx[i]);
    // A null target row is reported as not valid, so the collector copies none of its bytes,
    // whatever the target stores there.
    return Located<LargeBinary>{a, r, !has_nulls || detail::row_valid(*a, r)};
  });
}

}  // namespace vexil::compute
