# rust_sort: the order of every key kind in both directions, nulls and NaN, the rows moving with their key,
# the edge files and the failure messages.

sort_file <- function(lines) {
  f <- tempfile(fileext = ".csv")
  writeBin(charToRaw(paste0(paste(lines, collapse = "\n"), "\n")), f)
  f
}

data_of <- function(x) x[setdiff(names(x), c("_elapsed_secs", "_nrows"))]

keys <- sort_file(c(
  "id,i,f,s,b",
  "0,3,2.5,b,true",
  "1,NA,NaN,ab,false",
  "2,-7,-1,\xc3\xa9,NA",
  "3,3,NA,a,true",
  "4,10,-0.5,NA,false",
  "5,-7,NaN,z,true"))

test_that("every key kind sorts in both directions, nulls first, ties in file order", {
  cases <- list(
    # Int64: ties keep their file order in both directions.
    list("i", FALSE, c(1, 2, 5, 0, 3, 4)),
    list("i", TRUE, c(1, 4, 0, 3, 2, 5)),
    # Float64: NaN above every number, so last ascending and first descending (after the nulls).
    list("f", FALSE, c(3, 2, 4, 0, 1, 5)),
    list("f", TRUE, c(3, 1, 5, 0, 4, 2)),
    # String: unsigned bytes, a prefix before its extensions, the two-byte letter after "z".
    list("s", FALSE, c(4, 3, 1, 0, 5, 2)),
    list("s", TRUE, c(4, 2, 5, 0, 1, 3)),
    # Boolean: false before true.
    list("b", FALSE, c(2, 1, 4, 0, 3, 5)),
    list("b", TRUE, c(2, 0, 3, 5, 1, 4))
  )
  for (case in cases) {
    x <- rust_sort(keys, case[[1]], case[[2]])
    info <- paste(case[[1]], case[[2]])
    expect_identical(names(x), c("id", "i", "f", "s", "b", "_elapsed_secs", "_nrows"), info = info)
    expect_identical(x$id, case[[3]], info = info)
    expect_identical(x[["_nrows"]], 6L, info = info)
    # Every column moved with its key.
    expect_identical(x$s, c("b", "ab", "\u00e9", "a", NA, "z")[case[[3]] + 1], info = info)
  }
})

test_that("equal keys descending keep ascending row order", {
  f <- sort_file(c("x,row", "1,0", "1,1", "2,2", "3,3", "3,4"))
  x <- rust_sort(f, "x", TRUE)
  expect_identical(data_of(x), list(x = c(3, 3, 2, 1, 1), row = c(3, 4, 2, 0, 1)))
})

test_that("a one-column file and a file with only a header", {
  one <- sort_file(c("v", "3", "NaN", "1", "NA", "2"))
  expect_identical(data_of(rust_sort(one, "v", FALSE)), list(v = c(NA, 1, 2, 3, NaN)))
  expect_identical(data_of(rust_sort(one, "v", TRUE)), list(v = c(NA, NaN, 3, 2, 1)))
  # A one-column Boolean or String file is sorted by its values: nulls first in both directions too.
  flags <- sort_file(c("b", "true", "NA", "false", "true"))
  expect_identical(data_of(rust_sort(flags, "b", FALSE)), list(b = c(NA, FALSE, TRUE, TRUE)))
  expect_identical(data_of(rust_sort(flags, "b", TRUE)), list(b = c(NA, TRUE, TRUE, FALSE)))
  words <- sort_file(c("w", "ab", "NA", "a", "b"))
  expect_identical(data_of(rust_sort(words, "w", FALSE)), list(w = c(NA, "a", "ab", "b")))
  expect_identical(data_of(rust_sort(words, "w", TRUE)), list(w = c(NA, "b", "ab", "a")))
  header <- sort_file("a,b")
  x <- rust_sort(header, "a", TRUE)
  expect_identical(names(x), c("a", "b", "_elapsed_secs", "_nrows"))
  expect_length(x$a, 0)
  expect_identical(x[["_nrows"]], 0L)
})

test_that("a missing file and a missing column fail with the sort message", {
  missing <- file.path(tempdir(), "no-such-file.csv")
  expect_identical(error_text(rust_sort(missing, "x", TRUE)),
                   paste0("DOVANI: Failed to sort by 'x': '", missing, "': no such file or directory"))
  expect_identical(error_text(rust_sort(keys, "nope", FALSE)),
                   "DOVANI: Failed to sort by 'nope': column 'nope' not found; the file has: id, i, f, s, b")
  expect_identical(error_text(rust_sort(keys, "i", NA)), "Must not be NA.")
})

test_that("one thread and four give the same rows on a file large enough for the parallel sort", {
  n <- 300000
  set.seed(5)
  big <- tempfile(fileext = ".csv")
  key <- sample(c(round(runif(n) * 1000) / 4, NA, NaN), n, replace = TRUE, prob = c(rep(1, n), 50, 50))
  text <- ifelse(is.na(key) & !is.nan(key), "NA", as.character(key))
  writeLines(c("k,row", paste0(text, ",", sprintf("%d", seq_len(n) - 1L))), big)
  run <- function(threads) {
    out <- tempfile(fileext = ".rds")
    code <- sprintf('x <- rust_sort("%s", "k", TRUE); saveRDS(x[c("k", "row")], "%s"); cat("ok\\n")', big, out)
    env <- if (is.na(threads)) character() else sprintf("VEXIL_MAX_THREADS=%s", threads)
    expect_identical(run_fresh_r(c(if (is.na(threads)) 'Sys.unsetenv("VEXIL_MAX_THREADS")', code), env), "ok")
    readRDS(out)
  }
  one <- run(NA)
  four <- run(4)
  expect_identical(one, four)
  # Ties stay in file order: within equal keys the row numbers rise.
  group <- ifelse(is.nan(one$k), "NaN", ifelse(is.na(one$k), "NA", format(one$k)))
  same <- group[-1] == group[-n]
  expect_true(all(diff(one$row)[same] > 0))
  expect_identical(group[1], "NA")
})
