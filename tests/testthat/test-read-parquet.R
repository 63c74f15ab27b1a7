# rust_read_parquet: files of an independent writer read back as that writer reads them, the R
# type of every flat column type, corrupt files and the thread strategies.

read_parquet <- function(path) rdovani:::rust_read_parquet(path)

data_of <- function(x) x[setdiff(names(x), c("_elapsed_secs", "_nrows"))]

parquet_files_dir <- function() {
  dirs <- parquet_fixture_dirs()
  dirs <- dirs[file.exists(file.path(dirs, "codec_zstd.parquet"))]
  if (length(dirs) == 0) return(NA_character_)
  dirs[[1]]
}

skip_without_files <- function() {
  dir <- parquet_files_dir()
  if (is.na(dir)) {
    skip("no Parquet files of an independent writer (run tools/parquet-interop, which needs npm)")
  }
  dir
}

# Compares one column read by the package with DuckDB's CSV text of it: R type, NA positions and
# values (floats of 32 bits to their printed precision).
expect_column_matches <- function(got, text, type, info) {
  expect_identical(typeof(got), type, info = info)
  expect_identical(is.na(got), is.na(text), info = info)
  keep <- !is.na(text)
  want <- switch(type,
                 logical = as.logical(text[keep]),
                 integer = as.integer(text[keep]),
                 double = as.numeric(text[keep]),
                 character = text[keep])
  if (type == "double") {
    expect_equal(got[keep], want, tolerance = 1e-6, info = info)
  } else {
    expect_identical(got[keep], want, info = info)
  }
}

r_types <- c(flag = "logical", int32 = "integer", int64 = "double", float32 = "double",
             float64 = "double", few_text = "character", many_text = "character", text = "character")

expect_file_matches <- function(dir, name) {
  x <- read_parquet(file.path(dir, paste0(name, ".parquet")))
  want <- utils::read.csv(file.path(dir, paste0(name, ".csv")), colClasses = "character",
                          na.strings = "NA", check.names = FALSE)
  expect_identical(names(data_of(x)), names(want), info = name)
  expect_identical(x[["_nrows"]], nrow(want), info = name)
  for (col in names(want)) {
    expect_column_matches(x[[col]], want[[col]], r_types[[col]], info = paste(name, col))
  }
}

test_that("files of every codec, with nulls and several row groups, read as their writer reads them", {
  dir <- skip_without_files()
  for (codec in c("uncompressed", "snappy", "gzip", "zstd", "lz4_raw", "brotli")) {
    expect_file_matches(dir, paste0("codec_", codec))
  }
})

test_that("version 2 data pages and encodings, and an empty file, read as their writer reads them", {
  dir <- skip_without_files()
  expect_file_matches(dir, "v2_pages")
  expect_file_matches(dir, "v2_encodings")
  expect_file_matches(dir, "empty")
  x <- read_parquet(file.path(dir, "empty.parquet"))
  expect_identical(x[["_nrows"]], 0L)
  expect_identical(x$int32, integer(0))
})

test_that("DATE and TIMESTAMP columns reach R as their display texts", {
  dir <- skip_without_files()
  x <- read_parquet(file.path(dir, "date.parquet"))
  want <- utils::read.csv(file.path(dir, "date.csv"), colClasses = "character", na.strings = "NA")
  for (col in c("day", "day_rep", "at")) expect_identical(x[[col]], want[[col]], info = col)
  expect_identical(x$day[2], "2020-02-07")
  expect_identical(x$at[2], "2021-03-04 06:06:07")
})

