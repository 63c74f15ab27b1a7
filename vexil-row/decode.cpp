/// The row decoder's entry points and the dispatch of the column decoders.
#include "vexil-row/decode.h"

#include <fmt/format.h>

#include "vexil-arrow/array/fixed_size_list/fixed_size_list.h"
#include "vexil-arrow/array/list/list.h"
#include "vexil-arrow/array/null/null.h"
#include "vexil-arrow/array/struct_/struct_.h"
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

// Three text layouts count as one kind here: decode_column and encoded_item_len both branch on
// this test, so a tag added here changes how a value is measured and how it is decoded together.
bool is_text(ArrowTypeTag t) {
  return t == ArrowTypeTag::Utf8 || t == ArrowTypeTag::LargeUtf8 || t == ArrowTypeTag::Utf8View;
}
bool is_bytes(ArrowTypeTag t) {
  return t == ArrowTypeTag::Binary || t == ArrowTypeTag::LargeBinary || t == ArrowTypeTag::BinaryView;
}

// Moves a concrete array onto the heap behind the general array pointer. The decay strips
// references, so a temporary is moved and a named array would be copied.
template <class A>
arrow::ArrayRef boxed(A&& a) {
  return std::make_unique<std::decay_t<A>>(std::forward<A>(a));
}

// The decoded child types differ from the encoded ones (variable-length kinds come back as views), so a
// nested kind is rebuilt over its decoded children; names, nullability and metadata are kept.
arrow::Field decoded_field(const arrow::Field& f, const arrow::Array& decoded) {
  return arrow::Field(f.name, decoded.dtype(), f.is_nullable, f.metadata);
}

// Decodes lists in two passes. The first walks each row, cuts out one cursor per element and
// records where each list ends; the second decodes all elements of all rows as a single child
// column. Ascending rows holding [a, b], [] and null read as FE a FE b 01, then 01, then the null
// sentinel, and give offsets 0, 2, 2, 2 with only the last row null.
template <class O>
arrow::ArrayRef decode_list(std::span<RowCursor> rows, RowEncodeFlags options, const RowEncodeContext* context,
                            const arrow::ArrowDataType& kind) {
  // Descending order uses the complements of both bytes. Ascending, the terminator 01 sorts below
  // the marker FE, so [a] comes before [a, b]; descending turns that round.
  const uint8_t marker = options.descending() ? 0x01 : 0xFE;
  const uint8_t term = options.descending() ? 0xFE : 0x01;
  const uint8_t sentinel = options.null_sentinel();
  const arrow::Field& child = kind.child();
  std::vector<RowCursor> elements;
  // The capacity covers the leading zero and one end offset per row, which is exactly what the
  // unchecked pushes below add.
  auto offsets = arrow::Vec<O>::with_capacity(rows.size() + 1);
  offsets.push_back_unchecked(0);
  detail::LazyValidity validity(rows.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    RowCursor& row = rows[i];
    require_bytes(row, 1);
    while (row.data[0] == marker) {
      row.advance(1);
      // The element's length has to be known before it is decoded, because the next marker or the
      // terminator sits right behind it. The span runs to the end of the row, as the end of the
      // element is not yet known.
      const uint64_t n = encoded_item_len(child.dtype, {row.data, row.left}, options, context);
      // The extra byte is the marker or terminator after the element, which the loop condition
      // reads next.
      require_bytes(row, static_cast<size_t>(n) + 1);
      // The element gets its own cursor, so decoding the child later moves that copy and not the
      // row, which is advanced past the element here.
      elements.push_back(RowCursor{row.data, static_cast<size_t>(n)});
      row.advance(static_cast<size_t>(n));
    }
    // Offsets count elements over all rows, not per row, so the running total must fit before it
    // is narrowed to 32 bits.
    if constexpr (sizeof(O) == 4) {
      VEXIL_ASSERT(elements.size() <= static_cast<size_t>(INT32_MAX), "list offsets overflow 32 bits");
    }
    offsets.push_back_unchecked(static_cast<O>(elements.size()));
    const uint8_t last = row.data[0];
    row.advance(1);
    // The byte that ended the loop is either the null sentinel or the terminator; any other value
    // fails the check below.
    if (last == sentinel) {
      validity.push(i, false);
    } else {
      assert_counts_equal(last, term);
      validity.push(i, true);
    }
  }
  assert_counts_equal(offsets.size(), rows.size() + 1);
  arrow::ArrayRef values = decode_column(elements, options, context, child.dtype);
  // The type is built from the decoded child before `values` is moved into the array.
  arrow::ArrowDataType dtype = sizeof(O) == 4 ? arrow::ArrowDataType::list(decoded_field(child, *values))
                                              : arrow::ArrowDataType::large_list(decoded_field(child, *values));
  return boxed(arrow::ListArray<O>::new_checked(
      std::move(dtype), arrow::OffsetsBuffer<O>::new_unchecked(arrow::Buffer<O>(std::move(offsets))),
      std::move(values), std::move(validity).finish()));
}

