/// The table of IPC test files: every type the writer writes (nested ones, views, dictionaries over
/// several chunks, nulls, sliced arrays, zero-row batches, no batch), each column with the JSON text
/// of its rows. The interop writer and the reader's round-trip tests share it.
#pragma once

#include <cstdio>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include "vexil-arrow/array/binary/binary.h"
#include "vexil-arrow/array/binview/mutable.h"
#include "vexil-arrow/array/boolean/boolean.h"
#include "vexil-arrow/array/dictionary/dictionary.h"
#include "vexil-arrow/array/fixed_size_binary/fixed_size_binary.h"
#include "vexil-arrow/array/fixed_size_list/fixed_size_list.h"
#include "vexil-arrow/array/list/list.h"
#include "vexil-arrow/array/map/map.h"
#include "vexil-arrow/array/null/null.h"
#include "vexil-arrow/array/primitive/primitive.h"
#include "vexil-arrow/array/struct_/struct_.h"
#include "vexil-arrow/array/union/union.h"

namespace vexil::arrow::ipc::test {

using T = ArrowDataType;
using Cells = std::vector<std::string>;


// One column piece: the array and the JSON text of each of its rows.
struct Piece {
  ArrayRef array;
  Cells cells;
  Piece() = default;
  Piece(ArrayRef a, Cells c) : array(std::move(a)), cells(std::move(c)) {}
  // ArrayRef has a single owner, so a copy clones the array. Braced lists such as the batches
  // passed to make copy their elements and need this constructor. A default-built Piece has no
  // array, hence the null check.
  Piece(const Piece& o) : array(o.array ? o.array->boxed_clone() : nullptr), cells(o.cells) {}
  Piece(Piece&&) = default;
  Piece& operator=(Piece&&) = default;
};

inline std::string quote(std::string_view s) {
  std::string out = "\"";
  // The loop variable must be unsigned: as a signed char, a UTF-8 lead byte would be negative and
  // fall into the control-byte branch below.
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(char(c));
    } else if (c < 0x20) {
      // An escape takes six characters plus the terminating zero, so eight bytes are enough.
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else {
      out.push_back(char(c));
    }
  }
  return out + "\"";
}

// Shows bytes that need not be valid UTF-8 as a tagged string: the two bytes 0 and 1 give
// "hex:0001". The unsigned loop variable keeps both digit indexes within 0 to 15.
inline std::string hex(std::string_view s) {
  static const char* d = "0123456789abcdef";
  std::string out = "\"hex:";
  for (unsigned char c : s) {
    out.push_back(d[c >> 4]);
    out.push_back(d[c & 15]);
  }
  return out + "\"";
}

// Common base of the number-like columns. V is the physical type and dtype the logical one laid
// over it, for example int32_t under date32; text turns a present value into its JSON cell, and an
// absent one becomes a bare null.
template <class V>
inline Piece prim(const T& dtype, const std::vector<std::optional<V>>& v, std::function<std::string(V)> text) {
  auto a = PrimitiveArray<V>::from_options(v).retype(dtype);
  // A dtype that does not fit V is a mistake in the table itself, so the program stops here.
  if (!a) std::abort();
  Piece p{std::make_unique<PrimitiveArray<V>>(std::move(*a)), {}};
  for (const auto& x : v) p.cells.push_back(x ? text(*x) : "null");
  return p;
}

// Integers are quoted so that 64-bit values keep every digit in a JSON reader that parses numbers
// as doubles. std::to_string promotes int8_t and uint8_t to int, so they print as numbers and not
// as characters.
template <class V>
inline Piece ints(const T& dtype, const std::vector<std::optional<V>>& v) {
  return prim<V>(dtype, v, [](V x) { return "\"" + std::to_string(x) + "\""; });
}

// Dates and timestamps as the readers show them: milliseconds since the epoch.
template <class V>
inline Piece millis(const T& dtype, const std::vector<std::optional<V>>& v, int64_t num, int64_t den) {
  // Widening to int64_t comes before the multiplication, since a date32 value times 86400000 would
  // overflow 32 bits: 19001 days give 1641686400000. The division truncates toward zero, so inputs
  // should be whole milliseconds, as -1000 microseconds gives -1.
  return prim<V>(dtype, v, [=](V x) { return "\"" + std::to_string(int64_t(x) * num / den) + "\""; });
}

