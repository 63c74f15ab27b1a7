# rust_read_csv: the scan options it sets, the R list it returns and its failure messages.

csv_file <- function(lines, ext = ".csv") {
  f <- tempfile(fileext = ext)
  writeBin(charToRaw(paste0(paste(lines, collapse = "\n"), "\n")), f)
  f
}

read_csv <- function(path, n_rows = NULL, separator = ",", columns = NULL) {
  rdovani:::rust_read_csv(path, n_rows, separator, columns)
}

# The data part of a result (the two bookkeeping elements dropped).
data_of <- function(x) x[setdiff(names(x), c("_elapsed_secs", "_nrows"))]

abc <- csv_file(c("a,b,name,flag", "1,2.5,x,true", "NA,,,", "3,-4,z y,false"))

test_that("the list holds one vector per column, then the elapsed seconds and the height", {
  x <- read_csv(abc)
  expect_identical(names(x), c("a", "b", "name", "flag", "_elapsed_secs", "_nrows"))
  expect_null(attr(x, "class"))
  expect_identical(data_of(x), list(a = c(1, NA, 3), b = c(2.5, NA, -4),
                                    name = c("x", NA, "z y"), flag = c(TRUE, NA, FALSE)))
  expect_type(x[["_elapsed_secs"]], "double")
  expect_length(x[["_elapsed_secs"]], 1)
  expect_true(x[["_elapsed_secs"]] >= 0)
  expect_identical(x[["_nrows"]], 3L)
})

test_that("NA and empty fields are R's own NA of each vector type", {
  x <- read_csv(abc)
  for (col in c("a", "b", "name", "flag")) {
    expect_identical(is.na(x[[col]]), c(FALSE, TRUE, FALSE), info = col)
  }
  expect_false(is.nan(x$a[2]))
  expect_identical(x$a[2], NA_real_)
  expect_identical(x$name[2], NA_character_)
  expect_identical(x$flag[2], NA)
  # A text column whose only non-null value is the empty-looking field between quotes.
  y <- read_csv(csv_file(c("s,t", "NA,\"\"", "a,b")))
  expect_identical(y$s, c(NA, "a"))
  expect_identical(is.na(y$t), c(TRUE, FALSE))
})

test_that("integers beyond 2^53 round to the nearest double", {
  x <- read_csv(csv_file(c("big", "9007199254740993", "-9223372036854775808")))
  expect_identical(x$big, c(2^53, -2^63))
})

test_that("the separator is the first byte of the text, or a comma when it is empty", {
  expect_identical(data_of(read_csv(csv_file(c("a,b", "1,2")), separator = "")),
                   list(a = 1, b = 2))
  expect_identical(data_of(read_csv(csv_file(c("a\tb", "1\t2")), separator = "\t")),
                   list(a = 1, b = 2))
  expect_identical(data_of(read_csv(csv_file(c("a;b", "1;2")), separator = ";;")),
                   list(a = 1, b = 2))
  # A comma is then an ordinary byte of the field.
  expect_identical(data_of(read_csv(csv_file(c("a;b", "1,5;x")), separator = ";")),
                   list(a = "1,5", b = "x"))
})

test_that("n_rows limits the rows; NULL and negative counts read all of them", {
  f <- csv_file(c("a,s", "1,x", "2,y", "3,z"))
  cases <- list(list(NULL, 3L), list(2, 2L), list(2L, 2L), list(0, 0L), list(-1L, 3L),
                list(-2147483647, 3L), list(10L, 3L))
  for (case in cases) {
    x <- read_csv(f, n_rows = case[[1]])
    expect_identical(x[["_nrows"]], case[[2]], info = deparse(case[[1]]))
    expect_identical(x$a, as.numeric(seq_len(case[[2]])), info = deparse(case[[1]]))
  }
  empty <- read_csv(f, n_rows = 0)
  expect_identical(data_of(empty), list(a = numeric(0), s = character(0)))
})

