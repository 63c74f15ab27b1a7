# Hostile inputs and outputs: the sink never replaces an input, a literal name is that file, pipes
# and devices end in clear errors, settings are not remembered, outputs keep what they had.

# A fresh directory (its real path), made the working directory until the calling test ends.
in_fresh_dir <- function(env = parent.frame()) {
  d <- tempfile("hostile")
  dir.create(d)
  withr::local_dir(d, .local_envir = env)
  normalizePath(d)
}

without_time <- function(x) x[setdiff(names(x), c("_elapsed_secs", "_nrows"))]

test_that("an output among the files the input expands to is refused, the input untouched", {
  d <- in_fresh_dir()
  writeLines(c("a", "1"), "g1.csv")
  writeLines(c("a", "2"), "g2.csv")
  dir.create("in")
  writeLines(c("a", "3"), "in/a.csv")
  file.symlink(file.path(d, "in", "a.csv"), "link.parquet")
  same <- function(out) sprintf("DOVANI: Failed to sink Parquet '%s': output is the same file as the input", out)
  cases <- list(c("g*.csv", "g1.csv"), c("g?.csv", "g2.csv"), c("in", "in/a.csv"), c("in", "link.parquet"),
                c("in/a.csv", "link.parquet"))
  for (case in cases) {
    expect_identical(error_text(rust_sink_parquet(case[1], case[2], ",", NULL)), same(case[2]), info = case)
  }
  expect_identical(readLines("g1.csv"), c("a", "1"))
  expect_identical(readLines("g2.csv"), c("a", "2"))
  expect_identical(readLines("in/a.csv"), c("a", "3"))
  expect_true(nzchar(Sys.readlink("link.parquet")))
  # An output beside the matches is written.
  expect_true(is.character(rust_sink_parquet("g*.csv", "both.parquet", ",", NULL)))
  expect_identical(without_time(rust_read_parquet("both.parquet")), list(a = c(1, 2)))
})

test_that("a path naming an existing file is read as that file in every routine", {
  in_fresh_dir()
  writeLines(c("a", "10"), "x[1].csv")
  writeLines(c("a", "20"), "x1.csv")
  writeLines(c("a", "30"), "what?.csv")
  writeLines(c("a", "40"), "whatA.csv")
  expect_identical(without_time(rust_read_csv("x[1].csv", NULL, ",", NULL)), list(a = 10))
  expect_identical(without_time(rust_read_csv("what?.csv", NULL, ",", NULL)), list(a = 30))
  expect_identical(rust_describe("x[1].csv")$mean, 10)
  expect_identical(without_time(rust_sort("what?.csv", "a", FALSE)), list(a = 30))
  expect_identical(rust_group_agg("x[1].csv", "a", "a", "sum")$a_sum, 10)
  expect_identical(without_time(rust_filter("x[1].csv", "a", "gt", 0)), list(a = 10))
  rust_sink_parquet("x1.csv", "p1.parquet", ",", NULL)
  rust_sink_parquet("x[1].csv", "p[1].parquet", ",", NULL)
  expect_identical(without_time(rust_read_parquet("p[1].parquet")), list(a = 10))
  # A name that names nothing is still a pattern.
  expect_identical(without_time(rust_read_csv("x[0-9].csv", NULL, ",", NULL)), list(a = 20))
  expect_identical(without_time(rust_read_csv("what[A].csv", NULL, ",", NULL)), list(a = 40))
})

test_that("a bad thread count is one clear error naming it, and is not remembered", {
  code <- c('f <- tempfile(fileext = ".csv"); writeLines(c("a", "1", "2"), f)',
            'msg <- tryCatch(rust_read_csv(f, NULL, ",", NULL), error = conditionMessage)',
            'msg2 <- tryCatch(rust_describe(f), error = conditionMessage)',
            'cat(msg, "\\n", identical(msg, msg2), "\\n", sep = "")',
            'Sys.setenv(VEXIL_MAX_THREADS = "2")',
            'cat(rust_read_csv(f, NULL, ",", NULL)[["_nrows"]], "\\n", sep = "")')
  for (value in c("abc", "-1", "", " 4", "4.5", "0x10", "1e3")) {
    want <- sprintf('VEXIL_MAX_THREADS must be a whole number of threads, not "%s"', value)
    expect_identical(run_fresh_r(code, env = sprintf("VEXIL_MAX_THREADS='%s'", value)), c(want, "TRUE", "2"),
                     info = value)
  }
})

test_that("pipes and devices end in clear errors, and a pipe is opened once", {
  skip_on_os("windows")
  d <- in_fresh_dir()
  # Parquet is read by position: a device or pipe is refused up front, never read without end.
  expect_identical(error_text(rust_read_parquet("/dev/zero")),
                   paste("DOVANI: Failed to collect Parquet '/dev/zero': '/dev/zero' is not a regular file: a Parquet file",
                         "is read by position"))
  expect_identical(system2("mkfifo", "p.parquet"), 0L)
  expect_match(error_text(rust_read_parquet("p.parquet")), "'p.parquet' is not a regular file", fixed = TRUE)
  # A CSV pipe is read once: inference's bytes are the sink's.
  expect_identical(system2("mkfifo", "p"), 0L)
  system("seq 1 1000 | sed '1s/^/a\\n/' > p &")
  expect_true(is.character(rust_sink_parquet("p", "o.parquet", ",", NULL)))
  expect_identical(without_time(rust_read_parquet("o.parquet")), list(a = as.numeric(1:1000)))
})

