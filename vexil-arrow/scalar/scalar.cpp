/// ArrowScalar kinds: construction checks, debug texts and the conversion of array elements into scalars.
#include "vexil-arrow/scalar/scalar.h"

#include <fmt/format.h>

#include <charconv>
#include <cmath>

#include "vexil-arrow/array/binary/binary.h"
#include "vexil-arrow/array/binview/binview.h"
#include "vexil-arrow/array/dictionary/dictionary.h"
#include "vexil-arrow/array/boolean/boolean.h"
#include "vexil-arrow/array/fixed_size_binary/fixed_size_binary.h"
#include "vexil-arrow/array/fixed_size_list/fixed_size_list.h"
#include "vexil-arrow/array/list/list.h"
#include "vexil-arrow/array/map/map.h"
#include "vexil-arrow/array/new.h"
#include "vexil-arrow/array/primitive/primitive.h"
#include "vexil-arrow/array/struct_/struct_.h"
#include "vexil-arrow/array/union/union.h"
#include "vexil-arrow/fmt/array_display.h"
#include "vexil-error/debug_text.h"

namespace vexil::arrow {

namespace {

// Floats read as in debug texts: positional with at least one decimal between 1e-4 and 1e16, else
// exponent form ("1e20", "1e-7"); "NaN", "inf", "-inf".
std::string float_debug(double v, bool single) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
  // The fixed form is only asked for between 1e-4 and 1e16, so it stays well within the 64 bytes.
  // Written out that way, 1e300 would take 301 digits.
  char buf[64];
  const double a = std::fabs(v);
  // Zero is named on its own because it lies below 1e-4 and would otherwise come out in exponent
  // form. Negative zero takes this path too and reads "-0.0".
  const bool positional = a == 0.0 || (a >= 1e-4 && a < 1e16);
  const auto fmt_kind = positional ? std::chars_format::fixed : std::chars_format::scientific;
  // A single is narrowed back to float first, so that to_chars finds the shortest digits that
  // round-trip as a float. 0.1f reads "0.1"; formatted as a double it would read
  // "0.10000000149011612".
  auto r = single ? std::to_chars(buf, buf + sizeof buf, static_cast<float>(v), fmt_kind)
                  : std::to_chars(buf, buf + sizeof buf, v, fmt_kind);
  std::string s(buf, r.ptr);
  if (positional) {
    // to_chars writes a whole number without a point, so 5.0 arrives as "5" and leaves as "5.0".
    if (s.find('.') == std::string::npos) s += ".0";
    return s;
  }
  // "1.5e+20" -> "1.5e20", "1e-07" -> "1e-7".
  const size_t e = s.find('e');
  std::string mant = s.substr(0, e);
  std::string exp = s.substr(e + 1);
  bool neg = false;
  // The sign is taken off before the zeros are trimmed, since the trimming looks for '0' at the
  // front. For "-07" the sign goes into `neg`, "07" shrinks to "7", and the minus is put back in
  // the return. A plus is dropped.
  if (!exp.empty() && (exp[0] == '+' || exp[0] == '-')) {
    neg = exp[0] == '-';
    exp.erase(0, 1);
  }
  while (exp.size() > 1 && exp[0] == '0') exp.erase(0, 1);
  return mant + "e" + (neg ? "-" : "") + exp;
}

template <class T>
std::string native_debug(T v) {
  // Half floats are widened and then get the shortest digits of the widened float, not of the
  // half. The half nearest to 0.1 therefore reads "0.099975586".
  if constexpr (std::is_same_v<T, float16>) {
    return float_debug(float16_to_float(v), true);
  } else if constexpr (std::is_same_v<T, float>) {
    return float_debug(v, true);
  } else if constexpr (std::is_same_v<T, double>) {
    return float_debug(v, false);
  } else {
    return fmt::format("{}", v);
  }
}

// Bytes print as decimal numbers: the two bytes of "AB" give "[65, 66]", and an empty string gives
// "[]".
std::string bytes_debug(std::span<const uint8_t> bytes) { return fmt::format("[{}]", fmt::join(bytes, ", ")); }
std::string bytes_debug(std::string_view bytes) {
  // The view kinds keep their bytes in a std::string. Joined as char they would print as
  // characters, so they are viewed as uint8_t and take the numeric path.
  return bytes_debug(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
}

std::string some(const std::string& inner) { return "Some(" + inner + ")"; }

// The display text of an array inside a scalar's debug text.
std::string array_text(const Array& array) {
  std::string out;
  // debug() returns a plain string and has no way to hand back an error, so a failure to print the
  // nested array stops here.
  if (auto r = array_debug(array, out); !r) panic(r.error().display());
  return out;
}

template <OffsetType O>
constexpr const char* offset_phantom() {
  return sizeof(O) == 4 ? "PhantomData<i32>" : "PhantomData<i64>";
}

// Does not return, so the constructors below can use it as a check and go on as if the condition
// held.
[[noreturn]] void equality_stop(const std::string& what) { panic("assertion failed: " + what); }

}  // namespace

const ArrowDataType& NullScalar::dtype() const {
  // dtype() returns a reference, so the type needs storage that outlives the call. A scalar
  // without a `dtype_` member shares this one object, built on first use.
  static const ArrowDataType kType = ArrowDataType::null();
  return kType;
}

std::string BooleanScalar::debug() const {
  return fmt::format("BooleanScalar {{ value: {} }}", value ? some(*value ? "true" : "false") : "None");
}
const ArrowDataType& BooleanScalar::dtype() const {
  static const ArrowDataType kType = ArrowDataType::boolean();
  return kType;
}

template <NativeType T>
std::string PrimitiveScalar<T>::debug() const {
  return fmt::format("PrimitiveScalar {{ value: {}, dtype: {} }}", value ? some(native_debug(*value)) : "None",
                     dtype_.debug());
}

template <NativeType T>
PrimitiveScalar<T> primitive_scalar_new(ArrowDataType dtype, std::optional<T> value) {
  // The test compares physical kinds, so a logical type stored as T passes: int32_t is accepted
  // for Date32 as well as for Int32. PrimitiveScalar's own constructor makes no such test, which
  // makes this function the checked way to build one.
  if (!dtype.to_physical_type().eq_primitive(NativeTraits<T>::kPrimitive)) {
    const std::string_view name =
        std::is_same_v<T, float16> ? std::string_view("vexil_arrow::types::native::f16") : NativeTraits<T>::kName;
    panic(fmt::format("Type {} does not support logical type {}", name, dtype.debug()));
  }
  return PrimitiveScalar<T>(value, std::move(dtype));
}

// Both values become present optionals, so neither scalar can be null. `dtype` is copied for each
// call, and each call checks it.
template <NativeType T>
std::pair<ScalarRef, ScalarRef> primitive_scalar_pair(const ArrowDataType& dtype, T a, T b) {
  return {std::make_unique<PrimitiveScalar<T>>(primitive_scalar_new<T>(dtype, a)),
          std::make_unique<PrimitiveScalar<T>>(primitive_scalar_new<T>(dtype, b))};
}

template <OffsetType O>
std::string BinaryScalar<O>::debug() const {
  return fmt::format("BinaryScalar {{ value: {}, phantom: {} }}", value ? some(bytes_debug(*value)) : "None",
                     offset_phantom<O>());
}
template <OffsetType O>
const ArrowDataType& BinaryScalar<O>::dtype() const {
  // Each offset width is its own instantiation with its own static, so the choice is made once for
  // each.
  static const ArrowDataType kType = sizeof(O) == 4 ? ArrowDataType::binary() : ArrowDataType::large_binary();
  return kType;
}

template <OffsetType O>
std::string Utf8Scalar<O>::debug() const {
  return fmt::format("Utf8Scalar {{ value: {}, phantom: {} }}", value ? some(debug_str(*value)) : "None",
                     offset_phantom<O>());
}
template <OffsetType O>
const ArrowDataType& Utf8Scalar<O>::dtype() const {
  static const ArrowDataType kType = sizeof(O) == 4 ? ArrowDataType::utf8() : ArrowDataType::large_utf8();
  return kType;
}

template <bool kText>
std::string ViewScalar<kText>::debug() const {
  if (!value) return "Scalar(None)";
  // `value` is a std::string for both kinds, so both branches compile whatever kText is. The bytes
  // branch converts it to a string_view and lands in the overload that views it as uint8_t.
  return "Scalar(" + some(kText ? debug_str(*value) : bytes_debug(*value)) + ")";
}
template <bool kText>
const ArrowDataType& ViewScalar<kText>::dtype() const {
  static const ArrowDataType kType = kText ? ArrowDataType::utf8_view() : ArrowDataType::binary_view();
  return kType;
}

template <OffsetType O>
ListScalar<O>::ListScalar(ArrowDataType dtype, std::optional<ArrayRef> v) : valid(v.has_value()), dtype_(std::move(dtype)) {
  // The parameter has already been moved from, so the type is read from the member. A type that is
  // not the matching list kind stops here, even when the scalar is null.
  auto child = list_child_field<O>(dtype_);
  if (!child) panic(child.error().display());
  if (v) {
    if (!((*v)->dtype() == (*child)->dtype)) equality_stop("values.dtype() == inner_dtype");
    values = std::move(*v);
  } else {
    // A null list still gets a real array of length zero, so debug() and the copy constructor can
    // dereference `values` without a test. An empty list looks the same in `values`; only `valid`
    // tells the two apart.
    values = new_empty_array((*child)->dtype);
  }
}
template <OffsetType O>
std::string ListScalar<O>::debug() const {
  return fmt::format("ListScalar {{ values: {}, is_valid: {}, phantom: {}, dtype: {} }}", array_text(*values), valid,
                     offset_phantom<O>(), dtype_.debug());
}

// Unlike ListScalar, a null leaves `values` absent. An empty child array would break the rule that
// a present value has exactly the type's width as its length.
FixedSizeListScalar::FixedSizeListScalar(ArrowDataType dtype, std::optional<ArrayRef> v) : dtype_(std::move(dtype)) {
  auto cs = fixed_size_list_child_and_size(dtype_);
  if (!cs) panic(cs.error().display());
  if (v) {
    if (!((*v)->dtype() == cs->first->dtype)) equality_stop("values.dtype() == inner_dtype");
    // With a width of 3, an array of two elements stops here although its type matches.
    if ((*v)->len() != cs->second) equality_stop("values.len() == size");
    values = std::move(*v);
  }
}
FixedSizeListScalar::FixedSizeListScalar(const FixedSizeListScalar& o) : ArrowScalar(o), dtype_(o.dtype_) {
  // The copy gets its own array box, and an absent value stays absent.
  if (o.values) values = (*o.values)->boxed_clone();
}
std::string FixedSizeListScalar::debug() const {
  return fmt::format("FixedSizeListScalar {{ values: {}, dtype: {} }}",
                     values ? some(array_text(**values)) : "None", dtype_.debug());
}

FixedSizeBinaryScalar::FixedSizeBinaryScalar(ArrowDataType dtype, std::optional<std::vector<uint8_t>> v)
    : value(std::move(v)), dtype_(std::move(dtype)) {
  // Tested whether or not there is a value, so a null scalar of another kind is refused too.
  if (dtype_.to_physical_type().type != PhysicalType::FixedSizeBinary) {
    equality_stop("dtype.to_physical_type() == PhysicalType::FixedSizeBinary");
  }
  // The width is checked by building the type that the bytes would have: four bytes must equal
  // fixed_size_binary(4). The extension wrapper is taken off first, because otherwise an extension
  // type over the same width would never compare equal.
  if (value && !(dtype_.strip_extension() == ArrowDataType::fixed_size_binary(value->size()))) {
    equality_stop("dtype == DataType::FixedSizeBinary(value.len())");
  }
}
std::string FixedSizeBinaryScalar::debug() const {
  return fmt::format("FixedSizeBinaryScalar {{ value: {}, dtype: {} }}", value ? some(bytes_debug(*value)) : "None",
                     dtype_.debug());
}

// The field scalars are taken over as given, without a comparison with the fields of `dtype`; the
// caller supplies one for each field, in field order. `valid` is kept apart because a null row and
// a row of a struct without fields both have empty `values`.
StructScalar::StructScalar(ArrowDataType dtype, std::optional<std::vector<ScalarRef>> v)
    : valid(v.has_value()), dtype_(std::move(dtype)) {
  if (v) values = std::move(*v);
}
// The fields are owned through unique_ptr, so the default copy would not compile. Each field is
// cloned, which recurses through nested structs.
StructScalar::StructScalar(const StructScalar& o) : ArrowScalar(o), valid(o.valid), dtype_(o.dtype_) {
  values.reserve(o.values.size());
  for (const ScalarRef& s : o.values) values.push_back(s->boxed_clone());
}
std::string StructScalar::debug() const {
  std::string items;
  for (size_t k = 0; k < values.size(); ++k) {
    if (k > 0) items += ", ";
    // Each field prints itself, nested kinds included. A null struct prints "values: []" with
    // is_valid false.
    items += values[k]->debug();
  }
  return fmt::format("StructScalar {{ values: [{}], is_valid: {}, dtype: {} }}", items, valid, dtype_.debug());
}

// Follows the same plan as ListScalar: the type is checked first, then the value's type against
// the entry field, and a null gets an empty array so that `values` can always be dereferenced.
MapScalar::MapScalar(ArrowDataType dtype, std::optional<ArrayRef> v) : valid(v.has_value()), dtype_(std::move(dtype)) {
  auto entry = map_entry_field(dtype_);
  if (!entry) panic(entry.error().display());
  if (v) {
    if (!((*v)->dtype() == (*entry)->dtype)) equality_stop("values.dtype() == inner_dtype");
    values = std::move(*v);
  } else {
    values = new_empty_array((*entry)->dtype);
  }
}
std::string MapScalar::debug() const {
  return fmt::format("MapScalar {{ values: {}, is_valid: {}, dtype: {} }}", array_text(*values), valid,
                     dtype_.debug());
}

template <DictionaryKey K>
std::string DictionaryScalar<K>::debug() const {
  // The scalar does not keep the key's value, only its type through K. The text shows that type as
  // the phantom's parameter, so int8_t keys give "PhantomData<i8>".
  std::string_view key = "u32";
  switch (DictionaryKeyTraits<K>::kIntegerType) {
    case IntegerType::Int8: key = "i8"; break;
    case IntegerType::Int16: key = "i16"; break;
    case IntegerType::Int32: key = "i32"; break;
    case IntegerType::Int64: key = "i64"; break;
    case IntegerType::Int128: key = "i128"; break;
    case IntegerType::UInt8: key = "u8"; break;
    case IntegerType::UInt16: key = "u16"; break;
    case IntegerType::UInt32: key = "u32"; break;
    case IntegerType::UInt64: key = "u64"; break;
  }
  return fmt::format("DictionaryScalar {{ value: {}, phantom: PhantomData<{}>, dtype: {} }}",
                     value ? some((*value)->debug()) : "None", key, dtype_.debug());
}

std::string UnionScalar::debug() const {
  // `value` is dereferenced without a test, so a union scalar must be built with a real box. A
  // null member is a box whose scalar is not valid, never an empty pointer.
  return fmt::format("UnionScalar {{ value: {}, type_: {}, dtype: {} }}", value->debug(), type, dtype_.debug());
}

ScalarRef union_value_at(const UnionArray& array, size_t i) {
  // The child's number and the slot's type id are separate things, as Arrow lets ids differ from
  // child order. The number picks the field to read, while the id is what the scalar stores.
  // child_position then gives the element inside that field, which need not be `i`.
  const size_t child = array.child_index(i);
  return std::make_unique<UnionScalar>(array_value_to_scalar(array.field(child), array.child_position(i)),
                                       array.types()[i], array.dtype());
}

ScalarRef array_value_to_scalar(const Array& array, size_t i) {
  const PhysicalKind kind = array.dtype().to_physical_type();
  if (kind.type == PhysicalType::Null) return std::make_unique<NullScalar>();
  // The index is tested before the validity, so an out-of-range index stops even where it would be null.
  if (kind.type != PhysicalType::Union) VEXIL_ASSERT(i < array.len(), "assertion failed: i < self.len()");
  // Read once for the cases below. They touch the stored value only when this is true, because
  // Arrow leaves the content under a null slot unspecified.
  const bool valid = !array.is_null_no_check(i);
  switch (kind.type) {
    case PhysicalType::Boolean: {
      const auto& a = array_cast<BooleanArray>(array);
      return std::make_unique<BooleanScalar>(valid ? std::optional(a.values().get_bit_unchecked(i)) : std::nullopt);
    }
    case PhysicalType::Primitive: {
      // The visitor turns the runtime primitive kind into the C++ type T. The scalar takes the
      // array's own dtype, so a Date32 element stays a date and does not turn into a plain Int32.
      auto r = visit_primitive(kind.primitive_type(), [&]<class T>(std::type_identity<T>) -> Result<ScalarRef> {
        const auto& a = array_cast<PrimitiveArray<T>>(array);
        return ScalarRef(std::make_unique<PrimitiveScalar<T>>(
            primitive_scalar_new<T>(a.dtype(), valid ? std::optional<T>(a.value_unchecked(i)) : std::nullopt)));
      });
      // Reached for a primitive kind that the visitor has no array type for.
      if (!r) panic(r.error().display());
      return std::move(*r);
    }
    case PhysicalType::Binary:
    case PhysicalType::LargeBinary: {
      // One body serves both offset widths; the tag argument picks O. The bytes are copied, so the
      // scalar does not depend on the array afterwards. An empty element becomes a present, empty
      // vector, which differs from the absent value of a null.
      auto bytes = [&]<class O>(std::type_identity<O>) -> ScalarRef {
        const auto& a = array_cast<BinaryArray<O>>(array);
        std::optional<std::vector<uint8_t>> v;
        if (valid) {
          auto b = a.value_unchecked(i);
          v.emplace(b.begin(), b.end());
        }
        return std::make_unique<BinaryScalar<O>>(std::move(v));
      };
      return kind.type == PhysicalType::Binary ? bytes(std::type_identity<int32_t>{})
                                               : bytes(std::type_identity<int64_t>{});
    }
    case PhysicalType::Utf8:
    case PhysicalType::LargeUtf8: {
      auto text = [&]<class O>(std::type_identity<O>) -> ScalarRef {
        const auto& a = array_cast<Utf8Array<O>>(array);
        return std::make_unique<Utf8Scalar<O>>(valid ? std::optional<std::string>(a.value_unchecked(i)) : std::nullopt);
      };
      return kind.type == PhysicalType::Utf8 ? text(std::type_identity<int32_t>{}) : text(std::type_identity<int64_t>{});
    }
    case PhysicalType::BinaryView: {
      const auto& a = array_cast<BinaryViewArray>(array);
      std::optional<std::string> v;
      if (valid) {
        auto b = a.value_unchecked(i);
        // The length is passed explicitly, so zero bytes inside the value are kept.
        v.emplace(reinterpret_cast<const char*>(b.data()), b.size());
      }
      return std::make_unique<ViewScalar<false>>(std::move(v));
    }
    case PhysicalType::Utf8View: {
      const auto& a = array_cast<Utf8ViewArray>(array);
      return std::make_unique<ViewScalar<true>>(valid ? std::optional<std::string>(a.value_unchecked(i)) : std::nullopt);
    }
    case PhysicalType::FixedSizeBinary: {
      const auto& a = array_cast<FixedSizeBinaryArray>(array);
      std::optional<std::vector<uint8_t>> v;
      if (valid) {
        auto b = a.value_unchecked(i);
        v.emplace(b.begin(), b.end());
      }
      return std::make_unique<FixedSizeBinaryScalar>(a.dtype(), std::move(v));
    }
    case PhysicalType::List: {
      const auto& a = array_cast<ListArray<int32_t>>(array);
      // The element comes out as an array of its own, and the constructor checks its type against
      // the child field again.
      return std::make_unique<ListScalar<int32_t>>(a.dtype(), valid ? std::optional(a.value_unchecked(i)) : std::nullopt);
    }
    case PhysicalType::LargeList: {
      const auto& a = array_cast<ListArray<int64_t>>(array);
      return std::make_unique<ListScalar<int64_t>>(a.dtype(), valid ? std::optional(a.value_unchecked(i)) : std::nullopt);
    }
    case PhysicalType::FixedSizeList: {
      const auto& a = array_cast<FixedSizeListArray>(array);
      return std::make_unique<FixedSizeListScalar>(a.dtype(), valid ? std::optional(a.value_unchecked(i)) : std::nullopt);
    }
    case PhysicalType::Map: {
      const auto& a = array_cast<MapArray>(array);
      return std::make_unique<MapScalar>(a.dtype(), valid ? std::optional(a.value_unchecked(i)) : std::nullopt);
    }
    case PhysicalType::Struct: {
      const auto& a = array_cast<StructArray>(array);
      // Stays absent for a null row, and the children are then not visited at all. A valid row may
      // still hold null fields: {1, null} gives a valid StructScalar whose second scalar is not
      // valid.
      std::optional<std::vector<ScalarRef>> fields;
      if (valid) {
        fields.emplace();
        fields->reserve(a.num_children());
        // Children are read at the same index as the row. The recursive call tests `i` against the
        // child's own length.
        for (const ArrayRef& c : a.children()) fields->push_back(array_value_to_scalar(*c, i));
      }
      return std::make_unique<StructScalar>(a.dtype(), std::move(fields));
    }
    case PhysicalType::Union: {
      const auto& a = array_cast<UnionArray>(array);
      // Unions are left out of the shared index test above so that this one can stop with its own
      // wording.
      VEXIL_ASSERT(i < a.len(), "assertion failed: index < self.len()");
      return union_value_at(a, i);
    }
    case PhysicalType::Dictionary:
      return visit_dictionary_key(kind.key_type(), [&]<class K>(std::type_identity<K>) -> ScalarRef {
        const auto& a = array_cast<DictionaryArray<K>>(array);
        std::optional<ScalarRef> value;
        // The key is read only for a valid slot. With values ["a", "b", "c"] and key 2 the result
        // wraps "c". If the value under a valid key is itself null, the outer scalar still counts
        // as valid and holds an inner one that does not.
        if (valid) value = array_value_to_scalar(a.values(), a.key_index(i));
        return std::make_unique<DictionaryScalar<K>>(std::move(value), a.dtype());
      });
    // Answered at the top of the function; listed here so that the switch names this kind as well.
    case PhysicalType::Null:
      break;
  }
  VEXIL_UNREACHABLE();
}

#define VEXIL_INSTANTIATE_PRIMITIVE_SCALAR(T, P, NAME)                                \
  template class PrimitiveScalar<T>;                                                  \
  template PrimitiveScalar<T> primitive_scalar_new<T>(ArrowDataType, std::optional<T>); \
  template std::pair<ScalarRef, ScalarRef> primitive_scalar_pair<T>(const ArrowDataType&, T, T);
// The template bodies live in this file and the header declares the instantiations extern, so they
// must be produced here. A type declared there but not instantiated here fails at link time.
VEXIL_FOR_EACH_NATIVE_TYPE(VEXIL_INSTANTIATE_PRIMITIVE_SCALAR)
#undef VEXIL_INSTANTIATE_PRIMITIVE_SCALAR
template class BinaryScalar<int32_t>;
template class BinaryScalar<int64_t>;
template class Utf8Scalar<int32_t>;
template class Utf8Scalar<int64_t>;
template class ViewScalar<false>;
template class ViewScalar<true>;
template class ListScalar<int32_t>;
template class ListScalar<int64_t>;
#define VEXIL_INSTANTIATE_DICTIONARY_SCALAR(K, I) template class DictionaryScalar<K>;
// Both this list and the header's run over the same key macro, which keeps the two in step.
VEXIL_FOR_EACH_DICTIONARY_KEY(VEXIL_INSTANTIATE_DICTIONARY_SCALAR)
#undef VEXIL_INSTANTIATE_DICTIONARY_SCALAR

}  // namespace vexil::arrow
