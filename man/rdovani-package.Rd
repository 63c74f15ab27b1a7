\name{rdovani-package}
\alias{rdovani-package}
\alias{rdovani}
\docType{package}
\title{Fast CSV and Parquet file operations on an embedded columnar engine}
\description{
rdovani reads CSV and Parquet files into R and runs common operations on them (summary
statistics, filters, grouped aggregates, sorts, CSV to Parquet conversion) on Vexil, the
package's own columnar query engine. Each routine takes a file and returns a named list of R
vectors; the data never has to be read into R first.
}
\section{Which routine for which job}{
\tabular{ll}{
  \code{\link{rust_read_csv}} \tab a CSV file (or a glob pattern, or a folder) into R, all columns
    or some, all rows or the first ones\cr
  \code{\link{rust_read_parquet}} \tab a Parquet file (or a glob pattern, or a hive-partitioned
    folder) into R\cr
  \code{\link{rust_sink_parquet}} \tab a CSV file too large for memory into a Parquet file, in
    bounded memory\cr
  \code{\link{rust_describe}} \tab count, mean, standard deviation, minimum and maximum of each
    numeric column of a CSV file\cr
  \code{\link{rust_filter}} \tab the rows of a CSV file whose column compares true against a
    number\cr
  \code{\link{rust_group_agg}} \tab one aggregate of one column per group of another\cr
  \code{\link{rust_sort}} \tab the rows of a CSV file sorted by one column\cr
  \code{rdovani:::\link{rust_transcode_utf8}} \tab a Latin-1 or Windows-1252 file into UTF-8, the
    way in for text the readers refuse (not exported)\cr
}
Every argument of every routine must be given: none has a default.
}
\section{What a result holds}{
A named list with one R vector per column, then two bookkeeping entries:
\code{_elapsed_secs} (double: the seconds the engine's work took, without the conversion to R)
and \code{_nrows} (the number of rows: an integer, or a double above 2147483647).
\code{as.data.frame(res[seq_len(length(res) - 2)])} makes a data frame of the columns.
\code{\link{rust_sink_parquet}} and \code{rust_transcode_utf8} write a file and return only the
seconds their work took, as a character string such as \code{"0.731"}. Nulls are \code{NA} of the vector's type; the R type of each engine type is
given on \code{\link{rust_read_csv}}. CSV column types are inferred from the first 100 rows;
the float words are \code{inf} and \code{NaN}, so a number column holding \code{Inf} or
\code{-Inf} (as \code{write.csv} and \code{data.table::fwrite} write infinities) is read as
text.
}
\section{Threads}{
The engine runs on one worker thread unless the environment variable \code{VEXIL_MAX_THREADS}
is set to the number of threads wanted before the package's first engine call in the session,
for example \code{Sys.setenv(VEXIL_MAX_THREADS = "8")}; a change after the first call has no
effect on that session.
}
\section{Progress and diagnostics}{
With \code{VEXIL_VERBOSE} set to \code{"1"} (read at every call) the engine prints a few lines to
R's message stream naming the strategies it picks (for example
\code{parquet scan with parallel = RowGroups}): most as the call starts, one more as each further
file of a folder starts in \code{\link{rust_read_parquet}} and \code{\link{rust_sink_parquet}}, and
two once the file is read for the \code{sum}, \code{min} and \code{max} of
\code{\link{rust_group_agg}}; each routine's page gives its lines. Besides these, nothing is printed
while the data is read or worked on, nor when the call ends: there is no progress meter. The lines
are written with R's \code{REprintf} while the call runs, not signalled as messages:
\code{suppressMessages()} does not silence them, and \code{sink(type = "message")} diverts them.
\code{rust_transcode_utf8} prints none. Ctrl-C stops a running call within a fraction of a second (on a file of
20 million rows, 1.6 GB, every routine stopped within 0.25 s of the signal, at one and at four
threads).
}
\section{What the package does not read}{
CSV text must be UTF-8 and uncompressed: gzip, zstd, zlib, bzip2, xz and zip files are refused
with a message saying what the file is (decompress it first), and text in another encoding is
refused with the file, byte offset and line of the first bad sequence (\code{rust_transcode_utf8}
converts Latin-1 and Windows-1252 files); a file whose lines end in a lone carriage return is
refused with a message that says so. Parquet columns of type \code{DECIMAL}, \code{STRUCT},
\code{MAP} and \code{INTERVAL}, of unsigned 8- and 16-bit integers (DuckDB's \code{UTINYINT} and
\code{USMALLINT}), and of logical types of later versions of the format are refused,
as are columns that a stored Arrow schema declares as fixed-size lists, \code{INT96} timestamps
outside the years 1677 to 2262 (the span of a 64-bit count of nanoseconds since 1970), and
\code{TIME} values of 24:00:00 or later. A \code{LIST} column in the old two-level form some
writers used, whose repeated inner group is named \code{array} (a list of lists written that
way), is read as a struct of its children and so refused as a \code{STRUCT}. Since
\code{\link{rust_read_parquet}} takes no column selection, one such column makes the whole file
unreadable from R.
}
\seealso{
\code{\link{rust_read_csv}}, \code{\link{rust_read_parquet}}, \code{\link{rust_sink_parquet}}.
}
\keyword{package}
