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
