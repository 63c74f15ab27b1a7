/// Casts into and out of dictionary arrays.
#include "vexil-compute/cast/dictionary.h"

#include "vexil-arrow/array/binary/binary.h"
#include "vexil-arrow/array/binview/binview.h"
#include "vexil-arrow/array/dictionary/builder.h"
#include "vexil-compute/cast/cast.h"
#include "vexil-compute/cast/conversions.h"
#include "vexil-compute/cast/primitive_to.h"
#include "vexil-compute/cast/primitive_to_inl.h"
#include "vexil-error/macros.h"

namespace vexil::compute {

namespace {

using arrow::ArrowTypeTag;
using arrow::DictionaryArrayBuilder;
using arrow::DictionaryKey;

// The packing loop shared by every value kind: a null row keys 0 and clears its bit.
template <class Builder, class Get>
Result<ArrayRef> pack_rows(Builder builder, const Array& source, Get&& value_at) {
  // The loop below reads rows through value_at(i) and a bitmap, so source must be the same array
  // that value_at indexes; its length fixes the number of keys.
  const size_t n = source.len();
  builder.reserve(n);
  const arrow::Bitmap* validity = source.validity();
  // A bitmap with no unset bits counts as no bitmap, which spares fully valid arrays the bit test
  // in each turn of the loop.
  const bool nulls = validity != nullptr && validity->unset_bits() != 0;
  for (size_t i = 0; i < n; ++i) {
    if (nulls && !validity->get_bit_unchecked(i)) {
      builder.push_null();
    } else {
      // value_at runs for valid rows alone, so whatever bytes lie under a null never become a
      // dictionary entry. A failed push, such as a key type that has run out of numbers, returns
      // at once and drops the half-built array.
      VEXIL_TRY(builder.push_value(value_at(i)));
    }
  }
  // finish consumes the builder. Its result type depends on Builder, so decltype names the
  // concrete array to box.
  auto out = std::move(builder).finish();
  return ArrayRef(std::make_unique<decltype(out)>(std::move(out)));
}

// Packs byte strings of one layout. Source must be the concrete class behind array, and
// ValuesBuilder must store that same layout, because the downcast is chosen by the caller's switch
// and not worked out here.
template <DictionaryKey K, class ValuesBuilder, class Source>
Result<ArrayRef> pack_bytes(const Array& array, ValuesBuilder values, const ArrowDataType& value_type) {
  const Source& source = arrow::array_cast<Source>(array);
  // The extra parentheses keep the comma between the template arguments from splitting the macro's
  // argument.
  VEXIL_ASSIGN_OR_RETURN(auto builder, (DictionaryArrayBuilder<K, ValuesBuilder>::try_new(std::move(values), value_type)));
  // The lambda borrows source by reference, which is sound because pack_rows has consumed it
  // before this function returns.
  return pack_rows(std::move(builder), source, [&](size_t i) { return arrow::value_bytes(source.value_unchecked(i)); });
}

// Picks the physical type to pack from the logical tag. The values must already have been cast to
// value_type, since each case downcasts by that tag alone.
template <DictionaryKey K>
Result<ArrayRef> pack_cast_values(const Array& values, const ArrowDataType& value_type) {
  switch (value_type.tag()) {
    case ArrowTypeTag::Int8: return primitive_to_dictionary<K, int8_t>(arrow::array_cast<arrow::PrimitiveArray<int8_t>>(values));
    case ArrowTypeTag::Int16:
      return primitive_to_dictionary<K, int16_t>(arrow::array_cast<arrow::PrimitiveArray<int16_t>>(values));
    // Date32 shares the int32_t storage. The logical type is not lost, because
    // primitive_to_dictionary hands the array's own dtype to the builder.
    case ArrowTypeTag::Int32: case ArrowTypeTag::Date32:
      return primitive_to_dictionary<K, int32_t>(arrow::array_cast<arrow::PrimitiveArray<int32_t>>(values));
    // Timestamp and Time64 are packed as plain int64_t in the same way, keeping their dtype from
    // the array.
    case ArrowTypeTag::Int64: case ArrowTypeTag::Timestamp: case ArrowTypeTag::Time64:
      return primitive_to_dictionary<K, int64_t>(arrow::array_cast<arrow::PrimitiveArray<int64_t>>(values));
    case ArrowTypeTag::UInt8:
      return primitive_to_dictionary<K, uint8_t>(arrow::array_cast<arrow::PrimitiveArray<uint8_t>>(values));
    case ArrowTypeTag::UInt16:
      return primitive_to_dictionary<K, uint16_t>(arrow::array_cast<arrow::PrimitiveArray<uint16_t>>(values));
    case ArrowTypeTag::UInt32:
      return primitive_to_dictionary<K, uint32_t>(arrow::array_cast<arrow::PrimitiveArray<uint32_t>>(values));
    case ArrowTypeTag::UInt64:
      return primitive_to_dictionary<K, uint64_t>(arrow::array_cast<arrow::PrimitiveArray<uint64_t>>(values));
    // Byte strings are packed from 64-bit offsets or views. Utf8 and Binary have no case here and
    // end in the default error.
    case ArrowTypeTag::LargeUtf8:
      return pack_bytes<K, arrow::LargeUtf8Builder, arrow::Utf8Array<int64_t>>(values, arrow::LargeUtf8Builder(),
                                                                              value_type);
    case ArrowTypeTag::LargeBinary:
      // The zero capacities reserve nothing up front; this constructor is used because it also
      // takes the value type.
      return pack_bytes<K, arrow::LargeBinaryBuilder, arrow::BinaryArray<int64_t>>(
          values, arrow::LargeBinaryBuilder::with_capacity(0, 0, value_type), value_type);
    case ArrowTypeTag::Utf8View:
      return pack_bytes<K, arrow::ViewArrayBuilder<arrow::TextKind>, arrow::Utf8ViewArray>(
          values, arrow::ViewArrayBuilder<arrow::TextKind>(), value_type);
    case ArrowTypeTag::BinaryView:
      return pack_bytes<K, arrow::ViewArrayBuilder<arrow::BytesKind>, arrow::BinaryViewArray>(
          values, arrow::ViewArrayBuilder<arrow::BytesKind>(), value_type);
    // Reached after the value cast has succeeded, for instance with Float64 as the value type.
    default:
      return EngineError::compute("unsupported output type for dictionary packing: {}", value_type.debug());
  }
}

// Converts the keys to the new width and attaches values as the new dictionary. Rows and their
// order stay as they are, so a key still has to mean the same position in values as it did before.
template <DictionaryKey From, DictionaryKey To>
Result<ArrayRef> retype_keys(const arrow::DictionaryArray<From>& source, const ArrowDataType& to, ArrayRef values) {
  // A key that does not fit turns into a null here. With From = uint32_t and To = uint8_t, key 300
  // becomes null, so a source without null keys goes from 0 nulls to 1 and the check below fails
  // with "overflow".
  arrow::PrimitiveArray<To> keys =
      checked_numeric_cast<From, To>(source.keys(), arrow::default_arrow_dtype<To>());
  // Re-typing only turns keys that do not fit into nulls: more nulls mean a key was lost.
  VEXIL_ENSURE(keys.null_count() <= source.keys().null_count(), ComputeError, "overflow");
  // The keys are not checked against the dictionary again. They were in range for the source's
  // values, and that carries over as long as values has one entry for each source entry.
  VEXIL_ASSIGN_OR_RETURN(auto out, arrow::DictionaryArray<To>::try_new_unchecked_keys(to, std::move(keys), std::move(values)));
  return ArrayRef(std::make_unique<arrow::DictionaryArray<To>>(std::move(out)));
}

}  // namespace

// Takes the dtype from the source for both the values builder and the dictionary, so a Date32
// array over int32_t yields a dictionary of Date32 and not of Int32.
template <DictionaryKey K, arrow::NativeInteger T>
Result<ArrayRef> primitive_to_dictionary(const arrow::PrimitiveArray<T>& source) {
  VEXIL_ASSIGN_OR_RETURN(auto builder, (DictionaryArrayBuilder<K, arrow::PrimitiveArrayBuilder<T>>::try_new(
                                           arrow::PrimitiveArrayBuilder<T>(source.dtype()), source.dtype())));
  const auto values = source.values_span();
  // Row i of the span is row i of source, so the same index serves the validity test in pack_rows
  // and the value read.
  return pack_rows(std::move(builder), source, [&](size_t i) { return values[i]; });
}

Result<ArrayRef> pack_into_dictionary(const Array& source, arrow::IntegerType key, const ArrowDataType& value_type,
                                      bool overflow_wraps, bool lenient_parse) {
  // Casting comes before packing, so source values that become equal in value_type share one key.
  // The cast runs over all rows, not over distinct values.
  VEXIL_ASSIGN_OR_RETURN(ArrayRef values, cast_array(source, value_type, overflow_wraps, lenient_parse));
  // Turns the runtime key type into the template argument K. The cast array stays owned by this
  // function while the lambda reads it.
  return arrow::visit_dictionary_key(key, [&]<class K>(std::type_identity<K>) -> Result<ArrayRef> {
    return pack_cast_values<K>(*values, value_type);
  });
}

Result<ArrayRef> dictionary_cast(const Array& dictionary, const ArrowDataType& to, bool overflow_wraps,
                                 bool lenient_parse) {
  if (!to.is(ArrowTypeTag::Dictionary)) return EngineError::invalid_operation("not implemented");
  // An extension type is stripped first, so that a dictionary wrapped in one still yields its key
  // type.
  const arrow::IntegerType from_key = dictionary.dtype().strip_extension().dictionary_key();
  return arrow::visit_dictionary_key(from_key, [&]<class From>(std::type_identity<From>) -> Result<ArrayRef> {
    const auto& source = arrow::array_cast<arrow::DictionaryArray<From>>(dictionary);
    // The cast touches each dictionary entry once, however many rows use it, and includes entries
    // that no key refers to. It runs before the keys are re-typed, so its error is the one
    // reported if both would fail. Entries that become equal are not merged, which keeps the old
    // key positions meaningful.
    VEXIL_ASSIGN_OR_RETURN(ArrayRef values, cast_array(source.values(), to.dictionary_values(), overflow_wraps,
                                                       lenient_parse));
    // A second dispatch, on the target's key type. The lambda moves values out, so it may run once
    // only.
    return arrow::visit_dictionary_key(to.dictionary_key(), [&]<class To>(std::type_identity<To>) -> Result<ArrayRef> {
      return retype_keys<From, To>(source, to, std::move(values));
    });
  });
}

// The cast entry's dictionary rows.
Result<ArrayRef> cast_from_dictionary(const Array& s, const ArrowDataType& to, bool overflow_wraps,
                                      bool lenient_parse) {
  return dictionary_cast(s, to, overflow_wraps, lenient_parse);
}
Result<ArrayRef> cast_to_dictionary(const Array& s, arrow::IntegerType key, const ArrowDataType& value_type,
                                    bool overflow_wraps, bool lenient_parse) {
  return pack_into_dictionary(s, key, value_type, overflow_wraps, lenient_parse);
}

// The template's body lives in this source file while the header just declares it, so callers
// elsewhere link against these instantiations. A new key or integer type must be covered here too.
#define VEXIL_INSTANTIATE_PACK_KEY(K, I)                                                          \
  template Result<ArrayRef> primitive_to_dictionary<K, int8_t>(const arrow::PrimitiveArray<int8_t>&);   \
  template Result<ArrayRef> primitive_to_dictionary<K, int16_t>(const arrow::PrimitiveArray<int16_t>&); \
  template Result<ArrayRef> primitive_to_dictionary<K, int32_t>(const arrow::PrimitiveArray<int32_t>&); \
  template Result<ArrayRef> primitive_to_dictionary<K, int64_t>(const arrow::PrimitiveArray<int64_t>&); \
  template Result<ArrayRef> primitive_to_dictionary<K, uint8_t>(const arrow::PrimitiveArray<uint8_t>&); \
  template Result<ArrayRef> primitive_to_dictionary<K, uint16_t>(const arrow::PrimitiveArray<uint16_t>&); \
  template Result<ArrayRef> primitive_to_dictionary<K, uint32_t>(const arrow::PrimitiveArray<uint32_t>&); \
  template Result<ArrayRef> primitive_to_dictionary<K, uint64_t>(const arrow::PrimitiveArray<uint64_t>&);
VEXIL_FOR_EACH_DICTIONARY_KEY(VEXIL_INSTANTIATE_PACK_KEY)
#undef VEXIL_INSTANTIATE_PACK_KEY

}  // namespace vexil::compute
