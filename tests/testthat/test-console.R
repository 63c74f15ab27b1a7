# The engine's verbose text reaches R's console through R's own stream (REprintf, printed by R's
# thread), so R can divert it: a message sink collects it.

console_text <- function(expr) {
  lines <- character()
  con <- textConnection("lines", "w", local = TRUE)
  sink(con, type = "message")
  on.exit({ sink(type = "message"); close(con) })
  force(expr)
  sink(type = "message")
  close(con)
  on.exit()
  lines
}

test_that("verbose text of the engine goes to R's message stream", {
  csv <- tempfile(fileext = ".csv")
  on.exit(unlink(csv))
  writeLines(c("a,b", "1,x", "2,y"), csv)
  old <- Sys.getenv("VEXIL_VERBOSE", NA)
  Sys.setenv(VEXIL_VERBOSE = "1")
  on.exit(if (is.na(old)) Sys.unsetenv("VEXIL_VERBOSE") else Sys.setenv(VEXIL_VERBOSE = old),
          add = TRUE)
  out <- tempfile(fileext = ".parquet")
  on.exit(unlink(out), add = TRUE)
  lines <- console_text(rust_sink_parquet(csv, out, ",", c("b", "a")))
  at <- match("RUN STREAMING PIPELINE", lines)
  expect_false(is.na(at))
  expect_identical(lines[at + 1], "[csv -> fast_projection -> parquet_sink]")
  # A failing call prints its diagnostics as well, before its error.
  lines <- console_text(try(rust_sort(csv, "missing", FALSE), silent = TRUE))
  expect_true(length(lines) > 0)
})

test_that("each routine prints the verbose lines its help page gives, which suppressMessages() leaves", {
  csv <- tempfile(fileext = ".csv")
  pq <- tempfile(fileext = ".parquet")
  out <- tempfile(fileext = ".parquet")
  on.exit(unlink(c(csv, pq, out)))
  writeLines(c("a,b,f", "1,x,true", "2,y,false", "3,y,NA"), csv)
  invisible(rust_sink_parquet(csv, pq, ",", NULL))
  old <- Sys.getenv("VEXIL_VERBOSE", NA)
  Sys.setenv(VEXIL_VERBOSE = "1")
  on.exit(if (is.na(old)) Sys.unsetenv("VEXIL_VERBOSE") else Sys.setenv(VEXIL_VERBOSE = old),
          add = TRUE)
  read <- "read files in parallel"
  not_partitionable <- "keys/aggregates are not partitionable: running default HASH AGGREGATION"
  # A pattern per line, in the order printed; the strategies depend on the thread count.
  cases <- list(
    list(quote(rust_read_csv(csv, NULL, ",", NULL)), read),
    list(quote(rust_read_csv(csv, 1L, ",", NULL)),
         c("read per-file to apply n_rows or \\(predicate \\+ row_index\\)",
           "reached n_rows = 1 at source 1 / 1")),
    list(quote(rust_sort(csv, "a", FALSE)), read),
    list(quote(rust_filter(csv, "a", "gt", 1)), read),
    list(quote(rust_describe(csv)), read),
    list(quote(rust_group_agg(csv, "b", "a", "mean")), c(not_partitionable, read)),
    list(quote(rust_group_agg(csv, "b", "a", "count")), c(not_partitionable, read)),
    list(quote(rust_group_agg(csv, "b", "a", "sum")),
         c(read, "DATAFRAME < 1000 rows: running default HASH AGGREGATION")),
    list(quote(rust_read_parquet(pq)), "parquet scan with parallel = (RowGroups|Columns|None)"),
    list(quote(rust_sink_parquet(csv, out, ",", NULL)),
         c("RUN STREAMING PIPELINE", "\\[csv -> parquet_sink\\]", "STREAMING CHUNK SIZE: [0-9]+ rows")),
    list(quote(rdovani:::rust_transcode_utf8(csv, out, "latin1")), character()))
  for (case in cases) {
    lines <- console_text(suppressMessages(eval(case[[1]])))
    info <- paste(deparse(case[[1]]), paste(lines, collapse = " | "))
    pattern <- case[[2]]
    expect_length(lines, length(pattern))
    if (length(lines) != length(pattern)) next
    expect_true(all(mapply(function(p, l) grepl(paste0("^", p, "$"), l), pattern, lines)), info = info)
  }
})

