/// Row encoding basics: the per-column option byte and context, the encoded-row container and its LargeBinary
/// forms.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "vexil-arrow/array/binary/binary.h"
#include "vexil-arrow/vec/vec.h"

namespace vexil::row {

/// The option byte of one key column: bit 0 `descending`, bit 1 `nulls_last`, bit 2 `unordered`.
///
/// `descending` inverts only the bytes or bits that carry a value; `nulls_last` makes the null sentinel 0xFF
/// instead of 0x00 in both directions; `unordered` selects the length-prefixed, equality-only form of the
/// variable-length kinds (every other kind ignores it).
class RowEncodeFlags {
 public:
  static constexpr uint8_t kDescending = 1;
  static constexpr uint8_t kNullsLast = 2;
  static constexpr uint8_t kUnordered = 4;

  constexpr RowEncodeFlags() = default;
  constexpr explicit RowEncodeFlags(uint8_t bits) : bits_(bits) {}
  /// Returns the byte `nulls_last` × 2 + `descending` of an ordered sort key.
  static constexpr RowEncodeFlags sort_key(bool descending, bool nulls_last) {
    return RowEncodeFlags(static_cast<uint8_t>((nulls_last ? kNullsLast : 0) | (descending ? kDescending : 0)));
  }
  /// Returns the byte 4 of keys that only need equality.
  static constexpr RowEncodeFlags unordered_key() { return RowEncodeFlags(kUnordered); }

  constexpr uint8_t bits() const { return bits_; }
  constexpr bool descending() const { return (bits_ & kDescending) != 0; }
  constexpr bool nulls_last() const { return (bits_ & kNullsLast) != 0; }
  constexpr bool unordered() const { return (bits_ & kUnordered) != 0; }
  /// Returns the byte that marks a null: 0xFF with `nulls_last`, else 0x00 (never inverted).
  constexpr uint8_t null_sentinel() const { return nulls_last() ? 0xFF : 0x00; }

  friend constexpr bool operator==(RowEncodeFlags, RowEncodeFlags) = default;

 private:
  uint8_t bits_ = 0;
};

struct RowEncodeContext;

/// Context of a Struct column: one optional context per field; only the first min(fields, entries) fields are
/// encoded.
struct StructRowContext {
  std::vector<std::optional<RowEncodeContext>> fields;
};

/// Context of a UInt32 column of category codes.
struct CategoricalRowContext {
  /// Category code to the rank of its text in byte-wise order; absent for an order by code.
  std::shared_ptr<const std::vector<uint32_t>> lexical_sort_indices;
  /// The number of codes the column may hold (every code is below it).
  uint32_t num_known_categories = 0;
  /// Codes in the declared order of an Enum (the packed form); wins over `lexical_sort_indices`.
  bool is_enum = false;
};

/// Context of an Int128 column of decimal values of at most `precision` (0 to 38) digits.
struct DecimalRowContext {
  uint32_t precision = 0;
};

/// The optional extra information of one column: Struct, Categorical or Decimal. Immutable once built.
struct RowEncodeContext {
  std::variant<StructRowContext, CategoricalRowContext, DecimalRowContext> v;

  const StructRowContext* as_struct() const { return std::get_if<StructRowContext>(&v); }
  const CategoricalRowContext* as_categorical() const { return std::get_if<CategoricalRowContext>(&v); }
  const DecimalRowContext* as_decimal() const { return std::get_if<DecimalRowContext>(&v); }
};

/// Encoded rows: every row's bytes back to back in row order (columns in the order given), and num_rows + 1
/// offsets with `offsets[0] == 0` and row i = `values[offsets[i] .. offsets[i + 1])`. A new container is empty
/// (no offsets). Move-only in practice: copies copy both vectors. Immutable once returned by an encoder.
struct EncodedRows {
  arrow::Vec<uint8_t> values;
  arrow::Vec<uint64_t> offsets;

  /// Returns the number of rows (0 for an empty container).
  size_t num_rows() const { return offsets.empty() ? 0 : offsets.size() - 1; }
  /// Returns row `i`; the caller guarantees i < num_rows().
  std::span<const uint8_t> row(size_t i) const {
    return {values.data() + offsets[i], static_cast<size_t>(offsets[i + 1] - offsets[i])};
  }
};

/// Returns the rows as a LargeBinary array (64-bit offsets, no validity) that owns both vectors, without copying.
/// Panics on empty offsets and with "row encoding output overflowed" when the last offset is 2^63 - 1 or more.
arrow::BinaryArray<int64_t> rows_into_large_binary(EncodedRows&& rows);

/// Returns the rows as a LargeBinary array whose buffers refer to the container's memory without owning it. The
/// container must stay alive and unchanged while the array or any slice or clone of it is in use. Same panics as
/// `rows_into_large_binary`.
arrow::BinaryArray<int64_t> rows_as_large_binary(const EncodedRows& rows);

/// Iterates the rows of an EncodedRows in order as byte slices. Borrows the container.
class EncodedRowsIter {
 public:
  explicit EncodedRowsIter(const EncodedRows& rows);
  /// Returns the next row, or nothing after the last.
  std::optional<std::span<const uint8_t>> next();
  /// Returns the number of rows not yet returned.
  size_t remaining() const { return end_ - next_; }

 private:
  const EncodedRows* rows_;
  size_t next_ = 0;
  size_t end_ = 0;
};

/// Returns an iterator over the rows; panics when `offsets` is empty.
EncodedRowsIter encoded_rows_iter(const EncodedRows& rows);

/// The unread rest of one encoded row while it is decoded: each column's decoder reads its bytes at `data` and
/// advances past them. The bytes belong to the caller.
struct RowCursor {
  const uint8_t* data = nullptr;
  size_t left = 0;

  void advance(size_t n) {
    data += n;
    left -= n;
  }
};

namespace detail {
/// Panics on a row that ends inside a value: decoders never read past a row.
[[noreturn]] void row_too_short(size_t needed, size_t left);
}  // namespace detail

/// Panics unless `row` holds at least `needed` more bytes.
inline void require_bytes(const RowCursor& row, size_t needed) {
  if (row.left < needed) [[unlikely]] detail::row_too_short(needed, row.left);
}

}  // namespace vexil::row
