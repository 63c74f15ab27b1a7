/// The encode driver, the per-kind widths and the dispatch of the column encoders.
#include "vexil-row/encode.h"

#include <fmt/format.h>

#include "vexil-arrow/array/binary/binary.h"
#include "vexil-arrow/array/binview/binview.h"
#include "vexil-arrow/array/boolean/boolean.h"
#include "vexil-arrow/array/primitive/primitive.h"
#include "vexil-error/macros.h"
#include "vexil-row/fixed/decimal.h"
#include "vexil-row/fixed/numeric.h"
#include "vexil-row/fixed/packed_u32.h"
#include "vexil-row/variable/binary.h"
#include "vexil-row/variable/no_order.h"
#include "vexil-row/variable/utf8.h"

namespace vexil::row {

namespace {

using arrow::ArrowTypeTag;

[[noreturn]] void nested_not_built(const arrow::ArrowDataType& dtype) {
  panic(fmt::format("not implemented: row encoding of {} columns is not built yet", dtype.debug()));
}

bool is_nested(ArrowTypeTag t) {
  return t == ArrowTypeTag::List || t == ArrowTypeTag::LargeList || t == ArrowTypeTag::FixedSizeList ||
         t == ArrowTypeTag::Struct;
}

// Calls `f(const A&)` with the array as its concrete variable-length kind; false for any other kind.
template <class F>
bool visit_variable(const arrow::Array& a, F&& f) {
  switch (a.dtype().tag()) {
    case ArrowTypeTag::Binary: f(arrow::array_cast<arrow::BinaryArray<int32_t>>(a)); return true;
    case ArrowTypeTag::LargeBinary: f(arrow::array_cast<arrow::BinaryArray<int64_t>>(a)); return true;
    case ArrowTypeTag::BinaryView: f(arrow::array_cast<arrow::BinaryViewArray>(a)); return true;
    case ArrowTypeTag::Utf8: f(arrow::array_cast<arrow::Utf8Array<int32_t>>(a)); return true;
    case ArrowTypeTag::LargeUtf8: f(arrow::array_cast<arrow::Utf8Array<int64_t>>(a)); return true;
    case ArrowTypeTag::Utf8View: f(arrow::array_cast<arrow::Utf8ViewArray>(a)); return true;
    default: return false;
  }
}

template <class A>
constexpr bool kIsText = std::is_same_v<A, arrow::Utf8Array<int32_t>> || std::is_same_v<A, arrow::Utf8Array<int64_t>> ||
                         std::is_same_v<A, arrow::Utf8ViewArray>;

Status encode_impl(size_t num_rows, std::span<const arrow::Array* const> columns,
                   std::span<const RowEncodeFlags> flags, std::span<const RowEncodeContext* const> contexts,
                   EncodedRows& out) {
  const size_t count = std::min({columns.size(), flags.size(), contexts.size()});
  // 1. Widths of every column (nothing is written before they are all known).
  RowWidths widths(num_rows);
  uint64_t masked_out_max_width = 0;
  std::vector<RowEncoder> encoders;
  encoders.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    VEXIL_ASSIGN_OR_RETURN(RowEncoder e, build_row_encoder(*columns[i], flags[i], contexts[i], num_rows, widths,
                                                           masked_out_max_width));
    encoders.push_back(e);
  }
  // 2. Offsets: entry i + 1 starts as row i's start and serves as its cursor.
  auto offsets = arrow::Vec<uint64_t>::with_capacity(num_rows + 1);
  offsets.push_back_unchecked(0);
  widths.extend_with_offsets(offsets);
  // 3. One allocation of the rows plus the scratch area of elements under null lists.
  const uint64_t total = widths.sum();
  auto values = arrow::Vec<uint8_t>::with_capacity(static_cast<size_t>(total + masked_out_max_width));
  values.set_len(static_cast<size_t>(total + masked_out_max_width));
  // 4. The columns in order; each leaves every cursor at the end of what it wrote.
  std::span<uint64_t> cursors = offsets.span().subspan(1);
  for (size_t i = 0; i < count; ++i) {
    encode_column(values.span(), encoders[i], flags[i], contexts[i], cursors, total);
  }
  values.truncate(static_cast<size_t>(total));
  out.values = std::move(values);
  out.offsets = std::move(offsets);
  return {};
}

std::vector<const RowEncodeContext*> context_pointers(std::span<const std::optional<RowEncodeContext>> contexts) {
  std::vector<const RowEncodeContext*> out;
  out.reserve(contexts.size());
  for (const auto& c : contexts) out.push_back(c ? &*c : nullptr);
  return out;
}

}  // namespace

