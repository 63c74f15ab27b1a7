# The single-byte to UTF-8 transcoder.

bytes_file <- function(bytes) {
  f <- tempfile()
  writeBin(as.raw(bytes), f)
  f
}

read_bytes <- function(path) readBin(path, "raw", file.size(path))

transcoded <- function(bytes, from) {
  out <- tempfile()
  transcode(bytes_file(bytes), out, from)
  read_bytes(out)
}

test_that("bytes map to UTF-8 in both modes", {
  cases <- list(
    # input, ISO-8859-1 output, Windows-1252 output
    list(0x80, c(0xC2, 0x80), c(0xE2, 0x82, 0xAC)),
    list(0xE9, c(0xC3, 0xA9), c(0xC3, 0xA9)),
    list(0x9D, c(0xC2, 0x9D), c(0xC2, 0x9D)),
    list(c(0x81, 0x8D, 0x8F, 0x90), c(0xC2, 0x81, 0xC2, 0x8D, 0xC2, 0x8F, 0xC2, 0x90),
         c(0xC2, 0x81, 0xC2, 0x8D, 0xC2, 0x8F, 0xC2, 0x90)),
    list(0x8C, c(0xC2, 0x8C), c(0xC5, 0x92)),
    list(0x9F, c(0xC2, 0x9F), c(0xC5, 0xB8)),
    list(0x99, c(0xC2, 0x99), c(0xE2, 0x84, 0xA2)),
    list(0xFF, c(0xC3, 0xBF), c(0xC3, 0xBF)),
    list(c(0x41, 0x00, 0x42, 0x0A, 0x00), c(0x41, 0x42, 0x0A), c(0x41, 0x42, 0x0A)),
    list(c(0x00, 0x00, 0x00), integer(0), integer(0)),
    # Text that is already UTF-8 is converted again, byte by byte.
    list(c(0xC3, 0xA9), c(0xC3, 0x83, 0xC2, 0xA9), c(0xC3, 0x83, 0xC2, 0xA9))
  )
  for (case in cases) {
    expect_identical(transcoded(case[[1]], "latin1"), as.raw(case[[2]]))
    expect_identical(transcoded(case[[1]], "cp1252"), as.raw(case[[3]]))
  }
})

test_that("the encoding name selects the mode", {
  latin1 <- c("ISO-8859-1", "iso88591", "latin1", "L1", "ISO-8859-15", "xiso88591x")
  windows <- c("latin-1", "cp1252", "UTF-8", "", "l1 ", "windows-1252")
  for (name in latin1) expect_identical(transcoded(0x80, name), as.raw(c(0xC2, 0x80)), info = name)
  for (name in windows) expect_identical(transcoded(0x80, name), as.raw(c(0xE2, 0x82, 0xAC)), info = name)
})

test_that("an empty input gives an empty output and the elapsed seconds as text", {
  out <- tempfile()
  res <- transcode(bytes_file(integer(0)), out, "latin1")
  expect_type(res, "character")
  expect_match(res, "^[0-9]+\\.[0-9]{3}$")
  expect_identical(file.size(out), 0)
})

test_that("an existing output is replaced", {
  out <- tempfile()
  writeBin(as.raw(rep(0x41, 100)), out)
  transcode(bytes_file(c(0x62, 0xE9)), out, "latin1")
  expect_identical(read_bytes(out), as.raw(c(0x62, 0xC3, 0xA9)))
})

test_that("a missing input raises the open message and creates no output", {
  missing <- file.path(tempdir(), "no-such-input.txt")
  out <- tempfile()
  msg <- error_text(transcode(missing, out, "latin1"))
  expect_true(startsWith(msg, sprintf("DOVANI: cannot open '%s': ", missing)))
  expect_false(file.exists(out))
})

test_that("an output that cannot be created raises the create message", {
  out <- file.path(tempdir(), "no-such-dir", "out.txt")
  msg <- error_text(transcode(bytes_file(0x41), out, "latin1"))
  expect_true(startsWith(msg, sprintf("DOVANI: cannot create '%s': ", out)))
})

