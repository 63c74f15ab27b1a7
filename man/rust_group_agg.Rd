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
as character (its display text, for example \code{"3"}). The engine runs on one worker thread
unless \code{VEXIL_MAX_THREADS} is set before the package's first engine call (see
\code{\link{rust_read_csv}}).

\strong{Progress.} With the environment variable \code{VEXIL_VERBOSE} set to \code{"1"}
(\code{Sys.setenv(VEXIL_VERBOSE = "1")}, read at every call) the engine prints progress lines
(its plan, then each of its steps as it starts, with the strategies it picks) to R's message
stream while the call runs; they show what runs, not how far a step has come (no progress meter). Every argument
must be given: none has a default.

\strong{Interrupting.} Ctrl-C stops a running call, usually within a second. The call then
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
