/// Inline pushes of the CSV field buffers: the common field spellings appended from the line loop
/// without a call, everything else handed to the full parsers in buffer.cpp.
#pragma once

#include <cstring>

#include "vexil-io/csv/read/buffer.h"
#include "vexil-io/csv/read/number_parse.h"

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

}  // namespace detail

inline void CsvFieldBuffer::append_null_value() {
  nulls_.mark_null(len_);
  switch (kind_) {
    case CsvBufferKind::Boolean: {
      auto& s = storage<0>();
      if ((len_ & 63) == 0) s.words.push_back(0);
      break;
    }
    case CsvBufferKind::Int32:
      storage<1>().values.push_back(0);
      break;
    case CsvBufferKind::Int64:
      storage<2>().values.push_back(0);
      break;
    case CsvBufferKind::UInt32:
      storage<3>().values.push_back(0);
      break;
    case CsvBufferKind::UInt64:
      storage<4>().values.push_back(0);
      break;
    case CsvBufferKind::Float32:
      storage<5>().values.push_back(0);
      break;
    case CsvBufferKind::Float64:
      storage<6>().values.push_back(0);
      break;
    case CsvBufferKind::Utf8:
      detail::append_value(storage<7>().builder.views_mut(), arrow::View{});
      break;
    case CsvBufferKind::DecimalCommaFloat32:
      storage<8>().values.push_back(0);
      break;
    case CsvBufferKind::DecimalCommaFloat64:
      storage<9>().values.push_back(0);
      break;
  }
  ++len_;
}

inline void CsvFieldBuffer::push_null(bool valid) {
  if (valid && kind_ == CsvBufferKind::Utf8) {
    detail::append_value(storage<7>().builder.views_mut(), arrow::View{});
    ++len_;
    return;
  }
  append_null_value();
}

// Builds the inline View of 1..12 bytes with fixed-size loads (two overlapping ones for 4 bytes or
// more), never reading outside the field; the unused inline bytes stay zero.
[[gnu::always_inline]] inline void CsvFieldBuffer::push_inline_text(const uint8_t* p, size_t len) {
  arrow::View v;
  v.length = static_cast<uint32_t>(len);
  uint8_t* dst = v.inline_bytes_mut();
  if (len >= 8) {
    uint64_t head;
    uint32_t tail;
    std::memcpy(&head, p, 8);
    std::memcpy(&tail, p + len - 4, 4);
    std::memcpy(dst, &head, 8);
    std::memcpy(dst + len - 4, &tail, 4);
  } else if (len >= 4) {
    uint32_t head, tail;
    std::memcpy(&head, p, 4);
    std::memcpy(&tail, p + len - 4, 4);
    std::memcpy(dst, &head, 4);
    std::memcpy(dst + len - 4, &tail, 4);
  } else {
    for (size_t i = 0; i < len; ++i) dst[i] = p[i];
  }
  auto& b = storage<7>().builder;
  detail::append_value(b.views_mut(), v);
  b.add_total_value_bytes(len);
}

template <class T, size_t I>
[[gnu::always_inline]] inline bool CsvFieldBuffer::push_integer_fast(const uint8_t* p, size_t len) {
  if (len == 0) {
    append_null_value();
    return true;
  }
  T v;
  if (!parse_csv_integer<T>(p, len, v)) return false;
  detail::append_value(storage<I>().values, v);
  ++len_;
  return true;
}

template <class T, size_t I>
[[gnu::always_inline]] inline bool CsvFieldBuffer::push_float_fast(const uint8_t* p, size_t len) {
  if (len == 0) {
    append_null_value();
    return true;
  }
  T v;
  if (!parse_csv_float<T>(p, len, v)) return false;
  detail::append_value(storage<I>().values, v);
  ++len_;
  return true;
}

[[gnu::always_inline]] inline bool CsvFieldBuffer::try_push_fast(const CsvField& field,
                                                                 const CsvPushFlags& flags) {
  // Quoted fields need their quotes stripped or unescaped: the full parsers do that.
  if (field.needs_escaping) return false;
  const uint8_t* p = field.data;
  const size_t len = field.len;
  switch (kind_) {
    case CsvBufferKind::Boolean: {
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
    }
    // The common inferred kinds are parsed here; the narrower ones take the full parsers, which
    // keeps the line loop small enough for the compiler to hold its state in registers.
    case CsvBufferKind::Int64:
      return push_integer_fast<int64_t, 2>(p, len);
    case CsvBufferKind::Float64:
      return push_float_fast<double, 6>(p, len);
    case CsvBufferKind::Utf8: {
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
    }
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
