/*
 * Runs the data frame joins on generated and hand-written keys and compares the results with
 * answers worked out independently. The randomized checks start from small integer ids: the ids
 * are turned into typed columns for the join, while a nested loop over the same ids yields the
 * expected row pairs. A position column "l" in both input frames lets each output row be traced
 * back to the left and right rows it came from. How strictly order is compared depends on the join
 * kind and the requested order. The remaining tests fix error texts, category keys, rechunk
 * messages, row windows, packed integer keys and chunk-row ids.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <map>
#include <numeric>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "vexil-core/chunked_array/list/list.h"
#include "vexil-core/frame/rows.h"
#include "vexil-core/series/downcast.h"
#include "vexil-core/series/ops/gather_chunk_ids.h"
#include "vexil-ops/frame/join/join.h"
#include "vexil-error/panic.h"
#include "vexil-testing/testing.h"

namespace vexil::ops {
namespace {

using Key = std::vector<std::optional<int>>;  // one key column as key ids (equal ids are equal values)
using Pair = std::pair<std::optional<int64_t>, std::optional<int64_t>>;

template <class T>
Series from_opts(std::string_view name, const std::vector<std::optional<typename T::Value>>& v) {
  return wrap_column_as_series(ChunkedColumn<T>::from_options(NameStr(name), v));
}

Series int64_series(std::string_view name, const std::vector<std::optional<int64_t>>& v) {
  return from_opts<Int64Type>(name, v);
}

/// A key column of `dtype` whose values are equal exactly where the ids are; floats spread id 0 over -0.0 and
/// +0.0 and id 1 over NaNs of different bits, so equality must be total.
Series key_series(std::string_view name, const DataType& dtype, const Key& ids, std::mt19937& rng) {
  // Ids divisible by 3 get the long tail, so one column mixes both string lengths: id 4 gives
  // "key-4", id 3 gives "key-3 with a tail longer than the inline view". The number stays in
  // front, so different ids still give different texts.
  auto as_text = [](int v) {
    return "key-" + std::to_string(v) + (v % 3 == 0 ? " with a tail longer than the inline view" : "");
  };
  switch (dtype.tag()) {
    // Only the number of ids matters here, their values are lost. The ids must therefore all be
    // null for this type, or the reference would find matches that the column cannot show;
    // make_side sees to that.
    case DTag::Null: return series_new_null(NameStr(name), ids.size());
    case DTag::Float32:
    case DTag::Float64: {
      // Both float types start as doubles. Ids from 2 up become the id plus one half, which a
      // float holds exactly at these sizes, so narrowing for Float32 does not make two ids equal.
      std::vector<std::optional<double>> d;
      for (auto v : ids) {
        if (!v) {
          d.push_back(std::nullopt);
        } else if (*v == 0) {
          d.push_back(rng() % 2 ? -0.0 : 0.0);
        } else if (*v == 1) {
          // A quiet NaN with a varying low payload and a random sign. The bits go through bit_cast
          // because arithmetic would give no control over them.
          const uint64_t bits = 0x7ff8000000000000ull | (rng() % 3) | (rng() % 2 ? 0x8000000000000000ull : 0);
          d.push_back(std::bit_cast<double>(bits));
        } else {
          d.push_back(*v + 0.5);
        }
      }
      if (dtype.is(DTag::Float64)) return from_opts<Float64Type>(name, d);
      std::vector<std::optional<float>> f;
      for (auto x : d) f.push_back(x ? std::optional<float>(float(*x)) : std::nullopt);
      return from_opts<Float32Type>(name, f);
    }
    case DTag::Boolean: {
      std::vector<std::optional<bool>> b;
      // Keeps only the parity of the id, so ids 0 and 2 would collide. Callers must limit boolean
      // columns to the ids 0 and 1, as make_side does.
      for (auto v : ids) b.push_back(v ? std::optional<bool>(*v % 2 == 1) : std::nullopt);
      return from_opts<BooleanType>(name, b);
    }
    case DTag::String:
    case DTag::Binary:
    case DTag::BinaryOffset: {
      std::vector<std::string> texts;
      // All strings are stored before the first view is taken below. Growing the vector moves the
      // strings, and a short string carries its characters inside itself, so a view taken during
      // this loop could dangle. A null id gets a placeholder here and becomes a null again in the
      // next loop.
      for (auto v : ids) texts.push_back(v ? as_text(*v) : "");
      std::vector<std::optional<std::string_view>> sv;
      for (size_t i = 0; i < ids.size(); ++i) sv.push_back(ids[i] ? std::optional<std::string_view>(texts[i]) : std::nullopt);
      if (dtype.is(DTag::String)) return from_opts<StringType>(name, sv);
      std::vector<std::optional<std::span<const uint8_t>>> bytes;
      for (auto t : sv) {
        // The spans point at the characters held in `texts`, so `texts` has to live until the
        // column has been built from them.
        bytes.push_back(t ? std::optional(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(t->data()), t->size()))
                          : std::nullopt);
      }
      if (dtype.is(DTag::Binary)) return from_opts<BinaryType>(name, bytes);
      return from_opts<BinaryOffsetType>(name, bytes);
    }
    default: {
      std::vector<std::optional<int64_t>> v;
      for (auto x : ids) v.push_back(x ? std::optional<int64_t>(*x - 3) : std::nullopt);  // negative values too
      auto typed = [&]<class T>() {
        std::vector<std::optional<typename T::Value>> t;
        // The conversion wraps for unsigned types: id 0 is -3 and becomes 2^64 - 3 as UInt64.
        // Distinct ids stay distinct as long as the id range fits the width of the type.
        for (auto x : v) t.push_back(x ? std::optional<typename T::Value>(typename T::Value(*x)) : std::nullopt);
        return from_opts<T>(name, t);
      };
      switch (dtype.tag()) {
        case DTag::Int8: return typed.template operator()<Int8Type>();
        case DTag::Int16: return typed.template operator()<Int16Type>();
        case DTag::Int32: return typed.template operator()<Int32Type>();
        case DTag::UInt32: return typed.template operator()<UInt32Type>();
        case DTag::UInt64: return typed.template operator()<UInt64Type>();
        case DTag::Int64: return typed.template operator()<Int64Type>();
        default: break;
      }
      // Date is built from 32-bit integers, and the other types that get here from 64-bit ones;
      // the strict cast then gives the column its logical type.
      Series s = dtype.is(DTag::Date) ? typed.template operator()<Int32Type>() : typed.template operator()<Int64Type>();
      auto cast = series_cast(s, dtype, CastMode::Strict);
      EXPECT_TRUE(cast.has_value()) << dtype.debug() << " " << cast.error().display();
      return *cast;
    }
  }
}

/// `s` cut into chunks at `cuts`.
Series chunked(const Series& s, const std::vector<size_t>& cuts) {
  // The cuts must be ascending and no larger than the length. Cuts {2} on four rows give rows 0-1
  // and rows 2-3. Equal cuts, or a cut at either end, produce an empty slice, which is wanted as
  // an edge case.
  if (cuts.empty()) return s;
  Series out = s.slice(0, cuts[0]);
  size_t at = cuts[0];
  for (size_t i = 1; i <= cuts.size(); ++i) {
    // The round after the last cut takes the rest of the series, which is why the loop runs one
    // step past the cuts.
    const size_t end = i < cuts.size() ? cuts[i] : s.len();
    EXPECT_OK(series_append(out, s.slice(int64_t(at), end - at)));
    at = end;
  }
  return out;
}

// One input of a join in two forms: the ids the reference reads, and the typed data the join
// reads. Both must describe the same rows in the same order, or the comparison means nothing.
struct Side {
  // Indexed by key column first and by row second.
  std::vector<Key> keys;
  DataFrame frame;
  // The same series that stand in `frame` as key columns, because the join takes its keys apart
  // from the frames.
  std::vector<Series> key_series;
};

/// A frame of the key columns "k0".. and the row position "l" (the right frame's "l" clashes, so the result
/// holds it as "l_right").
Side make_side(const std::vector<DataType>& dtypes, size_t n, int distinct, int null_pct, size_t n_chunks,
               std::mt19937& rng) {
  Side side;
  std::vector<size_t> cuts;
  // n_chunks chunks need one cut fewer. The modulus is n + 1 so that a cut may also fall at the
  // very end; an empty frame gets no cuts.
  for (size_t c = 1; c < n_chunks && n > 0; ++c) cuts.push_back(rng() % (n + 1));
  std::sort(cuts.begin(), cuts.end());
  std::vector<Column> cols;
  for (size_t k = 0; k < dtypes.size(); ++k) {
    Key ids;
    // Caps the ids to what the type can tell apart. For Int8, id 256 would become 253 and wrap to
    // -3, the value of id 0; with at most 120 ids the values run from -3 to 116.
    const int d = dtypes[k].is(DTag::Boolean) ? 2 : dtypes[k].is(DTag::Int8) ? std::min(distinct, 120) : distinct;
    for (size_t i = 0; i < n; ++i) {
      // Null columns get only null ids, so the reference sees the same nulls as the typed column.
      if (int(rng() % 100) < null_pct || dtypes[k].is(DTag::Null)) {
        ids.push_back(std::nullopt);
      } else {
        ids.push_back(int(rng() % d));
      }
    }
    side.keys.push_back(ids);
    Series s = chunked(key_series("k" + std::to_string(k), dtypes[k], ids, rng), cuts);
    side.key_series.push_back(s);
    cols.push_back(s);
  }
  std::vector<std::optional<int64_t>> pos;
  for (size_t i = 0; i < n; ++i) pos.push_back(int64_t(i));
  // The position column is cut at the same places as the keys, so the columns of a generated frame
  // share one chunk layout.
  cols.push_back(chunked(int64_series("l", pos), cuts));
  side.frame = DataFrame(n, std::move(cols));
  return side;
}

// Compares ids rather than typed values, which keeps the expected result independent of the
// engine's own equality. All key columns must agree. A null never matches a value, and two nulls
// match only under `join_nulls`.
bool rows_match(const Side& l, size_t i, const Side& r, size_t j, bool join_nulls) {
  for (size_t k = 0; k < l.keys.size(); ++k) {
    const auto& a = l.keys[k][i];
    const auto& b = r.keys[k][j];
    if (!a || !b) {
      if (!(join_nulls && !a && !b)) return false;
    } else if (*a != *b) {
      return false;
    }
  }
  return true;
}

/// The join in its canonical order: left rows in order with right rows ascending (unmatched right rows of
/// right and full joins after them for the full join; the right join by right row).
std::vector<Pair> reference(JoinKind how, const Side& l, const Side& r, bool join_nulls) {
  const size_t nl = l.frame.height(), nr = r.frame.height();
  std::vector<Pair> out;
  // A right join is walked by right row, so it needs its own loop. With left ids {0, 1} and right
  // ids {1, 1, 2} it gives (1,0), (1,1), (null,2).
  if (how == JoinKind::Right) {
    for (size_t j = 0; j < nr; ++j) {
      bool any = false;
      for (size_t i = 0; i < nl; ++i) {
        if (rows_match(l, i, r, j, join_nulls)) {
          out.push_back({int64_t(i), int64_t(j)});
          any = true;
        }
      }
      if (!any) out.push_back({std::nullopt, int64_t(j)});
    }
    return out;
  }
  // Remembers which right rows found a partner, so that a full join can add the others at the end.
  // Left ids {0, 1} against right ids {1, 1, 2} give (0,null), (1,0), (1,1), (null,2); a left join
  // stops before the last pair and an inner join also leaves out the first.
  std::vector<bool> right_matched(nr, false);
  for (size_t i = 0; i < nl; ++i) {
    bool any = false;
    for (size_t j = 0; j < nr; ++j) {
      if (rows_match(l, i, r, j, join_nulls)) {
        out.push_back({int64_t(i), int64_t(j)});
        any = true;
        right_matched[j] = true;
      }
    }
    if (!any && how != JoinKind::Inner) out.push_back({int64_t(i), std::nullopt});
  }
  if (how == JoinKind::Full) {
    for (size_t j = 0; j < nr; ++j) {
      if (!right_matched[j]) out.push_back({std::nullopt, int64_t(j)});
    }
  }
  return out;
}

/// True when the keys of `s` are unique as validation counts them (nulls count only when they match).
bool keys_unique(const Side& s, bool join_nulls) {
  // An ordered map works here because vectors of optionals already compare with each other,
  // whereas the standard library has no hash for them.
  std::map<std::vector<std::optional<int>>, int> seen;
  for (size_t i = 0; i < s.frame.height(); ++i) {
    std::vector<std::optional<int>> tuple;
    bool has_null = false;
    for (const Key& k : s.keys) {
      tuple.push_back(k[i]);
      has_null |= !k[i];
    }
    // One null in any key column is enough to take the row out, since such a row can match nothing
    // unless nulls match. Ids [1, null, null] are thus unique without `join_nulls` and not unique
    // with it.
    if (has_null && !join_nulls) continue;
    if (++seen[tuple] > 1) return false;
  }
  return true;
}

// Puts a missing partner after all real rows. Positions here are small row numbers, so none of
// them can equal INT64_MAX.
int64_t order_key(const std::optional<int64_t>& v) { return v ? *v : INT64_MAX; }

// Orders by one side first and breaks ties by the other. With `left_first` false, the left rows
// that have no right partner go to the end, in left order among themselves.
std::vector<Pair> sorted_by(std::vector<Pair> v, bool left_first) {
  std::stable_sort(v.begin(), v.end(), [&](const Pair& a, const Pair& b) {
    const auto ka = left_first ? std::pair(order_key(a.first), order_key(a.second))
                               : std::pair(order_key(a.second), order_key(a.first));
    const auto kb = left_first ? std::pair(order_key(b.first), order_key(b.second))
                               : std::pair(order_key(b.second), order_key(b.first));
    return ka < kb;
  });
  return v;
}

// Reads the origin of each output row back from the two position columns, in output order. This
// relies on both inputs having a column "l", so that the right one comes out under the default
// suffix. A null position means the row had no partner on that side.
std::vector<Pair> result_pairs(const DataFrame& out) {
  auto l = frame_column(out, "l");
  auto r = frame_column(out, "l_right");
  EXPECT_TRUE(l.has_value() && r.has_value());
  if (!l || !r) return {};
  const auto lv = downcast_series<Int64Type>((*l)->materialized_series()).to_options();
  const auto rv = downcast_series<Int64Type>((*r)->materialized_series()).to_options();
  std::vector<Pair> pairs;
  for (size_t i = 0; i < lv.size(); ++i) pairs.push_back({lv[i], rv[i]});
  return pairs;
}

// The settings of one randomized join. `n_keys` must equal the number of key types given to
// check_join, because the column checks count on it.
struct Config {
  JoinKind how;
  size_t n_keys;
  bool join_nulls;
  JoinOrder order;
  JoinValidation validation;
  // Offset and length of the wanted rows; a negative offset counts from the end.
  std::optional<std::pair<int64_t, uint64_t>> slice;
  KeyMergeRule coalesce;
};

/// The expected pairs when the order is fixed by the kind and `maintain_order`, else nullopt (compare as
/// multisets).
std::optional<std::vector<Pair>> fixed_order(const Config& c, const std::vector<Pair>& ref) {
  // Left and right joins have a fixed order even when none is asked for, which is why those
  // branches always return a value. An inner join without an order is free.
  switch (c.how) {
    case JoinKind::Left:
      if (c.order == JoinOrder::Right || c.order == JoinOrder::RightLeft) return sorted_by(ref, false);
      return ref;
    case JoinKind::Right:
      if (c.order == JoinOrder::Left || c.order == JoinOrder::LeftRight) return sorted_by(ref, true);
      return ref;
    case JoinKind::Inner:
      if (c.order == JoinOrder::None) return std::nullopt;
      return sorted_by(ref, c.order == JoinOrder::Left || c.order == JoinOrder::LeftRight);
    case JoinKind::Full:
      // Only the two-sided orders fix a full join completely. For plain Left or Right the order
      // among ties is open, so nullopt is returned and check_join tests just the side that was
      // asked for.
      if (c.order == JoinOrder::LeftRight) return sorted_by(ref, true);
      if (c.order == JoinOrder::RightLeft) return sorted_by(ref, false);
      return std::nullopt;
    case JoinKind::Cross: break;
  }
  return std::nullopt;
}

void check_join(const std::vector<DataType>& dtypes, const Config& c, size_t nl, size_t nr, int distinct,
                size_t chunks_l, size_t chunks_r, std::mt19937& rng) {
  // Both sides draw from the same id range, which makes matches likely, and 15 percent of the
  // drawn ids are null.
  const Side l = make_side(dtypes, nl, distinct, 15, chunks_l, rng);
  const Side r = make_side(dtypes, nr, distinct, 15, chunks_r, rng);
  JoinArgs args = JoinArgs::of(c.how);
  args.join_nulls = c.join_nulls;
  args.maintain_order = c.order;
  args.validation = c.validation;
  args.slice = c.slice;
  args.coalesce = c.coalesce;
  SCOPED_TRACE(join_args_debug(args) + " key " + dtypes[0].debug() + " keys " + std::to_string(c.n_keys) +
               " rows " + std::to_string(nl) + "x" + std::to_string(nr) + " chunks " + std::to_string(chunks_l) +
               "x" + std::to_string(chunks_r));
  auto out = join_data_frames(l.frame, r.frame, l.key_series, r.key_series, args, nullptr, true, false);

  // Validation: the build side is checked from its tables, the probe side by its distinct count.
  const bool need_left = c.validation == JoinValidation::UniqueToAny || c.validation == JoinValidation::UniqueToUnique;
  const bool need_right = c.validation == JoinValidation::AnyToUnique || c.validation == JoinValidation::UniqueToUnique;
  const bool valid = (!need_left || keys_unique(l, c.join_nulls)) && (!need_right || keys_unique(r, c.join_nulls));
  // An error is accepted only if the ids really break the validation, and it must carry exactly
  // that text. Any other failure of the join on these inputs fails the test.
  if (!out) {
    const std::string text(out.error().message());
    ASSERT_FALSE(valid) << text;
    EXPECT_EQ(out.error().kind(), ErrorKind::ComputeError);
    EXPECT_EQ(text, fmt::format("join keys did not fulfill {} validation", join_validation_text(c.validation)));
    return;
  }
  // The uniqueness is judged on whole sides, regardless of the slice. Even a window of zero rows
  // must not let broken keys through.
  ASSERT_TRUE(valid) << "validation passed on keys that break it";

  std::vector<Pair> ref = reference(c.how, l, r, c.join_nulls);
  std::vector<Pair> got = result_pairs(*out);
  const auto fixed = fixed_order(c, ref);
  if (fixed) {
    std::vector<Pair> want = *fixed;
    // With a fixed order the window picks known rows, so it can be cut from the full expected
    // list. For ten pairs, offset -3 with length 5 leaves the pairs 7 to 9.
    if (c.slice) {
      const RowRange w = normalize_slice(c.slice->first, c.slice->second, want.size());
      want = std::vector<Pair>(want.begin() + w.start, want.begin() + w.stop);
    }
    EXPECT_EQ(got, want);
  } else {
    // Only full joins get here with Left or Right, since fixed_order settles those orders for the
    // other kinds. The check has to come before the sort below, which destroys the output order.
    if (c.order == JoinOrder::Left || c.order == JoinOrder::Right) {
      const bool by_left = c.order == JoinOrder::Left;
      EXPECT_TRUE(std::is_sorted(got.begin(), got.end(), [&](const Pair& a, const Pair& b) {
        return by_left ? order_key(a.first) < order_key(b.first) : order_key(a.second) < order_key(b.second);
      }));
    }
    // Both lists are sorted with the same comparison, which std::includes needs as well as the
    // plain equality test.
    std::sort(got.begin(), got.end());
    std::sort(ref.begin(), ref.end());
    if (c.slice) {
      const RowRange w = normalize_slice(c.slice->first, c.slice->second, ref.size());
      // When the order is free, a window may hold any of the rows. What can be checked is its size
      // and that its pairs come from the full result; std::includes counts repeats, so a pair
      // returned twice would be caught.
      EXPECT_EQ(got.size(), w.len());
      EXPECT_TRUE(std::includes(ref.begin(), ref.end(), got.begin(), got.end()));
    } else {
      EXPECT_EQ(got, ref);
    }
  }

  // Key columns: merged into one unless kept (a full join merges only under CoalesceColumns).
  const bool merged = args.should_coalesce();
  for (size_t k = 0; k < c.n_keys; ++k) {
    const std::string name = "k" + std::to_string(k);
    EXPECT_TRUE(frame_column_index(*out, name).has_value());
    EXPECT_EQ(frame_column_index(*out, name + "_right").has_value(), !merged) << name;
  }
  // The two extra columns are the positions "l" and "l_right". Three keys give 5 columns when
  // merged and 8 when kept.
  EXPECT_EQ(out->width(), merged ? c.n_keys + 2 : 2 * c.n_keys + 2);
  if (merged && c.how == JoinKind::Full) {
    // The merged key is null only where both sides' keys are.
    const Series k0 = (*frame_column(*out, "k0"))->materialized_series();
    // The conditions on slice and order do not change inside the loop, so they switch the whole
    // check on or off.
    for (size_t i = 0; i < got.size() && !c.slice && c.order == JoinOrder::None; ++i) {
      // The pairs are read from the output again because `got` has been sorted by now and no
      // longer lines up with the rows of `k0`.
      const auto [a, b] = result_pairs(*out)[i];
      const bool lnull = !a || !l.keys[0][size_t(*a)];
      const bool rnull = !b || !r.keys[0][size_t(*b)];
      EXPECT_EQ(k0.get_value_unchecked(i).is_null(), lnull && rnull) << i;
    }
  }
}

// Chosen so that each value branch of key_series is used: nulls, floats, booleans, texts and
// bytes, plain integers, and the types reached by a cast.
const std::vector<DataType>& key_types() {
  static const std::vector<DataType> types = {
      DataType::int8(),    DataType::int16(),   DataType::int32(),          DataType::int64(),
      DataType::uint32(),  DataType::uint64(),  DataType::float32(),        DataType::float64(),
      DataType::boolean(), DataType::string(),  DataType::binary(),         DataType::binary_offset(),
      DataType::date(),    DataType::datetime(TimeUnit::Microseconds), DataType::duration(TimeUnit::Nanoseconds),
      DataType::null(),
  };
  return types;
}

TEST(JoinDataFramesTest, AgreesWithNestedLoopReference) {
  // A fixed seed, so a failing round can be run again with the same draws. Adding or removing a
  // draw anywhere shifts all the rounds after it.
  std::mt19937 rng(20261227);
  const JoinKind kinds[] = {JoinKind::Inner, JoinKind::Left, JoinKind::Right, JoinKind::Full};
  const JoinOrder orders[] = {JoinOrder::None, JoinOrder::Left, JoinOrder::Right, JoinOrder::LeftRight,
                              JoinOrder::RightLeft};
  const JoinValidation validations[] = {JoinValidation::AnyToAny, JoinValidation::AnyToUnique,
                                        JoinValidation::UniqueToAny, JoinValidation::UniqueToUnique};
  const KeyMergeRule rules[] = {KeyMergeRule::JoinSpecific, KeyMergeRule::CoalesceColumns, KeyMergeRule::KeepColumns};
  // (left rows, right rows, distinct keys): tiny, empty, unique keys, and build sides below and above 256 keys.
  const std::tuple<size_t, size_t, int> sizes[] = {{7, 5, 4},    {0, 6, 3},     {5, 0, 3},   {0, 0, 2},
                                                   {40, 60, 80}, {300, 280, 90}, {600, 400, 700}, {50, 900, 300}};
  for (const DataType& dt : key_types()) {
    for (int round = 0; round < 48; ++round) {
      Config c;
      // Kind, key count and null matching are counted off from the round rather than drawn: 4 x 3
      // x 2 = 24 combinations, each met twice in 48 rounds. Round 17, for example, is a left join
      // on two keys with `join_nulls` set. The other settings are random.
      c.how = kinds[round % 4];
      c.n_keys = 1 + (round / 4) % 3;
      c.join_nulls = (round / 12) % 2 == 1;
      c.order = orders[rng() % 5];
      // Right joins refuse validation with a different message, pinned in PinnedTexts, while
      // check_join accepts only the text for broken keys. They therefore run without validation.
      c.validation = c.how == JoinKind::Right ? JoinValidation::AnyToAny : validations[rng() % 4];
      c.coalesce = rules[rng() % 3];
      if (rng() % 4 == 0) {
        // Covers the start, the middle, positions counted from the end, and offsets beyond either
        // end of a small result. The length is 0 to 11, so empty windows occur too.
        const int64_t offsets[] = {0, 2, -3, -1000, 7};
        c.slice = std::pair<int64_t, uint64_t>(offsets[rng() % 5], rng() % 12);
      }
      const auto [nl, nr, distinct] = sizes[rng() % 8];
      std::vector<DataType> dtypes = {dt};
      if (c.n_keys >= 2) dtypes.push_back(DataType::int64());
      if (c.n_keys >= 3) dtypes.push_back(DataType::string());
      // Gives 1 to 3 chunks, with a single chunk about two times in three, because either factor
      // being zero leaves just the 1.
      const size_t chunks_l = 1 + rng() % 3 * (rng() % 2);
      const size_t chunks_r = 1 + rng() % 3 * (rng() % 2);
      check_join(dtypes, c, nl, nr, distinct, chunks_l, chunks_r, rng);
      // A fatal assertion inside check_join only leaves that function, so the loop has to stop by
      // itself.
      if (HasFatalFailure()) return;
    }
  }
}

TEST(JoinDataFramesTest, PinnedTexts) {
  const Series a = int64_series("a", {1, 2});
  const Series b = from_opts<Int32Type>("b", {1, 2});
  DataFrame left(2, {a});
  DataFrame right(2, {b});
  EXPECT_ENGINE_ERROR(ComputeError, "datatypes of join keys don't match - `a`: i64 on left does not match `b`: i32 on right",
                      join_data_frames(left, right, {a}, {b}, JoinArgs::of(JoinKind::Inner), nullptr, true, false));
  // The dispatch functions are called directly here, since join_data_frames refuses unequal key
  // types with the message above. The types are named in argument order, hence i32 first for (b,
  // a).
  EXPECT_ENGINE_ERROR(ComputeError, "not yet implemented: Mismatch bit repr Hash Inner Join between i32 and i64",
                      hash_join_inner_dispatch(b, a, JoinValidation::AnyToAny, false));
  EXPECT_ENGINE_ERROR(ComputeError, "not yet implemented: Mismatch bit repr Hash Left Join between i64 and i32",
                      hash_join_left_dispatch(a, b, JoinValidation::AnyToAny, false));

  // Right [k, k_right] against left [k]: the suffixed name is taken already.
  const Series k = int64_series("k", {1, 2});
  DataFrame l2(2, {k});
  DataFrame r2(2, {k, int64_series("k_right", {5, 6})});
  JoinArgs keep = JoinArgs::of(JoinKind::Inner);
  keep.coalesce = KeyMergeRule::KeepColumns;
  // The result is kept instead of going through the macro, so that kind and full message,
  // including the advice after the blank line, can be compared separately.
  auto dup = join_data_frames(l2, r2, {k}, {k}, keep, nullptr, true, false);
  ASSERT_FALSE(dup.has_value());
  EXPECT_EQ(dup.error().kind(), ErrorKind::Duplicate);
  EXPECT_EQ(dup.error().message(),
            "column with name 'k_right' already exists\n\nYou may want to try:\n- renaming the column prior to "
            "joining\n- using the `suffix` parameter to specify a suffix different to the default one ('_right')");
  // An empty suffix would repeat a name: refused as well.
  keep.suffix = NameStr("");
  EXPECT_ENGINE_ERROR(Duplicate, "column with name 'k' already exists",
                      join_data_frames(l2, DataFrame(2, {k}), {k}, {k}, keep, nullptr, true, false));

  // These arguments are only printed, never used for a join. Each field is moved off its default
  // so that the text shows how a set value looks; the next check pins the text of the defaults.
  JoinArgs args = JoinArgs::of(JoinKind::Full);
  args.validation = JoinValidation::UniqueToAny;
  args.suffix = NameStr("_r");
  args.slice = std::pair<int64_t, uint64_t>(-2, 10);
  args.join_nulls = true;
  args.coalesce = KeyMergeRule::CoalesceColumns;
  args.maintain_order = JoinOrder::RightLeft;
  EXPECT_EQ(join_args_debug(args),
            "JoinArgs { how: FULL, validation: JoinValidation: 1:m, suffix: Some(\"_r\"), slice: Some((-2, 10)), "
            "join_nulls: true, coalesce: CoalesceColumns, maintain_order: RightLeft }");
  EXPECT_EQ(join_args_debug(JoinArgs::of(JoinKind::Left)),
            "JoinArgs { how: LEFT, validation: JoinValidation: m:m, suffix: None, slice: None, join_nulls: false, "
            "coalesce: JoinSpecific, maintain_order: None }");
  EXPECT_ENGINE_ERROR(ComputeError, "1:1 validation on a RIGHT join is not supported",
                      check_validation_for_join(JoinValidation::UniqueToUnique, JoinKind::Right));
  EXPECT_OK(check_validation_for_join(JoinValidation::AnyToAny, JoinKind::Right));
  // At least one key pair is needed for a join of this kind; empty key lists are an error and not
  // a cross join.
  EXPECT_ENGINE_ERROR(InvalidOperation, "expected join keys/predicates",
                      join_data_frames(l2, r2, {}, {}, JoinArgs::of(JoinKind::Inner), nullptr, true, false));
  // A right key that is no column of the right frame, with keys merged.
  const Series zz = int64_series("zz", {1, 2});
  EXPECT_ENGINE_ERROR(ColumnNotFound, "\"zz\" not found",
                      join_data_frames(l2, r2, {k}, {zz}, JoinArgs::of(JoinKind::Inner), nullptr, true, false));
  EXPECT_ENGINE_ERROR(ComputeError, "enum and categorical are not from the same source",
                      categorical_source_check(DataType::enum_(), DataType::categorical()));
  EXPECT_OK(categorical_source_check(DataType::categorical(), DataType::categorical()));
}

// The category key shapes of the join tables: Categorical of one map or of two, or Enum, at the top level or in
// lists (every row wrapped in one-element lists `depth` deep).
enum class CategoryMaps { One, Two, Enum };

const char* category_maps_text(CategoryMaps m) {
  switch (m) {
    case CategoryMaps::One: return "one map";
    case CategoryMaps::Two: return "two maps";
    case CategoryMaps::Enum: return "Enum";
  }
  return "";
}

using Texts = std::vector<std::optional<std::string_view>>;

// Wraps from the inside out: depth 2 turns a leaf into a list of lists of that leaf, and depth 0
// returns it unchanged.
DataType nested_type(DataType leaf, size_t depth) {
  for (size_t d = 0; d < depth; ++d) leaf = DataType::list(std::move(leaf));
  return leaf;
}

// The two key Series of `left` and `right` texts in the shape asked. Without the string cache each cast makes a
// map of its own, so with two maps codes 0, 1, 2 name other texts on each side; one map is one cast, cut in two.
// The Enum sides are two maps of the same categories.
std::pair<Series, Series> category_keys(const Texts& left, const Texts& right, CategoryMaps maps, size_t depth) {
  auto shaped = [depth](const Texts& texts) {
    Series s = from_opts<StringType>("k", texts);
    // Each pass puts every row into a list of its own, so the row count stays the same: "a"
    // becomes ["a"] and then [["a"]].
    for (size_t d = 0; d < depth; ++d) s = wrap_column_as_series(series_as_list_rows(s));
    return s;
  };
  auto cast = [](const Series& s, const DataType& leaf, size_t depth) {
    Result<Series> out = series_cast(s, nested_type(leaf, depth), CastMode::Strict);
    EXPECT_TRUE(out.has_value());
    return *out;
  };
  switch (maps) {
    case CategoryMaps::One: {
      Texts both = left;
      both.insert(both.end(), right.begin(), right.end());
      // Left and right texts go through a single cast, so that both slices refer to the same map.
      // Casting them separately would turn this into the two-map case.
      const Series all = cast(shaped(both), DataType::categorical(), depth);
      return {all.slice(0, left.size()), all.slice(int64_t(left.size()), right.size())};
    }
    case CategoryMaps::Two:
      return {cast(shaped(left), DataType::categorical(), depth), cast(shaped(right), DataType::categorical(), depth)};
    case CategoryMaps::Enum: {
      // Builds a fresh map on each call, which is what makes the two sides differ in map but not
      // in categories. The strict cast needs every text used by the tests to be in this list.
      auto enum_type = [] { return DataType::enum_(*category_map_local_from_categories({"a", "b", "c", "z"})); };
      return {cast(shaped(left), enum_type(), depth), cast(shaped(right), enum_type(), depth)};
    }
  }
  panic("unknown category key shape");
}

// The texts of a key column of `depth` one-element list levels.
Texts key_texts(Series s, size_t depth, std::vector<std::string>& store) {
  // Taking the inner values keeps rows aligned only because each list holds exactly one element.
  for (size_t d = 0; d < depth; ++d) s = list_get_inner(downcast_series<ListType>(s));
  Result<Series> str = series_cast(s, DataType::string(), CastMode::Strict);
  EXPECT_TRUE(str.has_value());
  if (!str) return {};
  store.clear();
  const auto values = downcast_series<StringType>(*str).to_options();
  // Reserved up front so that the vector never grows while views are being taken; moving a short
  // string would leave its view dangling.
  store.reserve(values.size());
  Texts out;
  for (const auto& v : values) {
    if (!v) {
      out.push_back(std::nullopt);
      continue;
    }
    store.emplace_back(*v);
    out.push_back(std::string_view(store.back()));
  }
  return out;
}

TEST(JoinDataFramesTest, CategoryKeysOfTwoMapsJoinByTheirTexts) {
  const Texts left_texts{"a", "b", "c", std::nullopt};
  const Texts right_texts{"c", "a", "z", "a"};
  for (const size_t depth : {0u, 1u, 2u}) {
    for (const CategoryMaps maps : {CategoryMaps::One, CategoryMaps::Two, CategoryMaps::Enum}) {
      const auto [lk, rk] = category_keys(left_texts, right_texts, maps, depth);
      const DataFrame left(4, {lk, int64_series("v", {0, 1, 2, 3})});
      const DataFrame right(4, {rk, int64_series("w", {10, 11, 12, 13})});
      for (JoinKind how : {JoinKind::Inner, JoinKind::Left}) {
        SCOPED_TRACE(fmt::format("{}, list depth {}, {}", category_maps_text(maps), depth, join_kind_text(how)));
        JoinArgs args = JoinArgs::of(how);
        // Fixes the row order also for the inner join, so the outputs can be compared as plain
        // lists.
        args.maintain_order = JoinOrder::LeftRight;
        ASSERT_OK_AND_ASSIGN(DataFrame out, join_data_frames(left, right, {lk}, {rk}, args, nullptr, true, false));
        std::vector<std::string> store;
        // Left "a" meets right rows 1 and 3, "b" has no partner, "c" meets right row 0, and the
        // null matches nothing because `join_nulls` is off. The same rows are expected for every
        // shape and depth; with two maps, a join that compared bare codes would pair different
        // texts.
        const Texts want_keys =
            how == JoinKind::Inner ? Texts{"a", "a", "c"} : Texts{"a", "a", "b", "c", std::nullopt};
        EXPECT_EQ(key_texts((*frame_column(out, "k"))->materialized_series(), depth, store), want_keys);
        // The values of "w" name the right rows: 11 and 13 for "a", 10 for "c". The left join adds
        // a null for "b" and one for the null key.
        const std::vector<std::optional<int64_t>> want_w =
            how == JoinKind::Inner ? std::vector<std::optional<int64_t>>{11, 13, 10}
                                   : std::vector<std::optional<int64_t>>{11, 13, std::nullopt, 10, std::nullopt};
        EXPECT_EQ(downcast_series<Int64Type>((*frame_column(out, "w"))->materialized_series()).to_options(), want_w);
      }
    }
  }
}

TEST(JoinDataFramesTest, CategoricalKeysAgainstEnumKeysAreRefusedByTheTypeCheck) {
  const Texts texts{"a", "c"};
  for (const size_t depth : {0u, 1u}) {
    SCOPED_TRACE(fmt::format("list depth {}", depth));
    // One side comes from the Categorical shape and the other from the Enum shape. Their texts are
    // identical, so the refusal can only come from the types.
    const Series lk = category_keys(texts, texts, CategoryMaps::Two, depth).first;
    const Series rk = category_keys(texts, texts, CategoryMaps::Enum, depth).second;
    const DataFrame left(2, {lk});
    const DataFrame right(2, {rk});
    // Built from the actual types of the keys, so the same check also covers the nested type at
    // depth 1.
    const std::string text =
        fmt::format("datatypes of join keys don't match - `k`: {} on left does not match `k`: {} on right",
                    lk.dtype(), rk.dtype());
    EXPECT_ENGINE_ERROR(ComputeError, text,
                        join_data_frames(left, right, {lk}, {rk}, JoinArgs::of(JoinKind::Inner), nullptr, true, false));
  }
}

TEST(JoinDataFramesTest, RechunkLinesFollowTheSwitch) {
  // Left frame of three columns with different chunk layouts; the right frame is uniform.
  Series k = chunked(int64_series("k", {1, 2, 3, 4}), {2});
  Series v = int64_series("v", {10, 20, 30, 40});
  Series w = int64_series("w", {5, 6, 7, 8});
  DataFrame left(4, {k, v, w});
  Series rk = int64_series("k", {2, 4});
  DataFrame right(2, {rk});
  struct Case {
    JoinKind how;
    // A null pointer means the variable is removed for this case; otherwise it is set to the given
    // text.
    const char* env;
    std::string expected;
  };
  const Case cases[] = {
      {JoinKind::Inner, nullptr, "INNER join triggered a rechunk of the left DataFrame: 3 columns are affected\n"},
      {JoinKind::Full, nullptr, "FULL join triggered a rechunk of the left DataFrame: 3 columns are affected\n"},
      {JoinKind::Inner, "1", ""},
      {JoinKind::Inner, "", ""},
      {JoinKind::Left, nullptr, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(join_kind_text(c.how)) + (c.env ? " set" : " unset"));
    if (c.env) {
      setenv("VEXIL_NO_CHUNKED_JOIN", c.env, 1);
    } else {
      unsetenv("VEXIL_NO_CHUNKED_JOIN");
    }
    testing::internal::CaptureStderr();
    auto out = join_data_frames(left, right, {k}, {rk}, JoinArgs::of(c.how), nullptr, true, true);
    // Reading the captured text also ends the capture. It has to happen before ASSERT_OK, which
    // may leave the test and would otherwise leave stderr redirected.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.expected);
    ASSERT_OK(out);
    // Keys 2 and 4 match, giving two inner rows. The full join has four rows like the left join,
    // because no right row is left without a partner.
    EXPECT_EQ(out->height(), c.how == JoinKind::Inner ? 2u : 4u);
  }
  // The environment belongs to the whole process, so the variable is cleared for the tests that
  // follow.
  unsetenv("VEXIL_NO_CHUNKED_JOIN");
}

TEST(JoinDataFramesTest, WindowsAndKeyMerging) {
  const Series lk = int64_series("k", {1, 2, 3, 4, 5});
  const Series rk = int64_series("k", {5, 4, 3, 2, 1, 9});
  const DataFrame left(5, {lk, int64_series("a", {10, 20, 30, 40, 50})});
  const DataFrame right(6, {rk, int64_series("b", {0, 1, 2, 3, 4, 5})});
  struct Case {
    std::pair<int64_t, uint64_t> slice;
    std::vector<std::optional<int64_t>> a;
  };
  // Five matched pairs in left order.
  const Case cases[] = {{{-2, 10}, {40, 50}}, {{3, 0}, {}}, {{7, 2}, {}}, {{1, 2}, {20, 30}}};
  for (const Case& c : cases) {
    JoinArgs args = JoinArgs::of(JoinKind::Inner);
    args.maintain_order = JoinOrder::Left;
    args.slice = c.slice;
    ASSERT_OK_AND_ASSIGN(DataFrame out, join_data_frames(left, right, {lk}, {rk}, args, nullptr, true, false));
    EXPECT_EQ(downcast_series<Int64Type>((*frame_column(out, "a"))->materialized_series()).to_options(), c.a);
    EXPECT_EQ(out.width(), 3u);
  }
  // A full join merges its keys only under CoalesceColumns; the merged key takes the right key where the left
  // one is missing.
  JoinArgs full = JoinArgs::of(JoinKind::Full);
  full.maintain_order = JoinOrder::LeftRight;
  ASSERT_OK_AND_ASSIGN(DataFrame kept, join_data_frames(left, right, {lk}, {rk}, full, nullptr, true, false));
  EXPECT_EQ(frame_column_names_owned(kept), (std::vector<NameStr>{"k", "a", "k_right", "b"}));
  full.coalesce = KeyMergeRule::CoalesceColumns;
  ASSERT_OK_AND_ASSIGN(DataFrame merged, join_data_frames(left, right, {lk}, {rk}, full, nullptr, true, false));
  EXPECT_EQ(frame_column_names_owned(merged), (std::vector<NameStr>{"k", "a", "b"}));
  // Left keys 1 to 5 all have partners, and right key 9 has none. Its row comes last, and its
  // merged key must be 9 although the left key is null there.
  EXPECT_EQ(downcast_series<Int64Type>((*frame_column(merged, "k"))->materialized_series()).to_options(),
            (std::vector<std::optional<int64_t>>{1, 2, 3, 4, 5, 9}));
  // An empty window drops the rows but must keep the columns, so later steps still find the merged
  // schema.
  full.slice = std::pair<int64_t, uint64_t>(0, 0);
  ASSERT_OK_AND_ASSIGN(DataFrame none, join_data_frames(left, right, {lk}, {rk}, full, nullptr, true, false));
  EXPECT_EQ(none.height(), 0u);
  EXPECT_EQ(none.width(), 3u);
  // A right join keeps the right key and loses the left one.
  ASSERT_OK_AND_ASSIGN(DataFrame rj,
                       join_data_frames(left, right, {lk}, {rk}, JoinArgs::of(JoinKind::Right), nullptr, true, false));
  EXPECT_EQ(frame_column_names_owned(rj), (std::vector<NameStr>{"a", "k", "b"}));
  // Rows follow the right keys 5, 4, 3, 2, 1, 9, so "a" runs backwards and ends in a null for the
  // unmatched 9.
  EXPECT_EQ(downcast_series<Int64Type>((*frame_column(rj, "a"))->materialized_series()).to_options(),
            (std::vector<std::optional<int64_t>>{50, 40, 30, 20, 10, std::nullopt}));
  // Build keys [1, null, null] under m:1: two nulls only count when they match.
  const Series bk = int64_series("k", {1, std::nullopt, std::nullopt});
  const DataFrame build(3, {bk});
  // The repeated 1 on the left is allowed, as m:1 restricts only the right keys.
  const Series pk = int64_series("k", {1, 1, 2, 3, 4});
  const DataFrame probe(5, {pk});
  JoinArgs m1 = JoinArgs::of(JoinKind::Left);
  m1.validation = JoinValidation::AnyToUnique;
  EXPECT_OK(join_data_frames(probe, build, {pk}, {bk}, m1, nullptr, true, false));
  m1.join_nulls = true;
  EXPECT_ENGINE_ERROR(ComputeError, "join keys did not fulfill m:1 validation",
                      join_data_frames(probe, build, {pk}, {bk}, m1, nullptr, true, false));
}

/// A side from explicit key ids per column, with the row position "l".
Side side_of(const std::vector<DataType>& dtypes, std::vector<Key> keys, size_t n_chunks, std::mt19937& rng) {
  Side side;
  const size_t n = keys.empty() ? 0 : keys[0].size();
  std::vector<size_t> cuts;
  for (size_t c = 1; c < n_chunks && n > 0; ++c) cuts.push_back(rng() % (n + 1));
  std::sort(cuts.begin(), cuts.end());
  std::vector<Column> cols;
  for (size_t k = 0; k < dtypes.size(); ++k) {
    Series s = chunked(key_series("k" + std::to_string(k), dtypes[k], keys[k], rng), cuts);
    side.key_series.push_back(s);
    cols.push_back(s);
  }
  std::vector<std::optional<int64_t>> pos;
  for (size_t i = 0; i < n; ++i) pos.push_back(int64_t(i));
  cols.push_back(chunked(int64_series("l", pos), cuts));
  // Moved only after the loop above has read the ids; moving earlier would leave nothing to build
  // the columns from.
  side.keys = std::move(keys);
  side.frame = DataFrame(n, std::move(cols));
  return side;
}

// Several integer keys join on one packed word; the rows and their order are those of the joins on the
// encoded rows, with duplicates, nulls, unique dense keys and frames of several chunks.
TEST(JoinDataFramesTest, PackedIntegerKeysKeepTheEncodedRowsOrder) {
  std::mt19937 rng(45);
  const std::vector<std::vector<DataType>> type_sets = {
      {DataType::int64(), DataType::int64()},
      {DataType::int32(), DataType::int64(), DataType::int8()},
      {DataType::int16(), DataType::uint32()},
      {DataType::int16(), DataType::uint64()},
  };
  const JoinKind kinds[] = {JoinKind::Inner, JoinKind::Left, JoinKind::Right};
  // (left rows, right rows, distinct ids per column, null percent); distinct 0: unique dense build keys.
  const std::tuple<size_t, size_t, int, int> shapes[] = {
      {3000, 2000, 12, 0}, {3000, 2000, 12, 10}, {20000, 1500, 0, 0}, {20000, 1500, 0, 5}, {900, 4000, 100, 8}};
  for (const auto& dtypes : type_sets) {
    for (const auto& [nl, nr, distinct, null_pct] : shapes) {
      // Returns the ids by column. `build` matters only for the shapes with unique keys, where it
      // chooses between the shuffled row numbers and the random probe values.
      auto ids = [&](size_t n, bool build) {
        std::vector<Key> keys(dtypes.size());
        // Unique keys: row j of the build side holds the digits of a shuffled j in base 10 (last column
        // fastest); the probe side draws from twice that range, so about half its rows match.
        std::vector<int> order(n);
        std::iota(order.begin(), order.end(), 0);
        std::shuffle(order.begin(), order.end(), rng);
        for (size_t i = 0; i < n; ++i) {
          int v = distinct > 0 ? 0 : build ? order[i] : int(rng() % (2 * nr));
          // Counts down from the last column, which takes the lowest digit. The first column keeps
          // all that remains, so no digits are lost and the tuples stay unique: 1234 over three
          // columns becomes 12, 3, 4, and over two columns 123, 4.
          for (size_t k = dtypes.size(); k-- > 0;) {
            std::optional<int> id;
            if (distinct > 0) {
              id = int(rng() % distinct);
            } else {
              id = k == 0 ? v : v % 10;
              v /= 10;
            }
            // Nulls are drawn per column, not per row. At 5 percent, roughly one row in seven has
            // a null somewhere in three key columns.
            if (int(rng() % 100) < null_pct) id.reset();
            keys[k].push_back(id);
          }
        }
        return keys;
      };
      const Side l = side_of(dtypes, ids(nl, false), 1 + rng() % 3, rng);
      const Side r = side_of(dtypes, ids(nr, true), 1 + rng() % 3, rng);
      for (JoinKind how : kinds) {
        for (bool join_nulls : {false, true}) {
          SCOPED_TRACE(fmt::format("{} keys, {}x{} rows, distinct {}, nulls {}%, kind {}, join nulls {}",
                                   dtypes.size(), nl, nr, distinct, null_pct, int(how), join_nulls));
          // Asks the packing step directly whether these keys fit. Without this check the
          // comparison below could pass while the packed path was never taken.
          const bool packs = pack_integer_join_keys(l.key_series, r.key_series, join_nulls).has_value();
          // UInt64 keys hold wrapped negative ids, a range wider than a word.
          const bool wide =
              std::any_of(dtypes.begin(), dtypes.end(), [](const DataType& t) { return t.is(DTag::UInt64); });
          // Packing is expected unless nulls are present and have to match each other, or a key is
          // UInt64: ids 0 to 2 wrap to the top of that type while id 3 becomes 0, so the values
          // span nearly the full 64 bits.
          EXPECT_EQ(packs, (!join_nulls || null_pct == 0) && !wide);
          JoinArgs args = JoinArgs::of(how);
          args.join_nulls = join_nulls;
          ASSERT_OK_AND_ASSIGN(DataFrame got,
                               join_data_frames(l.frame, r.frame, l.key_series, r.key_series, args, nullptr, true,
                                                false));
          // The expected result comes from calling the join of the same kind on encoded rows, with
          // each side's key columns turned into one series under the same null setting.
          ASSERT_OK_AND_ASSIGN(Series lk, encode_join_keys(l.key_series, join_nulls));
          ASSERT_OK_AND_ASSIGN(Series rk, encode_join_keys(r.key_series, join_nulls));
          // The direct joins must be told which key columns to leave out. A right join keeps the
          // right keys, so the left ones are dropped, and the other way round for the other kinds;
          // this matches the merged columns of join_data_frames.
          std::vector<NameStr> drop;
          for (const Series& s : how == JoinKind::Right ? l.key_series : r.key_series) drop.push_back(s.name());
          Result<DataFrame> want = how == JoinKind::Inner ? join_inner_on_series(l.frame, r.frame, lk, rk, args, drop)
                                   : how == JoinKind::Left ? left_join_on_keys(l.frame, r.frame, lk, rk, args, drop)
                                                           : right_join_on_keys(l.frame, r.frame, lk, rk, args, drop);
          ASSERT_OK(want);
          // Compared in output order without sorting, although no order was requested, because
          // packing must not change the order of the rows.
          EXPECT_EQ(result_pairs(got), result_pairs(*want));
          EXPECT_EQ(got.width(), want->width());
        }
      }
    }
  }
}

TEST(ChunkRowIdTest, ChunkIndexNeverWraps) {
  EXPECT_OK(check_chunk_row_id_chunks(kMaxChunkRowIdChunks - 1));
  EXPECT_ENGINE_ERROR(ComputeError, "a column of 16777216 chunks cannot be addressed by chunk-row ids",
                      check_chunk_row_id_chunks(kMaxChunkRowIdChunks));
  // The highest chunk index together with the highest 32-bit row number: if either part spilled
  // into the other, one of the two reads below would differ.
  const ChunkRowId id = make_chunk_row_id(uint32_t(kMaxChunkRowIdChunks - 1), 0xFFFFFFFFu);
  EXPECT_EQ(chunk_row_id_chunk(id), kMaxChunkRowIdChunks - 1);
  EXPECT_EQ(chunk_row_id_row(id), 0xFFFFFFFFu);
  // Positions across chunks, with an empty chunk in between and the null marker.
  const std::vector<size_t> lens = {2, 0, 3};
  // With chunk lengths 2, 0, 3, position 2 is the first row of chunk 2, since chunk 1 holds
  // nothing, and position 4 is row 2 of that chunk. The positions need not be ascending, and the
  // marker keeps its place in the output as the null id.
  const std::vector<uint32_t> pos = {0, 1, 2, 4, kNoPartner, 3};
  ASSERT_OK_AND_ASSIGN(auto ids, chunk_row_ids_of_positions(lens, pos, kNoPartner));
  const std::vector<ChunkRowId> want = {make_chunk_row_id(0, 0), make_chunk_row_id(0, 1), make_chunk_row_id(2, 0),
                                        make_chunk_row_id(2, 2), kNullChunkRowId,        make_chunk_row_id(2, 1)};
  EXPECT_EQ(ids, want);
  // A gather never reads past a chunk: an id outside the column stops it.
  const Series s = chunked(int64_series("x", {1, 2, 3, 4, 5}), {2});
  // The column is split into {1, 2} and {3, 4, 5}, so row 2 of chunk 1 is the value 5 and row 0 of
  // chunk 0 is 1.
  const std::vector<ChunkRowId> inside = {make_chunk_row_id(1, 2), make_chunk_row_id(0, 0)};
  EXPECT_EQ(downcast_series<Int64Type>(gather_by_chunk_ids(s, inside, Sortedness::Not)).to_options(),
            (std::vector<std::optional<int64_t>>{5, 1}));
  // Row 2 is one past the end of chunk 0, although the column as a whole is longer. The bound is
  // that of the chunk, so the gather must not run on into the next one.
  const std::vector<ChunkRowId> outside = {make_chunk_row_id(0, 2)};
  EXPECT_THROW(gather_by_chunk_ids(s, outside, Sortedness::Not), Panic);
  // Here the chunk index itself is out of range, as the column has only chunks 0 and 1. This goes
  // through the gather for optional ids, which has to stop in the same way.
  const std::vector<ChunkRowId> no_chunk = {make_chunk_row_id(2, 0)};
  EXPECT_THROW(gather_by_optional_chunk_ids(s, no_chunk), Panic);
}

}  // namespace
}  // namespace vexil::ops
