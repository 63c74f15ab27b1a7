/// Fuzz target of the CSV line and field parser: the first bytes choose the options, the rest is
/// parsed, split into lines and chunks; nothing may crash and consumption must make progress. Each
/// column parsed alone must give the column of the whole parse, and chunks cut in parallel (or by
/// the sequential scans) parsed one by one must give the whole parse's outcome. The column pass
/// (vector scan, a column at a time) must give the plain line loop's outcome on the same bytes, and
/// the number parsers' fast paths the plain parsers' values on every field of them.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "vexil-arrow/array/binview/binview.h"
#include "vexil-arrow/array/boolean/boolean.h"
#include "vexil-arrow/array/primitive/primitive.h"
#include "vexil-io/csv/read/buffer.h"
#include "vexil-io/csv/read/chunks.h"
#include "vexil-io/csv/read/column_pass.h"
#include "vexil-io/csv/read/data_start.h"
#include "vexil-arrow/fmt/number_parse.h"
#include "vexil-io/csv/read/parser.h"
#include "vexil-io/csv/read/row_count.h"
#include "vexil-testing/io/vector_field_buffer.h"
#include "vexil-utils/worker_pool.h"

using vexil::io::testing::VectorFieldBuffer;

#ifdef VEXIL_FUZZ_TRACE_PC_HOOK
// g++ coverage: the linker routes every instrumented block's trace-pc call here (--wrap); a counter
// picked by the block's address is bumped, and the counters are handed to the fuzzer as features.
namespace {
uint8_t g_counters[1 << 16];
}
extern "C" void __sanitizer_cov_8bit_counters_init(uint8_t* start, uint8_t* stop);
extern "C" __attribute__((no_sanitize_coverage)) void __wrap___sanitizer_cov_trace_pc() {
  auto pc = reinterpret_cast<uintptr_t>(__builtin_return_address(0));
  g_counters[(pc ^ (pc >> 16)) & 0xFFFF]++;
}
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  __sanitizer_cov_8bit_counters_init(g_counters, g_counters + sizeof g_counters);
  return 0;
}
#endif


