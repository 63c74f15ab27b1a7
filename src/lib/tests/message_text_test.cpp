/*
 * Checks how an engine error becomes the message an R user reads. Errors are built by hand in the
 * engine's wording, `engine_error_text` turns them into the package's terms with the routine's
 * name and, where given, its call arguments, and the `failure` functions compose the message for a
 * whole call. `fit_r_message` then brings it within `kRMessageBytes`. Most tests are tables whose
 * expected texts are compared in full, so a change of wording on either side must be followed
 * here.
 */
#include "src/lib/message_text.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "src/lib/failure_messages.h"
#include "vexil-error/error.h"
#include "vexil-error/utf8.h"
#include "vexil-utils/file.h"

namespace rdovani {
namespace {

using vexil::EngineError;
using vexil::ErrorKind;

// Adds the contexts in list order, so the first one is nearest to the cause. The error is taken by
// value and moved through each step, which leaves the caller's own copy as it was.
EngineError with_contexts(EngineError e, std::vector<std::string> contexts) {
  for (std::string& c : contexts) e = std::move(e).add_context(std::move(c));
  return e;
}

// The engine's refusal of a folder holding files of two extensions.
EngineError mixed_folder(const std::string& first, const std::string& second) {
  // The wording has to match the engine's text to the letter, including the backslash, the line
  // break and the run of spaces that the escapes put into it. The two braces take the paths in the
  // order given.
  return EngineError::invalid_operation(
      "directory contained paths with different file extensions: \\\n                "
      "first path: {}, second path: {}. Please use a glob pattern to explicitly specify \\\n"
      "                which files to read (e.g. \"dir/**/*\", \"dir/**/*.parquet\")",
      first, second);
}

// The refusal of a Parquet column whose unsigned integers have no engine column, as the reader
// names the column.
EngineError unsigned_column(const char* bits, const std::string& column) {
  // Neither the cause nor its contexts name the file, only the column. A message that names the
  // file must therefore take it from the call's arguments.
  return with_contexts(EngineError::compute("cannot create series from UInt{}", bits),
                       {"reading column '" + column + "'", "'parquet scan'"});
}

// Runs `fit_r_message` as a C caller would and returns the text up to its terminator. The buffer
// has one byte more than the limit for that terminator, and is filled with 'z' so that a missing
// terminator shows up as trailing letters.
std::string fitted(std::string_view text) {
  std::string out(kRMessageBytes + 1, 'z');
  fit_r_message(text, out.data());
  out.resize(std::strlen(out.c_str()));
  return out;
}

// Each case pairs an engine error with the one line wanted from it. No call arguments are passed,
// so file names here come from the error text itself.
TEST(EngineErrorTextTest, TellsTheCauseInThePackagesTerms) {
  // Long enough to be cut: the case that uses it expects the first 100 characters and an ellipsis.
  const std::string long_value(300, 'x');
  struct Case {
    const char* what;
    EngineError error;
    std::string want;
  };
  std::vector<Case> cases;
  // The path and the OS's reason are all that stays; the two contexts added around them must not
  // appear.
  cases.push_back({"missing file: the OS's words once, no operation trail",
                   with_contexts(vexil::io_error_with_path("nope.csv", vexil::IoError::from_errno(ENOENT)),
                                 {"'csv scan'", "'filter'"}),
                   "'nope.csv': no such file or directory"});
  // Everything from the first blank line on is dropped, here the plan. The column list loses its
  // brackets and quotes.
  cases.push_back({"a plan dump after the cause",
                   EngineError::make(ErrorKind::ColumnNotFound,
                                     "unable to find column \"zzz\"; valid columns: [\"a\", \"b\", "
                                     "\"name\", \"flag\"]\n\nResolved plan until failure:\n\n\t---> "
                                     "FAILED HERE RESOLVING 'select' <---\nCsv SCAN [x]"),
                   "column 'zzz' not found; the file has: a, b, name, flag"});
  // Only the column's name is taken from the engine's text; the advice about `.alias`, which an R
  // user cannot follow, is dropped.
  cases.push_back({"a duplicate selection",
                   EngineError::make(ErrorKind::Duplicate,
                                     "the name 'a' is duplicate\n\nIt's possible that multiple "
                                     "expressions ... `.alias(\"new_name\")` ..."),
                   "column 'a' is selected twice"});
  cases.push_back({"a late type change, past the rows types are inferred from",
                   EngineError::make(ErrorKind::ComputeError, 
                       "reading 'late.csv': could not parse `2.5` as dtype `i64` at column 'a' "
                       "(column number 1)\n\nThe current offset in the file is 900 bytes (line 102)."
                       "\n\nYou might want to try:\n- increasing `infer_schema_length`"),
                   "column 'a' holds `2.5` at line 102 of 'late.csv' but was read as integer from "
                   "its first 100 rows (rust_read_csv infers types from the first 100 rows)"});
  cases.push_back({"a bad value among the rows inferred from",
                   EngineError::make(ErrorKind::ComputeError, 
                       "reading 'f.csv': could not parse `" + long_value +
                       "` as dtype `f64` at column 'b' (column number 2)\n\nThe current offset in "
                       "the file is 9 bytes (line 3)."),
                   "column 'b' holds `" + std::string(100, 'x') +
                       "\u2026` at line 3 of 'f.csv', which cannot be read as double"});
  // The engine gives no line number here, so the message falls back to the byte offset, and
  // without a line it does not mention the 100 rows.
  cases.push_back({"a bad value of a pipe, whose lines are not counted",
                   EngineError::make(ErrorKind::ComputeError,
                       "reading '/dev/stdin': could not parse `x` as dtype `bool` at column 'f' "
                       "(column number 3)\n\nThe current offset in the file is 70 bytes.\n\nYou might"),
                   "column 'f' holds `x` at byte 70 of '/dev/stdin', which cannot be read as logical"});
  // The paragraph of advice between the cause and the offset is skipped, while the line number
  // behind it is still picked up.
  cases.push_back({"a ragged row",
                   EngineError::make(ErrorKind::ComputeError, 
                       "reading 'r.csv': found more fields than defined in 'Schema'\n\nConsider "
                       "setting 'truncate_ragged_lines=true'.\n\nThe current offset in the file is "
                       "8 bytes (line 3)."),
                   "'r.csv' line 3 has more fields than the header"});
  // An exception to cutting at the first blank line: here the later paragraphs say what is wrong,
  // so they are kept and joined into one line, the first with ": " and the others with a space.
  cases.push_back({"a malformed CSV text: each paragraph is the cause",
                   EngineError::make(ErrorKind::ComputeError,
                       "reading 'q.csv': invalid csv file\n\nField `\"a,b` is not properly escaped."
                       "\n\nIts quote is still open at the end of the input. The field starts at "
                       "byte 0 (line 1) of the file."),
                   "'q.csv': invalid csv file: Field `\"a,b` is not properly escaped. Its quote is "
                   "still open at the end of the input. The field starts at byte 0 (line 1) of the "
                   "file."});
  // The engine's closing words "which is not read" are replaced by words that name the routine
  // called.
  cases.push_back(
      {"a Parquet column of a type not read",
       EngineError::make(ErrorKind::InvalidOperation,
                         "reading 'f.parquet': column 's' is a STRUCT, which is not read"),
       "column 's' of 'f.parquet' is a STRUCT, which rust_read_csv does not read"});
  // A text that matches no known pattern passes through unchanged.
  cases.push_back({"a message of the engine's own stays",
                   EngineError::make(ErrorKind::ComputeError, "output is the same file as the input"),
                   "output is the same file as the input"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The same routine name serves all cases, as it shows only in the texts that mention the
    // routine.
    EXPECT_EQ(engine_error_text(c.error, "rust_read_csv"), c.want);
  }
}

TEST(EngineErrorTextTest, ALongColumnListIsCut) {
  std::string list;
  // Builds `"col0", "col1", ...` with the separator before every name but the first. The names
  // alone come to 5,890 bytes, over ten times the length allowed below.
  for (int i = 0; i < 1000; ++i) list += (i ? ", \"col" : "\"col") + std::to_string(i) + "\"";
  const EngineError e = EngineError::make(
      ErrorKind::ColumnNotFound, "unable to find column \"x\"; valid columns: [" + list + "]");
  const std::string text = engine_error_text(e, "rust_filter");
  EXPECT_TRUE(text.starts_with("column 'x' not found; the file has: col0, col1, ")) << text;
  // The list ends with a note that there are more columns, so that a reader does not take the
  // names shown for all of them.
  EXPECT_TRUE(text.ends_with(" more")) << text;
  EXPECT_LT(text.size(), 500u);
}

TEST(EngineErrorTextTest, LongNamesAndValuesAreShortened) {
  // The path is 311 bytes long: 302 up to the second slash and 9 for the file name, in which each
  // é takes two bytes.
  const std::string path = "/" + std::string(300, 'd') + "/\u00e9t\u00e9.csv";
  const std::string shown = shorten_name(path);
  // A long name keeps its first and last 120 bytes, so both the root and the file name stay
  // readable. A name of 256 bytes is still left whole.
  EXPECT_EQ(shown, path.substr(0, 120) + "\u2026" + path.substr(path.size() - 120));
  EXPECT_EQ(shorten_name(std::string(256, 'a')), std::string(256, 'a'));
  // A cut never splits a character: 'é' is two bytes, so the tail starts at a character.
  const std::string wide = std::string(130, 'a') + std::string(200, 'x') + "\u00e9" + std::string(119, 'b');
  // The last 120 bytes would begin with the second byte of the é, as 119 letters follow it. The
  // tail therefore starts one byte earlier and is 121 bytes long.
  const std::string cut = shorten_name(wide);
  EXPECT_TRUE(vexil::is_valid_utf8(cut)) << cut;
  EXPECT_TRUE(cut.ends_with("\u00e9" + std::string(119, 'b'))) << cut;
  // A quoted value in any other engine text is cut as the parse error's value is.
  const EngineError e = EngineError::make(
      ErrorKind::ComputeError, "cannot append `" + std::string(500, 'v') + "` to enum `e`\n\nhint");
  // The 500-byte value is cut to 100 characters, the short name `e` stays whole, and the hint
  // after the blank line is dropped.
  EXPECT_EQ(engine_error_text(e, "rust_read_csv"),
            "cannot append `" + std::string(100, 'v') + "\u2026` to enum `e`");
}

// Covers errors that say too little by themselves: the path, column or number comes from the
// call's arguments, in the order path, column, number.
TEST(EngineErrorTextTest, FilesAndArgumentsTheEngineCannotNameAreNamed) {
  const std::filesystem::path dir =
      std::filesystem::path(::testing::TempDir()) / "message_text_empty";
  std::filesystem::create_directories(dir);
  const std::string folder = dir.string();
  const std::string pattern = folder + "/*.csv";
  const std::string u8_file = (dir / "u.parquet").string();
  // Gives the unsigned-integer cases a real file to name. The temporary stream closes at the end
  // of the statement, so the file is written before any case runs.
  std::ofstream(u8_file) << "PAR1";
  const auto parquet = [](std::string text) {
    return EngineError::make(ErrorKind::ComputeError,
                             "reading 'd/v.parquet': parquet: " + std::move(text));
  };
  // One error for three cases; the argument and the routine choose the words. A folder gives "no
  // CSV file in folder" or "no Parquet file in folder" by the routine, a pattern gives "no file
  // matches".
  const EngineError no_source = EngineError::compute("expected at least 1 source");
  struct Case {
    const char* what;
    EngineError error;
    std::string routine;
    CallArguments args;
    std::string want;
  };
  const Case cases[] = {
      {"a logical type the reader does not take",
       parquet("Not yet supported: column 'var' is a VARIANT, which is not read"),
       "rust_read_parquet",
       {},
       "column 'var' of 'd/v.parquet' is a VARIANT, which rust_read_parquet does not read"},
      {"a logical type the format does not define",
       parquet("Not yet supported: column 'var' has an unknown logical type (id 2555), which is "
               "not read"),
       "rust_read_parquet",
       {},
       "column 'var' of 'd/v.parquet' has an unknown logical type (id 2555), which "
       "rust_read_parquet does not read"},
      {"a column order the reader does not take",
       parquet("Not yet supported: column 'x' has the column order IEEE_754_TOTAL_ORDER, which is "
               "not read"),
       "rust_read_parquet",
       {},
       "column 'x' of 'd/v.parquet' has the column order IEEE_754_TOTAL_ORDER, which "
       "rust_read_parquet does not read"},
      {"a file without the end marker",
       parquet("File out of specification: The file must end with PAR1"),
       "rust_read_parquet",
       {"d"},
       "'d/v.parquet' is not a Parquet file (it does not end with the Parquet marker)"},
      {"a file too short to be one",
       parquet("File out of specification: A parquet file must contain a header and footer with at "
               "least 12 bytes"),
       "rust_read_parquet",
       {"d"},
       "'d/v.parquet' is not a Parquet file (it holds fewer than the 12 bytes every Parquet file "
       "has)"},
      {"an empty folder of CSV files",
       no_source,
       "rust_read_csv",
       {folder},
       "no CSV file in folder '" + folder + "'"},
      {"an empty folder of Parquet files",
       no_source,
       "rust_read_parquet",
       {folder},
       "no Parquet file in folder '" + folder + "'"},
      {"a pattern matching nothing",
       no_source,
       "rust_sort",
       {pattern},
       "no file matches '" + pattern + "'"},
      {"a folder of CSV and other files",
       mixed_folder("d/a.csv", "d/b.txt"),
       "rust_read_csv",
       {"d"},
       "folder 'd' holds files of different types ('d/a.csv', 'd/b.txt'); give a pattern such as "
       "'d/*.csv'"},
      {"a folder of Parquet and other files, named with its slash",
       mixed_folder("d/a.parquet", "d/b.csv"),
       "rust_read_parquet",
       {"d/"},
       "folder 'd/' holds files of different types ('d/a.parquet', 'd/b.csv'); give a pattern such "
       "as 'd/*.parquet'"},
      {"a folder whose first file's name holds the engine's separator",
       mixed_folder("d/a, second path: d/x.csv", "d/b.txt"),
       "rust_sink_parquet",
       {"d"},
       "folder 'd' holds files of different types ('d/a, second path: d/x.csv', 'd/b.txt'); give a "
       "pattern such as 'd/*.csv'"},
      {"unsigned 8-bit integers in a file",
       unsigned_column("8", "u8"),
       "rust_read_parquet",
       {u8_file},
       "column 'u8' of '" + u8_file +
           "' holds unsigned 8-bit integers, which rust_read_parquet does not read"},
      {"unsigned 16-bit integers in a folder, whose files the argument does not name",
       unsigned_column("16", "u16"),
       "rust_read_parquet",
       {folder},
       "column 'u16' holds unsigned 16-bit integers, which rust_read_parquet does not read"},
      {"text compared with a number",
       EngineError::compute("cannot compare string with numeric type (f64)"),
       "rust_filter",
       {"f.csv", "name", 1.0},
       "column 'name' is text and cannot be compared with the number 1"},
      {"text compared with a fraction",
       EngineError::compute("cannot compare string with numeric type (f64)"),
       "rust_filter",
       {"f.csv", "name", -2.5},
       "column 'name' is text and cannot be compared with the number -2.5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string text = engine_error_text(c.error, c.routine, c.args);
    EXPECT_EQ(text, c.want);
    // The comparison above already fixes the text; these two checks guard the table itself, so
    // that no expected text comes to repeat the engine's "Not yet supported".
    EXPECT_EQ(text.find("not yet"), std::string::npos);
    EXPECT_EQ(text.find("Not yet"), std::string::npos);
  }
  // Reached even when a case fails, as EXPECT checks do not leave the function.
  std::filesystem::remove_all(dir);
}

// Goes through the `failure` functions and not `engine_error_text` alone, because what they put
// before the cause also uses up R's limited length.
TEST(EngineErrorTextTest, LongNamesAndPathsKeepTheCauseInWhatRShows) {
  // 2,000-byte paths and names; a path holding "': " in its folder; values holding backticks.
  std::string deep = "/";
  // Nine folder names of 220 letters, each with its slash, make 1 + 9 * 221 = 1,990 bytes. Long
  // paths need many parts, as common file systems allow 255 bytes for one name.
  for (int i = 0; i < 9; ++i) deep += std::string(220, char('a' + i)) + "/";
  const std::string csv = deep + "f.csv";
  const std::string name(2000, 'n');
  // Holds "': ", the same characters that end the path in the engine's "reading '...': " prefix. A
  // search for the first such mark would stop inside the folder's name.
  const std::string quoted = "/tmp/it's: here': x";
  // 150 backticks, the character that also closes the engine's quoted value, so the end of the
  // value can be found only by the words that follow it.
  const std::string ticks = std::string(150, '`') + "v";
  // Only the end of the message is given, since the cause stands last and is what a plain cut at
  // R's limit would remove.
  struct Case {
    const char* what;
    std::string message;  // what R shows, before it is fitted to R's length
    std::string cause;    // the end of it, which must be shown whole
  };
  const auto compute = [](std::string text) {
    return EngineError::make(ErrorKind::ComputeError, std::move(text));
  };
  // Where a path and a name are both about 2,000 bytes, each has to be shortened on its own for
  // the words after them to fit. In the mixed folder the two files show as '…/a.csv' and
  // '…/z.txt', without the long folder they share. In the malformed field the 100 characters kept
  // are the opening quote and 99 backticks. The value `a`b` must come out whole and not end at its
  // inner backtick.
  const Case cases[] = {
      {"a long path and column name in a parse error",
       failure::collect_csv(
           "rust_read_csv", csv,
           compute("reading '" + csv + "': could not parse `x` as dtype `i64` at column '" + name +
                   "' (column number 1)\n\nThe current offset in the file is 9 "
                   "bytes (line 3).")),
       "/f.csv', which cannot be read as integer"},
      {"a long path and column name of a type not read",
       failure::collect_parquet(deep, compute("reading '" + deep +
                                              "v.parquet': parquet: Not yet supported: "
                                              "column '" +
                                              name + "' is a VARIANT, which is not read")),
       "/v.parquet' is a VARIANT, which rust_read_parquet does not read"},
      {"a long column name not found",
       failure::sort_by(
           csv, name,
           EngineError::make(ErrorKind::ColumnNotFound,
                             "unable to find column \"" + name + "\"; valid columns: [\"a\"]")),
       "nnn' not found; the file has: a"},
      {"a long column a later file lacks",
       failure::collect_parquet(
           deep, compute("reading '" + deep +
                         "p2.parquet': error with column selection, "
                         "consider enabling `allow_missing_columns`: did not find column "
                         "in file: " +
                         name)),
       "nnn', which the first file of the scan has"},
      {"a long path that is no Parquet file",
       failure::collect_parquet(deep, compute("reading '" + deep +
                                              "x.csv': parquet: File out of "
                                              "specification: The file must end with PAR1")),
       "/x.csv' is not a Parquet file (it does not end with the Parquet marker)"},
      {"a long folder holding files of two types",
       failure::collect_csv("rust_read_csv", deep, mixed_folder(deep + "a.csv", deep + "z.txt")),
       "holds files of different types ('\u2026/a.csv', '\u2026/z.txt'); give a pattern such as '" +
           shorten_name(deep + "*.csv") + "'"},
      {"a long pattern matching nothing",
       failure::collect_csv("rust_read_csv", deep + "*.csv", compute("expected at least 1 source")),
       "/*.csv'"},
      {"a folder whose name holds \"': \"",
       failure::collect_csv(
           "rust_read_csv", quoted,
           compute("reading '" + quoted +
                   "/r.csv': found more fields than defined in "
                   "'Schema'\n\nConsider setting 'truncate_ragged_lines=true'.\n\nThe "
                   "current offset in the file is 8 bytes (line 3).")),
       ": '" + quoted + "/r.csv' line 3 has more fields than the header"},
      {"a file whose name holds \"': \"",
       failure::collect_parquet(quoted, compute("reading '" + quoted +
                                                "': parquet: Not yet supported: column "
                                                "'s' is a GEOMETRY, which is not read")),
       ": column 's' of '" + quoted + "' is a GEOMETRY, which rust_read_parquet does not read"},
      {"a malformed field holding backticks",
       failure::collect_csv(
           "rust_read_csv", "q.csv",
           compute("reading 'q.csv': invalid csv file\n\nField `\"" + ticks +
                   "` is not properly escaped.\n\nIts quote is still open at the end of "
                   "the input. The field starts at byte 0 (line 1) of the file.")),
       "'q.csv': invalid csv file: Field `\"" + ticks.substr(0, 99) +
           "\u2026` is not properly escaped. Its quote is still open at the end of the input. The "
           "field "
           "starts at byte 0 (line 1) of the file."},
      {"a value holding backticks",
       failure::collect_csv(
           "rust_read_csv", "b.csv",
           compute("reading 'b.csv': could not parse `a`b` as dtype `i64` at column 'c' "
                   "(column number 1)\n\nThe current offset in the file is 9 bytes (line "
                   "2).")),
       ": column 'c' holds `a`b` at line 2 of 'b.csv', which cannot be read as integer"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string shown = fitted(c.message);
    // Equality means that `fit_r_message` had nothing to cut or escape: the message was already
    // short enough when it was composed.
    EXPECT_EQ(shown, c.message) << "cut by R's length";
    EXPECT_TRUE(shown.ends_with(c.cause)) << shown;
    EXPECT_TRUE(vexil::is_valid_utf8(shown));
  }
}

// Checks the last step on its own: any bytes may come in, and what goes out must be valid UTF-8
// within the limit and end at its terminator.
TEST(FitRMessageTest, ValidUtf8WithinRsLimit) {
  struct Case {
    const char* what;
    std::string text;
    std::string want;
  };
  // The longest text that must pass unchanged; one more byte and the cut sets in.
  const std::string at_limit(kRMessageBytes, 'a');
  // An invalid byte becomes four visible characters such as `\xe9`, and a NUL becomes `\0`, since
  // a real one would end the C string early. The NUL case passes its length, as the constructor
  // without one would stop at the NUL. In the last case the ellipsis takes three bytes of UTF-8,
  // so only kRMessageBytes - 3 letters stay and the result is exactly at the limit.
  std::vector<Case> cases = {
      {"plain text", "DOVANI: x", "DOVANI: x"},
      {"an invalid byte", "caf\xe9.txt", "caf\\xe9.txt"},
      {"a cut sequence at the end", "a\xc3", "a\\xc3"},
      {"a NUL", std::string("a\0b", 3), "a\\0b"},
      {"valid characters stay", "caf\u00e9 \u2026", "caf\u00e9 \u2026"},
      {"exactly at the limit", at_limit, at_limit},
      {"one byte over", at_limit + "b", std::string(kRMessageBytes - 3, 'a') + "\u2026"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(fitted(c.text), c.want);
  }
  // A cut never splits a character, and escapes count towards the limit.
  for (const std::string& piece : {std::string("\u00e9"), std::string("\xff"), std::string(1, '\0')}) {
    // The input is at least twice the limit before escaping. Escapes lengthen it further, a 0xFF
    // byte from one byte to four and a NUL from one to two, so a count of input bytes would
    // overrun the limit.
    std::string text;
    while (text.size() < 2 * kRMessageBytes) text += piece;
    const std::string out = fitted(text);
    SCOPED_TRACE(out.substr(0, 8));
    // At most the limit and not equal to it: the cut falls between whole characters, which can
    // leave some bytes unused.
    EXPECT_LE(out.size(), kRMessageBytes);
    EXPECT_TRUE(out.ends_with("\u2026"));
    EXPECT_TRUE(vexil::is_valid_utf8(out));
  }
}

}  // namespace
}  // namespace rdovani
