# rust_read_parquet over hive-partitioned sets: partition values typed from their path segments, dates
# and timestamps reaching R as their texts like the file's own DATE and TIMESTAMP columns.

hive_set <- function() {
  root <- tempfile("hive")
  csv <- tempfile(fileext = ".csv")
  writeLines(c("x", "1", "2"), csv)
  for (dir in c("day=2024-01-05/ts=2024-01-05 10:00:00/n=7/s=abc",
                "day=2024-01-06/ts=2024-01-05 10:00:00/n=7/s=abc")) {
    dir.create(file.path(root, dir), recursive = TRUE)
    rdovani:::rust_sink_parquet(csv, file.path(root, dir, "f.parquet"), ",", NULL)
  }
  unlink(csv)
  root
}

hive_columns <- function(x) x[c("x", "day", "ts", "n", "s")]

test_that("date and timestamp segments read as their texts, numbers and texts as before", {
  root <- hive_set()
  on.exit(unlink(root, recursive = TRUE))
  x <- rdovani:::rust_read_parquet(file.path(root, "**", "*.parquet"))
  got <- hive_columns(x)
  expect_identical(got$day, c("2024-01-05", "2024-01-05", "2024-01-06", "2024-01-06"))
  expect_identical(got$ts, rep("2024-01-05 10:00:00", 4))
  expect_identical(got$n, rep(7, 4))
  expect_identical(got$s, rep("abc", 4))
  expect_identical(got$x, c(1, 2, 1, 2))

  code <- c(sprintf("x <- rdovani:::rust_read_parquet(%s)",
                    encodeString(file.path(root, "**", "*.parquet"), quote = '"')),
            "for (col in c('x', 'day', 'ts', 'n', 's')) cat(col, typeof(x[[col]]), x[[col]], '\\n')")
  one <- run_fresh_r(code, env = "VEXIL_MAX_THREADS=1")
  four <- run_fresh_r(code, env = "VEXIL_MAX_THREADS=4")
  expect_identical(one, four)
  expect_true("day character 2024-01-05 2024-01-05 2024-01-06 2024-01-06 " %in% one)
})
