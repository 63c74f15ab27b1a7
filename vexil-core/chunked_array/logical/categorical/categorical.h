/// The categorical layer: category maps, the column of codes behind Categorical and Enum Series, its
/// constructors, code-space moves, builders, map merging and column operations.
#pragma once

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "vexil-arrow/array/binview/binview.h"
#include "vexil-arrow/array/binview/mutable.h"
#include "vexil-arrow/array/primitive/builder.h"
#include "vexil-core/chunked_array/chunked_array.h"
#include "vexil-core/chunked_array/logical/categorical/string_cache.h"
#include "vexil-core/datatypes/category_map.h"
#include "vexil-core/datatypes/dtype.h"

namespace vexil {

/// The 128-bit fingerprint of a Local map: a hash of the categories in order and their data-buffer length.
struct CategoryHash {
  uint64_t hi = 0;
  uint64_t lo = 0;
  bool operator==(const CategoryHash&) const = default;
};

/// Global code (StringCache code) -> position in the categories.
using CodeTable = absl::flat_hash_map<uint32_t, uint32_t>;

/// The immutable map of codes to texts shared by columns, types and values. Global: codes are StringCache
/// codes of one generation (identity), positions follow `global_to_local`. Local: codes are positions.
class CategoryMap : public std::enable_shared_from_this<CategoryMap> {
 public:
  enum class Form : uint8_t { Global = 0, Local = 1 };

  static CategoryMapRef make_global(uint32_t identity, CodeTable table, arrow::Utf8ViewArray categories);
  /// A Local map over `categories`, its fingerprint computed.
  static CategoryMapRef make_local(arrow::Utf8ViewArray categories);
  /// A Local map with a fingerprint the caller already knows.
  static CategoryMapRef make_local_with_hash(arrow::Utf8ViewArray categories, CategoryHash hash);

  Form form() const { return form_; }
  bool is_local() const { return form_ == Form::Local; }
  bool is_global() const { return form_ == Form::Global; }
  uint32_t cache_identity() const { return identity_; }
  const CodeTable& global_to_local() const { return table_; }
  const arrow::Utf8ViewArray& categories() const { return categories_; }
  CategoryHash hash() const { return hash_; }
  size_t len() const { return categories_.len(); }

  /// The text of `code`; "assertion failed: i < self.len()" out of range, an unwrap panic for a Global code
  /// the map lacks.
  std::string_view get(uint32_t code) const;
  /// The text of a code the caller knows to be valid.
  std::string_view get_unchecked(uint32_t code) const;
  std::optional<std::string_view> get_optional(uint32_t code) const;
  /// The code of `text`. A Global map of the cache's current generation answers from the cache (a code of
  /// a text this map may not hold); otherwise its own entries are scanned.
  std::optional<uint32_t> find(std::string_view text) const;
  /// "global" or "local".
  std::string_view debug_label() const { return is_local() ? "local" : "global"; }

  // Public for make_shared; use the factories.
  CategoryMap(Form form, uint32_t identity, CodeTable table, arrow::Utf8ViewArray categories, CategoryHash hash);

 private:
  Form form_;
  uint32_t identity_ = 0;
  CodeTable table_;
  arrow::Utf8ViewArray categories_;
  CategoryHash hash_;
};

/// The categories array a borrowed categorical value may index directly.
class CategoryArray {
 public:
  explicit CategoryArray(arrow::Utf8ViewArray array) : array_(std::move(array)) {}
  const arrow::Utf8ViewArray& array() const { return array_; }

 private:
  arrow::Utf8ViewArray array_;
};

/// Fingerprint of a list of categories (the StringCache hash chained over every text, with a separator).
CategoryHash category_hash(const arrow::Utf8ViewArray& categories);
/// A Local map over `categories` (taken over).
CategoryMapRef category_map_from_local_categories(arrow::Utf8ViewArray categories);
/// The empty map: Local while the cache is disabled, else Global of the cache's current identity.
CategoryMapRef category_map_default();
/// The StringCacheMismatch error of maps of different sources.
EngineError string_cache_mismatch_error();

/// Bit 0 of `CategoricalColumn::flags`: the column's distinct codes are exactly its map's categories.
inline constexpr uint8_t kFastUnique = 1;

/// The typed column behind Categorical and Enum Series: UInt32 codes, the DataType with map and order, and the
/// `fast_unique` flag. Every non-null code is valid for the map.
struct CategoricalColumn {
  std::optional<DataType> dtype;
  UInt32Column codes;
  uint8_t flags = 0;