test_that("reading a directory raises the read message", {
  out <- tempfile()
  msg <- error_text(transcode(tempdir(), out, "latin1"))
  expect_true(startsWith(msg, sprintf("DOVANI: read error on '%s': ", tempdir())))
})

test_that("the input file itself is refused as output and left intact", {
  input <- bytes_file(c(0x41, 0xE9, 0x0A))
  link <- tempfile()
  expect_true(file.symlink(input, link))
  hard <- tempfile()
  expect_true(file.link(input, hard))
  for (out in c(input, link, hard)) {
    expect_identical(error_text(transcode(input, out, "latin1")),
                     sprintf("DOVANI: cannot create '%s': output is the same file as the input", out))
    expect_identical(read_bytes(input), as.raw(c(0x41, 0xE9, 0x0A)))
  }
})

test_that("a file larger than the buffers converts completely in both modes", {
  set.seed(42)
  n <- 3 * 1024 * 1024 + 17
  bytes <- as.raw(sample(0:255, n, replace = TRUE))
  input <- bytes_file(bytes)
  kept <- bytes[bytes != as.raw(0)]

  out <- tempfile()
  transcode(input, out, "ISO-8859-1")
  expect_identical(read_bytes(out), iconv(list(kept), "latin1", "UTF-8", toRaw = TRUE)[[1]])

  out <- tempfile()
  transcode(input, out, "cp1252")
  high <- c(0x20AC, 0x81, 0x201A, 0x192, 0x201E, 0x2026, 0x2020, 0x2021, 0x2C6, 0x2030, 0x160,
            0x2039, 0x152, 0x8D, 0x17D, 0x8F, 0x90, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
            0x2013, 0x2014, 0x2DC, 0x2122, 0x161, 0x203A, 0x153, 0x9D, 0x17E, 0x178)
  code_points <- 0:255
  code_points[0x80:0x9F + 1] <- high
  utf8 <- lapply(code_points, function(cp) charToRaw(intToUtf8(cp)))
  expect_identical(read_bytes(out), unlist(utf8[as.integer(kept) + 1]))
})

test_that("the shipped Latin-1 example reads as UTF-8 after transcoding", {
  input <- system.file("extdata", "latin1.txt", package = "rdovani")
  expect_true(nzchar(input))
  out <- tempfile()
  transcode(input, out, "latin1")
  lines <- readLines(out, encoding = "UTF-8")
  expect_true(all(validUTF8(lines)))
  expect_identical(lines[2], "Jos\u00e9,S\u00e3o Paulo")
})

# What a failed or stopped run leaves: the previous output whole and nothing beside it.

q <- function(x) encodeString(x, quote = '"')

# A folder holding only `out` with the text "kept".
kept_output <- function() {
  dir <- tempfile("transcode-out")
  dir.create(dir)
  out <- file.path(dir, "out.txt")
  writeLines("kept", out)
  out
}

expect_kept <- function(out, label) {
  expect_identical(readLines(out), "kept", label = paste(label, "output"))
  expect_identical(list.files(dirname(out), all.files = TRUE, no.. = TRUE), "out.txt",
                   label = paste(label, "folder"))
}

# Writes a child script that transcodes `input` into `out` and writes its outcome to `outcome`
# ("completed", "interrupt condition" or "error: <message>"); its pid goes to `pid_file` first.
transcode_script <- function(input, out, outcome, pid_file = NULL) {
  lib_line <- sprintf(".libPaths(c(%s))", paste(q(.libPaths()), collapse = ", "))
  script <- tempfile(fileext = ".R")
  writeLines(c(
    lib_line,
    "suppressPackageStartupMessages(library(rdovani))",
    sprintf("r <- tryCatch({ %s rdovani:::rust_transcode_utf8(%s, %s, 'latin1'); 'completed' },",
            if (is.null(pid_file)) "" else sprintf("writeLines(as.character(Sys.getpid()), %s);", q(pid_file)),
            q(input), q(out)),
    "  error = function(e) paste('error:', conditionMessage(e)),",
    "  interrupt = function(e) 'interrupt condition')",
    sprintf("writeLines(r, %s)", q(outcome))
  ), script)
  script
}

