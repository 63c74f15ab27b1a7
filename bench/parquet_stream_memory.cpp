// Peak resident memory of streaming a large Parquet file through the batch reader (a plain main).
//
//   parquet_stream_memory write PATH [row groups] [rows per group]
//   parquet_stream_memory read PATH [row groups per pull] [rows per batch]
//
// `write` makes a file of incompressible integer and float columns (64 groups of 400,000 rows,
// about 1 GB by default). `read` opens it by descriptor, pulls every batch and drops it, and prints
// the resident memory before the first pull and at its peak beside the largest run of chunk bytes
// and the largest batch: a streaming read should hold about one run besides its output.
#include <sys/resource.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "vexil-core/frame/frame.h"
#include "vexil-io/parquet/read/file_reader.h"
#include "vexil-io/parquet/write/batched_writer.h"
#include "vexil-parquet-format/thrift/protocol/byte_sink.h"
#include "vexil-utils/file.h"

namespace {

using namespace vexil;

// Writes or reads a Parquet file in one process and reports how resident memory behaves while
// reading. Writing generates one row group at a time and sends the encoded bytes through a sink
// over a C file. Reading first sizes the column chunks from the metadata, then pulls batches until
// the reader signals its end, and finally takes the peaks from the kernel. The peak is kept per
// process, so the modes run separately and the write cannot raise the read's figure. The sink does
// not own its handle: write() closes it once the writer has finished.
class FileSink final : public parquet::format::ByteSink {
 public:
  explicit FileSink(std::FILE* f) : f_(f) {}
  std::expected<void, IoError> write_all(std::span<const uint8_t> bytes) override {
    // A short count is taken as failure and reported through errno; an empty span writes 0 of 0
    // items and succeeds.
    if (std::fwrite(bytes.data(), 1, bytes.size(), f_) != bytes.size()) {
      return std::unexpected(IoError::from_errno(errno));
    }
    return {};
  }

 private:
  std::FILE* f_;
};

// One xorshift step. The state must not be zero, because zero maps to itself and the sequence
// would stay there. It is advanced in place, so columns and groups continue a single sequence.
uint64_t next(uint64_t& s) {
  s ^= s << 13;
  s ^= s >> 7;
  s ^= s << 17;
  return s;
}

DataFrame group_frame(size_t g, size_t rows, uint64_t& seed) {
  std::vector<Column> cols;
  std::vector<std::optional<int64_t>> id(rows);
  // Ids run on across groups: with 400,000 rows per group, group 2 starts at 800,000.
  for (size_t i = 0; i < rows; ++i) id[i] = int64_t(g * rows + i);
  cols.emplace_back(wrap_column_as_series(Int64Column::from_options(NameStr("id"), id)));
  for (const char* name : {"a", "b", "c", "d"}) {
    std::vector<std::optional<int64_t>> v(rows);
    for (auto& x : v) x = int64_t(next(seed));
    cols.emplace_back(wrap_column_as_series(Int64Column::from_options(NameStr(name), v)));
  }
  std::vector<std::optional<double>> x(rows);
  // The top 53 bits scaled by 2^-53 give an exact double in [0, 1).
  for (auto& v : x) v = double(next(seed) >> 11) * 0x1p-53;
  cols.emplace_back(wrap_column_as_series(Float64Column::from_options(NameStr("x"), x)));
  return DataFrame(rows, std::move(cols));
}

int write(const std::string& path, size_t groups, size_t rows) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return std::perror(path.c_str()), 1;
  uint64_t seed = 0x9E3779B97F4A7C15ull;
  // One row is enough to obtain the schema the writer needs up front. It also takes five draws
  // from the seed, so group 0 does not begin at the initial state.
  DataFrame first = group_frame(0, 1, seed);
  auto writer = io::ParquetBatchedWriter::try_new(std::make_unique<FileSink>(f), *first.schema(),
                                                  io::ParquetWriteOptions{});
  if (!writer) return std::fprintf(stderr, "%s\n", writer.error().display().c_str()), 1;
  // Only one group's frame is generated at a time, so the file can be far larger than the data
  // held in memory.
  for (size_t g = 0; g < groups; ++g) {
    auto encoded = (*writer)->encode_frame(group_frame(g, rows, seed));
    if (!encoded) return std::fprintf(stderr, "%s\n", encoded.error().display().c_str()), 1;
    if (auto s = (*writer)->write_row_groups(std::move(*encoded)); !s) {
      return std::fprintf(stderr, "%s\n", s.error().display().c_str()), 1;
    }
  }
  // finish() must come before fclose, as a Parquet file ends with its footer. The result of fclose
  // decides the exit code, because buffered bytes may only fail to be written at that point.
  if (auto s = (*writer)->finish(); !s) {
    return std::fprintf(stderr, "%s\n", s.error().display().c_str()), 1;
  }
  return std::fclose(f) == 0 ? 0 : 1;
}

