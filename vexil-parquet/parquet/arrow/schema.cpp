/// Stored Arrow schemas and the conversion of the Parquet schema tree into Arrow fields.
#include "vexil-parquet/parquet/arrow/schema.h"

#include <absl/container/flat_hash_set.h>
#include <fmt/format.h>

#include <unordered_map>

#include "vexil-error/debug_text.h"
#include "vexil-error/macros.h"
#include "vexil-parquet/parquet/arrow/read/deserialize/leaf.h"
#include "vexil-parquet/parquet/metadata/key_value.h"
#include "vexil-utils/base64.h"
#include "vexil-utils/diagnostics.h"
#include "vexil-utils/env_switches.h"

namespace vexil::parquet {

namespace {

using arrow::ArrowDataType;
using arrow::Field;

// Works out the Arrow schema by which a Parquet file is read. The Parquet schema tree is converted
// node by node, groups recursing into their children, and a node that yields no type is dropped by
// its parent. Separately, an Arrow schema stored in the file's key-value metadata is decoded and
// its types rewritten to the ones the engine uses. The two are then compared column by column,
// down to the physical type of each leaf. The stored schema is used only when they agree, and the
// converted tree is used otherwise.
constexpr std::string_view kEnumValuesKey = "_VX_ENUM_VALUES";
constexpr std::string_view kCategoricalKey = "_VX_CATEGORICAL";

// A null metadata handle counts as holding neither key, and one of the two keys is enough. The
// answer decides whether a dictionary of non-text values stays a dictionary.
bool has_category_keys(const arrow::FieldMetadataRef& m) {
  return m && (m->contains(kEnumValuesKey) || m->contains(kCategoricalKey));
}

bool is_text_type(const ArrowDataType& t) {
  return t.is(arrow::ArrowTypeTag::Utf8) || t.is(arrow::ArrowTypeTag::LargeUtf8) ||
         t.is(arrow::ArrowTypeTag::Utf8View);
}

// Takes its field by value, so the type being rewritten is left as it was. Nested children go
// through the field-level function rather than the type-level one because only a field carries the
// metadata that decides about dictionaries.
Field normalized(Field f) {
  normalize_field_for_engine(f);
  return f;
}

arrow::TimeUnit arrow_unit(ParquetTimeUnit u) {
  switch (u) {
    case ParquetTimeUnit::Milliseconds: return arrow::TimeUnit::Millisecond;
    case ParquetTimeUnit::Microseconds: return arrow::TimeUnit::Microsecond;
    case ParquetTimeUnit::Nanoseconds: return arrow::TimeUnit::Nanosecond;
  }
  return arrow::TimeUnit::Millisecond;
}

// Declared ahead because the conversions are mutually recursive: list items can be groups, and
// groups can be lists.
std::optional<ArrowDataType> group_node_to_type(const GroupType& group, std::string_view parent_name,
                                                const SchemaConversionOptions& options);

// Children that convert to nothing are skipped, and a struct left without fields is itself
// nothing. Emptiness therefore spreads upward: a group whose only child is an empty group
// disappears too.
std::optional<ArrowDataType> struct_of(const std::vector<SchemaNode>& children,
                                       const SchemaConversionOptions& options) {
  std::vector<Field> fields;
  fields.reserve(children.size());
  for (const SchemaNode& child : children) {
    if (std::optional<Field> f = parquet_node_to_field(child, options)) fields.push_back(std::move(*f));
  }
  if (fields.empty()) return std::nullopt;
  return ArrowDataType::struct_(std::move(fields));
}

// The type of a node converted on its own (a group child of a list item).
std::optional<ArrowDataType> node_type(const SchemaNode& node, const SchemaConversionOptions& options) {
  if (node.is_primitive()) return primitive_node_to_type(node.primitive(), options);
  const GroupType& g = node.group();
  if (g.fields.empty()) return std::nullopt;
  // The node's own name is handed on as the parent name, so a list at this level tests its item
  // against this name plus "_tuple", not against the name of the list around it.
  return group_node_to_type(g, g.field_info.name.view(), options);
}

// Only the first child describes the item. For a List group `a` holding `repeated group list {
// optional int32 element }`, the item has one field and no tuple name, so the type is int32, the
// name is taken from `element`, and the result is a LargeList of nullable int32.
std::optional<ArrowDataType> list_node_to_type(const std::vector<SchemaNode>& children,
                                               std::string_view parent_name,
                                               const SchemaConversionOptions& options) {
  if (children.empty()) return std::nullopt;
  const SchemaNode& item = children.front();
  // 1. The item's type.
  std::optional<ArrowDataType> item_type;
  if (item.is_primitive()) {
    // The base type ignores repetition. With primitive_node_to_type, the usual `repeated int32 x`
    // item would be wrapped once more and give a list of lists.
    item_type = primitive_node_base_type(item.primitive(), options);
  } else {
    const GroupType& g = item.group();
    const std::string_view name = g.field_info.name.view();
    // A group with one field is normally just a layer around the element, but these two names mark
    // the group as the element itself. In a list `a`, an item `a_tuple { int32 x }` gives a list
    // of structs with the field x, while an item `bag { int32 x }` gives a list of int32.
    const bool tuple_name = name == "array" || name == std::string(parent_name) + "_tuple";
    if (g.fields.size() == 1 && !tuple_name) {
      item_type = node_type(g.fields.front(), options);
    } else {
      item_type = struct_of(g.fields, options);
    }
  }
  if (!item_type) return std::nullopt;
  // 2. The element's name and nullability (Repeated counts as not nullable here).
  NameStr name = item.field_info().name;
  bool nullable = item.field_info().repetition == NodeRepetition::Optional;
  // Only a one-field group named exactly "list" passes on the name and nullability of its field.
  // For other items the values read from the item itself stand.
  if (!item.is_primitive() && item.name() == "list" && item.group().fields.size() == 1) {
    const FieldInfo& only = item.group().fields.front().field_info();
    name = only.name;
    nullable = only.repetition == NodeRepetition::Optional;
  }
  return ArrowDataType::large_list(Field(std::move(name), std::move(*item_type), nullable));
}

// The order of the tests matters. Repetition comes first, so a repeated group becomes a list of
// structs whatever its annotations: `repeated group p { int32 x }` gives a LargeList of p, a
// struct of x. The converted type is consulted only when no logical type is set, and a group
// without annotations ends as a plain struct.
std::optional<ArrowDataType> group_node_to_type(const GroupType& group, std::string_view parent_name,
                                                const SchemaConversionOptions& options) {
  if (group.field_info.repetition == NodeRepetition::Repeated) {
    std::optional<ArrowDataType> inner = struct_of(group.fields, options);
    if (!inner) return std::nullopt;
    return ArrowDataType::large_list(Field(group.field_info.name, std::move(*inner), true));
  }
  if (group.logical_type) return list_node_to_type(group.fields, parent_name, options);
  if (group.converted_type == NestConvertedType::Map ||
      group.converted_type == NestConvertedType::MapKeyValue) {
    if (group.fields.empty()) return std::nullopt;
    // The repeated key-value group is the map's entries themselves (one struct per entry), not a
    // list of them: a Map's entries are a struct of key and value.
    const SchemaNode& kv = group.fields.front();
    // The repeated group is turned into a struct directly, because converting it as a field would
    // take the Repeated branch above and wrap the entries in a list.
    if (!kv.is_primitive() && kv.field_info().repetition == NodeRepetition::Repeated) {
      std::optional<ArrowDataType> inner = struct_of(kv.group().fields, options);
      if (!inner) return std::nullopt;
      return ArrowDataType::map(Field(kv.field_info().name, std::move(*inner), false), false);
    }
    // A first child that is primitive or not repeated is converted like any other field and serves
    // as the entries.
    std::optional<Field> entries = parquet_node_to_field(kv, options);
    if (!entries) return std::nullopt;
    return ArrowDataType::map(std::move(*entries), false);
  }
  if (group.converted_type == NestConvertedType::List) {
    return list_node_to_type(group.fields, parent_name, options);
  }
  return struct_of(group.fields, options);
}

// The logical type is tried first. A kind the first switch does not handle breaks out and lets the
// converted type decide, and with neither the column is a plain Int32. Once a handled kind
// matches, the converted type is not read: a Time in microseconds returns Int32 at once.
ArrowDataType int32_type(const PrimitiveType& node) {
  using LK = LeafLogicalType::Kind;
  using CK = LeafConvertedType::Kind;
  if (const auto& l = node.logical_type) {
    switch (l->kind) {
      case LK::Decimal: return ArrowDataType::decimal(l->precision, l->scale);
      case LK::Date: return ArrowDataType::date32();
      case LK::Time:
        return l->unit == ParquetTimeUnit::Milliseconds ? ArrowDataType::time32(arrow::TimeUnit::Millisecond)
                                                        : ArrowDataType::int32();
      case LK::Integer:
        switch (l->integer) {
          case ParquetIntegerType::Int8: return ArrowDataType::int8();
          case ParquetIntegerType::Int16: return ArrowDataType::int16();
          case ParquetIntegerType::UInt8: return ArrowDataType::uint8();
          case ParquetIntegerType::UInt16: return ArrowDataType::uint16();
          case ParquetIntegerType::UInt32: return ArrowDataType::uint32();
          default: return ArrowDataType::int32();
        }
      default: break;
    }
  }
  if (const auto& c = node.converted_type) {
    switch (c->kind) {
      case CK::Decimal: return ArrowDataType::decimal(c->precision, c->scale);
      case CK::Date: return ArrowDataType::date32();
      case CK::TimeMillis: return ArrowDataType::time32(arrow::TimeUnit::Millisecond);
      case CK::Uint8: return ArrowDataType::uint8();
      case CK::Uint16: return ArrowDataType::uint16();
      case CK::Uint32: return ArrowDataType::uint32();
      case CK::Int8: return ArrowDataType::int8();
      case CK::Int16: return ArrowDataType::int16();
      default: break;
    }
  }
  return ArrowDataType::int32();
}

// Follows the same order as int32_type: logical type, then converted type, then the plain integer.
ArrowDataType int64_type(const PrimitiveType& node) {
  using LK = LeafLogicalType::Kind;
  using CK = LeafConvertedType::Kind;
  if (const auto& l = node.logical_type) {
    switch (l->kind) {
      case LK::Decimal: return ArrowDataType::decimal(l->precision, l->scale);
      case LK::Time:
        switch (l->unit) {
          // Arrow's time64 has only microsecond and nanosecond units, so a 64-bit time in
          // milliseconds stays a plain integer.
          case ParquetTimeUnit::Milliseconds: return ArrowDataType::int64();
          case ParquetTimeUnit::Microseconds: return ArrowDataType::time64(arrow::TimeUnit::Microsecond);
          case ParquetTimeUnit::Nanoseconds: return ArrowDataType::time64(arrow::TimeUnit::Nanosecond);
        }
        break;
      case LK::Timestamp: {
        std::optional<NameStr> tz;
        // Only a logical timestamp adjusted to UTC gets a zone. A microsecond one becomes
        // timestamp(us, "+00:00"), whereas a column with just the converted type TimestampMicros
        // becomes timestamp(us) without a zone.
        if (l->is_adjusted_to_utc) tz = NameStr("+00:00");
        return ArrowDataType::timestamp(arrow_unit(l->unit), std::move(tz));
      }
      case LK::Integer:
        return l->integer == ParquetIntegerType::UInt64 ? ArrowDataType::uint64() : ArrowDataType::int64();
      default: break;
    }
  }
  if (const auto& c = node.converted_type) {
    switch (c->kind) {
      case CK::Decimal: return ArrowDataType::decimal(c->precision, c->scale);
      case CK::TimeMicros: return ArrowDataType::time64(arrow::TimeUnit::Microsecond);
      case CK::TimestampMillis: return ArrowDataType::timestamp(arrow::TimeUnit::Millisecond);
      case CK::TimestampMicros: return ArrowDataType::timestamp(arrow::TimeUnit::Microsecond);
      case CK::Uint64: return ArrowDataType::uint64();
      default: break;
    }
  }
  return ArrowDataType::int64();
}

// A decimal of any physical type is a Decimal, so that it is refused as one rather than read as
// the bytes of its unscaled value.
ArrowDataType byte_array_type(const PrimitiveType& node) {
  using LK = LeafLogicalType::Kind;
  if (const auto& l = node.logical_type) {
    if (l->kind == LK::String) return ArrowDataType::utf8_view();
    if (l->kind == LK::Decimal) return ArrowDataType::decimal(l->precision, l->scale);
    // These kinds return here, so they are read as binary even when the converted type says Utf8.
    if (l->kind == LK::Enum || l->kind == LK::Json || l->kind == LK::Bson) return ArrowDataType::binary_view();
  }
  if (const auto& c = node.converted_type) {
    if (c->kind == LeafConvertedType::Kind::Utf8) return ArrowDataType::utf8_view();
    // The converted decimal counts only without a logical type, while the Utf8 test above also
    // applies beside a logical kind that none of the earlier tests took.
    if (c->kind == LeafConvertedType::Kind::Decimal && !node.logical_type) {
      return ArrowDataType::decimal(c->precision, c->scale);
    }
  }
  return ArrowDataType::binary_view();
}

// Unlike for the integers, the converted type is read only when there is no logical type at all. A
// logical kind other than these two leaves the column as fixed-size binary of its declared length.
ArrowDataType fixed_len_type(const PrimitiveType& node) {
  if (const auto& l = node.logical_type) {
    if (l->kind == LeafLogicalType::Kind::Decimal) return ArrowDataType::decimal(l->precision, l->scale);
    // Half floats are widened on read, as a stored Float16 field is.
    if (l->kind == LeafLogicalType::Kind::Float16 && node.physical_type.length == 2) return ArrowDataType::float32();
  } else if (const auto& c = node.converted_type) {
    if (c->kind == LeafConvertedType::Kind::Decimal) return ArrowDataType::decimal(c->precision, c->scale);
    if (c->kind == LeafConvertedType::Kind::Interval) return ArrowDataType::interval(arrow::IntervalUnit::DayTime);
  }
  return ArrowDataType::fixed_size_binary(node.physical_type.length);
}

// How a type nests, as the level walk tells types apart.
enum class Shape { Leaf, List, Struct, Other };

// Map has to share a shape with the lists: normalization turns a stored Map into a LargeList,
// while the converted tree keeps it as a Map, and the two must still compare equal. A Dictionary
// falls to the default and counts as a leaf, since its values sit in one column.
Shape shape_of(const ArrowDataType& t) {
  using T = arrow::ArrowTypeTag;
  switch (t.strip_extension().tag()) {
    case T::List:
    case T::LargeList:
    case T::FixedSizeList:
    case T::Map: return Shape::List;
    case T::Struct: return Shape::Struct;
    case T::Union: return Shape::Other;
    default: return Shape::Leaf;
  }
}

const char* nullability(const Field& f) { return f.is_nullable ? "nullable" : "required"; }

// The leaves of one top-level field, in the schema's depth-first order.
struct LeafCursor {
  const std::vector<const PrimitiveType*>* leaves = nullptr;
  // Counts the leaves taken so far. The caller compares it with the number of leaves once the
  // field has been walked.
  size_t next = 0;
};

// Returns why the stored field cannot be read from the columns the Parquet tree describes as
// `tree`, or nothing when it can: the same nesting, names of struct fields and nullability at
// every level (the levels of the pages follow them), and leaves whose physical type decodes
// into the stored type.
std::optional<std::string> field_disagreement(const Field& stored, const Field& tree, const std::string& path,
                                              LeafCursor& leaves) {
  // The extension is stripped for comparing shapes and for the messages, but leaf_decodes_as
  // further down still gets the stored type with its extension.
  const ArrowDataType& s = stored.dtype.strip_extension();
  const ArrowDataType& t = tree.dtype;
  const Shape shape = shape_of(s);
  // Other is refused even when both sides have it, so a stored union never agrees.
  if (shape != shape_of(t) || shape == Shape::Other) {
    return fmt::format("{} is {} in the stored schema and {} in the Parquet schema", path, s.debug(), t.debug());
  }
  if (stored.is_nullable != tree.is_nullable) {
    return fmt::format("{} is {} in the stored schema and {} in the Parquet schema", path, nullability(stored),
                       nullability(tree));
  }
  switch (shape) {
    // The name of a list's element is not compared, only its nullability and its type. The path
    // gains "[]", so a field x of structs in the list `a` is reported as `a[].x`.
    case Shape::List: return field_disagreement(s.child(), t.child(), path + "[]", leaves);
    case Shape::Struct: {
      const std::vector<Field>& sf = s.fields();
      const std::vector<Field>& tf = t.fields();
      // Equal sizes are needed before the loop, which indexes both vectors with the same k.
      if (sf.size() != tf.size()) {
        return fmt::format("{} has {} fields in the stored schema and {} in the Parquet schema", path, sf.size(),
                           tf.size());
      }
      for (size_t k = 0; k < sf.size(); ++k) {
        if (sf[k].name != tf[k].name) {
          return fmt::format("field {} of {} is named \"{}\" in the stored schema and \"{}\" in the Parquet schema",
                             k + 1, path, sf[k].name.view(), tf[k].name.view());
        }
        if (auto why = field_disagreement(sf[k], tf[k], path + "." + std::string(sf[k].name.view()), leaves)) {
          return why;
        }
      }
      return std::nullopt;
    }
    default: break;
  }
  // A stored type may reach more leaves than the column has, so the bound is tested before the
  // cursor is read and advanced.
  if (leaves.next >= leaves.leaves->size()) {
    return fmt::format("{} has more leaf columns in the stored schema than in the Parquet schema", path);
  }
  const PrimitiveType& leaf = *(*leaves.leaves)[leaves.next++];
  if (!leaf_decodes_as(leaf, stored.dtype)) {
    return fmt::format("{} is {} in the stored schema but its column is {}", path, s.debug(),
                       leaf.physical_type.debug());
  }
  return std::nullopt;
}

// Returns why the stored schema does not describe the file's columns, or nothing when it does.
std::optional<std::string> stored_schema_disagreement(const ArrowFieldSchema& stored, const ArrowFieldSchema& tree,
                                                      const SchemaDescriptor& descr) {
  // Equal lengths let the loop below advance both iterators together without testing the tree's
  // end.
  if (stored.len() != tree.len()) {
    return fmt::format("it holds {} columns and the Parquet schema {}", stored.len(), tree.len());
  }
  // Groups the leaf columns by their top-level field. The keys are views into the descriptor's own
  // names, so the map must not outlive it. Appending in column order gives each root the
  // depth-first order that LeafCursor walks.
  std::unordered_map<std::string_view, std::vector<const PrimitiveType*>> leaves_by_root;
  for (const auto& column : descr.columns()) {
    if (column->path_in_schema.empty()) continue;
    leaves_by_root[column->path_in_schema.front().view()].push_back(&column->descriptor.primitive_type);
  }
  // A column whose name has no leaves gets this empty list, so the cursor's pointer is never null.
  static const std::vector<const PrimitiveType*> kNone;
  size_t i = 0;
  auto t = tree.begin();
  for (const auto& [name, field] : stored) {
    const auto& [tree_name, tree_field] = *t;
    ++i;
    ++t;
    // Columns are matched by position, so the same names in another order count as a disagreement.
    if (name != tree_name) {
      return fmt::format("column {} is named \"{}\" in the stored schema and \"{}\" in the Parquet schema", i,
                         name.view(), tree_name.view());
    }
    auto at = leaves_by_root.find(name.view());
    LeafCursor leaves{at == leaves_by_root.end() ? &kNone : &at->second, 0};
    if (auto why = field_disagreement(field, tree_field, std::string(name.view()), leaves)) return why;
    // Catches leaves the walk never reached. The tree uses only the first child of a List group,
    // so if the file has two int32 columns there, a stored list of int32 agrees with the tree but
    // takes one leaf of two, and the schema is refused.
    if (leaves.next != leaves.leaves->size()) {
      return fmt::format("{} has {} leaf columns in the stored schema and {} in the Parquet schema", name.view(),
                         leaves.next, leaves.leaves->size());
    }
  }
  return std::nullopt;
}

// Returns the first node whose name an earlier one holds, or null.
const SchemaNode* first_repeated_name(const std::vector<SchemaNode>& nodes) {
  // Up to 8 nodes take at most 28 comparisons, done without allocating a set. Both ways return the
  // later node of the pair: for a, b, a that is the third.
  if (nodes.size() <= 8) {
    for (size_t i = 1; i < nodes.size(); ++i) {
      for (size_t j = 0; j < i; ++j) {
        if (nodes[i].name() == nodes[j].name()) return &nodes[i];
      }
    }
    return nullptr;
  }
  absl::flat_hash_set<std::string_view> seen;
  seen.reserve(nodes.size());
  for (const SchemaNode& node : nodes) {
    if (!seen.insert(node.name()).second) return &node;
  }
  return nullptr;
}

// Returns the dotted path (from `nodes`' group down) of the first field whose name another child
// of its group holds, a group's own children before those of its groups; nothing when none does.
// `nodes` themselves are compared only with `this_level` (a caller that knows their names unique
// spares a wide file's top level).
std::optional<std::string> name_held_twice(const std::vector<SchemaNode>& nodes, bool this_level) {
  if (this_level) {
    if (const SchemaNode* repeated = first_repeated_name(nodes)) return std::string(repeated->name());
  }
  for (const SchemaNode& node : nodes) {
    if (node.is_primitive()) continue;
    if (std::optional<std::string> path = name_held_twice(node.group().fields, true)) {
      // Each level puts its own name in front as the recursion returns, so two children x in the
      // group `a` are reported as `a.x`.
      return std::string(node.name()) + "." + *path;
    }
  }
  return std::nullopt;
}

}  // namespace

// Repetition is left to the callers: primitive_node_to_type adds the list for a repeated column,
// and list_node_to_type relies on its absence.
ArrowDataType primitive_node_base_type(const PrimitiveType& node, const SchemaConversionOptions& options) {
  using K = ParquetPhysicalType::Kind;
  switch (node.physical_type.kind) {
    case K::Boolean: return ArrowDataType::boolean();
    case K::Int32: return int32_type(node);
    case K::Int64: return int64_type(node);
    case K::Int96: return ArrowDataType::timestamp(options.int96_time_unit);
    case K::Float: return ArrowDataType::float32();
    case K::Double: return ArrowDataType::float64();
    case K::ByteArray: return byte_array_type(node);
    case K::FixedLenByteArray: return fixed_len_type(node);
  }
  return ArrowDataType::null();
}

ArrowDataType primitive_node_to_type(const PrimitiveType& node, const SchemaConversionOptions& options) {
  ArrowDataType base = primitive_node_base_type(node, options);
  if (node.field_info.repetition == NodeRepetition::Repeated) {
    return ArrowDataType::large_list(Field(node.field_info.name, std::move(base), true));
  }
  return base;
}

std::optional<Field> parquet_node_to_field(const SchemaNode& node, const SchemaConversionOptions& options) {
  const FieldInfo& info = node.field_info();
  // Repeated counts as nullable here, unlike for the item of a list. A bare `repeated int32 x`
  // becomes a nullable field x whose type is a LargeList of int32.
  const bool nullable = info.repetition != NodeRepetition::Required;
  std::optional<ArrowDataType> dtype;
  if (node.is_primitive()) {
    dtype = primitive_node_to_type(node.primitive(), options);
  } else {
    const GroupType& g = node.group();
    if (g.fields.empty()) return std::nullopt;
    dtype = group_node_to_type(g, info.name.view(), options);
  }
  if (!dtype) return std::nullopt;
  return Field(info.name, std::move(*dtype), nullable);
}

ArrowFieldSchema parquet_fields_to_arrow_schema(const std::vector<SchemaNode>& nodes,
                                                const std::optional<SchemaConversionOptions>& options) {
  const SchemaConversionOptions resolved = options.value_or(SchemaConversionOptions{});
  ArrowFieldSchema out(nodes.size());
  for (const SchemaNode& node : nodes) {
    // Nodes that convert to nothing get no column, so the result can be shorter than `nodes` even
    // when all names differ.
    if (std::optional<Field> f = parquet_node_to_field(node, resolved)) {
      // The name is copied out first because the next statement moves the whole field.
      NameStr name = f->name;
      out.insert(std::move(name), std::move(*f));
    }
  }
  return out;
}

ArrowDataType normalize_type_for_engine(const ArrowDataType& dtype) {
  using T = arrow::ArrowTypeTag;
  switch (dtype.tag()) {
    case T::Float16: return ArrowDataType::float32();
    case T::Binary:
    case T::LargeBinary: return ArrowDataType::binary_view();
    case T::Utf8:
    case T::LargeUtf8: return ArrowDataType::utf8_view();
    case T::List:
    case T::LargeList:
    // A Map becomes a LargeList of its entries struct and is no longer told apart from a list.
    case T::Map: return ArrowDataType::large_list(normalized(dtype.child()));
    case T::FixedSizeList: return ArrowDataType::fixed_size_list(normalized(dtype.child()), dtype.fixed_size());
    case T::Struct: {
      std::vector<Field> fields;
      fields.reserve(dtype.fields().size());
      for (const Field& f : dtype.fields()) fields.push_back(normalized(f));
      return ArrowDataType::struct_(std::move(fields));
    }
    case T::Dictionary:
      // At this level a dictionary stays one and only its values are rewritten. Replacing it by
      // its values is decided in normalize_field_for_engine, where the metadata is at hand.
      return ArrowDataType::dictionary(dtype.dictionary_key(), normalize_type_for_engine(dtype.dictionary_values()),
                                       dtype.dictionary_sorted());
    case T::Extension: {
      arrow::ExtensionType ext = dtype.extension_type();
      // Only the storage type is rewritten; the rest of the extension is carried over.
      ext.inner = normalize_type_for_engine(ext.inner);
      return ArrowDataType::extension(std::move(ext));
    }
    default: return dtype;
  }
}

// A dictionary survives only with category keys or text values. Without the keys, a dictionary of
// Int64 values becomes plain Int64, while one of Utf8 values becomes a dictionary of Utf8View with
// the same key type and sorted flag.
void normalize_field_for_engine(Field& field) {
  if (field.dtype.is(arrow::ArrowTypeTag::Dictionary)) {
    // This refers into field.dtype, which both branches overwrite. That works because the new type
    // is fully built before it is assigned.
    const ArrowDataType& values = field.dtype.dictionary_values();
    if (has_category_keys(field.metadata) || is_text_type(values)) {
      field.dtype = ArrowDataType::dictionary(field.dtype.dictionary_key(), normalize_type_for_engine(values),
                                              field.dtype.dictionary_sorted());
    } else {
      field.dtype = normalize_type_for_engine(values);
    }
    return;
  }
  field.dtype = normalize_type_for_engine(field.dtype);
}

bool lacks_category_keys(const arrow::FieldMetadataRef& metadata) { return !has_category_keys(metadata); }

// A missing entry gives an empty optional and is not an error. A present one is removed from
// `key_values` before decoding, so it is gone from the caller's map even when decoding fails.
Result<std::optional<ArrowFieldSchema>> arrow_schema_from_key_values(arrow::FieldMetadata& key_values) {
  auto it = key_values.find(kArrowSchemaKey);
  if (it == key_values.end()) return std::optional<ArrowFieldSchema>();
  // The value is moved out before the erase, which destroys the entry it came from.
  const NameStr encoded = std::move(it->second);
  key_values.erase(it);
  auto decoded = base64_decode(encoded.view());
  if (!decoded) {
    return EngineError::invalid_operation("unable to decode the encoded schema stored in {}, {}",
                                          kArrowSchemaKey, decoded.error());
  }
  // A view into the decoded bytes, which have to stay alive until the schema has been parsed.
  std::span<const uint8_t> message(*decoded);
  // A continuation marker is followed by a length word that is not checked.
  const bool marker = message.size() >= 4 && message[0] == 0xFF && message[1] == 0xFF &&
                      message[2] == 0xFF && message[3] == 0xFF;
  if (message.size() < 4 || (marker && message.size() < 8)) {
    return EngineError::invalid_operation(
        "unable to decode the encoded schema stored in {}, the value holds no IPC message", kArrowSchemaKey);
  }
  // Skips the four 0xFF bytes and the four length bytes after them. A value without the marker is
  // parsed from its first byte.
  if (marker) message = message.subspan(8);
  VEXIL_ASSIGN_OR_RETURN(arrow::ipc::IpcSchema ipc, arrow::ipc::schema_from_ipc_message(message));
  // Names and positions stay; only the types are rewritten in place.
  for (const std::string_view name : ipc.schema.names()) normalize_field_for_engine(*ipc.schema.get_mut(name));
  return std::optional<ArrowFieldSchema>(std::move(ipc.schema));
}

Result<ArrowFieldSchema> arrow_schema_of_file(const FileMetadata& metadata,
                                              const std::optional<SchemaConversionOptions>& options) {
  arrow::FieldMetadata key_values = key_value_metadata_map(metadata.key_value_metadata);
  // An entry that cannot be decoded fails the whole call. Only one that decodes but disagrees with
  // the columns falls back to the Parquet schema.
  VEXIL_ASSIGN_OR_RETURN(std::optional<ArrowFieldSchema> stored, arrow_schema_from_key_values(key_values));
  const std::vector<SchemaNode>& nodes = metadata.schema_descr.fields();
  ArrowFieldSchema tree = parquet_fields_to_arrow_schema(nodes, options);
  // Columns are found by name: of two fields of one name, one would be read and the other dropped.
  // The tree keeps one field per name, so a top level of as many fields as nodes repeats none.
  if (std::optional<std::string> path = name_held_twice(nodes, tree.len() < nodes.size())) {
    return parquet_error_to_engine_error(
        ParquetFormatError::out_of_spec(fmt::format("the schema holds the field name {} twice", debug_str(*path))));
  }
  if (!stored) return tree;
  // A stored schema that does not describe the columns (a damaged entry, or a Parquet schema
  // edited after writing) would read them as missing or as other values: the Parquet schema,
  // which the pages follow, is used instead.
  if (std::optional<std::string> why = stored_schema_disagreement(*stored, tree, metadata.schema_descr)) {
    // The fallback is not an error, so the reason is written out only in verbose mode.
    if (is_verbose_enabled()) {
      write_diagnostic(fmt::format(
          "parquet: the stored Arrow schema ({}) was ignored: {}; the file is read by its Parquet schema\n",
          kArrowSchemaKey, *why));
    }
    return tree;
  }
  return std::move(*stored);
}

}  // namespace vexil::parquet
