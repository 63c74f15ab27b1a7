/// The engine's errors told in the package's terms, and messages made fit for R.
#include "src/lib/message_text.h"

#include <fmt/format.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

#include "src/lib/number_text.h"
#include "vexil-error/debug_text.h"
#include "vexil-error/error.h"
#include "vexil-error/utf8.h"
#include "vexil-utils/interrupt.h"
#include "vexil-utils/utf8_lossy.h"

namespace rdovani {

namespace {

constexpr size_t kValueBytes = 100;
// The CSV routines infer column types from this many rows (the reader's default).
constexpr int kInferRows = 100;

// Returns `s` cut to at most `limit` bytes on a character boundary, with "…" when cut.
std::string cut_text(std::string_view s, size_t limit) {
  if (s.size() <= limit) return std::string(s);
  size_t end = limit;
  while (end > 0 && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80) --end;
  return std::string(s.substr(0, end)) + "\u2026";
}

// The start of the character holding byte `i` of `s`.
size_t char_start(std::string_view s, size_t i) {
  while (i > 0 && i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) --i;
  return i;
}

// Cuts every `quoted` value over kValueBytes in `text` to its first kValueBytes with "…".
std::string cut_quoted_values(std::string_view text) {
  std::string out;
  size_t at = 0;
  while (at < text.size()) {
    const size_t open = text.find('`', at);
    const size_t close = open == std::string_view::npos ? open : text.find('`', open + 1);
    if (close == std::string_view::npos) break;
    out.append(text.substr(at, open + 1 - at));
    out += cut_text(text.substr(open + 1, close - open - 1), kValueBytes);
    out += '`';
    at = close + 1;
  }
  out.append(text.substr(std::min(at, text.size())));
  return out;
}

// The text between `open` (after `from`) and the next `close`; absent when either is missing.
std::optional<std::string_view> between(std::string_view s, std::string_view open,
                                        std::string_view close, size_t from = 0) {
  const size_t a = s.find(open, from);
  if (a == std::string_view::npos) return std::nullopt;
  const size_t b = s.find(close, a + open.size());
  if (b == std::string_view::npos) return std::nullopt;
  return s.substr(a + open.size(), b - a - open.size());
}

// The engine's own text up to its first blank line: what follows is a plan dump or a hint that
// names options of another interface.
std::string_view first_paragraph(std::string_view s) {
  const size_t end = s.find("\n\n");
  return end == std::string_view::npos ? s : s.substr(0, end);
}

// A context that only names the operation that failed ('csv scan', 'filter', 'join' failed).
bool is_operation_trail(std::string_view msg) {
  if (msg.size() < 2 || msg.front() != '\'') return false;
  const size_t close = msg.find('\'', 1);
  if (close == std::string_view::npos) return false;
  const std::string_view name = msg.substr(1, close - 1);
  const std::string_view rest = msg.substr(close + 1);
  return (rest.empty() || rest == " failed") &&
         std::all_of(name.begin(), name.end(), [](char c) {
           return std::islower(static_cast<unsigned char>(c)) || c == ' ' || c == '_';
         });
}

// R's words for the engine's type names.
std::string type_in_words(std::string_view dtype) {
  if (dtype == "i8" || dtype == "i16" || dtype == "i32" || dtype == "i64" || dtype == "u8" ||
      dtype == "u16" || dtype == "u32" || dtype == "u64") {
    return "integer";
  }
  if (dtype == "f32" || dtype == "f64") return "double";
  if (dtype == "bool") return "logical";
  if (dtype == "str") return "text";
  if (dtype.starts_with("datetime")) return "datetime";
  return std::string(dtype);
}

// The OS's words for an errno, as a phrase: "no such file or directory".
std::string os_words(int code) {
  std::string words = vexil::IoError::from_errno(code).text;
  if (const size_t p = words.rfind(" (os error "); p != std::string::npos) words.resize(p);
  if (!words.empty()) words[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(words[0])));
  return words;
}

struct Unwrapped {
  const vexil::EngineError* base = nullptr;
  // The file a context names ("reading '<path>'"), when one does.
  std::optional<std::string> file;
  // The column the Parquet reader was building ("reading column '<name>'"), when it says.
  std::optional<std::string_view> column;
  // Contexts that say more than the failing operation, innermost first.
  std::vector<std::string_view> notes;
};

Unwrapped unwrap(const vexil::EngineError& error) {
  Unwrapped u;
  std::vector<const vexil::EngineError*> chain;
  const vexil::EngineError* e = &error;
  while (e->kind() == vexil::ErrorKind::Context && e->inner() != nullptr) {
    chain.push_back(e);
    e = e->inner();
  }
  u.base = e;
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    const std::string_view msg = (*it)->message();
    if (is_operation_trail(msg)) continue;
    if (msg.starts_with("reading '") && msg.ends_with("'")) {
      if (!u.file) u.file = std::string(msg.substr(9, msg.size() - 10));
      continue;
    }
    constexpr std::string_view kColumn = "reading column '";
    if (msg.starts_with(kColumn) && msg.size() > kColumn.size() && msg.ends_with("'")) {
      if (!u.column) u.column = msg.substr(kColumn.size(), msg.size() - kColumn.size() - 1);
      continue;
    }
    u.notes.push_back(msg);
  }
  return u;
}

