/// Tests of footer reading: the footer checks, the two-read strategy, and corrupt footers.
#include "vexil-parquet/parquet/read/metadata.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <map>

#include "vexil-parquet/parquet/metadata/key_value.h"
#include "vexil-parquet/tests/support/thrift_bytes.h"
#include "vexil-testing/testing.h"

namespace vexil::parquet {
namespace {

using testing::parquet_file;
using testing::ThriftBytes;
using Bytes = std::vector<uint8_t>;

/// A footer of root { required int32 a; optional binary s (STRING, UTF8) } with one row group of
/// two chunks (pages at offsets 4 and 14, 10 bytes each), two key-value pairs, a creator and
/// column orders. `marks` records where chosen items start, for mutations. `s_logical` and
/// `s_order` are the union member ids of the logical type and the column order of s.
struct Footer {
  Bytes bytes;
  std::map<std::string, size_t> marks;
};

Footer make_footer(size_t padding = 0, int64_t second_chunk_offset = 14, int16_t s_logical = 1,
                   int16_t s_order = 1) {
  ThriftBytes t;
  Footer f;
  auto mark = [&](const char* name) { f.marks[name] = t.out.size(); };
  t.begin();
  t.i32(1, 2);
  mark("schema list");
  t.list(2, ThriftBytes::kStruct, 3);
  t.begin().str(4, "root");
  mark("root children");
  t.i32(5, 2).end();
  t.begin();
  mark("a type");
  t.i32(1, 1).i32(3, 0).str(4, "a").end();
  t.begin().i32(1, 6).i32(3, 1).str(4, "s").i32(6, 0);
  mark("s logical");
  t.begin(10).begin(s_logical).end().end();
  t.end();
  t.i64(3, 3);
  mark("row groups");
  t.list(4, ThriftBytes::kStruct, 1);
  t.begin();
  t.list(1, ThriftBytes::kStruct, 2);
  for (int i = 0; i < 2; ++i) {
    const int64_t offset = i == 0 ? 4 : second_chunk_offset;
    t.begin().i64(2, offset);
    t.begin(3);
    t.i32(1, i == 0 ? 1 : 6);
    t.list(2, ThriftBytes::kI32, 1).varint(0);
    t.list(3, ThriftBytes::kBinary, 1).raw_str(i == 0 ? "a" : "s");
    if (i == 1) mark("codec");
    t.i32(4, 0).i64(5, 3).i64(6, 10).i64(7, 10).i64(9, offset);
    t.end().end();
  }
  t.i64(2, 20).i64(3, 3);
  t.end();
  t.list(5, ThriftBytes::kStruct, 2);
  t.begin().str(1, "k").str(2, "v1").end();
  t.begin().str(1, "k").str(2, "v2").end();
  mark("created_by");
  t.str(6, "tests");
  mark("column orders");
  t.list(7, ThriftBytes::kStruct, 2);
  t.begin().begin(1).end().end();
  t.begin().begin(s_order).end().end();
  if (padding > 0) t.str(100, std::string(padding, 'x'));
  t.end();
  f.bytes = std::move(t.out);
  return f;
}

Bytes body(size_t n = 20) { return Bytes(n, 0xEE); }

std::string error_of(const ParquetResult<FileMetadata>& r) {
  return r.has_value() ? std::string("<ok>") : r.error().display();
}

TEST(ReadMetadataTest, ReadsAFooter) {
  Footer f = make_footer();
  Bytes file = parquet_file(f.bytes, body());
  ASSERT_OK_AND_ASSIGN(FileMetadata md, read_file_metadata(file));
  EXPECT_EQ(md.version, 2);
  EXPECT_EQ(md.num_rows, 3u);
  EXPECT_EQ(md.created_by, "tests");
  ASSERT_EQ(md.schema().num_columns(), 2u);
  const PrimitiveType& s = md.schema().column(1).descriptor.primitive_type;
  EXPECT_EQ(s.logical_type, LeafLogicalType::of(LeafLogicalType::Kind::String));
  EXPECT_EQ(md.schema().column(1).descriptor.max_def_level, 1);
  ASSERT_EQ(md.row_groups.size(), 1u);
  EXPECT_EQ(md.row_groups[0].columns()[1].byte_range(), std::make_pair(uint64_t(14), uint64_t(24)));
  EXPECT_EQ(md.row_groups[0].full_byte_range(), std::make_pair(uint64_t(4), uint64_t(24)));
  ASSERT_EQ(md.column_orders->size(), 2u);
  EXPECT_EQ((*md.column_orders)[1].sort_order, StatsSortOrder::Unsigned);
  arrow::FieldMetadata kv = key_value_metadata_map(md.key_value_metadata);
  EXPECT_EQ(kv.at("k"), "v2");

  // The same through a file on disk, and through the engine-facing wrapper.
  char path[] = "/tmp/vexil_footer_XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, file.data(), file.size()), ssize_t(file.size()));
  ::close(fd);
  ASSERT_OK_AND_ASSIGN(FileMetadata from_disk, read_file_metadata_at(path));
  EXPECT_EQ(from_disk.row_groups[0].num_rows(), 3u);
  // A file that lost its end since: an engine error, not a crash.
  ASSERT_EQ(::truncate(path, off_t(file.size() - 3)), 0);
  EXPECT_ENGINE_ERROR(ComputeError, "parquet: File out of specification: The file must end with PAR1",
                      read_file_metadata_at(path));
  ::unlink(path);
  EXPECT_ENGINE_ERROR(IO, "", read_file_metadata_at(path));
}

TEST(ReadMetadataTest, FooterChecks) {
  Bytes tiny = {'P', 'A', 'R', '1', 0, 0, 0, 0, 'P', 'A', 'R', '1'};
  auto with_len = [](size_t size, int32_t len) {
    Bytes b(size, 0);
    std::memcpy(b.data() + size - 8, &len, 4);
    std::memcpy(b.data() + size - 4, "PAR1", 4);
    return b;
  };
  struct Case {
    const char* name;
    Bytes file;
    const char* message;
  };
  const std::string oos = "File out of specification: ";
  const Case cases[] = {
      {"11 bytes", Bytes(tiny.begin(), tiny.end() - 1), "A parquet file must contain a header and footer with at least 12 bytes"},
      {"12 bytes, empty metadata", tiny, "Invalid thrift: protocol error"},
      {"bad magic", Bytes{'P', 'A', 'R', '1', 0, 0, 0, 0, 'P', 'A', 'R', '2'}, "The file must end with PAR1"},
      {"bad magic first byte", Bytes{'P', 'A', 'R', '1', 0, 0, 0, 0, 'Q', 'A', 'R', '1'}, "The file must end with PAR1"},
      {"footer larger than file", with_len(100, 95), "The footer size must be smaller or equal to the file's size"},
      {"footer fills the file", with_len(100, 92), "Invalid thrift: protocol error"},
      {"negative length", with_len(100, -1),
       "Number must be zero or positive: out of range integral type conversion attempted"},
      {"huge length", with_len(100, 0x7FFFFFF0), "The footer size must be smaller or equal to the file's size"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(error_of(read_file_metadata(c.file)), oos + c.message);
  }
}

TEST(ReadMetadataTest, TwoReadsForLargeFooters) {
  // Pad the footer to exactly 65528 bytes (footer with tail = the first read: a second read) and
  // to 65527 (decoded from the first read), in a file of 1 MiB.
  for (size_t target : {size_t(65528), size_t(65527), size_t(200000)}) {
    SCOPED_TRACE(target);
    size_t pad = target - make_footer(1).bytes.size();
    Footer f = make_footer(pad);
    while (f.bytes.size() > target) f = make_footer(--pad);  // the length varint may grow
    ASSERT_EQ(f.bytes.size(), target);
    Bytes file = parquet_file(f.bytes, body(1 << 20));
    ASSERT_OK_AND_ASSIGN(FileMetadata md, read_file_metadata(file));
    EXPECT_EQ(md.row_groups.size(), 1u);
  }
}

TEST(ReadMetadataTest, CorruptFooters) {
  struct Case {
    const char* name;
    const char* mark;  // where the mutation starts (offset into the footer)
    ptrdiff_t shift;   // ... plus this many bytes
    Bytes replacement;
    const char* message;
  };
  const Case cases[] = {
      {"root claims 5 children", "root children", 1, {0x0A}, "index 3 on SchemaElement is not valid"},
      {"physical type 9", "a type", 1, {0x12}, "Unknown type"},
      {"field type code 13", "a type", 0, {0x1D}, "Invalid thrift: bad data"},
      {"codec 9", "codec", 1, {0x12}, "Thrift out of range"},
      {"a million row groups", "row groups", 1, {0xFC, 0xC0, 0x84, 0x3D}, "Invalid thrift: message too long"},
      {"created_by not UTF-8", "created_by", 2, {0xFF}, "Invalid thrift: bad data"},
      {"creator longer than the footer", "created_by", 1, {0xFF, 0x7F}, "Invalid thrift: message too long"},
      {"empty column order", "column orders", 2, {0x00}, "Invalid thrift: bad data"},
  };
  const Footer good = make_footer();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Footer f = good;
    const size_t at = f.marks.at(c.mark) + size_t(c.shift);
    ASSERT_LE(at + c.replacement.size(), f.bytes.size());
    std::copy(c.replacement.begin(), c.replacement.end(), f.bytes.begin() + ptrdiff_t(at));
    EXPECT_EQ(error_of(read_file_metadata(parquet_file(f.bytes, body()))),
              std::string("File out of specification: ") + c.message);
  }
  // Valid files with a logical type or column order added to the format after this reader: refused
  // by the column's name and the type's, never called damaged.
  const struct {
    int16_t logical;
    int16_t order;
    const char* message;
  } unhandled[] = {
      {16, 1, "column 's' is a VARIANT, which is not read"},
      {17, 1, "column 's' is a GEOMETRY, which is not read"},
      {18, 1, "column 's' is a GEOGRAPHY, which is not read"},
      {9, 1, "column 's' has an unknown logical type (id 9), which is not read"},
      {2555, 1, "column 's' has an unknown logical type (id 2555), which is not read"},
      {1, 2, "column 's' has the column order IEEE_754_TOTAL_ORDER, which is not read"},
      {1, 3, "column 's' has an unknown column order (id 3), which is not read"},
  };
  for (const auto& c : unhandled) {
    SCOPED_TRACE(c.message);
    const Footer f = make_footer(0, 14, c.logical, c.order);
    EXPECT_EQ(error_of(read_file_metadata(parquet_file(f.bytes, body()))),
              std::string("Not yet supported: ") + c.message);
  }
  // A column chunk that reaches past the end of the file.
  Bytes outside = parquet_file(make_footer(0, 1 << 20).bytes, body());
  EXPECT_NE(error_of(read_file_metadata(outside)).find("lies outside the file of"), std::string::npos);
  // Every truncation of the footer is read without reading past the bytes. Cut before the row
  // groups, a required field is lost and the read fails; later cuts may be completed by the
  // length and magic bytes (a length byte whose low nibble is 0 reads as the stop byte).
  for (size_t cut = 0; cut < good.bytes.size(); ++cut) {
    Bytes shortened(good.bytes.begin(), good.bytes.begin() + ptrdiff_t(cut));
    auto r = read_file_metadata(parquet_file(shortened, body()));
    if (cut < good.marks.at("row groups")) {
      EXPECT_FALSE(r.has_value()) << cut;
    }
  }
}

}  // namespace
}  // namespace vexil::parquet