// A line of /proc/self/status in bytes.
uint64_t status_bytes(const char* key) {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);) {
    // `key` includes the colon, and the offset also skips the separator after it. The kernel
    // reports kB, so a value of 2048 is shifted to 2,097,152 bytes. A key that is not found gives
    // 0.
    if (line.starts_with(key))
      return std::strtoull(line.c_str() + std::strlen(key) + 1, nullptr, 10) << 10;
  }
  return 0;
}

double mb(uint64_t b) { return double(b) / double(1 << 20); }

int read(const std::string& path, size_t per_pull, size_t batch_rows) {
  auto file = open_file(path);
  if (!file) return std::fprintf(stderr, "%s\n", file.error().display().c_str()), 1;
  io::ParquetFileReader reader(std::make_shared<const File>(std::move(*file)));
  auto metadata = reader.file_metadata();
  if (!metadata) return std::fprintf(stderr, "%s\n", metadata.error().display().c_str()), 1;
  // The largest run's chunk bytes: `per_pull` consecutive groups.
  const auto& groups = (*metadata)->row_groups;
  uint64_t largest_run = 0, file_bytes = 0;
  // A run is measured from each group, not just from multiples of per_pull, so the result is an
  // upper bound for a pull. Three groups with per_pull 2 give the runs {0, 1}, {1, 2} and {2}.
  for (size_t g = 0; g < groups.size(); ++g) {
    uint64_t run = 0;
    for (size_t h = g; h < std::min(groups.size(), g + per_pull); ++h) {
      for (const auto& c : groups[h].columns()) run += c.byte_range().second - c.byte_range().first;
    }
    largest_run = std::max(largest_run, run);
    for (const auto& c : groups[g].columns())
      file_bytes += c.byte_range().second - c.byte_range().first;
  }
  auto batches = reader.into_batch_reader(batch_rows);
  if (!batches) return std::fprintf(stderr, "%s\n", batches.error().display().c_str()), 1;
  // Taken after the metadata is parsed and the batch reader exists, so their memory is not counted
  // as growth.
  const uint64_t before = status_bytes("VmRSS:");
  uint64_t rows = 0, largest_batch = 0, pulls = 0;
  for (;;) {
    auto got = (*batches)->pull_batches(per_pull);
    if (!got) return std::fprintf(stderr, "%s\n", got.error().display().c_str()), 1;
    // Two layers are checked: the outer one carries an error, and an empty inner one means the
    // file is exhausted.
    if (!*got) break;
    ++pulls;
    // `got` is destroyed at the end of each pass, so the frames of one pull are released before
    // the next.
    for (const DataFrame& f : **got) {
      rows += f.height();
      largest_batch = std::max<uint64_t>(largest_batch, frame_estimated_size(f));
    }
  }
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  // VmHWM covers the whole life of the process, so the growth would include a spike before the
  // first pull. On Linux ru_maxrss is in kB, hence the shift by 10.
  std::printf(
      "row groups %zu, chunk bytes %.0f MB, rows %llu in %llu pulls of up to %zu groups\n"
      "RSS before the first pull %.0f MB, peak %.0f MB (getrusage %.0f MB), growth %.0f MB\n"
      "largest run of chunk bytes %.1f MB, largest batch %.1f MB\n",
      groups.size(), mb(file_bytes), (unsigned long long)rows, (unsigned long long)pulls, per_pull,
      mb(before), mb(status_bytes("VmHWM:")), mb(uint64_t(usage.ru_maxrss) << 10),
      mb(status_bytes("VmHWM:") - before), mb(largest_run), mb(largest_batch));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s write|read PATH [n] [m]\n", argv[0]);
    return 2;
  }
  const std::string mode = argv[1], path = argv[2];
  // A missing argument takes the default. Positions 3 and 4 mean groups and rows per group for
  // write, but groups per pull and rows per batch for read.
  auto arg = [&](int i, size_t d) {
    return argc > i ? size_t(std::strtoull(argv[i], nullptr, 10)) : d;
  };
  if (mode == "write") return write(path, arg(3, 64), arg(4, 400000));
  if (mode == "read") return read(path, arg(3, 1), arg(4, 400000));
  std::fprintf(stderr, "unknown mode %s\n", mode.c_str());
  return 2;
}
