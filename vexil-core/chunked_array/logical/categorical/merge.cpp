/// Merging category maps: the Global map merger, the Local re-encoding and the column merge.
#include "vexil-core/chunked_array/logical/categorical/categorical.h"
#include "vexil-arrow/array/list/list.h"
#include "vexil-core/chunked_array/list/list.h"
#include "vexil-core/chunked_array/ops/zip.h"
#include "vexil-error/macros.h"
#include "vexil-error/panic.h"

namespace vexil {

namespace {

[[noreturn]] void unreachable() { panic("internal error: entered unreachable code"); }

// A builder holding the texts of `a` first (the long texts are copied once).
arrow::Utf8ViewBuilder builder_continuing(const arrow::Utf8ViewArray& a, size_t extra) {
  // `extra` only sizes the builder for texts the caller pushes afterwards. Copying in order keeps
  // text i of `a` at position i, so codes that index `a` stay valid for whatever is built from the
  // result.
  auto b = arrow::Utf8ViewBuilder::with_capacity(a.len() + extra);
  for (size_t i = 0; i < a.len(); ++i) b.push_value(a.value_unchecked(i));
  return b;
}

// Combines codes without looking at a map, so both sides must already share one code space:
// callers re-encode the right side first when it differs. MergeKeepRight ignores `left`,
// MergeZipWith selects row by row through the mask, and the remaining case, used for append, puts
// the right rows after the left ones.
Result<UInt32Column> apply_operation(const MergeOperation& op, const UInt32Column& left, const UInt32Column& right) {
  if (std::holds_alternative<MergeKeepRight>(op)) return right;
  if (const auto* z = std::get_if<MergeZipWith>(&op)) return chunked_zip_with(left, *z->mask, right);
  return concat_column_copies(left, right);
}

// The type at the bottom of a list type, and the number of list levels above it.
std::pair<const DataType*, size_t> list_leaf_dtype(const DataType& dtype) {
  // The returned pointer borrows from `dtype`, which must outlive it. A list of lists of
  // categoricals yields the categorical type and 2; a type that is not a list yields itself and 0.
  const DataType* t = &dtype;
  size_t depth = 0;
  while (t->is(DTag::List)) {
    t = &t->inner();
    ++depth;
  }
  return {t, depth};
}

// The lists of one chunk from the top level down: `levels[d]` holds the lists of depth d.
std::vector<const arrow::LargeListArray*> list_levels(const arrow::LargeListArray& chunk, size_t depth) {
  // The chunk itself is the first entry, so a depth of 2 gives the chunk and its child lists, and
  // the values of the last entry are the leaf codes. The downcast is unchecked: `depth` must come
  // from the column's own type.
  std::vector<const arrow::LargeListArray*> levels{&chunk};
  while (levels.size() < depth) levels.push_back(static_cast<const arrow::LargeListArray*>(&levels.back()->values()));
  return levels;
}

// The codes at the bottom of `column`, one codes chunk per list chunk, as a column of the type `leaf`.
CategoricalColumn list_leaf_codes(const ListColumn& column, const DataType& leaf, size_t depth) {
  ChunkVec chunks;
  chunks.reserve(column.n_chunks());
  for (size_t i = 0; i < column.n_chunks(); ++i) {
    // The whole child array is taken, not just the stretch its offsets cover, so the same offsets
    // still fit when the lists are rebuilt over re-encoded codes.
    chunks.push_back(list_levels(column.chunk(i), depth).back()->values().boxed_clone());
  }
  return categorical_from_codes_and_type(
      UInt32Column::from_name_chunks_dtype(column.name_str(), std::move(chunks), DataType::uint32()), leaf);
}

// `column`'s lists, every level's offsets and validity kept, over the codes chunks of `leaf`.
ListColumn list_over_leaf_codes(const ListColumn& column, const CategoricalColumn& leaf, size_t depth) {
  // Lists and codes are paired by chunk index below, so an operation that joined or split the
  // codes chunks would put offsets over the wrong values.
  if (leaf.codes.n_chunks() != column.n_chunks()) panic("re-encoded list values lost their chunks");
  ChunkVec chunks;
  chunks.reserve(column.n_chunks());
  for (size_t i = 0; i < column.n_chunks(); ++i) {
    const std::vector<const arrow::LargeListArray*> levels = list_levels(column.chunk(i), depth);
    arrow::ArrayRef values = leaf.codes.chunks()[i]->boxed_clone();
    // Wraps from the innermost level outwards: with a depth of 2, levels[1] goes around the codes
    // first, then levels[0] around that result. Testing before decrementing lets the unsigned
    // counter stop after 0.
    for (size_t d = depth; d-- > 0;) values = rebuild_list_chunk(*levels[d], std::move(values));
    chunks.push_back(std::move(values));
  }
  // The leaf type is replaced because the codes now refer to the map held by `leaf`, not the one
  // named in the old list type.
  ListColumn out = ListColumn::from_name_chunks_dtype(column.name_str(), std::move(chunks),
                                                      replace_leaf_dtype(column.dtype(), categorical_dtype(leaf)));
  out.set_flags(column.flags());
  return out;
}

}  // namespace

EngineError string_cache_mismatch_error() {
  return EngineError::make_static(ErrorKind::StringCacheMismatch, string_cache_mismatch_text());
}

// ---- The Global merger ----------------------------------------------------------------------------------

CategoryMapMerger::CategoryMapMerger(CategoryMapRef map) : identity_(0), base_(std::move(map)) {
  // Only a Global map can be the base; a Local one panics. The table and the text builder are left
  // unfilled until a map other than the base is merged.
  if (!base_->is_global()) unreachable();
  identity_ = base_->cache_identity();
}

// Forms the union of Global maps. Equal cache identity means that a code stands for the same text
// in both maps, so entries are added and no code is ever rewritten.
Status CategoryMapMerger::merge(const CategoryMapRef& map) {
  // Merging the base into itself leaves the table unset, which lets finish() hand back the
  // original map without a copy.
  if (map.get() == base_.get()) return {};
  // Checked before anything is copied or added, so a failed merge leaves the merger as it was.
  if (map->is_local() || map->cache_identity() != identity_) return string_cache_mismatch_error();
  // The first differing map triggers the copy of the base; later merges extend that same copy.
  if (!table_) {
    table_ = base_->global_to_local();
    categories_ = builder_continuing(base_->categories(), map->len());
  }
  const arrow::Utf8ViewArray& cats = map->categories();
  for (const auto& [global, pos] : map->global_to_local()) {
    // A code that is already known keeps its position, and the text from the other map is skipped.
    if (table_->contains(global)) continue;
    // The length is read before the push, so it is the index the text is about to fill. With three
    // texts held, an unknown global code 7 is entered as 7 -> 3 and its text then lands at
    // position 3.
    table_->emplace(global, uint32_t(categories_.len()));
    categories_.push_value(cats.value_unchecked(pos));
  }
  return {};
}

CategoryMapRef CategoryMapMerger::finish() && {
  // An unset table means no differing map was merged, so the caller receives the very same map
  // object. Either way the members are moved out and the merger is spent.
  if (!table_) return std::move(base_);
  return CategoryMap::make_global(identity_, std::move(*table_), std::move(categories_).finish());
}

// ---- Local re-encoding ----------------------------------------------------------------------------------

void emit_local_remapping_warning() {
  emit_warning(
      "Local categoricals have different encodings, expensive re-encoding is done to perform this merge "
      "operation. Consider using a StringCache or an Enum type if the categories are known in advance",
      WarningKind::CategoricalRemappingWarning);
}

// Positions hashed by their text, found by (hash, text).
struct LocalCategoryList::Lookup {
  // A stored position and a (hash, text) key must hash alike, so the first half of a key has to be
  // string_cache_hash of its text. The set keeps only positions and reads the texts through
  // `owner`.
  struct Hash {
    using is_transparent = void;
    const LocalCategoryList* owner;
    size_t operator()(uint32_t pos) const { return size_t(string_cache_hash(owner->text(pos))); }
    size_t operator()(const std::pair<uint64_t, std::string_view>& key) const { return size_t(key.first); }
  };
  struct Eq {
    using is_transparent = void;
    const LocalCategoryList* owner;
    // Comparing the numbers is enough for two stored positions, because reencode() adds a position
    // only after the search by text has failed.
    bool operator()(uint32_t a, uint32_t b) const { return a == b; }
    bool operator()(uint32_t pos, const std::pair<uint64_t, std::string_view>& key) const {
      return owner->text(pos) == key.second;
    }
    bool operator()(const std::pair<uint64_t, std::string_view>& key, uint32_t pos) const { return (*this)(pos, key); }
  };
  absl::flat_hash_set<uint32_t, Hash, Eq> set;
  Lookup(size_t capacity, const LocalCategoryList* owner) : set(capacity, Hash{owner}, Eq{owner}) {}
};

LocalCategoryList::LocalCategoryList(size_t capacity)
    : categories_(arrow::Utf8ViewBuilder::with_capacity(capacity)), lookup_(std::make_unique<Lookup>(capacity, this)) {}

// The lookup's functors point at the list: a move rebuilds it over the moved texts.
LocalCategoryList::LocalCategoryList(LocalCategoryList&& o) noexcept
    : categories_(std::move(o.categories_)), lookup_(std::make_unique<Lookup>(categories_.len(), this)) {
  // Inserting hashes each position through text(), so the texts must already have been moved into
  // this list.
  for (uint32_t i = 0; i < categories_.len(); ++i) lookup_->set.insert(i);
  // The source gets an empty builder and a lookup bound to itself, so it can be filled again
  // without reaching into this list.
  o.categories_ = arrow::Utf8ViewBuilder();
  o.lookup_ = std::make_unique<Lookup>(0, &o);
}

LocalCategoryList& LocalCategoryList::operator=(LocalCategoryList&& o) noexcept {
  // Without this return, a self-assignment would end by clearing the texts it had just kept.
  if (this == &o) return *this;
  categories_ = std::move(o.categories_);
  lookup_ = std::make_unique<Lookup>(categories_.len(), this);
  for (uint32_t i = 0; i < categories_.len(); ++i) lookup_->set.insert(i);
  o.categories_ = arrow::Utf8ViewBuilder();
  o.lookup_ = std::make_unique<Lookup>(0, &o);
  return *this;
}

LocalCategoryList::~LocalCategoryList() = default;

// `pos` must belong to a text already pushed. The result refers to bytes held by the builder and
// is not a copy.
std::string_view LocalCategoryList::text(uint32_t pos) const {
  const std::span<const uint8_t> b = categories_.value_bytes_of(categories_.views()[pos]);
  return {reinterpret_cast<const char*>(b.data()), b.size()};
}

// Returns a table whose entry i is the code in this list for position i of `categories`, adding
// texts not seen before. Calls accumulate: with "a", "b" held, the input "b", "c" returns {1, 2}
// and leaves "c" at position 2.
std::vector<uint32_t> LocalCategoryList::reencode(const arrow::Utf8ViewArray& categories) {
  std::vector<uint32_t> out(categories.len());
  for (size_t i = 0; i < categories.len(); ++i) {
    const std::string_view t = categories.value_unchecked(i);
    const uint64_t h = string_cache_hash(t);
    auto it = lookup_->set.find(std::pair{h, t});
    if (it != lookup_->set.end()) {
      out[i] = *it;
      continue;
    }
    const auto pos = uint32_t(categories_.len());
    categories_.push_value(t);
    // The text has to be pushed before its position is inserted, since the set hashes the position
    // by reading that text back.
    lookup_->set.insert(pos);
    out[i] = pos;
  }
  return out;
}

// Maps each valid code c to table[c], so the table must cover every valid code. With the table {5,
// 3}, the codes 1, null, 0 become 3, null, 5.
arrow::PrimitiveArray<uint32_t> codes_array_through_table(const arrow::PrimitiveArray<uint32_t>& codes,
                                                          std::span<const uint32_t> table) {
  const std::span<const uint32_t> in = codes.values_span();
  const arrow::Bitmap* valid = codes.null_count() == 0 ? nullptr : codes.validity();
  arrow::Vec<uint32_t> out = arrow::Vec<uint32_t>::with_capacity(in.size());
  for (size_t i = 0; i < in.size(); ++i) {
    const bool keep = valid == nullptr || valid->get_bit_unchecked(i);
    // The code stored under a null may lie outside the table, so it is never used as an index; 0
    // fills the slot and the validity keeps it null.
    out.push_back_unchecked(keep ? table[in[i]] : 0);
  }
  std::optional<arrow::Bitmap> validity;
  if (valid != nullptr) validity = *valid;
  return arrow::PrimitiveArray<uint32_t>::new_unchecked(arrow::ArrowDataType::uint32(),
                                                        arrow::Buffer<uint32_t>(std::move(out)), std::move(validity));
}

// Keeps the chunk layout and returns plain codes; the caller has to attach the map that the table
// leads to.
UInt32Column codes_through_table(const CategoricalColumn& column, std::span<const uint32_t> table) {
  ChunkVec chunks;
  chunks.reserve(column.codes.n_chunks());
  column.codes.for_each_chunk([&](const arrow::PrimitiveArray<uint32_t>& a) {
    chunks.push_back(std::make_unique<arrow::PrimitiveArray<uint32_t>>(codes_array_through_table(a, table)));
  });
  return UInt32Column::from_name_chunks_dtype(column.name(), std::move(chunks), DataType::uint32());
}

CategoryMapRef LocalCategoryList::finish() {
  arrow::Utf8ViewArray cats = std::exchange(categories_, arrow::Utf8ViewBuilder()).finish();
  // The old set holds positions whose texts have just left the builder, so it is replaced along
  // with them. The list can then be filled again, starting from code 0.
  lookup_ = std::make_unique<Lookup>(0, this);
  return category_map_from_local_categories(std::move(cats));
}


// Extends the left categories with the right ones they lack, so left codes remain valid and only
// right codes are rewritten. Left "a", "b" and right "b", "c" merge to "a", "b", "c"; right code 0
// becomes 1 and right code 1 becomes 2.
std::pair<UInt32Column, CategoryMapRef> merge_local_right_categories(const arrow::Utf8ViewArray& left,
                                                                     const CategoricalColumn& right) {
  emit_local_remapping_warning();
  const CategoryMapRef& rmap = categorical_map(right);
  if (!rmap->is_local()) unreachable();
  absl::flat_hash_map<std::string_view, uint32_t> left_pos;
  left_pos.reserve(left.len());
  // The keys are views into `left`, which outlives the map. If a text occurs twice there, the
  // later position wins.
  for (size_t i = 0; i < left.len(); ++i) left_pos.insert_or_assign(left.value_unchecked(i), uint32_t(i));
  arrow::Utf8ViewBuilder merged = builder_continuing(left, rmap->len());
  CodeTable image;
  image.reserve(rmap->len());
  const arrow::Utf8ViewArray& rcats = rmap->categories();
  for (size_t i = 0; i < rcats.len(); ++i) {
    const std::string_view t = rcats.value_unchecked(i);
    auto it = left_pos.find(t);
    if (it != left_pos.end()) {
      image.emplace(uint32_t(i), it->second);
    } else {
      image.emplace(uint32_t(i), uint32_t(merged.len()));
      merged.push_value(t);
    }
  }
  CategoryMapRef map = category_map_from_local_categories(std::move(merged).finish());
  ChunkVec chunks;
  chunks.reserve(right.codes.n_chunks());
  for (size_t c = 0; c < right.codes.n_chunks(); ++c) {
    chunks.push_back(std::make_unique<arrow::PrimitiveArray<uint32_t>>(
        remap_category_codes<uint32_t>(right.codes.chunk(c), image)));
  }
  return {UInt32Column::from_name_chunks_dtype(right.name(), std::move(chunks), DataType::uint32()), std::move(map)};
}

// ---- The column merge -----------------------------------------------------------------------------------

Result<CategoricalColumn> merge_categorical_columns(const CategoricalColumn& left, const CategoricalColumn& right,
                                                    const MergeOperation& op) {
  const CategoryMapRef& l = categorical_map(left);
  const CategoryMapRef& r = categorical_map(right);
  const bool l_enum = categorical_is_enum(left), r_enum = categorical_is_enum(right);
  CategoryMapRef map;
  UInt32Column codes;
  // Local codes are positions in their own map, so they can be combined only after comparing
  // fingerprints or re-encoding. A Local and a Global map have no common code space and give an
  // error.
  if (l->is_local()) {
    if (!r->is_local()) return string_cache_mismatch_error();
    // Equal fingerprints let the codes be combined unchanged under the left map. An Enum and a
    // plain categorical do not take this route even when their categories agree.
    if (l->hash() == r->hash() && l_enum == r_enum) {
      VEXIL_ASSIGN_OR_RETURN(codes, apply_operation(op, left.codes, right.codes));
      map = l;
    } else if (l_enum || r_enum) {
      return EngineError::compute("can not merge incompatible Enum types");
    } else {
      auto [right_codes, merged] = merge_local_right_categories(l->categories(), right);
      VEXIL_ASSIGN_OR_RETURN(codes, apply_operation(op, left.codes, right_codes));
      map = std::move(merged);
    }
  } else {
    if (r->is_local() || r->cache_identity() != l->cache_identity()) return string_cache_mismatch_error();
    CategoryMapMerger merger(l);
    // Maps of one cache need no code changes. The merge adds the right side's missing entries, and
    // finish() returns `l` itself when both columns share one map.
    VEXIL_TRY(merger.merge(r));
    VEXIL_ASSIGN_OR_RETURN(codes, apply_operation(op, left.codes, right.codes));
    map = std::move(merger).finish();
  }
  const CategoryOrder order = categorical_order(left);
  CategoricalColumn out = categorical_from_codes_and_map(std::move(codes), std::move(map), l_enum, order);
  // Code order says nothing about text order: if "b" is 0 and "a" is 1, the ascending codes 0, 1
  // read "b", "a". Under Lexical order, only the kFlagFastExplode bit is therefore kept.
  if (order == CategoryOrder::Lexical) out.codes.set_flags(out.codes.flags() & kFlagFastExplode);
  return out;
}

Result<std::pair<CategoricalColumn, CategoricalColumn>> make_right_categoricals_compatible(
    const CategoricalColumn& left, const CategoricalColumn& right) {
  VEXIL_ASSIGN_OR_RETURN(CategoricalColumn new_right, merge_categorical_columns(left, right, MergeKeepRight{}));
  CategoricalColumn new_left = left;
  // The merged map starts from the left categories and only adds to them, so equal lengths mean
  // that nothing was added and left's map still lists the same categories.
  const bool same_size = categorical_map(left)->len() == categorical_map(new_right)->len();
  set_category_map(new_left, categorical_map(new_right), same_size);
  return std::pair{std::move(new_left), std::move(new_right)};
}

Result<std::pair<ListColumn, ListColumn>> make_right_list_categoricals_compatible(const ListColumn& left,
                                                                                  const ListColumn& right) {
  const auto [l_leaf, depth] = list_leaf_dtype(left.dtype());
  const auto [r_leaf, r_depth] = list_leaf_dtype(right.dtype());
  // Merging needs categorical leaves at the same depth, each with a map, and two different map
  // objects. In any other case, both columns are returned as they came, without an error.
  const bool merge = l_leaf->is_categorical_kind() && r_leaf->is_categorical_kind() && depth == r_depth &&
                     l_leaf->category_map() != nullptr && r_leaf->category_map() != nullptr &&
                     l_leaf->category_map() != r_leaf->category_map();
  if (!merge) return std::pair{left, right};
  VEXIL_ASSIGN_OR_RETURN(auto leaves, make_right_categoricals_compatible(list_leaf_codes(left, *l_leaf, depth),
                                                                         list_leaf_codes(right, *r_leaf, depth)));
  // The left codes stand as they are under the merged map: only its type changes.
  ListColumn new_left = left;
  new_left.set_dtype(replace_leaf_dtype(left.dtype(), categorical_dtype(leaves.first)));
  // Unlike the left side, the right codes may have been rewritten, so its lists are rebuilt around
  // the new leaf chunks.
  return std::pair{std::move(new_left), list_over_leaf_codes(right, leaves.second, depth)};
}

}  // namespace vexil