wait_for <- function(path, seconds = 60) {
  deadline <- Sys.time() + seconds
  while (!file.exists(path) && Sys.time() < deadline) Sys.sleep(0.02)
  file.exists(path)
}

test_that("an interrupted run leaves the existing output whole and no file beside it", {
  skip_on_os("windows")
  out <- kept_output()
  on.exit(unlink(dirname(out), recursive = TRUE), add = TRUE)
  work <- tempfile("transcode-in")
  dir.create(work)
  on.exit(unlink(work, recursive = TRUE), add = TRUE)
  fifo <- file.path(work, "in")
  expect_equal(system2("mkfifo", fifo), 0)
  # 3 MB of accented text, then the writer keeps the pipe open: the run has written some of its
  # output and waits for more when the signal comes.
  writer <- sprintf("exec 3>%s; head -c 3000000 /dev/zero | tr '\\0' '\\351' >&3; sleep 20",
                    shQuote(fifo))
  system2("timeout", c("60", "sh", "-c", shQuote(writer)), wait = FALSE)
  pid_file <- file.path(work, "pid")
  outcome <- file.path(work, "outcome")
  system2(file.path(R.home("bin"), "Rscript"), c("--vanilla", shQuote(transcode_script(fifo, out, outcome, pid_file))),
          wait = FALSE, stdout = FALSE, stderr = FALSE)
  expect_true(wait_for(pid_file))
  Sys.sleep(1)  # the 3 MB are read and converted by now
  tools::pskill(as.integer(readLines(pid_file)), tools::SIGINT)
  expect_true(wait_for(outcome))
  Sys.sleep(0.2)  # written completely
  expect_identical(readLines(outcome), "interrupt condition")
  expect_kept(out, "interrupted")
})

test_that("a write that fails or is killed at the file-size limit leaves the existing output whole", {
  skip_on_os("windows")
  input <- bytes_file(rep(0xE9, 4 * 1024 * 1024))
  on.exit(unlink(input), add = TRUE)
  rscript <- shQuote(file.path(R.home("bin"), "Rscript"))
  # A file-size limit of 1 MiB (bash counts it in KiB) stands for a full disk. With SIGXFSZ ignored
  # the write fails with EFBIG; by default the signal kills the process in mid-write.
  for (ignored in c(TRUE, FALSE)) {
    label <- if (ignored) "failed write" else "killed write"
    out <- kept_output()
    outcome <- tempfile()
    shell <- sprintf("%s ulimit -f 1024; exec %s --vanilla %s", if (ignored) "trap '' XFSZ;" else "",
                     rscript, shQuote(transcode_script(input, out, outcome)))
    status <- suppressWarnings(system2("bash", c("-c", shQuote(shell)), stdout = FALSE, stderr = FALSE))
    if (ignored) {
      expect_identical(status, 0L, label = label)
      expect_identical(readLines(outcome), sprintf("error: DOVANI: write error on '%s': File too large", out),
                       label = label)
    } else {
      expect_false(identical(status, 0L), label = label)
      expect_false(file.exists(outcome), label = label)
    }
    expect_kept(out, label)
    # An output that did not exist is not created either.
    fresh <- file.path(dirname(out), "fresh.txt")
    shell <- sprintf("%s ulimit -f 1024; exec %s --vanilla %s", if (ignored) "trap '' XFSZ;" else "",
                     rscript, shQuote(transcode_script(input, fresh, tempfile())))
    suppressWarnings(system2("bash", c("-c", shQuote(shell)), stdout = FALSE, stderr = FALSE))
    expect_kept(out, paste(label, "to a new output"))
    unlink(c(dirname(out), outcome), recursive = TRUE)
  }
})