// Each row holds one validity byte followed by exactly n items. Null rows are not skipped, so they
// must carry n items as well; this keeps the child at rows times n, with item j of row i at
// position i * n + j.
arrow::ArrayRef decode_fixed_size_list(std::span<RowCursor> rows, RowEncodeFlags options,
                                       const RowEncodeContext* context, const arrow::ArrowDataType& kind) {
  std::optional<arrow::Bitmap> validity = decode_validity(rows, options);
  const arrow::Field& child = kind.child();
  const size_t n = kind.fixed_size();
  std::vector<RowCursor> elements;
  elements.reserve(rows.size() * n);
  // Looked up once for the whole column. Only children without a fixed width have to be measured
  // item by item.
  const std::optional<uint64_t> fixed = fixed_encoded_width(child.dtype, context);
  for (RowCursor& row : rows) {
    for (size_t j = 0; j < n; ++j) {
      const size_t len = fixed ? static_cast<size_t>(*fixed)
                               : static_cast<size_t>(encoded_item_len(child.dtype, {row.data, row.left}, options,
                                                                      context));
      require_bytes(row, len);
      elements.push_back(RowCursor{row.data, len});
      row.advance(len);
    }
  }
  arrow::ArrayRef values = decode_column(elements, options, context, child.dtype);
  arrow::ArrowDataType dtype = arrow::ArrowDataType::fixed_size_list(decoded_field(child, *values), n);
  // The row count is passed explicitly, since it cannot be derived from the child when n is 0.
  return boxed(arrow::FixedSizeListArray::new_checked(std::move(dtype), rows.size(), std::move(values),
                                                      std::move(validity)));
}

// A context may list fewer fields than the type, and then only those leading fields are in the
// row: 3 fields with 2 context entries give 2. Decoding and measuring both use this count, and
// must agree on it to stay aligned.
size_t encoded_field_count(size_t num_fields, const RowEncodeContext* context) {
  if (context == nullptr) return num_fields;
  const StructRowContext* sc = context->as_struct();
  if (sc == nullptr) VEXIL_UNREACHABLE();
  return std::min(num_fields, sc->fields.size());
}

// Requires i to be below encoded_field_count for the same context, which also establishes that the
// context is a struct one. The result points into the context and is null when the field has no
// entry.
const RowEncodeContext* field_context(const RowEncodeContext* context, size_t i) {
  if (context == nullptr) return nullptr;
  const auto& f = context->as_struct()->fields[i];
  return f ? &*f : nullptr;
}