test_that("every flat column type has its R type, and refused types give their texts", {
  dir <- skip_without_files()
  one <- function(type) {
    r <- tryCatch(read_parquet(file.path(dir, "types", paste0(type, ".parquet")))$v,
                  error = function(e) conditionMessage(e))
    if (is.character(r) && length(r) == 1) sub("^DOVANI: Failed to collect Parquet '[^']*': ", "", r) else r
  }
  expect_identical(one("boolean"), c(TRUE, NA))
  expect_identical(one("integer"), c(7L, NA))
  expect_identical(one("bigint"), c(9e9, NA))
  expect_identical(one("float"), c(1.5, NA))
  expect_identical(one("double"), c(2.25, NA))
  expect_identical(one("varchar"), c("x", NA))
  # Categorical and Enum columns (the engine's category fields) reach R as their category texts
  # (these files repeat the two rows, so that their pages are dictionary-encoded).
  expect_identical(one("categorical"), rep(c("x", NA), 500))
  expect_identical(one("enum"), rep(c("x", NA), 500))
  # Types without an R vector of their own reach R as their display text.
  expect_identical(one("tinyint"), c("-5", NA))
  expect_identical(one("smallint"), c("-300", NA))
  expect_identical(one("uinteger"), c("4000000000", NA))
  expect_identical(one("ubigint"), c("18000000000000000000", NA))
  expect_identical(one("blob"), c("b\"\\xaa\\x01\"", NA))
  expect_identical(one("fixed_len_byte_array"), c("b\"abc\"", NA, "b\"\\xff\\x00\\x01\""))
  # Temporal columns of every unit, with and without a zone, reach R as their display texts.
  expect_identical(one("date"), c("2020-01-01", NA))
  expect_identical(one("time"), c("23:59:59.999999", NA))
  expect_identical(one("timestamp_s"), c("1969-12-31 23:59:58", NA))
  expect_identical(one("timestamp_ms"), c("2020-01-01 10:00:00.123", NA))
  expect_identical(one("timestamp"), c("2020-01-01 10:00:00.123456", NA))
  expect_identical(one("timestamp_ns"), c("1677-09-22 00:12:43.145224193", NA))
  expect_identical(one("timestamptz"), c("2020-06-01 10:00:00.500 +00:00", NA))
  # INT96 keeps its nanoseconds (DuckDB reads the same instants to the microsecond).
  expect_identical(one("int96"), c("1970-01-01 00:00:00", NA, "2020-01-01 01:02:03.000000123",
                                   "1900-01-01 23:59:59.999999999"))
  # Refused by the column, its file and its type in a few words: unsigned 8- and 16-bit integers
  # have no engine column, decimals no engine type.
  unsigned <- function(type, bits) {
    sprintf("column 'v' of '%s' holds unsigned %d-bit integers, which rust_read_parquet does not read",
            file.path(dir, "types", paste0(type, ".parquet")), bits)
  }
  expect_identical(one("utinyint"), unsigned("utinyint", 8))
  expect_identical(one("usmallint"), unsigned("usmallint", 16))
  unread <- function(type, words) {
    sprintf("column 'v' of '%s' is %s, which rust_read_parquet does not read",
            file.path(dir, "types", paste0(type, ".parquet")), words)
  }
  expect_identical(one("decimal"), unread("decimal", "a DECIMAL(9, 2)"))
  # Also beside other columns, for decimals stored as INT32, INT64 and FIXED_LEN_BYTE_ARRAY.
  expect_identical(one("decimal_4_2"), unread("decimal_4_2", "a DECIMAL(4, 2)"))
  expect_identical(one("decimal_18_3"), unread("decimal_18_3", "a DECIMAL(18, 3)"))
  expect_identical(one("decimal_38_10"), unread("decimal_38_10", "a DECIMAL(38, 10)"))
  expect_identical(one("struct"), unread("struct", "a STRUCT"))
  # A LIST column reaches R as the texts of its lists.
  expect_identical(one("list"), c("[1, 2]", NA))
  # Without rows, refused types give an error too, never a stop.
  expect_identical(one("empty_utinyint"), unsigned("empty_utinyint", 8))
  expect_identical(one("empty_list"), character(0))
})

# A copy of `path` with `edit` applied to its bytes.
edited_copy <- function(path, edit) {
  bytes <- readBin(path, "raw", file.size(path))
  out <- tempfile(fileext = ".parquet")
  writeBin(edit(bytes), out)
  out
}

