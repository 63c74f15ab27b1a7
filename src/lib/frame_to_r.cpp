/// Column-by-column conversion of frames into R vectors, each allocated once and filled in place.
#include "src/lib/frame_to_r.h"

#include <fmt/format.h>

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "src/lib/cell_text.h"
#include "src/lib/column_iter.h"
#include "src/lib/r_api.h"
#include "src/lib/r_value.h"
#include "src/lib/text_cache.h"
#include "vexil-core/series/downcast.h"
#include "vexil-error/panic.h"
#include "vexil-utils/sys.h"

namespace rdovani {

namespace {

// Rows of a display-text column turned into texts before one protected step hands them to R.
constexpr size_t kTextBatch = 4096;

[[noreturn]] void cannot_convert(std::string_view column, std::string_view reason) {
  vexil::panic(fmt::format("DOVANI: cannot convert column '{}' to R: {}", column, reason));
}

// An R call: the CHARSXP of a text R can hold (R's own empty string for the empty text).
SEXP make_char(std::string_view text) {
  return text.empty() ? R_BlankString
                      : Rf_mkCharLenCE(text.data(), static_cast<int>(text.size()), CE_UTF8);
}

// Allocates a vector into slot `slot` of `list`, which protects it from then on.
SEXP alloc_slot(SEXP list, size_t slot, SEXPTYPE type, size_t length) {
  return r_call([=] {
    SEXP v = Rf_allocVector(type, static_cast<R_xlen_t>(length));
    SET_VECTOR_ELT(list, static_cast<R_xlen_t>(slot), v);
    return v;
  });
}

// The data of a fresh numeric or logical vector, which the fill then writes once from start to end.
template <class T>
T* data_of(SEXP v) {
  T* data = r_call([v] {
    if constexpr (std::is_same_v<T, double>) {
      return REAL(v);
    } else {
      return TYPEOF(v) == LGLSXP ? LOGICAL(v) : INTEGER(v);
    }
  });
  const size_t length = r_call([v] { return static_cast<size_t>(XLENGTH(v)); });
  vexil::advise_huge_pages(data, length * sizeof(T));
  return data;
}

// Strings go to R straight from the chunks' views in one protected step; repeated texts reuse
// the CHARSXP made for their first row. A text R cannot hold stops the walk, and the failure is
// raised once R's frames are left. The fresh vector already holds "" in every slot.
void convert_strings(const vexil::StringColumn& column, SEXP out, std::string_view name) {
  check_chunk_validity(column);
  struct Walk {
    SEXP out;
    TextCache<SEXP> cache;
    const char* reason = nullptr;
  } walk{out, TextCache<SEXP>()};
  r_call([&walk, &column] {
    walk_texts(column, [&walk](size_t row, std::string_view text, bool is_null) {
      const auto at = static_cast<R_xlen_t>(row);
      if (is_null) {
        SET_STRING_ELT(walk.out, at, NA_STRING);
        return true;
      }
      if (text.empty()) return true;
      const bool caching = walk.cache.enabled();
      if (caching) {
        if (const SEXP* known = walk.cache.find(text)) {
          SET_STRING_ELT(walk.out, at, *known);
          return true;
        }
      }
      walk.reason = text_r_cannot_hold(text);
      if (walk.reason != nullptr) return false;
      // The vector protects the CHARSXP from here on, so the cache may hold it unprotected.
      SEXP c = Rf_mkCharLenCE(text.data(), static_cast<int>(text.size()), CE_UTF8);
      SET_STRING_ELT(walk.out, at, c);
      if (caching) walk.cache.insert(text, c);
      return true;
    });
  });
  if (walk.reason != nullptr) cannot_convert(name, walk.reason);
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
      vexil::Result<std::string> text = cell_text(*value);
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

void convert_column(const vexil::Series& series, SEXP list, size_t slot, std::string_view name) {
  const size_t n = series.len();
  switch (r_vector_kind(series.dtype())) {
    case RVectorKind::Logical: {
      SEXP v = alloc_slot(list, slot, LGLSXP, n);
      fill_logical(vexil::downcast_series<vexil::BooleanType>(series), data_of<int>(v),
                   NA_LOGICAL);
      return;
    }
    case RVectorKind::Integer: {
      SEXP v = alloc_slot(list, slot, INTSXP, n);
      fill_integer(vexil::downcast_series<vexil::Int32Type>(series), data_of<int>(v),
                   NA_INTEGER);
      return;
    }
    case RVectorKind::Double: {
      SEXP v = alloc_slot(list, slot, REALSXP, n);
      double* dst = data_of<double>(v);
      switch (series.dtype().tag()) {
        case vexil::DTag::Int64:
          fill_double(vexil::downcast_series<vexil::Int64Type>(series), dst, NA_REAL);
          return;
        case vexil::DTag::Float32:
          fill_double(vexil::downcast_series<vexil::Float32Type>(series), dst, NA_REAL);
          return;
        default:
          fill_double(vexil::downcast_series<vexil::Float64Type>(series), dst, NA_REAL);
          return;
      }
    }
    case RVectorKind::Character:
      convert_strings(vexil::downcast_series<vexil::StringType>(series),
                      alloc_slot(list, slot, STRSXP, n), name);
      return;
    case RVectorKind::DisplayText:
      convert_display_texts(series, alloc_slot(list, slot, STRSXP, n), name);
      return;
  }
}

}  // namespace

SEXP frame_to_r_list(vexil::DataFrame frame, double elapsed_secs) {
  const size_t height = frame.height();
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

  for (size_t i = 0; i < width; ++i) {
    const std::string name(columns[i].name());
    r_call([&] { SET_STRING_ELT(names, static_cast<R_xlen_t>(i), make_char(name)); });
    // Taking the Series out of the column frees its buffers at the end of this step when the
    // frame held the only reference.
    const vexil::Series series = std::move(columns[i]).take_materialized_series();
    convert_column(series, list, i, name);
  }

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
