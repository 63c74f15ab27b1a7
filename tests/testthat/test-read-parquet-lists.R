# rust_read_parquet of nested columns: LIST columns as the texts of their lists, equal to DuckDB's
# values of the same files; STRUCT, MAP and fixed-size list columns refused with the engine's texts.
# The files come from tools/parquet-interop (see test-read-parquet.R), or from their small copies
# shipped in parquet-files/.

read_parquet <- function(path) rdovani:::rust_read_parquet(path)

lists_dir <- function() {
  dirs <- parquet_fixture_dirs()
  dirs <- dirs[file.exists(file.path(dirs, "lists_v1.parquet"))]
  if (length(dirs) == 0) skip("no nested Parquet files of an independent writer (run tools/parquet-interop)")
  dirs[[1]]
}

# DuckDB's JSON text of a list in the package's list text: no space after commas, dates quoted.
as_json <- function(text, dates = FALSE) {
  out <- gsub(", ", ",", text, fixed = TRUE)
  if (dates) out <- gsub("(\\d{4}-\\d{2}-\\d{2})", "\"\\1\"", out)
  out
}

expect_lists_match <- function(dir, name) {
  x <- read_parquet(file.path(dir, paste0(name, ".parquet")))
  want <- utils::read.csv(file.path(dir, paste0(name, ".csv")), colClasses = "character",
                          na.strings = "NA", check.names = FALSE)
  expect_identical(x[["_nrows"]], nrow(want), info = name)
  for (col in setdiff(names(want), "id")) {
    got <- x[[col]]
    expect_identical(typeof(got), "character", info = paste(name, col))
    expect_identical(is.na(got), is.na(want[[col]]), info = paste(name, col))
    keep <- !is.na(got)
    expect_identical(as_json(got[keep], dates = col == "l_date"), want[[col]][keep], info = paste(name, col))
  }
  if ("id" %in% names(want)) expect_identical(x$id, as.integer(want$id), info = name)
}

test_that("LIST columns of every leaf type read as DuckDB reads them, V1 and V2 pages", {
  dir <- lists_dir()
  expect_lists_match(dir, "lists_v1")
  expect_lists_match(dir, "lists_v2")
  expect_lists_match(dir, "lists_paged")
  x <- read_parquet(file.path(dir, "lists_v1.parquet"))
  expect_identical(x$l_i64[1:4], c("[]", "[100]", "[200, 201]", "[300, null, 302]"))
  expect_identical(x$l_few[3], "[\"few 2\", \"few 0\"]")
  expect_identical(x$ll[4], "[[3], [3, null], null]")
  expect_true(is.na(x$l_i64[8]))
})

test_that("STRUCT, MAP and fixed-size list columns end in an error naming the column and its type", {
  dir <- lists_dir()
  refused <- function(path) {
    r <- tryCatch(read_parquet(path), error = function(e) conditionMessage(e))
    expect_type(r, "character")
    sub("^DOVANI: Failed to collect Parquet '[^']*': ", "", r)
  }
  unread <- function(path, column, words) {
    sprintf("column '%s' of '%s' is %s, which rust_read_parquet does not read", column, path, words)
  }
  for (case in list(c("struct", "a STRUCT"), c("list_of_struct", "a LIST of STRUCT"), c("map", "a MAP"))) {
    path <- file.path(dir, "types", paste0(case[[1]], ".parquet"))
    expect_identical(refused(path), unread(path, "v", case[[2]]), info = case[[1]])
  }
  # The engine's own writer's file, whose stored Arrow schema declares the fixed-size list, ships
  # with the tests (tools/parquet-interop writes it again into a build).
  fixed <- testthat::test_path("parquet-files", "written", "nested_fixed_size_list.parquet")
  expect_true(file.exists(fixed))
  expect_identical(refused(fixed), unread(fixed, "fsl", "a FIXED-SIZE LIST of INT32"))
})

test_that("one and four threads read the same lists", {
  dir <- lists_dir()
  files <- file.path(dir, c("lists_v1.parquet", "lists_v2.parquet"))
  digest <- function(x) paste(vapply(x[setdiff(names(x), c("_elapsed_secs", "_nrows"))],
                                     function(v) paste(v, collapse = "|"), ""), collapse = "#")
  here <- vapply(files, function(f) digest(read_parquet(f)), "")
  code <- c(sprintf("files <- c(%s)", paste(encodeString(files, quote = '"'), collapse = ", ")),
            sprintf("digest <- %s", paste(deparse(digest), collapse = "\n")),
            "for (f in files) cat(digest(rdovani:::rust_read_parquet(f)), '\\n', sep = '')")
  there <- run_fresh_r(code, env = c("VEXIL_MAX_THREADS=4"))
  expect_identical(unname(there), unname(here))
  one <- run_fresh_r(code, env = c("VEXIL_MAX_THREADS=1"))
  expect_identical(unname(one), unname(here))
})

test_that("a LIST of texts stored as a List of Dictionary reads as the texts of the plain read", {
  dir <- lists_dir()
  x <- read_parquet(file.path(dir, "dictionary", "list_text.parquet"))
  plain <- read_parquet(file.path(dir, "dictionary", "list_text_plain.parquet"))
  expect_identical(x[["_nrows"]], plain[["_nrows"]])
  expect_true(x[["_nrows"]] >= 500L)
  expect_identical(x$l, plain$l)
  expect_identical(x$id, plain$id)
  expect_true(is.na(x$l[8]))
  expect_identical(x$l[1:3], c("[]", "[null]", "[\"item 2\", \"item 0\"]"))
})