le32 <- function(n) writeBin(as.integer(n), raw(), size = 4, endian = "little")

test_that("corrupt files give the collect error with the engine's text, never a crash", {
  dir <- skip_without_files()
  src <- file.path(dir, "codec_zstd.parquet")
  n <- file.size(src)
  footer_len <- readBin(readBin(src, "raw", n)[(n - 7):(n - 4)], "integer", size = 4, endian = "little")
  cases <- list(
    list(function(b) b[1:(n %/% 2)], "is not a Parquet file (it does not end with the Parquet marker)"),
    list(function(b) { b[n] <- as.raw(0x30); b }, "is not a Parquet file (it does not end with the Parquet marker)"),
    list(function(b) { b[(n - 7):(n - 4)] <- le32(n * 4); b },
         "The footer size must be smaller or equal to the file's size"),
    list(function(b) c(b[1:(n - 8 - footer_len)], b[(n - 7):n]), "parquet: "),
    list(function(b) c(b[1:4], b[(n %/% 2):n]), "parquet: "),
    list(function(b) { b[100:3000] <- as.raw(0xA7); b }, "parquet: "),
    list(function(b) raw(0), "is not a Parquet file (it holds fewer than the 12 bytes every Parquet file has)")
  )
  for (i in seq_along(cases)) {
    f <- edited_copy(src, cases[[i]][[1]])
    msg <- error_text(read_parquet(f))
    expect_match(msg, sprintf("^DOVANI: Failed to collect Parquet '%s': ", f), info = i)
    expect_match(msg, cases[[i]][[2]], fixed = TRUE, info = i)
  }
  expect_match(error_text(read_parquet(tempfile(fileext = ".parquet"))),
               "^DOVANI: Failed to collect Parquet '.*': ")
})

test_that("one and four threads give the same result under both row-group and column strategies", {
  dir <- skip_without_files()
  files <- file.path(dir, c("codec_zstd.parquet", "v2_pages.parquet"))
  digest <- function(x) paste(vapply(data_of(x), function(v) paste(format(v, digits = 15), collapse = "|"),
                                     ""), collapse = "#")
  here <- vapply(files, function(f) digest(read_parquet(f)), "")
  code <- c(sprintf("files <- c(%s)", paste(encodeString(files, quote = '"'), collapse = ", ")),
            "data_of <- function(x) x[setdiff(names(x), c('_elapsed_secs', '_nrows'))]",
            sprintf("digest <- %s", paste(deparse(digest), collapse = "\n")),
            "for (f in files) cat(digest(rdovani:::rust_read_parquet(f)), '\\n', sep = '')")
  there <- run_fresh_r(code, env = c("VEXIL_MAX_THREADS=4"))
  expect_identical(unname(there), unname(here))
})

test_that("VEXIL_VERBOSE prints the chosen strategy", {
  dir <- skip_without_files()
  f <- file.path(dir, "codec_zstd.parquet")
  script <- tempfile(fileext = ".R")
  writeLines(c(sprintf(".libPaths(c(%s))", paste(encodeString(.libPaths(), quote = '"'), collapse = ", ")),
               "suppressPackageStartupMessages(library(rdovani))",
               sprintf("invisible(rdovani:::rust_read_parquet(%s))", encodeString(f, quote = '"'))), script)
  rscript <- file.path(R.home("bin"), "Rscript")
  err <- system2(rscript, c("--vanilla", shQuote(script)), stdout = TRUE, stderr = TRUE,
                 env = c("VEXIL_VERBOSE=1", "VEXIL_MAX_THREADS=1"))
  expect_true("parquet scan with parallel = RowGroups" %in% err)
})