  bool fast_unique() const { return (flags & kFastUnique) != 0; }
  size_t len() const { return codes.len(); }
  size_t null_count() const { return codes.null_count(); }
  const NameStr& name() const { return codes.name_str(); }
};

// ---- Accessors (a column without a Categorical/Enum type carrying a map: "implementation error") ----------

const DataType& categorical_dtype(const CategoricalColumn& column);
const CategoryMapRef& categorical_map(const CategoricalColumn& column);
CategoryOrder categorical_order(const CategoricalColumn& column);
bool categorical_is_enum(const CategoricalColumn& column);
Field categorical_field(const CategoricalColumn& column);
uint32_t categorical_flags(const CategoricalColumn& column);
/// Stores the flags in the codes; a Lexical column drops the two sorted bits.
void categorical_set_flags(CategoricalColumn& column, uint32_t flags);
void set_category_map(CategoricalColumn& column, CategoryMapRef map, bool keep_fast_unique);
CategoricalColumn categorical_with_order(CategoricalColumn column, CategoryOrder order);
/// True when `fast_unique` is set, the codes are one chunk and hold no null.
bool categorical_fast_unique_usable(const CategoricalColumn& column);

// ---- Constructors ---------------------------------------------------------------------------------------

CategoricalColumn categorical_from_codes_and_type(UInt32Column codes, DataType dtype);
CategoricalColumn categorical_from_codes_and_map(UInt32Column codes, CategoryMapRef map, bool is_enum,
                                                 CategoryOrder order);
/// A column of the source's kind, order and map over `codes`; `fast_unique` kept only when asked and the
/// source's flag is usable.
CategoricalColumn categorical_from_codes(const CategoricalColumn& source, bool keep_fast_unique, UInt32Column codes);
/// Codes are positions into `categories`. Local map while the cache is disabled, else the categories are
/// registered and the codes re-encoded to global codes.
CategoricalColumn categorical_column_from_codes_and_categories(NameStr name, const arrow::PrimitiveArray<uint32_t>& codes,
                                                               const arrow::Utf8ViewArray& categories,
                                                               CategoryOrder order);
/// Codes are StringCache codes of the current generation; ComputeError when one is out of bounds.
Result<CategoricalColumn> categorical_from_global_codes(UInt32Column codes, CategoryOrder order);
CategoricalColumn categorical_from_global_codes_unchecked(UInt32Column codes, CategoryOrder order);
/// An Enum over `categories`: each text's position, null for a text not among them.
Result<CategoricalColumn> enum_column_from_strings(const StringColumn& values, const arrow::Utf8ViewArray& categories,
                                                   CategoryOrder order);

// ---- Code-space moves -----------------------------------------------------------------------------------

Result<CategoricalColumn> categorical_to_global(const CategoricalColumn& column);
CategoricalColumn categorical_to_local(const CategoricalColumn& column);
CategoricalColumn categorical_to_enum(const CategoricalColumn& column, const arrow::Utf8ViewArray& categories,
                                      CategoryHash hash);

/// Rewrites one chunk of codes through `table` (nulls kept, stored as 0); a code the table lacks is a broken
/// invariant (panic). `Key` is uint32_t or int64_t.
template <class Key>
arrow::PrimitiveArray<Key> remap_category_codes(const arrow::PrimitiveArray<uint32_t>& chunk, const CodeTable& table);
/// Every code c becomes `table[c]` (codes below the table's length).
void remap_codes_in_place(std::span<uint32_t> codes, std::span<const uint32_t> table);

// ---- Merging --------------------------------------------------------------------------------------------

/// Accumulates Global maps of one cache identity into one map.
class CategoryMapMerger {
 public:
  /// `map` must be Global.
  explicit CategoryMapMerger(CategoryMapRef map);
  /// Takes in `map`'s categories; StringCacheMismatch for a Local map or another identity.
  Status merge(const CategoryMapRef& map);
  /// The merged map (the base map itself when nothing was added).
  CategoryMapRef finish() &&;

