# Times how long each rdovani routine takes to stop after Ctrl-C, at 1 and 4 threads. Every call runs on a large
# input in its own R process. For each routine and thread setting two fresh processes first time the whole call;
# then `signals` processes each get one SIGINT, spread evenly over 0.1 to 0.9 of the shorter length, and
# each child notes the instant its interrupt handler runs. Reports, per routine and thread setting, the median
# and the largest seconds from the signal to the interrupt condition, the call's length and how the calls ended
# (a call that finished first is reported, not timed). With "each" as the fourth argument, every signal is
# also listed with the second of the call it came at, which shows the phases that answer slowly.
#
#   Rscript bench/interrupt.R [csv path] [signals per routine, at least 8] [routines, comma-separated] [each]
#
# The CSV should be large (1-2 GB: the 20-million-row file of bench/gen_data.R 20000000); the Parquet
# input of rust_read_parquet is written once from it, next to it, by rust_sink_parquet. RDOVANI_LIB names the
# package library to load (default build/rlib of the working directory).

args <- commandArgs(trailingOnly = TRUE)
path <- if (length(args) >= 1) args[[1]] else file.path(Sys.getenv("HOME"), ".cache", "vxbench", "data_20000000.csv")
signals <- if (length(args) >= 2) max(8L, as.integer(args[[2]])) else 8L
only <- if (length(args) >= 3 && nzchar(args[[3]])) strsplit(args[[3]], ",", fixed = TRUE)[[1]] else character()
each <- length(args) >= 4 && args[[4]] == "each"
lib <- Sys.getenv("RDOVANI_LIB", file.path(getwd(), "build", "rlib"))
if (!file.exists(path)) stop("benchmark file not found: ", path)
path <- normalizePath(path)
parquet <- sub("\\.csv$", ".parquet", path)
if (parquet == path) parquet <- paste0(path, ".parquet")
rscript <- file.path(R.home("bin"), "Rscript")
q <- function(x) encodeString(x, quote = '"')
lib_line <- sprintf(".libPaths(c(%s, .libPaths()))", q(lib))

if (!file.exists(parquet) && (length(only) == 0 || "read_parquet" %in% only)) {
  system2(rscript, c("--vanilla", "-e", shQuote(paste0(
    lib_line, "; invisible(rdovani::rust_sink_parquet(", q(path), ", ", q(parquet), ", ',', NULL))"))),
    env = "VEXIL_MAX_THREADS=4")
}

out_parquet <- tempfile("sink", fileext = ".parquet")
calls <- c(
  read_csv = sprintf("rdovani::rust_read_csv(%s, NULL, ',', NULL)", q(path)),
  read_csv_rows = sprintf("rdovani::rust_read_csv(%s, 15000000L, ',', c('id', 'x'))", q(path)),
  read_parquet = sprintf("rdovani::rust_read_parquet(%s)", q(parquet)),
  sink_parquet = sprintf("rdovani::rust_sink_parquet(%s, %s, ',', NULL)", q(path), q(out_parquet)),
  sort = sprintf("rdovani::rust_sort(%s, 'x', FALSE)", q(path)),
  group_agg = sprintf("rdovani::rust_group_agg(%s, 'grp', 'x', 'mean')", q(path)),
  filter = sprintf("rdovani::rust_filter(%s, 'x', 'gt', 0)", q(path)),
  describe = sprintf("rdovani::rust_describe(%s)", q(path)),
  transcode = sprintf("rdovani:::rust_transcode_utf8(%s, %s, 'latin1')", q(path), q(tempfile("utf8")))
)

