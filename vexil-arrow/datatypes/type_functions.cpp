/// Debug texts of Arrow types and fields, storage types, the null-only test and extension lookup.
#include <fmt/format.h>

#include "vexil-arrow/datatypes/datatype.h"
#include "vexil-error/debug_text.h"
#include "vexil-error/panic.h"

namespace vexil::arrow {

namespace {

// An absent name gives None, while a present but empty one still gives Some(...), so the two can
// be told apart in the text.
std::string opt_name_debug(const std::optional<NameStr>& n) {
  return n ? "Some(" + debug_str(n->view()) + ")" : "None";
}

// Recurses through Field::debug, and from there through ArrowDataType::debug, so nested types
// print to their full depth. An empty list gives "[]".
std::string fields_debug(const std::vector<Field>& fields) {
  std::string out = "[";
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i != 0) out += ", ";
    out += fields[i].debug();
  }
  return out + "]";
}

const char* bool_text(bool b) { return b ? "true" : "false"; }

// Variant names in tag order.
constexpr std::string_view kTagNames[] = {
    "Null",      "Boolean",     "Int8",          "Int16",     "Int32",      "Int64",      "Int128",
    "UInt8",     "UInt16",      "UInt32",        "UInt64",    "Float16",    "Float32",    "Float64",
    "Timestamp", "Date32",      "Date64",        "Time32",    "Time64",     "Duration",   "Interval",
    "Binary",    "FixedSizeBinary", "LargeBinary", "Utf8",    "LargeUtf8",  "List",       "FixedSizeList",
    "LargeList", "Struct",      "Map",           "Dictionary", "Decimal",   "Decimal256", "Extension",
    "BinaryView", "Utf8View",   "Unknown",       "Union"};

}  // namespace

std::string ArrowDataType::debug() const {
  // The index of the held alternative picks the name, so kTagNames must keep the order and length
  // of the variant: index 14 has to be Timestamp. Adding or moving an alternative means changing
  // the table too, or later types print under a neighbour's name.
  std::string name(kTagNames[v_.index()]);
  return std::visit(
      [&](const auto& x) -> std::string {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, adt::Timestamp>) {
          return fmt::format("{}({}, {})", name, time_unit_name(x.unit), opt_name_debug(x.tz));
        } else if constexpr (std::is_same_v<T, adt::Time32> || std::is_same_v<T, adt::Time64> ||
                             std::is_same_v<T, adt::Duration>) {
          return fmt::format("{}({})", name, time_unit_name(x.unit));
        } else if constexpr (std::is_same_v<T, adt::Interval>) {
          return fmt::format("{}({})", name, interval_unit_name(x.unit));
        } else if constexpr (std::is_same_v<T, adt::FixedSizeBinary>) {
          return fmt::format("{}({})", name, x.size);
        } else if constexpr (std::is_same_v<T, adt::List> || std::is_same_v<T, adt::LargeList>) {
          return fmt::format("{}({})", name, x.field->debug());
        } else if constexpr (std::is_same_v<T, adt::FixedSizeList>) {
          return fmt::format("{}({}, {})", name, x.field->debug(), x.size);
        } else if constexpr (std::is_same_v<T, adt::Struct>) {
          return fmt::format("{}({})", name, fields_debug(x.fields));
        } else if constexpr (std::is_same_v<T, adt::Map>) {
          return fmt::format("{}({}, {})", name, x.field->debug(), bool_text(x.keys_sorted));
        } else if constexpr (std::is_same_v<T, adt::Dictionary>) {
          // The key is an integer type rather than a full data type, so it goes through
          // integer_type_name; only the values type recurses.
          return fmt::format("{}({}, {}, {})", name, integer_type_name(x.key), x.values->debug(), bool_text(x.sorted));
        } else if constexpr (std::is_same_v<T, adt::Decimal> || std::is_same_v<T, adt::Decimal256>) {
          return fmt::format("{}({}, {})", name, x.precision, x.scale);
        } else if constexpr (std::is_same_v<T, adt::Extension>) {
          return fmt::format("{}({})", name, x.ext->debug());
        } else if constexpr (std::is_same_v<T, adt::Union>) {
          return fmt::format("{}({})", name, x.u->debug());
        } else {
          // Types without parameters end here and print their bare name, for example "Int64". A
          // new alternative that carries parameters also lands here until it gets its own branch,
          // and its parameters would then be absent from the text.
          return name;
        }
      },
      v_);
}

// A null reference prints None and an empty map prints Some({}). Pairs come out in the map's own
// iteration order.
std::string metadata_debug(const FieldMetadataRef& m) {
  if (!m) return "None";
  std::string out = "Some({";
  bool first = true;
  for (const auto& [k, v] : *m) {
    if (!first) out += ", ";
    first = false;
    out += debug_str(k.view()) + ": " + debug_str(v.view());
  }
  return out + "})";
}