 private:
  uint32_t identity_;
  CategoryMapRef base_;
  std::optional<CodeTable> table_;
  arrow::Utf8ViewBuilder categories_;
};

/// The categories of Local maps joined in order of first appearance: re-encoding a map gives each of its codes
/// a position, new texts appended. Positions once handed out never change, so codes already rewritten stay
/// valid while more maps are joined. The lookup keeps positions only; the texts live once, in the list.
class LocalCategoryList {
 public:
  explicit LocalCategoryList(size_t capacity = 0);
  LocalCategoryList(LocalCategoryList&&) noexcept;
  LocalCategoryList& operator=(LocalCategoryList&&) noexcept;
  LocalCategoryList(const LocalCategoryList&) = delete;
  LocalCategoryList& operator=(const LocalCategoryList&) = delete;
  ~LocalCategoryList();

  /// The position of every category of `categories`, in code order (one lookup per category).
  std::vector<uint32_t> reencode(const arrow::Utf8ViewArray& categories);
  size_t len() const { return categories_.len(); }
  bool empty() const { return categories_.len() == 0; }
  /// The Local map of the list; the list is left empty.
  CategoryMapRef finish();

 private:
  struct Lookup;
  std::string_view text(uint32_t pos) const;

  arrow::Utf8ViewBuilder categories_;
  std::unique_ptr<Lookup> lookup_;
};

/// The valid codes of `codes` rewritten through `table` (an entry for each of them); null slots, whatever they
/// hold, become 0. The validity is shared.
arrow::PrimitiveArray<uint32_t> codes_array_through_table(const arrow::PrimitiveArray<uint32_t>& codes,
                                                          std::span<const uint32_t> table);

/// The codes of `column` rewritten through `table` (one entry per category of its map), under its name; null
/// slots become 0.
UInt32Column codes_through_table(const CategoricalColumn& column, std::span<const uint32_t> table);

/// Writes the warning of a re-encoding of Local categoricals to the engine's warning output.
void emit_local_remapping_warning();

/// Re-encodes `right` (Local map) against `left` categories, emitting the remapping warning.
std::pair<UInt32Column, CategoryMapRef> merge_local_right_categories(const arrow::Utf8ViewArray& left,
                                                                     const CategoricalColumn& right);

struct MergeKeepRight {};
struct MergeZipWith {
  const BooleanColumn* mask;
};
struct MergeAppend {};
using MergeOperation = std::variant<MergeKeepRight, MergeZipWith, MergeAppend>;

Result<CategoricalColumn> merge_categorical_columns(const CategoricalColumn& left, const CategoricalColumn& right,
                                                    const MergeOperation& op);
Result<std::pair<CategoricalColumn, CategoricalColumn>> make_right_categoricals_compatible(
    const CategoricalColumn& left, const CategoricalColumn& right);
/// Gives the categorical values inside two List columns nested to the same depth one merged map, as
/// `make_right_categoricals_compatible` does for two categorical columns: `left` keeps its codes under the merged
/// map, `right`'s codes are re-encoded into it, and the merge's refusal passes through. Lists whose values are not
/// categorical, or share one map object, come back unchanged.
Result<std::pair<ListColumn, ListColumn>> make_right_list_categoricals_compatible(const ListColumn& left,
                                                                                  const ListColumn& right);

// ---- Builders -------------------------------------------------------------------------------------------

/// Turns optional texts into a Categorical column: each distinct text a code in first-seen order.
class CategoricalColumnBuilder {
 public:
  CategoricalColumnBuilder(NameStr name, size_t capacity, CategoryOrder order);
  // The code set refers back to the builder, so it stays where it was made.
  CategoricalColumnBuilder(const CategoricalColumnBuilder&) = delete;
  CategoricalColumnBuilder& operator=(const CategoricalColumnBuilder&) = delete;
  /// The code of `text` whose cache hash is `hash`, and whether it is new.
  std::pair<uint32_t, bool> code_for(std::string_view text, uint64_t hash);
  void push_value(std::string_view text);
  void push_null();
  void push(std::optional<std::string_view> text) { text ? push_value(*text) : push_null(); }
  CategoricalColumn finish() &&;
  /// Pushes every row and finishes; under an enabled cache the hashes computed here are handed to it.
  /// `for_each_row(push)` calls `push(std::optional<std::string_view>)` once per row in order.
  template <class ForEachRow>
  CategoricalColumn fill_and_finish(ForEachRow&& for_each_row) &&;

