# Times rdovani::rust_read_parquet of a text column stored as a dictionary field against the same
# column stored as a plain text field, and against DuckDB's read_parquet of the plain file (through
# its node package), with one thread and with all cores.
#
#   Rscript bench/read_parquet_dictionary.R [csv] [repeats]
#
# The files hold the "id" and "grp" columns (2,000,000 rows, 1e3 distinct texts) of the benchmark
# CSV (~/.cache/vxbench/data_2000000.csv by default), written by DuckDB as zstd Parquet: once as a
# plain text field, once with the stored Arrow schema other writers give a category column
# (Dictionary(Int16, Utf8)), once with the engine's own category field (Dictionary(UInt32, Utf8)
# marked "_VX_CATEGORICAL"). The stored schemas are encoded by apache-arrow. DuckDB, apache-arrow
# and their node_modules come from tools/parquet-interop (RDOVANI_NODE_MODULES names another place).
# Each reader runs in its own process per setting; the engine's own time (`_elapsed_secs`, before
# the R list is built) is reported beside the call's.

args <- commandArgs(trailingOnly = TRUE)
csv <- if (length(args) >= 1) args[[1]] else path.expand("~/.cache/vxbench/data_2000000.csv")
repeats <- if (length(args) >= 2) as.integer(args[[2]]) else 5L
lib <- Sys.getenv("RDOVANI_LIB", file.path(getwd(), "build", "rlib"))
cores <- parallel::detectCores()

modules <- Sys.getenv("RDOVANI_NODE_MODULES")
if (!nzchar(modules)) {
  found <- Sys.glob(file.path(getwd(), "build", "*", "parquet-interop", "node_modules"))
  found <- found[file.exists(file.path(found, "@duckdb", "node-api")) & file.exists(file.path(found, "apache-arrow"))]
  if (length(found) == 0) stop("no @duckdb/node-api and apache-arrow: run tools/parquet-interop first")
  modules <- found[[1]]
}
node_dir <- dirname(modules)

node <- function(lines) {
  script <- file.path(node_dir, sprintf("bench-dict-%d.mjs", Sys.getpid()))
  on.exit(unlink(script))
  writeLines(c("import { DuckDBInstance } from '@duckdb/node-api';", "import * as arrow from 'apache-arrow';", lines),
             script)
  system2("node", script, stdout = TRUE)
}

# field: "plain", "dictionary" (Int16 keys, no metadata) or "categorical" (the engine's field).
write_parquet <- function(out, field) {
  stored <- switch(field,
    plain = "null",
    dictionary = "new arrow.Field('grp', new arrow.Dictionary(new arrow.Utf8(), new arrow.Int16()), true)",
    categorical = paste0("new arrow.Field('grp', new arrow.Dictionary(new arrow.Utf8(), new arrow.Uint32()), true, ",
                         "new Map([['_VX_CATEGORICAL', 'physical']]))"))
  node(c(sprintf("const grp = %s;", stored),
         "let kv = '';",
         "if (grp) {",
         "  const schema = new arrow.Schema([new arrow.Field('id', new arrow.Int64(), true), grp]);",
         "  const b64 = Buffer.from(arrow.tableToIPC(new arrow.Table(schema), 'stream')).toString('base64');",
         "  kv = `, KV_METADATA {'ARROW:schema': '${b64}'}`;",
         "}",
         "const c = await (await DuckDBInstance.create(':memory:')).connect();",
         sprintf("await c.run(`COPY (SELECT id, grp FROM read_csv('%s')) TO '%s' (FORMAT parquet, COMPRESSION zstd${kv})`);",
                 csv, out)))
}

duckdb_child <- function(path, threads) {
  out <- node(c("const c = await (await DuckDBInstance.create(':memory:')).connect();",
                sprintf("await c.run('SET threads = %d');", threads),
                "let best = Infinity;",
                sprintf("for (let i = 0; i < %d; i++) {", repeats),
                "  await c.run('DROP TABLE IF EXISTS x');",
                "  const t0 = process.hrtime.bigint();",
                sprintf("  await c.run(`CREATE TABLE x AS SELECT * FROM read_parquet('%s')`);", path),
                "  best = Math.min(best, Number(process.hrtime.bigint() - t0) / 1e9);",
                "}",
                "console.log(best);"))
  as.numeric(trimws(tail(out, 1)))
}

rdovani_child <- function(path, threads) {
  script <- tempfile(fileext = ".R")
  writeLines(c(
    sprintf(".libPaths(c(%s, .libPaths()))", encodeString(lib, quote = '"')),
    sprintf("path <- %s; repeats <- %d", encodeString(path, quote = '"'), repeats),
    "invisible(loadNamespace('rdovani')); x <- NULL; invisible(gc())",
    "engine <- numeric(0)",
    "times <- vapply(seq_len(repeats), function(i) { x <<- NULL; gc(); t <- system.time(x <<- rdovani:::rust_read_parquet(path))[['elapsed']]; engine <<- c(engine, x[['_elapsed_secs']]); t }, 0)",
    "stopifnot(is.character(x$grp), length(unique(x$grp)) >= 1000)",
    "cat(min(times), min(engine), '\\n')"), script)
  out <- system2(file.path(R.home("bin"), "Rscript"), c("--vanilla", script), stdout = TRUE, stderr = TRUE,
                 env = sprintf("VEXIL_MAX_THREADS=%d", threads))
  as.numeric(strsplit(trimws(tail(out, 1)), " +")[[1]])
}

paths <- list()
for (field in c("plain", "dictionary", "categorical")) {
  paths[[field]] <- tempfile(fileext = ".parquet")
  invisible(write_parquet(paths[[field]], field))
}
cat(sprintf("\nfile: id and grp of %s as zstd Parquet (%.1f MB plain, %.1f MB dictionary field)\n", basename(csv),
            file.size(paths$plain) / 1e6, file.size(paths$dictionary) / 1e6))
cat("| threads | plain text (engine) | Dictionary(Int16) field (engine) | categorical field (engine) | DuckDB plain | dictionary / plain | categorical / plain | plain / DuckDB |\n")
cat("|---|---|---|---|---|---|---|---|\n")
for (threads in unique(c(1L, cores))) {
  p <- rdovani_child(paths$plain, threads)
  d <- rdovani_child(paths$dictionary, threads)
  k <- rdovani_child(paths$categorical, threads)
  q <- duckdb_child(paths$plain, threads)
  cat(sprintf("| %d | %.3f s (%.3f s) | %.3f s (%.3f s) | %.3f s (%.3f s) | %.3f s | %.2f | %.2f | %.2f |\n",
              threads, p[1], p[2], d[1], d[2], k[1], k[2], q, d[1] / p[1], k[1] / p[1], p[1] / q))
}
invisible(lapply(paths, unlink))