test_that("a write-protected output is refused and a replaced output keeps its mode", {
  in_fresh_dir()
  writeLines(c("a", "1", "2"), "in.csv")
  writeLines("previous", "locked.parquet")
  Sys.chmod("locked.parquet", "444")
  expect_identical(error_text(rust_sink_parquet("in.csv", "locked.parquet", ",", NULL)),
                   "DOVANI: Failed to sink Parquet 'locked.parquet': 'locked.parquet': permission denied")
  expect_identical(readLines("locked.parquet"), "previous")
  expect_identical(format(file.mode("locked.parquet")), "444")
  writeLines("previous", "out.parquet")
  Sys.chmod("out.parquet", "640")
  rust_sink_parquet("in.csv", "out.parquet", ",", NULL)
  expect_identical(format(file.mode("out.parquet")), "640")
  expect_identical(without_time(rust_read_parquet("out.parquet")), list(a = c(1, 2)))
  expect_identical(sort(list.files(all.files = TRUE, no.. = TRUE)), c("in.csv", "locked.parquet", "out.parquet"))
})

test_that("a sink killed while writing leaves the output whole and no temporary file", {
  skip_on_os(c("windows", "mac"))
  d <- in_fresh_dir()
  # Large enough that the sink is still writing when it is looked at (repeated blocks are quick to make).
  block <- sprintf("%d,t%d", seq_len(1e5), seq_len(1e5) %% 1000)
  con <- file("big.csv", "w")
  writeLines("a,b", con)
  for (i in 1:60) writeLines(block, con)
  close(con)
  writeLines("previous", "out.parquet")
  script <- file.path(d, "sink.R")
  lib_line <- sprintf(".libPaths(c(%s))", paste(encodeString(.libPaths(), quote = '"'), collapse = ", "))
  writeLines(c(lib_line, "suppressPackageStartupMessages(library(rdovani))",
               sprintf('rust_sink_parquet("%s", "%s", ",", NULL)', file.path(d, "big.csv"), file.path(d, "out.parquet"))),
             script)
  pid_file <- file.path(d, "pid")
  system(sprintf("%s --vanilla %s >/dev/null 2>&1 & echo $! > %s", shQuote(file.path(R.home("bin"), "Rscript")),
                 shQuote(script), shQuote(pid_file)))
  pid <- as.integer(readLines(pid_file))
  # Killed once its temporary output is open: an unnamed file, which shows as deleted in the
  # directory. The output itself open for writing is a sink that writes in place.
  writing <- FALSE
  in_place <- FALSE
  for (i in 1:3000) {
    fd_dir <- sprintf("/proc/%d/fd", pid)
    fds <- list.files(fd_dir)
    # A descriptor closed meanwhile reads as nothing.
    targets <- suppressWarnings(Sys.readlink(file.path(fd_dir, fds)))
    targets[is.na(targets)] <- ""
    for (fd in fds[targets == file.path(d, "out.parquet")]) {
      info <- tryCatch(suppressWarnings(readLines(sprintf("/proc/%d/fdinfo/%s", pid, fd))), error = function(e) character())
      flags <- grep("^flags:", info, value = TRUE)
      if (length(flags) == 1 && bitwAnd(strtoi(sub("^flags:\\s*", "", flags), 8L), 3L) != 0) in_place <- TRUE
    }
    if (any(startsWith(targets, d) & grepl("(deleted)", targets, fixed = TRUE))) writing <- TRUE
    if (writing || in_place || !dir.exists(sprintf("/proc/%d", pid))) break
    Sys.sleep(0.01)
  }
  tools::pskill(pid, tools::SIGKILL)
  for (i in 1:500) if (!dir.exists(sprintf("/proc/%d", pid))) break else Sys.sleep(0.01)
  expect_false(in_place, label = "the sink holding out.parquet itself open for writing")
  expect_true(writing, label = "the sink seen writing its unnamed temporary file")
  expect_identical(readLines("out.parquet"), "previous")
  expect_identical(sort(list.files(all.files = TRUE, no.. = TRUE)), c("big.csv", "out.parquet", "pid", "sink.R"))
})

test_that("a repeated column of the sink is the duplicate error of the read", {
  f <- tempfile(fileext = ".csv")
  writeLines(c("id,x", "1,a"), f)
  out <- tempfile(fileext = ".parquet")
  read <- error_text(rust_read_csv(f, NULL, ",", c("id", "id")))
  sink <- error_text(rust_sink_parquet(f, out, ",", c("id", "id")))
  expect_match(read, "column 'id' is selected twice$")
  expect_identical(sub("^DOVANI: Failed to sink Parquet '[^']*': ", "", sink),
                   sub("^DOVANI: Failed to collect CSV '[^']*': ", "", read))
  expect_false(file.exists(out))
})

test_that("a failed entry of a Parquet directory is named", {
  d <- in_fresh_dir()
  dir.create("parts")
  rust_sink_parquet({writeLines(c("a", "1"), "in.csv"); "in.csv"}, "parts/a.parquet", ",", NULL)
  file.symlink(file.path(d, "parts", "gone.parquet"), "parts/b.parquet")
  expect_match(error_text(rust_read_parquet("parts")),
               "'parts/b.parquet': no such file or directory", fixed = TRUE)
})
