/// UnionArray: checked construction, placeholder forms and the Array operations.
#include "vexil-arrow/array/union/union.h"

#include <limits>

#include "vexil-arrow/array/new.h"
#include "vexil-error/error.h"
#include "vexil-error/macros.h"
#include "vexil-error/panic.h"

namespace vexil::arrow {

// Builds, copies, slices and splits arrays whose slots each pick one child array by a type id.
// try_new does the validation and builds the id-to-child map; try_new_null and new_null go through
// it, while new_empty calls the constructor directly, having no slots to check. Slicing and
// splitting then move windows over the type ids and dense positions and advance offset_, which
// sparse lookups add to the slot number. The children keep their full length, so these parts must
// move together.
Result<const UnionType*> union_components(const ArrowDataType& dtype) {
  if (const auto* u = dtype.strip_extension().get_if<adt::Union>()) return &*u->u;
  return EngineError::make_static(ErrorKind::ComputeError, "The UnionArray requires a logical type of DataType::Union");
}

namespace {

EngineError union_error(std::string_view text) { return EngineError::make_static(ErrorKind::ComputeError, text); }

}  // namespace

Result<UnionArray> UnionArray::try_new(ArrowDataType dtype, Buffer<int8_t> types, std::vector<ArrayRef> fields,
                                       std::optional<Buffer<int32_t>> offsets) {
  VEXIL_ASSIGN_OR_RETURN(const UnionType* u, union_components(dtype));
  const size_t n_fields = u->fields.size();
  // Equal counts are settled first because the type loop below indexes both lists with the same k.
  if (n_fields != fields.size()) {
    return union_error("the number of `fields` must equal the number of children fields in DataType::Union");
  }
  if (n_fields > 127) return union_error("the number of `fields` cannot be larger than i8::MAX");
  for (size_t k = 0; k < n_fields; ++k) {
    VEXIL_ENSURE(u->fields[k].dtype == fields[k]->dtype(), ComputeError,
                 "the children DataTypes of a UnionArray must equal the children data types.\n"
                 "                         However, the field {} has data type {} but the value has data type {}",
                 k, u->fields[k].dtype.debug(), fields[k]->dtype().debug());
  }
  // The dense position loop reads one offset per type id, so the lengths have to match before it
  // runs.
  if (offsets && offsets->len() != types.len()) {
    return union_error("in a UnionArray, the offsets' length must be equal to the number of types");
  }
  // Offsets are present exactly for Dense mode; from here on, and in child_position, their
  // presence alone selects the addressing.
  if (offsets.has_value() != (u->mode == UnionMode::Dense)) {
    return union_error("in a sparse UnionArray, the offsets must be set (and vice-versa)");
  }

  // Type ids, mapped to children through the ids when the type lists them.
  std::optional<IdMap> map;
  if (u->ids) {
    const std::vector<int32_t>& ids = *u->ids;
    if (ids.size() != n_fields) {
      return union_error("in a union, when the ids are set, their length must be equal to the number of fields");
    }
    // With ids [5, 2], table[5] = 0 and table[2] = 1, so type id 5 reads child 0. Unlisted entries
    // also hold 0, so `present` is what tells them apart from the first child.
    IdMap table{};
    std::array<bool, 128> present{};
    for (size_t p = 0; p < ids.size(); ++p) {
      if (ids[p] < 0 || ids[p] >= 128) {
        return union_error("in a union, when the ids are set, every id must belong to [0, 128[");
      }
      table[static_cast<size_t>(ids[p])] = static_cast<uint8_t>(p);
      present[static_cast<size_t>(ids[p])] = true;
    }
    for (int8_t t : types.span()) {
      // Must come before the `present` lookup, where a negative id would turn into a huge index.
      if (t < 0) return union_error("in a union, when the ids are set, every type must be >= 0");
      // A type id that is not among the ids names no child.
      if (!present[static_cast<size_t>(t)]) {
        return union_error("in a union, when the ids are set, each id must be smaller than the number of fields.");
      }
    }
    map = table;
  } else {
    bool bad = false;
    // The cast folds both bounds into one test: -1 becomes 255, which exceeds any n_fields since
    // that is at most 127. An empty buffer passes.
    for (int8_t t : types.span()) bad |= static_cast<uint8_t>(t) >= n_fields;
    if (bad) return union_error("every type in `types` must be larger than 0 and smaller than the number of fields.");
  }

  // Positions: every slot must lie inside its child.
  const auto child_of = [&](size_t i) -> size_t {
    const auto t = static_cast<uint8_t>(types[i]);
    return map ? (*map)[t] : t;
  };
  if (offsets) {
    for (size_t i = 0; i < types.len(); ++i) {
      const int32_t p = (*offsets)[i];
      // The sign is tested before the cast to size_t. For a child of length 3, position 2 passes
      // and 3 fails.
      if (p < 0 || static_cast<size_t>(p) >= fields[child_of(i)]->len()) {
        return union_error("in a UnionArray, the offsets must lie within the children");
      }
    }
  } else {
    for (const ArrayRef& f : fields) {
      if (f->len() < types.len()) return union_error("in a sparse UnionArray, every child must be at least as long as the union");
    }
  }
  return UnionArray(map, std::move(fields), std::move(dtype), std::move(types), std::move(offsets), 0);
}

namespace {

const UnionType& union_or_panic(const ArrowDataType& dtype) {
  const auto* u = dtype.strip_extension().get_if<adt::Union>();
  if (u == nullptr) panic("Union struct must be created with the corresponding Union DataType");
  return *u->u;
}

}  // namespace

UnionArray UnionArray::new_empty(ArrowDataType dtype) {
  const UnionType& u = union_or_panic(dtype);
  std::vector<ArrayRef> fields;
  for (const Field& f : u.fields) fields.push_back(new_empty_array(f.dtype));
  std::optional<Buffer<int32_t>> offsets;
  // An empty but present buffer keeps the array dense, since child_position tests only whether
  // offsets_ is set.
  if (u.mode == UnionMode::Dense) offsets = Buffer<int32_t>();
  return UnionArray(std::nullopt, std::move(fields), std::move(dtype), Buffer<int8_t>(), std::move(offsets), 0);
}

Result<UnionArray> UnionArray::try_new_null(ArrowDataType dtype, size_t length) {
  const UnionType& u = union_or_panic(dtype);
  std::vector<ArrayRef> fields;
  // Giving each child the full length satisfies the sparse length check and keeps the dense
  // positions 0 to length - 1 in range.
  for (const Field& f : u.fields) fields.push_back(new_null_array(f.dtype, length));
  std::optional<Buffer<int32_t>> offsets;
  if (u.mode == UnionMode::Dense) {
    // Dense positions are stored as int32_t, so a larger length could not be numbered.
    if (length > static_cast<size_t>(std::numeric_limits<int32_t>::max())) panic("capacity overflow");
    Vec<int32_t> positions = Vec<int32_t>::with_capacity(length);
    for (size_t i = 0; i < length; ++i) positions.push_back_unchecked(static_cast<int32_t>(i));
    offsets = Buffer<int32_t>(std::move(positions));
  }
  // Every slot names the first child: its type id is the first id when the type lists ids.
  const int8_t first = u.ids && !u.ids->empty() ? static_cast<int8_t>((*u.ids)[0]) : int8_t{0};
  Vec<int8_t> types(length, first);
  // Going through try_new builds the id map and turns a union without fields but with length > 0
  // into an error, as its type ids name no child.
  return try_new(std::move(dtype), Buffer<int8_t>(std::move(types)), std::move(fields), std::move(offsets));
}

UnionArray UnionArray::new_null(ArrowDataType dtype, size_t length) {
  auto r = try_new_null(std::move(dtype), length);
  if (!r) panic(r.error().display());
  return std::move(*r);
}

std::vector<ArrayRef> UnionArray::clone_fields() const {
  std::vector<ArrayRef> out;
  out.reserve(fields_.size());
  for (const ArrayRef& f : fields_) out.push_back(f->boxed_clone());
  return out;
}

// Children are held by unique pointers, so they are cloned one by one rather than copied with the
// vector.
UnionArray::UnionArray(const UnionArray& o)
    : Array(o), map_(o.map_), fields_(o.clone_fields()), dtype_(o.dtype_), types_(o.types_), offsets_(o.offsets_),
      offset_(o.offset_) {}

ArrayHalves UnionArray::split_in_two_no_check(size_t offset) const {
  const size_t n = types_.len();
  std::optional<Buffer<int32_t>> lo, ro;
  if (offsets_) {
    lo = offsets_->sliced_no_check(0, offset);
    ro = offsets_->sliced_no_check(offset, n - offset);
  }
  auto head = std::unique_ptr<UnionArray>(
      new UnionArray(map_, clone_fields(), dtype_, types_.sliced_no_check(0, offset), std::move(lo), offset_));
  // The tail's offset_ grows by the split point. Splitting 10 sparse slots with offset_ 2 at 4
  // gives a tail of 6 slots whose first reads child position 6; the head keeps offset_ 2.
  auto tail = std::unique_ptr<UnionArray>(new UnionArray(map_, clone_fields(), dtype_,
                                                         types_.sliced_no_check(offset, n - offset), std::move(ro),
                                                         offset_ + offset));
  return {std::move(head), std::move(tail)};
}

void UnionArray::slice_no_check(size_t offset, size_t length) {
  types_.slice_no_check(offset, length);
  if (offsets_) offsets_->slice_no_check(offset, length);
  // Successive slices add up: (3, 5) followed by (1, 2) leaves offset_ at 4. Dense lookups ignore
  // it because their positions are absolute within the child.
  offset_ += offset;
}

ArrayRef UnionArray::replace_validity(std::optional<Bitmap>) const { panic("cannot set validity of a union array"); }

ArrayRef UnionArray::with_validity_unchecked(std::optional<Bitmap>) const {
  panic("cannot set validity of a union array");
}

}  // namespace vexil::arrow
