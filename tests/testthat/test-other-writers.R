# Files in the forms other writers and old exports leave: each reads its right values or is refused
# with a message that says what is wrong and where, never read as other values.

raw_file <- function(bytes) {
  f <- tempfile(fileext = ".csv")
  writeBin(bytes, f)
  f
}
text_file <- function(text) raw_file(charToRaw(text))

read_csv <- function(path) rdovani:::rust_read_csv(path, NULL, ",", NULL)
read_parquet <- function(path) rdovani:::rust_read_parquet(path)
data_of <- function(x) x[setdiff(names(x), c("_elapsed_secs", "_nrows"))]
fixture <- function(name) testthat::test_path("fixtures", "other-writers", name)

test_that("the header line is held to the data rows' rules", {
  f <- raw_file(c(as.raw(0xff), charToRaw("a,b\n1,2\n")))
  expect_error(read_csv(f), "is not UTF-8 text: invalid utf-8 sequence at byte 0 \\(line 1\\)")
  f <- text_file("\"a\",\"b\"x\n1,2\n")
  expect_error(read_csv(f), "Field `\"b\"x` is not properly escaped")
  expect_error(read_csv(f), "starts at byte 4 \\(line 1\\)")
})

test_that("a quote still open at the end of the input is refused with its line", {
  f <- text_file("\"a,b\n1,x\n")
  expect_error(read_csv(f), "still open at the end of the input.*byte 0 \\(line 1\\)")
  f <- text_file("a,b\n1,x\n\"\n")
  expect_error(read_csv(f), "still open at the end of the input.*byte 8 \\(line 3\\)")
  f <- text_file("a,b\n1,x\n2,\"y\"\"")
  expect_error(read_csv(f), "still open at the end of the input")
})

test_that("lines ending in a lone carriage return are refused, CRLF lines read", {
  expect_error(read_csv(text_file("a,b\r1,2\r3,4\r")), "lone carriage return")
  x <- read_csv(text_file("a,b\r\n1,2\r\n3,4\r\n"))
  expect_identical(data_of(x), list(a = c(1, 3), b = c(2, 4)))
  x <- read_csv(text_file("\"a\rb\",c\n1,2\n"))
  expect_identical(names(data_of(x)), c("a\rb", "c"))
})

test_that("the reading rules that hold for every file stay", {
  # A blank line is a row of nulls; doubled quotes are one quote; spaces beside the separator stay;
  # a repeated name gets a suffix.
  x <- read_csv(text_file("a,b,a\n1,\"x\"\"y\", z \n\n2,w,v\n"))
  expect_identical(names(data_of(x)), c("a", "b", "a_duplicated_0"))
  expect_identical(x$a, c(1, NA, 2))
  expect_identical(x$b, c("x\"y", NA, "w"))
  expect_identical(x$a_duplicated_0, c(" z ", NA, "v"))
})

test_that("Parquet files of other writers' forms read their values", {
  want <- list(x = c(1, NA, 3), s = c("a", "b", NA))
  # A footer row count of 0 over row groups that hold rows.
  expect_identical(data_of(read_parquet(fixture("footer_rows_zero_read.parquet"))), want)
  # A metadata field written with another wire type than its own.
  expect_identical(data_of(read_parquet(fixture("column_metadata_field_of_another_type.parquet"))),
                   want)
  # A version 2 page of one null under snappy, whose empty values section was never compressed.
  expect_identical(data_of(read_parquet(fixture("v2_page_without_values.parquet"))),
                   list(x = NA_integer_))
  # Version 2 pages of list columns whose row count is their level count (10 levels, 5 rows).
  x <- read_parquet(fixture("nested_v2_rows_as_level_count.parquet"))
  expect_identical(x$e, c("[1, 2, 3]", NA, NA, "[1, 2, 3]", "[1, 2]"))
  expect_identical(x$w, c("[\"a\", \"b\", \"c\"]", NA, NA, "[\"a\", \"b\", \"c\"]", "[\"a\", \"b\"]"))
  expect_identical(x$`_nrows`, 5L)
  # A table of no rows whose two chunks hold only a dictionary page, with a data page offset of 0.
  x <- read_parquet(fixture("dictionary_pages_only_no_rows.parquet"))
  expect_identical(data_of(x), list(a = numeric(0), s = character(0)))
  expect_identical(x$`_nrows`, 0L)
})

test_that("a logical type or column order the reader does not take is refused by its name", {
  cases <- c(
    variant_logical_type = "column 's' of '%s' is a VARIANT",
    geometry_logical_type = "column 's' of '%s' is a GEOMETRY",
    geography_logical_type = "column 's' of '%s' is a GEOGRAPHY",
    unknown_logical_type = "column 's' of '%s' has an unknown logical type (id 2555)",
    ieee754_column_order = "column 's' of '%s' has the column order IEEE_754_TOTAL_ORDER",
    unknown_column_order = "column 's' of '%s' has an unknown column order (id 3)")
  for (name in names(cases)) {
    f <- fixture(paste0(name, ".parquet"))
    msg <- error_text(read_parquet(f))
    expect_identical(msg, sprintf(paste0("DOVANI: Failed to collect Parquet '%s': ", cases[[name]],
                                         ", which rust_read_parquet does not read"), f, f), info = name)
    expect_false(grepl("not yet", msg, ignore.case = TRUE), info = name)
  }
})

test_that("a 32-bit integer column holding -2147483648 reaches R as doubles, not as NA", {
  # id holds 1 2 3; v holds -2147483648, a null and 2147483647 (written by DuckDB).
  x <- read_parquet(fixture("int32_extremes.parquet"))
  expect_identical(x$id, 1:3)
  expect_identical(x$v, c(-2147483648, NA, 2147483647))
})
