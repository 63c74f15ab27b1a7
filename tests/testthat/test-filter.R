# rust_filter: the operators, the engine's total order of floats, nulls, coercion, messages and threads.

filter_file <- function(lines) {
  f <- tempfile(fileext = ".csv")
  writeBin(charToRaw(paste0(paste(lines, collapse = "\n"), "\n")), f)
  f
}

data_of <- function(x) x[setdiff(names(x), c("_elapsed_secs", "_nrows"))]

# i: integers (with a null), f: floats (with a null, NaN, -0.0, infinities), s: text, b: logical.
table_file <- filter_file(c(
  "i,f,s,b",
  "1,1.5,a,true",
  "2,-0.0,b,false",
  "3,NaN,c,true",
  "NA,inf,d,",
  "5,NA,e,false",
  "6,-inf,f,true"
))

test_that("the six operators keep the rows where the comparison holds, on integer and float columns", {
  cases <- list(
    list("i", "eq", 2, c(2)), list("i", "neq", 2, c(1, 3, 5, 6)), list("i", "lt", 3, c(1, 2)),
    list("i", "lte", 3, c(1, 2, 3)), list("i", "gt", 3, c(5, 6)), list("i", "gte", 2, c(2, 3, 5, 6)),
    list("i", "gt", 2.5, c(3, 5, 6)), list("i", "lt", -Inf, numeric(0)), list("i", "lte", Inf, c(1, 2, 3, 5, 6)),
    list("f", "eq", 1.5, c(1.5)), list("f", "neq", 1.5, c(-0, NaN, Inf, -Inf)),
    list("f", "lt", 0, c(-Inf)), list("f", "lte", 0, c(-0, -Inf)), list("f", "gt", 1, c(1.5, NaN, Inf)),
    list("f", "gte", 1.5, c(1.5, NaN, Inf)),
    # The total order: NaN in the data lies above every number, infinity included.
    list("f", "gt", 5, c(NaN, Inf)), list("f", "gt", Inf, c(NaN)),
    # NaN as the value: nothing is above it, every number is at most it, only NaN equals it.
    list("f", "gt", NaN, numeric(0)), list("f", "lte", NaN, c(1.5, -0, NaN, Inf, -Inf)),
    list("f", "eq", NaN, c(NaN)), list("f", "neq", NaN, c(1.5, -0, Inf, -Inf)),
    # -0.0 equals 0.
    list("f", "eq", 0, c(-0)), list("f", "eq", -0, c(-0))
  )
  for (case in cases) {
    info <- paste(case[[1]], case[[2]], case[[3]])
    x <- rust_filter(table_file, case[[1]], case[[2]], case[[3]])
    expect_identical(x[[case[[1]]]], case[[4]], info = info)
    # The other columns follow the kept rows; a null row is never kept.
    expect_identical(length(x$s), length(case[[4]]), info = info)
    expect_false(anyNA(x[[case[[1]]]][!is.nan(x[[case[[1]]]])]), info = info)
  }
  x <- rust_filter(table_file, "i", "gte", 2)
  expect_identical(x$s, c("b", "c", "e", "f"))
  expect_identical(x$b, c(FALSE, TRUE, FALSE, TRUE))
  expect_identical(x[["_nrows"]], 4L)
  expect_identical(names(x), c("i", "f", "s", "b", "_elapsed_secs", "_nrows"))
  # Nulls elsewhere in a kept row reach R as NA.
  expect_identical(rust_filter(table_file, "f", "gt", 1e300)$i, c(3, NA))
})

test_that("an integer value above 2^53 compares as the double it casts to", {
  f <- filter_file(c("big,row", "9007199254740993,1", "9007199254740992,2", "9007199254740991,3"))
  expect_identical(rust_filter(f, "big", "eq", 2^53)$row, c(1, 2))
  expect_identical(rust_filter(f, "big", "lt", 2^53)$row, 3)
})

test_that("a Boolean column compares as 0 and 1", {
  expect_identical(rust_filter(table_file, "b", "eq", 1)$s, c("a", "c", "f"))
  expect_identical(rust_filter(table_file, "b", "lt", 1)$s, c("b", "e"))
})

test_that("no row kept gives zero-length vectors of every column's type", {
  x <- rust_filter(table_file, "i", "gt", 100)
  expect_identical(data_of(x), list(i = numeric(0), f = numeric(0), s = character(0), b = logical(0)))
  expect_identical(x[["_nrows"]], 0L)
})

test_that("failures carry the filter message with the value's shortest text", {
  msg <- function(op, value) sprintf("DOVANI: Failed to filter 's' %s %s: ", op, value)
  for (case in list(list(3, "3"), list(2.5, "2.5"), list(NaN, "NaN"), list(Inf, "inf"), list(-Inf, "-inf"))) {
    text <- error_text(rust_filter(table_file, "s", "gt", case[[1]]))
    expect_identical(text, paste0(msg("gt", case[[2]]), "column 's' is text and cannot be compared with the number ",
                                  case[[2]]), info = case[[2]])
  }
  expect_identical(error_text(rust_filter(table_file, "nope", "eq", 1)),
                   "DOVANI: Failed to filter 'nope' eq 1: column 'nope' not found; the file has: i, f, s, b")
  missing <- file.path(tempdir(), "no-such-file.csv")
  expect_identical(error_text(rust_filter(missing, "i", "eq", 1)),
                   paste0("DOVANI: Failed to filter 'i' eq 1: '", missing, "': no such file or directory"))
})

test_that("an unknown operator is refused once the scan is built, before any file is read", {
  unknown <- "DOVANI: Unknown operator 'GT'. Use: gt, lt, gte, lte, eq, neq"
  expect_identical(error_text(rust_filter(table_file, "i", "GT", 1)), unknown)
  expect_identical(error_text(rust_filter(file.path(tempdir(), "no-such-file.csv"), "i", "GT", 1)), unknown)
  expect_identical(error_text(rust_filter(table_file, "i", "", 1)),
                   "DOVANI: Unknown operator ''. Use: gt, lt, gte, lte, eq, neq")
})

test_that("one thread and four keep the same rows, in file order, over many chunks", {
  n <- 400000
  set.seed(9)
  big <- tempfile(fileext = ".csv")
  x <- sample(c(round(runif(n) * 100) / 8, NA, NaN), n, replace = TRUE, prob = c(rep(1, n), 40, 40))
  text <- ifelse(is.na(x) & !is.nan(x), "NA", as.character(x))
  writeLines(c("x,row", paste0(text, ",", sprintf("%d", seq_len(n) - 1L))), big)
  run <- function(threads) {
    out <- tempfile(fileext = ".rds")
    code <- sprintf('y <- rust_filter("%s", "x", "gt", 6); saveRDS(y[c("x", "row")], "%s"); cat("ok\\n")', big, out)
    expect_identical(run_fresh_r(code, sprintf("VEXIL_MAX_THREADS=%d", threads)), "ok")
    readRDS(out)
  }
  one <- run(1)
  four <- run(4)
  expect_identical(one, four)
  keep <- !is.na(x) | is.nan(x)
  keep <- keep & (is.nan(x) | (!is.na(x) & x > 6))
  expect_identical(one$row, as.numeric(which(keep) - 1))
  expect_identical(one$x, x[keep])
})
