\name{rust_read_csv}
\alias{rust_read_csv}
\title{Read a CSV file}
\description{
Reads a delimited text file into a named list of R vectors, one per column, on the package's
embedded columnar engine.
}
\usage{
rust_read_csv(path, n_rows, separator, columns)
}
\arguments{
  \item{path}{Character string. The file to read. A path that names an existing file is read as
    that file; a path that names no file is expanded as a glob pattern (\code{*}, \code{?},
    \code{[...]}) and the matching files are read one after the other; a directory is read as
    the files it holds. A leading \code{~} is expanded as \code{\link{path.expand}} expands it. The text must be UTF-8 (see \code{\link{rust_transcode_utf8}} for
    Latin-1 and Windows-1252 files).}
  \item{n_rows}{\code{NULL} to read every row, or a whole number: the most rows to read
    (\code{0} reads the header only; a negative number reads every row).}
  \item{separator}{Character string. The field delimiter: only its first byte is used, for
    example \code{","}, \code{";"}, \code{"|"} or \code{"\t"}; \code{""} means a comma.}
  \item{columns}{\code{NULL} or \code{character(0)} to read every column, or the names of the
    columns to read, in the order wanted. Only these columns are parsed.}
}
\details{
The first line holds the column names. A
file separated by another character than \code{separator} is read as one text column whose
name is the whole header line. Column types are inferred from the first 100 rows:
integers (\code{Int64}), floating-point numbers (\code{Float64}), \code{true}/\code{false} in
any letter case (\code{Boolean}), and text (\code{String}) for anything else. The float words
are \code{inf} and \code{NaN}: a number column holding \code{Inf} or \code{-Inf} (as
\code{write.csv} and \code{data.table::fwrite} write infinities) is read as text. A later row whose
value does not fit the inferred type makes the read fail with a message naming the column, the
value, the file and the line, for example \code{column 'a' holds `2.5` at line 152 of 'f.csv' but
was read as integer from its first 100 rows}.
The fields \code{NA} and the empty field are null in every column. A short row is filled with
nulls, and a blank line is a row of nulls in every column.

\strong{Fields and names.} A field that starts with a double quote is quoted: it may hold the
separator and line ends, two double quotes inside it are one quote (\verb{"x""y"} gives the
text \verb{x"y}), and it must end with its closing quote. Spaces beside the separator are part of
the field (\verb{1, x} gives the text \verb{" x"}). The header line follows the same rules as
the rows. A column name that is already taken gets the suffix \verb{_duplicated_<k>}
(\code{a}, \code{a_duplicated_0}, ...); inside a quoted name two double quotes stay as they are.

\strong{Line ends.} A line ends at a line feed; a carriage return just before it is dropped, so
files with CR LF line ends read the same. Lines that end in a lone carriage return (as some old
spreadsheet exports write) are not read as lines: such a file is refused with a message saying
that its lines end in a lone carriage return. A quote still open at the end of the file, in the
header or in a row, is refused as a field that is not properly escaped, with the byte offset and
the line where the field starts.

\strong{R types of the columns.} Boolean becomes logical; Int32 integer (double when the column
holds -2147483648, which R's integers keep for \code{NA}); Int64 double (rounded
to the nearest double above \eqn{2^{53}}); Float32 and Float64 double; String character (UTF-8).
Every other type (dates, times, datetimes, durations, unsigned and small integers, lists,
binary) becomes character holding the value's display text, for example \code{"2024-01-31"};
categorical columns become their category texts. Nulls are \code{NA} of the vector's type in
every column, so \code{is.na()} is \code{TRUE} exactly at the nulls.

\strong{Threads.} The engine runs on one worker thread unless the environment variable
\code{VEXIL_MAX_THREADS} is set, before the package's first engine call in the session, to the
number of threads wanted (for example \code{Sys.setenv(VEXIL_MAX_THREADS = "4")}); a change
after the first call has no effect on that session. A value that is not a whole number makes
every call fail with a message naming the variable and the value, until it is set right.

\strong{Other files.} A Parquet, Arrow IPC or zip file, or a gzip, zstd, zlib, xz or bzip2
compressed file (or a directory holding one) is refused with a message naming the file and what
it is (compressed text is not decompressed: decompress it first); text that is not UTF-8 fails
with the file, byte offset and line of the first bad sequence.

\strong{Errors.} A failure is an R error whose message starts with \code{DOVANI:} and the step
that failed, then the cause: a missing file as \code{'f.csv': no such file or directory}; a
column that is not in the file as \code{column 'x' not found; the file has: a, b}; a row with
more fields than the header with the file and its line; a column named twice in \code{columns}
as \code{column 'a' is selected twice}. Messages are valid UTF-8 (other bytes of a path or a
name show as \code{\\xNN}) and at most 999 bytes, so R never cuts them: a long value is cut
to about 100 bytes and a long message ends in an ellipsis.

\strong{Progress.} With the environment variable \code{VEXIL_VERBOSE} set to \code{"1"}
(\code{Sys.setenv(VEXIL_VERBOSE = "1")}, read at every call) the engine prints one line to R's
message stream as the call starts, \code{read files in parallel}; with a row limit (\code{n_rows} of
0 or more) it prints \code{read per-file to apply n_rows or (predicate + row_index)} instead, then,
once that many rows are read (if the files hold them), \code{reached n_rows = 1000 at source 1 / 1}.
Nothing more is printed while the file is read, nor when the call ends: the lines say how the engine
reads, not how far it has come (there is no progress meter). They are written with R's
\code{REprintf} while the call runs, not signalled as messages: \code{suppressMessages()} does not
silence them, and \code{sink(type = "message")} diverts them. Every argument must be given: none has
a default.

\strong{Interrupting.} Ctrl-C stops a running call within a fraction of a second (on a file of
20 million rows, 1.6 GB, every routine stopped within 0.25 s of the signal, at one and at four
threads). The call then
ends in R's interrupt condition, not in an error, so \code{tryCatch(error = )} does not
catch it; the session stays usable for the next call.
}
\value{
A named list: one element per column of the result, in file order (or in the order of
\code{columns}), named by the column, then \code{_elapsed_secs} (double: the seconds the read
took, without the conversion to R) and \code{_nrows} (the number of rows; an integer, a double
above 2147483647). The list has no class; \code{as.data.frame(res[seq_len(length(res) - 2)])}
makes a data frame of the columns.
}
\seealso{
\code{\link{rust_sink_parquet}} to convert a CSV file too large for memory,
\code{\link{rust_filter}}, \code{\link{rust_sort}}, \code{\link{rust_group_agg}},
\code{\link{rust_describe}}.
}
\examples{
path <- system.file("extdata", "example.csv", package = "rdovani")
res <- rust_read_csv(path, NULL, ",", NULL)
str(res)
# The first two rows of two columns, in the order asked for.
rust_read_csv(path, 2, ",", c("name", "a"))
}
