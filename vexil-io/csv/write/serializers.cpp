/// The CSV value serializers: one specialised class per column kind, quote form and float form.
#include "vexil-io/csv/write/serializers.h"

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>

#include "vexil-arrow/array/binview/binview.h"
#include "vexil-arrow/array/boolean/boolean.h"
#include "vexil-arrow/array/null/null.h"
#include "vexil-arrow/array/primitive/primitive.h"
#include "vexil-arrow/fmt/number_text.h"
#include "vexil-arrow/temporal_conversions.h"
#include "vexil-core/datatypes/arrow_convert.h"
#include "vexil-core/datatypes/category_map.h"
#include "vexil-core/datatypes/type_visit.h"
#include "vexil-core/fmt/strftime.h"
#include "vexil-core/fmt/temporal_text.h"
#include "vexil-error/macros.h"

namespace vexil::io {

// Turns column values into CSV field text, appended to a string the caller owns; separators
// between fields and line ends are not written here. serializer_for_column picks a serializer
// class once per column from the data type, the quote style and the float options, so the
// per-value code has these choices compiled in. Each serialize_next call then writes the field of
// the next row, and bind_array moves the serializer to another array. csv_check_column applies the
// same type, precision and pattern checks without needing an array.
void csv_write_escaped(std::string& out, std::string_view text, char quote, bool already_quoted) {
  const size_t first = text.find(quote);
  if (first == std::string_view::npos) {
    out.append(text);
    return;
  }
  // Without outer quotes from the caller, a text that holds a quote byte gets them here, since
  // doubled quotes are only read as such inside a quoted field: a"b becomes "a""b".
  if (!already_quoted) out.push_back(quote);
  size_t from = 0;
  for (size_t at = first; at != std::string_view::npos; at = text.find(quote, at + 1)) {
    // The slice ends with the quote just found and the next push doubles it. For a"b the quote is
    // at 1: the slice is a", a second quote follows, and from = 2 leaves b for the tail.
    out.append(text.substr(from, at + 1 - from));
    out.push_back(quote);
    from = at + 1;
  }
  out.append(text.substr(from));
  if (!already_quoted) out.push_back(quote);
}

namespace {

// Whether a text must be quoted under Necessary for a reason other than the quote byte.
bool needs_quotes(std::string_view s, char separator) {
  for (char c : s) {
    if (c == separator || c == '\n' || c == '\r') return true;
  }
  return false;
}

// The style is a template argument, so one branch remains in each instance. The last branch serves
// both Always and NonNumeric, as a text is never a number.
template <CsvQuoteRule Style>
void write_text(std::string& out, std::string_view s, char q, char separator) {
  if constexpr (Style == CsvQuoteRule::Never) {
    out.append(s);
  } else if constexpr (Style == CsvQuoteRule::Necessary) {
    // An empty text becomes a pair of quotes, while TextSerializer writes a null unquoted under
    // this rule, so the two stay apart even when the null text is empty.
    if (s.empty()) {
      out.push_back(q);
      out.push_back(q);
    } else if (needs_quotes(s, separator)) {
      out.push_back(q);
      // The enclosing quotes are pushed here, so true keeps csv_write_escaped from adding a second
      // pair when the text also holds a quote.
      csv_write_escaped(out, s, q, true);
      out.push_back(q);
    } else {
      // No separator or line break was found; csv_write_escaped adds quotes only if it meets a
      // quote byte, and otherwise appends the text unchanged.
      csv_write_escaped(out, s, q, false);
    }
  } else {
    out.push_back(q);
    csv_write_escaped(out, s, q, true);
    out.push_back(q);
  }
}

}  // namespace

// Maps the run-time quote style to the compiled forms of write_text, for callers such as
// NameSerializer that are not themselves specialised by style.
void csv_write_text(std::string& out, std::string_view text, const SerializeOptions& o) {
  switch (o.quote_style) {
    case CsvQuoteRule::Necessary:
      return write_text<CsvQuoteRule::Necessary>(out, text, o.quote_char, o.separator);
    case CsvQuoteRule::Always:
      return write_text<CsvQuoteRule::Always>(out, text, o.quote_char, o.separator);
    case CsvQuoteRule::NonNumeric:
      return write_text<CsvQuoteRule::NonNumeric>(out, text, o.quote_char, o.separator);
    case CsvQuoteRule::Never:
      return write_text<CsvQuoteRule::Never>(out, text, o.quote_char, o.separator);
  }
}

namespace {

// Does not return, so bind_array and typed_array can dereference their pointer right after the
// null test.
[[noreturn]] void wrong_array_type() { panic("wrong array type"); }

// ---- Value formatters: each knows its array kind and appends one valid value -----------------------

template <class T>
struct IntegerFormat {
  using ArrayT = arrow::PrimitiveArray<T>;
  bool write(std::string& out, const ArrayT& a, size_t i) const {
    const T v = a.value_unchecked(i);
    if constexpr (std::is_same_v<T, __int128>) {
      write_i128_text(out, v);
    } else {
      // The longest 64-bit decimal has 20 characters, sign included, so the conversion fits and ec
      // needs no test. 128-bit values take the branch above.
      char buf[24];
      auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
      out.append(buf, end);
    }
    return true;
  }
};

// float_serializer derives the form from two options. With a precision: ExponentFixed if
// float_scientific is true, else Fixed. Without one: Automatic if float_scientific is absent,
// Exponent if true, Positional if false.
enum class FloatForm : uint8_t { Automatic, Exponent, Positional, Fixed, ExponentFixed };

// Returns true when it wrote the value, which tells the caller to skip the digit conversion. A NaN
// is written without its sign.
bool write_non_finite(std::string& out, double v) {
  if (std::isnan(v)) {
    out.append("NaN");
  } else if (std::isinf(v)) {
    out.append(v < 0 ? "-inf" : "inf");
  } else {
    return false;
  }
  return true;
}

// Rewrites the exponent of a to_chars scientific text ("1.5e+03") as "1.5e3".
void append_scientific(std::string& out, const char* begin, const char* end) {
  // The text must contain an 'e', as memchr would otherwise return null. FloatFormat ensures this
  // by handling NaN and infinities first and by using the scientific format.
  const char* e = static_cast<const char*>(std::memchr(begin, 'e', size_t(end - begin)));
  out.append(begin, e);
  out.push_back('e');
  const char* p = e + 1;
  if (*p == '-') out.push_back('-');
  // Drops the sign already dealt with; the loop below then strips leading zeros but keeps the last
  // digit, so e-07 becomes e-7 and e+00 becomes e0.
  if (*p == '+' || *p == '-') ++p;
  while (p + 1 < end && *p == '0') ++p;
  out.append(p, end);
}

template <class T, FloatForm Form>
struct FloatFormat {
  using ArrayT = arrow::PrimitiveArray<T>;
  int precision = 0;
  bool write(std::string& out, const ArrayT& a, size_t i) const {
    const T v = a.value_unchecked(i);
    if constexpr (Form == FloatForm::Automatic) {
      if constexpr (std::is_same_v<T, float>) {
        write_f32_text(out, v, kFloat32ViewTextLimits);
      } else {
        write_f64_text(out, v, kFloat64TextLimits);
      }
    } else if constexpr (Form == FloatForm::Positional) {
      write_f64_positional_text(out, double(v));
    } else {
      // Only the to_chars forms need this step; the Automatic and Positional writers above receive
      // non-finite values as they are.
      if (write_non_finite(out, double(v))) return true;
      if constexpr (Form == FloatForm::Exponent) {
        // Without a precision to_chars writes the shortest text that reads back as the same value,
        // at most 17 significant digits for a double, so 64 bytes suffice.
        char buf[64];
        auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
        append_scientific(out, buf, end);
      } else {
        // The widest text: the sign, 309 integer digits (or one and the exponent), the point and the digits.
        const size_t room = size_t(precision) + 330;
        const size_t start = out.size();
        // Converts straight into the output string: it grows by the widest possible text and is
        // cut back afterwards. With precision 2 the room is 332 bytes, while the largest negative
        // double needs 1 + 309 + 1 + 2 = 313.
        out.resize(start + room);
        char* first = out.data() + start;
        const auto fmt = Form == FloatForm::Fixed ? std::chars_format::fixed : std::chars_format::scientific;
        auto [end, ec] = std::to_chars(first, first + room, v, fmt, precision);
        if constexpr (Form == FloatForm::Fixed) {
          out.resize(size_t(end - out.data()));
        } else {
          // The raw text lies in the very bytes that append_scientific will overwrite, so it is
          // copied out before the string is cut back to start.
          std::string tmp(first, end);
          out.resize(start);
          append_scientific(out, tmp.data(), tmp.data() + tmp.size());
        }
      }
    }
    return true;
  }
};

struct BooleanFormat {
  using ArrayT = arrow::BooleanArray;
  bool write(std::string& out, const ArrayT& a, size_t i) const {
    out.append(a.value_unchecked(i) ? std::string_view("true") : std::string_view("false"));
    return true;
  }
};

const char* const kOutOfRangeDate = "out-of-range date";
const char* const kOutOfRangeDatetime = "invalid or out-of-range datetime";

struct DateFormat {
  using ArrayT = arrow::PrimitiveArray<int32_t>;
  // Absent: the ISO form.
  std::shared_ptr<const StrftimeFormat> pattern;
  bool write(std::string& out, const ArrayT& a, size_t i) const {
    const int64_t days = a.value_unchecked(i);
    // Returning false makes serialize_next report failure() as an error. The test precedes both
    // the ISO form and the pattern, so neither sees a day outside the calendar range.
    if (days < arrow::kMinCalendarDay || days > arrow::kMaxCalendarDay) return false;
    if (!pattern) return bool(format_date(out, days));
    StrftimeReading r;
    r.days = days;
    // Must match the has_time value that checked_pattern tried the pattern with, or its trial
    // would say nothing about this reading.
    r.has_time = false;
    return pattern->write(out, r);
  }
  static const char* failure() { return kOutOfRangeDate; }
};

struct DatetimeFormat {
  using ArrayT = arrow::PrimitiveArray<int64_t>;
  // Must be set before write, which dereferences it without a test; unlike DateFormat there is no
  // built-in form to fall back on.
  std::shared_ptr<const StrftimeFormat> pattern;
  arrow::TimeUnit unit = arrow::TimeUnit::Millisecond;
  bool write(std::string& out, const ArrayT& a, size_t i) const {
    std::optional<arrow::EpochSplit> split = arrow::split_epoch_value(a.value_unchecked(i), unit);
    if (!split) return false;
    StrftimeReading r;
    r.days = split->days;
    r.second_of_day = split->second_of_day;
    r.nanos = split->nanos;
    return pattern->write(out, r);
  }
  // QuotedValueSerializer looks for this member at compile time to decide whether a false from
  // write becomes an error.
  static const char* failure() { return kOutOfRangeDatetime; }
};

// ---- Serializers ----------------------------------------------------------------------------------

// The array a serializer reads and its next row: rebinding starts again at row 0.
template <class ArrayT>
class ArraySerializer : public CsvValueSerializer {
 public:
  void bind_array(const arrow::Array& array) final {
    const auto* typed = arrow::array_as<ArrayT>(array);
    // A later array must have the same array type as the first one, because the class was chosen
    // for that type; a mismatch panics.
    if (typed == nullptr) wrong_array_type();
    bind(*typed);
  }

