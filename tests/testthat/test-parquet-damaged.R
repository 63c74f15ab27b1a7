# rust_read_parquet on engine-written files whose footer was edited after writing: a renamed
# column, a stored Arrow schema that no longer describes the columns, relabelled physical types,
# repetitions and annotations. Each file reads the values its pages hold or is refused naming the
# column; no column comes back as NA, or as other numbers, without an error. At one and four
# threads.

read_parquet <- function(path) rdovani:::rust_read_parquet(path)

data_of <- function(x) x[setdiff(names(x), c("_elapsed_secs", "_nrows"))]

# `bytes` with every occurrence of the text `from` replaced by `to` (of the same length).
replace_text <- function(bytes, from, to) {
  pat <- charToRaw(from)
  n <- length(pat)
  starts <- which(vapply(seq_len(length(bytes) - n + 1),
                         function(i) identical(bytes[i:(i + n - 1)], pat), TRUE))
  for (i in starts) bytes[i:(i + n - 1)] <- charToRaw(to)
  list(bytes = bytes, count = length(starts))
}

price_file <- function() {
  csv <- tempfile(fileext = ".csv")
  writeLines(c("id,price", "1,0.5", "2,1.5", "3,", "4,3.5", "5,4.5", "6,5.5"), csv)
  out <- tempfile(fileext = ".parquet")
  rdovani:::rust_sink_parquet(csv, out, ",", NULL)
  out
}

# Runs `code` (lines of R, `f` bound to the file) in a fresh R at `threads` threads and returns its
# output lines.
read_in_fresh_r <- function(f, code, threads, env = character()) {
  run_fresh_r(c(sprintf("f <- %s", encodeString(f, quote = '"')), code),
              env = c(sprintf("VEXIL_MAX_THREADS=%d", threads), env))
}

# Reads each of `files` in a fresh R at `threads` threads and returns one line per file, "read" or
# the error's message, after the output lines of `code` (lines of R run first).
read_each_in_fresh_r <- function(files, threads, code = character()) {
  run_fresh_r(c(code,
                sprintf("files <- c(%s)", paste(encodeString(files, quote = '"'), collapse = ", ")),
                "for (g in files) cat(tryCatch({ rdovani:::rust_read_parquet(g); 'read' },",
                "                            error = function(e) conditionMessage(e)), '\\n', sep = '')"),
              env = sprintf("VEXIL_MAX_THREADS=%d", threads))
}

test_that("a column renamed in the Parquet schema reads its values under the new name", {
  good <- price_file()
  raw <- readBin(good, "raw", file.size(good))
  # The name is held in the footer (schema element, chunk path); the stored Arrow schema keeps
  # "price" in its Base64 text.
  edit <- replace_text(raw, "price", "prics")
  expect_gte(edit$count, 2L)
  f <- tempfile(fileext = ".parquet")
  writeBin(edit$bytes, f)
  want <- data_of(read_parquet(good))
  names(want)[names(want) == "price"] <- "prics"
  expect_identical(data_of(read_parquet(f)), want)
  for (threads in c(1L, 4L)) {
    out <- read_in_fresh_r(f, "x <- rdovani:::rust_read_parquet(f); cat(names(x)[1:2], x$prics, '\\n')", threads)
    expect_identical(out, "id prics 0.5 1.5 NA 3.5 4.5 5.5 ", info = threads)
  }
  # VEXIL_VERBOSE says that the stored schema was set aside and why.
  script <- tempfile(fileext = ".R")
  writeLines(c(sprintf(".libPaths(c(%s))", paste(encodeString(.libPaths(), quote = '"'), collapse = ", ")),
               "suppressPackageStartupMessages(library(rdovani))",
               sprintf("invisible(rdovani:::rust_read_parquet(%s))", encodeString(f, quote = '"'))), script)
  err <- system2(file.path(R.home("bin"), "Rscript"), c("--vanilla", shQuote(script)), stdout = TRUE,
                 stderr = TRUE, env = c("VEXIL_VERBOSE=1", "VEXIL_MAX_THREADS=1"))
  expect_true(any(grepl(paste0("the stored Arrow schema (ARROW:schema) was ignored: column 2 is named ",
                               "\"price\" in the stored schema and \"prics\" in the Parquet schema"),
                        err, fixed = TRUE)))
})

