/*
 * Checks how column chunk pages are read, expanded and described in write headers, comparing exact
 * error texts for most bad input. The path tests lay out encoded pages with ChunkBuilder, walk
 * them with a ColumnPageReader until the declared value count is reached, and expand each raw page
 * into its plain bytes. Other tests skip the reader and pass hand-built headers or raw pages
 * straight to the assembling and expanding functions. Expansion shares one scratch buffer: an
 * expanded page takes its storage and recycling may hand it back, so the order of those calls
 * matters. The verbose output is tested by running this same binary again as a child process.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "vexil-parquet/parquet/page/expand.h"
#include "vexil-parquet/tests/support/page_bytes.h"
#include "vexil-testing/testing.h"

namespace vexil::parquet {
namespace {

using Bytes = std::vector<uint8_t>;
using testing::ChunkBuilder;
using testing::encode_page_header;
using testing::int32_descriptor;

// Fills n bytes with steps of 3 from the seed, wrapping at 256: seed 1 gives 1, 4, 7. Different
// seeds let a test tell the pages of one chunk apart, so a page returned in place of another shows
// up.
Bytes iota_bytes(size_t n, uint8_t seed = 0) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = uint8_t(seed + i * 3);
  return b;
}

// The reader borrows the chunk, so callers keep it in a local variable that lives as long as the
// reader. num_values is the chunk's declared count, which need not agree with its pages; several
// tests set it wrong on purpose.
ColumnPageReader reader_over(const Bytes& chunk, int64_t num_values,
                             PageCodec codec = PageCodec::Uncompressed,
                             uint64_t max_page_size = ColumnPageReader::kNoPageLimit) {
  return ColumnPageReader(SharedBytes::borrowed(chunk),
                          PageReadMeta{num_values, codec, int32_descriptor()}, max_page_size);
}

// Gives success a text of its own, so that a comparison with an expected error fails readably
// instead of asking a good result for its error.
template <class T>
std::string error_of(const ParquetResult<T>& r) {
  return r.has_value() ? std::string("<ok>") : r.error().display();
}

TEST(PageTest, AssembleRefusesMalformedHeaders) {
  struct Case {
    std::string name;
    format::PageHeader header;
    std::string text;
  };
  format::PageHeader index;
  index.type_ = format::PageType::INDEX_PAGE;
  // A cast can put a number into the enum that names no page type, so the value itself has to be
  // checked.
  format::PageHeader four;
  four.type_ = format::PageType(4);
  format::PageHeader neg;
  neg.type_ = format::PageType::DATA_PAGE;
  neg.uncompressed_page_size = -1;
  // The V1 header is present so that the negative size is what gets refused, not a missing header.
  neg.data_page_header = format::DataPageHeader{};
  format::PageHeader no_dict;
  no_dict.type_ = format::PageType::DICTIONARY_PAGE;
  format::PageHeader neg_dict = no_dict;
  neg_dict.dictionary_page_header = format::DictionaryPageHeader{-3, format::Encoding::PLAIN, {}};
  // The type is left at its default, which the expected message shows to be a V1 data page.
  format::PageHeader no_v1;
  format::PageHeader no_v2;
  no_v2.type_ = format::PageType::DATA_PAGE_V2;
  no_v2.data_page_header = format::DataPageHeader{};  // a header of the other version is dropped
  const std::string oos = "File out of specification: ";
  const Case cases[] = {
      {"index page", index, oos + "Thrift out of range"},
      {"type 4", four, oos + "Thrift out of range"},
      {"negative size", neg,
       oos + "Number must be zero or positive: out of range integral type conversion attempted"},
      {"dictionary header missing", no_dict,
       oos + "The page header type is a dictionary page but the dictionary header is empty"},
      {"negative dictionary count", neg_dict,
       oos + "Number must be zero or positive: out of range integral type conversion attempted"},
      {"v1 header missing", no_v1,
       oos + "The page header type is a v1 data page but the v1 data header is empty"},
      {"v2 header missing", no_v2,
       oos + "The page header type is a v2 data page but the v2 data header is empty"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // Assembling looks at the header and does not decompress, so an empty payload is enough here
    // and for the good Zstd page below.
    EXPECT_EQ(
        error_of(assemble_raw_page(k.header, SharedBytes(), PageCodec::Snappy, int32_descriptor())),
        k.text);
  }
  // A dictionary header without is_sorted reads false; a V2 page keeps only its V2 header.
  format::PageHeader dict = no_dict;
  dict.dictionary_page_header = format::DictionaryPageHeader{5, format::Encoding::PLAIN, {}};
  auto d = into_raw_dict_page(
      assemble_raw_page(dict, SharedBytes(), PageCodec::Zstd, int32_descriptor()).value());
  EXPECT_FALSE(d.is_sorted);
  EXPECT_EQ(d.num_values, 5u);
  EXPECT_EQ(d.compression, PageCodec::Zstd);
  format::PageHeader both;
  both.type_ = format::PageType::DATA_PAGE_V2;
  // The two headers disagree on the count, 1 against 9, so num_values() reveals which one was
  // kept.
  both.data_page_header = format::DataPageHeader{1, {}, {}, {}, {}};
  both.data_page_header_v2 = format::DataPageHeaderV2{};
  both.data_page_header_v2->num_values = 9;
  auto page = assemble_raw_page(both, SharedBytes(), PageCodec::Snappy, int32_descriptor()).value();
  EXPECT_TRUE(std::holds_alternative<format::DataPageHeaderV2>(std::get<RawDataPage>(page).header));
  EXPECT_EQ(std::get<RawDataPage>(page).num_values(), 9);
  // Asking for a dictionary page when holding a data page is a caller's mistake, not a bad file,
  // so it panics instead of returning an error.
  EXPECT_PANIC("internal error: entered unreachable code",
               (void)into_raw_dict_page(std::move(page)));
}

// Sizes and counts are wider in memory than the 32-bit signed fields of the file header. Both
// functions accept 2147483647, the largest value that fits, and refuse 2147483648 instead of
// letting it wrap to a negative number.
TEST(PageTest, WriteHeadersCheckTheirSizes) {
  RawDataPage data{std::nullopt,       format::DataPageHeader{3, {}, {}, {}, {}},
                   int32_descriptor(), Bytes(4),
                   2147483647,         PageCodec::Snappy};
  ASSERT_OK_AND_ASSIGN(format::PageHeader h, to_engine_result(data_page_write_header(data)));
  EXPECT_EQ(h.type_, format::PageType::DATA_PAGE);
  EXPECT_EQ(h.uncompressed_page_size, 2147483647);
  // The compressed size comes from the buffer's length, 4 here. It is not compared with the
  // declared uncompressed size, which is why a tiny buffer can stand for a huge page.
  EXPECT_EQ(h.compressed_page_size, 4);
  EXPECT_FALSE(h.crc.has_value());
  data.uncompressed_page_size = 2147483648ull;
  EXPECT_EQ(error_of(data_page_write_header(data)),
            "File out of specification: A page can only contain i32::MAX uncompressed bytes. This "
            "one contains 2147483648");

  RawDictPage dict{Bytes(2), 2147483647, 10, PageCodec::Uncompressed, true};
  ASSERT_OK_AND_ASSIGN(format::PageHeader dh, to_engine_result(dict_page_write_header(dict)));
  EXPECT_EQ(dh.type_, format::PageType::DICTIONARY_PAGE);
  EXPECT_EQ(dh.dictionary_page_header->num_values, 2147483647);
  EXPECT_EQ(dh.dictionary_page_header->encoding, format::Encoding::PLAIN);
  // The page was built with its sorted flag true, yet the header leaves the field unset;
  // assembling such a header reads it back as false.
  EXPECT_FALSE(dh.dictionary_page_header->is_sorted.has_value());
  dict.num_values = 2147483648ull;
  EXPECT_EQ(error_of(dict_page_write_header(dict)),
            "File out of specification: A dictionary page can only contain i32::MAX items. This "
            "one contains 2147483648");
}

TEST(PageTest, ReaderWalksTheChunk) {
  ChunkBuilder b{PageCompression(PageCodec::Uncompressed)};
  // The data pages hold 40 and 30 bytes for 100 values each. The reader does not decode values, so
  // payload lengths need not match the counts.
  b.dict(2, iota_bytes(8))
      .data_v1(100, iota_bytes(40))
      .data_v1(100, iota_bytes(30))
      .raw({0xFF, 0xFF});
  {
    // 200 is the sum of the two data pages, 100 + 100; the dictionary's 2 values are not part of
    // it.
    auto r = reader_over(b.bytes, 200);
    ASSERT_OK_AND_ASSIGN(auto dict, to_engine_result(r.read_dictionary_page()));
    ASSERT_TRUE(dict.has_value());
    EXPECT_EQ(dict->num_values, 2u);
    EXPECT_EQ(Bytes(page_buffer_bytes(dict->buffer).begin(), page_buffer_bytes(dict->buffer).end()),
              iota_bytes(8));
    for (int i = 0; i < 2; ++i) {
      ASSERT_OK_AND_ASSIGN(auto page, to_engine_result(page_reader_next(r)));
      ASSERT_TRUE(page.has_value());
      EXPECT_EQ(page->num_values(), 100);
    }
    // The trailing garbage is never read: the value count decides the end.
    ASSERT_OK_AND_ASSIGN(auto end, to_engine_result(page_reader_next(r)));
    EXPECT_FALSE(end.has_value());
  }
  {  // next_raw_page yields the dictionary page too, counting nothing for it.
    auto r = reader_over(b.bytes, 200);
    ASSERT_OK_AND_ASSIGN(auto first, to_engine_result(r.next_raw_page()));
    EXPECT_TRUE(std::holds_alternative<RawDictPage>(*first));
    EXPECT_EQ(r.seen_num_values(), 0);
  }
  {  // A chunk of num_values 0 ends at once; a chunk starting with a data page has no dictionary.
    // With 0 values declared the end is reached before the first header, so even the dictionary
    // page lying there is not returned.
    auto r = reader_over(b.bytes, 0);
    EXPECT_FALSE(r.next_raw_page().value().has_value());
    ChunkBuilder d{PageCompression(PageCodec::Uncompressed)};
    d.data_v1(5, iota_bytes(5));
    auto r2 = reader_over(d.bytes, 5);
    EXPECT_FALSE(r2.read_dictionary_page().value().has_value());
    // Looking for a dictionary must not consume the data page found instead: the position stays at
    // 0 and the next call reads that same page.
    EXPECT_EQ(r2.position(), 0u);
    EXPECT_TRUE(page_reader_next(r2).value().has_value());
    Bytes empty;
    // A chunk without bytes also counts as having no dictionary, not as a broken header, although
    // 5 values are declared.
    auto r3 = reader_over(empty, 5);
    EXPECT_FALSE(r3.read_dictionary_page().value().has_value());
  }
  {  // A later dictionary page is refused.
    ChunkBuilder d{PageCompression(PageCodec::Uncompressed)};
    d.data_v1(5, iota_bytes(5)).dict(1, iota_bytes(4)).data_v1(5, iota_bytes(5));
    // 10 values are declared and the first page brings 5, so the reader has to go on and meets the
    // dictionary page.
    auto r = reader_over(d.bytes, 10);
    EXPECT_TRUE(page_reader_next(r).value().has_value());
    EXPECT_EQ(
        error_of(page_reader_next(r)),
        "File out of specification: Found dictionary page beyond the first page of a column chunk");
  }
}

TEST(PageTest, ReaderFailures) {
  ChunkBuilder b{PageCompression(PageCodec::Uncompressed)};
  b.data_v1(10, iota_bytes(1000));
  {  // Fewer values in the pages than the chunk declares: the bytes run out in a header.
    // After the page of 10 values one is still owed (10 < 11), so the reader tries to decode
    // another header where no bytes are left.
    auto r = reader_over(b.bytes, 11);
    EXPECT_TRUE(r.next_raw_page().value().has_value());
    EXPECT_TRUE(
        error_of(r.next_raw_page()).starts_with("File out of specification: Invalid thrift: "));
  }
  {  // Page-size limit.
    // The limit is inclusive: a page of 1000 bytes passes at 1000 and is refused at 999.
    auto at = reader_over(b.bytes, 10, PageCodec::Uncompressed, 1000);
    EXPECT_TRUE(at.next_raw_page().has_value());
    auto over = reader_over(b.bytes, 10, PageCodec::Uncompressed, 999);
    EXPECT_EQ(error_of(over.next_raw_page()), "Operation would exceed memory use threshold");
  }
  {  // A payload reaching past the chunk.
    // The header is intact and promises 1000 bytes, but 999 follow it.
    Bytes cut(b.bytes.begin(), b.bytes.end() - 1);
    auto r = reader_over(cut, 10);
    EXPECT_EQ(error_of(r.next_raw_page()),
              "File out of specification: The page header reported the wrong page size");
  }
  {  // Header-level failures.
    format::PageHeader h;
    h.type_ = format::PageType::DATA_PAGE;
    h.compressed_page_size = -4;
    h.data_page_header = format::DataPageHeader{};
    // The encoded header stands alone with no payload, so these errors must come up before any
    // payload is fetched.
    Bytes neg = encode_page_header(h);
    auto r = reader_over(neg, 10);
    EXPECT_EQ(error_of(r.next_raw_page()),
              "File out of specification: Number must be zero or positive: out of range integral "
              "type conversion attempted");
    // The compressed size is still -4 here and in the index page below. The errors expected now
    // show that the page type and the V1 header are checked before the size.
    h.data_page_header.reset();
    Bytes no_v1 = encode_page_header(h);
    auto r2 = reader_over(no_v1, 10);
    EXPECT_EQ(error_of(r2.next_raw_page()),
              "File out of specification: The page header type is a v1 data page but the v1 header "
              "is empty");
    h.type_ = format::PageType::INDEX_PAGE;
    Bytes index = encode_page_header(h);
    auto r3 = reader_over(index, 10);
    EXPECT_EQ(error_of(r3.next_raw_page()), "File out of specification: Thrift out of range");
    // A bad type in the first header is an error for the dictionary lookup too; it must not pass
    // for a chunk without a dictionary.
    auto r4 = reader_over(index, 10);
    EXPECT_EQ(error_of(r4.read_dictionary_page()),
              "File out of specification: Thrift out of range");
  }
}

// Sends the same three pages through each codec and follows the buffer as well as the bytes: who
// owns it after expansion, and where it goes after recycling.
TEST(PageTest, ExpandEveryCodecAndVersion) {
  for (PageCompression c :
       {PageCompression(PageCodec::Uncompressed), PageCompression(PageCodec::Snappy),
        PageCompression::gzip(std::nullopt), PageCompression::brotli(std::nullopt),
        PageCompression::zstd(std::nullopt), PageCompression(PageCodec::Lz4Raw)}) {
    SCOPED_TRACE(c.debug());
    ChunkBuilder b{c};
    // A V2 page stores its levels uncompressed in front of the values, so they must come back
    // unchanged whatever the codec does to the rest.
    const Bytes levels = {0x06, 0x01};
    b.dict(3, iota_bytes(12, 1))
        .data_v1(50, iota_bytes(200, 2))
        .data_v2(20, levels, iota_bytes(80, 3));
    // 50 + 20 values; the 3 dictionary entries do not count towards the end.
    auto reader = reader_over(b.bytes, 70, c.codec());
    // The dictionary is read first, while the reader is still held directly; the next step moves
    // the reader into the decompressor.
    ASSERT_OK_AND_ASSIGN(auto dict, to_engine_result(next_dict_page_expanded(reader)));
    ASSERT_TRUE(dict.has_value());
    EXPECT_EQ(Bytes(dict->bytes().begin(), dict->bytes().end()), iota_bytes(12, 1));
    PageDecompressor pages(std::move(reader));
    ASSERT_OK_AND_ASSIGN(auto p1, to_engine_result(page_reader_next(pages.reader)));
    ASSERT_OK_AND_ASSIGN(auto e1, to_engine_result(expand_data_page(std::move(*p1), pages)));
    EXPECT_EQ(Bytes(e1.bytes().begin(), e1.bytes().end()), iota_bytes(200, 2));
    // Holds for both kinds of page: a compressed page took the scratch storage with it, and an
    // uncompressed one never used the scratch.
    EXPECT_TRUE(pages.scratch.empty());
    const bool compressed = c.codec() != PageCodec::Uncompressed;
    // Decompressed bytes need a vector of their own, while an uncompressed page goes on pointing
    // at the chunk.
    EXPECT_EQ(std::holds_alternative<std::vector<uint8_t>>(e1.buffer), compressed);
    recycle_page_buffer(pages, std::move(e1));
    // Recycling returns the 200-byte vector to the scratch for the next page. An uncompressed page
    // has no vector to return, so the capacity stays below 200.
    EXPECT_EQ(pages.scratch.capacity() >= 200, compressed);
    ASSERT_OK_AND_ASSIGN(auto p2, to_engine_result(page_reader_next(pages.reader)));
    ASSERT_OK_AND_ASSIGN(auto e2, to_engine_result(expand_data_page(std::move(*p2), pages)));
    // The expanded V2 page is one run of bytes: 2 of levels, then the 80 decompressed values.
    Bytes expected = levels;
    Bytes values = iota_bytes(80, 3);
    expected.insert(expected.end(), values.begin(), values.end());
    EXPECT_EQ(Bytes(e2.bytes().begin(), e2.bytes().end()), expected);
    EXPECT_FALSE(page_reader_next(pages.reader).value().has_value());
  }
}

TEST(PageTest, ExpandRefusesInconsistentV2Pages) {
  // Builds a V2 page whose level lengths, payload and declared size can contradict each other. The
  // codec is fixed to Snappy, so is_compressed alone decides whether decompression is asked for.
  auto v2_page = [](int32_t def_len, int32_t rep_len, Bytes payload, uint64_t uncompressed,
                    std::optional<bool> is_compressed) {
    format::DataPageHeaderV2 h;
    h.num_values = 1;
    h.definition_levels_byte_length = def_len;
    h.repetition_levels_byte_length = rep_len;
    h.is_compressed = is_compressed;
    return RawPage(RawDataPage{std::nullopt, h, int32_descriptor(), std::move(payload),
                               uncompressed, PageCodec::Snappy});
  };
  // One scratch serves all the calls, so a refused page must leave it usable for the pages after
  // it.
  std::vector<uint8_t> scratch;
  const std::string oos = "File out of specification: ";
  // 5 bytes of levels cannot fit into a payload of 4.
  EXPECT_EQ(error_of(expand_page(v2_page(5, 0, Bytes(4), 10, true), scratch)),
            oos + "V2 Page Header reported incorrect offset to compressed data");
  EXPECT_EQ(error_of(expand_page(v2_page(-1, 0, Bytes(4), 10, std::nullopt), scratch)),
            oos + "V2 Page Header reported incorrect offset to compressed data");
  // Sum overflowing 32 bits is negative, hence refused.
  EXPECT_EQ(error_of(expand_page(v2_page(2147483647, 2, Bytes(4), 10, true), scratch)),
            oos + "V2 Page Header reported incorrect offset to compressed data");
  // Without compression the payload is the page, so its 4 bytes must equal the declared size, here
  // 5.
  EXPECT_EQ(error_of(expand_page(v2_page(0, 0, Bytes(4), 5, false), scratch)),
            oos + "V2 Page Header reported incorrect decompressed size");
  // Marked uncompressed: copied whatever the codec.
  ASSERT_OK_AND_ASSIGN(ExpandedPage ok, to_engine_result(expand_page(
                                            v2_page(1, 0, Bytes{1, 2, 3}, 3, false), scratch)));
  EXPECT_EQ(std::get<ExpandedDataPage>(ok).bytes().size(), 3u);
  // A codec failure is returned unchanged; the payload decompresses to fewer bytes than declared.
  Bytes snappy;
  // 10 bytes are compressed but the page declares 11, so the last byte cannot be filled.
  ASSERT_OK(to_engine_result(compress_page_bytes(PageCodec::Snappy, Bytes(10, 7), snappy)));
  EXPECT_EQ(
      error_of(expand_page(RawPage(RawDataPage{std::nullopt, format::DataPageHeader{},
                                               int32_descriptor(), snappy, 11, PageCodec::Snappy}),
                           scratch)),
      oos + "underlying IO error: failed to fill whole buffer");
}

// The declared size minus the levels gives the bytes of values to expect. With 2 - 2 = 0 the page
// must succeed although the codec would have no input at all; with 6 - 2 = 4 the same empty input
// must fail.
TEST(PageTest, ExpandV2PageWithoutValues) {
  // A page of one null: its levels and nothing else, whatever codec the chunk names.
  const Bytes levels = {0x02, 0x00};
  for (PageCodec codec : {PageCodec::Snappy, PageCodec::Gzip, PageCodec::Brotli, PageCodec::Zstd,
                          PageCodec::Lz4Raw}) {
    SCOPED_TRACE(int(codec));
    format::DataPageHeaderV2 h;
    h.num_values = 1;
    h.num_nulls = 1;
    h.definition_levels_byte_length = 2;
    h.repetition_levels_byte_length = 0;
    std::vector<uint8_t> scratch;
    ASSERT_OK_AND_ASSIGN(
        ExpandedPage page,
        to_engine_result(expand_page(
            RawPage(RawDataPage{std::nullopt, h, int32_descriptor(), levels, 2, codec}), scratch)));
    const auto bytes = std::get<ExpandedDataPage>(page).bytes();
    EXPECT_EQ(Bytes(bytes.begin(), bytes.end()), levels);
    // Values the header announces must still come from somewhere.
    EXPECT_NE(error_of(expand_page(
                  RawPage(RawDataPage{std::nullopt, h, int32_descriptor(), levels, 6, codec}),
                  scratch)),
              "<ok>");
  }
}

TEST(PageTest, ScratchSizingAndRecycling) {
  Bytes stored;
  // Compressed from 50 bytes, the size the page below declares.
  ASSERT_OK(to_engine_result(compress_page_bytes(PageCodec::Snappy, Bytes(50, 1), stored)));
  std::vector<uint8_t> scratch;
  scratch.reserve(100);
  // Size 10 with capacity 100: the 50 bytes need a larger size but no new allocation, so the data
  // pointer must stay the same.
  scratch.resize(10);
  const uint8_t* before = scratch.data();
  auto page = [&](uint64_t size, Bytes payload) {
    return RawPage(RawDataPage{std::nullopt, format::DataPageHeader{}, int32_descriptor(),
                               std::move(payload), size, PageCodec::Snappy});
  };
  ASSERT_OK_AND_ASSIGN(ExpandedPage e, to_engine_result(expand_page(page(50, stored), scratch)));
  auto& data = std::get<ExpandedDataPage>(e);
  // Grown in place: the page owns the scratch's old storage.
  EXPECT_EQ(std::get<std::vector<uint8_t>>(data.buffer).data(), before);
  EXPECT_TRUE(scratch.empty());
  // An empty chunk of 0 values: no page is read from it, as only the scratch matters from here on.
  PageDecompressor pages(
      ColumnPageReader(SharedBytes(), PageReadMeta{0, PageCodec::Snappy, int32_descriptor()}));
  // The page's buffer came from the scratch of about 100 bytes. Recycling must keep the larger
  // buffer, or later pages would have to allocate again.
  pages.scratch.reserve(1000);
  recycle_page_buffer(pages, std::move(data));  // smaller than the scratch: freed
  EXPECT_GE(pages.scratch.capacity(), 1000u);
  // A borrowed page leaves the scratch alone.
  Bytes raw = {1, 2, 3};
  ExpandedDataPage borrowed{std::nullopt, format::DataPageHeader{}, int32_descriptor(),
                            SharedBytes::borrowed(raw)};
  recycle_page_buffer(pages, std::move(borrowed));
  EXPECT_GE(pages.scratch.capacity(), 1000u);
}

// Runs in a child process started by VerboseLinesGoToTheirStreams: the switch is read once per
// process, so only a fresh process sees it set. Without the marker it does nothing.
TEST(PageTest, VerboseChild) {
  if (std::getenv("VEXIL_PAGE_VERBOSE_CHILD") == nullptr) return;
  // Fails the child if the switch did not arrive, instead of letting the parent search for lines
  // that were never printed.
  ASSERT_TRUE(verbose_pages());
  ChunkBuilder b{PageCompression(PageCodec::Uncompressed)};
  b.dict(1, iota_bytes(4)).data_v1(1, iota_bytes(4), 1).data_v2(1, {}, iota_bytes(4));
  // 2 values cover the two data pages; the dictionary comes on top, which makes three reads.
  auto r = reader_over(b.bytes, 2);
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(r.next_raw_page().value().has_value());
}

// Returns the whole file, or an empty string if it cannot be opened, so a child that wrote nothing
// shows up as a missing line in the checks.
std::string slurp(const std::string& path) {
  std::string out;
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    std::fclose(f);
  }
  return out;
}

TEST(PageTest, VerboseLinesGoToTheirStreams) {
  const std::string dir = ::testing::TempDir();
  const std::string out = dir + "/verbose_out.txt", err = dir + "/verbose_err.txt";
  // The switch is set to an empty value, so being set must be enough. The path names this process
  // by its id because /proc/self would mean the shell that runs the command. The filter keeps the
  // child from running this test and starting children of its own.
  const std::string cmd = "PARQUET_DO_VERBOSE= VEXIL_PAGE_VERBOSE_CHILD=1 /proc/" +
                          std::to_string(::getpid()) +
                          "/exe --gtest_filter=PageTest.VerboseChild >" + out + " 2>" + err;
  // The child's own failure messages went into the two files, so they are printed here if it exits
  // with an error.
  ASSERT_EQ(std::system(cmd.c_str()), 0) << slurp(out) << slurp(err);
  const std::string o = slurp(out), e = slurp(err);
  const std::string type =
      "datatype: PrimitiveType { field_info: FieldInfo { name: \"c\", repetition: Required, id: "
      "None }, logical_type: None, converted_type: None, physical_type: Int32 }";
  // The streams also carry the test framework's output, so the lines are searched for instead of
  // comparing whole files. Dictionary and V1 pages are expected on stderr, V2 pages on stdout.
  EXPECT_NE(e.find("Parquet DictPage ( num_values: 1, " + type + " )\n"), std::string::npos) << e;
  EXPECT_NE(e.find("Parquet DataPageV1 ( num_values: 1, " + type + ", encoding: None )\n"),
            std::string::npos)
      << e;
  EXPECT_NE(o.find("Parquet DataPageV2 ( num_values: 1, " + type + ", encoding: Some(Plain) )\n"),
            std::string::npos)
      << o;
  // The absence matters too: a line printed to both streams would pass the searches above.
  EXPECT_EQ(o.find("DataPageV1"), std::string::npos);
  EXPECT_EQ(e.find("DataPageV2"), std::string::npos);
  std::remove(out.c_str());
  std::remove(err.c_str());
}

}  // namespace
}  // namespace vexil::parquet