 protected:
  explicit ArraySerializer(const ArrayT& array) { bind(array); }
  // The row to write now; asking past the array's end is a caller's fault.
  size_t take_row() {
    // This is the range check for the unchecked value and validity reads that follow with the
    // returned index.
    if (next_ >= array_->len()) panic("too many items requested from CSV serializer");
    return next_++;
  }
  // No bitmap means that no row is null; where there is one, a set bit marks a valid row.
  bool is_null(size_t i) const { return validity_ != nullptr && !validity_->get_bit_unchecked(i); }
  const ArrayT& array() const { return *array_; }

 private:
  void bind(const ArrayT& array) {
    array_ = &array;
    validity_ = array.validity();
    next_ = 0;
  }
  // Borrowed, like the validity bitmap: the bound array must stay alive until the next bind or
  // until the serializer is no longer used.
  const ArrayT* array_ = nullptr;
  const arrow::Bitmap* validity_ = nullptr;
  size_t next_ = 0;
};

// A formatter with the null and value quoting of numbers, booleans, dates and datetimes.
template <class Format, bool kQuoteNull, bool kQuoteValue>
class QuotedValueSerializer final : public ArraySerializer<typename Format::ArrayT> {
 public:
  using ArrayT = typename Format::ArrayT;
  QuotedValueSerializer(const ArrayT& array, Format format)
      : ArraySerializer<ArrayT>(array), format_(std::move(format)) {}

