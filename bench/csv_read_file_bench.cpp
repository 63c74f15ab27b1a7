/// Wall time of a whole-file CSV read through the reader's public road (file bytes, setup, chunked
/// parse, frame), with the R entry's null markers, plus a digest of the parsed values so that a
/// faster build can be checked to give the same result.
///
/// Usage: csv_read_file_bench [path] [repetitions] [nodigest|digest] [source]; threads follow
/// VEXIL_MAX_THREADS. "nodigest" leaves the digest out, for instruction counts of the read alone.
/// "source" reads as a scan does (schema inferred from a prefix, then the source read with it),
/// which takes large files through a window; the default holds the whole file first.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "vexil-arrow/array/binview/binview.h"
#include "vexil-arrow/array/boolean/boolean.h"
#include "vexil-arrow/array/primitive/primitive.h"
#include "vexil-io/csv/read/read_frame.h"
#include "vexil-io/csv/read/read_impl.h"
#include "vexil-io/csv/read/source_read.h"
#include "vexil-io/utils/scan_source.h"
#include "vexil-utils/worker_pool.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t) {
  return std::chrono::duration<double>(Clock::now() - t).count();
}

// FNV-1a over the bytes fed to it.
struct Digest {
  uint64_t h = 1469598103934665603ULL;
  void add(const void* p, size_t n) {
    const auto* b = static_cast<const uint8_t*>(p);
    for (size_t i = 0; i < n; ++i) h = (h ^ b[i]) * 1099511628211ULL;
  }
  template <class T>
  void add_value(T v) {
    add(&v, sizeof v);
  }
};

// Digests validity and values of one column, row by row (nulls contribute only their flag).
void digest_array(const vexil::arrow::Array& a, Digest& d) {
  namespace arrow = vexil::arrow;
  const size_t n = a.len();
  auto rows = [&](auto&& value_of) {
    for (size_t i = 0; i < n; ++i) {
      const bool valid = a.is_valid(i);
      d.add_value(static_cast<uint8_t>(valid));
      if (valid) value_of(i);
    }
  };
  if (const auto* p = dynamic_cast<const arrow::PrimitiveArray<int64_t>*>(&a)) {
    rows([&](size_t i) { d.add_value(p->value(i)); });
  } else if (const auto* f = dynamic_cast<const arrow::PrimitiveArray<double>*>(&a)) {
    rows([&](size_t i) { d.add_value(f->value(i)); });
  } else if (const auto* b = dynamic_cast<const arrow::BooleanArray*>(&a)) {
    rows([&](size_t i) { d.add_value(static_cast<uint8_t>(b->value(i))); });
  } else if (const auto* s = dynamic_cast<const arrow::Utf8ViewArray*>(&a)) {
    rows([&](size_t i) {
      auto v = s->value(i);
      d.add_value(v.size());
      d.add(v.data(), v.size());
    });
  } else {
    std::fprintf(stderr, "digest: column type not covered\n");
  }
}

}  // namespace

int main(int argc, char** argv) {
  const std::string path = argc > 1 ? argv[1] : "/tmp/lead/bench.csv";
  const int reps = argc > 2 ? std::max(1, std::atoi(argv[2])) : 7;
  const bool with_digest = !(argc > 3 && std::strcmp(argv[3], "nodigest") == 0);
  const bool by_source = argc > 4 && std::strcmp(argv[4], "source") == 0;

  vexil::io::CsvReadOptions options;
  options = std::move(options).with_null_values(
      vexil::io::CsvNullValues{vexil::io::CsvNullValues::AllColumns{{"NA", ""}}});

  std::vector<double> t_bytes, t_setup, t_chunks, t_frame, t_total;
  uint64_t digest = 0;
  size_t height = 0;
  for (int rep = 0; by_source && rep < reps; ++rep) {
    const auto t0 = Clock::now();
    auto source = vexil::io::ScanSource::open({vexil::io::ScanSourceRef::PathEntry{path}}, false);
    if (!source) {
      std::fprintf(stderr, "open failed: %s\n", source.error().display().c_str());
      return 1;
    }
    auto inferred = vexil::io::infer_csv_source_schema(*source, options);
    if (!inferred) {
      std::fprintf(stderr, "inference failed: %s\n", inferred.error().display().c_str());
      return 1;
    }
    const double s = seconds_since(t0);
    vexil::io::CsvReadOptions with_schema = options;
    with_schema.schema = inferred->schema;
    const auto t1 = Clock::now();
    auto frame = vexil::io::read_csv_source(std::move(*source), with_schema);
    if (!frame) {
      std::fprintf(stderr, "read failed: %s\n", frame.error().display().c_str());
      return 1;
    }
    const double c = seconds_since(t1);
    if (rep == 0 && with_digest) {
      Digest d;
      for (const auto& column : frame->columns()) {
        for (const auto& chunk : column.materialized_series().chunks()) digest_array(*chunk, d);
      }
      digest = d.h;
    }
    height = frame->height();
    t_bytes.push_back(0);
    t_setup.push_back(s);
    t_chunks.push_back(c);
    t_frame.push_back(0);
    t_total.push_back(s + c);
  }
  for (int rep = 0; !by_source && rep < reps; ++rep) {
    const auto t0 = Clock::now();
    auto bytes = vexil::io::read_path_bytes(path);
    if (!bytes) {
      std::fprintf(stderr, "read failed: %s\n", bytes.error().display().c_str());
      return 1;
    }
    const double b = seconds_since(t0);
    auto t1 = Clock::now();
    auto reader = vexil::io::csv_reader_setup(std::move(*bytes), options);
    if (!reader) {
      std::fprintf(stderr, "setup failed: %s\n", reader.error().display().c_str());
      return 1;
    }
    const double s = seconds_since(t1);
    t1 = Clock::now();
    auto chunks = vexil::io::read_csv_parallel_chunks(std::move(*reader));
    if (!chunks) {
      std::fprintf(stderr, "parse failed: %s\n", chunks.error().display().c_str());
      return 1;
    }
    const double c = seconds_since(t1);
    if (rep == 0 && with_digest) {
      // Chunk by chunk, column by column: the digest does not depend on how the data was cut.
      const size_t n_cols = chunks->fields.size();
      Digest d;
      for (size_t col = 0; col < n_cols; ++col) {
        for (const auto& chunk : chunks->chunks) {
          digest_array(*chunk.columns[col].array, d);
        }
      }
      digest = d.h;
    }
    height = chunks->height;
    t1 = Clock::now();
    auto frame = vexil::io::csv_chunks_to_frame(std::move(*chunks));
    if (!frame) {
      std::fprintf(stderr, "frame failed: %s\n", frame.error().display().c_str());
      return 1;
    }
    const double f = seconds_since(t1);
    t_bytes.push_back(b);
    t_setup.push_back(s);
    t_chunks.push_back(c);
    t_frame.push_back(f);
    t_total.push_back(b + s + c + f);
  }
  auto min_of = [](std::vector<double> v) { return *std::min_element(v.begin(), v.end()); };
  auto median_of = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  std::printf("threads %zu rows %zu digest %016llx\n", vexil::worker_pool().thread_count(), height,
              static_cast<unsigned long long>(digest));
  std::printf("min    bytes %.4f setup %.4f parse %.4f frame %.4f total %.4f\n", min_of(t_bytes),
              min_of(t_setup), min_of(t_chunks), min_of(t_frame), min_of(t_total));
  std::printf("median bytes %.4f setup %.4f parse %.4f frame %.4f total %.4f\n", median_of(t_bytes),
              median_of(t_setup), median_of(t_chunks), median_of(t_frame), median_of(t_total));
  return 0;
}