test_that("n_rows reads the head of a file whose tail is corrupt, and the whole file fails", {
  rows <- sprintf("%d,name%d,%d.5", seq_len(20000), seq_len(20000) %% 7, seq_len(20000))
  f <- tempfile(fileext = ".csv")
  writeBin(c(charToRaw(paste0(paste(c("a,s,x", rows), collapse = "\n"), "\n")),
             charToRaw("1,2,3,4,5\n\"never closed,"), as.raw(c(0xff, 0x0a))), f)
  for (n in c(0L, 1L, 1000L, 20000L)) {
    x <- read_csv(f, n_rows = n)
    expect_identical(x[["_nrows"]], n, info = n)
    expect_identical(x$a, as.numeric(seq_len(n)), info = n)
  }
  expect_identical(read_csv(f, n_rows = 3L)$s, c("name1", "name2", "name3"))
  expect_error(read_csv(f), "DOVANI: Failed to collect CSV")
  expect_error(read_csv(f, n_rows = 20001L), "DOVANI: Failed to collect CSV")
})

test_that("columns selects in the given order; character(0) and NULL keep every column", {
  x <- read_csv(abc, columns = c("name", "a"))
  expect_identical(names(x), c("name", "a", "_elapsed_secs", "_nrows"))
  expect_identical(x$a, c(1, NA, 3))
  expect_identical(names(read_csv(abc, columns = character(0))), names(read_csv(abc)))
  expect_identical(read_csv(abc, columns = "flag")$flag, c(TRUE, NA, FALSE))
})

test_that("a column named twice fails at collection", {
  # Run apart: a fault in the engine's duplicate check must fail this test, not end the suite.
  out <- run_fresh_r(c(
    sprintf("path <- %s", encodeString(abc, quote = '"')),
    "msg <- tryCatch({ rust_read_csv(path, NULL, ',', c('a', 'a')); 'no error' },",
    "                error = function(e) conditionMessage(e))",
    "cat(msg, sep = '\\n')"))
  msg <- paste(out, collapse = "\n")
  expect_identical(msg, sprintf("DOVANI: Failed to collect CSV '%s': column 'a' is selected twice", abc))
})

test_that("a missing column fails at collection naming the file's columns", {
  f <- csv_file(c("a,b", "1,2"))
  expect_identical(
    error_text(read_csv(f, columns = "zz")),
    paste0("DOVANI: Failed to collect CSV '", f, "': column 'zz' not found; the file has: a, b"))
})

test_that("a missing file names the path in the collect message", {
  path <- file.path(tempdir(), "no-such-file.csv")
  msg <- error_text(read_csv(path))
  expect_match(msg, sprintf("^DOVANI: Failed to collect CSV '%s': ", path))
})

test_that("a text R cannot hold fails the conversion with the column's name", {
  f <- tempfile(fileext = ".csv")
  writeBin(c(charToRaw("a,txt\n1,\"x"), as.raw(0), charToRaw("y\"\n")), f)
  expect_identical(error_text(read_csv(f)),
                   "DOVANI: cannot convert column 'txt' to R: a text holding a NUL byte")
  # A NUL or other control byte in the name is shown escaped and never cuts the message.
  writeBin(c(charToRaw("a"), as.raw(0), charToRaw("b\tc,z\n\"x"), as.raw(0), charToRaw("\",1\n")), f)
  expect_identical(error_text(read_csv(f)),
                   "DOVANI: cannot convert column 'a\\0b\\tc' to R: a text holding a NUL byte")
  # The session goes on.
  expect_identical(read_csv(abc)[["_nrows"]], 3L)
})

test_that("bad arguments raise the argument errors", {
  cases <- list(
    list(quote(read_csv(1)), "Expected Strings got 1"),
    list(quote(read_csv(abc, n_rows = "a")), "Expected Numeric, got \"a\""),
    list(quote(read_csv(abc, n_rows = 1.5)),
         "Failed to convert a float to a whole number: not a whole number. Actual value received: 1.5"),
    list(quote(read_csv(abc, n_rows = NA_integer_)), "Must not be NA."),
    list(quote(read_csv(abc, separator = NA_character_)), "Must not be NA."),
    list(quote(read_csv(abc, separator = character(0))), "Expected non zero length"),
    list(quote(read_csv(abc, columns = 3)), "Expected Strings got 3"),
    list(quote(read_csv(abc, columns = c("a", NA))), "Must not be NA.")
  )
  for (case in cases) {
    expect_identical(error_text(eval(case[[1]])), case[[2]], info = deparse(case[[1]]))
  }
})