  // The row is consumed before its value is formatted, so a failed value is not retried by the
  // next call, and out may already hold the opening quote when the error is returned.
  Status serialize_next(std::string& out, const SerializeOptions& o) override {
    const size_t i = this->take_row();
    if (this->is_null(i)) {
      if constexpr (kQuoteNull) out.push_back(o.quote_char);
      // The null text is appended as it stands, without escaping quote bytes in it.
      out.append(o.null);
      if constexpr (kQuoteNull) out.push_back(o.quote_char);
      return ok();
    }
    if constexpr (kQuoteValue) out.push_back(o.quote_char);
    if (!format_.write(out, this->array(), i)) [[unlikely]] {
      // The integer, float and boolean formats have no failure() and always return true from
      // write, so for them this branch compiles to nothing.
      if constexpr (requires { Format::failure(); }) return EngineError::compute("{}", Format::failure());
    }
    if constexpr (kQuoteValue) out.push_back(o.quote_char);
    return ok();
  }

 private:
  Format format_;
};

// Text fields: String values, or the texts of category codes.
template <class ArrayT, CsvQuoteRule Style>
class TextSerializer final : public ArraySerializer<ArrayT> {
 public:
  TextSerializer(const ArrayT& array, CategoryMapRef map)
      : ArraySerializer<ArrayT>(array), map_(std::move(map)) {}

