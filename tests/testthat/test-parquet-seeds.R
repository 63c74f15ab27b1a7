# The copies of the Parquet fuzz seeds that ship with the tests are the seeds of the source tree.

test_that("the Parquet seeds shipped with the tests match the fuzz target's seeds", {
  corpus <- source_file("vexil-io", "fuzz", "parquet_corpus")
  if (is.na(corpus)) skip("the fuzz seeds are part of the source tree")
  shipped <- list.files(test_path("parquet-seeds"), pattern = "[.]seed$")
  expect_gt(length(shipped), 0)
  for (name in shipped) {
    seed <- file.path(corpus, name)
    copy <- test_path("parquet-seeds", name)
    expect_true(file.exists(seed), info = name)
    if (file.exists(seed)) {
      expect_identical(readBin(copy, "raw", file.size(copy)), readBin(seed, "raw", file.size(seed)), info = name)
    }
  }
})
