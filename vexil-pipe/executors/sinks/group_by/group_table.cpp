/// Group tables: key lookup, partial frames, results in the output schema's types.
#include "vexil-pipe/executors/sinks/group_by/group_table.h"

#include <absl/hash/hash.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "vexil-arrow/compute/sorted_runs.h"
#include "vexil-core/chunked_array/chunked_array.h"
#include "vexil-core/chunked_array/iterator.h"
#include "vexil-core/chunked_array/logical/categorical/categorical.h"
#include "vexil-core/chunked_array/logical/categorical/string_cache.h"
#include "vexil-core/chunked_array/ops/row_encode.h"
#include "vexil-core/datatypes/type_visit.h"
#include "vexil-core/datatypes/any_value.h"
#include "vexil-core/frame/rows.h"
#include "vexil-core/series/downcast.h"
#include "vexil-error/macros.h"
#include "vexil-error/panic.h"

namespace vexil::pipe {

// Turns chunks of rows into groups, and groups into result or spill frames. Keys are evaluated to
// physical columns of the chunk's height; `push` then maps the bytes of each key to a dense group
// id and hands the ids to the accumulators. The id is also the row in the stored key columns and
// the index into the per-group vectors, so a new group extends them all. `partial_frame` and
// `absorb_frame` carry that state between tables by column position, and `finish_frame` restores
// the logical types that `evaluate_group_keys` noted before dropping them.
Result<Series> evaluate_broadcast(const PipeExpr& e, const DataFrame& chunk, const PipeContext& context) {
  VEXIL_ASSIGN_OR_RETURN(Series s, e.evaluate_chunk(chunk, context));
  if (s.len() == chunk.height()) return s;
  if (s.len() == 1) return s.repeat_value_at(0, chunk.height());
  return EngineError::shape_mismatch("streaming group-by: an input of {} rows in a chunk of {} rows", s.len(),
                                     chunk.height());
}

Result<std::vector<Series>> evaluate_group_keys(const GroupBySpec& spec, const DataFrame& chunk,
                                                const PipeContext& context) {
  std::vector<Series> keys;
  keys.reserve(spec.keys.size());
  for (const PipeExprRef& k : spec.keys) {
    VEXIL_ASSIGN_OR_RETURN(Series s, evaluate_broadcast(*k, chunk, context));
    // `keys.size()` is still the index of the key about to be added, which is its place in the
    // output schema too. The note has to precede `series_to_physical`, as physical codes carry no
    // category map.
    if (spec.resolved) spec.resolved->note(keys.size(), s.dtype());
    keys.push_back(series_to_physical(s));
  }
  return keys;
}

// Keeps the first map seen for a column and ignores later ones. The size test needs no lock,
// because the vector's length is fixed by the constructor and only its entries change.
void ResolvedTypes::note(size_t i, const DataType& seen) {
  if (!seen.is_categorical_kind() || seen.category_map() == nullptr || i >= types_.size()) return;
  std::lock_guard lock(mu_);
  if (!types_[i]) types_[i] = seen;
}

DataType ResolvedTypes::get(size_t i, const DataType& planned) const {
  if (!planned.is_categorical_kind() || planned.category_map() != nullptr) return planned;
  std::lock_guard lock(mu_);
  if (i >= types_.size() || !types_[i]) return planned;
  // Codes of the cache's maps are read from the cache: the first chunk's map lacks the texts that
  // later chunks added.
  if (string_cache_enabled() && !category_map_is_local(*types_[i]->category_map())) return planned;
  return *types_[i];
}

Result<std::vector<Column>> output_columns(std::vector<Series> physical, const Schema& output_schema,
                                           const ResolvedTypes* resolved) {
  // The loop below takes one physical column per schema field by position, so this check also
  // keeps its index in range.
  if (physical.size() != output_schema.len()) {
    return EngineError::compute("streaming group-by: {} result columns for a schema of {}", physical.size(),
                                output_schema.len());
  }
  std::vector<Column> out;
  out.reserve(physical.size());
  size_t i = 0;
  for (const auto& [name, planned] : output_schema) {
    const DataType dtype = resolved ? resolved->get(i, planned) : planned;
    Series s = series_with_name(std::move(physical[i++]), name);
    // With no map from the plan or from `resolved`, the UInt32 codes get their texts from the
    // string cache, so they are handled ahead of the general conversions below.
    if (dtype.is_categorical_kind() && dtype.category_map() == nullptr &&
        s.dtype().is(DTag::UInt32) && string_cache_enabled()) {
      VEXIL_ASSIGN_OR_RETURN(
          CategoricalColumn c,
          categorical_from_global_codes(downcast_series<UInt32Type>(s), dtype.category_order()));
      out.emplace_back(wrap_column_as_series(std::move(c)));
      continue;
    }
    if (!(s.dtype() == dtype)) {
      if (physical_dtype(dtype) == s.dtype()) {
        VEXIL_ASSIGN_OR_RETURN(s, series_from_physical(s, dtype));
      } else {
        VEXIL_ASSIGN_OR_RETURN(s, series_cast_non_strict(s, dtype));
      }
    }
    out.emplace_back(std::move(s));
  }
  return out;
}

// With 10 rows, offset -3 and length 5 give start 7 and span 3, as only three rows remain. Offset
// 12 is clamped to 10 and keeps none; offset -15 starts at 0 and still keeps 5. `start` never
// exceeds `total`, so the subtraction for the span cannot wrap.
std::pair<uint64_t, uint64_t> slice_window(uint64_t total, int64_t offset, uint64_t length) {
  uint64_t start;
  if (offset >= 0) {
    start = std::min<uint64_t>(uint64_t(offset), total);
  } else {
    // Negating INT64_MIN would overflow a signed integer, so its magnitude is formed in unsigned
    // arithmetic.
    const uint64_t back = offset == INT64_MIN ? uint64_t(INT64_MAX) + 1 : uint64_t(-offset);
    start = back >= total ? 0 : total - back;
  }
  const uint64_t span = std::min(length, total - start);
  return {start, span};
}

GroupTable::GroupTable(std::shared_ptr<const GroupBySpec> spec) : spec_(std::move(spec)) {
  accs_.reserve(spec_->templates.size());
  for (const GroupAccumulatorPtr& t : spec_->templates) accs_.push_back(t->empty_copy());
  size_t i = 0;
  for (const auto& [name, dtype] : *spec_->output_schema) {
    if (i++ == spec_->keys.size()) break;
    const DataType phys = physical_dtype(dtype);
    float_key_.push_back(phys.is_float());
    zero_sign_.emplace_back();
    key_columns_.push_back(series_full_null(name, 0, phys));
  }
}

// Gives unseen key bytes the next id and reports their row, so `new_rows` lists first occurrences
// in id order. The index holds views, so the bytes are copied into `key_bytes_` first: a deque's
// elements stay put as it grows, while a growing vector would move its strings and could leave
// views dangling.
uint32_t GroupTable::find_or_add(std::string_view bytes, uint64_t hash, uint32_t row,
                                 std::vector<uint32_t>& new_rows) {
  auto it = index_.find(bytes);
  if (it != index_.end()) return it->second;
  const uint32_t g = uint32_t(n_groups_++);
  const std::string& owned = key_bytes_.emplace_back(bytes);
  key_byte_count_ += bytes.size();
  index_.emplace(std::string_view(owned), g);
  hashes_.push_back(hash);
  new_rows.push_back(row);
  return g;
}

template <class T>
void GroupTable::integer_group_ids(const ChunkedColumn<T>& keys, std::vector<uint32_t>& ids,
                                   std::vector<uint32_t>& new_rows) {
  using N = typename T::Native;
  const absl::Hash<std::string_view> hasher;
  // A key is its presence byte and its value widened within its own type, so every value of the key
  // type, UInt64 above the Int64 range too, keeps a group of its own.
  char buf[9];
  auto lookup = [&](bool valid, N value, uint32_t row) {
    size_t n = 1;
    buf[0] = valid ? 1 : 0;
    if (valid) {
      // Signed values are sign-extended: an Int8 of -1 becomes eight bytes of 0xff. A null is the
      // single byte 0, which cannot equal the nine bytes of a valid 0.
      const uint64_t wide = uint64_t(value);
      std::memcpy(buf + 1, &wide, 8);
      n = 9;
    }
    const std::string_view bytes(buf, n);
    return find_or_add(bytes, hasher(bytes), row, new_rows);
  };
  // Equal keys of a sorted chunk stand together: one lookup per run of them.
  const bool sorted = keys.is_sorted_flag() != Sortedness::Not;
  uint32_t row = 0;
  for (size_t c = 0; c < keys.n_chunks(); ++c) {
    const arrow::PrimitiveArray<N>& chunk = keys.chunk(c);
    const std::span<const N> values = chunk.values_span();
    if (sorted && chunk.null_count() == 0) {
      // Runs are start and length, with starts shifted by `row`: in an array chunk that begins at
      // row 100, the values 7 7 9 give (100, 2) and (102, 1). A run that continues in the next
      // array chunk is looked up again and finds the same id.
      for (const arrow::RunSlice& run : arrow::slice_groups_from_sorted_runs<N>(values, 0, false, row)) {
        const uint32_t g = lookup(true, values[run[0] - row], run[0]);
        std::fill_n(ids.begin() + run[0], run[1], g);
      }
    } else {
      const arrow::Bitmap* validity = chunk.null_count() == 0 ? nullptr : chunk.validity();
      for (size_t i = 0; i < values.size(); ++i) {
        ids[row + i] = lookup(validity == nullptr || validity->get_bit_unchecked(i), values[i], uint32_t(row + i));
      }
    }
    row += uint32_t(values.size());
  }
}

Status GroupTable::group_ids(std::span<const Series> keys, std::vector<uint32_t>& ids, size_t height,
                             std::span<const uint32_t> chunks) {
  ids.resize(height);
  // Taken before the lookups: ids from here up belong to groups created by this call.
  const size_t first_new = n_groups_;
  std::vector<uint32_t> new_rows;
  const absl::Hash<std::string_view> hasher;
  // Zero rows create no group, so a table without keys that saw only empty chunks has no groups.
  if (keys.empty()) {
    // No keys: one group for every row.
    for (size_t r = 0; r < height; ++r) ids[r] = find_or_add({}, 0, uint32_t(r), new_rows);
  } else if (spec_->mode == GroupKeyMode::Integer) {
    VEXIL_TRY(visit_series_tag(
        keys[0].dtype(),
        [&]<class T>(std::type_identity<T>) -> Status {
          if constexpr (std::is_integral_v<typename T::Native> && !std::is_same_v<typename T::Native, bool>) {
            integer_group_ids(downcast_series<T>(keys[0]), ids, new_rows);
            return {};
          } else {
            return EngineError::invalid_operation("streaming group-by: an integer key of type {}", keys[0].dtype());
          }
        },
        [&]() -> Status {
          return EngineError::invalid_operation("streaming group-by: an integer key of type {}", keys[0].dtype());
        }));
  } else if (spec_->mode == GroupKeyMode::String) {
    ColumnIter<StringType> it = downcast_series<StringType>(keys[0]).iter();
    std::string buf;
    for (size_t r = 0; r < height; ++r) {
      auto step = it.next();
      // The leading byte keeps a null apart from an empty string: the null is one byte 0, the
      // empty string one byte 1.
      buf.assign(1, step.has_value() ? '\1' : '\0');
      if (step.has_value()) buf.append(step.value);
      ids[r] = find_or_add(buf, hasher(std::string_view(buf)), uint32_t(r), new_rows);
    }
  } else {
    std::vector<Column> cols(keys.begin(), keys.end());
    VEXIL_ASSIGN_OR_RETURN(row::EncodedRows rows, encode_key_rows_unordered(cols));
    for (size_t r = 0; r < height; ++r) {
      std::span<const uint8_t> b = rows.row(r);
      const std::string_view bytes(reinterpret_cast<const char*>(b.data()), b.size());
      ids[r] = find_or_add(bytes, hasher(bytes), uint32_t(r), new_rows);
    }
  }
  // `new_rows` is in id order, so appending those rows puts the key of group g at row g. The
  // accumulators grow here too, before `update` or `absorb` is given the new ids.
  if (!new_rows.empty()) {
    for (size_t k = 0; k < keys.size(); ++k) {
      VEXIL_ASSIGN_OR_RETURN(Series firsts, keys[k].gather_by_slice(new_rows));
      VEXIL_TRY(series_append(key_columns_[k], firsts));
    }
    for (GroupAccumulatorPtr& a : accs_) a->grow(n_groups_);
  }
  note_earlier_rows(keys, ids, first_new, chunks);
  return {};
}

// A group first met in chunk 5 with key +0.0 may be met later in chunk 2 with -0.0; chunk 2 then
// becomes its earliest, with sign 1. A row of chunk 7, or a second row of chunk 2, changes
// nothing. The stored key stays as it is, and `key_column` applies the sign on reading.
void GroupTable::note_earlier_rows(std::span<const Series> keys, std::span<const uint32_t> ids, size_t first_new,
                                   std::span<const uint32_t> chunks) {
  const size_t old_groups = first_new;
  first_chunk_.resize(n_groups_, std::numeric_limits<uint32_t>::max());
  auto chunk_of = [&](size_t r) { return chunks.size() == 1 ? chunks[0] : chunks[r]; };
  for (size_t r = 0; r < ids.size(); ++r) {
    const uint32_t g = ids[r];
    const uint32_t c = chunk_of(r);
    // The first row of a new group is the one whose key was stored, so just its chunk is recorded.
    // Further rows go on to the comparison, as a partial frame can mix chunks.
    if (g >= old_groups && first_chunk_[g] == std::numeric_limits<uint32_t>::max()) {
      first_chunk_[g] = c;
      continue;
    }
    if (c >= first_chunk_[g]) continue;
    first_chunk_[g] = c;
    for (size_t k = 0; k < keys.size(); ++k) {
      if (!float_key_[k]) continue;
      const AnyValue v = keys[k].get_value_unchecked(r);
      if (!v.is(AvTag::Float64) && !v.is(AvTag::Float32)) continue;
      const double x = any_value_extract<double>(v).value_or(1.0);
      if (x != 0.0) continue;
      zero_sign_[k].resize(n_groups_, -1);
      zero_sign_[k][g] = std::signbit(x) ? 1 : 0;
      any_zero_sign_ = true;
    }
  }
}

Result<Series> GroupTable::key_column(size_t k, const std::vector<uint32_t>* groups) const {
  Series s = groups ? key_columns_[k].gather_by_slice_unchecked(*groups) : key_columns_[k].rechunk();
  // The flag covers all keys at once, the vector this key alone. Without a recorded sign the
  // slower pass value by value is skipped.
  if (!any_zero_sign_ || !float_key_[k] || zero_sign_[k].empty()) return s;
  const auto& signs = zero_sign_[k];
  std::vector<AnyValue> values(s.len());
  bool changed = false;
  for (size_t i = 0; i < s.len(); ++i) {
    values[i] = s.get_value_unchecked(i);
    const uint32_t g = groups ? (*groups)[i] : uint32_t(i);
    // `signs` can be shorter than the table: it is sized when a sign is recorded, and groups may
    // be added afterwards.
    if (g >= signs.size() || signs[g] < 0) continue;
    if (values[i].is(AvTag::Float64)) {
      values[i] = AnyValue(signs[g] ? -0.0 : 0.0);
      changed = true;
    } else if (values[i].is(AvTag::Float32)) {
      values[i] = AnyValue(signs[g] ? -0.0f : 0.0f);
      changed = true;
    }
  }
  if (!changed) return s;
  return series_from_any_values_and_dtype(s.name(), values, s.dtype(), true);
}

Status GroupTable::push(std::span<const Series> keys, std::span<const std::optional<Series>> values,
                        uint32_t chunk_no, size_t height) {
  std::vector<uint32_t> ids;
  const uint32_t chunk[1] = {chunk_no};
  // Has to run before the updates, because it also grows the accumulators to the new group count.
  VEXIL_TRY(group_ids(keys, ids, height, chunk));
  for (size_t i = 0; i < accs_.size(); ++i) {
    VEXIL_TRY(accs_[i]->update(values[i] ? &*values[i] : nullptr, ids, chunk_no));
  }
  return {};
}

Result<DataFrame> GroupTable::partial_frame(const std::vector<uint32_t>* groups) const {
  // Only the rows of `groups` are built, so a table dumps partition by partition in little more
  // memory than it holds.
  std::vector<Column> cols;
  for (size_t k = 0; k < key_columns_.size(); ++k) {
    VEXIL_ASSIGN_OR_RETURN(Series s, key_column(k, groups));
    cols.emplace_back(std::move(s));
  }
  {
    const size_t n = groups ? groups->size() : n_groups_;
    // The earliest chunk travels with the keys, so the absorbing table can compare it with its own
    // and settle the sign of zeros.
    std::vector<std::optional<uint32_t>> firsts(n);
    for (size_t i = 0; i < n; ++i) {
      const uint32_t g = groups ? (*groups)[i] : uint32_t(i);
      if (g < first_chunk_.size()) firsts[i] = first_chunk_[g];
    }
    cols.emplace_back(wrap_column_as_series(UInt32Column::from_options(NameStr("__VEXIL_first"), firsts)));
  }
  for (size_t i = 0; i < accs_.size(); ++i) {
    // `absorb_frame` reads by position, not by these names: with two keys, column 2 holds the
    // chunk numbers and the states start at column 3.
    for (Series& s : accs_[i]->state_columns(fmt::format("__VEXIL_s{}", i), groups)) cols.emplace_back(std::move(s));
  }
  const size_t height = groups ? groups->size() : n_groups_;
  return DataFrame(height, std::move(cols));
}

// Each row stands for a group of another table; `group_ids` finds or creates its group here, and
// the accumulators merge their states under the ids it returns.
Status GroupTable::absorb_frame(const DataFrame& partial) {
  const size_t n_keys = key_columns_.size();
  std::vector<Series> keys;
  for (size_t k = 0; k < n_keys; ++k) keys.push_back(partial.columns()[k].materialized_series());
  if (partial.width() <= n_keys) return EngineError::compute("streaming group-by: a partial frame lacks states");
  const Series& firsts = partial.columns()[n_keys].materialized_series();
  if (!firsts.dtype().is(DTag::UInt32)) return EngineError::compute("streaming group-by: a partial frame lacks states");
  std::vector<uint32_t> chunks;
  chunks.reserve(partial.height());
  for (auto it = downcast_series<UInt32Type>(firsts).iter();;) {
    auto step = it.next();
    if (step.is_end()) break;
    chunks.push_back(step.has_value() ? step.value : 0);
  }
  if (chunks.empty()) chunks.push_back(0);
  std::vector<uint32_t> ids;
  VEXIL_TRY(group_ids(keys, ids, partial.height(), chunks));
  // Skips the keys and the chunk numbers. Each accumulator then takes `state_width` columns, which
  // must match what its `state_columns` wrote, or the states after it shift.
  size_t at = n_keys + 1;
  for (GroupAccumulatorPtr& a : accs_) {
    std::vector<Series> state;
    for (size_t j = 0; j < a->state_width(); ++j) {
      if (at >= partial.width()) return EngineError::compute("streaming group-by: a partial frame lacks states");
      state.push_back(partial.columns()[at++].materialized_series());
    }
    VEXIL_TRY(a->absorb(state, ids));
  }
  return {};
}

std::array<std::vector<uint32_t>, kGroupByPartitions> GroupTable::groups_by_partition() const {
  std::array<std::vector<uint32_t>, kGroupByPartitions> out;
  // Partitions by the upper half of the hash: upper bits worth 69 give partition 5. The hash
  // depends on the key bytes alone, so tables of one process put equal keys in the same partition.
  for (uint32_t g = 0; g < n_groups_; ++g) out[(hashes_[g] >> 32) % kGroupByPartitions].push_back(g);
  return out;
}

Result<DataFrame> GroupTable::finish_frame() const {
  std::vector<Series> physical;
  physical.reserve(key_columns_.size() + accs_.size());
  for (size_t k = 0; k < key_columns_.size(); ++k) {
    VEXIL_ASSIGN_OR_RETURN(Series s, key_column(k, nullptr));
    physical.push_back(std::move(s));
  }
  // Aggregations follow the keys in the schema, so the first accumulator takes its name from the
  // field just after them.
  size_t i = key_columns_.size();
  for (const GroupAccumulatorPtr& a : accs_) {
    physical.push_back(a->finish(spec_->output_schema->get_at_index(i)->name));
    ++i;
  }
  VEXIL_ASSIGN_OR_RETURN(std::vector<Column> cols,
                         output_columns(std::move(physical), *spec_->output_schema, spec_->resolved.get()));
  return DataFrame(n_groups_, std::move(cols));
}

}  // namespace vexil::pipe
