# Times rdovani::rust_read_csv against data.table::fread and vroom::vroom(altrep = FALSE) on two
# CSV files: the shared reference file (2 million rows of eight columns, about 161 MB) and a file
# generated here. Per thread count (1, 8 and all cores) it prints each reader's best time, the
# ratios to rdovani, and each reader's peak memory growth, for all columns and for two selected
# ones (rust_read_csv's `columns` against fread's `select`).
#
#   Rscript bench/read_csv.R [reference file] [rows of the generated file] [repeats]
#
# The reference file defaults to the one the shared generator writes,
# ~/.cache/vxbench/data_2000000.csv; it is skipped when missing. Each reader runs in its own R
# process per setting, so thread settings that engines read once per process and peak memory
# (VmHWM) are measured for that reader alone. Peak growth is the peak resident size over the
# process's resident size before the first read (R, the loaded package), taken right after the
# timed reads, and is given in MB and as a multiple of the result's size; the previous result is
# dropped before each timed read. "Kept after rm+gc" is the resident size over that base once the
# last result is dropped and R's garbage collector has run.

args <- commandArgs(trailingOnly = TRUE)
reference <- if (length(args) >= 1 && nzchar(args[[1]])) args[[1]] else
  file.path(Sys.getenv("HOME"), ".cache", "vxbench", "data_2000000.csv")
rows <- if (length(args) >= 2) as.integer(args[[2]]) else 2000000L
repeats <- if (length(args) >= 3) as.integer(args[[3]]) else 3L
lib <- Sys.getenv("RDOVANI_LIB", file.path(getwd(), "build", "rlib"))
cores <- parallel::detectCores()

make_file <- function(path, n) {
  set.seed(42)
  na_at <- function(x, p) { x[sample.int(n, as.integer(n * p))] <- NA; x }
  words <- c("alpha", "beta, gamma", "delta \"quoted\"", "epsilon", "zeta eta theta")
  df <- data.frame(
    id = seq_len(n),
    qty = na_at(sample.int(100000L, n, replace = TRUE), 0.02),
    price = na_at(round(runif(n, 0, 1000), 4), 0.02),
    name = na_at(sample(words, n, replace = TRUE), 0.01),
    flag = na_at(sample(c(TRUE, FALSE), n, replace = TRUE), 0.01),
    day = format(as.Date("2020-01-01") + sample.int(2000L, n, replace = TRUE)),
    stringsAsFactors = FALSE
  )
  data.table::fwrite(df, path, na = "")
}

# Runs `reader` in a child R process: best time of the repeats, result size, peak and peak growth.
child <- function(reader, path, threads, select) {
  script <- tempfile(fileext = ".R")
  writeLines(c(
    sprintf(".libPaths(c(%s, .libPaths()))", encodeString(lib, quote = '"')),
    sprintf("path <- %s; repeats <- %d; threads <- %d", encodeString(path, quote = '"'), repeats, threads),
    sprintf("cols <- %s", if (is.null(select)) "NULL" else deparse(select)),
    "read <- switch(commandArgs(TRUE)[1],",
    "  rdovani = function() rdovani::rust_read_csv(path, NULL, ',', cols),",
    "  fread = function() data.table::fread(path, nThread = threads, showProgress = FALSE,",
    "                                       select = cols),",
    "  vroom = function() vroom::vroom(path, altrep = FALSE, num_threads = threads,",
    "                                  progress = FALSE, show_col_types = FALSE))",
    "status_kb <- function(key) as.numeric(sub('[^0-9]*([0-9]+).*', '\\\\1', grep(paste0('^', key), readLines('/proc/self/status'), value = TRUE)))",
    "invisible(loadNamespace(c(rdovani = 'rdovani', fread = 'data.table', vroom = 'vroom')[[commandArgs(TRUE)[1]]]))",
    "x <- NULL; invisible(gc())",
    "base <- status_kb('VmRSS') * 1024",
    "times <- vapply(seq_len(repeats), function(i) { x <<- NULL; gc(); system.time(x <<- read())[['elapsed']] }, 0)",
    # The peak is read before object.size, which itself takes memory for a character vector.
    "hwm <- status_kb('VmHWM') * 1024",
    "if (is.list(x) && !is.data.frame(x)) x <- x[!startsWith(names(x), '_')]",
    "size <- as.numeric(object.size(x))",
    # What the process keeps once the result is gone (memory the reader holds for later calls).
    "x <- NULL; invisible(gc()); Sys.sleep(0.2)",
    "kept <- status_kb('VmRSS') * 1024 - base",
    "cat(min(times), size, hwm, hwm - base, kept, '\\n')"
  ), script)
  env <- c(sprintf("VEXIL_MAX_THREADS=%d", threads), sprintf("OMP_THREAD_LIMIT=%d", threads))
  out <- system2(file.path(R.home("bin"), "Rscript"), c("--vanilla", script, reader), stdout = TRUE, env = env)
  as.numeric(strsplit(trimws(tail(out, 1)), " +")[[1]])
}

# The goals of the whole-file read against fread at one thread and at all cores (other thread
# counts have none): the reference file, and any generated file (the 200,000-row one in particular).
goal_of <- function(case, threads) {
  if (threads != 1L && threads != cores) return(NA)
  if (case == "reference") return(if (threads == 1L) 0.6 else 0.4)
  1.0
}

report <- function(label, res, goal = NA) {
  cat(sprintf("  %s\n", label))
  for (r in names(res)) {
    v <- res[[r]]
    cat(sprintf(paste("    %-8s %7.3f s   result %6.1f MB   peak growth %6.1f MB (%.2fx the result)",
                      "  kept after rm+gc %6.1f MB\n"),
                r, v[1], v[2] / 1e6, v[4] / 1e6, v[4] / v[2], v[5] / 1e6))
  }
  others <- setdiff(names(res), "rdovani")
  ratios <- vapply(others, function(o) res$rdovani[1] / res[[o]][1], 0)
  goals <- ifelse(others == "fread" & !is.na(goal),
                  sprintf(" (goal <= %.2f: %s)", goal, ifelse(ratios <= goal, "met", "missed")), "")
  cat(sprintf("    ratio rdovani / %s = %.2f%s\n", others, ratios, goals), sep = "")
}

generated <- tempfile(fileext = ".csv")
make_file(generated, rows)
cases <- list(list(name = sprintf("generated: %d rows", rows), path = generated,
                   select = c("name", "price"), kind = "generated"))
if (file.exists(reference)) {
  cases <- c(list(list(name = "reference", path = reference, select = c("grp", "price"),
                       kind = "reference")), cases)
} else {
  cat(sprintf("no reference file at %s (run the shared generator): skipped\n", reference))
}
for (case in cases) {
  cat(sprintf("\n%s: %s, %.1f MB, best of %d\n", case$name, case$path,
              file.size(case$path) / 1e6, repeats))
  for (threads in unique(c(1L, min(8L, cores), cores))) {
    cat(sprintf(" threads = %d\n", threads))
    all <- lapply(c(rdovani = "rdovani", fread = "fread", vroom = "vroom"), child,
                  path = case$path, threads = threads, select = NULL)
    report("all columns", all, goal_of(case$kind, threads))
    two <- lapply(c(rdovani = "rdovani", fread = "fread"), child, path = case$path,
                  threads = threads, select = case$select)
    report(sprintf("columns %s", paste(case$select, collapse = ", ")), two)
  }
}
unlink(generated)
