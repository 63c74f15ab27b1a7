/// Typed field buffers of the CSV reader: one growing column per projected field, fed by the line
/// loop and frozen into an Arrow array at the end of a chunk.
#pragma once

#include <absl/container/flat_hash_map.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "vexil-arrow/array/array.h"
#include "vexil-arrow/array/binview/mutable.h"
#include "vexil-arrow/bitmap/bitmap.h"
#include "vexil-arrow/temporal_parse.h"
#include "vexil-arrow/vec/vec.h"
#include "vexil-core/datatypes/schema.h"
#include "vexil-error/result.h"
#include "vexil-io/csv/read/options.h"
#include "vexil-io/csv/read/parser.h"

namespace vexil::io {

/// Validity collected as null bits: nothing is stored until the first null, and valid values cost
/// nothing afterwards either. Frozen into a validity Bitmap (set = valid) of the final length.
class NullBits {
 public:
  /// Marks row `row` (the row being appended) null.
  void mark_null(size_t row) {
    const size_t word = row >> 6;
    if (word >= words_.size()) grow(word);
    words_[word] |= uint64_t{1} << (row & 63);
    ++nulls_;
  }
  void set_capacity_hint(size_t rows) { hint_rows_ = rows; }
  size_t null_count() const { return nulls_; }
  /// Returns the validity of `len` rows, absent when no row is null. Leaves the bits empty.
  std::optional<arrow::Bitmap> freeze(size_t len);

 private:
  void grow(size_t word);

  arrow::Vec<uint64_t> words_;
  size_t nulls_ = 0;
  size_t hint_rows_ = 0;
};

/// The frozen contents of one field buffer: the column's name, its DataType and its one array.
struct CsvColumnData {
  NameStr name;
  DataType dtype;
  arrow::ArrayRef array;
};

namespace detail {

/// Values of a Boolean column, a bit per row.
struct CsvBooleanValues {
  arrow::Vec<uint64_t> words;
  size_t len = 0;
};

/// Values of a numeric column.
template <class T>
struct CsvNumericValues {
  arrow::Vec<T> values;
};

/// Values of a String column: Views and data buffers, and the scratch of unescaped fields.
struct CsvStringValues {
  arrow::Utf8ViewBuilder builder;
  arrow::Vec<uint8_t> scratch;
  CsvTextEncoding encoding = CsvTextEncoding::Utf8;
  uint8_t quote = '"';
};

/// Values of a float column written with a decimal comma.
template <class T>
struct CsvDecimalCommaValues {
  arrow::Vec<T> values;
  std::vector<uint8_t> scratch;
};

/// Values of a Date (days, `T` int32), Datetime (counts of `unit`, `T` int64) or Time (nanoseconds
/// since midnight, `T` int64) column, and the parser of the column's pattern: absent until a field
/// converts; the pattern then stays for the buffer's life.
template <class T>
struct CsvTemporalValues {
  arrow::Vec<T> values;
  std::optional<arrow::TemporalParser> parser;
  arrow::TemporalTarget target = arrow::TemporalTarget::Date;
  arrow::TimeUnit unit = arrow::TimeUnit::Microsecond;
};

/// Codes of a Categorical or Enum column: each text's code from `code_of`. A Categorical column
/// codes texts in first-seen order (`categories` holds them in that order); an Enum column codes
/// them by their position among the declared categories, which fill `code_of` from the start.
struct CsvCategoricalValues {
  // Looked up by the field's bytes, without making a string per field.
  struct TextHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  struct TextEq {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const { return a == b; }
  };
  arrow::Vec<uint32_t> codes;
  absl::flat_hash_map<std::string, uint32_t, TextHash, TextEq> code_of;
  arrow::Utf8ViewBuilder categories;
  arrow::Vec<uint8_t> scratch;
  uint8_t quote = '"';
  bool is_enum = false;
};

}  // namespace detail

/// The fields of one column over `rows` lines of `text` that each hold `stride` fields, whose field
/// ends (separators and line ends outside quotes) are `ends`: field r of the column is
/// [ends[k - 1] + 1, ends[k]) with k = r * stride + column, where ends[-1] is readable and holds
/// UINT32_MAX, so the first field starts at 0.
struct CsvColumnFields {
  const uint8_t* text = nullptr;
  const uint32_t* ends = nullptr;
  size_t rows = 0;
  size_t stride = 0;
  /// The column's position in the file schema (null markers are matched by it).
  size_t column = 0;
  std::optional<uint8_t> quote;
  /// Every quoted field holds exactly two quote bytes, so a field that ends with one holds none
  /// between its first and last byte.
  bool no_inner_quotes = false;
  const CompiledNullValues* null_values = nullptr;
};

/// Kinds of field buffers, in their fixed tag order; Categorical serves Enum columns too.
enum class CsvBufferKind : uint8_t {
  Boolean,
  Int32,
  Int64,
  UInt32,
  UInt64,
  Float32,
  Float64,
  Utf8,
  DecimalCommaFloat32,
  DecimalCommaFloat64,
  Datetime,
  Date,
  Time,
  Categorical,
};

/// The typed growing buffer of one projected CSV column. Owned by one parse on one thread. The
/// kind is chosen once when the buffer is made; each push is a switch over it (no virtual call)
/// into an allocation-free parse.
class CsvFieldBuffer {
 public:
  /// Returns the buffer for column (`name`, `dtype`) with room for `capacity` rows, or
  /// ComputeError for a type the reader cannot produce.
  static Result<CsvFieldBuffer> make(NameStr name, const DataType& dtype, size_t capacity,
                                     std::optional<uint8_t> quote_char, CsvTextEncoding encoding,
                                     bool decimal_comma);