  Status serialize_next(std::string& out, const SerializeOptions& o) override {
    const size_t i = this->take_row();
    if (this->is_null(i)) {
      // Only Always quotes a null; under NonNumeric the null text stays bare while every real text
      // is quoted.
      if constexpr (Style == CsvQuoteRule::Always) out.push_back(o.quote_char);
      out.append(o.null);
      if constexpr (Style == CsvQuoteRule::Always) out.push_back(o.quote_char);
      return ok();
    }
    if constexpr (std::is_same_v<ArrayT, arrow::Utf8ViewArray>) {
      write_text<Style>(out, this->array().value_unchecked(i), o.quote_char, o.separator);
    } else {
      // Here the array holds category codes, and the map supplies the text of each. map_ must be
      // non-null in this branch only; String columns pass nullptr.
      write_text<Style>(out, category_map_get(*map_, this->array().value_unchecked(i)), o.quote_char,
                        o.separator);
    }
    return ok();
  }

 private:
  CategoryMapRef map_;
};

// A Null column: the null text on every row.
class NullSerializer final : public CsvValueSerializer {
 public:
  explicit NullSerializer(bool quoted) : quoted_(quoted) {}
  Status serialize_next(std::string& out, const SerializeOptions& o) override {
    if (quoted_) out.push_back(o.quote_char);
    out.append(o.null);
    if (quoted_) out.push_back(o.quote_char);
    return ok();
  }
  // Nothing is read from the array, so there is no position to reset. The serializer also has no
  // row limit: the caller decides how many fields to ask for.
  void bind_array(const arrow::Array&) override {}

 private:
  bool quoted_;
};

// Feeds column names through the serializer interface, one per call, so a header is written like a
// column of text. It keeps only a span, so the names must outlive it.
class NameSerializer final : public CsvValueSerializer {
 public:
  explicit NameSerializer(std::span<const std::string_view> names) : names_(names) {}
  Status serialize_next(std::string& out, const SerializeOptions& o) override {
    // Once the names run out each further call writes the null text, where an ArraySerializer
    // would panic.
    if (next_ >= names_.size()) {
      const bool quoted = o.quote_style == CsvQuoteRule::Always;
      if (quoted) out.push_back(o.quote_char);
      out.append(o.null);
      if (quoted) out.push_back(o.quote_char);
      return ok();
    }
    csv_write_text(out, names_[next_++], o);
    return ok();
  }
  void bind_array(const arrow::Array&) override { next_ = 0; }

