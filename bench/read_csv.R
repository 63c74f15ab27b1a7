# Times rdovani::rust_read_csv against data.table::fread and vroom::vroom(altrep = FALSE) on one
# generated 2-million-row CSV file, with one thread and with all cores, and reports the ratios and
# each reader's peak resident memory.
#
#   Rscript bench/read_csv.R [rows] [repeats]
#
# Each reader runs in its own R process per thread setting, so thread settings that engines read
# once per process and peak memory (VmHWM) are measured for that reader alone. Peak memory is
# given whole and as the growth over the process's resident size before the first read (R, the
# loaded packages); the previous result is dropped before each timed read.

args <- commandArgs(trailingOnly = TRUE)
rows <- if (length(args) >= 1) as.integer(args[[1]]) else 2000000L
repeats <- if (length(args) >= 2) as.integer(args[[2]]) else 3L
lib <- Sys.getenv("RDOVANI_LIB", file.path(getwd(), "build", "rlib"))
cores <- parallel::detectCores()

make_file <- function(path, n) {
  set.seed(42)
  na_at <- function(x, p) { x[sample.int(n, as.integer(n * p))] <- NA; x }
  words <- c("alpha", "beta, gamma", "delta \"quoted\"", "epsilon", "zeta eta theta")
  df <- data.frame(
    id = seq_len(n),
    qty = na_at(sample.int(100000L, n, replace = TRUE), 0.02),
    price = na_at(round(runif(n, 0, 1000), 4), 0.02),
    name = na_at(sample(words, n, replace = TRUE), 0.01),
    flag = na_at(sample(c(TRUE, FALSE), n, replace = TRUE), 0.01),
    day = format(as.Date("2020-01-01") + sample.int(2000L, n, replace = TRUE)),
    stringsAsFactors = FALSE
  )
  data.table::fwrite(df, path, na = "")
}

child <- function(reader, path, threads) {
  script <- tempfile(fileext = ".R")
  writeLines(c(
    sprintf(".libPaths(c(%s, .libPaths()))", encodeString(lib, quote = '"')),
    sprintf("path <- %s; repeats <- %d; threads <- %d", encodeString(path, quote = '"'), repeats, threads),
    "read <- switch(commandArgs(TRUE)[1],",
    "  rdovani = function() rdovani::rust_read_csv(path, NULL, ',', NULL),",
    "  fread = function() data.table::fread(path, nThread = threads, showProgress = FALSE),",
    "  vroom = function() vroom::vroom(path, altrep = FALSE, num_threads = threads,",
    "                                  progress = FALSE, show_col_types = FALSE))",
    "status_kb <- function(key) as.numeric(sub('[^0-9]*([0-9]+).*', '\\\\1', grep(paste0('^', key), readLines('/proc/self/status'), value = TRUE)))",
    "invisible(loadNamespace(c(rdovani = 'rdovani', fread = 'data.table', vroom = 'vroom')[[commandArgs(TRUE)[1]]]))",
    "x <- NULL; invisible(gc())",
    "base <- status_kb('VmRSS') * 1024",
    "times <- vapply(seq_len(repeats), function(i) { x <<- NULL; gc(); system.time(x <<- read())[['elapsed']] }, 0)",
    "size <- as.numeric(object.size(x))",
    "hwm <- status_kb('VmHWM') * 1024",
    "cat(min(times), size, hwm, hwm - base, '\\n')"
  ), script)
  env <- c(sprintf("VEXIL_MAX_THREADS=%d", threads), sprintf("OMP_THREAD_LIMIT=%d", threads))
  out <- system2(file.path(R.home("bin"), "Rscript"), c("--vanilla", script, reader), stdout = TRUE, env = env)
  as.numeric(strsplit(trimws(tail(out, 1)), " +")[[1]])
}

path <- tempfile(fileext = ".csv")
make_file(path, rows)
cat(sprintf("file: %d rows, %.1f MB\n", rows, file.size(path) / 1e6))
for (threads in unique(c(1L, cores))) {
  res <- lapply(c(rdovani = "rdovani", fread = "fread", vroom = "vroom"), child, path = path, threads = threads)
  cat(sprintf("\nthreads = %d\n", threads))
  for (r in names(res)) {
    v <- res[[r]]
    cat(sprintf(paste("  %-8s %7.3f s   result %6.1f MB   peak RSS %6.1f MB (%.2fx the result),",
                      "%6.1f MB over the process before reading (%.2fx)\n"),
                r, v[1], v[2] / 1e6, v[3] / 1e6, v[3] / v[2], v[4] / 1e6, v[4] / v[2]))
  }
  cat(sprintf("  ratio fread / rdovani = %.2f, vroom / rdovani = %.2f\n",
              res$fread[1] / res$rdovani[1], res$vroom[1] / res$rdovani[1]))
}
unlink(path)
