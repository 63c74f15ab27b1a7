/// The CSV writer: row buffers filled slice by slice and written in frame order.
#include "vexil-io/csv/write/write_impl.h"

#include <optional>

#include "vexil-core/frame/rows.h"
#include "vexil-error/macros.h"
#include "vexil-error/utf8.h"
#include "vexil-utils/interrupt.h"
#include "vexil-utils/worker_pool.h"

namespace vexil::io {

// Output flows one way: callers check the column types, serializers append fields to in-memory
// strings, and a CsvOutput receives the finished strings. write_csv_rows drives the row path in
// passes, where fill_row_buffer turns one slice into text and the pass then hands the buffers on
// by index. Each buffer keeps its own serializers from pass to pass, so parallel tasks share just
// the frame, the options and the format views. The mark, the header and the rows are separate
// calls that don't check their order, so the caller must make them in that sequence.
Status write_csv_bom(CsvOutput& output) { return output.write_all("\xEF\xBB\xBF"); }

Status write_csv_header(CsvOutput& output, std::span<const std::string_view> names, const SerializeOptions& options) {
  std::string line;
  CsvValueSerializerPtr serializer = csv_name_serializer_new(options, names);
  for (size_t i = 0; i < names.size(); ++i) {
    if (i > 0) line.push_back(options.separator);
    VEXIL_TRY(serializer->serialize_next(line, options));
  }
  line.append(options.line_terminator);
  return output.write_all(line);
}

std::string_view csv_datetime_format(const DataType& dtype, const SerializeOptions& options) {
  if (dtype.tag() != DTag::Datetime) return {};
  if (options.datetime_format) return *options.datetime_format;
  switch (dtype.time_unit()) {
    case TimeUnit::Milliseconds:
      return "%FT%H:%M:%S.%3f";
    case TimeUnit::Microseconds:
      return "%FT%H:%M:%S.%6f";
    case TimeUnit::Nanoseconds:
      // Leaves the switch for the nanosecond pattern below, which keeps a return on the path after
      // the switch.
      break;
  }
  return "%FT%H:%M:%S.%9f";
}

std::vector<std::string_view> csv_datetime_formats(const DataFrame& frame, const SerializeOptions& options) {
  std::vector<std::string_view> out;
  out.reserve(frame.width());
  for (const Column& c : frame.columns()) out.push_back(csv_datetime_format(c.dtype(), options));
  return out;
}

Status csv_check_columns(std::span<const DataType> dtypes, const SerializeOptions& options) {
  // A separate loop ahead of the other checks, so a List column in last place still wins over a
  // bad quote character or an earlier column's error.
  for (const DataType& d : dtypes) {
    if (d.tag() == DTag::List) return EngineError::compute("CSV format does not support nested data");
  }
  // Tests the quote doubled, as escaping writes it. A byte below 0x80 passes; a higher one fails,
  // since two equal bytes such as C3 C3 never form a UTF-8 sequence.
  const uint8_t quote_pair[2] = {uint8_t(options.quote_char), uint8_t(options.quote_char)};
  if (!is_valid_utf8(quote_pair, 2)) return EngineError::compute("quote char results in invalid utf-8");
  for (const DataType& d : dtypes) VEXIL_TRY(csv_check_column(d, options, csv_datetime_format(d, options)));
  return ok();
}

namespace {

// The first chunk of a column, its Partitioned or Scalar form materialised.
const arrow::Array& first_chunk(const Column& column) {
  const Series& s = column.materialized_series();
  VEXIL_ASSERT(!s.chunks().empty(), "a column to write has a chunk");
  return *s.chunks().front();
}

}  // namespace

Result<std::vector<CsvValueSerializerPtr>> csv_serializers_for_frame(
    const DataFrame& frame, const SerializeOptions& options, std::span<const std::string_view> datetime_formats) {
  VEXIL_ASSERT(datetime_formats.size() == frame.width(), "one datetime format per column");
  std::vector<CsvValueSerializerPtr> out;
  out.reserve(frame.width());
  for (size_t i = 0; i < frame.width(); ++i) {
    const Column& c = frame.columns()[i];
    VEXIL_ASSIGN_OR_RETURN(CsvValueSerializerPtr s,
                           serializer_for_column(first_chunk(c), options, c.dtype(), datetime_formats[i]));
    out.push_back(std::move(s));
  }
  return out;
}

namespace {

struct RowBuffer {
  std::string bytes;
  std::vector<CsvValueSerializerPtr> serializers;
};

// Serialises the slice of `chunk_size` rows at `first` into `buffer`; past the frame it does nothing.
Status fill_row_buffer(const DataFrame& frame, size_t first, size_t chunk_size, const SerializeOptions& options,
                       std::span<const std::string_view> formats, RowBuffer& buffer) {
  // Happens in a short last pass: with 10 rows, 2 threads and slices of 4, the second pass starts
  // at 8 and its second slice at 12, so that buffer stays empty.
  if (first >= frame.height()) return ok();
  DataFrame slice = frame_slice(frame, int64_t(first), chunk_size);
  if (slice.width() == 0 || slice.height() == 0) return ok();
  // Only the slice is brought to one chunk, never the whole frame.
  for (Column& c : slice.columns_layout_mut()) {
    // Serializers read a column's first chunk alone, so a slice spanning several chunks must be
    // joined or its later rows would be missed.
    if (const Series* s = c.as_series_column(); s != nullptr && s->n_chunks() > 1) c = Column(s->rechunk());
  }
  if (buffer.serializers.empty()) {
    VEXIL_ASSIGN_OR_RETURN(buffer.serializers, csv_serializers_for_frame(slice, options, formats));
  } else {
    // The arrays bound in the previous pass belonged to that call's slice, so every serializer
    // must be rebound before it reads again. Binding also restarts it at row 0.
    for (size_t i = 0; i < slice.width(); ++i) buffer.serializers[i]->bind_array(first_chunk(slice.columns()[i]));
  }
  const size_t rows = std::min(slice.columns().front().len(), chunk_size);
  std::string& out = buffer.bytes;
  auto& serializers = buffer.serializers;
  for (size_t r = 0; r < rows; ++r) {
    // The first column stands outside the loop so that separators fall only between fields.
    VEXIL_TRY(serializers[0]->serialize_next(out, options));
    for (size_t i = 1; i < serializers.size(); ++i) {
      out.push_back(options.separator);
      VEXIL_TRY(serializers[i]->serialize_next(out, options));
    }
    out.append(options.line_terminator);
  }
  return ok();
}

}  // namespace

Status write_csv_rows(CsvOutput& output, const DataFrame& frame, size_t chunk_size, const SerializeOptions& options,
                      size_t n_threads) {
  VEXIL_ASSERT(chunk_size >= 1 && n_threads >= 1, "at least one row and one thread per pass");
  std::vector<DataType> dtypes;
  dtypes.reserve(frame.width());
  for (const Column& c : frame.columns()) dtypes.push_back(c.dtype());
  // Every refusal comes before the first byte, also for columns whose slices come later.
  VEXIL_TRY(csv_check_columns(dtypes, options));
  const std::vector<std::string_view> formats = csv_datetime_formats(frame, options);

  std::vector<RowBuffer> buffers(n_threads);
  // One slot per slice, so parallel tasks record errors without a lock.
  std::vector<std::optional<EngineError>> failures(n_threads);
  const size_t rows_per_pass = n_threads * chunk_size;
  for (size_t done = 0; done < frame.height(); done += rows_per_pass) {
    VEXIL_TRY(check_interrupt());
    auto fill = [&](size_t i) {
      Status st = fill_row_buffer(frame, done + i * chunk_size, chunk_size, options, formats, buffers[i]);
      if (!st) failures[i] = std::move(st).error();
    };
    if (n_threads == 1) {
      fill(0);
    } else {
      install([&] { worker_pool().parallel_for_each(n_threads, fill); });
    }
    // Checked before any of this pass's buffers is written; rows of earlier passes are already in
    // the output.
    for (auto& f : failures) {
      if (f) return std::move(*f);
    }
    for (RowBuffer& b : buffers) {
      if (b.bytes.empty()) continue;
      VEXIL_TRY(output.write_all(b.bytes));
      // The next pass appends to the same string, so keeping these bytes would write them twice.
      b.bytes.clear();
    }
  }
  return ok();
}

}  // namespace vexil::io