 private:
  std::span<const std::string_view> names_;
  size_t next_ = 0;
};

// Checks the array type when a serializer is built and returns a reference to the same array;
// bind_array repeats the check for each later array.
template <class ArrayT>
const ArrayT& typed_array(const arrow::Array& array) {
  const auto* typed = arrow::array_as<ArrayT>(array);
  if (typed == nullptr) wrong_array_type();
  return *typed;
}

// The serializer of `format` under the quote style: numbers quote both only under Always; booleans,
// dates and datetimes also quote their values under NonNumeric.
template <class Format>
CsvValueSerializerPtr quoted_serializer(const arrow::Array& array, Format format, CsvQuoteRule style, bool numeric) {
  const auto& typed = typed_array<typename Format::ArrayT>(array);
  if (style == CsvQuoteRule::Always) {
    return std::make_unique<QuotedValueSerializer<Format, true, true>>(typed, std::move(format));
  }
  if (style == CsvQuoteRule::NonNumeric && !numeric) {
    return std::make_unique<QuotedValueSerializer<Format, false, true>>(typed, std::move(format));
  }
  // Necessary and Never share this form, as does NonNumeric for numbers: the value is written
  // bare, with no search for separators or quotes in it.
  return std::make_unique<QuotedValueSerializer<Format, false, false>>(typed, std::move(format));
}

template <class ArrayT>
CsvValueSerializerPtr text_serializer(const arrow::Array& array, CsvQuoteRule style, CategoryMapRef map) {
  const auto& typed = typed_array<ArrayT>(array);
  switch (style) {
    case CsvQuoteRule::Necessary:
      return std::make_unique<TextSerializer<ArrayT, CsvQuoteRule::Necessary>>(typed, std::move(map));
    case CsvQuoteRule::Always:
      return std::make_unique<TextSerializer<ArrayT, CsvQuoteRule::Always>>(typed, std::move(map));
    case CsvQuoteRule::NonNumeric:
      return std::make_unique<TextSerializer<ArrayT, CsvQuoteRule::NonNumeric>>(typed, std::move(map));
    case CsvQuoteRule::Never:
      // Leaves the switch for the return below, which gives the function a result on every path.
      break;
  }
  return std::make_unique<TextSerializer<ArrayT, CsvQuoteRule::Never>>(typed, std::move(map));
}

template <class T>
Result<CsvValueSerializerPtr> float_serializer(const arrow::Array& array, const SerializeOptions& o) {
  if (o.float_precision) {
    // Checked before the cast to int; the value also sizes the space FloatFormat reserves for each
    // field, at most 65535 + 330 bytes.
    if (*o.float_precision > 65535) {
      return EngineError::compute("float_precision {} is above the largest supported 65535", *o.float_precision);
    }
    const int p = int(*o.float_precision);
    // Comparing the optional with true treats absent and false alike, so a precision on its own
    // selects the Fixed form.
    if (o.float_scientific == true) {
      return quoted_serializer(array, FloatFormat<T, FloatForm::ExponentFixed>{p}, o.quote_style, true);
    }
    return quoted_serializer(array, FloatFormat<T, FloatForm::Fixed>{p}, o.quote_style, true);
  }
  if (!o.float_scientific) return quoted_serializer(array, FloatFormat<T, FloatForm::Automatic>{}, o.quote_style, true);
  if (*o.float_scientific) return quoted_serializer(array, FloatFormat<T, FloatForm::Exponent>{}, o.quote_style, true);
  return quoted_serializer(array, FloatFormat<T, FloatForm::Positional>{}, o.quote_style, true);
}

// Compiles `pattern` and checks that it writes the last calendar value; a date reading has no clock.
Result<std::shared_ptr<const StrftimeFormat>> checked_pattern(std::string_view pattern, bool with_time) {
  // Shared ownership lets the formatter be moved or copied into a serializer without compiling the
  // pattern again.
  auto format = std::make_shared<const StrftimeFormat>(StrftimeFormat::compile(pattern));
  StrftimeReading trial;
  // Compiling reports no error here; an unusable pattern shows up as a failed write of this trial
  // value, before a column's rows are touched.
  trial.days = arrow::kMaxCalendarDay;
  trial.has_time = with_time;
  if (with_time) {
    trial.second_of_day = arrow::kSecondsPerDay - 1;
    trial.nanos = arrow::kNanosPerSecond - 1;
  }
  std::string discard;
  if (!format->write(discard, trial)) {
    return EngineError::compute("cannot format {} with format '{}'", with_time ? "datetime" : "date", pattern);
  }
  return format;
}

// Gives NumericTag the shape of a class template, the form in which visit_tags_where takes its
// filter.
template <class Tag>
struct NumericTagWhere : std::bool_constant<NumericTag<Tag>> {};

EngineError unsupported_type(const DataType& dtype) {
  return EngineError::compute("datatype {} cannot be written to CSV\n\nConsider using JSON or a binary format.",
                              dtype.display());
}

}  // namespace

// Lets a caller refuse a column before any output exists. The accepted types and limits have to
// stay in step with serializer_for_column, or a column could pass here and fail once writing has
// begun.
Status csv_check_column(const DataType& dtype, const SerializeOptions& o, std::string_view datetime_pattern) {
  if (dtype.is_float() && o.float_precision && *o.float_precision > 65535) {
    return EngineError::compute("float_precision {} is above the largest supported 65535", *o.float_precision);
  }
  if (dtype.is_numeric()) return ok();
  switch (dtype.tag()) {
    case DTag::Boolean:
    case DTag::String:
    case DTag::Categorical:
    case DTag::Enum:
    case DTag::Null:
      return ok();
    case DTag::Date:
      // Without a pattern DateFormat writes the ISO form, so there is nothing to try out. The
      // compiled pattern is discarded; serializer_for_column compiles its own.
      if (o.date_format) VEXIL_TRY(checked_pattern(*o.date_format, false));
      return ok();
    case DTag::Datetime:
      VEXIL_TRY(checked_pattern(datetime_pattern, true));
      return ok();
    default:
      return unsupported_type(dtype);
  }
}

// The array must be of the physical type that belongs to dtype, since a mismatch panics instead of
// returning an error, and it must outlive its use by the serializer.
Result<CsvValueSerializerPtr> serializer_for_column(const arrow::Array& array, const SerializeOptions& o,
                                                    const DataType& dtype, std::string_view datetime_pattern) {
  const CsvQuoteRule style = o.quote_style;
  if (dtype.is_numeric()) {
    // The visitor hands the lambda the tag of dtype, whose Native type selects the float or
    // integer formatter; the second lambda answers for a type with no matching tag.
    return visit_tags_where<NumericTagWhere>(
        dtype,
        [&]<class Tag>(std::type_identity<Tag>) -> Result<CsvValueSerializerPtr> {
          using T = typename Tag::Native;
          if constexpr (std::is_floating_point_v<T>) {
            return float_serializer<T>(array, o);
          } else {
            return quoted_serializer(array, IntegerFormat<T>{}, style, true);
          }
        },
        [&]() -> Result<CsvValueSerializerPtr> { return unsupported_type(dtype); });
  }
  switch (dtype.tag()) {
    case DTag::Boolean:
      // The false marks the column as not numeric, so NonNumeric quotes true and false.
      return quoted_serializer(array, BooleanFormat{}, style, false);
    case DTag::String:
      return text_serializer<arrow::Utf8ViewArray>(array, style, nullptr);
    case DTag::Categorical:
    case DTag::Enum:
      // TextSerializer dereferences the map for every valid row without testing it, so a missing
      // one is caught here.
      VEXIL_ASSERT(dtype.category_map() != nullptr, "a categorical column type carries its category map");
      return text_serializer<arrow::PrimitiveArray<uint32_t>>(array, style, dtype.category_map());
    case DTag::Date: {
      DateFormat format;
      if (o.date_format) {
        VEXIL_ASSIGN_OR_RETURN(format.pattern, checked_pattern(*o.date_format, false));
      }
      return quoted_serializer(array, std::move(format), style, false);
    }
    case DTag::Datetime: {
      DatetimeFormat format;
      // The stored integers carry no unit themselves; split_epoch_value needs it to separate days,
      // seconds and nanoseconds.
      format.unit = time_unit_to_arrow(dtype.time_unit());
      VEXIL_ASSIGN_OR_RETURN(format.pattern, checked_pattern(datetime_pattern, true));
      return quoted_serializer(array, std::move(format), style, false);
    }
    case DTag::Null:
      return CsvValueSerializerPtr(std::make_unique<NullSerializer>(style == CsvQuoteRule::Always));
    default:
      break;
  }
  return unsupported_type(dtype);
}

// The options are unused at this point because serialize_next receives them with each call and
// takes the quote style from there.
CsvValueSerializerPtr csv_name_serializer_new(const SerializeOptions&, std::span<const std::string_view> names) {
  return std::make_unique<NameSerializer>(names);
}

}  // namespace vexil::io