// Cells are bare numbers in the fixed notation of std::to_string, so 1.25 reads 1.250000 and
// digits after the sixth decimal are lost. Pick test values that survive this.
template <class V>
inline Piece floats(const T& dtype, const std::vector<std::optional<V>>& v) {
  return prim<V>(dtype, v, [](V x) { return std::to_string(double(x)); });
}

// Builds half floats by moving bits of the 32-bit float, without rounding. Inputs must be zero or
// a normal half value, because the exponent is not range-checked and the low 13 mantissa bits are
// dropped.
inline Piece halves(const std::vector<std::optional<double>>& v) {
  // Exactly representable values only: 1.5, -2.25, 0.5 ...
  std::vector<std::optional<float16>> h;
  for (const auto& x : v) {
    if (!x) {
      h.push_back(std::nullopt);
      continue;
    }
    float f = float(*x);
    uint32_t bits;
    // Copying the bytes reads the float's bit pattern without breaking the aliasing rules.
    std::memcpy(&bits, &f, 4);
    const uint16_t sign = uint16_t((bits >> 16) & 0x8000);
    // Changes the exponent bias from 127 to 15. For 1.5 the stored exponent 127 becomes 15, the
    // mantissa's top ten bits are 0x200, and the result is 0x3E00; -2.25 gives 0xC080.
    const int exp = int((bits >> 23) & 0xFF) - 127 + 15;
    const uint16_t mant = uint16_t((bits >> 13) & 0x3FF);
    // Zero is handled apart because its stored exponent 0 would become -112 and spill into other
    // bits. The sign bit is kept, so -0.0 stays negative.
    h.push_back(float16{uint16_t(sign | (f == 0 ? 0 : (uint16_t(exp) << 10) | mant))});
  }
  auto a = PrimitiveArray<float16>::from_options(h);
  Piece p{std::make_unique<PrimitiveArray<float16>>(std::move(a)), {}};
  for (const auto& x : v) p.cells.push_back(x ? std::to_string(*x) : "null");
  return p;
}

// Cells are the bare JSON words true, false and null, unlike the quoted integers.
inline Piece bools(const std::vector<std::optional<bool>>& v) {
  Piece p{std::make_unique<BooleanArray>(BooleanArray::from_options(v)), {}};
  for (const auto& x : v) p.cells.push_back(x ? (*x ? "true" : "false") : "null");
  return p;
}

using Strs = std::vector<std::optional<std::string>>;

// O sets the offset width and K the kind of content. as_text only chooses how the cells are shown,
// so callers must keep it in step with K: true for text, false for bytes.
template <class O, class K>
inline Piece offsets_binary(const T& dtype, const Strs& v, bool as_text) {
  auto b = BinaryArrayBuilder<O, K>::with_capacity(v.size(), 64, dtype);
  Piece p;
  for (const auto& s : v) {
    if (s) {
      if (!b.try_push(std::string_view(*s))) std::abort();
      p.cells.push_back(as_text ? quote(*s) : hex(*s));
    } else {
      // An absent row is pushed to both the builder and the cells, which keeps row numbers
      // aligned.
      b.push_null();
      p.cells.push_back("null");
    }
  }
  p.array = b.take_boxed();
  return p;
}

// Same pairing of rows and cells as offsets_binary, but for view arrays; the builder gives the
// dtype, so no dtype is passed. Here too as_text must agree with K.
template <class K>
inline Piece views(const Strs& v, bool as_text) {
  ViewArrayBuilder<K> b;
  Piece p;
  for (const auto& s : v) {
    if (s) {
      b.push_value(std::string_view(*s));
      p.cells.push_back(as_text ? quote(*s) : hex(*s));
    } else {
      b.push_null();
      p.cells.push_back("null");
    }
  }
  // finish consumes the builder, so this has to come after the last push.
  p.array = std::make_unique<typename ViewArrayBuilder<K>::ArrayType>(std::move(b).finish());
  return p;
}

