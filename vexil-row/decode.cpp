/// The row decoder's entry points and the dispatch of the column decoders.
#include "vexil-row/decode.h"

#include <fmt/format.h>

#include "vexil-arrow/array/null/null.h"
#include "vexil-row/encode.h"
#include "vexil-row/fixed/decimal.h"
#include "vexil-row/fixed/numeric.h"
#include "vexil-row/fixed/packed_u32.h"
#include "vexil-row/variable/binary.h"
#include "vexil-row/variable/no_order.h"
#include "vexil-row/variable/utf8.h"
#include "vexil-row/widths.h"

namespace vexil::row {

namespace {

using arrow::ArrowTypeTag;

[[noreturn]] void nested_not_built(const arrow::ArrowDataType& dtype) {
  panic(fmt::format("not implemented: row decoding of {} columns is not built yet", dtype.debug()));
}

bool is_text(ArrowTypeTag t) {
  return t == ArrowTypeTag::Utf8 || t == ArrowTypeTag::LargeUtf8 || t == ArrowTypeTag::Utf8View;
}
bool is_bytes(ArrowTypeTag t) {
  return t == ArrowTypeTag::Binary || t == ArrowTypeTag::LargeBinary || t == ArrowTypeTag::BinaryView;
}

template <class A>
arrow::ArrayRef boxed(A&& a) {
  return std::make_unique<std::decay_t<A>>(std::forward<A>(a));
}

}  // namespace

std::vector<arrow::ArrayRef> decode_rows(std::span<RowCursor> rows, std::span<const RowEncodeFlags> options,
                                         std::span<const std::optional<RowEncodeContext>> contexts,
                                         std::span<const arrow::ArrowDataType> kinds) {
  assert_counts_equal(options.size(), kinds.size());
  assert_counts_equal(contexts.size(), options.size());
  std::vector<arrow::ArrayRef> out;
  out.reserve(kinds.size());
  for (size_t j = 0; j < kinds.size(); ++j) {
    out.push_back(decode_column(rows, options[j], contexts[j] ? &*contexts[j] : nullptr, kinds[j]));
  }
  return out;
}

std::vector<arrow::ArrayRef> decode_rows_from_binary(const arrow::BinaryArray<int64_t>& rows,
                                                     std::span<const RowEncodeFlags> options,
                                                     std::span<const std::optional<RowEncodeContext>> contexts,
                                                     std::span<const arrow::ArrowDataType> kinds,
                                                     std::vector<RowCursor>& scratch) {
  assert_counts_equal(rows.null_count(), 0);
  scratch.clear();
  scratch.reserve(rows.len());
  const int64_t* offsets = rows.offsets().data();
  const uint8_t* values = rows.values().data();
  for (size_t i = 0; i < rows.len(); ++i) {
    scratch.push_back(RowCursor{values + offsets[i], static_cast<size_t>(offsets[i + 1] - offsets[i])});
  }
  return decode_rows(scratch, options, contexts, kinds);
}

arrow::ArrayRef decode_column(std::span<RowCursor> rows, RowEncodeFlags options, const RowEncodeContext* context,
                              const arrow::ArrowDataType& kind) {
  const ArrowTypeTag tag = kind.tag();
  switch (tag) {
    case ArrowTypeTag::Null: return boxed(arrow::NullArray::of_len(rows.size()));
    case ArrowTypeTag::Boolean: return boxed(decode_bool(rows, options));
    case ArrowTypeTag::Int8: return boxed(decode_numeric<int8_t>(rows, options));
    case ArrowTypeTag::Int16: return boxed(decode_numeric<int16_t>(rows, options));
    case ArrowTypeTag::Int32: return boxed(decode_numeric<int32_t>(rows, options));
    case ArrowTypeTag::Int64: return boxed(decode_numeric<int64_t>(rows, options));
    case ArrowTypeTag::UInt8: return boxed(decode_numeric<uint8_t>(rows, options));
    case ArrowTypeTag::UInt16: return boxed(decode_numeric<uint16_t>(rows, options));
    case ArrowTypeTag::UInt64: return boxed(decode_numeric<uint64_t>(rows, options));
    case ArrowTypeTag::Float32: return boxed(decode_numeric<float>(rows, options));
    case ArrowTypeTag::Float64: return boxed(decode_numeric<double>(rows, options));
    case ArrowTypeTag::Int128:
      if (context == nullptr) return boxed(decode_numeric<__int128>(rows, options));
      if (const DecimalRowContext* d = context->as_decimal()) return boxed(decode_decimal(rows, options, d->precision));
      VEXIL_UNREACHABLE();
    case ArrowTypeTag::UInt32: {
      if (context == nullptr) return boxed(decode_numeric<uint32_t>(rows, options));
      const CategoricalRowContext* c = context->as_categorical();
      if (c == nullptr) VEXIL_UNREACHABLE();
      if (c->is_enum) return boxed(decode_packed_u32(rows, options, packed_u32_num_bits(c->num_known_categories)));
      if (c->lexical_sort_indices) return boxed(decode_lexical_categorical(rows, options));
      return boxed(decode_numeric<uint32_t>(rows, options));
    }
    case ArrowTypeTag::List: case ArrowTypeTag::LargeList: case ArrowTypeTag::FixedSizeList:
    case ArrowTypeTag::Struct:
      nested_not_built(kind);
    default: break;
  }
  if (options.unordered() && is_text(tag)) return boxed(decode_unordered_bytes<arrow::TextKind>(rows));
  if (options.unordered() && is_bytes(tag)) return boxed(decode_unordered_bytes<arrow::BytesKind>(rows));
  if (is_text(tag)) return boxed(decode_ordered_text(rows, options));
  if (is_bytes(tag)) return boxed(decode_ordered_binary(rows, options));
  VEXIL_UNREACHABLE();
}

std::optional<arrow::Bitmap> decode_validity(std::span<RowCursor> rows, RowEncodeFlags options) {
  const uint8_t sentinel = options.null_sentinel();
  detail::LazyValidity validity(rows.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    require_bytes(rows[i], 1);
    validity.push(i, rows[i].data[0] != sentinel);
    rows[i].advance(1);
  }
  return std::move(validity).finish();
}

uint64_t encoded_item_len(const arrow::ArrowDataType& kind, std::span<const uint8_t> bytes, RowEncodeFlags options,
                          const RowEncodeContext* context) {
  const ArrowTypeTag tag = kind.tag();
  if (tag == ArrowTypeTag::List || tag == ArrowTypeTag::LargeList || tag == ArrowTypeTag::FixedSizeList ||
      tag == ArrowTypeTag::Struct) {
    nested_not_built(kind);
  }
  if (auto w = fixed_encoded_width(kind, context)) return *w;
  if (options.unordered() && (is_text(tag) || is_bytes(tag))) return unordered_value_length(bytes);
  if (is_bytes(tag)) return ordered_binary_encoded_len(bytes, options);
  if (is_text(tag)) return ordered_text_encoded_len(bytes, options);
  switch (tag) {
    case ArrowTypeTag::FixedSizeBinary: case ArrowTypeTag::Map: case ArrowTypeTag::Decimal256:
    case ArrowTypeTag::Extension: case ArrowTypeTag::Unknown: case ArrowTypeTag::Union:
      panic("not yet implemented");
    default: VEXIL_UNREACHABLE();
  }
}

arrow::PrimitiveArray<uint32_t> decode_lexical_categorical(std::span<RowCursor> rows, RowEncodeFlags options) {
  arrow::PrimitiveArray<uint32_t> ranks = decode_numeric<uint32_t>(rows, options);
  arrow::PrimitiveArray<uint32_t> codes = decode_numeric<uint32_t>(rows, options);
  return std::move(codes).with_validity(ranks.optional_validity());
}

}  // namespace vexil::row
