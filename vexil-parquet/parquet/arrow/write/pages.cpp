/// Nesting descriptions and leaf arrays.
#include "vexil-parquet/parquet/arrow/write/pages.h"

#include "vexil-error/panic.h"

namespace vexil::parquet {

namespace {

bool is_nested_layout(arrow::PhysicalType t) {
  switch (t) {
    case arrow::PhysicalType::List: case arrow::PhysicalType::LargeList: case arrow::PhysicalType::FixedSizeList:
    case arrow::PhysicalType::Struct: case arrow::PhysicalType::Map: case arrow::PhysicalType::Union:
      return true;
    default:
      return false;
  }
}

std::optional<arrow::Bitmap> own_validity(const arrow::Array& a) {
  const arrow::Bitmap* v = a.validity();
  return v ? std::optional<arrow::Bitmap>(*v) : std::nullopt;
}

}  // namespace

size_t nesting_level_entries(const NestingLevel& level) {
  return std::visit(
      [](const auto& l) -> size_t {
        using L = std::decay_t<decltype(l)>;
        if constexpr (std::is_same_v<L, ListLevel<int32_t>> || std::is_same_v<L, ListLevel<int64_t>>) {
          return l.offsets.len_proxy();
        } else {
          return l.length;
        }
      },
      level);
}

Result<std::vector<Nesting>> nesting_descriptions(const arrow::Array& array, const SchemaNode& node) {
  const arrow::PhysicalKind kind = array.dtype().to_physical_type();
  if (is_nested_layout(kind.type)) {
    return EngineError::invalid_operation("writing nested columns to parquet is not built yet");
  }
  const bool is_optional = node.field_info().repetition != NodeRepetition::Required;
  std::vector<Nesting> out;
  out.push_back(Nesting{PrimitiveLevel{own_validity(array), is_optional, array.len()}});
  return out;
}

std::vector<PrimitiveType> leaf_schema_nodes(SchemaNode node) {
  std::vector<PrimitiveType> out;
  std::vector<SchemaNode> stack;
  stack.push_back(std::move(node));
  while (!stack.empty()) {
    SchemaNode n = std::move(stack.back());
    stack.pop_back();
    if (auto* p = std::get_if<PrimitiveType>(&n.node)) {
      out.push_back(std::move(*p));
      continue;
    }
    auto& fields = std::get<GroupType>(n.node).fields;
    for (auto it = fields.rbegin(); it != fields.rend(); ++it) stack.push_back(std::move(*it));
  }
  return out;
}

void leaf_arrays(const arrow::Array& array, std::vector<arrow::ArrayRef>& out) {
  out.clear();
  const arrow::PhysicalKind kind = array.dtype().to_physical_type();
  if (is_nested_layout(kind.type)) {
    panic("not yet implemented: Writing " + arrow::physical_kind_debug(kind) + " to parquet not yet implemented");
  }
  // A flat leaf inherits nothing: an all-set validity is dropped, an all-unset one shares the zero block.
  const arrow::Bitmap* v = array.validity();
  std::optional<arrow::Bitmap> validity;
  if (v != nullptr && v->unset_bits() != 0) {
    validity = v->unset_bits() == v->len() ? arrow::bitmap_new_zeroed(v->len()) : *v;
  }
  out.push_back(array.replace_validity(std::move(validity)));
}

void slice_nesting_and_leaf(arrow::Array& leaf, Nesting& nesting, size_t offset, size_t length) {
  VEXIL_ASSERT(nesting.size() == 1, "assertion failed: nesting.len() == 1");
  auto& level = std::get<PrimitiveLevel>(nesting[0]);
  level.length = length;
  arrow::validity_slice_no_check(level.validity, offset, length);
  leaf.slice_no_check(offset, length);
}

}  // namespace vexil::parquet
