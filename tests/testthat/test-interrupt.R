# Ctrl-C stops every routine: a child R process gets SIGINT while inside the call, which ends in R's
# own interrupt condition (not an error) before it completes; the session then goes on to the next
# call. How fast a call stops is measured by bench/interrupt.R; no time is held here.

q <- function(x) encodeString(x, quote = '"')

# Starts `call` (one line of R) in a fresh Rscript with `threads` engine threads, interrupts it a
# moment into the call, and returns what the child wrote: the call's outcome, whether the marker
# printed right after the call appeared, and the sum of a column of a later read of a small file
# (the session still works). Empty when the child never answered; the child's steps and stderr
# are then in the attribute "child".
interrupted_call <- function(call, threads = 1L, wait = 0.5) {
  dir <- tempfile("interrupt")
  dir.create(dir)
  on.exit(unlink(dir, recursive = TRUE))
  small <- file.path(dir, "small.csv")
  writeLines(c("a,b", "1,x", "2,y"), small)
  pid_file <- file.path(dir, "pid")
  out_file <- file.path(dir, "out")
  marker <- file.path(dir, "marker")
  steps <- file.path(dir, "steps")
  err_file <- file.path(dir, "stderr")
  lib_line <- sprintf(".libPaths(c(%s))", paste(q(.libPaths()), collapse = ", "))
  script <- file.path(dir, "child.R")
  writeLines(c(
    lib_line,
    "suppressPackageStartupMessages(library(rdovani))",
    sprintf("step <- function(x) cat(format(Sys.time(), '%%H:%%M:%%OS3'), x, '\\n', file = %s,",
            q(steps)),
    "  append = TRUE)",
    # The signal is meant for the call. One that lands after it (the call finished first) reaches
    # the outer handler, which resumes: the child still answers, and the parent sees "completed".
    "withCallingHandlers({",
    sprintf("  writeLines(as.character(Sys.getpid()), %s)", q(pid_file)),
    sprintf("  r <- tryCatch({ %s; writeLines('after', %s); 'completed' },", call, q(marker)),
    "    error = function(e) paste('error:', conditionMessage(e)),",
    "    interrupt = function(e) 'interrupt condition')",
    "  step(r)",
    sprintf("  after <- sum(rdovani:::rust_read_csv(%s, NULL, ',', NULL)$a)", q(small)),
    sprintf("  writeLines(c(r, file.exists(%s), after), %s)", q(marker), q(out_file)),
    "}, interrupt = function(e) { step('resumed a late interrupt'); invokeRestart('resume') })"
  ), script)
  system2(file.path(R.home("bin"), "Rscript"), c("--vanilla", shQuote(script)),
          wait = FALSE, stdout = FALSE, stderr = err_file,
          env = sprintf("VEXIL_MAX_THREADS=%d", threads))
  no_answer <- function(why) {
    child <- c(why, if (file.exists(steps)) readLines(steps),
               if (file.exists(err_file)) readLines(err_file))
    structure(character(), child = paste(child, collapse = "\n"))
  }
  deadline <- Sys.time() + 60
  while (!file.exists(pid_file) && Sys.time() < deadline) Sys.sleep(0.02)
  if (!file.exists(pid_file)) return(no_answer("no pid within 60 s"))
  Sys.sleep(0.05)  # the pid is written completely
  pid <- as.integer(readLines(pid_file))
  Sys.sleep(wait)  # well inside the call by now
  tools::pskill(pid, tools::SIGINT)
  sent <- format(Sys.time(), "%H:%M:%OS3")
  deadline <- Sys.time() + 60
  while (!file.exists(out_file) && Sys.time() < deadline) Sys.sleep(0.05)
  if (!file.exists(out_file)) {
    alive <- tools::pskill(pid, 0L)
    tools::pskill(pid, tools::SIGKILL)
    return(no_answer(sprintf("signal at %s, no answer within 60 s, child %s", sent,
                             if (alive) "still running" else "ended")))
  }
  Sys.sleep(0.2)  # let the child finish writing
  readLines(out_file)
}

# A call that finished before the signal arrived says nothing about stopping: it is started again
# and interrupted sooner (a fast machine reads the large file in well under half a second). A call
# that never stops still completes at every delay.
interrupted_call_soon <- function(call, threads = 1L, before = function() NULL) {
  for (wait in c(0.5, 0.2, 0.08, 0.02)) {
    before()
    out <- interrupted_call(call, threads, wait)
    if (length(out) == 0 || out[1] != "completed") return(out)
  }
  out
}

expect_interrupted <- function(out, label) {
  child <- attr(out, "child")
  expect_identical(length(out), 3L,
                   label = paste(label, "answers", if (is.null(child)) "" else child))
  if (length(out) != 3) return(invisible())
  expect_identical(out[1], "interrupt condition", label = label)
  expect_identical(out[2], "FALSE", label = paste(label, "marker after the call"))
  expect_identical(out[3], "3", label = paste(label, "next call"))
}

