# Writes the benchmark CSV file (deterministic): N rows of an integer id, a short group text of 1000
# values, a double, an integer with 1% NA, a logical, an ISO date text, a quoted "Last, First" text
# and a double with 2% NA. N = 2000000 gives the 161 MB file the benchmark scripts read by default.
#
#   Rscript bench/gen_data.R [N] [output directory]
#
# The file is <output directory>/data_<N>.csv, the directory defaulting to ~/.cache/vxbench; its path
# is printed. Needs data.table (tools/install-deps installs it).
args <- commandArgs(TRUE)
n <- as.integer(if (length(args) >= 1) args[1] else 2e6)
out <- if (length(args) >= 2) args[2] else file.path(Sys.getenv("HOME"), ".cache", "vxbench")
dir.create(out, showWarnings = FALSE, recursive = TRUE)
suppressMessages(library(data.table))
set.seed(42)
y <- sample(-1000000L:1000000L, n, TRUE)
y[sample(n, n %/% 100)] <- NA
price <- round(runif(n, 0, 1000), 2)
price[sample(n, n %/% 50)] <- NA
first <- c("Ann", "Bob", "Chen", "Dana", "Eve", "Farid", "Gus", "Hana")
last <- c("Smith", "O'Neil", "Garcia", "Nguyen", "Kowalski", "Ito")
dt <- data.table(
  id = seq_len(n),
  grp = sprintf("g%04d", sample(1000L, n, TRUE)),
  x = rnorm(n),
  y = y,
  flag = sample(c(TRUE, FALSE), n, TRUE),
  day = format(as.Date("2020-01-01") + sample(0:1500, n, TRUE)),
  name = paste0(sample(last, n, TRUE), ", ", sample(first, n, TRUE)),
  price = price
)
path <- file.path(out, sprintf("data_%d.csv", n))
fwrite(dt, path, na = "NA", quote = "auto")
cat(path, "\n")