// Reads the validity byte of each row, then the fields one after another from the same cursors.
// Each field starts where the previous one stopped, so fields must be decoded in encoded order,
// and null structs still carry bytes for their fields.
arrow::ArrayRef decode_struct(std::span<RowCursor> rows, RowEncodeFlags options, const RowEncodeContext* context,
                              const arrow::ArrowDataType& kind) {
  std::optional<arrow::Bitmap> validity = decode_validity(rows, options);
  const std::vector<arrow::Field>& fields = kind.fields();
  const size_t n = encoded_field_count(fields.size(), context);
  std::vector<arrow::ArrayRef> values;
  std::vector<arrow::Field> out_fields;
  values.reserve(n);
  out_fields.reserve(n);
  for (size_t j = 0; j < n; ++j) {
    values.push_back(decode_column(rows, options, field_context(context, j), fields[j].dtype));
    out_fields.push_back(decoded_field(fields[j], *values.back()));
  }
  return boxed(arrow::StructArray::new_checked(arrow::ArrowDataType::struct_(std::move(out_fields)), rows.size(),
                                               std::move(values), std::move(validity)));
}

}  // namespace

// Decodes the columns left to right over shared cursors: column j can only be read once the
// columns before it have moved every cursor past their bytes. The cursors in `rows` are therefore
// changed by the call.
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

