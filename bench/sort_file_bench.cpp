/// Wall time of the steps of a whole-file sort (read, rechunk, permutation, gather) and of the same sort as one
/// lazy query, as the R entry point runs it; the first repetition also times each column's gather on the calling
/// thread, from the rechunked column and from the read's chunks in place (by chunk-row ids). Usage: sort_file_bench [path] [column] [repetitions]; threads
/// follow VEXIL_MAX_THREADS.
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "vexil-core/frame/column/column_forward.h"
#include "vexil-core/frame/column/column_ops.h"
#include "vexil-core/frame/layout.h"
#include "vexil-core/frame/rows.h"
#include "vexil-core/frame/sort.h"
#include "vexil-core/series/ops/gather_chunk_ids.h"
#include "vexil-lazy/frame.h"
#include "vexil-plan/dsl/builders.h"
#include "vexil-utils/worker_pool.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

vexil::lazy::LazyFrame scan(const std::string& path) {
  auto lazy = vexil::lazy::CsvScanBuilder(path)
                  .with_null_values(vexil::io::CsvNullValues{vexil::io::CsvNullValues::AllColumns{{"NA", ""}}})
                  .finish();
  if (!lazy) {
    std::fprintf(stderr, "scan: %s\n", lazy.error().display().c_str());
    std::exit(1);
  }
  return std::move(*lazy);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string home = std::getenv("HOME") ? std::getenv("HOME") : ".";
  const std::string path = argc > 1 ? argv[1] : home + "/.cache/vxbench/data_2000000.csv";
  const std::string by = argc > 2 ? argv[2] : "x";
  const int reps = argc > 3 ? std::atoi(argv[3]) : 3;
  std::printf("threads %zu\n", vexil::thread_count());
  for (int r = 0; r < reps; ++r) {
    auto t = Clock::now();
    auto frame = scan(path).collect();
    if (!frame) return 1;
    const double read = seconds_since(t);
    if (r == 0) std::printf("chunks per column %zu\n", vexil::frame_n_chunks(*frame));
    t = Clock::now();
    vexil::DataFrame work = *frame;
    vexil::frame_rechunk_parallel(work);
    const double rechunk = seconds_since(t);
    t = Clock::now();
    const auto index = vexil::frame_column_index(work, by);
    vexil::IdxColumn order =
        vexil::column_arg_sort(work.columns()[*index], vexil::SingleSortOptions{}).value();
    const double permutation = seconds_since(t);
    t = Clock::now();
    vexil::DataFrame sorted = vexil::frame_gather_by_index_column(work, order, true);
    const double gather = seconds_since(t);
    t = Clock::now();
    vexil::SortMultipleOptions options;
    std::vector<vexil::plan::Expr> keys{vexil::plan::col(by)};
    auto whole = scan(path).sort(std::move(keys), options).collect();
    const double query = seconds_since(t);
    std::printf("read %.3f  rechunk %.3f  permutation %.3f  gather %.3f  | whole query %.3f s (%zu rows)\n", read,
                rechunk, permutation, gather, query, whole ? whole->height() : 0);
    if (r == 0) {
      // Random reads of many small chunks miss the TLB far more often than those of one large (huge-page) buffer.
      std::vector<size_t> lengths;
      for (const auto& c : frame->columns()[0].materialized_series().chunks()) lengths.push_back(c->len());
      const vexil::ChunkRowIdLocator locator(lengths);
      std::vector<vexil::ChunkRowId> ids(order.len());
      locator.ids_of(order.rechunk().chunk(0).values_span(), ids.data());
      std::printf("  one-thread gather, rechunked | in place:");
      for (size_t i = 0; i < work.width(); ++i) {
        t = Clock::now();
        const vexil::Column taken = vexil::column_take(work.columns()[i], order);
        const double one = seconds_since(t);
        t = Clock::now();
        const vexil::Column by_ids = vexil::column_gather_by_chunk_ids(frame->columns()[i], ids, vexil::Sortedness::Not);
        std::printf("  %s(%s) %.3f | %.3f", std::string(work.columns()[i].name()).c_str(),
                    work.columns()[i].dtype().display().c_str(), one, seconds_since(t));
      }
      std::printf("\n");
    }
  }
  return 0;
}