// Rows lie end to end without offsets, so each present string must be exactly width bytes long; a
// shorter one would shift the rows after it.
inline Piece fixed_binary(const Strs& v, size_t width) {
  std::vector<uint8_t> bytes;
  std::vector<bool> valid;
  Piece p;
  for (const auto& s : v) {
    // An absent row still takes width bytes, filled with zeros. With width 3, "abc", null, "ghi"
    // make nine bytes, and "ghi" starts at byte 6.
    std::string x = s ? *s : std::string(width, '\0');
    bytes.insert(bytes.end(), x.begin(), x.end());
    valid.push_back(s.has_value());
    p.cells.push_back(s ? hex(*s) : "null");
  }
  BitmapBuilder bb = BitmapBuilder::with_capacity(valid.size());
  for (bool x : valid) bb.push(x);
  auto a = FixedSizeBinaryArray::try_new(T::fixed_size_binary(width), Buffer<uint8_t>::from_slice(bytes),
                                         validity_if_has_nulls(std::move(bb).freeze()));
  if (!a) std::abort();
  p.array = std::make_unique<FixedSizeBinaryArray>(std::move(*a));
  return p;
}

// Turns one flag per row, true for a present row, into the optional validity that the nested
// builders below hand to their arrays.
inline std::optional<Bitmap> bitmap_of(const std::vector<bool>& valid) {
  BitmapBuilder bb = BitmapBuilder::with_capacity(valid.size());
  for (bool x : valid) bb.push(x);
  return validity_if_has_nulls(std::move(bb).freeze());
}

// Joins the half-open range [from, to) of child cells into a JSON array; an empty range gives [].
inline std::string join(const Cells& cells, size_t from, size_t to) {
  std::string out = "[";
  for (size_t i = from; i < to; ++i) out += (i > from ? "," : "") + cells[i];
  return out + "]";
}

// A list of `child` with `offsets` and validity `valid` (32 or 64-bit offsets).
template <class O>
inline Piece list_of(Piece child, const std::vector<O>& offsets, const std::vector<bool>& valid) {
  Piece p;
  // n + 1 offsets describe n rows, and valid needs a flag for each. Offsets {0, 2, 2, 4} with
  // flags true, false, true over 1, 2, null, 4 give ["1","2"], null and [null,"4"].
  for (size_t i = 0; i + 1 < offsets.size(); ++i) {
    p.cells.push_back(valid[i] ? join(child.cells, size_t(offsets[i]), size_t(offsets[i + 1])) : "null");
  }
  // The element type has to be read before child.array is moved into the list on the next
  // statement.
  T dtype = list_default_dtype<O>(child.array->dtype());
  p.array = std::make_unique<ListArray<O>>(ListArray<O>::new_checked(
      dtype, OffsetsBuffer<O>::new_unchecked(Buffer<O>::from_slice(offsets)), std::move(child.array), bitmap_of(valid)));
  return p;
}

// Row i owns child rows i * width up to (i + 1) * width, also when the row is null, so the child
// needs valid.size() * width rows. With width 2, row 2 covers child rows 4 and 5.
inline Piece fixed_list_of(Piece child, size_t width, const std::vector<bool>& valid) {
  Piece p;
  for (size_t i = 0; i < valid.size(); ++i) p.cells.push_back(valid[i] ? join(child.cells, i * width, (i + 1) * width) : "null");
  T dtype = T::fixed_size_list(Field("item", child.array->dtype(), true), width);
  p.array = std::make_unique<FixedSizeListArray>(
      FixedSizeListArray::new_checked(dtype, valid.size(), std::move(child.array), bitmap_of(valid)));
  return p;
}

inline Piece struct_of(std::vector<std::pair<std::string, Piece>> members, const std::vector<bool>& valid) {
  std::vector<Field> fields;
  std::vector<ArrayRef> values;
  Piece p;
  // Cells are built row by row across the members. A null struct row shows as null whatever its
  // members hold, and each member needs a cell for each present row.
  for (size_t r = 0; r < valid.size(); ++r) {
    if (!valid[r]) {
      p.cells.push_back("null");
      continue;
    }
    std::string o = "{";
    for (size_t k = 0; k < members.size(); ++k) o += (k ? "," : "") + quote(members[k].first) + ":" + members[k].second.cells[r];
    p.cells.push_back(o + "}");
  }
  for (auto& [name, m] : members) {
    // Read the member's type before the next line moves its array away.
    fields.emplace_back(NameStr(name), m.array->dtype(), true);
    values.push_back(std::move(m.array));
  }
  p.array = std::make_unique<StructArray>(
      StructArray::new_checked(T::struct_(std::move(fields)), valid.size(), std::move(values), bitmap_of(valid)));
  return p;
}

