/// The categorical column: accessors, constructors and the moves between code spaces.
#include "vexil-core/chunked_array/logical/categorical/categorical.h"
#include "vexil-core/chunked_array/logical/categorical/string_cache.h"
#include "vexil-error/panic.h"
#include "vexil-utils/worker_pool.h"

namespace vexil {

namespace {

[[noreturn]] void implementation_error() { panic("implementation error"); }

using CodesArray = arrow::PrimitiveArray<uint32_t>;

// Calls `f` once per slot in order, with an empty optional for a null, so the value stored under a
// null never reaches the callers. The bitmap is consulted only when the chunk has nulls.
template <class F>
void for_each_code(const CodesArray& chunk, F&& f) {
  const std::span<const uint32_t> v = chunk.values_span();
  const arrow::Bitmap* valid = chunk.null_count() == 0 ? nullptr : chunk.validity();
  for (size_t i = 0; i < v.size(); ++i) {
    if (valid != nullptr && !valid->get_bit_unchecked(i)) {
      f(std::optional<uint32_t>());
    } else {
      f(std::optional<uint32_t>(v[i]));
    }
  }
}

// The views borrow from `a`, which must outlive them.
std::vector<std::string_view> texts_of(const arrow::Utf8ViewArray& a) {
  std::vector<std::string_view> out;
  out.reserve(a.len());
  for (size_t i = 0; i < a.len(); ++i) out.push_back(a.value_unchecked(i));
  return out;
}

// Inverts the list: [7, 3] gives {7: 0, 3: 1}. If a global code occurred twice, `emplace` would
// keep its first position.
void fill_global_to_local(CodeTable& table, std::span<const uint32_t> local_to_global) {
  for (size_t i = 0; i < local_to_global.size(); ++i) table.emplace(local_to_global[i], uint32_t(i));
}

// Registers `categories`, then fills the reverse table and remaps the codes as one fork-join pair.
template <class Remap>
CategoricalColumn global_reencode(const arrow::Utf8ViewArray& categories, NameStr name, CategoryOrder order,
                                  Remap&& remap) {
  // Registration must finish first, since both halves of the join read its result. For categories
  // "x", "y" registered as [5, 2], local codes 1, 0, 1 become 2, 5, 2 and the table is {5: 0, 2:
  // 1}. The categories keep their order, which is what makes the table's positions right.
  std::vector<uint32_t> local_to_global;
  local_to_global.reserve(categories.len());
  const uint32_t identity = string_cache_register(texts_of(categories), local_to_global);
  CodeTable table;
  table.reserve(local_to_global.size());
  std::optional<CodesArray> codes;
  // The two tasks share `local_to_global` for reading only; one fills `table`, the other `codes`.
  // `codes` is an optional so that it can be filled from inside the task.
  join([&] { fill_global_to_local(table, local_to_global); }, [&] { codes.emplace(remap(local_to_global)); });
  CategoryMapRef map = CategoryMap::make_global(identity, std::move(table), categories);
  return categorical_from_codes_and_map(UInt32Column::from_array(std::move(name), std::move(*codes)), std::move(map),
                                        false, order);
}

// Appends the remapped codes of `chunk` to `b` (a valid code k becomes l2g[k]).
void remap_into(arrow::PrimitiveArrayBuilder<uint32_t>& b, const CodesArray& chunk, std::span<const uint32_t> l2g) {
  for_each_code(chunk, [&](std::optional<uint32_t> c) {
    if (c) {
      // There is no range check: each valid code must be below the length of `l2g`. Null slots are
      // not looked up, so an empty table is fine for a chunk of nulls.
      b.push_value(l2g[*c]);
    } else {
      b.push_null();
    }
  });
}

}  // namespace

// ---- Accessors ------------------------------------------------------------------------------------------

const DataType& categorical_dtype(const CategoricalColumn& column) {
  if (!column.dtype) panic("called `Option::unwrap()` on a `None` value");
  const DataType& t = *column.dtype;
  // Both the kind and the map are checked here, so the accessors built on this one can use the map
  // without a null test.
  if (!t.is_categorical_kind() || t.category_map() == nullptr) implementation_error();
  return t;
}
const CategoryMapRef& categorical_map(const CategoricalColumn& column) {
  return categorical_dtype(column).category_map();
}
CategoryOrder categorical_order(const CategoricalColumn& column) { return categorical_dtype(column).category_order(); }
bool categorical_is_enum(const CategoricalColumn& column) { return categorical_dtype(column).is(DTag::Enum); }
Field categorical_field(const CategoricalColumn& column) { return Field{column.name(), categorical_dtype(column)}; }
uint32_t categorical_flags(const CategoricalColumn& column) { return column.codes.flags(); }

void categorical_set_flags(CategoricalColumn& column, uint32_t flags) {
  // Codes need not follow text order: with categories "b", "a", the codes 0, 1 ascend while the
  // texts descend. Sorted bits that describe the codes would thus mislead under Lexical order.
  if (categorical_order(column) == CategoryOrder::Lexical) flags &= ~(kFlagSortedAsc | kFlagSortedDsc);
  column.codes.set_flags(flags);
}

void set_category_map(CategoricalColumn& column, CategoryMapRef map, bool keep_fast_unique) {
  // `t` refers into `column.dtype`, which the next statement replaces; the order is read from it
  // before the assignment takes place. The codes are not touched, so the caller must pass a map
  // under which they are still valid.
  const DataType& t = categorical_dtype(column);
  column.dtype = t.is(DTag::Enum) ? DataType::enum_(std::move(map), t.category_order())
                                  : DataType::categorical(std::move(map), t.category_order());
  // `keep_fast_unique` only preserves a flag that is already set; it never sets one.
  if (!keep_fast_unique) column.flags &= uint8_t(~kFastUnique);
}

CategoricalColumn categorical_with_order(CategoricalColumn column, CategoryOrder order) {
  const DataType& t = categorical_dtype(column);
  column.dtype = t.is(DTag::Enum) ? DataType::enum_(t.category_map(), order) : DataType::categorical(t.category_map(), order);
  return column;
}

bool categorical_fast_unique_usable(const CategoricalColumn& column) {
  return column.fast_unique() && column.codes.n_chunks() == 1 && column.codes.null_count() == 0;
}

// ---- Constructors ---------------------------------------------------------------------------------------

CategoricalColumn categorical_from_codes_and_type(UInt32Column codes, DataType dtype) {
  // The flag starts cleared, since nothing here shows that the codes use every category; a caller
  // that knows it sets the flag afterwards.
  return CategoricalColumn{std::move(dtype), std::move(codes), 0};
}

CategoricalColumn categorical_from_codes_and_map(UInt32Column codes, CategoryMapRef map, bool is_enum,
                                                 CategoryOrder order) {
  DataType t = is_enum ? DataType::enum_(std::move(map), order) : DataType::categorical(std::move(map), order);
  return CategoricalColumn{std::move(t), std::move(codes), 0};
}

CategoricalColumn categorical_from_codes(const CategoricalColumn& source, bool keep_fast_unique, UInt32Column codes) {
  const DataType& t = categorical_dtype(source);
  // The codes column itself is typed as plain UInt32; the Categorical or Enum type lives in the
  // `dtype` beside it.
  if (!codes.dtype().is(DTag::UInt32)) codes.set_dtype(DataType::uint32());
  // The test looks at the source, not at the new codes. A caller asking to keep the flag thereby
  // vouches that `codes` still covers every category of the map.
  const bool keep = keep_fast_unique && categorical_fast_unique_usable(source);
  return CategoricalColumn{t, std::move(codes), keep ? kFastUnique : uint8_t(0)};
}

CategoricalColumn categorical_column_from_codes_and_categories(NameStr name, const CodesArray& codes,
                                                               const arrow::Utf8ViewArray& categories,
                                                               CategoryOrder order) {
  // Positions are already the codes of a Local map, so the codes go in without a rewrite.
  if (!string_cache_enabled()) {
    return categorical_from_codes_and_map(UInt32Column::from_array(std::move(name), codes),
                                          category_map_from_local_categories(categories), false, order);
  }
  return global_reencode(categories, std::move(name), order, [&](std::span<const uint32_t> l2g) {
    auto b = arrow::PrimitiveArrayBuilder<uint32_t>::with_capacity(codes.len());
    remap_into(b, codes, l2g);
    return std::move(b).freeze();
  });
}

Result<CategoricalColumn> categorical_from_global_codes(UInt32Column codes, CategoryOrder order) {
  // Cache codes run from 0 to n - 1: with n = 3, code 2 passes and 3 is refused. Nulls are passed
  // over whatever their slots hold. The check comes before the unchecked constructor, which looks
  // up the text of every valid code.
  const size_t n = string_cache_len();
  for (size_t c = 0; c < codes.n_chunks(); ++c) {
    bool bad = false;
    for_each_code(codes.chunk(c), [&](std::optional<uint32_t> v) { bad = bad || (v && *v >= n); });
    if (bad) {
      return EngineError::compute(
          "cannot construct Categorical from these categories; at least one of them is out of bounds");
    }
  }
  return categorical_from_global_codes_unchecked(std::move(codes), order);
}

CategoricalColumn categorical_from_global_codes_unchecked(UInt32Column codes, CategoryOrder order) {
  std::optional<CategoricalColumn> out;
  string_cache_read([&](const StringCacheView& cache) {
    // The distinct codes can exceed neither the number of rows nor the size of the cache; 512 caps
    // the initial reservation, and both containers can still grow past it.
    const size_t cap = std::min({codes.len(), cache.len(), size_t{512}});
    CodeTable table;
    table.reserve(cap);
    auto texts = arrow::Utf8ViewBuilder::with_capacity(cap);
    for (size_t c = 0; c < codes.n_chunks(); ++c) {
      for_each_code(codes.chunk(c), [&](std::optional<uint32_t> v) {
        if (!v) return;
        // The candidate position is the number of texts so far, and a text is appended only for a
        // fresh code, so table and categories stay in step. Codes 9, 4, 9 give {9: 0, 4: 1} and
        // the texts of 9 and 4 in that order; the codes themselves stay global.
        auto [it, fresh] = table.try_emplace(*v, uint32_t(texts.len()));
        if (fresh) texts.push_value(cache.text(*v));
      });
    }
    CategoryMapRef map = CategoryMap::make_global(cache.identity(), std::move(table), std::move(texts).finish());
    if (!codes.dtype().is(DTag::UInt32)) codes.set_dtype(DataType::uint32());
    out = categorical_from_codes_and_map(std::move(codes), std::move(map), false, order);
  });
  return std::move(*out);
}

Result<CategoricalColumn> enum_column_from_strings(const StringColumn& values, const arrow::Utf8ViewArray& categories,
                                                   CategoryOrder order) {
  // The loop below reads the categories without looking at validity, so nulls must be refused
  // first.
  if (categories.null_count() != 0) return EngineError::compute("categories can not contain null values");
  absl::flat_hash_map<std::string_view, uint32_t> pos;
  pos.reserve(categories.len());
  // The keys borrow the texts of `categories`. For a repeated text the later position overwrites
  // the earlier one.
  for (size_t i = 0; i < categories.len(); ++i) pos[categories.value_unchecked(i)] = uint32_t(i);
  ChunkVec chunks;
  chunks.reserve(values.n_chunks());
  for (size_t c = 0; c < values.n_chunks(); ++c) {
    const arrow::Utf8ViewArray& chunk = values.chunk(c);
    auto b = arrow::PrimitiveArrayBuilder<uint32_t>::with_capacity(chunk.len());
    for (size_t i = 0; i < chunk.len(); ++i) {
      std::optional<std::string_view> t = chunk.get(i);
      // A null value and a text that is no category both end at `pos.end()`, and so both become
      // null. With categories "a", "b", the values "b", "z", null give 1, null, null.
      auto it = t ? pos.find(*t) : pos.end();
      if (it == pos.end()) {
        b.push_null();
      } else {
        b.push_value(it->second);
      }
    }
    chunks.push_back(std::make_unique<CodesArray>(std::move(b).freeze()));
  }
  UInt32Column codes = UInt32Column::from_chunks(values.name_str(), std::move(chunks));
  return categorical_from_codes_and_map(std::move(codes), category_map_from_local_categories(categories), true, order);
}

// ---- Code-space moves -----------------------------------------------------------------------------------

Result<CategoricalColumn> categorical_to_global(const CategoricalColumn& column) {
  // This test comes first, so a column that is already Global is refused as well while the cache
  // is disabled.
  if (!string_cache_enabled()) return string_cache_mismatch_error();
  const CategoryMapRef& map = categorical_map(column);
  if (map->is_global()) return column;
  return global_reencode(map->categories(), column.name(), categorical_order(column), [&](std::span<const uint32_t> l2g) {
    auto b = arrow::PrimitiveArrayBuilder<uint32_t>::with_capacity(column.len());
    // All chunks go into one builder, so the result has a single chunk whatever the layout of the
    // input.
    for (size_t c = 0; c < column.codes.n_chunks(); ++c) remap_into(b, column.codes.chunk(c), l2g);
    return std::move(b).freeze();
  });
}

CategoricalColumn categorical_to_local(const CategoricalColumn& column) {
  const CategoryMapRef& map = categorical_map(column);
  if (map->is_local()) {
    CategoricalColumn out = column;
    if (categorical_is_enum(column)) {
      // An Enum becomes a Categorical over the same map; codes and flag carry over from the copy.
      out.dtype = DataType::categorical(map, categorical_order(column));
    }
    return out;
  }
  ChunkVec chunks;
  chunks.reserve(column.codes.n_chunks());
  for (size_t c = 0; c < column.codes.n_chunks(); ++c) {
    // Each global code becomes its position in the map's categories, and the chunk layout is kept.
    // With the table {7: 0, 3: 1}, codes 3, 7 become 1, 0. The new Local map takes the categories
    // in the same order, so these positions are its codes.
    chunks.push_back(std::make_unique<CodesArray>(remap_category_codes<uint32_t>(column.codes.chunk(c), map->global_to_local())));
  }
  CategoricalColumn out = categorical_from_codes_and_map(UInt32Column::from_chunks(column.name(), std::move(chunks)),
                                                         category_map_from_local_categories(map->categories()), false,
                                                         categorical_order(column));
  // Moving to another code space gives each category one new code, so a column that used all of
  // them still does.
  if (categorical_fast_unique_usable(column)) out.flags = kFastUnique;
  return out;
}

CategoricalColumn categorical_to_enum(const CategoricalColumn& column, const arrow::Utf8ViewArray& categories,
                                      CategoryHash hash) {
  const CategoryMapRef& map = categorical_map(column);
  // Equal fingerprints stand for the same categories in the same order, so the codes can be used
  // as they are.
  if (map->is_local() && map->hash() == hash) {
    return categorical_from_codes_and_map(column.codes, map, true, categorical_order(column));
  }
  // Maps old codes to new positions. From the Local categories "a", "b", "c" to the target "c",
  // "a" it is {2: 0, 0: 1}, so codes 0, 1, 2 become 1, null, 0. Targets the old map does not find
  // get no entry, and codes without an entry become null.
  CodeTable to_new;
  for (size_t i = 0; i < categories.len(); ++i) {
    if (std::optional<uint32_t> code = map->find(categories.value_unchecked(i))) to_new[*code] = uint32_t(i);
  }
  auto b = arrow::PrimitiveArrayBuilder<uint32_t>::with_capacity(column.len());
  for (size_t c = 0; c < column.codes.n_chunks(); ++c) {
    for_each_code(column.codes.chunk(c), [&](std::optional<uint32_t> v) {
      auto it = v ? to_new.find(*v) : to_new.end();
      if (it == to_new.end()) {
        b.push_null();
      } else {
        b.push_value(it->second);
      }
    });
  }
  UInt32Column codes = UInt32Column::from_array(column.name(), std::move(b).freeze());
  // The given hash is stored as it is, and the fingerprint comparison above relies on such hashes,
  // so the caller must pass the one that belongs to `categories`.
  return categorical_from_codes_and_map(std::move(codes), CategoryMap::make_local_with_hash(categories, hash), true,
                                        categorical_order(column));
}

template <class Key>
arrow::PrimitiveArray<Key> remap_category_codes(const CodesArray& chunk, const CodeTable& table) {
  const size_t n = chunk.len();
  arrow::Vec<Key> values;
  values.reserve(n);
  arrow::EditableBitmap valid = arrow::EditableBitmap::with_capacity(n);
  for_each_code(chunk, [&](std::optional<uint32_t> c) {
    if (!c) {
      // A null adds to both the bitmap and the values, which keeps the two equally long.
      valid.push(false);
      values.push_back(Key(0));
      return;
    }
    auto it = table.find(*c);
    if (it == table.end()) panic("called `Option::unwrap()` on a `None` value");
    valid.push(true);
    values.push_back(Key(it->second));
  });
  std::optional<arrow::Bitmap> v = arrow::validity_if_has_nulls(std::move(valid).freeze());
  return arrow::PrimitiveArray<Key>::with_default_dtype(arrow::Buffer<Key>(std::move(values)), std::move(v));
}
// The header only declares the template, so the two key types that other files may use are
// instantiated here.
template arrow::PrimitiveArray<uint32_t> remap_category_codes<uint32_t>(const CodesArray&, const CodeTable&);
template arrow::PrimitiveArray<int64_t> remap_category_codes<int64_t>(const CodesArray&, const CodeTable&);

void remap_codes_in_place(std::span<uint32_t> codes, std::span<const uint32_t> table) {
  // Every slot is rewritten, null ones included, and without a range check, so even the values
  // stored under nulls must be below the table's length.
  for (uint32_t& c : codes) c = table[c];
}

}  // namespace vexil