# IPC Schema messages (framed, Base64) of one nullable field "v", as an Arrow-aware writer stores
# them under "ARROW:schema".
stored_schemas <- c(
  bool = "/////2AAAAAQAAAAAAAKAAwABgAFAAgACgAAAAABBAAMAAAACAAIAAAABAAIAAAABAAAAAEAAAAQAAAADAAQAAgABgAHAAwADAAAAAAAAQYQAAAACAAAAAQABAAEAAAAAQAAAHYAAAA=",
  int8 = "/////2wAAAAQAAAAAAAKAAwABgAFAAgACgAAAAABBAAMAAAACAAIAAAABAAIAAAABAAAAAEAAAAQAAAADAAQAAgABgAHAAwADAAAAAAAAQIcAAAADAAAAAgADAAIAAcACAAAAAAAAAEIAAAAAQAAAHYAAAA=",
  int16 = "/////2wAAAAQAAAAAAAKAAwABgAFAAgACgAAAAABBAAMAAAACAAIAAAABAAIAAAABAAAAAEAAAAQAAAADAAQAAgABgAHAAwADAAAAAAAAQIcAAAADAAAAAgADAAIAAcACAAAAAAAAAEQAAAAAQAAAHYAAAA=",
  int32 = "/////2wAAAAQAAAAAAAKAAwABgAFAAgACgAAAAABBAAMAAAACAAIAAAABAAIAAAABAAAAAEAAAAQAAAADAAQAAgABgAHAAwADAAAAAAAAQIcAAAADAAAAAgADAAIAAcACAAAAAAAAAEgAAAAAQAAAHYAAAA=",
  int64 = "/////2wAAAAQAAAAAAAKAAwABgAFAAgACgAAAAABBAAMAAAACAAIAAAABAAIAAAABAAAAAEAAAAQAAAADAAQAAgABgAHAAwADAAAAAAAAQIcAAAADAAAAAgADAAIAAcACAAAAAAAAAFAAAAAAQAAAHYAAAA=",
  uint32 = "/////2gAAAAQAAAAAAAKAAwABgAFAAgACgAAAAABBAAMAAAACAAIAAAABAAIAAAABAAAAAEAAAAQAAAADAASAAgABgAHAAwADAAAAAAAAQIYAAAADAAAAAAABgAIAAQABgAAACAAAAABAAAAdgAAAA==",
  uint8 = "/////2gAAAAQAAAAAAAKAAwABgAFAAgACgAAAAABBAAMAAAACAAIAAAABAAIAAAABAAAAAEAAAAQAAAADAASAAgABgAHAAwADAAAAAAAAQIYAAAADAAAAAAABgAIAAQABgAAAAgAAAABAAAAdgAAAA==",
  float32 = "/////2gAAAAQAAAAAAAKAAwABgAFAAgACgAAAAABBAAMAAAACAAIAAAABAAIAAAABAAAAAEAAAAQAAAADAASAAgABgAHAAwADAAAAAAAAQMYAAAADAAAAAAABgAIAAYABgAAAAAAAQABAAAAdgAAAA==",
  float64 = "/////2gAAAAQAAAAAAAKAAwABgAFAAgACgAAAAABBAAMAAAACAAIAAAABAAIAAAABAAAAAEAAAAQAAAADAASAAgABgAHAAwADAAAAAAAAQMYAAAADAAAAAAABgAIAAYABgAAAAAAAgABAAAAdgAAAA==",
  largeutf8 = "/////2AAAAAQAAAAAAAKAAwABgAFAAgACgAAAAABBAAMAAAACAAIAAAABAAIAAAABAAAAAEAAAAQAAAADAAQAAgABgAHAAwADAAAAAAAARQQAAAACAAAAAQABAAEAAAAAQAAAHYAAAA=",
  largebinary = "/////2AAAAAQAAAAAAAKAAwABgAFAAgACgAAAAABBAAMAAAACAAIAAAABAAIAAAABAAAAAEAAAAQAAAADAAQAAgABgAHAAwADAAAAAAAARMQAAAACAAAAAQABAAEAAAAAQAAAHYAAAA=",
  date32 = "/////2gAAAAQAAAAAAAKAAwABgAFAAgACgAAAAABBAAMAAAACAAIAAAABAAIAAAABAAAAAEAAAAQAAAADAASAAgABgAHAAwADAAAAAAAAQgYAAAADAAAAAAABgAIAAYABgAAAAAAAAABAAAAdgAAAA==",
  time64us = "/////3AAAAAQAAAAAAAKAAwABgAFAAgACgAAAAABBAAMAAAACAAIAAAABAAIAAAABAAAAAEAAAAQAAAADAAQAAgABgAHAAwADAAAAAAAAQkcAAAADAAAAAgADAAGAAgACAAAAAAAAgBAAAAAAQAAAHYAAAAAAAAA",
  timestamp_ns = "/////2gAAAAQAAAAAAAKAAwABgAFAAgACgAAAAABBAAMAAAACAAIAAAABAAIAAAABAAAAAEAAAAQAAAADAASAAgABgAHAAwADAAAAAAAAQoYAAAADAAAAAAABgAIAAYABgAAAAAAAwABAAAAdgAAAA==",
  timestamp_ms_paris = "/////4AAAAAQAAAAAAAKAAwABgAFAAgACgAAAAABBAAMAAAACAAIAAAABAAIAAAABAAAAAEAAAAQAAAADAAQAAgABgAHAAwADAAAAAAAAQowAAAADAAAAAgADAAGAAgACAAAAAAAAQAEAAAADAAAAEV1cm9wZS9QYXJpcwAAAAABAAAAdgAAAA=="
)

