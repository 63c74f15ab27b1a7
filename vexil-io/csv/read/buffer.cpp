/// Typed CSV field buffers: quote stripping, value spellings, null rules and freezing.
#include "vexil-io/csv/read/buffer.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstring>

#include "vexil-arrow/array/boolean/boolean.h"
#include "vexil-arrow/array/primitive/primitive.h"
#include "vexil-core/chunked_array/logical/categorical/categorical.h"
#include "vexil-core/datatypes/arrow_convert.h"
#include "vexil-core/datatypes/type_visit.h"
#include "vexil-error/macros.h"
#include "vexil-error/panic.h"
#include "vexil-error/utf8.h"
#include "vexil-io/csv/read/byte_search.h"
#include "vexil-arrow/fmt/number_parse.h"
#include "vexil-utils/utf8_lossy.h"

namespace vexil::io {

// ---- NullBits --------------------------------------------------------------------------------------

void NullBits::grow(size_t word) {
  // The first null sizes the bits for the whole expected chunk, so later nulls rarely grow them.
  const size_t want = std::max(word + 1, (hint_rows_ + 63) / 64);
  // Doubling keeps growth rare once nulls run past the hint. With a hint of 1000 rows, the first
  // null sizes 16 words; a null in row 1024 needs word 16, so 17 words are wanted and 32 are
  // taken. Added words must start as zero, because mark_null only ORs bits in.
  const size_t grow_to = std::max(want, words_.size() * 2);
  words_.resize(grow_to);
}

// Turns null bits (set means null) into Arrow validity (set means valid). A column without nulls
// returns early and gets no bitmap at all.
std::optional<arrow::Bitmap> NullBits::freeze(size_t len) {
  if (nulls_ == 0) return std::nullopt;
  const size_t n_words = (len + 63) / 64;
  // Cuts the spare words that grow took, or extends the block when the last null came well before
  // the last row. Words added here must be zero so that the inversion below makes their rows
  // valid.
  words_.resize(n_words);
  for (size_t i = 0; i < n_words; ++i) words_[i] = ~words_[i];
  // The inversion also sets the bits past the last row, so they are cleared again. For 130 rows,
  // 130 & 63 is 2 and the mask keeps the two low bits of the third word. A length that is a
  // multiple of 64 has to skip this, since its mask would be 0 and would wipe a full word.
  if ((len & 63) != 0) words_[n_words - 1] &= (uint64_t{1} << (len & 63)) - 1;
  // The word block becomes the bitmap's bytes without a copy (little-endian bit order matches).
  arrow::RawVec<uint64_t> raw = words_.release();
  // Length and capacity change unit from words to bytes: 130 rows use 17 bytes, while the capacity
  // stays that of the whole word block, times 8.
  arrow::Vec<uint8_t> bytes = arrow::Vec<uint8_t>::adopt(
      {reinterpret_cast<uint8_t*>(raw.data), (len + 7) / 8, raw.capacity * 8});
  arrow::Bitmap bitmap = arrow::bitmap_from_bytes_unchecked(std::move(bytes), len);
  // The count is already known, as append_null_value marks each row once, so the bitmap need not
  // count its bits.
  bitmap.set_cached_unset_count(static_cast<int64_t>(nulls_));
  nulls_ = 0;
  return bitmap;
}

// ---- Construction ----------------------------------------------------------------------------------

namespace {

// Makes the pages of a freshly reserved value block present in one system call: a chunk fills its
// blocks front to back at once, and one fault per page costs more than populating them together.
// Only advice (content is unchanged); refusals are left alone, and so are blocks under 1 MiB: those
// mostly come from the heap with their pages already present, where the call is a wasted walk.
void prefault_block(const void* data, size_t bytes) {
  constexpr size_t kMinBytes = size_t{1} << 20;
  constexpr uintptr_t kPage = 4096;
#if defined(MADV_POPULATE_WRITE)
  if (data == nullptr || bytes < kMinBytes) return;
  // The start is rounded up and the end down, so that just the whole pages inside the block are
  // touched. A block at 0x10010 of 0x100000 bytes gives 0x11000 to 0x110000, which is 255 pages.
  const uintptr_t begin = (reinterpret_cast<uintptr_t>(data) + kPage - 1) & ~(kPage - 1);
  const uintptr_t end = (reinterpret_cast<uintptr_t>(data) + bytes) & ~(kPage - 1);
  // The result is dropped on purpose: if the call fails, the pages are faulted in on first write
  // as usual.
  if (end > begin) (void)::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
#else
  (void)data;
  (void)bytes;
#endif
}

// The buffer kind of a numeric column by native type; absent for the numbers the reader does not
// produce.
template <class N>
constexpr std::optional<CsvBufferKind> kNumericKind = std::nullopt;
template <>
constexpr std::optional<CsvBufferKind> kNumericKind<int32_t> = CsvBufferKind::Int32;
template <>
constexpr std::optional<CsvBufferKind> kNumericKind<int64_t> = CsvBufferKind::Int64;
template <>
constexpr std::optional<CsvBufferKind> kNumericKind<uint32_t> = CsvBufferKind::UInt32;
template <>
constexpr std::optional<CsvBufferKind> kNumericKind<uint64_t> = CsvBufferKind::UInt64;
template <>
constexpr std::optional<CsvBufferKind> kNumericKind<float> = CsvBufferKind::Float32;
template <>
constexpr std::optional<CsvBufferKind> kNumericKind<double> = CsvBufferKind::Float64;

// The buffer kind of a float column written with a decimal comma.
template <class N>
constexpr CsvBufferKind kDecimalCommaKind = std::is_same_v<N, float>
                                                ? CsvBufferKind::DecimalCommaFloat32
                                                : CsvBufferKind::DecimalCommaFloat64;

}  // namespace

// Picks the kind and its storage alternative together. Pushes and finish reach the storage by a
// fixed index per kind, so the order of CsvBufferKind and the order of the Storage variant must
// stay the same. One branch runs per call, which is why each of them may move the name.
Result<CsvFieldBuffer> CsvFieldBuffer::make(NameStr name, const DataType& dtype, size_t capacity,
                                            std::optional<uint8_t> quote_char,
                                            CsvTextEncoding encoding, bool decimal_comma) {
  auto numeric = [&]<class T>(CsvBufferKind kind, std::type_identity<T>) {
    detail::CsvNumericValues<T> v;
    // The block has to be reserved before prefault_block sees its address, and a later
    // reallocation would lose the populated pages.
    v.values.reserve_exact(capacity);
    prefault_block(v.values.data(), capacity * sizeof(T));
    return CsvFieldBuffer(std::move(name), dtype, kind, std::move(v));
  };
  // Decimal comma columns need a storage type of their own because each field is rewritten into a
  // scratch buffer before it is parsed.
  auto comma = [&]<class T>(CsvBufferKind kind, std::type_identity<T>) {
    detail::CsvDecimalCommaValues<T> v;
    v.values.reserve_exact(capacity);
    return CsvFieldBuffer(std::move(name), dtype, kind, std::move(v));
  };
  auto unsupported = [&] { return csv_unsupported_dtype(dtype); };
  VEXIL_ASSIGN_OR_RETURN(
      CsvFieldBuffer out,
      visit_column_tag(
          dtype,
          [&]<class T>(std::type_identity<T>) -> Result<CsvFieldBuffer> {
            using N = typename T::Native;
            if constexpr (std::is_same_v<T, BooleanType>) {
              detail::CsvBooleanValues v;
              // One bit per row, rounded up to whole words: 100 rows reserve 2 words.
              v.words.reserve_exact((capacity + 63) / 64);
              return CsvFieldBuffer(std::move(name), dtype, CsvBufferKind::Boolean, std::move(v));
            } else if constexpr (std::is_same_v<T, StringType>) {
              detail::CsvStringValues v;
              v.builder = arrow::Utf8ViewBuilder::with_capacity(capacity);
              // Covers the array of Views, one per row; the buffers for the text bytes are not
              // touched here.
              prefault_block(v.builder.views_mut().data(), capacity * sizeof(arrow::View));
              v.encoding = encoding;
              // Without a configured quote character the double quote stands in, so the unescaping
              // code has a byte to compare with.
              v.quote = quote_char.value_or('"');
              return CsvFieldBuffer(std::move(name), dtype, CsvBufferKind::Utf8, std::move(v));
            } else if constexpr (FloatTag<T>) {
              // The option applies to float columns alone; integers ignore it. The kind is
              // dereferenced untested on the next line, so a float type that gets here needs its
              // own kNumericKind entry.
              if (decimal_comma) return comma(kDecimalCommaKind<N>, std::type_identity<N>{});
              return numeric(*kNumericKind<N>, std::type_identity<N>{});
            } else if constexpr (NumericTag<T> && kNumericKind<N>.has_value()) {
              return numeric(*kNumericKind<N>, std::type_identity<N>{});
            } else {
              return unsupported();
            }
          },
          [&]() -> Result<CsvFieldBuffer> {
            // Reached for types that the tag visit has no column tag for; they are told apart by
            // their runtime tag.
            switch (dtype.tag()) {
              case DTag::Date: {
                detail::CsvTemporalValues<int32_t> v;
                v.values.reserve_exact(capacity);
                v.target = arrow::TemporalTarget::Date;
                return CsvFieldBuffer(std::move(name), dtype, CsvBufferKind::Date, std::move(v));
              }
              case DTag::Datetime: {
                detail::CsvTemporalValues<int64_t> v;
                v.values.reserve_exact(capacity);
                v.target = arrow::TemporalTarget::Datetime;
                // The unit comes from the declared type, and push_temporal scales each parsed
                // value to it.
                v.unit = time_unit_to_arrow(dtype.time_unit());
                // Datetime and Time share the storage type CsvTemporalValues<int64_t>, so the
                // variant cannot pick an alternative from the type. The index has to be given
                // explicitly: 10 here and 12 for Time.
                return CsvFieldBuffer(std::move(name), dtype, CsvBufferKind::Datetime,
                                      Storage(std::in_place_index<10>, std::move(v)));
              }
              case DTag::Time: {
                detail::CsvTemporalValues<int64_t> v;
                v.values.reserve_exact(capacity);
                v.target = arrow::TemporalTarget::Time;
                return CsvFieldBuffer(std::move(name), dtype, CsvBufferKind::Time,
                                      Storage(std::in_place_index<12>, std::move(v)));
              }
              case DTag::Categorical:
              case DTag::Enum: {
                detail::CsvCategoricalValues v;
                v.codes.reserve_exact(capacity);
                v.quote = quote_char.value_or('"');
                v.is_enum = dtype.is(DTag::Enum);
                // A copy, because an Enum whose map is not local replaces the type below.
                DataType column_dtype = dtype;
                if (v.is_enum) {
                  const CategoryMapRef& map = dtype.category_map();
                  if (!map) return EngineError::compute("enum categories must be set");
                  // Every category is inserted in order, so a code is its category's position. A Global
                  // map numbers its texts by the cache instead: the column takes a Local map of the same
                  // categories, whose codes are those positions.
                  const arrow::Utf8ViewArray& categories = map->categories();
                  v.code_of.reserve(categories.len());
                  for (size_t i = 0; i < categories.len(); ++i) {
                    // The key is an owned copy of the category text, so lookups do not depend on
                    // the lifetime of the category array.
                    v.code_of.try_emplace(std::string(categories.value_unchecked(i)), uint32_t(i));
                  }
                  if (!map->is_local()) {
                    // The stored type must carry the map that the codes refer to, since finish
                    // pairs the codes with dtype_.category_map().
                    column_dtype = DataType::enum_(category_map_from_local_categories(categories),
                                                   dtype.category_order());
                  }
                }
                return CsvFieldBuffer(std::move(name), std::move(column_dtype), CsvBufferKind::Categorical,
                                      Storage(std::in_place_index<13>, std::move(v)));
              }
              default:
                return unsupported();
            }
          }));
  // Set once here for the kinds made above, so that the first null can size its bits for the whole
  // chunk.
  out.nulls_.set_capacity_hint(capacity);
  return out;
}

EngineError csv_unsupported_dtype(const DataType& dtype) {
  return EngineError::compute("unsupported data type when reading CSV: {} when reading CSV", dtype.display());
}

bool csv_buffer_holds_dtype(const DataType& dtype) {
  // Categorical kinds are answered before the visit, whose fallback for untagged types returns
  // false.
  if (dtype.is_categorical_kind()) return true;
  return visit_column_tag(
      dtype,
      []<class T>(std::type_identity<T>) {
        // Repeats the conditions under which make builds a Boolean, text or numeric buffer, so a
        // new numeric kind needs just a kNumericKind entry to be accepted in both places.
        return std::is_same_v<T, BooleanType> || std::is_same_v<T, StringType> ||
               kNumericKind<typename T::Native>.has_value();
      },
      [] { return false; });
}

Result<std::vector<CsvFieldBuffer>> init_csv_field_buffers(std::span<const uint64_t> projection,
                                                           size_t capacity, const Schema& schema,
                                                           std::optional<uint8_t> quote_char,
                                                           CsvTextEncoding encoding,
                                                           bool decimal_comma) {
  std::vector<CsvFieldBuffer> out;
  out.reserve(projection.size());
  for (uint64_t i : projection) {
    auto entry = schema.get_at_index(i);
    // Projection entries must be valid schema positions; one out of range is a caller's error and
    // not a data error, so it asserts instead of returning a status.
    VEXIL_ASSERT(entry.has_value());
    VEXIL_ASSIGN_OR_RETURN(CsvFieldBuffer b,
                           CsvFieldBuffer::make(entry->name, entry->value, capacity, quote_char,
                                                encoding, decimal_comma));
    out.push_back(std::move(b));
  }
  return out;
}

// ---- Pushes ----------------------------------------------------------------------------------------

// Nulls are rare next to values: kept out of the line loop.
void CsvFieldBuffer::append_null_value() {
  // Uses len_ as the index of the row being added, so it must run before the increment at the end.
  // Each case below then adds one placeholder, which keeps the values and the null bits aligned by
  // row.
  nulls_.mark_null(len_);
  switch (kind_) {
    case CsvBufferKind::Boolean: {
      auto& s = storage<0>();
      // A new word is needed only when the row starts one, at rows 0, 64, 128 and so on. Otherwise
      // the row's bit already exists and is still 0.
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
      // A default View takes the row's slot directly, without going through the builder's text
      // path.
      detail::append_value(storage<7>().builder.views_mut(), arrow::View{});
      break;
    case CsvBufferKind::DecimalCommaFloat32:
      storage<8>().values.push_back(0);
      break;
    case CsvBufferKind::DecimalCommaFloat64:
      storage<9>().values.push_back(0);
      break;
    case CsvBufferKind::Datetime:
      storage<10>().values.push_back(0);
      break;
    case CsvBufferKind::Date:
      storage<11>().values.push_back(0);
      break;
    case CsvBufferKind::Time:
      storage<12>().values.push_back(0);
      break;
    case CsvBufferKind::Categorical:
      // Code 0 is a placeholder under the null bit. It can be written before a Categorical column
      // has any category, so it must not be looked up without checking validity.
      storage<13>().codes.push_back(0);
      break;
  }
  ++len_;
}


namespace {

// Returns [p, p + len) without its first and last byte when it is a quoted field of two bytes or more.
inline void strip_quotes(const uint8_t*& p, size_t& len, bool needs_escaping) {
  // A lone quote byte is left as it is, since removing two bytes would underflow the length; the
  // caller's parser then sees the quote itself.
  if (needs_escaping && len >= 2) {
    ++p;
    len -= 2;
  }
}

inline bool is_blank(uint8_t c) { return c == ' ' || c == '\t'; }

inline bool ascii_ieq(const uint8_t* p, size_t len, const char* lower, size_t n) {
  if (len != n) return false;
  for (size_t i = 0; i < n; ++i) {
    // Setting bit 0x20 folds ASCII capitals: 'T' is 0x54 and becomes 0x74, 't'. The comparison
    // text must therefore hold lowercase letters only.
    if ((p[i] | 0x20) != static_cast<uint8_t>(lower[i])) return false;
  }
  return true;
}

EngineError remaining_bytes_error() { return EngineError::compute("remaining bytes non-empty"); }

// Copies the bytes between the first and the last byte of a quoted field, collapsing doubled
// quotes and dropping lone ones: a run of k quotes leaves k / 2 of them. `first_quote` is the
// first quote byte inside, or null when there is none. Runs without quotes are copied whole.
void unescape_quoted_field(const uint8_t* p, size_t len, uint8_t quote, const uint8_t* first_quote,
                           arrow::Vec<uint8_t>& out) {
  out.clear();
  // The output never exceeds len - 2 bytes, so one reservation is enough and the loop can write
  // through a raw pointer. The length is set at the end from that pointer.
  out.reserve(len);
  uint8_t* o = out.data();
  const uint8_t* q = p + 1;
  const uint8_t* const end = p + len - 1;
  // With no inner quote the first hit is the end itself, so the loop copies one run and stops.
  const uint8_t* hit = first_quote != nullptr ? first_quote : end;
  while (true) {
    const size_t run = static_cast<size_t>(hit - q);
    std::memcpy(o, q, run);
    o += run;
    if (hit == end) break;
    q = hit;
    while (q < end && *q == quote) ++q;
    // For the six bytes "a""b" the loop copies a, finds a run of two quotes and writes one, then
    // copies b, giving a"b. A run of three also writes one quote, and a single one writes none.
    for (size_t k = static_cast<size_t>(q - hit) / 2; k > 0; --k) *o++ = quote;
    // The search returns the end when nothing is found, which is the loop's exit condition after
    // the last run is copied.
    hit = detail::find_byte(q, end, quote);
  }
  out.set_len(static_cast<size_t>(o - out.data()));
}

}  // namespace

// Full parsers by kind. Each one appends exactly one row, as a value or a null, or returns an
// error before it has changed the column's rows.
Status CsvFieldBuffer::push_slow(const CsvField& field, const CsvPushFlags& flags) {
  switch (kind_) {
    case CsvBufferKind::Boolean: return push_boolean(field, flags);
    case CsvBufferKind::Int32: return push_integer<int32_t>(field, flags);
    case CsvBufferKind::Int64: return push_integer<int64_t>(field, flags);
    case CsvBufferKind::UInt32: return push_integer<uint32_t>(field, flags);
    case CsvBufferKind::UInt64: return push_integer<uint64_t>(field, flags);
    case CsvBufferKind::Float32:
      return push_float<float>(field.data, field.len, field.needs_escaping, flags,
                               std::get<5>(storage_).values);
    case CsvBufferKind::Float64:
      return push_float<double>(field.data, field.len, field.needs_escaping, flags,
                                std::get<6>(storage_).values);
    case CsvBufferKind::Utf8: return push_string(field, flags);
    case CsvBufferKind::Datetime: return push_temporal(field, flags, storage<10>());
    case CsvBufferKind::Date: return push_temporal(field, flags, storage<11>());
    case CsvBufferKind::Time: return push_temporal(field, flags, storage<12>());
    case CsvBufferKind::Categorical: return push_categorical(field, flags);
    case CsvBufferKind::DecimalCommaFloat32:
    case CsvBufferKind::DecimalCommaFloat64: {
      // The field is rewritten with "." for every ","; a point already present stays a point.
      auto rewrite = [&](std::vector<uint8_t>& scratch) {
        // The rewrite keeps the length and the quote bytes, so quote stripping still works on the
        // copy. "1,5" becomes "1.5", while 1.234,5 becomes 1.234.5, as points used for grouping
        // are not removed.
        scratch.resize(field.len);
        for (size_t i = 0; i < field.len; ++i) {
          const uint8_t c = field.data[i];
          scratch[i] = c == ',' ? uint8_t{'.'} : c;
        }
      };
      if (kind_ == CsvBufferKind::DecimalCommaFloat32) {
        auto& s = std::get<8>(storage_);
        rewrite(s.scratch);
        return push_float<float>(s.scratch.data(), s.scratch.size(), field.needs_escaping, flags,
                                 s.values);
      }
      auto& s = std::get<9>(storage_);
      rewrite(s.scratch);
      return push_float<double>(s.scratch.data(), s.scratch.size(), field.needs_escaping, flags,
                                s.values);
    }
  }
  VEXIL_UNREACHABLE();
}

Status CsvFieldBuffer::push_boolean(const CsvField& field, const CsvPushFlags& flags) {
  const uint8_t* p = field.data;
  size_t len = field.len;
  strip_quotes(p, len, field.needs_escaping);
  bool value;
  if (ascii_ieq(p, len, "true", 4)) {
    value = true;
  } else if (ascii_ieq(p, len, "false", 5)) {
    value = false;
  } else {
    // An empty value is null even without ignore_errors. This includes a quoted empty field, whose
    // length is 0 once the quotes are stripped.
    if (len == 0 || flags.ignore_errors) {
      append_null_value();
      return ok();
    }
    // The field has not been checked as UTF-8 at this point, so its bytes are made printable for
    // the message.
    return EngineError::compute("error while parsing value {} as boolean", utf8_lossy({p, len}));
  }
  auto& s = std::get<detail::CsvBooleanValues>(storage_);
  if ((len_ & 63) == 0) s.words.push_back(0);
  // The word was zero when it was added, so OR is enough for either value. Row 70 lands in bit 6
  // of the second word.
  s.words.back() |= static_cast<uint64_t>(value) << (len_ & 63);
  ++len_;
  return ok();
}

template <class T>
Status CsvFieldBuffer::push_integer(const CsvField& field, const CsvPushFlags& flags) {
  const uint8_t* p = field.data;
  size_t len = field.len;
  strip_quotes(p, len, field.needs_escaping);
  T v;
  // Tries the text as it stands first, so ordinary numbers never pay for the blank handling.
  if (len != 0 && arrow::parse_integer_text<T>(p, len, v)) [[likely]] {
    std::get<detail::CsvNumericValues<T>>(storage_).values.push_back(v);
    ++len_;
    return ok();
  }
  if (len != 0 && is_blank(*p)) {
    // Leading blanks are tolerated, trailing ones are not.
    while (len > 0 && is_blank(*p)) {
      ++p;
      --len;
    }
    // A field of nothing but spaces and tabs counts as missing, whether or not errors are ignored.
    if (len == 0) {
      append_null_value();
      return ok();
    }
    if (arrow::parse_integer_text<T>(p, len, v)) {
      std::get<detail::CsvNumericValues<T>>(storage_).values.push_back(v);
      ++len_;
      return ok();
    }
  }
  // Gets here with length 0 only when the field was empty from the start; other texts have failed
  // to parse and become null just with ignore_errors.
  if (len == 0 || flags.ignore_errors) {
    append_null_value();
    return ok();
  }
  return remaining_bytes_error();
}

// Follows the same steps as push_integer. Text and target vector are passed in separately because
// plain floats read the field itself, while decimal comma columns read their rewritten scratch and
// append to another storage.
template <class T>
Status CsvFieldBuffer::push_float(const uint8_t* p, size_t len, bool needs_escaping,
                                  const CsvPushFlags& flags, arrow::Vec<T>& values) {
  strip_quotes(p, len, needs_escaping);
  T v;
  if (len != 0 && arrow::parse_float_text<T>(p, len, v)) [[likely]] {
    values.push_back(v);
    ++len_;
    return ok();
  }
  if (len != 0 && is_blank(*p)) {
    while (len > 0 && is_blank(*p)) {
      ++p;
      --len;
    }
    if (len == 0) {
      // Blank-only text is null here too, as for integers.
      append_null_value();
      return ok();
    }
    if (arrow::parse_float_text<T>(p, len, v)) {
      values.push_back(v);
      ++len_;
      return ok();
    }
  }
  if (len == 0 || flags.ignore_errors) {
    append_null_value();
    return ok();
  }
  return remaining_bytes_error();
}

Status CsvFieldBuffer::push_string(const CsvField& field, const CsvPushFlags& flags) {
  auto& s = std::get<detail::CsvStringValues>(storage_);
  const uint8_t* p = field.data;
  size_t len = field.len;
  // Only an unquoted empty field has length 0 here. A quoted empty field has length 2 and goes on
  // to become a valid empty text, so the two stay distinct when missing_is_null is set.
  if (len == 0) {
    push_null(!flags.missing_is_null);
    return ok();
  }
  if (field.needs_escaping) {
    // A field that opens with a quote must also end with one, checked before the last byte is
    // dropped. A lone quote fails on its length, since it would otherwise count as its own closing
    // quote.
    if (len < 2 || p[len - 1] != s.quote) return csv_not_escaped_error(p, len);
    // Without inner quotes the value is the slice itself: no copy.
    const uint8_t* inner = p + 1;
    const size_t inner_len = len - 2;
    const uint8_t* first_quote = detail::find_byte(inner, inner + inner_len, s.quote);
    if (first_quote == inner + inner_len) {
      p = inner;
      len = inner_len;
    } else {
      // From here p points into the scratch buffer, which the next field with inner quotes
      // overwrites.
      unescape_quoted_field(p, len, s.quote, first_quote, s.scratch);
      p = s.scratch.data();
      len = s.scratch.size();
    }
  }
  // Tested after unescaping, so the limit applies to the stored value and not to the raw field.
  if (len > UINT32_MAX) [[unlikely]] {
    return EngineError::compute("string field of {} bytes exceeds the 4 GiB limit of a text value",
                                len);
  }
  // Strict text that the chunk check already covered is appended as is.
  const bool trusted = s.encoding == CsvTextEncoding::Utf8 && !flags.ignore_errors && !flags.check_utf8;
  // With ignore_errors each field is checked by itself, so that one bad field can become null
  // while its neighbours keep their values.
  if (!trusted && !is_valid_utf8(p, len)) {
    // Lossy decoding comes before ignore_errors: when both are set, a bad field is repaired rather
    // than made null.
    if (s.encoding == CsvTextEncoding::LossyUtf8) {
      const std::string repaired = utf8_lossy({p, len});
      s.builder.push_value_ignore_validity(std::string_view(repaired));
      ++len_;
      return ok();
    }
    if (flags.ignore_errors) {
      append_null_value();
      return ok();
    }
    return EngineError::compute("invalid utf-8 sequence");
  }
  // The builder tracks no validity here; nulls live in nulls_ and are attached in finish.
  s.builder.push_value_ignore_validity(std::span<const uint8_t>(p, len));
  ++len_;
  return ok();
}

// Categorical and Enum fields: an empty field is null; the raw field must be UTF-8 (null with
// `ignore_errors`); a quoted one is unescaped; the text takes its code.
Status CsvFieldBuffer::push_categorical(const CsvField& field, const CsvPushFlags& flags) {
  auto& s = storage<13>();
  const uint8_t* p = field.data;
  size_t len = field.len;
  // Empty fields are null here regardless of missing_is_null. A quoted empty field has length 2,
  // so it is looked up as the empty text, which an Enum must declare.
  if (len == 0) {
    append_null_value();
    return ok();
  }
  if (!is_valid_utf8(p, len)) {
    if (flags.ignore_errors) {
      append_null_value();
      return ok();
    }
    return EngineError::compute("invalid utf-8 sequence");
  }
  if (field.needs_escaping) {
    if (len == 1) return csv_not_escaped_error(p, len);
    // Always goes through the scratch buffer, even without inner quotes; in that case the search
    // returns the closing position and the inside is copied in one run.
    unescape_quoted_field(p, len, s.quote, detail::find_byte(p + 1, p + len - 1, s.quote), s.scratch);
    p = s.scratch.data();
    len = s.scratch.size();
  }
  const std::string_view text(reinterpret_cast<const char*>(p), len);
  // The lookup uses a view of the field, so a text seen before allocates nothing; a string is
  // built only for a new category.
  auto it = s.code_of.find(text);
  if (it == s.code_of.end()) {
    if (s.is_enum) {
      if (flags.ignore_errors) {
        append_null_value();
        return ok();
      }
      return EngineError::compute("cannot append '{}' to enum without that variant", text);
    }
    // Codes are 32-bit, so the column stops before the category count itself would no longer fit.
    if (s.categories.len() == UINT32_MAX) {
      return EngineError::compute("a categorical column holds more than 2^32 - 1 categories");
    }
    // The code is the category count before the text is added, so this must precede push_value.
    // Texts b, a, b get the codes 0, 1, 0, and the categories are stored as b, a.
    it = s.code_of.try_emplace(std::string(text), uint32_t(s.categories.len())).first;
    s.categories.push_value(text);
  }
  s.codes.push_back(it->second);
  ++len_;
  return ok();
}

// Date, Datetime and Time fields: the fast path of the column's parser first; otherwise the general path
// with a parser built afresh from the kept pattern (or from this field's own pattern when none is kept yet).
// A parser that converts a field is kept. A text naming no calendar day (2023-02-29) converts to nothing.
template <class T>
Status CsvFieldBuffer::push_temporal(const CsvField& field, const CsvPushFlags& flags,
                                     detail::CsvTemporalValues<T>& s) {
  const uint8_t* p = field.data;
  size_t len = field.len;
  strip_quotes(p, len, field.needs_escaping);
  if (len == 0) {
    append_null_value();
    return ok();
  }
  const std::string_view text(reinterpret_cast<const char*>(p), len);
  // Converts a parsed value to the column's integer. An empty result means that it does not fit
  // the target and is handled like a text that failed to parse.
  auto value_of = [&](const arrow::ParsedTemporal& v) -> std::optional<T> {
    switch (s.target) {
      case arrow::TemporalTarget::Datetime: return arrow::parsed_to_epoch(v, s.unit);
      case arrow::TemporalTarget::Time: return static_cast<T>(v.nanos_of_day);
      case arrow::TemporalTarget::Date:
        // Days are stored as 32-bit integers, so a day outside that range is refused instead of
        // being cut off by the cast.
        if (v.days < INT32_MIN || v.days > INT32_MAX) return std::nullopt;
        return static_cast<T>(v.days);
    }
    return std::nullopt;
  };
  auto append = [&](T v) {
    detail::append_value(s.values, v);
    ++len_;
    return ok();
  };
  // One place for the ignore_errors choice: a null row and success, or the given error with
  // nothing appended.
  auto fail = [&](EngineError e) -> Status {
    if (flags.ignore_errors) {
      append_null_value();
      return ok();
    }
    return e;
  };
  // A miss on the fast path is not yet a failure. The text falls through to the general parser,
  // which is built from the same pattern.
  if (s.parser) {
    if (std::optional<arrow::ParsedTemporal> v = s.parser->parse_fast(text)) {
      if (std::optional<T> x = value_of(*v)) return append(*x);
    }
  }
  if (!is_valid_utf8(p, len)) return fail(EngineError::compute("invalid utf-8 sequence"));
  std::optional<arrow::TemporalPattern> pattern;
  if (s.parser) {
    // Once a field has converted, the pattern is no longer inferred, so later fields are read by
    // the first one's pattern even if another would suit them.
    pattern = s.parser->pattern();
  } else {
    pattern = arrow::infer_temporal_pattern(text);
    if (!pattern) {
      return fail(EngineError::compute("could not find a 'date/datetime' pattern for '{}'", text));
    }
  }
  Result<arrow::TemporalParser> fresh = arrow::TemporalParser::make(*pattern, s.target);
  if (!fresh) return fail(std::move(fresh).error());
  if (std::optional<arrow::ParsedTemporal> v = fresh->parse(text)) {
    if (std::optional<T> x = value_of(*v)) {
      // Kept only after a successful conversion. If the first field fails and becomes null, the
      // next one still infers its own pattern.
      s.parser = std::move(*fresh);
      return append(*x);
    }
  }
  return fail(EngineError::compute("could not parse '{}' with pattern '{}'", text,
                                   arrow::temporal_pattern_name(*pattern)));
}

// ---- Finishing -------------------------------------------------------------------------------------

CsvColumnData CsvFieldBuffer::finish() && {
  // Runs before the arrays are built, while len_ still holds the row count. Exactly one case below
  // then moves the validity into its array.
  std::optional<arrow::Bitmap> validity = nulls_.freeze(len_);
  arrow::ArrayRef array;
  auto primitive = [&]<class T>(arrow::Vec<T>& values) {
    array = std::make_unique<arrow::PrimitiveArray<T>>(arrow::PrimitiveArray<T>::new_unchecked(
        arrow::default_arrow_dtype<T>(), arrow::Buffer<T>(std::move(values)), std::move(validity)));
  };
  switch (kind_) {
    case CsvBufferKind::Boolean: {
      auto& s = std::get<detail::CsvBooleanValues>(storage_);
      // Whole bytes for the rows: 70 rows take 9 bytes of the two words, which are handed over
      // without a copy.
      const size_t n_bytes = (len_ + 7) / 8;
      arrow::RawVec<uint64_t> raw = s.words.release();
      arrow::Vec<uint8_t> bytes = arrow::Vec<uint8_t>::adopt(
          {reinterpret_cast<uint8_t*>(raw.data), n_bytes, raw.capacity * 8});
      arrow::Bitmap values = arrow::bitmap_from_bytes_unchecked(std::move(bytes), len_);
      array = std::make_unique<arrow::BooleanArray>(arrow::BooleanArray::new_unchecked(
          arrow::ArrowDataType::boolean(), std::move(values), std::move(validity)));
      break;
    }
    case CsvBufferKind::Int32: primitive(std::get<1>(storage_).values); break;
    case CsvBufferKind::Int64: primitive(std::get<2>(storage_).values); break;
    case CsvBufferKind::UInt32: primitive(std::get<3>(storage_).values); break;
    case CsvBufferKind::UInt64: primitive(std::get<4>(storage_).values); break;
    case CsvBufferKind::Float32: primitive(std::get<5>(storage_).values); break;
    case CsvBufferKind::Float64: primitive(std::get<6>(storage_).values); break;
    case CsvBufferKind::DecimalCommaFloat32: primitive(std::get<8>(storage_).values); break;
    case CsvBufferKind::DecimalCommaFloat64: primitive(std::get<9>(storage_).values); break;
    // The physical integers; the column's DataType makes them dates or datetimes.
    case CsvBufferKind::Datetime: primitive(std::get<10>(storage_).values); break;
    case CsvBufferKind::Date: primitive(std::get<11>(storage_).values); break;
    case CsvBufferKind::Time: primitive(std::get<12>(storage_).values); break;
    case CsvBufferKind::Utf8: {
      auto& s = std::get<detail::CsvStringValues>(storage_);
      arrow::Utf8ViewArray a = std::move(s.builder).finish();
      // Attached only when there are nulls; otherwise the array stays without a bitmap.
      if (validity) a = std::move(a).with_validity(std::move(validity));
      array = std::make_unique<arrow::Utf8ViewArray>(std::move(a));
      break;
    }
    case CsvBufferKind::Categorical: {
      auto& s = storage<13>();
      const auto codes = arrow::PrimitiveArray<uint32_t>::new_unchecked(
          arrow::ArrowDataType::uint32(), arrow::Buffer<uint32_t>(std::move(s.codes)), std::move(validity));
      // An Enum keeps the declared type and map; a Categorical gets the map of its categories (Global
      // while the read holds the cache, so the chunks of one read share one code space).
      CategoricalColumn column =
          s.is_enum ? categorical_from_codes_and_map(UInt32Column::from_array(NameStr(), codes), dtype_.category_map(),
                                                     true, CategoryOrder::Physical)
                    : categorical_column_from_codes_and_categories(NameStr(), codes, std::move(s.categories).finish(),
                                                                   dtype_.category_order());
      // The finished type replaces the declared one before it is moved out below, so that codes
      // and type refer to the same category map.
      dtype_ = categorical_dtype(column);
      // The column was built from a single array, so its first chunk holds the rows.
      array = column.codes.chunks()[0]->boxed_clone();
      break;
    }
  }
  len_ = 0;
  return CsvColumnData{std::move(name_), std::move(dtype_), std::move(array)};
}

}  // namespace vexil::io
