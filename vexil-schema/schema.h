/// IndexedSchema<V>: the insertion-ordered, name-hashed map from unique column names to a value per column.
#pragma once

#include <fmt/format.h>
#include <tsl/ordered_map.h>

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vexil-error/debug_text.h"
#include "vexil-error/panic.h"
#include "vexil-error/result.h"
#include "vexil-utils/hash_seeds.h"
#include "vexil-utils/vx_str/name_str.h"

namespace vexil {

namespace detail {

/// Returns the debug text of a schema value: its `debug()` member, else an ADL `schema_value_debug(v)`.
template <class V>
std::string schema_value_debug_text(const V& v) {
  if constexpr (requires { v.debug(); }) {
    return v.debug();
  } else {
    return schema_value_debug(v);
  }
}

EngineError schema_column_not_found(std::string_view name, const std::vector<std::string_view>& names);
EngineError schema_index_out_of_bounds(size_t index, size_t len);
EngineError schema_insert_out_of_bounds(size_t index, size_t len);
EngineError schema_projection_out_of_bounds(size_t index, size_t len);

}  // namespace detail

/// A borrowed entry of a schema: its position, name and value. Valid while the schema is not changed.
template <class V>
struct SchemaEntry {
  size_t index;
  const NameStr& name;
  const V& value;
};

/// An ordered map from unique names to values (a DataType per column in the engine Schema, an Arrow Field per
/// column in the Arrow schema). Entries keep insertion order; lookups by name go through a hash index keyed by
/// this schema's own seeds (drawn fresh for a new schema, kept by a copy). Not synchronised: share it read-only
/// or behind a shared pointer.
template <class V>
class IndexedSchema {
  using Map = tsl::ordered_map<NameStr, V, SeededHash, TextEq>;

 public:
  using value_type = V;

  /// Builds an empty schema with fresh hash keys.
  IndexedSchema() = default;
  /// Builds an empty schema with room for `capacity` entries.
  explicit IndexedSchema(size_t capacity) { map_.reserve(capacity); }

  /// Builds a schema from (name, value) pairs in order; a repeated name keeps its first position and takes the
  /// later value.
  template <class Range>
  static IndexedSchema from_pairs(Range&& pairs) {
    IndexedSchema s;
    if constexpr (requires { pairs.size(); }) s.map_.reserve(pairs.size());
    for (auto&& [name, value] : pairs) s.insert(NameStr(name), V(value));
    return s;
  }

  size_t len() const { return map_.size(); }
  bool empty() const { return map_.empty(); }
  void reserve(size_t n) { map_.reserve(n); }

  /// Iterates (name, value) pairs in order.
  auto begin() const { return map_.begin(); }
  auto end() const { return map_.end(); }

  /// Returns the names in order (borrowed).
  std::vector<std::string_view> names() const {
    std::vector<std::string_view> out;
    out.reserve(map_.size());
    for (const auto& [n, v] : map_) out.push_back(n.view());
    return out;
  }

  bool contains(std::string_view name) const { return map_.find(name) != map_.end(); }

  /// Returns the value stored under `name`, or null.
  const V* get(std::string_view name) const {
    auto it = map_.find(name);
    return it == map_.end() ? nullptr : &it->second;
  }
  V* get_mut(std::string_view name) {
    auto it = map_.find(name);
    return it == map_.end() ? nullptr : &it.value();
  }

  /// Returns the value under `name`, or SchemaFieldNotFound whose message is the name.
  Result<const V*> try_get(std::string_view name) const {
    if (const V* v = get(name)) return v;
    return EngineError::schema_field_not_found("{}", name);
  }

  /// Returns the position, name and value of `name`, or absent.
  std::optional<SchemaEntry<V>> get_full(std::string_view name) const {
    auto it = map_.find(name);
    if (it == map_.end()) return std::nullopt;
    return SchemaEntry<V>{static_cast<size_t>(it - map_.begin()), it->first, it->second};
  }

  /// Returns the entry of `name`, or SchemaFieldNotFound whose message is the name.
  Result<SchemaEntry<V>> try_get_full(std::string_view name) const {
    if (auto e = get_full(name)) return *e;
    return EngineError::schema_field_not_found("{}", name);
  }

  /// Returns the position of `name`, or absent.
  std::optional<size_t> index_of(std::string_view name) const {
    auto it = map_.find(name);
    if (it == map_.end()) return std::nullopt;
    return static_cast<size_t>(it - map_.begin());
  }

  /// Returns the position of `name`, or ColumnNotFound
  /// `unable to find column "x"; valid columns: ["a", "b"]`.
  Result<size_t> try_index_of(std::string_view name) const {
    if (auto i = index_of(name)) return *i;
    return detail::schema_column_not_found(name, names());
  }

  /// Returns the entry at `index`, or absent at or beyond the length.
  std::optional<SchemaEntry<V>> get_at_index(size_t index) const {
    if (index >= map_.size()) return std::nullopt;
    auto it = map_.nth(index);
    return SchemaEntry<V>{index, it->first, it->second};
  }

