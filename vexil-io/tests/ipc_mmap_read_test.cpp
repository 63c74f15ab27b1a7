/// The IPC file read with `memory_map`: frames equal to the ordinary read (projected, cut to a row
/// limit, really mapped or read once), the compressed-file fallback and its exact trigger, and a file
/// truncated under arrays already read.
#include "vexil-io/ipc/mmap_reader.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "vexil-core/chunked_array/chunked_array.h"
#include "vexil-core/datatypes/any_value.h"
#include "vexil-core/frame/stack.h"
#include "vexil-core/series/series.h"
#include "vexil-io/ipc/batched_writer.h"
#include "vexil-testing/testing.h"

namespace vexil::io {
namespace {

// Three columns in chunks of the given sizes (one batch each).
DataFrame frame_of(const std::vector<size_t>& chunk_rows) {
  // The counter k runs on across the chunks, so a value tells which row of the whole frame it came
  // from, and a read that mixes up batches shows. Nulls fall at k % 5 == 4 in `a` and k % 7 == 1
  // in `d`, while `s` has none: row 8 is null in `d` only, row 9 in `a` only.
  DataFrame out;
  size_t k = 0;
  for (size_t n : chunk_rows) {
    std::vector<std::optional<int64_t>> a;
    std::vector<std::optional<std::string_view>> s;
    std::vector<std::optional<double>> d;
    for (size_t i = 0; i < n; ++i, ++k) {
      a.push_back(k % 5 == 4 ? std::nullopt : std::optional<int64_t>(int64_t(k)));
      // One text is short enough to sit inside a string view, which holds up to twelve bytes, and
      // the other has to live in a separate data buffer, so both layouts are read back.
      s.push_back(k % 3 == 0 ? "three" : "a value longer than twelve bytes");
      d.push_back(k % 7 == 1 ? std::nullopt : std::optional<double>(double(k) / 4));
    }
    auto piece = frame_new({Column(wrap_column_as_series(Int64Column::from_options(NameStr("a"), a))),
                            Column(wrap_column_as_series(StringColumn::from_options(NameStr("s"), s))),
                            Column(wrap_column_as_series(Float64Column::from_options(NameStr("d"), d)))});
    EXPECT_TRUE(piece.has_value());
    // A width of zero marks the first piece: the fresh frame has no columns to stack onto, so the
    // piece replaces it. An empty `chunk_rows` therefore gives back a frame with no columns.
    if (out.width() == 0) {
      out = std::move(*piece);
    } else {
      // The unchecked stacking needs equal names, order and types on both sides, which holds
      // because each piece is built by the same statement above.
      frame_vstack_owned_unchecked(out, std::move(*piece));
    }
  }
  return out;
}

// Holds a written file's path for the length of a test. The constructor writes and finishes the
// file before any reader can open it, and the destructor removes it, so readers must be made while
// the object lives.
struct TempIpc {
  std::string path;
  TempIpc(const DataFrame& frame, arrow::ipc::IpcCompression codec) {
    char p[] = "/tmp/vexil_ipc_mmap_XXXXXX";
    // mkstemp replaces the X's in place, so `p` has to be a writable array, and the path may be
    // copied only after this call.
    const int fd = mkstemp(p);
    path = p;
    IpcWriterSettings settings{File(fd), nullptr, kNewestCompatLevel, codec};
    auto w = ipc_batched_writer_new(std::move(settings), *frame.schema());
    EXPECT_TRUE(w.has_value());
    EXPECT_OK(ipc_write_frame(*w, frame));
    EXPECT_OK(w->finish());
  }
  ~TempIpc() { ::unlink(path.c_str()); }
  // Opens the file anew on each call, so a mapped and an ordinary reader share no open file. The
  // two differ in `memory_map` alone; other settings are left for the test to fill in.
  IpcReader reader(bool mapped) const {
    IpcReader r;
    auto f = open_file(path);
    EXPECT_TRUE(f.has_value());
    r.file = std::move(*f);
    r.memory_map = mapped;
    return r;
  }
};

// An ASSERT here leaves this helper only, not the calling test, which runs on after a mismatch.
// The width and height checks come first because the loops index both frames without bounds
// checks.
void expect_frames_equal(const DataFrame& got, const DataFrame& want, const std::string& where) {
  ASSERT_EQ(got.width(), want.width()) << where;
  ASSERT_EQ(got.height(), want.height()) << where;
  for (size_t c = 0; c < got.width(); ++c) {
    const Series& g = got.columns()[c].materialized_series();
    const Series& w = want.columns()[c].materialized_series();
    ASSERT_EQ(g.name(), w.name()) << where;
    ASSERT_EQ(g.dtype(), w.dtype()) << where;
    for (size_t i = 0; i < g.len(); ++i) {
      // The comparison has to count null against null as equal, since both frames hold nulls at
      // the same rows.
      EXPECT_TRUE(any_value_eq_missing(g.get_value_unchecked(i), w.get_value_unchecked(i))) << where << " " << i;
    }
  }
}

TEST(IpcMmapReadTest, MappedFramesEqualTheOrdinaryRead) {
  // The batches end at rows 100, 200 and 237, so the limit of 150 cuts the second batch in half
  // and the limit of 200 stops exactly at its end.
  const TempIpc file(frame_of({100, 100, 37}), arrow::ipc::IpcCompression::None);
  struct Case {
    const char* name;
    std::optional<std::vector<size_t>> projection;
    std::optional<size_t> n_rows;
    bool row_index;
    bool promised;
  };
  const Case cases[] = {
      {"whole file", std::nullopt, std::nullopt, false, false},
      {"really mapped", std::nullopt, std::nullopt, false, true},
      {"positions 2 then 0", std::vector<size_t>{2, 0}, std::nullopt, false, true},
      {"row limit inside a batch", std::nullopt, 150, true, false},
      {"row limit at a batch end", std::vector<size_t>{1}, 200, false, false},
  };
  for (const Case& c : cases) {
    IpcReader plain = file.reader(false);
    IpcReader mapped = file.reader(true);
    // Both readers get the same projection, limit and row index, so a difference between the
    // frames can come only from the way the file is read.
    for (IpcReader* r : {&plain, &mapped}) {
      r->projection = c.projection;
      r->n_rows = c.n_rows;
      if (c.row_index) r->row_index = IpcRowIndex{NameStr("idx"), 10};
    }
    // Set on the mapped reader alone. The cases that leave it false still ask for `memory_map` and
    // must give the same frame.
    mapped.no_outside_writer = c.promised;
    ASSERT_OK_AND_ASSIGN(DataFrame want, ipc_reader_finish(std::move(plain)));
    ASSERT_OK_AND_ASSIGN(DataFrame got, ipc_reader_finish(std::move(mapped)));
    expect_frames_equal(got, want, c.name);
  }
}

TEST(IpcMmapReadTest, ARowLimitInsideABatchSaysWhatItCutWhenVerbose) {
  const TempIpc file(frame_of({100, 100}), arrow::ipc::IpcCompression::None);
  IpcReader r = file.reader(true);
  // 150 rows take the first batch whole and 50 rows of the second, so the other 50 rows of that
  // batch are read and then dropped, which is the number in the message.
  r.n_rows = 150;
  ::setenv("VEXIL_VERBOSE", "1", 1);
  testing::internal::CaptureStderr();
  auto got = ipc_reader_finish(std::move(r));
  // The capture ends before the checks, so that their own failure output reaches the console.
  const std::string err = testing::internal::GetCapturedStderr();
  ::unsetenv("VEXIL_VERBOSE");
  // The variable is already unset here, so an early return from a failed check can't leave verbose
  // output on for later tests.
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(got->height(), 150u);
  EXPECT_EQ(err,
            "sliced off 50 rows of the 'DataFrame'. These lines were read because they were in a single chunk.\n");
}

TEST(IpcMmapReadTest, ACompressedFileFallsBackWithOneWarning) {
  const TempIpc file(frame_of({40, 20}), arrow::ipc::IpcCompression::Zstd);
  // The ordinary read runs before the capture starts, so the captured text belongs to the mapped
  // attempt alone.
  ASSERT_OK_AND_ASSIGN(DataFrame want, ipc_reader_finish(file.reader(false)));
  testing::internal::CaptureStderr();
  auto got = ipc_reader_finish(file.reader(true));
  const std::string err = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(got.has_value()) << got.error().display();
  expect_frames_equal(*got, want, "fallback");
  // Comparing the whole text, not a part of it, also proves that the warning comes once for a file
  // of two batches.
  EXPECT_EQ(err,
            "Could not memory_map compressed IPC file, defaulting to normal read. Toggle off 'memory_map' to silence "
            "this warning.\n");
}

TEST(IpcMmapReadTest, OnlyTheExactRefusalFallsBack) {
  const std::string text(arrow::ipc::kMmapCompressedText);
  struct Case {
    const char* name;
    Status attempt;
    bool passes;
  };
  // Each refused case is one step from the real one: the third has the right text under another
  // kind, the fourth has the right kind and one extra period. A check by kind alone, or by the
  // start of the text, would let one of them pass.
  const Case cases[] = {
      {"success", ok(), true},
      {"the refusal", EngineError::compute("{}", text), true},
      {"the text under another kind", EngineError::invalid_operation("{}", text), false},
      {"the text with a suffix", EngineError::compute("{}.", text), false},
      {"another error", EngineError::compute("buffer out of bounds"), false},
  };
  for (const Case& c : cases) {
    testing::internal::CaptureStderr();
    const Status out = mmap_fallback_check(c.attempt);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(out.has_value(), c.passes) << c.name;
    // Only the refusal may write to stderr: a plain success passes in silence, and an error that
    // is handed back prints nothing.
    EXPECT_EQ(!err.empty(), std::string(c.name) == "the refusal") << c.name;
    if (!c.passes) {
      // An error that doesn't trigger the fallback must come back with its message unchanged.
      EXPECT_EQ(out.error().message(), c.attempt.error().message()) << c.name;
    }
  }
}

TEST(IpcMmapReadTest, ArraysReadBeforeTheFileIsTruncatedStayReadable) {
  const TempIpc file(frame_of({64, 64}), arrow::ipc::IpcCompression::None);
  ASSERT_OK_AND_ASSIGN(DataFrame want, ipc_reader_finish(file.reader(false)));
  // `no_outside_writer` is not set here, so the arrays may not depend on the file's pages:
  // touching a mapped page past the end of a truncated file raises SIGBUS and would kill the test
  // process.
  ASSERT_OK_AND_ASSIGN(DataFrame got, ipc_reader_finish(file.reader(true)));
  // Both frames have to be read before this point, because the file holds no bytes afterwards.
  ASSERT_EQ(::truncate(file.path.c_str(), 0), 0);
  expect_frames_equal(got, want, "after truncation");
  // The truncated file itself is refused with an error, not mapped.
  auto empty = ipc_reader_finish(file.reader(true));
  // Opening the empty file still works, so the error has to come from the read itself.
  EXPECT_FALSE(empty.has_value());
}

}  // namespace
}  // namespace vexil::io