// Keys and values are parallel columns and offsets cut them into rows. A row is shown as an array
// of [key, value] pairs, which keeps entry order: offsets 0 to 2 give [["k1","v1 is a longer
// value"],["k2",null]].
inline Piece map_of(Piece keys, Piece values, const std::vector<int32_t>& offsets, const std::vector<bool>& valid) {
  Piece p;
  for (size_t i = 0; i + 1 < offsets.size(); ++i) {
    if (!valid[i]) {
      p.cells.push_back("null");
      continue;
    }
    std::string o = "[";
    for (int32_t e = offsets[i]; e < offsets[i + 1]; ++e) {
      o += (e > offsets[i] ? "," : "") + std::string("[") + keys.cells[size_t(e)] + "," + values.cells[size_t(e)] + "]";
    }
    p.cells.push_back(o + "]");
  }
  // The entry count and both child types are needed for the entries struct, so they are taken
  // before the arrays move.
  const size_t n = keys.array->len();
  // Keys are declared non-nullable and values nullable, so the keys passed in must have no nulls.
  std::vector<Field> fields = {Field("key", keys.array->dtype(), false), Field("value", values.array->dtype(), true)};
  std::vector<ArrayRef> members;
  members.push_back(std::move(keys.array));
  members.push_back(std::move(values.array));
  auto entries = std::make_unique<StructArray>(StructArray::new_checked(T::struct_(fields), n, std::move(members), std::nullopt));
  // The map's type wraps the type of the entries, so it is built while entries still owns its
  // array.
  T dtype = T::map(Field("entries", entries->dtype(), false), false);
  p.array = std::make_unique<MapArray>(MapArray::new_checked(
      dtype, OffsetsBuffer<int32_t>::new_unchecked(Buffer<int32_t>::from_slice(offsets)), std::move(entries), bitmap_of(valid)));
  return p;
}

// A union of an Int64 child and a Utf8View child with the given slots (type id, position).
inline Piece union_of(UnionMode mode, Piece a, Piece b, const std::vector<int8_t>& types, const std::vector<int32_t>& positions) {
  Piece p;
  for (size_t i = 0; i < types.size(); ++i) {
    // A dense slot names its row in the chosen child, while a sparse slot i uses row i of a child
    // as long as the union. Dense types {0, 1, 0} with positions {0, 0, 1} pick the first integer,
    // the first string and the second integer.
    const size_t pos = mode == UnionMode::Dense ? size_t(positions[i]) : i;
    p.cells.push_back(types[i] == 0 ? a.cells[pos] : b.cells[pos]);
  }
  std::vector<Field> fields = {Field("i", a.array->dtype(), true), Field("s", b.array->dtype(), true)};
  std::vector<ArrayRef> children;
  children.push_back(std::move(a.array));
  children.push_back(std::move(b.array));
  // Only a dense union carries offsets. For a sparse one positions is not read and may be empty.
  std::optional<Buffer<int32_t>> offsets;
  if (mode == UnionMode::Dense) offsets = Buffer<int32_t>::from_slice(positions);
  // Type ids 0 and 1 follow the order of fields and children, matching the test on types[i] above.
  // No validity is passed: a null slot comes from a null in the child.
  auto u = UnionArray::try_new(T::union_(UnionType{fields, std::vector<int32_t>{0, 1}, mode}),
                               Buffer<int8_t>::from_slice(types), std::move(children), std::move(offsets));
  if (!u) {
    std::cerr << u.error().display() << "\n";
    std::abort();
  }
  p.array = std::make_unique<UnionArray>(std::move(*u));
  return p;
}

// Each key is an index into values and must be below its size; the cell shows the value, not the
// key. Keys 0, 1, null, 2 over red, a green value, blue show red, a green value, null, blue.
inline Piece categorical(const std::vector<std::optional<uint32_t>>& keys, const Strs& values) {
  Piece vals = views<TextKind>(values, true);
  Piece p;
  for (const auto& k : keys) p.cells.push_back(k ? vals.cells[*k] : "null");
  auto a = DictionaryArray<uint32_t>::try_new(T::dictionary(IntegerType::UInt32, T::utf8_view(), false),
                                              PrimitiveArray<uint32_t>::from_options(keys), std::move(vals.array));
  if (!a) std::abort();
  p.array = std::make_unique<DictionaryArray<uint32_t>>(std::move(*a));
  return p;
}

