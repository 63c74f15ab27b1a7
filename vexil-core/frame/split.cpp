/// Splitting frames into parts: by existing chunks when they fit, else at row offsets.
#include "vexil-core/frame/split.h"

#include <cstdlib>

#include "vexil-core/frame/layout.h"
#include "vexil-core/frame/rows.h"
#include "vexil-error/panic.h"
#include "vexil-utils/worker_pool.h"

namespace vexil {

namespace {

// Cuts a frame into consecutive row ranges, kept in row order, either at computed offsets or along
// the chunks it already has. The even split turns a row count into (offset, length) pairs and
// slices each one independently. The chunk road first evens out the layout, then chooses between
// existing chunks, exact row cuts and chunks trimmed to a target size. That choice reads chunk
// lengths from one column only, so it holds only when the columns share their chunk boundaries.
constexpr size_t kChunkTolerance = 100;

// The larger length comes first because an unsigned difference would wrap. The bound is strict:
// for a target of 1000, lengths 901 to 1099 pass and 900 does not.
bool near_size(size_t len, size_t chunk_size) {
  const size_t diff = len > chunk_size ? len - chunk_size : chunk_size - len;
  return diff < kChunkTolerance;
}

// The chunk lengths of the first column (its full Series for a compact column).
std::vector<size_t> first_column_chunk_lengths(const DataFrame& frame) {
  std::vector<size_t> out;
  if (frame.width() == 0) return out;
  for (const auto& c : frame.columns()[0].materialized_series().chunks()) out.push_back(c->len());
  return out;
}

}  // namespace

std::vector<std::pair<size_t, size_t>> even_split_offsets(size_t len, size_t n) {
  if (n == 0) panic("attempt to divide by zero");
  if (n == 1) return {{0, len}};
  // Ten rows in 3 parts give (0,3), (3,3), (6,4). With fewer rows than parts the size is 0, so the
  // last range holds every row.
  const size_t size = len / n;
  std::vector<std::pair<size_t, size_t>> out;
  out.reserve(n);
  for (size_t i = 0; i + 1 < n; ++i) out.emplace_back(i * size, size);
  out.emplace_back((n - 1) * size, len - (n - 1) * size);
  return out;
}

std::vector<DataFrame> frame_split_even(DataFrame frame, size_t n, bool parallel) {
  const auto offsets = even_split_offsets(frame.height(), n);
  // Sized up front so that each task writes its own slot, which keeps offset order without a lock.
  std::vector<DataFrame> out(offsets.size());
  auto cut = [&](size_t i) { out[i] = frame_slice(frame, int64_t(offsets[i].first), offsets[i].second); };
  if (parallel) {
    worker_pool().parallel_for_each(offsets.size(), cut);
  } else {
    for (size_t i = 0; i < offsets.size(); ++i) cut(i);
  }
  return out;
}

std::vector<DataFrame> frame_split_by_rows(const DataFrame& frame, size_t n, size_t chunk_size) {
  if (n <= 1) return {frame};
  std::vector<DataFrame> out;
  out.reserve(n);
  DataFrame rest = frame;
  for (size_t i = 0; i + 1 < n; ++i) {
    // The clamp makes later heads empty once rows run out, so the count stays n: 5 rows with n = 4
    // and size 2 give 2, 2, 1, 0.
    auto [head, tail] = frame_split_at(rest, int64_t(std::min(chunk_size, rest.height())));
    out.push_back(std::move(head));
    rest = std::move(tail);
  }
  out.push_back(std::move(rest));
  return out;
}

std::vector<DataFrame> frame_split_aligned(const DataFrame& frame, size_t n, bool strict) {
  if (frame.height() == 0) return {frame};
  if (n == 0) panic("attempt to divide by zero");
  const size_t chunk_size = std::max<size_t>(frame.height() / n, 1);
  const std::vector<size_t> lengths = first_column_chunk_lengths(frame);
  if (frame_n_chunks(frame) == n && !lengths.empty()) {
    bool fits = true;
    for (size_t len : lengths) fits = fits && near_size(len, chunk_size);
    if (fits) {
      DataFrame copy = frame;
      return frame_split_chunks(copy);
    }
  }
  const Series* first_series = nullptr;
  for (const Column& c : frame.columns()) {
    if ((first_series = c.as_series_column()) != nullptr) break;
  }
  if (strict || first_series == nullptr || first_series->n_chunks() == 1) return frame_split_by_rows(frame, n, chunk_size);
  // Follow the chunks; a chunk of 1.3 target sizes or more gives target-sized parts, so no sliver is made.
  DataFrame copy = frame;
  std::vector<DataFrame> out;
  for (DataFrame& piece : frame_split_chunks(copy)) {
    if (piece.height() == 0 || piece.width() == 0) continue;
    // The first test keeps the unsigned subtraction from wrapping. For a target of 100, a piece of
    // 129 rows stays whole and one of 250 becomes 100, 100, 50.
    while (piece.height() >= chunk_size &&
           double(piece.height() - chunk_size) / double(chunk_size) >= 0.3) {
      auto [head, tail] = frame_split_at(piece, int64_t(chunk_size));
      out.push_back(std::move(head));
      piece = std::move(tail);
    }
    out.push_back(std::move(piece));
  }
  return out;
}

std::vector<DataFrame> frame_split_into_parts(DataFrame& frame, size_t n, bool strict) {
  if (n == 0 || frame.height() == 0 || frame.width() == 0) return {frame};
  // This changes the caller's frame, and must come before the aligned split, which takes matching
  // chunk boundaries for granted.
  if (frame_should_rechunk(frame)) frame_rechunk_parallel(frame);
  return frame_split_aligned(frame, n, strict);
}

}  // namespace vexil
