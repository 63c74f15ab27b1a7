# rust_sink_parquet streams: its peak anonymous memory does not grow with the input.

# The 1 MiB block of rows the inputs repeat.
csv_block <- function() {
  i <- seq_len(14000)
  charToRaw(paste0(sprintf('%d,%s,"grp%03d",%s,"Last, First %d"\n', i, format(i / 7, digits = 12), i %% 500,
                           ifelse(i %% 2 == 0, "true", "false"), i %% 97), collapse = ""))
}

# Writes a CSV file of about `mb` MiB (the same 1 MiB block of rows again and again).
big_csv <- function(mb) {
  f <- tempfile(fileext = ".csv")
  con <- file(f, "wb")
  writeChar("a,b,c,d,e\n", con, eos = NULL)
  raw_block <- csv_block()
  reps <- ceiling(mb * 2^20 / length(raw_block))
  for (k in seq_len(reps)) writeBin(raw_block, con)
  close(con)
  f
}

# Sinks `csv` in a child R process with one thread and returns its peak RssAnon and RssFile (KiB),
# sampled from /proc while it runs. `feeder`, a shell command, runs beside the child (a writer into
# a FIFO).
peak_memory <- function(csv, feeder = NULL) {
  script <- tempfile(fileext = ".R")
  out <- tempfile(fileext = ".parquet")
  lib_line <- sprintf(".libPaths(c(%s))", paste(encodeString(.libPaths(), quote = '"'), collapse = ", "))
  writeLines(c(lib_line, "suppressPackageStartupMessages(library(rdovani))",
               sprintf('invisible(rust_sink_parquet("%s", "%s", ",", NULL))', csv, out)), script)
  sampler <- paste(
    if (is.null(feeder)) "fpid=" else sprintf("( %s ) & fpid=$!", feeder),
    sprintf("env -u VEXIL_MAX_THREADS %s --vanilla %s & pid=$!", shQuote(file.path(R.home("bin"), "Rscript")),
            shQuote(script)),
    "anon=0; file=0",
    "while kill -0 $pid 2>/dev/null; do",
    "  a=$(awk '/^RssAnon:/ {print $2}' /proc/$pid/status 2>/dev/null); f=$(awk '/^RssFile:/ {print $2}' /proc/$pid/status 2>/dev/null)",
    "  [ -n \"$a\" ] && [ \"$a\" -gt \"$anon\" ] && anon=$a; [ -n \"$f\" ] && [ \"$f\" -gt \"$file\" ] && file=$f",
    "  sleep 0.02",
    "done",
    # A feeder still waiting for a reader (the child failed early) is not left behind.
    "wait $pid; status=$?; [ -n \"$fpid\" ] && kill $fpid 2>/dev/null; echo $status $anon $file", sep = "\n")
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

test_that("a FIFO streams as a file does: 800 MB take no more anonymous memory than 100 MB", {
  skip_on_os("windows")
  skip_if(Sys.getenv("VEXIL_MAX_THREADS", "1") != "1", "measured with one thread")
  dir <- tempfile("fifo")
  dir.create(dir)
  on.exit(unlink(dir, recursive = TRUE))
  block <- file.path(dir, "block.csv")
  writeBin(csv_block(), block)
  fifo <- file.path(dir, "in.csv")
  expect_equal(system2("mkfifo", fifo), 0)
  # The header, then the block `mb` times, written into the FIFO while the child reads it.
  feeder <- function(mb) {
    sprintf("{ printf 'a,b,c,d,e\\n'; for i in $(seq %d); do cat %s; done; } > %s", mb, shQuote(block),
            shQuote(fifo))
  }
  m_small <- peak_memory(fifo, feeder(100))
  m_large <- peak_memory(fifo, feeder(800))
  expect_equal(m_small$status, 0)
  expect_equal(m_large$status, 0)
  # Read in windows whose parsed bytes are released: a stream held whole would take 800 MB or more.
  expect_lt(m_large$anon, 1.25 * m_small$anon)
  expect_lt(m_large$anon, 400 * 2^10)
})
