/// AnonymousListBuilder: a List column whose lists are whole Series of one inner type.
#pragma once

#include <optional>
#include <vector>

#include "vexil-core/chunked_array/builder/list/arrays.h"
#include "vexil-core/chunked_array/builder/list/list_builder.h"
#include "vexil-core/chunked_array/chunked_array.h"
#include "vexil-core/chunked_array/logical/categorical/categorical.h"
#include "vexil-core/series/series.h"
#include "vexil-error/result.h"

namespace vexil {

/// Keeps references to the chunks of every pushed Series (and the Series alive) and concatenates them once,
/// at finish, so pushing copies no values. A Series of another DataType than the declared inner type (or,
/// without one, than the first non-empty Series) is refused at push and the earlier lists are kept.
/// A declared Categorical inner type brings the pushed maps to one: Global maps of one cache identity are
/// merged (codes kept); Local maps join one list of categories, a Series of another Local map than the
/// declared one (or, without a declared map, the first) re-encoded, with the remapping warning. Not thread-safe.
class AnonymousListBuilder final : public ListColumnBuilder {
 public:
  AnonymousListBuilder(NameStr name, size_t capacity, std::optional<DataType> inner);

  /// Appends `s` as one list: an empty Series is an empty list (no type check); otherwise ComputeError
  /// "dtypes don't match, got {}, expected: {}" when its type differs from the expected one. Under a
  /// Categorical inner type: ComputeError "expected categorical rev-map" for another type, StringCacheMismatch
  /// for a map of another source.
  Status push_series(const Series& s) override;
  void push_null_list() override;
  /// Returns (name, List(inner type)), List(Null) while no inner type is known.
  const Field& builder_field() const override;
  /// Returns the lists pushed so far as one array (the child type as at finish); the name, the inner type and
  /// the fast-explode state stay.
  arrow::ArrayRef take_list_array() override;
  bool fast_explode_ok() const override { return fast_explode_; }
  ChunkedColumn<ListType> finish_list() override { return finish(); }
  size_t len() const { return arrays_.len(); }

  /// Returns the List column; the builder is left empty, named "" and without an inner type.
  ChunkedColumn<ListType> finish();

 private:
  NameStr name_;
  std::optional<DataType> inner_;
  // The type of the first non-empty Series when no inner type was declared.
  std::optional<DataType> seen_;
  ListOfArraysBuilder arrays_;
  // The pushed maps brought to one, under a Categorical inner type.
  struct CategoryMerge {
    CategoryMapRef start;  // the declared map, else the first pushed one
    CategoryOrder order;
    std::optional<CategoryMapMerger> global;
    std::optional<LocalCategoryList> local;  // from the first re-encoding on
    CategoryMapRef finish();
  };
  // Checks `s` against the merge; returns the Series to hold (its codes re-encoded when its map needs it).
  Result<Series> merge_categories(const Series& s);

  std::optional<CategoryMerge> categories_;
  std::vector<Series> owned_;
  bool fast_explode_ = true;
  mutable std::optional<Field> field_;
};

}  // namespace vexil
