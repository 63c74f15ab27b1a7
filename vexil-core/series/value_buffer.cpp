/// The row-wise value buffers: kinds by DataType, the checked and the unchecked push, finishing into Series.
#include "vexil-core/series/value_buffer.h"

#include <utility>

#include "vexil-arrow/fmt/number_text.h"
#include "vexil-core/fmt/value_text.h"
#include "vexil-core/series/implementations/temporal.h"
#include "vexil-error/macros.h"

namespace vexil {

namespace {

using detail::BufferStorage;
using detail::NullCount;
using detail::OtherValues;
using detail::TemporalValues;

// The storage of `dtype`; `temporal` false keeps the temporal types and Null as owned values (physical buffers).
BufferStorage storage_for(const DataType& dtype, size_t capacity, bool logical) {
  // Types with a builder of their own get it in both buffer classes, whatever `logical` says.
  // UInt8 and UInt16 have no case here, so they fall through to owned values like the nested
  // types.
  switch (dtype.tag()) {
    case DTag::Boolean:
      return BooleanColumnBuilder(NameStr(), capacity);
    case DTag::Int8:
      return PrimitiveColumnBuilder<Int8Type>(NameStr(), capacity);
    case DTag::Int16:
      return PrimitiveColumnBuilder<Int16Type>(NameStr(), capacity);
    case DTag::Int32:
      return PrimitiveColumnBuilder<Int32Type>(NameStr(), capacity);
    case DTag::Int64:
      return PrimitiveColumnBuilder<Int64Type>(NameStr(), capacity);
    case DTag::UInt32:
      return PrimitiveColumnBuilder<UInt32Type>(NameStr(), capacity);
    case DTag::UInt64:
      return PrimitiveColumnBuilder<UInt64Type>(NameStr(), capacity);
    case DTag::Float32:
      return PrimitiveColumnBuilder<Float32Type>(NameStr(), capacity);
    case DTag::Float64:
      return PrimitiveColumnBuilder<Float64Type>(NameStr(), capacity);
    case DTag::String:
      return StringColumnBuilder(NameStr(), capacity);
    default:
      break;
  }
  // Datetime, Duration and Time share the Int64 builder with plain Int64. The wrapper type keeps
  // them apart as variant alternatives, so that `push` and `reset_storage` can choose their branch
  // at compile time from the storage type alone.
  if (logical) {
    switch (dtype.tag()) {
      case DTag::Date:
        return TemporalValues<DateKind>{PrimitiveColumnBuilder<Int32Type>(NameStr(), capacity)};
      case DTag::Datetime:
        return TemporalValues<DatetimeKind>{PrimitiveColumnBuilder<Int64Type>(NameStr(), capacity)};
      case DTag::Duration:
        return TemporalValues<DurationKind>{PrimitiveColumnBuilder<Int64Type>(NameStr(), capacity)};
      case DTag::Time:
        return TemporalValues<TimeKind>{PrimitiveColumnBuilder<Int64Type>(NameStr(), capacity)};
      case DTag::Null:
        return NullCount{};
      default:
        break;
    }
  }
  // The storage does not remember the DataType, so `reset_storage` has to be given it again when
  // these values are built into a Series.
  OtherValues other;
  other.values.reserve(capacity);
  return other;
}

// Declared without a body because it is named only inside `decltype`, where `push` uses it to
// recover the kind K from a storage type.
template <TemporalKind K>
K temporal_kind_of(const TemporalValues<K>&);

template <class B>
Series finish_builder(B&& builder) {
  return wrap_column_as_series(std::move(builder).finish());
}

// Finishes the storage into a Series of `dtype` and leaves a fresh one with room for `capacity` values.
Result<Series> reset_storage(BufferStorage& storage, const DataType& dtype, size_t capacity, bool logical) {
  // The fresh storage is built first and swapped in before the old one is finished. The buffer is
  // therefore ready for new values even when the build below returns an error, but the values
  // gathered until then are gone with `old`.
  BufferStorage old = std::exchange(storage, storage_for(dtype, capacity, logical));
  return std::visit(
      [&]<class S>(S& s) -> Result<Series> {
        if constexpr (std::is_same_v<S, NullCount>) {
          return series_new_null(NameStr(), s.count);
        } else if constexpr (std::is_same_v<S, OtherValues>) {
          // This is the one branch where values meet the DataType only now: `push` stored them
          // unchecked, so a type that cannot be built is reported here and not at the push.
          return series_from_any_values_and_dtype(NameStr(), s.values, dtype, false);
        } else if constexpr (requires { s.builder; }) {
          // The integers were already brought to the column's unit when pushed. Here their chunks
          // are only moved under `dtype`, which supplies the unit and zone.
          auto physical = std::move(s.builder).finish();
          return temporal_series_from_chunks(NameStr(), std::move(physical.chunks_mut()), dtype);
        } else {
          return finish_builder(std::move(s));
        }
      },
      old);
}

// Boolean, null, text and temporal values do not count as numbers, so callers must handle them
// separately.
bool is_number(const AnyValue& v) {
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
    case AvTag::Float32:
    case AvTag::Float64:
      return true;
    default:
      return false;
  }
}

EngineError append_error(const AnyValue& v) {

  return EngineError::compute(
      "could not append value: {} of type: {} to the builder; make sure that all rows have the same schema or "
      "consider increasing `infer_schema_length`\n\nit might also be that a value overflows the data-type's "
      "capacity",
      any_value_display_text(v), dtype_of_value(v));
}

// Accepts the borrowed and the owned Datetime variant and gives nothing for any other value, which
// lets the caller go on to try it as a plain number.
std::optional<int64_t> unit_count(const AnyValue& v, TimeUnit to) {
  if (auto* d = v.get_if<av::Datetime>()) return convert_time_unit(d->value, d->unit, to);
  if (auto* d = v.get_if<av::DatetimeOwned>()) return convert_time_unit(d->value, d->unit, to);
  return std::nullopt;
}

// The value a logical buffer of kind K appends, or none when it cannot take it.
template <TemporalKind K>
std::optional<typename K::Phys::Native> temporal_push_value(const AnyValue& v, const DataType& dtype) {
  using N = typename K::Phys::Native;
  // Dates are held as days and times as nanoseconds, so neither needs a unit from `dtype`, unlike
  // the two kinds below.
  if constexpr (std::is_same_v<K, DateKind>) {
    if (auto* d = v.get_if<av::Date>()) return d->days;
  } else if constexpr (std::is_same_v<K, TimeKind>) {
    if (auto* t = v.get_if<av::Time>()) return t->ns;
  } else if constexpr (std::is_same_v<K, DatetimeKind>) {
    // A Datetime's zone is not looked at; DatetimeOwned comes from Scalars and is taken alike.
    if (auto c = unit_count(v, dtype.time_unit())) return *c;
  } else {
    if (auto* d = v.get_if<av::Duration>()) return convert_time_unit(d->value, d->unit, dtype.time_unit());
  }
  // A plain number is taken as a count already in the column's own unit: 5 pushed into a
  // millisecond Datetime buffer is stored as 5, with no conversion. A temporal value of another
  // kind, such as a Date for a Datetime buffer, is not a number and yields nothing.
  if (is_number(v)) return any_value_extract<N>(v);
  return std::nullopt;
}

}  // namespace

