/// Reads every page of the Parquet files independent writers made (see write_files.mjs): the
/// footer, then each column chunk's pages, each decompressed to exactly its declared size. Checks
/// that every chunk of `<codec>.parquet` uses that codec, that `v2_pages.parquet` holds only
/// version 2 data pages and `v2_encodings.parquet` delta-encoded pages.
/// Usage: parquet_interop_check <directory>
#include <fmt/format.h>

#include <cstdio>
#include <map>
#include <string>

#include "vexil-parquet/tests/support/page_walk.h"
#include "vexil-utils/file.h"

using namespace vexil::parquet;

namespace {

// Returns no value when the file cannot be opened. An empty file gives an empty vector, and
// judging that is left to walk_file.
std::optional<std::vector<uint8_t>> read_all(const std::string& path) {
  std::vector<uint8_t> bytes;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return std::nullopt;
  uint8_t buf[1 << 16];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.insert(bytes.end(), buf, buf + n);
  std::fclose(f);
  return bytes;
}

// Writes "key=count" pairs separated by spaces. The map is sorted, so the report line has the same
// order on each run.
std::string summary(const std::map<std::string, uint64_t>& m) {
  std::string s;
  for (const auto& [k, v] : m) s += fmt::format("{}{}={}", s.empty() ? "" : " ", k, v);
  return s;
}

}  // namespace

// Exits with 0 when all files pass, 1 when at least one fails and 2 on wrong usage.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <directory>\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[1];
  // File name without its extension, and the one codec name that walk_file must report for it. The
  // two v2 files are held to a codec as well.
  const std::map<std::string, std::string> files = {{"uncompressed", "Uncompressed"},
                                                    {"snappy", "Snappy"},
                                                    {"gzip", "Gzip"},
                                                    {"zstd", "Zstd"},
                                                    {"lz4_raw", "Lz4Raw"},
                                                    {"brotli", "Brotli"},
                                                    {"v2_pages", "Snappy"},
                                                    {"v2_encodings", "Zstd"}};
  int failures = 0;
  for (const auto& [name, codec] : files) {
    const std::string path = dir + "/" + name + ".parquet";
    auto bytes = read_all(path);
    if (!bytes) {
      std::printf("FAIL %s: cannot read the file\n", path.c_str());
      ++failures;
      // Going on after a failure lets one run report on all the files.
      continue;
    }
    auto walk = testing::walk_file(*bytes);
    if (!walk) {
      std::printf("FAIL %s: %s\n", path.c_str(), walk.error().display().c_str());
      ++failures;
      continue;
    }
    // Empty means the file passed. A later check overwrites an earlier one, so the line printed
    // names the last problem found.
    std::string problem;
    if (walk->chunks == 0) problem = "no column chunks";
    // A size of one rules out a second codec beside the expected one.
    if (walk->codecs.size() != 1 || !walk->codecs.contains(codec))
      problem = "codec is not " + codec;
    if (name == "v2_pages" && (walk->v2_pages == 0 || walk->v1_pages != 0))
      problem = "not only V2 pages";
    // This holds for v2_encodings too: its name refers to the encodings, and it must contain
    // version 1 data pages.
    if (name != "v2_pages" && walk->v1_pages == 0) problem = "no V1 pages";
    if (name == "v2_encodings" && !walk->encodings.contains("DeltaBinaryPacked")) {
      problem = "no delta-encoded pages";
    }
    // The counts are cast because %llu needs unsigned long long, which need not be the type behind
    // uint64_t.
    std::printf(
        "%s %s: %llu chunks, %llu dictionary pages, %llu V1 and %llu V2 data pages, %llu "
        "bytes uncompressed; codecs: %s; encodings: %s%s%s\n",
        problem.empty() ? "ok  " : "FAIL", name.c_str(), (unsigned long long)walk->chunks,
        (unsigned long long)walk->dict_pages, (unsigned long long)walk->v1_pages,
        (unsigned long long)walk->v2_pages, (unsigned long long)walk->uncompressed_bytes,
        summary(walk->codecs).c_str(), summary(walk->encodings).c_str(),
        problem.empty() ? "" : " -- ", problem.c_str());
    if (!problem.empty()) ++failures;
  }
  return failures == 0 ? 0 : 1;
}
