# rust_group_agg: the six aggregations over integer and float columns keyed by every key kind, the rules for
# nulls, NaN and signed zeros, the names and the count's text form, both executors and thread counts, and the
# failure messages. Group order is free, so every result is put in key order before it is compared.

group_file <- function(lines) {
  f <- tempfile(fileext = ".csv")
  writeBin(charToRaw(paste0(paste(lines, collapse = "\n"), "\n")), f)
  f
}

# The result's key and value columns in key order (nulls last).
by_key <- function(x) {
  values <- x[setdiff(names(x), c("_elapsed_secs", "_nrows"))]
  o <- order(values[[1]], na.last = TRUE)
  lapply(values, function(v) v[o])
}

# Groups a (rows 1, 3, 7), b (2, 6), c (5) and null (4, 8), the same under every key column.
table_file <- group_file(c(
  "s,i,f,x,y,t",
  "a,10,1.5,1,0.5,pear",
  "b,20,2.5,5,NaN,fig",
  "a,10,1.5,2,1.5,apple",
  "NA,NA,NA,7,NA,kiwi",
  "c,30,3.5,9,2.5,plum",
  "b,20,2.5,NA,4,NA",
  "a,10,1.5,4,NaN,",
  ",,,NA,NA,lime"))

expected <- list(
  x = list(min = c(1, 5, 9, 7), max = c(4, 5, 9, 7), sum = c(7, 5, 9, 7), mean = c(7 / 3, 5, 9, 7),
           count = c("3", "1", "1", "1"), std = c(sd(c(1, 2, 4)), NA, NA, NA)),
  y = list(min = c(0.5, 4, 2.5, NA), max = c(1.5, 4, 2.5, NA), sum = c(NaN, NaN, 2.5, 0),
           mean = c(NaN, NaN, 2.5, NA), count = c("3", "2", "1", "0"), std = c(NaN, NaN, NA, NA)))

test_that("every aggregation of integer and float columns by every key kind", {
  keys <- list(s = c("a", "b", "c", NA), i = c(10, 20, 30, NA), f = c(1.5, 2.5, 3.5, NA))
  for (key in names(keys)) {
    for (value in names(expected)) {
      for (fn in names(expected[[value]])) {
        info <- paste(value, fn, "by", key)
        got <- by_key(rust_group_agg(table_file, key, value, fn))
        expect_identical(names(got), c(key, paste0(value, "_", fn)), info = info)
        expect_identical(got[[1]], keys[[key]], info = info)
        if (fn == "std" || fn == "mean") {
          expect_equal(got[[2]], expected[[value]][[fn]], tolerance = 1e-15, info = info)
          expect_identical(is.na(got[[2]]), is.na(expected[[value]][[fn]]), info = info)
          expect_identical(is.nan(got[[2]]), is.nan(expected[[value]][[fn]]), info = info)
        } else {
          expect_identical(got[[2]], expected[[value]][[fn]], info = info)
        }
      }
    }
  }
})

test_that("the bookkeeping entries and the count's text form", {
  x <- rust_group_agg(table_file, "s", "x", "count")
  expect_identical(names(x), c("s", "x_count", "_elapsed_secs", "_nrows"))
  expect_type(x$x_count, "character")
  expect_identical(x[["_nrows"]], 4L)
  expect_type(x[["_elapsed_secs"]], "double")
})

test_that("the sum of a logical column counts its TRUE values and reaches R as the count does", {
  f <- group_file(c("k,b", "x,true", "x,true", "x,false", "y,false", "y,NA", "z,NA"))
  got <- by_key(rust_group_agg(f, "k", "b", "sum"))
  expect_identical(got$b_sum, c("2", "0", "0"))
  expect_identical(by_key(rust_group_agg(f, "k", "b", "count"))$b_count, c("3", "1", "0"))
})

test_that("minimum and maximum of a text column skip its nulls", {
  got <- by_key(rust_group_agg(table_file, "s", "t", "min"))
  expect_identical(got$t_min, c("apple", "fig", "plum", "kiwi"))
  got <- by_key(rust_group_agg(table_file, "s", "t", "max"))
  expect_identical(got$t_max, c("pear", "fig", "plum", "lime"))
})

test_that("NaN keys form one group, and -0.0 and 0.0 one group", {
  f <- group_file(c("k,v", "NaN,1", "-0.0,2", "0.0,3", "NaN,4", "NA,5", "0,6", "1.5,7"))
  got <- by_key(rust_group_agg(f, "k", "v", "sum"))
  expect_identical(got$v_sum, c(11, 7, 5, 5))
  expect_true(is.nan(got$k[4]) || is.nan(got$k[3]))
  expect_identical(sum(is.na(got$k) & !is.nan(got$k)), 1L)
  expect_identical(sum(is.nan(got$k)), 1L)
  expect_identical(length(got$k), 4L)
})

test_that("Boolean keys, and the standard deviation of 1, 2, 3, 4", {
  f <- group_file(c("b,v", "true,1", "false,9", "true,2", "NA,5", "true,3", "true,4"))
  got <- by_key(rust_group_agg(f, "b", "v", "std"))
  expect_identical(got$b, c(FALSE, TRUE, NA))
  expect_identical(got$v_std, c(NA, 1.2909944487358056, NA))
  got <- by_key(rust_group_agg(f, "b", "v", "mean"))
  expect_identical(got$v_mean, c(9, 2.5, 5))
})

