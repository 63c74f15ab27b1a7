/// Lists, fixed-size lists and structs: byte forms, widths, order, equality and decoding against a naive model.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "vexil-arrow/array/binview/binview.h"
#include "vexil-arrow/bitmap/builder.h"
#include "vexil-arrow/bitmap/from_iter.h"
#include "vexil-arrow/array/fixed_size_list/fixed_size_list.h"
#include "vexil-arrow/array/list/list.h"
#include "vexil-arrow/array/struct_/struct_.h"
#include "vexil-row/decode.h"
#include "vexil-row/tests/row_test_util.h"

namespace vexil::row::test {
namespace {

using arrow::ArrowDataType;
using arrow::ArrowTypeTag;

// ---------------------------------------------------------------------------------------------------------------
// A naive model of nested values.

enum class K { I64, F64, Str, Bool, List, LargeList, Fsl, Struct };

// A type tree that gen, cmp, width, build and read all walk in step with a V. The factory
// functions below keep its shape: scalars have no `kids`, list kinds have exactly one, and a
// struct has one per field. Code that uses `kids[0]` for a list relies on that.
struct T {
  K kind;
  std::vector<T> kids;  // element type of lists, fields of structs
  size_t size = 0;      // elements per row of a fixed-size list
};

// One value of the model. Only the member that belongs to the kind of the matching T carries
// meaning, and V does not record that kind, so a V must be read with the T it was generated from.
// A null keeps its payload; cmp and width decide whether that payload counts.
struct V {
  bool valid = true;
  int64_t i = 0;
  double d = 0;
  std::string s;
  bool b = false;
  std::vector<V> kids;  // list elements (also under a null list), fixed-size elements or struct fields
};

T i64() { return {K::I64, {}}; }
T f64() { return {K::F64, {}}; }
T str() { return {K::Str, {}}; }
T boolean() { return {K::Bool, {}}; }
T list(T e) { return {K::List, {std::move(e)}}; }
T large_list(T e) { return {K::LargeList, {std::move(e)}}; }
T fsl(T e, size_t n) { return {K::Fsl, {std::move(e)}, n}; }
T strukt(std::vector<T> f) { return {K::Struct, std::move(f)}; }

// Draws a random value, null about once in six. The payload and children are generated even for a
// null, because a null struct or fixed-size list still needs children to put into its child
// arrays. The number and order of draws determine all later data, so adding a draw here changes
// every case that follows under the same seed.
V gen(const T& t, std::mt19937_64& rng, int depth = 0) {
  V v;
  v.valid = rng() % 6 != 0;
  switch (t.kind) {
    // Only the seven values -3 to 3 occur, so columns hold many ties and both signs are covered.
    case K::I64: v.i = static_cast<int64_t>(rng() % 7) - 3; break;
    case K::F64: {
      // Both zeros and NaN are in the pool because they are where equality differs from plain `==`
      // or from comparing bits: the model wants the zeros equal and NaN equal to NaN.
      static const double pool[] = {-1.5, -0.0, 0.0, 2.0, std::numeric_limits<double>::quiet_NaN(),
                                    -std::numeric_limits<double>::infinity(), 1e300};
      v.d = pool[rng() % 7];
      break;
    }
    case K::Str: {
      static const char* pool[] = {"", "a", "ab", "b", "abc", "\x01", "zz"};
      v.s = pool[rng() % 7];
      if (rng() % 13 == 0) v.s = std::string(260 + rng() % 3, 'q');  // past the short unordered prefix
      break;
    }
    case K::Bool: v.b = rng() % 2 != 0; break;
    case K::List:
    case K::LargeList: {
      // Outermost lists get 0 to 4 elements and deeper ones 0 to 2, which keeps nested cases small
      // while still producing empty lists at each level.
      const size_t n = rng() % (depth == 0 ? 5 : 3);
      for (size_t j = 0; j < n; ++j) v.kids.push_back(gen(t.kids[0], rng, depth + 1));
      break;
    }
    case K::Fsl:
      // Exactly `size` elements are made whether or not the row is null; build and read both
      // compute positions from that fixed stride.
      for (size_t j = 0; j < t.size; ++j) v.kids.push_back(gen(t.kids[0], rng, depth + 1));
      break;
    case K::Struct:
      for (const T& f : t.kids) v.kids.push_back(gen(f, rng, depth + 1));
      break;
  }
  return v;
}

// Reduces a difference to -1, 0 or 1, so that results of cmp and cmp_bytes can be compared with
// ASSERT_EQ and not just by sign.
int sign(int64_t x) { return (x > 0) - (x < 0); }

int cmp_double(double a, double b) {
  // NaN sorts above every number and equals any other NaN: cmp_double(NaN, 2.0) is 1 - 0 = 1, and
  // two NaNs give 1 - 1 = 0.
  if (std::isnan(a) || std::isnan(b)) return static_cast<int>(std::isnan(a)) - static_cast<int>(std::isnan(b));
  return (a > b) - (a < b);  // -0.0 == 0.0
}

// Three-way order of two values under `f` (ordered forms): what the rows' byte order must say.
int cmp(const T& t, const V& a, const V& b, RowEncodeFlags f) {
  // The two flags split the nested kinds by what a null hides. A null list hides its elements,
  // while a null fixed-size list or struct still has its children in the row, where they take part
  // in the order.
  const bool is_list = t.kind == K::List || t.kind == K::LargeList;
  const bool carries_kids = t.kind == K::Fsl || t.kind == K::Struct;
  // Null placement depends on nulls_last alone and is not reversed by descending. A valid `a`
  // against a null `b` gives 1, or -1 with nulls last.
  if (a.valid != b.valid) return (a.valid ? 1 : -1) * (f.nulls_last() ? -1 : 1);
  // Two null scalars or lists are equal whatever payload the model kept. Two null structs or
  // fixed-size lists go on to their children, so they can still differ.
  if (!a.valid && !carries_kids) return 0;
  int c = 0;
  switch (t.kind) {
    case K::I64: c = (a.i > b.i) - (a.i < b.i); break;
    case K::F64: c = cmp_double(a.d, b.d); break;
    case K::Str: c = sign(a.s.compare(b.s)); break;
    case K::Bool: c = static_cast<int>(a.b) - static_cast<int>(b.b); break;
    default: break;
  }
  // Relies on the scalar kinds being declared before the nested ones in K. A new scalar kind
  // placed after Bool would skip this return and compare as equal.
  if (t.kind <= K::Bool) return f.descending() ? -c : c;
  for (size_t j = 0; j < std::min(a.kids.size(), b.kids.size()); ++j) {
    // The recursive call has already applied `f` to the child, including descending, so its result
    // is returned as it is. Negating it again would undo the direction at each level of nesting.
    const int k = cmp(t.kind == K::Struct ? t.kids[j] : t.kids[0], a.kids[j], b.kids[j], f);
    if (k != 0) return k;
  }
  if (!is_list) return 0;
  // With a common prefix the shorter list comes first, and descending turns that round: [1]
  // against [1, 2] gives -1 ascending and 1 descending.
  c = sign(static_cast<int64_t>(a.kids.size()) - static_cast<int64_t>(b.kids.size()));
  return f.descending() ? -c : c;
}

// Equality in the sense of the encoding. Flags only change the sign of a cmp result, not whether
// it is zero, so the default flags serve every form, including the unordered one.
bool eq(const T& t, const V& a, const V& b) { return cmp(t, a, b, RowEncodeFlags()) == 0; }

// The bytes one value takes in a row.
uint64_t width(const T& t, const V& v, RowEncodeFlags f) {
  switch (t.kind) {
    // One leading byte plus eight value bytes, kept for nulls too, so these columns have a fixed
    // width.
    case K::I64: case K::F64: return 9;
    case K::Bool: return 1;
    case K::Str:
      if (!v.valid) return 1;
      // Unordered strings below 254 bytes need one length byte; longer ones need a marker and a
      // four-byte length. So 253 bytes take 254 and 254 bytes take 259.
      if (f.unordered()) return v.s.size() < 254 ? v.s.size() + 1 : v.s.size() + 5;
      // The ordered text form has one output byte per input byte and a terminator.
      return v.s.size() + 1;
    case K::List: case K::LargeList: {
      if (!v.valid) return 1;
      // The final 1 closes the list, and each element adds a byte in front of its own encoding. A
      // list of two Int64 values therefore takes 1 + 2 * (1 + 9) = 21 bytes, and an empty one
      // takes 1.
      uint64_t w = 1;
      for (const V& e : v.kids) w += 1 + width(t.kids[0], e, f);
      return w;
    }
    case K::Fsl: case K::Struct: {
      // Validity is not consulted: a null row still writes all its children after its own byte.
      // Three Int64 elements give 1 + 3 * 9 = 28 bytes either way.
      uint64_t w = 1;
      for (size_t j = 0; j < v.kids.size(); ++j) w += width(t.kind == K::Struct ? t.kids[j] : t.kids[0], v.kids[j], f);
      return w;
    }
  }
  return 0;
}

std::optional<arrow::Bitmap> validity_of(const std::vector<V>& vs) {
  // Without nulls, or with no values at all, there is no bitmap, so the tests cover arrays that
  // lack one as well as arrays that have one.
  if (std::all_of(vs.begin(), vs.end(), [](const V& v) { return v.valid; })) return std::nullopt;
  auto b = arrow::BitmapBuilder::with_capacity(vs.size());
  // push_unchecked is within bounds because the builder was given capacity for exactly these bits.
  for (const V& v : vs) b.push_unchecked(v.valid);
  return std::move(b).freeze();
}

// Builds the Arrow array of `vs`; the elements of null lists stay in the child, covered by the null row.
arrow::ArrayRef build(const T& t, const std::vector<V>& vs) {
  switch (t.kind) {
    case K::I64: {
      std::vector<std::optional<int64_t>> o;
      // A null scalar loses its payload here, so nothing about it can be expected back after
      // decoding.
      for (const V& v : vs) o.push_back(v.valid ? std::optional<int64_t>(v.i) : std::nullopt);
      return prim<int64_t>(o).boxed_clone();
    }
    case K::F64: {
      std::vector<std::optional<double>> o;
      for (const V& v : vs) o.push_back(v.valid ? std::optional<double>(v.d) : std::nullopt);
      return prim<double>(o).boxed_clone();
    }
    case K::Str: {
      std::vector<std::optional<std::string>> o;
      for (const V& v : vs) o.push_back(v.valid ? std::optional<std::string>(v.s) : std::nullopt);
      return offset_values<int64_t, arrow::TextKind>(o).boxed_clone();
    }
    case K::Bool: {
      std::vector<std::optional<bool>> o;
      for (const V& v : vs) o.push_back(v.valid ? std::optional<bool>(v.b) : std::nullopt);
      return bools(o).boxed_clone();
    }
    case K::List:
    case K::LargeList: {
      std::vector<V> flat;
      // Offsets start at 0 and gain one entry per row, giving one more than there are rows. Lists
      // of 2, 0 and 3 elements give 0, 2, 2, 5; a null row advances by its hidden elements like
      // any other.
      std::vector<int64_t> offsets{0};
      for (const V& v : vs) {
        flat.insert(flat.end(), v.kids.begin(), v.kids.end());
        offsets.push_back(static_cast<int64_t>(flat.size()));
      }
      arrow::ArrayRef child = build(t.kids[0], flat);
      // The field takes its type from the child, so it must be made before the child is moved into
      // the list array below.
      arrow::Field field("item", child->dtype(), true);
      if (t.kind == K::List) {
        // Narrowing the offsets cannot overflow at the few hundred elements these tests produce.
        std::vector<int32_t> o32(offsets.begin(), offsets.end());
        return arrow::ListArray<int32_t>::new_checked(
                   ArrowDataType::list(field),
                   arrow::OffsetsBuffer<int32_t>::new_unchecked(arrow::Buffer<int32_t>::from_slice(o32)),
                   std::move(child), validity_of(vs))
            .boxed_clone();
      }
      return arrow::ListArray<int64_t>::new_checked(
                 ArrowDataType::large_list(field),
                 arrow::OffsetsBuffer<int64_t>::new_unchecked(arrow::Buffer<int64_t>::from_slice(offsets)),
                 std::move(child), validity_of(vs))
          .boxed_clone();
    }
    case K::Fsl: {
      std::vector<V> flat;
      // Every row adds `size` elements, null or not, so the child ends up with vs.size() * size
      // entries and row i starts at i * size.
      for (const V& v : vs) flat.insert(flat.end(), v.kids.begin(), v.kids.end());
      arrow::ArrayRef child = build(t.kids[0], flat);
      arrow::Field field("item", child->dtype(), true);
      return arrow::FixedSizeListArray::new_checked(ArrowDataType::fixed_size_list(field, t.size), vs.size(),
                                                    std::move(child), validity_of(vs))
          .boxed_clone();
    }
    case K::Struct: {
      std::vector<arrow::ArrayRef> fields;
      std::vector<arrow::Field> fs;
      for (size_t k = 0; k < t.kids.size(); ++k) {
        std::vector<V> col;
        // Turns rows into columns: field k of every row is gathered into one vector and built as
        // its own array. Fields below a null struct keep their values, which cmp goes on to
        // compare.
        for (const V& v : vs) col.push_back(v.kids[k]);
        fields.push_back(build(t.kids[k], col));
        fs.emplace_back("f" + std::to_string(k), fields.back()->dtype(), true);
      }
      return arrow::StructArray::new_checked(ArrowDataType::struct_(fs), vs.size(), std::move(fields),
                                             validity_of(vs))
          .boxed_clone();
    }
  }
  return nullptr;
}

// An array without a bitmap has no nulls, so the null pointer must be tested before the bit is
// read.
bool is_valid(const arrow::Array& a, size_t i) { return a.validity() == nullptr || a.validity()->get_bit_unchecked(i); }

// Reads a decoded array back into the model.
std::vector<V> read(const T& t, const arrow::Array& a) {
  std::vector<V> out(a.len());
  // Validity is filled in first for all kinds. The loops below then read values of null rows too;
  // for scalars and lists cmp returns before looking at them.
  for (size_t i = 0; i < a.len(); ++i) out[i].valid = is_valid(a, i);
  switch (t.kind) {
    case K::I64: {
      const auto& p = arrow::array_cast<arrow::PrimitiveArray<int64_t>>(a);
      for (size_t i = 0; i < a.len(); ++i) out[i].i = p.value_unchecked(i);
      break;
    }
    case K::F64: {
      const auto& p = arrow::array_cast<arrow::PrimitiveArray<double>>(a);
      for (size_t i = 0; i < a.len(); ++i) out[i].d = p.value_unchecked(i);
      break;
    }
    case K::Str: {
      // build makes strings as an offset array, but decoding yields a view array, so the type read
      // back differs from the one encoded.
      EXPECT_EQ(a.dtype().tag(), ArrowTypeTag::Utf8View);
      const auto& p = arrow::array_cast<arrow::Utf8ViewArray>(a);
      for (size_t i = 0; i < a.len(); ++i) out[i].s = std::string(p.value_unchecked(i));
      break;
    }
    case K::Bool: {
      const auto& p = arrow::array_cast<arrow::BooleanArray>(a);
      for (size_t i = 0; i < a.len(); ++i) out[i].b = p.value_unchecked(i);
      break;
    }
    case K::List:
    case K::LargeList: {
      EXPECT_EQ(a.dtype().tag(), t.kind == K::List ? ArrowTypeTag::List : ArrowTypeTag::LargeList);
      // One generic body serves both offset widths. The whole child is read once, then each row
      // copies its own range from it.
      auto fill = [&](const auto& l) {
        const std::vector<V> kids = read(t.kids[0], l.values());
        for (size_t i = 0; i < a.len(); ++i) {
          auto [s, e] = l.range(i);
          out[i].kids.assign(kids.begin() + static_cast<ptrdiff_t>(s), kids.begin() + static_cast<ptrdiff_t>(e));
        }
      };
      if (t.kind == K::List) {
        fill(arrow::array_cast<arrow::ListArray<int32_t>>(a));
      } else {
        fill(arrow::array_cast<arrow::ListArray<int64_t>>(a));
      }
      break;
    }
    case K::Fsl: {
      const auto& l = arrow::array_cast<arrow::FixedSizeListArray>(a);
      const std::vector<V> kids = read(t.kids[0], l.values());
      for (size_t i = 0; i < a.len(); ++i) {
        out[i].kids.assign(kids.begin() + static_cast<ptrdiff_t>(i * t.size),
                           kids.begin() + static_cast<ptrdiff_t>((i + 1) * t.size));
      }
      break;
    }
    case K::Struct: {
      const auto& s = arrow::array_cast<arrow::StructArray>(a);
      for (size_t k = 0; k < t.kids.size(); ++k) {
        const std::vector<V> col = read(t.kids[k], s.child(k));
        // Columns are visited in field order and each adds one entry per row, so out[i].kids ends
        // up matching t.kids index by index.
        for (size_t i = 0; i < a.len(); ++i) out[i].kids.push_back(col[i]);
      }
      break;
    }
  }
  return out;
}

// Lexicographic order of unsigned bytes, with a prefix before any longer row. This is the order
// the encoding promises to make equal to the order of the values.
int cmp_bytes(std::span<const uint8_t> a, std::span<const uint8_t> b) {
  const int c = std::memcmp(a.data(), b.data(), std::min(a.size(), b.size()));
  if (c != 0) return c < 0 ? -1 : 1;
  return sign(static_cast<int64_t>(a.size()) - static_cast<int64_t>(b.size()));
}

struct NestedCase {
  const char* name;
  T type;
};

// Each type is run under each flag set. Encoded rows are checked for width and for the order of
// all pairs, then decoded and compared with the model.
TEST(NestedRowsTest, RandomNestedColumnsAgreeWithTheModel) {
  const NestedCase cases[] = {
      {"List(Int64)", list(i64())},
      {"LargeList(Int64)", large_list(i64())},
      {"List(Float64)", list(f64())},
      {"LargeList(String)", large_list(str())},
      {"List(Boolean)", list(boolean())},
      {"List(List(Int64))", list(list(i64()))},
      {"LargeList(List(String))", large_list(list(str()))},
      {"FixedSizeList(Int64, 3)", fsl(i64(), 3)},
      {"FixedSizeList(String, 2)", fsl(str(), 2)},
      {"FixedSizeList(List(Int64), 2)", fsl(list(i64()), 2)},
      {"Struct(Int64, String)", strukt({i64(), str()})},
      {"Struct(Int64, Boolean)", strukt({i64(), boolean()})},
      {"List(Struct(Float64, List(Int64)))", list(strukt({f64(), list(i64())}))},
  };
  const RowEncodeFlags all_flags[] = {kAsc, kDesc, kNullsLast, kDescNullsLast, kUnordered};
  // The generator is shared by all cases and not reseeded, so each combination sees different
  // data; reordering the cases or flags changes what each of them tests.
  std::mt19937_64 rng(20261227);
  for (const NestedCase& c : cases) {
    for (const RowEncodeFlags f : all_flags) {
      SCOPED_TRACE(testing::Message() << c.name << " flags " << int(f.bits()));
      // Two rows before and one after the tested ones: the column arrives sliced.
      std::vector<V> all;
      for (int r = 0; r < 83; ++r) all.push_back(gen(c.type, rng));
      // Of 83 rows, 80 are tested. The same two leading rows and one trailing row are dropped from
      // the model and from the array, so index i means the same row in both.
      const std::vector<V> vs(all.begin() + 2, all.end() - 1);
      arrow::ArrayRef column = build(c.type, all)->slice_copy(2, vs.size());
      const arrow::Array* cols[] = {column.get()};
      const RowEncodeFlags fl[] = {f};
      std::vector<std::optional<RowEncodeContext>> ctx(1);
      ASSERT_OK_AND_ASSIGN(EncodedRows rows, encode_columns(vs.size(), cols, fl, ctx));
      ASSERT_EQ(rows.num_rows(), vs.size());
      for (size_t i = 0; i < vs.size(); ++i) {
        ASSERT_EQ(rows.row(i).size(), width(c.type, vs[i], f)) << "row " << i;
        // All ordered pairs are compared, including a row with itself, so a result that is wrong
        // in only one direction also shows up.
        for (size_t j = 0; j < vs.size(); ++j) {
          const int got = cmp_bytes(rows.row(i), rows.row(j));
          if (f.unordered()) {
            // Without an order, equal bytes must mean equal values and the reverse; which of two
            // different rows comes first is left open.
            ASSERT_EQ(got == 0, eq(c.type, vs[i], vs[j])) << "rows " << i << ", " << j;
          } else {
            ASSERT_EQ(got, cmp(c.type, vs[i], vs[j], f)) << "rows " << i << ", " << j;
          }
        }
      }
      // The 32-bit and 64-bit list forms of the same values encode alike.
      if (c.type.kind == K::List || c.type.kind == K::LargeList) {
        // Only the outermost kind is switched; element types stay. The twin is built from `vs`
        // directly, so it is also unsliced, and equal bytes show that neither offset width nor
        // slicing reaches the output.
        T other = c.type;
        other.kind = c.type.kind == K::List ? K::LargeList : K::List;
        arrow::ArrayRef twin = build(other, vs);
        const arrow::Array* tc[] = {twin.get()};
        ASSERT_OK_AND_ASSIGN(EncodedRows twin_rows, encode_columns(vs.size(), tc, fl, ctx));
        EXPECT_EQ(twin_rows.values.span().size(), rows.values.span().size());
        EXPECT_TRUE(std::ranges::equal(twin_rows.values.span(), rows.values.span()));
      }
      // Cursors point into `rows`, which must stay alive while they are used. Decoding moves them
      // forward, so zero bytes left afterwards proves that each row was consumed exactly.
      std::vector<RowCursor> cursors;
      for (size_t i = 0; i < rows.num_rows(); ++i) cursors.push_back({rows.row(i).data(), rows.row(i).size()});
      arrow::ArrayRef decoded = decode_column(cursors, f, nullptr, column->dtype());
      for (const RowCursor& cur : cursors) ASSERT_EQ(cur.left, 0U);
      const std::vector<V> back = read(c.type, *decoded);
      ASSERT_EQ(back.size(), vs.size());
      // The comparison is by eq, not bit by bit: a zero may return with the other sign. Children
      // under a null struct or fixed-size list must still come back equal.
      for (size_t i = 0; i < vs.size(); ++i) ASSERT_TRUE(eq(c.type, back[i], vs[i])) << "row " << i;
    }
  }
}

// The list has a different width in each row, so the third column starts at varying positions.
// Both order and decoding depend on finding the end of the list exactly.
TEST(NestedRowsTest, ListsBeforeAndAfterOtherColumnsKeepTheirPlace) {
  // A list column between two Int64 columns: the rows order by the three keys in turn and decode back.
  std::mt19937_64 rng(7);
  const T lt = list(str());
  std::vector<V> a, l, b;
  for (int r = 0; r < 60; ++r) {
    // With seven numbers and null as the only possible keys, 60 rows must contain ties in the
    // first column, which makes the list column decide.
    a.push_back(gen(i64(), rng));
    l.push_back(gen(lt, rng));
    b.push_back(gen(i64(), rng));
  }
  const arrow::ArrayRef ca = build(i64(), a), cl = build(lt, l), cb = build(i64(), b);
  const arrow::Array* cols[] = {ca.get(), cl.get(), cb.get()};
  const RowEncodeFlags fl[] = {kAsc, kDesc, kNullsLast};
  std::vector<std::optional<RowEncodeContext>> ctx(3);
  ASSERT_OK_AND_ASSIGN(EncodedRows rows, encode_columns(a.size(), cols, fl, ctx));
  for (size_t i = 0; i < a.size(); ++i) {
    for (size_t j = 0; j < a.size(); ++j) {
      // Each key is compared under its own flags, and a later key counts only when all earlier
      // ones tie.
      int want = cmp(i64(), a[i], a[j], kAsc);
      if (want == 0) want = cmp(lt, l[i], l[j], kDesc);
      if (want == 0) want = cmp(i64(), b[i], b[j], kNullsLast);
      ASSERT_EQ(cmp_bytes(rows.row(i), rows.row(j)), want) << i << ", " << j;
    }
  }
  std::vector<RowCursor> cursors;
  for (size_t i = 0; i < rows.num_rows(); ++i) cursors.push_back({rows.row(i).data(), rows.row(i).size()});
  const std::vector<ArrowDataType> kinds{ca->dtype(), cl->dtype(), cb->dtype()};
  const auto out = decode_rows(cursors, fl, ctx, kinds);
  // Reading the list back correctly requires that the first column consumed exactly its own nine
  // bytes per row.
  const std::vector<V> back = read(lt, *out[1]);
  for (size_t i = 0; i < a.size(); ++i) ASSERT_TRUE(eq(lt, back[i], l[i])) << i;
}

// Pins exact bytes, which the random test cannot do because it checks only widths, order and round
// trips.
TEST(NestedRowsTest, ByteForms) {
  // [[], null, [7]] of Int8, and a null list that covers elements (written to the dropped scratch area).
  auto child = prim<int8_t>({7, 1, 2, 3});
  const auto list8 = arrow::ListArray<int64_t>::new_checked(
      ArrowDataType::large_list_of(ArrowDataType::int8()),
      arrow::OffsetsBuffer<int64_t>::new_unchecked(arrow::Buffer<int64_t>::from_slice(std::vector<int64_t>{0, 0, 0, 1})),
      child.boxed_clone(), arrow::bitmap_from_bools(std::vector<bool>{true, false, true}));
  const auto covering = arrow::ListArray<int64_t>::new_checked(
      ArrowDataType::large_list_of(ArrowDataType::int8()),
      arrow::OffsetsBuffer<int64_t>::new_unchecked(arrow::Buffer<int64_t>::from_slice(std::vector<int64_t>{0, 1, 4})),
      child.boxed_clone(), arrow::bitmap_from_bools(std::vector<bool>{true, false}));
  struct Case {
    const arrow::Array* column;
    RowEncodeFlags flags;
    std::vector<Bytes> rows;
  };
  const Case cases[] = {
      {&list8, kAsc, {{0x01}, {0x00}, {0xFE, 0x01, 0x87, 0x01}}},
      {&list8, kDesc, {{0xFE}, {0x00}, {0x01, 0x01, 0x78, 0xFE}}},
      {&list8, kNullsLast, {{0x01}, {0xFF}, {0xFE, 0x01, 0x87, 0x01}}},
      {&covering, kAsc, {{0xFE, 0x01, 0x87, 0x01}, {0x00}}},
  };
  // Ascending, [7] is 0xFE before the element, 0x01 for a valid element, 0x87 for 7 with its sign
  // bit flipped, and 0x01 to end. Descending inverts all but the element's validity byte, which
  // becomes neither 0xFE nor anything else. A null list is one byte that only nulls-last changes,
  // from 0x00 to 0xFF.
  for (const Case& c : cases) EXPECT_EQ(encode_one(*c.column, c.flags), c.rows);

  // Fixed-width nesting stays fixed: FixedSizeList(Int16, 3) takes 10 bytes, an empty struct and a
  // FixedSizeList of size 0 one byte.
  const auto fsl3 = arrow::FixedSizeListArray::new_checked(
      ArrowDataType::fixed_size_list(arrow::Field("item", ArrowDataType::int16(), true), 3), 1,
      prim<int16_t>({1, 2, 3}).boxed_clone(), std::nullopt);
  // The row count is passed explicitly because it cannot be derived from a child with no elements.
  const auto fsl0 = arrow::FixedSizeListArray::new_checked(
      ArrowDataType::fixed_size_list(arrow::Field("item", ArrowDataType::int16(), true), 0), 2,
      prim<int16_t>({}).boxed_clone(), arrow::bitmap_from_bools(std::vector<bool>{false, true}));
  const auto empty_struct = arrow::StructArray::new_checked(ArrowDataType::struct_({}), 2, {},
                                                            arrow::bitmap_from_bools(std::vector<bool>{true, false}));
  // One byte for the list and 1 + 2 for each of three Int16 elements: 1 + 3 * 3 = 10.
  EXPECT_EQ(fixed_encoded_width(fsl3.dtype(), nullptr), 10U);
  EXPECT_EQ(encode_one(fsl3, kAsc), (std::vector<Bytes>{{0x01, 0x01, 0x80, 0x01, 0x01, 0x80, 0x02, 0x01, 0x80, 0x03}}));
  EXPECT_EQ(encode_one(fsl0, kNullsLast), (std::vector<Bytes>{{0xFF}, {0x01}}));
  EXPECT_EQ(encode_one(empty_struct, kAsc), (std::vector<Bytes>{{0x01}, {0x00}}));

  // A Struct context encodes only the fields it covers; any other context is refused.
  const auto s2 = arrow::StructArray::new_checked(
      ArrowDataType::struct_({arrow::Field("a", ArrowDataType::int8(), true),
                              arrow::Field("b", ArrowDataType::int8(), true)}),
      1, [] {
        std::vector<arrow::ArrayRef> f;
        f.push_back(prim<int8_t>({1}).boxed_clone());
        f.push_back(prim<int8_t>({2}).boxed_clone());
        return f;
      }(),
      std::nullopt);
  RowEncodeContext one_field{StructRowContext{}};
  // One entry makes the context cover one field; nullopt means that field has no context of its
  // own.
  std::get<StructRowContext>(one_field.v).fields.emplace_back(std::nullopt);
  // The struct's validity byte is followed by 0x01, 0x81 for the value 1. Field "b" would add
  // 0x01, 0x82, as the next check shows.
  EXPECT_EQ(encode_one(s2, kAsc, one_field), (std::vector<Bytes>{{0x01, 0x01, 0x81}}));
  EXPECT_EQ(encode_one(s2, kAsc), (std::vector<Bytes>{{0x01, 0x01, 0x81, 0x01, 0x82}}));
  EXPECT_PANIC("internal error: entered unreachable code",
               (void)encode_one(s2, kAsc, RowEncodeContext{DecimalRowContext{3}}));
}

}  // namespace
}  // namespace vexil::row::test
