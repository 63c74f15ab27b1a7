/// Tests of the CSV read errors told with their file: other formats named, UTF-8 faults located.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "vexil-io/csv/read/input_error.h"
#include "vexil-io/csv/read/parser.h"
#include "vexil-testing/testing.h"

namespace vexil::io {
namespace {

namespace fs = std::filesystem;

// Writes files into a temporary directory, hands their paths with a bare error to csv_input_error,
// and compares the displayed message. The fixture makes the directory before each test and removes
// it afterwards; write puts bytes on disk and returns the path, and told turns that path and an
// error into the final text. A file must be written before told runs, since the format name and
// the line number come from its bytes. Buffer inputs call csv_input_error directly.
class CsvInputErrorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes running at once out of each other's directory; clearing
    // it first removes what an ended run with the same id may have left.
    root_ = fs::path(::testing::TempDir()) / ("vexil_input_error_" + std::to_string(::getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_);
  }
  void TearDown() override { fs::remove_all(root_); }

  std::string write(const std::string& name, const std::string& bytes) {
    const std::string p = (root_ / name).string();
    FILE* f = std::fopen(p.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    return p;
  }
  static EngineError utf8_error() { return EngineError::compute("invalid utf-8 sequence"); }
  static std::string told(const std::string& path, EngineError e) {
    return csv_input_error({ScanSourceRef::PathEntry{path}}, std::move(e)).display();
  }

  fs::path root_;
};

TEST_F(CsvInputErrorTest, FilesOfOtherFormatsAreNamedWhateverTheError) {
  // 0x9F is a UTF-8 continuation byte and cannot start a character, so each file would also fail
  // as text. The 64 bytes make every case longer than the 16 taken as head below.
  const std::string body(64, '\x9f');
  struct Case {
    std::string bytes;
    std::string what;
  };
  // The explicit lengths 8 and 6 keep the NUL bytes at which a C string would end. \xFD stands in
  // a literal of its own because a hex escape runs on over hex digits and would take in the 7.
  const Case cases[] = {{"PAR1\x15\x04" + body + "PAR1", "a Parquet file"},
                        {std::string("ARROW1\0\0", 8) + body, "an Arrow IPC file"},
                        {"PK\x03\x04" + body, "a zip archive"},
                        {std::string("\xFD"
                                     "7zXZ\0",
                                     6) +
                             body,
                         "an xz-compressed file"},
                        {"BZh91AY&SY" + body, "a bzip2-compressed file"}};
  for (const Case& c : cases) {
    const std::string p = write("f.csv", c.bytes);
    const std::string told_as = "'" + p + "' is " + c.what + ", not CSV text";
    EXPECT_EQ(told(p, utf8_error()), told_as) << c.what;
    EXPECT_EQ(told(p, EngineError::compute("could not parse")), told_as);
    const auto head = std::span(reinterpret_cast<const uint8_t*>(c.bytes.data()), 16);
    EXPECT_ENGINE_ERROR(ComputeError, told_as,
                        check_csv_input({ScanSourceRef::PathEntry{p}}, head));
  }
  // Text that merely starts like a magic is text.
  for (const std::string text : {"PAR1,x\n1,2\n", "BZh,a\n1,2\n", "PK,x\n"}) {
    const std::string p = write("t.csv", text);
    const auto head = std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    EXPECT_TRUE(check_csv_input({ScanSourceRef::PathEntry{p}}, head).has_value()) << text;
  }
}

TEST_F(CsvInputErrorTest, InvalidUtf8IsLocatedAcrossReadSlices) {
  // A valid two-byte sequence straddles the first 1 MiB slice's end; the fault comes after it.
  constexpr size_t kSlice = size_t{1} << 20;
  std::string bytes(kSlice - 1, 'a');
  bytes[10] = '\n';
  bytes[20] = '\n';
  bytes += "\xC3\xA9,x\n";
  const size_t fault = bytes.size() + 2;
  bytes += "b,\xE9\n";
  const std::string p = write("latin.csv", bytes);
  EXPECT_EQ(told(p, utf8_error()), "'" + p +
                                       "' is not UTF-8 text: invalid utf-8 sequence at byte " +
                                       std::to_string(fault) + " (line 4)");
  // A sequence cut short by the file's end is located too.
  const std::string cut = write("cut.csv", "a\n\xE2\x82");
  EXPECT_EQ(told(cut, utf8_error()),
            "'" + cut + "' is not UTF-8 text: invalid utf-8 sequence at byte 2 (line 2)");
}

TEST_F(CsvInputErrorTest, MalformedQuotesGetTheirLine) {
  const std::string text = "a,b\n1,2\n3,\"x\n4,5\n";
  const std::string p = write("q.csv", text);
  const auto field = std::span(reinterpret_cast<const uint8_t*>(text.data()) + 10, text.size() - 10);
  EXPECT_EQ(told(p, csv_malformed_quote_error(field, 10, true)),
            "reading '" + p + "': invalid csv file\n\nField `\"x\n4,5\n` is not properly escaped.\n\n"
            "Its quote is still open at the end of the input. The field starts at byte 10 (line 3) of "
            "the file.");
  // Not a file: the offset alone.
  const SharedBytes buffer = SharedBytes::from_vector({text.begin(), text.end()});
  EXPECT_EQ(csv_input_error({ScanSourceRef::BufferEntry{&buffer}},
                            csv_malformed_quote_error(field.first(2), 10, false))
                .display(),
            "invalid csv file\n\nField `\"x` is not properly escaped.\n\nThe field starts at byte 10 of "
            "the file.");
}

TEST(CsvMalformedQuoteTest, ANeverClosedFieldsPreviewEndsOnACharacter) {
  // The preview holds the field's first 64 bytes: a character across that end is left out whole.
  const struct {
    const char* what;
    std::string character;
  } cases[] = {{"two bytes", "\u00e9"}, {"three bytes", "\u20ac"}, {"four bytes", "\U0001F600"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // For the two-byte character, head is the quote and 62 letters, 63 bytes in all. The character
    // takes bytes 63 and 64, so a cut after 64 bytes would halve it, and the preview has to stop
    // after 63.
    const std::string head = "\"" + std::string(64 - c.character.size(), 'a');
    const std::string field = head + c.character + "rest of the input";
    const std::string text =
        csv_malformed_quote_error(
            std::span(reinterpret_cast<const uint8_t*>(field.data()), field.size()), 0, true)
            .display();
    EXPECT_NE(text.find("Field `" + head + "...` is not properly escaped."), std::string::npos)
        << text;
    EXPECT_EQ(text.find("\uFFFD"), std::string::npos) << text;
  }
}

TEST_F(CsvInputErrorTest, OtherErrorsGetTheFileInFrontOnce) {
  const std::string p = write("a.csv", "a\n1\nx\n");
  const std::string parse = told(p, EngineError::compute("could not parse `x` as dtype `i64`"));
  EXPECT_EQ(parse, "reading '" + p + "': could not parse `x` as dtype `i64`");
  // Kept as it is when it names the file already, when it is the query's own, and for inputs that
  // are not paths.
  const std::string query = "cannot compare string with numeric type (f64)";
  EXPECT_EQ(told(p, EngineError::compute("{}", query)), query);
  const std::string named = "No such file or directory: " + p;
  EXPECT_EQ(told(p, EngineError::compute("{}", named)), named);
  const SharedBytes buffer = SharedBytes::from_vector(std::vector<uint8_t>{'P', 'A', 'R', '1'});
  EXPECT_EQ(csv_input_error({ScanSourceRef::BufferEntry{&buffer}}, utf8_error()).display(),
            "invalid utf-8 sequence");
  // A pipe or device is never opened a second time to be sniffed.
  const std::string fifo = (root_ / "fifo").string();
  // Nothing ever writes to this pipe, and a plain open for reading would wait for a writer: a
  // regression here would hang the test, not fail an expectation. The path is still put in front,
  // without a byte or line.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(told(fifo, utf8_error()), "reading '" + fifo + "': invalid utf-8 sequence");
}

}  // namespace
}  // namespace vexil::io
