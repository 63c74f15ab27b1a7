/// Fast CSV row count: line-aligned ranges counted independently and summed.
#include "vexil-io/csv/read/row_count.h"

#include <atomic>
#include <cmath>
#include <optional>
#include <vector>

#include "vexil-error/env.h"
#include "vexil-error/macros.h"
#include "vexil-error/utf8.h"
#include "vexil-io/csv/read/chunks.h"
#include "vexil-io/csv/read/splitfields.h"
#include "vexil-io/path_utils.h"
#include "vexil-io/utils/scan_source.h"

namespace vexil::io {

uint64_t count_chunk_lines(std::span<const uint8_t> range, uint8_t separator,
                           std::optional<uint8_t> quote, uint8_t eol,
                           const CsvCommentPrefix* comment) {
  const uint8_t* end = range.data() + range.size();
  if (comment == nullptr) {
    // Every line counts: line ends, plus a last line without one.
    auto [n, last] = LineCounter(separator, quote, eol).count(range);
    if (range.empty()) return 0;
    size_t tail_start = n == 0 ? 0 : last + 1;
    return n + (tail_start < range.size() ? 1 : 0);
  }
  LineSplitter lines(range.data(), end, separator, quote, eol, comment);
  std::span<const uint8_t> line;
  uint64_t n = 0;
  while (lines.next(line)) {
    if (!line.empty() && !comment->matches(line.data(), line.size())) ++n;
  }
  return n;
}

std::optional<std::pair<float, float>> sample_line_stats(std::span<const uint8_t> bytes,
                                                         uint8_t separator,
                                                         std::optional<uint8_t> quote, uint8_t eol) {
  constexpr size_t kPerOffset = 512;
  std::vector<size_t> samples;
  samples.reserve(2 * kPerOffset);
  const size_t offsets[2] = {0, static_cast<size_t>(0.75f * static_cast<float>(bytes.size()))};
  for (size_t offset : offsets) {
    if (offset >= bytes.size()) return std::nullopt;
    auto start = find_line_start(bytes.subspan(offset), std::nullopt, separator, quote, eol);
    if (!start) return std::nullopt;
    size_t p = offset + *start + 1;
    for (size_t i = 0; i < kPerOffset; ++i) {
      if (p >= bytes.size()) return std::nullopt;
      const uint8_t* end = bytes.data() + bytes.size();
      const uint8_t* e = detail::find_byte(bytes.data() + p, end, eol);
      if (e == end || e + 1 == end) return std::nullopt;
      size_t sample = static_cast<size_t>(e - (bytes.data() + p)) + 2;
      samples.push_back(sample);
      p += sample;
    }
  }
  float total = 0;
  for (size_t s : samples) total += static_cast<float>(s);
  float n = static_cast<float>(samples.size());
  float mean = total / n;
  float var = 0;
  for (size_t s : samples) {
    float d = static_cast<float>(s) - mean;
    var += d * d;
  }
  return std::pair{mean, std::sqrt(var / n)};
}

uint64_t count_csv_rows_in_bytes(std::span<const uint8_t> bytes, const CsvCountOptions& o,
                                 const TaskRunner& runner) {
  size_t k = 0;
  while (k < bytes.size() && bytes[k] == o.eol_char) ++k;
  bytes = bytes.subspan(k);

  // Size the tasks from sampled line lengths: about 1024 lines or more per task.
  size_t n_ranges = 1;
  if (auto stats = sample_line_stats(bytes, o.separator, o.quote_char, o.eol_char)) {
    float est = static_cast<float>(bytes.size()) / (stats->first - 0.01f * stats->second);
    uint64_t rows = 0;
    if (std::isnan(est) || est <= 0) {
      rows = 0;
    } else if (est >= 1.8e19f) {
      rows = UINT64_MAX;
    } else {
      rows = static_cast<uint64_t>(est);
    }
    n_ranges = static_cast<size_t>(
        std::clamp<uint64_t>(rows / 1024, 1, std::max<size_t>(runner.thread_count, 1)));
  }
  auto ranges = csv_file_chunks(bytes, n_ranges, std::nullopt, o.separator, o.quote_char,
                                o.eol_char);
  uint64_t total = 0;
  const uint8_t sep = o.separator;
  const uint8_t eol = o.eol_char;
  const bool parity_ok = o.quote_char && *o.quote_char != sep && *o.quote_char != eol && sep != eol;
  if (ranges.size() == 1 || o.comment_prefix != nullptr || !parity_ok) {
    // Comment lines ignore quotes, and a quote byte that also ends fields leaves parity no meaning:
    // such ranges cannot be counted without knowing where each starts. Without quoting every cut
    // is a true line start anyway.
    if (o.quote_char && (o.comment_prefix != nullptr || !parity_ok)) ranges = {{0, bytes.size()}};
    std::atomic<uint64_t> sum{0};
    runner.run(ranges.size(), [&](size_t i) {
      auto [s, e] = ranges[i];
      sum.fetch_add(count_chunk_lines(bytes.subspan(s, e - s), sep, o.quote_char, eol,
                                      o.comment_prefix),
                    std::memory_order_relaxed);
    });
    total = sum.load();
  } else {
    // A cut may fall inside a quoted field: count each range for both possible start states and
    // chain the states in input order, so the result never depends on where the cuts fell. Where
    // parity may disagree with the field rule, the rest is counted by walking its lines.
    const uint8_t quote = *o.quote_char;
    std::vector<detail::ParityScan> counts(ranges.size());
    runner.run(ranges.size(), [&](size_t i) {
      auto [s, e] = ranges[i];
      const uint8_t before = s == 0 ? eol : bytes[s - 1];
      counts[i] = detail::parity_scan<true, false>(
          bytes.data() + s, e - s, before == sep || before == eol || before == quote, sep, quote,
          eol);
    });
    bool in_quotes = false;
    std::optional<size_t> last_eol;
    for (size_t i = 0; i < ranges.size(); ++i) {
      const detail::ParityScan& c = counts[i];
      const int k = in_quotes ? 1 : 0;
      if (c.unsure[k] != SIZE_MAX) {
        const size_t from = last_eol ? *last_eol + 1 : 0;
        auto [n, last] = LineCounter(sep, quote, eol).count(bytes.subspan(from));
        total += n;
        if (n != 0) last_eol = from + last;
        break;
      }
      total += c.line_ends[k];
      if (c.last[k] != SIZE_MAX) last_eol = ranges[i].first + c.last[k];
      in_quotes ^= c.odd;
    }
    size_t tail = last_eol ? *last_eol + 1 : 0;
    if (tail < bytes.size()) ++total;
  }
  if (o.has_header && total > 0) --total;
  return total;
}

Result<uint64_t> count_csv_rows(std::string_view path, const CsvCountOptions& options,
                                const TaskRunner& runner) {
  // Remote reading is not part of this system; refuse instead of stopping the process.
  if ((is_valid_utf8(path) && looks_like_cloud_url(path)) || env_is_one("VEXIL_FORCE_ASYNC")) {
    return EngineError::compute("activate 'cloud, ' feature");
  }
  VEXIL_ASSIGN_OR_RETURN(ScanSource source, ScanSource::open({ScanSourceRef::PathEntry{path}}, false));
  VEXIL_TRY(source.bound_lines(options.eol_char));
  VEXIL_ASSIGN_OR_RETURN(SharedBytes read, std::move(source).read_all());
  const std::span<const uint8_t> bytes = read.bytes;
  if (detect_compression(bytes)) return EngineError::compute("activate 'decompress, ' feature");
  return count_csv_rows_in_bytes(bytes, options, runner);
}

}  // namespace vexil::io
