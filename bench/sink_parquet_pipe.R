# Streams CSV text through a pipe into rdovani::rust_sink_parquet (the child reads /dev/stdin) at
# several stream lengths and reports the time and the child's peak resident memory for each, beside
# the same bytes from a regular file: a pipe must stay as flat as the file.
#
#   Rscript bench/sink_parquet_pipe.R [MB ...]        (default 100 400 1600)

args <- commandArgs(trailingOnly = TRUE)
sizes <- if (length(args) > 0) as.integer(args) else c(100L, 400L, 1600L)
lib <- Sys.getenv("RDOVANI_LIB", file.path(getwd(), "build", "rlib"))
threads <- Sys.getenv("VEXIL_MAX_THREADS", "1")

dir <- tempfile("sink-pipe")
dir.create(dir)
on.exit(unlink(dir, recursive = TRUE))
i <- seq_len(14000)
block <- file.path(dir, "block.csv")
writeBin(charToRaw(paste0(sprintf('%d,%s,"grp%03d",%s,"Last, First %d"\n', i, format(i / 7, digits = 12),
                                  i %% 500, ifelse(i %% 2 == 0, "true", "false"), i %% 97), collapse = "")), block)
# The header and the 1 MiB block `mb` times, on standard output.
feeder <- function(mb) sprintf("{ printf 'a,b,c,d,e\\n'; for i in $(seq %d); do cat %s; done; }", mb, shQuote(block))

script <- file.path(dir, "sink.R")
writeLines(c(
  sprintf(".libPaths(c(%s, .libPaths()))", encodeString(lib, quote = '"')),
  "suppressPackageStartupMessages(library(rdovani))",
  "args <- commandArgs(trailingOnly = TRUE)",
  "t <- system.time(rust_sink_parquet(args[[1]], args[[2]], ',', NULL))[['elapsed']]",
  "hwm <- as.numeric(sub('.*:\\\\s+([0-9]+) kB', '\\\\1', grep('^VmHWM', readLines('/proc/self/status'), value = TRUE)))",
  "cat(t, hwm / 1024, '\\n')"
), script)
rscript <- shQuote(file.path(R.home("bin"), "Rscript"))
out <- file.path(dir, "out.parquet")

run <- function(shell) {
  res <- system2("bash", c("-c", shQuote(shell)), stdout = TRUE, env = sprintf("VEXIL_MAX_THREADS=%s", threads))
  as.numeric(strsplit(trimws(tail(res, 1)), " +")[[1]])
}

cat(sprintf("%8s %10s %12s %10s %12s\n", "MB", "pipe s", "pipe peak MB", "file s", "file peak MB"))
for (mb in sizes) {
  pipe <- run(sprintf("%s | %s --vanilla %s /dev/stdin %s", feeder(mb), rscript, shQuote(script), shQuote(out)))
  csv <- file.path(dir, "in.csv")
  system2("bash", c("-c", shQuote(sprintf("%s > %s", feeder(mb), shQuote(csv)))))
  file <- run(sprintf("%s --vanilla %s %s %s", rscript, shQuote(script), shQuote(csv), shQuote(out)))
  unlink(csv)
  cat(sprintf("%8d %10.2f %12.0f %10.2f %12.0f\n", mb, pipe[1], pipe[2], file[1], file[2]))
}
