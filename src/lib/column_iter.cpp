/// Chunk-wise fills of numeric and logical columns, with nulls written 64 validity bits at a time.
#include "src/lib/column_iter.h"

#include <absl/container/flat_hash_map.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <type_traits>
#include <vector>

#include "vexil-arrow/bitmap/chunks.h"
#include "vexil-core/chunked_array/logical/categorical/categorical.h"
#include "vexil-core/series/downcast.h"
#include "vexil-error/panic.h"
#include "vexil-utils/worker_pool.h"

namespace rdovani {

namespace {

using vexil::arrow::Bitmap;

// Columns shorter than this are filled on the calling thread.
constexpr size_t kParallelRows = size_t{1} << 16;

// Overwrites with `na` the rows of `dst` whose validity bit is clear. Mixed words visit only their
// clear bits; full words cost one compare.
template <class Out>
void write_nulls(const Bitmap& validity, Out* dst, Out na) {
  vexil::arrow::BitChunks words = validity.chunks();
  size_t base = 0;
  while (words.chunks_left() != 0) {
    // Inverting makes a set bit mean a null, so a word without nulls becomes 0 and writes nothing.
    uint64_t missing = ~words.next_unchecked();
    if (missing == ~uint64_t{0}) {
      for (size_t k = 0; k < 64; ++k) dst[base + k] = na;
    } else {
      // Each pass clears the lowest set bit, so it runs once per null: 0b10100 writes base + 2,
      // then 0b10000 writes base + 4, then the loop ends.
      for (; missing != 0; missing &= missing - 1) dst[base + std::countr_zero(missing)] = na;
    }
    base += 64;
  }
  // Inversion also sets the bits past the last row, and the mask drops them; without it `na` would
  // be written beyond this chunk's rows. For 70 rows, base is 64 and only bits 0 to 5 can remain.
  uint64_t missing = ~words.remainder() & vexil::arrow::low_mask(words.remainder_len());
  for (; missing != 0; missing &= missing - 1) dst[base + std::countr_zero(missing)] = na;
}

// Returns a borrowed bitmap only when the chunk has at least one null; nullptr lets callers skip
// null handling.
const Bitmap* nulls_of(const vexil::arrow::Array& chunk) {
  const Bitmap* validity = chunk.validity();
  return validity != nullptr && validity->unset_bits() != 0 ? validity : nullptr;
}

// Copies one chunk's values (null slots hold arbitrary values, overwritten afterwards).
template <class In, class Out>
void copy_values(const vexil::arrow::PrimitiveArray<In>& chunk, Out* dst) {
  const std::span<const In> values = chunk.values_span();
  if constexpr (std::is_same_v<In, Out>) {
    // memcpy must not get a null pointer even for zero bytes, and an empty span may hold one.
    if (!values.empty()) std::memcpy(dst, values.data(), values.size() * sizeof(In));
  } else {
    // An Int64 beyond 2^53 can change here: 9007199254740993 becomes 9007199254740992.
    for (size_t i = 0; i < values.size(); ++i) dst[i] = static_cast<Out>(values[i]);
  }
}

// Runs `fill(chunk, dst)` for every chunk with its slice of `dst`, on the worker pool when the
// column is long enough to pay for the hand-over. The fills touch no R state, so workers may run
// them while the calling thread waits.
template <class Column, class Out, class Fill>
void for_each_chunk(const Column& column, Out* dst, Fill&& fill) {
  const auto& chunks = column.chunks();
  vexil::WorkerPool& pool = vexil::worker_pool();
  // Work is split by chunk and never inside one, so a single-chunk column of any length is filled
  // on the calling thread.
  if (pool.thread_count() < 2 || chunks.size() < 2 || column.len() < kParallelRows) {
    for (const auto& boxed : chunks) {
      fill(*boxed, dst);
      dst += boxed->len();
    }
    return;
  }
  // Chunks of 3, 5 and 2 rows start at 0, 3 and 8. Knowing the offsets beforehand gives each task
  // its own range of `dst`, so the fills need no lock.
  std::vector<size_t> starts(chunks.size());
  size_t at = 0;
  for (size_t i = 0; i < chunks.size(); ++i) {
    starts[i] = at;
    at += chunks[i]->len();
  }
  pool.install([&] {
    pool.parallel_for_each(chunks.size(), [&](size_t i) { fill(*chunks[i], dst + starts[i]); });
  });
}

// `In` must be the column's stored element type, because the chunk cast below is unchecked.
template <class In, class Out, class Column>
void fill_primitive(const Column& column, Out* dst, Out na) {
  check_chunk_validity(column);
  for_each_chunk(column, dst, [na](const vexil::arrow::Array& boxed, Out* out) {
    const auto& chunk = static_cast<const vexil::arrow::PrimitiveArray<In>&>(boxed);
    // Values go first and nulls second; the other order would replace `na` with whatever the null
    // slots hold.
    copy_values(chunk, out);
    if (const Bitmap* validity = nulls_of(chunk)) write_nulls(*validity, out, na);
  });
}

}  // namespace

// Base R has no 64-bit integer vector, hence double for Int64. A type without its own case becomes
// display text rather than an error.
RVectorKind r_vector_kind(const vexil::DataType& dtype) {
  switch (dtype.tag()) {
    case vexil::DTag::Boolean: return RVectorKind::Logical;
    case vexil::DTag::Int32: return RVectorKind::Integer;
    case vexil::DTag::Int64:
    case vexil::DTag::Float32:
    case vexil::DTag::Float64: return RVectorKind::Double;
    case vexil::DTag::String: return RVectorKind::Character;
    case vexil::DTag::Categorical:
    case vexil::DTag::Enum: return RVectorKind::CategoryText;
    default: return RVectorKind::DisplayText;
  }
}

template <vexil::ColumnTag T>
void check_chunk_validity(const vexil::ChunkedColumn<T>& column) {
  for (const auto& chunk : column.chunks()) {
    if (const Bitmap* validity = chunk->validity()) {
      // `write_nulls` runs to the bitmap's length, not the chunk's, so a longer bitmap would write
      // outside the chunk's part of `dst`.
      VEXIL_ASSERT_EQ(validity->len(), chunk->len());
      // Fills the count cache, so the walks only read it.
      (void)validity->unset_bits();
    }
  }
}

// The template body is visible only in this source file, so callers elsewhere can link only the
// column types listed here.
template void check_chunk_validity(const vexil::BooleanColumn&);
template void check_chunk_validity(const vexil::Int32Column&);
template void check_chunk_validity(const vexil::Int64Column&);
template void check_chunk_validity(const vexil::Float32Column&);
template void check_chunk_validity(const vexil::Float64Column&);
template void check_chunk_validity(const vexil::StringColumn&);
template void check_chunk_validity(const vexil::UInt32Column&);

void fill_logical(const vexil::BooleanColumn& column, int32_t* dst, int32_t na) {
  check_chunk_validity(column);
  for_each_chunk(column, dst, [na](const vexil::arrow::Array& boxed, int32_t* out) {
    const auto& chunk = static_cast<const vexil::arrow::BooleanArray&>(boxed);
    const size_t n = chunk.len();
    // Value bits are spread 64 per word: one shift and mask per row, no branch.
    vexil::arrow::BitChunks words = chunk.values().chunks();
    size_t base = 0;
    while (words.chunks_left() != 0) {
      const uint64_t w = words.next_unchecked();
      for (size_t k = 0; k < 64; ++k) out[base + k] = static_cast<int32_t>((w >> k) & 1);
      base += 64;
    }
    const uint64_t rest = words.remainder();
    // The bound on `n` stops the tail at the chunk's last row: with n = 70, base is 64 and k runs
    // from 0 to 5.
    for (size_t k = 0; base + k < n; ++k) out[base + k] = static_cast<int32_t>((rest >> k) & 1);
    if (const Bitmap* validity = nulls_of(chunk)) write_nulls(*validity, out, na);
  });
}

// `column` is obtained from the `series` held here, not from the constructor's argument, so both
// share the lifetime of this state.
struct CategoryRows::State {
  explicit State(vexil::Series s) : series(std::move(s)) {}
  vexil::Series series;
  const vexil::CategoricalColumn* column = nullptr;
  vexil::CategoryMapRef map;
  // Global maps: the position of each code, in a table indexed by code when the codes are dense
  // enough, else in a hash map.
  std::vector<uint32_t> dense;
  absl::flat_hash_map<uint32_t, uint32_t> sparse;