test_that("a stored schema of other names, types, columns or nullability gives way to the Parquet schema", {
  want <- list(id = 1:6, price = c(0.5, 1.5, NA, 3.5, 4.5, 5.5), few = c(25, 25, 70, 25, NA, 70))
  for (name in c("stored_name_flipped", "stored_types_differ", "stored_columns_fewer")) {
    x <- read_parquet(parquet_seed(paste0("stored_schema_", name)))
    expect_identical(x$id, want$id, info = name)
    expect_identical(x$price, want$price, info = name)
    expect_identical(x$few, want$few, info = name)
  }
  # A stored Null over a leaf that holds values: the values.
  cases <- list(null_over_double = list(d = c(0.5, NA)), null_over_int64 = list(w = c(-1, 2^40)),
                null_over_utf8 = list(s = c("x", "yz")))
  for (name in names(cases)) {
    x <- read_parquet(parquet_seed(paste0("stored_schema_", name)))
    column <- names(cases[[name]])
    expect_identical(x[[column]], cases[[name]][[column]], info = name)
    expect_identical(x$n, c(70000L, -1L), info = name)
  }
})

test_that("relabelled physical types and repetitions are refused naming the column", {
  cases <- c(
    relabelled_double_as_float = "The page of column price holds 40 value bytes, where its 5 values of 4 bytes need 20",
    relabelled_dictionary_int64_as_int32 =
      "The dictionary page of column few holds 16 value bytes, where its 2 values of 4 bytes need 8",
    relabelled_list_double_as_float = "The page of column element holds 40 value bytes",
    relabelled_optional_as_required = "page of column price holds",
    relabelled_dictionary_optional_as_required = "The dictionary indices of a page of column id end",
    relabelled_list_optional_as_required = "A level of 3 is above the column's maximum level of 2",
    time_end_of_day = "cannot read TIME column t: its value 86400000000 (24:00:00) is not a time of day",
    time_timestamp_as_time = "its value 1700000000000000 (472222:13:20)",
    time_in_a_list = "cannot read TIME column element",
    int96_year_9999 = "an INT96 timestamp of column c does not fit a 64-bit count of nanoseconds since 1970",
    byte_array_decimal = "is a DECIMAL(4, 2), which rust_read_parquet does not read")
  for (name in names(cases)) {
    f <- parquet_seed(name)
    msg <- error_text(read_parquet(f))
    expect_match(msg, sprintf("^DOVANI: Failed to collect Parquet '%s': ", f), info = name)
    expect_match(msg, cases[[name]], fixed = TRUE, info = name)
  }
  # The same refusals at four threads, where the columns are decoded in parallel.
  files <- vapply(names(cases), parquet_seed, "")
  out <- read_each_in_fresh_r(files, 4L)
  expect_identical(length(out), length(cases))
  for (i in seq_along(cases)) expect_true(grepl(cases[[i]], out[[i]], fixed = TRUE), info = names(cases)[[i]])
})

test_that("pages whose values are not what their levels and header call for are refused naming the column", {
  cases <- c(
    relabelled_bool_as_required = "The page of column b holds 7 value bytes, where its 6 booleans need 1",
    relabelled_text_as_required = "The page of column t holds 5 value bytes past its 6 values",
    relabelled_text_with_nulls_as_required = "the page of column tn ends within value 6 of 6",
    relabelled_bool_with_nulls_as_required_v2 =
      "The V2 page of column bn holds 2 null values by its header, but the column is required",
    nested_v2_levels_flipped_texts = "The page of column element holds 5 value bytes past its 7 values",
    nested_v2_level_run_flipped_texts = "The page of column element holds 15 value bytes past its 5 values",
    nested_v2_rows_fewer = "The repetition levels of page 1 of column element start 5 rows, where its header declares 4")
  files <- vapply(names(cases), parquet_seed, "")
  for (threads in c(1L, 4L)) {
    out <- read_each_in_fresh_r(files, threads)
    expect_identical(length(out), length(cases))
    for (i in seq_along(cases)) {
      expect_true(startsWith(out[[i]], sprintf("DOVANI: Failed to collect Parquet '%s': ", files[[i]])),
                  info = names(cases)[[i]])
      expect_true(grepl(cases[[i]], out[[i]], fixed = TRUE), info = paste(names(cases)[[i]], threads))
    }
  }
  # Statistics that count nulls in a required column are set aside: the file reads as written.
  x <- read_parquet(parquet_seed("required_statistics_counting_nulls"))
  expect_identical(x$id, 4:6)
  expect_identical(x$x, c(1L, NA, 3L))
})