// Narrows a piece to rows [offset, offset + length).
inline Piece sliced(Piece p, size_t offset, size_t length) {
  // Narrows the existing array in place instead of rebuilding it from the kept rows, and the cells
  // are cut the same way to stay aligned. The range offset + length must lie within the piece.
  p.array->slice(offset, length);
  p.cells = Cells(p.cells.begin() + ptrdiff_t(offset), p.cells.begin() + ptrdiff_t(offset + length));
  return p;
}

// A file: named columns, each given as one piece per batch.
struct FileSpec {
  std::string name;
  // Column names run parallel to the pieces of each batch and to fields.
  std::vector<std::string> columns;
  std::vector<std::vector<Piece>> batches;  // batch -> column
  std::vector<Field> fields;                // filled from the first batch
};

using Maker = std::function<FileSpec()>;

// Takes the schema from the types of the first batch and marks each column nullable, so a later
// batch may hold nulls where the first has none. Later batches must repeat the same types in the
// same order; this is not checked here.
inline FileSpec make(const std::string& name, const std::vector<std::string>& names, std::vector<std::vector<Piece>> batches) {
  FileSpec s{name, names, std::move(batches), {}};
  // Without a batch there is no type to read, so fields stays empty and the caller must fill it,
  // as the no_batches entry does.
  if (!s.batches.empty()) {
    for (size_t c = 0; c < names.size(); ++c) s.fields.emplace_back(NameStr(names[c]), s.batches[0][c].array->dtype(), true);
  }
  return s;
}

