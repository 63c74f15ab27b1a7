/// ListColumnBuilder: builds a List column one list at a time from Series, whatever the inner type.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>

#include "vexil-core/chunked_array/chunked_array.h"
#include "vexil-core/series/series.h"
#include "vexil-error/result.h"

namespace vexil {

/// The common face of the list builders: a caller pushes lists (Series or null) without knowing the kind,
/// then finishes once into a one-chunk List column. A builder that saw neither a null nor an empty list marks
/// its column `can_fast_explode` (the kinds of lists of nulls excepted). Not thread-safe.
class ListColumnBuilder {
 public:
  virtual ~ListColumnBuilder() = default;

  /// Appends `s` as one list, or a null list when absent.
  Status push_optional_series(const std::optional<Series>& s) {
    if (!s) {
      push_null_list();
      return {};
    }
    return push_series(*s);
  }
  /// Appends the values of `s`, in order, as one list. A Series of another type than the builder's fails with
  /// the kind's error and appends nothing.
  virtual Status push_series(const Series& s) = 0;
  /// Appends a null list.
  virtual void push_null_list() = 0;
  /// Returns the Field of the column to be built: its name and List type.
  virtual const Field& builder_field() const = 0;
  /// Returns the lists pushed so far as one LargeListArray and empties the builder (its Field and fast-explode
  /// state stay).
  virtual arrow::ArrayRef take_list_array() = 0;
  /// Returns true while no null and no empty list was pushed.
  virtual bool fast_explode_ok() const = 0;
  /// Returns the column of every list pushed and empties the builder.
  virtual ChunkedColumn<ListType> finish_list() = 0;
};

/// Returns the builder for lists of `inner` values: by the physical inner type a primitive, Boolean, String,
/// Binary, lists-of-lists or lists-of-nulls kind, room taken for `list_capacity` lists and `values_capacity`
/// values (five times as many views for String and Binary). The column keeps the logical `inner`. A
/// Categorical or Enum inner type with a map gives the categorical kinds (Local, Global or Enum), whose column
/// carries the map of the stored codes; without a map the codes are kept under the inner type as given.
/// InvalidOperation "not implemented for dtype {}" for inner types without a list kind (UInt8, UInt16, Int128,
/// BinaryOffset, ...).
Result<std::unique_ptr<ListColumnBuilder>> new_list_builder(const DataType& inner, size_t values_capacity,
                                                             size_t list_capacity, NameStr name);

}  // namespace vexil
