/// StructArray: checked construction, empty and all-null forms, null propagation and the Array operations.
#include "vexil-arrow/array/struct_/struct_.h"

#include "vexil-arrow/array/new.h"
#include "vexil-arrow/bitmap/ops.h"
#include "vexil-error/error.h"
#include "vexil-error/macros.h"
#include "vexil-error/panic.h"

namespace vexil::arrow {

// Looks through Extension wrappers to the Struct beneath. The pointer returned refers into
// `dtype`, so it is usable only while that object is alive and unchanged.
Result<const std::vector<Field>*> struct_fields_checked(const ArrowDataType& dtype) {
  if (const auto* s = dtype.strip_extension().get_if<adt::Struct>()) return &s->fields;
  return EngineError::make_static(ErrorKind::ComputeError,
                                  "Struct array must be created with a DataType whose physical type is Struct");
}

Result<StructArray> StructArray::try_new(ArrowDataType dtype, size_t length, std::vector<ArrayRef> values,
                                         std::optional<Bitmap> validity) {
  VEXIL_ASSIGN_OR_RETURN(const std::vector<Field>* fields, struct_fields_checked(dtype));
  // The counts must agree before the loops run, because they index the fields by the position of
  // the child.
  VEXIL_ENSURE(fields->size() == values.size(), ComputeError,
               "a StructArray must have a number of fields in its DataType equal to the number of child values");
  for (size_t k = 0; k < values.size(); ++k) {
    VEXIL_ENSURE((*fields)[k].dtype == values[k]->dtype(), ComputeError,
                 "The children DataTypes of a StructArray must equal the children data types.\n"
                 "                         However, the field {} has data type {} but the value has data type {}",
                 k, (*fields)[k].dtype.debug(), values[k]->dtype().debug());
  }
  // A second loop, so a type mismatch in any child is reported before a length mismatch. If child
  // 0 has the wrong length and child 1 the wrong type, the error names child 1.
  for (size_t k = 0; k < values.size(); ++k) {
    VEXIL_ENSURE(values[k]->len() == length, ComputeError,
                 "The children must have the given number of values.\n"
                 "                         However, the values at index {} have a length of {}, which is different "
                 "from given length {}.",
                 k, values[k]->len(), length);
  }
  // The length is compared with the explicit `length` and not with a child's, so the rule also
  // holds for a struct that has no children.
  VEXIL_ENSURE(!validity || validity->len() == length, ComputeError,
               "The validity length of a StructArray must match its number of elements");
  // `fields` points into `dtype`, so the move has to come after its last use.
  return StructArray(std::move(dtype), length, std::move(values), std::move(validity));
}

StructArray StructArray::new_checked(ArrowDataType dtype, size_t length, std::vector<ArrayRef> values,
                                     std::optional<Bitmap> validity) {
  // For callers that treat inconsistent parts as a broken invariant: the same checks as try_new,
  // but an error panics with its display text.
  auto r = try_new(std::move(dtype), length, std::move(values), std::move(validity));
  if (!r) panic(r.error().display());
  return std::move(*r);
}

namespace {

// Both placeholder forms look through Extension wrappers, so a stored Extension over Struct never panics.
const std::vector<Field>& fields_for_placeholder(const ArrowDataType& dtype) {
  const auto* s = dtype.strip_extension().get_if<adt::Struct>();
  if (s == nullptr) panic("StructArray must be initialized with DataType::Struct");
  return s->fields;
}

}  // namespace

StructArray StructArray::new_empty(ArrowDataType dtype) {
  std::vector<ArrayRef> children;
  // Children are built from the field types in field order, which is what the checks in try_new
  // expect. The loop reads from `dtype`, so it must finish before `dtype` is moved below.
  for (const Field& f : fields_for_placeholder(dtype)) children.push_back(new_empty_array(f.dtype));
  return new_checked(std::move(dtype), 0, std::move(children), std::nullopt);
}

StructArray StructArray::new_null(ArrowDataType dtype, size_t length) {
  std::vector<ArrayRef> children;
  // Each child is itself an all-null array of the full length, so rows are null both in the
  // struct's own validity and in its children.
  for (const Field& f : fields_for_placeholder(dtype)) children.push_back(new_null_array(f.dtype, length));
  return new_checked(std::move(dtype), length, std::move(children), bitmap_all_unset(length));
}

// Children are held through owning pointers, so each one is cloned through its virtual
// boxed_clone, while the other members are copied directly.
StructArray::StructArray(const StructArray& o) : Array(o), dtype_(o.dtype_), length_(o.length_), validity_(o.validity_) {
  values_.reserve(o.values_.size());
  for (const ArrayRef& c : o.values_) values_.push_back(c->boxed_clone());
}

// Looks the fields up in the data type on each call instead of storing them. The reference
// returned lives in dtype_ and lasts no longer than this array's type.
const std::vector<Field>& StructArray::fields() const {
  auto r = struct_fields_checked(dtype_);
  if (!r) panic(r.error().display());
  return **r;
}

ArrayHalves StructArray::split_in_two_no_check(size_t offset) const {
  auto [lv, rv] = validity_split_in_two(validity_, offset);
  std::vector<ArrayRef> heads, tails;
  heads.reserve(values_.size());
  tails.reserve(values_.size());
  for (const ArrayRef& c : values_) {
    // Every child is cut at the same offset as the struct's validity, so row i of a half is still
    // row i in each of its columns.
    auto [h, t] = c->split_in_two_no_check(offset);
    heads.push_back(std::move(h));
    tails.push_back(std::move(t));
  }
  // The lengths are passed explicitly: a struct of 10 rows split at 4 gives halves of 4 and 6,
  // even with no children to take a length from. The caller must keep offset <= length_, or the
  // subtraction wraps.
  auto head = std::unique_ptr<StructArray>(new StructArray(dtype_, offset, std::move(heads), std::move(lv)));
  auto tail =
      std::unique_ptr<StructArray>(new StructArray(dtype_, length_ - offset, std::move(tails), std::move(rv)));
  return {std::move(head), std::move(tail)};
}

// Narrows the validity, every child and the stored length together; leaving one out would break
// the equal-length rule that try_new enforces. The range itself is not checked here.
void StructArray::slice_no_check(size_t offset, size_t length) {
  validity_slice_no_check(validity_, offset, length);
  for (ArrayRef& c : values_) c->slice_no_check(offset, length);
  length_ = length;
}

ArrayRef StructArray::with_validity_unchecked(std::optional<Bitmap> validity) const {
  // The copy clones the children and then has its validity replaced; the new bitmap's length is
  // not checked here.
  auto out = std::make_unique<StructArray>(*this);
  out->validity_ = std::move(validity);
  return out;
}

StructArray struct_propagate_nulls(const StructArray& array) {
  // With no null rows or no children there is nothing to push down, so a plain copy is returned.
  // Past this point there are nulls, which the dereference of the validity below depends on.
  if (array.null_count() == 0 || array.num_children() == 0) return array;
  const Bitmap& mask = *array.validity();
  std::vector<ArrayRef> children;
  children.reserve(array.num_children());
  for (const ArrayRef& c : array.children()) {
    const Bitmap* own = c->validity();
    // A child row stays valid only if it was valid in the child and its struct row is valid: own
    // 1110 with mask 1011 gives 1010. A child without validity had no nulls, so it takes the mask
    // as it is.
    children.push_back(c->replace_validity(own != nullptr ? bitmap_and(*own, mask) : mask));
  }
  // The struct keeps its own validity, so its null rows remain null at the top level as well as in
  // the children.
  return StructArray::new_checked(array.dtype(), array.len(), std::move(children), array.optional_validity());
}

}  // namespace vexil::arrow