test_that("Ctrl-C stops an endless or silent input in the interrupt condition", {
  skip_on_os("windows")
  fifo <- tempfile("fifo")
  expect_equal(system2("mkfifo", fifo), 0)
  on.exit(unlink(fifo))
  calls <- c(
    transcode_dev_zero = 'rdovani:::rust_transcode_utf8("/dev/zero", "/dev/null", "latin1")',
    read_dev_zero = 'rdovani:::rust_read_csv("/dev/zero", NULL, ",", NULL)',
    read_fifo = sprintf('rdovani:::rust_read_csv(%s, NULL, ",", NULL)', q(fifo)),
    transcode_fifo = sprintf('rdovani:::rust_transcode_utf8(%s, "/dev/null", "latin1")', q(fifo))
  )
  for (name in names(calls)) expect_interrupted(interrupted_call(calls[[name]]), name)
})

# Writes a CSV of `rows` rows (a block written once, then appended) shaped like the benchmark file:
# an id, a group text, two doubles, an integer with NAs and a text with a comma.
write_large_csv <- function(path, rows) {
  block_rows <- 250000L
  i <- seq_len(block_rows)
  block <- tempfile(fileext = ".csv")
  on.exit(unlink(block))
  writeLines(sprintf('%d,g%04d,%.6f,%s,"Smith, Ann %d",%.2f', i, i %% 1000L, sin(i) * 1000,
                     ifelse(i %% 100L == 0L, "NA", as.character(i %% 7919L)), i %% 13L,
                     (i * 7L %% 100000L) / 100), block)
  writeLines("id,grp,x,y,name,price", path)
  for (k in seq_len(ceiling(rows / block_rows))) file.append(path, block)
  invisible(path)
}

test_that("Ctrl-C stops every routine on a large regular file, at 1 and 4 threads", {
  skip_on_os("windows")
  dir <- tempfile("interrupt-large")
  dir.create(dir)
  on.exit(unlink(dir, recursive = TRUE))
  csv <- write_large_csv(file.path(dir, "large.csv"), 12e6)
  parquet <- file.path(dir, "large.parquet")
  made <- run_fresh_r(sprintf("invisible(rust_sink_parquet(%s, %s, ',', NULL)); cat('made\\n')",
                              q(csv), q(parquet)), env = "VEXIL_MAX_THREADS=4")
  expect_identical(made, "made")
  existing <- file.path(dir, "existing.parquet")
  # Plain text is transcoded at the speed of a copy; accented letters take the per-byte road, so
  # the call is still running when the signal comes.
  accented <- file.path(dir, "accented.txt")
  block <- file.path(dir, "block.txt")
  writeBin(rep(as.raw(c(0x61, 0xE9)), 4 * 1024 * 1024), block)
  file.create(accented)
  for (k in seq_len(64)) file.append(accented, block)
  unlink(block)
  calls <- c(
    read_csv = sprintf("rust_read_csv(%s, NULL, ',', NULL)", q(csv)),
    read_csv_rows = sprintf("rust_read_csv(%s, 11000000L, ',', c('id', 'x'))", q(csv)),
    read_parquet = sprintf("rust_read_parquet(%s)", q(parquet)),
    sink_parquet = sprintf("rust_sink_parquet(%s, %s, ',', NULL)", q(csv), q(existing)),
    sort = sprintf("rust_sort(%s, 'x', FALSE)", q(csv)),
    group_agg = sprintf("rust_group_agg(%s, 'grp', 'x', 'mean')", q(csv)),
    filter = sprintf("rust_filter(%s, 'x', 'gt', 0)", q(csv)),
    describe = sprintf("rust_describe(%s)", q(csv)),
    # Written to /dev/null: on a busy disk a large write can wait in the kernel's writeback for
    # many seconds, which says nothing about how the transcoder stops.
    transcode = sprintf("rdovani:::rust_transcode_utf8(%s, '/dev/null', 'latin1')", q(accented))
  )
  for (threads in c(1L, 4L)) {
    for (name in names(calls)) {
      # The transcoder runs on R's thread alone: the thread setting does not reach it.
      if (name == "transcode" && threads > 1L) next
      out <- interrupted_call_soon(calls[[name]], threads, function() writeLines("kept", existing))
      expect_interrupted(out, sprintf("%s at %d threads", name, threads))
    }
    # The interrupted sink left the existing output as it was, and no temporary file beside it.
    expect_identical(readLines(existing), "kept")
    left <- list.files(dir, all.files = TRUE, no.. = TRUE)
    expect_identical(setdiff(left, c("large.csv", "large.parquet", "existing.parquet",
                                     "accented.txt")), character())
  }
  # The sort's own phase, after the read: its permutation and gathers on one thread. A fresh
  # process times the read and the sort (the engine's part of each), and the signal comes halfway
  # between the read's end and the sort's. A machine faster at that moment than when timed may
  # finish first: the call is then started again and interrupted sooner (a loaded machine may even
  # have timed the sort shorter than the read: the signal then comes soon after the call starts).
  timed <- run_fresh_r(sprintf(paste(
    "r <- rust_read_csv(%s, NULL, ',', NULL)[['_elapsed_secs']]; invisible(gc())",
    "s <- rust_sort(%s, 'x', FALSE)[['_elapsed_secs']]; cat(r, s, '\\n')", sep = "; "), q(csv), q(csv)),
    env = "VEXIL_MAX_THREADS=1")
  secs <- as.numeric(strsplit(trimws(tail(timed, 1)), " +")[[1]])
  expect_length(secs, 2)
  if (length(secs) == 2 && !anyNA(secs)) {
    for (at in c(0.5, 0.25, 0.1)) {
      out <- interrupted_call(calls[["sort"]], 1L,
                              wait = max(secs[1] + at * (secs[2] - secs[1]) - 0.05, 0.02))
      if (length(out) == 0 || out[1] != "completed") break
    }
    expect_interrupted(out, sprintf("sort after its read (%.1f s of %.1f s) at 1 thread", secs[1],
                                    secs[2]))
  }
})

