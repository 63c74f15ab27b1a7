# Times how long each rdovani routine takes to stop after Ctrl-C: every routine runs on a large input in
# its own R process, which gets SIGINT a moment into the call; the child notes the instant its interrupt
# handler runs. Reports, per routine and thread setting, the median seconds from the signal to the
# interrupt condition, and how the call ended (a call that finished first is reported, not timed). The
# row sort_phase interrupts the sort in its own phase, after its read: a fresh process first times the
# read and the sort at that thread setting, and each signal comes at a random point between the two.
#
#   Rscript bench/interrupt.R [csv path] [repeats] [seconds before the signal] [routines, comma-separated]
#
# The CSV should be large (1-2 GB: ten copies of the rows of the reference file of bench/gen_data.R); the
# Parquet input of rust_read_parquet is written once from it, next to it, by rust_sink_parquet.

args <- commandArgs(trailingOnly = TRUE)
path <- if (length(args) >= 1) args[[1]] else file.path(Sys.getenv("HOME"), ".cache", "vxbench", "data_20000000.csv")
repeats <- if (length(args) >= 2) as.integer(args[[2]]) else 3L
delay <- if (length(args) >= 3) as.numeric(args[[3]]) else 1
only <- if (length(args) >= 4) strsplit(args[[4]], ",", fixed = TRUE)[[1]] else character()
lib <- Sys.getenv("RDOVANI_LIB", file.path(getwd(), "build", "rlib"))
if (!file.exists(path)) stop("benchmark file not found: ", path)
path <- normalizePath(path)
parquet <- sub("\\.csv$", ".parquet", path)
if (parquet == path) parquet <- paste0(path, ".parquet")
rscript <- file.path(R.home("bin"), "Rscript")
lib_line <- sprintf(".libPaths(c(%s, .libPaths()))", encodeString(lib, quote = '"'))

if (!file.exists(parquet) && (length(only) == 0 || "read_parquet" %in% only)) {
  system2(rscript, c("--vanilla", "-e", shQuote(paste0(
    lib_line, "; invisible(rdovani::rust_sink_parquet(", encodeString(path, quote = '"'), ", ",
    encodeString(parquet, quote = '"'), ", ',', NULL))"))), env = "VEXIL_MAX_THREADS=4")
}

q <- function(x) encodeString(x, quote = '"')
out_parquet <- tempfile("sink", fileext = ".parquet")
calls <- c(
  read_csv = sprintf("rdovani::rust_read_csv(%s, NULL, ',', NULL)", q(path)),
  read_csv_rows = sprintf("rdovani::rust_read_csv(%s, 15000000L, ',', c('id', 'x'))", q(path)),
  read_parquet = sprintf("rdovani::rust_read_parquet(%s)", q(parquet)),
  sink_parquet = sprintf("rdovani::rust_sink_parquet(%s, %s, ',', NULL)", q(path), q(out_parquet)),
  sort = sprintf("rdovani::rust_sort(%s, 'x', FALSE)", q(path)),
  sort_phase = sprintf("rdovani::rust_sort(%s, 'x', FALSE)", q(path)),
  group_agg = sprintf("rdovani::rust_group_agg(%s, 'grp', 'x', 'mean')", q(path)),
  filter = sprintf("rdovani::rust_filter(%s, 'x', 'gt', 0)", q(path)),
  describe = sprintf("rdovani::rust_describe(%s)", q(path)),
  transcode = sprintf("rdovani:::rust_transcode_utf8(%s, %s, 'latin1')", q(path), q(tempfile("utf8")))
)

# The engine seconds of the read alone and of the whole sort, in a fresh process at `threads`.
sort_times <- function(threads) {
  out <- system2(rscript, c("--vanilla", "-e", shQuote(paste0(
    lib_line, "; r <- rdovani::rust_read_csv(", q(path), ", NULL, ',', NULL)[['_elapsed_secs']]; invisible(gc()); ",
    "s <- rdovani::rust_sort(", q(path), ", 'x', FALSE)[['_elapsed_secs']]; cat(r, s, '\\n')"))),
    stdout = TRUE, env = sprintf("VEXIL_MAX_THREADS=%d", threads))
  as.numeric(strsplit(trimws(tail(out, 1)), " +")[[1]])
}

# One interrupted call: returns c(outcome, seconds from the signal to the handler).
one_run <- function(call, threads, delay) {
  dir <- tempfile("interrupt")
  dir.create(dir)
  on.exit(unlink(dir, recursive = TRUE))
  pid_file <- file.path(dir, "pid")
  out_file <- file.path(dir, "out")
  script <- file.path(dir, "child.R")
  writeLines(c(
    lib_line,
    "suppressPackageStartupMessages(library(rdovani))",
    sprintf("writeLines(as.character(Sys.getpid()), %s)", q(pid_file)),
    sprintf("r <- tryCatch({ %s; 'completed' },", call),
    "  error = function(e) paste('error:', conditionMessage(e)),",
    "  interrupt = function(e) 'interrupt')",
    "done <- as.numeric(Sys.time())",
    sprintf("writeLines(c(r, format(done, digits = 17)), %s)", q(out_file))
  ), script)
  system2(rscript, c("--vanilla", shQuote(script)), wait = FALSE, stdout = FALSE, stderr = FALSE,
          env = sprintf("VEXIL_MAX_THREADS=%d", threads))
  deadline <- Sys.time() + 30
  while (!file.exists(pid_file) && Sys.time() < deadline) Sys.sleep(0.01)
  Sys.sleep(0.05)
  pid <- as.integer(readLines(pid_file))
  Sys.sleep(delay)
  sent <- as.numeric(Sys.time())
  tools::pskill(pid, tools::SIGINT)
  deadline <- Sys.time() + 120
  while (!file.exists(out_file) && Sys.time() < deadline) Sys.sleep(0.005)
  if (!file.exists(out_file)) {
    tools::pskill(pid, tools::SIGKILL)
    return(c("hang", NA))
  }
  Sys.sleep(0.05)
  out <- readLines(out_file)
  c(out[1], format(as.numeric(out[2]) - sent))
}

rows <- list()
if (length(only) > 0) calls <- calls[names(calls) %in% only]
for (threads in c(1L, 4L)) {
  for (name in names(calls)) {
    delays <- rep(delay, repeats)
    if (name == "sort_phase") {
      secs <- sort_times(threads)
      delays <- secs[1] + runif(repeats, 0.1, 0.9) * (secs[2] - secs[1])
    }
    runs <- lapply(seq_len(repeats), function(i) one_run(calls[[name]], threads, delays[i]))
    outcomes <- vapply(runs, `[`, "", 1)
    secs <- as.numeric(vapply(runs, `[`, "", 2))
    stopped <- outcomes == "interrupt"
    rows[[length(rows) + 1]] <- data.frame(
      routine = name, threads = threads,
      median_stop_s = if (any(stopped)) round(median(secs[stopped]), 3) else NA,
      max_stop_s = if (any(stopped)) round(max(secs[stopped]), 3) else NA,
      outcomes = paste(unique(substr(outcomes, 1, 40)), collapse = "/"))
    print(rows[[length(rows)]], row.names = FALSE)
  }
}
unlink(out_parquet)
cat("\n")
print(do.call(rbind, rows), row.names = FALSE)