std::string Field::debug() const {
  // The doubled braces are fmt escapes for literal ones. The dtype call closes the recursion that
  // fields_debug and the list branches of ArrowDataType::debug start.
  return fmt::format("Field {{ name: {}, dtype: {}, is_nullable: {}, metadata: {} }}", debug_str(name.view()),
                     dtype.debug(), bool_text(is_nullable), metadata_debug(metadata));
}

std::string ExtensionType::debug() const {
  return fmt::format("ExtensionType {{ name: {}, inner: {}, metadata: {} }}", debug_str(name.view()), inner.debug(),
                     opt_name_debug(metadata));
}

std::string UnionType::debug() const {
  std::string ids_text = "None";
  if (ids) {
    ids_text = "Some([";
    // Ids 0 and 5 give "Some([0, 5])"; a present but empty list gives "Some([])", distinct from
    // None.
    for (size_t i = 0; i < ids->size(); ++i) ids_text += (i == 0 ? "" : ", ") + std::to_string((*ids)[i]);
    ids_text += "])";
  }
  return fmt::format("UnionType {{ fields: {}, ids: {}, mode: {} }}", fields_debug(fields), ids_text,
                     union_mode_name(mode));
}

// Maps a logical type to the type its values are stored as, recursing through lists, structs and
// extensions. A List of Date32 becomes a List of Int32.
ArrowDataType arrow_dtype_to_storage_type(const ArrowDataType& t) {
  switch (t.tag()) {
    case ArrowTypeTag::Timestamp:
    case ArrowTypeTag::Date64:
    case ArrowTypeTag::Time64:
    case ArrowTypeTag::Duration: return ArrowDataType::int64();
    case ArrowTypeTag::Date32:
    case ArrowTypeTag::Time32: return ArrowDataType::int32();
    case ArrowTypeTag::Interval:
      switch (t.interval_unit()) {
        case IntervalUnit::YearMonth: return ArrowDataType::int32();
        case IntervalUnit::DayTime: return ArrowDataType::int64();
        case IntervalUnit::MonthDayNano: panic("not implemented");
      }
      // Reached only by a unit outside the three cases, which then runs into the unreachable
      // marker at the end.
      break;
    case ArrowTypeTag::List:
    case ArrowTypeTag::LargeList:
    case ArrowTypeTag::FixedSizeList: {
      // Works on a copy and replaces only the dtype, so the child's name, nullability and metadata
      // survive.
      Field child = t.child();
      child.dtype = arrow_dtype_to_storage_type(child.dtype);
      if (t.is(ArrowTypeTag::List)) return ArrowDataType::list(std::move(child));
      if (t.is(ArrowTypeTag::LargeList)) return ArrowDataType::large_list(std::move(child));
      return ArrowDataType::fixed_size_list(std::move(child), t.fixed_size());
    }
    case ArrowTypeTag::Struct: {
      std::vector<Field> fields = t.fields();
      for (Field& f : fields) f.dtype = arrow_dtype_to_storage_type(f.dtype);
      return ArrowDataType::struct_(std::move(fields));
    }
    // Only the key type is kept, since a dictionary array stores keys; the values type is dropped
    // from the result.
    case ArrowTypeTag::Dictionary: return ArrowDataType::from_integer_type(t.dictionary_key());
    case ArrowTypeTag::Extension: return arrow_dtype_to_storage_type(t.extension_type().inner);
    // Because of the recursion, this also stops for a Map or Union nested inside a list, struct or
    // extension.
    case ArrowTypeTag::Map:
    case ArrowTypeTag::Union: panic("not implemented");
    default: return t;
  }
  VEXIL_UNREACHABLE();
}

// True when every leaf reached through large lists, fixed-size lists and structs is Null. Tags
// without a case give false without a look at what they contain.
bool is_null_only_type(const ArrowDataType& t) {
  switch (t.tag()) {
    case ArrowTypeTag::Null: return true;
    case ArrowTypeTag::LargeList:
    case ArrowTypeTag::FixedSizeList: return is_null_only_type(t.child().dtype);
    case ArrowTypeTag::Struct:
      for (const Field& f : t.fields()) {
        if (!is_null_only_type(f.dtype)) return false;
      }
      // A struct with no fields gets here without entering the loop and so counts as null-only.
      return true;
    default: return false;
  }
}

// `nullable` describes the child field, not the list itself. The child is named "item", the same
// name the reshape levels use.
ArrowDataType fixed_size_list_type_of(ArrowDataType inner, size_t size, bool nullable) {
  return ArrowDataType::fixed_size_list(Field("item", std::move(inner), nullable), size);
}

std::optional<ExtensionInfo> extension_from_metadata(const FieldMetadata& m) {
  auto name = m.find(kExtensionNameKey);
  // The name key alone decides whether there is an extension: metadata without a name is ignored,
  // while a name without metadata gives an info whose metadata is absent.
  if (name == m.end()) return std::nullopt;
  ExtensionInfo info{name->second, std::nullopt};
  if (auto meta = m.find(kExtensionMetadataKey); meta != m.end()) info.metadata = meta->second;
  return info;
}

}  // namespace vexil::arrow
