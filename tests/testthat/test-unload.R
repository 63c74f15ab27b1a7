# Unloading the package (after engine and transcoder calls) must leave R running.

test_that("the package unloads and reloads without crashing R", {
  out <- run_fresh_r(c(
    "src <- tempfile(); writeBin(as.raw(c(0x41, 0xe9, 0x0a)), src)",
    "invisible(rdovani:::rust_transcode_utf8(src, tempfile(), 'latin1'))",
    "invisible(try(rust_read_csv(src, NULL, ',', NULL), silent = TRUE))",
    "unloadNamespace('rdovani')",
    "library(rdovani)",
    "invisible(rdovani:::rust_transcode_utf8(src, tempfile(), 'latin1'))",
    "unloadNamespace('rdovani')",
    "gc()",
    "cat('still alive\\n')"
  ))
  expect_identical(tail(out, 1), "still alive")
})
