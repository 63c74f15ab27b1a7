/// The Parquet entry points: read a Parquet file, and stream a CSV file into one.
#include "src/lib/arguments.h"
#include "src/lib/call_boundary.h"
#include "src/lib/engine_entry.h"
#include "src/lib/entry_points.h"
#include "src/lib/thread_limit.h"

namespace rdovani {

namespace {

RValue run_sink_parquet(const SinkParquetArgs& /*args*/, const Stopwatch& /*timer*/) {
  engine_not_built("rust_sink_parquet");
}

RValue run_read_parquet(const std::string& /*path*/, const Stopwatch& /*timer*/) {
  engine_not_built("rust_read_parquet");
}

}  // namespace

}  // namespace rdovani

using namespace rdovani;

extern "C" SEXP wrap__rust_sink_parquet(SEXP path, SEXP out, SEXP separator, SEXP columns) {
  return call_routine("rust_sink_parquet", [=] {
    SinkParquetArgs args{character_scalar(path), character_scalar(out),
                         character_scalar(separator), nullable_character_vector(columns)};
    set_default_thread_limit();
    const Stopwatch timer;
    return run_sink_parquet(args, timer);
  });
}

extern "C" SEXP wrap__rust_read_parquet(SEXP path) {
  return call_routine("rust_read_parquet", [=] {
    const std::string path_text = character_scalar(path);
    set_default_thread_limit();
    const Stopwatch timer;
    return run_read_parquet(path_text, timer);
  });
}
