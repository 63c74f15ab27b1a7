/// Tests of the per-range dictionary coding of text columns.
#include "src/lib/text_codes.h"

#include <gtest/gtest.h>

#include <algorithm>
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

TEST(TextCodesTest, AShortTailJoinsTheRangeBeforeAndKeepsItsTextsCoded) {
  struct Case {
    size_t rows;
    size_t max_rows;
    std::vector<size_t> lengths;
  };
  const std::vector<Case> cases = {
      {100, 256, {100}},            // shorter than a range
      {256, 256, {256}},            // exactly one
      {256 + 127, 256, {383}},      // a tail under half a range joins
      {256 + 128, 256, {256, 128}}, // half a range stands alone
      {3 * 256 + 5, 256, {256, 256, 261}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rows);
    // The tail's texts are too many for a range of its own rows, few enough for the joined range.
    std::vector<std::optional<std::string>> rows;
    for (size_t i = 0; i < c.rows; ++i) {
      const size_t tail_from = c.rows - c.rows % c.max_rows;
      rows.push_back(i < tail_from ? "x" + std::to_string(i % 3)
                                   : "tail " + std::to_string(i % 40));
    }
    const vexil::StringColumn col = column_of(rows, 100);
    const std::vector<TextRange> ranges = code_text_ranges(col, c.max_rows);
    ASSERT_EQ(ranges.size(), c.lengths.size());
    size_t start = 0;
    for (size_t j = 0; j < ranges.size(); ++j) {
      EXPECT_EQ(ranges[j].start, start);
      EXPECT_EQ(ranges[j].length, c.lengths[j]);
      start += ranges[j].length;
      if (!ranges[j].coded) continue;
      for (size_t k = 0; k < ranges[j].length; ++k) {
        ASSERT_EQ(ranges[j].texts[ranges[j].codes[k]], *rows[ranges[j].start + k]);
      }
    }
    if (c.rows > c.max_rows && c.rows % c.max_rows < c.max_rows / 2) {
      EXPECT_TRUE(ranges.back().coded);
    }
  }
}

TEST(TextCodesTest, MergedRangesGiveEachTextOneColumnCode) {
  // Ranges share some texts and not others; short and long texts, the empty text and nulls.
  const std::vector<std::string> words = {"a", "", "a text longer than twelve bytes", "b", "c"};
  std::vector<std::optional<std::string>> rows;
  for (size_t i = 0; i < 1000; ++i) {
    if (i % 11 == 0) {
      rows.push_back(std::nullopt);
    } else {
      // The first ranges use words 0-2, the later ones 1-4.
      rows.push_back(words[i < 500 ? i % 3 : 1 + i % 4]);
    }
  }
  const vexil::StringColumn col = column_of(rows, 300);
  const std::vector<TextRange> ranges = code_text_ranges(col, 128);
  const ColumnTexts merged = merge_range_texts(ranges);
  ASSERT_EQ(merged.offsets.size(), ranges.size() + 1);
  ASSERT_EQ(merged.codes.size(), merged.offsets.back());
  std::vector<std::string> distinct(merged.texts.begin(), merged.texts.end());
  std::sort(distinct.begin(), distinct.end());
  std::vector<std::string> want = words;
  std::sort(want.begin(), want.end());
  EXPECT_EQ(distinct, want);
  for (size_t r = 0; r < ranges.size(); ++r) {
    ASSERT_TRUE(ranges[r].coded);
    for (size_t k = 0; k < ranges[r].length; ++k) {
      const auto& row = rows[ranges[r].start + k];
      const uint32_t code = ranges[r].codes[k];
      if (!row) continue;
      EXPECT_EQ(merged.texts[merged.codes[merged.offsets[r] + code]], *row);
    }
  }
}

}  // namespace
}  // namespace rdovani
