/// IPC files whose text and byte columns use offsets (Utf8, LargeUtf8, Binary, LargeBinary), a fixed width or
/// a dictionary of texts read into frames of String, Binary and categorical columns.
#include <gtest/gtest.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include "vexil-arrow/array/binary/binary.h"
#include "vexil-arrow/array/dictionary/dictionary.h"
#include "vexil-arrow/array/fixed_size_binary/fixed_size_binary.h"
#include "vexil-arrow/array/primitive/primitive.h"
#include "vexil-arrow/bitmap/from_iter.h"
#include "vexil-arrow/io/ipc/write/file_writer.h"
#include "vexil-core/chunked_array/chunked_array.h"
#include "vexil-core/datatypes/any_value.h"
#include "vexil-io/ipc/file_reader.h"
#include "vexil-testing/testing.h"

namespace vexil::io {
namespace {

namespace A = arrow;
using AT = A::ArrowDataType;
using Texts = std::vector<std::optional<std::string>>;

// The span borrows the string's bytes and carries their length, so zero bytes inside a value
// survive. The string must outlive the span.
std::span<const uint8_t> bytes_of(const std::string& s) { return {reinterpret_cast<const uint8_t*>(s.data()), s.size()}; }

// `O` sets the offset width and `K` chooses text or bytes; `dtype` has to agree with both, as in
// int64_t with TextKind for large_utf8.
template <A::OffsetType O, class K>
A::ArrayRef offset_column(const Texts& values, AT dtype) {
  A::BinaryArrayBuilder<O, K> b = A::BinaryArrayBuilder<O, K>::with_capacity(values.size(), 64, std::move(dtype));
  // A missing value is pushed as a null and an empty string as a valid value of length zero, so
  // the two stay apart in the file.
  for (const auto& v : values) EXPECT_TRUE(b.try_push_optional(v ? std::optional(bytes_of(*v)) : std::nullopt).has_value());
  return b.take_boxed();
}

TEST(IpcOffsetTextReadTest, OffsetFixedAndDictionaryColumnsReadAsStringAndBinary) {
  // The values cover a null, an empty text, one past the twelve bytes a view can hold inline, and
  // characters of more than one byte in UTF-8.
  const Texts texts = {"a", std::nullopt, "", "a text longer than twelve bytes", "é ü"};
  // The length is given because the literal starts with a zero byte, at which a plain C string
  // would end. The byte 0xff never occurs in valid UTF-8, so these values can't pass through as
  // text.
  const Texts bytes = {std::string("\x00\xff", 2), std::nullopt, "", "bytes longer than twelve", "ab"};
  // The order of the pushes is the column order of the file; `names` and `want` below have to
  // follow it.
  std::vector<A::ArrayRef> arrays;
  arrays.push_back(offset_column<int32_t, A::TextKind>(texts, AT::utf8()));
  arrays.push_back(offset_column<int64_t, A::TextKind>(texts, AT::large_utf8()));
  arrays.push_back(offset_column<int32_t, A::BytesKind>(bytes, AT::binary()));
  arrays.push_back(offset_column<int64_t, A::BytesKind>(bytes, AT::large_binary()));
  {
    // Fifteen bytes at width 3 make five values. The cleared second bit hides "def", whose bytes
    // stay in the buffer, so the column reads abc, null, the bytes 1 2 3, xyz, uvw.
    auto f = A::FixedSizeBinaryArray::try_new(AT::fixed_size_binary(3),
                                              A::Buffer<uint8_t>::from_slice(bytes_of("abcdef\x01\x02\x03xyzuvw")),
                                              A::bitmap_from_bools(std::vector<bool>{true, false, true, true, true}));
    ASSERT_TRUE(f.has_value());
    arrays.push_back(std::make_unique<A::FixedSizeBinaryArray>(std::move(*f)));
  }
  {
    const AT dict_t = AT::dictionary(A::IntegerType::Int32, AT::utf8(), false);
    // The keys point into the dictionary x, y long value of text, z. So 1, 0, null, 1, 2 reads as
    // the long text, x, null, the long text, z; the null is in the keys, not in the dictionary.
    auto keys = A::PrimitiveArray<int32_t>::from_options(std::vector<std::optional<int32_t>>{1, 0, std::nullopt, 1, 2});
    auto d = A::DictionaryArray<int32_t>::try_new(dict_t, std::move(keys),
                                                  offset_column<int32_t, A::TextKind>({"x", "y long value of text", "z"}, AT::utf8()));
    ASSERT_TRUE(d.has_value());
    arrays.push_back(std::make_unique<A::DictionaryArray<int32_t>>(std::move(*d)));
  }
  auto schema = std::make_shared<A::ArrowFieldSchema>();
  const char* names[] = {"utf8", "large_utf8", "binary", "large_binary", "fixed", "dict"};
  for (size_t i = 0; i < arrays.size(); ++i) {
    // Each field takes its type from the array itself, so the schema can't disagree with the data
    // written under it.
    schema->insert(NameStr(names[i]), A::Field(NameStr(names[i]), arrays[i]->dtype(), true));
  }
  char p[] = "/tmp/vexil_ipc_offsets_XXXXXX";
  const int fd = mkstemp(p);
  {
    ASSERT_OK_AND_ASSIGN(A::ipc::IpcFileWriter w,
                         A::ipc::IpcFileWriter::try_new(File(fd), schema, std::nullopt, A::ipc::IpcCompression::None));
    // The row count of 5 has to match the length of each of the six arrays. The enclosing block
    // ends the writer's life before the file is opened for reading.
    ASSERT_OK(w.write(5, arrays));
    ASSERT_OK(w.finish());
  }
  IpcReader r;
  // The file is opened before its name is removed: on POSIX the data stays readable through the
  // open descriptor, and nothing is left behind if a later check fails.
  ASSERT_OK_AND_ASSIGN(r.file, open_file(p));
  ::unlink(p);
  ASSERT_OK_AND_ASSIGN(DataFrame got, ipc_reader_finish(std::move(r)));
  ASSERT_EQ(got.width(), 6u);

  // The views borrow from `v`, which outlives the building of the column. The name given here
  // differs from those in the file, which does no harm because only type, length and values are
  // compared.
  auto strings = [](const Texts& v) {
    std::vector<std::optional<std::string_view>> views;
    for (const auto& t : v) views.push_back(t ? std::optional<std::string_view>(*t) : std::nullopt);
    return Series(wrap_column_as_series(StringColumn::from_options(NameStr("s"), views)));
  };
  auto binaries = [](const Texts& v) {
    std::vector<std::optional<std::span<const uint8_t>>> spans;
    for (const auto& t : v) spans.push_back(t ? std::optional(bytes_of(*t)) : std::nullopt);
    return Series(wrap_column_as_series(BinaryColumn::from_options(NameStr("b"), spans)));
  };
  // The second value is null because the validity bits hide it, although the file's buffer holds
  // bytes there.
  const Texts fixed = {"abc", std::nullopt, "\x01\x02\x03", "xyz", "uvw"};
  const Texts dict = {"y long value of text", "x", std::nullopt, "y long value of text", "z"};
  // The 32-bit and 64-bit offset columns expect the same series, since the offset width must leave
  // no trace in the frame.
  const Series want[] = {strings(texts), strings(texts), binaries(bytes), binaries(bytes), binaries(fixed),
                         strings(dict)};
  for (size_t c = 0; c < 6; ++c) {
    SCOPED_TRACE(names[c]);
    Series s = got.columns()[c].materialized_series();
    if (c == 5) {
      // A dictionary of texts is a categorical column of those texts.
      ASSERT_TRUE(s.dtype().is_categorical_kind());
      // After the cast the dtype check and the value loop below work for this column as for the
      // others, and compare texts.
      ASSERT_OK_AND_ASSIGN(s, series_cast_strict(s, DataType::string()));
    }
    ASSERT_EQ(s.dtype(), want[c].dtype());
    ASSERT_EQ(s.len(), 5u);
    for (size_t i = 0; i < 5; ++i) {
      // Row 1 is null in the first five columns and row 2 in the dictionary column, so null
      // against null has to count as equal.
      EXPECT_TRUE(any_value_eq_missing(s.get_value_unchecked(i), want[c].get_value_unchecked(i))) << "row " << i;
    }
  }
}

}  // namespace
}  // namespace vexil::io
