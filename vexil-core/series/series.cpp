/// The Series handle: construction by DataType, copy-on-write access, in-place changes and cast routing.
#include "vexil-core/series/series.h"

#include <numeric>

#include "vexil-compute/cast/cast.h"
#include "vexil-core/datatypes/arrow_convert.h"
#include "vexil-core/datatypes/type_visit.h"
#include "vexil-core/chunked_array/logical/categorical/categorical.h"
#include "vexil-core/series/downcast.h"
#include "vexil-arrow/array/new.h"
#include "vexil-core/series/implementations/null.h"
#include "vexil-core/series/implementations/temporal.h"
#include "vexil-core/series/ops/cast.h"
#include "vexil-error/macros.h"
#include "vexil-error/panic.h"

namespace vexil {

namespace detail {
// take_column_from_owned_series ends up here when the column type asked for differs from the
// payload type of the object. The message names the dtype of the Series, and control does not come
// back, so the caller may cast the payload pointer right after its check.
void payload_type_mismatch(const std::type_info&, const SeriesImpl& impl) {
  panic(fmt::format("implementation error, cannot take the column out of a Series of {}", impl.dtype().debug()));
}
}  // namespace detail

// ---- The handle --------------------------------------------------------------------------------------

Series::Series(std::shared_ptr<SeriesImpl> impl) : impl_(std::move(impl)) { VEXIL_ASSERT(impl_ != nullptr); }

// The in-place changes below take their access from here. A sole holder gets its object back as it
// is. With two handles on one object the count is 2, so this handle moves to a clone and the other
// handle keeps the old object unchanged. The reference belongs to the object held at that moment,
// so take it again after the handle is assigned or copied.
SeriesImpl& Series::make_mut() {
  // The temporary Series made by the clone is gone at the end of this statement, which leaves this
  // handle as the one holder the next check expects.
  if (impl_.use_count() != 1) impl_ = impl_->clone_into_shared().impl_;
  // The fresh copy has one holder; anything else means a handle was copied behind our back.
  if (impl_.use_count() != 1) panic("implementation error");
  return *impl_;
}

void Series::rename(NameStr name) { make_mut().rename(std::move(name)); }

// Consumes the handle. The name goes through rename, so when the object is shared, just the
// returned Series shows the new name.
Series Series::with_name(NameStr name) && {
  rename(std::move(name));
  return std::move(*this);
}

// Storing a word counts as a change even when it equals the old one, so a shared object is copied
// first. Comparing with flags() beforehand avoids that copy.
void Series::set_flags(uint32_t flags) { make_mut().write_flags(flags); }

// Goes through series_extend rather than straight to the implementation, because the cast of a
// Null operand happens there.
Status Series::extend(const Series& other) { return series_extend(*this, other); }

// ---- Construction --------------------------------------------------------------------------------

Series series_from_chunks_and_dtype(NameStr name, ChunkVec chunks, const DataType& dtype) {
  // Types with a ChunkedColumn of their own take the first lambda and the rest take the switch.
  // Both capture name and chunks by reference and move out of them, so one call may run just one
  // of the two.
  return visit_series_tag(
      dtype,
      [&]<class T>(std::type_identity<T>) {
        return wrap_column_as_series(ChunkedColumn<T>::from_name_chunks_dtype(std::move(name), std::move(chunks), dtype));
      },
      [&]() -> Series {
        switch (dtype.tag()) {
          case DTag::Null: {
            // A Null column is described by its length alone, so the incoming arrays are counted
            // and dropped. Chunks of 3 and 4 rows give one new chunk of 7.
            size_t length = 0;
            for (const auto& c : chunks) length += c->len();
            return series_new_null(std::move(name), length);
          }
          case DTag::UInt8:
          case DTag::UInt16:
          case DTag::Int128:
            panic("internal error: entered unreachable code");
          // Chunks cannot tell which type was meant, so nothing is resolved here. series_full_null
          // can resolve an Unknown type because it has no values to interpret.
          case DTag::Unknown:
            panic("dtype is unknown; consider supplying data-types for all operations");
          case DTag::Date:
          case DTag::Datetime:
          case DTag::Duration:
          case DTag::Time:
            return temporal_series_from_chunks(std::move(name), std::move(chunks), dtype);
          case DTag::Categorical:
          case DTag::Enum:
            return categorical_series_from_chunks(std::move(name), std::move(chunks), dtype);
          case DTag::List:
            return wrap_column_as_series(ListColumn::from_name_chunks_dtype(std::move(name), std::move(chunks), dtype));
          default:
            // Every other tag has a column type of its own and was visited above.
            VEXIL_UNREACHABLE();
        }
      });
}

// Builds the nulls in the physical layout of the type and then puts the logical type on top, so
// the result has the same shape as a column made from real values.
Series series_full_null(NameStr name, size_t length, const DataType& dtype) {
  return visit_series_tag(
      dtype,
      [&]<class T>(std::type_identity<T>) {
        auto col = ChunkedColumn<T>::full_null(std::move(name), length);
        // full_null is not told the requested type, so a column whose own default type differs
        // from it receives the requested one here.
        if (!datatype_eq(col.dtype(), dtype)) col.set_dtype(dtype);
        return wrap_column_as_series(std::move(col));
      },
      [&]() -> Series {
        switch (dtype.tag()) {
          case DTag::Null:
            return series_new_null(std::move(name), length);
          case DTag::Unknown: {
            // Resolves the unknown kind and calls itself once more with the concrete type. A kind
            // without a concrete type ends in the Null case above.
            std::optional<DataType> concrete = unknown_kind_to_dtype(dtype.unknown_kind());
            return series_full_null(std::move(name), length, concrete ? *concrete : DataType::null());
          }
          case DTag::UInt8:
          case DTag::UInt16:
          case DTag::Int128:
            panic(fmt::format("not implemented for dtype {}", dtype.debug()));
          case DTag::Date:
          case DTag::Datetime:
          case DTag::Duration:
          case DTag::Time: {
            // The name is copied here because the next statement still needs it. For a Date of
            // length 3 this makes three Int32 nulls, takes their chunks out, and the next call
            // labels them as Date.
            ChunkVec nulls = series_into_chunks(series_full_null(name, length, physical_dtype(dtype)));
            return temporal_series_from_chunks(std::move(name), std::move(nulls), dtype);
          }
          case DTag::Categorical:
          case DTag::Enum: {
            CategoricalColumn col =
                categorical_full_null(std::move(name), dtype.is(DTag::Enum), length, dtype.category_order());
            // Every code is null at this point, so putting another map under the column cannot
            // make a code point at the wrong category.
            if (dtype.category_map() != nullptr) set_category_map(col, dtype.category_map(), false);
            return wrap_column_as_series(std::move(col));
          }
          case DTag::List: {
            // The chunks hold the physical form of the inner type (a List(Date) holds Int32 values).
            ChunkVec chunks;
            // One array covers all rows, so the column has a single chunk even when length is 0.
            chunks.push_back(arrow::new_null_array(data_type_to_arrow(physical_dtype(dtype)), length));
            return wrap_column_as_series(ListColumn::from_name_chunks_dtype(std::move(name), std::move(chunks), dtype));
          }
          default:
            // Every other tag has a column type of its own and was visited above.
            VEXIL_UNREACHABLE();
        }
      });
}

Series categorical_series_from_chunks(NameStr name, ChunkVec chunks, const DataType& dtype) {
  UInt32Column codes = UInt32Column::from_name_chunks_dtype(std::move(name), std::move(chunks), DataType::uint32());
  CategoryMapRef map = dtype.category_map();
  // Codes mean nothing without a map, so a type lacking one is accepted for an empty column alone,
  // which then receives the default map. Any code without a map stops here.
  if (map == nullptr) {
    if (!codes.is_empty()) panic("assertion failed: cats.is_empty()");
    map = category_map_default();
  }
  return wrap_column_as_series(
      categorical_from_codes_and_map(std::move(codes), std::move(map), dtype.is(DTag::Enum), dtype.category_order()));
}

Series series_new_null(NameStr name, size_t length) {
  return wrap_column_as_series(null_column_new(std::move(name), length));
}

std::pair<Series, arrow::ArrayRef*> series_single_chunk_container(NameStr name, arrow::ArrayRef array,
                                                                  const DataType& dtype) {
  ChunkVec chunks;
  chunks.push_back(std::move(array));
  Series s = series_from_chunks_and_dtype(std::move(name), std::move(chunks), dtype);
  // Exclusive access is taken before the slot's address, because a copy made afterwards would
  // leave the pointer aimed at another holder's chunk.
  SeriesImpl& impl = s.make_mut();
  // The caller may replace the array through the slot, and an order recorded for the old values
  // need not hold for the new ones.
  impl.write_flags(0);
  // Moving the handle does not move the object it points to, so the slot's address stays right
  // although s is moved out in the same expression.
  return {std::move(s), &impl.chunk_list_mut()[0]};
}

// ---- Exclusive access and in-place changes -------------------------------------------------------

SeriesImpl& series_inner_mut(Series& s) { return s.make_mut(); }

// The reference leads into the object itself. Until the counts are recomputed, len() and
// null_count() may still describe the old chunks.
ChunkVec& series_chunks_mut(Series& s) { return s.make_mut().chunk_list_mut(); }

void series_clear_flags(Series& s) { s.make_mut().write_flags(0); }

void clear_unit_length_series(std::span<Series> list) {
  // The handle is assigned a new empty Series instead of being changed in place, so other holders
  // of the one-row object still see their row.
  for (Series& s : list)
    if (s.len() == 1) s = s.slice(0, 0);
}

void series_recompute_length(Series& s) { s.make_mut().recompute_length(); }

void series_release_spare_capacity(Series& s) { s.make_mut().release_spare_capacity(); }

// Taking s by value decides the cost. A lone handle moved in gives up its chunks directly, while a
// copied handle makes the count at least 2, so make_mut clones the object and the caller's column
// stays whole.
ChunkVec series_into_chunks(Series s) {
  SeriesImpl& impl = s.make_mut();
  ChunkVec out = std::exchange(impl.chunk_list_mut(), ChunkVec{});
  // The list is empty now, so the counts are brought back in line with it before the object is
  // used or destroyed.
  impl.recompute_length();
  return out;
}

void series_rename(Series& s, NameStr name) { s.rename(std::move(name)); }

Series series_with_name(Series s, NameStr name) { return std::move(s).with_name(std::move(name)); }

Sortedness series_sortedness(const Series& s) {
  // Fewer than two rows are in order whatever the flags say, so a one-row column flagged
  // Descending still answers Ascending.
  if (s.len() < 2) return Sortedness::Ascending;
  return flags_sortedness(s.flags());
}

void series_set_sortedness(Series& s, Sortedness sortedness) {
  // The new word starts from the current flags, so the bits that do not record order pass through
  // unchanged.
  const uint32_t word = flags_with_sortedness(s.flags(), sortedness);
  s.make_mut().write_flags(word);
}

namespace {

// Returns `other` cast to `s`'s type when the append check asks for it (a Null operand), else nothing.
Result<std::optional<Series>> append_operand(const Series& s, const Series& other) {
  // There are three outcomes: an error when the types cannot be joined, an empty optional when the
  // operand fits as it is, and a converted Series when it has to be cast.
  VEXIL_ASSIGN_OR_RETURN(bool needs_cast, dtype_matches_expected(other.dtype(), s.dtype()));
  if (!needs_cast) return std::optional<Series>();
  // The operand holds nulls or lists that end in nulls, so a lenient cast has no value to lose.
  VEXIL_ASSIGN_OR_RETURN(Series cast, series_cast(other, s.dtype(), CastMode::NonStrict));
  return std::optional<Series>(std::move(cast));
}

}  // namespace

// The operand is checked and cast before make_mut, so a refused type or a failed cast leaves s
// neither changed nor copied. A cast result belongs to this call and can be handed over by move.
Status series_append(Series& s, const Series& other) {
  VEXIL_ASSIGN_OR_RETURN(std::optional<Series> cast, append_operand(s, other));
  if (cast) return s.make_mut().append_owned_series(std::move(*cast));
  return s.make_mut().append(other);
}

Status series_append_owned(Series& s, Series other) {
  VEXIL_ASSIGN_OR_RETURN(std::optional<Series> cast, append_operand(s, other));
  // make_mut runs before the operand is moved. If other shares its object with s, as when a column
  // is appended to itself, the count is above 1 and s gets a separate copy to grow.
  return s.make_mut().append_owned_series(cast ? std::move(*cast) : std::move(other));
}

Status series_extend(Series& s, const Series& other) {
  VEXIL_ASSIGN_OR_RETURN(std::optional<Series> cast, append_operand(s, other));
  // The cast result lives in this scope, so the reference passed on stays valid for the whole
  // call.
  return s.make_mut().extend(cast ? *cast : other);
}

void series_reserve_chunks(Series& s, size_t additional) {
  ChunkVec& chunks = s.make_mut().chunk_list_mut();
  // The count is in chunks, not rows. With 3 chunks present and 5 additional, room for 8 is
  // reserved.
  chunks.reserve(chunks.size() + additional);
}

// ---- Casts -------------------------------------------------------------------------------------

namespace {

// Returns true when a Series of `dtype` already satisfies the unresolved target `dtype` stands for.
bool satisfies_unresolved(const DataType& have, const DataType& target) {
  // Any width satisfies an open kind: an Int32 column already answers an unresolved Int. Str
  // accepts String and Categorical but not Enum. A column of another kind returns false, and the
  // cast goes on with the materialized type.
  switch (target.unknown_kind().tag) {
    case UnknownTag::Any:
      return true;
    case UnknownTag::Int:
      return have.is_integer() || have.is_unknown_of(UnknownTag::Int);
    case UnknownTag::Float:
      return have.is_float() || have.is_unknown_of(UnknownTag::Float);
    case UnknownTag::Str:
      return have.is(DTag::String) || have.is_unknown_of(UnknownTag::Str) || have.is(DTag::Categorical);
  }
  return false;
}

// Targets compared for equality before any work; the others are the per-type casts' to answer.
bool plain_target(const DataType& t) {
  return t.is(DTag::Boolean) || t.is_numeric() || t.is(DTag::Int128) || t.is(DTag::String) || t.is(DTag::Binary);
}

// Types whose Series `series_full_null` builds.
bool full_null_target(const DataType& t) {
  // UInt8, UInt16 and Int128 are missing because series_full_null panics on them. A type outside
  // this list takes the ordinary cast even when all its rows are null.
  return t.is(DTag::List) || t.is(DTag::Boolean) || t.is_categorical_kind() || t.is(DTag::UInt32) || t.is(DTag::UInt64) || t.is(DTag::Int8) || t.is(DTag::Int16) ||
         t.is(DTag::Int32) || t.is(DTag::Int64) || t.is(DTag::Float32) || t.is(DTag::Float64) ||
         t.is(DTag::String) || t.is(DTag::Binary) || t.is(DTag::BinaryOffset) || t.is(DTag::Null) ||
         t.is_temporal();
}

}  // namespace

// The steps run from cheap to costly: return s itself, resolve the target, refuse types no Series
// holds, answer an all-null column with fresh nulls, and then ask the implementation. The strict
// check comes last because it needs the finished result.
Result<Series> series_cast(const Series& s, const DataType& dtype, CastMode mode) {
  const DataType& have = s.dtype();
  if (dtype.is(DTag::Unknown) && satisfies_unresolved(have, dtype)) return s;
  if (plain_target(dtype) && datatype_eq(have, dtype)) return s;
  // The resolved type is kept in a local because target refers to it for the rest of the function.
  std::optional<DataType> resolved = materialize_cast_target(dtype);
  const DataType& target = resolved ? *resolved : dtype;
  // No Series holds these types, so no cast can make one.
  if (target.is(DTag::UInt8) || target.is(DTag::UInt16) || target.is(DTag::Int128)) {
    // This check follows the resolving step, so an unresolved target that turns into one of these
    // types is refused with the same error.
    return compute::cast_unsupported_error(data_type_to_arrow(have), data_type_to_arrow(target));
  }
  // A Categorical keeps its map whatever it holds: parts of one column must stay combinable.
  const bool keeps_map = have.is(DTag::Categorical) && target.is(DTag::Categorical);
  // An empty Series passes this test too, since 0 nulls equals 0 rows, and becomes an empty Series
  // of the target. Strict mode is satisfied as well, because there is no value to lose.
  if (!keeps_map && s.null_count() == s.len() && full_null_target(target)) {
    return series_full_null(s.name(), s.len(), target);
  }
  // A List cast is strict in its inner cast: values nulled inside the lists leave the list nulls unchanged.
  if (mode != CastMode::Strict || s.dtype().is(DTag::List)) return s.impl().cast(target, mode);
  // The implementation casts leniently; strictness is checked here, by the nulls the cast introduced.
  VEXIL_ASSIGN_OR_RETURN(Series out, s.impl().cast(target, CastMode::NonStrict));
  // The counts are compared, not the rows. Casting the strings 1, x and null to Int64 leaves 2
  // nulls where there was 1, so the strict cast fails.
  if (out.null_count() != s.null_count()) return strict_cast_error(s, out);
  return out;
}

// ---- Physical and logical forms ------------------------------------------------------------------

namespace {
// Gives a new column array objects of its own, so replacing a chunk in one column leaves the
// other's list alone.
ChunkVec clone_chunks(const ChunkVec& chunks) {
  ChunkVec out;
  out.reserve(chunks.size());
  for (const auto& c : chunks) out.push_back(c->boxed_clone());
  return out;
}
}  // namespace

Series series_to_physical(const Series& s) {
  switch (s.dtype().tag()) {
    case DTag::Date:
      return wrap_column_as_series(date_series_physical(s));
    case DTag::Datetime:
    case DTag::Duration:
    case DTag::Time:
      return wrap_column_as_series(int64_temporal_series_physical(s));
    case DTag::Categorical:
    case DTag::Enum:
      // Just the codes are copied out and the map stays behind, so the way back through
      // series_from_physical needs a type that carries the map.
      return wrap_column_as_series(UInt32Column(downcast_series<CategoricalColumn>(s.impl(), s.dtype()).codes));
    case DTag::List: {
      // The chunks already hold the physical values: only the inner type changes.
      const DataType physical = physical_dtype(s.dtype());
      // A List whose inner type is already physical, such as List(Int64), is returned without
      // building anything.
      if (physical == s.dtype()) return s;
      Series out = series_from_chunks_and_dtype(s.name(), clone_chunks(s.chunks()), physical);
      // A Series built from chunks is not told the flags of its source. The rows and their order
      // are the same, so the word is carried over by hand.
      out.set_flags(s.flags());
      return out;
    }
    default:
      // Catches a logical type that has no case here, which would otherwise be returned as if it
      // were physical.
      VEXIL_ASSERT(!is_logical_dtype(s.dtype()), "every logical type has its case above");
      return s;
  }
}

Result<Series> series_from_physical(const Series& s, const DataType& dtype) {
  if (datatype_eq(s.dtype(), dtype)) return s;
  const DTag from = s.dtype().tag();
  const DTag to = dtype.tag();
  // Each logical type has one physical partner: Int32 under Date, Int64 under the other temporal
  // types and UInt32 under the categorical kinds. Int64 to Date is therefore a broken caller
  // invariant and panics. For lists just the outer type is compared, so the caller must match the
  // inner ones.
  const bool valid = (from == DTag::UInt32 && dtype.is_categorical_kind()) ||
                     (from == DTag::Int32 && to == DTag::Date) ||
                     (from == DTag::Int64 && (to == DTag::Datetime || to == DTag::Duration || to == DTag::Time)) ||
                     (from == DTag::List && to == DTag::List);
  if (!valid) panic(fmt::format("invalid from_physical({}) for {}", dtype.debug(), s.dtype().debug()));
  if (dtype.is_temporal()) {
    Series out = temporal_series_from_chunks(s.name(), clone_chunks(s.chunks()), dtype);
    out.set_flags(s.flags());
    return out;
  }
  if (dtype.is_categorical_kind()) {
    // Stricter than categorical_series_from_chunks: a type without a map stops here even when the
    // column is empty.
    if (dtype.category_map() == nullptr) panic("called `Option::unwrap()` on a `None` value");
    return wrap_column_as_series(categorical_from_codes_and_type(downcast_series<UInt32Type>(s), dtype));
  }
  // List chunks always hold the physical form of their values: the logical type goes on top unchanged.
  Series out = series_from_chunks_and_dtype(s.name(), clone_chunks(s.chunks()), dtype);
  // Relabelling moves no row, so what the flags record about the source goes over to the result.
  out.set_flags(s.flags());
  return out;
}

}  // namespace vexil
