# What of the engine's error follows a routine's headline: the cause in the package's terms, with
# the file, the column and the line where they are known; no plan text, no operation trail, no
# hint naming options the package lacks; valid UTF-8 within R's message length.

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

test_that("a value that does not fit its column names the column, the value, the file and the line", {
  f <- make_files()
  on.exit(unlink(f$dir, recursive = TRUE))
  for (routine in names(csv_routines)) {
    msg <- error_text(csv_routines[[routine]](f$late))
    expect_true(endsWith(msg, sprintf(paste0(
      ": column 'a' holds `abc` at line 202 of '%s' but was read as integer from its first 100 ",
      "rows (%s infers types from the first 100 rows)"), f$late, routine)), info = msg)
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

test_that("each failure reads in the package's terms", {
  dir <- tempfile("msg")
  dir.create(dir)
  on.exit(unlink(dir, recursive = TRUE))
  file_of <- function(name, lines) {
    path <- file.path(dir, name)
    writeLines(lines, path)
    path
  }
  ex <- file_of("ex.csv", c("a,b,name,flag", "1,2.5,x,true", "2,NA,y,false"))
  late <- file_of("late.csv", c("a,b", sprintf("%d,x", 1:150), "2.5,y"))
  ragged <- file_of("ragged.csv", c("a,b", "1,2", "3,4,5"))
  gz <- file.path(dir, "g.csv")
  con <- gzfile(gz, "w")
  writeLines(c("a,b", "1,2"), con)
  close(con)
  zst <- file.path(dir, "z.csv")
  writeBin(as.raw(c(0x28, 0xb5, 0x2f, 0xfd, 0:20)), zst)
  zlib <- file.path(dir, "zl.csv")
  writeBin(memCompress(charToRaw("a,b\n1,2\n"), "gzip"), zlib)
  nope <- file.path(dir, "nope.csv")
  out <- file.path(dir, "o.parquet")
  cases <- list(
    list(quote(rust_read_csv(ex, NULL, ",", "zzz")),
         sprintf("DOVANI: Failed to collect CSV '%s': column 'zzz' not found; the file has: a, b, name, flag", ex)),
    list(quote(rust_sort(ex, "zzz", TRUE)),
         "DOVANI: Failed to sort by 'zzz': column 'zzz' not found; the file has: a, b, name, flag"),
    list(quote(rust_group_agg(ex, "flag", "zzz", "max")),
         "DOVANI: Failed to aggregate 'zzz' by 'flag': column 'zzz' not found; the file has: a, b, name, flag"),
    list(quote(rust_sink_parquet(ex, out, ",", c("a", "zzz"))),
         sprintf("DOVANI: Failed to sink Parquet '%s': column 'zzz' not found; the file has: a, b, name, flag", out)),
    list(quote(rust_read_csv(nope, NULL, ",", NULL)),
         sprintf("DOVANI: Failed to collect CSV '%s': '%s': no such file or directory", nope, nope)),
    list(quote(rust_filter(nope, "a", "gt", 1)),
         sprintf("DOVANI: Failed to filter 'a' gt 1: '%s': no such file or directory", nope)),
    list(quote(rust_read_parquet(nope)),
         sprintf("DOVANI: Failed to collect Parquet '%s': '%s': no such file or directory", nope, nope)),
    list(quote(rust_read_csv(late, NULL, ",", NULL)),
         sprintf(paste0("DOVANI: Failed to collect CSV '%s': column 'a' holds `2.5` at line 152 of '%s' but was ",
                        "read as integer from its first 100 rows (rust_read_csv infers types from the first 100 rows)"),
                 late, late)),
    list(quote(rust_describe(late)),
         sprintf(paste0("DOVANI: Failed to collect CSV '%s': column 'a' holds `2.5` at line 152 of '%s' but was ",
                        "read as integer from its first 100 rows (rust_describe infers types from the first 100 rows)"),
                 late, late)),
    list(quote(rust_read_csv(ragged, NULL, ",", NULL)),
         sprintf("DOVANI: Failed to collect CSV '%s': '%s' line 3 has more fields than the header", ragged, ragged)),
    list(quote(rust_read_csv(ex, NULL, ",", c("a", "a"))),
         sprintf("DOVANI: Failed to collect CSV '%s': column 'a' is selected twice", ex)),
    list(quote(rust_read_csv(gz, NULL, ",", NULL)),
         sprintf("DOVANI: Failed to collect CSV '%s': '%s' is a gzip-compressed file, not CSV text", gz, gz)),
    list(quote(rust_sink_parquet(zst, out, ",", NULL)),
         sprintf("DOVANI: Failed to sink Parquet '%s': '%s' is a zstd-compressed file, not CSV text", out, zst)),
    list(quote(rust_describe(zlib)),
         sprintf("DOVANI: Failed to collect CSV '%s': '%s' is a zlib-compressed file, not CSV text", zlib, zlib)),
    list(quote(rust_group_agg(ex, "flag", "name", "mean")),
         "DOVANI: Failed to aggregate 'name' by 'flag': cannot take the mean of text column 'name'")
  )
  for (case in cases) {
    msg <- error_text(eval(case[[1]]))
    expect_identical(msg, case[[2]], info = deparse(case[[1]]))
    expect_false(grepl("Resolved plan|os error|infer_schema_length|ignore_errors|alias\\(|feature", msg),
                 info = deparse(case[[1]]))
  }
  expect_false(file.exists(out))
})

test_that("Parquet columns of types the reader does not take are named with their type", {
  cases <- c(nested_struct_map = "column 's' of '%s' is a STRUCT, which rust_read_parquet does not read",
             decimal = "column 'd4' of '%s' is a DECIMAL(4, 2), which rust_read_parquet does not read",
             interval = "column 'iv' of '%s' is an INTERVAL, which rust_read_parquet does not read")
  for (name in names(cases)) {
    f <- parquet_seed(name)
    expect_identical(error_text(rdovani:::rust_read_parquet(f)),
                     sprintf(paste0("DOVANI: Failed to collect Parquet '%s': ", cases[[name]]), f, f), info = name)
    unlink(f)
  }
})

test_that("a file of a Parquet directory that does not match the first is named", {
  dir <- tempfile("msg")
  dir.create(dir)
  on.exit(unlink(dir, recursive = TRUE))
  parts <- file.path(dir, "parts")
  dir.create(parts)
  csv <- file.path(dir, "a.csv")
  writeLines(c("a,b", "1,2"), csv)
  rust_sink_parquet(csv, file.path(parts, "p1.parquet"), ",", NULL)
  writeLines(c("a,c", "1,2"), csv)
  rust_sink_parquet(csv, file.path(parts, "p2.parquet"), ",", NULL)
  expect_identical(error_text(rdovani:::rust_read_parquet(parts)),
                   sprintf("DOVANI: Failed to collect Parquet '%s': '%s' has no column 'b', which the first file of the scan has",
                           parts, file.path(parts, "p2.parquet")))
})

test_that("a long value is cut, the cause comes first, and every message fits R's limit", {
  dir <- tempfile("msg")
  dir.create(dir)
  on.exit(unlink(dir, recursive = TRUE))
  f <- file.path(dir, "long.csv")
  writeLines(c("a,b", sprintf("%d,1", 1:150), paste0(strrep("x", 5000), ",1")), f)
  msg <- error_text(rust_read_csv(f, NULL, ",", NULL))
  expect_match(msg, sprintf("column 'a' holds `%s\u2026` at line 152 of '%s' but was read as integer", strrep("x", 100), f),
               fixed = TRUE)
  # A path of 2,000 bytes is shortened in the headline, keeping its file name, so the cause after
  # it is not lost by R.
  deep <- do.call(file.path, as.list(c(dir, rep(strrep("d", 200), 10), "nope.csv")))
  msg <- error_text(rust_read_csv(deep, NULL, ",", NULL))
  expect_lte(nchar(msg, "bytes"), 999)
  expect_match(msg, sprintf("^DOVANI: Failed to collect CSV '%s\u2026d*/nope.csv': ", substr(deep, 1, 120)))
  expect_match(msg, "/nope.csv': no such file or directory$")
})

test_that("every message is valid UTF-8, whatever bytes the arguments hold", {
  bad <- rawToChar(as.raw(c(0x63, 0x61, 0x66, 0xe9, 0x2e, 0x63, 0x73, 0x76)))  # "caf\xe9.csv"
  calls <- list(quote(rust_read_csv(bad, NULL, ",", NULL)), quote(rust_read_parquet(bad)),
                quote(rust_sort("f.csv", bad, TRUE)), quote(rust_group_agg("f.csv", "g", "x", bad)),
                quote(rdovani:::rust_transcode_utf8(bad, tempfile(), "latin1")))
  for (call in calls) {
    msg <- error_text(eval(call))
    expect_true(validUTF8(msg), info = deparse(call))
    expect_false(is.na(nchar(msg)), info = deparse(call))
    expect_match(msg, "caf\\xe9", fixed = TRUE, info = deparse(call))
  }
})

test_that("an empty folder, a pattern matching nothing and a file that is no Parquet file are named", {
  dir <- tempfile("msg")
  dir.create(dir)
  on.exit(unlink(dir, recursive = TRUE))
  empty <- file.path(dir, "empty")
  dir.create(empty)
  pattern <- file.path(dir, "none-*.csv")
  csv <- file.path(dir, "t.csv")
  writeLines(c("a,name", "1,x", "2,y"), csv)
  # A folder whose first file, and one whose later file, is no Parquet file.
  first_bad <- file.path(dir, "first")
  later_bad <- file.path(dir, "later")
  dir.create(first_bad)
  dir.create(later_bad)
  rust_sink_parquet(csv, file.path(first_bad, "b.parquet"), ",", NULL)
  rust_sink_parquet(csv, file.path(later_bad, "a.parquet"), ",", NULL)
  file.copy(csv, file.path(first_bad, "a.parquet"))
  file.copy(csv, file.path(later_bad, "b.parquet"))
  not_parquet <- "is not a Parquet file (it does not end with the Parquet marker)"
  cases <- list(
    list(quote(rust_read_csv(empty, NULL, ",", NULL)),
         sprintf("DOVANI: Failed to collect CSV '%s': no CSV file in folder '%s'", empty, empty)),
    list(quote(rust_sort(empty, "a", FALSE)),
         sprintf("DOVANI: Failed to sort by 'a': no CSV file in folder '%s'", empty)),
    list(quote(rust_filter(pattern, "a", "gt", 1)),
         sprintf("DOVANI: Failed to filter 'a' gt 1: no file matches '%s'", pattern)),
    list(quote(rust_read_parquet(empty)),
         sprintf("DOVANI: Failed to collect Parquet '%s': no Parquet file in folder '%s'", empty, empty)),
    list(quote(rust_read_parquet(csv)),
         sprintf("DOVANI: Failed to collect Parquet '%s': '%s' %s", csv, csv, not_parquet)),
    list(quote(rust_read_parquet(first_bad)),
         sprintf("DOVANI: Failed to collect Parquet '%s': '%s' %s", first_bad, file.path(first_bad, "a.parquet"),
                 not_parquet)),
    list(quote(rust_read_parquet(later_bad)),
         sprintf("DOVANI: Failed to collect Parquet '%s': '%s' %s", later_bad, file.path(later_bad, "b.parquet"),
                 not_parquet)),
    list(quote(rust_filter(csv, "name", "gt", 1)),
         "DOVANI: Failed to filter 'name' gt 1: column 'name' is text and cannot be compared with the number 1")
  )
  for (case in cases) {
    expect_identical(error_text(eval(case[[1]])), case[[2]], info = deparse(case[[1]]))
  }
})

test_that("long names and paths, backticks and \"': \" in paths leave the cause whole in what R shows", {
  dir <- tempfile("msg")
  dir.create(dir)
  on.exit(unlink(dir, recursive = TRUE))
  deep <- do.call(file.path, as.list(c(dir, rep(strrep("d", 200), 10))))
  dir.create(deep, recursive = TRUE)
  odd <- file.path(dir, "it's: here': `x`")
  dir.create(odd)
  long_name <- strrep("n", 2000)
  late <- file.path(deep, "late.csv")
  writeLines(c(paste0(long_name, ",b"), sprintf("%d,1", 1:150), "x,1"), late)
  odd_csv <- file.path(odd, "f.csv")
  writeLines(c("a,b", "1,2", "3,4,5"), odd_csv)
  parts <- file.path(deep, "parts")
  dir.create(parts)
  rust_sink_parquet(late, file.path(parts, "a.parquet"), ",", "b")
  writeLines(c("a,b", "1,2", "3,4", "5,6"), file.path(parts, "b.parquet"))
  cases <- list(
    list(quote(rust_read_csv(late, NULL, ",", NULL)),
         "/late.csv' but was read as integer from its first 100 rows (rust_read_csv infers types from the first 100 rows)"),
    list(quote(rust_read_parquet(parts)),
         "/b.parquet' is not a Parquet file (it does not end with the Parquet marker)"),
    list(quote(rust_read_csv(odd_csv, NULL, ",", NULL)),
         sprintf(": '%s' line 3 has more fields than the header", odd_csv)),
    list(quote(rust_read_parquet(odd)),
         sprintf(": '%s' is not a Parquet file (it does not end with the Parquet marker)", odd_csv))
  )
  for (case in cases) {
    msg <- error_text(eval(case[[1]]))
    expect_lte(nchar(msg, "bytes"), 999)
    expect_true(endsWith(msg, case[[2]]), info = msg)
  }
})
