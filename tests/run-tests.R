# Runs the R tests against the package installed in build/rlib, as users call it.
lib <- Sys.getenv("RDOVANI_LIB", file.path(getwd(), "build", "rlib"))
.libPaths(c(lib, .libPaths()))
library(testthat)
library(rdovani)
res <- testthat::test_dir("tests/testthat", reporter = "summary", stop_on_failure = FALSE,
                          load_package = "installed", package = "rdovani")
df <- as.data.frame(res)
if (any(df$failed > 0) || any(df$error)) quit(status = 1)
