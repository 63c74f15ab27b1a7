# Times rdovani::rust_read_csv with a row limit (n_rows = 1000 by default) against
# data.table::fread(nrows = ...) on the generated reference CSV file, with one thread and with all
# cores. A row limit should cost what the rows need, not what the file holds.
#
#   Rscript bench/read_csv_head.R [path] [n_rows] [repeats]
#
# `path` defaults to the 2-million-row file of the shared generator (about 161 MB). Each reader
# runs in its own R process per thread setting, so thread settings read once per process apply.

args <- commandArgs(trailingOnly = TRUE)
path <- if (length(args) >= 1) args[[1]] else
  file.path(Sys.getenv("HOME"), ".cache", "vxbench", "data_2000000.csv")
n_rows <- if (length(args) >= 2) as.integer(args[[2]]) else 1000L
repeats <- if (length(args) >= 3) as.integer(args[[3]]) else 20L
lib <- Sys.getenv("RDOVANI_LIB", file.path(getwd(), "build", "rlib"))
cores <- parallel::detectCores()
if (!file.exists(path)) stop("no benchmark file at ", path, ": run the generator first")

child <- function(reader, threads) {
  script <- tempfile(fileext = ".R")
  writeLines(c(
    sprintf(".libPaths(c(%s, .libPaths()))", encodeString(lib, quote = '"')),
    sprintf("path <- %s; n <- %dL; repeats <- %d; threads <- %d",
            encodeString(path, quote = '"'), n_rows, repeats, threads),
    "read <- switch(commandArgs(TRUE)[1],",
    "  rdovani = function() rdovani::rust_read_csv(path, n, ',', NULL),",
    "  fread = function() data.table::fread(path, nrows = n, nThread = threads, showProgress = FALSE))",
    "invisible(loadNamespace(c(rdovani = 'rdovani', fread = 'data.table')[[commandArgs(TRUE)[1]]]))",
    "invisible(read())",
    "x <- NULL; times <- vapply(seq_len(repeats), function(i) { t0 <- Sys.time(); x <<- read(); as.numeric(Sys.time() - t0, units = 'secs') }, 0)",
    "rows <- if (is.data.frame(x)) nrow(x) else length(x[[1]])",
    "cat(min(times), stats::median(times), rows, '\\n')"
  ), script)
  env <- c(sprintf("VEXIL_MAX_THREADS=%d", threads), sprintf("OMP_THREAD_LIMIT=%d", threads))
  out <- system2(file.path(R.home("bin"), "Rscript"), c("--vanilla", script, reader), stdout = TRUE, env = env)
  as.numeric(strsplit(trimws(tail(out, 1)), " +")[[1]])
}

cat(sprintf("file: %s, %.1f MB; n_rows = %d; best and median of %d reads\n",
            path, file.size(path) / 1e6, n_rows, repeats))
for (threads in unique(c(1L, cores))) {
  res <- lapply(c(rdovani = "rdovani", fread = "fread"), child, threads = threads)
  cat(sprintf("\nthreads = %d\n", threads))
  for (r in names(res)) {
    v <- res[[r]]
    cat(sprintf("  %-8s best %7.2f ms   median %7.2f ms   rows %d\n", r, v[1] * 1e3, v[2] * 1e3, v[3]))
  }
  cat(sprintf("  ratio rdovani / fread (best) = %.2f\n", res$rdovani[1] / res$fread[1]))
}
