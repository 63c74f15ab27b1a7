/// Writes a frame of every CSV-writable type, with nulls and awkward values, through the streaming
/// CSV file sink at the pool's thread count, reads it back with the engine's CSV reader and
/// compares, and writes beside it the values the independent readers must find (check_csv.R,
/// check_csv.mjs). Usage: csv_write_files <directory>; exits 1 on a mismatch.
#include <fmt/format.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>

#include "vexil-core/chunked_array/chunked_array.h"
#include "vexil-core/datatypes/category_map.h"
#include "vexil-core/fmt/value_text.h"
#include "vexil-core/frame/rows.h"
#include "vexil-core/series/series.h"
#include "vexil-error/macros.h"
#include "vexil-lazy/frame.h"
#include "vexil-pipe/executors/sinks/output/csv.h"
#include "vexil-pipe/pipeline/dispatcher/pipeline.h"
#include "vexil-utils/worker_pool.h"

namespace vexil {
namespace {

// 3000 rows in slices of 97 make 31 chunks, the last with 90 rows. As 97 is prime and longer than
// any value cycle, chunks start at different places in the cycles.
constexpr size_t kRows = 3000;
constexpr size_t kChunkRows = 97;

// Describes one test column: its values are the cycle repeated down to kRows.
struct ColumnSpec {
  std::string name;
  DataType dtype;
  // The kind the checkers know the column by.
  std::string kind;
  // Must not be empty, because build takes the row number modulo its size.
  std::vector<AnyValue> cycle;
};

// Carries no time zone, even for the zoned column; build adds the zone by a cast.
AnyValue dt(int64_t v, TimeUnit u) { return av::Datetime{v, u, std::nullopt}; }

std::vector<ColumnSpec> specs() {
  const AnyValue n = AnyValue::null();
  const double inf = std::numeric_limits<double>::infinity();
  const auto ms = TimeUnit::Milliseconds, us = TimeUnit::Microseconds, ns = TimeUnit::Nanoseconds;
  // Limits, signed zeros, NaN, infinities and subnormals test number formatting; commas, quotes
  // and line breaks test quoting. The empty string and "NA" must come back as text, distinct from
  // a null, which is written as an empty field. Most cycles hold a null, so nulls and values
  // alternate within a chunk.
  return {
      {"b", DataType::boolean(), "bool", {true, false, n}},
      {"i8", DataType::int8(), "int", {int8_t(-128), int8_t(127), n, int8_t(0)}},
      {"i16", DataType::int16(), "int", {int16_t(-32768), int16_t(32767), n}},
      {"i32", DataType::int32(), "int", {std::numeric_limits<int32_t>::max(), int32_t(-2147483647), n, int32_t(7)}},
      {"i64",
       DataType::int64(),
       "bigint",
       {std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max(), n, int64_t(-1)}},
      {"u32", DataType::uint32(), "bigint", {std::numeric_limits<uint32_t>::max(), n, uint32_t(0)}},
      {"u64", DataType::uint64(), "ubigint", {std::numeric_limits<uint64_t>::max(), n, uint64_t(1)}},
      {"f64",
       DataType::float64(),
       "f64",
       {0.1, 1e15, 1e16, -0.0, std::nan(""), inf, -inf, 5e-324, 1.7976931348623157e308, 123456.789, n, 1.0 / 3, -2.5e-7,
        0.0}},
      {"f32",
       DataType::float32(),
       "f32",
       {0.1f, 1e13f, -0.0f, float(std::nan("")), float(inf), float(-inf), 1.4e-45f, 3.4028235e38f, n, 1.0f / 3}},
      {"s",
       DataType::string(),
       "text",
       {AnyValue::string(""), AnyValue::string("a,b"), AnyValue::string("q\"uote"), AnyValue::string("line\nbreak"),
        AnyValue::string("cr\rhere"), AnyValue::string(" spaced "),
        AnyValue::string("\xC3\xBCnic\xC3\xB6"
                         "de"),
        AnyValue::string("NA"), n, AnyValue::string("plain"), AnyValue::string("\"")}},
      {"cat",
       DataType::categorical(),
       "text",
       {AnyValue::string("red"), AnyValue::string("green, blue"), n, AnyValue::string("")}},
      {"enum",
       DataType::enum_(category_map_local_from_categories({"low", "mid, high", "\"top\""}).value()),
       "text",
       {AnyValue::string("mid, high"), n, AnyValue::string("\"top\""), AnyValue::string("low")}},
      {"d",
       DataType::date(),
       "date",
       {av::Date{-1}, av::Date{0}, av::Date{19787}, n, av::Date{-25567}, av::Date{47481}}},
      {"t_ms", DataType::datetime(ms), "ms", {dt(-1, ms), dt(0, ms), dt(1709622489012, ms), n}},
      {"t_us", DataType::datetime(us), "us", {dt(1709622489012345, us), n, dt(-1, us), dt(86400000000, us)}},
      {"t_ns", DataType::datetime(ns), "ns", {dt(1709622489012345678, ns), dt(-1, ns), n}},
      {"t_zoned", DataType::datetime(ms, NameStr("Europe/Berlin")), "ms", {dt(1709622489012, ms), n, dt(0, ms)}},
      {"nul", DataType::null(), "null", {n}},
  };
}

// Turns a cycle into a full column; row r gets cycle[r % size], so for the Boolean column row 4 is
// false again.
Series build(const ColumnSpec& c) {
  std::vector<AnyValue> values;
  for (size_t r = 0; r < kRows; ++r) values.push_back(c.cycle[r % c.cycle.size()]);
  // The cycle holds plain strings, so the column is built as String and then cast. The strict cast
  // refuses a string outside the enum's categories instead of making it null.
  if (c.dtype.is_categorical_kind()) {
    Series s = series_from_any_values_and_dtype(NameStr(c.name), values, DataType::string(), true).value();
    return series_cast(s, c.dtype, CastMode::Strict).value();
  }
  // The values are naive, so the column is first built without a zone in the same unit and then
  // cast to the zoned dtype.
  if (c.dtype.tag() == DTag::Datetime && c.dtype.time_zone()) {
    Series s = series_from_any_values_and_dtype(NameStr(c.name), values, DataType::datetime(c.dtype.time_unit()), true)
                   .value();
    return series_cast(s, c.dtype, CastMode::Strict).value();
  }
  return series_from_any_values_and_dtype(NameStr(c.name), values, c.dtype, true).value();
}

// The value as the checkers compare it: floats by their bits, temporal values by their counts.
std::string canonical(const AnyValue& v) {
  const AnyValueStorage& s = v.storage();
  if (std::holds_alternative<av::Null>(s)) return "null";
  // Comparing bits tells -0.0 (8000000000000000) from 0.0 (0000000000000000) and lets a NaN equal
  // itself, which comparing numbers would not do.
  if (const double* d = std::get_if<double>(&s)) return fmt::format("\"{:016x}\"", std::bit_cast<uint64_t>(*d));
  if (const float* f = std::get_if<float>(&s)) return fmt::format("\"{:08x}\"", std::bit_cast<uint32_t>(*f));
  if (const av::Date* d = std::get_if<av::Date>(&s)) return fmt::format("\"{}\"", d->days);
  if (const av::Datetime* t = std::get_if<av::Datetime>(&s)) return fmt::format("\"{}\"", t->value);
  if (const bool* b = std::get_if<bool>(&s)) return *b ? "\"true\"" : "\"false\"";
  // Integers and strings arrive here. Integers are compared as text, so an Int8 value of -128
  // matches the Int32 -128 that the reader returns.
  std::string text = value_text(v, kNoCut).value();
  std::string json = "\"";
  for (unsigned char ch : text) {
    if (ch == '"' || ch == '\\') {
      json += '\\';
      json += char(ch);
    } else if (ch < 0x20) {
      json += fmt::format("\\u{:04x}", ch);
    } else {
      json += char(ch);
    }
  }
  return json + "\"";
}

// Hands out the chunks in batches of at most one per thread slot, numbered in order.
class ChunkSource final : public pipe::PipeSource {
 public:
  explicit ChunkSource(std::vector<DataFrame> chunks) : chunks_(std::move(chunks)) {}
  Result<pipe::SourcePoll> next_batches(const pipe::PipeContext&) override {
    // Also the answer for an empty list of chunks, since next_ starts at 0.
    if (next_ == chunks_.size()) return pipe::SourcePoll::exhausted();
    // With 4 threads the 31 chunks go out as seven batches of 4 and one of 3.
    const size_t n = std::min(thread_count(), chunks_.size() - next_);
    // The counter is read here and advanced only after the batch is built, which relies on no
    // other source advancing it in between; run has just this one source.
    const uint32_t base = pipe::chunk_counter_load();
    std::vector<pipe::ChunkBatch> out;
    // The chunks are moved out, so a source can be run through only once. The numbers follow chunk
    // order, which matters because run compares the file with the frame row by row.
    for (size_t i = 0; i < n; ++i) out.push_back({std::move(chunks_[next_ + i]), base + uint32_t(i)});
    next_ += n;
    pipe::chunk_counter_add(uint32_t(n));
    return pipe::SourcePoll::batches(std::move(out));
  }
  std::string_view kind_name() const override { return "chunks"; }

