/// The output schema of a join.
#include "vexil-plan/plans/aexpr/join_schema.h"

#include <memory>

#include "absl/container/flat_hash_set.h"
#include "vexil-error/macros.h"

namespace vexil::plan {

namespace {

// The output names of `keys` resolved against their own side.
Result<absl::flat_hash_set<NameStr>> key_names(std::span<const ExprIR> keys, const Schema& schema,
                                               const NodeArena<ExprNode>& arena) {
  // A set is enough, as only membership is asked for; keys sharing an output name count once.
  absl::flat_hash_set<NameStr> names;
  names.reserve(keys.size());
  for (const ExprIR& k : keys) {
    VEXIL_ASSIGN_OR_RETURN(Field f, k.field(schema, FieldContext::Default, arena));
    names.insert(std::move(f.name));
  }
  return names;
}

Status insert_new(Schema& out, NameStr name, const DataType& dtype) {
  // Checked before the insert, so a clash ends in an error instead of touching the earlier column:
  // a left input with a and a_r, joined to an unmerged right a with suffix _r, fails on a_r.
  if (out.contains(name.view())) return EngineError::duplicate("{}", ops::join_duplicate_text(name.view()));
  out.insert(std::move(name), dtype);
  return {};
}

}  // namespace

Result<SchemaRef> join_output_schema(const Schema& left, const Schema& right, std::span<const ExprIR> left_on,
                                     std::span<const ExprIR> right_on, const JoinOptions& options,
                                     const NodeArena<ExprNode>& arena) {
  const ops::JoinArgs& args = options.args;
  const bool merge = args.should_coalesce();
  const NameStr suffix = ops::join_suffix(args);
  auto out = std::make_shared<Schema>(left.len() + right.len());
  if (args.how == ops::JoinKind::Right) {
    VEXIL_ASSIGN_OR_RETURN(auto left_keys, key_names(left_on, left, arena));
    // Resolved only so that a bad right key is reported; the names are not needed, as the left
    // keys decide the merge here.
    VEXIL_TRY(key_names(right_on, right, arena));
    for (const auto& [name, dtype] : left)
      if (!(merge && left_keys.contains(name))) out->insert(name, dtype);
    for (const auto& [name, dtype] : right) {
      // A merged left key was left out above, so its name is free for the right column. With left
      // a, b and right a, b, c merged on a and suffix _r, the result is b, a, b_r, c.
      const bool keeps = !left.contains(name.view()) || (merge && left_keys.contains(name));
      VEXIL_TRY(insert_new(*out, keeps ? name : ops::suffixed_name(name.view(), suffix.view()), dtype));
    }
    return SchemaRef(std::move(out));
  }
  for (const auto& [name, dtype] : left) out->insert(name, dtype);
  VEXIL_ASSIGN_OR_RETURN(auto right_keys, key_names(right_on, right, arena));
  for (const auto& [name, dtype] : right) {
    // The left key column stands for both sides. Left a, b and right a, b, c merged on a with
    // suffix _r give a, b, b_r, c here.
    if (merge && right_keys.contains(name)) continue;
    VEXIL_TRY(insert_new(*out, left.contains(name.view()) ? ops::suffixed_name(name.view(), suffix.view()) : name,
                         dtype));
  }
  return SchemaRef(std::move(out));
}

std::vector<NameStr> non_internal_column_names(const Schema& schema) {
  std::vector<NameStr> out;
  out.reserve(schema.len());
  for (const auto& [name, dtype] : schema)
    if (!name.view().starts_with(kTempKeyPrefix)) out.push_back(name);
  return out;
}

}  // namespace vexil::plan