# Runs one child Rscript at `threads` engine threads over `csv`: it times the read and each routine
# of `cases` uninterrupted, noting what each whole result holds, then calls them in the order of the
# table, each interrupted by a SIGINT timed into its phase ("run": at the case's fraction of the
# routine's engine time; "sort": at the fraction of the sort's own part, after its read). A call that
# completes before its signal is run once more with its signal at a quarter of that delay; one that
# completes again must hold its whole result. The child ends with an uninterrupted sort whose result
# must equal the first. Returns the child's exit status and its lines: one per case (routine, phase,
# outcome, seconds from the signal to the interrupt condition, shown only), then "same" or
# "different".
phase_session <- function(csv, threads, cases) {
  dir <- tempfile("phases")
  dir.create(dir)
  on.exit(unlink(dir, recursive = TRUE))
  out_file <- file.path(dir, "out")
  calls <- c(
    read_csv = sprintf("rust_read_csv(%s, NULL, ',', NULL)", q(csv)),
    sort = sprintf("rust_sort(%s, 'x', FALSE)", q(csv)),
    group_agg = sprintf("rust_group_agg(%s, 'grp', 'x', 'mean')", q(csv)),
    filter = sprintf("rust_filter(%s, 'x', 'gt', 0)", q(csv))
  )
  script <- file.path(dir, "child.R")
  writeLines(c(
    sprintf(".libPaths(c(%s))", paste(q(.libPaths()), collapse = ", ")),
    "suppressPackageStartupMessages(library(rdovani))",
    sprintf("csv <- %s; out <- %s; sent <- %s", q(csv), q(out_file), q(file.path(dir, "sent"))),
    sprintf("calls <- list(%s)",
            paste(sprintf("%s = quote(%s)", names(calls), calls), collapse = ", ")),
    sprintf("cases <- %s", paste(deparse(cases), collapse = "")),
    # Position-weighted sums of every column (texts by their rank): a row out of place or a value
    # changed alters them. Groups come in no particular order: they are put in key order first.
    "fingerprint <- function(name, r) {",
    "  r <- r[setdiff(names(r), '_elapsed_secs')]",
    "  if (name == 'group_agg') r <- lapply(r, `[`, order(r[[1]]))",
    "  vapply(r, function(v) {",
    "    w <- seq_along(v) %% 1009 + 1",
    "    if (is.character(v)) v <- match(v, sort(unique(v)))",
    "    sum(as.numeric(v) * w, na.rm = TRUE) + sum(is.na(v) * w)",
    "  }, 0)",
    "}",
    "read_secs <- rust_read_csv(csv, NULL, ',', NULL)[['_elapsed_secs']]; invisible(gc())",
    "secs <- list(); whole <- list()",
    "for (name in unique(cases$routine)) {",
    "  r <- eval(calls[[name]]); secs[[name]] <- r[['_elapsed_secs']]",
    "  whole[[name]] <- fingerprint(name, r)",
    "  r <- NULL; invisible(gc())",
    "}",
    # One call with a SIGINT `at` seconds into it, from a shell that notes the instant it sends it:
    # the outcome, the seconds from the signal to the interrupt condition, and whether a completed
    # call's result was whole.
    "signalled <- function(name, at) {",
    "  unlink(sent)",
    "  system(sprintf('(sleep %.3f; date +%%s.%%N > %s.0; kill -INT %d; mv %s.0 %s) &', at, sent,",
    "                 Sys.getpid(), sent, sent))",
    "  stopped <- NA",
    "  r <- tryCatch(eval(calls[[name]]),",
    "    interrupt = function(e) { stopped <<- as.numeric(Sys.time()); NULL })",
    # The signal has been sent before the next call starts, so it never lands in another case.
    "  deadline <- Sys.time() + 30",
    "  while (!file.exists(sent) && Sys.time() < deadline) Sys.sleep(0.01)",
    "  late <- if (file.exists(sent)) stopped - as.numeric(readLines(sent)) else NA",
    "  ok <- if (is.null(r)) NA else isTRUE(all.equal(fingerprint(name, r), whole[[name]], tolerance = 1e-9))",
    "  r <- NULL; invisible(gc())",
    "  list(outcome = if (is.na(ok)) 'interrupted' else 'completed', late = late, whole = ok)",
    "}",
    # A signal that comes after its call finished (or after the read it was meant for) is resumed.
    "withCallingHandlers(for (i in seq_len(nrow(cases))) {",
    "  name <- cases$routine[i]",
    "  f <- cases$fraction[i]",
    "  at <- if (cases$phase[i] == 'sort') read_secs + f * max(secs$sort - read_secs, 0) else",
    "    f * secs[[name]]",
    "  got <- signalled(name, at)",
    "  outcome <- got$outcome",
    "  if (outcome == 'completed') {",
    "    got <- signalled(name, at / 4)",
    "    outcome <- if (got$outcome == 'interrupted') 'interrupted-on-retry' else",
    "      if (got$whole) 'completed-whole' else 'completed-not-whole'",
    "  }",
    "  cat(name, cases$phase[i], outcome, format(round(got$late, 3)), '\\n', file = out, append = TRUE)",
    "}, interrupt = function(e) invokeRestart('resume'))",
    "same <- identical(fingerprint('sort', eval(calls$sort)), whole$sort)",
    "cat(if (same) 'same' else 'different', '\\n', file = out, append = TRUE)"
  ), script)
  status <- system2(file.path(R.home("bin"), "Rscript"), c("--vanilla", shQuote(script)),
                    stdout = FALSE, stderr = FALSE, env = sprintf("VEXIL_MAX_THREADS=%d", threads),
                    timeout = 300)
  lines <- if (file.exists(out_file)) trimws(readLines(out_file)) else character()
  list(status = status, lines = lines)
}

