\name{rust_sink_parquet}
\alias{rust_sink_parquet}
\title{Convert a CSV file to Parquet in bounded memory}
\description{
Streams a delimited text file into a Parquet file without holding the table in memory: rows flow
from the scan through the optional column selection to the Parquet writer, so files far larger
than the memory convert with a flat footprint.
}
\usage{
rust_sink_parquet(path, out, separator, columns)
}
\arguments{
  \item{path}{Character string. The source file, read as \code{\link{rust_read_csv}} reads it
    (UTF-8 text; a glob pattern only when it names no existing file). A leading \code{~} is expanded as \code{\link{path.expand}} expands it. It must not be \code{out}.}
  \item{out}{Character string. The Parquet file to write (\code{~} expanded as for \code{path}). It is written under a temporary name
    and takes its place only when complete: a failed or interrupted conversion leaves an
    existing \code{out} as it was. An \code{out} that is one of the files \code{path} names
    (through links too) is refused with "output is the same file as the input", and an existing
    \code{out} that is not writable with "Permission denied"; a replaced file keeps its
    permissions.}
  \item{separator}{Character string. The field delimiter (its first byte; \code{""} means a
    comma).}
  \item{columns}{\code{NULL} or \code{character(0)} to keep every column, or the names of the
    columns to keep, in the order wanted.}
}
\details{
Column types are inferred from the first 100 rows, and \code{NA} and the empty field are null,
as for \code{\link{rust_read_csv}}. The file is written with Zstandard compression and minimum,
maximum and null-count statistics. Rows may be written in another order than the source's.

The engine runs on one worker thread unless \code{VEXIL_MAX_THREADS} is set before the
package's first engine call (see \code{\link{rust_read_csv}}).

\strong{Progress.} With the environment variable \code{VEXIL_VERBOSE} set to \code{"1"}
(\code{Sys.setenv(VEXIL_VERBOSE = "1")}, read at every call) the engine prints three lines to R's
message stream as the call starts: \code{RUN STREAMING PIPELINE}, the pipeline (for example
\code{[csv -> parquet_sink]}) and the rows of each streamed chunk
(\code{STREAMING CHUNK SIZE: 99996 rows}), the last again as each further file of a folder or
pattern starts. Nothing more is printed while the rows stream, nor when the call ends: the lines say
how the engine runs the conversion, not how far it has come (there is no progress meter). They are
written with R's \code{REprintf} while the call runs, not signalled as messages:
\code{suppressMessages()} does not silence them, and \code{sink(type = "message")} diverts them.
Every argument must be given: none has a default.

\strong{Interrupting.} Ctrl-C stops a running call within a fraction of a second (on a file of
20 million rows, 1.6 GB, every routine stopped within 0.25 s of the signal, at one and at four
threads). The call then
ends in R's interrupt condition, not in an error, so \code{tryCatch(error = )} does not
catch it; the session stays usable for the next call.
}
\value{
A character string: the seconds the whole conversion took, with three decimals (for example
\code{"0.731"}). No data comes back to R.
}
\seealso{\code{\link{rust_read_parquet}} to read the result.}
\examples{
csv <- system.file("extdata", "example.csv", package = "rdovani")
out <- tempfile(fileext = ".parquet")
rust_sink_parquet(csv, out, ",", c("name", "b"))
names(rust_read_parquet(out))
unlink(out)
}
