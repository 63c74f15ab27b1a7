/// IndexedSchema<V>: the insertion-ordered, name-hashed map from unique column names to a value per column.
#pragma once

#include <fmt/format.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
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
 public:
  using value_type = V;
  using Entry = std::pair<NameStr, V>;

  /// Builds an empty schema with fresh hash keys.
  IndexedSchema() = default;
  /// Builds an empty schema with room for `capacity` entries.
  explicit IndexedSchema(size_t capacity) { reserve(capacity); }

  /// Builds a schema from (name, value) pairs in order; a repeated name keeps its first position and takes the
  /// later value.
  template <class Range>
  static IndexedSchema from_pairs(Range&& pairs) {
    IndexedSchema s;
    if constexpr (requires { pairs.size(); }) s.reserve(pairs.size());
    for (auto&& [name, value] : pairs) s.insert(NameStr(name), V(value));
    return s;
  }

  size_t len() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  void reserve(size_t n) {
    entries_.reserve(n);
    hashes_.reserve(n);
    if (slot_count_for(n) > slots_.size()) rebuild_index(slot_count_for(n));
  }

  /// Iterates (name, value) pairs in order.
  auto begin() const { return entries_.begin(); }
  auto end() const { return entries_.end(); }

  /// Returns the names in order (borrowed).
  std::vector<std::string_view> names() const {
    std::vector<std::string_view> out;
    out.reserve(entries_.size());
    for (const auto& [n, v] : entries_) out.push_back(n.view());
    return out;
  }

  bool contains(std::string_view name) const { return find(name) != kNone; }

  /// Returns the value stored under `name`, or null.
  const V* get(std::string_view name) const {
    size_t i = find(name);
    return i == kNone ? nullptr : &entries_[i].second;
  }
  V* get_mut(std::string_view name) {
    size_t i = find(name);
    return i == kNone ? nullptr : &entries_[i].second;
  }

  /// Returns the value under `name`, or SchemaFieldNotFound whose message is the name.
  Result<const V*> try_get(std::string_view name) const {
    if (const V* v = get(name)) return v;
    return EngineError::schema_field_not_found("{}", name);
  }

  /// Returns the position, name and value of `name`, or absent.
  std::optional<SchemaEntry<V>> get_full(std::string_view name) const {
    size_t i = find(name);
    if (i == kNone) return std::nullopt;
    return SchemaEntry<V>{i, entries_[i].first, entries_[i].second};
  }

  /// Returns the entry of `name`, or SchemaFieldNotFound whose message is the name.
  Result<SchemaEntry<V>> try_get_full(std::string_view name) const {
    if (auto e = get_full(name)) return *e;
    return EngineError::schema_field_not_found("{}", name);
  }

  /// Returns the position of `name`, or absent.
  std::optional<size_t> index_of(std::string_view name) const {
    size_t i = find(name);
    if (i == kNone) return std::nullopt;
    return i;
  }

  /// Returns the position of `name`, or ColumnNotFound
  /// `unable to find column "x"; valid columns: ["a", "b"]`.
  Result<size_t> try_index_of(std::string_view name) const {
    if (auto i = index_of(name)) return *i;
    return detail::schema_column_not_found(name, names());
  }

  /// Returns the entry at `index`, or absent at or beyond the length.
  std::optional<SchemaEntry<V>> get_at_index(size_t index) const {
    if (index >= entries_.size()) return std::nullopt;
    return SchemaEntry<V>{index, entries_[index].first, entries_[index].second};
  }

  /// Returns the entry at `index`, or ComputeError "index {} out of bounds with 'schema' of len: {}".
  Result<SchemaEntry<V>> try_get_at_index(size_t index) const {
    if (auto e = get_at_index(index)) return *e;
    return detail::schema_index_out_of_bounds(index, entries_.size());
  }

  /// Inserts `name` with `value`: a new name is appended, a present name keeps its position and takes `value`.
  /// Returns the entry's position and the previous value (absent for a new name).
  std::pair<size_t, std::optional<V>> insert(NameStr name, V value) {
    const uint64_t h = hasher_(name.view());
    size_t i = find_hashed(name.view(), h);
    if (i != kNone) {
      std::optional<V> old(std::move(entries_[i].second));
      entries_[i].second = std::move(value);
      return {i, std::move(old)};
    }
    if (slot_count_for(entries_.size() + 1) > slots_.size()) rebuild_index(slot_count_for(entries_.size() + 1));
    entries_.emplace_back(std::move(name), std::move(value));
    hashes_.push_back(h);
    place(entries_.size() - 1);
    return {entries_.size() - 1, std::nullopt};
  }

  /// Inserts or moves the entry of `name` so that it ends at `index` and returns its previous value. Fails with
  /// OutOfBounds when `index` exceeds the length, leaving the schema unchanged.
  Result<std::optional<V>> insert_at_index(size_t index, NameStr name, V value) {
    if (index > entries_.size()) return detail::schema_insert_out_of_bounds(index, entries_.size());
    auto [pos, old] = insert(std::move(name), std::move(value));
    if (old && index == entries_.size()) --index;
    move_entry(pos, index);
    return std::move(old);
  }

  /// Returns a new schema (fresh hash keys) holding this schema's entries with (name, value) placed at `index`
  /// among the entries whose name differs from `name`. Fails with OutOfBounds when `index` exceeds the length.
  Result<IndexedSchema> with_inserted_at_index(size_t index, NameStr name, V value) const {
    if (index > entries_.size()) return detail::schema_insert_out_of_bounds(index, entries_.size());
    IndexedSchema out(entries_.size() + 1);
    size_t walked = 0;
    bool placed = false;
    for (const auto& [n, v] : entries_) {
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
    if (index >= entries_.size()) return std::nullopt;
    std::optional<V> old(std::move(entries_[index].second));
    entries_[index].second = std::move(value);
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
      if (p >= entries_.size()) return detail::schema_projection_out_of_bounds(p, entries_.size());
      out.insert(entries_[p].first, entries_[p].second);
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
      size_t i = find(name);
      if (i == kNone) return EngineError::column_not_found("{} not found", debug_str(name));
      out.insert(entries_[i].first, entries_[i].second);
    }
    return out;
  }

  /// Returns true when both schemas hold equal names and equal values, position by position.
  bool operator==(const IndexedSchema& other) const {
    if (entries_.size() != other.entries_.size()) return false;
    for (size_t i = 0; i < entries_.size(); ++i) {
      if (!(entries_[i].first == other.entries_[i].first) || !(entries_[i].second == other.entries_[i].second)) {
        return false;
      }
    }
    return true;
  }

  /// Returns "Schema:\n" and one line "name: <name>, field: <value debug text>\n" per entry.
  std::string debug() const {
    std::string out = "Schema:\n";
    for (const auto& [n, v] : entries_) {
      out += "name: ";
      out += n.view();
      out += ", field: ";
      out += detail::schema_value_debug_text(v);
      out += '\n';
    }
    return out;
  }

  /// Returns the hash keys of this schema's index (a copy keeps them).
  HashSeeds hash_seeds() const { return hasher_.seeds(); }

 private:
  static constexpr size_t kNone = static_cast<size_t>(-1);
  static constexpr uint32_t kEmpty = UINT32_MAX;

  // The index is an open-addressing table of entry positions with linear probing, at most half full.
  static size_t slot_count_for(size_t n) {
    size_t c = 8;
    while (c < 2 * n) c *= 2;
    return c;
  }

  size_t find(std::string_view name) const {
    if (entries_.empty()) return kNone;
    return find_hashed(name, hasher_(name));
  }

  size_t find_hashed(std::string_view name, uint64_t h) const {
    if (slots_.empty()) return kNone;
    const size_t mask = slots_.size() - 1;
    for (size_t s = h & mask;; s = (s + 1) & mask) {
      const uint32_t pos = slots_[s];
      if (pos == kEmpty) return kNone;
      if (hashes_[pos] == h && entries_[pos].first.view() == name) return pos;
    }
  }

  void place(size_t pos) {
    const size_t mask = slots_.size() - 1;
    size_t s = hashes_[pos] & mask;
    while (slots_[s] != kEmpty) s = (s + 1) & mask;
    slots_[s] = static_cast<uint32_t>(pos);
  }

  void rebuild_index(size_t slot_count) {
    VEXIL_ASSERT(entries_.size() < kEmpty, "schema has too many entries");
    slots_.assign(slot_count, kEmpty);
    for (size_t i = 0; i < entries_.size(); ++i) place(i);
  }

  // Moves the entry at `from` to position `to`, shifting the entries between them by one place.
  void move_entry(size_t from, size_t to) {
    if (from == to) return;
    auto rotate = [&](auto& v) {
      if (from < to) {
        std::rotate(v.begin() + from, v.begin() + from + 1, v.begin() + to + 1);
      } else {
        std::rotate(v.begin() + to, v.begin() + from, v.begin() + from + 1);
      }
    };
    rotate(entries_);
    rotate(hashes_);
    rebuild_index(slots_.size());
  }

  SeededHash hasher_;
  std::vector<Entry> entries_;
  std::vector<uint64_t> hashes_;
  std::vector<uint32_t> slots_;
};

}  // namespace vexil
