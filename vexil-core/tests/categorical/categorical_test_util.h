/// Shared helpers of the categorical tests: texts in and out, and the two cache modes every table runs in.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "vexil-core/chunked_array/cast.h"
#include "vexil-core/chunked_array/logical/categorical/categorical.h"
#include "vexil-core/series/downcast.h"
#include "vexil-core/series/series.h"
#include "vexil-testing/testing.h"

namespace vexil::test {

using Texts = std::vector<std::optional<std::string>>;

inline arrow::Utf8ViewArray view_array(const std::vector<std::string>& texts) {
  auto b = arrow::Utf8ViewBuilder::with_capacity(texts.size());
  for (const std::string& t : texts) b.push_value(std::string_view(t));
  return std::move(b).finish();
}

inline StringColumn string_column(const Texts& texts, std::string_view name = "s") {
  std::vector<std::optional<std::string_view>> views;
  for (const auto& t : texts) views.push_back(t ? std::optional<std::string_view>(*t) : std::nullopt);
  return StringColumn::from_options(NameStr(name), views);
}

/// A String Series cut into chunks of `chunk` rows (0: one chunk).
inline Series string_series(const Texts& texts, size_t chunk = 0, std::string_view name = "s") {
  if (chunk == 0 || texts.size() <= chunk) return wrap_column_as_series(string_column(texts, name));
  Series out = wrap_column_as_series(string_column(Texts(texts.begin(), texts.begin() + chunk), name));
  for (size_t at = chunk; at < texts.size(); at += chunk) {
    const size_t end = std::min(texts.size(), at + chunk);
    Series part = wrap_column_as_series(string_column(Texts(texts.begin() + at, texts.begin() + end), name));
    EXPECT_OK(series_append(out, part));
  }
  return out;
}

inline CategoricalColumn categorical(const Texts& texts, CategoryOrder order = CategoryOrder::Physical) {
  return string_column_to_categorical(string_column(texts), order);
}

inline Series categorical_series(const Texts& texts, CategoryOrder order = CategoryOrder::Physical) {
  return wrap_column_as_series(categorical(texts, order));
}

/// The rows of a String Series.
inline Texts texts_of(const Series& s) {
  Texts out;
  const StringColumn& c = downcast_series<StringType>(s);
  for (size_t i = 0; i < c.len(); ++i) {
    std::optional<std::string_view> v = c.get(i);
    out.push_back(v ? std::optional<std::string>(std::string(*v)) : std::nullopt);
  }
  return out;
}

/// The texts of a Categorical or Enum Series, read through its cast to String.
inline Texts cat_texts(const Series& s) {
  Result<Series> str = series_cast(s, DataType::string(), CastMode::Strict);
  EXPECT_TRUE(str.has_value());
  return str ? texts_of(*str) : Texts{};
}

inline std::vector<std::optional<uint32_t>> codes_of(const CategoricalColumn& c) { return c.codes.to_options(); }

inline std::vector<std::string> map_texts(const CategoryMap& m) { return category_map_categories(m); }

/// Runs a test once with the StringCache disabled and once under a hold of a fresh generation; no test leaves
/// the cache held.
class CacheModes : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    ASSERT_FALSE(string_cache_enabled());
    if (GetParam()) hold_.emplace();
  }
  void TearDown() override {
    hold_.reset();
    EXPECT_FALSE(string_cache_enabled());
  }
  bool cached() const { return GetParam(); }

 private:
  std::optional<StringCacheHolder> hold_;
};

inline std::string cache_mode_name(const ::testing::TestParamInfo<bool>& info) {
  return info.param ? "Held" : "Disabled";
}

/// Collects the warnings emitted while alive.
class WarningCatcher {
 public:
  WarningCatcher() { previous_ = set_warning_hook(&WarningCatcher::hook); caught().clear(); }
  ~WarningCatcher() { set_warning_hook(previous_); }
  static std::vector<std::pair<WarningKind, std::string>>& caught() {
    static std::vector<std::pair<WarningKind, std::string>> v;
    return v;
  }

 private:
  static void hook(const char* m, size_t n, WarningKind k) { caught().emplace_back(k, std::string(m, n)); }
  WarningHook previous_;
};

}  // namespace vexil::test