test_that("flat V2 pages read the nulls their levels hold, and other row counts are refused naming the page", {
  # Each column's page counts no null in its header; its levels hold the null of row 3 or 4.
  f <- parquet_seed("flat_v2_nulls_counted_zero")
  x <- read_parquet(f)
  ints <- c(1L, 2L, NA, 4L, 5L)
  texts <- c("abc", "abc", "abc", NA, "abc")
  expect_identical(data_of(x), list(xd = ints, td = texts, xp = ints, tp = texts))
  cases <- c(
    relabelled_rle_bool_as_required = paste0("The RLE booleans of a page of column b declare 2 bytes of runs, ",
                                             "where its value section holds 8 after their length"),
    relabelled_rle_bool_with_nulls_as_required = "The RLE booleans of a page of column bn declare 2 bytes of runs",
    flat_v2_plain_values_more = "Page 2 of column x declares 20 values in 19 rows, where a flat column has one value per row",
    flat_v2_plain_values_and_rows_more = "Page 3 of column x ends at row 41, past the 40 rows of its column chunk")
  files <- vapply(names(cases), parquet_seed, "")
  code <- c(sprintf("f <- %s", encodeString(f, quote = '"')),
            "x <- rdovani:::rust_read_parquet(f)",
            "cat(x$xd, '|', x$td, '|', x$xp, '|', x$tp, '\\n')")
  for (threads in c(1L, 4L)) {
    out <- read_each_in_fresh_r(files, threads, code)
    expect_identical(out[[1]], "1 2 NA 4 5 | abc abc abc NA abc | 1 2 NA 4 5 | abc abc abc NA abc ", info = threads)
    expect_identical(length(out), length(cases) + 1L)
    for (i in seq_along(cases)) {
      expect_true(startsWith(out[[i + 1]], sprintf("DOVANI: Failed to collect Parquet '%s': ", files[[i]])),
                  info = names(cases)[[i]])
      expect_true(grepl(cases[[i]], out[[i + 1]], fixed = TRUE), info = paste(names(cases)[[i]], threads))
    }
  }
})

test_that("chunks whose footer offsets point into another chunk or run into the footer are refused naming them", {
  # a = 1:5 and b = 100 * a (two row groups of them in the third file), b pointed at a's bytes; the
  # last, cut inside b with its footer appended again.
  cases <- c(
    chunk_dictionary_offset_into_another_chunk =
      "The column chunks of a in row group 1 (bytes 4..109) and of b in row group 1 (bytes 4..109) share bytes",
    chunk_data_offset_into_another_chunk =
      "The column chunks of a in row group 1 (bytes 4..109) and of b in row group 1 (bytes 4..109) share bytes",
    chunk_data_offset_into_an_earlier_row_group =
      "The column chunks of a in row group 1 (bytes 4..109) and of b in row group 2 (bytes 4..109) share bytes",
    chunk_cut_in_the_last_chunk =
      "The column chunk of b in row group 1 (bytes 157..262) runs into the footer, which starts at byte 258")
  files <- vapply(names(cases), parquet_seed, "")
  for (threads in c(1L, 4L)) {
    out <- read_each_in_fresh_r(files, threads)
    expect_identical(length(out), length(cases))
    for (i in seq_along(cases)) {
      want <- sprintf("DOVANI: Failed to collect Parquet '%s': '%s': parquet: File out of specification: %s",
                      files[[i]], files[[i]], cases[[i]])
      expect_identical(out[[i]], want, info = paste(names(cases)[[i]], threads))
    }
  }
  # Chunks of no bytes share none: a row group of no rows over the other's chunks, and a chunk of
  # no pages at another's dictionary page in a file of no rows.
  x <- read_parquet(parquet_seed("chunk_empty_row_group_over_another"))
  expect_identical(data_of(x), list(a = c(1, 2, 3, 4, 5), b = c(100, 200, 300, 400, 500)))
  x <- read_parquet(parquet_seed("chunk_empty_chunk_at_a_dictionary_page"))
  expect_identical(data_of(x), list(a = numeric(0), s = character(0)))
})
