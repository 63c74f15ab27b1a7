// The cast entry: a fixed decision on the two type tags, tried rule by rule in order.
#include "vexil-compute/cast/cast.h"

#include "vexil-arrow/array/binview/binview.h"
#include "vexil-arrow/array/boolean/boolean.h"
#include "vexil-arrow/array/new.h"
#include "vexil-arrow/array/primitive/primitive.h"
#include "vexil-compute/cast/boolean_to.h"
#include "vexil-compute/cast/checks.h"
#include "vexil-compute/cast/conversions.h"
#include "vexil-compute/cast/primitive_to.h"
#include "vexil-error/macros.h"
#include "vexil-error/panic.h"

namespace vexil::compute {

using arrow::ArrowTypeTag;
using arrow::TimeUnit;
using Tag = ArrowTypeTag;

// Picks the conversion for a pair of types and hands the array to it. cast_array tries its rules
// in order and the first match decides, so the per-source helpers can rely on equal types, nulls,
// structs, dictionaries and list targets having been dealt with. Each helper then branches on the
// target tag, and a pair that no branch takes ends in this error. The flags for wrapping and
// lenient parsing travel down to the conversions that use them, and wrapping into lists re-enters
// cast_array for the element values.
EngineError cast_unsupported_error(const ArrowDataType& from, const ArrowDataType& to) {
  return EngineError::invalid_operation("casting from {} to {} not supported", from.debug(), to.debug());
}

namespace {

// These ten types share the cast_numeric path. Float16, Int128 and Decimal are left out on
// purpose: cast_array gives each its own case.
bool is_numeric(Tag t) {
  switch (t) {
    case Tag::Int8: case Tag::Int16: case Tag::Int32: case Tag::Int64: case Tag::UInt8: case Tag::UInt16:
    case Tag::UInt32: case Tag::UInt64: case Tag::Float32: case Tag::Float64:
      return true;
    default:
      return false;
  }
}
bool is_float(Tag t) { return t == Tag::Float32 || t == Tag::Float64; }
bool is_integer(Tag t) { return is_numeric(t) && !is_float(t); }

// The same values and validity under `to` (a relabelling of one physical width: no value is copied).
template <class T>
ArrayRef reinterpret_primitive(const Array& array, const ArrowDataType& to) {
  // retype consumes its array, so it works on a local handle and the caller's array keeps its
  // type. T must be the type the array is stored as, for example int32_t for Date32 and int64_t
  // for Timestamp.
  arrow::PrimitiveArray<T> copy = cast_downcast<arrow::PrimitiveArray<T>>(array);
  auto r = std::move(copy).retype(to);
  // Callers pair T with a target of the same storage, so a failure here is a programming error and
  // not a property of the data.
  if (!r) [[unlikely]] panic("called `Result::unwrap()` on an `Err` value: " + r.error().debug());
  return std::make_unique<arrow::PrimitiveArray<T>>(std::move(r).value());
}

ArrayRef half_float_to_float32(const Array& array) {
  const auto& source = cast_downcast<arrow::PrimitiveArray<arrow::float16>>(array);
  // Null slots go through the kernel like the others, and the source validity keeps marking them
  // as null.
  return std::make_unique<arrow::PrimitiveArray<float>>(arrow::PrimitiveArray<float>::new_unchecked(
      ArrowDataType::float32(), arrow::Buffer<float>(half_to_float_kernel(source.values_span())),
      source.optional_validity()));
}

Result<ArrayRef> boolean_to(const Array& array, const ArrowDataType& to) {
  const auto& source = cast_downcast<arrow::BooleanArray>(array);
  // Moves each concrete array to the heap, so that branches with different result types can all
  // return one ArrayRef.
  auto boxed = [](auto typed) -> ArrayRef { return std::make_unique<decltype(typed)>(std::move(typed)); };
  switch (to.tag()) {
    case Tag::Int8: return boxed(boolean_to_primitive<int8_t>(source));
    case Tag::Int16: return boxed(boolean_to_primitive<int16_t>(source));
    case Tag::Int32: return boxed(boolean_to_primitive<int32_t>(source));
    case Tag::Int64: return boxed(boolean_to_primitive<int64_t>(source));
    case Tag::UInt8: return boxed(boolean_to_primitive<uint8_t>(source));
    case Tag::UInt16: return boxed(boolean_to_primitive<uint16_t>(source));
    case Tag::UInt32: return boxed(boolean_to_primitive<uint32_t>(source));
    case Tag::UInt64: return boxed(boolean_to_primitive<uint64_t>(source));
    case Tag::Float32: return boxed(boolean_to_primitive<float>(source));
    case Tag::Float64: return boxed(boolean_to_primitive<double>(source));
    case Tag::Utf8View: return boxed(boolean_to_utf8view(source));
    case Tag::BinaryView: return boxed(boolean_to_binview(source));
    default: return cast_unsupported_error(array.dtype(), to);
  }
}

// Numbers to views: the byte form, then (for a number source) its relabelling as text.
Result<ArrayRef> values_to_view(const Array& array, const ArrowDataType& to) {
  VEXIL_ASSIGN_OR_RETURN(ArrayRef bytes, values_to_binary_view(array, to));
  if (to.tag() == Tag::BinaryView) return bytes;
  // Only the ten numeric types take this shortcut. Other sources, such as raw binary, go through
  // binary_view_to_utf8_view, whose failure is returned to the caller.
  if (is_numeric(array.dtype().tag())) return binary_view_as_utf8_view(*bytes);
  VEXIL_ASSIGN_OR_RETURN(arrow::Utf8ViewArray text,
                         arrow::binary_view_to_utf8_view(cast_downcast<arrow::BinaryViewArray>(*bytes)));
  return std::make_unique<arrow::Utf8ViewArray>(std::move(text));
}

Result<ArrayRef> cast_numeric(const Array& array, const ArrowDataType& to, bool overflow_wraps, bool lenient_parse) {
  const Tag from = array.dtype().tag();
  const Tag t = to.tag();
  // Int128 is a target for float sources only. From an integer source it reaches the switch below,
  // matches no case and is reported as unsupported.
  if (is_numeric(t) || (t == Tag::Int128 && is_float(from))) {
    // Some pairs wrap whatever the caller asked for. The flag can only be turned on here, never
    // off.
    bool wraps = overflow_wraps || numeric_pair_forces_wrap(from, t);
    return cast_numeric_pair(array, to, wraps, lenient_parse);
  }
  switch (t) {
    case Tag::Boolean:
      return numbers_to_boolean(array, to);
    case Tag::Decimal:
      if (is_float(from)) return float_values_to_decimal(array, to.precision(), to.scale());
      return integers_to_decimal(array, to.precision(), to.scale());
    case Tag::Date32:
      // Only the integer with the same storage width can be relabelled, so Int64 to Date32 is
      // unsupported here.
      if (from == Tag::Int32) return reinterpret_primitive<int32_t>(array, to);
      break;
    case Tag::Time32:
      // Times of day go through their own conversion instead of a bare relabelling, and only for
      // the two units a 32-bit time can have.
      if (from == Tag::Int32 && (to.time_unit() == TimeUnit::Second || to.time_unit() == TimeUnit::Millisecond)) {
        return integers_to_time_of_day(array, to);
      }
      break;
    case Tag::Timestamp: case Tag::Date64: case Tag::Duration:
      // No scaling takes place: the integer 1000 becomes 1000 units of the target, so one second
      // for a millisecond timestamp.
      if (from == Tag::Int64) return reinterpret_primitive<int64_t>(array, to);
      break;
    case Tag::Time64:
      if (from == Tag::Int64 &&
          (to.time_unit() == TimeUnit::Microsecond || to.time_unit() == TimeUnit::Nanosecond)) {
        return integers_to_time_of_day(array, to);
      }
      break;
    case Tag::BinaryView: case Tag::Utf8View:
      return values_to_view(array, to);
    case Tag::LargeUtf8:
      // UInt8 is the only numeric source with a direct route to LargeUtf8. The others fall through
      // to the unsupported error.
      if (from == Tag::UInt8) return uint8_to_large_utf8(array);
      break;
    default:
      break;
  }
  return cast_unsupported_error(array.dtype(), to);
}

Result<ArrayRef> cast_decimal(const Array& array, const ArrowDataType& to) {
  const Tag t = to.tag();
  if (t == Tag::Boolean) return numbers_to_boolean(array, to);
  if (t == Tag::Decimal) return decimal_to_decimal(array, to.precision(), to.scale());
  if (is_float(t)) return decimal_to_float(array, to);
  // is_integer does not include Int128, so it is named separately. View targets are absent because
  // cast_array handles them before calling this helper.
  if (is_integer(t) || t == Tag::Int128) return decimal_to_integer(array, to);
  return cast_unsupported_error(array.dtype(), to);
}

Result<ArrayRef> cast_temporal(const Array& array, const ArrowDataType& to, bool overflow_wraps, bool lenient_parse) {
  const ArrowDataType& from_type = array.dtype();
  const Tag from = from_type.tag();
  const Tag t = to.tag();
  switch (from) {
    case Tag::Date32:
      if (t == Tag::Int32) return reinterpret_primitive<int32_t>(array, to);
      // Int64 differs in width from the stored 32-bit days, so this is a real numeric cast and not
      // a relabelling.
      if (t == Tag::Int64) return cast_numeric_pair(array, to, overflow_wraps, lenient_parse);
      // The unit changes as well as the width: day 1 corresponds to 86,400,000 milliseconds.
      if (t == Tag::Date64) return date_days_to_millis(array);
      break;
    case Tag::Date64:
      if (t == Tag::Int64) return reinterpret_primitive<int64_t>(array, to);
      // Milliseconds soon outgrow 32 bits: day 24 is 2,073,600,000 and fits, day 25 is
      // 2,160,000,000 and does not. That is why the overflow flag is passed along.
      if (t == Tag::Int32) return cast_numeric_pair(array, to, overflow_wraps, lenient_parse);
      if (t == Tag::Date32) return date_millis_to_days(array);
      break;
    case Tag::Time32: {
      TimeUnit u = from_type.time_unit();
      if (t == Tag::Int32) return reinterpret_primitive<int32_t>(array, to);
      if (t == Tag::Time64) return widen_time_of_day(array, u, to.time_unit());
      if (t == Tag::Time32) {
        TimeUnit v = to.time_unit();
        // Only the two changes of unit are listed, since equal types have already returned from
        // cast_array.
        if ((u == TimeUnit::Millisecond && v == TimeUnit::Second) ||
            (u == TimeUnit::Second && v == TimeUnit::Millisecond)) {
          return time_of_day_rescale(array, to);
        }
      }
      break;
    }
    case Tag::Time64: {
      TimeUnit u = from_type.time_unit();
      if (t == Tag::Int64) return reinterpret_primitive<int64_t>(array, to);
      // Both units are passed on because the step from 64 to 32 bits also changes the unit: a
      // 64-bit time counts microseconds or nanoseconds, a 32-bit one seconds or milliseconds.
      if (t == Tag::Time32) return narrow_time_of_day(array, u, to.time_unit());
      if (t == Tag::Time64) {
        TimeUnit v = to.time_unit();
        if ((u == TimeUnit::Nanosecond && v == TimeUnit::Microsecond) ||
            (u == TimeUnit::Microsecond && v == TimeUnit::Nanosecond)) {
          return time_of_day_rescale(array, to);
        }
      }
      break;
    }
    case Tag::Timestamp:
      if (t == Tag::Int64) return reinterpret_primitive<int64_t>(array, to);
      // The stored integer means nothing without its unit, so the source unit goes along to find
      // the day.
      if (t == Tag::Date32) return timestamp_to_date_days(array, from_type.time_unit());
      if (t == Tag::Date64) return timestamp_to_date_millis(array, from_type.time_unit());
      if (t == Tag::Timestamp) return timestamp_rescale(array, from_type.time_unit(), to.time_unit(), to.timezone());
      break;
    case Tag::Duration:
      if (t == Tag::Int64) return reinterpret_primitive<int64_t>(array, to);
      break;
    default:
      break;
  }
  return cast_unsupported_error(from_type, to);
}

Result<ArrayRef> cast_text_or_bytes(const Array& array, const ArrowDataType& to, bool overflow_wraps,
                                    bool lenient_parse) {
  const Tag from = array.dtype().tag();
  const Tag t = to.tag();
  switch (from) {
    case Tag::Utf8View: {
      const auto& text = cast_downcast<arrow::Utf8ViewArray>(array);
      // Numbers are parsed from the bytes of the text, so the view is first relabelled as binary.
      // The overflow flag is not passed on this route.
      if (is_numeric(t)) return view_to_primitive(arrow::utf8_view_to_binary_view(text), to, lenient_parse);
      if (t == Tag::Timestamp) {
        // The optional timezone is dereferenced only after the test, and its presence selects the
        // parser that takes a zone.
        if (to.timezone()) return utf8_view_to_zoned_timestamp(array, *to.timezone(), to.time_unit());
        return utf8_view_to_naive_timestamp(array, to.time_unit());
      }
      if (t == Tag::Date32) return utf8_view_to_date32(array);
      if (t == Tag::LargeUtf8) return utf8_view_to_large_utf8(array);
      if (t == Tag::BinaryView) return std::make_unique<arrow::BinaryViewArray>(arrow::utf8_view_to_binary_view(text));
      break;
    }
    case Tag::BinaryView:
      if (t == Tag::LargeBinary) return view_to_large_binary(array);
      if (t == Tag::Utf8View) {
        // Bytes may not be valid UTF-8, so this step can fail. The opposite direction, from
        // Utf8View above, has no error path.
        VEXIL_ASSIGN_OR_RETURN(arrow::Utf8ViewArray text,
                               arrow::binary_view_to_utf8_view(cast_downcast<arrow::BinaryViewArray>(array)));
        return std::make_unique<arrow::Utf8ViewArray>(std::move(text));
      }
      break;
    case Tag::Utf8:
      if (t == Tag::Utf8View) return offset_text_to_utf8_view(array);
      if (t == Tag::LargeUtf8) return utf8_to_large_utf8(array);
      if (t == Tag::BinaryView) return values_to_binary_view(array, to);
      break;
    case Tag::LargeUtf8:
      if (t == Tag::Utf8View) return offset_text_to_utf8_view(array);
      if (t == Tag::LargeBinary) return large_text_to_large_binary(array, to);
      if (t == Tag::BinaryView) return values_to_binary_view(array, to);
      break;
    case Tag::LargeBinary:
      if (t == Tag::LargeUtf8) return large_binary_to_large_utf8(array, to);
      if (t == Tag::Binary) return large_binary_to_binary(array, to);
      // LargeBinary is the only byte type with a route to numbers in this switch. Binary,
      // BinaryView and FixedSizeBinary sources fall through to the unsupported error.
      if (is_numeric(t)) return large_binary_to_primitive(array, to, overflow_wraps, lenient_parse);
      if (t == Tag::BinaryView || t == Tag::Utf8View) return values_to_view(array, to);
      break;
    case Tag::Binary:
      if (t == Tag::LargeBinary) return binary_to_large_binary(array, to);
      if (t == Tag::BinaryView || t == Tag::Utf8View) return values_to_view(array, to);
      break;
    case Tag::FixedSizeBinary:
      if (t == Tag::Binary || t == Tag::LargeBinary) return fixed_size_binary_to_binary(array, to);
      if (t == Tag::BinaryView || t == Tag::Utf8View) return values_to_view(array, to);
      break;
    default:
      break;
  }
  return cast_unsupported_error(array.dtype(), to);
}

// Rule 7: List, LargeList and FixedSizeList targets.
Result<ArrayRef> cast_to_list(const Array& array, const ArrowDataType& to, bool overflow_wraps, bool lenient_parse) {
  const ArrowDataType& from_type = array.dtype();
  const Tag from = from_type.tag();
  const Tag t = to.tag();
  auto wrap = [&]() -> Result<ArrayRef> {
    // The whole input is cast to the element type before it is wrapped, and an error there ends
    // the cast. List of Int32 to List of List of Int32 works, because the inner cast finds equal
    // types. List of Int32 to List of Int64 fails, because the inner cast would have to turn a
    // list into a number.
    VEXIL_ASSIGN_OR_RETURN(ArrayRef values, cast_array(array, to.child().dtype, overflow_wraps, lenient_parse));
    return wrap_in_single_element_lists(std::move(values), to);
  };
  auto unsupported = [&]() -> Result<ArrayRef> { return cast_unsupported_error(from_type, to); };
  switch (from) {
    case Tag::List:
      if (t == Tag::List) return wrap();
      // With equal child fields only the list layout has to change. Otherwise the source list
      // becomes the element of a new outer list.
      if (t == Tag::LargeList) return from_type.child() == to.child() ? list_into_large_list(array, to) : wrap();
      return unsupported();
    case Tag::LargeList:
      if (t == Tag::List) return from_type.child() == to.child() ? large_list_into_list(array, to) : wrap();
      if (t == Tag::LargeList) return large_list_into_large_list(array, to, overflow_wraps, lenient_parse);
      // cast_array admits just three list targets and two have returned above, so the target is a
      // FixedSizeList here and fixed_size() applies.
      return large_list_into_fixed_size_list(array, to.child(), to.fixed_size(), overflow_wraps, lenient_parse);
    case Tag::FixedSizeList:
      if (t == Tag::List) return fixed_size_list_into_list(array, to, overflow_wraps, lenient_parse);
      if (t == Tag::LargeList) return fixed_size_list_into_large_list(array, to, overflow_wraps, lenient_parse);
      return unsupported();
    case Tag::BinaryView:
      // Goes by way of LargeBinary, whose offsets and bytes can directly become a list of UInt8.
      // Any other element type is refused.
      if (t == Tag::LargeList && to.child().dtype.is(Tag::UInt8)) {
        VEXIL_ASSIGN_OR_RETURN(ArrayRef bytes, view_to_large_binary(array));
        return large_binary_to_byte_list(*bytes, to);
      }
      return unsupported();
    case Tag::LargeBinary:
      if (t == Tag::List) return wrap();
      return unsupported();
    default:
      // A source that is not handled above can be wrapped into List or LargeList, but not into a
      // list of fixed size.
      if (t == Tag::FixedSizeList) return unsupported();
      return wrap();
  }
}

}  // namespace

Result<ArrayRef> cast_array(const Array& array, const ArrowDataType& to, bool overflow_wraps, bool lenient_parse) {
  const ArrowDataType& from_type = array.dtype();
  const Tag from = from_type.tag();
  const Tag t = to.tag();

  // 1. Equal types share every buffer.
  if (from_type == to) return array.boxed_clone();
  // 2. Null on either side.
  if (from == Tag::Null || t == Tag::Null) {
    // Only the length of the source matters: five values cast to Null become five nulls, and a
    // Null array of length 5 becomes five nulls of the target type.
    Result<ArrayRef> nulls = arrow::try_new_null_array(to, array.len());
    // Storage kinds without a null array (Decimal256, the wide intervals) are unsupported targets.
    if (!nulls && (t == Tag::Decimal256 || t == Tag::Interval)) return cast_unsupported_error(from_type, to);
    return nulls;
  }
  // 3, 4. Structs cast only into structs.
  if (t == Tag::Struct || from == Tag::Struct) {
    // Since one side is known to be a struct, unequal tags mean that the other is not. Casting
    // into a struct from another type gets this same message.
    if (t != from) return EngineError::invalid_operation("Cannot cast from struct to other types");
    // The field counts must agree before the children are cast, so a struct is neither padded nor
    // cut short.
    if (from_type.fields().size() != to.fields().size()) {
      return EngineError::invalid_operation("Cannot cast struct with different number of fields.");
    }
    return cast_struct_children(array, to, overflow_wraps, lenient_parse);
  }
  // 5, 6. Dictionaries.
  if (from == Tag::Dictionary) return cast_from_dictionary(array, to, overflow_wraps, lenient_parse);
  // Dictionary sources have already returned, so the values here are plain and still have to be
  // encoded. A cast between two dictionary types is therefore handled by cast_from_dictionary.
  if (t == Tag::Dictionary) {
    return cast_to_dictionary(array, to.dictionary_key(), to.dictionary_values(), overflow_wraps, lenient_parse);
  }
  // 7. List targets.
  if (t == Tag::List || t == Tag::LargeList || t == Tag::FixedSizeList) {
    return cast_to_list(array, to, overflow_wraps, lenient_parse);
  }
  // 8. Every other pair by source.
  if (is_numeric(from)) return cast_numeric(array, to, overflow_wraps, lenient_parse);
  switch (from) {
    case Tag::Float16:
      // Half floats have just two routes, widening to Float32 and the views. Other numeric targets
      // are unsupported, since is_numeric does not include this type.
      if (t == Tag::Float32) return half_float_to_float32(array);
      if (t == Tag::BinaryView || t == Tag::Utf8View) return values_to_view(array, to);
      break;
    case Tag::Int128:
      if (t == Tag::BinaryView || t == Tag::Utf8View) return values_to_view(array, to);
      break;
    case Tag::Decimal:
      // Views must be tested first, because cast_decimal has no branch for them and would report
      // them as unsupported.
      if (t == Tag::BinaryView || t == Tag::Utf8View) return values_to_view(array, to);
      return cast_decimal(array, to);
    case Tag::Boolean:
      return boolean_to(array, to);
    case Tag::Date32: case Tag::Date64: case Tag::Time32: case Tag::Time64: case Tag::Timestamp:
    case Tag::Duration:
      // The same order is needed here: cast_temporal knows no view targets.
      if (t == Tag::BinaryView || t == Tag::Utf8View) return values_to_view(array, to);
      return cast_temporal(array, to, overflow_wraps, lenient_parse);
    case Tag::Utf8View: case Tag::BinaryView: case Tag::Utf8: case Tag::LargeUtf8: case Tag::LargeBinary:
    case Tag::Binary: case Tag::FixedSizeBinary:
      return cast_text_or_bytes(array, to, overflow_wraps, lenient_parse);
    default:
      // For any remaining source type, a view target is left to values_to_view to accept or
      // refuse.
      if (t == Tag::BinaryView || t == Tag::Utf8View) return values_to_view(array, to);
      break;
  }
  return cast_unsupported_error(from_type, to);
}

Result<ArrayRef> cast_array_checked(const Array& array, const ArrowDataType& to) {
  // Wrapping is off by default here, yet pairs that force it in cast_numeric still wrap.
  return cast_array(array, to, false, false);
}

Result<ArrayRef> cast_array_wrapping(const Array& array, const ArrowDataType& to) {
  // Only overflow handling differs from the checked form. Parsing stays strict in both.
  return cast_array(array, to, true, false);
}

}  // namespace vexil::compute