Result<EncodedRows> encode_columns(size_t num_rows, std::span<const arrow::Array* const> columns,
                                   std::span<const RowEncodeFlags> flags,
                                   std::span<const std::optional<RowEncodeContext>> contexts) {
  EncodedRows out;
  const auto ctx = context_pointers(contexts);
  VEXIL_TRY(encode_impl(num_rows, columns, flags, ctx, out));
  return out;
}

Status encode_columns_into(size_t num_rows, std::span<const arrow::Array* const> columns,
                           std::span<const std::pair<RowEncodeFlags, std::optional<RowEncodeContext>>> options,
                           EncodedRows& out) {
  std::vector<RowEncodeFlags> flags;
  std::vector<const RowEncodeContext*> ctx;
  flags.reserve(options.size());
  ctx.reserve(options.size());
  for (const auto& [f, c] : options) {
    flags.push_back(f);
    ctx.push_back(c ? &*c : nullptr);
  }
  out = EncodedRows{};
  return encode_impl(num_rows, columns, flags, ctx, out);
}

Status encode_columns_default_into(size_t num_rows, std::span<const arrow::Array* const> columns,
                                   std::span<const std::optional<RowEncodeContext>> contexts, EncodedRows& out) {
  const std::vector<RowEncodeFlags> flags(contexts.size(), RowEncodeFlags());
  const auto ctx = context_pointers(contexts);
  out = EncodedRows{};
  return encode_impl(num_rows, columns, flags, ctx, out);
}

Result<EncodedRows> encode_columns_default(size_t num_rows, std::span<const arrow::Array* const> columns,
                                           std::span<const std::optional<RowEncodeContext>> contexts) {
  EncodedRows out;
  VEXIL_TRY(encode_columns_default_into(num_rows, columns, contexts, out));
  return out;
}

std::optional<uint64_t> fixed_encoded_width(const arrow::ArrowDataType& dtype, const RowEncodeContext* context) {
  switch (dtype.tag()) {
    case ArrowTypeTag::Null: return 0;
    case ArrowTypeTag::Boolean: return 1;
    case ArrowTypeTag::Int8: case ArrowTypeTag::UInt8: return 2;
    case ArrowTypeTag::Int16: case ArrowTypeTag::UInt16: return 3;
    case ArrowTypeTag::Int32: case ArrowTypeTag::Float32: return 5;
    case ArrowTypeTag::Int64: case ArrowTypeTag::UInt64: case ArrowTypeTag::Float64: return 9;
    case ArrowTypeTag::UInt32: {
      if (context == nullptr) return 5;
      const CategoricalRowContext* c = context->as_categorical();
      if (c == nullptr) return std::nullopt;
      if (c->is_enum) return packed_u32_width(packed_u32_num_bits(c->num_known_categories));
      return c->lexical_sort_indices ? 10 : 5;
    }
    case ArrowTypeTag::Int128: {
      if (context == nullptr) return 17;
      const DecimalRowContext* d = context->as_decimal();
      if (d == nullptr) return std::nullopt;
      return decimal_encoded_len(d->precision);
    }
    default: return std::nullopt;
  }
}

Result<RowEncoder> build_row_encoder(const arrow::Array& array, RowEncodeFlags flags, const RowEncodeContext* context,
                                     uint64_t num_rows, RowWidths& widths, uint64_t& masked_out_max_width) {
  (void)masked_out_max_width;
  const arrow::ArrowDataType& dtype = array.dtype();
  if (is_nested(dtype.tag())) nested_not_built(dtype);
  assert_counts_equal(array.len(), num_rows);
  if (auto w = fixed_encoded_width(dtype, context)) {
    widths.push_constant(*w);
    return RowEncoder{&array};
  }
  Status status;
  const bool variable = visit_variable(array, [&]<class A>(const A& a) {
    if (flags.unordered()) {
      status = push_unordered_widths(widths, a);
    } else if constexpr (kIsText<A>) {
      push_ordered_text_widths(widths, a);
    } else {
      push_ordered_binary_widths(widths, a);
    }
  });
  if (!variable) VEXIL_UNREACHABLE();
  VEXIL_TRY(status);
  return RowEncoder{&array};
}

