/// The IPC read over a whole file's bytes: every file of the type table equal to the ordinary read
/// (also projected), the record builder's checks with their texts, outside bytes checked before any
/// array is built over them, and arrays that keep the bytes alive.
#include "vexil-arrow/io/ipc/read/mmap.h"

#include <gtest/gtest.h>

#include <cstring>

#include "type_table.h"
#include "vexil-arrow/array/equal/equal.h"
#include "vexil-arrow/io/ipc/write/file_writer.h"
#include "vexil-testing/testing.h"

namespace vexil::arrow::ipc {
namespace {

using namespace vexil::arrow::ipc::test;

// Takes the spec by value because the arrays are moved out of it into the writer. A caller that
// still needs the arrays or fields has to make the spec a second time.
std::vector<uint8_t> write_file(FileSpec spec, IpcCompression codec) {
  auto schema = std::make_shared<ArrowFieldSchema>();
  for (const Field& f : spec.fields) schema->insert(f.name, f);
  VecSink sink;
  IpcFileWriter w(sink, schema, std::nullopt, codec);
  EXPECT_OK(w.start());
  for (auto& batch : spec.batches) {
    std::vector<ArrayRef> arrays;
    // The row count is that of the first column; a batch without columns is written with 0 rows.
    const size_t n = batch.empty() ? 0 : batch[0].array->len();
    for (Piece& p : batch) arrays.push_back(std::move(p.array));
    EXPECT_OK(w.write(n, arrays));
  }
  EXPECT_OK(w.finish());
  return sink.bytes();
}

// Reads the metadata, then collects batches until the iterator gives an empty optional, which
// marks the end and not an error. An error from any step is returned and drops the batches
// gathered before it.
Result<std::vector<IpcBatch>> read_mapped(const SharedBytes& bytes, std::optional<std::vector<size_t>> projection) {
  VEXIL_ASSIGN_OR_RETURN(IpcFileMetadata meta, read_ipc_file_metadata(BytesIpcSource(bytes.bytes())));
  VEXIL_ASSIGN_OR_RETURN(MmapBatchIter it, MmapBatchIter::create(bytes, std::make_shared<const IpcFileMetadata>(meta),
                                                                 std::move(projection)));
  std::vector<IpcBatch> out;
  while (true) {
    VEXIL_ASSIGN_OR_RETURN(std::optional<IpcBatch> b, it.next());
    if (!b) return out;
    out.push_back(std::move(*b));
  }
}

// Looks at the outermost type alone; a union or map nested inside another column does not make
// this true.
bool unmapped_kind(const ArrowDataType& t) {
  const PhysicalType k = t.to_physical_type().type;
  return k == PhysicalType::Union || k == PhysicalType::Map;
}

TEST(IpcMmapTest, EveryFileOfTheTableMapsEqualToTheOrdinaryRead) {
  for (const auto& [name, maker] : ipc_type_table()) {
    // The maker is called twice: this spec stays whole for its fields and batch list, while the
    // second one is used up by write_file.
    const FileSpec spec = maker();
    const std::vector<Field> fields = spec.fields;
    const SharedBytes bytes = SharedBytes::from_vector(write_file(maker(), IpcCompression::None));
    ASSERT_OK_AND_ASSIGN(IpcFileContents ordinary, read_ipc_file(BytesIpcSource(bytes.bytes())));
    // Union and Map columns have no mapped builder: the whole read refuses them, a projection skips them.
    std::vector<size_t> supported;
    for (size_t c = 0; c < fields.size(); ++c) {
      if (!unmapped_kind(fields[c].dtype)) supported.push_back(c);
    }
    // The refusal comes only when a batch is mapped, so a file without batches is left out of this
    // check.
    if (supported.size() != fields.size() && !spec.batches.empty()) {
      EXPECT_ENGINE_ERROR(ComputeError, "not yet implemented", read_mapped(bytes, std::nullopt));
    }
    std::vector<std::vector<size_t>> projections = {supported};
    // Takes columns out of file order and with a gap, so the arrays must follow the order of the
    // projection and the skipped column must not shift the entries.
    if (supported.size() >= 3) projections.push_back({supported[2], supported[0]});
    for (const auto& p : projections) {
      auto mapped = read_mapped(bytes, p);
      ASSERT_TRUE(mapped.has_value()) << name << ": " << mapped.error().display();
      ASSERT_EQ(mapped->size(), ordinary.batches.size()) << name;
      for (size_t b = 0; b < mapped->size(); ++b) {
        EXPECT_EQ((*mapped)[b].length, ordinary.batches[b].length) << name;
        ASSERT_EQ((*mapped)[b].arrays.size(), p.size()) << name;
        for (size_t k = 0; k < p.size(); ++k) {
          // Position k in the mapped batch stands for file column p[k], while the ordinary read
          // holds every column at its own index.
          const Array& want = *ordinary.batches[b].arrays[p[k]];
          const Array& got = *(*mapped)[b].arrays[k];
          EXPECT_EQ(got.dtype(), want.dtype()) << name << " " << fields[p[k]].name.view();
          EXPECT_TRUE(arrays_equal(want, got)) << name << " " << fields[p[k]].name.view();
          EXPECT_EQ(got.null_count(), want.null_count()) << name << " " << fields[p[k]].name.view();
        }
      }
    }
  }
}

TEST(IpcMmapTest, ACompressedBatchIsRefusedWithTheFallbackText) {
  const SharedBytes bytes = SharedBytes::from_vector(write_file(ipc_type_table()[0].second(), IpcCompression::Zstd));
  auto r = read_mapped(bytes, std::nullopt);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind(), ErrorKind::ComputeError);
  EXPECT_EQ(r.error().message(), kMmapCompressedText);
}

// A hand-made body: the test lays out bytes and the queues that point into them.
struct Body {
  // The 64-byte alignment makes the alignment of a buffer depend on its offset alone: 64 suits
  // 4-byte keys and 66 does not, on every run.
  alignas(64) uint8_t bytes[256] = {};
  size_t size = 256;
  // The bytes are borrowed from this object, so it must outlive the arrays mapped over it.
  SharedBytes shared() const { return SharedBytes::borrowed({bytes, size}); }
};

// The base offset is 0, so the buffer offsets in the queues count from the start of the hand-made
// body.
Result<ArrayRef> map_one(const Body& body, const ArrowDataType& dtype, MmapQueues q,
                         const IpcDictionaries& dicts = {}, const IpcField& ipc = {}) {
  return mmap_import_array(body.shared(), 0, dtype, ipc, dicts, q);
}

TEST(IpcMmapTest, RecordBuilderChecksWithTheirTexts) {
  using T = ArrowDataType;
  // The numbers at offset 64 serve two uses. As text offsets 0, 2, 3 over "abc" they give "ab" and
  // "c"; as dictionary keys the first two are 0 and 2, of which 2 is outside a dictionary of two
  // values.
  Body body;
  const int32_t offsets[] = {0, 2, 3};
  std::memcpy(body.bytes + 64, offsets, sizeof offsets);
  std::memcpy(body.bytes + 128, "abc", 3);
  IpcDictionaries dicts;
  dicts[7] =
      SharedArray(std::make_unique<PrimitiveArray<int64_t>>(PrimitiveArray<int64_t>::from_vec(Vec<int64_t>(2, 5))));
  const IpcField with_dict{{}, 7};
  // No dictionary is stored under id 8, which gives the missing dictionary case.
  const IpcField with_missing_dict{{}, 8};
  const T dict_type = T::dictionary(IntegerType::Int32, T::int64(), false);
  const T ext_fsb = T::extension(ExtensionType{NameStr("e"), T::fixed_size_binary(2), std::nullopt});
  struct Case {
    const char* name;
    T dtype;
    // The queues list the nodes as length and null count, then the buffers as offset and length,
    // then the variadic counts. The fourth entry, set for the null columns, is the number of rows
    // possible.
    MmapQueues q;
    std::string text;  // empty: accepted
    IpcField ipc = {};
  };
  // Most cases miss a limit by little. The body has 256 bytes, so 249 + 8 = 257 fails and 248 + 8
  // = 256 passes. Three Int32 values need 12 bytes and get 8; 16 validity bits need 2 bytes and
  // get 1; two texts need three offsets, 12 bytes, and get 11. With a null count of 0 the validity
  // entry is not checked, so even offset 4096 is accepted.
  const std::vector<Case> cases = {
      {"no field node", T::int32(), {{}, {{0, 0}, {0, 8}}, {}}, "out-of-spec: ExpectedBuffer"},
      {"negative node length", T::int32(), {{{-1, 0}}, {{0, 0}, {0, 8}}, {}}, "out-of-spec: NegativeFooterLength"},
      {"no buffer entry", T::int32(), {{{2, 0}}, {{0, 0}}, {}}, "out-of-spec ExpectedBuffer"},
      {"negative buffer offset", T::int32(), {{{2, 0}}, {{0, 0}, {-8, 8}}, {}}, "out-of-spec NegativeFooterLength"},
      {"one byte past the end", T::int32(), {{{2, 0}}, {{0, 0}, {249, 8}}, {}}, "buffer out of bounds"},
      {"range ending at the end", T::int32(), {{{2, 0}}, {{0, 0}, {248, 8}}, {}}, ""},
      {"values too short", T::int32(), {{{3, 0}}, {{0, 0}, {0, 8}}, {}}, "buffer's length is too small in mmap"},
      {"validity too short", T::int32(), {{{16, 1}}, {{0, 1}, {0, 64}}, {}}, "buffer's length is too small in mmap"},
      {"no-null validity not range-checked", T::int32(), {{{2, 0}}, {{4096, 8}, {0, 8}}, {}}, ""},
      {"offsets one byte short", T::utf8(), {{{2, 0}}, {{0, 0}, {64, 11}, {128, 3}}, {}},
       "buffer's length is too small in mmap"},
      {"offsets beyond the values", T::utf8(), {{{2, 0}}, {{0, 0}, {64, 12}, {128, 2}}, {}},
       "buffer's length is too small in mmap"},
      {"misaligned keys", dict_type, {{{2, 0}}, {{0, 0}, {66, 8}}, {}}, "buffer not aligned for mmap", with_dict},
      {"keys outside the dictionary", dict_type, {{{2, 0}}, {{0, 0}, {64, 8}}, {}}, "one of the dictionary keys is 2",
       with_dict},
      {"missing dictionary", dict_type, {{{2, 0}}, {{0, 0}, {0, 8}}, {}}, "out-of-spec: missing dictionary",
       with_missing_dict},
      {"fixed-size binary under an extension", ext_fsb, {{{1, 0}}, {{0, 0}, {0, 2}}, {}},
       "out-of-spec InvalidDataType"},
      {"no variadic count", T::utf8_view(), {{{1, 0}}, {{0, 0}, {0, 16}}, {}}, "expected variadic_buffer_count"},
      {"invalid text", T::utf8(), {{{1, 0}}, {{0, 0}, {64, 8}, {200, 2}}, {}}, "utf-8"},
      {"a null column longer than the batch", T::null(), {{{1000000000000, 0}}, {}, {}, 3},
       "out-of-spec: IPC: a null column of 1000000000000 rows where 3 are possible"},
      {"a null column within the batch", T::null(), {{{3, 0}}, {}, {}, 3}, ""},
      {"a union", T::union_(UnionType{{Field("a", T::int32(), true)}, std::nullopt, UnionMode::Sparse}),
       {{{1, 0}}, {{0, 1}}, {}}, "not yet implemented"},
      {"a 256-bit decimal", T::decimal256(40, 0), {{{1, 0}}, {{0, 0}, {0, 32}}, {}},
       "operator does not support primitive `Int256`"},
  };
  // These two bytes can start no valid UTF-8 text. The cases hold only offsets into the body, so
  // it is enough to set them before the loop maps anything.
  body.bytes[200] = 0xff;
  body.bytes[201] = 0xfe;
  for (const Case& c : cases) {
    auto r = map_one(body, c.dtype, c.q, dicts, c.ipc);
    if (c.text.empty()) {
      EXPECT_TRUE(r.has_value()) << c.name << ": " << r.error().display();
      continue;
    }
    ASSERT_FALSE(r.has_value()) << c.name;
    EXPECT_EQ(r.error().kind(), ErrorKind::ComputeError) << c.name;
    EXPECT_NE(std::string(r.error().message()).find(c.text), std::string::npos)
        << c.name << ": " << r.error().message();
    // Texts with these starts are compared whole, because some have a colon after "out-of-spec"
    // and others do not; a search for a part would not show extra text around them.
    if (c.text.starts_with("out-of-spec") || c.text.starts_with("buffer")) {
      EXPECT_EQ(r.error().message(), c.text) << c.name;
    }
  }
}

TEST(IpcMmapTest, ArraysKeepTheBytesAndMisalignedValuesAreCopied) {
  // Every byte is 1, so any eight of them read as 0x0101010101010101 whatever the offset or byte
  // order. The shared pointer lets the test count the holders.
  const auto block = std::make_shared<std::vector<uint8_t>>(64, uint8_t(1));
  const SharedBytes bytes(block, {block->data(), block->size()});
  IpcDictionaries none;
  // Aligned Int64 values point into the bytes and hold them.
  MmapQueues q{{{2, 0}}, {{0, 0}, {8, 16}}, {}};
  ASSERT_OK_AND_ASSIGN(ArrayRef aligned, mmap_import_array(bytes, 0, ArrowDataType::int64(), {}, none, q));
  // Equal addresses prove that the values were mapped in place; equal values alone would also fit
  // a copy.
  EXPECT_EQ(reinterpret_cast<const uint8_t*>(array_cast<PrimitiveArray<int64_t>>(*aligned).values().data()),
            block->data() + 8);
  // At 4 mod 8 they are copied; without a validity the copy holds no share of the bytes.
  MmapQueues q2{{{2, 0}}, {{0, 0}, {4, 16}}, {}};
  // The count is taken after the aligned array was made and so includes its share; only a share
  // held by the second array could raise it.
  const long before = block.use_count();
  ASSERT_OK_AND_ASSIGN(ArrayRef copied, mmap_import_array(bytes, 0, ArrowDataType::int64(), {}, none, q2));
  EXPECT_EQ(block.use_count(), before);
  EXPECT_EQ(array_cast<PrimitiveArray<int64_t>>(*copied).value(1), 0x0101010101010101LL);
  // The aligned array outlives every other holder and still reads its values.
  std::weak_ptr<std::vector<uint8_t>> weak = block;
  {
    const SharedBytes drop = std::move(const_cast<SharedBytes&>(bytes));
  }
  EXPECT_FALSE(weak.expired());
  EXPECT_EQ(array_cast<PrimitiveArray<int64_t>>(*aligned).value(0), 0x0101010101010101LL);
}

// Reads every value of a mapped array, as a frame built from it would.
void touch(const Array& a) {
  // The volatile sum keeps the compiler from dropping the reads. The result of the comparison is
  // not checked, since it only serves to go through the values and their copy.
  volatile size_t sink = a.null_count();
  for (size_t i = 0; i < a.len(); ++i) sink = sink + a.is_null(i);
  ArrayRef copy = a.slice_copy(0, a.len());
  sink = sink + arrays_equal(a, *copy);
}

// Damage may leave a readable file with other values, so success is allowed. What counts is that
// each array of such a read can be gone through to its end.
TEST(IpcMmapTest, DamagedBytesNeverCrash) {
  for (const auto& [name, maker] : ipc_type_table()) {
    if (name != "flat" && name != "categorical") continue;
    const std::vector<uint8_t> file = write_file(maker(), IpcCompression::None);
    // The wide file every few bytes: its footer and metadata are what the small one lacks.
    const size_t stride = name == "flat" ? 5 : 1;
    for (size_t i = 0; i < file.size(); i += stride) {
      for (const uint8_t value : {uint8_t(0xff), uint8_t(0x7f), uint8_t(1)}) {
        std::vector<uint8_t> b = file;
        b[i] = value;
        auto r = read_mapped(SharedBytes::from_vector(std::move(b)), std::nullopt);
        if (!r) continue;
        // Mapped arrays can point into the damaged bytes, so a successful read proves little until
        // their values are visited.
        for (const IpcBatch& batch : *r) {
          for (const ArrayRef& a : batch.arrays) touch(*a);
        }
      }
      // A strict prefix has lost the end of the file, where the footer length and magic are, and
      // must be refused. With i = 0 this covers the empty file.
      EXPECT_FALSE(read_mapped(SharedBytes::from_vector(std::vector<uint8_t>(file.begin(), file.begin() + i)),
                               std::nullopt)
                       .has_value());
    }
  }
}

}  // namespace
}  // namespace vexil::arrow::ipc
