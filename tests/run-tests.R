# Runs the R tests against the installed package, as users call it: from the source tree (the
# package installed in build/rlib, or $RDOVANI_LIB) or inside R CMD check (the check's library).
lib <- Sys.getenv("RDOVANI_LIB", file.path(getwd(), "build", "rlib"))
if (dir.exists(lib)) .libPaths(c(lib, .libPaths()))
library(testthat)
library(rdovani)
dir <- if (dir.exists("tests/testthat")) "tests/testthat" else "testthat"
res <- testthat::test_dir(dir, reporter = "summary", stop_on_failure = FALSE,
                          load_package = "installed", package = "rdovani")
df <- as.data.frame(res)
if (any(df$failed > 0) || any(df$error)) quit(status = 1)