test_that("minimum and maximum are NaN only when every value is", {
  f <- group_file(c("k,v", "a,NaN", "a,NaN", "b,NaN", "b,2", "b,1"))
  expect_true(all(is.nan(by_key(rust_group_agg(f, "k", "v", "min"))$v_min[1])))
  expect_identical(by_key(rust_group_agg(f, "k", "v", "min"))$v_min[2], 1)
  expect_identical(by_key(rust_group_agg(f, "k", "v", "max"))$v_max[2], 2)
})

test_that("both executors agree, below and above 1000 rows", {
  set.seed(19)
  for (n in c(600, 6000)) {
    key <- sample(c(1:40, NA), n, replace = TRUE)
    val <- sample(c(round(runif(n) * 1000) / 8, NA, NaN), n, replace = TRUE, prob = c(rep(1, n), 30, 10))
    ival <- sample(c(-500:500, NA), n, replace = TRUE)
    f <- tempfile(fileext = ".csv")
    text <- function(v) ifelse(is.na(v) & !is.nan(v), "NA", as.character(v))
    writeLines(c("k,v,w", paste(text(key), text(val), text(ival), sep = ",")), f)
    for (fn in c("min", "max", "sum")) {
      for (col in c("v", "w")) {
        Sys.setenv(VEXIL_FORCE_PARTITION = "1")
        forced <- by_key(rust_group_agg(f, "k", col, fn))
        Sys.unsetenv("VEXIL_FORCE_PARTITION")
        Sys.setenv(VEXIL_NO_PARTITION = "1")
        plain <- by_key(rust_group_agg(f, "k", col, fn))
        Sys.unsetenv("VEXIL_NO_PARTITION")
        info <- paste(n, fn, col)
        expect_identical(forced$k, plain$k, info = info)
        if (fn == "sum" && col == "v") {
          expect_equal(forced[[2]], plain[[2]], tolerance = 1e-12, info = info)
        } else {
          expect_identical(forced[[2]], plain[[2]], info = info)
        }
      }
    }
  }
})

test_that("one thread and four give the same groups and values", {
  n <- 200000
  set.seed(23)
  f <- tempfile(fileext = ".csv")
  key <- sprintf("g%03d", sample(0:300, n, replace = TRUE))
  val <- sample(c(round(runif(n) * 1000) / 4, NA), n, replace = TRUE, prob = c(rep(1, n), 100))
  writeLines(c("k,v", paste(key, ifelse(is.na(val), "NA", as.character(val)), sep = ",")), f)
  run <- function(threads, fn) {
    out <- tempfile(fileext = ".rds")
    code <- sprintf('x <- rust_group_agg("%s", "k", "v", "%s"); saveRDS(x[1:2], "%s"); cat("ok\\n")', f, fn, out)
    env <- sprintf("VEXIL_MAX_THREADS=%s", threads)
    expect_identical(run_fresh_r(code, env), "ok")
    by_key(readRDS(out))
  }
  for (fn in c("min", "max", "sum", "mean", "count", "std")) {
    one <- run(1, fn)
    four <- run(4, fn)
    expect_identical(one[[1]], four[[1]], info = fn)
    if (fn %in% c("sum", "mean", "std")) {
      expect_equal(one[[2]], four[[2]], tolerance = 1e-12, info = fn)
    } else {
      expect_identical(one[[2]], four[[2]], info = fn)
    }
  }
})

test_that("an unknown aggregation is refused once the scan is built, before any file is read", {
  unknown <- "DOVANI: Unknown aggregation 'median'. Use: mean, sum, count, min, max, std"
  expect_identical(error_text(rust_group_agg(table_file, "s", "x", "median")), unknown)
  expect_identical(error_text(rust_group_agg(file.path(tempdir(), "no-such-file.csv"), "s", "x", "median")), unknown)
  expect_identical(error_text(rust_group_agg(table_file, "s", "x", "SUM")),
                   "DOVANI: Unknown aggregation 'SUM'. Use: mean, sum, count, min, max, std")
})

test_that("a missing file and a missing column fail with the aggregation message", {
  missing <- file.path(tempdir(), "no-such-file.csv")
  expect_identical(error_text(rust_group_agg(missing, "s", "x", "sum")),
                   paste0("DOVANI: Failed to aggregate 'x' by 's': '", missing, "': no such file or directory"))
  expect_identical(error_text(rust_group_agg(table_file, "nope", "x", "sum")),
                   paste0("DOVANI: Failed to aggregate 'x' by 'nope': column 'nope' not found; the file has: ",
                          "s, i, f, x, y, t"))
  expect_identical(error_text(rust_group_agg(table_file, "s", "nope", "sum")),
                   paste0("DOVANI: Failed to aggregate 'nope' by 's': column 'nope' not found; the file has: ",
                          "s, i, f, x, y, t"))
})

test_that("the mean, sum and std of a text column are refused, not a column of NA", {
  for (fn in c("mean", "sum", "std")) {
    expect_identical(error_text(rust_group_agg(table_file, "s", "t", fn)),
                     sprintf("DOVANI: Failed to aggregate 't' by 's': cannot take the %s of text column 't'", fn),
                     info = fn)
  }
  # A file of a header alone reads its columns as text, so the refusal does not wait for a row.
  only_header <- group_file("k,v")
  expect_identical(error_text(rust_group_agg(only_header, "k", "v", "sum")),
                   "DOVANI: Failed to aggregate 'v' by 'k': cannot take the sum of text column 'v'")
  # The count of text stays an answer (min and max are tested above).
  got <- by_key(rust_group_agg(table_file, "s", "t", "count"))
  expect_identical(got$t_count, c("2", "1", "1", "2"))
})
