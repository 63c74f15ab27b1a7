# Times the window sum `sum(x).over(g)` of the engine (bench/window_bench, BM_WindowSum) against data.table's
# d[, s := sum(x), by = g] on 10,000,000 rows with 1,000 and 1,000,000 groups, with one thread and with all cores,
# and reports the medians and their ratio (target: the engine at most data.table's time at equal threads).
# Both roads build their data in memory the same way (keys uniform over the groups, x a double), so neither
# road's time includes reading a file.
#
#   Rscript bench/window.R [path to window_bench] [repeats]

args <- commandArgs(trailingOnly = TRUE)
bench <- if (length(args) >= 1) args[[1]] else file.path("build", "release", "bench", "window_bench")
repeats <- if (length(args) >= 2) as.integer(args[[2]]) else 5L
cores <- parallel::detectCores()
if (!file.exists(bench)) stop("benchmark binary not found: ", bench)
rows <- 1e7

ours <- function(groups, threads) {
  out <- system2(bench, c(sprintf("--benchmark_filter=BM_WindowSum/groups:%d/", groups),
                          sprintf("--benchmark_repetitions=%d", repeats), "--benchmark_report_aggregates_only=true",
                          "--benchmark_format=csv"),
                 stdout = TRUE, stderr = FALSE, env = sprintf("VEXIL_MAX_THREADS=%d", threads))
  line <- grep("_median", out, value = TRUE)
  as.numeric(strsplit(line, ",")[[1]][[3]]) / 1e3
}

theirs <- function(groups, threads) {
  data.table::setDTthreads(threads)
  set.seed(42)
  d <- data.table::data.table(g = sample.int(groups, rows, replace = TRUE), x = round(runif(rows) * 100, 1))
  times <- vapply(seq_len(repeats), function(i) {
    e <- data.table::copy(d)
    gc()
    system.time(e[, s := sum(x), by = g])[["elapsed"]]
  }, 0)
  median(times)
}

cat(sprintf("rows: %d, repeats: %d\n", rows, repeats))
cat(sprintf("%-8s %-8s %12s %12s %8s\n", "groups", "threads", "engine (s)", "data.table", "ratio"))
for (groups in c(1000L, 1000000L)) {
  for (threads in unique(c(1L, cores))) {
    a <- ours(groups, threads)
    b <- theirs(groups, threads)
    cat(sprintf("%-8d %-8d %12.3f %12.3f %8.2f\n", groups, threads, a, b, a / b))
  }
}
