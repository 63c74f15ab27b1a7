# Reads the CSV file csv_write_files wrote with data.table's fread (the empty field as null) and
# compares every value with expected.json: floats bit for bit (NaN as NaN), integers beyond 32 bits
# as their texts, dates as day counts, datetimes as instants (nanoseconds to the microsecond a
# double holds). Usage: Rscript check_csv.R <directory>; exits 1 on a mismatch.
args <- commandArgs(TRUE)
dir <- args[1]
suppressMessages({
  library(data.table)
  library(jsonlite)
})
want <- fromJSON(file.path(dir, "expected.json"), simplifyVector = FALSE)
kinds <- vapply(want$columns, function(c) c$kind, "")
names(kinds) <- vapply(want$columns, function(c) c$name, "")
as_char <- names(kinds)[kinds %in% c("bigint", "ubigint", "text")]
x <- fread(file.path(dir, "values.csv"), na.strings = "", colClasses = list(character = as_char),
           encoding = "UTF-8", strip.white = FALSE, showProgress = FALSE)
failures <- 0L
fail <- function(col, what) {
  failures <<- failures + 1L
  if (failures <= 10L) cat(sprintf("FAIL fread %s: %s\n", col, what))
}
bits <- function(v, size) {
  raw <- writeBin(v, raw(), size = size, endian = "big")
  m <- matrix(as.character(raw), nrow = size)
  apply(m, 2, paste, collapse = "")
}
is_nan_bits <- function(b, size) {
  if (size == 8) substr(b, 1, 3) %in% c("7ff", "fff") & !(substr(b, 4, 16) == strrep("0", 13))
  else substr(b, 1, 2) %in% c("7f", "ff") & substr(b, 3, 3) >= "8" & !(substr(b, 3, 8) == "800000")
}
if (nrow(x) != want$rows) fail("rows", sprintf("%d rows, expected %d", nrow(x), want$rows))
for (col in want$columns) {
  name <- col$name
  exp <- vapply(col$values, function(v) if (is.null(v)) NA_character_ else v, "")
  got <- x[[name]]
  null_want <- is.na(exp)
  kind <- col$kind
  if (kind == "null") {
    if (!all(is.na(got))) fail(name, "a value where only nulls were written")
    next
  }
  null_got <- if (is.double(got)) is.na(got) & !is.nan(got) else is.na(got)
  bad <- which(null_got != null_want)
  if (length(bad)) {
    fail(name, sprintf("row %d: null %s, expected %s", bad[1], null_got[bad[1]], null_want[bad[1]]))
    next
  }
  keep <- !null_want
  g <- got[keep]
  e <- exp[keep]
  ok <- switch(kind,
    bool = tolower(as.character(g)) == e,
    int = as.character(g) == e,
    bigint = , ubigint = g == e,
    # This fread keeps the doubled quote of a quoted field as two characters; DuckDB's check reads
    # the same fields unescaped.
    text = gsub('""', '"', g, fixed = TRUE) == e,
    f64 = , f32 = {
      size <- if (kind == "f64") 8 else 4
      gb <- bits(as.double(g), size)
      ifelse(is_nan_bits(e, size), is.nan(g), gb == e)
    },
    date = as.integer(g) == as.integer(e),
    ms = , us = , ns = {
      if (is.character(g)) g <- as.POSIXct(g, format = "%Y-%m-%dT%H:%M:%OS", tz = "UTC")
      secs <- as.numeric(g)
      per <- c(ms = 1e3, us = 1e6, ns = 1e9)[[kind]]
      # Within half a microsecond of the written instant (the resolution of a double near now).
      abs(secs * 1e6 - as.numeric(e) * (1e6 / per)) < 0.5 + (kind == "ns")
    })
  bad <- which(is.na(ok) | !ok)
  if (length(bad)) fail(name, sprintf("row %d: read %s, expected %s (%d rows differ)", which(keep)[bad[1]],
                                      format(g[bad[1]], digits = 17), e[bad[1]], length(bad)))
}
if (failures > 0L) quit(status = 1L)
cat(sprintf("fread: %d rows of %d columns as written\n", nrow(x), length(want$columns)))
