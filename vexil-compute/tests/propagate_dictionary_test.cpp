/*
 * Checks that push_value_nulls_into_keys moves nulls out of a dictionary's values and into its
 * keys while the looked-up rows stay the same. The helpers build text values and keys, and rows()
 * resolves one against the other for comparison. One test expects the input storage back when no
 * value is null; the other runs a table of cases where null values are dropped and the keys
 * renumbered.
 */
#include "vexil-compute/propagate_dictionary/propagate_dictionary.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "vexil-arrow/array/binview/mutable.h"
#include "vexil-arrow/bitmap/from_iter.h"

namespace vexil::compute {
namespace {

using Keys = arrow::PrimitiveArray<uint32_t>;
using Texts = std::vector<std::optional<std::string>>;

arrow::Utf8ViewArray texts(const Texts& v) {
  arrow::Utf8ViewBuilder b;
  for (const auto& t : v) {
    if (t) {
      b.push_value(std::string_view(*t));
    } else {
      b.push_null();
    }
  }
  return std::move(b).finish();
}

// Keys with their stored numbers; `valid` empty means no validity.
Keys keys(std::vector<uint32_t> v, std::vector<bool> valid = {}) {
  std::optional<arrow::Bitmap> validity;
  if (!valid.empty()) validity = arrow::bitmap_from_bools(valid);
  return Keys::new_unchecked(arrow::ArrowDataType::uint32(), arrow::Buffer<uint32_t>(arrow::Vec<uint32_t>::from_span(v)),
                             std::move(validity));
}

// The looked-up text of every row (absent at a null row).
Texts rows(const Keys& k, const arrow::Utf8ViewArray& v) {
  Texts out;
  for (size_t j = 0; j < k.len(); ++j) {
    // The validity is tested before the stored number is used, because a null row's key may point
    // at nothing, as when every value was null and the values come out empty.
    if (k.validity() != nullptr && !k.validity()->get_bit(j)) {
      out.push_back(std::nullopt);
      continue;
    }
    EXPECT_EQ(v.validity(), nullptr);
    out.push_back(std::string(v.value(k.values_span()[j])));
  }
  return out;
}

TEST(PushValueNullsIntoKeys, ValuesWithoutNullsShareEveryBuffer) {
  for (const bool with_validity : {false, true}) {
    arrow::Utf8ViewArray values = texts({"a", "a long text of more than twelve bytes", "c"});
    if (with_validity) {
      // An all-true bitmap is present but marks no null, so the buffers must still be shared and
      // the bitmap itself kept.
      values = std::move(values).with_validity(arrow::bitmap_from_bools(std::vector<bool>{true, true, true}));
    }
    const Keys k = keys({2, 0, 1}, {true, false, true});
    auto [out_keys, out_values] = push_value_nulls_into_keys(k, values);
    EXPECT_EQ(out_keys.values().storage(), k.values().storage());
    EXPECT_EQ(out_keys.validity()->storage(), k.validity()->storage());
    EXPECT_EQ(out_values.views().storage(), values.views().storage());
    EXPECT_EQ(out_values.data_buffers(), values.data_buffers());
    EXPECT_EQ(out_values.validity() != nullptr, with_validity);
  }
}

TEST(PushValueNullsIntoKeys, NullValuesMoveIntoTheKeys) {
  struct Case {
    const char* what;
    Texts values;
    std::vector<uint32_t> stored;
    std::vector<bool> valid;
    std::vector<uint32_t> want_keys;
    Texts want_rows;
    Texts want_values;
  };
  // In the second case "a" and "b" survive as 0 and 1. Stored 2 becomes 1, stored 1 hits the null
  // value and becomes a null row holding 0, and 999 is clamped to the last index, 2, and so
  // becomes 1 while staying null.
  const std::vector<Case> cases = {
      {"keys without validity", {"a", {}, "b", {}, "c"}, {0, 1, 2, 3, 4}, {}, {0, 0, 1, 0, 2},
       {"a", {}, "b", {}, "c"}, {"a", "b", "c"}},
      // A null key at a valid value stays null; a null slot holding a number past the values is clamped.
      {"null keys and a garbage slot", {"a", {}, "b"}, {2, 0, 1, 999, 0}, {true, false, true, false, true},
       {1, 0, 0, 1, 0}, {"b", {}, {}, {}, "a"}, {"a", "b"}},
      {"every value null", {{}, {}}, {0, 1, 1}, {}, {0, 0, 0}, {{}, {}, {}}, {}},
      {"no keys", {"x", {}, "y"}, {}, {}, {}, {}, {"x", "y"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const arrow::Utf8ViewArray values = texts(c.values);
    auto [out_keys, out_values] = push_value_nulls_into_keys(keys(c.stored, c.valid), values);
    // Fatal, because the next line dereferences it; validity is expected even for zero rows.
    ASSERT_NE(out_keys.validity(), nullptr);
    EXPECT_EQ(out_keys.validity()->len(), c.stored.size());
    EXPECT_EQ(out_values.validity(), nullptr);
    // Stored numbers are compared at null rows too, which rows() skips.
    EXPECT_EQ(std::vector<uint32_t>(out_keys.values_span().begin(), out_keys.values_span().end()), c.want_keys);
    Texts got_values;
    for (size_t i = 0; i < out_values.len(); ++i) got_values.push_back(std::string(out_values.value(i)));
    EXPECT_EQ(got_values, c.want_values);
    EXPECT_EQ(rows(out_keys, out_values), c.want_rows);
  }
}

}  // namespace
}  // namespace vexil::compute
