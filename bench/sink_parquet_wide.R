# Times rdovani::rust_sink_parquet on wide CSV files (1,000, 10,000 and 100,000 integer columns of
# `rows` rows) and reports each run's peak resident memory and address space, which must grow
# linearly with the columns (a term in columns^2 shows as a growing cost per column). Every column
# count runs in its own R process, with one thread and with all cores; each reports its best of
# `repeats` runs.
#
#   Rscript bench/sink_parquet_wide.R [rows] [repeats]

args <- commandArgs(trailingOnly = TRUE)
rows <- if (length(args) >= 1) as.integer(args[[1]]) else 3L
repeats <- if (length(args) >= 2) as.integer(args[[2]]) else 3L
lib <- Sys.getenv("RDOVANI_LIB", file.path(getwd(), "build", "rlib"))
columns <- c(1000L, 10000L, 100000L)
cores <- parallel::detectCores()

wide_csv <- function(n) {
  f <- tempfile(fileext = ".csv")
  writeLines(c(paste0("c", seq_len(n), collapse = ","),
               rep(paste(rep("1", n), collapse = ","), rows)), f)
  f
}

# One R process: best time of `repeats` sinks, then its peak RSS and peak address space in MB.
run <- function(csv, threads) {
  out <- tempfile(fileext = ".parquet")
  script <- tempfile(fileext = ".R")
  on.exit(unlink(c(out, script)))
  writeLines(c(
    sprintf(".libPaths(c(%s, .libPaths()))", encodeString(lib, quote = '"')),
    "suppressPackageStartupMessages(library(rdovani))",
    sprintf("csv <- %s; out <- %s", encodeString(csv, quote = '"'), encodeString(out, quote = '"')),
    sprintf("times <- vapply(seq_len(%d), function(i) system.time(rust_sink_parquet(csv, out, ',', NULL))[['elapsed']], 0)",
            repeats),
    "status <- readLines('/proc/self/status')",
    "kb <- function(key) as.numeric(sub('[^0-9]*([0-9]+).*', '\\\\1', grep(paste0('^', key, ':'), status, value = TRUE)))",
    "cat(min(times), kb('VmHWM') / 1024, kb('VmPeak') / 1024, file.size(out) / 1e6, '\\n')"
  ), script)
  res <- system2(file.path(R.home("bin"), "Rscript"), c("--vanilla", shQuote(script)), stdout = TRUE,
                 env = sprintf("VEXIL_MAX_THREADS=%d", threads))
  as.numeric(strsplit(trimws(tail(res, 1)), " +")[[1]])
}

cat(sprintf("rows per file: %d, best of %d\n", rows, repeats))
for (threads in unique(c(1L, cores))) {
  cat(sprintf("\nthreads = %d\n", threads))
  cat(sprintf("  %8s %9s %10s %12s %12s %11s\n", "columns", "time (s)", "input MB", "peak RSS MB", "peak VM MB",
              "output MB"))
  for (n in columns) {
    csv <- wide_csv(n)
    r <- run(csv, threads)
    cat(sprintf("  %8d %9.3f %10.2f %12.0f %12.0f %11.1f\n", n, r[1], file.size(csv) / 1e6, r[2], r[3], r[4]))
    unlink(csv)
  }
}
