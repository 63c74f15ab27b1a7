/// Latin-1 to UTF-8 transcoding of a whole file, side by side with the C library's iconv streaming
/// the same file the same way (1 MiB reads, one write per converted buffer), in turns A B A B; then
/// the conversion loop alone on text held in memory (the file's first bytes, text with an accented
/// letter every few words, and random bytes), against iconv on the same bytes.
///
/// Usage: transcode_bench path [repetitions] [output path]; the output defaults to a file in the
/// temporary directory, removed at the end.
#include <iconv.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "src/lib/transcoder.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t) {
  return std::chrono::duration<double>(Clock::now() - t).count();
}

double median_of(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

constexpr size_t kBuffer = 1 << 20;

// The peer: iconv's own loop over 1 MiB reads, each converted whole and written out.
bool iconv_file(const std::string& path, const std::string& out) {
  FILE* in = std::fopen(path.c_str(), "rb");
  FILE* dst = std::fopen(out.c_str(), "wb");
  if (in == nullptr || dst == nullptr) return false;
  iconv_t cd = iconv_open("UTF-8", "ISO-8859-1");
  std::unique_ptr<char[]> buf(new char[kBuffer]);
  std::unique_ptr<char[]> conv(new char[2 * kBuffer]);
  bool good = true;
  for (;;) {
    const int fd = fileno(in);
    const ssize_t n = ::read(fd, buf.get(), kBuffer);
    if (n <= 0) break;
    char* src = buf.get();
    size_t left = size_t(n);
    char* to = conv.get();
    size_t room = 2 * kBuffer;
    if (iconv(cd, &src, &left, &to, &room) == size_t(-1)) good = false;
    const size_t len = size_t(to - conv.get());
    if (::write(fileno(dst), conv.get(), len) != ssize_t(len)) good = false;
  }
  iconv_close(cd);
  std::fclose(in);
  std::fclose(dst);
  return good;
}

size_t iconv_memory(const std::vector<uint8_t>& text, std::vector<uint8_t>& out) {
  iconv_t cd = iconv_open("UTF-8", "ISO-8859-1");
  char* src = reinterpret_cast<char*>(const_cast<uint8_t*>(text.data()));
  size_t left = text.size();
  char* to = reinterpret_cast<char*>(out.data());
  size_t room = out.size();
  iconv(cd, &src, &left, &to, &room);
  iconv_close(cd);
  return size_t(to - reinterpret_cast<char*>(out.data()));
}

// Words of plain letters with an accented Latin-1 letter in about one word of five.
std::vector<uint8_t> accented_text(size_t n) {
  std::mt19937_64 rng(7);
  std::vector<uint8_t> t;
  t.reserve(n);
  while (t.size() < n) {
    const size_t len = 2 + rng() % 8;
    for (size_t k = 0; k < len && t.size() < n; ++k) t.push_back(uint8_t('a' + rng() % 26));
    if (rng() % 5 == 0 && t.size() < n) t.push_back(uint8_t(0xE0 + rng() % 32));
    if (t.size() < n) t.push_back(rng() % 12 == 0 ? '\n' : ' ');
  }
  return t;
}

void time_memory(const char* name, const std::vector<uint8_t>& text, int reps) {
  std::vector<uint8_t> ours(2 * text.size() + 2);
  std::vector<uint8_t> theirs(2 * text.size() + 2);
  std::vector<double> a, b;
  size_t len_a = 0, len_b = 0;
  for (int r = 0; r < reps; ++r) {
    auto t = Clock::now();
    len_a = rdovani::transcode_chunk(text.data(), text.size(), ours.data(),
                                     rdovani::SingleByteEncoding::Latin1);
    a.push_back(seconds_since(t));
    t = Clock::now();
    len_b = iconv_memory(text, theirs);
    b.push_back(seconds_since(t));
  }
  const double mb = double(text.size()) / 1e6;
  std::printf(
      "%-10s %7.1f MB  transcode %8.1f MB/s  iconv %8.1f MB/s  ratio "
      "%.3f  %s\n",
      name, mb, mb / median_of(a), mb / median_of(b), median_of(a) / median_of(b),
      len_a == len_b ? "same length" : "LENGTHS DIFFER");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: transcode_bench path [repetitions] [output path]\n");
    return 2;
  }
  const std::string path = argv[1];
  const int reps = argc > 2 ? std::max(1, std::atoi(argv[2])) : 7;
  const std::string out = argc > 3 ? std::string(argv[3])
                                   : (std::filesystem::temp_directory_path() /
                                      ("transcode_bench_" + std::to_string(::getpid())))
                                         .string();
  const double mb = double(std::filesystem::file_size(path)) / 1e6;

  std::vector<double> ours, theirs;
  for (int r = 0; r < reps; ++r) {
    auto t = Clock::now();
    if (!rdovani::transcode_file(path, out, rdovani::SingleByteEncoding::Latin1)) {
      std::fprintf(stderr, "transcode failed\n");
      return 1;
    }
    ours.push_back(seconds_since(t));
    t = Clock::now();
    if (!iconv_file(path, out)) {
      std::fprintf(stderr, "iconv failed\n");
      return 1;
    }
    theirs.push_back(seconds_since(t));
  }
  std::filesystem::remove(out);
  std::printf(
      "file %.1f MB, %d runs each, medians: transcode %.3f s (%.0f "
      "MB/s), iconv %.3f s, "
      "ratio %.3f\n",
      mb, reps, median_of(ours), mb / median_of(ours), median_of(theirs),
      median_of(ours) / median_of(theirs));

  // The loop alone, on 64 MB held in memory.
  constexpr size_t kMemory = 64u << 20;
  std::vector<uint8_t> head(kMemory);
  {
    FILE* f = std::fopen(path.c_str(), "rb");
    head.resize(f != nullptr ? std::fread(head.data(), 1, kMemory, f) : 0);
    if (f != nullptr) std::fclose(f);
  }
  time_memory("file head", head, reps);
  time_memory("accented", accented_text(kMemory), reps);
  std::mt19937_64 rng(11);
  std::vector<uint8_t> random(kMemory);
  for (uint8_t& b : random) b = uint8_t(1 + rng() % 255);
  time_memory("random", random, reps);
  return 0;
}
