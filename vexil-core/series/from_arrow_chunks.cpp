/// Arrow chunks to engine chunks and DataTypes.
#include "vexil-core/series/from_arrow_chunks.h"

#include "vexil-arrow/temporal_conversions.h"
#include "vexil-arrow/array/concat.h"
#include "vexil-arrow/array/list/list.h"
#include "vexil-compute/cast/cast.h"
#include "vexil-compute/cast/conversions.h"
#include "vexil-core/chunked_array/cast.h"
#include "vexil-core/chunked_array/list/list.h"
#include "vexil-core/chunked_array/temporal/temporal.h"
#include "vexil-core/datatypes/arrow_convert.h"
#include "vexil-error/macros.h"
#include "vexil-error/panic.h"

namespace vexil {

// Turns Arrow chunks into the engine's physical chunks beside a DataType, and turns a Series back
// into Arrow chunks. Series building runs through checked_chunks_to_series: the chunk types are
// compared first, maps and dictionaries then take their own routes, and the rest goes through
// arrow_chunks_to_physical before being wrapped. List values are fed back into
// arrow_chunks_to_physical one level at a time, and dictionary values can re-enter through
// series_try_from_arrow_chunks. The conversion steps look only at the first chunk's type, so the
// comparison has to come before them.
Result<arrow::ArrowDataType> chunks_common_arrow_type(const ChunkVec& chunks) {
  if (chunks.empty()) return EngineError::no_data("expected at least one array-ref");
  const arrow::ArrowDataType& first = chunks[0]->dtype();
  for (size_t i = 1; i < chunks.size(); ++i) {
    if (!(chunks[i]->dtype() == first)) {
      return EngineError::compute("cannot create series from multiple arrays with different types");
    }
  }
  return first;
}

namespace {

// The chunks cast (non-strict) to `dtype`'s physical Arrow form, beside `dtype`.
Result<std::pair<ChunkVec, DataType>> cast_to(const ChunkVec& chunks, DataType dtype) {
  // The cast reads dtype, so it has to finish before dtype is moved into the result.
  VEXIL_ASSIGN_OR_RETURN(ChunkVec cast, cast_chunks(chunks, dtype, CastMode::NonStrict));
  return std::pair<ChunkVec, DataType>(std::move(cast), std::move(dtype));
}

// The chunks as Int64 values multiplied by `factor` (a value that overflows becomes null), beside `dtype`.
Result<std::pair<ChunkVec, DataType>> scaled_int64(const ChunkVec& chunks, int64_t factor, DataType dtype) {
  VEXIL_ASSIGN_OR_RETURN(ChunkVec ints, cast_chunks(chunks, DataType::int64(), CastMode::NonStrict));
  // With factor 1 the cast integers are already in the target unit, so the multiplying pass is
  // skipped.
  if (factor == 1) return std::pair<ChunkVec, DataType>(std::move(ints), std::move(dtype));
  Int64Column values = Int64Column::from_name_chunks_dtype(NameStr(), std::move(ints), DataType::int64());
  Int64Column scaled = map_column_values<Int64Type>(values, [=](int64_t v) -> std::optional<int64_t> {
    int64_t r = 0;
    // With factor 1000, 9,223,372,036,854,775 still fits in an Int64, but 9,223,372,036,854,776
    // overflows and gives a null instead of a wrapped number.
    if (__builtin_mul_overflow(v, factor, &r)) return std::nullopt;
    return r;
  });
  return std::pair<ChunkVec, DataType>(std::move(scaled.chunks_mut()), std::move(dtype));
}

// Value types that have no Series form inside a list.
bool list_values_without_series(const arrow::ArrowDataType& t) {
  using Tag = arrow::ArrowTypeTag;
  // Tested before the values are converted, so that the error can show the whole list type; a Map
  // or Decimal item would otherwise fail inside arrow_chunks_to_physical with a message about its
  // own type.
  switch (t.tag()) {
    case Tag::UInt8:
    case Tag::UInt16:
    case Tag::Int128:
    case Tag::Decimal:
    case Tag::Decimal256:
    case Tag::FixedSizeList:
    case Tag::Union:
    case Tag::Map:
      return true;
    default:
      return false;
  }
}

// Whether lists (at any depth) of `t` end in dictionaries of texts, which become categorical codes.
bool lists_of_category_dictionaries(const arrow::ArrowDataType& t) {
  // Walks through List and LargeList levels to the first other type, so a list of lists of
  // dictionaries is found too.
  const arrow::ArrowDataType* leaf = &t;
  while (leaf->is(arrow::ArrowTypeTag::List) || leaf->is(arrow::ArrowTypeTag::LargeList)) leaf = &leaf->child().dtype;
  if (!leaf->is(arrow::ArrowTypeTag::Dictionary)) return false;
  // A dictionary whose values are again a dictionary is followed to its last value type, because
  // dictionary_chunks_to_series also converts nested dictionaries by recursion and ends in
  // categories for texts.
  const arrow::ArrowDataType* values = &leaf->dictionary_values();
  while (values->is(arrow::ArrowTypeTag::Dictionary)) values = &values->dictionary_values();
  switch (values->tag()) {
    case arrow::ArrowTypeTag::Utf8:
    case arrow::ArrowTypeTag::LargeUtf8:
    case arrow::ArrowTypeTag::Utf8View:
    case arrow::ArrowTypeTag::Null:
      // A bare text dictionary outside a list gives false: it has its own branch, where
      // dictionary_chunks_to_series joins the chunks itself.
      return t.is(arrow::ArrowTypeTag::List) || t.is(arrow::ArrowTypeTag::LargeList);
    default:
      return false;
  }
}

// List and LargeList chunks as LargeList chunks whose values have the physical form of their DataType.
Result<std::pair<ChunkVec, DataType>> list_to_physical_and_dtype(const ChunkVec& chunks) {
  ChunkVec large = list_chunks_to_large_list(chunks);
  if (large.size() > 1 && lists_of_category_dictionaries(large[0]->dtype())) {
    // One map for the whole column: the dictionaries of all chunks are joined before any becomes categories,
    // else each chunk's codes would index a map of its own under one DataType.
    std::vector<const arrow::Array*> parts;
    parts.reserve(large.size());
    for (const arrow::ArrayRef& c : large) parts.push_back(c.get());
    // The parts point into the arrays that large owns, so the join must be done before large is
    // cleared.
    VEXIL_ASSIGN_OR_RETURN(arrow::ArrayRef one, arrow::concat_arrays(parts));
    large.clear();
    large.push_back(std::move(one));
  }
  ChunkVec out;
  out.reserve(large.size());
  // Taken from the first chunk only. This holds for categories because their chunks were joined
  // into one above, leaving a single category map to carry.
  std::optional<DataType> inner;
  for (const arrow::ArrayRef& chunk : large) {
    const auto& list = static_cast<const arrow::LargeListArray&>(*chunk);
    const arrow::Field& item = list.child_field();
    if (item.dtype.tag() == arrow::ArrowTypeTag::Struct) {
      return EngineError::invalid_operation("activate 'dtype-struct, ' feature");
    }
    if (list_values_without_series(item.dtype)) {
      return EngineError::compute("cannot create series from {}", chunks[0]->dtype().debug());
    }
    ChunkVec values;
    values.push_back(list.values().boxed_clone());
    // The item field's own metadata goes along, so an enum or categorical marking on the list's
    // values decides their type, not the metadata of the outer column. Nested lists recurse here.
    VEXIL_ASSIGN_OR_RETURN(auto converted, arrow_chunks_to_physical(std::move(values), item.metadata.get()));
    // One values chunk went in, so the first converted chunk is the whole child; it must keep its
    // length for the list's offsets to fit.
    out.push_back(rebuild_list_chunk(list, std::move(converted.first[0])));
    if (!inner) inner = std::move(converted.second);
  }
  return std::pair<ChunkVec, DataType>(std::move(out), DataType::list(inner ? *inner : DataType::null()));
}

// Seconds become milliseconds: the engine has no seconds unit.
int64_t engine_unit_factor(arrow::TimeUnit unit) { return unit == arrow::TimeUnit::Second ? 1000 : 1; }

}  // namespace

// Most list types only need their DataType looked up. Lists of text dictionaries must be
// converted, since their inner type depends on the categories found in the data.
Result<DataType> list_dtype_from_chunks(ChunkVec& chunks, const DataType& default_dtype) {
  if (chunks.empty()) return default_dtype;
  VEXIL_ASSIGN_OR_RETURN(DataType dtype, dtype_from_arrow_type(chunks[0]->dtype(), true, nullptr));
  if (!dtype.is(DTag::List) || !lists_of_category_dictionaries(chunks[0]->dtype())) return dtype;
  // The conversion trusts the first chunk's type, so differing or badly ordered chunk types must
  // be caught before it.
  VEXIL_TRY(chunks_common_arrow_type(chunks));
  VEXIL_ASSIGN_OR_RETURN(auto physical, list_to_physical_and_dtype(chunks));
  // Replaced only once the conversion has succeeded, so an error leaves the caller's chunks as
  // they were.
  chunks = std::move(physical.first);
  return std::move(physical.second);
}

Result<std::pair<ChunkVec, DataType>> arrow_chunks_to_physical(ChunkVec chunks,
                                                               const arrow::FieldMetadata* metadata) {
  VEXIL_ENSURE(!chunks.empty(), NoData, "expected at least one array-ref");
  // This type picks the branch for all chunks; callers must have made sure that the others share
  // it. It is a copy, so it does not depend on chunks staying in place.
  const arrow::ArrowDataType type = chunks[0]->dtype();
  switch (type.tag()) {
    using Tag = arrow::ArrowTypeTag;
    case Tag::Float16:
      // Widening is exact: every Float16 value has a Float32 form.
      return cast_to(chunks, DataType::float32());
    case Tag::Utf8:
    case Tag::LargeUtf8:
      return cast_to(chunks, DataType::string());
    case Tag::Binary:
    case Tag::FixedSizeBinary:
      return cast_to(chunks, DataType::binary());
    case Tag::LargeBinary:
      // Only the metadata can keep the 64-bit offset layout; without it the column becomes
      // ordinary Binary.
      if (metadata_is_maintain_type(metadata)) {
        return std::pair<ChunkVec, DataType>(std::move(chunks), DataType::binary_offset());
      }
      return cast_to(chunks, DataType::binary());
    case Tag::Date32: {
      // Date32 counts days since 1970-01-01 in 32 bits, so the numbers stay as they are: 19,723
      // remains the day 2024-01-01.
      VEXIL_ASSIGN_OR_RETURN(ChunkVec days, cast_chunks(chunks, DataType::int32(), CastMode::Overflowing));
      return std::pair<ChunkVec, DataType>(std::move(days), DataType::date());
    }
    case Tag::Date64:
      // Arrow defines Date64 as milliseconds since the epoch, so it becomes a Datetime without
      // scaling.
      return scaled_int64(chunks, 1, DataType::datetime(TimeUnit::Milliseconds));
    case Tag::Timestamp: {
      // An empty zone text means no zone.
      std::optional<NameStr> zone = type.timezone();
      if (zone && zone->view().empty()) zone.reset();
      // The factor and the unit in the DataType must agree: a Timestamp of 5 seconds is stored as
      // 5000 and labelled in milliseconds, while finer units keep their numbers.
      return scaled_int64(chunks, engine_unit_factor(type.time_unit()),
                          DataType::datetime(time_unit_from_arrow(type.time_unit()), std::move(zone)));
    }
    case Tag::Duration:
      return scaled_int64(chunks, engine_unit_factor(type.time_unit()),
                          DataType::duration(time_unit_from_arrow(type.time_unit())));
    case Tag::Time32:
    case Tag::Time64: {
      // Times of day are nanoseconds since midnight; values outside the day become null with the Series.
      const int64_t factor = 1'000'000'000 / arrow::units_per_second(type.time_unit());
      // Time32 is read as Int32 before it is scaled as Int64. In seconds the factor is
      // 1,000,000,000, so 3,661 (01:01:01) becomes 3,661,000,000,000.
      if (type.tag() == Tag::Time32) {
        VEXIL_ASSIGN_OR_RETURN(ChunkVec ints, cast_chunks(chunks, DataType::int32(), CastMode::Overflowing));
        return scaled_int64(ints, factor, DataType::time());
      }
      return scaled_int64(chunks, factor, DataType::time());
    }
    case Tag::Dictionary: {
      // The Series is built only to be taken apart again: its chunks hold the result, and its
      // DataType has to travel with them because for categories it carries the map that gives the
      // codes their meaning.
      VEXIL_ASSIGN_OR_RETURN(Series s, dictionary_chunks_to_series(NameStr(), std::move(chunks), metadata));
      ChunkVec out;
      out.reserve(s.n_chunks());
      for (const arrow::ArrayRef& c : s.chunks()) out.push_back(c->boxed_clone());
      return std::pair<ChunkVec, DataType>(std::move(out), s.dtype());
    }
    case Tag::List:
    case Tag::LargeList:
      return list_to_physical_and_dtype(chunks);
    case Tag::Map:
      // A map is a list of key-value structs, and struct values have no Series form.
      return EngineError::invalid_operation("activate 'dtype-struct, ' feature");
    case Tag::Int128:
      return EngineError::invalid_operation("activate 'dtype-i128, ' feature");
    case Tag::Decimal:
    case Tag::Decimal256:
      return EngineError::invalid_operation("activate 'dtype-decimal, ' feature");
    case Tag::UInt8:
    case Tag::UInt16:
    case Tag::Interval:
    case Tag::FixedSizeList:
    case Tag::Struct:
    case Tag::Extension:
    case Tag::Unknown:
    case Tag::Union:
      return EngineError::compute("cannot create series from {}", type.debug());
    default:
      break;
  }
  // Types that reach this point, such as Null and Utf8View, need no conversion, so the chunks pass
  // through as they came.
  VEXIL_ASSIGN_OR_RETURN(DataType dtype, dtype_from_arrow_type(type, true, metadata));
  return std::pair<ChunkVec, DataType>(std::move(chunks), std::move(dtype));
}

Result<ChunkVec> series_to_arrow_chunks(const Series& s) {
  const arrow::ArrowDataType to = data_type_to_arrow(s.dtype());
  ChunkVec out;
  out.reserve(s.n_chunks());
  for (const arrow::ArrayRef& chunk : s.chunks()) {
    // A chunk already of the target type is handed on without a cast.
    if (chunk->dtype() == to) {
      out.push_back(chunk->boxed_clone());
      continue;
    }
    VEXIL_ASSIGN_OR_RETURN(arrow::ArrayRef relabelled, compute::cast_array(*chunk, to, true, false));
    out.push_back(std::move(relabelled));
  }
  return out;
}

// Only the lengths matter: chunks of 3 and 4 rows give one Null Series of 7.
Series null_series_from_chunks(NameStr name, const ChunkVec& chunks) {
  size_t length = 0;
  for (const auto& c : chunks) length += c->len();
  return series_new_null(std::move(name), length);
}

namespace {

Result<Series> checked_chunks_to_series(NameStr name, ChunkVec chunks, const arrow::FieldMetadata* metadata) {
  // Also rejects an empty chunk list, which makes the access to chunks[0] below valid.
  VEXIL_TRY(chunks_common_arrow_type(chunks));
  switch (chunks[0]->dtype().tag()) {
    case arrow::ArrowTypeTag::Map:
      return map_chunks_to_series(std::move(name), std::move(chunks));
    case arrow::ArrowTypeTag::Dictionary:
      // Dictionaries already come back as a finished Series, so they skip the split into chunks
      // and DataType.
      return dictionary_chunks_to_series(std::move(name), std::move(chunks), metadata);
    default:
      break;
  }
  VEXIL_ASSIGN_OR_RETURN(auto physical, arrow_chunks_to_physical(std::move(chunks), metadata));
  auto& [cast, dtype] = physical;
  // Null columns are rebuilt from their length alone and do not go through the general wrapping.
  if (dtype.is(DTag::Null)) return null_series_from_chunks(std::move(name), cast);
  return series_from_chunks_and_dtype(std::move(name), std::move(cast), dtype);
}

}  // namespace

Result<Series> series_try_from_arrow_chunks(NameStr name, ChunkVec chunks) {
  return checked_chunks_to_series(std::move(name), std::move(chunks), nullptr);
}

Result<Series> series_from_arrow_field_chunks(const arrow::Field& field, ChunkVec chunks) {
  return checked_chunks_to_series(field.name, std::move(chunks), field.metadata.get());
}

Result<Series> map_chunks_to_series(NameStr, ChunkVec chunks) {
  // Checked first, so no chunks or mixed types are reported as such before the refusal of maps.
  VEXIL_TRY(chunks_common_arrow_type(chunks));
  // The entries of a map are structs, which have no Series form.
  return EngineError::invalid_operation("activate 'dtype-struct, ' feature");
}

ChunkVec list_chunks_to_large_list(const ChunkVec& chunks) {
  ChunkVec out;
  out.reserve(chunks.size());
  for (const arrow::ArrayRef& c : chunks) {
    if (c->dtype().tag() != arrow::ArrowTypeTag::List) {
      out.push_back(c->boxed_clone());
      continue;
    }
    // Only the offsets widen: the child Field stays as it is.
    const arrow::Field& child = static_cast<const arrow::ListArray<int32_t>&>(*c).child_field();
    Result<arrow::ArrayRef> wide = compute::list_into_large_list(*c, arrow::ArrowDataType::large_list(child));
    // The function has no error to return, so a failed widening stops with a panic. Every 32-bit
    // offset fits in 64 bits.
    if (!wide) panic("called `Result::unwrap()` on an `Err` value: " + wide.error().debug());
    out.push_back(std::move(*wide));
  }
  return out;
}

}  // namespace vexil