 private:
  CategoricalColumn finish_global(std::vector<uint64_t> hashes) &&;
  std::string_view categories_text(uint32_t pos) const;

  struct PosHash {
    using is_transparent = void;
    const CategoricalColumnBuilder* owner;
    size_t operator()(uint32_t pos) const;
    size_t operator()(const std::pair<uint64_t, std::string_view>& key) const { return size_t(key.first); }
  };
  struct PosEq {
    using is_transparent = void;
    const CategoricalColumnBuilder* owner;
    bool operator()(uint32_t a, uint32_t b) const { return a == b; }
    bool operator()(uint32_t pos, const std::pair<uint64_t, std::string_view>& key) const;
    bool operator()(const std::pair<uint64_t, std::string_view>& key, uint32_t pos) const { return (*this)(pos, key); }
  };

  arrow::PrimitiveArrayBuilder<uint32_t> codes_;
  arrow::Utf8ViewBuilder categories_;
  NameStr name_;
  std::unique_ptr<absl::flat_hash_set<uint32_t, PosHash, PosEq>> set_;
  CategoryOrder order_;
};

template <class ForEachRow>
CategoricalColumn CategoricalColumnBuilder::fill_and_finish(ForEachRow&& for_each_row) && {
  if (!string_cache_enabled()) {
    for_each_row([&](std::optional<std::string_view> v) { push(v); });
    return std::move(*this).finish();
  }
  std::vector<uint64_t> hashes;
  hashes.reserve(512);
  for (uint32_t i = 0; i < categories_.len(); ++i) hashes.push_back(string_cache_hash(categories_text(i)));
  for_each_row([&](std::optional<std::string_view> v) {
    if (!v) {
      push_null();
      return;
    }
    const uint64_t h = string_cache_hash(*v);
    auto [code, is_new] = code_for(*v, h);
    codes_.push_value(code);
    if (is_new) hashes.push_back(h);
  });
  return std::move(*this).finish_global(std::move(hashes));
}

/// Builds an Enum column from values against the fixed categories of `map`.
class EnumColumnBuilder {
 public:
  EnumColumnBuilder(NameStr name, size_t capacity, CategoryMapRef map, CategoryOrder order, bool strict);
  /// InvalidOperation "cannot append '{}' to enum without that variant" (strict) for a text not in the map.
  Status push_str(std::string_view text);
  /// ComputeError "incompatible enum types" (strict) for a code of a map of another source.
  Status push_code(uint32_t code, const CategoryMap& value_map);
  void push_null() { codes_.push_null(); }
  CategoricalColumn finish() &&;

 private:
  arrow::PrimitiveArrayBuilder<uint32_t> codes_;
  NameStr name_;
  CategoryMapRef map_;
  absl::flat_hash_map<NameStr, uint32_t> seen_;
  CategoryOrder order_;
  bool strict_;
};

// ---- Column operations ----------------------------------------------------------------------------------

CategoricalColumn categorical_full_null(NameStr name, bool is_enum, size_t length, CategoryOrder order);
Status categorical_append(CategoricalColumn& column, const CategoricalColumn& other);
Status categorical_append_owned(CategoricalColumn& column, CategoricalColumn other);
Result<CategoricalColumn> categorical_zip_with(const CategoricalColumn& column, const BooleanColumn& mask,
                                               const CategoricalColumn& other);
Result<CategoricalColumn> categorical_unique(const CategoricalColumn& column);
Result<size_t> categorical_n_unique(const CategoricalColumn& column);
/// The column as a DictionaryArray: UInt32 or Int64 keys, Utf8View (compat level not 0) or LargeUtf8 values.
arrow::ArrayRef categorical_to_arrow(const CategoricalColumn& column, uint16_t compat_level, bool as_i64);
/// The dictionary values of an export: the categories themselves, or LargeUtf8 at compat level 0.
arrow::ArrayRef categories_to_arrow(const arrow::Utf8ViewArray& categories, uint16_t compat_level);


}  // namespace vexil
