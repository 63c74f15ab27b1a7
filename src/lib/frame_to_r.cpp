/// Column-by-column conversion of frames into R vectors, each allocated once and filled in place.
#include "src/lib/frame_to_r.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "src/lib/call_boundary.h"
#include "src/lib/column_iter.h"
#include "src/lib/r_api.h"
#include "src/lib/r_value.h"
#include "src/lib/text_cache.h"
#include "src/lib/text_codes.h"
#include "src/lib/vector_alloc.h"
#include "vexil-arrow/array/binview/view.h"
#include "vexil-arrow/array/primitive/primitive.h"
#include "vexil-core/datatypes/type_visit.h"
#include "vexil-core/frame/frame.h"
#include "vexil-core/fmt/value_text.h"
#include "vexil-core/series/downcast.h"
#include "vexil-error/debug_text.h"
#include "vexil-error/panic.h"
#include "vexil-utils/page_recycler.h"
#include "vexil-utils/sys.h"
#include "vexil-utils/worker_pool.h"

namespace rdovani {

namespace {

// Rows of a display-text column turned into texts before one protected step hands them to R.
constexpr size_t kTextBatch = 4096;

[[noreturn]] void cannot_convert(std::string_view column, std::string_view reason) {
  vexil::panic(fmt::format("DOVANI: cannot convert column '{}' to R: {}",
                           vexil::escape_controls(column), reason));
}

// An R call: the CHARSXP of a text R can hold (R's own empty string for the empty text).
SEXP make_char(std::string_view text) {
  return text.empty() ? R_BlankString
                      : Rf_mkCharLenCE(text.data(), static_cast<int>(text.size()), CE_UTF8);
}

// Allocates a vector into slot `slot` of `list`, which protects it from then on.
SEXP alloc_slot(SEXP list, size_t slot, SEXPTYPE type, size_t length) {
  return r_call([=] {
    SEXP v = alloc_result_vector(type, length);
    SET_VECTOR_ELT(list, static_cast<R_xlen_t>(slot), v);
    return v;
  });
}

// The data of a fresh numeric or logical vector of `length` values, which the fill then writes once
// from start to end.
template <class T>
T* data_of(SEXP v, size_t length) {
  T* data = r_call([v] {
    if constexpr (std::is_same_v<T, double>) {
      return REAL(v);
    } else {
      return TYPEOF(v) == LGLSXP ? LOGICAL(v) : INTEGER(v);
    }
  });
  vexil::advise_huge_pages(data, length * sizeof(T));
  return data;
}

// Columns from kCodedFrom rows on are coded on the worker pool first, in ranges of kCodedRange.
constexpr size_t kCodedRange = size_t{1} << 16;
constexpr size_t kCodedFrom = 4096;

// The CHARSXP of `text`, or null when R cannot hold it (`reason` says why). R calls only.
SEXP make_checked_char(std::string_view text, const char*& reason) {
  reason = text_r_cannot_hold(text);
  if (reason != nullptr) return nullptr;
  return Rf_mkCharLenCE(text.data(), static_cast<int>(text.size()), CE_UTF8);
}

// Makes the CHARSXP of one text, which R can hold, reusing the one of an equal earlier text.
// The caller stores it into the protected result vector before R allocates again.
struct CharMaker {
  // Sized by the column: a short column (a wide file has many) would otherwise pay for clearing
  // the full table it can never fill, which dominates reads of many columns.
  explicit CharMaker(size_t rows)
      : cache(std::clamp<size_t>(2 * rows, 16, size_t{1} << 15)) {}

  TextCache<SEXP> cache;
  const char* reason = nullptr;

  // R calls only; null when R cannot hold the text (`reason` says why).
  SEXP make(std::string_view text) {
    if (text.empty()) return R_BlankString;
    return cache.enabled() ? make_cached(text, TextKey::of(text)) : make_new(text);
  }

  // `make` of a non-empty text with its key worked out, while the cache is on.
  SEXP make_cached(std::string_view text, const TextKey& key) {
    if (const SEXP* known = cache.find(text, key)) return *known;
    SEXP c = make_new(text);
    // Held unprotected by the cache: the caller's vector protects it from here on.
    if (c != nullptr) cache.insert(text, c, key);
    return c;
  }

