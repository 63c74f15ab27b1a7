# Summary statistics of the numeric columns of a CSV file.

describe_text <- function(lines) {
  path <- tempfile(fileext = ".csv")
  writeLines(enc2utf8(lines), path, useBytes = TRUE)
  on.exit(unlink(path))
  rust_describe(path)
}

test_that("the result is six named vectors in the file's column order", {
  d <- describe_text(c("b,t,a\u00e9,f", "1,x,0.5,true", "2,y,1.5,false"))
  expect_identical(names(d), c("column", "count", "mean", "std", "min", "max"))
  expect_identical(d$column, c("b", "a\u00e9"))
  expect_identical(Encoding(d$column[2]), "UTF-8")
  expect_type(d$count, "double")
  expect_identical(d$count, c(2, 2))
  expect_identical(d$mean, c(1.5, 1.0))
  expect_false(any(c("_elapsed_secs", "_nrows") %in% names(d)))
})

test_that("a file without numeric columns gives six empty vectors", {
  d <- describe_text(c("t,f", "x,true", "y,false"))
  expect_identical(d, list(column = character(0), count = numeric(0), mean = numeric(0),
                           std = numeric(0), min = numeric(0), max = numeric(0)))
})

test_that("the statistics follow the sample definitions, with nulls left out", {
  d <- describe_text(c("x,one,gaps", "1,7,1", "2,,NA", "3,,3", "4,,"))
  expect_identical(d$count, c(4, 1, 2))
  expect_identical(d$mean, c(2.5, 7, 2))
  expect_identical(d$std[1], 1.2909944487358056)
  expect_identical(d$std[2], NaN)
  expect_identical(d$std[3], sqrt(2))
  expect_identical(d$min, c(1, 7, 1))
  expect_identical(d$max, c(4, 7, 3))
})

test_that("NaN values are counted and poison mean and std, while min and max skip them", {
  d <- describe_text(c("x,n", "1.5,NaN", "NaN,NaN", "-2.5,NaN"))
  expect_identical(d$count, c(3, 3))
  expect_identical(d$mean, c(NaN, NaN))
  expect_identical(d$std, c(NaN, NaN))
  expect_identical(d$min, c(-2.5, Inf))
  expect_identical(d$max, c(1.5, -Inf))
})

test_that("among equal values the first one met is the minimum and the maximum", {
  d <- describe_text(c("pos_first,neg_first", "0.0,-0.0", "-0.0,0.0"))
  expect_identical(1 / d$min, c(Inf, -Inf))
  expect_identical(1 / d$max, c(Inf, -Inf))
})

test_that("integers are converted to double before any statistic", {
  d <- describe_text(c("big", "9007199254740993", "9007199254740993"))
  expect_identical(d$mean, 9007199254740992)
  expect_identical(d$min, 9007199254740992)
  expect_identical(d$max, 9007199254740992)
  expect_identical(d$std, 0)
})

test_that("a missing file is reported with the path", {
  path <- file.path(tempdir(), "no-such-file.csv")
  expect_identical(error_text(rust_describe(path)),
                   sprintf("DOVANI: Failed to collect CSV '%s': '%s': no such file or directory", path, path))
})
