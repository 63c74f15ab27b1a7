\name{rust_describe}
\alias{rust_describe}
\title{Summary statistics of the numeric columns of a CSV file}
\description{
Reads a whole comma-separated file and returns, for every numeric column, the number of
non-null values, the mean, the sample standard deviation, the minimum and the maximum.
}
\usage{
rust_describe(path)
}
\arguments{
  \item{path}{Character string. The CSV file (comma-separated, UTF-8; types inferred from the
    first 100 rows, \code{NA} and the empty field null, as for \code{\link{rust_read_csv}};
    \code{~} expanded).}
}
\details{
Numeric columns are the integer and floating-point ones; text, logical, date and other columns
are left out of the result, so a file separated by another character than the comma (read as
one text column) gives an empty result. Nulls are not counted. A \code{NaN} value is counted and makes the
mean and standard deviation \code{NaN}; minimum and maximum skip it. A column without a
non-null value is read as text, so it is left out. The standard deviation divides by \eqn{n - 1} (\code{NaN} for fewer
than two values). With several threads the last bits of the mean and standard deviation may
differ from a run on one thread.

The engine runs on one worker thread unless \code{VEXIL_MAX_THREADS} is set before the
package's first engine call (see \code{\link{rust_read_csv}}).

\strong{Progress.} With the environment variable \code{VEXIL_VERBOSE} set to \code{"1"}
(\code{Sys.setenv(VEXIL_VERBOSE = "1")}, read at every call) the engine prints one line to R's
message stream as the call starts, \code{read files in parallel}. Nothing more is printed while the
file is read or summarised, nor when the call ends: the line says how the engine reads, not how far
it has come (there is no progress meter). It is written with R's \code{REprintf} while the call
runs, not signalled as a message: \code{suppressMessages()} does not silence it, and
\code{sink(type = "message")} diverts it. Every argument must be given: none has a default.

\strong{Interrupting.} Ctrl-C stops a running call within a fraction of a second (on a file of
20 million rows, 1.6 GB, every routine stopped within 0.25 s of the signal, at one and at four
threads). The call then
ends in R's interrupt condition, not in an error, so \code{tryCatch(error = )} does not
catch it; the session stays usable for the next call.
}
\value{
A named list of six vectors of equal length, one entry per numeric column in file order:
\code{column} (character: the column names), \code{count}, \code{mean}, \code{std}, \code{min}
and \code{max} (double). It has no \code{_elapsed_secs} or \code{_nrows} element.
}
\examples{
path <- system.file("extdata", "example.csv", package = "rdovani")
as.data.frame(rust_describe(path))
}
