/// Engine Schema operations over DataTypes: fields, exact matching, type matching and supertype widening.
#include "vexil-core/datatypes/schema.h"

#include "vexil-core/datatypes/supertype.h"
#include "vexil-error/macros.h"

namespace vexil {

namespace {

// Returns a Status, so schema_matches takes its error() to build the Result<bool> it has to
// return.
Status count_mismatch(size_t left, size_t right) {
  return EngineError::schema_mismatch(
      "found different number of fields in schema's\n\nLeft schema: {} fields, right schema: {} fields.", left,
      right);
}

}  // namespace

std::optional<Field> schema_get_field(const Schema& schema, std::string_view name) {
  auto e = schema.get_full(name);
  if (!e) return std::nullopt;
  return Field{e->name, e->value};
}

std::vector<Field> schema_fields(const Schema& schema) {
  std::vector<Field> out;
  out.reserve(schema.len());
  for (const auto& [name, dtype] : schema) out.push_back(Field{name, dtype});
  return out;
}

Schema schema_from_fields(const std::vector<Field>& fields) {
  Schema s(fields.size());
  // For example a: Int64, b: String, a: Float64 gives a: Float64, b: String, so the Schema can
  // hold fewer entries than `fields`.
  for (const Field& f : fields) s.insert(f.name, f.dtype);
  return s;
}

Status schema_ensure_exact_match(const Schema& left, const Schema& right) {
  if (left.len() != right.len()) {
    return EngineError::schema_mismatch("schemas contained differing number of columns: {} != {}", left.len(),
                                        right.len());
  }
  // `r` has no end test of its own; the length check above keeps it in range while `l` drives the
  // loop.
  auto r = right.begin();
  size_t i = 0;
  for (auto l = left.begin(); l != left.end(); ++l, ++r, ++i) {
    if (!(l->first == r->first)) {
      return EngineError::schema_mismatch("schema names differ at index {}: {} != {}", i, l->first, r->first);
    }
    // This is datatype_eq's equality, so two Categoricals pass whatever their maps.
    if (!(l->second == r->second)) {
      return EngineError::schema_mismatch("schema dtypes differ at index {} for column {}: {} != {}", i, l->first,
                                          l->second.debug(), r->second.debug());
    }
  }
  return ok();
}

Result<bool> schema_matches(const Schema& left, const Schema& right) {
  if (left.len() != right.len()) return count_mismatch(left.len(), right.len()).error();
  bool cast = false;
  auto r = right.begin();
  for (auto l = left.begin(); l != left.end(); ++l, ++r) {
    // Evaluated even once a cast is known to be needed, because a mismatch at a later position
    // must still turn the result into an error.
    VEXIL_ASSIGN_OR_RETURN(bool needs, dtype_matches_expected(l->second, r->second));
    cast = cast || needs;
  }
  return cast;
}

Status schema_types_match(const Schema& later, const Schema& first) {
  // The flag is dropped: a position that needs a cast from Null still counts as a match.
  VEXIL_TRY(schema_matches(later, first));
  return ok();
}

Result<bool> schema_to_supertype(Schema& target, const Schema& other) {
  if (target.len() != other.len()) return EngineError::compute("schema lengths differ");
  bool changed = false;
  for (size_t i = 0; i < target.len(); ++i) {
    // The lengths are equal, so index `i` exists on both sides and both results can be
    // dereferenced.
    auto t = *target.get_at_index(i);
    auto o = *other.get_at_index(i);
    if (!(t.name == o.name)) {
      return EngineError::compute("schema names differ: got {}, expected {}", t.name, o.name);
    }
    VEXIL_ASSIGN_OR_RETURN(DataType st, supertype_or_error(t.value, o.value));
    // Must run before `st` is moved away. A difference on either side counts: Int64 in `target`
    // against Int32 in `other` reports true although the target's type stays Int64.
    changed = changed || !(st == t.value) || !(st == o.value);
    target.set_at_index(i, std::move(st));
  }
  return changed;
}

std::pair<std::vector<SchemaEntry<DataType>>, std::vector<SchemaEntry<DataType>>> schema_field_differences(
    const Schema& a, const Schema& b) {
  auto only_in = [](const Schema& x, const Schema& y) {
    std::vector<SchemaEntry<DataType>> out;
    for (size_t i = 0; i < x.len(); ++i) {
      auto e = *x.get_at_index(i);
      // Looks at names alone: a column found in both schemas with another type or position is not
      // reported.
      if (!y.contains(e.name.view())) out.push_back(e);
    }
    return out;
  };
  return {only_in(a, b), only_in(b, a)};
}

}  // namespace vexil
