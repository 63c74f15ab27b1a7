\name{rust_filter}
\alias{rust_filter}
\title{Rows of a CSV file whose column compares true against a number}
\description{
Reads a comma-separated file and keeps the rows where one column compares true against a
number.
}
\usage{
rust_filter(path, col_name, op, value)
}
\arguments{
  \item{path}{Character string. The CSV file (comma-separated; read as by
    \code{\link{rust_read_csv}}, \code{~} expanded).}
  \item{col_name}{Character string. The column compared.}
  \item{op}{Character string, one of \code{"gt"} (>), \code{"gte"} (>=), \code{"lt"} (<),
    \code{"lte"} (<=), \code{"eq"} (==) or \code{"neq"} (!=), in lower case.}
  \item{value}{A number (double or integer, not \code{NA}).}
}
\details{
Rows where the column is null are left out, whatever the operator. \code{NaN} orders above
every number and equals itself: \code{"gt"} and \code{"gte"} keep the \code{NaN} rows of a
float column, \code{"lt"} drops them, and \code{value = NaN} with \code{"eq"} keeps them. The
kept rows keep their file order. The engine runs on one worker thread unless \code{VEXIL_MAX_THREADS} is set before
the package's first engine call (see \code{\link{rust_read_csv}}). A text column cannot be compared
with a number: the call fails with \code{column 'name' is text and cannot be compared with the
number 1}.

\strong{Progress.} With the environment variable \code{VEXIL_VERBOSE} set to \code{"1"}
(\code{Sys.setenv(VEXIL_VERBOSE = "1")}, read at every call) the engine prints one line to R's
message stream as the call starts, \code{read files in parallel}. Nothing more is printed while the
file is read or filtered, nor when the call ends: the line says how the engine reads, not how far it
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
A named list of every column of the kept rows, then \code{_elapsed_secs} and \code{_nrows}, with
the R types and nulls of \code{\link{rust_read_csv}}.
}
\examples{
path <- system.file("extdata", "example.csv", package = "rdovani")
rust_filter(path, "a", "gte", 2)
}
