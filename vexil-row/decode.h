/// The row decoder: rebuilds one array per encoded column, reading every row from the front in column order.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "vexil-arrow/array/array.h"
#include "vexil-arrow/array/binary/binary.h"
#include "vexil-arrow/array/primitive/primitive.h"
#include "vexil-row/row.h"

namespace vexil::row {

/// Decodes every column of `rows` in order, column j with `options[j]`, `contexts[j]` and `kinds[j]` as it was
/// encoded, and advances the rows past them. The three lists must be equally long (equality-assertion panic).
/// Variable-length kinds come back as view arrays; fixed kinds as their native arrays, with a validity only when
/// some row is null. Decoders never read past a row: a malformed or truncated row ends in a panic.
std::vector<arrow::ArrayRef> decode_rows(std::span<RowCursor> rows, std::span<const RowEncodeFlags> options,
                                         std::span<const std::optional<RowEncodeContext>> contexts,
                                         std::span<const arrow::ArrowDataType> kinds);

/// Decodes the rows held by a LargeBinary array (no nulls, else an equality-assertion panic) as `decode_rows`.
/// `scratch` is the caller's reusable cursor vector; the arrays do not refer to it.
std::vector<arrow::ArrayRef> decode_rows_from_binary(const arrow::BinaryArray<int64_t>& rows,
                                                     std::span<const RowEncodeFlags> options,
                                                     std::span<const std::optional<RowEncodeContext>> contexts,
                                                     std::span<const arrow::ArrowDataType> kinds,
                                                     std::vector<RowCursor>& scratch);

/// Decodes one column and advances every row past it. Unsupported kinds and contexts of the wrong variant
/// panic "internal error: entered unreachable code".
arrow::ArrayRef decode_column(std::span<RowCursor> rows, RowEncodeFlags options, const RowEncodeContext* context,
                              const arrow::ArrowDataType& kind);

/// Consumes one validity byte per row; a row is null when the byte is the null sentinel. Nothing when no row is.
std::optional<arrow::Bitmap> decode_validity(std::span<RowCursor> rows, RowEncodeFlags options);

/// Returns the bytes of the one encoded value of `kind` at the front of `bytes`, without consuming them.
uint64_t encoded_item_len(const arrow::ArrowDataType& kind, std::span<const uint8_t> bytes, RowEncodeFlags options,
                          const RowEncodeContext* context);

/// Decodes the lexical categorical form (rank, then code, 5 bytes each): the codes with the ranks' validity.
arrow::PrimitiveArray<uint32_t> decode_lexical_categorical(std::span<RowCursor> rows, RowEncodeFlags options);

}  // namespace vexil::row
