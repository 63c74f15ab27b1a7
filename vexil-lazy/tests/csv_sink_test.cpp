/// Tests of the streaming collect into a CSV file: a scanned file written back byte for byte, a
/// full disk as the call's error, and number texts that ignore the locale.
#include <dirent.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <clocale>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "vexil-lazy/collect.h"
#include "vexil-lazy/frame.h"
#include "vexil-plan/dsl/builders.h"
#include "vexil-lazy/tests/temp_dir.h"
#include "vexil-testing/testing.h"

namespace vexil::lazy {
namespace {

using test_files::read_text;
using test_files::TempDir;
using test_files::write_text;

// `n` rows whose every field is written as the CSV writer writes it.
std::string rows(size_t n) {
  std::string text = "a,b,c\n";
  for (size_t i = 0; i < n; ++i) {
    text += std::to_string(i) + (i % 5 == 0 ? ",\"x,y\"" : ",name" + std::to_string(i % 97)) + "," +
            std::to_string(i % 7) + ".25\n";
  }
  return text;
}

Status sink_csv(const std::string& in, const std::string& out, io::CsvWriterOptions options = {}) {
  VEXIL_ASSIGN_OR_RETURN(LazyFrame lf, CsvScanBuilder(in).finish());
  plan::SinkTarget payload{plan::SinkTarget::File{std::make_shared<const std::string>(out),
                                                  std::make_shared<const io::CsvWriterOptions>(std::move(options)),
                                                  std::nullopt}};
  return sink(std::move(lf), std::move(payload), "collect().write_csv()");
}

TEST(CsvSinkQueryTest, AScannedFileIsWrittenBackByteForByte) {
  TempDir dir;
  const std::string text = rows(200000);
  write_text(dir.file("in.csv"), text);
  ASSERT_OK(sink_csv(dir.file("in.csv"), dir.file("out.csv")));
  EXPECT_EQ(read_text(dir.file("out.csv")) == text, true);
  // Other separators and terminators reach the file.
  io::CsvWriterOptions o;
  o.serialize_options.separator = ';';
  o.serialize_options.line_terminator = "\r\n";
  o.include_bom = true;
  write_text(dir.file("small.csv"), "a,b\n1,x\n2,y\n");
  ASSERT_OK(sink_csv(dir.file("small.csv"), dir.file("out.csv"), o));
  EXPECT_EQ(read_text(dir.file("out.csv")),
            "\xEF\xBB\xBF"
            "a;b\r\n1;x\r\n2;y\r\n");
}

// A comma-decimal LC_NUMERIC changes no number text.
TEST(CsvSinkQueryTest, NumberTextsIgnoreTheLocale) {
  TempDir dir;
  write_text(dir.file("in.csv"), "f,i\n1.5,1000000\n-0.25,2\n");
  const std::string in = dir.file("in.csv"), out = dir.file("out.csv");
  const int code = test::run_in_child({}, [&] {
    if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr) return std::getenv("CI") == nullptr;
    return bool(sink_csv(in, out)) && read_text(out) == "f,i\n1.5,1000000\n-0.25,2\n";
  });
  EXPECT_EQ(code, 0);
  if (::access(out.c_str(), F_OK) != 0) GTEST_SKIP() << "the de_DE.UTF-8 locale is not generated (tools/install-deps)";
}

// A full disk, as the writer thread meets it: the file-size limit refuses the writes (with the
// signal ignored, a write fails with EFBIG instead).
TEST(CsvSinkQueryTest, AFullDiskIsTheCallsError) {
  TempDir dir;
  write_text(dir.file("in.csv"), rows(300000));
  write_text(dir.file("out.csv"), "previous");
  const std::string csv = dir.file("in.csv");
  const std::string out = dir.file("out.csv");
  const int code = test::run_in_child({}, [&] {
    ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit {
      64 * 1024, 64 * 1024
    };
    ::setrlimit(RLIMIT_FSIZE, &limit);
    Status st = sink_csv(csv, out);
    if (st) return false;
    const std::string text = st.error().display();
    const bool found = st.error().kind() == ErrorKind::IO && text == "File too large (os error 27): " + out;
    if (!found) std::fprintf(stderr, "unexpected error: %s\n", text.c_str());
    return found;
  });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(read_text(out), "previous");
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"in.csv", "out.csv"}));
}

}  // namespace
}  // namespace vexil::lazy
