/// The multi-key sort sink: encoding the keys of a chunk, decoding them after the sort.
#include "vexil-pipe/executors/sinks/sort/sink_multiple.h"

#include <algorithm>

#include "vexil-core/chunked_array/ops/row_encode.h"
#include "vexil-core/frame/column/column_ops.h"
#include "vexil-error/macros.h"
#include "vexil-error/panic.h"
#include "vexil-arrow/array/binview/binview.h"
#include "vexil-row/decode.h"

namespace vexil::pipe {

namespace {

// A Categorical of Lexical order, alone or inside lists: encoded through its texts.
bool lexical_categorical(const DataType& dtype) {
  // Lists are unwrapped down to their innermost type, so a list of lists of lexical Categoricals
  // counts too; other nested types give false.
  if (dtype.is(DTag::List)) return lexical_categorical(dtype.inner());
  return dtype.is(DTag::Categorical) && dtype.category_order() == CategoryOrder::Lexical;
}

// The type a lexical Categorical key is encoded as: its texts, in the same nesting.
DataType as_texts(const DataType& dtype) {
  return dtype.is(DTag::List) ? DataType::list(as_texts(dtype.inner())) : DataType::string();
}

// Unlike `lexical_categorical`, this holds for either category order but only inside a list: a
// bare Categorical of Physical order gives false and is rebuilt from its encoded rows.
bool list_of_categories(const DataType& dtype) {
  if (!dtype.is(DTag::List)) return false;
  return dtype.inner().is_categorical_kind() || list_of_categories(dtype.inner());
}

// Keys whose encoded rows do not give their values back: a float's encoding folds -0.0 into 0.0
// and every NaN into one, a lexical Categorical is encoded through its texts, and the codes of a
// list of categories are read back only with the column's own map.
bool kept_as_column(const DataType& dtype) {
  return lexical_categorical(dtype) || dtype.is(DTag::Float32) || dtype.is(DTag::Float64) ||
         list_of_categories(dtype);
}

}  // namespace

// Decides whether a lone key may go to the one-key sink as it is. Types that give false, such as
// lists or a Categorical of Lexical order, are sorted through encoded rows even when they are the
// only key.
bool one_key_sink_takes(const DataType& dtype) {
  switch (dtype.tag()) {
    case DTag::Boolean: case DTag::UInt8: case DTag::UInt16: case DTag::UInt32: case DTag::UInt64:
    case DTag::Int8: case DTag::Int16: case DTag::Int32: case DTag::Int64: case DTag::Float32:
    case DTag::Float64: case DTag::String: case DTag::Binary: case DTag::Date: case DTag::Datetime:
    case DTag::Duration: case DTag::Time: case DTag::Enum:
      return true;
    case DTag::Categorical: return dtype.category_order() == CategoryOrder::Physical;
    default: return false;
  }
}

Result<PipeSinkPtr> new_sort_multiple_sink(SortSlice slice, SortMultipleOptions options, SchemaRef input_schema,
                                           std::vector<size_t> key_indexes) {
  // A repeated key would put its position into `removed` twice, and `push_chunk` would then erase
  // a second, unrelated column.
  if (!sort_indices_unique(key_indexes)) return EngineError::compute("only supports sorting by unique columns");
  const size_t n = key_indexes.size();
  std::vector<bool> descending = options.descending, nulls_last = options.nulls_last;
  VEXIL_TRY(broadcast_key_flags(descending, n, "descending"));
  VEXIL_TRY(broadcast_key_flags(nulls_last, n, "nulls_last"));
  auto spec = std::make_shared<MultiSortSpec>();
  spec->input_schema = input_schema;
  spec->key_indexes = key_indexes;
  spec->first_descending = descending[0];
  std::vector<DataType> dtypes;
  // `kept`, `key_flags` and `dtypes` get one entry per key in sort order, while `removed` holds
  // column positions and only those of the keys that can be decoded back. Kept keys still need a
  // decode type because their bytes sit in the encoded row among the others.
  for (size_t k = 0; k < n; ++k) {
    VEXIL_ASSERT(key_indexes[k] < input_schema->len(), "sort key index within the schema");
    const DataType& dtype = input_schema->get_at_index(key_indexes[k])->value;
    const bool kept = kept_as_column(dtype);
    spec->kept.push_back(kept);
    spec->key_flags.push_back(row::RowEncodeFlags::sort_key(descending[k], nulls_last[k]));
    dtypes.push_back(lexical_categorical(dtype) ? as_texts(dtype) : dtype);
    if (!kept) spec->removed.push_back(key_indexes[k]);
  }
  spec->key_contexts = sort_key_row_contexts(key_indexes, *input_schema);
  // Texts carry no context; the codes of a kept list keep theirs, which sizes their rows when read.
  for (size_t k = 0; k < n; ++k) {
    if (lexical_categorical(input_schema->get_at_index(key_indexes[k])->value)) spec->key_contexts[k].reset();
  }
  spec->decode_types = sort_key_arrow_types(dtypes);
  // Ascending order is needed by the binary search below and by the back-to-front erase in
  // `push_chunk`.
  std::sort(spec->removed.begin(), spec->removed.end());

  // This schema must match the frames `push_chunk` builds: the remaining columns in input order,
  // then the encoded key. With columns a, b, c, d and keys d (Int64) and b (Float64), `removed` is
  // [3], the schema is a, b, c plus the key, and `encoded_index` is 3.
  Schema encoded;
  for (size_t i = 0; i < input_schema->len(); ++i) {
    if (std::binary_search(spec->removed.begin(), spec->removed.end(), i)) continue;
    const auto entry = *input_schema->get_at_index(i);
    encoded.insert(entry.name, entry.value);
  }
  encoded.insert(NameStr(kSortColumnName), DataType::binary());
  SortMultipleOptions inner_options = options;
  // Direction and null placement of each key are already in the encoded bytes, so the inner sink
  // sorts one column in plain ascending order.
  inner_options.descending = {false};
  inner_options.nulls_last = {false};
  inner_options.maintain_order = false;
  const size_t encoded_index = encoded.len() - 1;
  VEXIL_ASSIGN_OR_RETURN(std::unique_ptr<SortPipeSink> inner,
                         new_sort_sink(encoded_index, slice, std::move(inner_options),
                                       std::make_shared<const Schema>(std::move(encoded))));
  return PipeSinkPtr(std::make_unique<SortMultiplePipeSink>(std::move(spec), std::move(inner)));
}

SortMultiplePipeSink::SortMultiplePipeSink(std::shared_ptr<const MultiSortSpec> spec, std::unique_ptr<PipeSink> inner)
    : spec_(std::move(spec)), inner_(std::move(inner)) {}

// Replaces the decodable key columns by a single encoded one and passes the chunk on, so whatever
// the inner sink holds, spills or merges is already in encoded form.
Result<SinkProgress> SortMultiplePipeSink::push_chunk(const PipeContext& context, ChunkBatch chunk) {
  DataFrame& frame = chunk.frame;
  const size_t height = frame.height();
  std::vector<Column> keys;
  keys.reserve(spec_->key_indexes.size());
  // Keys are picked up before anything is erased, since `key_indexes` are positions in the input
  // schema. The text cast serves only the encoding; the frame keeps the original column.
  for (size_t k = 0; k < spec_->key_indexes.size(); ++k) {
    const Column& c = frame.columns()[spec_->key_indexes[k]];
    if (lexical_categorical(c.dtype())) {
      VEXIL_ASSIGN_OR_RETURN(Series text, series_cast_strict(c.materialized_series(), as_texts(c.dtype())));
      keys.emplace_back(std::move(text));
    } else {
      keys.push_back(c);
    }
  }
  std::vector<Column>& columns = frame.columns_mut();
  // Erased from the back so that the smaller positions stay valid: for [1, 3], erasing 1 first
  // would move the column at 3 to 2.
  for (size_t i = spec_->removed.size(); i-- > 0;) columns.erase(columns.begin() + spec_->removed[i]);
  std::optional<Series> encoded;
  // A chunk without rows still gets the key column, so its columns agree with the inner schema.
  if (height == 0) {
    encoded = series_full_null(NameStr(kSortColumnName), 0, DataType::binary());
  } else {
    // Taken from the same `key_flags` that `restore_key_columns` decodes with; the two must agree
    // for the values to come back.
    std::vector<bool> descending, nulls_last;
    for (row::RowEncodeFlags f : spec_->key_flags) {
      descending.push_back(f.descending());
      nulls_last.push_back(f.nulls_last());
    }
    VEXIL_ASSIGN_OR_RETURN(row::EncodedRows rows, encode_key_rows(keys, descending, nulls_last));
    // Carried as Binary: spill files and the gathers of the partitioning keep that type, and the
    // partition search takes it.
    VEXIL_ASSIGN_OR_RETURN(encoded, series_cast_strict(wrap_column_as_series(BinaryOffsetColumn::from_array(
                                                           NameStr(kSortColumnName),
                                                           row::rows_into_large_binary(std::move(rows)))),
                                                       DataType::binary()));
  }
  columns.push_back(column_from_series(std::move(*encoded)));
  frame.set_height(height);
  return inner_->push_chunk(context, std::move(chunk));
}

// Only the inner sinks hold rows, and forks share one spec, so the encoded frames merge without
// further work.
void SortMultiplePipeSink::merge_from(PipeSink& other) {
  auto* o = dynamic_cast<SortMultiplePipeSink*>(&other);
  VEXIL_ASSERT(o != nullptr, "a sort sink merges only its own forks");
  inner_->merge_from(*o->inner_);
}

std::unique_ptr<PipeSink> SortMultiplePipeSink::fork(size_t thread_no) const {
  return std::make_unique<SortMultiplePipeSink>(spec_, inner_->fork(thread_no));
}

// An in-memory sort yields a frame, restored here in place. A spilled sort yields a source, which
// is wrapped so that each batch is restored as it is read.
Result<SinkOutput> SortMultiplePipeSink::finish(const PipeContext& context) {
  VEXIL_ASSIGN_OR_RETURN(SinkOutput out, inner_->finish(context));
  if (DataFrame* frame = std::get_if<DataFrame>(&out.v)) {
    std::vector<row::RowCursor> scratch;
    restore_key_columns(*frame, *spec_, scratch);
    return out;
  }
  PipeSourcePtr& source = std::get<PipeSourcePtr>(out.v);
  return SinkOutput{PipeSourcePtr(std::make_unique<SortMultipleSource>(spec_, std::move(source)))};
}

Result<SourcePoll> SortMultipleSource::next_batches(const PipeContext& context) {
  VEXIL_ASSIGN_OR_RETURN(SourcePoll poll, inner_->next_batches(context));
  if (poll.is_exhausted()) return poll;
  for (ChunkBatch& b : poll.chunks()) restore_key_columns(b.frame, *spec_, scratch_);
  return poll;
}

// Undoes `push_chunk` on sorted rows. The encoded key must be the last column and the others must
// stand in the order of the inner schema.
void restore_key_columns(DataFrame& frame, const MultiSortSpec& spec, std::vector<row::RowCursor>& scratch) {
  const size_t height = frame.height();
  std::vector<Column>& columns = frame.columns_mut();
  VEXIL_ASSERT(!columns.empty(), "the encoded key column is the last column");
  // The encoded rows are read where they lie, chunk by chunk; the Series keeps them alive.
  const Series encoded = columns.back().materialized_series();
  columns.pop_back();
  std::vector<arrow::ArrayRef> decoded;
  if (height > 0) {
    scratch.clear();
    scratch.reserve(height);
    for (const auto& chunk : encoded.chunks()) {
      // The cast to Binary in `push_chunk` is what makes this downcast valid.
      const auto& rows = static_cast<const arrow::BinaryViewArray&>(*chunk);
      for (size_t i = 0; i < rows.len(); ++i) {
        const auto v = rows.value(i);
        scratch.push_back(row::RowCursor{v.data(), v.size()});
      }
    }
    // Gives one array per key in sort order; those of kept keys are left unused, as their columns
    // are still in the frame.
    decoded = row::decode_rows(scratch, spec.key_flags, spec.key_contexts, spec.decode_types);
    // The cursors point into `encoded`, which ends with this call; clearing drops them but keeps
    // the capacity for the next batch.
    scratch.clear();
  }
  // Keys back at their places, lowest position first, so every earlier column already stands.
  std::vector<std::pair<size_t, size_t>> by_position;  // (position, key number)
  // With Int64 keys at positions 3 and 1 of a, b, c, d, the pairs sort to (1, 1), (3, 0): a, c
  // becomes a, b, c and then a, b, c, d. Starting with 3 would insert past the end of two columns.
  for (size_t k = 0; k < spec.key_indexes.size(); ++k) {
    if (!spec.kept[k]) by_position.emplace_back(spec.key_indexes[k], k);
  }
  std::sort(by_position.begin(), by_position.end());
  for (const auto& [position, k] : by_position) {
    const auto entry = *spec.input_schema->get_at_index(position);
    // `decoded` is empty only for a frame without rows, which gets empty columns of the schema's
    // types.
    Series s = decoded.empty() ? series_full_null(entry.name, 0, entry.value)
                               : series_from_chunks_and_dtype(entry.name, [&] {
                                   ChunkVec c;
                                   c.push_back(std::move(decoded[k]));
                                   return c;
                                 }(), entry.value);
    VEXIL_ASSERT(position <= columns.size(), "a sort key goes back within the frame");
    columns.insert(columns.begin() + position, column_from_series(std::move(s)));
  }
  frame.set_height(height);
  // Just the first key is ordered over the whole frame; later keys are ordered only among rows
  // with equal earlier keys. Its position is right only once all the keys are back.
  Column& first = columns[spec.key_indexes[0]];
  if (!first.is_scalar()) {
    column_set_sorted_flag(first, spec.first_descending ? Sortedness::Descending : Sortedness::Ascending);
  }
}

Result<PipeSinkPtr> sort_sink_for_keys(std::span<const size_t> key_indexes, SortSlice slice,
                                       SortMultipleOptions options, SchemaRef input_schema) {
  // A single Int64 key goes straight to the one-key sink, while a single lexical Categorical takes
  // the encoding path with one key.
  if (key_indexes.size() == 1 && one_key_sink_takes(input_schema->get_at_index(key_indexes[0])->value)) {
    VEXIL_ASSIGN_OR_RETURN(std::unique_ptr<SortPipeSink> sink,
                           new_sort_sink(key_indexes[0], slice, std::move(options), std::move(input_schema)));
    return PipeSinkPtr(std::move(sink));
  }
  return new_sort_multiple_sink(slice, std::move(options), std::move(input_schema),
                                std::vector<size_t>(key_indexes.begin(), key_indexes.end()));
}

}  // namespace vexil::pipe
