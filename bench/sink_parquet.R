# Times rdovani::rust_sink_parquet against DuckDB's COPY (SELECT * FROM read_csv(...)) TO ... (FORMAT parquet,
# COMPRESSION zstd) on the generated 2-million-row reference file, with one thread and with all cores, and reports
# the time ratio (targets: rust_sink_parquet at most 0.45 of DuckDB's time with all cores and at most 0.6 with one
# thread, at equal threads), each process's peak resident memory and the output sizes. Each side reports its best
# of `repeats` runs inside one process; both run in the same call.
#
#   Rscript bench/sink_parquet.R [csv path] [repeats]
#
# DuckDB comes from the npm registry (@duckdb/node-api): the copy under ~/.cache/vxbench/node when present, else
# one installed into build/sink-readers; each road runs in its own process per thread setting, since engines read
# their thread setting once per process.

args <- commandArgs(trailingOnly = TRUE)
path <- if (length(args) >= 1) args[[1]] else file.path(Sys.getenv("HOME"), ".cache", "vxbench", "data_2000000.csv")
repeats <- if (length(args) >= 2) as.integer(args[[2]]) else 3L
lib <- Sys.getenv("RDOVANI_LIB", file.path(getwd(), "build", "rlib"))
node_dir <- file.path(getwd(), "build", "sink-readers")
cached_modules <- file.path(Sys.getenv("HOME"), ".cache", "vxbench", "node", "node_modules")
node_modules <- if (dir.exists(file.path(cached_modules, "@duckdb", "node-api"))) cached_modules else
  file.path(node_dir, "node_modules")
cores <- parallel::detectCores()
if (!file.exists(path)) stop("benchmark file not found: ", path)
dir.create(node_dir, showWarnings = FALSE, recursive = TRUE)
if (!dir.exists(file.path(node_modules, "@duckdb", "node-api"))) {
  dir.create(node_dir, showWarnings = FALSE, recursive = TRUE)
  status <- system2("npm", c("install", "--prefix", shQuote(node_dir), "--no-audit", "--no-fund", "--no-save",
                             "--silent", "@duckdb/node-api@2.0.0-r.1"))
  if (status != 0) stop("could not install @duckdb/node-api")
}

# Peak resident memory of the calling process, in MB.
peak_rss_r <- "as.numeric(sub('.*:\\\\s+([0-9]+) kB', '\\\\1', grep('^VmHWM', readLines('/proc/self/status'), value = TRUE))) / 1024"

ours <- function(threads, out) {
  script <- tempfile(fileext = ".R")
  on.exit(unlink(script))
  writeLines(c(
    sprintf(".libPaths(c(%s, .libPaths()))", encodeString(lib, quote = '"')),
    "suppressPackageStartupMessages(library(rdovani))",
    sprintf("path <- %s; out <- %s; repeats <- %d", encodeString(path, quote = '"'), encodeString(out, quote = '"'),
            repeats),
    "times <- vapply(seq_len(repeats), function(i) system.time(rust_sink_parquet(path, out, ',', NULL))[['elapsed']], 0)",
    sprintf("cat(min(times), %s, '\\n')", peak_rss_r)
  ), script)
  res <- system2(file.path(R.home("bin"), "Rscript"), c("--vanilla", script), stdout = TRUE,
                 env = sprintf("VEXIL_MAX_THREADS=%d", threads))
  as.numeric(strsplit(trimws(tail(res, 1)), " +")[[1]])
}

theirs <- function(threads, out) {
  script <- file.path(node_dir, "copy.cjs")
  writeLines(c(
    "const { DuckDBInstance } = require('@duckdb/node-api');",
    "const { readFileSync } = require('node:fs');",
    "async function main() {",
    "  const [path, out, threads, repeats] = process.argv.slice(2);",
    "  const db = await DuckDBInstance.create(':memory:', { threads });",
    "  const c = await db.connect();",
    "  let best = Infinity;",
    "  for (let i = 0; i < Number(repeats); i++) {",
    "    const t0 = process.hrtime.bigint();",
    "    await c.run(`COPY (SELECT * FROM read_csv('${path}', nullstr = ['NA', ''])) TO '${out}' (FORMAT parquet, COMPRESSION zstd)`);",
    "    best = Math.min(best, Number(process.hrtime.bigint() - t0) / 1e9);",
    "  }",
    "  const hwm = Number(/VmHWM:\\s+(\\d+)/.exec(readFileSync('/proc/self/status', 'utf8'))[1]) / 1024;",
    "  console.log(best, hwm);",
    "}",
    "main();"
  ), script)
  res <- system2("node", c(shQuote(script), shQuote(path), shQuote(out), threads, repeats), stdout = TRUE,
                 env = sprintf("NODE_PATH=%s", node_modules))
  as.numeric(strsplit(trimws(tail(res, 1)), " +")[[1]])
}

cat(sprintf("file: %s, %.1f MB\n", path, file.size(path) / 1e6))
for (threads in unique(c(1L, cores))) {
  out_ours <- tempfile(fileext = ".parquet")
  out_theirs <- tempfile(fileext = ".parquet")
  a <- ours(threads, out_ours)
  b <- theirs(threads, out_theirs)
  cat(sprintf("\nthreads = %d\n", threads))
  cat(sprintf("  rust_sink_parquet   %7.3f s   peak RSS %6.0f MB   output %6.1f MB\n", a[1], a[2], file.size(out_ours) / 1e6))
  cat(sprintf("  DuckDB COPY         %7.3f s   peak RSS %6.0f MB   output %6.1f MB\n", b[1], b[2], file.size(out_theirs) / 1e6))
  cat(sprintf("  ratio rdovani / DuckDB = %.2f (target <= %.2f)\n", a[1] / b[1], if (threads == 1L) 0.6 else 0.45))
  unlink(c(out_ours, out_theirs))
}
