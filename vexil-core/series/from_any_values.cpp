/// Series from AnyValues: dispatch by DataType to one builder per type, strict or lenient.
#include "vexil-core/series/from_any_values.h"

#include "vexil-core/chunked_array/logical/categorical/categorical.h"
#include "vexil-core/chunked_array/builder/column_builder.h"
#include "vexil-core/chunked_array/builder/list/anonymous.h"
#include "vexil-core/datatypes/supertype.h"
#include "vexil-core/datatypes/type_visit.h"
#include "vexil-core/fmt/value_text.h"
#include "vexil-core/series/implementations/temporal.h"
#include "vexil-error/macros.h"

namespace vexil {

namespace {

// The gate for strict integer builds. any_value_extract takes a number from other kinds of value
// too, so without this test a float could slip into an integer column. Int128 is included because
// such a value may still fit the target type.
bool is_integer_value(const AnyValue& v) {
  switch (v.tag()) {
    case AvTag::UInt8:
    case AvTag::UInt16:
    case AvTag::UInt32:
    case AvTag::UInt64:
    case AvTag::Int8:
    case AvTag::Int16:
    case AvTag::Int32:
    case AvTag::Int64:
    case AvTag::Int128:
      return true;
    default:
      return false;
  }
}

// Returns the text the value converts to, when the value conversion gives one.
std::optional<std::string> cast_text(const AnyValue& v) {
  static const DataType kString = DataType::string();
  // The cast can succeed and still hold no text, for instance a null, so the result is read again
  // through value_as_str.
  std::optional<AnyValue> s = cast_value_strict(v, kString);
  if (!s) return std::nullopt;
  // The text is copied because it may belong to the local `s`, which ends with this function.
  if (auto t = value_as_str(*s)) return std::string(*t);
  return std::nullopt;
}

// The text a lenient build writes for a value that is neither text nor bytes. Texts that become values are
// uncut: lists whole, categories as their text, floats in round-trip form. Bytes have none.
std::optional<std::string> lenient_text(const AnyValue& v) {
  // Bytes are turned away before either conversion is tried, so a lenient build does not write the
  // printed form of binary data as if it were text.
  if (v.is(AvTag::Binary) || v.is(AvTag::BinaryOwned)) return std::nullopt;
  if (Result<std::string> t = value_text(v, kNoCut); t) return std::move(*t);
  return cast_text(v);
}

// Numbers: strict mode takes integer variants that fit (or the accepted float variants), lenient mode
// extracts a number from any value.
template <NumericTag T>
Result<Series> build_numeric(std::span<const AnyValue> values, const DataType& dtype, bool strict) {
  using N = typename T::Native;
  // All builders here start with an empty name; series_from_any_values_and_dtype sets the real one
  // on the finished Series.
  PrimitiveColumnBuilder<T> out(NameStr(), values.size());
  for (const AnyValue& v : values) {
    if (v.is_null()) {
      out.append_null();
      continue;
    }
    std::optional<N> n;
    if (!strict) {
      n = any_value_extract<N>(v);
    } else if constexpr (std::is_same_v<N, float>) {
      // A strict Float32 column takes only Float32 values. A Float64 is refused even when it could
      // be represented, because narrowing may lose digits.
      if (v.is(AvTag::Float32)) n = *v.get_if<float>();
    } else if constexpr (std::is_same_v<N, double>) {
      // Widening a Float32 to double is exact, so strict mode accepts it for a Float64 column.
      // Integers are not accepted by either strict float build.
      if (v.is(AvTag::Float32)) n = double(*v.get_if<float>());
      if (v.is(AvTag::Float64)) n = *v.get_if<double>();
    } else {
      // The integer kind need not match the column's: an Int64 of 5 fits an Int8 column, while 300
      // does not and leaves `n` empty, which strict mode turns into an error.
      if (is_integer_value(v)) n = any_value_extract<N>(v);
    }
    if (!n && strict) return unexpected_value_error(dtype, v);
    // In lenient mode an empty `n` becomes a null row, so the row count still equals the number of
    // values.
    out.append_option(n);
  }
  return wrap_column_as_series(std::move(out).finish());
}

Result<Series> build_boolean(std::span<const AnyValue> values, const DataType& dtype, bool strict) {
  BooleanColumnBuilder out(NameStr(), values.size());
  for (const AnyValue& v : values) {
    if (v.is_null()) {
      out.append_null();
    } else if (v.is(AvTag::Boolean)) {
      out.append_value(*v.get_if<bool>());
    } else if (strict) {
      return unexpected_value_error(dtype, v);
    } else {
      std::optional<AnyValue> b = cast_value_strict(v, dtype);
      // The tag is tested again because a cast may return something other than a Boolean. Both a
      // failed cast and such a result become a null row.
      out.append_option(b && b->is(AvTag::Boolean) ? std::optional<bool>(*b->get_if<bool>()) : std::nullopt);
    }
  }
  return wrap_column_as_series(std::move(out).finish());
}

Result<Series> build_string(std::span<const AnyValue> values, const DataType& dtype, bool strict) {
  ViewColumnBuilder<StringType> out(NameStr(), values.size());
  for (const AnyValue& v : values) {
    if (v.is_null()) {
      out.append_null();
    } else if (auto* s = v.get_if<av::String>()) {
      out.append_value(s->text);
    } else if (auto* so = v.get_if<av::StringOwned>()) {
      out.append_value(so->text.view());
    } else if (strict) {
      // Strict mode stops at the first value that is not text and returns the error, discarding
      // the rows built so far.
      return unexpected_value_error(dtype, v);
    } else if (v.is(AvTag::Binary) || v.is(AvTag::BinaryOwned)) {
      out.append_null();
    } else if (auto t = lenient_text(v)) {
      out.append_value(std::string_view(*t));
    } else {
      out.append_null();
    }
  }
  return wrap_column_as_series(std::move(out).finish());
}

std::span<const uint8_t> text_bytes(std::string_view s) {
  // Views the same memory as bytes without copying, so the span is valid only while the text
  // behind `s` is.
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

// Strict mode takes only byte values. Lenient mode also takes text, stored as its raw bytes, but
// does not format anything else: the number 12 becomes null and not the bytes of "12".
Result<Series> build_binary(std::span<const AnyValue> values, const DataType& dtype, bool strict) {
  ViewColumnBuilder<BinaryType> out(NameStr(), values.size());
  for (const AnyValue& v : values) {
    if (v.is_null()) {
      out.append_null();
    } else if (auto* b = v.get_if<av::Binary>()) {
      out.append_value(b->bytes);
    } else if (auto* bo = v.get_if<av::BinaryOwned>()) {
      out.append_value(std::span<const uint8_t>(bo->bytes));
    } else if (strict) {
      return unexpected_value_error(dtype, v);
    } else if (auto* s = v.get_if<av::String>()) {
      out.append_value(text_bytes(s->text));
    } else if (auto* so = v.get_if<av::StringOwned>()) {
      out.append_value(text_bytes(so->text.view()));
    } else {
      out.append_null();
    }
  }
  return wrap_column_as_series(std::move(out).finish());
}

// The text of a categorical value through its own categories or map; absent for other values.
std::optional<std::string_view> categorical_value_text(const AnyValue& v) {
  // A code means something only together with its categories. The array is asked first and the map
  // only when there is no array; with neither, the value has no text.
  auto text = [](uint32_t code, const CategoryMap* map, const CategoryArray* array) -> std::optional<std::string_view> {
    if (array != nullptr) return category_array_get(*array, code);
    if (map != nullptr) return map->get(code);
    return std::nullopt;
  };
  if (auto* c = v.get_if<av::Categorical>()) return text(c->code, c->map, c->categories);
  if (auto* c = v.get_if<av::CategoricalOwned>()) return text(c->code, c->map.get(), c->categories);
  if (auto* c = v.get_if<av::Enum>()) return text(c->code, c->map, c->categories);
  if (auto* c = v.get_if<av::EnumOwned>()) return text(c->code, c->map.get(), c->categories);
  return std::nullopt;
}

// The returned view borrows from `v`, so it must be used before the value goes away. Both
// categorical builders use it to try plain text first.
std::optional<std::string_view> string_value_text(const AnyValue& v) {
  if (auto* s = v.get_if<av::String>()) return s->text;
  if (auto* s = v.get_if<av::StringOwned>()) return s->text.view();
  return std::nullopt;
}

// Values are joined by text and not by code, because code 0 may mean "a" in the map of one value
// and "b" in that of another. The result gets its own codes, so values from unrelated categoricals
// can be mixed.
Result<Series> build_categorical(std::span<const AnyValue> values, const DataType& dtype, bool strict) {
  CategoricalColumnBuilder out(NameStr(), values.size(), dtype.category_order());
  for (const AnyValue& v : values) {
    if (v.is_null()) {
      out.push_null();
    } else if (auto t = string_value_text(v)) {
      out.push_value(*t);
    } else if (auto c = categorical_value_text(v)) {
      out.push_value(*c);
    } else if (strict) {
      // Category values are built from texts, so the refusal names String.
      return unexpected_value_error(DataType::string(), v);
    } else if (auto t = lenient_text(v)) {
      out.push_value(*t);
    } else {
      out.push_null();
    }
  }
  return wrap_column_as_series(std::move(out).finish());
}

Result<Series> build_enum(std::span<const AnyValue> values, const DataType& dtype, bool strict) {
  // The allowed categories come from the type and are not gathered from the values, so without a
  // map there is nothing to check against. This is refused in both modes.
  if (dtype.category_map() == nullptr) {
    return EngineError::compute("not yet implemented: Not yet possible to create enum series without a rev-map");
  }
  // The builder receives `strict` as well, because how a text outside the categories is treated is
  // decided there and not in this loop.
  EnumColumnBuilder out(NameStr(), values.size(), dtype.category_map(), dtype.category_order(), strict);
  for (const AnyValue& v : values) {
    const CategoryMap* enum_map = nullptr;
    uint32_t code = 0;
    // Only a value with a map takes the code path below. One that carries just a category array
    // leaves `enum_map` null and is handled later by its text.
    if (auto* e = v.get_if<av::Enum>()) {
      enum_map = e->map, code = e->code;
    } else if (auto* eo = v.get_if<av::EnumOwned>()) {
      enum_map = eo->map.get(), code = eo->code;
    }
    if (v.is_null()) {
      out.push_null();
    } else if (auto t = string_value_text(v)) {
      // An error from the builder ends the whole build, and the lenient flag does not suppress it
      // in this loop.
      VEXIL_TRY(out.push_str(*t));
    } else if (enum_map != nullptr) {
      // The code is passed along with the map it came from, since that map may differ from the one
      // of the column being built.
      VEXIL_TRY(out.push_code(code, *enum_map));
    } else if (auto c = categorical_value_text(v)) {
      VEXIL_TRY(out.push_str(*c));
    } else if (strict) {
      // As in the categorical build, the message names String, the kind of value the categories
      // are made from.
      return unexpected_value_error(DataType::string(), v);
    } else if (auto t = lenient_text(v)) {
      VEXIL_TRY(out.push_str(*t));
    } else {
      out.push_null();
    }
  }
  return wrap_column_as_series(std::move(out).finish());
}

// The integer of a temporal value of kind K whose unit matches `dtype` (Datetime and Duration), else absent.
template <TemporalKind K>
std::optional<typename K::Phys::Native> temporal_payload(const AnyValue& v, const DataType& dtype) {
  if constexpr (std::is_same_v<K, DateKind>) {
    if (auto* d = v.get_if<av::Date>()) return d->days;
  } else if constexpr (std::is_same_v<K, TimeKind>) {
    if (auto* t = v.get_if<av::Time>()) return t->ns;
  } else if constexpr (std::is_same_v<K, DatetimeKind>) {
    // The unit has to match because only the bare integer is returned: 1,000,000 in nanoseconds is
    // one millisecond, and read as milliseconds it would be a thousand seconds. The time zone
    // plays no part in this test.
    if (auto* d = v.get_if<av::Datetime>(); d && d->unit == dtype.time_unit()) return d->value;
    if (auto* d = v.get_if<av::DatetimeOwned>(); d && d->unit == dtype.time_unit()) return d->value;
  } else {
    if (auto* d = v.get_if<av::Duration>(); d && d->unit == dtype.time_unit()) return d->value;
  }
  return std::nullopt;
}

// Date, Time, Datetime and Duration: strict mode takes values of the kind (and unit); lenient mode converts
// every value through the value cast to the requested type and makes the rest null.
template <TemporalKind K>
Result<Series> build_temporal(std::span<const AnyValue> values, const DataType& dtype, bool strict) {
  using P = typename K::Phys;
  PrimitiveColumnBuilder<P> out(NameStr(), values.size());
  for (const AnyValue& v : values) {
    if (v.is_null()) {
      out.append_null();
      continue;
    }
    // A value that already has the right kind and unit is taken directly, and no cast is made.
    std::optional<typename P::Native> n = temporal_payload<K>(v, dtype);
    if (!n && strict) return unexpected_value_error(dtype, v);
    if (!n) {
      // Lenient mode only. A Datetime in another unit, for example, goes through the value cast to
      // the requested type and is then read again with the same unit test; if either step yields
      // nothing, the row is null.
      std::optional<AnyValue> c = cast_value_strict(v, dtype);
      if (c) n = temporal_payload<K>(*c, dtype);
    }
    out.append_option(n);
  }
  auto physical = std::move(out).finish();
  // The builder holds plain integers, so the logical type is put on at the end. Datetime takes its
  // unit and zone from `dtype`, and Duration its unit, which is why the loop accepts only integers
  // in that unit.
  if constexpr (std::is_same_v<K, DateKind>) {
    return wrap_logical_as_series(date_column_from_int32(std::move(physical)));
  } else if constexpr (std::is_same_v<K, TimeKind>) {
    return wrap_logical_as_series(time_column_from_int64(std::move(physical)));
  } else if constexpr (std::is_same_v<K, DatetimeKind>) {
    return wrap_logical_as_series(datetime_column_from_int64(std::move(physical), dtype.time_unit(), dtype.time_zone()));
  } else {
    return wrap_logical_as_series(duration_column_from_int64(std::move(physical), dtype.time_unit()));
  }
}

// Lists: each list value is one row, cast leniently to the inner type when it has another one. A value that
// is no list, a list whose cast fails (both a null row) and a cast that makes nulls mark the build invalid,
// which strict mode refuses as a whole.
Result<Series> build_list(std::span<const AnyValue> values, const DataType& dtype, bool strict) {
  const DataType& inner = dtype.inner();
  // An Unknown or Null inner type gives no target to cast to. The lists are then pushed as they
  // are, and the builder is created without an inner type.
  const bool resolved = !inner.is(DTag::Unknown) && !inner.is(DTag::Null);
  AnonymousListBuilder out(NameStr(), values.size(), resolved ? std::optional<DataType>(inner) : std::nullopt);
  bool valid = true;
  for (const AnyValue& v : values) {
    if (v.is_null()) {
      out.push_null_list();
      continue;
    }
    const auto* l = v.get_if<av::List>();
    if (l == nullptr) {
      // The loop goes on after a misfit, even in strict mode; the flag is judged once at the end.
      // Lenient mode ignores the flag and keeps the null row.
      valid = false;
      out.push_null_list();
      continue;
    }
    Series s(l->series);
    if (resolved && !datatype_eq(s.dtype(), inner)) {
      Result<Series> cast = series_cast(s, inner, CastMode::NonStrict);
      if (!cast) {
        valid = false;
        out.push_null_list();
        continue;
      }
      // A non-strict cast turns elements it cannot convert into nulls, so a changed null count
      // reveals a loss. If ["1", "x"] cast to integers gives [1, null], the count goes from 0 to 1
      // and the build is marked invalid. The test must come before `s` is replaced, as it needs
      // the old count.
      if (cast->null_count() != s.null_count()) valid = false;
      s = std::move(*cast);
    }
    VEXIL_TRY(out.push_series(s));
  }
  // Unlike the other builders, this error names only the type, because the offending value is no
  // longer at hand once the loop is done.
  if (strict && !valid) {
    return EngineError::schema_mismatch("unexpected value while building Series of type {}", dtype.debug());
  }
  return wrap_column_as_series(out.finish());
}

Result<Series> build_typed(std::span<const AnyValue> values, const DataType& dtype, bool strict) {
  auto unsupported = [&] {
    return EngineError::invalid_operation("constructing a Series with data type {} from AnyValues is not supported",
                                          dtype.debug());
  };
  // The first callback handles tags that have a column type of their own and picks the builder at
  // compile time. The second handles the remaining tags at run time, mainly the logical and nested
  // types. A newly supported type needs a branch in whichever callback its tag reaches.
  return visit_series_tag(
      dtype,
      [&]<class T>(std::type_identity<T>) -> Result<Series> {
        if constexpr (NumericTag<T>) {
          return build_numeric<T>(values, dtype, strict);
        } else if constexpr (std::is_same_v<T, BooleanType>) {
          return build_boolean(values, dtype, strict);
        } else if constexpr (std::is_same_v<T, StringType>) {
          return build_string(values, dtype, strict);
        } else if constexpr (std::is_same_v<T, BinaryType>) {
          return build_binary(values, dtype, strict);
        } else {
          return unsupported();
        }
      },
      [&]() -> Result<Series> {
        switch (dtype.tag()) {
          case DTag::Null:
            // A Null column has no content besides its length, so neither the values nor `strict`
            // are consulted.
            return series_new_null(NameStr(), values.size());
          case DTag::UInt8:
          case DTag::UInt16:
          case DTag::Int128:
          case DTag::Unknown:
            return unsupported();
          case DTag::Categorical:
            return build_categorical(values, dtype, strict);
          case DTag::Enum:
            return build_enum(values, dtype, strict);
          case DTag::List:
            return build_list(values, dtype, strict);
          case DTag::Date:
            return build_temporal<DateKind>(values, dtype, strict);
          case DTag::Time:
            return build_temporal<TimeKind>(values, dtype, strict);
          case DTag::Datetime:
            return build_temporal<DatetimeKind>(values, dtype, strict);
          case DTag::Duration:
            return build_temporal<DurationKind>(values, dtype, strict);
          default:
            return unsupported();
        }
      });
}

// An empty list counts as all null, since 0 nulls equal 0 elements. Neither kind of list tells
// much about the element type, which is why first_non_null_dtype looks past both.
bool is_all_null_list(const AnyValue& v) {
  auto* l = v.get_if<av::List>();
  if (!l) return false;
  const SeriesImpl& s = *l->series;
  return s.null_count() == s.len();
}

}  // namespace

EngineError unexpected_value_error(const DataType& dtype, const AnyValue& value) {

  // The debug form of both types is used, along with the value's text, so the message identifies
  // the refused value as well as the type it failed to match.
  return EngineError::schema_mismatch("unexpected value while building Series of type {}; found value of type {}: {}",
                                      dtype.debug(), dtype_of_value(value).debug(),
                                      any_value_display_text(value));
}

Result<Series> series_from_any_values_and_dtype(NameStr name, std::span<const AnyValue> values,
                                                const DataType& dtype, bool strict) {
  // An empty input does not reach the builders, so their refusals, such as the one for an Enum
  // without a map, do not apply to it.
  if (values.empty()) return series_full_null(std::move(name), 0, dtype);
  VEXIL_ASSIGN_OR_RETURN(Series out, build_typed(values, dtype, strict));
  // The builders left the name empty, so it is set here in one place for all types.
  out.rename(std::move(name));
  return out;
}

// For [null, [null], [1]] the null and the all-null list are passed over and the type of [1] is
// returned. If nothing better follows, the first all-null list still gives a List type. Only an
// input made up entirely of nulls, or an empty one, ends as Null.
DataType first_non_null_dtype(std::span<const AnyValue> values) {
  const AnyValue* first_list = nullptr;
  for (const AnyValue& v : values) {
    if (v.is_null()) continue;
    if (is_all_null_list(v)) {
      if (!first_list) first_list = &v;
      continue;
    }
    return dtype_of_value(v);
  }
  return first_list ? dtype_of_value(*first_list) : DataType::null();
}

Result<Series> series_from_any_values(NameStr name, std::span<const AnyValue> values, bool strict) {
  DataType dtype;
  if (strict) {
    // The first telling value fixes the type, and the strict builders then hold the rest to it.
    // With [1, 2.5] the integer sets the type and 2.5 is refused.
    dtype = first_non_null_dtype(values);
  } else {
    // Distinct value types in first-seen order, folded into one supertype.
    std::vector<DataType> seen;
    for (const AnyValue& v : values) {
      DataType t = dtype_of_value(v);
      // Keeping each type once means the fold below runs per distinct type and not per value, so a
      // long input of one kind costs a single supertype step.
      if (std::find(seen.begin(), seen.end(), t) == seen.end()) seen.push_back(std::move(t));
    }
    for (const DataType& t : seen) {
      // Two types without a common supertype end the call with that error, so even a lenient build
      // can fail before any value is converted.
      VEXIL_ASSIGN_OR_RETURN(dtype, supertype_or_error(dtype, t));
    }
  }
  // Both modes meet here. The inferred type is treated like one given by the caller, so a type
  // with no builder is still refused at this point.
  return series_from_any_values_and_dtype(std::move(name), values, dtype, strict);
}

}  // namespace vexil
