/// The ten `.Call` targets registered with R, one per routine of the routine table.
#pragma once

#include "src/lib/r_headers.h"

extern "C" {
SEXP wrap__rust_read_csv(SEXP path, SEXP n_rows, SEXP separator, SEXP columns);
SEXP wrap__rust_sink_parquet(SEXP path, SEXP out, SEXP separator, SEXP columns);
SEXP wrap__rust_read_parquet(SEXP path);
SEXP wrap__rust_transcode_utf8(SEXP path, SEXP out, SEXP from);
SEXP wrap__rust_describe(SEXP path);
SEXP wrap__rust_group_agg(SEXP path, SEXP group_col, SEXP agg_col, SEXP agg_fn);
SEXP wrap__rust_filter(SEXP path, SEXP col_name, SEXP op, SEXP value);
SEXP wrap__rust_sort(SEXP path, SEXP by, SEXP descending);
SEXP wrap__get_rdovani_metadata();
SEXP wrap__make_rdovani_wrappers(SEXP use_symbols, SEXP package_name);
}
