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
  # Machines that check packages limit memory and disk: the case runs where it is asked for, as
  # tools/test-all does.
  skip_if(!identical(Sys.getenv("RDOVANI_BIG_MEMORY_TESTS"), "1"),
          "the 3 GB input runs only with RDOVANI_BIG_MEMORY_TESTS=1")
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

# Sinks a CSV file of `n` columns and 3 rows of 1 in a child R process with one thread; returns its
# exit status and peak address space (VmPeak, KiB) and leaves the output in `out`. The address
# space shows reservations sized by the column count even where few of their pages are touched.
wide_sink_peak <- function(n, out) {
  csv <- tempfile(fileext = ".csv")
  on.exit(unlink(csv))
  writeLines(c(paste0("c", seq_len(n), collapse = ","), rep(paste(rep("1", n), collapse = ","), 3)), csv)
  script <- tempfile(fileext = ".R")
  on.exit(unlink(script), add = TRUE)
  writeLines(c(sprintf(".libPaths(c(%s))", paste(encodeString(.libPaths(), quote = '"'), collapse = ", ")),
               "suppressPackageStartupMessages(library(rdovani))",
               sprintf("invisible(rust_sink_parquet(%s, %s, ',', NULL))", encodeString(csv, quote = '"'),
                       encodeString(out, quote = '"')),
               "cat(sub('[^0-9]*([0-9]+).*', '\\\\1', grep('^VmPeak:', readLines('/proc/self/status'), value = TRUE)))"),
             script)
  res <- suppressWarnings(system2(file.path(R.home("bin"), "Rscript"), c("--vanilla", shQuote(script)),
                                  stdout = TRUE, env = "VEXIL_MAX_THREADS=1"))
  list(status = if (is.null(attr(res, "status"))) 0 else attr(res, "status"), peak = as.numeric(tail(res, 1)))
}

test_that("a wide input's memory grows with its columns, not with their square", {
  skip_if(Sys.getenv("VEXIL_MAX_THREADS", "1") != "1", "measured with one thread")
  narrow_out <- tempfile(fileext = ".parquet")
  wide_out <- tempfile(fileext = ".parquet")
  on.exit(unlink(c(narrow_out, wide_out)))
  narrow <- wide_sink_peak(2000, narrow_out)
  wide <- wide_sink_peak(16000, wide_out)
  expect_equal(narrow$status, 0)
  expect_equal(wide$status, 0)
  # Eight times the columns: a few MB more when linear, GBs more (24 bytes x columns^2) when not.
  expect_lt(wide$peak - narrow$peak, 256 * 2^10)
  back <- rust_read_parquet(wide_out)
  back <- back[setdiff(names(back), c("_elapsed_secs", "_nrows"))]
  expect_identical(names(back), paste0("c", 1:16000))
  expect_true(all(vapply(back, function(v) identical(as.numeric(v), c(1, 1, 1)), logical(1))))
})

test_that("a 32 MiB text is stored once: the file is about its data's size, the footer small", {
  csv <- tempfile(fileext = ".csv")
  out <- tempfile(fileext = ".parquet")
  on.exit(unlink(c(csv, out)))
  long <- strrep("x", 2^25)
  writeLines(c("a,b", paste0("1,", long)), csv)
  invisible(rust_sink_parquet(csv, out, ",", NULL))
  # Whole bounds would store the value three more times (page header, column index, footer).
  expect_lt(file.size(out), 2^25)
  con <- file(out, "rb")
  seek(con, file.size(out) - 8)
  footer_length <- readBin(con, "integer", size = 4, endian = "little")
  close(con)
  expect_lt(footer_length, 2^12)
  back <- rust_read_parquet(out)
  expect_identical(back$b, long)
  expect_identical(back$a, 1)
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