# One call in a fresh process at `threads`, sent SIGINT `at` seconds after the call began (never when `at` is
# NA). Returns the outcome, the call's length (done or stopped) and the seconds from the signal to the stop.
one_run <- function(call, threads, at) {
  dir <- tempfile("interrupt")
  dir.create(dir)
  on.exit(unlink(dir, recursive = TRUE))
  start_file <- file.path(dir, "start")
  out_file <- file.path(dir, "out")
  script <- file.path(dir, "child.R")
  writeLines(c(
    lib_line,
    "suppressPackageStartupMessages(library(rdovani))",
    "stopped <- NA",
    # Written whole before it is named, so the parent never reads half of it.
    sprintf("writeLines(c(Sys.getpid(), format(as.numeric(Sys.time()), digits = 17)), %s)",
            q(paste0(start_file, ".tmp"))),
    sprintf("invisible(file.rename(%s, %s))", q(paste0(start_file, ".tmp")), q(start_file)),
    sprintf("r <- tryCatch({ %s; 'completed' },", call),
    "  error = function(e) paste('error:', conditionMessage(e)),",
    "  interrupt = function(e) { stopped <<- as.numeric(Sys.time()); 'interrupt' })",
    "done <- if (is.na(stopped)) as.numeric(Sys.time()) else stopped",
    sprintf("writeLines(c(r, format(done, digits = 17)), %s)", q(out_file))
  ), script)
  system2(rscript, c("--vanilla", shQuote(script)), wait = FALSE, stdout = FALSE, stderr = FALSE,
          env = sprintf("VEXIL_MAX_THREADS=%d", threads))
  deadline <- Sys.time() + 60
  while (!file.exists(start_file) && Sys.time() < deadline) Sys.sleep(0.005)
  if (!file.exists(start_file)) return(list(outcome = "no start", length = NA, stop = NA, at = NA))
  started <- readLines(start_file)
  pid <- as.integer(started[1])
  began <- as.numeric(started[2])
  sent <- NA
  if (!is.na(at)) {
    wait <- began + at - as.numeric(Sys.time())
    if (wait > 0) Sys.sleep(wait)
    sent <- as.numeric(Sys.time())
    tools::pskill(pid, tools::SIGINT)
  }
  deadline <- Sys.time() + 300
  while (!file.exists(out_file) && Sys.time() < deadline) Sys.sleep(0.005)
  if (!file.exists(out_file)) {
    tools::pskill(pid, tools::SIGKILL)
    return(list(outcome = "hang", length = NA, stop = NA, at = NA))
  }
  Sys.sleep(0.05)
  out <- readLines(out_file)
  done <- as.numeric(out[2])
  list(outcome = out[1], length = done - began, stop = if (is.na(sent)) NA else done - sent,
       at = if (is.na(sent)) NA else sent - began)
}

rows <- list()
if (length(only) > 0) calls <- calls[names(calls) %in% only]
for (threads in c(1L, 4L)) {
  for (name in names(calls)) {
    # The shorter of two uninterrupted calls, so that the last signals still come during the call.
    timed <- list(one_run(calls[[name]], threads, NA), one_run(calls[[name]], threads, NA))
    if (!all(vapply(timed, function(r) r$outcome == "completed", FALSE))) {
      cat(sprintf("%s at %d threads did not complete uninterrupted: %s\n", name, threads, timed[[1]]$outcome))
      next
    }
    whole <- timed[[which.min(vapply(timed, `[[`, 0, "length"))]]
    points <- seq(0.1, 0.9, length.out = signals) * whole$length
    runs <- lapply(points, function(at) one_run(calls[[name]], threads, at))
    outcomes <- vapply(runs, `[[`, "", "outcome")
    secs <- vapply(runs, function(r) as.numeric(r$stop), 0)
    stopped <- outcomes == "interrupt"
    if (each) {
      for (i in seq_along(runs)) {
        cat(sprintf("  %-13s %d thr  signal at %6.2f s of %6.2f s  %-10s ended at %6.2f s  stop %s\n", name,
                    threads, runs[[i]]$at, whole$length, substr(outcomes[i], 1, 10), runs[[i]]$length,
                    if (stopped[i]) sprintf("%.3f s", secs[i]) else "-"))
      }
    }
    rows[[length(rows) + 1]] <- data.frame(
      routine = name, threads = threads, call_s = round(whole$length, 2), signals = length(runs),
      median_stop_s = if (any(stopped)) round(median(secs[stopped]), 3) else NA,
      max_stop_s = if (any(stopped)) round(max(secs[stopped]), 3) else NA,
      outcomes = paste(unique(substr(outcomes, 1, 40)), collapse = "/"))
    print(rows[[length(rows)]], row.names = FALSE)
  }
}
unlink(out_parquet)
cat("\n")
print(do.call(rbind, rows), row.names = FALSE)