// Stops the run naming the broken expectation.
#define FUZZ_EXPECT(cond)                                                   \
  do {                                                                      \
    if (!(cond)) {                                                          \
      std::fprintf(stderr, "expectation failed: %s (line %d)\n", #cond, __LINE__); \
      std::abort();                                                         \
    }                                                                       \
  } while (false)

namespace {

using vexil::io::CsvParseOptions;

// The outcome of parsing ranges of `bytes` in order: the first error's message, or every column's
// values.
struct Outcome {
  std::string error;
  std::vector<std::vector<std::string>> columns;
  bool operator==(const Outcome&) const = default;
};

Outcome parse_ranges(std::span<const uint8_t> bytes,
                     const std::vector<std::pair<size_t, size_t>>& ranges,
                     const CsvParseOptions& opts, const std::vector<VectorFieldBuffer::Kind>& kinds,
                     std::span<const uint64_t> projection,
                     std::span<const std::string_view> names) {
  std::vector<VectorFieldBuffer> buffers;
  for (uint64_t i : projection) buffers.emplace_back(kinds[i], opts.quote_char.value_or('"'));
  Outcome out;
  for (auto [s, e] : ranges) {
    auto r = vexil::io::parse_csv_lines<VectorFieldBuffer>(
        bytes.subspan(s, e - s), opts, s, opts.missing_is_null, nullptr, projection, buffers,
        UINT32_MAX, names);
    if (!r) {
      out.error = std::string(r.error().message());
      return out;
    }
    FUZZ_EXPECT(*r == e - s);  // a chunk parse ends exactly at its chunk's end
  }
  for (const auto& b : buffers) out.columns.push_back(b.texts());
  return out;
}

// Row i of a parsed column as text; doubles by their bits, so every value must match exactly.
std::string typed_cell(const vexil::io::CsvColumnData& c, size_t i) {
  namespace arrow = vexil::arrow;
  const arrow::Array& a = *c.array;
  if (!a.is_valid(i)) return "null";
  switch (c.dtype.tag()) {
    case vexil::DTag::Boolean:
      return static_cast<const arrow::BooleanArray&>(a).value(i) ? "T" : "F";
    case vexil::DTag::Int64:
      return std::to_string(static_cast<const arrow::PrimitiveArray<int64_t>&>(a).value(i));
    case vexil::DTag::Float64: {
      const double v = static_cast<const arrow::PrimitiveArray<double>&>(a).value(i);
      uint64_t bits;
      std::memcpy(&bits, &v, 8);
      return std::to_string(bits);
    }
    case vexil::DTag::String:
      return std::string(static_cast<const arrow::Utf8ViewArray&>(a).value(i));
    default:
      return "?";
  }
}

// The outcome of parsing `bytes` into the reader's own typed buffers, by the column pass or by the
// plain line loop: the error message, or the position reached and every column's values as text.
// `gave_up` is set when the column pass handed a failing field back to its caller.
std::string typed_outcome(std::span<const uint8_t> bytes, const CsvParseOptions& opts,
                          const vexil::Schema& schema, std::span<const uint64_t> projection,
                          vexil::io::CsvLineRange range, bool by_columns, bool& gave_up) {
  using namespace vexil::io;
  const std::vector<std::string_view> names = schema.names();
  range.bytes = bytes;
  range.names = names;
  const CompiledNullValues nulls(CompiledNullValues::AllColumns{{"NA", ""}});
  auto buffers = init_csv_field_buffers(projection, 4, schema, opts.quote_char, opts.encoding, false);
  FUZZ_EXPECT(buffers.has_value());
  vexil::Result<size_t> reached = vexil::EngineError::compute("unset");
  if (by_columns) {
    auto r = parse_range_by_columns(*buffers, range, opts, false, projection, &nulls);
    if (r && !r->has_value()) {
      gave_up = true;
      return {};
    }
    reached = r ? vexil::Result<size_t>(**r) : vexil::Result<size_t>(r.error());
  } else {
    reached = parse_range_by_lines(*buffers, range, opts, false, projection, &nulls);
  }
  if (!reached) return "error: " + std::string(reached.error().message());
  std::string out = std::to_string(*reached) + ";";
  for (CsvFieldBuffer& b : *buffers) {
    const CsvColumnData c = std::move(b).finish();
    for (size_t i = 0; i < c.array->len(); ++i) out += typed_cell(c, i) + "|";
    out += ";";
  }
  return out;
}

// A plain digit loop over `[+-]?[0-9]+` with checked arithmetic.
std::optional<int64_t> reference_int64(std::span<const uint8_t> t) {
  size_t i = 0;
  const bool negative = !t.empty() && t[0] == '-';
  if (!t.empty() && (t[0] == '+' || t[0] == '-')) i = 1;
  if (i == t.size()) return std::nullopt;
  __int128 v = 0;
  for (; i < t.size(); ++i) {
    if (t[i] < '0' || t[i] > '9') return std::nullopt;
    v = v * 10 + (t[i] - '0');
    if (v > (__int128{1} << 64)) v = __int128{1} << 64;  // out of range already
  }
  if (negative) v = -v;
  if (v < std::numeric_limits<int64_t>::min() || v > std::numeric_limits<int64_t>::max()) {
    return std::nullopt;
  }
  return static_cast<int64_t>(v);
}

// The number parsers on one field, copied into a block of its exact size so a read past it shows
// under the address sanitizer: the integer parser against the digit loop, the float parsers' short
// path against the general parser, bit for bit.
void check_number_field(std::span<const uint8_t> field) {
  std::vector<uint8_t> exact(field.begin(), field.end());
  const uint8_t* p = exact.data();
  int64_t i = 0;
  const std::optional<int64_t> want = reference_int64(field);
  const bool ok = vexil::arrow::parse_integer_text<int64_t>(p, exact.size(), i);
  FUZZ_EXPECT(ok == want.has_value() && (!ok || i == *want));
  double fast = 0, general = 0;
  const bool ok_fast = vexil::arrow::parse_float_text<double>(p, exact.size(), fast);
  FUZZ_EXPECT(ok_fast == vexil::arrow::detail::parse_float_text_general<double>(p, exact.size(), general));
  FUZZ_EXPECT(!ok_fast || std::memcmp(&fast, &general, sizeof fast) == 0);
  float fast_f = 0, general_f = 0;
  const bool ok_fast_f = vexil::arrow::parse_float_text<float>(p, exact.size(), fast_f);
  FUZZ_EXPECT(ok_fast_f ==
              vexil::arrow::detail::parse_float_text_general<float>(p, exact.size(), general_f));
  FUZZ_EXPECT(!ok_fast_f || std::memcmp(&fast_f, &general_f, sizeof fast_f) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 5) return 0;
  const uint8_t flags = data[0];
  CsvParseOptions opts;
  opts.separator = (flags & 1) ? data[1] : ',';
  opts.quote_char = (flags & 2) ? std::optional<uint8_t>() : std::optional<uint8_t>('"');
  opts.eol_char = (flags & 4) ? data[2] : '\n';
  opts.truncate_ragged_lines = flags & 8;
  opts.missing_is_null = flags & 16;
  if (flags & 32) opts.comment_prefix = vexil::io::CsvCommentPrefix::single('#');
  const size_t n_cols = 1 + (data[3] % 4);
  const uint64_t step = 1 + data[4] % 97;
  std::span<const uint8_t> bytes(data + 5, size - 5);

  std::vector<VectorFieldBuffer::Kind> kinds;
  std::vector<uint64_t> projection;
  std::vector<std::string_view> names;
  for (size_t i = 0; i < n_cols; ++i) {
    kinds.push_back(static_cast<VectorFieldBuffer::Kind>(((data[3] >> 2) + i) % 4));
    projection.push_back(i);
    names.push_back("c");
  }
  if (flags & 64) projection.back() = n_cols - 1;  // keep ascending; exercise a narrower schema
  std::vector<std::string_view> wide = names;
  if (flags & 128) {
    wide.push_back("extra");
    kinds.push_back(VectorFieldBuffer::Kind::String);
  }

  // Line-limited calls, as the batched readers make them.
  {
    std::vector<VectorFieldBuffer> buffers;
    for (size_t i = 0; i < n_cols; ++i) buffers.emplace_back(kinds[i], opts.quote_char.value_or('"'));
    size_t read = 0;
    while (read < bytes.size()) {
      auto r = vexil::io::parse_csv_lines<VectorFieldBuffer>(bytes.subspan(read), opts, read,
                                                             flags & 16, nullptr, projection,
                                                             buffers, 3, wide);
      if (!r || *r == 0) break;
      FUZZ_EXPECT(*r <= bytes.size() - read);
      read += *r;
    }
  }

  // The whole parse, then each column alone: where both succeed the values agree, and a column
  // alone fails only where the whole parse fails.
  const std::vector<std::pair<size_t, size_t>> all{{0, bytes.size()}};
  const Outcome whole = bytes.empty() ? Outcome{} : parse_ranges(bytes, all, opts, kinds, projection, wide);
  if (!bytes.empty()) {
    for (size_t i = 0; i < wide.size(); ++i) {
      const uint64_t one[1] = {i};
      const Outcome alone = parse_ranges(bytes, all, opts, kinds, one, wide);
      if (i >= projection.size()) continue;
      FUZZ_EXPECT(alone.error.empty() || !whole.error.empty());
      FUZZ_EXPECT(!alone.error.empty() || !whole.error.empty() ||
                  alone.columns[0] == whole.columns[i]);
    }
  }

  // Chunks: the parallel cut, the sequential window scan and the batched iterator all cut at line
  // starts, so their chunks parsed one by one give the whole outcome.
  static vexil::WorkerPool pool(4, "csv-fuzz");
  const vexil::io::CsvCommentPrefix* comment = opts.comment();
  std::vector<std::pair<size_t, size_t>> cuts;
  for (const auto& c : vexil::io::parallel_csv_chunks(pool, bytes, step, opts.separator,
                                                      opts.quote_char, opts.eol_char, comment)) {
    cuts.emplace_back(c.start, c.end);
  }
  FUZZ_EXPECT(bytes.empty() || parse_ranges(bytes, cuts, opts, kinds, projection, wide) == whole);
  if (comment == nullptr) {
    uint64_t window = step;
    size_t pos = 0;
    std::vector<std::pair<size_t, size_t>> seq;
    vexil::io::split_csv_chunks(bytes, window, opts.separator, opts.quote_char, opts.eol_char,
                                [&](const vexil::io::CsvChunk& c) {
                                  FUZZ_EXPECT(c.start == pos && c.end > c.start);
                                  pos = c.end;
                                  seq.emplace_back(c.start, c.end);
                                  return true;
                                });
    FUZZ_EXPECT(bytes.empty() || parse_ranges(bytes, seq, opts, kinds, projection, wide) == whole);
  }
  {
    vexil::io::CsvChunkIterator it(bytes, step, opts.separator, opts.quote_char, opts.eol_char,
                                   comment);
    std::vector<std::pair<size_t, size_t>> batched;
    while (auto r = it.next()) batched.push_back(*r);
    FUZZ_EXPECT(bytes.empty() ||
                parse_ranges(bytes, batched, opts, kinds, projection, wide) == whole);
  }
  // The column pass against the plain line loop, in the reader's typed buffers (one type per
  // column from the option bytes), for the whole bytes and for a range cut short in three ways.
  if (vexil::io::csv_column_pass_applies(opts) && !bytes.empty()) {
    vexil::Schema schema;
    const vexil::DataType types[] = {vexil::DataType::int64(), vexil::DataType::float64(),
                                     vexil::DataType::boolean(), vexil::DataType::string()};
    for (size_t i = 0; i < wide.size(); ++i) {
      schema.insert(vexil::NameStr(std::string(1, static_cast<char>('a' + i))),
                    types[(static_cast<size_t>(data[3] >> 2) + i) % 4]);
    }
    vexil::io::CsvLineRange range;
    range.stop = bytes.size();
    switch (data[4] % 4) {
      case 1: range.soft_stop = step * 3; break;
      case 2: range.max_rows = 1 + step % 5; break;
      case 3: range.input_ends_at_stop = false; break;
      default: break;
    }
    bool gave_up = false;
    bool unused = false;
    const std::string plain = typed_outcome(bytes, opts, schema, projection, range, false, unused);
    const std::string fast = typed_outcome(bytes, opts, schema, projection, range, true, gave_up);
    // A failing field handed back by the column pass fails the line loop as well.
    FUZZ_EXPECT(gave_up ? plain.rfind("error: ", 0) == 0 : fast == plain);
  }

  // Every field between separators and line ends (quotes aside) through the number parsers.
  for (size_t from = 0, i = 0; i <= bytes.size(); ++i) {
    if (i == bytes.size() || bytes[i] == opts.separator || bytes[i] == opts.eol_char) {
      check_number_field(bytes.subspan(from, i - from));
      from = i + 1;
    }
  }

  (void)vexil::io::csv_file_chunks(bytes, 3, n_cols, opts.separator, opts.quote_char,
                                   opts.eol_char);
  vexil::io::CsvCountOptions co;
  co.separator = opts.separator;
  co.quote_char = opts.quote_char;
  co.eol_char = opts.eol_char;
  co.has_header = false;
  vexil::io::TaskRunner runner{4, nullptr};
  const uint64_t rows = vexil::io::count_csv_rows_in_bytes(bytes, co, runner);
  // Without comments every line is a row: the count is the whole parse's height after the leading
  // line ends.
  if (comment == nullptr && whole.error.empty() && !whole.columns.empty() && opts.quote_char &&
      opts.separator != opts.eol_char && *opts.quote_char != opts.eol_char) {
    size_t leading = 0;
    while (leading < bytes.size() && bytes[leading] == opts.eol_char) ++leading;
    FUZZ_EXPECT(rows + leading == whole.columns[0].size());
  }
  (void)vexil::io::find_data_start(bytes, {.separator = opts.separator,
                                           .quote_char = opts.quote_char,
                                           .eol_char = opts.eol_char,
                                           .schema_len = n_cols,
                                           .skip_rows = flags & 3u,
                                           .comment_prefix = comment});
  return 0;
}
