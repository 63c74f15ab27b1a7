\name{rust_group_agg}
\alias{rust_group_agg}
\title{Grouped aggregate of a CSV file}
\description{
Reads a comma-separated file, groups its rows by one column and aggregates another column in each
group.
}
\usage{
rust_group_agg(path, group_col, agg_col, agg_fn)
}
\arguments{
  \item{path}{Character string. The CSV file (comma-separated; read as by
    \code{\link{rust_read_csv}}, \code{~} expanded).}
  \item{group_col}{Character string. The column whose values form the groups; null is a group
    of its own.}
  \item{agg_col}{Character string. The column aggregated.}
  \item{agg_fn}{Character string, one of \code{"mean"}, \code{"sum"}, \code{"count"} (non-null
    values), \code{"min"}, \code{"max"} or \code{"std"} (sample standard deviation), in lower
    case. Nulls are skipped; \code{min} and \code{max} also skip \code{NaN}. A text column
    takes \code{count}, \code{min} and \code{max} only: \code{mean}, \code{sum} and
    \code{std} of it are an error (\code{cannot take the mean of text column 'name'}).}
}
\details{
Groups come out in no particular order. The count is an unsigned 32-bit number, which reaches R
as character (its display text, for example \code{"3"}). The \code{sum} of a logical column is a
count too, of its \code{TRUE} values, and reaches R as the count does (\code{"1"}, not \code{1}). The engine runs on one worker thread
unless \code{VEXIL_MAX_THREADS} is set before the package's first engine call (see
\code{\link{rust_read_csv}}).

\strong{Progress.} With the environment variable \code{VEXIL_VERBOSE} set to \code{"1"}
(\code{Sys.setenv(VEXIL_VERBOSE = "1")}, read at every call) the engine prints lines to R's message
stream: as the call starts \code{read files in parallel} and, for \code{mean}, \code{count} and
\code{std}, \code{keys/aggregates are not partitionable: running default HASH AGGREGATION}; for
\code{sum}, \code{min} and \code{max}, once the file is read and before the groups are formed, the
estimated number of groups (\code{estimated unique values: 13}) and the aggregation picked from it
(\code{run PARTITIONED HASH AGGREGATION}, or a line ending in
\code{running default HASH AGGREGATION} for many groups or fewer than 1000 rows). Nothing more is
printed while the file is read or the groups are aggregated, nor when the call ends: the lines say
how the engine runs, not how far it has come (there is no progress meter). They are written with R's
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
A named list of two columns, the group keys (named \code{group_col}) and the aggregate (named
\code{agg_col}, \code{"_"} and \code{agg_fn}, for example \code{b_mean}), then
\code{_elapsed_secs} and \code{_nrows}, with the R types and nulls of \code{\link{rust_read_csv}}.
}
\examples{
path <- system.file("extdata", "example.csv", package = "rdovani")
res <- rust_group_agg(path, "flag", "a", "sum")
# Groups come in no particular order: order them for display.
o <- order(res$flag)
data.frame(flag = res$flag[o], a_sum = res$a_sum[o])
}
