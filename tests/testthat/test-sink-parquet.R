# rust_sink_parquet: a CSV file streamed into a Parquet file.

sink_fixture <- function() {
  # Every column type a CSV scan gives, nulls ("NA" and the empty field) spread over the columns,
  # quoted texts with separators, quotes and line ends, and enough rows for several chunks.
  n <- 20000
  i <- seq_len(n)
  lines <- sprintf('%d,%s,%s,%s,"%s",%s',
                   i,
                   ifelse(i %% 7 == 0, "NA", sprintf("%.3f", i / 8)),
                   ifelse(i %% 11 == 0, "", ifelse(i %% 2 == 0, "true", "false")),
                   ifelse(i %% 13 == 0, "NA", sprintf("g%03d", i %% 100)),
                   ifelse(i %% 17 == 0, 'line\nbreak, and ""quote""', sprintf("t%d", i)),
                   ifelse(i %% 5 == 0, "", as.character(-i)))
  f <- tempfile(fileext = ".csv")
  writeLines(c("a,b,c,d,e,f", lines), f)
  f
}

sink <- function(path, out = tempfile(fileext = ".parquet"), separator = ",", columns = NULL) {
  secs <- rust_sink_parquet(path, out, separator, columns)
  list(out = out, secs = secs)
}

without_time <- function(x) x[setdiff(names(x), c("_elapsed_secs", "_nrows"))]

test_that("the Parquet file reads back as the CSV file reads", {
  csv <- sink_fixture()
  res <- sink(csv)
  expect_match(res$secs, "^[0-9]+\\.[0-9]{3}$")
  expect_true(is.character(res$secs) && length(res$secs) == 1)
  expect_identical(without_time(rust_read_parquet(res$out)), without_time(rust_read_csv(csv, NULL, ",", NULL)))
})

test_that("the column selection decides the columns and their order", {
  csv <- sink_fixture()
  want <- without_time(rust_read_csv(csv, NULL, ",", NULL))
  cases <- list(list(NULL, names(want)), list(character(0), names(want)), list(c("b", "a"), c("b", "a")),
                list(c("f"), "f"))
  for (case in cases) {
    got <- without_time(rust_read_parquet(sink(csv, columns = case[[1]])$out))
    expect_identical(names(got), case[[2]], info = deparse(case[[1]]))
    expect_identical(got, want[case[[2]]], info = deparse(case[[1]]))
  }
  out <- tempfile(fileext = ".parquet")
  expect_identical(error_text(rust_sink_parquet(csv, out, ",", c("a", "zz"))),
                   sprintf("DOVANI: Failed to sink Parquet '%s': column 'zz' not found; the file has: a, b, c, d, e, f", out))
  expect_false(file.exists(out))
})

test_that("a separator other than the comma is used", {
  f <- tempfile(fileext = ".csv")
  writeLines(c("a;b", "1;x", "NA;", "3;z"), f)
  got <- without_time(rust_read_parquet(sink(f, separator = ";")$out))
  expect_identical(got, list(a = c(1, NA, 3), b = c("x", NA, "z")))
})

test_that("a header-only file gives a valid file without rows", {
  f <- tempfile(fileext = ".csv")
  writeLines("a,b", f)
  got <- rust_read_parquet(sink(f)$out)
  expect_identical(names(without_time(got)), c("a", "b"))
  expect_identical(got[["_nrows"]], 0L)
})

test_that("failures end in the sink's error and leave an existing output as it was", {
  csv <- sink_fixture()
  out <- tempfile(fileext = ".parquet")
  writeLines("previous", out)
  before <- readBin(csv, "raw", file.size(csv))
  # The input itself as output is refused before either file is touched.
  expect_identical(error_text(rust_sink_parquet(csv, csv, ",", NULL)),
                   sprintf("DOVANI: Failed to sink Parquet '%s': output is the same file as the input", csv))
  expect_identical(readBin(csv, "raw", file.size(csv)), before)
  # A directory that does not exist.
  missing <- file.path(tempfile(), "out.parquet")
  expect_match(error_text(rust_sink_parquet(csv, missing, ",", NULL)),
               sprintf("^DOVANI: Failed to sink Parquet '%s': .*%s", missing, basename(dirname(missing))))
  # A type error far past the rows the schema was inferred from.
  late <- tempfile(fileext = ".csv")
  writeLines(c("a,b", sprintf("%d,x", 1:30000), "oops,x"), late)
  expect_match(error_text(rust_sink_parquet(late, out, ",", NULL)),
               sprintf("DOVANI: Failed to sink Parquet '%s': column 'a' holds `oops` at line 30002 of '%s' but", out, late),
               fixed = TRUE)
  # Not a regular file.
  expect_identical(error_text(rust_sink_parquet(csv, tempdir(), ",", NULL)),
                   sprintf("DOVANI: Failed to sink Parquet '%s': output is not a regular file", tempdir()))
  expect_identical(readLines(out), "previous")
  # A missing input: the scan's file is first read when the plan is lowered.
  gone <- tempfile()
  expect_match(error_text(rust_sink_parquet(gone, out, ",", NULL)),
               sprintf("^DOVANI: Failed to sink Parquet '%s': .*%s", out, basename(gone)))
  expect_identical(readLines(out), "previous")
})

test_that("a full disk met by the writer thread is the call's error", {
  csv <- sink_fixture()
  out <- tempfile(fileext = ".parquet")
  writeLines("previous", out)
  script <- tempfile(fileext = ".R")
  lib_line <- sprintf(".libPaths(c(%s))", paste(encodeString(.libPaths(), quote = '"'), collapse = ", "))
  writeLines(c(lib_line, "suppressPackageStartupMessages(library(rdovani))",
               sprintf('r <- tryCatch(rust_sink_parquet("%s", "%s", ",", NULL), error = function(e) conditionMessage(e))', csv, out),
               "cat(r, '\\n')"), script)
  # Writes past 16 KiB fail with EFBIG: the signal is ignored, as a full disk never sends one.
  cmd <- sprintf("trap '' XFSZ; ulimit -f 16; exec %s --vanilla %s", shQuote(file.path(R.home("bin"), "Rscript")),
                 shQuote(script))
  got <- paste(system2("bash", c("-c", shQuote(cmd)), stdout = TRUE, stderr = FALSE), collapse = "\n")
  # The system's IO error naming the output, not a format fault.
  expect_identical(got, sprintf("DOVANI: Failed to sink Parquet '%s': '%s': file too large ", out, out))
  expect_identical(readLines(out), "previous")
  expect_identical(list.files(dirname(out), pattern = paste0("^\\.", basename(out))), character(0))
})

test_that("the verbose run prints the pipeline", {
  csv <- sink_fixture()
  script <- tempfile(fileext = ".R")
  lib_line <- sprintf(".libPaths(c(%s))", paste(encodeString(.libPaths(), quote = '"'), collapse = ", "))
  writeLines(c(lib_line, "suppressPackageStartupMessages(library(rdovani))",
               sprintf('invisible(rust_sink_parquet("%s", tempfile(), ",", c("b", "a")))', csv)), script)
  err <- system2(file.path(R.home("bin"), "Rscript"), c("--vanilla", shQuote(script)), stdout = TRUE,
                 stderr = TRUE, env = "VEXIL_VERBOSE=1")
  at <- match("RUN STREAMING PIPELINE", err)
  expect_false(is.na(at))
  expect_identical(err[at + 1], "[csv -> fast_projection -> parquet_sink]")
})
