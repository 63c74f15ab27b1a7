/// Tests of the per-range dictionary coding of text columns.
#include "src/lib/text_codes.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "src/lib/column_iter.h"

namespace rdovani {
namespace {

// Rows of `texts` (null where empty optional) in chunks of `chunk` rows.
vexil::StringColumn column_of(const std::vector<std::optional<std::string>>& texts, size_t chunk) {
  std::vector<std::optional<std::string_view>> views;
  for (const auto& t : texts) views.push_back(t ? std::optional<std::string_view>(*t) : std::nullopt);
  const auto whole = vexil::StringColumn::from_options("s", views);
  auto out = whole.slice(0, std::min(chunk, texts.size()));
  for (size_t start = chunk; start < texts.size(); start += chunk) {
    EXPECT_TRUE(out.append(whole.slice(start, std::min(chunk, texts.size() - start))).has_value());
  }
  check_chunk_validity(out);
  return out;
}

TEST(TextCodesTest, RangesDecodeToTheRowsAndSwitchOffForDistinctTexts) {
  const std::vector<std::string> words = {"", "alpha", "a text longer than twelve bytes", "b"};
  std::vector<std::optional<std::string>> rows;
  for (size_t i = 0; i < 3000; ++i) {
    if (i < 2000) {
      rows.push_back(i % 7 == 0 ? std::nullopt : std::optional<std::string>(words[i % 4]));
    } else {
      rows.push_back("distinct " + std::to_string(i));  // the last ranges hold only distinct texts
    }
  }
  const vexil::StringColumn col = column_of(rows, 700);
  const std::vector<TextRange> ranges = code_text_ranges(col, 256);
  size_t next = 0;
  for (const TextRange& r : ranges) {
    SCOPED_TRACE(r.start);
    ASSERT_EQ(r.start, next);
    EXPECT_EQ(r.length, std::min<size_t>(256, rows.size() - r.start));
    next += r.length;
    // Ranges cross the 700-row chunks; the distinct texts from row 2000 on switch coding off.
    EXPECT_EQ(r.coded, r.start + r.length <= 2000 || r.start + r.length - 2000 < r.length / 4);
    if (!r.coded) continue;
    ASSERT_EQ(r.codes.size(), r.length);
    ASSERT_EQ(r.firsts.size(), r.texts.size());
    for (size_t j = 0; j < r.texts.size(); ++j) {
      EXPECT_EQ(r.codes[r.firsts[j]], j);
      for (size_t k = 0; k < r.firsts[j]; ++k) EXPECT_NE(r.codes[k], j);
    }
    for (size_t k = 0; k < r.length; ++k) {
      const auto& want = rows[r.start + k];
      if (!want) {
        EXPECT_EQ(r.codes[k], TextRange::kNull);
      } else {
        ASSERT_LT(r.codes[k], r.texts.size());
        EXPECT_EQ(r.texts[r.codes[k]], *want);
      }
    }
  }
  EXPECT_EQ(next, rows.size());
}

}  // namespace
}  // namespace rdovani