void encode_column(std::span<uint8_t> values, const RowEncoder& encoder, RowEncodeFlags flags,
                   const RowEncodeContext* context, std::span<uint64_t> cursors, uint64_t masked_out_offset) {
  (void)masked_out_offset;
  encode_flat_column(values, encoder, flags, context, cursors);
}

void encode_flat_column(std::span<uint8_t> values, const RowEncoder& encoder, RowEncodeFlags flags,
                        const RowEncodeContext* context, std::span<uint64_t> cursors) {
  const arrow::Array& a = *encoder.array;
  uint8_t* buf = values.data();
  switch (a.dtype().tag()) {
    case ArrowTypeTag::Null: return;
    case ArrowTypeTag::Boolean: encode_bool(buf, arrow::array_cast<arrow::BooleanArray>(a), flags, cursors); return;
#define VEXIL_ROW_NUMERIC_CASE(TAG, T)                                                              \
  case ArrowTypeTag::TAG:                                                                           \
    encode_numeric<T>(buf, arrow::array_cast<arrow::PrimitiveArray<T>>(a), flags, cursors);         \
    return;
    VEXIL_ROW_NUMERIC_CASE(Int8, int8_t)
    VEXIL_ROW_NUMERIC_CASE(Int16, int16_t)
    VEXIL_ROW_NUMERIC_CASE(Int32, int32_t)
    VEXIL_ROW_NUMERIC_CASE(Int64, int64_t)
    VEXIL_ROW_NUMERIC_CASE(UInt8, uint8_t)
    VEXIL_ROW_NUMERIC_CASE(UInt16, uint16_t)
    VEXIL_ROW_NUMERIC_CASE(UInt64, uint64_t)
    VEXIL_ROW_NUMERIC_CASE(Float32, float)
    VEXIL_ROW_NUMERIC_CASE(Float64, double)
#undef VEXIL_ROW_NUMERIC_CASE
    case ArrowTypeTag::Int128: {
      const auto& p = arrow::array_cast<arrow::PrimitiveArray<__int128>>(a);
      if (context == nullptr) {
        encode_numeric<__int128>(buf, p, flags, cursors);
      } else if (const DecimalRowContext* d = context->as_decimal()) {
        encode_decimal(buf, p, flags, cursors, d->precision);
      } else {
        VEXIL_UNREACHABLE();
      }
      return;
    }
    case ArrowTypeTag::UInt32: {
      const auto& p = arrow::array_cast<arrow::PrimitiveArray<uint32_t>>(a);
      if (context == nullptr) {
        encode_numeric<uint32_t>(buf, p, flags, cursors);
        return;
      }
      const CategoricalRowContext* c = context->as_categorical();
      if (c == nullptr) VEXIL_UNREACHABLE();
      if (c->is_enum) {
        encode_packed_u32(buf, p, flags, cursors, packed_u32_num_bits(c->num_known_categories));
      } else {
        if (c->lexical_sort_indices) encode_categorical_lexical(buf, p, *c->lexical_sort_indices, flags, cursors);
        encode_numeric<uint32_t>(buf, p, flags, cursors);
      }
      return;
    }
    default: break;
  }
  const bool variable = visit_variable(a, [&]<class A>(const A& v) {
    if (flags.unordered()) {
      encode_unordered_bytes(buf, v, cursors);
    } else if constexpr (kIsText<A>) {
      encode_ordered_text(buf, v, flags, cursors);
    } else {
      encode_ordered_binary(buf, v, flags, cursors);
    }
  });
  if (!variable) VEXIL_UNREACHABLE();
}

void encode_validity_bytes(std::span<uint8_t> values, const arrow::Bitmap* validity, RowEncodeFlags flags,
                           std::span<uint64_t> cursors) {
  const uint8_t sentinel = flags.null_sentinel();
  for (size_t i = 0; i < cursors.size(); ++i) {
    values[cursors[i]] = (validity == nullptr || validity->get_bit_unchecked(i)) ? 0x01 : sentinel;
    cursors[i] += 1;
  }
}

}  // namespace vexil::row
