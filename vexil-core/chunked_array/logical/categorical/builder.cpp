/// The Categorical column builder (texts to first-seen codes) and the Enum builder (texts to fixed codes).
#include "vexil-core/chunked_array/logical/categorical/categorical.h"
#include "vexil-core/chunked_array/logical/categorical/string_cache.h"
#include "vexil-utils/worker_pool.h"

namespace vexil {

// ---- Categorical builder --------------------------------------------------------------------------------

size_t CategoricalColumnBuilder::PosHash::operator()(uint32_t pos) const {
  // A stored position hashes as its text, with the same function `push_value` uses for its lookup
  // key, so a position and a (hash, text) pair of equal texts agree. The set holds positions only
  // and comes back here when it must rehash.
  return size_t(string_cache_hash(owner->categories_text(pos)));
}
bool CategoricalColumnBuilder::PosEq::operator()(uint32_t pos, const std::pair<uint64_t, std::string_view>& key) const {
  return owner->categories_text(pos) == key.second;
}

CategoricalColumnBuilder::CategoricalColumnBuilder(NameStr name, size_t capacity, CategoryOrder order)
    : codes_(arrow::PrimitiveArrayBuilder<uint32_t>::with_capacity(capacity)),
      categories_(arrow::Utf8ViewBuilder::with_capacity(512)),
      name_(std::move(name)),
      set_(std::make_unique<absl::flat_hash_set<uint32_t, PosHash, PosEq>>(capacity / 10, PosHash{this}, PosEq{this})),
      order_(order) {}

std::string_view CategoricalColumnBuilder::categories_text(uint32_t pos) const {
  const std::span<const uint8_t> b = categories_.value_bytes_of(categories_.views()[pos]);
  return {reinterpret_cast<const char*>(b.data()), b.size()};
}

std::pair<uint32_t, bool> CategoricalColumnBuilder::code_for(std::string_view text, uint64_t hash) {
  auto it = set_->find(std::pair{hash, text});
  if (it != set_->end()) return {*it, false};
  // The order matters: the length before the append is the new text's position, and `insert`
  // hashes that position by reading the text back, so the text must already be stored. For "b",
  // "a", "b" the codes are 0, 1, 0.
  const auto code = uint32_t(categories_.len());
  categories_.push_value(text);
  set_->insert(code);
  return {code, true};
}

void CategoricalColumnBuilder::push_value(std::string_view text) {
  codes_.push_value(code_for(text, string_cache_hash(text)).first);
}

void CategoricalColumnBuilder::push_null() { codes_.push_null(); }

CategoricalColumn CategoricalColumnBuilder::finish() && {
  arrow::PrimitiveArray<uint32_t> codes = std::move(codes_).freeze();
  arrow::Utf8ViewArray categories = std::move(categories_).finish();
  set_.reset();
  CategoricalColumn out = categorical_column_from_codes_and_categories(std::move(name_), codes, categories, order_);
  // The flag holds because a text enters the categories only when a row brings it; a caller of
  // `code_for` must therefore also push the code it gets.
  out.flags |= kFastUnique;
  return out;
}

// `hashes[i]` must be the cache hash of category i, one for each category in code order, as
// `fill_and_finish` collects them.
CategoricalColumn CategoricalColumnBuilder::finish_global(std::vector<uint64_t> hashes) && {
  set_.reset();
  arrow::Utf8ViewArray categories = std::move(categories_).finish();
  categories_ = arrow::Utf8ViewBuilder();
  std::vector<std::string_view> texts;
  texts.reserve(categories.len());
  // These views borrow from `categories`, which is why it is moved into the map only after
  // registration.
  for (size_t i = 0; i < categories.len(); ++i) texts.push_back(categories.value_unchecked(i));
  std::vector<uint32_t> local_to_global;
  local_to_global.reserve(categories.len());
  const uint32_t identity = string_cache_register_hashed(texts, std::move(hashes), local_to_global);
  CodeTable table;
  table.reserve(local_to_global.size());
  // Both tasks only read `local_to_global` and write to separate targets, so they can run side by
  // side. With `local_to_global` = [7, 3], the table becomes {7: 0, 3: 1} and codes 0, 1, 0 become
  // 7, 3, 7.
  join(
      [&] {
        for (size_t i = 0; i < local_to_global.size(); ++i) table.emplace(local_to_global[i], uint32_t(i));
      },
      [&] {
        // The remap visits null slots too, so a column of nulls alone, which has no categories,
        // must skip it: there would be no entry to read.
        if (!local_to_global.empty()) remap_codes_in_place(codes_.values_mut(), local_to_global);
      });
  UInt32Column codes = UInt32Column::from_array(std::move(name_), std::move(codes_).freeze());
  CategoricalColumn out = categorical_from_codes_and_map(
      std::move(codes), CategoryMap::make_global(identity, std::move(table), std::move(categories)), false, order_);
  out.flags |= kFastUnique;
  return out;
}

// ---- Enum builder ---------------------------------------------------------------------------------------

EnumColumnBuilder::EnumColumnBuilder(NameStr name, size_t capacity, CategoryMapRef map, CategoryOrder order,
                                     bool strict)
    : codes_(arrow::PrimitiveArrayBuilder<uint32_t>::with_capacity(capacity)),
      name_(std::move(name)),
      map_(std::move(map)),
      order_(order),
      strict_(strict) {}

Status EnumColumnBuilder::push_str(std::string_view text) {
  // Only texts that were found are remembered, so an unknown text goes to the map each time. The
  // emptiness test avoids building a `NameStr` key before there is anything to match.
  if (!seen_.empty()) {
    auto it = seen_.find(NameStr(text));
    if (it != seen_.end()) {
      codes_.push_value(it->second);
      return {};
    }
  }
  if (std::optional<uint32_t> code = map_->find(text)) {
    seen_[NameStr(text)] = *code;
    codes_.push_value(*code);
    return {};
  }
  if (strict_) return EngineError::invalid_operation("cannot append '{}' to enum without that variant", text);
  codes_.push_null();
  return {};
}

Status EnumColumnBuilder::push_code(uint32_t code, const CategoryMap& value_map) {
  // A code means the same text only under a map of the same source, so it is copied unchanged
  // then; otherwise a non-strict builder still adds a row, a null, to keep the length in step with
  // the input.
  if (category_map_same_source(*map_, value_map)) {
    codes_.push_value(code);
    return {};
  }
  if (strict_) return EngineError::compute("incompatible enum types");
  codes_.push_null();
  return {};
}

CategoricalColumn EnumColumnBuilder::finish() && {
  seen_.clear();
  UInt32Column codes = UInt32Column::from_array(std::move(name_), std::move(codes_).freeze());
  CategoricalColumn out = categorical_from_codes_and_map(std::move(codes), std::move(map_), true, order_);
  out.flags |= kFastUnique;
  return out;
}

}  // namespace vexil
