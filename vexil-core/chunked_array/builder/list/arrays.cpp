/*
 * Assembles one list array from whole child arrays. Each push stores its non-empty children, adds
 * one offset and then records validity, so the three stay in step. Finishing settles on one child
 * type, converts Null-typed children to it, joins the children and attaches the offsets and
 * validity.
 */
#include "vexil-core/chunked_array/builder/list/arrays.h"

#include <utility>

#include "vexil-arrow/array/concat.h"
#include "vexil-arrow/array/new.h"
#include "vexil-error/panic.h"

namespace vexil {

ListOfArraysBuilder::ListOfArraysBuilder(size_t capacity) : offsets_(arrow::Offsets<int64_t>::with_capacity(capacity)) {
  children_.reserve(capacity);
}

// Must run after the offset of the new list is pushed, because len() has to count that list
// already.
void ListOfArraysBuilder::push_validity(bool valid) {
  if (validity_) {
    validity_->push(valid);
  } else if (!valid) {
    // Created at the first null list with every earlier list valid.
    validity_ = arrow::BitmapBuilder::with_capacity(offsets_.size());
    // With three valid lists before the first null one, len() is 4 here, so three set bits go in
    // ahead of the unset one.
    validity_->extend_constant(len() - 1, true);
    validity_->push(false);
  }
}

void ListOfArraysBuilder::push_parts(const std::vector<const arrow::Array*>& parts) {
  for (const arrow::Array* p : parts) {
    // An empty part adds no entries, and skipping it also keeps its type from influencing the
    // child type at finish.
    if (p->len() == 0) continue;
    total_ += static_cast<int64_t>(p->len());
    children_.push_back(p->boxed_clone());
  }
  // The offsets take a length: if the last offset is 5 and total_ has grown to 9, this pushes 4.
  // When all parts were empty it pushes 0, a present empty list.
  offsets_.push_unchecked(static_cast<int64_t>(total_ - offsets_.last()));
  push_validity(true);
}

void ListOfArraysBuilder::push_empty() {
  offsets_.extend_constant(1);
  push_validity(true);
}

void ListOfArraysBuilder::push_null() {
  offsets_.extend_constant(1);
  push_validity(false);
}

arrow::LargeListArray ListOfArraysBuilder::finish(std::optional<arrow::ArrowDataType> child_dtype) && {
  // A declared Null type counts as undeclared here, so the first typed child overrides it.
  if (!child_dtype || arrow::is_null_only_type(*child_dtype)) {
    for (const arrow::ArrayRef& c : children_) {
      if (!arrow::is_null_only_type(c->dtype())) {
        child_dtype = c->dtype();
        break;
      }
    }
  }
  if (!child_dtype) child_dtype = children_.empty() ? arrow::ArrowDataType::null() : children_.front()->dtype();
  // Null-typed children under a typed list hold only nulls: give them the child type.
  for (arrow::ArrayRef& c : children_) {
    if (arrow::is_null_only_type(c->dtype()) && !(c->dtype() == *child_dtype)) {
      c = arrow::new_null_array(*child_dtype, c->len());
    }
  }
  arrow::ArrayRef values;
  if (children_.empty()) {
    values = arrow::new_empty_array(*child_dtype);
  } else if (children_.size() == 1) {
    // A single child is moved in as it is, without a concatenation.
    values = std::move(children_.front());
  } else {
    std::vector<const arrow::Array*> ptrs;
    ptrs.reserve(children_.size());
    for (const arrow::ArrayRef& c : children_) ptrs.push_back(c.get());
    Result<arrow::ArrayRef> joined = arrow::concat_arrays(ptrs);
    if (!joined) panic("called `Result::unwrap()` on an `Err` value: " + joined.error().debug());
    values = std::move(joined).value();
  }
  std::optional<arrow::Bitmap> validity;
  if (validity_) validity = std::move(*validity_).into_validity();
  return arrow::LargeListArray::new_checked(arrow::large_list_dtype_of(*child_dtype), offsets_.freeze(),
                                            std::move(values), std::move(validity));
}

}  // namespace vexil