// Gives three rows for each name in kFlatNames, in that order. With nulls set the middle row of
// each column is null; seed changes some values so that batches differ. Keep seed small, since it
// is narrowed to 8 bits in places.
inline std::vector<Piece> flat_batch(bool nulls, int seed) {
  auto n = [&](auto v) -> decltype(v) { return nulls ? decltype(v)() : v; };
  (void)n;
  const int64_t k = seed;
  // Wraps the middle value of a column: std::nullopt when nulls is set, otherwise the value in an
  // optional of its own type.
  auto opt = [&](auto v) { return nulls ? std::nullopt : std::optional<decltype(v)>(v); };
  std::vector<Piece> b;
  b.push_back(bools({true, opt(false), false}));
  b.push_back(ints<int8_t>(T::int8(), {int8_t(-8 - k), opt(int8_t(7)), int8_t(127)}));
  b.push_back(ints<int16_t>(T::int16(), {int16_t(-300), opt(int16_t(k)), int16_t(32767)}));
  b.push_back(ints<int32_t>(T::int32(), {int32_t(-70000), opt(int32_t(1)), int32_t(2147483647)}));
  // The first value is one step beyond 2^53 in magnitude, which a double cannot hold exactly, and
  // the last is the int64 maximum. Both show up a reader that goes through floating point.
  b.push_back(ints<int64_t>(T::int64(), {int64_t(-9007199254740993LL), opt(int64_t(k)), int64_t(9223372036854775807LL)}));
  b.push_back(ints<uint8_t>(T::uint8(), {uint8_t(255), opt(uint8_t(0)), uint8_t(k)}));
  b.push_back(ints<uint16_t>(T::uint16(), {uint16_t(65535), opt(uint16_t(1)), uint16_t(2)}));
  b.push_back(ints<uint32_t>(T::uint32(), {uint32_t(4294967295u), opt(uint32_t(3)), uint32_t(k)}));
  b.push_back(ints<uint64_t>(T::uint64(), {uint64_t(18446744073709551615ull), opt(uint64_t(4)), uint64_t(k)}));
  b.push_back(halves({1.5, opt(-2.25), 0.5}));
  b.push_back(floats<float>(T::float32(), {1.25f, opt(-0.5f), float(k)}));
  b.push_back(floats<double>(T::float64(), {3.5, opt(-1e10), double(k) / 4}));
  b.push_back(offsets_binary<int32_t, TextKind>(T::utf8(), {"ab", opt(std::string("")), "héllo"}, true));
  b.push_back(offsets_binary<int64_t, TextKind>(T::large_utf8(), {"x", opt(std::string("yy")), ""}, true));
  // The explicit length keeps the leading zero byte; built from the literal alone, the string
  // would end at once and be empty.
  b.push_back(offsets_binary<int32_t, BytesKind>(T::binary(), {std::string("\x00\x01", 2), opt(std::string("z")), ""}, false));
  b.push_back(offsets_binary<int64_t, BytesKind>(T::large_binary(), {"bin", opt(std::string("\xff")), "q"}, false));
  // The Arrow view layout keeps up to 12 bytes inside the view and longer values in a data buffer.
  // The middle string is longer, so with nulls set this column has inline values only.
  b.push_back(views<TextKind>({"short", opt(std::string("a string longer than 12")), ""}, true));
  b.push_back(views<BytesKind>({"0123456789abc", opt(std::string("b")), "c"}, false));
  b.push_back(fixed_binary({"abc", opt(std::string("def")), "ghi"}, 3));
  b.push_back(millis<int32_t>(T::date32(), {int32_t(19000 + k), opt(int32_t(-1)), int32_t(0)}, 86400000, 1));
  b.push_back(millis<int64_t>(T::date64(), {int64_t(1700000000000LL), opt(int64_t(86400000)), int64_t(0)}, 1, 1));
  b.push_back(ints<int32_t>(T::time32(TimeUnit::Second), {int32_t(3600), opt(int32_t(1)), int32_t(86399)}));
  b.push_back(ints<int32_t>(T::time32(TimeUnit::Millisecond), {int32_t(3600000), opt(int32_t(1)), int32_t(0)}));
  b.push_back(ints<int64_t>(T::time64(TimeUnit::Microsecond), {int64_t(3600000000LL), opt(int64_t(1)), int64_t(0)}));
  b.push_back(ints<int64_t>(T::time64(TimeUnit::Nanosecond), {int64_t(3600000000000LL), opt(int64_t(1000)), int64_t(0)}));
  b.push_back(millis<int64_t>(T::timestamp(TimeUnit::Second), {int64_t(1700000000), opt(int64_t(0)), int64_t(-1)}, 1000, 1));
  b.push_back(millis<int64_t>(T::timestamp(TimeUnit::Millisecond, NameStr("UTC")),
                              {int64_t(1700000000123LL), opt(int64_t(0)), int64_t(-1)}, 1, 1));
  b.push_back(millis<int64_t>(T::timestamp(TimeUnit::Microsecond),
                              {int64_t(1700000000123000LL), opt(int64_t(0)), int64_t(-1000)}, 1, 1000));
  // The time zone does not change the expected cells, which count milliseconds since the epoch:
  // -1000000 nanoseconds gives -1.
  b.push_back(millis<int64_t>(T::timestamp(TimeUnit::Nanosecond, NameStr("Europe/Amsterdam")),
                              {int64_t(1700000000123000000LL), opt(int64_t(0)), int64_t(-1000000)}, 1, 1000000));
  // Durations go through ints, so their cells hold the raw count in the column's own unit and are
  // not scaled to milliseconds.
  b.push_back(ints<int64_t>(T::duration(TimeUnit::Millisecond), {int64_t(5000), opt(int64_t(-1)), int64_t(0)}));
  b.push_back(ints<int64_t>(T::duration(TimeUnit::Nanosecond), {int64_t(5000), opt(int64_t(-1)), int64_t(0)}));
  // The cell is the unscaled integer: 12345 with scale 2 is shown as "12345", not 123.45. The text
  // goes through int64_t, so values must fit in 64 bits.
  b.push_back(prim<i128>(T::decimal(20, 2), {i128(12345), opt(i128(-5)), i128(0)},
                         [](i128 x) { return "\"" + std::to_string(int64_t(x)) + "\""; }));
  return b;
}

// Names match flat_batch by position, so a column added or moved there must be added or moved here
// too.
inline const std::vector<std::string> kFlatNames = {
    "bool", "i8", "i16", "i32", "i64", "u8", "u16", "u32", "u64", "f16", "f32", "f64", "utf8", "large_utf8",
    "binary", "large_binary", "utf8_view", "binary_view", "fixed_binary", "date32", "date64", "time32_s", "time32_ms",
    "time64_us", "time64_ns", "ts_s", "ts_ms_utc", "ts_us", "ts_ns_ams", "duration_ms", "duration_ns", "decimal"};

