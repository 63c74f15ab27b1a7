/// ListOfArraysBuilder and the list collections from optional arrays.
#include "vexil-arrow/legacy/array/list.h"

#include "vexil-arrow/array/concat.h"
#include "vexil-arrow/array/new.h"
#include "vexil-arrow/array/null/null.h"
#include "vexil-error/macros.h"
#include "vexil-error/panic.h"

namespace vexil::arrow {

// Builds a large list by recording borrowed array pointers and running end offsets, leaving the
// copying to finish. Each push of a list appends one offset, while children_ gains one entry per
// array, so the two counts can differ. Once validity_ exists, every push must also add a bit to
// keep it in step with offsets_. Finishing consumes the builder: it settles the element type,
// joins the children and passes offsets and bitmap to the list constructor. The two free functions
// run this sequence over optional arrays and panic on failure.
ListOfArraysBuilder::ListOfArraysBuilder(size_t capacity) : offsets_(Vec<int64_t>::with_capacity(capacity + 1)) {
  offsets_.push_back(0);
  children_.reserve(capacity);
}

void ListOfArraysBuilder::push(const Array& array) {
  total_ += static_cast<int64_t>(array.len());
  offsets_.push_back(total_);
  children_.push_back(&array);
  if (validity_) validity_->push(true);
}

void ListOfArraysBuilder::push_multiple(std::span<const Array* const> arrays) {
  for (const Array* a : arrays) {
    total_ += static_cast<int64_t>(a->len());
    children_.push_back(a);
  }
  // One offset closes the whole group: arrays of lengths 2 and 3 pushed at a total of 4 add two
  // children but only the offset 9.
  offsets_.push_back(total_);
  if (validity_) validity_->push(true);
}

void ListOfArraysBuilder::push_null() {
  offsets_.push_back(total_);
  if (validity_) {
    validity_->push(false);
  } else {
    // The offset must already be appended here, because init_validity counts the new null in
    // len().
    init_validity();
  }
}

void ListOfArraysBuilder::push_empty() {
  offsets_.push_back(total_);
  if (validity_) validity_->push(true);
}

void ListOfArraysBuilder::init_validity() {
  // Every list before the null just appended was valid.
  validity_ = BitmapBuilder::with_capacity(offsets_.capacity());
  // If the third list is the first null, len() is 3, so two true bits are written before the false
  // one.
  validity_->extend_constant(len() - 1, true);
  validity_->push(false);
}

Result<ListArray<int64_t>> ListOfArraysBuilder::finish(std::optional<ArrowDataType> inner) && {
  ArrayRef child;
  ArrowDataType inner_type;
  if (children_.empty()) {
    if (inner) {
      VEXIL_ASSIGN_OR_RETURN(child, try_new_null_array(*inner, static_cast<size_t>(total_)));
      inner_type = std::move(*inner);
    } else {
      // Without children total_ is still 0, so the child is empty and every list is empty or null.
      child = null_array_boxed(static_cast<size_t>(total_));
    }
  } else {
    inner_type = inner ? std::move(*inner) : children_[0]->dtype();
    const Array* first_typed = nullptr;
    // A null-only type is provisional: a later child with a real type replaces it, even when the
    // caller passed it as inner.
    if (is_null_only_type(inner_type)) {
      for (const Array* c : children_) {
        if (!is_null_only_type(c->dtype())) {
          first_typed = c;
          break;
        }
      }
    }
    if (first_typed != nullptr) {
      // Children that can hold only nulls take the type of the first child that holds values.
      inner_type = first_typed->dtype();
      std::vector<ArrayRef> owned;
      owned.reserve(children_.size());
      std::vector<const Array*> refs;
      refs.reserve(children_.size());
      for (const Array* c : children_) {
        // The retyped arrays are new objects, so owned has to keep them alive while refs points at
        // them during concatenation.
        owned.push_back(is_null_only_type(c->dtype()) ? retype_null_nested_array(*c, inner_type) : c->boxed_clone());
        refs.push_back(owned.back().get());
      }
      VEXIL_ASSIGN_OR_RETURN(child, concat_arrays(refs));
    } else if (children_.size() == 1) {
      child = children_[0]->boxed_clone();
    } else {
      VEXIL_ASSIGN_OR_RETURN(child, concatenate_arrays(children_));
    }
  }
  std::optional<Bitmap> validity;
  if (validity_) validity = std::move(*validity_).into_validity();
  // The offsets start at 0 and grow only by array lengths, so their order is not checked again.
  return ListArray<int64_t>::try_new(large_list_dtype_of(std::move(inner_type)),
                                     OffsetsBuffer<int64_t>::new_unchecked(Buffer<int64_t>(std::move(offsets_))),
                                     std::move(child), std::move(validity));
}

namespace {

// The element type of a list target in storage form; any other target is an internal fault.
ArrowDataType list_element_storage_type(const ArrowDataType& target) {
  const Field* field = nullptr;
  if (const auto* l = target.get_if<adt::List>()) field = &*l->field;
  if (const auto* l = target.get_if<adt::LargeList>()) field = &*l->field;
  if (const auto* l = target.get_if<adt::FixedSizeList>()) field = &*l->field;
  if (field == nullptr) panic("expected nested type in ListArray collect");
  return arrow_dtype_to_storage_type(field->dtype);
}

}  // namespace

ListArray<int64_t> list_array_from_optional_arrays(const ArrowDataType& target, std::span<const Array* const> rows) {
  ListOfArraysBuilder builder(rows.size());
  for (const Array* row : rows) {
    if (row != nullptr) {
      builder.push(*row);
    } else {
      // Rows of length 2, null and length 1 give offsets 0, 2, 2, 3 and validity true, false,
      // true.
      builder.push_null();
    }
  }
  auto out = std::move(builder).finish(list_element_storage_type(target));
  if (!out) panic(out.error().display());
  return std::move(*out);
}

ListArray<int64_t> list_array_from_optional_child(const ArrowDataType& list_type, const Array* child) {
  // A null child yields an array of zero lists, not one null list.
  ListOfArraysBuilder builder(child != nullptr ? 1 : 0);
  if (child != nullptr) builder.push(*child);
  auto out = std::move(builder).finish(list_element_storage_type(list_type));
  if (!out) panic(out.error().display());
  return std::move(*out);
}

}  // namespace vexil::arrow