test_that("many rows and several chunks keep every value and every null in place", {
  n <- 5000
  ids <- seq_len(n)
  vals <- ifelse(ids %% 7 == 0, "", as.character(ids * 0.5))
  txt <- ifelse(ids %% 11 == 0, "NA", paste0("t", ids))
  f <- csv_file(c("id,val,txt", paste(ids, vals, txt, sep = ",")))
  x <- read_csv(f)
  expect_identical(x$id, as.numeric(ids))
  expect_identical(x$val, ifelse(ids %% 7 == 0, NA_real_, ids * 0.5))
  expect_identical(x$txt, ifelse(ids %% 11 == 0, NA_character_, paste0("t", ids)))
})

test_that("repeated and distinct texts of long columns come through unchanged", {
  # Long enough for the texts to be coded on the worker pool when it has several threads.
  n <- 70000
  ids <- seq_len(n)
  words <- c("alpha", "beta, gamma", "delta \"quoted\"", "a longer text past twelve bytes", "é ü")
  rep_txt <- words[ids %% length(words) + 1]
  uniq_txt <- sprintf("row %d of many", ids)
  quote_field <- function(x) paste0("\"", gsub("\"", "\"\"", x), "\"")
  # Missing values between short and long texts, at rows that do not fall on a regular stride.
  mix_txt <- ifelse(ids %% 13 == 0 | ids %% 97 < 3, NA, words[(ids * 7) %% 4 + 1])
  f <- csv_file(c("rep,uniq,mix", paste(quote_field(rep_txt), uniq_txt,
                                        ifelse(is.na(mix_txt), "NA", quote_field(mix_txt)), sep = ",")))
  x <- read_csv(f)
  expect_identical(x$rep, enc2utf8(rep_txt))
  expect_identical(x$uniq, uniq_txt)
  expect_identical(x$mix, mix_txt)
  expect_identical(Encoding(x$rep[4]), "UTF-8")
  # A text R cannot hold is still refused deep into a column of distinct texts.
  g <- tempfile(fileext = ".csv")
  writeBin(c(charToRaw(paste0("t\n", paste(uniq_txt, collapse = "\n"), "\n\"x")), as.raw(0),
             charToRaw("y\"\n")), g)
  expect_identical(error_text(read_csv(g)),
                   "DOVANI: cannot convert column 't' to R: a text holding a NUL byte")
  # And among repeated texts.
  h <- tempfile(fileext = ".csv")
  writeBin(c(charToRaw(paste0("t\n", paste(quote_field(rep_txt[1:n %% 3 + 1]), collapse = "\n"), "\n\"x")),
             as.raw(0), charToRaw("y\"\n")), h)
  expect_identical(error_text(read_csv(h)),
                   "DOVANI: cannot convert column 't' to R: a text holding a NUL byte")
})

test_that("the strings of repeated texts outlive collections during the read and after it", {
  # Every allocation collects meanwhile: a string held by nothing while later ones are made would
  # be freed, and the rows would point at reused memory once more objects are made. The texts are
  # made anew on each side, so no R object holds them while the file is read.
  n <- 6000
  words <- function() c(sprintf("alpha %d", 1:3), "a text longer than twelve bytes", "\u00e9 \u00fc")
  texts <- function() {
    ids <- seq_len(n)
    list(t = ifelse(ids %% 9 == 0, NA, words()[ids %% 5 + 1]), u = sprintf("u%d", ids %% 50 + 1000))
  }
  f <- local({
    w <- texts()
    csv_file(c("t,u", paste0(ifelse(is.na(w$t), "NA", paste0('"', w$t, '"')), ",", w$u)))
  })
  invisible(gc())
  gctorture(TRUE)
  x <- tryCatch(read_csv(f), finally = gctorture(FALSE))
  junk <- lapply(seq_len(2e4), function(i) paste("other text", i))
  invisible(gc())
  want <- texts()
  expect_identical(data_of(x), list(t = enc2utf8(want$t), u = want$u))
})

test_that("date, datetime and time-of-day texts stay character vectors of the file's texts", {
  x <- read_csv(csv_file(c("d,t,h,n", "2024-02-29,2024-01-01 10:00:00,12:30:00,1", "2023-02-29,NA,23:59:59.5,2",
                           "NA,1969-12-31T23:59:59.999,24:00:00,3")))
  expect_identical(data_of(x), list(d = c("2024-02-29", "2023-02-29", NA), t = c("2024-01-01 10:00:00", NA, "1969-12-31T23:59:59.999"),
                                    h = c("12:30:00", "23:59:59.5", "24:00:00"), n = c(1, 2, 3)))
})

