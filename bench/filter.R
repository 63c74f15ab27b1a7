# Times rdovani::rust_filter(x gt 1) against data.table::fread followed by d[x > 1], on the generated
# 2-million-row reference file, with one thread and with all cores, and reports the ratio against
# its goal (at most 0.50 of the R road's time at one thread; at all cores it holds at 0.32).
#
#   Rscript bench/filter.R [csv path] [repeats]
#
# The default path is the reference file ~/.cache/vxbench/data_2000000.csv. Each road runs in its own R process
# per thread setting, since engines read their thread setting once per process.

args <- commandArgs(trailingOnly = TRUE)
path <- if (length(args) >= 1) args[[1]] else file.path(Sys.getenv("HOME"), ".cache", "vxbench", "data_2000000.csv")
repeats <- if (length(args) >= 2) as.integer(args[[2]]) else 3L
lib <- Sys.getenv("RDOVANI_LIB", file.path(getwd(), "build", "rlib"))
cores <- parallel::detectCores()
# The goal of the ratio at one thread and at all cores ("holds": no worse than the figure it had).
goals <- c(one = 0.50, all = 0.32)
goal_text <- function(ratio, threads) {
  goal <- if (threads == 1L) goals[["one"]] else goals[["all"]]
  sprintf("goal <= %.2f: %s", goal, if (ratio <= goal) "met" else "missed")
}
if (!file.exists(path)) stop("benchmark file not found: ", path)

child <- function(road, threads) {
  script <- tempfile(fileext = ".R")
  on.exit(unlink(script))
  writeLines(c(
    sprintf(".libPaths(c(%s, .libPaths()))", encodeString(lib, quote = '"')),
    sprintf("path <- %s; repeats <- %d; threads <- %d", encodeString(path, quote = '"'), repeats, threads),
    "r_filter <- function() {",
    "  d <- data.table::fread(path, nThread = threads, showProgress = FALSE, na.strings = c('NA', ''))",
    "  d[x > 1]",
    "}",
    "run <- switch(commandArgs(TRUE)[1],",
    "  rdovani = function() rdovani::rust_filter(path, 'x', 'gt', 1),",
    "  fread = function() { data.table::setDTthreads(threads); r_filter() })",
    "invisible(loadNamespace(c(rdovani = 'rdovani', fread = 'data.table')[[commandArgs(TRUE)[1]]]))",
    "x <- NULL",
    "times <- vapply(seq_len(repeats), function(i) { x <<- NULL; gc(); system.time(x <<- run())[['elapsed']] }, 0)",
    "cat(min(times), '\\n')",
    "saveRDS(list(x = x$x, id = as.numeric(x$id)), commandArgs(TRUE)[2])"
  ), script)
  env <- c(sprintf("VEXIL_MAX_THREADS=%d", threads), sprintf("OMP_THREAD_LIMIT=%d", threads))
  result <- tempfile(fileext = ".rds")
  out <- system2(file.path(R.home("bin"), "Rscript"), c("--vanilla", script, road, result), stdout = TRUE, env = env)
  list(time = as.numeric(trimws(tail(out, 1))), value = readRDS(result))
}

cat(sprintf("file: %s, %.1f MB\n", path, file.size(path) / 1e6))
for (threads in unique(c(1L, cores))) {
  ours <- child("rdovani", threads)
  theirs <- child("fread", threads)
  cat(sprintf("\nthreads = %d\n", threads))
  cat(sprintf("  rust_filter            %7.3f s\n", ours$time))
  cat(sprintf("  fread + d[x > 1]       %7.3f s\n", theirs$time))
  ratio <- ours$time / theirs$time
  cat(sprintf("  ratio rdovani / fread = %.2f (%s)\n", ratio, goal_text(ratio, threads)))
  # The rows are compared by id; x values may differ in their last bits, where fread's number parser does not
  # round correctly.
  cat(sprintf("  same rows: %s; x values differing: %d\n",
              identical(ours$value$id, theirs$value$id),
              sum(ours$value$x != theirs$value$x)))
}
