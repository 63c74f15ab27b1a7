/// The encode driver, the per-kind widths and the dispatch of the column encoders.
#include "vexil-row/encode.h"

#include <fmt/format.h>

#include "vexil-arrow/array/binary/binary.h"
#include "vexil-arrow/array/binview/binview.h"
#include "vexil-arrow/array/boolean/boolean.h"
#include "vexil-arrow/array/fixed_size_list/fixed_size_list.h"
#include "vexil-arrow/array/list/normalize.h"
#include "vexil-arrow/array/struct_/struct_.h"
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

// The fields a Struct column encodes: all of them without a context, else as many as the context has entries.
size_t encoded_field_count(size_t num_fields, const RowEncodeContext* context) {
  if (context == nullptr) return num_fields;
  const StructRowContext* sc = context->as_struct();
  // Panicking here on a context of another variant is what lets field_context dereference
  // as_struct() without a check, so this count must be taken before the fields are visited.
  if (sc == nullptr) VEXIL_UNREACHABLE();
  return std::min(num_fields, sc->fields.size());
}

// Picks the context of field i, or null when the struct has no context or the entry is empty. It
// relies on i being below the count from encoded_field_count, which has already checked the
// variant and the bound.
const RowEncodeContext* field_context(const RowEncodeContext* context, size_t i) {
  if (context == nullptr) return nullptr;
  const auto& f = context->as_struct()->fields[i];
  return f ? &*f : nullptr;
}

// Sizes a list column in two stages: the child encoder first computes a width per element over the
// whole values array, then each row sums the widths of its own elements plus the framing bytes.
// The result keeps the child widths, because encode_list_column needs them again to place each
// element.
template <class O>
Result<RowEncoder> build_list_encoder(const arrow::ListArray<O>& input, RowEncodeFlags flags,
                                      const RowEncodeContext* context, RowWidths& widths,
                                      uint64_t& masked_out_max_width) {
  RowEncoder enc;
  // encode_list_column sets a child cursor just for elements that lie between two offsets, yet the
  // child encoder then writes the whole values array. The offsets must therefore cover the values
  // with no unused elements before, between or after the rows.
  auto normalised = std::make_unique<arrow::ListArray<O>>(arrow::list_array_normalize_offsets(input));
  const arrow::ListArray<O>& list = *normalised;
  const arrow::Array& values = list.values();
  ListEncoderState st;
  st.child_widths = RowWidths(values.len());
  // The context passes through unchanged, so a list level takes no entry of its own and the
  // context describes the innermost non-list kind or struct.
  VEXIL_ASSIGN_OR_RETURN(RowEncoder child, build_row_encoder(values, flags, context, values.len(), st.child_widths,
                                                             masked_out_max_width));
  st.child = std::make_unique<RowEncoder>(std::move(child));
  const O* off = list.offsets().data();
  const arrow::Bitmap* validity = list.validity();
  const RowWidths& cw = st.child_widths;
  const std::optional<uint64_t> constant = cw.constant_width();
  widths.push_iter(list.len(), [&](uint64_t i) -> uint64_t {
    const uint64_t s = static_cast<uint64_t>(off[i]);
    const uint64_t e = static_cast<uint64_t>(off[i + 1]);
    if (validity != nullptr && !validity->get_bit_unchecked(i)) {
      // A null row may still span elements, and the child encoder writes those too. They all go to
      // one shared scratch offset, so the scratch area needs the largest single width and not the
      // sum. With masked elements of 4, 9 and 2 bytes, 9 is enough.
      if (s != e) {
        if (constant) {
          masked_out_max_width = std::max(masked_out_max_width, *constant);
        } else {
          for (uint64_t j = s; j < e; ++j) masked_out_max_width = std::max(masked_out_max_width, cw.per_row()[j]);
        }
      }
      // A null list takes just the sentinel byte, whatever elements lie under it.
      return 1;
    }
    // One terminator plus, per element, a continuation byte and the element. Two Int32 elements of
    // 5 bytes give 1 + 2 * (1 + 5) = 13.
    if (constant) return 1 + (e - s) * (1 + *constant);
    // Same sum with varying widths: the terminator and one continuation byte per element come
    // first, then the element widths are added. Elements of 3 and 7 bytes give 1 + 2 + 10 = 13.
    uint64_t w = 1 + (e - s);
    for (uint64_t j = s; j < e; ++j) w += cw.per_row()[j];
    return w;
  });
  // The raw pointer is taken before the move empties `normalised`. It stays valid when the encoder
  // itself is moved, since the array lives on the heap. `st` is likewise moved only now, because
  // the width callback above reads it through `cw`.
  enc.array = normalised.get();
  enc.owned = std::move(normalised);
  enc.state = std::move(st);
  return enc;
}

