# Files written by rust_sink_parquet, read by independent readers (DuckDB and hyparquet, from the
# npm registry; skipped when node, npm or the registry is unavailable). The readers are installed
# beside the package's library, so the test runs only where RDOVANI_NPM_READERS=1 allows it
# (tools/test-all): R CMD check writes nothing outside its folder and reaches no network.

node_dir <- function() {
  if (!identical(Sys.getenv("RDOVANI_NPM_READERS"), "1")) return(NA_character_)
  dir <- file.path(dirname(dirname(find.package("rdovani"))), "sink-readers")
  if (!nzchar(Sys.which("node")) || !nzchar(Sys.which("npm"))) return(NA_character_)
  have <- all(dir.exists(file.path(dir, "node_modules", c("@duckdb/node-api", "hyparquet", "hyparquet-compressors"))))
  if (!have) {
    dir.create(dir, showWarnings = FALSE, recursive = TRUE)
    status <- system2("npm", c("install", "--prefix", shQuote(dir), "--no-audit", "--no-fund", "--no-save", "--silent",
                               "@duckdb/node-api@2.0.0-r.1", "hyparquet@1.35.0", "hyparquet-compressors@1.1.2"),
                      stdout = FALSE, stderr = FALSE)
    if (status != 0) return(NA_character_)
  }
  file.copy(testthat::test_path("sink-check.mjs"), file.path(dir, "sink-check.mjs"), overwrite = TRUE)
  dir
}

test_that("DuckDB and hyparquet read the file as DuckDB reads the CSV file", {
  dir <- node_dir()
  skip_if(is.na(dir), "RDOVANI_NPM_READERS is not 1, or node, npm or the npm registry is unavailable")
  check <- function(csv, out, varchar = character()) {
    system2("node", c(shQuote(file.path(dir, "sink-check.mjs")), shQuote(csv), shQuote(out), shQuote(varchar)),
            stdout = TRUE, stderr = TRUE)
  }
  f <- tempfile(fileext = ".csv")
  n <- 30000
  i <- seq_len(n)
  writeLines(c("id,grp,x,y,flag,day,name",
               sprintf('%d,"g%03d",%s,%s,%s,"2021-%02d-%02d","%s"', i, i %% 1000,
                       ifelse(i %% 50 == 0, "NA", format(i / 3, digits = 15)),
                       ifelse(i %% 100 == 0, "NA", as.character(i * 7 - 50000)),
                       ifelse(i %% 2 == 0, "TRUE", "FALSE"), i %% 12 + 1, i %% 28 + 1,
                       ifelse(i %% 9 == 0, "O'Neil, Ann", "Smith, Bob"))), f)
  out <- tempfile(fileext = ".parquet")
  rust_sink_parquet(f, out, ",", NULL)
  # Our CSV scan keeps ISO dates as text; DuckDB reads that column as VARCHAR to compare.
  expect_identical(check(f, out, "day"), "ok")
  bench <- file.path(Sys.getenv("HOME"), ".cache", "vxbench", "data_2000000.csv")
  if (file.exists(bench) && Sys.getenv("VEXIL_MAX_THREADS", "1") == "1") {
    out2 <- tempfile(fileext = ".parquet")
    rust_sink_parquet(bench, out2, ",", NULL)
    expect_identical(check(bench, out2, "day"), "ok")
    unlink(out2)
  }
})