// "'<path>': no such file or directory" from an I/O error whose text is the platform's words and
// the path (as the engine writes it), else the words alone.
std::string io_text(const vexil::EngineError& base, const std::optional<std::string>& file) {
  const vexil::IoError* io = base.io_error();
  if (io == nullptr) return std::string(first_paragraph(base.message()));
  const std::string words = os_words(io->code);
  const std::string prefix = vexil::IoError::from_errno(io->code).text + ": ";
  std::string_view text = first_paragraph(base.message());
  std::optional<std::string> path = file;
  if (text.starts_with(prefix)) {
    path = std::string(text.substr(prefix.size()));
  } else if (text == vexil::IoError::from_errno(io->code).text) {
    text = {};
  } else if (text != io->text) {
    // A message of the engine's own (the I/O error only carried along): keep its words.
    return std::string(text);
  }
  if (path) return fmt::format("'{}': {}", shorten_name(*path), words);
  return words;
}

// "unable to find column "x"; valid columns: ["a", "b"]" as "column 'x' not found; the file has:
// a, b".
std::optional<std::string> column_not_found_text(std::string_view msg) {
  const std::optional<std::string_view> name = between(msg, "unable to find column \"", "\"; ");
  const std::optional<std::string_view> list = between(msg, "valid columns: [", "]");
  if (!name) return std::nullopt;
  std::string out = fmt::format("column '{}' not found", shorten_name(*name));
  if (!list) return out;
  // The names are quoted debug texts separated by ", ".
  std::string names;
  size_t shown = 0;
  size_t total = 0;
  std::string_view rest = *list;
  while (!rest.empty()) {
    const size_t sep = rest.find("\", \"");
    std::string_view item = sep == std::string_view::npos ? rest : rest.substr(0, sep + 1);
    rest = sep == std::string_view::npos ? std::string_view{} : rest.substr(sep + 3);
    if (item.size() >= 2 && item.front() == '"' && item.back() == '"') {
      item = item.substr(1, item.size() - 2);
    }
    ++total;
    if (names.size() < 400) {
      if (shown > 0) names += ", ";
      names += cut_text(item, 40);
      ++shown;
    }
  }
  if (total == 0) return out + "; the file has no columns";
  out += "; the file has: " + names;
  if (shown < total) out += fmt::format(" and {} more", total - shown);
  return out;
}