raw_file <- function(text) {
  f <- tempfile(fileext = ".csv")
  writeBin(charToRaw(text), f)
  f
}

test_that("a quote opens a quoted field only at a field's start, for whole reads and selections", {
  f <- raw_file('a,b,c\n1,2,x"y\n3,4,"s\n5,6"\n7,8,u\n')
  x <- read_csv(f)
  expect_identical(data_of(x), list(a = c(1, 3, 7), b = c(2, 4, 8), c = c('x"y', "s\n5,6", "u")))
  expect_identical(data_of(read_csv(f, columns = "a")), list(a = c(1, 3, 7)))
  expect_identical(data_of(read_csv(f, columns = "b")), list(b = c(2, 4, 8)))
  expect_identical(data_of(read_csv(raw_file('a,b\n1,x"y\n2,z\n3,w\n'), columns = "a")),
                   list(a = c(1, 2, 3)))
  # Schema inference ends lines where the parser does: `a` stays a number column.
  expect_identical(data_of(read_csv(raw_file('a,b\n1,x"y\n2,"p\nq"\n3,s\n'))),
                   list(a = c(1, 2, 3), b = c('x"y', "p\nq", "s")))
})

test_that("a file reads alike at one thread and at several", {
  rows <- sprintf('%d,"s\nx",%d', 1:320, 1:320)
  rows[2] <- '2,x"y,2'
  f <- csv_file(c("a,b,c", rows))
  code <- c(
    sprintf("x <- tryCatch(rdovani:::rust_read_csv(%s, NULL, ',', NULL), error = conditionMessage)",
            encodeString(f, quote = '"')),
    "if (is.character(x)) cat(x) else cat(length(x$a), sum(x$a), sum(x$c), sort(unique(x$b)), sep = '|')"
  )
  want <- paste(320, sum(1:320), sum(1:320), "s\nx", 'x"y', sep = "|")
  for (threads in c(1, 2, 4)) {
    out <- run_fresh_r(code, env = sprintf("VEXIL_MAX_THREADS=%d", threads))
    expect_identical(paste(out, collapse = "\n"), want, info = threads)
  }
})

test_that("a file of many megabytes reads alike at one thread and at several", {
  # Larger than the window a one-thread read goes through, with texts, quotes, line ends inside
  # quotes, carriage returns and nulls on both sides of the windows' edges.
  n <- 300000
  ids <- seq_len(n)
  words <- c("g0677", "Garcia, Bob", "a \"quoted\" word", "line\nbreak", "O'Neil", "")
  txt <- words[ids %% length(words) + 1]
  num <- ifelse(ids %% 13 == 0, NA, round(ids * 1.37e-3 - 50, 6))
  flag <- ifelse(ids %% 17 == 0, NA, ids %% 2 == 0)
  quote_field <- function(x) paste0("\"", gsub("\"", "\"\"", x), "\"")
  num_txt <- ifelse(is.na(num), "NA", format(num, digits = 15, trim = TRUE))
  lines <- paste(ids, quote_field(txt), num_txt, ifelse(is.na(flag), "", ifelse(flag, "true", "false")),
                 sep = ",")
  lines[ids %% 5 == 0] <- paste0(lines[ids %% 5 == 0], "\r")
  f <- csv_file(c("id,txt,num,flag", lines))
  expect_gt(file.size(f), 9e6)
  want <- list(id = as.numeric(ids), txt = ifelse(txt == "", NA_character_, txt),
               num = as.numeric(ifelse(is.na(num), NA, num_txt)), flag = flag)
  for (threads in c(1, 3)) {
    out <- tempfile(fileext = ".rds")
    run_fresh_r(sprintf("saveRDS(rdovani:::rust_read_csv(%s, NULL, ',', NULL), %s)",
                        encodeString(f, quote = '"'), encodeString(out, quote = '"')),
                env = sprintf("VEXIL_MAX_THREADS=%d", threads))
    expect_identical(data_of(readRDS(out)), want, info = threads)
  }
})
