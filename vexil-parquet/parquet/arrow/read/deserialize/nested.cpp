/// The walk of a nested field's type: leaves through the nested page loop, lists, maps and
/// structs assembled on the way back out.
#include "vexil-parquet/parquet/arrow/read/deserialize/nested.h"

#include "vexil-arrow/array/fixed_size_list/fixed_size_list.h"
#include "vexil-arrow/array/list/list.h"
#include "vexil-arrow/array/map/map.h"
#include "vexil-arrow/array/struct_/struct_.h"
#include "vexil-arrow/bitmap/bitmap.h"
#include "vexil-arrow/offset/offsets.h"
#include "vexil-compute/cast/cast.h"
#include "vexil-error/panic.h"
#include "vexil-parquet/parquet/arrow/read/deserialize/categorical.h"
#include "vexil-parquet/parquet/arrow/read/deserialize/leaf_dispatch_inl.h"
#include "vexil-parquet/parquet/arrow/read/deserialize/nested_chunk_inl.h"
#include "vexil-parquet/parquet/arrow/schema.h"

namespace vexil::parquet {

namespace {

using arrow::ArrowDataType;
using arrow::ArrowTypeTag;
using Decoded = std::pair<NestingState, arrow::ArrayRef>;

EngineError unsupported_type(const ArrowDataType& logical) {
  return EngineError::compute("Deserializing type {} from parquet", logical.debug());
}

// An absent bitmap stays absent, and the array is then built without validity.
std::optional<arrow::Bitmap> freeze_level_validity(std::optional<arrow::EditableBitmap> v) {
  if (!v) return std::nullopt;
  return freeze_validity(std::move(*v));
}

// Removes the innermost level from the caller's state. Each builder takes exactly one, so an empty
// state means that pushes and pops are out of step, which is a program error and not bad input.
PoppedLevel pop_level(NestingState& state) {
  std::optional<PoppedLevel> level = nesting_pop(state);
  VEXIL_ASSERT(level.has_value(), "called `Option::unwrap()` on a `None` value");
  return std::move(*level);
}

// The popped start offsets with the child's length appended, narrowed to 32 bits and checked.
Result<arrow::OffsetsBuffer<int32_t>> offsets_i32(std::vector<int64_t>& starts, size_t child_len) {
  // Tested before anything is narrowed, since the length becomes the last offset. Starts {0, 2, 2}
  // with a child of 5 give {0, 2, 2, 5}: lists of 2, 0 and 3 values. No starts and an empty child
  // give {0}.
  if (child_len > size_t(INT32_MAX)) return EngineError::compute("i64 offsets do not fit in i32 offsets");
  arrow::Vec<int32_t> v = arrow::Vec<int32_t>::with_capacity(starts.size() + 1);
  for (const int64_t o : starts) {
    if (o < 0 || o > INT32_MAX) return EngineError::compute("i64 offsets do not fit in i32 offsets");
    v.push_back_unchecked(int32_t(o));
  }
  v.push_back_unchecked(int32_t(child_len));
  // The unchecked constructor below relies on this test of the offsets as a whole; the loop looked
  // at each one alone.
  if (!arrow::offsets_check<int32_t>(v.span())) return EngineError::compute("i64 offsets do not fit in i32 offsets");
  return arrow::OffsetsBuffer<int32_t>::new_unchecked(arrow::Buffer<int32_t>(std::move(v)));
}

// The leaf procedure: the leaf's level, its page source and Parquet type from the tails, and the
// page loop over the decoder `choose(leaf, run)` hands to `run`.
template <class Choose>
Result<Decoded> decode_leaf_with(std::vector<ColumnPages>& columns, std::vector<const PrimitiveType*>& types,
                                 const arrow::Field& field, std::vector<NestingLevelSpec> levels,
                                 const std::optional<RowFilter>& filter, Choose&& choose) {
  // Taking the back of an empty vector is undefined, so a mismatch between the type tree and the
  // sources stops here.
  VEXIL_ASSERT(!columns.empty() && !types.empty(), "assertion failed: one page source per leaf type");
  const PrimitiveType* leaf = types.back();
  // Both tails shrink together, which keeps the page sources and the leaf types paired for the
  // leaves still to be decoded.
  types.pop_back();
  ColumnPages pages = std::move(columns.back());
  columns.pop_back();
  // The levels run from the outermost to the innermost, so the leaf's own comes last.
  levels.push_back(NestingLevelSpec{NestingKind::Primitive, field.is_nullable, 0});
  // `choose` can return only an array, so the nesting state leaves the callback through this
  // variable.
  std::optional<NestingState> state;
  // The callback moves `levels` and the decoder away, so `choose` may call it once at most. If
  // `choose` fails without calling it, the error returns before the empty state is read; if it
  // succeeds, it must have called it.
  VEXIL_ASSIGN_OR_RETURN(arrow::ArrayRef array, choose(*leaf, [&](auto decoder) -> Result<arrow::ArrayRef> {
                           VEXIL_ASSIGN_OR_RETURN(auto out, decode_nested_chunk(pages, std::move(decoder), field.dtype,
                                                                                std::move(levels), filter));
                           state = std::move(out.first);
                           return std::move(out.second);
                         }));
  return Decoded(std::move(*state), std::move(array));
}

Result<Decoded> decode_leaf(std::vector<ColumnPages>& columns, std::vector<const PrimitiveType*>& types,
                            const arrow::Field& field, std::vector<NestingLevelSpec> levels,
                            const std::optional<RowFilter>& filter) {
  return decode_leaf_with(columns, types, field, std::move(levels), filter,
                          [&](const PrimitiveType& leaf, auto&& run) -> Result<arrow::ArrayRef> {
                            // The dispatch strips Extension wrappers itself, while the page loop
                            // builds the array with the full `field.dtype`.
                            return dispatch_leaf_decoder(leaf, field.dtype, run);
                          });
}

// Engine categories are read as keys over each chunk's dictionary; other dictionaries are their
// values decoded plainly and cast to the dictionary type.
Result<Decoded> decode_dictionary(std::vector<ColumnPages>& columns, std::vector<const PrimitiveType*>& types,
                                  const arrow::Field& field, const ArrowDataType& logical,
                                  std::vector<NestingLevelSpec> levels, const std::optional<RowFilter>& filter) {
  const ArrowDataType& values = logical.dictionary_values();
  // Decides between the two readings. On this path any value type the walk can read is accepted,
  // as the cast does the encoding.
  if (lacks_category_keys(field.metadata)) {
    const arrow::Field plain(field.name, values, field.is_nullable);
    VEXIL_ASSIGN_OR_RETURN(Decoded d, decode_nested_column(columns, types, plain, std::move(levels), filter));
    // The cast changes the encoding and not the number of slots, so the nesting state from the
    // plain read still fits the result.
    VEXIL_ASSIGN_OR_RETURN(arrow::ArrayRef cast, compute::cast_array(*d.second, field.dtype, false, false));
    return Decoded(std::move(d.first), std::move(cast));
  }
  // The categorical path takes just Utf8View values with UInt32 keys. Both tests come before a
  // column is taken from the tails.
  if (!(values == ArrowDataType::utf8_view())) {
    return EngineError::compute("cannot read a Parquet column as a dictionary of {} values", values.debug());
  }
  if (logical.dictionary_key() != arrow::IntegerType::UInt32) {
    return EngineError::compute("cannot read a categorical Parquet column with {} keys", logical.debug());
  }
  return decode_leaf_with(columns, types, field, std::move(levels), filter,
                          [&](const PrimitiveType& leaf, auto&& run) -> Result<arrow::ArrayRef> {
                            // Tested inside the callback because the leaf's physical type is known
                            // only once its entry has been taken from the tail.
                            if (leaf.physical_type.kind != ParquetPhysicalType::Kind::ByteArray) {
                              return detail::leaf_not_implemented(leaf, logical);
                            }
                            return run(CategoricalDecoder());
                          });
}

Result<Decoded> decode_struct(std::vector<ColumnPages>& columns, std::vector<const PrimitiveType*>& types,
                              const arrow::Field& field, const ArrowDataType& logical,
                              const std::vector<NestingLevelSpec>& levels, const std::optional<RowFilter>& filter) {
  const std::vector<arrow::Field>& fields = logical.fields();
  // The struct's length and validity come from decoding a child, so without one there would be
  // nothing to build from.
  if (fields.empty()) return EngineError::compute("parquet: Not yet supported: Struct has zero fields");
  // Children take their sources from the tails: the last child is decoded first.
  std::vector<arrow::ArrayRef> children(fields.size());
  // Each child decodes the struct's level and those around it again. One copy is kept: `own` for
  // this struct and `outer` for its ancestors.
  std::optional<NestingState> outer;
  std::optional<PoppedLevel> own;
  // The decrement sits in the test so that the unsigned index visits size - 1 down to 0 without
  // wrapping.
  for (size_t k = fields.size(); k-- > 0;) {
    // The number of sources this child needs. With fields a: Int32 and b: a list of structs {x,
    // y}, the sources are [a, x, y]; b takes the last 2 and then a the remaining 1.
    std::optional<size_t> n = leaf_column_count(fields[k].dtype);
    if (!n) return unsupported_type(fields[k].dtype.strip_extension());
    // Has to precede the subtractions below, which would wrap around if a child needed more than
    // is left.
    if (*n > columns.size() || *n > types.size()) {
      return EngineError::compute("parquet: the struct field {} has fewer leaf columns than its type",
                                  field.name.view());
    }
    std::vector<ColumnPages> child_columns;
    std::vector<const PrimitiveType*> child_types;
    child_columns.reserve(*n);
    // Copied front to back so that the slice keeps the schema order the child's own walk expects.
    for (size_t i = columns.size() - *n; i < columns.size(); ++i) child_columns.push_back(std::move(columns[i]));
    columns.erase(columns.end() - ptrdiff_t(*n), columns.end());
    child_types.assign(types.end() - ptrdiff_t(*n), types.end());
    types.resize(types.size() - *n);
    // A copy, since the next sibling needs the same outer levels without this child's additions.
    std::vector<NestingLevelSpec> child_levels = levels;
    child_levels.push_back(NestingLevelSpec{NestingKind::Struct, field.is_nullable, 0});
    VEXIL_ASSIGN_OR_RETURN(Decoded d, decode_nested_column(child_columns, child_types, fields[k],
                                                           std::move(child_levels), filter));
    // True for the last field, which is decoded first. The states of the other children describe
    // the same struct and ancestors again, so they are dropped and only their arrays are kept.
    if (!own) {
      own = pop_level(d.first);
      outer = std::move(d.first);
    }
    // Stored by field index, so the children end up in field order although they were decoded
    // backwards.
    children[k] = std::move(d.second);
  }
  ArrowDataType dtype = ArrowDataType::struct_(fields);
  // `own` is set by now, as there is at least one field. The length comes from the level and not
  // from a child.
  VEXIL_ASSIGN_OR_RETURN(auto array, arrow::StructArray::try_new(std::move(dtype), size_t(own->length),
                                                                 std::move(children),
                                                                 freeze_level_validity(std::move(own->validity))));
  return Decoded(std::move(*outer), arrow::ArrayRef(std::make_unique<arrow::StructArray>(std::move(array))));
}

}  // namespace

std::optional<size_t> leaf_column_count(const ArrowDataType& dtype) {
  const ArrowDataType& t = dtype.strip_extension();
  switch (t.tag()) {
    case ArrowTypeTag::List:
    case ArrowTypeTag::LargeList:
    case ArrowTypeTag::FixedSizeList:
    case ArrowTypeTag::Map:
      // A list or map has no column of its own: its offsets are rebuilt from the levels, so it
      // counts as its child does.
      return leaf_column_count(t.child().dtype);
    case ArrowTypeTag::Struct: {
      size_t n = 0;
      for (const arrow::Field& f : t.fields()) {
        std::optional<size_t> c = leaf_column_count(f.dtype);
        // One uncountable field makes the whole struct uncountable, because its slice of the
        // sources could not be cut.
        if (!c) return std::nullopt;
        n += *c;
      }
      return n;
    }
    case ArrowTypeTag::Union:
      return std::nullopt;
    default:
      // A dictionary lands here as well, being read from the single column of its values.
      return 1;
  }
}

// Must run after the child is complete: the levels below have been popped by then, so the
// innermost one left in `state` is this list's.
Result<arrow::ArrayRef> build_list_array(const ArrowDataType& dtype, NestingState& state, arrow::ArrayRef child) {
  PoppedLevel level = pop_level(state);
  std::optional<arrow::Bitmap> validity = freeze_level_validity(std::move(level.validity));
  const ArrowDataType& logical = dtype.strip_extension();
  // Read here because `child` is moved into the array further down.
  const size_t child_len = child->len();
  switch (logical.tag()) {
    case ArrowTypeTag::List: {
      VEXIL_ASSIGN_OR_RETURN(auto offsets, offsets_i32(level.offsets, child_len));
      VEXIL_ASSIGN_OR_RETURN(auto array, arrow::ListArray<int32_t>::try_new(dtype, std::move(offsets),
                                                                           std::move(child), std::move(validity)));
      return arrow::ArrayRef(std::make_unique<arrow::ListArray<int32_t>>(std::move(array)));
    }
    case ArrowTypeTag::LargeList: {
      arrow::Vec<int64_t> v = arrow::Vec<int64_t>::with_capacity(level.offsets.size() + 1);
      for (const int64_t o : level.offsets) v.push_back_unchecked(o);
      // The level holds only where each list starts. The child's length closes the last one,
      // giving one more offset than there are lists.
      v.push_back_unchecked(int64_t(child_len));
      if (!arrow::offsets_check<int64_t>(v.span())) return EngineError::compute("List too large");
      auto offsets = arrow::OffsetsBuffer<int64_t>::new_unchecked(arrow::Buffer<int64_t>(std::move(v)));
      VEXIL_ASSIGN_OR_RETURN(auto array, arrow::ListArray<int64_t>::try_new(dtype, std::move(offsets),
                                                                           std::move(child), std::move(validity)));
      return arrow::ArrayRef(std::make_unique<arrow::ListArray<int64_t>>(std::move(array)));
    }
    // Has no offsets. The number of lists is passed on its own, since with a list size of 0 the
    // child's length would not reveal it.
    case ArrowTypeTag::FixedSizeList: {
      VEXIL_ASSIGN_OR_RETURN(auto array, arrow::FixedSizeListArray::try_new(dtype, size_t(level.length),
                                                                           std::move(child), std::move(validity)));
      return arrow::ArrayRef(std::make_unique<arrow::FixedSizeListArray>(std::move(array)));
    }
    default:
      // The walk calls this for the three list types alone, so another tag is a caller's mistake
      // and not a property of the file.
      panic(fmt::format("assertion failed: a list level of type {}", logical.debug()));
  }
}

// A map is a list of entry structs with 32-bit offsets, so it takes the same offset path as List,
// and more than 2,147,483,647 entries is an error.
Result<arrow::ArrayRef> build_map_array(const ArrowDataType& dtype, NestingState& state, arrow::ArrayRef entries) {
  PoppedLevel level = pop_level(state);
  VEXIL_ASSIGN_OR_RETURN(auto offsets, offsets_i32(level.offsets, entries->len()));
  VEXIL_ASSIGN_OR_RETURN(auto array, arrow::MapArray::try_new(dtype, std::move(offsets), std::move(entries),
                                                              freeze_level_validity(std::move(level.validity))));
  return arrow::ArrayRef(std::make_unique<arrow::MapArray>(std::move(array)));
}

Result<Decoded> decode_nested_column(std::vector<ColumnPages>& columns, std::vector<const PrimitiveType*>& types,
                                     const arrow::Field& field, std::vector<NestingLevelSpec> levels,
                                     const std::optional<RowFilter>& filter) {
  // The stripped type steers the walk, while `field.dtype` goes to the list and map builders so
  // that an Extension wrapper stays on their arrays.
  const ArrowDataType& logical = field.dtype.strip_extension();
  switch (logical.tag()) {
    case ArrowTypeTag::List:
    case ArrowTypeTag::LargeList:
    case ArrowTypeTag::Map:
    case ArrowTypeTag::FixedSizeList: {
      const bool fixed = logical.is(ArrowTypeTag::FixedSizeList);
      // Pushed before descending, so the child sees its ancestors from the outside in. A map is
      // pushed as a plain list level, and only a fixed-size list carries a width.
      levels.push_back(NestingLevelSpec{fixed ? NestingKind::FixedSizeList : NestingKind::List, field.is_nullable,
                                        fixed ? uint64_t(logical.fixed_size()) : 0});
      VEXIL_ASSIGN_OR_RETURN(Decoded d, decode_nested_column(columns, types, logical.child(), std::move(levels),
                                                             filter));
      if (logical.is(ArrowTypeTag::Map)) {
        // The builder pops this field's level from `d.first` through the reference. What is moved
        // out afterwards holds only the ancestors' levels, as the caller expects.
        VEXIL_ASSIGN_OR_RETURN(auto array, build_map_array(field.dtype, d.first, std::move(d.second)));
        return Decoded(std::move(d.first), std::move(array));
      }
      VEXIL_ASSIGN_OR_RETURN(auto array, build_list_array(field.dtype, d.first, std::move(d.second)));
      return Decoded(std::move(d.first), std::move(array));
    }
    case ArrowTypeTag::Struct:
      // `levels` is lent and not moved, since the struct copies it for each child.
      return decode_struct(columns, types, field, logical, levels, filter);
    case ArrowTypeTag::Dictionary:
      return decode_dictionary(columns, types, field, logical, std::move(levels), filter);
    // These are refused before a column is taken. FixedSizeBinary is among them, although the leaf
    // dispatch has a decoder for it.
    case ArrowTypeTag::FixedSizeBinary:
    case ArrowTypeTag::Int128:
    case ArrowTypeTag::Float16:
    case ArrowTypeTag::Union:
    case ArrowTypeTag::Binary:
    case ArrowTypeTag::Utf8:
    case ArrowTypeTag::Unknown:
      return unsupported_type(logical);
    default:
      // Whatever is left is tried as a single leaf. A type the dispatch does not know fails there
      // with the not implemented error.
      return decode_leaf(columns, types, field, std::move(levels), filter);
  }
}

}  // namespace vexil::parquet