  SEXP make_new(std::string_view text) { return make_checked_char(text, reason); }
};

// Rows looked up together in put_rows.
constexpr size_t kLookupBatch = 32;

// Rows [first_row, first_row + count) of one chunk, a string each: in one protected step. Rows go
// a batch at a time, and the loads of a batch overlap instead of waiting one by one: the bytes of
// the next batch's texts stored outside their views are requested while this batch is looked up
// (after a sort every row's bytes lie elsewhere), and this batch's cache slots before its lookups.
bool put_rows(const vexil::arrow::Utf8ViewArray& chunk, size_t from, size_t count,
              size_t first_row, SEXP out, CharMaker& maker) {
  const vexil::arrow::Bitmap* validity = chunk.validity();
  if (validity != nullptr && validity->unset_bits() == 0) validity = nullptr;
  return r_call([&] {
    std::array<std::array<std::string_view, kLookupBatch>, 2> texts;
    std::array<std::array<bool, kLookupBatch>, 2> nulls;
    std::array<TextKey, kLookupBatch> keys;
    // Reads the views of the batch at `at` into slot `b` and requests their outside bytes.
    auto load = [&](size_t at, size_t b) {
      const size_t m = std::min(kLookupBatch, count - at);
      for (size_t k = 0; k < m; ++k) {
        const size_t i = from + at + k;
        nulls[b][k] = validity != nullptr && !validity->get_bit_unchecked(i);
        texts[b][k] = nulls[b][k] ? std::string_view() : chunk.value_unchecked(i);
        if (texts[b][k].size() > vexil::arrow::kMaxInlineSize) {
          __builtin_prefetch(texts[b][k].data());
          __builtin_prefetch(texts[b][k].data() + texts[b][k].size() - 1);
        }
      }
    };
    if (count > 0) load(0, 0);
    for (size_t at = 0, b = 0; at < count; at += kLookupBatch, b ^= 1) {
      const size_t m = std::min(kLookupBatch, count - at);
      if (at + kLookupBatch < count) load(at + kLookupBatch, b ^ 1);
      const std::array<std::string_view, kLookupBatch>& t = texts[b];
      const bool caching = maker.cache.enabled();
      if (caching) {
        for (size_t k = 0; k < m; ++k) {
          keys[k] = TextKey::of(t[k]);
          maker.cache.prefetch(keys[k]);
        }
      }
      for (size_t k = 0; k < m; ++k) {
        SEXP c;
        if (nulls[b][k]) {
          c = NA_STRING;
        } else if (t[k].empty()) {
          c = R_BlankString;
        } else {
          // The cache may have switched itself off within the batch: its keys are then unused.
          c = caching && maker.cache.enabled() ? maker.make_cached(t[k], keys[k])
                                               : maker.make_new(t[k]);
          if (c == nullptr) return false;
        }
        SET_STRING_ELT(out, static_cast<R_xlen_t>(first_row + at + k), c);
      }
    }
    return true;
  });
}

// A coded range: one CHARSXP per distinct text, stored at the text's first row at once (so the
// vector protects it), then every row takes its handle.
bool put_coded(const TextRange& r, SEXP out, CharMaker& maker, std::vector<SEXP>& handles) {
  handles.assign(r.texts.size(), nullptr);
  return r_call([&] {
    for (size_t j = 0; j < r.texts.size(); ++j) {
      SEXP c = maker.make(r.texts[j]);
      if (c == nullptr) return false;
      SET_STRING_ELT(out, static_cast<R_xlen_t>(r.start + r.firsts[j]), c);
      handles[j] = c;
    }
    for (size_t k = 0; k < r.length; ++k) {
      const uint32_t code = r.codes[k];
      SET_STRING_ELT(out, static_cast<R_xlen_t>(r.start + k),
                     code == TextRange::kNull ? NA_STRING : handles[code]);
    }
    return true;
  });
}

// Every range of a column coded: the ranges' texts are merged into the column's distinct texts
// (off R), the R thread makes one string per distinct text into `holder`, which the list slot
// protects meanwhile, then calls `drop_texts` (the column's bytes are read no more: freed first,
// their pages go to the vector), allocates the column's vector, which replaces the holder in the
// slot, and the worker pool writes the rows' handles into it. Writing the vector's memory without
// SET_STRING_ELT is valid here: the vector is the youngest object (every string it is given
// already exists) and R allocates nothing until it is filled, so no collection can age it in
// between, and a collection reaching it later traces all its strings. Strings are never
// modified, so their reference counts, which SET_STRING_ELT would raise, matter to nothing.
template <class DropTexts>
bool put_dictionary(const std::vector<TextRange>& ranges, size_t rows, SEXP list, size_t slot,
                    const char*& reason, DropTexts&& drop_texts) {
  const ColumnTexts merged = merge_range_texts(ranges);
  std::vector<SEXP> made(merged.texts.size(), nullptr);
  SEXP holder = alloc_slot(list, slot, STRSXP, made.size());
  const bool ok = r_call([&] {
    for (size_t j = 0; j < made.size(); ++j) {
      const std::string_view text = merged.texts[j];
      made[j] = text.empty() ? R_BlankString : make_checked_char(text, reason);
      if (made[j] == nullptr) return false;
      SET_STRING_ELT(holder, static_cast<R_xlen_t>(j), made[j]);
    }
    return true;
  });
  if (!ok) return false;
  // Per range, the string of each of its codes.
  std::vector<SEXP> handles(merged.codes.size());
  for (size_t i = 0; i < handles.size(); ++i) handles[i] = made[merged.codes[i]];
  drop_texts();
  SEXP out = alloc_slot(list, slot, STRSXP, rows);
  SEXP* dst = r_call([out] { return const_cast<SEXP*>(STRING_PTR_RO(out)); });
  const SEXP na = NA_STRING;
  vexil::WorkerPool& pool = vexil::worker_pool();
  pool.install([&] {
    pool.parallel_for_each(ranges.size(), [&](size_t r) {
      const TextRange& range = ranges[r];
      const SEXP* h = handles.data() + merged.offsets[r];
      SEXP* to = dst + range.start;
      for (size_t k = 0; k < range.length; ++k) {
        const uint32_t code = range.codes[k];
        to[k] = code == TextRange::kNull ? na : h[code];
      }
    });
  });
  return true;
}

// Strings go to R from the chunks' views; equal texts share one CHARSXP. Columns of some length
// are coded on the worker pool first; when every range codes, the R thread makes one string per
// distinct text of the column and the rows are filled off it (put_dictionary). Otherwise the vector
// is filled row by row, coded ranges taking their handles. A text R cannot hold stops the walk,
// and the failure is raised once R's frames are left.
void convert_strings(std::optional<vexil::Series>& series, SEXP list, size_t slot,
                     std::string_view name) {
  const vexil::StringColumn& column = vexil::downcast_series<vexil::StringType>(*series);
  check_chunk_validity(column);
  std::vector<TextRange> ranges;
  if (column.len() >= kCodedFrom) {
    ranges = code_text_ranges(column, kCodedRange);
    stop_if_interrupted();
  }
  const bool all_coded = !ranges.empty() && std::ranges::all_of(ranges, &TextRange::coded);
  if (all_coded) {
    const char* reason = nullptr;
    if (!put_dictionary(ranges, column.len(), list, slot, reason, [&] { series.reset(); })) {
      cannot_convert(name, reason);
    }
    return;
  }
  CharMaker maker(column.len());
  SEXP out = alloc_slot(list, slot, STRSXP, column.len());
  // Rows [start, start + length) a string each, chunk part by chunk part.
  auto put_range = [&](size_t start, size_t length) {
    return for_each_chunk_part(column, start, length,
                               [&](const vexil::arrow::Utf8ViewArray& chunk, size_t from,
                                   size_t count, size_t first_row) {
                                 return put_rows(chunk, from, count, first_row, out, maker);
                               });
  };
  bool ok = true;
  if (ranges.empty()) {
    ok = put_range(0, column.len());
  } else {
    std::vector<SEXP> handles;
    for (TextRange& r : ranges) {
      stop_if_interrupted();
      ok = r.coded ? put_coded(r, out, maker, handles) : put_range(r.start, r.length);
      if (!ok) break;
      r = TextRange();  // its codes are no longer needed
    }
  }
  if (!ok) cannot_convert(name, maker.reason);
}

// Categorical and Enum columns: one R string per category, made at the category's first row (which
// protects it from then on), every row taking its category's handle; a category no row uses costs
// nothing. Rows are placed a range at a time outside R, then written in one protected step.
void convert_categories(const vexil::Series& series, SEXP out, std::string_view name) {
  const CategoryRows rows(series);
  const vexil::arrow::Utf8ViewArray& categories = rows.categories();
  std::vector<SEXP> handles(categories.len(), nullptr);
  std::vector<uint32_t> positions;
  const char* reason = nullptr;
  for (size_t start = 0; start < rows.len(); start += kCodedRange) {
    const size_t count = std::min(kCodedRange, rows.len() - start);
    rows.positions(start, count, positions);
    const bool ok = r_call([&] {
      for (size_t k = 0; k < count; ++k) {
        const auto at = static_cast<R_xlen_t>(start + k);
        const uint32_t pos = positions[k];
        if (pos == CategoryRows::kNull) {
          SET_STRING_ELT(out, at, NA_STRING);
          continue;
        }
        SEXP c = handles[pos];
        if (c == nullptr) {
          const std::string_view text = categories.value_unchecked(pos);
          reason = text_r_cannot_hold(text);
          if (reason != nullptr) return false;
          c = make_char(text);
          handles[pos] = c;
        }
        SET_STRING_ELT(out, at, c);
      }
      return true;
    });
    if (!ok) cannot_convert(name, reason);
  }
}

// Types without an R vector of their own: the display text of each value, built a batch at a time
// so that only one batch of texts exists besides the R vector.
void convert_display_texts(const vexil::Series& series, SEXP out, std::string_view name) {
  const size_t n = series.len();
  for (size_t start = 0; start < n; start += kTextBatch) {
    const size_t count = std::min(kTextBatch, n - start);
    CharacterData batch;
    for (size_t i = start; i < start + count; ++i) {
      vexil::Result<vexil::AnyValue> value = series.get_value(i);
      if (!value) cannot_convert(name, value.error().display());
      if (value->is_null()) {
        batch.push_na();
        continue;
      }
      vexil::Result<std::string> text = vexil::value_text(*value, vexil::kNoCut);
      if (!text) cannot_convert(name, text.error().display());
      if (const char* reason = text_r_cannot_hold(*text)) cannot_convert(name, reason);
      batch.push(*text);
    }
    r_call([&batch, out, start] {
      for (size_t k = 0; k < batch.size(); ++k) {
        SET_STRING_ELT(out, static_cast<R_xlen_t>(start + k),
                       batch.is_na(k) ? NA_STRING : make_char(batch.at(k)));
      }
    });
  }
}

// Temporal columns: a value's text depends on its physical integer alone, so each distinct value
// gets its R string made once. The cache's keys are the integers' own bytes in the physical
// chunks, which outlive the column's conversion; misses are written to texts a batch at a time
// outside R, as in convert_display_texts.
template <class P>
void convert_temporal_texts(const vexil::Series& series, SEXP out, std::string_view name) {
  const vexil::Series physical = vexil::series_to_physical(series);
  TextCache<SEXP> cache(std::clamp<size_t>(2 * series.len(), 16, size_t{1} << 15));
  std::vector<SEXP> known(kTextBatch);
  std::vector<std::string_view> keys(kTextBatch);
  size_t chunk_start = 0;
  for (const vexil::arrow::ArrayRef& boxed : physical.chunks()) {
    const auto& chunk = static_cast<const vexil::arrow::PrimitiveArray<P>&>(*boxed);
    const P* values = chunk.values().data();
    const vexil::arrow::Bitmap* validity = chunk.validity();
    const size_t len = chunk.len();
    for (size_t from = 0; from < len; from += kTextBatch) {
      const size_t count = std::min(kTextBatch, len - from);
      CharacterData misses;
      for (size_t k = 0; k < count; ++k) {
        const size_t i = from + k;
        if (validity != nullptr && !validity->get_bit_unchecked(i)) {
          known[k] = NA_STRING;
          continue;
        }
        keys[k] = std::string_view(reinterpret_cast<const char*>(values + i), sizeof(P));
        if (cache.enabled()) {
          if (const SEXP* hit = cache.find(keys[k])) {
            known[k] = *hit;
            continue;
          }
        }
        known[k] = nullptr;
        vexil::Result<vexil::AnyValue> value = series.get_value(chunk_start + i);
        if (!value) cannot_convert(name, value.error().display());
        vexil::Result<std::string> text = vexil::value_text(*value, vexil::kNoCut);
        if (!text) cannot_convert(name, text.error().display());
        if (const char* reason = text_r_cannot_hold(*text)) cannot_convert(name, reason);
        misses.push(*text);
      }
      const size_t first_row = chunk_start + from;
      r_call([&] {
        size_t m = 0;
        for (size_t k = 0; k < count; ++k) {
          SEXP c = known[k];
          if (c == nullptr) {
            c = make_char(misses.at(m++));
            // Protected by `out` from the store below on.
            cache.insert(keys[k], c);
          }
          SET_STRING_ELT(out, static_cast<R_xlen_t>(first_row + k), c);
        }
      });
    }
    chunk_start += len;
  }
}

// Numbers and logicals.
void convert_column(const vexil::Series& series, SEXP list, size_t slot) {
  const size_t n = series.len();
  switch (r_vector_kind(series.dtype())) {
    case RVectorKind::Logical: {
      SEXP v = alloc_slot(list, slot, LGLSXP, n);
      fill_logical(vexil::downcast_series<vexil::BooleanType>(series), data_of<int>(v, n),
                   NA_LOGICAL);
      return;
    }
    case RVectorKind::Integer: {
      const auto& column = vexil::downcast_series<vexil::Int32Type>(series);
      SEXP v = alloc_slot(list, slot, INTSXP, n);
      int* dst = data_of<int>(v, n);
      fill_integer(column, dst, NA_INTEGER);
      // R's integers hold no -2147483648, their NA: a column holding that value reaches R as
      // doubles, as Int64 does, rather than read it as missing.
      if (size_t(std::count(dst, dst + n, NA_INTEGER)) != series.null_count()) {
        SEXP d = alloc_slot(list, slot, REALSXP, n);
        fill_double(column, data_of<double>(d, n), NA_REAL);
      }
      return;
    }
    case RVectorKind::Double: {
      SEXP v = alloc_slot(list, slot, REALSXP, n);
      double* dst = data_of<double>(v, n);
      // r_vector_kind gives Double to Int64 and the floats only.
      vexil::visit_numeric(
          series.dtype(),
          [&]<class T>(std::type_identity<T>) {
            if constexpr (std::is_same_v<T, vexil::Int64Type> || vexil::FloatTag<T>) {
              fill_double(vexil::downcast_series<T>(series), dst, NA_REAL);
            } else {
              VEXIL_UNREACHABLE();
            }
          },
          [] { VEXIL_UNREACHABLE(); });
      return;
    }
    case RVectorKind::Character:
    case RVectorKind::CategoryText:
    case RVectorKind::DisplayText:
      VEXIL_UNREACHABLE();
  }
}

bool is_text_kind(const vexil::DataType& dtype) {
  const RVectorKind kind = r_vector_kind(dtype);
  return kind == RVectorKind::Character || kind == RVectorKind::CategoryText || kind == RVectorKind::DisplayText;
}

// Makes slot `slot` of `list` the character vector of the series, which it may release on the way.
void convert_text_column(std::optional<vexil::Series>& owned, SEXP list, size_t slot,
                         std::string_view name) {
  if (r_vector_kind(owned->dtype()) == RVectorKind::Character) {
    convert_strings(owned, list, slot, name);
    return;
  }
  const vexil::Series& series = *owned;
  SEXP out = alloc_slot(list, slot, STRSXP, series.len());
  if (series.dtype().is_categorical_kind()) {
    convert_categories(series, out, name);
  } else if (series.dtype().is(vexil::DTag::Date)) {
    convert_temporal_texts<int32_t>(series, out, name);
  } else if (series.dtype().is_temporal()) {
    convert_temporal_texts<int64_t>(series, out, name);
  } else {
    convert_display_texts(series, out, name);
  }
}

}  // namespace

SEXP frame_to_r_list(vexil::DataFrame frame, double elapsed_secs) {
  const size_t height = frame.height();
  const uint64_t frame_bytes = vexil::frame_estimated_size(frame);
  std::vector<vexil::Column> columns = std::move(frame).take_columns();
  const size_t width = columns.size();
  for (const vexil::Column& column : columns) {
    if (const char* reason = text_r_cannot_hold(column.name())) {
      cannot_convert(column.name(), reason);
    }
  }

  // The list stays protected until it is handed back; a failure on the way ends in an R error,
  // which resets R's protection stack.
  SEXP list = r_call([width] {
    SEXP l = PROTECT(Rf_allocVector(VECSXP, static_cast<R_xlen_t>(width + 2)));
    SEXP n = PROTECT(Rf_allocVector(STRSXP, static_cast<R_xlen_t>(width + 2)));
    Rf_setAttrib(l, R_NamesSymbol, n);
    UNPROTECT(1);
    return l;
  });
  SEXP names = r_call([list] { return Rf_getAttrib(list, R_NamesSymbol); });

  std::vector<std::string> column_names(width);
  std::vector<bool> is_text(width);
  uint64_t result_bytes = 0;
  for (size_t i = 0; i < width; ++i) {
    column_names[i] = std::string(columns[i].name());
    is_text[i] = is_text_kind(columns[i].dtype());
    const RVectorKind kind = r_vector_kind(columns[i].dtype());
    const bool narrow = kind == RVectorKind::Logical || kind == RVectorKind::Integer;
    result_bytes += uint64_t{columns[i].len()} * (narrow ? 4 : 8);
    r_call([&] { SET_STRING_ELT(names, static_cast<R_xlen_t>(i), make_char(column_names[i])); });
  }
  // Numbers and logicals first, then texts, each column's R vector made just before it is filled.
  // Taking the Series out of a column frees its buffers at the end of its step when the frame held
  // the only reference; the R vectors made after it take over its pages (see alloc_result_vector),
  // so the result does not pile on top of the frame.
  for (size_t i = 0; i < width; ++i) {
    if (is_text[i]) continue;
    stop_if_interrupted();
    const vexil::Series series = std::move(columns[i]).take_materialized_series();
    convert_column(series, list, i);
  }
  for (size_t i = 0; i < width; ++i) {
    if (!is_text[i]) continue;
    stop_if_interrupted();
    std::optional<vexil::Series> series(std::move(columns[i]).take_materialized_series());
    convert_text_column(series, list, i, column_names[i]);
  }

  // The frame's pages not taken over by the result are kept for the next read (within the bound
  // between calls); more would only be held. The system takes the rest back while R goes on.
  vexil::trim_recycled_pages_later(std::min<uint64_t>(
      frame_bytes > result_bytes ? frame_bytes - result_bytes : 0, kPagesKeptBetweenCalls));

  return r_call([=] {
    SEXP secs = Rf_ScalarReal(elapsed_secs);
    SET_VECTOR_ELT(list, static_cast<R_xlen_t>(width), secs);
    SEXP rows = height <= static_cast<size_t>(std::numeric_limits<int>::max())
                    ? Rf_ScalarInteger(static_cast<int>(height))
                    : Rf_ScalarReal(static_cast<double>(height));
    SET_VECTOR_ELT(list, static_cast<R_xlen_t>(width + 1), rows);
    SET_STRING_ELT(names, static_cast<R_xlen_t>(width), Rf_mkChar("_elapsed_secs"));
    SET_STRING_ELT(names, static_cast<R_xlen_t>(width + 1), Rf_mkChar("_nrows"));
    UNPROTECT(1);
    return list;
  });
}

}  // namespace rdovani