 private:
  std::vector<DataFrame> chunks_;
  size_t next_ = 0;
};

// Builds the frame, writes it through the pipeline, reads it back, compares and writes
// expected.json. Returns 0 only if each value and the row count agree, and 1 for a mismatch or for
// a failed open, write or read.
int run(const std::string& dir) {
  const std::vector<ColumnSpec> cols = specs();
  std::vector<Column> columns;
  auto schema = std::make_shared<Schema>();
  // schema describes what is written, read_schema what the reader is asked for. Both are filled in
  // the order of cols, so column i is the same column on both sides of the comparison.
  auto read_schema = std::make_shared<Schema>();
  for (const ColumnSpec& c : cols) {
    columns.emplace_back(build(c));
    schema->insert(NameStr(c.name), c.dtype);
    // Zoned values are written as UTC wall-clock text: read back as naive instants. The Null
    // column is read as text, all null; Int8 and Int16 columns as Int32.
    DataType read = c.dtype;
    if (read.tag() == DTag::Datetime) read = DataType::datetime(read.time_unit());
    if (read.tag() == DTag::Null) read = DataType::string();
    // The reader's narrowest integers.
    if (read.tag() == DTag::Int8 || read.tag() == DTag::Int16) read = DataType::int32();
    read_schema->insert(NameStr(c.name), read);
  }
  const DataFrame frame = frame_new(std::move(columns)).value();
  std::vector<DataFrame> chunks;
  // The last slice asks for 97 rows where only 90 are left and relies on frame_slice stopping at
  // the end.
  for (size_t r = 0; r < kRows; r += kChunkRows) chunks.push_back(frame_slice(frame, int64_t(r), kChunkRows));

  const std::string path = dir + "/values.csv";
  Result<pipe::PipeSinkPtr> sink = pipe::open_csv_sink(path, io::CsvWriterOptions{}, schema);
  if (!sink) {
    std::fprintf(stderr, "open: %s\n", sink.error().display().c_str());
    return 1;
  }
  std::vector<pipe::PipeSourcePtr> sources;
  sources.push_back(std::make_unique<ChunkSource>(std::move(chunks)));
  std::vector<pipe::PipeLine> pipelines;
  // The pipeline takes over both the source and the sink; nothing here touches them afterwards.
  pipelines.push_back(pipe::new_simple_pipeline(std::move(sources), {}, std::move(*sink), false));
  expr::RunState state;
  // Has to finish before the path is opened again for reading, as the comparison needs the
  // complete file.
  if (Result<DataFrame> r = pipe::execute_pipelines(state, pipelines); !r) {
    std::fprintf(stderr, "write: %s\n", r.error().display().c_str());
    return 1;
  }

  // Read back by the engine's own reader, the empty field being the null marker.
  io::CsvReadOptions o = io::csv_read_options_default();
  // Setting the dtypes keeps the comparison independent of type inference, which would have
  // nothing to go on in the column that is null throughout.
  o.schema = read_schema;
  // Wrapped in a lambda that is called at once, because the macro returns an error Result from the
  // enclosing function and run itself returns an int.
  Result<DataFrame> back = [&]() -> Result<DataFrame> {
    VEXIL_ASSIGN_OR_RETURN(lazy::LazyFrame lf, lazy::CsvScanBuilder(path).with_options(std::move(o)).finish());
    return std::move(lf).collect();
  }();
  if (!back) {
    std::fprintf(stderr, "read: %s\n", back.error().display().c_str());
    return 1;
  }
  int failures = 0;
  std::string json = "{\"rows\": " + std::to_string(kRows) + ", \"columns\": [";
  for (size_t i = 0; i < cols.size(); ++i) {
    const Series& want = frame.columns()[i].materialized_series();
    const Series& got = back->columns()[i].materialized_series();
    json +=
        fmt::format("{}{{\"name\": \"{}\", \"kind\": \"{}\", \"values\": [", i ? ", " : "", cols[i].name, cols[i].kind);
    for (size_t r = 0; r < kRows; ++r) {
      const std::string w = canonical(want.get_value_unchecked(r));
      const std::string g = canonical(got.get_value_unchecked(r));
      // The increment runs only on a mismatch, so failures counts them all while only the first 10
      // are printed.
      if (w != g && failures++ < 10)
        std::fprintf(stderr, "%s row %zu: read %s, wrote %s\n", cols[i].name.c_str(), r, g.c_str(), w.c_str());
      // The written value goes into the file, not the one read back, so the other readers are held
      // to the source data even if the engine's reader is wrong.
      json += (r ? "," : "") + w;
    }
    json += "]}";
  }
  json += "]}\n";
  // Written even when values differ, so the independent readers can still be run on the same CSV.
  std::ofstream(dir + "/expected.json") << json;
  if (back->height() != kRows) {
    std::fprintf(stderr, "read %zu rows, wrote %zu\n", back->height(), kRows);
    return 1;
  }
  std::printf("csv_write_files: %zu rows of %zu columns at %zu threads%s\n", kRows, cols.size(), thread_count(),
              failures ? "; the engine's reader DIFFERS" : "; the engine's reader agrees");
  return failures ? 1 : 0;
}

}  // namespace
}  // namespace vexil

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: csv_write_files <directory>\n");
    // Exit code 2 keeps wrong usage apart from the 1 that run returns for a failed check or step.
    return 2;
  }
  return vexil::run(argv[1]);
}
