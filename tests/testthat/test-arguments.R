# Argument conversion at the call boundary, failure reporting, and the one-time thread limit.

float_error <- function(reason, value) {
  sprintf("Failed to convert a float to a whole number: %s. Actual value received: %s", reason, value)
}

test_that("wrong arguments raise the conversion texts", {
  csv <- function(path = "f.csv", n_rows = NULL, separator = ",", columns = NULL) {
    rust_read_csv(path, n_rows, separator, columns)
  }
  cases <- list(
    # character scalar
    list(quote(csv(path = NA_character_)), "Must not be NA."),
    list(quote(csv(path = NA)), "Must not be NA."),
    list(quote(csv(path = NA_real_)), "Must not be NA."),
    list(quote(csv(path = c("a", "b"))), "Expected Scalar, got c(\"a\", \"b\")"),
    list(quote(csv(path = character(0))), "Expected non zero length"),
    list(quote(csv(path = NULL)), "Expected non zero length"),
    list(quote(csv(path = 1)), "Expected Strings got 1"),
    list(quote(csv(path = TRUE)), "Expected Strings got TRUE"),
    list(quote(csv(path = list("a"))), "Expected Strings got list of length 1"),
    # nullable integer
    list(quote(csv(n_rows = 10.5)), float_error("not a whole number", "10.5")),
    list(quote(csv(n_rows = NaN)), float_error("not a whole number", "NaN")),
    list(quote(csv(n_rows = 5e-324)), float_error("not a whole number", paste0("0.", strrep("0", 323), "5"))),
    list(quote(csv(n_rows = 2147483648)), float_error("overflow", "2147483648")),
    list(quote(csv(n_rows = 1e20)), float_error("overflow", "100000000000000000000")),
    list(quote(csv(n_rows = Inf)), float_error("overflow", "inf")),
    list(quote(csv(n_rows = -2147483649)), float_error("underflow", "-2147483649")),
    list(quote(csv(n_rows = -Inf)), float_error("underflow", "-inf")),
    list(quote(csv(n_rows = NA_real_)), "Must not be NA."),
    list(quote(csv(n_rows = NA_integer_)), "Must not be NA."),
    list(quote(csv(n_rows = NA)), "Must not be NA."),
    list(quote(csv(n_rows = integer(0))), "Expected non zero length"),
    list(quote(csv(n_rows = c(1L, 2L))), "Expected Scalar, got c(1L, 2L)"),
    list(quote(csv(n_rows = "10")), "Expected Numeric, got \"10\""),
    list(quote(csv(n_rows = TRUE)), "Expected Numeric, got TRUE"),
    # classed numbers are not the count their storage holds; the class keeps the message short
    list(quote(csv(n_rows = factor("10"))), "Expected Numeric, got <factor>"),
    list(quote(csv(n_rows = as.Date("2020-01-10"))), "Expected Numeric, got <Date>"),
    list(quote(csv(n_rows = structure(5e-324, class = "integer64"))), "Expected Numeric, got <integer64>"),
    list(quote(rust_filter("f", "a", "gt", as.Date("2020-01-10"))), "Expected Numeric, got <Date>"),
    list(quote(csv(path = new.env())), "Expected Strings got <environment>"),
    list(quote(csv(path = globalenv())), "Expected Strings got <environment>"),
    # nullable character vector
    list(quote(csv(columns = c("a", NA))), "Must not be NA."),
    list(quote(csv(columns = factor(c("a", NA)))), "the factor integer has an invalid value in it"),
    list(quote(csv(columns = 1:3)), "Expected Strings got c(1L, 2L, 3L)"),
    list(quote(csv(columns = list("a"))), "Expected Strings got list of length 1"),
    # double scalar
    list(quote(rust_filter("f", "a", "gt", NA_real_)), "Must not be NA."),
    list(quote(rust_filter("f", "a", "gt", NA_integer_)), "Must not be NA."),
    list(quote(rust_filter("f", "a", "gt", "2")), "Expected Numeric, got \"2\""),
    list(quote(rust_filter("f", "a", "gt", numeric(0))), "Expected non zero length"),
    list(quote(rust_filter("f", "a", "gt", c(1, 2.5))), "Expected Scalar, got c(1, 2.5)"),
    # logical scalar
    list(quote(rust_sort("f", "a", NA)), "Must not be NA."),
    list(quote(rust_sort("f", "a", NA_character_)), "Must not be NA."),
    list(quote(rust_sort("f", "a", 1)), "Expected Logicals got 1"),
    list(quote(rust_sort("f", "a", "TRUE")), "Expected Logicals got \"TRUE\""),
    list(quote(rust_sort("f", "a", logical(0))), "Expected non zero length"),
    list(quote(rust_sort("f", "a", c(TRUE, FALSE))), "Expected Scalar, got c(TRUE, FALSE)"),
    # the first failing argument is reported
    list(quote(csv(path = NA_character_, n_rows = 10.5)), "Must not be NA."),
    list(quote(rust_group_agg("f", "g", NA_character_, 1)), "Must not be NA."),
    list(quote(rust_sink_parquet("f", "o", ",", 1)), "Expected Strings got 1")
  )
  for (case in cases) {
    expect_identical(error_text(eval(case[[1]])), case[[2]], info = deparse(case[[1]]))
  }
})

