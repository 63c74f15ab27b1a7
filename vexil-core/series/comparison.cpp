/// The comparison of Series: type check, lengths, coercion, physical form and the typed dispatch.
#include "vexil-core/series/comparison.h"

#include <string_view>

#include "vexil-core/chunked_array/comparison/categorical.h"
#include "vexil-core/chunked_array/comparison/list.h"
#include "vexil-core/datatypes/type_visit.h"
#include "vexil-core/series/downcast.h"
#include "vexil-core/utils/arithmetic_operands.h"
#include "vexil-error/error.h"
#include "vexil-error/macros.h"
#include "vexil-error/panic.h"

namespace vexil {

namespace {

// The Unknown Int and Float kinds, which carry no concrete numeric type yet, count as numbers
// here, so a String is refused against them just as it is against a typed number.
bool is_numeric_side(const DataType& t) {
  return t.is_numeric() || t.is_unknown_of(UnknownTag::Int) || t.is_unknown_of(UnknownTag::Float);
}

// The types that categorical_compare can handle: another categorical kind goes to the
// categorical-to-categorical functions, while String and Unknown Str are cast to String first. A
// type added here also needs a branch there.
bool compares_with_categorical(const DataType& t) {
  return t.is_categorical_kind() || t.is(DTag::String) || t.is_unknown_of(UnknownTag::Str);
}

// The operator text of the order comparisons' messages.
std::string_view order_text(CompareOp op) {
  switch (op) {
    case CompareOp::Greater: return ">";
    case CompareOp::GreaterEqual: return ">=";
    case CompareOp::Less: return "<";
    case CompareOp::LessEqual: return "<=";
    // Only the equality operators land here. Each caller tests is_order_compare_op before it asks
    // for the text, so the empty string does not reach a message.
    default: return "";
  }
}

// Lengths 3 and 3, 3 and 1, or 0 and 1 pass, while 3 and 2 fail. The order operators get a longer
// message that names both series and the operator; the equality operators report just the two
// lengths.
Status check_lengths(const Series& l, const Series& r, CompareOp op) {
  if (l.len() == r.len() || l.len() == 1 || r.len() == 1) return ok();
  if (!is_order_compare_op(op)) {
    return EngineError::shape_mismatch("could not compare between two series of different length ({} != {})",
                                       l.len(), r.len());
  }
  return EngineError::shape_mismatch(
      "could not perform '{}' comparison between series '{}' of length: {} and series '{}' of length: {}, because "
      "they have different lengths",
      order_text(op), l.name().view(), l.len(), r.name().view(), r.len());
}

// Used for a failed coercion and for physical types that still differ after it. Both callers pass
// the original operands, so the message shows the logical types the user wrote and not the reduced
// ones.
EngineError coercion_error(const Series& l, const Series& r, CompareOp op) {
  if (!is_order_compare_op(op)) {
    return EngineError::schema_mismatch(
        "could not evaluate comparison between series '{}' of dtype: {} and series '{}' of dtype: {}",
        l.name().view(), l.dtype().display(), r.name().view(), r.dtype().display());
  }
  return EngineError::schema_mismatch(
      "could not evaluate '{}' comparison between series '{}' of dtype: {} and series '{}' of dtype: {}",
      order_text(op), l.name().view(), l.dtype().display(), r.name().view(), r.dtype().display());
}

// The typed comparison of two operands of one physical type.
Result<BooleanColumn> compare_physical(const Series& l, const Series& r, CompareOp op) {
  const DataType& t = l.dtype();
  // Only the left type is inspected from here on. That is enough because series_compare has
  // already checked that both physical types are equal, with List as the one exception, and the
  // List branch compares the two types itself.
  if (t.is(DTag::Null)) {
    return null_column_compare(downcast_series<NullColumn>(l.impl(), t), downcast_series<NullColumn>(r.impl(), t),
                               op);
  }
  if (t.is(DTag::List)) {
    // Lists have no order, so only the four equality operators go on to compare_list_columns.
    if (is_order_compare_op(op)) {
      return EngineError::invalid_operation(
          "cannot perform '{}' comparison between series '{}' of dtype: {} and series '{}' of dtype: {}",
          order_text(op), l.name().view(), t.display(), r.name().view(), r.dtype().display());
    }
    // The inner types can still differ here, since series_compare lets a left List through without
    // its type check. This test keeps two lists with unlike elements out of the typed comparison.
    if (!datatype_eq(t, r.dtype())) {
      return EngineError::invalid_operation(
          "cannot compare series '{}' of dtype: {} with series '{}' of dtype: {}", l.name().view(), t.display(),
          r.name().view(), r.dtype().display());
    }
    return compare_list_columns(downcast_series<ListType>(l), downcast_series<ListType>(r), op);
  }
  return visit_series_tag(
      t,
      [&]<class T>(std::type_identity<T>) -> Result<BooleanColumn> {
        // The test is made at compile time, so compare_columns is instantiated only for tags that
        // satisfy ComparableTag. The others compile to the same refusal as the fallback below.
        if constexpr (ComparableTag<T>) {
          return compare_columns(downcast_series<T>(l), downcast_series<T>(r), op);
        } else {
          return EngineError::invalid_operation(
              "could not apply comparison on series of dtype '{}; operand names: '{}', '{}'", t.display(),
              l.name().view(), r.name().view());
        }
      },
      [&]() -> Result<BooleanColumn> {
        return EngineError::invalid_operation(
            "could not apply comparison on series of dtype '{}; operand names: '{}', '{}'", t.display(),
            l.name().view(), r.name().view());
      });
}

// The categorical operand goes left; a swap takes the mirror operator.
Result<BooleanColumn> categorical_compare(const Series& left, const Series& right, CompareOp op) {
  // When both sides are categorical the left one stays left, so a swap happens only for a text
  // left side against a categorical right side.
  const bool swap = !left.dtype().is_categorical_kind();
  const Series& cat = swap ? right : left;
  const Series& other = swap ? left : right;
  // Exchanging the operands reverses an order test: text < cat becomes cat > text. Without the
  // mirrored operator the swapped comparison would answer the opposite question.
  if (swap) op = mirror_compare_op(op);
  // The double dereference unwraps the Result and then its pointer without looking for an error.
  // It relies on the caller having entered only when at least one side is categorical, which makes
  // `cat` a categorical on both paths of the swap.
  const CategoricalColumn& l = **series_as_categorical(cat);
  if (other.dtype().is_categorical_kind()) {
    const CategoricalColumn& r = **series_as_categorical(other);
    return is_order_compare_op(op) ? categorical_ord_cmp(l, r, op) : categorical_eq_cmp(l, r, op);
  }
  // A String, or a text literal not yet given its type.
  VEXIL_ASSIGN_OR_RETURN(Series texts, series_cast(other, DataType::string(), CastMode::Strict));
  // The view borrows from `texts`, so that local has to stay alive until the comparison below has
  // returned.
  const StringColumn& r = **series_as_string(texts);
  return is_order_compare_op(op) ? categorical_str_ord_cmp(l, r, op) : categorical_str_eq_cmp(l, r, op);
}

}  // namespace

// Each rule is tested in both directions because the message names the side that does not fit.
// Passing this check does not promise a comparison: other pairs are left for the coercion step,
// which may still refuse them.
Status check_comparison_types(const DataType& left, const DataType& right) {
  if (left.is(DTag::String) && is_numeric_side(right)) {
    return EngineError::compute("cannot compare string with numeric type ({})", right.display());
  }
  if (right.is(DTag::String) && is_numeric_side(left)) {
    return EngineError::compute("cannot compare string with numeric type ({})", left.display());
  }
  if (left.is_categorical_kind() && !compares_with_categorical(right)) {
    return EngineError::compute("cannot compare categorical with {}", right.display());
  }
  if (right.is_categorical_kind() && !compares_with_categorical(left)) {
    return EngineError::compute("cannot compare categorical with {}", left.display());
  }
  return ok();
}

Result<BooleanColumn> series_compare(const Series& left, const Series& right, CompareOp op) {
  // 1. Types that cannot be compared, then 2. the lengths, both on the operands as passed in.
  VEXIL_TRY(check_comparison_types(left.dtype(), right.dtype()));
  // The check runs before any cast or coercion, so operands of unfit lengths fail without that
  // work being done.
  VEXIL_TRY(check_lengths(left, right, op));
  // 3. Categorical operands have comparisons of their own.
  if (left.dtype().is_categorical_kind() || right.dtype().is_categorical_kind()) {
    // This branch comes before coercion, so the categorical functions receive the categorical
    // column itself, with its codes and categories, and not a common type or a physical form.
    VEXIL_ASSIGN_OR_RETURN(BooleanColumn out, categorical_compare(left, right, op));
    // The operands may have been swapped inside categorical_compare, so the name is set here from
    // the original left side.
    out.rename(left.name());
    return out;
  }
  // 4. One common type; its own error gives way to the comparison's.
  Result<CoercedPair> coerced = coerce_binary_operands(left, right);
  // The supertype error is dropped on purpose; the replacement names both series, their types and,
  // for an order test, the operator.
  if (!coerced) return coercion_error(left, right, op);
  // 5. Physical form, 6. the typed comparison, 7. the left operand's name.
  const Series l = series_to_physical(coerced->first.get());
  // From here `l` and `r` carry physical types, so the messages of compare_physical show those
  // types and not the logical ones.
  const Series r = series_to_physical(coerced->second.get());
  // Coercion leaves a Date and a Duration as they are, and their physical types differ.
  if (!datatype_eq(l.dtype(), r.dtype()) && !l.dtype().is(DTag::List)) return coercion_error(left, right, op);
  VEXIL_ASSIGN_OR_RETURN(BooleanColumn out, compare_physical(l, r, op));
  out.rename(left.name());
  return out;
}

}  // namespace vexil
