# Times data.table at one thread on the work of unique_bench: uniqueN and unique of 1e7 integers with 1e3 and
# 1e7 distinct values and of 1e7 strings with 1e5 distinct, and unique(by =) of a 1e7 x 2 table. Run it beside
# `VEXIL_MAX_THREADS=1 build/release/bench/unique_bench` and compare the medians.
#
#   Rscript bench/unique.R [repeats]

args <- commandArgs(trailingOnly = TRUE)
repeats <- if (length(args) >= 1) as.integer(args[[1]]) else 5L
suppressPackageStartupMessages(library(data.table))
setDTthreads(1L)
set.seed(1)
n <- 1e7
few <- sample.int(1e3, n, replace = TRUE) - 1
many <- sample.int(1e7, n, replace = TRUE) - 1
pool <- paste0("id-", (seq_len(1e5) - 1) * 7919)
texts <- pool[sample.int(1e5, n, replace = TRUE)]
d <- data.table(v = few, w = sample.int(1e3, n, replace = TRUE) - 1)
time_ms <- function(f) {
  t <- vapply(seq_len(repeats), function(i) { gc(); system.time(f())[["elapsed"]] }, 0)
  round(median(t) * 1000)
}
report <- function(name, f) cat(sprintf("%-28s %8d ms\n", name, time_ms(f)))
report("uniqueN int64 1e3", function() uniqueN(few))
report("unique int64 1e3", function() unique(few))
report("uniqueN int64 1e7", function() uniqueN(many))
report("unique int64 1e7", function() unique(many))
report("uniqueN string 1e5", function() uniqueN(texts))
report("unique string 1e5", function() unique(texts))
report("unique(by =) 1e7 x 2", function() unique(d, by = c("v", "w")))