uleb <- function(n) {
  out <- raw(0)
  repeat {
    b <- n %% 128
    n <- n %/% 128
    out <- c(out, as.raw(if (n > 0) b + 128 else b))
    if (n == 0) return(out)
  }
}

# A copy of a Parquet file whose footer gains the key-value entry (key, value): the FileMetaData's
# stop byte gives way to field 5 (a list of one KeyValue, in the long field-header form), then a
# new stop byte, and the footer length is rewritten.
with_key_value <- function(path, key, value) {
  edited_copy(path, function(b) {
    n <- length(b)
    len <- readBin(b[(n - 7):(n - 4)], "integer", size = 4, endian = "little")
    meta <- b[(n - 8 - len + 1):(n - 8)]
    k <- charToRaw(key)
    v <- charToRaw(value)
    kv <- c(as.raw(0x18), uleb(length(k)), k, as.raw(0x18), uleb(length(v)), v, as.raw(0))
    meta <- c(meta[-length(meta)], as.raw(c(0x09, 0x0A, 0x1C)), kv, as.raw(0))
    c(b[1:(n - 8 - len)], meta, le32(length(meta)), charToRaw("PAR1"))
  })
}

test_that("a stored Arrow schema decides the Arrow type, and the R type follows it", {
  dir <- skip_without_files()
  one <- function(file, stored) {
    f <- with_key_value(file.path(dir, "types", paste0(file, ".parquet")), "ARROW:schema",
                        stored_schemas[[stored]])
    r <- tryCatch(read_parquet(f)$v, error = function(e) sub("^DOVANI: [^:]*: ", "", conditionMessage(e)))
    # The file is a temporary copy: its name is left out of the text.
    if (is.character(r) && length(r) == 1) sub(sprintf(" of '%s'", f), "", r, fixed = TRUE) else r
  }
  expect_identical(one("boolean", "bool"), c(TRUE, NA))
  expect_identical(one("integer", "int32"), c(7L, NA))
  expect_identical(one("bigint", "int64"), c(9e9, NA))
  expect_identical(one("float", "float32"), c(1.5, NA))
  expect_identical(one("double", "float64"), c(2.25, NA))
  expect_identical(one("varchar", "largeutf8"), c("x", NA))
  expect_identical(one("blob", "largebinary"), c("b\"\\xaa\\x01\"", NA))
  expect_identical(one("tinyint", "int8"), c("-5", NA))
  expect_identical(one("smallint", "int16"), c("-300", NA))
  expect_identical(one("uinteger", "uint32"), c("4000000000", NA))
  expect_identical(one("utinyint", "uint8"),
                   "column 'v' holds unsigned 8-bit integers, which rust_read_parquet does not read")
  # Temporal: the stored unit and zone win; microseconds become nanoseconds or milliseconds.
  expect_identical(one("date", "date32"), c("2020-01-01", NA))
  expect_identical(one("time", "time64us"), c("23:59:59.999999", NA))
  expect_identical(one("timestamp", "timestamp_ns"), c("2020-01-01 10:00:00.123456", NA))
  expect_identical(one("timestamp", "timestamp_ms_paris"), c("2020-01-01 11:00:00.123 CET", NA))
  # A stored value that is not Base64 is the read's error; the Parquet tree is not consulted.
  f <- with_key_value(file.path(dir, "types", "integer.parquet"), "ARROW:schema", "not base64!")
  expect_match(error_text(read_parquet(f)),
               "unable to decode the encoded schema stored in ARROW:schema, InvalidByte(3, 32)", fixed = TRUE)
})