  CsvFieldBuffer(CsvFieldBuffer&&) noexcept = default;
  CsvFieldBuffer& operator=(CsvFieldBuffer&&) noexcept = default;

  /// Appends the value of `field` (carriage return dropped, quotes still present when
  /// `needs_escaping`); on failure returns the buffer's own ComputeError and appends nothing.
  /// The common spellings are parsed inline (buffer_inl.h); the rest take the full out-of-line
  /// parsers.
  Status push(const CsvField& field, const CsvPushFlags& flags);
  /// Appends a missing value: the empty text for a String buffer when `valid`, else a null.
  void push_null(bool valid);
  /// Appends one column of regular lines exactly as the line loop pushes its fields one by one
  /// (carriage return dropped, null markers matched, quoted fields flagged). Returns false at the
  /// first field that fails; the fields before it stay appended.
  bool push_column(const CsvColumnFields& fields, const CsvPushFlags& flags);
  /// Returns the type named in parse errors ("i64", "str", ...).
  std::string dtype_text() const { return dtype_.display(); }

  CsvBufferKind kind() const { return kind_; }
  size_t len() const { return len_; }
  const NameStr& name() const { return name_; }
  const DataType& dtype() const { return dtype_; }

  /// Consumes the buffer into its column's array.
  CsvColumnData finish() &&;

 private:
  using Storage =
      std::variant<detail::CsvBooleanValues, detail::CsvNumericValues<int32_t>,
                   detail::CsvNumericValues<int64_t>, detail::CsvNumericValues<uint32_t>,
                   detail::CsvNumericValues<uint64_t>, detail::CsvNumericValues<float>,
                   detail::CsvNumericValues<double>, detail::CsvStringValues,
                   detail::CsvDecimalCommaValues<float>, detail::CsvDecimalCommaValues<double>,
                   detail::CsvTemporalValues<int64_t>, detail::CsvTemporalValues<int32_t>,
                   detail::CsvTemporalValues<int64_t>, detail::CsvCategoricalValues>;

  CsvFieldBuffer(NameStr name, DataType dtype, CsvBufferKind kind, Storage storage)
      : name_(std::move(name)), dtype_(std::move(dtype)), kind_(kind), storage_(std::move(storage)) {}

  template <size_t I>
  auto& storage() {
    return *std::get_if<I>(&storage_);
  }
  // Returns true when the field was appended without the full parsers.
  bool try_push_fast(const CsvField& field, const CsvPushFlags& flags);
  // The same for a buffer of kind K.
  template <CsvBufferKind K, bool kNoInnerQuotes>
  bool try_push_fast_as(const CsvField& field, const CsvPushFlags& flags);
  // The column loop of `push_column` for a buffer of kind K (any kind without a fast path stands
  // for all of them: their fields go to the full parsers).
  template <CsvBufferKind K, bool kQuoting, bool kNulls>
  bool push_column_as(const CsvColumnFields& fields, const CsvPushFlags& flags);
  // An integer or float field (empty: null) parsed straight into storage I.
  template <class T, size_t I>
  bool push_number_fast(const uint8_t* p, size_t len);
  void push_inline_text(const uint8_t* p, size_t len);
  template <bool kNoInnerQuotes>
  bool try_push_quoted_text(const uint8_t* p, size_t len, const CsvPushFlags& flags);
  Status push_slow(const CsvField& field, const CsvPushFlags& flags);
  Status push_boolean(const CsvField& field, const CsvPushFlags& flags);
  template <class T>
  Status push_integer(const CsvField& field, const CsvPushFlags& flags);
  template <class T>
  Status push_float(const uint8_t* p, size_t len, bool needs_escaping, const CsvPushFlags& flags,
                    arrow::Vec<T>& values);
  Status push_string(const CsvField& field, const CsvPushFlags& flags);
  Status push_categorical(const CsvField& field, const CsvPushFlags& flags);
  template <class T>
  Status push_temporal(const CsvField& field, const CsvPushFlags& flags,
                       detail::CsvTemporalValues<T>& s);
  void append_null_value();

  NameStr name_;
  DataType dtype_;
  CsvBufferKind kind_;
  Storage storage_;
  NullBits nulls_;
  size_t len_ = 0;
};

/// Returns true for the DataTypes whose buffers freeze into the column's own physical array
/// (Boolean, String and the numbers the reader parses); Date, Datetime and Time buffers hold their
/// physical integers, Categorical and Enum buffers the codes under the column's finished type, and
/// other types have no buffer.
bool csv_buffer_holds_dtype(const DataType& dtype);
/// Returns the ComputeError of a column type the reader does not read: "unsupported data type when reading
/// CSV: {type} when reading CSV".
EngineError csv_unsupported_dtype(const DataType& dtype);

/// Makes one buffer per entry of `projection` (schema positions), in projection order, each with
/// room for `capacity` rows; the first error is returned.
Result<std::vector<CsvFieldBuffer>> init_csv_field_buffers(std::span<const uint64_t> projection,
                                                           size_t capacity, const Schema& schema,
                                                           std::optional<uint8_t> quote_char,
                                                           CsvTextEncoding encoding,
                                                           bool decimal_comma);

static_assert(CsvFieldBufferLike<CsvFieldBuffer>);

}  // namespace vexil::io

#include "vexil-io/csv/read/buffer_inl.h"