// The reader's refusal of a field: "could not parse `v` as dtype `i64` at column 'a' (column number
// 1)", with the line the reader adds ("... (line 102)") and the file.
std::optional<std::string> parse_text(std::string_view msg, const std::optional<std::string>& file,
                                      std::string_view routine) {
  constexpr std::string_view kHead = "could not parse `";
  const size_t head = msg.find(kHead);
  if (head == std::string_view::npos) return std::nullopt;
  const size_t value_begin = head + kHead.size();
  const size_t value_end = msg.find("` as dtype `", value_begin);
  if (value_end == std::string_view::npos) return std::nullopt;
  const std::string_view value = msg.substr(value_begin, value_end - value_begin);
  const std::optional<std::string_view> dtype = between(msg, "` as dtype `", "`", value_end);
  const std::optional<std::string_view> column =
      between(msg, "` at column '", "' (column number", value_end);
  if (!dtype || !column) return std::nullopt;
  std::optional<long long> line;
  if (const std::optional<std::string_view> l = between(msg, "bytes (line ", ")")) {
    line = std::strtoll(std::string(*l).c_str(), nullptr, 10);
  }
  // The line where it is known (a regular file), else the byte offset the reader gives.
  std::string where;
  if (line) {
    where = fmt::format(" at line {}", *line);
  } else if (auto offset = between(msg, "offset in the file is ", " bytes")) {
    where = fmt::format(" at byte {}", *offset);
  }
  if (file) where += fmt::format(" {} '{}'", where.empty() ? "in" : "of", shorten_name(*file));
  const std::string shown = cut_text(value, kValueBytes);
  const std::string type = type_in_words(*dtype);
  // Past the rows inference saw (the header is line 1), the type came from rows before it.
  if (line && *line > kInferRows + 1) {
    return fmt::format(
        "column '{}' holds `{}`{} but was read as {} from its first {} rows ({} infers types from "
        "the first {} rows)",
        shorten_name(*column), shown, where, type, kInferRows, routine, kInferRows);
  }
  return fmt::format("column '{}' holds `{}`{}, which cannot be read as {}", shorten_name(*column),
                     shown, where, type);
}

// A malformed CSV text ("invalid csv file", then what is malformed and where, a paragraph each):
// every paragraph is the cause here, none a hint, so they are kept on one line.
std::optional<std::string> invalid_csv_text(std::string_view msg) {
  constexpr std::string_view kHead = "invalid csv file\n\n";
  if (!msg.starts_with(kHead)) return std::nullopt;
  std::string out = "invalid csv file:";
  for (std::string_view rest = msg.substr(kHead.size()); !rest.empty();) {
    const size_t end = rest.find("\n\n");
    out += ' ';
    out += rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 2);
  }
  // The field may hold backticks itself: it runs to the last of its closing words, after which the
  // reader's text has none.
  constexpr std::string_view kField = "Field `";
  constexpr std::string_view kFieldEnd = "` is not properly escaped.";
  const size_t open = out.find(kField);
  const size_t close = out.rfind(kFieldEnd);
  if (open == std::string::npos || close == std::string::npos || close < open + kField.size()) {
    return cut_quoted_values(out);
  }
  const size_t value = open + kField.size();
  return out.substr(0, value) +
         cut_text(std::string_view(out).substr(value, close - value), kValueBytes) +
         out.substr(close);
}

// A Parquet column of a type the reader refuses, as the reader names it ("column 's' is a STRUCT,
// which is not read", "column 'x' has the column order IEEE_754_TOTAL_ORDER, ..."), with the file
// after the column when it is known: "column 's' of '<path>' is a STRUCT, which rust_read_parquet
// does not read".
std::optional<std::string> unread_type_text(std::string_view msg,
                                            const std::optional<std::string>& file,
                                            std::string_view routine) {
  constexpr std::string_view kRefused = "parquet: Not yet supported: ";
  constexpr std::string_view kHead = "column '";
  constexpr std::string_view kTail = ", which is not read";
  if (msg.starts_with(kRefused)) msg.remove_prefix(kRefused.size());
  if (!msg.starts_with(kHead) || !msg.ends_with(kTail)) return std::nullopt;
  const std::string_view body = msg.substr(kHead.size(), msg.size() - kHead.size() - kTail.size());
  // The type's words hold no quote: the name ends at the last one.
  const size_t close = body.rfind("' ");
  if (close == std::string_view::npos) return std::nullopt;
  const std::string_view words = body.substr(close + 2);
  if (!words.starts_with("is ") && !words.starts_with("has ")) return std::nullopt;
  const std::string of = file ? fmt::format(" of '{}'", shorten_name(*file)) : std::string();
  return fmt::format("column '{}'{} {}, which {} does not read",
                     shorten_name(body.substr(0, close)), of, words, routine);
}

