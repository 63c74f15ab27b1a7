/// Casts into and out of dictionary arrays: packing any array into a Dictionary type, and
/// re-typing a dictionary's keys and values.
#pragma once

#include "vexil-arrow/array/array.h"
#include "vexil-arrow/array/dictionary/dictionary.h"
#include "vexil-arrow/datatypes/datatype.h"
#include "vexil-error/result.h"

namespace vexil::compute {

/// Dictionary-encodes an integer array (any logical type over T) with keys K: the distinct valid
/// values in first-appearance order, one key per row, null rows null with key 0. ComputeError
/// "overflow" when K cannot number the distinct values.
template <arrow::DictionaryKey K, arrow::NativeInteger T>
Result<arrow::ArrayRef> primitive_to_dictionary(const arrow::PrimitiveArray<T>& source);

/// Casts `source` to `value_type` with the caller's flags, then packs it into
/// Dictionary(`key`, `value_type`, not sorted). Packable value types: the eight integer types,
/// Date32, Timestamp, Time64, LargeUtf8, LargeBinary, BinaryView, Utf8View; any other gives
/// ComputeError "unsupported output type for dictionary packing: {}" (after the value cast, whose
/// error comes first).
Result<arrow::ArrayRef> pack_into_dictionary(const arrow::Array& source, arrow::IntegerType key,
                                             const arrow::ArrowDataType& value_type, bool overflow_wraps,
                                             bool lenient_parse);

/// Casts a dictionary array into another Dictionary type: the values cast with the caller's
/// flags, the keys re-typed without wrapping (ComputeError "overflow" when a key does not fit the
/// new key type). A target of another kind is refused with InvalidOperation "not implemented".
Result<arrow::ArrayRef> dictionary_cast(const arrow::Array& dictionary, const arrow::ArrowDataType& to,
                                        bool overflow_wraps, bool lenient_parse);

}  // namespace vexil::compute