  /// Returns the entry at `index`, or ComputeError "index {} out of bounds with 'schema' of len: {}".
  Result<SchemaEntry<V>> try_get_at_index(size_t index) const {
    if (auto e = get_at_index(index)) return *e;
    return detail::schema_index_out_of_bounds(index, map_.size());
  }

  /// Inserts `name` with `value`: a new name is appended, a present name keeps its position and takes `value`.
  /// Returns the entry's position and the previous value (absent for a new name).
  std::pair<size_t, std::optional<V>> insert(NameStr name, V value) {
    auto it = map_.find(name.view());
    if (it != map_.end()) {
      std::optional<V> old(std::move(it.value()));
      it.value() = std::move(value);
      return {static_cast<size_t>(it - map_.begin()), std::move(old)};
    }
    map_.emplace(std::move(name), std::move(value));
    return {map_.size() - 1, std::nullopt};
  }

  /// Inserts or moves the entry of `name` so that it ends at `index` and returns its previous value. Fails with
  /// OutOfBounds when `index` exceeds the length, leaving the schema unchanged.
  Result<std::optional<V>> insert_at_index(size_t index, NameStr name, V value) {
    if (index > map_.size()) return detail::schema_insert_out_of_bounds(index, map_.size());
    auto [pos, old] = insert(std::move(name), std::move(value));
    if (old && index == map_.size()) --index;
    move_entry(pos, index);
    return std::move(old);
  }

  /// Returns a new schema (fresh hash keys) holding this schema's entries with (name, value) placed at `index`
  /// among the entries whose name differs from `name`. Fails with OutOfBounds when `index` exceeds the length.
  Result<IndexedSchema> with_inserted_at_index(size_t index, NameStr name, V value) const {
    if (index > map_.size()) return detail::schema_insert_out_of_bounds(index, map_.size());
    IndexedSchema out(map_.size() + 1);
    size_t walked = 0;
    bool placed = false;
    for (const auto& [n, v] : map_) {
      if (n == name) continue;
      if (walked == index) {
        out.insert(name, std::move(value));
        placed = true;
      }
      out.insert(n, v);
      ++walked;
    }
    if (!placed) out.insert(std::move(name), std::move(value));
    return out;
  }

  /// Replaces the value at `index` and returns the previous one; absent (nothing changed) beyond the length.
  std::optional<V> set_at_index(size_t index, V value) {
    if (index >= map_.size()) return std::nullopt;
    auto it = map_.nth(index);
    std::optional<V> old(std::move(it.value()));
    it.value() = std::move(value);
    return old;
  }

  /// Inserts every (name, value) pair in order by the rule of `insert`.
  template <class Range>
  void extend(Range&& pairs) {
    for (auto&& [name, value] : pairs) insert(NameStr(name), V(value));
  }

  /// Returns a new schema of the entries at `positions`, in order (a repeated position gives one entry), or
  /// SchemaFieldNotFound "projection index {} is out of bounds for schema of length {}".
  Result<IndexedSchema> project_positions(std::span<const size_t> positions) const {
    IndexedSchema out(positions.size());
    for (size_t p : positions) {
      if (p >= map_.size()) return detail::schema_projection_out_of_bounds(p, map_.size());
      auto it = map_.nth(p);
      out.insert(it->first, it->second);
    }
    return out;
  }

  /// Returns a new schema of the named entries, in order (a repeated name gives one entry), or ColumnNotFound
  /// `"x" not found`.
  template <class Range>
  Result<IndexedSchema> project_names(const Range& names) const {
    IndexedSchema out;
    for (const auto& n : names) {
      std::string_view name(n);
      auto it = map_.find(name);
      if (it == map_.end()) return EngineError::column_not_found("{} not found", debug_str(name));
      out.insert(it->first, it->second);
    }
    return out;
  }

  /// Returns true when both schemas hold equal names and equal values, position by position.
  bool operator==(const IndexedSchema& other) const {
    if (map_.size() != other.map_.size()) return false;
    auto a = map_.begin();
    auto b = other.map_.begin();
    for (; a != map_.end(); ++a, ++b) {
      if (!(a->first == b->first) || !(a->second == b->second)) return false;
    }
    return true;
  }

  /// Returns "Schema:\n" and one line "name: <name>, field: <value debug text>\n" per entry.
  std::string debug() const {
    std::string out = "Schema:\n";
    for (const auto& [n, v] : map_) {
      out += "name: ";
      out += n.view();
      out += ", field: ";
      out += detail::schema_value_debug_text(v);
      out += '\n';
    }
    return out;
  }

  /// Returns the hash keys of this schema's index (a copy keeps them).
  HashSeeds hash_seeds() const { return map_.hash_function().seeds(); }

 private:
  // Moves the entry at `from` to position `to`, shifting the entries between them by one place.
  void move_entry(size_t from, size_t to) {
    if (from == to) return;
    auto it = map_.nth(from);
    NameStr name = it->first;
    V value = std::move(it.value());
    map_.erase(it);
    map_.emplace_at_position(map_.nth(to), std::move(name), std::move(value));
  }

  Map map_;
};

}  // namespace vexil
