/*
 * Replaces the nulls of a column by zipping it with the fill under a not-null mask.
 * `fill_null_columns` returns early when there is nothing to fill, then tries the category-code
 * shortcut for Categorical inputs, and otherwise falls to `fill_null_default`, casting a text fill
 * to Categorical first where needed.
 */
#include "vexil-plan/dsl/function_expr/fill_null.h"

#include "vexil-core/chunked_array/chunked_array_inl.h"
#include "vexil-core/chunked_array/logical/categorical/categorical.h"
#include "vexil-core/frame/column/column_forward.h"
#include "vexil-core/frame/column/column_ops.h"
#include "vexil-core/frame/column/scalar_column.h"
#include "vexil-error/panic.h"

namespace vexil::plan {

namespace {

// True where the input's own row is kept. A scalar column needs just one null test for all its
// rows.
BooleanColumn not_null_mask(const Column& c) {
  if (const ScalarColumn* s = c.as_scalar()) {
    return BooleanColumn::full(NameStr(c.name()), !s->scalar().is_null(), c.len());
  }
  return c.materialized_series().is_not_null();
}

// The local-map path: a fill text that is one of the categories fills with its code, and the map
// stays. None when the path does not apply.
Result<std::optional<Column>> fill_with_local_category(const Column& input, const Column& fill) {
  const DataType dtype = input.dtype();
  const CategoryMapRef& map = dtype.category_map();
  // The shortcut needs one non-null fill row, since a single code is looked up and used for every
  // null.
  if (!dtype.is(DTag::Categorical) || !map || !map->is_local() || fill.len() != 1 ||
      fill.null_count() != 0) {
    return std::optional<Column>();
  }
  VEXIL_ASSIGN_OR_RETURN(AnyValue v, column_get(fill, 0));
  const std::optional<std::string_view> text = value_as_str(v);
  // A value without a text has no category: the general path answers it.
  if (!text) return std::optional<Column>();
  const std::optional<uint32_t> code = map->find(*text);
  if (!code) return std::optional<Column>();
  // Works on the codes: with "a" as 0 and "b" as 1, codes [0, null, 1] filled with "b" become [0,
  // 1, 1].
  const Column codes = column_to_physical(input);
  const Column one(
      wrap_column_as_series(UInt32Column::from_slice(NameStr(""), std::vector<uint32_t>{*code})));
  VEXIL_ASSIGN_OR_RETURN(Column filled,
                         column_zip_with_same_type(codes, not_null_mask(codes), one));
  // Skipping the check is sound because each code comes from the input or from a lookup in the
  // same map.
  VEXIL_ASSIGN_OR_RETURN(Column out, column_from_physical_unchecked(filled, dtype));
  return std::optional<Column>(std::move(out));
}

}  // namespace

Result<Column> fill_null_default(const Column& input, const Column& fill) {
  return column_zip_with_same_type(input, not_null_mask(input), fill);
}

Result<Column> fill_null_columns(std::span<const Column> inputs) {
  if (inputs.size() < 2) panic("fill_null takes the input and the fill value");
  const Column& input = inputs[0];
  // Comes before any look at the fill, so a fill of an unfitting type or length causes no error
  // here.
  if (input.null_count() == 0) return input;
  Column fill = inputs[1];
  const DataType dtype = input.dtype();
  if (dtype.is(DTag::Categorical)) {
    VEXIL_ASSIGN_OR_RETURN(std::optional<Column> kept, fill_with_local_category(input, fill));
    if (kept) return std::move(*kept);
    const DataType fd = fill.dtype();
    if (fd.is(DTag::String) || fd.is_unknown_of(UnknownTag::Str)) {
      VEXIL_ASSIGN_OR_RETURN(
          fill, column_cast(fill, DataType::categorical(nullptr, CategoryOrder::Physical)));
    }
  }
  return fill_null_default(input, fill);
}

}  // namespace vexil::plan