// Writes the framing bytes of every row first and records where each element belongs, then lets
// the child encoder fill the gaps in one pass over the values. The bytes written per row must
// match the width computed in build_list_encoder.
template <class O>
void encode_list_column(std::span<uint8_t> values, const arrow::ListArray<O>& list, const ListEncoderState& st,
                        RowEncodeFlags flags, const RowEncodeContext* context, std::span<uint64_t> cursors,
                        uint64_t masked_out_offset) {
  // The two markers make a list that is a prefix of another sort correctly. Ascending, [1]
  // continues with 0x01 where [1, 2] has 0xFE, so the shorter list comes first. Descending swaps
  // the markers, which are bitwise complements, and the shorter list comes last.
  const uint8_t cont = flags.descending() ? 0x01 : 0xFE;
  const uint8_t term = flags.descending() ? 0xFE : 0x01;
  const uint8_t sentinel = flags.null_sentinel();
  const O* off = list.offsets().data();
  const arrow::Bitmap* validity = list.validity();
  const size_t num_elements = list.values().len();
  // One cursor per child element. The loop below has to fill every slot, since the child encoder
  // writes at each of them.
  auto child_cursors = arrow::Vec<uint64_t>::with_capacity(num_elements);
  child_cursors.set_len(num_elements);
  uint64_t* cc = child_cursors.data();
  uint8_t* buf = values.data();
  const std::optional<uint64_t> constant = st.child_widths.constant_width();
  const std::span<const uint64_t> per_row = st.child_widths.per_row();
  for (size_t i = 0; i < cursors.size(); ++i) {
    const size_t s = static_cast<size_t>(off[i]);
    const size_t e = static_cast<size_t>(off[i + 1]);
    uint64_t cur = cursors[i];
    if (validity != nullptr && !validity->get_bit_unchecked(i)) {
      buf[cur++] = sentinel;
      // Elements under a null list share one cursor past the end of the rows, so they overwrite
      // each other there and do not touch row bytes.
      for (size_t j = s; j < e; ++j) cc[j] = masked_out_offset;
    } else {
      for (size_t j = s; j < e; ++j) {
        buf[cur] = cont;
        // The element starts right after its continuation byte. The row cursor then skips over the
        // space the child will fill later, using the width measured for this element.
        cc[j] = cur + 1;
        cur += 1 + (constant ? *constant : per_row[j]);
      }
      // An empty list consists of this terminator alone, one byte like a null list, but with a
      // different marker.
      buf[cur++] = term;
    }
    cursors[i] = cur;
  }
  // The row cursors are already final here. The child advances only its own cursors, which are
  // dropped afterwards.
  encode_column(values, *st.child, flags, context, child_cursors.span(), masked_out_offset);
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

// Selects the text or the binary form of the ordered encoding at compile time, both when sizing
// and when writing.
template <class A>
constexpr bool kIsText = std::is_same_v<A, arrow::Utf8Array<int32_t>> || std::is_same_v<A, arrow::Utf8Array<int64_t>> ||
                         std::is_same_v<A, arrow::Utf8ViewArray>;

// Runs the whole encoding for the public entry points. `out` is assigned only at the end, so an
// error while sizing leaves it as the caller passed it.
Status encode_impl(size_t num_rows, std::span<const arrow::Array* const> columns,
                   std::span<const RowEncodeFlags> flags, std::span<const RowEncodeContext* const> contexts,
                   EncodedRows& out) {
  // Columns, flags or contexts beyond the shortest list are ignored.
  const size_t count = std::min({columns.size(), flags.size(), contexts.size()});
  // 1. Widths of every column (nothing is written before they are all known).
  RowWidths widths(num_rows);
  // Stays 0 when no null list spans elements, and then no scratch area is allocated.
  uint64_t masked_out_max_width = 0;
  std::vector<RowEncoder> encoders;
  encoders.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    VEXIL_ASSIGN_OR_RETURN(RowEncoder e, build_row_encoder(*columns[i], flags[i], contexts[i], num_rows, widths,
                                                           masked_out_max_width));
    encoders.push_back(std::move(e));
  }
  // 2. Offsets: entry i + 1 starts as row i's start and serves as its cursor.
  auto offsets = arrow::Vec<uint64_t>::with_capacity(num_rows + 1);
  offsets.push_back_unchecked(0);
  // Row widths 3, 5 and 2 give offsets 0, 0, 3, 8. Once each cursor has advanced by its row's
  // width they read 0, 3, 8, 10, which are the final row boundaries, so no second offsets vector
  // is needed.
  widths.extend_with_offsets(offsets);
  // 3. One allocation of the rows plus the scratch area of elements under null lists.
  const uint64_t total = widths.sum();
  auto values = arrow::Vec<uint8_t>::with_capacity(static_cast<size_t>(total + masked_out_max_width));
  // The scratch area begins at `total`, directly behind the last row. That is why `total` is
  // passed below as the masked-out offset.
  values.set_len(static_cast<size_t>(total + masked_out_max_width));
  // 4. The columns in order; each leaves every cursor at the end of what it wrote.
  std::span<uint64_t> cursors = offsets.span().subspan(1);
  for (size_t i = 0; i < count; ++i) {
    // Each column continues at the cursors the previous one left, so this order decides which
    // column counts first when rows are compared as bytes.
    encode_column(values.span(), encoders[i], flags[i], contexts[i], cursors, total);
  }
  // Cuts off the scratch area, leaving the length equal to the last offset.
  values.truncate(static_cast<size_t>(total));
  out.values = std::move(values);
  out.offsets = std::move(offsets);
  return {};
}

