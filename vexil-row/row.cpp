/// The encoded-row container's LargeBinary forms and iteration.
#include "vexil-row/row.h"

#include <fmt/format.h>

#include <utility>

#include "vexil-arrow/buffer/buffer.h"
#include "vexil-arrow/buffer/storage.h"
#include "vexil-arrow/ffi/borrowed.h"
#include "vexil-arrow/offset/offsets.h"
#include "vexil-error/panic.h"

namespace vexil::row {

namespace {

// The offsets must exist and stay below 2^63 - 1, so that they read the same as signed 64-bit offsets.
void check_convertible(const arrow::Vec<uint64_t>& offsets) {
  VEXIL_ASSERT(!offsets.empty(), "assertion failed: the encoded rows have no offsets");
  if (offsets.back() >= 0x7FFFFFFFFFFFFFFFULL) panic("row encoding output overflowed");
}

arrow::BinaryArray<int64_t> make_large_binary(arrow::Buffer<int64_t> offsets, arrow::Buffer<uint8_t> values) {
  auto array = arrow::BinaryArray<int64_t>::try_new(arrow::ArrowDataType::large_binary(),
                                                    arrow::OffsetsBuffer<int64_t>::new_unchecked(std::move(offsets)),
                                                    std::move(values), std::nullopt);
  if (!array) panic(fmt::format("called `Result::unwrap()` on an `Err` value: {}", array.error().debug()));
  return std::move(*array);
}

}  // namespace

arrow::BinaryArray<int64_t> rows_into_large_binary(EncodedRows&& rows) {
  check_convertible(rows.offsets);
  // The u64 offsets become the i64 offsets buffer as they are: same width, every entry below 2^63.
  arrow::StorageRef offsets = arrow::storage_from_vec(std::move(rows.offsets));
  arrow::Buffer<uint8_t> values(std::move(rows.values));
  return make_large_binary(arrow::Buffer<int64_t>::from_storage(std::move(offsets)), std::move(values));
}

arrow::BinaryArray<int64_t> rows_as_large_binary(const EncodedRows& rows) {
  check_convertible(rows.offsets);
  // Both buffers are imported from records over the container's memory: no copy, never exclusively held.
  const std::span<const int64_t> offsets(reinterpret_cast<const int64_t*>(rows.offsets.data()), rows.offsets.size());
  auto o = arrow::primitive_array_over_memory<int64_t>(offsets);
  auto v =
      arrow::primitive_array_over_memory<uint8_t>(std::span<const uint8_t>(rows.values.data(), rows.values.size()));
  return make_large_binary(o.values(), v.values());
}

EncodedRowsIter::EncodedRowsIter(const EncodedRows& rows) : rows_(&rows), end_(rows.num_rows()) {
  VEXIL_ASSERT(!rows.offsets.empty(), "assertion failed: the encoded rows have no offsets");
}

std::optional<std::span<const uint8_t>> EncodedRowsIter::next() {
  if (next_ == end_) return std::nullopt;
  return rows_->row(next_++);
}

EncodedRowsIter encoded_rows_iter(const EncodedRows& rows) { return EncodedRowsIter(rows); }

namespace detail {
void row_too_short(size_t needed, size_t left) {
  panic(fmt::format("malformed encoded row: a value needs {} more bytes, the row holds {}", needed, left));
}
}  // namespace detail

}  // namespace vexil::row
