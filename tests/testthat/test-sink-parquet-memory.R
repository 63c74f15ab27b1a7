# rust_sink_parquet streams: its peak anonymous memory does not grow with the input.

# Writes a CSV file of about `mb` MiB (the same 1 MiB block of rows again and again).
big_csv <- function(mb) {
  i <- seq_len(14000)
  block <- paste0(sprintf('%d,%s,"grp%03d",%s,"Last, First %d"\n', i, format(i / 7, digits = 12), i %% 500,
                          ifelse(i %% 2 == 0, "true", "false"), i %% 97), collapse = "")
  f <- tempfile(fileext = ".csv")
  con <- file(f, "wb")
  writeChar("a,b,c,d,e\n", con, eos = NULL)
  raw_block <- charToRaw(block)
  reps <- ceiling(mb * 2^20 / length(raw_block))
  for (k in seq_len(reps)) writeBin(raw_block, con)
  close(con)
  f
}

# Sinks `csv` in a child R process with one thread and returns its peak RssAnon and RssFile (KiB),
# sampled from /proc while it runs.
peak_memory <- function(csv) {
  script <- tempfile(fileext = ".R")
  out <- tempfile(fileext = ".parquet")
  lib_line <- sprintf(".libPaths(c(%s))", paste(encodeString(.libPaths(), quote = '"'), collapse = ", "))
  writeLines(c(lib_line, "suppressPackageStartupMessages(library(rdovani))",
               sprintf('invisible(rust_sink_parquet("%s", "%s", ",", NULL))', csv, out)), script)
  sampler <- paste(
    sprintf("env -u VEXIL_MAX_THREADS %s --vanilla %s & pid=$!", shQuote(file.path(R.home("bin"), "Rscript")),
            shQuote(script)),
    "anon=0; file=0",
    "while kill -0 $pid 2>/dev/null; do",
    "  a=$(awk '/^RssAnon:/ {print $2}' /proc/$pid/status 2>/dev/null); f=$(awk '/^RssFile:/ {print $2}' /proc/$pid/status 2>/dev/null)",
    "  [ -n \"$a\" ] && [ \"$a\" -gt \"$anon\" ] && anon=$a; [ -n \"$f\" ] && [ \"$f\" -gt \"$file\" ] && file=$f",
    "  sleep 0.02",
    "done",
    "wait $pid; echo $? $anon $file", sep = "\n")
  res <- as.numeric(strsplit(system2("bash", c("-c", shQuote(sampler)), stdout = TRUE), " ")[[1]])
  unlink(out)
  list(status = res[1], anon = res[2], file = res[3])
}

test_that("a 3 GB input takes no more anonymous memory than a 300 MB one", {
  skip_if(Sys.getenv("VEXIL_MAX_THREADS", "1") != "1", "measured with one thread")
  free_kb <- as.numeric(system2("bash", c("-c", shQuote(sprintf("df -Pk %s | awk 'NR==2 {print $4}'", tempdir()))),
                                stdout = TRUE))
  skip_if(free_kb < 4.5 * 2^20, "less than 4.5 GiB free for the 3 GB input")
  small <- big_csv(300)
  m_small <- peak_memory(small)
  unlink(small)
  large <- big_csv(3000)
  m_large <- peak_memory(large)
  unlink(large)
  expect_equal(m_small$status, 0)
  expect_equal(m_large$status, 0)
  # Read by windows, never mapped: no file pages stay resident with the input.
  expect_lt(m_large$file, 1.25 * m_small$file)
  expect_lt(m_large$anon, 1.25 * m_small$anon)
  # Well inside a 1 GiB budget (the sampled figures are KiB).
  expect_lt(m_large$anon, 2^20)
})
