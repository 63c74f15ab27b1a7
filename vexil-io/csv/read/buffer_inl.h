/// Inline pushes of the CSV field buffers: the common field spellings appended from the line loop
/// without a call, everything else handed to the full parsers in buffer.cpp.
#pragma once

#include <bit>
#include <cstring>
#include <type_traits>

#include "vexil-io/csv/read/buffer.h"
#include "vexil-arrow/fmt/number_parse.h"

namespace vexil::io {

namespace detail {

// Case-insensitive match of a 4-byte word, byte for byte as `(c | 0x20) == lower`.
inline bool ascii_ieq4(const uint8_t* p, const char* lower) {
  uint32_t w, l;
  std::memcpy(&w, p, 4);
  std::memcpy(&l, lower, 4);
  return (w | 0x20202020u) == l;
}

// Appends to a value vector with the growth check inline (the vector's own push is not always
// inlined into the large line loop).
template <class T>
[[gnu::always_inline]] inline void append_value(arrow::Vec<T>& values, T v) {
  if (values.size() == values.capacity()) [[unlikely]]
    values.reserve(1);
  values.data()[values.size()] = v;
  values.set_len(values.size() + 1);
}

// Returns the slot of the next View (growing the vector when full) and counts it as appended.
[[gnu::always_inline]] inline arrow::View* append_view_slot(arrow::Vec<arrow::View>& views) {
  if (views.size() == views.capacity()) [[unlikely]]
    views.reserve(1);
  arrow::View* slot = views.data() + views.size();
  views.set_len(views.size() + 1);
  return slot;
}

}  // namespace detail

inline void CsvFieldBuffer::push_null(bool valid) {
  if (valid && kind_ == CsvBufferKind::Utf8) {
    detail::append_value(storage<7>().builder.views_mut(), arrow::View{});
    ++len_;
    return;
  }
  append_null_value();
}

// Builds the inline View of 1..12 bytes in two registers from fixed-size loads (overlapping ones,
// never reading outside the field) and stores it whole: assembling it in memory byte range by byte
// range and reading it back stalls on store forwarding. The unused inline bytes stay zero.
[[gnu::always_inline]] inline void CsvFieldBuffer::push_inline_text(const uint8_t* p, size_t len) {
  auto& b = storage<7>().builder;
  arrow::View* slot = detail::append_view_slot(b.views_mut());
  b.add_total_value_bytes(len);
  if constexpr (std::endian::native == std::endian::little) {
    uint64_t lo;  // inline bytes 0..7
    uint64_t hi;  // inline bytes 8..11
    if (len >= 8) {
      uint64_t tail;
      std::memcpy(&lo, p, 8);
      std::memcpy(&tail, p + len - 8, 8);
      hi = len == 8 ? 0 : tail >> (8 * (16 - len));
    } else if (len >= 4) {
      uint32_t head, tail;
      std::memcpy(&head, p, 4);
      std::memcpy(&tail, p + len - 4, 4);
      lo = uint64_t{head} | (uint64_t{tail} << (8 * (len - 4)));
      hi = 0;
    } else {
      lo = uint64_t{p[0]} | (uint64_t{p[len >> 1]} << (8 * (len >> 1))) |
           (uint64_t{p[len - 1]} << (8 * (len - 1)));
      hi = 0;
    }
    const uint64_t w0 = uint64_t{static_cast<uint32_t>(len)} | (lo << 32);
    const uint64_t w1 = (lo >> 32) | (hi << 32);
    std::memcpy(reinterpret_cast<uint8_t*>(slot), &w0, 8);
    std::memcpy(reinterpret_cast<uint8_t*>(slot) + 8, &w1, 8);
  } else {
    *slot = arrow::View::make_inline(p, static_cast<uint32_t>(len));
  }
}

template <class T, size_t I>
[[gnu::always_inline]] inline bool CsvFieldBuffer::push_number_fast(const uint8_t* p, size_t len) {
  if (len == 0) {
    append_null_value();
    return true;
  }
  T v;
  bool parsed;
  if constexpr (std::is_integral_v<T>) {
    parsed = arrow::parse_integer_text<T>(p, len, v);
  } else {
    parsed = arrow::parse_float_text<T>(p, len, v);
  }
  if (!parsed) return false;
  detail::append_value(storage<I>().values, v);
  ++len_;
  return true;
}

// Quoted text of strict UTF-8: the inside of the quotes is appended as it is when it holds no
// quote, else unescaped on the stack when short (doubled quotes collapsed, lone ones dropped: a run
// of k quotes leaves k / 2, as the full unescape does). Anything else takes the full parser. With
// `kNoInnerQuotes` the caller knows the field holds no quote between its first and last byte.
template <bool kNoInnerQuotes>
inline bool CsvFieldBuffer::try_push_quoted_text(const uint8_t* p, size_t len,
                                                 const CsvPushFlags& flags) {
  constexpr size_t kStackText = 64;
  auto& s = storage<7>();
  if (len < 2 || p[len - 1] != s.quote || len - 2 > UINT32_MAX) return false;
  if (s.encoding != CsvTextEncoding::Utf8 || flags.ignore_errors || flags.check_utf8) return false;
  const uint8_t* const inner = p + 1;
  const uint8_t* const end = p + len - 1;
  const uint8_t* first_quote = end;
  if constexpr (!kNoInnerQuotes) {
    first_quote = inner;
    if (len - 2 <= 16) {
      while (first_quote < end && *first_quote != s.quote) ++first_quote;
    } else {
      first_quote = detail::find_byte(inner, end, s.quote);
    }
  }
  if (first_quote == end) {
    const size_t n = len - 2;
    if (n == 0) {
      s.builder.push_value_ignore_validity(std::span<const uint8_t>(inner, 0));
    } else if (n <= arrow::kMaxInlineSize) {
      push_inline_text(inner, n);
    } else {
      s.builder.push_value_ignore_validity(std::span<const uint8_t>(inner, n));
    }
    ++len_;
    return true;
  }
  if (len - 2 > kStackText) return false;
  uint8_t text[kStackText];
  size_t n = static_cast<size_t>(first_quote - inner);
  std::memcpy(text, inner, n);
  const uint8_t* q = first_quote;
  while (q < end) {
    if (*q != s.quote) {
      text[n++] = *q++;
      continue;
    }
    const uint8_t* run = q;
    while (q < end && *q == s.quote) ++q;
    for (size_t k = static_cast<size_t>(q - run) / 2; k > 0; --k) text[n++] = s.quote;
  }
  s.builder.push_value_ignore_validity(std::span<const uint8_t>(text, n));
  ++len_;
  return true;
}

template <CsvBufferKind K, bool kNoInnerQuotes>
[[gnu::always_inline]] inline bool CsvFieldBuffer::try_push_fast_as(const CsvField& field,
                                                                    const CsvPushFlags& flags) {
  const uint8_t* p = field.data;
  const size_t len = field.len;
  // Quoted fields need their quotes stripped or unescaped: the full parsers do that, except for
  // short quoted text, which is common enough to be unescaped here.
  if (field.needs_escaping) {
    if constexpr (K == CsvBufferKind::Utf8) {
      return try_push_quoted_text<kNoInnerQuotes>(p, len, flags);
    } else {
      return false;
    }
  }
  if constexpr (K == CsvBufferKind::Boolean) {
    if (len == 0) {
      append_null_value();
      return true;
    }
    bool value;
    if (len == 4 && detail::ascii_ieq4(p, "true")) {
      value = true;
    } else if (len == 5 && detail::ascii_ieq4(p, "fals") && (p[4] | 0x20) == 'e') {
      value = false;
    } else {
      return false;
    }
    auto& s = storage<0>();
    if ((len_ & 63) == 0) s.words.push_back(0);
    s.words.back() |= static_cast<uint64_t>(value) << (len_ & 63);
    ++len_;
    return true;
  } else if constexpr (K == CsvBufferKind::Int64) {
    return push_number_fast<int64_t, 2>(p, len);
  } else if constexpr (K == CsvBufferKind::Float64) {
    return push_number_fast<double, 6>(p, len);
  } else if constexpr (K == CsvBufferKind::Utf8) {
    if (len == 0) {
      push_null(!flags.missing_is_null);
      return true;
    }
    // Only strict text already validated by the chunk check is appended without a look.
    const auto& s = storage<7>();
    if (s.encoding != CsvTextEncoding::Utf8 || flags.ignore_errors || flags.check_utf8) {
      return false;
    }
    if (len <= arrow::kMaxInlineSize) {
      push_inline_text(p, len);
    } else if (len <= UINT32_MAX) {
      storage<7>().builder.push_value_ignore_validity(std::span<const uint8_t>(p, len));
    } else {
      return false;
    }
    ++len_;
    return true;
  } else {
    // The narrower kinds take the full parsers, which keeps the line loop small enough for the
    // compiler to hold its state in registers.
    return false;
  }
}

[[gnu::always_inline]] inline bool CsvFieldBuffer::try_push_fast(const CsvField& field,
                                                                 const CsvPushFlags& flags) {
  switch (kind_) {
    case CsvBufferKind::Boolean:
      return try_push_fast_as<CsvBufferKind::Boolean, false>(field, flags);
    case CsvBufferKind::Int64:
      return try_push_fast_as<CsvBufferKind::Int64, false>(field, flags);
    case CsvBufferKind::Float64:
      return try_push_fast_as<CsvBufferKind::Float64, false>(field, flags);
    case CsvBufferKind::Utf8:
      return try_push_fast_as<CsvBufferKind::Utf8, false>(field, flags);
    default:
      return false;
  }
}

[[gnu::always_inline]] inline Status CsvFieldBuffer::push(const CsvField& field,
                                                          const CsvPushFlags& flags) {
  if (try_push_fast(field, flags)) [[likely]]
    return ok();
  return push_slow(field, flags);
}

}  // namespace vexil::io