// Each column has three rows, in the order of kNestedNames. Children hold inline and longer
// strings, so view buffers also occur below other types.
inline std::vector<Piece> nested_batch() {
  std::vector<Piece> b;
  auto i64 = [](std::vector<std::optional<int64_t>> v) { return ints<int64_t>(T::int64(), v); };
  auto txt = [](Strs v) { return views<TextKind>(v, true); };
  b.push_back(list_of<int32_t>(i64({1, 2, std::nullopt, 4}), {0, 2, 2, 4}, {true, false, true}));
  // Row 1 has equal offsets and a true flag, so it is an empty list [], unlike the null row of the
  // column before.
  b.push_back(list_of<int64_t>(txt({"a", "a value over twelve", std::nullopt}), {0, 1, 1, 3}, {true, true, true}));
  b.push_back(list_of<int32_t>(txt({"view inside a list", "b", "", "c"}), {0, 3, 4, 4}, {true, true, false}));
  // The null row 1 still covers the child values 3 and 4, which must not show up in the result.
  b.push_back(fixed_list_of(i64({1, 2, 3, 4, 5, std::nullopt}), 2, {true, false, true}));
  std::vector<std::pair<std::string, Piece>> members;
  members.emplace_back("x", i64({10, std::nullopt, 30}));
  members.emplace_back("t", txt({"struct view value long", "s", std::nullopt}));
  // Row 2 is null although member x holds 30 there, so the struct's own validity decides the cell.
  b.push_back(struct_of(std::move(members), {true, true, false}));
  b.push_back(map_of(txt({"k1", "k2", "k3"}), txt({"v1 is a longer value", std::nullopt, "v3"}), {0, 2, 2, 3},
                     {true, false, true}));
  b.push_back(union_of(UnionMode::Dense, i64({7, 8}), txt({"dense long union string"}), {0, 1, 0}, {0, 0, 1}));
  b.push_back(union_of(UnionMode::Sparse, i64({1, 2, 3}), txt({"a", "b", "sparse union string"}), {1, 0, 1}, {}));
  b.push_back(Piece{std::make_unique<NullArray>(NullArray::of_len(3)), {"null", "null", "null"}});
  // An extension type over a list of views: written as its storage, with its name in the metadata.
  Piece ext = list_of<int32_t>(txt({"extension view value long", "e"}), {0, 1, 2, 2}, {true, true, true});
  const T storage = ext.array->dtype();
  const T ext_type = T::extension(ExtensionType{NameStr("vexil.test"), storage, std::nullopt});
  const auto& l = static_cast<const ListArray<int32_t>&>(*ext.array);
  // l refers to the array that this assignment replaces. The new list is complete before the old
  // one is destroyed, but l must not be used afterwards. Passing no validity is right because all
  // three rows are present.
  ext.array = std::make_unique<ListArray<int32_t>>(
      ListArray<int32_t>::new_checked(ext_type, l.offsets(), l.values().boxed_clone(), std::nullopt));
  b.push_back(std::move(ext));
  return b;
}
inline const std::vector<std::string> kNestedNames = {"list", "large_list_view", "list_view", "fixed_list", "struct",
                                               "map", "dense_union", "sparse_union", "null", "extension"};

// Each column is built longer and then cut to five rows, so its buffers hold data before the first
// row and, in most cases, after the last one.
inline std::vector<Piece> sliced_batch() {
  std::vector<Piece> b;
  // Validity starting at bit 3, offsets starting above 0, children narrowed.
  b.push_back(sliced(ints<int64_t>(T::int64(), {0, 1, 2, std::nullopt, 4, 5, std::nullopt, 7, 8, 9}), 3, 5));
  b.push_back(sliced(bools({true, false, true, std::nullopt, true, false, std::nullopt, true, true, false}), 3, 5));
  // Row 3 is the first one kept, so the offsets start at 6, after the bytes of "aa", "b" and
  // "ccc".
  b.push_back(sliced(offsets_binary<int32_t, TextKind>(T::utf8(), {"aa", "b", "ccc", std::nullopt, "d", "ee", "f", "", "g", "h"}, true), 3, 5));
  b.push_back(sliced(offsets_binary<int64_t, BytesKind>(T::large_binary(), {"aa", "b", "ccc", "x", std::nullopt, "ee", "f", "", "g", "h"}, false), 3, 5));
  b.push_back(sliced(views<TextKind>({"a", "b", "c", std::nullopt, "long enough view one", "x", "y", "z", "w", "v"}, true), 3, 5));
  // The rows kept have offsets {4, 6, 6, 8, 9, 10}: a null row that still covers two child values,
  // then an empty list, then three filled ones. Child rows 0 to 3 and 10 to 11 lie outside.
  b.push_back(sliced(list_of<int32_t>(ints<int64_t>(T::int64(), {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}),
                                      {0, 1, 2, 4, 6, 6, 8, 9, 10, 11, 12}, {true, true, true, false, true, true, true, true, true, true}),
                     3, 5));
  // Rows 2 to 6 are kept, with offsets {5, 5, 9, 10, 10, 10}: an empty map, one of four entries,
  // one of a single entry, another empty one and a null.
  b.push_back(sliced(map_of(views<TextKind>({"a", "b", "c", "d", "e", "f", "g", "h", "i", "j"}, true),
                            ints<int64_t>(T::int64(), {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}), {0, 2, 5, 5, 9, 10, 10, 10, 10, 10, 10},
                            {true, true, true, true, true, true, false, true, true, true}),
                     2, 5));
  return b;
}
inline const std::vector<std::string> kSlicedNames = {"i64", "bool", "utf8", "large_binary", "utf8_view", "list", "map"};

