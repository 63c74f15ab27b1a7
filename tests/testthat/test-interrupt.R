# Ctrl-C stops a call that waits on an endless or silent input: a child R process gets SIGINT while
# inside the call, reports an R error and goes on to the next call.

# Starts `call` (one line of R) in a fresh Rscript, interrupts it once it has run for a moment, and
# returns the lines the child wrote: the call's outcome, the seconds from interrupt to outcome, and
# the sum of a column of a later read of a small file (the session still works).
interrupted_call <- function(call) {
  dir <- tempfile("interrupt")
  dir.create(dir)
  on.exit(unlink(dir, recursive = TRUE))
  small <- file.path(dir, "small.csv")
  writeLines(c("a,b", "1,x", "2,y"), small)
  pid_file <- file.path(dir, "pid")
  out_file <- file.path(dir, "out")
  lib_line <- sprintf(".libPaths(c(%s))",
                      paste(encodeString(.libPaths(), quote = '"'), collapse = ", "))
  script <- file.path(dir, "child.R")
  writeLines(c(
    lib_line,
    "suppressPackageStartupMessages(library(rdovani))",
    sprintf("writeLines(as.character(Sys.getpid()), %s)", encodeString(pid_file, quote = '"')),
    sprintf("r <- tryCatch({ %s; 'no error' },", call),
    "  error = function(e) paste('error:', conditionMessage(e)),",
    "  interrupt = function(e) 'interrupt condition')",
    "done <- Sys.time()",
    sprintf("after <- sum(rdovani:::rust_read_csv(%s, NULL, ',', NULL)$a)",
            encodeString(small, quote = '"')),
    sprintf("writeLines(c(r, format(as.numeric(done)), after), %s)",
            encodeString(out_file, quote = '"'))
  ), script)
  system2(file.path(R.home("bin"), "Rscript"), c("--vanilla", shQuote(script)),
          wait = FALSE, stdout = FALSE, stderr = FALSE)
  deadline <- Sys.time() + 30
  while (!file.exists(pid_file) && Sys.time() < deadline) Sys.sleep(0.05)
  expect_true(file.exists(pid_file))
  pid <- as.integer(readLines(pid_file))
  Sys.sleep(1)  # well inside the call by now
  sent <- Sys.time()
  tools::pskill(pid, tools::SIGINT)
  deadline <- Sys.time() + 20
  while (!file.exists(out_file) && Sys.time() < deadline) Sys.sleep(0.05)
  if (!file.exists(out_file)) {
    tools::pskill(pid, tools::SIGKILL)
    return(character())
  }
  Sys.sleep(0.2)  # let the child finish writing
  out <- readLines(out_file)
  c(out[1], format(as.numeric(out[2]) - as.numeric(sent)), out[3])
}

test_that("Ctrl-C stops an endless or silent input with an R error and leaves the session usable", {
  skip_on_os("windows")
  fifo <- tempfile("fifo")
  expect_equal(system2("mkfifo", fifo), 0)
  on.exit(unlink(fifo))
  calls <- c(
    transcode_dev_zero = 'rdovani:::rust_transcode_utf8("/dev/zero", "/dev/null", "latin1")',
    read_dev_zero = 'rdovani:::rust_read_csv("/dev/zero", NULL, ",", NULL)',
    read_fifo = sprintf('rdovani:::rust_read_csv(%s, NULL, ",", NULL)', encodeString(fifo, quote = '"')),
    transcode_fifo = sprintf('rdovani:::rust_transcode_utf8(%s, "/dev/null", "latin1")',
                             encodeString(fifo, quote = '"'))
  )
  for (name in names(calls)) {
    out <- interrupted_call(calls[[name]])
    expect_length(out, 3)
    if (length(out) != 3) next
    expect_match(out[1], "^error: .*interrupted by the user", info = name)
    # Generous: the waits are 100 ms slices; the bound only tells a stop from a hang.
    expect_lt(as.numeric(out[2]), 5, label = paste(name, "seconds to stop"))
    expect_equal(out[3], "3", info = name)
  }
})
