/// Setting the rows of a column under a Boolean mask to one value (or to null when no value is
/// given); a null mask row keeps its row. `set_by_mask` serves the numeric columns through the
/// run-wise kernel, one chunk pair at a time; `set_where_mask` serves Boolean and Binary columns
/// through the row choice of `zip_with`. Results keep the column's name and DataType, no flags.
#pragma once

#include <optional>
#include <string_view>

#include "vexil-core/chunked_array/chunked_array.h"
#include "vexil-error/result.h"

namespace vexil {

/// The refusal of a mask whose length is not the column's.
inline constexpr std::string_view kSetMaskShapeText =
    "invalid mask in `get` operation: shape doesn't match array's shape";

template <NumericTag T>
Result<ChunkedColumn<T>> set_by_mask(const ChunkedColumn<T>& column, const BooleanColumn& mask,
                                     std::optional<typename T::Native> value);

template <ColumnTag T>
requires(std::is_same_v<T, BooleanType> || std::is_same_v<T, BinaryType>)
    Result<ChunkedColumn<T>> set_where_mask(const ChunkedColumn<T>& column,
                                            const BooleanColumn& mask,
                                            std::optional<typename T::Value> value);

#define VEXIL_EXTERN_SET_BY_MASK(T)                        \
  extern template Result<ChunkedColumn<T>> set_by_mask<T>( \
      const ChunkedColumn<T>&, const BooleanColumn&, std::optional<typename T::Native>);
VEXIL_FOR_EACH_SERIES_NUMERIC_TAG(VEXIL_EXTERN_SET_BY_MASK)
#undef VEXIL_EXTERN_SET_BY_MASK
extern template Result<BooleanColumn> set_where_mask<BooleanType>(const BooleanColumn&,
                                                                  const BooleanColumn&,
                                                                  std::optional<bool>);
extern template Result<BinaryColumn> set_where_mask<BinaryType>(const BinaryColumn&,
                                                                const BooleanColumn&,
                                                                std::optional<BinaryType::Value>);

}  // namespace vexil
