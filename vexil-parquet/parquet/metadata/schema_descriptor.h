/// The schema descriptor of a file: its top-level fields and one column descriptor per leaf, with
/// the leaf's levels, path and top-level field.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "vexil-parquet/parquet/schema/types.h"

namespace vexil::parquet {

/// A leaf's type with its maximum definition and repetition levels.
struct Descriptor {
  PrimitiveType primitive_type;
  int16_t max_def_level = 0;
  int16_t max_rep_level = 0;
  bool operator==(const Descriptor&) const = default;
};

/// A leaf of the schema with its path (top-level field to leaf, root excluded) and the top-level
/// field it belongs to (the leaf itself for a top-level leaf). The top-level field is shared by
/// the leaves under it, so that wide structs cost one tree, not one per leaf.
struct ColumnDescriptor {
  Descriptor descriptor;
  std::vector<NameStr> path_in_schema;
  std::shared_ptr<const SchemaNode> base_type;

  const SchemaNode& base() const { return *base_type; }
};

/// The schema of a file: the root's name, its children and every leaf in depth-first order.
/// Immutable after construction.
class SchemaDescriptor {
 public:
  /// Builds the descriptor of a root group's name and children, computing the leaves.
  SchemaDescriptor(NameStr name, std::vector<SchemaNode> fields);
  /// Takes a root node; fails with "The parquet schema MUST be a group type" for a leaf.
  static ParquetResult<SchemaDescriptor> try_from_type(SchemaNode root);

  const NameStr& name() const { return name_; }
  const std::vector<SchemaNode>& fields() const { return fields_; }
  /// Returns the leaves in depth-first order (shared with every chunk's metadata).
  const std::vector<std::shared_ptr<const ColumnDescriptor>>& columns() const { return leaves_; }
  const ColumnDescriptor& column(size_t i) const { return *leaves_[i]; }
  size_t num_columns() const { return leaves_.size(); }

 private:
  NameStr name_;
  std::vector<SchemaNode> fields_;
  std::vector<std::shared_ptr<const ColumnDescriptor>> leaves_;
};

}  // namespace vexil::parquet
