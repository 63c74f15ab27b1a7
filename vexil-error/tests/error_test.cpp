/// Tests of error values, their texts and the error mode.
#include "vexil-error/error.h"

#include <cerrno>

#include "vexil-error/debug_text.h"
#include "vexil-error/lazy_cell.h"
#include "vexil-error/macros.h"
#include "vexil-error/utf8.h"
#include "vexil-testing/testing.h"

namespace vexil {
namespace {

// Checks error texts, context chains, propagation macros, the error mode, LazyCell poisoning and
// UTF-8 validation, mostly against exact expected values. Cases that depend on environment
// variables run in a child process, because the mode is cached for the life of a process; a body
// that returns true is expected to give exit code 0. The tests that build errors in the parent
// process rely on plain mode there, since the other modes would throw or lengthen the messages.
TEST(ErrorTest, DisplayPrefixes) {
  struct Case {
    ErrorKind kind;
    const char* expected;
  } cases[] = {
      {ErrorKind::ColumnNotFound, "not found: m"},
      {ErrorKind::ComputeError, "m"},
      {ErrorKind::Duplicate, "duplicate: m"},
      {ErrorKind::NoData, "no data: m"},
      {ErrorKind::SchemaFieldNotFound, "field not found: m"},
      {ErrorKind::StructFieldNotFound, "field not found: m"},
      {ErrorKind::ShapeMismatch, "lengths don't match: m"},
      {ErrorKind::StringCacheMismatch, "string caches don't match: m"},
      {ErrorKind::OutOfBounds, "m"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(error_kind_name(c.kind));
    EXPECT_EQ(EngineError::make(c.kind, "m").display(), c.expected);
  }
}

TEST(ErrorTest, ContextChains) {
  auto e = EngineError::duplicate("k").add_context("c");
  EXPECT_EQ(e.display(), "duplicate: k: c");
  EXPECT_EQ(e.debug().rfind("Context { error: Duplicate", 0), 0u) << e.debug();
  // Two layers show the order of the walk: the base error comes first, then contexts in the order
  // they were added.
  auto n = EngineError::no_data("n").add_context("c1").add_context("c2");
  EXPECT_EQ(n.display(), "no data: n: c1: c2");
  // Copying must duplicate both context layers, as the display text is rebuilt from the copy's own
  // chain.
  EngineError copy = n;
  EXPECT_EQ(copy.display(), n.display());
}

TEST(ErrorTest, IoErrorDisplay) {
  auto io = IoError::from_errno(ENOENT);
  auto plain = EngineError::io(io);
  // Compares with io.text rather than a literal, so the test does not depend on the platform's
  // wording. IO errors get no prefix.
  EXPECT_EQ(plain.display(), io.text);
  auto with_msg = EngineError::io(io, err_string_from("m"));
  EXPECT_EQ(with_msg.display(), "m");
  EXPECT_NE(with_msg.debug().find("msg: Some(ErrString(\"m\"))"), std::string::npos);
}

TEST(ErrorTest, DebugTextEscapes) {
  // The message holds a quote, a backslash and a newline, and each must come out as a
  // two-character escape.
  EXPECT_EQ(EngineError::compute("a\"b\\\n").debug(), "ComputeError(ErrString(\"a\\\"b\\\\\\n\"))");
  EXPECT_EQ(debug_str_list(std::vector<std::string>{"a", "b"}), "[\"a\", \"b\"]");
}

TEST(ErrorTest, StaticMessagesStayStatic) {
  auto s = err_string_from_static("fixed");
  EXPECT_TRUE(s.is_static());
}

Status fails() { VEXIL_BAIL(InvalidOperation, "bad {}", 1); }
Result<int> passes_through() {
  // The failed Status becomes a Result<int>: the macro returns a plain EngineError, which converts
  // to either type.
  VEXIL_TRY(fails());
  return 1;
}
Result<int> value() { return 7; }
Result<int> assigns() {
  // Expands to several statements, so v is declared in this function's scope and remains usable
  // below.
  VEXIL_ASSIGN_OR_RETURN(int v, value());
  VEXIL_ENSURE(v == 7, ComputeError, "v was {}", v);
  return v + 1;
}

TEST(ErrorTest, Macros) {
  EXPECT_ENGINE_ERROR(InvalidOperation, "bad 1", passes_through());
  ASSERT_OK_AND_ASSIGN(int v, assigns());
  EXPECT_EQ(v, 8);
  // The expected text comes from stringizing the condition, so it repeats the source spelling.
  EXPECT_PANIC("assertion failed: 1 == 2", VEXIL_ASSERT(1 == 2));
  EXPECT_PANIC("custom", VEXIL_ASSERT(false, "custom"));
}

TEST(ErrorTest, ErrorModeFromEnvironment) {
  using E = std::optional<std::string>;
  // The first row shows that panic mode outranks backtrace mode. The rows with "true", "01", " 1"
  // and empty text show that only the exact value "1" counts.
  struct Case {
    E panic;
    E backtrace;
    ErrorMode expected;
  } cases[] = {
      {"1", "1", ErrorMode::PanicOnError},
      {"true", std::nullopt, ErrorMode::PlainMessage},
      {"01", std::nullopt, ErrorMode::PlainMessage},
      {" 1", std::nullopt, ErrorMode::PlainMessage},
      {"", std::nullopt, ErrorMode::PlainMessage},
      {std::nullopt, "1", ErrorMode::AppendBacktrace},
  };
  for (const auto& c : cases) {
    // A fresh child is needed for each row, since the first error_mode call fixes the mode for
    // that process.
    int code = test::run_in_child(
        {{"VEXIL_PANIC_ON_ERR", c.panic}, {"VEXIL_BACKTRACE_IN_ERR", c.backtrace}},
        [&] { return error_mode() == c.expected; });
    EXPECT_EQ(code, 0) << c.panic.value_or("<unset>") << " / " << c.backtrace.value_or("<unset>");
  }
}

TEST(ErrorTest, ModeIsReadOnce) {
  // The first error fixes plain mode before the variable is set. If the mode were read again, the
  // second compute would throw instead of returning.
  int code = test::run_in_child({{"VEXIL_PANIC_ON_ERR", std::nullopt}}, [] {
    (void)EngineError::compute("first");
    ::setenv("VEXIL_PANIC_ON_ERR", "1", 1);
    return EngineError::compute("second").display() == "second";
  });
  EXPECT_EQ(code, 0);
}

TEST(ErrorTest, PanicModeAndBacktraceMode) {
  EXPECT_EQ(test::run_in_child({{"VEXIL_PANIC_ON_ERR", "1"}},
                                  [] {
                                    // In panic mode compute throws while building the message, so
                                    // reaching the final return means that no panic occurred.
                                    try {
                                      (void)EngineError::compute("boom");
                                    } catch (const Panic& p) {
                                      return p.message() == "boom";
                                    }
                                    return false;
                                  }),
            0);
  EXPECT_EQ(test::run_in_child({{"VEXIL_PANIC_ON_ERR", std::nullopt}, {"VEXIL_BACKTRACE_IN_ERR", "1"}},
                                  [] {
                                    // Even a static text becomes owned here, because the backtrace
                                    // has to be appended to it.
                                    auto s = err_string_from_static("m");
                                    return !s.is_static() && s.text().rfind("m\n\n", 0) == 0 &&
                                           s.text().find("backtrace:\n") != std::string_view::npos;
                                  }),
            0);
}

TEST(LazyCellTest, PoisonedAfterFailedBuild) {
  int calls = 0;
  auto init = [&]() -> int {
    ++calls;
    throw Panic("build failed");
  };
  // Init throws a plain Panic, not a TransientPanic, so the cell is poisoned. The second get must
  // panic without running init again, which leaves calls at 1.
  LazyCell<int, decltype(init)> cell(init);
  EXPECT_PANIC("build failed", cell.get());
  EXPECT_PANIC("Lazy instance has previously been poisoned", cell.get());
  EXPECT_EQ(calls, 1);
}

TEST(Utf8Test, Validation) {
  // The long ASCII row takes the eight-byte path. The invalid rows cover a cut sequence, an
  // overlong form, a surrogate (0xD800) and a value above the limit (0x110000). In the last row
  // the first eight bytes include 0xE2, so the fast path declines and the byte path finds the
  // missing third byte.
  struct Case {
    std::string bytes;
    bool valid;
  } cases[] = {
      {"plain ascii text longer than eight", true},
      {"\xC3\xA9", true},
      {"\xE2\x82\xAC", true},
      {"\xF0\x9F\x98\x80", true},
      {"\xC3", false},
      {"\xC0\xAF", false},
      {"\xED\xA0\x80", false},
      {"\xF4\x90\x80\x80", false},
      {"abcdefg\xE2\x82", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_valid_utf8(c.bytes), c.valid) << debug_str(c.bytes);
}

}  // namespace
}  // namespace vexil