test_that("dictionary fields of other writers read as their text, in one and in three row groups and as one glob", {
  dir <- skip_without_files()
  want <- function(name) {
    utils::read.csv(file.path(dir, "dictionary", paste0(name, ".csv")), colClasses = "character",
                    na.strings = "NA")
  }
  for (name in c("text_1rg", "text_3rg")) {
    x <- read_parquet(file.path(dir, "dictionary", paste0(name, ".parquet")))
    w <- want(name)
    expect_identical(x$v, w$v, info = name)
    expect_identical(x$id, as.integer(w$id), info = name)
    expect_true(anyNA(x$v), info = name)
  }
  # The files' categories share one code space across the scan: their rows stack.
  x <- read_parquet(file.path(dir, "dictionary", "text_*.parquet"))
  expect_identical(x$v, c(want("text_1rg")$v, want("text_3rg")$v))
  expect_identical(x[["_nrows"]], nrow(want("text_1rg")) + nrow(want("text_3rg")))
})

test_that("damaged categorical chunks give the collect error with the engine's text", {
  # The Parquet fuzz seeds of damaged categorical chunks (vexil-io/tests/parquet_categorical_test.cpp
  # writes them).
  cases <- c(index_at_dictionary_size = "Dictionary Index is out-of-bounds",
             no_dictionary_page = "has no dictionary page",
             dictionary_invalid_utf8 = "String data contained invalid UTF-8",
             data_page_without_bit_width = "A dictionary-encoded page lacks the bit width of its indices",
             plain_page = "Decoding ByteArray \"Plain\"-encoded optional parquet pages not yet supported")
  for (name in names(cases)) {
    f <- parquet_seed(paste0("categorical_", name))
    msg <- error_text(read_parquet(f))
    expect_match(msg, sprintf("^DOVANI: Failed to collect Parquet '%s': ", f), info = name)
    expect_match(msg, cases[[name]], fixed = TRUE, info = name)
  }
})

test_that("footers of two equal names, a stored integer of another width or a dictionary offset of 0 read right or are refused", {
  # The Parquet fuzz seeds of edited footers (vexil-io/tests/parquet_damaged_schema_test.cpp writes
  # them).
  seed <- parquet_seed
  x <- read_parquet(seed("dictionary_page_offset_zero"))
  expect_identical(x$id, 1:6)
  expect_identical(x$price, c(0.5, 1.5, NA, 3.5, 4.5, 5.5))
  expect_identical(x$few, c(25, 25, 70, 25, NA, 70))
  # A stored Int8 or Date32 over a plain INT32, a stored UInt32 over an INT64: the leaf's numbers.
  for (name in c("int8_over_int32", "date32_over_int32")) {
    expect_identical(read_parquet(seed(paste0("stored_schema_", name)))$n, c(70000L, -1L), info = name)
  }
  expect_identical(read_parquet(seed("stored_schema_uint32_over_int64"))$w, c(-1, 2^40))
  f <- seed("name_twice_top_level")
  expect_identical(error_text(read_parquet(f)),
                   sprintf("DOVANI: Failed to collect Parquet '%s': parquet: File out of specification: the schema holds the field name \"id\" twice", f))
})
