/// The conversions the cast entry selects that other modules of the cast layer provide: text parsing, offset and
/// view strings, binary widths, decimals, temporal units, dictionaries, lists and structs. Each takes the source
/// through the Array interface (downcasting it by the source type) with the parameters of its dispatch row and
/// returns a boxed array of the requested type.
#pragma once

#include <cstddef>
#include <optional>

#include "vexil-arrow/array/array.h"
#include "vexil-arrow/datatypes/datatype.h"
#include "vexil-error/result.h"

namespace vexil::compute {

using arrow::Array;
using arrow::ArrayRef;
using arrow::ArrowDataType;

// Text and bytes parsed into numbers (Utf8View through its byte form, LargeBinary).
Result<ArrayRef> view_to_primitive(const Array& binary_view, const ArrowDataType& to, bool lenient_parse);
Result<ArrayRef> large_binary_to_primitive(const Array& large_binary, const ArrowDataType& to, bool overflow_wraps,
                                           bool lenient_parse);

// Text parsed into dates and timestamps.
Result<ArrayRef> utf8_view_to_naive_timestamp(const Array& utf8_view, arrow::TimeUnit unit);
Result<ArrayRef> utf8_view_to_zoned_timestamp(const Array& utf8_view, const NameStr& tz, arrow::TimeUnit unit);
Result<ArrayRef> utf8_view_to_date32(const Array& utf8_view);

// Offset and view strings and binaries.
Result<ArrayRef> utf8_view_to_large_utf8(const Array& utf8_view);
Result<ArrayRef> view_to_large_binary(const Array& binary_view);
Result<ArrayRef> utf8_to_large_utf8(const Array& utf8);
/// Utf8 (32-bit offsets) or LargeUtf8 (64-bit offsets) to Utf8View.
Result<ArrayRef> offset_text_to_utf8_view(const Array& text);
/// Numbers, Binary, FixedSizeBinary and LargeBinary to BinaryView; any other source gives the unsupported-pair
/// error "casting from {} to {} not supported" for the source and `to`.
Result<ArrayRef> values_to_binary_view(const Array& source, const ArrowDataType& to);
/// The BinaryView of decimal number texts relabelled as Utf8View (no UTF-8 check).
Result<ArrayRef> binary_view_as_utf8_view(const Array& binary_view);
Result<ArrayRef> large_text_to_large_binary(const Array& large_utf8, const ArrowDataType& to);
Result<ArrayRef> uint8_to_large_utf8(const Array& uint8);
Result<ArrayRef> large_binary_to_large_utf8(const Array& large_binary, const ArrowDataType& to);
Result<ArrayRef> binary_to_large_binary(const Array& binary, const ArrowDataType& to);
Result<ArrayRef> large_binary_to_binary(const Array& large_binary, const ArrowDataType& to);
/// FixedSizeBinary to Binary or LargeBinary (`to` decides the offset width).
Result<ArrayRef> fixed_size_binary_to_binary(const Array& fixed_size_binary, const ArrowDataType& to);
Result<ArrayRef> large_binary_to_byte_list(const Array& large_binary, const ArrowDataType& to);

// Numbers to Boolean; decimals.
Result<ArrayRef> numbers_to_boolean(const Array& source, const ArrowDataType& to);
Result<ArrayRef> integers_to_decimal(const Array& source, size_t precision, size_t scale);
Result<ArrayRef> float_values_to_decimal(const Array& source, size_t precision, size_t scale);
Result<ArrayRef> decimal_to_decimal(const Array& decimal, size_t precision, size_t scale);
Result<ArrayRef> decimal_to_integer(const Array& decimal, const ArrowDataType& to);
Result<ArrayRef> decimal_to_float(const Array& decimal, const ArrowDataType& to);

// Dates, times and timestamps.
/// Int32 to Time32(Second | Millisecond), Int64 to Time64(Microsecond | Nanosecond).
Result<ArrayRef> integers_to_time_of_day(const Array& source, const ArrowDataType& to);
Result<ArrayRef> date_days_to_millis(const Array& date32);
Result<ArrayRef> date_millis_to_days(const Array& date64);
Result<ArrayRef> widen_time_of_day(const Array& time32, arrow::TimeUnit from, arrow::TimeUnit to);
Result<ArrayRef> narrow_time_of_day(const Array& time64, arrow::TimeUnit from, arrow::TimeUnit to);
/// Time32 Second <-> Millisecond, Time64 Microsecond <-> Nanosecond.
Result<ArrayRef> time_of_day_rescale(const Array& source, const ArrowDataType& to);
Result<ArrayRef> timestamp_to_date_days(const Array& timestamp, arrow::TimeUnit from);
Result<ArrayRef> timestamp_to_date_millis(const Array& timestamp, arrow::TimeUnit from);
Result<ArrayRef> timestamp_rescale(const Array& timestamp, arrow::TimeUnit from, arrow::TimeUnit to,
                                   const std::optional<NameStr>& tz);

// Dictionaries.
Result<ArrayRef> cast_from_dictionary(const Array& dictionary, const ArrowDataType& to, bool overflow_wraps,
                                      bool lenient_parse);
/// Packs the source into Dictionary(key, value_type) after casting it to `value_type`.
Result<ArrayRef> cast_to_dictionary(const Array& source, arrow::IntegerType key, const ArrowDataType& value_type,
                                    bool overflow_wraps, bool lenient_parse);

// Lists and structs.
/// Every element of `values` (already cast to the child type of `to`) as a one-element list of type `to`
/// (List or LargeList), the list array without nulls.
Result<ArrayRef> wrap_in_single_element_lists(ArrayRef values, const ArrowDataType& to);
Result<ArrayRef> list_into_large_list(const Array& list, const ArrowDataType& to);
Result<ArrayRef> large_list_into_list(const Array& large_list, const ArrowDataType& to);
Result<ArrayRef> large_list_into_large_list(const Array& large_list, const ArrowDataType& to, bool overflow_wraps,
                                            bool lenient_parse);
Result<ArrayRef> large_list_into_fixed_size_list(const Array& large_list, const arrow::Field& child, size_t width,
                                                 bool overflow_wraps, bool lenient_parse);
Result<ArrayRef> fixed_size_list_into_list(const Array& fixed_size_list, const ArrowDataType& to,
                                           bool overflow_wraps, bool lenient_parse);
Result<ArrayRef> fixed_size_list_into_large_list(const Array& fixed_size_list, const ArrowDataType& to,
                                                 bool overflow_wraps, bool lenient_parse);
/// Casts the children of a struct array to the target's field types in order (stopping at the first error) and
/// rebuilds the struct with the source validity. The field counts are equal.
Result<ArrayRef> cast_struct_children(const Array& struct_array, const ArrowDataType& to, bool overflow_wraps,
                                      bool lenient_parse);

}  // namespace vexil::compute
