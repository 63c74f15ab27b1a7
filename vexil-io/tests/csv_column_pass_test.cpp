/// Tests of the column pass against the line loop it stands in for: the structural scan in both
/// instruction sets against a byte walk, whole ranges of generated and damaged text parsed both
/// ways, and reads through small windows against whole reads.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "vexil-arrow/array/binview/binview.h"
#include "vexil-arrow/array/boolean/boolean.h"
#include "vexil-arrow/array/primitive/primitive.h"
#include "vexil-io/csv/read/column_pass.h"
#include "vexil-io/csv/read/read_impl.h"
#include "vexil-io/csv/read/structural.h"
#include "vexil-io/utils/scan_source.h"
#include "vexil-io/utils/scan_windows.h"
#include "vexil-testing/testing.h"

namespace vexil::io {
namespace {

std::span<const uint8_t> as_bytes(std::string_view s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

// ---- Structural scan
// ------------------------------------------------------------------------------

// What the scan must find, by a byte walk in which every quote toggles: the separators and line
// ends outside quotes before the first quote that opens after a byte other than a separator, line
// end or quote, and that quote's offset (SIZE_MAX when none).
struct ReferenceScan {
  std::vector<uint32_t> ends;
  size_t line_ends = 0;
  size_t stray = SIZE_MAX;
  uint64_t quotes = 0;   // up to the last line end
  uint64_t opening = 0;  // of them, those at a field start
};

ReferenceScan reference_scan(std::string_view t, const detail::StructuralBytes& b) {
  ReferenceScan r;
  bool inside = false;
  bool field_start = true;
  uint64_t quotes = 0, opening = 0;
  for (size_t i = 0; i < t.size(); ++i) {
    const uint8_t c = static_cast<uint8_t>(t[i]);
    if (b.quoting && c == b.quote) {
      if (!inside) {
        const uint8_t before = i == 0 ? b.eol : static_cast<uint8_t>(t[i - 1]);
        if (before != b.sep && before != b.eol && before != b.quote) {
          r.stray = i;
          return r;
        }
      }
      ++quotes;
      if (field_start) ++opening;
      inside = !inside;
      field_start = false;
      continue;
    }
    field_start = false;
    if (inside || (c != b.sep && c != b.eol)) continue;
    r.ends.push_back(static_cast<uint32_t>(i));
    field_start = true;
    if (c == b.eol) {
      ++r.line_ends;
      r.quotes = quotes;
      r.opening = opening;
    }
  }
  return r;
}

TEST(CsvColumnPassTest, StructuralScanMatchesAByteWalkInBothInstructionSets) {
  std::mt19937 rng(23);
  SCOPED_TRACE("seed 23");
  const detail::StructuralBytes settings[] = {{',', '"', '\n', true},
                                              {';', '\'', '\n', true},
                                              {',', '"', '\n', false},
                                              {'\t', '"', '\r', true}};
  for (int iter = 0; iter < 3000; ++iter) {
    const detail::StructuralBytes& b = settings[iter % 4];
    // Texts of mostly plain bytes, with quotes at field starts and, now and then, a stray one.
    const size_t len = rng() % 400;
    std::string t;
    for (size_t i = 0; i < len; ++i) {
      const uint32_t v = rng() % 100;
      const bool at_start =
          t.empty() || t.back() == static_cast<char>(b.sep) || t.back() == static_cast<char>(b.eol);
      if (v < 12) {
        t += static_cast<char>(b.sep);
      } else if (v < 18) {
        t += static_cast<char>(b.eol);
      } else if (v < 26 && (at_start || v < 20 || iter % 7 == 0)) {
        t += static_cast<char>(b.quote);
      } else if (v < 28) {
        t += '\r';
      } else {
        t += static_cast<char>('a' + v % 26);
      }
    }
    SCOPED_TRACE(::testing::PrintToString(t));
    const ReferenceScan want = reference_scan(t, b);
    std::vector<uint32_t> ends(t.size() + 64);
    std::vector<detail::StructuralScan (*)(const uint8_t*, size_t, const detail::StructuralBytes&,
                                           uint32_t*)>
        forms{&detail::scan_structure_sse2, &detail::scan_structure};
    if (detail::structural_scan_uses_avx2()) forms.push_back(&detail::scan_structure_avx2);
    for (auto scan : forms) {
      const detail::StructuralScan got =
          scan(reinterpret_cast<const uint8_t*>(t.data()), t.size(), b, ends.data());
      if (want.stray == SIZE_MAX) {
        ASSERT_FALSE(got.unsure);
        ASSERT_EQ(got.scanned, t.size());
      } else {
        // The scan stops at the block of the stray quote, or earlier at a block that only parity
        // doubts; whatever it covered agrees with the walk.
        ASSERT_TRUE(got.unsure);
        ASSERT_LE(got.scanned, want.stray / 64 * 64);
      }
      std::vector<uint32_t> covered;
      for (uint32_t e : want.ends) {
        if (e < got.scanned) covered.push_back(e);
      }
      ASSERT_EQ(std::vector<uint32_t>(ends.begin(), ends.begin() + got.n_ends), covered);
      size_t line_ends = 0;
      for (uint32_t e : covered) line_ends += static_cast<uint8_t>(t[e]) == b.eol;
      ASSERT_EQ(got.n_line_ends, line_ends);
      if (line_ends > 0) {
        ASSERT_EQ(static_cast<uint8_t>(t[ends[got.last_line_end_entry]]), b.eol);
      }
      if (b.quoting && !got.unsure) {
        EXPECT_EQ(got.quotes, want.quotes);
        EXPECT_EQ(got.opening_quotes, want.opening);
      }
    }
  }
}

// ---- Whole ranges: by columns against by lines
// ----------------------------------------------------

std::string cell_text(const CsvColumnData& c, size_t i) {
  const arrow::Array& a = *c.array;
  if (!a.is_valid(i)) return "null";
  switch (c.dtype.tag()) {
    case DTag::Boolean:
      return static_cast<const arrow::BooleanArray&>(a).value(i) ? "T" : "F";
    case DTag::Int64:
      return std::to_string(static_cast<const arrow::PrimitiveArray<int64_t>&>(a).value(i));
    case DTag::Float64: {
      const double v = static_cast<const arrow::PrimitiveArray<double>&>(a).value(i);
      uint64_t bits;
      std::memcpy(&bits, &v, 8);
      return std::to_string(bits);
    }
    case DTag::String:
      return "<" + std::string(static_cast<const arrow::Utf8ViewArray&>(a).value(i)) + ">";
    case DTag::Date:
      return std::to_string(static_cast<const arrow::PrimitiveArray<int32_t>&>(a).value(i));
    default:
      return "?";
  }
}

// The outcome of one parse: the error message, or the position reached and every buffer's values.
std::string parse_outcome(std::string_view text, const Schema& schema, const CsvParseOptions& parse,
                          bool ignore_errors, std::span<const uint64_t> projection,
                          const CompiledNullValues* nulls, CsvLineRange range, bool by_columns,
                          bool* gave_up = nullptr) {
  const std::vector<std::string_view> names = schema.names();
  range.bytes = as_bytes(text);
  range.names = names;
  auto buffers = init_csv_field_buffers(projection, 8, schema, parse.quote_char, parse.encoding,
                                        parse.decimal_comma);
  if (!buffers) return "setup error";
  Result<size_t> reached = EngineError::compute("unset");
  if (by_columns) {
    Result<std::optional<size_t>> r =
        parse_range_by_columns(*buffers, range, parse, ignore_errors, projection, nulls);
    if (r && !r->has_value()) {
      if (gave_up != nullptr) *gave_up = true;
      return "gave up";
    }
    reached = r ? Result<size_t>(**r) : Result<size_t>(r.error());
  } else {
    reached = parse_range_by_lines(*buffers, range, parse, ignore_errors, projection, nulls);
  }
  if (!reached) return "error: " + std::string(reached.error().message());
  std::string out = "at " + std::to_string(*reached) + "\n";
  for (CsvFieldBuffer& b : *buffers) {
    const CsvColumnData c = std::move(b).finish();
    for (size_t i = 0; i < c.array->len(); ++i) out += cell_text(c, i) + " ";
    out += "\n";
  }
  return out;
}

// Text of `rows` lines in the columns of `kinds`, damaged now and then: stray and unclosed quotes,
// doubled quotes, quoted line ends, carriage returns, ragged and blank lines, null markers, values
// that do not parse, and fields longer than a scan slice.
enum class Kind { Int, Float, Bool, Text, Quoted, Day };

std::string generated_text(std::mt19937& rng, const std::vector<Kind>& kinds, size_t rows,
                           int damage) {
  std::string t;
  for (size_t r = 0; r < rows; ++r) {
    const size_t width = damage > 0 && rng() % 200 == 0 ? rng() % (kinds.size() + 2) : kinds.size();
    if (width == 0) {
      t += "\n";
      continue;
    }
    for (size_t c = 0; c < width; ++c) {
      if (c > 0) t += ',';
      const uint32_t v = rng();
      const Kind k = c < kinds.size() ? kinds[c] : Kind::Text;
      if (v % 37 == 0) {
        t += (v >> 8) % 2 ? "NA" : "";
        continue;
      }
      switch (k) {
        case Kind::Int:
          t += std::to_string(static_cast<int64_t>(v) - (1ll << 31));
          break;
        case Kind::Float:
          t += fmt::format("{}.{:0{}}", static_cast<int>(v % 2000) - 1000, v % 100000,
                           1 + (v >> 20) % 14);
          break;
        case Kind::Bool:
          t += v % 2 ? "true" : "FALSE";
          break;
        case Kind::Text:
          t += "w" + std::to_string(v % 1000);
          break;
        case Kind::Quoted: {
          const char* texts[] = {"\"g0677\"", "\"Garcia, Bob\"", "\"a\"\"b\"", "\"l\nm\"",
                                 "\"\"",      "\"p\r\nq\""};
          t += texts[v % 6];
          break;
        }
        case Kind::Day:
          t += fmt::format("2021-{:02}-{:02}", 1 + v % 12, 1 + (v >> 8) % 28);
          break;
      }
      if (damage > 0 && (v >> 12) % 500 == 0) {
        const char* hurts[] = {"\"y", "x\"z", "\"open", "zz", "\"ab\"cd", "1e5", "-", "\"q\"r"};
        t += hurts[(v >> 3) % 8];
      }
    }
    if (damage > 1 && rng() % 1500 == 0) t += std::string(70000, 'L');  // past a slice
    t += rng() % 9 == 0 ? "\r\n" : "\n";
  }
  return t;
}

TEST(CsvColumnPassTest, RangesParseByColumnsAsTheLineLoopDoes) {
  std::mt19937 rng(31);
  SCOPED_TRACE("seed 31");
  const CompiledNullValues nulls(CompiledNullValues::AllColumns{{"NA", ""}});
  for (int iter = 0; iter < 160; ++iter) {
    SCOPED_TRACE(iter);
    std::vector<Kind> kinds;
    const size_t width = 1 + rng() % 6;
    for (size_t c = 0; c < width; ++c) kinds.push_back(static_cast<Kind>(rng() % 6));
    Schema schema;
    for (size_t c = 0; c < width; ++c) {
      const DataType types[] = {DataType::int64(),  DataType::float64(), DataType::boolean(),
                                DataType::string(), DataType::string(),  DataType::date()};
      // A third of the columns are read as text whatever they hold.
      const DataType dt = rng() % 3 == 0 ? DataType::string() : types[static_cast<int>(kinds[c])];
      schema.insert(NameStr(std::string(1, static_cast<char>('a' + c))), dt);
    }
    const int damage = static_cast<int>(rng() % 3);
    const std::string text = generated_text(rng, kinds, 200 + rng() % 6000, damage);
    CsvParseOptions parse;
    parse.truncate_ragged_lines = rng() % 2 == 0;
    parse.missing_is_null = rng() % 2 == 0;
    const bool ignore_errors = rng() % 3 == 0;
    std::vector<uint64_t> projection;
    for (uint64_t c = 0; c < width; ++c) {
      if (rng() % 3 != 0 || c + 1 == width) projection.push_back(c);
    }
    CsvLineRange range;
    range.start = 0;
    range.stop = text.size();
    switch (rng() % 4) {
      case 0:
        range.soft_stop = rng() % (text.size() + 1);
        break;
      case 1:
        range.max_rows = rng() % 3000;
        break;
      case 2:
        range.input_ends_at_stop = false;
        break;
      default:
        break;
    }
    if (range.max_rows == 0) range.max_rows = 1;
    const CompiledNullValues* n = rng() % 4 == 0 ? nullptr : &nulls;
    const std::string lines =
        parse_outcome(text, schema, parse, ignore_errors, projection, n, range, false);
    bool gave_up = false;
    const std::string columns =
        parse_outcome(text, schema, parse, ignore_errors, projection, n, range, true, &gave_up);
    if (gave_up) {
      // The column pass hands a failing field back: the line loop must fail there too.
      EXPECT_EQ(lines.rfind("error: ", 0), 0u) << lines.substr(0, 300);
    } else {
      ASSERT_EQ(columns, lines);
    }
  }
}

// ---- Reads through small windows
// --------------------------------------------------------------------

std::string read_outcome(const Result<CsvReadChunks>& r) {
  if (!r) return "error: " + std::string(r.error().message());
  std::string out = std::to_string(r->height) + " rows\n";
  for (size_t c = 0; c < r->fields.size(); ++c) {
    for (const auto& chunk : r->chunks) {
      for (size_t i = 0; i < chunk.height; ++i) out += cell_text(chunk.columns[c], i) + " ";
    }
    out += "\n";
  }
  return out;
}

// A file holding `text`, removed at the end of the scope.
struct TempFile {
  explicit TempFile(const std::string& text) {
    char name[] = "/tmp/vexil_csv_window_XXXXXX";
    const int fd = ::mkstemp(name);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    ::close(fd);
    path = name;
  }
  ~TempFile() { std::remove(path.c_str()); }
  std::string path;
};

// Reads that never hold the input whole (through a small window on one thread, in two positioned
// passes on several) give the whole read's outcome; a positioned read that cannot stand in for a
// whole one says so.
TEST(CsvColumnPassTest, WindowedAndPositionedReadsMatchWholeReads) {
  std::mt19937 rng(37);
  SCOPED_TRACE("seed 37");
  int positioned_reads = 0;
  for (int iter = 0; iter < 60; ++iter) {
    SCOPED_TRACE(iter);
    std::vector<Kind> kinds{Kind::Int, Kind::Quoted, Kind::Float, Kind::Text, Kind::Bool};
    kinds.resize(1 + rng() % kinds.size());
    const std::string body =
        generated_text(rng, kinds, 50 + rng() % 3000, static_cast<int>(rng() % 3));
    std::string header;
    for (size_t c = 0; c < kinds.size(); ++c)
      header += (c ? "," : "") + std::string(1, static_cast<char>('a' + c));
    std::string text = header + "\n" + body;
    if (rng() % 3 == 0 && !text.empty()) text.pop_back();  // no final line end
    if (iter % 11 == 0) text += "\xC3\x28";                // invalid text at the very end
    auto schema = std::make_shared<Schema>();
    for (size_t c = 0; c < kinds.size(); ++c) {
      schema->insert(NameStr(std::string(1, static_cast<char>('a' + c))), DataType::string());
    }
    CsvReadOptions options;
    options.schema = schema;
    options.n_threads = 1 + rng() % 3;
    options =
        std::move(options).with_null_values(CsvNullValues{CsvNullValues::AllColumns{{"NA", ""}}});
    auto prepared = [&] {
      return csv_reader_setup(SharedBytes::from_vector({text.begin(), text.end()}), options);
    };
    ASSERT_OK_AND_ASSIGN(PreparedCsvReader whole_reader, prepared());
    const std::string whole = read_outcome(read_csv_parallel_chunks(std::move(whole_reader)));
    ASSERT_OK_AND_ASSIGN(PreparedCsvReader head_reader, prepared());
    ASSERT_OK_AND_ASSIGN(size_t start, prepared_data_start(head_reader, as_bytes(text)));
    // The window seeds from a short head the source read, then reads the rest of the file.
    const size_t held = std::min(text.size(), start + rng() % 100);
    const size_t window = 64 + rng() % 5000;
    TempFile file(text);
    ScanSourceRef ref;
    ref.v = ScanSourceRef::PathEntry{file.path};
    ASSERT_OK_AND_ASSIGN(ScanSource source, ScanSource::open(ref, false));
    ASSERT_OK(source.read_to(held));
    ASSERT_OK_AND_ASSIGN(ScanWindows windows, ScanWindows::from_source(std::move(source)));
    windows.consume(start);
    const std::string windowed =
        read_outcome(read_csv_windowed_chunks(std::move(head_reader), windows, window));
    ASSERT_EQ(windowed, whole) << "window " << window;

    CsvReadOptions several = options;
    several.n_threads = 2 + rng() % 3;
    ASSERT_OK_AND_ASSIGN(
        PreparedCsvReader whole_several,
        csv_reader_setup(SharedBytes::from_vector({text.begin(), text.end()}), several));
    const std::string whole_text = read_outcome(read_csv_parallel_chunks(std::move(whole_several)));
    ASSERT_OK_AND_ASSIGN(
        PreparedCsvReader positioned_reader,
        csv_reader_setup(SharedBytes::from_vector({text.begin(), text.end()}), several));
    positioned_reader.input =
        SharedBytes::borrowed(as_bytes(text).first(std::max(held, start + 1)));
    const CsvReadAt read_at = [&](uint64_t offset, std::span<uint8_t> dst) -> Result<size_t> {
      if (offset >= text.size()) return size_t{0};
      const size_t n = std::min<size_t>(dst.size(), text.size() - offset);
      std::memcpy(dst.data(), text.data() + offset, n);
      return n;
    };
    Result<std::optional<CsvReadChunks>> positioned =
        read_csv_positioned_chunks(std::move(positioned_reader), start, text.size(), read_at);
    if (!positioned) {
      ASSERT_EQ("error: " + std::string(positioned.error().message()), whole_text);
    } else if (positioned->has_value()) {
      ++positioned_reads;
      ASSERT_EQ(read_outcome(std::move(**positioned)), whole_text);
    }
  }
  EXPECT_GT(positioned_reads, 20);
}

// A file cut short while a positioned read goes through it (after any number of reads) makes the
// read decline, so its caller reads the file whole again; a read that saw no cut gives the whole
// read's outcome.
TEST(CsvColumnPassTest, APositionedReadDeclinesAFileCutShortMeanwhile) {
  std::mt19937 rng(41);
  std::string text = "a,b\n";
  for (int i = 0; i < 40000; ++i) text += std::to_string(i) + ",\"x " + std::to_string(i % 13) + "\"\n";
  auto schema = std::make_shared<Schema>();
  schema->insert(NameStr("a"), DataType::int64());
  schema->insert(NameStr("b"), DataType::string());
  CsvReadOptions options;
  options.schema = schema;
  options.n_threads = 4;
  auto prepared = [&] {
    return csv_reader_setup(SharedBytes::from_vector({text.begin(), text.end()}), options);
  };
  ASSERT_OK_AND_ASSIGN(PreparedCsvReader whole_reader, prepared());
  const std::string whole = read_outcome(read_csv_parallel_chunks(std::move(whole_reader)));
  for (const size_t full_reads : {size_t{0}, size_t{1}, size_t{3}, size_t{10}, size_t{1000}}) {
    SCOPED_TRACE(full_reads);
    const size_t cut = text.size() / 2 + rng() % 1000;
    std::atomic<size_t> calls{0};
    std::atomic<bool> cut_seen{false};
    const CsvReadAt read_at = [&](uint64_t offset, std::span<uint8_t> dst) -> Result<size_t> {
      const bool cut_now = calls.fetch_add(1) >= full_reads;
      const size_t size = cut_now ? cut : text.size();
      if (cut_now && offset + dst.size() > cut) cut_seen = true;
      if (offset >= size) return size_t{0};
      const size_t n = std::min<size_t>(dst.size(), size - offset);
      std::memcpy(dst.data(), text.data() + offset, n);
      return n;
    };
    ASSERT_OK_AND_ASSIGN(PreparedCsvReader reader, prepared());
    reader.input = SharedBytes::borrowed(as_bytes(text).first(100));
    ASSERT_OK_AND_ASSIGN(std::optional<CsvReadChunks> got,
                         read_csv_positioned_chunks(std::move(reader), 4, text.size(), read_at));
    if (cut_seen) {
      EXPECT_FALSE(got.has_value());
    } else {
      ASSERT_TRUE(got.has_value());
      EXPECT_EQ(read_outcome(std::move(*got)), whole);
    }
  }
}

}  // namespace
}  // namespace vexil::io