# The sort's own phase is where an interrupted parallel sort once ran its merges over unsorted
# pieces, out of bounds: a later call of the session then crashed or sorted wrong. No time is held
# here (bench/interrupt.R measures how fast calls stop): on a loaded machine a call may finish
# before its signal, so each case either ends in the interrupt condition or holds its whole result,
# each phase of a session has a case that ends interrupted, the child lives on, and its last sort
# equals its first.
test_that("one session stops in each phase again and again, then sorts right, at 4 and 1 threads", {
  skip_on_os("windows")
  dir <- tempfile("interrupt-phases")
  dir.create(dir)
  on.exit(unlink(dir, recursive = TRUE))
  csv <- write_large_csv(file.path(dir, "large.csv"), 4e6)
  sessions <- list(
    list(threads = 4L, cases = data.frame(
      routine = c("read_csv", "group_agg", "filter", "sort", "sort", "sort", "sort", "sort"),
      phase = c("run", "run", "run", "run", "sort", "sort", "sort", "sort"),
      fraction = c(0.5, 0.5, 0.5, 0.3, 0.1, 0.2, 0.35, 0.5))),
    list(threads = 1L, cases = data.frame(
      routine = c("sort", "sort"), phase = c("sort", "sort"), fraction = c(0.15, 0.5))))
  for (session in sessions) {
    label <- sprintf("%d threads", session$threads)
    got <- phase_session(csv, session$threads, session$cases)
    expect_identical(got$status, 0L, label = paste(label, "child's exit status"))
    n <- nrow(session$cases)
    expect_length(got$lines, n + 1)
    if (length(got$lines) != n + 1) next
    expect_identical(got$lines[n + 1], "same", label = paste(label, "sort after the interrupts"))
    shown <- paste(label, paste(got$lines[seq_len(n)], collapse = "; "))
    outcome <- vapply(strsplit(got$lines[seq_len(n)], " +"), `[`, "", 3)
    expect_true(all(outcome %in% c("interrupted", "interrupted-on-retry", "completed-whole")),
                label = shown)
    stopped <- startsWith(outcome, "interrupted")
    for (phase in unique(session$cases$phase)) {
      expect_true(any(stopped[session$cases$phase == phase]),
                  label = paste(shown, "- a case of the", phase, "phase interrupted"))
    }
  }
})
