/// The batched CSV reader.
#include "vexil-io/csv/read/batched.h"

#include "vexil-error/macros.h"
#include "vexil-error/panic.h"
#include "vexil-error/utf8.h"
#include "vexil-io/csv/read/data_start.h"
#include "vexil-utils/worker_pool.h"

namespace vexil::io {

Result<CsvBatchReader> CsvBatchReader::make(PreparedCsvReader r) {
  VEXIL_ASSERT(r.input.has_value(), "the CSV input was already taken");
  SharedBytes input = std::move(*r.input);
  r.input.reset();
  VEXIL_ASSIGN_OR_RETURN(size_t start, prepared_data_start(r, input.bytes));
  std::span<const uint8_t> data = input.bytes.subspan(start);
  const uint64_t threads = r.n_threads.value_or(worker_pool().thread_count());
  const uint64_t window = initial_chunk_bytes(data.size(), threads);
  const CsvParseOptions& parse = r.parse_options;
  CsvChunkIterator cursor(data, window, parse.separator, parse.quote_char, parse.eol_char,
                          parse.comment(), 16);
  VEXIL_ASSIGN_OR_RETURN(std::vector<uint64_t> projection,
                         resolve_projection(std::move(r.projection), r.schema->len()));

  CsvBatchReader b(std::move(input), start, std::move(cursor));
  for (uint64_t i : projection) {
    auto e = r.schema->get_at_index(i);
    b.fields_.push_back(Field{e->name, e->value});
  }
  b.check_utf8_ = csv_needs_chunk_utf8_check(r.parse_options, *r.schema);
  b.parse_options_ = std::move(r.parse_options);
  b.null_values_ = std::move(r.null_values);
  b.schema_ = std::move(r.schema);
  b.projection_ = std::move(projection);
  b.fields_to_cast_ = std::move(r.fields_to_cast);
  b.row_index_ = std::move(r.row_index);
  b.chunk_size_ = r.chunk_size;
  b.remaining_ = r.n_rows.value_or(UINT64_MAX);
  b.ignore_errors_ = r.ignore_errors;
  return b;
}

Result<std::optional<std::vector<CsvChunkTable>>> CsvBatchReader::read_next_tables(uint64_t n) {
  using Out = std::optional<std::vector<CsvChunkTable>>;
  if (n == 0 || remaining_ == 0 || projection_.empty()) return Out{};
  while (ranges_.size() < n) {
    auto r = cursor_.next();
    if (!r) break;
    ranges_.push_back(*r);
  }
  if (ranges_.empty()) return Out{};

  std::span<const uint8_t> data = input_.bytes.subspan(data_start_);
  const CompiledNullValues* nulls = null_values_ ? &*null_values_ : nullptr;
  std::vector<std::optional<Result<CsvChunkTable>>> results(ranges_.size());
  worker_pool().install([&] {
    worker_pool().parallel_for_each(ranges_.size(), [&](size_t i) {
      const auto [start, end] = ranges_[i];
      if (check_utf8_ && !csv_chunk_is_valid_utf8(data.subspan(start, end - start))) {
        results[i].emplace(EngineError::compute("invalid utf-8 sequence"));
        return;
      }
      results[i].emplace(parse_chunk_to_table(data, parse_options_, *schema_, ignore_errors_,
                                              projection_, start, chunk_size_, nulls, end,
                                              data_start_));
    });
  });
  std::vector<CsvChunkTable> tables;
  tables.reserve(results.size());
  for (auto& r : results) {
    if (!*r) return std::move(*r).error();
    tables.push_back(std::move(**r));
  }
  ranges_.clear();

  // Row numbers continue from the rows of earlier calls, counted before any cut.
  if (row_index_) {
    VEXIL_TRY(add_row_index_columns(tables, NameStr(row_index_->name),
                                    uint64_t{row_index_->offset} + rows_read_));
  }
  for (auto& t : tables) {
    const uint64_t h = t.height;
    if (remaining_ < h) {
      std::vector<CsvChunkTable> one;
      one.push_back(std::move(t));
      cut_chunks_to_rows(one, remaining_);
      t = std::move(one[0]);
    }
    remaining_ = remaining_ > h ? remaining_ - h : 0;
    rows_read_ += h;
  }
  return Out{std::move(tables)};
}

}  // namespace vexil::io
