/// The IPC file writer: its states, the layout of whole files and their Blocks, dictionaries over
/// several chunks, refusals that write nothing, and the owned-file form.
#include "vexil-arrow/io/ipc/write/file_writer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "ipc_test_util.h"
#include "vexil-arrow/array/dictionary/dictionary.h"
#include "vexil-arrow/tests/nested_util.h"
#include "vexil-testing/testing.h"

namespace vexil::arrow::ipc {
namespace {

using namespace vexil::arrow::test;
using vexil::arrow::ipc::test::parse_file;
using vexil::arrow::ipc::test::ParsedFile;

// Builds the schema in the order given, keyed by field name. The name is copied out first, because
// the order in which the arguments of `insert` are evaluated is not fixed and the field is moved
// in the same call.
std::shared_ptr<const ArrowFieldSchema> schema_of(std::vector<Field> fields) {
  auto s = std::make_shared<ArrowFieldSchema>();
  for (Field& f : fields) {
    const NameStr name = f.name;
    s->insert(name, std::move(f));
  }
  return s;
}

ArrowDataType categorical() { return T::dictionary(IntegerType::UInt32, T::utf8_view(), false); }

// Builds a column of the `categorical()` type: each key is an index into `values`, and a nullopt
// key is a null row. Keys {0, 1, nullopt} over {"x", "y"} read x, y, null.
ArrayRef dictionary(std::vector<std::optional<uint32_t>> keys, std::vector<std::optional<std::string>> values) {
  auto a = DictionaryArray<uint32_t>::try_new(categorical(), PrimitiveArray<uint32_t>::from_options(keys), texts(values));
  EXPECT_TRUE(a.has_value());
  return std::make_unique<DictionaryArray<uint32_t>>(std::move(*a));
}

const char* kStartTwice = "out-of-spec: The IPC file can only be started once";
const char* kWriteFirst =
    "out-of-spec: The IPC file must be started before it can be written to. Call `start` before `write`";
const char* kFinishFirst =
    "out-of-spec: The IPC file must be started before it can be finished. Call `start` before `finish`";

// Each case brings a fresh writer into a state with calls that must succeed, then makes one call
// that must be refused. The sink's bytes and the writer's state are compared before and after, so
// a refusal may neither write part of a message nor move the writer on. A finished writer refuses
// all three calls.
TEST(IpcFileWriterTest, CallsInTheWrongStateAreRefusedAndWriteNothing) {
  enum Op { Start, Write, Finish };
  struct Case {
    std::vector<Op> before;
    Op refused;
    const char* text;
  };
  const Case cases[] = {
      {{Start}, Start, kStartTwice},
      {{Start, Finish}, Start, kStartTwice},
      {{}, Write, kWriteFirst},
      {{Start, Finish}, Write, kWriteFirst},
      {{}, Finish, kFinishFirst},
      {{Start, Finish}, Finish, kFinishFirst},
  };
  auto schema = schema_of({Field("a", T::int64(), true)});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    VecSink sink;
    IpcFileWriter w(sink, schema, std::nullopt, IpcCompression::None);
    std::vector<ArrayRef> chunk = arrays(i64s({1, 2}));
    auto run = [&](Op op) -> Status {
      switch (op) {
        case Start: return w.start();
        case Write: return w.write(2, chunk);
        case Finish: return w.finish();
      }
      // Reached only for a value outside the enum, since each case of the switch returns.
      return ok();
    };
    for (Op op : c.before) ASSERT_OK(run(op));
    // A copy, so that bytes written by the refused call cannot change both sides of the
    // comparison.
    const std::vector<uint8_t> before = sink.bytes();
    const IpcWriterState state = w.state();
    Status st = run(c.refused);
    ASSERT_FALSE(st.has_value());
    EXPECT_EQ(st.error().kind(), ErrorKind::ComputeError);
    EXPECT_EQ(st.error().message(), c.text);
    EXPECT_EQ(sink.bytes(), before);
    EXPECT_EQ(w.state(), state);
  }
}

TEST(IpcFileWriterTest, AFileWithoutChunks) {
  VecSink sink;
  IpcFileWriter w(sink, schema_of({Field("a", T::int64(), true), Field("c", categorical(), true)}), std::nullopt,
                  IpcCompression::None);
  ASSERT_OK(w.start());
  ASSERT_OK(w.finish());
  ParsedFile p = parse_file(sink.bytes());
  // An IPC file ends with the footer, its length as a 4-byte integer and the 6-byte magic, so the
  // length sits 10 bytes before the end.
  const size_t footer = size_t(test::read_i32(p.bytes, p.bytes.size() - 10));
  // The parts are the padded magic (8), the Schema message, the end-of-stream marker (8), the
  // footer, and the length with the closing magic (10). An exact sum shows that nothing else was
  // written.
  EXPECT_EQ(p.bytes.size(), 8 + p.schema_framed + 8 + footer + 10);
  EXPECT_TRUE(p.metadata.blocks.empty());
  // The footer's dictionary list is present but empty, which is not the same as nullopt.
  ASSERT_TRUE(p.metadata.dictionaries.has_value());
  EXPECT_TRUE(p.metadata.dictionaries->empty());
  EXPECT_EQ(p.metadata.schema->len(), 2u);
  // No layout was passed, so the writer numbered the dictionaries itself; the first dictionary
  // column gets id 0 although it is the second field.
  EXPECT_EQ(p.metadata.ipc_schema.fields[1].dict_id, 0);
}

// Writes three chunks whose dictionary values are equal, under each compression, and follows the
// footer's Blocks through the file. One dictionary message must serve all the chunks, and a chunk
// without rows still gets a Block of its own.
TEST(IpcFileWriterTest, BlocksFollowEachOtherAndEqualDictionariesAreWrittenOnce) {
  for (IpcCompression c : {IpcCompression::None, IpcCompression::Lz4Frame, IpcCompression::Zstd}) {
    SCOPED_TRACE(int(c));
    VecSink sink;
    IpcFileWriter w(sink, schema_of({Field("a", T::int64(), true), Field("c", categorical(), true)}), std::nullopt, c);
    ASSERT_OK(w.start());
    ASSERT_OK(w.write(3, arrays(i64s({1, std::nullopt, 3}), dictionary({0, 1, std::nullopt}, {"x", "y"}))));
    ASSERT_OK(w.write(2, arrays(i64s({4, 5}), dictionary({1, 1}, {"x", "y"}))));
    ASSERT_OK(w.write(0, arrays(i64s({}), dictionary({}, {"x", "y"}))));
    auto metadata = std::make_shared<FieldMetadata>();
    metadata->emplace(NameStr("origin"), NameStr("test"));
    // Set after the chunks and before `finish`: the Schema message went out at `start`, but the
    // footer is written only at the end.
    w.set_custom_schema_metadata(metadata);
    ASSERT_OK(w.finish());
    ParsedFile p = parse_file(sink.bytes());
    ASSERT_EQ(p.metadata.dictionaries->size(), 1u);
    ASSERT_EQ(p.metadata.blocks.size(), 3u);
    // The dictionary comes first, right after the Schema message; every message follows the last.
    const IpcBlock& d = (*p.metadata.dictionaries)[0];
    EXPECT_EQ(d.offset, int64_t(8 + p.schema_framed));
    // The end of a message is offset + metadata length + body length. Each next Block must start
    // exactly there, so the writer leaves no gap or overlap between messages.
    int64_t at = d.offset + d.meta_data_length + d.body_length;
    for (const IpcBlock& b : p.metadata.blocks) {
      EXPECT_EQ(b.offset, at);
      at = b.offset + b.meta_data_length + b.body_length;
    }
    ASSERT_OK_AND_ASSIGN(const fb::DictionaryBatch* dict, dictionary_batch_of_message(p.dictionaries[0].message));
    EXPECT_EQ(dict->id(), 0);
    EXPECT_FALSE(dict->is_delta());
    // This is the number of dictionary values, "x" and "y", and not the number of rows that use
    // them.
    EXPECT_EQ(dict->data()->length(), 2);
    ASSERT_OK_AND_ASSIGN(const fb::RecordBatch* first, record_batch_of_message(p.batches[0].message));
    EXPECT_EQ(first->length(), 3);
    EXPECT_EQ(first->nodes()->size(), 2u);
    // Two buffers per column: validity and values for `a`, validity and keys for `c`. The strings
    // are in the dictionary message and do not count here.
    EXPECT_EQ(first->buffers()->size(), 4u);
    EXPECT_EQ(first->compression() != nullptr, c != IpcCompression::None);
    if (first->compression()) {
      // The enum's numeric value is compared with the codec in the file, so the enumerators have
      // to keep the numbers of the IPC format.
      EXPECT_EQ(first->compression()->codec(), int8_t(c));
    }
    // Column `c` sends only its keys in a record batch, so no view column is left that would need
    // a count of data buffers.
    EXPECT_EQ(first->variadic_buffer_counts(), nullptr);
    // Metadata only in the footer's schema.
    ASSERT_NE(p.metadata.custom_schema_metadata, nullptr);
    EXPECT_EQ(p.metadata.custom_schema_metadata->at(NameStr("origin")), NameStr("test"));
  }
}

TEST(IpcFileWriterTest, ADifferentDictionaryIsRefusedAndTheFileStaysReadable) {
  VecSink sink;
  IpcFileWriter w(sink, schema_of({Field("c", categorical(), true)}), std::nullopt, IpcCompression::None);
  ASSERT_OK(w.start());
  ASSERT_OK(w.write(2, arrays(dictionary({0, 1}, {"x", "y"}))));
  const size_t before = sink.bytes().size();
  // Has the same length and keys as the first chunk; only the second value differs, "z" for "y".
  // The comparison therefore has to look at the values.
  Status st = w.write(2, arrays(dictionary({0, 1}, {"x", "z"})));
  ASSERT_FALSE(st.has_value());
  EXPECT_EQ(st.error().kind(), ErrorKind::InvalidOperation);
  EXPECT_EQ(st.error().message(),
            "Dictionary replacement detected when writing IPC file format. Arrow IPC files only support a single "
            "dictionary for a given field across all batches.");
  EXPECT_EQ(sink.bytes().size(), before);
  // The refusal leaves the writer started, so `finish` still succeeds and the footer lists just
  // the first chunk and its dictionary.
  ASSERT_OK(w.finish());
  ParsedFile p = parse_file(sink.bytes());
  EXPECT_EQ(p.metadata.blocks.size(), 1u);
  EXPECT_EQ(p.metadata.dictionaries->size(), 1u);
}

TEST(IpcFileWriterTest, LayoutRefusalsComeBeforeAnyMessage) {
  // A nested dictionary in the second column: not even the first column's new dictionary is sent.
  ArrowDataType nested = T::dictionary(IntegerType::UInt32, categorical(), false);
  auto inner = dictionary({0, 1}, {"p", "q"});
  ASSERT_OK_AND_ASSIGN(auto outer, DictionaryArray<uint32_t>::try_new(
                                       nested, PrimitiveArray<uint32_t>::from_options(std::vector<std::optional<uint32_t>>{1, 0}),
                                       std::move(inner)));
  VecSink sink;
  IpcFileWriter w(sink, schema_of({Field("c", categorical(), true), Field("n", nested, true)}), std::nullopt,
                  IpcCompression::None);
  ASSERT_OK(w.start());
  const size_t before = sink.bytes().size();
  // The first column alone would be valid and would bring a new dictionary. The unchanged size
  // below shows that all columns are checked before the first message is sent.
  Status st = w.write(2, arrays(dictionary({0, 1}, {"x", "y"}), std::make_unique<DictionaryArray<uint32_t>>(outer)));
  ASSERT_FALSE(st.has_value());
  EXPECT_EQ(st.error().kind(), ErrorKind::InvalidOperation);
  EXPECT_EQ(st.error().message(), "nested dictionaries are not supported in IPC files");
  EXPECT_EQ(sink.bytes().size(), before);

  // A struct whose layout has one child for two fields.
  std::vector<IpcField> wrong = {IpcField{{IpcField{}}, std::nullopt}};
  auto s = struct_of({"a", "b"}, arrays(i64s({1}), i64s({2})));
  VecSink sink2;
  IpcFileWriter w2(sink2, schema_of({Field("s", s.dtype(), true)}), wrong, IpcCompression::None);
  // `start` accepts the layout that does not fit; the mismatch is found only when a chunk is
  // written against it.
  ASSERT_OK(w2.start());
  st = w2.write(1, arrays(std::make_unique<StructArray>(s)));
  ASSERT_FALSE(st.has_value());
  EXPECT_EQ(st.error().message(), "The number of fields in a struct must equal the number of children in IpcField");
  // A dictionary whose layout has no id.
  VecSink sink3;
  IpcFileWriter w3(sink3, schema_of({Field("c", categorical(), true)}), std::vector<IpcField>{IpcField{{IpcField{}}, 0}},
                   IpcCompression::None);
  ASSERT_OK(w3.start());
  std::vector<IpcField> no_id = {IpcField{{IpcField{}}, std::nullopt}};
  // The constructor's layout has id 0, so the error can only come from the layout passed with this
  // call, which takes its place.
  st = w3.write(1, arrays(dictionary({0}, {"x"})), &no_id);
  ASSERT_FALSE(st.has_value());
  EXPECT_EQ(st.error().message(), "Dictionaries must have an associated id");
}

// Writes the same chunk through a sink in memory and through a writer that owns a file, then
// compares all the bytes.
TEST(IpcFileWriterTest, TheOwnedFileFormWritesTheSameBytes) {
  auto schema = schema_of({Field("a", T::int64(), true), Field("t", T::utf8_view(), true)});
  auto write = [&](IpcFileWriter& w) {
    ASSERT_OK(w.start());
    ASSERT_OK(w.write(2, arrays(i64s({1, 2}), texts({"short", "a value longer than twelve bytes"}))));
    ASSERT_OK(w.finish());
  };
  VecSink sink;
  IpcFileWriter in_memory(sink, schema, std::nullopt, IpcCompression::Zstd);
  write(in_memory);
  // A writable array, because mkstemp puts the real name over the X characters; the later open and
  // unlink use that name.
  char path[] = "/tmp/vexil_ipc_writer_XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  {
    // `try_new` returns a writer that is already started, so there is no `start` here. The block
    // destroys the writer before the file is read back.
    ASSERT_OK_AND_ASSIGN(IpcFileWriter owned, IpcFileWriter::try_new(File(fd), schema, std::nullopt, IpcCompression::Zstd));
    ASSERT_OK(owned.write(2, arrays(i64s({1, 2}), texts({"short", "a value longer than twelve bytes"}))));
    ASSERT_OK(owned.finish());
  }
  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ::unlink(path);
  EXPECT_EQ(bytes, sink.bytes());
  ParsedFile p = parse_file(bytes);
  ASSERT_EQ(p.batches.size(), 1u);
  ASSERT_OK_AND_ASSIGN(const fb::RecordBatch* rb, record_batch_of_message(p.batches[0].message));
  ASSERT_NE(rb->variadic_buffer_counts(), nullptr);
  // "short" fits into its 16-byte view, which holds up to 12 bytes inline. The other string is
  // longer and needs a data buffer, so the one view column reports 1.
  EXPECT_EQ(rb->variadic_buffer_counts()->Get(0), 1);
}

}  // namespace
}  // namespace vexil::arrow::ipc
