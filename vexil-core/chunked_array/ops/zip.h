/// Row choice between two columns by a Boolean mask (`zip_with`): row i comes from `self` where the
/// mask is true and from `other` where it is false or null. A side, or the mask, of length 1 stands
/// for every row.
///
/// `chunked_zip_with` checks the shapes and picks the path: a one-row mask picks a whole side; two
/// one-row sides run the both-values kernel per mask chunk; a null one-row side only narrows the
/// other side's validity; otherwise the aligned chunks go through the select-by-mask kernel of the
/// element's array kind. Every result is named like `self` and has the DataType of the column it is
/// built from. Its flags: a clone of an input keeps that input's, a repeat of one value is sorted
/// ascending, anything else has none. Generated for Boolean, the eight numeric element types,
/// String, Binary and List.
#pragma once

#include <string_view>

#include "vexil-arrow/array/boolean/boolean.h"
#include "vexil-arrow/bitmap/bitmap.h"
#include "vexil-core/chunked_array/chunked_array.h"
#include "vexil-error/result.h"

namespace vexil {

/// The shape refusal of `zip_with`.
inline constexpr std::string_view kZipShapeText =
    "shapes of `self`, `mask` and `other` are not suitable for `zip_with` operation";

/// The selection Bitmap of one mask chunk: set exactly where the entry is valid and true. A chunk
/// without nulls gives its values Bitmap itself (shared).
arrow::Bitmap mask_bitmap_nulls_false(const arrow::BooleanArray& chunk);

/// Returns `self`'s rows where the mask is true, `other`'s elsewhere (see the file comment);
/// ShapeMismatch `kZipShapeText` unless every length is the mask's or 1 as the paths require.
template <ColumnTag T>
Result<ChunkedColumn<T>> chunked_zip_with(const ChunkedColumn<T>& self, const BooleanColumn& mask,
                                          const ChunkedColumn<T>& other);

/// The whole answer for a one-row mask whose value (null read as false) is `mask_value`: the chosen
/// side itself when the lengths agree or the other side has one row, its one row repeated to the
/// other side's length when it has one row, else ShapeMismatch. Named like `self`.
template <ColumnTag T>
Result<ChunkedColumn<T>> zip_with_single_mask_value(bool mask_value, const ChunkedColumn<T>& self,
                                                    const ChunkedColumn<T>& other);

/// `values` with every row null where the mask is not true (values shared, validity narrowed). The
/// lengths are equal (the caller checks). No flags.
template <ColumnTag T>
ChunkedColumn<T> zip_values_where_mask(const ChunkedColumn<T>& values, const BooleanColumn& mask);
/// `values` with every row null where the mask is true.
template <ColumnTag T>
ChunkedColumn<T> zip_values_where_not_mask(const ChunkedColumn<T>& values,
                                           const BooleanColumn& mask);

#define VEXIL_ZIP_TAGS(X) \
  X(BooleanType)          \
  X(Int8Type)             \
  X(Int16Type)            \
  X(Int32Type)            \
  X(Int64Type)            \
  X(UInt32Type)           \
  X(UInt64Type)           \
  X(Float32Type)          \
  X(Float64Type)          \
  X(StringType)           \
  X(BinaryType)           \
  X(ListType)

#define VEXIL_EXTERN_ZIP(T)                                                              \
  extern template Result<ChunkedColumn<T>> chunked_zip_with<T>(                          \
      const ChunkedColumn<T>&, const BooleanColumn&, const ChunkedColumn<T>&);           \
  extern template Result<ChunkedColumn<T>> zip_with_single_mask_value<T>(                \
      bool, const ChunkedColumn<T>&, const ChunkedColumn<T>&);                           \
  extern template ChunkedColumn<T> zip_values_where_mask<T>(const ChunkedColumn<T>&,     \
                                                            const BooleanColumn&);       \
  extern template ChunkedColumn<T> zip_values_where_not_mask<T>(const ChunkedColumn<T>&, \
                                                                const BooleanColumn&);
VEXIL_ZIP_TAGS(VEXIL_EXTERN_ZIP)
#undef VEXIL_EXTERN_ZIP

}  // namespace vexil