// Turns optional entries into pointers, null for an empty one. The pointers refer into `contexts`,
// which must outlive their use.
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
  // Binding by reference matters: the stored pointer must refer to the caller's context, as a copy
  // made per iteration would be gone by the time encode_impl reads it.
  for (const auto& [f, c] : options) {
    flags.push_back(f);
    ctx.push_back(c ? &*c : nullptr);
  }
  // Clearing first means that a failed encoding leaves `out` empty and not holding the earlier
  // rows.
  out = EncodedRows{};
  return encode_impl(num_rows, columns, flags, ctx, out);
}

Status encode_columns_default_into(size_t num_rows, std::span<const arrow::Array* const> columns,
                                   std::span<const std::optional<RowEncodeContext>> contexts, EncodedRows& out) {
  // One default flag per context, so the encoded column count is the shorter of `columns` and
  // `contexts`.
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

// Works recursively from the type alone. Nothing is returned as soon as one nested part varies in
// width, and build_row_encoder then measures row by row. The widths here must agree with the bytes
// written by encode_flat_column and encode_column.
std::optional<uint64_t> fixed_encoded_width(const arrow::ArrowDataType& dtype, const RowEncodeContext* context) {
  switch (dtype.tag()) {
    // A Null column adds no bytes, and encode_flat_column leaves the cursors where they are.
    case ArrowTypeTag::Null: return 0;
    case ArrowTypeTag::Boolean: return 1;
    // From here the plain numeric kinds take one validity byte plus the value: 1 + 1 for Int8, 1 +
    // 4 for Int32, 1 + 8 for Float64.
    case ArrowTypeTag::Int8: case ArrowTypeTag::UInt8: return 2;
    case ArrowTypeTag::Int16: case ArrowTypeTag::UInt16: return 3;
    case ArrowTypeTag::Int32: case ArrowTypeTag::Float32: return 5;
    case ArrowTypeTag::Int64: case ArrowTypeTag::UInt64: case ArrowTypeTag::Float64: return 9;
    case ArrowTypeTag::UInt32: {
      if (context == nullptr) return 5;
      const CategoricalRowContext* c = context->as_categorical();
      // A context of the wrong variant looks like a variable width here. build_row_encoder then
      // finds no variable-length kind to match and panics.
      if (c == nullptr) return std::nullopt;
      if (c->is_enum) return packed_u32_width(packed_u32_num_bits(c->num_known_categories));
      // The lexical form holds a rank and a code of 5 bytes each; otherwise the code stands alone.
      return c->lexical_sort_indices ? 10 : 5;
    }
    case ArrowTypeTag::Int128: {
      if (context == nullptr) return 17;
      const DecimalRowContext* d = context->as_decimal();
      if (d == nullptr) return std::nullopt;
      return decimal_encoded_len(d->precision);
    }
    case ArrowTypeTag::FixedSizeList: {
      const std::optional<uint64_t> w = fixed_encoded_width(dtype.child().dtype, context);
      if (!w) return std::nullopt;
      // One validity byte for the list, then the elements without markers, since their number is
      // known. Three Int16 elements give 1 + 3 * 3 = 10.
      return 1 + dtype.fixed_size() * *w;
    }
    case ArrowTypeTag::Struct: {
      const std::vector<arrow::Field>& fields = dtype.fields();
      const size_t n = encoded_field_count(fields.size(), context);
      // Starts at 1 for the struct's own validity byte. A struct of Int32 and Boolean gives 1 + 5
      // + 1 = 7.
      uint64_t total = 1;
      for (size_t i = 0; i < n; ++i) {
        const std::optional<uint64_t> w = fixed_encoded_width(fields[i].dtype, field_context(context, i));
        if (!w) return std::nullopt;
        total += *w;
      }
      return total;
    }
    default: return std::nullopt;
  }
}

namespace {

// The child encoder of a FixedSizeList column, over all its values.
Result<FixedSizeListEncoderState> fixed_size_list_state(const arrow::FixedSizeListArray& fsl, RowEncodeFlags flags,
                                                        const RowEncodeContext* context,
                                                        uint64_t& masked_out_max_width) {
  FixedSizeListEncoderState st;
  st.width = fsl.size();
  st.child_widths = RowWidths(fsl.values().len());
  // All values are encoded, including those under a null row. Such a row keeps its full width, so
  // elements need no masking at this level; only lists nested deeper can raise the scratch width.
  VEXIL_ASSIGN_OR_RETURN(RowEncoder child, build_row_encoder(fsl.values(), flags, context, fsl.values().len(),
                                                             st.child_widths, masked_out_max_width));
  st.child = std::make_unique<RowEncoder>(std::move(child));
  return st;
}

}  // namespace

// First tries a width that holds for the whole column, then falls back to measuring each row.
// Nested kinds build child encoders on both paths, because encode_column walks that tree and not
// the types.
Result<RowEncoder> build_row_encoder(const arrow::Array& array, RowEncodeFlags flags, const RowEncodeContext* context,
                                     uint64_t num_rows, RowWidths& widths, uint64_t& masked_out_max_width) {
  const arrow::ArrowDataType& dtype = array.dtype();
  const ArrowTypeTag tag = dtype.tag();
  assert_counts_equal(array.len(), num_rows);
  if (auto w = fixed_encoded_width(dtype, context)) {
    widths.push_constant(*w);
    RowEncoder enc{&array, nullptr, {}};
    if (tag == ArrowTypeTag::FixedSizeList) {
      VEXIL_ASSIGN_OR_RETURN(FixedSizeListEncoderState st,
                             fixed_size_list_state(arrow::array_cast<arrow::FixedSizeListArray>(array), flags,
                                                   context, masked_out_max_width));
      enc.state = std::move(st);
    } else if (tag == ArrowTypeTag::Struct) {
      const auto& sa = arrow::array_cast<arrow::StructArray>(array);
      StructEncoderState st;
      const size_t n = encoded_field_count(sa.num_children(), context);
      st.fields.reserve(n);
      for (size_t i = 0; i < n; ++i) {
        // The constant pushed above already includes the fields. Their widths go into a throwaway
        // object so that they are not counted twice.
        RowWidths scratch(num_rows);
        VEXIL_ASSIGN_OR_RETURN(RowEncoder f, build_row_encoder(sa.child(i), flags, field_context(context, i), num_rows,
                                                               scratch, masked_out_max_width));
        st.fields.push_back(std::move(f));
      }
      enc.state = std::move(st);
    }
    return enc;
  }
  switch (tag) {
    case ArrowTypeTag::List:
      return build_list_encoder(arrow::array_cast<arrow::ListArray<int32_t>>(array), flags, context, widths,
                                masked_out_max_width);
    case ArrowTypeTag::LargeList:
      return build_list_encoder(arrow::array_cast<arrow::ListArray<int64_t>>(array), flags, context, widths,
                                masked_out_max_width);
    case ArrowTypeTag::FixedSizeList: {
      VEXIL_ASSIGN_OR_RETURN(FixedSizeListEncoderState st,
                             fixed_size_list_state(arrow::array_cast<arrow::FixedSizeListArray>(array), flags,
                                                   context, masked_out_max_width));
      // Adds up each run of `width` element widths into one row width, and the next step adds the
      // validity byte. With two elements per row, widths 3, 4, 5, 6 become 7 and 11, then 8 and
      // 12.
      RowWidths rows = st.child_widths.collapse_chunks(st.width, num_rows);
      rows.push_constant(1);
      widths.push(rows);
      return RowEncoder{&array, nullptr, std::move(st)};
    }
    case ArrowTypeTag::Struct: {
      const auto& sa = arrow::array_cast<arrow::StructArray>(array);
      // Counts the validity byte. Unlike in the fixed case, the fields below add their widths
      // straight to `widths`, as no total has been pushed yet.
      widths.push_constant(1);
      StructEncoderState st;
      const size_t n = encoded_field_count(sa.num_children(), context);
      st.fields.reserve(n);
      for (size_t i = 0; i < n; ++i) {
        VEXIL_ASSIGN_OR_RETURN(RowEncoder f, build_row_encoder(sa.child(i), flags, field_context(context, i), num_rows,
                                                               widths, masked_out_max_width));
        st.fields.push_back(std::move(f));
      }
      return RowEncoder{&array, nullptr, std::move(st)};
    }
    default: break;
  }
  Status status;
  // The unordered flag is tested before the kind, so text and binary share one unordered form.
  // Only that form reports an error, which is carried out of the callback through `status`.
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
  return RowEncoder{&array, nullptr, {}};
}

// Chooses the writer by the nested state built earlier and recurses through the child encoders.
// `flags`, `context` and `values` must be those of the sizing run, since the space for each row is
// already fixed.
void encode_column(std::span<uint8_t> values, const RowEncoder& encoder, RowEncodeFlags flags,
                   const RowEncodeContext* context, std::span<uint64_t> cursors, uint64_t masked_out_offset) {
  const arrow::Array& a = *encoder.array;
  if (const auto* st = std::get_if<ListEncoderState>(&encoder.state)) {
    // The state does not record the offset type, so it is read from the array, which is the
    // normalised copy here.
    if (a.dtype().tag() == ArrowTypeTag::List) {
      encode_list_column(values, arrow::array_cast<arrow::ListArray<int32_t>>(a), *st, flags, context, cursors,
                         masked_out_offset);
    } else {
      encode_list_column(values, arrow::array_cast<arrow::ListArray<int64_t>>(a), *st, flags, context, cursors,
                         masked_out_offset);
    }
    return;
  }
  if (const auto* st = std::get_if<FixedSizeListEncoderState>(&encoder.state)) {
    // Moves every cursor past the validity byte first, so the element positions computed below
    // start behind it.
    encode_validity_bytes(values, a.validity(), flags, cursors);
    const uint64_t w = st->width;
    // Lists of size zero consist of the validity byte alone, so there are no elements to place.
    if (w == 0) return;
    const size_t n = cursors.size();
    auto child_cursors = arrow::Vec<uint64_t>::with_capacity(n * w);
    child_cursors.set_len(n * w);
    uint64_t* cc = child_cursors.data();
    const std::optional<uint64_t> constant = st->child_widths.constant_width();
    const std::span<const uint64_t> per_row = st->child_widths.per_row();
    for (size_t r = 0; r < n; ++r) {
      uint64_t cur = cursors[r];
      for (uint64_t j = 0; j < w; ++j) {
        // Elements lie row after row in the child array: with 3 per row, element 1 of row 2 is
        // index 7.
        const size_t k = r * w + j;
        cc[k] = cur;
        cur += constant ? *constant : per_row[k];
      }
      // The row cursor jumps past all its elements before they are written. The child works on its
      // own cursors and would not move this one.
      cursors[r] = cur;
    }
    encode_column(values, *st->child, flags, context, child_cursors.span(), masked_out_offset);
    return;
  }
  if (const auto* st = std::get_if<StructEncoderState>(&encoder.state)) {
    encode_validity_bytes(values, a.validity(), flags, cursors);
    // The fields share the row cursors, so each starts where the one before it ended. Fields of a
    // null struct are written too, as their widths were counted regardless of validity.
    for (size_t i = 0; i < st->fields.size(); ++i) {
      encode_column(values, st->fields[i], flags, field_context(context, i), cursors, masked_out_offset);
    }
    return;
  }
  encode_flat_column(values, encoder, flags, context, cursors);
}

void encode_flat_column(std::span<uint8_t> values, const RowEncoder& encoder, RowEncodeFlags flags,
                        const RowEncodeContext* context, std::span<uint64_t> cursors) {
  const arrow::Array& a = *encoder.array;
  uint8_t* buf = values.data();
  switch (a.dtype().tag()) {
    case ArrowTypeTag::Null: return;
    case ArrowTypeTag::Boolean: encode_bool(buf, arrow::array_cast<arrow::BooleanArray>(a), flags, cursors); return;
// One case per plain numeric kind. Int128 and UInt32 are handled separately because their form
// depends on the context.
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
      // Without a context the full 16-byte value is written; a decimal context narrows it to the
      // length its precision needs.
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
        // The bit count comes from the same expression as in fixed_encoded_width, which keeps the
        // written bytes equal to the reserved ones.
        encode_packed_u32(buf, p, flags, cursors, packed_u32_num_bits(c->num_known_categories));
      } else {
        // The rank goes first so that it decides the comparison, and the numeric call below
        // appends the code behind it. Together they advance each cursor by 10 bytes.
        if (c->lexical_sort_indices) encode_categorical_lexical(buf, p, *c->lexical_sort_indices, flags, cursors);
        encode_numeric<uint32_t>(buf, p, flags, cursors);
      }
      return;
    }
    default: break;
  }
  const bool variable = visit_variable(a, [&]<class A>(const A& v) {
    // These branches must mirror the ones in build_row_encoder, or the bytes written would not fit
    // the measured widths. The unordered form takes no flags, so sort direction does not affect
    // it.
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
  // Only the null byte depends on the flags; a valid row gets 0x01 in either sort direction.
  const uint8_t sentinel = flags.null_sentinel();
  for (size_t i = 0; i < cursors.size(); ++i) {
    values[cursors[i]] = (validity == nullptr || validity->get_bit_unchecked(i)) ? 0x01 : sentinel;
    cursors[i] += 1;
  }
}

}  // namespace vexil::row
