# Times rdovani::rust_group_agg(path, "grp", "price", fn) for the mean, the sum and the count against
# data.table::fread followed by d[, .(fn(price, na.rm = TRUE)), by = grp] (the count: sum(!is.na(price))), on the
# generated 2-million-row reference file, with one thread and with all cores, and reports the ratio against its goal (at
# most 0.30 of the R road's time at one thread; at all cores it holds at 0.18). The values are compared by group.
#
#   Rscript bench/group_agg.R [csv path] [repeats]
#
# The default path is the reference file ~/.cache/vxbench/data_2000000.csv. Each road runs in its own R process
# per thread setting, since engines read their thread setting once per process.

args <- commandArgs(trailingOnly = TRUE)
path <- if (length(args) >= 1) args[[1]] else file.path(Sys.getenv("HOME"), ".cache", "vxbench", "data_2000000.csv")
repeats <- if (length(args) >= 2) as.integer(args[[2]]) else 3L
lib <- Sys.getenv("RDOVANI_LIB", file.path(getwd(), "build", "rlib"))
cores <- parallel::detectCores()
# The goal of the ratio at one thread and at all cores ("holds": no worse than the figure it had).
goals <- c(one = 0.30, all = 0.18)
goal_text <- function(ratio, threads) {
  goal <- if (threads == 1L) goals[["one"]] else goals[["all"]]
  sprintf("goal <= %.2f: %s", goal, if (ratio <= goal) "met" else "missed")
}
if (!file.exists(path)) stop("benchmark file not found: ", path)

child <- function(road, fn, threads) {
  script <- tempfile(fileext = ".R")
  on.exit(unlink(script))
  writeLines(c(
    sprintf(".libPaths(c(%s, .libPaths()))", encodeString(lib, quote = '"')),
    sprintf("path <- %s; repeats <- %d; threads <- %d; fn <- %s", encodeString(path, quote = '"'), repeats, threads,
            encodeString(fn, quote = '"')),
    "r_agg <- function() {",
    "  d <- data.table::fread(path, nThread = threads, showProgress = FALSE, na.strings = c('NA', ''))",
    "  switch(fn,",
    "    mean = d[, .(v = mean(price, na.rm = TRUE)), by = grp],",
    "    sum = d[, .(v = sum(price, na.rm = TRUE)), by = grp],",
    "    count = d[, .(v = sum(!is.na(price))), by = grp])",
    "}",
    "ours <- function() { x <- rdovani::rust_group_agg(path, 'grp', 'price', fn); list(grp = x$grp, v = as.numeric(x[[2]])) }",
    "run <- switch(commandArgs(TRUE)[1],",
    "  rdovani = ours,",
    "  fread = function() { data.table::setDTthreads(threads); r_agg() })",
    "invisible(loadNamespace(c(rdovani = 'rdovani', fread = 'data.table')[[commandArgs(TRUE)[1]]]))",
    "x <- NULL",
    "times <- vapply(seq_len(repeats), function(i) { x <<- NULL; gc(); system.time(x <<- run())[['elapsed']] }, 0)",
    "cat(min(times), '\\n')",
    "o <- order(x$grp)",
    "saveRDS(list(grp = x$grp[o], v = as.numeric(x$v[o])), commandArgs(TRUE)[2])"
  ), script)
  env <- c(sprintf("VEXIL_MAX_THREADS=%d", threads), sprintf("OMP_THREAD_LIMIT=%d", threads))
  result <- tempfile(fileext = ".rds")
  out <- system2(file.path(R.home("bin"), "Rscript"), c("--vanilla", script, road, result), stdout = TRUE, env = env)
  list(time = as.numeric(trimws(tail(out, 1))), value = readRDS(result))
}

cat(sprintf("file: %s, %.1f MB\n", path, file.size(path) / 1e6))
for (threads in unique(c(1L, cores))) {
  cat(sprintf("\nthreads = %d\n", threads))
  for (fn in c("mean", "sum", "count")) {
    ours <- child("rdovani", fn, threads)
    theirs <- child("fread", fn, threads)
    cat(sprintf("  %-5s rust_group_agg %7.3f s   fread + by = grp %7.3f s   ratio %.2f (%s)", fn,
                ours$time, theirs$time, ours$time / theirs$time,
                goal_text(ours$time / theirs$time, threads)))
    same_groups <- identical(ours$value$grp, theirs$value$grp)
    worst <- if (same_groups) max(abs(ours$value$v - theirs$value$v) / pmax(1, abs(theirs$value$v))) else NA
    cat(sprintf("   same groups: %s, largest relative difference: %.1e\n", same_groups, worst))
  }
}