// A footer that is no Parquet footer: "'<path>' is not a Parquet file (...)".
std::optional<std::string> not_parquet_text(std::string_view msg,
                                            const std::optional<std::string>& file) {
  constexpr std::string_view kMarker =
      "parquet: File out of specification: The file must end with PAR1";
  constexpr std::string_view kShort =
      "parquet: File out of specification: A parquet file must contain a header and footer with at "
      "least 12 bytes";
  std::string_view why;
  if (msg == kMarker) {
    why = "it does not end with the Parquet marker";
  } else if (msg == kShort) {
    why = "it holds fewer than the 12 bytes every Parquet file has";
  } else {
    return std::nullopt;
  }
  if (!file) return fmt::format("the file is not a Parquet file ({})", why);
  return fmt::format("'{}' is not a Parquet file ({})", shorten_name(*file), why);
}

// The engine's refusal of a folder whose files have two extensions ("directory contained paths
// with different file extensions: ... first path: <a>, second path: <b>. Please use a glob
// pattern ..."), told with the folder and a pattern of the routine's file type.
std::optional<std::string> mixed_folder_text(std::string_view msg, std::string_view folder,
                                             std::string_view routine) {
  constexpr std::string_view kHead = "directory contained paths with different file extensions: ";
  constexpr std::string_view kFirst = "first path: ";
  constexpr std::string_view kSecond = ", second path: ";
  constexpr std::string_view kEnd = ". Please use a glob pattern to explicitly specify";
  if (!msg.starts_with(kHead) || folder.empty()) return std::nullopt;
  const size_t first = msg.find(kFirst);
  const size_t end = msg.rfind(kEnd);
  if (first == std::string_view::npos || end == std::string_view::npos || end < first) {
    return std::nullopt;
  }
  const std::string_view paths = msg.substr(first + kFirst.size(), end - first - kFirst.size());
  // Both paths start with the folder as the engine shows it; a file name holding the engine's
  // separator is told apart by it, searched from the end.
  const std::string shown_folder = vexil::utf8_escaped(folder);
  size_t split = paths.rfind(std::string(kSecond) + shown_folder);
  if (split == std::string_view::npos) split = paths.rfind(kSecond);
  if (split == std::string_view::npos) return std::nullopt;
  const std::string dir = vexil::escape_controls(folder);
  const std::string pattern = fmt::format("{}{}*.{}", dir, dir.ends_with('/') ? "" : "/",
                                          routine == "rust_read_parquet" ? "parquet" : "csv");
  // A folder too long to show whole, named four times over (itself, both files, the pattern), would
  // pass R's message length: its files are then shown from the folder on, so that the odd file's
  // name stays in what R shows.
  const bool long_folder = shorten_name(dir) != dir;
  const auto file = [&](std::string_view path) {
    if (long_folder && path.starts_with(shown_folder)) {
      path.remove_prefix(shown_folder.size());
      if (path.starts_with('/')) path.remove_prefix(1);
      return "\u2026/" + shorten_name(vexil::escape_controls(path));
    }
    return shorten_name(vexil::escape_controls(path));
  };
  return fmt::format(
      "folder '{}' holds files of different types ('{}', '{}'); give a pattern such as '{}'",
      shorten_name(dir), file(paths.substr(0, split)), file(paths.substr(split + kSecond.size())),
      shorten_name(pattern));
}

// A Parquet column of unsigned 8- or 16-bit integers, which have no engine column: "cannot create
// series from UInt8" under the reader's "reading column 'u8'".
std::optional<std::string> unsigned_column_text(std::string_view msg, const Unwrapped& u,
                                                const std::optional<std::string>& file,
                                                std::string_view routine) {
  constexpr std::string_view kHead = "cannot create series from UInt";
  if (!u.column || !msg.starts_with(kHead)) return std::nullopt;
  const std::string_view bits = msg.substr(kHead.size());
  if (bits != "8" && bits != "16") return std::nullopt;
  const std::string of = file ? fmt::format(" of '{}'", shorten_name(*file)) : std::string();
  return fmt::format("column '{}'{} holds unsigned {}-bit integers, which {} does not read",
                     shorten_name(*u.column), of, bits, routine);
}

