# The configure step names a missing system library and its Debian package before CMake runs.
# It needs the package's sources, so it runs from the source tree only.

test_that("configure names a missing library, its Debian package and tools/install-deps", {
  configure <- source_file("configure")
  skip_if(is.na(configure), "not run from the source tree")
  skip_if(!nzchar(Sys.which("pkg-config")), "pkg-config is not installed")
  # A pkg-config search path holding every module of the system's but zstd's.
  dirs <- strsplit(system2("pkg-config", c("--variable", "pc_path", "pkg-config"), stdout = TRUE),
                   ":", fixed = TRUE)[[1]]
  modules <- unlist(lapply(dirs, list.files, pattern = "\\.pc$", full.names = TRUE))
  hidden <- tempfile("pc")
  dir.create(hidden)
  on.exit(unlink(hidden, recursive = TRUE))
  keep <- modules[basename(modules) != "libzstd.pc"]
  keep <- keep[!duplicated(basename(keep))]
  file.symlink(keep, file.path(hidden, basename(keep)))

  run <- function(env) {
    out <- suppressWarnings(system2("sh", shQuote(configure), stdout = TRUE, stderr = TRUE, env = env))
    status <- attr(out, "status")
    list(status = if (is.null(status)) 0L else status, text = paste(out, collapse = "\n"))
  }
  ok <- run(paste0("PKG_CONFIG_LIBDIR=", paste(dirs, collapse = ":")))
  expect_identical(ok$status, 0L)

  missing <- run(paste0("PKG_CONFIG_LIBDIR=", hidden))
  expect_identical(missing$status, 1L)
  expect_match(missing$text, "the zstd compression library (Debian package libzstd-dev)", fixed = TRUE)
  expect_match(missing$text, "sudo apt-get install libzstd-dev", fixed = TRUE)
  expect_match(missing$text, "tools/install-deps", fixed = TRUE)

  # R CMD INSTALL stops at that message, before CMake runs.
  lib <- tempfile("lib")
  dir.create(lib)
  on.exit(unlink(lib, recursive = TRUE), add = TRUE)
  out <- suppressWarnings(system2(file.path(R.home("bin"), "R"),
                                  c("CMD", "INSTALL", "--no-test-load", "-l", shQuote(lib),
                                    shQuote(dirname(configure))),
                                  stdout = TRUE, stderr = TRUE,
                                  env = paste0("PKG_CONFIG_LIBDIR=", hidden)))
  expect_false(is.null(attr(out, "status")))
  text <- paste(out, collapse = "\n")
  expect_match(text, "Debian package libzstd-dev", fixed = TRUE)
  expect_no_match(text, "CMake", fixed = TRUE)
  expect_false(dir.exists(file.path(lib, "rdovani", "libs")))
})