test_that("accepted arguments reach the routine", {
  accepted <- list(
    quote(rust_read_csv("f.csv", NULL, ",", NULL)),
    quote(rust_read_csv("f.csv", 10, "", character(0))),
    quote(rust_read_csv("f.csv", -0, ";;", c("b", "a"))),
    quote(rust_read_csv("f.csv", 5L, "\t", factor(c("b", "a")))),
    quote(rust_read_csv("f.csv", 2147483647, ",", NULL)),
    quote(rust_read_csv("f.csv", -2147483648, ",", NULL)),
    quote(rust_filter("f.csv", "a", "gt", NaN)),
    quote(rust_filter("f.csv", "a", "gt", 2L)),
    quote(rust_sort("f.csv", "a", FALSE)),
    quote(rust_sink_parquet("f.csv", "o.parquet", ",", NULL)),
    quote(rust_sink_parquet("f.csv", "o.parquet", "", character(0))),
    quote(rust_group_agg("f.csv", "g", "x", "mean"))
  )
  for (call in accepted) {
    routine <- as.character(call[[1]])
    if (routine == "rust_read_csv") {
      # Built: the arguments reach the engine, which reports the missing file.
      expect_match(error_text(eval(call)), "^DOVANI: Failed to collect CSV 'f.csv': ",
                   info = deparse(call))
    } else if (routine == "rust_sink_parquet") {
      # The scan's file is first read when the plan is lowered, inside the sink.
      expect_match(error_text(eval(call)), "^DOVANI: Failed to sink Parquet 'o.parquet': .*f.csv",
                   info = deparse(call))
    } else if (routine == "rust_group_agg") {
      expect_match(error_text(eval(call)), "^DOVANI: Failed to aggregate 'x' by 'g': ", info = deparse(call))
    } else if (routine == "rust_sort") {
      expect_match(error_text(eval(call)), "^DOVANI: Failed to sort by 'a': ", info = deparse(call))
    } else {
      # The value reaches the engine as a double: 2L shows as 2.
      expect_match(error_text(eval(call)), sprintf("^DOVANI: Failed to filter 'a' gt %s: ", call[[5]]),
                   info = deparse(call))
    }
  }
  # A symbol stands for its name: the engine reports the missing file of that name.
  expect_match(error_text(.Call("wrap__rust_describe", quote(somefile), PACKAGE = "rdovani")),
               "^DOVANI: Failed to collect CSV 'somefile': ")
})

test_that("rust_read_parquet converts its argument and reaches the engine", {
  expect_match(error_text(rust_read_parquet("f.parquet")), "^DOVANI: Failed to collect Parquet 'f.parquet': ")
})

test_that("odd R objects as arguments give R errors, never a crash", {
  odd <- list(NULL, list(), list(1, "a"), new.env(), function(x) x, quote(a + b), as.raw(1:3),
              1i, c(a = "x", b = "y"), expression(1), baseenv())
  fns <- list(
    function(x) rust_read_csv(x, x, x, x), function(x) rust_sink_parquet(x, x, x, x),
    function(x) rust_read_parquet(x), function(x) transcode(x, x, x),
    function(x) rust_describe(x), function(x) rust_group_agg(x, x, x, x),
    function(x) rust_filter(x, x, x, x), function(x) rust_sort(x, x, x),
    function(x) .Call("wrap__make_rdovani_wrappers", x, x, PACKAGE = "rdovani"))
  for (f in fns) for (x in odd) expect_error(f(x))
  expect_true(is.list(.Call("wrap__get_rdovani_metadata", PACKAGE = "rdovani")))
})

