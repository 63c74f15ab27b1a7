/// Keys of several types for the multi-key sort and grouping tests, with a naive reference order.
#pragma once

#include <cmath>
#include <optional>
#include <random>
#include <string>
#include <variant>
#include <vector>

#include "vexil-core/frame/column/column.h"
#include "vexil-core/frame/frame.h"
#include "vexil-core/series/downcast.h"
#include "vexil-core/series/series.h"
#include "vexil-error/panic.h"

namespace vexil::test {

/// One key value: an integer (Int32, Int64, Date), a float, a text or a bool.
using KeyValue = std::variant<int64_t, double, std::string, bool>;
using OptKey = std::optional<KeyValue>;

/// A key column of the tests: its type, its rows and how they are cut into chunks.
struct KeySpec {
  DTag type;
  std::vector<OptKey> values;
  std::vector<size_t> chunks;  // chunk lengths; empty for one chunk
};

inline int key_value_cmp(const KeyValue& a, const KeyValue& b) {
  if (const auto* x = std::get_if<double>(&a)) {
    const double y = std::get<double>(b);
    const bool xn = std::isnan(*x), yn = std::isnan(y);
    if (xn || yn) return xn == yn ? 0 : (xn ? 1 : -1);
    return *x < y ? -1 : (y < *x ? 1 : 0);
  }
  if (const auto* s = std::get_if<std::string>(&a)) {
    const int c = s->compare(std::get<std::string>(b));
    return (c > 0) - (c < 0);
  }
  return a < b ? -1 : (b < a ? 1 : 0);
}

/// Compares row a with row b of the keys: each key by its value order (reversed when descending) with its nulls
/// first or last by `nulls_last` alone.
inline int reference_tuple_cmp(const std::vector<KeySpec>& keys, const std::vector<bool>& descending,
                               const std::vector<bool>& nulls_last, size_t a, size_t b) {
  for (size_t k = 0; k < keys.size(); ++k) {
    const OptKey& x = keys[k].values[a];
    const OptKey& y = keys[k].values[b];
    if (!x && !y) continue;
    if (!x || !y) return (!x) == static_cast<bool>(nulls_last[k]) ? 1 : -1;
    const int c = key_value_cmp(*x, *y);
    if (c != 0) return descending[k] ? -c : c;
  }
  return 0;
}

/// Returns true when rows a and b hold equal tuples (null equal to null, NaN to NaN, -0.0 to +0.0).
inline bool reference_tuple_eq(const std::vector<KeySpec>& keys, size_t a, size_t b) {
  for (const KeySpec& k : keys) {
    const OptKey& x = k.values[a];
    const OptKey& y = k.values[b];
    if (x.has_value() != y.has_value()) return false;
    if (x && key_value_cmp(*x, *y) != 0) return false;
  }
  return true;
}

namespace detail {

inline Series key_chunk(std::string_view name, DTag type, const std::vector<OptKey>& v) {
  const NameStr n(name);
  switch (type) {
    case DTag::Int64: case DTag::Int32: case DTag::Date: {
      std::vector<std::optional<int64_t>> out;
      for (const auto& x : v) out.push_back(x ? std::optional<int64_t>(std::get<int64_t>(*x)) : std::nullopt);
      if (type == DTag::Int64) return wrap_column_as_series(Int64Column::from_options(n, out));
      std::vector<std::optional<int32_t>> narrow;
      for (const auto& x : out) narrow.push_back(x ? std::optional<int32_t>(static_cast<int32_t>(*x)) : std::nullopt);
      Series s = wrap_column_as_series(Int32Column::from_options(n, narrow));
      if (type == DTag::Int32) return s;
      auto d = series_from_physical(s, DataType::date());
      if (!d) panic(d.error().display());
      return *d;
    }
    case DTag::Float64: {
      std::vector<std::optional<double>> out;
      for (const auto& x : v) out.push_back(x ? std::optional<double>(std::get<double>(*x)) : std::nullopt);
      return wrap_column_as_series(Float64Column::from_options(n, out));
    }
    case DTag::String: {
      std::vector<std::optional<std::string_view>> out;
      for (const auto& x : v) out.push_back(x ? std::optional<std::string_view>(std::get<std::string>(*x)) : std::nullopt);
      return wrap_column_as_series(StringColumn::from_options(n, out));
    }
    case DTag::Boolean: {
      std::vector<std::optional<bool>> out;
      for (const auto& x : v) out.push_back(x ? std::optional<bool>(std::get<bool>(*x)) : std::nullopt);
      return wrap_column_as_series(BooleanColumn::from_options(n, out));
    }
    case DTag::Null: return series_new_null(n, v.size());
    default: panic("key type not covered by the tests");
  }
}

}  // namespace detail

/// Builds the Series of a key, cut into its chunks.
inline Series key_series(std::string_view name, const KeySpec& key) {
  std::vector<size_t> cuts = key.chunks;
  if (cuts.empty()) cuts.push_back(key.values.size());
  size_t at = 0;
  std::optional<Series> out;
  for (size_t len : cuts) {
    std::vector<OptKey> part(key.values.begin() + static_cast<ptrdiff_t>(at),
                             key.values.begin() + static_cast<ptrdiff_t>(at + len));
    at += len;
    Series s = detail::key_chunk(name, key.type, part);
    if (!out) {
      out = std::move(s);
    } else {
      auto st = series_append(*out, s);
      if (!st) panic(st.error().display());
    }
  }
  return *out;
}

/// Draws `n` values of `type` from a small domain (many ties), nulls with probability `null_share`.
inline KeySpec random_key(DTag type, size_t n, std::mt19937_64& rng, double null_share) {
  KeySpec k{type, {}, {}};
  std::uniform_real_distribution<double> u(0, 1);
  for (size_t i = 0; i < n; ++i) {
    if (u(rng) < null_share) {
      k.values.emplace_back();
      continue;
    }
    const uint64_t r = rng() % 5;
    switch (type) {
      case DTag::Int64: k.values.emplace_back(KeyValue(static_cast<int64_t>(r) - 2)); break;
      case DTag::Int32: case DTag::Date: k.values.emplace_back(KeyValue(static_cast<int64_t>(r) * 1000 - 1)); break;
      case DTag::Float64: {
        const double pool[] = {-0.0, 0.0, 1.5, std::nan(""), -INFINITY};
        k.values.emplace_back(KeyValue(pool[r]));
        break;
      }
      case DTag::String: {
        const char* pool[] = {"", "a", "ab", "\xc3\xa9t\xc3\xa9", "b"};
        k.values.emplace_back(KeyValue(std::string(pool[r])));
        break;
      }
      case DTag::Boolean: k.values.emplace_back(KeyValue(r % 2 == 0)); break;
      case DTag::Null: k.values.emplace_back(); break;
      default: panic("key type not covered by the tests");
    }
  }
  return k;
}

/// Returns the row order of a stable sort of the rows by the reference order.
inline std::vector<uint32_t> reference_order(const std::vector<KeySpec>& keys, const std::vector<bool>& descending,
                                             const std::vector<bool>& nulls_last) {
  std::vector<uint32_t> rows(keys[0].values.size());
  for (size_t i = 0; i < rows.size(); ++i) rows[i] = static_cast<uint32_t>(i);
  std::stable_sort(rows.begin(), rows.end(), [&](uint32_t a, uint32_t b) {
    return reference_tuple_cmp(keys, descending, nulls_last, a, b) < 0;
  });
  return rows;
}

}  // namespace vexil::test
