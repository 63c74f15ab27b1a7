\name{rust_transcode_utf8}
\alias{rust_transcode_utf8}
\title{Rewrite a Latin-1 or Windows-1252 text file as UTF-8}
\description{
Rewrites a text file in a single-byte Western encoding as UTF-8, so that the package's readers,
which take UTF-8, can read it. It streams the file through fixed 1 MiB buffers, whatever its
size. The routine is not exported: call it as \code{rdovani:::rust_transcode_utf8}.
}
\usage{
rust_transcode_utf8(path, out, from)
}
\arguments{
  \item{path}{Character string. The file to read. A leading \code{~} is expanded as \code{\link{path.expand}} expands it.}
  \item{out}{Character string. The UTF-8 file to write (\code{~} expanded as for \code{path}). It
    must not be \code{path}. The text is written into a new file beside it that replaces
    \code{out} only once it is complete, so an interrupted or failed run (a full disk) leaves an
    existing \code{out} as it was and creates no file; the folder must be writable.}
  \item{from}{Character string. The source encoding: ISO-8859-1 when, in lower case, it
    contains \code{"8859-1"} or \code{"iso88591"} or is \code{"latin1"} or \code{"l1"};
    Windows-1252 otherwise (\code{"cp1252"}, \code{"windows-1252"}, \code{""}, and any name
    not recognised, such as \code{"utf16"}, which is not an error).}
}
\details{
Bytes below 0x80 are copied, NUL bytes dropped, and every other byte becomes its character in
the chosen encoding (the bytes 0x80 to 0x9F are the euro sign, typographic quotes and others in
Windows-1252). The input is not checked: a file already in UTF-8 is transcoded again and its
accented letters come out garbled. It uses one thread and does not start the engine. Every argument must be given: none has a default.

\strong{Interrupting.} Ctrl-C stops a running call within a fraction of a second (on a file of
20 million rows, 1.6 GB, every routine stopped within 0.25 s of the signal, at one and at four
threads). The call then
ends in R's interrupt condition, not in an error, so \code{tryCatch(error = )} does not
catch it; the session stays usable for the next call.
}
\value{
A character string: the seconds the conversion took, with three decimals.
}
\examples{
latin1 <- system.file("extdata", "latin1.txt", package = "rdovani")
out <- tempfile(fileext = ".csv")
rdovani:::rust_transcode_utf8(latin1, out, "latin1")
rust_read_csv(out, NULL, ",", NULL)$name
unlink(out)
}
\keyword{internal}