test_that("a worker pool the system cannot start fails at once and is not remembered", {
  code <- c('f <- tempfile(fileext = ".csv"); writeLines(c("a", "1", "2"), f)',
            'msg <- tryCatch(rust_read_csv(f, NULL, ",", NULL), error = conditionMessage)',
            'cat(grepl("(VEXIL_MAX_THREADS=10000000)", msg, fixed = TRUE), "\\n", sep = "")',
            'Sys.setenv(VEXIL_MAX_THREADS = "2")',
            'cat(rust_read_csv(f, NULL, ",", NULL)[["_nrows"]], "\\n", sep = "")')
  expect_identical(run_fresh_r(code, env = "VEXIL_MAX_THREADS=10000000"), c("TRUE", "2"))
})

test_that("the one-time thread limit runs once, after argument conversion, in engine routines only", {
  show <- 'cat(Sys.getenv("VEXIL_MAX_THREADS", unset = "<unset>"), "\\n", sep = "")'
  first_engine_call <- 'try(rust_read_csv("f.csv", NULL, ",", NULL), silent = TRUE)'
  cases <- list(
    list(c('Sys.unsetenv("VEXIL_MAX_THREADS")', first_engine_call, show), "1"),
    list(c('Sys.setenv(VEXIL_MAX_THREADS = "8")', first_engine_call, show), "8"),
    list(c('Sys.setenv(VEXIL_MAX_THREADS = "")', first_engine_call, show), ""),
    list(c('Sys.setenv(VEXIL_MAX_THREADS = "\\xff")', first_engine_call, show), "1"),
    # The transcoder, the hidden routines and a failed conversion leave the variable alone.
    list(c('Sys.unsetenv("VEXIL_MAX_THREADS")',
           'f <- tempfile(); writeLines("a", f); invisible(rdovani:::rust_transcode_utf8(f, tempfile(), "latin1"))',
           'invisible(.Call("wrap__get_rdovani_metadata", PACKAGE = "rdovani"))',
           'try(rust_describe(NA_character_), silent = TRUE)', show), "<unset>"),
    # At most once per process.
    list(c('Sys.unsetenv("VEXIL_MAX_THREADS")', 'try(rust_describe("f.csv"), silent = TRUE)', show,
           'Sys.unsetenv("VEXIL_MAX_THREADS")', 'try(rust_sort("f.csv", "a", TRUE), silent = TRUE)', show),
         c("1", "<unset>"))
  )
  for (case in cases) {
    expect_identical(run_fresh_r(case[[1]]), case[[2]])
  }
})

test_that("a leading ~ of every path argument is expanded as path.expand does", {
  home <- tempfile("home")
  dir.create(home)
  old <- Sys.getenv("HOME", unset = NA)
  on.exit({
    if (is.na(old)) Sys.unsetenv("HOME") else Sys.setenv(HOME = old)
    unlink(home, recursive = TRUE)
  })
  Sys.setenv(HOME = home)
  writeLines(c("g,x", "a,1", "b,2", "a,3"), file.path(home, "data.csv"))
  want <- list(g = c("a", "b", "a"), x = c(1, 2, 3))
  got <- rust_read_csv("~/data.csv", NULL, ",", NULL)
  expect_identical(got[c("g", "x")], want)
  expect_identical(rust_describe("~/data.csv")$column, "x")
  expect_identical(rust_filter("~/data.csv", "x", "gt", 1)$x, c(2, 3))
  expect_identical(rust_sort("~/data.csv", "x", TRUE)$x, c(3, 2, 1))
  expect_identical(sort(rust_group_agg("~/data.csv", "g", "x", "sum")$x_sum), c(2, 4))
  rust_sink_parquet("~/data.csv", "~/data.parquet", ",", NULL)
  expect_true(file.exists(file.path(home, "data.parquet")))
  expect_identical(sort(rust_read_parquet("~/data.parquet")$x), c(1, 2, 3))
  rdovani:::rust_transcode_utf8("~/data.csv", "~/copy.csv", "latin1")
  expect_identical(readLines(file.path(home, "copy.csv")), readLines(file.path(home, "data.csv")))
  # Where path.expand leaves a path alone, so do the routines: a failed read names the path it
  # tried, which is path.expand's.
  for (path in c("~/nope.csv", "~", "~root/nope.csv", "~no_such_user_x/nope.csv", "~nope.csv", "a/~/nope.csv")) {
    expect_identical(
      substr(error_text(rust_read_csv(path, NULL, ",", NULL)), 1, nchar(path.expand(path)) + 32),
      sprintf("DOVANI: Failed to collect CSV '%s'", path.expand(path)), info = path)
  }
  # A file literally named ~x.csv in the working directory is read as itself.
  wd <- setwd(home)
  on.exit(setwd(wd), add = TRUE, after = FALSE)
  writeLines(c("v", "7"), "~x.csv")
  expect_identical(rust_read_csv("~x.csv", NULL, ",", NULL)$v, 7)
})
