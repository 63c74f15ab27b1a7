# Times rdovani::rust_read_parquet against DuckDB's read_parquet (through its node package) of the
# benchmark CSV written as a zstd Parquet file by DuckDB, with one thread and with all cores, and
# reports the ratios and each reader's peak resident memory; and the whole call against
# data.table::fread of the same data as CSV (the benchmark file itself), in the same run.
#
#   Rscript bench/read_parquet.R [csv] [repeats]
#
# The CSV defaults to ~/.cache/vxbench/data_2000000.csv (made by the shared generator). DuckDB comes
# from the node_modules that tools/parquet-interop installs (RDOVANI_NODE_MODULES names another
# directory holding them). Each reader runs in its own process per thread setting; peak memory is
# VmHWM, whole and as the growth over the process before its first read. DuckDB materialises the
# whole table in memory (CREATE TABLE ... AS), as rust_read_parquet does; the engine's own time
# (`_elapsed_secs`, before the R list is built) is reported beside the call's.
#
# Two files are written: with DuckDB's CSV defaults, under which the columns holding "NA" are text
# (one of them with over a million distinct values, whose R strings R makes one by one), and with
# "NA" read as null, so those columns are numbers as rust_read_csv reads them.

args <- commandArgs(trailingOnly = TRUE)
csv <- if (length(args) >= 1) args[[1]] else path.expand("~/.cache/vxbench/data_2000000.csv")
repeats <- if (length(args) >= 2) as.integer(args[[2]]) else 3L
lib <- Sys.getenv("RDOVANI_LIB", file.path(getwd(), "build", "rlib"))
cores <- parallel::detectCores()

modules <- Sys.getenv("RDOVANI_NODE_MODULES")
if (!nzchar(modules)) {
  found <- Sys.glob(file.path(getwd(), "build", "*", "parquet-interop", "node_modules"))
  found <- found[file.exists(file.path(found, "@duckdb", "node-api"))]
  if (length(found) == 0) stop("no @duckdb/node-api: run tools/parquet-interop first")
  modules <- found[[1]]
}
# ESM imports resolve from the script's own directory.
node_dir <- dirname(modules)

node <- function(lines, ...) {
  script <- file.path(node_dir, sprintf("bench-%d.mjs", Sys.getpid()))
  on.exit(unlink(script))
  writeLines(c("import { DuckDBInstance } from '@duckdb/node-api';", lines), script)
  system2("node", c(script, ...), stdout = TRUE)
}

status_js <- "const kb = (k) => Number(require_status().match(new RegExp('^' + k + ':\\\\s+(\\\\d+)', 'm'))[1]);
function require_status() { return readFileSync('/proc/self/status', 'utf8'); }"

write_parquet <- function(out, csv_options) {
  node(c("const c = await (await DuckDBInstance.create(':memory:')).connect();",
         sprintf("await c.run(`COPY (SELECT * FROM read_csv('%s'%s)) TO '%s' (FORMAT parquet, COMPRESSION zstd)`);",
                 csv, csv_options, out)))
}

duckdb_child <- function(path, threads) {
  out <- node(c("import { readFileSync } from 'node:fs';", status_js,
                "const c = await (await DuckDBInstance.create(':memory:')).connect();",
                sprintf("await c.run('SET threads = %d');", threads),
                "const base = kb('VmRSS') * 1024; let best = Infinity;",
                sprintf("for (let i = 0; i < %d; i++) {", repeats),
                "  await c.run('DROP TABLE IF EXISTS x');",
                "  const t0 = process.hrtime.bigint();",
                sprintf("  await c.run(`CREATE TABLE x AS SELECT * FROM read_parquet('%s')`);", path),
                "  best = Math.min(best, Number(process.hrtime.bigint() - t0) / 1e9);",
                "}",
                "const hwm = kb('VmHWM') * 1024; console.log(best, hwm, hwm - base);"))
  as.numeric(strsplit(trimws(tail(out, 1)), " +")[[1]])
}

