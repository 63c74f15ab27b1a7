/// Test support: a Parquet file in memory read back as one line of text per column (or the error's
/// text), at one and at four threads, and footer edits by schema element.
#pragma once

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "vexil-core/frame/frame.h"
#include "vexil-io/parquet/read/file_reader.h"
#include "vexil-io/tests/support/parquet_footer_edit.h"
#include "vexil-testing/testing.h"

namespace vexil::io::testing {

using FooterEdit = std::function<void(parquet::format::FileMetaData&)>;

/// How a refusal of a damaged file reads in the text of `read_text`, before its own words.
inline constexpr const char* kOutOfSpec = "error: parquet: File out of specification: ";

/// Returns `file` with its footer changed by `edit`.
inline std::vector<uint8_t> edited(const std::vector<uint8_t>& file, const FooterEdit& edit) {
  parquet::format::FileMetaData footer = footer_record(file);
  edit(footer);
  return with_footer(file, footer);
}

/// Returns the schema element named `name` (a missing one fails the test).
inline parquet::format::SchemaElement& element(parquet::format::FileMetaData& f,
                                               std::string_view name) {
  for (parquet::format::SchemaElement& e : f.schema) {
    if (e.name == name) return e;
  }
  ADD_FAILURE() << "no schema element " << name;
  return f.schema.front();
}

/// The frame's height and width, then per column its name, type and values.
inline std::string frame_text(const DataFrame& f) {
  std::string out = fmt::format("{}x{}\n", f.height(), f.width());
  for (const Column& c : f.columns()) {
    const Series s = c.materialized_series();
    out += std::string(c.name()) + " " + s.dtype().debug() + ":";
    for (size_t i = 0; i < s.len(); ++i) {
      const AnyValue v = s.get_value_unchecked(i);
      out += any_value_debug(v);
      // Lists show their values, not their kind alone.
      if (const auto* list = v.get_if<av::List>()) {
        const Series inner(list->series);
        out += "[";
        for (size_t j = 0; j < inner.len(); ++j)
          out += any_value_debug(inner.get_value_unchecked(j)) + " ";
        out += "]";
      }
      out += ",";
    }
    out += "\n";
  }
  return out;
}

/// The frame's text, or "error: " and the error's text.
inline std::string read_text(const std::vector<uint8_t>& bytes) {
  ParquetFileReader reader(SharedBytes::from_vector(bytes));
  Result<DataFrame> f = reader.read_to_frame();
  if (!f) return "error: " + f.error().display();
  return frame_text(*f);
}

/// Reads `bytes` at one and at four threads, in a child each, and checks that `check` holds.
inline void expect_read_at_both_thread_counts(
    const std::vector<uint8_t>& bytes, const std::function<bool(const std::string&)>& check) {
  for (const char* threads : {"1", "4"}) {
    SCOPED_TRACE(fmt::format("{} threads", threads));
    EXPECT_EQ(test::run_in_child({{"VEXIL_MAX_THREADS", threads}},
                                 [&] {
                                   const std::string text = read_text(bytes);
                                   const bool ok = check(text);
                                   if (!ok) std::fprintf(stderr, "read: %s\n", text.c_str());
                                   return ok;
                                 }),
              0);
  }
}

}  // namespace vexil::io::testing
