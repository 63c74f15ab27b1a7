\name{rust_sort}
\alias{rust_sort}
\title{Rows of a CSV file sorted by one column}
\description{
Reads a comma-separated file and returns its rows ordered by one column.
}
\usage{
rust_sort(path, by, descending)
}
\arguments{
  \item{path}{Character string. The CSV file (comma-separated; read as by
    \code{\link{rust_read_csv}}, \code{~} expanded).}
  \item{by}{Character string. The column to sort by.}
  \item{descending}{\code{TRUE} for the largest value first, \code{FALSE} for the smallest.}
}
\details{
Nulls come first in both directions. \code{NaN} sorts above every number. Texts sort by their
UTF-8 bytes, not by the R session's locale. Rows with equal keys may come out in any order.
The engine runs on one worker thread unless \code{VEXIL_MAX_THREADS} is set before the
package's first engine call (see \code{\link{rust_read_csv}}).

\strong{Progress.} With the environment variable \code{VEXIL_VERBOSE} set to \code{"1"}
(\code{Sys.setenv(VEXIL_VERBOSE = "1")}, read at every call) the engine prints one line to R's
message stream as the call starts, \code{read files in parallel}. Nothing more is printed while the
file is read or sorted, nor when the call ends: the line says how the engine reads, not how far it
has come (there is no progress meter). It is written with R's \code{REprintf} while the call runs,
not signalled as a message: \code{suppressMessages()} does not silence it, and
\code{sink(type = "message")} diverts it. Every argument must be given: none has a default.

\strong{Interrupting.} Ctrl-C stops a running call within a fraction of a second (on a file of
20 million rows, 1.6 GB, every routine stopped within 0.25 s of the signal, at one and at four
threads). The call then
ends in R's interrupt condition, not in an error, so \code{tryCatch(error = )} does not
catch it; the session stays usable for the next call.
}
\value{
A named list of every column in the sorted order, then \code{_elapsed_secs} and \code{_nrows},
with the R types and nulls of \code{\link{rust_read_csv}}.
}
\examples{
path <- system.file("extdata", "example.csv", package = "rdovani")
rust_sort(path, "b", TRUE)$b
}