// The file a routine's path argument names, when it is one file (not a folder, not a pattern).
std::optional<std::string> argument_file(std::string_view path) {
  struct stat st {};
  if (path.empty() || path.find('\0') != std::string_view::npos ||
      ::stat(std::string(path).c_str(), &st) != 0 || S_ISDIR(st.st_mode)) {
    return std::nullopt;
  }
  return vexil::escape_controls(path);
}

// The engine finds no source: the folder holds no file, or the pattern matches none.
std::string no_source_text(std::string_view path, std::string_view routine) {
  struct stat st {};
  const std::string shown = shorten_name(vexil::escape_controls(path));
  if (path.find('\0') == std::string_view::npos && ::stat(std::string(path).c_str(), &st) == 0 &&
      S_ISDIR(st.st_mode)) {
    return fmt::format("no {} file in folder '{}'",
                       routine == "rust_read_parquet" ? "Parquet" : "CSV", shown);
  }
  return fmt::format("no file matches '{}'", shown);
}

// Splits "reading '<path>': <message>" at the end of the path. A path may hold "': " itself: the
// search starts past the part of the path the routine's argument gives (up to a pattern's first
// wildcard), so that such a folder or file name stays whole.
std::optional<std::pair<std::string, std::string_view>> split_reading(std::string_view msg,
                                                                      std::string_view argument) {
  constexpr std::string_view kHead = "reading '";
  if (!msg.starts_with(kHead)) return std::nullopt;
  const std::string shown = vexil::escape_controls(argument);
  const std::string_view literal = std::string_view(shown).substr(0, shown.find_first_of("*?["));
  size_t from = kHead.size();
  if (msg.substr(from).starts_with(literal)) from += literal.size();
  const size_t close = msg.find("': ", from);
  if (close == std::string_view::npos) return std::nullopt;
  return std::pair{std::string(msg.substr(kHead.size(), close - kHead.size())),
                   msg.substr(close + 3)};
}

std::string base_text(const Unwrapped& u, std::string_view routine, const CallArguments& args) {
  const vexil::EngineError& base = *u.base;
  std::string_view msg = base.message();
  switch (base.kind()) {
    case vexil::ErrorKind::IO: return io_text(base, u.file);
    case vexil::ErrorKind::ColumnNotFound:
      if (auto text = column_not_found_text(first_paragraph(msg))) return *text;
      break;
    case vexil::ErrorKind::Duplicate:
      if (auto name = between(msg, "the name '", "' is duplicate")) {
        return fmt::format("column '{}' is selected twice", shorten_name(*name));
      }
      break;
    default: break;
  }
  if (auto split = split_reading(msg, args.path)) {
    // The reader named the file in front of its message.
    const std::optional<std::string> file = std::move(split->first);
    msg = split->second;
    if (auto text = parse_text(msg, file, routine)) return *text;
    constexpr std::string_view kLacking =
        "error with column selection, consider enabling `allow_missing_columns`: did not find "
        "column in file: ";
    if (msg.starts_with(kLacking)) {
      return fmt::format("'{}' has no column '{}', which the first file of the scan has",
                         shorten_name(*file),
                         shorten_name(first_paragraph(msg.substr(kLacking.size()))));
    }
    if (auto text = invalid_csv_text(msg))
      return fmt::format("'{}': {}", shorten_name(*file), *text);
    if (msg.starts_with("found more fields than defined")) {
      const std::optional<std::string_view> line = between(msg, "(line ", ")");
      if (!line) {
        return fmt::format("'{}' has a line with more fields than the header", shorten_name(*file));
      }
      return fmt::format("'{}' line {} has more fields than the header", shorten_name(*file),
                         *line);
    }
    if (auto text = unread_type_text(first_paragraph(msg), file, routine)) return *text;
    if (auto text = not_parquet_text(first_paragraph(msg), file)) return *text;
    return fmt::format("'{}': {}", shorten_name(*file), cut_quoted_values(first_paragraph(msg)));
  }
  if (msg == "expected at least 1 source" && !args.path.empty())
    return no_source_text(args.path, routine);
  if (auto text = mixed_folder_text(msg, args.path, routine)) return *text;
  if (msg.starts_with("cannot compare string with numeric type (") && !args.column.empty() &&
      args.value) {
    return fmt::format("column '{}' is text and cannot be compared with the number {}",
                       shorten_name(vexil::escape_controls(args.column)),
                       shortest_decimal(*args.value));
  }
  if (auto text = parse_text(msg, u.file, routine)) return *text;
  if (auto text = invalid_csv_text(msg)) return *text;
  const std::optional<std::string> file = u.file ? u.file : argument_file(args.path);
  if (auto text = unsigned_column_text(msg, u, file, routine)) return *text;
  if (auto text = unread_type_text(first_paragraph(msg), file, routine)) return *text;
  if (auto text = not_parquet_text(first_paragraph(msg), file)) return *text;
  return cut_quoted_values(first_paragraph(base.display()));
}

}  // namespace

