\name{rust_read_parquet}
\alias{rust_read_parquet}
\title{Read a Parquet file}
\description{
Reads a Parquet file, or every Parquet file of a directory, into a named list of R vectors, one
per column.
}
\usage{
rust_read_parquet(path)
}
\arguments{
  \item{path}{Character string. A Parquet file; a glob pattern (used only when \code{path} names
    no existing file); or a directory, whose files are read as one table, with the values of
    \code{key=value} folder names (hive partitions) added as columns. A leading \code{~} is expanded as \code{\link{path.expand}} expands it.}
}
\details{
The R types of the columns are those of \code{\link{rust_read_csv}}: Boolean becomes logical,
Int32 integer (double when the column holds -2147483648, which R's integers keep for \code{NA}),
Int64 double, Float32 and Float64 double, String character, categorical and
dictionary-encoded texts their texts, and every other type (dates, timestamps, times, durations,
signed 8- and 16-bit integers, unsigned 32- and 64-bit integers, lists, binary) character holding
the value's display text. Nulls are \code{NA} of the vector's type.

A file holding a column the engine cannot read fails whole, with an error naming the column,
the file and the column's type: a \code{DECIMAL}, \code{INTERVAL}, \code{STRUCT} or \code{MAP}
column, for example \code{column 's' of 'f.parquet' is a STRUCT, which rust_read_parquet does not
read}, and a column of unsigned 8- or 16-bit integers (DuckDB's \code{UTINYINT} and
\code{USMALLINT}), which has no engine column: \code{column 'u8' of 'f.parquet' holds unsigned
8-bit integers, which rust_read_parquet does not read} (the file is named when \code{path} is one
file). No column is returned in that case, also when the others could be read.

The engine runs on one worker thread unless \code{VEXIL_MAX_THREADS} is set before the
package's first engine call (see \code{\link{rust_read_csv}}).

\strong{Files.} A path that is not a regular file (a pipe or a device) is refused, since a
Parquet file is read by position; a footer whose row count differs from its row groups' sum,
or a damaged compressed page, ends the read in an error. One form is read although its count
differs: a footer row count of 0 over row groups that hold rows, which some old writers leave,
is read by the row groups, so no row is dropped. A file that is not Parquet (a CSV file, a
truncated file) is named as such, also inside a folder (\code{'f' is not a Parquet file (it does
not end with the Parquet marker)}); a folder or pattern without files fails with \code{no Parquet
file in folder 'd'} or \code{no file matches 'p'}; a schema that holds one field name twice is
refused naming it. A logical type or column order the reader does not take fails with a message
naming the column and it, for example \code{column 'v' of 'f' is a VARIANT, which
rust_read_parquet does not read} (also GEOMETRY, GEOGRAPHY and the column order
IEEE_754_TOTAL_ORDER; an id the format does not define reads \code{an unknown logical type (id
N)}).

\strong{Progress.} With the environment variable \code{VEXIL_VERBOSE} set to \code{"1"}
(\code{Sys.setenv(VEXIL_VERBOSE = "1")}, read at every call) the engine prints one line to R's
message stream as the read of each file starts, naming how its columns and row groups are spread
over the threads: \code{parquet scan with parallel = RowGroups} (or \code{Columns}, or \code{None}).
A file whose stored Arrow schema does not describe its columns adds a line saying that the stored
schema was ignored and why. Nothing more is printed while a file is read, nor when the call ends:
the lines say how the engine reads, not how far it has come (there is no progress meter). They are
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
A named list: one element per column, in file order, then \code{_elapsed_secs} (double) and
\code{_nrows} (integer), as for \code{\link{rust_read_csv}}.
}
\seealso{\code{\link{rust_sink_parquet}}, which writes the files this routine reads.}
\examples{
csv <- system.file("extdata", "example.csv", package = "rdovani")
out <- tempfile(fileext = ".parquet")
rust_sink_parquet(csv, out, ",", NULL)
str(rust_read_parquet(out))
unlink(out)
}
