/// Row-encoded keys of Columns: key preparation, the ordered and unordered encodings, the parallel ranges and the
/// sort permutation by encoded rows.
#include "vexil-core/chunked_array/ops/row_encode.h"

#include <fmt/format.h>

#include <algorithm>
#include <memory>

#include "vexil-arrow/array/list/list.h"
#include "vexil-arrow/array/new.h"
#include "vexil-arrow/array/primitive/primitive.h"
#include "vexil-arrow/bitmap/ops.h"
#include "vexil-core/chunked_array/logical/categorical/categorical.h"
#include "vexil-core/chunked_array/ops/sort/encoded_row_order.h"
#include "vexil-core/chunked_array/ops/sort/parallel_sort.h"
#include "vexil-core/datatypes/arrow_convert.h"
#include "vexil-core/frame/column/column_ops.h"
#include "vexil-core/series/series.h"
#include "vexil-error/macros.h"
#include "vexil-row/encode.h"
#include "vexil-utils/worker_pool.h"

namespace vexil {

namespace {

// One key made ready for the encoder: its physical Series in one chunk (kept alive for the encoding) and the
// context of its logical type.
struct PreparedKey {
  // Holds the rechunked Series so that the chunk `array` may point to stays alive while the
  // encoder reads it.
  std::optional<Series> physical;
  arrow::ArrayRef relabelled;  // set when the chunk's Arrow type had to be relabelled to its physical type
  // Borrowed: points to `relabelled` when that is set, otherwise to the first chunk of `physical`.
  // It addresses the array object itself and not a member of this struct, so it stays usable when
  // the key is moved into the vector of `prepare_keys`.
  const arrow::Array* array = nullptr;
  std::optional<row::RowEncodeContext> context;
};

// Returns a list chunk whose nested values carry the kinds the row encoder takes: temporal values relabelled
// to their integer kinds (buffers shared). List chunks hold physical values only, so no other kind occurs.
arrow::ArrayRef physical_list_values(const arrow::Array& a) {
  using arrow::ArrowTypeTag;
  // Works from the inside out. For a list of lists of Date32, the innermost call turns the values
  // into Int32, the inner list is rebuilt around them, and the outer list is then rebuilt because
  // its child type has changed too.
  switch (a.dtype().tag()) {
    case ArrowTypeTag::Date32:
    case ArrowTypeTag::Time32: {
      const auto& typed = arrow::array_cast<arrow::PrimitiveArray<int32_t>>(a);
      // The unchecked constructor fits here because the values and the validity come from one
      // existing array, so their lengths already agree.
      return arrow::ArrayRef(std::make_unique<arrow::PrimitiveArray<int32_t>>(arrow::PrimitiveArray<int32_t>::new_unchecked(
          arrow::ArrowDataType::int32(), typed.values(), typed.optional_validity())));
    }
    case ArrowTypeTag::Date64: case ArrowTypeTag::Time64: case ArrowTypeTag::Timestamp:
    case ArrowTypeTag::Duration: {
      const auto& typed = arrow::array_cast<arrow::PrimitiveArray<int64_t>>(a);
      return arrow::ArrayRef(std::make_unique<arrow::PrimitiveArray<int64_t>>(arrow::PrimitiveArray<int64_t>::new_unchecked(
          arrow::ArrowDataType::int64(), typed.values(), typed.optional_validity())));
    }
    case ArrowTypeTag::LargeList: {
      const auto& list = arrow::array_cast<arrow::LargeListArray>(a);
      arrow::ArrayRef values = physical_list_values(list.values());
      // An unchanged child type means nothing below was relabelled, and the list is cloned as it
      // stands. Otherwise the list type has to be rebuilt as well, since its field must name the
      // new value type. Relabelling keeps the number of values, so the old offsets and validity
      // still fit.
      if (values->dtype() == list.values().dtype()) return a.boxed_clone();
      arrow::ArrowDataType dtype = arrow::ArrowDataType::large_list(
          arrow::Field(list.child_field().name, values->dtype(), list.child_field().is_nullable));
      return arrow::ArrayRef(std::make_unique<arrow::LargeListArray>(arrow::LargeListArray::new_checked(
          std::move(dtype), list.offsets(), std::move(values), list.optional_validity())));
    }
    case ArrowTypeTag::Null: case ArrowTypeTag::Boolean: case ArrowTypeTag::Int8: case ArrowTypeTag::Int16:
    case ArrowTypeTag::Int32: case ArrowTypeTag::Int64: case ArrowTypeTag::UInt8: case ArrowTypeTag::UInt16:
    case ArrowTypeTag::UInt32: case ArrowTypeTag::UInt64: case ArrowTypeTag::Float32: case ArrowTypeTag::Float64:
    case ArrowTypeTag::Int128: case ArrowTypeTag::Utf8View: case ArrowTypeTag::BinaryView:
    case ArrowTypeTag::LargeBinary: case ArrowTypeTag::Utf8: case ArrowTypeTag::LargeUtf8:
    case ArrowTypeTag::Binary:
      return a.boxed_clone();
    default: VEXIL_UNREACHABLE();
  }
}

// Turns one key into a single array that the encoder can read, plus its category context. Lists go
// through `physical_list_values`, which also reaches nested values; other types are converted with
// `series_to_physical` and relabelled at the top level if needed.
Result<PreparedKey> prepare_key(const Column& column) {
  const Series& logical = column.materialized_series();
  const DataType& dtype = logical.dtype();
  if (dtype.is(DTag::Unknown)) panic("Unsupported in row encoding");
  if (dtype.is(DTag::List)) {
    // The codes of a list of categories are encoded with the context of the innermost category type.
    PreparedKey key;
    key.physical = logical.rechunk();
    key.context = category_key_context(dtype);
    // A rechunked Series can still have no chunk at all. An empty array of the physical type then
    // stands in, so the encoder still gets one array per key.
    if (key.physical->n_chunks() == 0) {
      key.relabelled = arrow::new_empty_array(data_type_to_arrow(physical_dtype(dtype)));
    } else {
      key.relabelled = physical_list_values(*key.physical->chunks()[0]);
    }
    key.array = key.relabelled.get();
    return key;
  }
  PreparedKey key;
  key.physical = series_to_physical(logical).rechunk();
  const Series& physical = *key.physical;
  // Taken from the logical type, because the physical codes alone do not tell which categories
  // they stand for or how those are ordered.
  key.context = category_key_context(dtype);
  if (physical.n_chunks() == 0) {
    key.relabelled = arrow::new_empty_array(data_type_to_arrow(physical.dtype()));
    key.array = key.relabelled.get();
    return key;
  }
  // The encoder takes physical kinds: a chunk that still carries a temporal Arrow type is relabelled (buffers
  // shared).
  const arrow::Array& chunk = *physical.chunks()[0];
  // Date32 and Time32 are stored as 32-bit integers, the other temporal kinds as 64-bit ones. The
  // tag therefore decides which primitive array the cast may name.
  const arrow::ArrowTypeTag tag = chunk.dtype().tag();
  if (tag == arrow::ArrowTypeTag::Date32 || tag == arrow::ArrowTypeTag::Time32) {
    const auto& typed = arrow::array_cast<arrow::PrimitiveArray<int32_t>>(chunk);
    key.relabelled = std::make_unique<arrow::PrimitiveArray<int32_t>>(
        arrow::PrimitiveArray<int32_t>::new_unchecked(arrow::ArrowDataType::int32(), typed.values(),
                                                      typed.optional_validity()));
  } else if (tag == arrow::ArrowTypeTag::Date64 || tag == arrow::ArrowTypeTag::Time64 ||
             tag == arrow::ArrowTypeTag::Timestamp || tag == arrow::ArrowTypeTag::Duration) {
    const auto& typed = arrow::array_cast<arrow::PrimitiveArray<int64_t>>(chunk);
    key.relabelled = std::make_unique<arrow::PrimitiveArray<int64_t>>(
        arrow::PrimitiveArray<int64_t>::new_unchecked(arrow::ArrowDataType::int64(), typed.values(),
                                                      typed.optional_validity()));
  }
  key.array = key.relabelled ? key.relabelled.get() : &chunk;
  return key;
}

// Keeps the order of the keys, so entry i here belongs to flag i in `encode_prepared`. The first
// key that fails ends the loop and its error is returned.
Result<std::vector<PreparedKey>> prepare_keys(std::span<const Column> keys) {
  std::vector<PreparedKey> out;
  out.reserve(keys.size());
  for (const Column& c : keys) {
    VEXIL_ASSIGN_OR_RETURN(PreparedKey k, prepare_key(c));
    out.push_back(std::move(k));
  }
  return out;
}

// Shared by the ordered and the unordered encoding, which differ just in the flags they pass.
// `flags` must hold one entry per key; both callers build it with that length.
Result<row::EncodedRows> encode_prepared(std::span<const Column> keys, std::vector<row::RowEncodeFlags> flags) {
  VEXIL_ASSIGN_OR_RETURN(std::vector<PreparedKey> prepared, prepare_keys(keys));
  // The row count is read from the first key, so the keys must have equal lengths. With no keys
  // there is no column to ask and the count is 0.
  const size_t rows = keys.empty() ? 0 : keys[0].len();
  std::vector<const arrow::Array*> arrays;
  std::vector<std::optional<row::RowEncodeContext>> contexts;
  arrays.reserve(prepared.size());
  contexts.reserve(prepared.size());
  // Only the context is moved out of each key. `prepared` itself must live until the encoding has
  // returned, because `arrays` holds plain pointers into what its entries own.
  for (PreparedKey& k : prepared) {
    arrays.push_back(k.array);
    contexts.push_back(std::move(k.context));
  }
  return row::encode_columns(rows, arrays, flags, contexts);
}

BinaryOffsetColumn binary_column_of(NameStr name, arrow::BinaryArray<int64_t> array) {
  return BinaryOffsetColumn::from_array(std::move(name), std::move(array));
}

// The even split of `rows` into `n` parts: the first n - 1 of rows / n rows each, the last the rest.
std::vector<std::pair<size_t, size_t>> even_split_offsets(size_t rows, size_t n) {
  // Ten rows in 4 parts give q = 2 and the (offset, length) pairs (0, 2), (2, 2), (4, 2), (6, 4).
  // With fewer rows than parts, such as 3 rows in 4 parts, q is 0: the first three parts are empty
  // and the last takes all 3 rows. `n` must be at least 1, since it is the divisor.
  std::vector<std::pair<size_t, size_t>> parts;
  const size_t q = rows / n;
  for (size_t i = 0; i + 1 < n; ++i) parts.emplace_back(i * q, q);
  parts.emplace_back((n - 1) * q, rows - (n - 1) * q);
  return parts;
}

// Splits the rows into one range per pool thread, runs `encode_range` on each and joins the arrays
// as chunks. `encode_range` is called from several threads at once with the same keys, so it must
// not change shared state.
template <class RangeEncoder>
Result<BinaryOffsetColumn> encode_parallel(std::span<const Column> keys, const RangeEncoder& encode_range) {
  VEXIL_ASSERT(!keys.empty(), "assertion failed: the parallel row encoding needs at least one key");
  const size_t n = thread_count();
  const auto parts = even_split_offsets(keys[0].len(), n);
  // One slot per part, allocated up front. Each task writes just its own slot, so the tasks need
  // no lock and the vector does not grow while they run.
  std::vector<std::optional<Result<arrow::BinaryArray<int64_t>>>> results(parts.size());
  install([&] {
    worker_pool().parallel_for_each(parts.size(), [&](size_t i) {
      results[i].emplace(encode_range(keys, parts[i].first, parts[i].second));
    });
  });
  ChunkVec chunks;
  chunks.reserve(parts.size());
  // The slots are read in part order and not in the order the tasks finished. This keeps the
  // chunks in row order, and when several parts fail, the error of the earliest one is returned.
  for (auto& r : results) {
    if (!*r) return std::move(*r).error();
    chunks.push_back(std::make_unique<arrow::BinaryArray<int64_t>>(std::move(**r)));
  }
  return BinaryOffsetColumn::from_name_chunks_dtype(NameStr(), std::move(chunks), DataType::binary_offset());
}

// Cuts the same window out of every key, so row i of the slices is row offset + i of the keys and
// the tuples stay aligned.
std::vector<Column> slice_keys(std::span<const Column> keys, size_t offset, size_t length) {
  std::vector<Column> out;
  out.reserve(keys.size());
  for (const Column& c : keys) out.push_back(column_slice(c, static_cast<int64_t>(offset), length));
  return out;
}

// Codes 0..n-1 ranked by their texts, byte-wise and stable on equal texts.
std::shared_ptr<const std::vector<uint32_t>> ranks_of_texts(uint32_t n, const auto& text_of) {
  // First sorts the codes by text, then inverts that permutation so a code looks up its rank
  // directly. For the texts "c", "a", "b" the sorted codes are 1, 2, 0 and the ranks are 2, 0, 1.
  // Equal texts still get different ranks, the lower code first.
  std::vector<uint32_t> by_text(n);
  for (uint32_t i = 0; i < n; ++i) by_text[i] = i;
  std::stable_sort(by_text.begin(), by_text.end(),
                   [&](uint32_t a, uint32_t b) { return text_of(a) < text_of(b); });
  auto ranks = std::make_shared<std::vector<uint32_t>>(n, 0);
  for (uint32_t p = 0; p < n; ++p) (*ranks)[by_text[p]] = p;
  return ranks;
}

// Builds what the encoder needs to know about the codes: their upper bound and, for the Lexical
// order, a rank per code. Without the Lexical order the ranks stay unset. A type that carries no
// category map panics.
row::CategoricalRowContext categorical_row_context(const DataType& dtype) {
  const auto& map = dtype.category_map();
  if (!map) panic("implementation error");
  row::CategoricalRowContext out;
  out.is_enum = dtype.is(DTag::Enum);
  if (map->is_global()) {
    uint32_t bound = 0;
    // Global codes can have gaps, so the bound comes from the largest code and not from the number
    // of entries: codes 3 and 7 give 8. An empty map leaves it at 0.
    for (const auto& [code, pos] : map->global_to_local()) bound = std::max(bound, code + 1);
    out.num_known_categories = bound;
    if (dtype.category_order() == CategoryOrder::Lexical) {
      // The ranks cover every cached text below the bound, read under one hold of the read lock.
      string_cache_read([&](const StringCacheView& cache) {
        // `ranks_of_texts` asks for the text of each code below the bound, including codes this
        // map does not hold, so the cache must have at least that many entries. The sort finishes
        // inside this callback, so the texts are compared while the lock is held.
        if (cache.len() < bound) panic("assertion failed: payloads.len() >= num_known_categories as usize");
        out.lexical_sort_indices = ranks_of_texts(bound, [&](uint32_t c) { return cache.text(c); });
      });
    }
    return out;
  }
  const arrow::Utf8ViewArray& cats = map->categories();
  // Here the codes are positions in `categories()`, without gaps, so the array length is the bound
  // and no cache is needed.
  out.num_known_categories = static_cast<uint32_t>(cats.len());
  if (dtype.category_order() == CategoryOrder::Lexical) {
    out.lexical_sort_indices = ranks_of_texts(out.num_known_categories, [&](uint32_t c) { return cats.value(c); });
  }
  return out;
}

}  // namespace

// Peels off list levels until it meets another type, so a List of List of Enum yields the context
// of the Enum, while a List of integers yields none.
std::optional<row::RowEncodeContext> category_key_context(const DataType& dtype) {
  switch (dtype.tag()) {
    case DTag::Unknown: panic("Unsupported in row encoding");
    case DTag::Categorical:
    case DTag::Enum: return row::RowEncodeContext{categorical_row_context(dtype)};
    case DTag::List: return category_key_context(dtype.inner());
    default: return std::nullopt;
  }
}

// Changes `flags` in place. With 3 keys, [true] becomes [true, true, true], while [true, false]
// fails. A single entry with zero keys fails too, because the repetition applies just to several
// keys and 1 differs from 0.
Status broadcast_key_flags(std::vector<bool>& flags, size_t keys, std::string_view name) {
  if (keys > 1 && flags.size() == 1) flags.resize(keys, flags[0]);
  if (flags.size() != keys) {
    return EngineError::compute("the length of `{}` ({}) does not match the number of series ({})", name,
                                flags.size(), keys);
  }
  return {};
}

// The flag lists are taken by value because the broadcast may lengthen them. Both are checked
// before the loop, which can then index them by key. If both lengths are wrong, the error names
// `descending`.
Result<row::EncodedRows> encode_key_rows(std::span<const Column> keys, std::vector<bool> descending,
                                         std::vector<bool> nulls_last) {
  VEXIL_TRY(broadcast_key_flags(descending, keys.size(), "descending"));
  VEXIL_TRY(broadcast_key_flags(nulls_last, keys.size(), "nulls_last"));
  std::vector<row::RowEncodeFlags> flags;
  flags.reserve(keys.size());
  for (size_t i = 0; i < keys.size(); ++i) flags.push_back(row::RowEncodeFlags::sort_key(descending[i], nulls_last[i]));
  return encode_prepared(keys, std::move(flags));
}

Result<row::EncodedRows> encode_key_rows_unordered(std::span<const Column> keys) {
  return encode_prepared(keys, std::vector<row::RowEncodeFlags>(keys.size(), row::RowEncodeFlags::unordered_key()));
}

Result<BinaryOffsetColumn> encode_key_rows_unordered_column(std::span<const Column> keys) {
  return encode_key_rows_unordered_named(NameStr(), keys);
}

Result<BinaryOffsetColumn> encode_key_rows_unordered_named(NameStr name, std::span<const Column> keys) {
  VEXIL_ASSIGN_OR_RETURN(row::EncodedRows rows, encode_key_rows_unordered(keys));
  return binary_column_of(std::move(name), row::rows_into_large_binary(std::move(rows)));
}

// The columns are sliced inside each task by the range function, so preparing and encoding a part
// both happen on the pool.
Result<BinaryOffsetColumn> encode_key_rows_parallel(std::span<const Column> keys) {
  return encode_parallel(keys, [](std::span<const Column> k, size_t offset, size_t length) {
    return encode_rows_range_unordered(k, offset, length);
  });
}

Result<BinaryOffsetColumn> encode_key_rows_parallel_null_rows(std::span<const Column> keys) {
  return encode_parallel(keys, [](std::span<const Column> k, size_t offset, size_t length) {
    return encode_rows_range_unordered_null_rows(k, offset, length);
  });
}

// The range must lie within the keys. Each call prepares its slices anew, including the category
// context, so calls for different ranges share no state.
Result<arrow::BinaryArray<int64_t>> encode_rows_range_unordered(std::span<const Column> keys, size_t offset,
                                                                size_t length) {
  const std::vector<Column> sliced = slice_keys(keys, offset, length);
  VEXIL_ASSIGN_OR_RETURN(row::EncodedRows rows, encode_key_rows_unordered(sliced));
  return row::rows_into_large_binary(std::move(rows));
}

Result<arrow::BinaryArray<int64_t>> encode_rows_range_unordered_null_rows(std::span<const Column> keys, size_t offset,
                                                                          size_t length) {
  // The rows and the validity are both built from these slices, so bit i of the validity belongs
  // to encoded row i.
  const std::vector<Column> sliced = slice_keys(keys, offset, length);
  VEXIL_ASSIGN_OR_RETURN(row::EncodedRows rows, encode_key_rows_unordered(sliced));
  std::vector<std::optional<arrow::Bitmap>> validities;
  for (const Column& c : sliced) {
    // Rechunking leaves at most one chunk, so a key adds at most one bitmap, covering the whole
    // range. A key without a bitmap adds none and makes no row null. With the key validities 1101
    // and 1011, the rows keep 1001.
    const Series one = c.materialized_series().rechunk();
    for (const auto& chunk : one.chunks()) {
      if (const arrow::Bitmap* v = chunk->validity()) validities.emplace_back(*v);
    }
  }
  std::optional<arrow::Bitmap> validity = arrow::validity_and_many(validities);
  return row::rows_into_large_binary(std::move(rows)).with_validity(std::move(validity));
}

// Encodes the keys so that direction and null placement are already part of the bytes, sorts small
// entries that carry their row number, and then reads the row numbers off in sorted order.
Result<IdxColumn> arg_sort_by_encoded_rows(std::span<const Column> keys, std::vector<bool> descending,
                                           std::vector<bool> nulls_last, bool multithreaded) {
  VEXIL_ASSIGN_OR_RETURN(row::EncodedRows rows, encode_key_rows(keys, std::move(descending), std::move(nulls_last)));
  // `rows` must outlive the sort, since the comparator is built from it.
  arrow::Vec<EncodedRowKey> order = encoded_row_keys(rows);
  // Row position breaks ties, so an unstable sort already gives the stable order.
  sort_run(order.span(), EncodedRowLess(rows), multithreaded, /*stable=*/false);
  // Reserves exactly one place per entry, which is what allows the unchecked push in the loop.
  auto out = arrow::Vec<uint32_t>::with_capacity(order.size());
  for (const EncodedRowKey& k : order) out.push_back_unchecked(k.row);
  return row_idx_column_from_vec(NameStr(), std::move(out));
}

// Views the single column as a span of one key without copying it. The one-entry flag lists match
// that key count, so the length check passes.
Result<IdxColumn> arg_sort_list_by_encoded_rows(const Column& list, bool descending, bool nulls_last,
                                                bool multithreaded) {
  return arg_sort_by_encoded_rows(std::span<const Column>(&list, 1), {descending}, {nulls_last}, multithreaded);
}

// Works on its own copy and replaces the whole list, so any per-key settings in it are dropped.
// The single entry is later repeated for several keys wherever `broadcast_key_flags` is applied.
SortMultipleOptions sort_options_with_descending(SortMultipleOptions options, bool value) {
  options.descending = {value};
  return options;
}

SortMultipleOptions sort_options_with_nulls_last(SortMultipleOptions options, bool value) {
  options.nulls_last = {value};
  return options;
}

}  // namespace vexil
