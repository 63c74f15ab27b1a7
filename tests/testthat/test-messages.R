# A CSV routine that fails on what it was given names the file that failed and what it is, and
# where the engine knows it, the byte offset: never only "invalid utf-8 sequence".

# The fixtures, in a fresh directory the caller removes.
make_files <- function() {
  dir <- tempfile("msg")
  dir.create(dir)
  ex <- system.file("extdata", "example.csv", package = "rdovani")
  pq <- file.path(dir, "data.parquet")
  rust_sink_parquet(ex, pq, ",", NULL)
  pq_dir <- file.path(dir, "parts")
  dir.create(pq_dir)
  file.copy(pq, file.path(pq_dir, "part-0.parquet"))
  file.copy(pq, file.path(pq_dir, "part-1.parquet"))
  latin <- file.path(dir, "latin1.csv")
  # "a,b\n1,x\n2," then the Latin-1 byte of é at byte offset 10, on line 3.
  writeBin(c(charToRaw("a,b\n1,x\n2,"), as.raw(0xe9), charToRaw("\n")), latin)
  late <- file.path(dir, "late.csv")
  writeLines(c("a,b", sprintf("%d,x", 1:200), "abc,y"), late)
  list(dir = dir, pq = pq, pq_dir = pq_dir, latin = latin, late = late)
}

csv_routines <- list(
  rust_read_csv = function(p) rust_read_csv(p, NULL, ",", NULL),
  rust_describe = function(p) rust_describe(p),
  rust_filter = function(p) rust_filter(p, "a", "gt", 0),
  rust_group_agg = function(p) rust_group_agg(p, "b", "a", "sum"),
  rust_sort = function(p) rust_sort(p, "a", FALSE),
  rust_sink_parquet = function(p) rust_sink_parquet(p, tempfile(fileext = ".parquet"), ",", NULL)
)

test_that("a Parquet file or a directory of them given to a CSV routine is named as Parquet", {
  f <- make_files()
  on.exit(unlink(f$dir, recursive = TRUE))
  for (routine in names(csv_routines)) {
    msg <- error_text(csv_routines[[routine]](f$pq))
    expect_match(msg, sprintf("'%s' is a Parquet file, not CSV text", f$pq), fixed = TRUE,
                 info = routine)
    msg <- error_text(csv_routines[[routine]](f$pq_dir))
    expect_match(msg, sprintf("'%s/part-[01].parquet' is a Parquet file, not CSV text", f$pq_dir),
                 info = routine)
  }
})

test_that("text that is not UTF-8 is reported with the file, the byte offset and the line", {
  f <- make_files()
  on.exit(unlink(f$dir, recursive = TRUE))
  for (routine in names(csv_routines)) {
    msg <- error_text(csv_routines[[routine]](f$latin))
    expect_match(msg, sprintf("'%s' is not UTF-8 text: invalid utf-8 sequence at byte 10 (line 3)",
                              f$latin), fixed = TRUE, info = routine)
  }
  # The transcoder is the way to read it.
  out <- tempfile(fileext = ".csv")
  on.exit(unlink(out), add = TRUE)
  rdovani:::rust_transcode_utf8(f$latin, out, "latin1")
  expect_identical(rust_read_csv(out, NULL, ",", NULL)$b, c("x", "\u00e9"))
})

test_that("a value that does not fit its column names the file and the offset", {
  f <- make_files()
  on.exit(unlink(f$dir, recursive = TRUE))
  for (routine in names(csv_routines)) {
    msg <- error_text(csv_routines[[routine]](f$late))
    expect_match(msg, f$late, fixed = TRUE, info = routine)
    expect_match(msg, "could not parse `abc` as dtype `i64` at column 'a'", fixed = TRUE,
                 info = routine)
    expect_match(msg, "The current offset in the file is [0-9]+ bytes", info = routine)
  }
})

test_that("other binary files are named by what they are", {
  f <- make_files()
  on.exit(unlink(f$dir, recursive = TRUE))
  zip <- file.path(f$dir, "x.csv")
  writeBin(c(charToRaw("PK"), as.raw(c(3, 4)), as.raw(0:255)), zip)
  expect_match(error_text(rust_read_csv(zip, NULL, ",", NULL)),
               sprintf("'%s' is a zip archive, not CSV text", zip), fixed = TRUE)
  ipc <- file.path(f$dir, "y.csv")
  writeBin(c(charToRaw("ARROW1"), as.raw(c(0, 0, 0xff, 0xff))), ipc)
  expect_match(error_text(rust_read_csv(ipc, NULL, ",", NULL)),
               sprintf("'%s' is an Arrow IPC file, not CSV text", ipc), fixed = TRUE)
})
