/// Column casts: the per-kind roads of numeric, String and Binary columns over the Arrow cast layer.
#include "vexil-core/chunked_array/cast.h"

#include "vexil-compute/cast/cast.h"
#include "vexil-core/chunked_array/logical/categorical/categorical.h"
#include "vexil-core/chunked_array/ops/aggregate/reduce.h"
#include "vexil-core/datatypes/arrow_convert.h"
#include "vexil-core/series/downcast.h"
#include "vexil-core/series/from_arrow_chunks.h"
#include "vexil-error/macros.h"

namespace vexil {

Result<ChunkVec> cast_chunks(const ChunkVec& chunks, const DataType& dtype, CastMode mode) {
  const arrow::ArrowDataType to = data_type_to_arrow(dtype);
  const bool wraps = mode == CastMode::Overflowing;
  ChunkVec out;
  out.reserve(chunks.size());
  for (const arrow::ArrayRef& chunk : chunks) {
    VEXIL_ASSIGN_OR_RETURN(arrow::ArrayRef cast, compute::cast_array(*chunk, to, wraps, false));
    // Values the target cannot hold became nulls; strict mode refuses that.
    if (mode == CastMode::Strict && cast->null_count() != chunk->null_count()) {
      return EngineError::compute("strict cast failed");
    }
    out.push_back(std::move(cast));
  }
  return out;
}

Result<Series> series_from_arrow_with_dtype(NameStr name, const ChunkVec& chunks, const DataType& dtype,
                                            CastMode mode) {
  VEXIL_ASSIGN_OR_RETURN(ChunkVec cast, cast_chunks(chunks, physical_dtype(dtype), mode));
  VEXIL_ASSIGN_OR_RETURN(Series s, series_try_from_arrow_chunks(std::move(name), std::move(cast)));
  switch (dtype.tag()) {
    case DTag::Date:
    case DTag::Duration:
    case DTag::Time:
    case DTag::Datetime:
      // The result has exactly the requested type, a Datetime's zone included.
      return series_from_physical(s, dtype);
    default:
      return s;
  }
}

namespace {

// Sets the order bits of `out` from `column`'s order; the other flag bits of `out` stay.
template <ColumnTag T>
void transfer_sortedness(const ChunkedColumn<T>& column, Series& out) {
  const Sortedness order = column.is_sorted_flag();
  const uint32_t word = flags_with_sortedness(out.flags(), order);
  series_inner_mut(out).write_flags(word);
}

}  // namespace

template <NumericTag T>
Result<Series> chunked_cast_numeric(const ChunkedColumn<T>& column, const DataType& dtype, CastMode mode) {
  const DataType& own = column.dtype();
  if (datatype_eq(own, dtype)) {
    // A copy of the column shares its arrays; only the order bits carry over.
    ChunkedColumn<T> copy(column);
    copy.set_flags(0);
    Series out = wrap_column_as_series(std::move(copy));
    transfer_sortedness(column, out);
    return out;
  }
  if (dtype.is(DTag::Categorical)) {
    if constexpr (!std::is_same_v<T, UInt32Type>) {
      return EngineError::compute("cannot cast numeric types to 'Categorical'");
    } else {
      // The codes are read as StringCache codes; the target's map is not consulted.
      VEXIL_ASSIGN_OR_RETURN(CategoricalColumn out, categorical_from_global_codes(column, dtype.category_order()));
      return wrap_column_as_series(std::move(out));
    }
  }
  if (dtype.is(DTag::Enum)) {
    UInt32Column codes;
    if constexpr (std::is_same_v<T, UInt32Type>) {
      codes = column;
    } else {
      if (own.is_float()) return EngineError::compute("cannot cast non integer types to 'Enum'");
      // Codes of another width must all fit UInt32; the strict cast reports those that do not.
      ChunkedColumn<T> copy(column);
      VEXIL_ASSIGN_OR_RETURN(Series narrow,
                             series_cast(wrap_column_as_series(std::move(copy)), DataType::uint32(), CastMode::Strict));
      VEXIL_ASSIGN_OR_RETURN(const UInt32Column* u, series_as_uint32(narrow));
      codes = *u;
    }
    const CategoryMapRef& map = dtype.category_map();
    if (map == nullptr) return EngineError::compute("cannot cast to Enum without categories");
    const std::optional<uint32_t> top = chunked_max(codes);
    const auto count = uint32_t(map->len());
    if (top && *top >= count) {
      return EngineError::out_of_bounds("index {} is bigger than the number of categories {}", *top, count);
    }
    return wrap_column_as_series(categorical_from_codes_and_type(std::move(codes), dtype));
  }
  VEXIL_ASSIGN_OR_RETURN(Series out, series_from_arrow_with_dtype(column.name_str(), column.chunks(), dtype, mode));
  // An integer target keeps the order unless a value became null or an unsigned order could read as signed
  // the other way; a target of the same physical type holds the same numbers.
  const bool order_kept = (dtype.is_signed_integer() || (own.is_unsigned_integer() && dtype.is_unsigned_integer())) &&
                          out.null_count() == column.null_count();
  if (order_kept || datatype_eq(physical_dtype(own), physical_dtype(dtype))) transfer_sortedness(column, out);
  return out;
}

template <NumericTag T>
Result<Series> chunked_cast_numeric_unchecked(const ChunkedColumn<T>& column, const DataType& dtype) {
  if (dtype.is_categorical_kind() && dtype.category_map() != nullptr) {
    if constexpr (!std::is_same_v<T, UInt32Type>) {
      return EngineError::compute("cannot cast numeric types to 'Categorical'");
    } else {
      return wrap_column_as_series(categorical_from_codes_and_type(column, dtype));
    }
  }
  return chunked_cast_numeric(column, dtype, CastMode::Overflowing);
}

#define VEXIL_INSTANTIATE_NUMERIC_CAST(T)                                                                 \
  template Result<Series> chunked_cast_numeric<T>(const ChunkedColumn<T>&, const DataType&, CastMode); \
  template Result<Series> chunked_cast_numeric_unchecked<T>(const ChunkedColumn<T>&, const DataType&);
VEXIL_INSTANTIATE_NUMERIC_CAST(UInt32Type)
VEXIL_INSTANTIATE_NUMERIC_CAST(UInt64Type)
VEXIL_INSTANTIATE_NUMERIC_CAST(Int8Type)
VEXIL_INSTANTIATE_NUMERIC_CAST(Int16Type)
VEXIL_INSTANTIATE_NUMERIC_CAST(Int32Type)
VEXIL_INSTANTIATE_NUMERIC_CAST(Int64Type)
VEXIL_INSTANTIATE_NUMERIC_CAST(Float32Type)
VEXIL_INSTANTIATE_NUMERIC_CAST(Float64Type)
#undef VEXIL_INSTANTIATE_NUMERIC_CAST

CategoricalColumn string_column_to_categorical(const StringColumn& column, CategoryOrder order) {
  CategoricalColumnBuilder b(column.name_str(), column.len(), order);
  return std::move(b).fill_and_finish([&](auto&& push) {
    for (size_t c = 0; c < column.n_chunks(); ++c) {
      const arrow::Utf8ViewArray& chunk = column.chunk(c);
      if (chunk.null_count() == 0) {
        for (size_t i = 0; i < chunk.len(); ++i) push(std::optional<std::string_view>(chunk.value_unchecked(i)));
      } else {
        for (size_t i = 0; i < chunk.len(); ++i) push(chunk.get(i));
      }
    }
  });
}

Result<Series> chunked_cast_string(const StringColumn& column, const DataType& dtype, CastMode mode) {
  switch (dtype.tag()) {
    case DTag::Date: {
      VEXIL_ASSIGN_OR_RETURN(ChunkVec cast, cast_chunks(column.chunks(), dtype, mode));
      return series_try_from_arrow_chunks(column.name_str(), std::move(cast));
    }
    case DTag::Datetime: {
      // With a zone only texts that name their instant (an offset) convert; the result carries that zone.
      VEXIL_ASSIGN_OR_RETURN(ChunkVec cast, cast_chunks(column.chunks(), dtype, mode));
      return series_try_from_arrow_chunks(column.name_str(), std::move(cast));
    }
    case DTag::Categorical:
      if (dtype.category_map() != nullptr) {
        return EngineError::invalid_operation("casting to a categorical with rev map is not allowed");
      }
      return wrap_column_as_series(string_column_to_categorical(column, dtype.category_order()));
    case DTag::Enum: {
      if (dtype.category_map() == nullptr) {
        return EngineError::compute("can not cast / initialize Enum without categories present");
      }
      VEXIL_ASSIGN_OR_RETURN(CategoricalColumn out, enum_column_from_strings(column, dtype.category_map()->categories(),
                                                                             dtype.category_order()));
      out.codes.rename(column.name_str());
      return wrap_column_as_series(std::move(out));
    }
    default:
      return series_from_arrow_with_dtype(column.name_str(), column.chunks(), dtype, mode);
  }
}

Result<Series> chunked_cast_binary_unchecked(const BinaryColumn& column, const DataType& dtype) {
  if (dtype.is(DTag::String)) return wrap_column_as_series(binary_column_to_string_unchecked(column));
  return series_from_arrow_with_dtype(column.name_str(), column.chunks(), dtype, CastMode::Overflowing);
}

}  // namespace vexil