  // A local code is already a position and needs only a range check. An unknown code gives kNull
  // on every path. An empty `dense` means that `sparse` is in use.
  uint32_t position(uint32_t code) const {
    if (map->is_local()) return code < map->len() ? code : kNull;
    if (!dense.empty()) return code < dense.size() ? dense[code] : kNull;
    auto it = sparse.find(code);
    return it == sparse.end() ? kNull : it->second;
  }
};

CategoryRows::CategoryRows(const vexil::Series& series) : state_(std::make_unique<State>(series)) {
  vexil::Result<const vexil::CategoricalColumn*> typed = vexil::series_as_categorical(state_->series);
  if (!typed) vexil::panic(typed.error().display());
  state_->column = *typed;
  // Done once here, so that `positions` can read validity bits unchecked.
  check_chunk_validity(state_->column->codes);
  state_->map = vexil::categorical_map(*state_->column);
  const vexil::CategoryMap& map = *state_->map;
  if (map.is_global()) {
    uint32_t top = 0;
    for (const auto& [code, pos] : map.global_to_local()) top = std::max(top, code);
    // Codes below 65536 always get the table, at most 256 KiB. Above that it must stay under four
    // slots per category: 100000 categories allow a top code of 399999, while 10 categories with a
    // code of 1000000 use the hash map.
    if (size_t{top} < std::max<size_t>(4 * map.len(), size_t{1} << 16)) {
      // Unused codes keep kNull, which `position` reports as unknown. Even an empty map gets one
      // slot, so `dense` is never empty on this path.
      state_->dense.assign(size_t{top} + 1, kNull);
      for (const auto& [code, pos] : map.global_to_local()) state_->dense[code] = pos;
    } else {
      state_->sparse.insert(map.global_to_local().begin(), map.global_to_local().end());
    }
  }
}

// Defined here because unique_ptr needs the complete State to delete it.
CategoryRows::~CategoryRows() = default;

size_t CategoryRows::len() const { return state_->column->len(); }

const vexil::arrow::Utf8ViewArray& CategoryRows::categories() const { return state_->map->categories(); }

void CategoryRows::positions(size_t start, size_t count, std::vector<uint32_t>& out) const {
  out.resize(count);
  size_t chunk_start = 0;
  size_t done = 0;
  for (const auto& boxed : state_->column->codes.chunks()) {
    const size_t len = boxed->len();
    if (done == count) break;
    // Skips chunks that end at or before the next wanted row, empty ones included.
    if (chunk_start + len <= start + done) {
      chunk_start += len;
      continue;
    }
    const auto& chunk = static_cast<const vexil::arrow::PrimitiveArray<uint32_t>&>(*boxed);
    const uint32_t* codes = chunk.values().data();
    const Bitmap* validity = nulls_of(chunk);
    // With chunks of 4 and 6 rows, start 3 and count 4, the first chunk gives from = 3 and n = 1,
    // the second from = 0 and n = 3.
    const size_t from = start + done - chunk_start;
    const size_t n = std::min(len - from, count - done);
    for (size_t k = 0; k < n; ++k) {
      const size_t i = from + k;
      // Tested before the code is looked up, since a null slot's code is arbitrary and could cause
      // the panic below.
      if (validity != nullptr && !validity->get_bit_unchecked(i)) {
        out[done + k] = kNull;
        continue;
      }
      const uint32_t pos = state_->position(codes[i]);
      // Here kNull means an unknown code; storing it would make the row look like a real null.
      if (pos == kNull) vexil::panic("a categorical code without its category");
      out[done + k] = pos;
    }
    done += n;
    chunk_start += len;
  }
  // Fails when the requested range reaches past the column's last row.
  VEXIL_ASSERT_EQ(done, count);
}

void fill_integer(const vexil::Int32Column& column, int32_t* dst, int32_t na) {
  // Source and target types match, so each chunk is copied with a single memcpy.
  fill_primitive<int32_t>(column, dst, na);
}

template <vexil::ColumnTag T>
void fill_double(const vexil::ChunkedColumn<T>& column, double* dst, double na) {
  fill_primitive<typename T::Native>(column, dst, na);
}

template void fill_double(const vexil::Int32Column&, double*, double);
template void fill_double(const vexil::Int64Column&, double*, double);
template void fill_double(const vexil::Float32Column&, double*, double);
template void fill_double(const vexil::Float64Column&, double*, double);

}  // namespace rdovani
