/// The transcoder entry point: converts its arguments, times the conversion, returns the seconds.
#include "src/lib/arguments.h"
#include "src/lib/call_boundary.h"
#include "src/lib/entry_points.h"
#include "src/lib/number_text.h"
#include "src/lib/stopwatch.h"
#include "src/lib/transcoder.h"
#include "vexil-error/panic.h"

using namespace rdovani;

// Uses no engine code, so it never runs the one-time thread limit.
extern "C" SEXP wrap__rust_transcode_utf8(SEXP path, SEXP out, SEXP from) {
  return call_routine("rust_transcode_utf8", [=] {
    const std::string path_text = path_argument(path);
    const std::string out_text = path_argument(out);
    const std::string from_text = character_scalar(from);
    const Stopwatch timer;
    auto done = transcode_file(path_text, out_text, encoding_from_name(from_text));
    if (!done) vexil::panic(std::move(done).error());
    return RValue::string(seconds_text(timer.elapsed_seconds()));
  });
}
