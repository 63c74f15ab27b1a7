/// Element writers by physical kind and the array display built on them.
#include "vexil-arrow/fmt/array_display.h"

#include <fmt/format.h>

#include <span>

#include "vexil-arrow/array/binary/binary.h"
#include "vexil-arrow/array/binview/binview.h"
#include "vexil-arrow/array/boolean/boolean.h"
#include "vexil-arrow/array/dictionary/dictionary.h"
#include "vexil-arrow/array/fixed_size_binary/fixed_size_binary.h"
#include "vexil-arrow/array/fixed_size_list/fixed_size_list.h"
#include "vexil-arrow/array/list/list.h"
#include "vexil-arrow/array/map/map.h"
#include "vexil-arrow/array/primitive/primitive.h"
#include "vexil-arrow/array/struct_/struct_.h"
#include "vexil-arrow/array/union/union.h"
#include "vexil-error/macros.h"

namespace vexil::arrow {

namespace {

// Builds, for an array, a closure that appends the text of element i to a string. array_debug
// writes the head and brackets and tests nulls itself, while nested values go through
// value_formatter_for, which puts a null test in front of the writer that kind_writer picks.
// Writers of nested kinds call value_formatter_for again for their children, so the recursion
// follows the data type. The closures borrow the array and the null text, so both must outlive
// them. Text is appended as it is produced, so a failure leaves partial output behind.
void write_byte_list(std::string& out, std::span<const uint8_t> bytes) {
  out += '[';
  for (size_t k = 0; k < bytes.size(); ++k) {
    if (k > 0) out += ", ";
    // Formatting is what makes a number of the byte: appending it directly would add the raw
    // character, so 104 would give "h".
    out += fmt::format("{}", bytes[k]);
  }
  out += ']';
}

// Views the text in place as unsigned bytes, so write_byte_list prints 0 to 255; the span is valid
// only as long as the text behind `s`.
std::span<const uint8_t> text_bytes(std::string_view s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

// "[", every element of `slice` through its own writer, "]" (the slice's own validity decides the nulls).
Status write_nested_list(std::string& out, const Array& slice, std::string_view null_text) {
  // Built before the bracket and even for an empty slice, so a list of an unsupported element kind
  // fails here instead of writing "[]".
  VEXIL_ASSIGN_OR_RETURN(ValueWriter w, value_formatter_for(slice, null_text));
  out += '[';
  for (size_t j = 0; j < slice.len(); ++j) {
    if (j > 0) out += ", ";
    VEXIL_TRY(w(out, j));
  }
  out += ']';
  return {};
}

// Builds a writer for a single element and drops it again. Struct, union and dictionary writers
// use it, so an unsupported child kind fails only once a non-null parent element is written, not
// when the parent's writer is built.
Status write_element_of(std::string& out, const Array& array, std::string_view null_text, size_t i) {
  VEXIL_ASSIGN_OR_RETURN(ValueWriter w, value_formatter_for(array, null_text));
  return w(out, i);
}

template <OffsetType O>
ValueWriter list_writer(const Array& a, std::string_view null_text) {
  const auto& list = static_cast<const ListArray<O>&>(a);
  return [&list, null_text](std::string& out, size_t i) -> Status {
    // The slice's writer lives only inside this call, so nothing refers to the slice after the
    // statement ends.
    return write_nested_list(out, *list.value_unchecked(i), null_text);
  };
}

// The writer of a valid element; `top` writes Utf8View elements as texts (the array's own display) rather than
// as the byte lists of nested values.
Result<ValueWriter> kind_writer(const Array& a, std::string_view null_text, bool top) {
  // The physical type alone decides the static_casts below, so it must match the concrete class of
  // `a`. The writers picked here do not test the validity of their own element; the caller has to
  // do that first.
  const PhysicalKind kind = to_physical_type(a.dtype());
  switch (kind.type) {
    // Serves null arrays nested in other arrays; array_debug returns before asking for this
    // writer.
    case PhysicalType::Null:
      return ValueWriter([null_text](std::string& out, size_t) -> Status {
        out += null_text;
        return {};
      });
    case PhysicalType::Boolean: {
      const auto& b = static_cast<const BooleanArray&>(a);
      return ValueWriter([&b](std::string& out, size_t i) -> Status {
        out += b.values().get_bit_unchecked(i) ? "true" : "false";
        return {};
      });
    }
    case PhysicalType::Primitive:
      switch (kind.primitive_type()) {
        // Refused while the writer is built, so array_debug fails on these types even when the
        // array is empty or all null.
        case PrimitiveType::Int256:
        case PrimitiveType::UInt128:
        case PrimitiveType::DaysMs:
        case PrimitiveType::MonthDayNano:
          return EngineError::invalid_operation("operator does not support primitive `{}`",
                                                primitive_type_name(kind.primitive_type()));
        case PrimitiveType::Float16: {
          const auto& h = static_cast<const PrimitiveArray<float16>&>(a);
          return ValueWriter([&h](std::string& out, size_t i) -> Status {
            out += fmt::format("{}", float16_to_float(h.value_unchecked(i)));
            return {};
          });
        }
        default:
          return primitive_value_writer_for(a);
      }
    case PhysicalType::Binary:
    case PhysicalType::LargeBinary: {
      // One body serves both offset widths. The closure refers to the array itself, not to this
      // helper, so it stays valid after the helper is gone.
      auto bytes = [](const auto& arr) {
        return ValueWriter([&arr](std::string& out, size_t i) -> Status {
          write_byte_list(out, arr.value_unchecked(i));
          return {};
        });
      };
      if (kind.type == PhysicalType::Binary) return bytes(static_cast<const BinaryArray<int32_t>&>(a));
      return bytes(static_cast<const BinaryArray<int64_t>&>(a));
    }
    case PhysicalType::FixedSizeBinary: {
      const auto& f = static_cast<const FixedSizeBinaryArray&>(a);
      return ValueWriter([&f](std::string& out, size_t i) -> Status {
        write_byte_list(out, f.value_unchecked(i));
        return {};
      });
    }
    case PhysicalType::Utf8:
    case PhysicalType::LargeUtf8: {
      auto texts = [](const auto& arr) {
        return ValueWriter([&arr](std::string& out, size_t i) -> Status {
          out += arr.value_unchecked(i);
          return {};
        });
      };
      if (kind.type == PhysicalType::Utf8) return texts(static_cast<const Utf8Array<int32_t>&>(a));
      return texts(static_cast<const Utf8Array<int64_t>&>(a));
    }
    case PhysicalType::BinaryView: {
      const auto& v = static_cast<const BinaryViewArray&>(a);
      return ValueWriter([&v](std::string& out, size_t i) -> Status {
        write_byte_list(out, v.value_unchecked(i));
        return {};
      });
    }
    case PhysicalType::Utf8View: {
      const auto& v = static_cast<const Utf8ViewArray&>(a);
      // At the top "hi" is written as hi; inside a list or struct the same element becomes [104,
      // 105].
      if (top) {
        return ValueWriter([&v](std::string& out, size_t i) -> Status {
          out += v.value_unchecked(i);
          return {};
        });
      }
      return ValueWriter([&v](std::string& out, size_t i) -> Status {
        write_byte_list(out, text_bytes(v.value_unchecked(i)));
        return {};
      });
    }
    case PhysicalType::List:
      return list_writer<int32_t>(a, null_text);
    case PhysicalType::LargeList:
      return list_writer<int64_t>(a, null_text);
    case PhysicalType::FixedSizeList: {
      const auto& l = static_cast<const FixedSizeListArray&>(a);
      return ValueWriter([&l, null_text](std::string& out, size_t i) -> Status {
        return write_nested_list(out, *l.value_unchecked(i), null_text);
      });
    }
    case PhysicalType::Map: {
      const auto& m = static_cast<const MapArray&>(a);
      return ValueWriter([&m, null_text](std::string& out, size_t i) -> Status {
        return write_nested_list(out, *m.value_unchecked(i), null_text);
      });
    }
    case PhysicalType::Struct: {
      const auto& s = static_cast<const StructArray&>(a);
      return ValueWriter([&s, null_text](std::string& out, size_t i) -> Status {
        const std::vector<Field>& fields = s.fields();
        // The smaller count keeps both lookups in range should the field list and the children
        // differ in number; with no fields the result is "{}".
        const size_t n = std::min(fields.size(), s.num_children());
        out += '{';
        for (size_t k = 0; k < n; ++k) {
          if (k > 0) out += ", ";
          out += fields[k].name.view();
          out += ": ";
          // Children are read at the parent's own row i, and each applies its own nulls: a null b
          // beside a valid a gives {a: 1, b: None} when the null text is None.
          VEXIL_TRY(write_element_of(out, s.child(k), null_text, i));
        }
        out += '}';
        return {};
      });
    }
    case PhysicalType::Union: {
      // A null element of the selected child writes the null text, never the value stored under it.
      const auto& u = static_cast<const UnionArray&>(a);
      return ValueWriter([&u, null_text](std::string& out, size_t i) -> Status {
        // Two lookups select the element: which child row i uses, then its position in that child,
        // which need not be i.
        return write_element_of(out, u.field(u.child_index(i)), null_text, u.child_position(i));
      });
    }
    case PhysicalType::Dictionary:
      return visit_dictionary_key(kind.key_type(), [&]<class K>(std::type_identity<K>) -> Result<ValueWriter> {
        const auto& d = static_cast<const DictionaryArray<K>&>(a);
        return ValueWriter([&d, null_text](std::string& out, size_t i) -> Status {
          // The key is an index into the values: with keys [1, 0] and values [a, b], element 0
          // writes b. The null test on the values still applies, so a valid key may select a null.
          return write_element_of(out, d.values(), null_text, static_cast<size_t>(d.keys().value_unchecked(i)));
        });
      });
  }
  return EngineError::invalid_operation("no value text for {}", a.dtype().debug());
}

// The empty default covers null, primitive and fixed-size binary arrays, which array_debug handles
// without calling this.
std::string_view kind_head(PhysicalType t) {
  switch (t) {
    case PhysicalType::Boolean: return "BooleanArray";
    case PhysicalType::Binary: return "BinaryArray";
    case PhysicalType::LargeBinary: return "LargeBinaryArray";
    case PhysicalType::Utf8: return "Utf8Array";
    case PhysicalType::LargeUtf8: return "LargeUtf8Array";
    case PhysicalType::BinaryView: return "BinaryViewArray";
    case PhysicalType::Utf8View: return "Utf8ViewArray";
    case PhysicalType::List: return "ListArray";
    case PhysicalType::LargeList: return "LargeListArray";
    case PhysicalType::FixedSizeList: return "FixedSizeListArray";
    case PhysicalType::Struct: return "StructArray";
    case PhysicalType::Union: return "UnionArray";
    case PhysicalType::Map: return "MapArray";
    case PhysicalType::Dictionary: return "DictionaryArray";
    default: return "";
  }
}

}  // namespace

Result<ValueWriter> value_formatter_for(const Array& array, std::string_view null_text) {
  VEXIL_ASSIGN_OR_RETURN(ValueWriter kind, kind_writer(array, null_text, false));
  // The inner writer moves into the closure, which then owns it, while the array stays borrowed.
  // The null test comes first because a null slot's stored value has no meaning and, for a
  // dictionary, may not be a usable index.
  return ValueWriter([&array, null_text, kind = std::move(kind)](std::string& out, size_t i) -> Status {
    if (array.is_null(i)) {
      out += null_text;
      return {};
    }
    return kind(out, i);
  });
}

Status array_debug(const Array& array, std::string& out) {
  const PhysicalType t = to_physical_type(array.dtype()).type;
  if (t == PhysicalType::Null) {
    out += fmt::format("NullArray({})", array.len());
    return {};
  }
  // These kinds use the data type's text as the head, which keeps the type visible, as in Int32[1,
  // 2].
  if (t == PhysicalType::Primitive || t == PhysicalType::FixedSizeBinary) {
    out += array.dtype().debug();
  } else {
    out += kind_head(t);
  }
  VEXIL_ASSIGN_OR_RETURN(ValueWriter w, kind_writer(array, "None", true));
  const Bitmap* validity = array.validity();
  out += '[';
  for (size_t i = 0; i < array.len(); ++i) {
    if (i > 0) out += ", ";
    // No bitmap means no nulls. The test is needed here because kind_writer's result has none of
    // its own.
    if (validity != nullptr && !validity->get_bit_unchecked(i)) {
      out += "None";
    } else {
      VEXIL_TRY(w(out, i));
    }
  }
  out += ']';
  return {};
}

}  // namespace vexil::arrow