# fread of the CSV, as the other benchmarks read it: the best time of the repeats.
fread_child <- function(threads) {
  script <- tempfile(fileext = ".R")
  on.exit(unlink(script))
  writeLines(c(
    sprintf("path <- %s; repeats <- %d; threads <- %d", encodeString(csv, quote = '"'), repeats, threads),
    "invisible(loadNamespace('data.table')); x <- NULL; invisible(gc())",
    "times <- vapply(seq_len(repeats), function(i) { x <<- NULL; gc(); system.time(x <<- data.table::fread(path, nThread = threads, showProgress = FALSE, na.strings = c('NA', '')))[['elapsed']] }, 0)",
    "cat(min(times), '\\n')"), script)
  out <- system2(file.path(R.home("bin"), "Rscript"), c("--vanilla", script), stdout = TRUE,
                 env = c(sprintf("VEXIL_MAX_THREADS=%d", threads), sprintf("OMP_THREAD_LIMIT=%d", threads)))
  as.numeric(trimws(tail(out, 1)))
}

# The goals at one thread and at all cores ("holds": no worse than the figure it had): the whole
# call against fread of the CSV, and the engine's time against DuckDB.
goal_text <- function(ratio, one, all, threads) {
  goal <- if (threads == 1L) one else all
  sprintf("%.2f (goal <= %.2f: %s)", ratio, goal, if (ratio <= goal) "met" else "missed")
}

rdovani_child <- function(path, threads) {
  script <- tempfile(fileext = ".R")
  writeLines(c(
    sprintf(".libPaths(c(%s, .libPaths()))", encodeString(lib, quote = '"')),
    sprintf("path <- %s; repeats <- %d", encodeString(path, quote = '"'), repeats),
    "status_kb <- function(key) as.numeric(sub('[^0-9]*([0-9]+).*', '\\\\1', grep(paste0('^', key), readLines('/proc/self/status'), value = TRUE)))",
    "invisible(loadNamespace('rdovani')); x <- NULL; invisible(gc())",
    "base <- status_kb('VmRSS') * 1024",
    "engine <- numeric(0)",
    "times <- vapply(seq_len(repeats), function(i) { x <<- NULL; gc(); t <- system.time(x <<- rdovani:::rust_read_parquet(path))[['elapsed']]; engine <<- c(engine, x[['_elapsed_secs']]); t }, 0)",
    "hwm <- status_kb('VmHWM') * 1024",
    "cat(min(times), hwm, hwm - base, min(engine), '\\n')"), script)
  out <- system2(file.path(R.home("bin"), "Rscript"), c("--vanilla", script), stdout = TRUE, stderr = TRUE,
                 env = sprintf("VEXIL_MAX_THREADS=%d", threads))
  as.numeric(strsplit(trimws(tail(out, 1)), " +")[[1]])
}

mb <- function(b) sprintf("%.0f MB", b / 2^20)
cases <- list(list("DuckDB's CSV defaults", ""), list("\"NA\" as null", ", nullstr = 'NA'"))
thread_settings <- unique(c(1L, cores))
fread_secs <- vapply(thread_settings, fread_child, 0)
for (case in cases) {
  path <- tempfile(fileext = ".parquet")
  invisible(write_parquet(path, case[[2]]))
  cat(sprintf("\nfile: %s as zstd Parquet (%s), %.1f MB\n", basename(csv), case[[1]], file.size(path) / 1e6))
  cat(paste("| threads | rust_read_parquet (engine) | DuckDB | ratio (engine) | fread of the CSV |",
            "whole call / fread | peak RSS growth rdovani / DuckDB |\n"))
  cat("|---|---|---|---|---|---|---|\n")
  for (k in seq_along(thread_settings)) {
    threads <- thread_settings[[k]]
    r <- rdovani_child(path, threads)
    d <- duckdb_child(path, threads)
    cat(sprintf("| %d | %.3f s (%.3f s) | %.3f s | %.2f (%s) | %.3f s | %s | %s / %s |\n",
                threads, r[1], r[4], d[1], r[1] / d[1], goal_text(r[4] / d[1], 0.52, 0.60, threads),
                fread_secs[[k]], goal_text(r[1] / fread_secs[[k]], 0.30, 0.25, threads),
                mb(r[3]), mb(d[3])))
  }
  unlink(path)
}