ValueColumnBuffer::ValueColumnBuffer(const DataType& dtype, size_t capacity)
    : dtype_(dtype), storage_(storage_for(dtype, capacity, true)) {}

// The branch order matters. Null counts and owned values come first because they have no
// `append_null`; the null test follows, so every later branch may assume a value that is not null.
// Each refusal returns before anything is appended.
Status ValueColumnBuffer::push(const AnyValue& v) {
  return std::visit(
      [&]<class S>(S& s) -> Status {
        if constexpr (std::is_same_v<S, NullCount>) {
          if (!v.is_null()) return append_error(v);
          ++s.count;
        } else if constexpr (std::is_same_v<S, OtherValues>) {
          // The value is kept until the next `reset`, while `v` may borrow from a chunk that does
          // not live that long, so an owned form is stored.
          s.values.push_back(value_into_owned(v));
        } else if (v.is_null()) {
          if constexpr (requires { s.builder; }) {
            s.builder.append_null();
          } else {
            s.append_null();
          }
        } else if constexpr (std::is_same_v<S, BooleanColumnBuilder>) {
          // A number is true when it is not 0, as the number-to-Boolean cast has it.
          if (auto* b = v.get_if<bool>()) {
            s.append_value(*b);
          } else if (is_number(v)) {
            // The result's tag is tested before `get_if` is dereferenced, so a failed cast becomes
            // an append error. For example, 3 appends true and 0 appends false.
            std::optional<AnyValue> c = cast_value_strict(v, DataType::boolean());
            if (!c || !c->is(AvTag::Boolean)) return append_error(v);
            s.append_value(*c->get_if<bool>());
          } else if (auto n = any_value_extract<uint8_t>(v)) {
            s.append_value(*n != 0);
          } else {
            return append_error(v);
          }
        } else if constexpr (std::is_same_v<S, StringColumnBuilder>) {
          // Text is tried first; after it, `get_if` matches exact variants only. An Int32 value
          // that `value_as_str` gives no text for is thus refused, though an Int64 of the same
          // value is written as digits.
          if (auto t = value_as_str(v)) {
            s.append_value(*t);
          } else if (auto* b = v.get_if<bool>()) {
            s.append_value(*b ? std::string_view("true") : std::string_view("false"));
          } else if (auto* i = v.get_if<int64_t>()) {
            std::string text;
            write_i64_text(text, *i);
            s.append_value(std::string_view(text));
          } else if (auto* f = v.get_if<double>()) {
            std::string text;
            write_f64_positional_text(text, *f);
            s.append_value(std::string_view(text));
          } else {
            return append_error(v);
          }
        } else if constexpr (requires { s.builder; }) {
          using K = std::remove_cvref_t<decltype(temporal_kind_of(s))>;
          auto n = temporal_push_value<K>(v, dtype_);
          if (!n) return append_error(v);
          s.builder.append_value(*n);
        } else {
          using N = typename std::remove_cvref_t<decltype(s)>::Native;
          // The value may be of another numeric variant than N, as extraction converts it; an
          // empty result is reported as an append error.
          auto n = any_value_extract<N>(v);
          if (!n) return append_error(v);
          s.append_value(*n);
        }
        return {};
      },
      storage_);
}

