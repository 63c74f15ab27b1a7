# Shared helpers of the R-level tests: exact error texts and fresh R processes.

# Returns the message of the error `expr` raises, or NA when it raises none.
error_text <- function(expr) {
  tryCatch({ force(expr); NA_character_ }, error = function(e) conditionMessage(e))
}

transcode <- function(path, out, from) rdovani:::rust_transcode_utf8(path, out, from)

# Runs `code` (lines of R) in a fresh Rscript process that loads the installed package, and
# returns its standard output lines.
run_fresh_r <- function(code, env = character()) {
  script <- tempfile(fileext = ".R")
  on.exit(unlink(script))
  lib_line <- sprintf(".libPaths(c(%s))",
                      paste(sprintf("%s", encodeString(.libPaths(), quote = '"')), collapse = ", "))
  writeLines(c(lib_line, "suppressPackageStartupMessages(library(rdovani))", code), script)
  rscript <- file.path(R.home("bin"), "Rscript")
  system2(rscript, c("--vanilla", shQuote(script)), stdout = TRUE, stderr = FALSE, env = env)
}

# The damaged Parquet files of the engine's C++ tests, which keep them as the Parquet fuzz target's
# seeds in vexil-io/fuzz/parquet_corpus (an option byte, then the file): the ones these tests read
# ship with them in parquet-seeds/, so that they also run inside R CMD check. Returns the path of a
# temporary copy of the file.
parquet_seed <- function(name) {
  seed <- testthat::test_path("parquet-seeds", paste0(name, ".seed"))
  if (!file.exists(seed)) stop("no copy of the Parquet seed '", name, "' ships with the tests")
  bytes <- readBin(seed, "raw", file.size(seed))
  f <- tempfile(fileext = ".parquet")
  writeBin(bytes[-1], f)
  f
}

# Source files of the package, when the tests run from the source tree.
source_file <- function(...) {
  path <- testthat::test_path("..", "..", ...)
  if (file.exists(path)) path else NA_character_
}

# Folders of Parquet files of independent writers (DuckDB and hyparquet-writer), each file beside
# the CSV of DuckDB's own reading of it, most thorough first: RDOVANI_PARQUET_FILES, the full-size
# files tools/parquet-interop writes into a build, then the small copies shipped with the tests.
parquet_fixture_dirs <- function() {
  dirs <- c(Sys.getenv("RDOVANI_PARQUET_FILES"),
            Sys.glob(testthat::test_path("..", "..", "build", "*", "parquet-interop", "r-files")),
            testthat::test_path("parquet-files"))
  dirs[nzchar(dirs) & dir.exists(dirs)]
}
