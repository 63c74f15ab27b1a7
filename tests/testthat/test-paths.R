# Paths are bytes: a name that is not UTF-8 never stops a pattern or a folder walk that would pass
# it by, a matched one is read by its bytes, and the engine's text of such a path escapes them.

# Writes `lines` to the file `name` (bytes, not necessarily UTF-8) in `dir`; returns its path.
write_named <- function(dir, name, lines) {
  # paste0, not file.path, which insists on text it can translate to UTF-8.
  path <- paste0(dir, "/", name)
  writeLines(lines, path)
  path
}

latin1_dir <- function(...) {
  dir <- tempfile("paths")
  dir.create(dir)
  for (f in list(...)) write_named(dir, f[[1]], f[[2]])
  dir
}

sorted_x <- function(res) sort(res$x)

test_that("a pattern and a folder walk read the matched names whatever their bytes", {
  skip_on_os("windows")
  both <- list("a.csv", c("x", "1")); accented <- list("b\xe9.csv", c("x", "2"))
  other <- list("caf\xe9.txt", c("y", "9"))
  dir <- latin1_dir(both, accented, other)
  on.exit(unlink(dir, recursive = TRUE), add = TRUE)
  expect_true(file.exists(paste0(dir, "/b\xe9.csv")))

  # The pattern passes the other extension by and matches the accented name by its bytes.
  expect_identical(sorted_x(rust_read_csv(file.path(dir, "*.csv"), NULL, ",", NULL)), c(1, 2))
  expect_identical(sorted_x(rust_read_csv(file.path(dir, "b?.csv"), NULL, ",", NULL)), 2)
  # Named directly, the file is read by its bytes.
  expect_identical(sorted_x(rust_read_csv(paste0(dir, "/b\xe9.csv"), NULL, ",", NULL)), 2)

  # A folder of one extension is walked whatever the names.
  walk <- latin1_dir(both, accented)
  on.exit(unlink(walk, recursive = TRUE), add = TRUE)
  expect_identical(sorted_x(rust_read_csv(walk, NULL, ",", NULL)), c(1, 2))
})

test_that("the engine's message naming a path that is not UTF-8 is valid text showing its bytes", {
  skip_on_os("windows")
  dir <- latin1_dir(list("a.csv", c("x", "1")), list("caf\xe9.txt", c("y", "9")))
  on.exit(unlink(dir, recursive = TRUE))
  # The folder holds two extensions: refused, naming the accented file with its byte escaped and
  # a pattern of the routine's file type.
  msg <- error_text(rust_read_csv(dir, NULL, ",", NULL))
  expect_true(validUTF8(msg))
  expect_identical(msg, sprintf(paste0("DOVANI: Failed to collect CSV '%s': folder '%s' holds files ",
                                       "of different types ('%s/a.csv', '%s/caf\\xe9.txt'); give a ",
                                       "pattern such as '%s/*.csv'"), dir, dir, dir, dir, dir))
  msg <- error_text(rust_read_parquet(dir))
  expect_true(endsWith(msg, sprintf("give a pattern such as '%s/*.parquet'", dir)))
  # A missing file: the engine's part of the message escapes the byte (the caller's path in front
  # is the caller's own text).
  missing <- paste0(dir, "/gone\xe9.csv")
  msg <- error_text(rust_read_csv(missing, NULL, ",", NULL))
  expect_false(is.na(msg))
  expect_true(grepl("gone\\xe9.csv", msg, fixed = TRUE, useBytes = TRUE))
})
