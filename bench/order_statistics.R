# Times data.table at one thread on the work of order_statistics_bench: the by-group median and quantile of 1e7
# doubles in 1e4 groups, and frollsum, frollmean and a rolling median (frollapply) over windows of 100 rows.
# Run it beside `VEXIL_MAX_THREADS=1 build/release/bench/order_statistics_bench` and compare the medians.
#
#   Rscript bench/order_statistics.R [repeats]

args <- commandArgs(trailingOnly = TRUE)
repeats <- if (length(args) >= 1) as.integer(args[[1]]) else 5L
suppressPackageStartupMessages(library(data.table))
setDTthreads(1L)
set.seed(5)
n <- 1e7
d <- data.table(k = sample.int(1e4, n, replace = TRUE), x = sample.int(1e6, n, replace = TRUE) / 16)
time_ms <- function(f) {
  t <- vapply(seq_len(repeats), function(i) { gc(); system.time(f())[["elapsed"]] }, 0)
  round(median(t) * 1000)
}
report <- function(name, f) cat(sprintf("%-22s %8d ms\n", name, time_ms(f)))
report("group median", function() d[, .(m = median(x)), by = k])
report("group quantile 0.25", function() d[, .(m = quantile(x, 0.25, names = FALSE)), by = k])
report("frollsum 100", function() frollsum(d$x, 100L))
report("frollmean 100", function() frollmean(d$x, 100L))
if (repeats > 0 && isTRUE(as.logical(Sys.getenv("WITH_ROLLING_MEDIAN", "FALSE")))) {
  report("frollapply median 100", function() frollapply(d$x[1:1e6], 100L, median))
}
