/// The comparisons of Categorical and Enum columns: codes wherever they answer, texts where the order is
/// lexical or the other side is text.
#include "vexil-core/chunked_array/comparison/categorical.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "vexil-arrow/array/boolean/boolean.h"
#include "vexil-arrow/bitmap/builder.h"
#include "vexil-core/series/downcast.h"
#include "vexil-core/series/implementations/categorical.h"
#include "vexil-core/series/series.h"
#include "vexil-error/error.h"
#include "vexil-error/macros.h"
#include "vexil-error/panic.h"

namespace vexil {

namespace {

// The answer of `op` for a three-way comparison result.
bool order_holds(CompareOp op, int cmp) {
  switch (op) {
    case CompareOp::Less: return cmp < 0;
    case CompareOp::LessEqual: return cmp <= 0;
    case CompareOp::Greater: return cmp > 0;
    case CompareOp::GreaterEqual: return cmp >= 0;
    case CompareOp::Equal:
    case CompareOp::NullAwareEqual: return cmp == 0;
    case CompareOp::NotEqual:
    case CompareOp::NullAwareNotEqual: return cmp != 0;
  }
  return false;
}

// Byte-wise order of UTF-8 texts; a prefix comes first.
int text_cmp(std::string_view a, std::string_view b) {
  const int c = a.compare(b);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// Calls `f(row, code)` for every row of the codes, with nullopt for a null code.
template <class F>
void for_each_code(const UInt32Column& codes, F&& f) {
  size_t row = 0;
  for (size_t c = 0; c < codes.n_chunks(); ++c) {
    const auto& chunk = codes.chunk(c);
    const auto v = chunk.values_span();
    const arrow::Bitmap* valid = chunk.null_count() == 0 ? nullptr : chunk.validity();
    for (size_t i = 0; i < v.size(); ++i, ++row) {
      if (valid != nullptr && !valid->get_bit_unchecked(i)) {
        f(row, std::optional<uint32_t>());
      } else {
        f(row, std::optional<uint32_t>(v[i]));
      }
    }
  }
}

BooleanColumn collect(NameStr name, arrow::MutableBooleanArray&& out) {
  return BooleanColumn::from_array(std::move(name), std::move(out).freeze());
}

// False (or true) where the codes are valid, null where they are null.
BooleanColumn fill_keep_nulls(const UInt32Column& codes, bool value) {
  if (codes.null_count() == 0) return BooleanColumn::full(codes.name_str(), value, codes.len());
  auto out = arrow::MutableBooleanArray::with_capacity(codes.len());
  for_each_code(codes, [&](size_t, std::optional<uint32_t> c) { out.push(c ? std::optional<bool>(value) : std::nullopt); });
  return collect(codes.name_str(), std::move(out));
}

// The result when the single right value is not among the left's categories.
BooleanColumn absent_value_result(const CategoricalColumn& left, CompareOp op) {
  switch (op) {
    case CompareOp::Equal: return fill_keep_nulls(left.codes, false);
    case CompareOp::NotEqual: return fill_keep_nulls(left.codes, true);
    case CompareOp::NullAwareEqual: return BooleanColumn::full(left.name(), false, left.len());
    case CompareOp::NullAwareNotEqual: return BooleanColumn::full(left.name(), true, left.len());
    default: panic("implementation error: absent-value result of an order comparison");
  }
}

// The texts of the codes as a String column, null for a null code.
StringColumn texts_of(const CategoricalColumn& column) {
  Result<Series> s = categorical_cast(column, DataType::string(), CastMode::NonStrict);
  if (!s) panic(std::string(s.error().message()));
  const Series texts = std::move(s).value();
  Result<const StringColumn*> view = series_as_string(texts);
  if (!view) panic(std::string(view.error().message()));
  return **view;
}

// The right String column cast strictly to the left Enum's type.
Result<CategoricalColumn> strings_as_enum(const CategoricalColumn& left, const StringColumn& right) {
  VEXIL_ASSIGN_OR_RETURN(Series cast,
                         series_cast(wrap_column_as_series(StringColumn(right)), categorical_dtype(left), CastMode::Strict));
  Result<const CategoricalColumn*> view = series_as_categorical(cast);
  if (!view) panic(std::string(view.error().message()));
  return **view;
}

// Row i: text of left row i `op` text of right row i, broadcasting a side of length 1.
Result<BooleanColumn> compare_texts(const CategoricalColumn& left, const CategoricalColumn& right, CompareOp op) {
  const CategoryMap& lmap = *categorical_map(left);
  const CategoryMap& rmap = *categorical_map(right);
  if (right.len() == 1) {
    const std::optional<uint32_t> rc = right.codes.get(0);
    if (!rc) return BooleanColumn::full_null(left.name(), left.len());
    const std::string_view t = rmap.get_unchecked(*rc);
    auto out = arrow::MutableBooleanArray::with_capacity(left.len());
    for_each_code(left.codes, [&](size_t, std::optional<uint32_t> c) {
      out.push(c ? std::optional<bool>(order_holds(op, text_cmp(lmap.get_unchecked(*c), t))) : std::nullopt);
    });
    return collect(left.name(), std::move(out));
  }
  if (left.len() == 1) {
    const std::optional<uint32_t> lc = left.codes.get(0);
    if (!lc) return BooleanColumn::full_null(left.name(), right.len());
    const std::string_view s = lmap.get_unchecked(*lc);
    auto out = arrow::MutableBooleanArray::with_capacity(right.len());
    for_each_code(right.codes, [&](size_t, std::optional<uint32_t> c) {
      out.push(c ? std::optional<bool>(order_holds(op, text_cmp(s, rmap.get_unchecked(*c)))) : std::nullopt);
    });
    return collect(left.name(), std::move(out));
  }
  if (left.len() != right.len()) {
    return EngineError::compute("Columns are of unequal length: {} vs {}", left.len(), right.len());
  }
  std::vector<std::optional<uint32_t>> rcodes(right.len());
  for_each_code(right.codes, [&](size_t row, std::optional<uint32_t> c) { rcodes[row] = c; });
  auto out = arrow::MutableBooleanArray::with_capacity(left.len());
  for_each_code(left.codes, [&](size_t row, std::optional<uint32_t> c) {
    const std::optional<uint32_t> rc = rcodes[row];
    out.push(c && rc ? std::optional<bool>(order_holds(op, text_cmp(lmap.get_unchecked(*c), rmap.get_unchecked(*rc))))
                     : std::nullopt);
  });
  return collect(left.name(), std::move(out));
}

}  // namespace

Result<BooleanColumn> categorical_ord_cmp(const CategoricalColumn& left, const CategoricalColumn& right, CompareOp op) {
  if (!category_map_same_source(*categorical_map(left), *categorical_map(right))) {
    return EngineError::compute("can only compare categoricals of the same type with the same categories");
  }
  if (categorical_is_enum(left) || categorical_order(left) == CategoryOrder::Physical) {
    return compare_columns(left.codes, right.codes, op);
  }
  return compare_texts(left, right, op);
}

Result<BooleanColumn> categorical_eq_cmp(const CategoricalColumn& left, const CategoricalColumn& right, CompareOp op) {
  if (!category_map_same_source(*categorical_map(left), *categorical_map(right))) {
    return string_cache_mismatch_error();
  }
  if (right.len() == 1 && right.null_count() == 0) {
    const uint32_t c = *right.codes.get(0);
    if (!categorical_map(left)->get_optional(c)) return absent_value_result(left, op);
  }
  return compare_columns(left.codes, right.codes, op);
}

Result<BooleanColumn> categorical_str_ord_cmp(const CategoricalColumn& left, const StringColumn& right, CompareOp op) {
  if (categorical_is_enum(left)) {
    VEXIL_ASSIGN_OR_RETURN(CategoricalColumn cast, strings_as_enum(left, right));
    return categorical_ord_cmp(left, cast, op);
  }
  if (right.len() == 1) {
    const std::optional<std::string_view> text = right.get(0);
    if (!text) return BooleanColumn::full_null(left.name(), left.len());
    return categorical_text_ord_cmp(left, *text, op);
  }
  return compare_columns(texts_of(left), right, op);
}

Result<BooleanColumn> categorical_str_eq_cmp(const CategoricalColumn& left, const StringColumn& right, CompareOp op) {
  if (categorical_is_enum(left)) {
    VEXIL_ASSIGN_OR_RETURN(CategoricalColumn cast, strings_as_enum(left, right));
    return categorical_eq_cmp(left, cast, op);
  }
  if (right.len() == 1) {
    const std::optional<std::string_view> text = right.get(0);
    if (!text) {
      switch (op) {
        case CompareOp::NullAwareEqual: return left.codes.is_null();
        case CompareOp::NullAwareNotEqual: return left.codes.is_not_null();
        default: return BooleanColumn::full_null(left.name(), left.len());
      }
    }
    const std::optional<uint32_t> code = categorical_map(left)->find(*text);
    // A Global map answers from the cache: the code may belong to a text this column lacks.
    if (!code || !categorical_map(left)->get_optional(*code)) return absent_value_result(left, op);
    return compare_column_with_value(left.codes, *code, op);
  }
  return compare_columns(texts_of(left), right, op);
}

// A code of no category of the map: a broken invariant.
constexpr uint8_t kNoCategory = 2;

BooleanColumn categorical_text_ord_cmp(const CategoricalColumn& left, std::string_view text, CompareOp op) {
  const CategoryMap& map = *categorical_map(left);
  const arrow::Utf8ViewArray& cats = map.categories();
  std::vector<uint8_t> bits(cats.len());
  for (size_t i = 0; i < cats.len(); ++i) bits[i] = order_holds(op, text_cmp(cats.value(i), text)) ? 1 : 0;
  // A Global map reads its positions through its table; a dense copy keeps the row loop to one lookup.
  if (map.is_global()) {
    uint32_t bound = 0;
    for (const auto& [code, pos] : map.global_to_local()) bound = std::max(bound, code + 1);
    std::vector<uint8_t> by_code(bound, kNoCategory);
    for (const auto& [code, pos] : map.global_to_local()) by_code[code] = bits[pos];
    bits = std::move(by_code);
  }
  // Null slots may hold any code: they read bit 0 (or false) and stay null through the codes' validity.
  auto values = arrow::BitmapBuilder::with_capacity(left.len());
  for (size_t c = 0; c < left.codes.n_chunks(); ++c) {
    const auto& chunk = left.codes.chunk(c);
    const arrow::Bitmap* valid = chunk.null_count() == 0 ? nullptr : chunk.validity();
    const auto v = chunk.values_span();
    for (size_t i = 0; i < v.size(); ++i) {
      const bool is_valid = valid == nullptr || valid->get_bit_unchecked(i);
      if (is_valid && (v[i] >= bits.size() || bits[v[i]] == kNoCategory)) panic("implementation error: a global code missing from its map");
      values.push_unchecked(is_valid && bits[v[i]] != 0);
    }
  }
  auto array = arrow::BooleanArray::new_unchecked(arrow::ArrowDataType::boolean(), std::move(values).freeze(),
                                                  left.codes.merged_validity());
  return BooleanColumn::from_array(left.name(), std::move(array));
}

}  // namespace vexil
