/// The key-column sort, the out-of-core sort's settings and the sort sinks' shared steps.
#include "vexil-pipe/executors/sinks/sort/key_sort.h"

#include <fmt/format.h>

#include <unordered_set>

#include "vexil-arrow/array/binview/binview.h"
#include "vexil-core/chunked_array/ops/row_encode.h"
#include "vexil-core/datatypes/arrow_convert.h"
#include "vexil-core/frame/layout.h"
#include "vexil-core/frame/sort.h"
#include "vexil-error/env.h"
#include "vexil-error/panic.h"
#include "vexil-utils/env_switches.h"

namespace vexil::pipe {

namespace {

// Replaces the chunk in place with a compacted copy. The static cast relies on the caller having
// matched `A` to the chunk's physical type.
template <class A>
void own_view_chunk(arrow::ArrayRef& chunk) {
  const auto& a = static_cast<const A&>(*chunk);
  // Copying pays only when the buffers far outweigh the values. With 1,000 value bytes, 1 MiB of
  // buffers exceeds 2,000 + 65,536 and is copied, while 60 KiB is left shared.
  if (a.total_buffer_bytes() <= 2 * a.total_value_bytes() + (64 << 10)) return;
  chunk = std::make_unique<A>(arrow::view_array_compact(a));
}

}  // namespace

void own_view_buffers(Series& s) {
  if (!s.dtype().is(DTag::String) && !s.dtype().is(DTag::Binary)) return;
  for (arrow::ArrayRef& chunk : series_chunks_mut(s)) {
    // The physical type is tested per chunk, since it decides which array class the cast may use;
    // chunks in any other layout are left as they are.
    const arrow::PhysicalType p = chunk->dtype().to_physical_type().type;
    if (p == arrow::PhysicalType::Utf8View) own_view_chunk<arrow::Utf8ViewArray>(chunk);
    if (p == arrow::PhysicalType::BinaryView) own_view_chunk<arrow::BinaryViewArray>(chunk);
  }
}

void own_view_buffers(DataFrame& frame) {
  for (Column& c : frame.columns_layout_mut()) {
    // Columns not held as a series are passed over, so this never materializes one.
    if (c.is_series()) own_view_buffers(c.into_materialized_series());
  }
}

uint64_t frame_view_bytes(const DataFrame& frame) {
  uint64_t total = 0;
  for (const Column& c : frame.columns()) {
    if (!c.dtype().is(DTag::String) && !c.dtype().is(DTag::Binary)) continue;
    for (const arrow::ArrayRef& chunk : c.materialized_series().chunks()) {
      const arrow::PhysicalType p = chunk->dtype().to_physical_type().type;
      if (p == arrow::PhysicalType::Utf8View || p == arrow::PhysicalType::BinaryView) {
        // Counted by rows, not by value length: 1,000 rows add 16,000 bytes even if every text is
        // empty.
        total += uint64_t(chunk->len()) * sizeof(arrow::View);
      }
    }
  }
  return total;
}

uint64_t sort_frame_bytes(const DataFrame& frame) { return frame_estimated_size(frame) + frame_view_bytes(frame); }

SingleSortOptions single_sort_options_from(const SortMultipleOptions& options) {
  // Flags of later keys are ignored, and the emptiness tests come first because indexing an empty
  // list is undefined.
  return SingleSortOptions{.descending = !options.descending.empty() && options.descending[0],
                           .nulls_last = !options.nulls_last.empty() && options.nulls_last[0],
                           .multithreaded = options.multithreaded,
                           .maintain_order = options.maintain_order,
                           .limit = options.limit};
}

Result<DataFrame> sort_by_key_column(DataFrame frame, size_t key_index, SortSlice slice,
                                     const SingleSortOptions& options) {
  frame_rechunk_parallel(frame);
  VEXIL_ASSERT(key_index < frame.width(), "sort key index within the frame");
  // The key is picked after the rechunk, so it has the same single-chunk layout as the frame being
  // sorted.
  std::vector<Column> keys{frame.columns()[key_index]};
  return frame_sort(frame, std::move(keys), sort_multiple_options_from_single(options), slice);
}

Result<uint64_t> ooc_sort_spill_size_setting() {
  // `sort_ooc` treats the result as an upper limit: with 7 pivots and 220 MiB free, 220 / (3 * 7 +
  // 1) gives 10 MiB, which replaces the 64 MiB default.
  std::optional<std::string> text = env_text("VEXIL_OOC_SORT_SPILL_SIZE");
  if (!text) return kDefaultSortSpillSize;
  auto parsed = parse_u64_decimal(*text);
  // Text that does not parse, such as "64MB", fails the sort instead of falling back to the
  // default.
  if (!parsed) return EngineError::compute("could not parse 'VEXIL_OOC_SORT_SPILL_SIZE' env var");
  return *parsed;
}

// Only presence counts, so a value of "0" or "false" switches this on too.
bool ooc_sort_par_partition() { return env_text("VEXIL_OOC_SORT_PAR_PARTITION").has_value(); }

std::vector<std::optional<row::RowEncodeContext>> sort_key_row_contexts(std::span<const size_t> indices,
                                                                       const Schema& schema) {
  std::vector<std::optional<row::RowEncodeContext>> out;
  out.reserve(indices.size());
  for (size_t i : indices) {
    VEXIL_ASSERT(i < schema.len(), "sort key index within the schema");
    const DataType& dtype = schema.get_at_index(i)->value;
    // Lists are unwrapped to any depth, so a list of lists of Categorical is handled like a plain
    // Categorical.
    const DataType* innermost = &dtype;
    while (innermost->is(DTag::List)) innermost = &innermost->inner();
    // A plan's Categorical type may carry no map yet; its rows then decode by code.
    if (innermost->is(DTag::Categorical) && !innermost->category_map()) {
      // Pushing here before `continue` keeps one entry per key, so positions still match
      // `indices`.
      out.push_back(row::RowEncodeContext{row::CategoricalRowContext{}});
      continue;
    }
    // The whole type is passed, lists included; `innermost` serves only the test above.
    out.push_back(category_key_context(dtype));
  }
  return out;
}

std::vector<arrow::ArrowDataType> sort_key_arrow_types(std::span<const DataType> dtypes) {
  std::vector<arrow::ArrowDataType> out;
  out.reserve(dtypes.size());
  // Going through the physical type first is what makes a Date come back as Int32 and not as an
  // Arrow date.
  for (const DataType& d : dtypes) out.push_back(data_type_to_arrow(physical_dtype(d)));
  return out;
}

bool sort_indices_unique(std::span<const size_t> indices) {
  std::unordered_set<size_t> seen;
  seen.reserve(indices.size());
  for (size_t i : indices) seen.insert(i);
  // The set drops repeats, so {2, 0, 2} leaves 2 entries against 3 indices and gives false; an
  // empty list counts as unique.
  return seen.size() == indices.size();
}

std::string duration_text(std::chrono::nanoseconds d) {
  // A negative duration becomes 0 before the cast, which would otherwise wrap it to a huge
  // unsigned number.
  const uint64_t ns = uint64_t(std::max<int64_t>(d.count(), 0));
  // Trailing zeros of the fraction dropped, a zero fraction not written.
  auto with_fraction = [](uint64_t whole, uint64_t frac, int digits, std::string_view unit) {
    // Zero padding keeps the fraction's place value: 1,050,000 ns has the remainder 50,000, padded
    // to "050000" and trimmed to "1.05ms"; unpadded it would read "1.5ms".
    std::string f = fmt::format("{:0{}}", frac, digits);
    while (!f.empty() && f.back() == '0') f.pop_back();
    return f.empty() ? fmt::format("{}{}", whole, unit) : fmt::format("{}.{}{}", whole, f, unit);
  };
  // Units are tried from the largest down, and `digits` matches the width of each remainder, so
  // nothing is rounded: 1,500,000,000 ns gives "1.5s".
  if (ns >= 1'000'000'000) return with_fraction(ns / 1'000'000'000, ns % 1'000'000'000, 9, "s");
  if (ns >= 1'000'000) return with_fraction(ns / 1'000'000, ns % 1'000'000, 6, "ms");
  // This must precede the microsecond case, which takes all that is left; 0 prints as "0ns" and
  // 1,000 as "1µs".
  if (ns < 1'000) return fmt::format("{}ns", ns);
  return with_fraction(ns / 1'000, ns % 1'000, 3, "\u00b5s");
}

}  // namespace vexil::pipe