std::string shorten_name(std::string_view text) {
  constexpr size_t kLimit = 256;
  constexpr size_t kKept = 120;
  if (text.size() <= kLimit) return std::string(text);
  const size_t head = char_start(text, kKept);
  const size_t tail = char_start(text, text.size() - kKept);
  return std::string(text.substr(0, head)) + "\u2026" + std::string(text.substr(tail));
}

std::string engine_error_text(const vexil::EngineError& error, std::string_view routine,
                              const CallArguments& args) {
  if (vexil::is_interrupted_error(error)) return error.display();
  const Unwrapped u = unwrap(error);
  std::string out = base_text(u, routine, args);
  // A trail the engine wrote into the text itself (": 'parquet scan'") goes the same way.
  for (size_t at = out.rfind(": '");
       at != std::string::npos && is_operation_trail(std::string_view(out).substr(at + 2));
       at = out.rfind(": '")) {
    out.resize(at);
  }
  for (std::string_view note : u.notes) {
    out += ": ";
    out += first_paragraph(note);
  }
  return out;
}

void fit_r_message(std::string_view text, char* out) noexcept {
  const auto* p = reinterpret_cast<const uint8_t*>(text.data());
  const size_t n = text.size();
  // Walks the text piece by piece (a character, an escaped byte), writing while `write` is set;
  // returns the bytes the whole text takes, or stops at `limit`.
  auto walk = [&](bool write, size_t limit) -> size_t {
    size_t used = 0;
    size_t i = 0;
    while (i < n) {
      char piece[5];
      size_t len = 0;
      size_t step = 1;
      if (p[i] == 0) {
        piece[0] = '\\';
        piece[1] = '0';
        len = 2;
      } else if (p[i] < 0x80) {
        piece[0] = static_cast<char>(p[i]);
        len = 1;
      } else {
        size_t bad = 0;
        const size_t seq = vexil::utf8_sequence_length(p + i, n - i, bad);
        if (seq > 0) {
          std::memcpy(piece, p + i, seq);
          len = seq;
          step = seq;
        } else {
          static constexpr char kHex[] = "0123456789abcdef";
          piece[0] = '\\';
          piece[1] = 'x';
          piece[2] = kHex[p[i] >> 4];
          piece[3] = kHex[p[i] & 0xF];
          len = 4;
        }
      }
      if (used + len > limit) return used;
      if (write) std::memcpy(out + used, piece, len);
      used += len;
      i += step;
    }
    return used;
  };
  static constexpr char kCut[] = "\u2026";
  constexpr size_t kCutBytes = sizeof(kCut) - 1;
  size_t used = walk(false, SIZE_MAX);
  if (used <= kRMessageBytes) {
    walk(true, kRMessageBytes);
  } else {
    used = walk(true, kRMessageBytes - kCutBytes);
    std::memcpy(out + used, kCut, kCutBytes);
    used += kCutBytes;
  }
  out[used] = '\0';
}

}  // namespace rdovani