inline std::vector<Piece> views_batch() {
  std::vector<Piece> b;
  // The lengths sit around the 12-byte inline limit: 0, exactly 12, then 13, the first that needs
  // a data buffer.
  Strs v = {"", "twelve bytes", "thirteen byte", std::nullopt};
  // Adds six strings of 5000 to 5005 bytes, about 30 kB together, each with its own letter so that
  // mixed-up buffers or offsets would show.
  for (int i = 0; i < 6; ++i) v.push_back(std::string(5000 + i, char('a' + i)));
  b.push_back(views<TextKind>(v, true));
  // Every row starts as the same 20-byte value, too long to be inline; then row 2 becomes null and
  // row 5 a 9000-byte value.
  Strs w(v.size(), std::string("0123456789abcdefghij"));
  w[2] = std::nullopt;
  w[5] = std::string(9000, 'z');
  b.push_back(views<BytesKind>(w, false));
  return b;
}


// Every file of the table, by name.
inline std::vector<std::pair<std::string, Maker>> ipc_type_table() {
  // Each entry holds a function, so arrays are built only when it is called, and each call returns
  // a fresh FileSpec that the caller may consume.
  return {
    {"flat", [] { return make("flat", kFlatNames, {flat_batch(false, 1), flat_batch(true, 2)}); }},
    {"flat_zero_rows", [] {
       std::vector<Piece> empty;
       // Cutting ordinary columns to zero rows keeps their exact types. The empty batch stands
       // between two filled ones, so a reader has to carry on after it.
       for (Piece& p : flat_batch(false, 0)) empty.push_back(sliced(std::move(p), 0, 0));
       return make("flat_zero_rows", kFlatNames, {flat_batch(false, 3), std::move(empty), flat_batch(true, 4)});
     }},
    {"nested", [] { return make("nested", kNestedNames, {nested_batch(), nested_batch()}); }},
    {"sliced", [] { return make("sliced", kSlicedNames, {sliced_batch()}); }},
    {"views", [] { return make("views", {"text", "bytes"}, {views_batch(), views_batch()}); }},
    {"categorical", [] {
       std::vector<std::vector<Piece>> batches;
       batches.emplace_back();
       batches.back().push_back(categorical({0, 1, std::nullopt, 2}, {"red", "a green value", "blue"}));
       batches.back().push_back(ints<int64_t>(T::int64(), {1, 2, 3, 4}));
       batches.emplace_back();
       // Repeats the same dictionary values but has two rows instead of four, and both use key 2,
       // so both cells read blue.
       batches.back().push_back(categorical({2, 2}, {"red", "a green value", "blue"}));
       batches.back().push_back(ints<int64_t>(T::int64(), {5, 6}));
       return make("categorical", {"cat", "n"}, std::move(batches));
     }},
    {"no_batches", [] {
       FileSpec s = make("no_batches", {"a", "t"}, {});
       // make had no batch to take types from, so the schema is set by hand, in the order of the
       // column names.
       s.fields = {Field(NameStr("a"), T::int64(), true), Field(NameStr("t"), T::utf8_view(), true)};
       return s;
     }},
};
}

}  // namespace vexil::arrow::ipc::test