// Turns each binary value into a cursor; offsets 0, 3, 7 give cursors of 3 and 4 bytes. The
// cursors point into the values of `rows` without copying, so `scratch` must not be read after
// that array is gone. Passing the same `scratch` again reuses its allocation.
std::vector<arrow::ArrayRef> decode_rows_from_binary(const arrow::BinaryArray<int64_t>& rows,
                                                     std::span<const RowEncodeFlags> options,
                                                     std::span<const std::optional<RowEncodeContext>> contexts,
                                                     std::span<const arrow::ArrowDataType> kinds,
                                                     std::vector<RowCursor>& scratch) {
  // Nulls belong inside the encoded bytes, so a null at the level of a whole row is not accepted.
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

// Consumes one column from the front of every cursor. Nested kinds call back into this function
// for their children, with the same options.
arrow::ArrayRef decode_column(std::span<RowCursor> rows, RowEncodeFlags options, const RowEncodeContext* context,
                              const arrow::ArrowDataType& kind) {
  const ArrowTypeTag tag = kind.tag();
  switch (tag) {
    // A null column takes no bytes from the rows, so the cursors stay put.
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
      // Without a context this is a plain 128-bit integer; a context must be a decimal one and
      // supplies the precision.
      if (context == nullptr) return boxed(decode_numeric<__int128>(rows, options));
      if (const DecimalRowContext* d = context->as_decimal()) return boxed(decode_decimal(rows, options, d->precision));
      VEXIL_UNREACHABLE();
    case ArrowTypeTag::UInt32: {
      if (context == nullptr) return boxed(decode_numeric<uint32_t>(rows, options));
      const CategoricalRowContext* c = context->as_categorical();
      if (c == nullptr) VEXIL_UNREACHABLE();
      // The enum test comes first, so an enum uses the packed form even if lexical sorting is also
      // set. The bit width follows from the number of known categories.
      if (c->is_enum) return boxed(decode_packed_u32(rows, options, packed_u32_num_bits(c->num_known_categories)));
      if (c->lexical_sort_indices) return boxed(decode_lexical_categorical(rows, options));
      return boxed(decode_numeric<uint32_t>(rows, options));
    }
    case ArrowTypeTag::List: return decode_list<int32_t>(rows, options, context, kind);
    case ArrowTypeTag::LargeList: return decode_list<int64_t>(rows, options, context, kind);
    case ArrowTypeTag::FixedSizeList: return decode_fixed_size_list(rows, options, context, kind);
    case ArrowTypeTag::Struct: return decode_struct(rows, options, context, kind);
    default: break;
  }
  // The unordered tests must precede the ordered ones, which match the same tags.
  if (options.unordered() && is_text(tag)) return boxed(decode_unordered_bytes<arrow::TextKind>(rows));
  if (options.unordered() && is_bytes(tag)) return boxed(decode_unordered_bytes<arrow::BytesKind>(rows));
  if (is_text(tag)) return boxed(decode_ordered_text(rows, options));
  if (is_bytes(tag)) return boxed(decode_ordered_binary(rows, options));
  VEXIL_UNREACHABLE();
}

// Takes one byte from each row. Only the sentinel means null; any other value counts as valid.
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

// Measures the item at the front of `bytes` without decoding it; `bytes` may run on past the item.
// On truncated input the result can exceed the size of `bytes`, so callers must check it before
// using it.
uint64_t encoded_item_len(const arrow::ArrowDataType& kind, std::span<const uint8_t> bytes, RowEncodeFlags options,
                          const RowEncodeContext* context) {
  const ArrowTypeTag tag = kind.tag();
  if (auto w = fixed_encoded_width(kind, context)) return *w;
  switch (tag) {
    case ArrowTypeTag::List: case ArrowTypeTag::LargeList: {
      const uint8_t marker = options.descending() ? 0x01 : 0xFE;
      const arrow::ArrowDataType& child = kind.child().dtype;
      uint64_t pos = 0;
      while (pos < bytes.size() && bytes[pos] == marker) {
        // One marker plus the element. With a child 5 bytes wide and two elements, pos goes 0, 6,
        // 12 and the result is 13, counting the closing byte. The start is clamped because pos may
        // already lie past the end, where taking a subspan would be invalid.
        pos += 1 + encoded_item_len(child, bytes.subspan(std::min<uint64_t>(pos + 1, bytes.size())), options,
                                    context);
      }
      // The last byte is the terminator or the null sentinel, so empty and null lists both measure
      // 1.
      return pos + 1;
    }
    case ArrowTypeTag::FixedSizeList: {
      const size_t n = kind.fixed_size();
      const arrow::ArrowDataType& child = kind.child().dtype;
      // Starts at 1 for the validity byte. The items are counted whether or not that byte says
      // null, matching the decoder.
      uint64_t pos = 1;
      for (size_t j = 0; j < n; ++j) {
        pos += encoded_item_len(child, bytes.subspan(std::min<uint64_t>(pos, bytes.size())), options, context);
      }
      return pos;
    }
    case ArrowTypeTag::Struct: {
      const std::vector<arrow::Field>& fields = kind.fields();
      const size_t n = encoded_field_count(fields.size(), context);
      uint64_t pos = 1;
      for (size_t j = 0; j < n; ++j) {
        pos += encoded_item_len(fields[j].dtype, bytes.subspan(std::min<uint64_t>(pos, bytes.size())), options,
                                field_context(context, j));
      }
      return pos;
    }
    default: break;
  }
  if (options.unordered() && (is_text(tag) || is_bytes(tag))) return unordered_value_length(bytes);
  if (is_bytes(tag)) return ordered_binary_encoded_len(bytes, options);
  if (is_text(tag)) return ordered_text_encoded_len(bytes, options);
  // No length rule above covers these kinds: the listed ones stop with a message, and the rest are
  // not expected here.
  switch (tag) {
    case ArrowTypeTag::FixedSizeBinary: case ArrowTypeTag::Map: case ArrowTypeTag::Decimal256:
    case ArrowTypeTag::Extension: case ArrowTypeTag::Unknown: case ArrowTypeTag::Union:
      panic("not yet implemented");
    default: VEXIL_UNREACHABLE();
  }
}

// Each row holds two numbers, a rank and then a code. The ranks must be decoded first to move the
// cursors onto the codes; their values are then dropped and only their validity is kept. A valid
// row holding 2 and 7 yields 7.
arrow::PrimitiveArray<uint32_t> decode_lexical_categorical(std::span<RowCursor> rows, RowEncodeFlags options) {
  arrow::PrimitiveArray<uint32_t> ranks = decode_numeric<uint32_t>(rows, options);
  arrow::PrimitiveArray<uint32_t> codes = decode_numeric<uint32_t>(rows, options);
  return std::move(codes).with_validity(ranks.optional_validity());
}

}  // namespace vexil::row