test_that("with four threads the engine's verbose text still reaches R's message stream", {
  out <- run_fresh_r(c(
    "csv <- tempfile(fileext = '.csv')",
    "writeLines(c('a,b', sprintf('%d,%d', 1:400000, 400000:1)), csv)",
    "pq <- tempfile(fileext = '.parquet')",
    # Enough streamed chunks for a row group per thread, so the scan splits by row groups.
    "invisible(rust_sink_parquet(csv, pq, ',', NULL))",
    "lines <- character(); con <- textConnection('lines', 'w')",
    "sink(con, type = 'message')",
    "invisible(rust_read_parquet(pq)); invisible(rust_group_agg(csv, 'a', 'b', 'sum'))",
    "sink(type = 'message'); close(con)",
    "cat(sprintf('LINE %s\\n', lines), sep = '')"
  ), env = c("VEXIL_VERBOSE=1", "VEXIL_MAX_THREADS=4"))
  lines <- sub("^LINE ", "", grep("^LINE ", out, value = TRUE))
  expect_true("parquet scan with parallel = RowGroups" %in% lines)
  expect_true(any(endsWith(lines, "running default HASH AGGREGATION")))
})

test_that("progress lines appear while the call runs, not only once it has returned", {
  # The child's input is a pipe that stays open until the parent creates `release`, so the call
  # cannot have ended when its first progress line reaches the child's standard error. The rows
  # written first fill the reads that planning and the first stream windows wait for.
  q <- function(x) encodeString(x, quote = '"')
  rows <- tempfile(fileext = ".csv")
  on.exit(unlink(rows))
  writeLines(c("a,b", sprintf("%d,2", seq_len(2e6))), rows)
  for (threads in c(1L, 4L)) {
    dir <- tempfile("progress")
    dir.create(dir)
    release <- file.path(dir, "release")
    done <- file.path(dir, "done")
    err <- file.path(dir, "stderr")
    script <- file.path(dir, "child.R")
    writeLines(c(sprintf(".libPaths(c(%s))", paste(q(.libPaths()), collapse = ", ")),
                 "suppressPackageStartupMessages(library(rdovani))",
                 sprintf("invisible(rust_sink_parquet('/dev/stdin', %s, ',', NULL))",
                         q(file.path(dir, "out.parquet"))),
                 sprintf("writeLines('done', %s)", q(done))), script)
    feeder <- sprintf("(cat %s; while [ ! -e %s ]; do sleep 0.05; done) | %s --vanilla %s 2>%s",
                      shQuote(rows), shQuote(release), shQuote(file.path(R.home("bin"), "Rscript")), shQuote(script),
                      shQuote(err))
    system2("sh", c("-c", shQuote(feeder)), wait = FALSE,
            env = c("VEXIL_VERBOSE=1", sprintf("VEXIL_MAX_THREADS=%d", threads)))
    seen <- FALSE
    deadline <- Sys.time() + 30
    while (!seen && Sys.time() < deadline) {
      Sys.sleep(0.05)
      seen <- file.exists(err) && "RUN STREAMING PIPELINE" %in% readLines(err, warn = FALSE)
    }
    ended_early <- file.exists(done)
    file.create(release)
    deadline <- Sys.time() + 30
    while (!file.exists(done) && Sys.time() < deadline) Sys.sleep(0.05)
    expect_true(seen, info = paste(threads, "threads"))
    expect_false(ended_early, info = paste(threads, "threads"))
    expect_true(file.exists(done), info = paste(threads, "threads"))
    unlink(dir, recursive = TRUE)
  }
})
