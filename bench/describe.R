# Times rdovani::rust_describe against data.table::fread followed by count, mean, sd, min and max of
# every numeric column in R, on the generated 2-million-row reference file, with one thread and with
# all cores, and reports the ratio against
# its goal (at most 0.40 of the R road's time at one thread; at all cores it holds at 0.26).
#
#   Rscript bench/describe.R [csv path] [repeats]
#
# The default path is the reference file ~/.cache/vxbench/data_2000000.csv. Each road runs in its own
# R process per thread setting, since engines read their thread setting once per process.

args <- commandArgs(trailingOnly = TRUE)
path <- if (length(args) >= 1) args[[1]] else file.path(Sys.getenv("HOME"), ".cache", "vxbench", "data_2000000.csv")
repeats <- if (length(args) >= 2) as.integer(args[[2]]) else 3L
lib <- Sys.getenv("RDOVANI_LIB", file.path(getwd(), "build", "rlib"))
cores <- parallel::detectCores()
# The goal of the ratio at one thread and at all cores ("holds": no worse than the figure it had).
goals <- c(one = 0.40, all = 0.26)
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
    "r_describe <- function() {",
    "  df <- data.table::fread(path, nThread = threads, showProgress = FALSE, na.strings = c('NA', ''))",
    "  num <- names(df)[vapply(df, is.numeric, TRUE)]",
    "  list(column = num,",
    "       count = vapply(num, function(n) as.numeric(sum(!is.na(df[[n]]))), 0),",
    "       mean = vapply(num, function(n) mean(df[[n]], na.rm = TRUE), 0),",
    "       std = vapply(num, function(n) sd(df[[n]], na.rm = TRUE), 0),",
    "       min = vapply(num, function(n) as.numeric(min(df[[n]], na.rm = TRUE)), 0),",
    "       max = vapply(num, function(n) as.numeric(max(df[[n]], na.rm = TRUE)), 0))",
    "}",
    "run <- switch(commandArgs(TRUE)[1],",
    "  rdovani = function() rdovani::rust_describe(path),",
    "  fread = r_describe)",
    "invisible(loadNamespace(c(rdovani = 'rdovani', fread = 'data.table')[[commandArgs(TRUE)[1]]]))",
    "x <- NULL",
    "times <- vapply(seq_len(repeats), function(i) { x <<- NULL; gc(); system.time(x <<- run())[['elapsed']] }, 0)",
    "cat(min(times), '\\n')",
    "saveRDS(x, commandArgs(TRUE)[2])"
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
  cat(sprintf("  rust_describe          %7.3f s\n", ours$time))
  cat(sprintf("  fread + R statistics   %7.3f s\n", theirs$time))
  ratio <- ours$time / theirs$time
  cat(sprintf("  ratio rdovani / fread = %.2f (%s)\n", ratio, goal_text(ratio, threads)))
  same <- identical(ours$value$column, unname(theirs$value$column)) &&
    isTRUE(all.equal(ours$value[-1], lapply(theirs$value[-1], unname), tolerance = 1e-12))
  cat(sprintf("  same statistics: %s\n", same))
}
