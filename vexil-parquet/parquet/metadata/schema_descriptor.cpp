/// Leaves of the schema descriptor.
#include "vexil-parquet/parquet/metadata/schema_descriptor.h"

namespace vexil::parquet {

namespace {

// Walks `node` under the levels so far, appending a descriptor for every leaf. The depth is
// bounded by the schema builder's nesting limit.
void build_leaves(const SchemaNode& node, const std::shared_ptr<const SchemaNode>& base, int16_t def, int16_t rep,
                  std::vector<NameStr>& path, std::vector<std::shared_ptr<const ColumnDescriptor>>& out) {
  path.push_back(node.field_info().name);
  switch (node.field_info().repetition) {
    case NodeRepetition::Optional: ++def; break;
    case NodeRepetition::Repeated:
      ++def;
      ++rep;
      break;
    case NodeRepetition::Required: break;
  }
  if (node.is_primitive()) {
    out.push_back(std::make_shared<const ColumnDescriptor>(ColumnDescriptor{Descriptor{node.primitive(), def, rep}, path, base}));
  } else {
    for (const SchemaNode& child : node.group().fields) build_leaves(child, base, def, rep, path, out);
  }
  path.pop_back();
}

}  // namespace

SchemaDescriptor::SchemaDescriptor(NameStr name, std::vector<SchemaNode> fields)
    : name_(std::move(name)), fields_(std::move(fields)) {
  std::vector<NameStr> path;
  for (const SchemaNode& f : fields_) {
    build_leaves(f, std::make_shared<const SchemaNode>(f), 0, 0, path, leaves_);
  }
}

ParquetResult<SchemaDescriptor> SchemaDescriptor::try_from_type(SchemaNode root) {
  if (root.is_primitive()) return ParquetFormatError::out_of_spec("The parquet schema MUST be a group type");
  GroupType& g = std::get<GroupType>(root.node);
  return SchemaDescriptor(std::move(g.field_info.name), std::move(g.fields));
}

}  // namespace vexil::parquet