// The last argument must match the one in the constructor, or the buffer would change its kind of
// storage after the first reset.
Result<Series> ValueColumnBuffer::reset(size_t capacity) { return reset_storage(storage_, dtype_, capacity, true); }

PhysicalValueBuffer::PhysicalValueBuffer(const DataType& dtype, size_t capacity)
    : dtype_(dtype), storage_(storage_for(dtype, capacity, false)) {}

Status PhysicalValueBuffer::push(const AnyValue& v) {
  return std::visit(
      [&]<class S>(S& s) -> Status {
        if constexpr (std::is_same_v<S, NullCount>) {
          if (!v.is_null()) return append_error(v);
          ++s.count;
        } else if constexpr (std::is_same_v<S, OtherValues>) {
          s.values.push_back(value_into_owned(v));
        } else if constexpr (requires { s.builder; }) {
          // `storage_for` makes no temporal storage when `logical` is false, and both the
          // constructor and `reset` pass false. The branch exists because `std::visit` compiles
          // this body for every alternative of the shared variant.
          VEXIL_UNREACHABLE();
        } else if (v.is_null()) {
          s.append_null();
        } else if constexpr (std::is_same_v<S, StringColumnBuilder>) {
          // The variant is checked in every build: a value of another one would be read through null.
          const auto* t = v.get_if<av::StringOwned>();
          // Only the owned text variant is taken. A Boolean is refused here, where
          // `ValueColumnBuffer::push` would write it as "true" or "false".
          if (t == nullptr) return append_error(v);
          s.append_value(t->text.view());
        } else if constexpr (std::is_same_v<S, BooleanColumnBuilder>) {
          const bool* b = v.get_if<bool>();
          if (b == nullptr) return append_error(v);
          s.append_value(*b);
        } else {
          using N = typename std::remove_cvref_t<decltype(s)>::Native;
          // The variant must be exactly N, with no conversion: an Int64 value 5 is refused by an
          // Int32 buffer, while the logical buffer would try to extract it.
          const N* n = v.get_if<N>();
          if (n == nullptr) return append_error(v);
          s.append_value(*n);
        }
        return {};
      },
      storage_);
}

Result<Series> PhysicalValueBuffer::reset(size_t capacity) { return reset_storage(storage_, dtype_, capacity, false); }

}  // namespace vexil
