/// The IPC file reader: every file of the writer's type table read back equal (all codecs),
/// projections and row limits, and corrupt files.
#include "vexil-arrow/io/ipc/read/reader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "type_table.h"
#include "vexil-arrow/array/binview/mutable.h"
#include "vexil-arrow/array/equal/equal.h"
#include "vexil-arrow/io/ipc/compression.h"
#include "vexil-arrow/io/ipc/write/file_writer.h"
#include "vexil-arrow/io/ipc/write/schema_internal.h"
#include "vexil-arrow/io/ipc/write/serialize.h"
#include "vexil-testing/testing.h"

// The hand-made batch specs name only the fields they change.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace vexil::arrow::ipc {
namespace {

using namespace vexil::arrow::ipc::test;

// Writes `spec` with `codec` into memory; returns the bytes and the arrays written, per batch.
struct Written {
  std::vector<uint8_t> bytes;
  // Indexed by batch, then by column; these are clones taken before the originals were handed to
  // the writer.
  std::vector<std::vector<ArrayRef>> batches;
};

// Takes the spec by value and empties its arrays. Callers that need the fields afterwards copy
// them before the call.
Written write_spec(FileSpec spec, IpcCompression codec) {
  auto schema = std::make_shared<ArrowFieldSchema>();
  for (const Field& f : spec.fields) schema->insert(f.name, f);
  VecSink sink;
  IpcFileWriter w(sink, schema, std::nullopt, codec);
  EXPECT_OK(w.start());
  Written out;
  for (auto& batch : spec.batches) {
    std::vector<ArrayRef> arrays;
    std::vector<ArrayRef> kept;
    const size_t n = batch.empty() ? 0 : batch[0].array->len();
    for (Piece& p : batch) {
      // The clone has to come before the move on the next line, which leaves the piece without its
      // array.
      kept.push_back(p.array->boxed_clone());
      arrays.push_back(std::move(p.array));
    }
    EXPECT_OK(w.write(n, arrays));
    out.batches.push_back(std::move(kept));
  }
  EXPECT_OK(w.finish());
  out.bytes = sink.bytes();
  return out;
}

// Same values and the same null slots, bit for bit.
void expect_same(const Array& want, const Array& got, const std::string& where) {
  // Unequal lengths end the helper here, because the row loop below would otherwise ask the
  // shorter array for rows it does not have. The assertion returns from this helper only, not from
  // the test that called it.
  ASSERT_EQ(want.len(), got.len()) << where;
  EXPECT_EQ(want.dtype(), got.dtype()) << where;
  EXPECT_TRUE(arrays_equal(want, got)) << where;
  // Comparing slot by slot names the first row that differs, which the single equality result
  // above cannot do.
  for (size_t i = 0; i < want.len(); ++i) EXPECT_EQ(want.is_null(i), got.is_null(i)) << where << " row " << i;
}

TEST(IpcReaderTest, EveryFileOfTheTypeTableReadsBackEqual) {
  const std::pair<IpcCompression, const char*> codecs[] = {
      {IpcCompression::None, "none"}, {IpcCompression::Lz4Frame, "lz4"}, {IpcCompression::Zstd, "zstd"}};
  for (const auto& [name, maker] : ipc_type_table()) {
    for (const auto& [codec, codec_name] : codecs) {
      const std::string where = name + "/" + codec_name;
      FileSpec spec = maker();
      // The fields are copied out here because the spec is moved into write_spec on the next line.
      const std::vector<Field> fields = spec.fields;
      Written w = write_spec(std::move(spec), codec);
      BytesIpcSource src(w.bytes);
      auto read = read_ipc_file(src);
      ASSERT_TRUE(read.has_value()) << where << ": " << read.error().display();
      ASSERT_EQ(read->metadata.schema->len(), fields.size()) << where;
      ASSERT_EQ(read->batches.size(), w.batches.size()) << where;
      for (size_t b = 0; b < w.batches.size(); ++b) {
        ASSERT_EQ(read->batches[b].arrays.size(), w.batches[b].size()) << where;
        // The writer takes the length from the first column, so a batch without columns must come
        // back with length 0.
        const size_t n = w.batches[b].empty() ? 0 : w.batches[b][0]->len();
        EXPECT_EQ(read->batches[b].length, n) << where;
        for (size_t c = 0; c < w.batches[b].size(); ++c) {
          expect_same(*w.batches[b][c], *read->batches[b].arrays[c], where + " batch " + std::to_string(b) + " " +
                                                                          fields[c].name.view().data());
        }
      }
      // Counts over the same source that was just read in full. A failed count becomes -1, which
      // no sum of lengths can equal, so it shows up as a mismatch.
      EXPECT_EQ(count_ipc_rows(src).value_or(-1),
                [&] {
                  int64_t t = 0;
                  for (const auto& b : w.batches) t += b.empty() ? 0 : int64_t(b[0]->len());
                  return t;
                }())
          << where;
    }
  }
}

// Reads batch `b` of `bytes` with a projection and a limit.
Result<IpcBatch> read_batch(const std::vector<uint8_t>& bytes, size_t b, const std::vector<size_t>* projection,
                            std::optional<size_t> limit) {
  // Follows the order the reader needs: the footer's metadata first, then all dictionaries, then
  // the one batch, whose dictionary columns refer to them by id. A null projection reads every
  // column, and an empty limit every row.
  BytesIpcSource src(bytes);
  VEXIL_ASSIGN_OR_RETURN(IpcFileMetadata meta, read_ipc_file_metadata(src));
  // Working buffers passed in by reference; scratch serves the dictionaries first and the batch
  // afterwards.
  std::vector<uint8_t> message, scratch;
  VEXIL_ASSIGN_OR_RETURN(IpcDictionaries dicts, read_file_dictionaries(src, meta, scratch));
  return read_record_batch_at(src, dicts, meta, projection, limit, b, message, scratch);
}

// Cuts a clone, so the original keeps its length. The cut is clamped, so a limit of 2 on a column
// of one row leaves that one row.
ArrayRef head(const Array& a, size_t n) {
  ArrayRef out = a.boxed_clone();
  out->slice(0, std::min(n, a.len()));
  return out;
}

// Each column alone (every column before it skipped) and every column under row limits of 0, 1
// and 2: dictionary keys cut with the values whole, list children cut at the last offset, struct
// children cut, union children whole.
TEST(IpcReaderTest, EveryColumnReadsAloneAndUnderARowLimit) {
  // The plain and the compressed buffers are both covered, as skipping and cutting have to work
  // for each.
  for (const IpcCompression codec : {IpcCompression::None, IpcCompression::Zstd}) {
    for (const auto& [name, maker] : ipc_type_table()) {
      FileSpec spec = maker();
      const std::vector<Field> fields = spec.fields;
      Written w = write_spec(std::move(spec), codec);
      for (size_t b = 0; b < w.batches.size(); ++b) {
        const auto& want = w.batches[b];
        for (size_t c = 0; c < want.size(); ++c) {
          const std::string where = name + " batch " + std::to_string(b) + " column " + std::to_string(c);
          // With column c alone, every earlier column has to give up exactly its own nodes,
          // buffers and variadic counts. One entry too many or too few would hand column c the
          // buffers of a neighbour.
          const std::vector<size_t> projection = {c};
          auto got = read_batch(w.bytes, b, &projection, std::nullopt);
          ASSERT_TRUE(got.has_value()) << where << ": " << got.error().display();
          ASSERT_EQ(got->arrays.size(), 1u);
          expect_same(*want[c], *got->arrays[0], where);
        }
        for (const size_t limit : {0, 1, 2}) {
          // A null projection keeps all columns, so a column that is cut must also leave the
          // queues right for the next one.
          auto got = read_batch(w.bytes, b, nullptr, limit);
          ASSERT_TRUE(got.has_value()) << name << ": " << got.error().display();
          for (size_t c = 0; c < want.size(); ++c) {
            const std::string where = name + " limit " + std::to_string(limit) + " column " + std::to_string(c);
            expect_same(*head(*want[c], limit), *got->arrays[c], where);
            if (got->arrays[c]->dtype().is(ArrowTypeTag::Union)) {
              const auto& u = static_cast<const UnionArray&>(*got->arrays[c]);
              const auto& o = static_cast<const UnionArray&>(*want[c]);
              // The comparison above sees only the rows within the limit, so the lengths of the
              // children are checked apart, against the uncut original. Cast to UnionArray is
              // valid here since the type tag was tested.
              for (size_t k = 0; k < u.num_fields(); ++k) EXPECT_EQ(u.field(k).len(), o.field(k).len()) << where;
            }
          }
        }
      }
    }
  }
}

// Row i of column c holds i * 10 + c, and is null where i % 7 is 3. Column 5 thus starts 5, 15,
// 25, null, 45. The values name their column, so a mix-up of columns shows, and each batch starts
// again at row 0.
Written int_file(const std::vector<size_t>& chunk_rows, size_t columns) {
  std::vector<std::string> names;
  for (size_t c = 0; c < columns; ++c) names.push_back("c" + std::to_string(c));
  std::vector<std::vector<Piece>> batches;
  for (const size_t n : chunk_rows) {
    std::vector<Piece> batch;
    for (size_t c = 0; c < columns; ++c) {
      std::vector<std::optional<int64_t>> v;
      for (size_t i = 0; i < n; ++i) v.push_back(i % 7 == 3 ? std::nullopt : std::optional<int64_t>(int64_t(i * 10 + c)));
      batch.push_back(ints<int64_t>(T::int64(), v));
    }
    batches.push_back(std::move(batch));
  }
  return write_spec(make("ints", names, std::move(batches)), IpcCompression::None);
}

TEST(IpcReaderTest, ProjectionsAndLimits) {
  struct Case {
    size_t columns;
    std::vector<size_t> projection;  // the caller's order
    std::optional<size_t> limit;
    // The rows expected are the smaller of the limit and the 100 rows written, so a limit of 1000
    // still gives 100.
    size_t rows;
  };
  const Case cases[] = {
      {3, {0}, std::nullopt, 100}, {7, {2, 5}, std::nullopt, 100}, {7, {3, 1}, std::nullopt, 100},
      {1, {0}, 10, 10},            {1, {0}, 1000, 100},           {4, {3, 0, 2}, 50, 50},
  };
  for (const Case& k : cases) {
    Written w = int_file({100}, k.columns);
    BytesIpcSource src(w.bytes);
    ASSERT_OK_AND_ASSIGN(IpcFileMetadata meta, read_ipc_file_metadata(src));
    // The file is read with the sorted column list, and apply_ipc_projection then puts the arrays
    // into the caller's order. Both steps need the same prepared projection.
    const IpcProjection p = prepare_ipc_projection(*meta.schema, k.projection);
    auto got = read_batch(w.bytes, 0, &p.sorted, k.limit);
    ASSERT_TRUE(got.has_value()) << got.error().display();
    const IpcBatch batch = apply_ipc_projection(std::move(*got), p);
    EXPECT_EQ(batch.length, k.rows);
    ASSERT_EQ(batch.arrays.size(), k.projection.size());
    for (size_t i = 0; i < k.projection.size(); ++i) {
      // The schema of the projection already follows the caller's order, so its field i belongs to
      // array i after the reordering.
      EXPECT_EQ(p.schema->get_at_index(i)->name.view(), "c" + std::to_string(k.projection[i]));
      expect_same(*head(*w.batches[0][k.projection[i]], k.rows), *batch.arrays[i], "case");
    }
  }
  Written w = int_file({1}, 3);
  BytesIpcSource src(w.bytes);
  ASSERT_OK_AND_ASSIGN(IpcFileMetadata meta, read_ipc_file_metadata(src));
  const std::vector<size_t> shuffled = {2, 0, 1};
  const IpcProjection p = prepare_ipc_projection(*meta.schema, shuffled);
  EXPECT_EQ(p.sorted, (std::vector<size_t>{0, 1, 2}));
  // Entry j is the place in the output of the j-th sorted column, not the other way round. For the
  // request 2, 0, 1, column 0 goes to place 1, column 1 to place 2 and column 2 to place 0, which
  // gives 1, 2, 0.
  EXPECT_EQ(p.reorder, (std::vector<size_t>{1, 2, 0}));
  // A column asked for twice is treated as a caller's mistake and panics, rather than giving an
  // error result.
  const std::vector<size_t> twice = {1, 1};
  EXPECT_PANIC("The projection on IPC must not contain duplicates", prepare_ipc_projection(*meta.schema, twice));
}

// A view array's body entries are its validity, its views and then every data buffer whole; a
// skip takes exactly those (one node, 2 + c entries, one count c), so the column after it reads.
TEST(IpcReaderTest, ViewSkipsFollowTheWrittenBodyOrder) {
  // Texts of 7000 bytes are far too long to be stored inside their 16-byte views, so they go to
  // data buffers. The null at the end adds a seventh view and makes a validity necessary.
  Utf8ViewBuilder b;
  for (int i = 0; i < 6; ++i) b.push_value(std::string(7000, char('a' + i)));
  b.push_null();
  Piece text;
  text.array = std::make_unique<Utf8ViewArray>(std::move(b).finish());
  const auto c = int64_t(array_cast<Utf8ViewArray>(*text.array).data_buffers()->size());
  // With fewer than two data buffers the test would not show that a skip follows the count, so it
  // stops here in that case.
  ASSERT_GE(c, 2);
  // This column has a null too, so a skip that ends one entry off would be seen in its validity as
  // well as its values.
  Piece after = ints<int64_t>(T::int64(), {1, 2, 3, 4, 5, 6, std::nullopt});
  std::vector<ArrayRef> cols;
  cols.push_back(text.array->boxed_clone());
  cols.push_back(after.array->boxed_clone());
  IpcBodyWriter w;
  EncodedIpcMessage m;
  ASSERT_OK(encode_record_batch(7, cols, IpcCompression::None, w, m));
  // Only the view column adds a variadic count. The buffers are its validity, its views and c data
  // buffers, then a validity and the values of the second column, which makes 2 + c + 2.
  EXPECT_EQ(w.variadic_counts, (std::vector<int64_t>{c}));
  ASSERT_EQ(w.buffers.size(), size_t(2 + c + 2));
  EXPECT_EQ(w.buffers[1].length, 7 * 16);  // the views
  int64_t data = 0;
  // The data buffers start after the validity and the views. Their recorded lengths add up to
  // 42000, so they count the text alone, without padding.
  for (int64_t k = 0; k < c; ++k) data += w.buffers[size_t(2 + k)].length;
  EXPECT_EQ(data, 6 * 7000);
  std::vector<std::vector<Piece>> batches(1);
  batches[0].push_back(std::move(text));
  batches[0].push_back(std::move(after));
  Written file = write_spec(make("views", {"text", "n"}, std::move(batches)), IpcCompression::None);
  // Only the second column is asked for, so the reader has to step over all the entries checked
  // above.
  const std::vector<size_t> second = {1};
  auto got = read_batch(file.bytes, 0, &second, std::nullopt);
  ASSERT_TRUE(got.has_value()) << got.error().display();
  expect_same(*file.batches[0][1], *got->arrays[0], "after the skipped views");
}

TEST(IpcReaderTest, CountRowsSumsTheBatches) {
  // The batch of no rows in the middle must neither end the count nor add to it: 2 + 0 + 5 = 7.
  Written w = int_file({2, 0, 5}, 2);
  BytesIpcSource src(w.bytes);
  EXPECT_EQ(count_ipc_rows(src).value_or(-1), 7);
}

// Hand-made files: a schema, messages framed as given, and a footer whose blocks can be changed.
struct Crafted {
  struct Message {
    // Given without padding; bytes() pads it to a multiple of eight. The body, by contrast, is
    // written just as it is.
    std::vector<uint8_t> flatbuffer;
    std::vector<uint8_t> body;
    // Chooses the footer list that gets the block of this message; the bytes of the message do not
    // depend on it.
    bool dictionary = false;
  };
  std::vector<Field> fields;
  std::vector<IpcField> ipc_fields;
  std::vector<Message> messages;
  // When false, a message starts at once with its length, so its prefix takes four bytes and not
  // eight.
  bool continuation = true;
  /// Marks the schema big-endian (the bodies are the caller's).
  bool big_endian = false;
  // When false, the list is left out of the footer altogether, which differs from writing an empty
  // one.
  bool footer_batches = true;
  bool footer_schema = true;
  // Receives the dictionary blocks and then the batch blocks, after the messages have been laid
  // out. A change here makes the footer disagree with the messages, which themselves stay as they
  // were.
  std::function<void(std::vector<IpcBlock>&, std::vector<IpcBlock>&)> edit_blocks;

  // Builds the file anew on each call without changing the object, so a test can alter one setting
  // and call it again for the next case.
  std::vector<uint8_t> bytes() const {
    std::vector<uint8_t> out = {'A', 'R', 'R', 'O', 'W', '1', 0, 0};
    auto put32 = [&](int32_t v) {
      uint8_t b[4];
      std::memcpy(b, &v, 4);
      out.insert(out.end(), b, b + 4);
    };
    auto schema = std::make_shared<ArrowFieldSchema>();
    for (const Field& f : fields) schema->insert(f.name, f);
    std::vector<Message> all;
    // The writer leaves the default endianness out; stored explicitly, it can be set to Big.
    auto mark_big = [&](const fb::Schema* sc) {
      if (!big_endian) return;
      // The field is located in the finished buffer and overwritten there, so this has to run
      // after Finish and before the bytes are copied out. An absent field has no address, which is
      // why both builders force defaults under the same flag.
      const auto* t = reinterpret_cast<const flatbuffers::Table*>(sc);
      const int16_t big = 1;
      std::memcpy(const_cast<uint8_t*>(t->GetAddressOf(fb::Schema::VT_ENDIANNESS)), &big, 2);
    };
    {
      flatbuffers::FlatBufferBuilder b;
      b.ForceDefaults(big_endian);
      auto st = build_ipc_schema_table(b, *schema, ipc_fields, nullptr);
      b.Finish(fb::CreateMessage(b, 4, fb::MessageHeader_Schema, st.Union(), 0));
      mark_big(fb::GetMessage(b.GetBufferPointer())->header_as_Schema());
      // The schema goes in first and so starts at offset 8, right after the padded magic. The loop
      // below relies on this to tell it from the other messages.
      all.push_back({{b.GetBufferPointer(), b.GetBufferPointer() + b.GetSize()}, {}, false});
    }
    all.insert(all.end(), messages.begin(), messages.end());
    std::vector<IpcBlock> dicts, batches;
    for (const Message& m : all) {
      const size_t start = out.size();
      // Rounds up to a multiple of eight: 13 + 7 = 20 becomes 16, and 16 + 7 = 23 stays 16.
      const size_t padded = (m.flatbuffer.size() + 7) & ~size_t(7);
      if (continuation) put32(-1);
      put32(int32_t(padded));
      out.insert(out.end(), m.flatbuffer.begin(), m.flatbuffer.end());
      out.resize(out.size() + padded - m.flatbuffer.size(), 0);
      // Measured from the start of the framing, so it includes the marker, if there is one, and
      // the length. A padded flatbuffer of 16 bytes gives 24 with the marker and 20 without. The
      // body begins at this distance from the block's offset.
      const size_t meta = out.size() - start;
      out.insert(out.end(), m.body.begin(), m.body.end());
      if (start == 8) continue;  // the Schema message has no block
      (m.dictionary ? dicts : batches).push_back({int64_t(start), int32_t(meta), int64_t(m.body.size())});
    }
    // The end of the stream is written with its marker even when the messages have none.
    put32(-1);
    put32(0);
    if (edit_blocks) edit_blocks(dicts, batches);
    flatbuffers::FlatBufferBuilder b;
    b.ForceDefaults(big_endian);
    auto to_fb = [&](const std::vector<IpcBlock>& v) {
      std::vector<fb::Block> blocks;
      for (const IpcBlock& x : v) blocks.emplace_back(x.offset, x.meta_data_length, x.body_length);
      return b.CreateVectorOfStructs(blocks);
    };
    // An offset of 0 leaves the field out of the footer, and the same is done for the batches
    // below.
    auto s = footer_schema ? build_ipc_schema_table(b, *schema, ipc_fields, nullptr) : 0;
    auto d = to_fb(dicts);
    auto r = footer_batches ? to_fb(batches) : 0;
    b.Finish(fb::CreateFooter(b, 4, s, d, r));
    // The footer carries its own copy of the schema, so it has to be marked as well as the Schema
    // message. This happens before the buffer is appended to the file.
    if (footer_schema) mark_big(flatbuffers::GetRoot<fb::Footer>(b.GetBufferPointer())->schema());
    out.insert(out.end(), b.GetBufferPointer(), b.GetBufferPointer() + b.GetSize());
    // The footer length follows the footer, and the six bytes of magic close the file. Together
    // they are the ten-byte tail from which a reader finds its way back.
    put32(int32_t(b.GetSize()));
    out.insert(out.end(), {'A', 'R', 'R', 'O', 'W', '1'});
    return out;
  }
};

// The defaults describe two Int64 rows without nulls: one node, an empty validity entry and 16
// bytes of values. A test names only what it changes, and nothing checks that the parts agree, so
// inconsistent batches can be made.
struct BatchSpec {
  int64_t length = 2;
  // Each pair is the length and the null count of a field, parents before their children.
  std::vector<std::pair<int64_t, int64_t>> nodes = {{2, 0}};
  // Each pair is the offset within the body and the length in bytes.
  std::vector<std::pair<int64_t, int64_t>> buffers = {{0, 0}, {0, 16}};
  // Kept as a raw byte so that a value no codec has can be written too. The tests below use 0 for
  // LZ4 and 1 for Zstd.
  std::optional<int8_t> codec;
  std::optional<std::vector<int64_t>> variadic;
  // When set, the record batch is wrapped in a dictionary batch of this id. The delta flag has an
  // effect only then.
  std::optional<int64_t> dictionary_id;
  bool delta = false;
  // Applies to plain record batches alone, since a dictionary message is always written with
  // version 4.
  int16_t version = 4;
};

// Serialises the numbers of the spec unchanged. The message's own body length is left at 0, so the
// length of the body is found only in the footer's block.
std::vector<uint8_t> batch_message(const BatchSpec& spec) {
  flatbuffers::FlatBufferBuilder b;
  std::vector<fb::FieldNode> nodes;
  for (auto [l, n] : spec.nodes) nodes.emplace_back(l, n);
  std::vector<fb::Buffer> buffers;
  for (auto [o, l] : spec.buffers) buffers.emplace_back(o, l);
  auto nv = b.CreateVectorOfStructs(nodes);
  auto bv = b.CreateVectorOfStructs(buffers);
  flatbuffers::Offset<fb::BodyCompression> c;
  // Without a codec the offset stays null and the batch has no compression table, which is how an
  // uncompressed batch is told apart. The variadic counts below work the same way.
  if (spec.codec) c = fb::CreateBodyCompression(b, *spec.codec, 0);
  flatbuffers::Offset<flatbuffers::Vector<int64_t>> v;
  if (spec.variadic) v = b.CreateVector(*spec.variadic);
  auto rb = fb::CreateRecordBatch(b, spec.length, nv, bv, c, v);
  if (spec.dictionary_id) {
    auto d = fb::CreateDictionaryBatch(b, *spec.dictionary_id, rb, spec.delta);
    b.Finish(fb::CreateMessage(b, 4, fb::MessageHeader_DictionaryBatch, d.Union(), 0));
  } else {
    b.Finish(fb::CreateMessage(b, spec.version, fb::MessageHeader_RecordBatch, rb.Union(), 0));
  }
  return {b.GetBufferPointer(), b.GetBufferPointer() + b.GetSize()};
}

// The values 1 and 2 as little-endian Int64, so only the lowest byte of each is set.
std::vector<uint8_t> int64_body() {
  std::vector<uint8_t> body(16, 0);
  body[0] = 1;
  body[8] = 2;
  return body;
}

// A file with one nullable Int64 column "a" and one batch. The spec and the body are taken as they
// are, whether or not they fit each other.
Crafted int64_file(BatchSpec spec, std::vector<uint8_t> body) {
  Crafted c;
  c.fields = {Field(NameStr("a"), T::int64(), true)};
  c.ipc_fields = {IpcField{}};
  c.messages.push_back({batch_message(spec), std::move(body), false});
  return c;
}

// Changes the declared type of the first column but neither the messages nor their bodies, so old
// bytes are read as the new type. The IPC fields are derived again because a dictionary column
// needs an id there; the first one gets id 0.
Crafted with_type(Crafted c, ArrowDataType t) {
  c.fields[0].dtype = std::move(t);
  c.ipc_fields = ipc_fields_for_schema([&] {
    ArrowFieldSchema s;
    for (const Field& f : c.fields) s.insert(f.name, f);
    return s;
  }());
  return c;
}

TEST(IpcReaderTest, CountRowsRefusesNegativeAndOverflowingLengths) {
  {
    // The count goes by the length in the message, so a negative one must be refused and not
    // subtracted from the sum.
    const std::vector<uint8_t> b = int64_file({.length = -1}, int64_body()).bytes();
    BytesIpcSource src(b);
    auto r = count_ipc_rows(src);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().display(), "out-of-spec: NegativeFooterLength");
  }
  // Two batches of the largest length overflow the 64-bit sum. The body holds only two values, so
  // a count that got this far did not compare the lengths with it.
  Crafted c = int64_file({.length = std::numeric_limits<int64_t>::max()}, int64_body());
  c.messages.push_back(c.messages[0]);
  const std::vector<uint8_t> b = c.bytes();
  BytesIpcSource src(b);
  auto r = count_ipc_rows(src);
  ASSERT_FALSE(r.has_value());
  EXPECT_NE(r.error().display().find("overflow"), std::string::npos) << r.error().display();
}

// A column whose dictionary id no dictionary batch delivered names the id and the ids read (in
// any order), before any entry of the column is taken.
TEST(IpcReaderTest, AMissingDictionaryNamesTheIdsRead) {
  const T dict = T::dictionary(IntegerType::UInt32, T::utf8(), false);
  // One text: the offsets 0 and 1 fill the first eight bytes and the letter follows at byte 8. The
  // values_body below is laid out to match.
  const BatchSpec values = {.length = 1, .nodes = {{1, 0}}, .buffers = {{0, 0}, {0, 8}, {8, 1}}};
  std::vector<uint8_t> values_body(16, 0);
  values_body[4] = 1;
  values_body[8] = 'a';
  for (const bool delivered : {true, false}) {
    Crafted c;
    // The column with id 7 comes first, and no dictionary is ever sent for it, so the read stops
    // there even if ids 0 and 1 were delivered.
    for (const auto& [name, id] : {std::pair{"d7", 7}, std::pair{"d0", 0}, std::pair{"d1", 1}}) {
      c.fields.push_back(Field(NameStr(name), dict, true));
      IpcField f;
      f.dict_id = id;
      c.ipc_fields.push_back(f);
    }
    if (delivered) {
      for (const int64_t id : {0, 1}) {
        BatchSpec v = values;
        v.dictionary_id = id;
        c.messages.push_back({batch_message(v), values_body, true});
      }
    }
    // This batch has one node and two buffers for three columns. Had the reader taken entries
    // first, a later column could have failed with another text.
    c.messages.push_back({batch_message({}), int64_body(), false});
    const std::vector<uint8_t> bytes = c.bytes();
    BytesIpcSource src(bytes);
    auto r = read_ipc_file(src);
    ASSERT_FALSE(r.has_value());
    const std::string text = r.error().display();
    if (delivered) {
      // Both orders are accepted because the ids may come from a container without a fixed order.
      EXPECT_TRUE(text == "Dictionary id 7 not found. Valid ids: {0, 1}" ||
                  text == "Dictionary id 7 not found. Valid ids: {1, 0}")
          << text;
    } else {
      EXPECT_EQ(text, "Dictionary id 7 not found. Valid ids: {}");
    }
  }
}

// Truncated, corrupt and hostile files: each fails with its own text, without a crash or a read
// outside the bytes (the sanitizer build runs this table).
TEST(IpcReaderTest, CorruptFilesFailWithTheirText) {
  const std::vector<uint8_t> good = int64_file({}, int64_body()).bytes();
  // Overwrites bytes counted from the end of a valid file. The tail is ten bytes, so 10 is the
  // start of the footer length and 1 is the last letter of the magic.
  auto patched = [&](size_t from_end, std::vector<uint8_t> with) {
    std::vector<uint8_t> b = good;
    std::memcpy(b.data() + b.size() - from_end, with.data(), with.size());
    return b;
  };
  auto utf8_offsets = [] {
    std::vector<uint8_t> body(64, 0);
    // The middle offset is larger than the last. The case declares 3 bytes of values, which agrees
    // with the last offset, so a look at the end alone would accept the array; only the comparison
    // of neighbours finds the fall from 5 to 3.
    const int32_t offs[] = {0, 5, 3};
    std::memcpy(body.data(), offs, sizeof offs);
    std::memcpy(body.data() + 16, "abcde", 5);
    return body;
  };
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    ErrorKind kind;
    std::string text;
  };
  std::vector<Case> cases;
  cases.push_back({"bad tail magic", patched(1, {'2'}), ErrorKind::ComputeError, "out-of-spec: InvalidFooter"});
  cases.push_back({"feather v1", patched(10, {'F', 'E', 'A', '1', 0, 0}), ErrorKind::ComputeError,
                   "feather v1 not supported"});
  cases.push_back({"footer length -1", patched(10, {0xff, 0xff, 0xff, 0xff}), ErrorKind::ComputeError,
                   "out-of-spec: NegativeFooterLength"});
  // A length of 2147483647 is positive and passes the sign check, but stepping back by that much
  // leads before the start of the file, which gives an IO error.
  cases.push_back({"footer length past the start", patched(10, {0xff, 0xff, 0xff, 0x7f}), ErrorKind::IO,
                   "invalid seek to a negative or overflowing position"});
  // Nine bytes are one short of the tail, so the seek to its start already fails.
  cases.push_back({"9 bytes", std::vector<uint8_t>(good.end() - 9, good.end()), ErrorKind::IO,
                   "invalid seek to a negative or overflowing position"});
  {
    // The same object is changed from case to case: without the batches, then without both, then
    // without the schema alone. The middle one shows that missing batches are reported before a
    // missing schema.
    Crafted c = int64_file({}, int64_body());
    c.footer_batches = false;
    cases.push_back({"no record batches", c.bytes(), ErrorKind::ComputeError, "out-of-spec: MissingRecordBatches"});
    c.footer_schema = false;
    cases.push_back({"neither", c.bytes(), ErrorKind::ComputeError, "out-of-spec: MissingRecordBatches"});
    c.footer_batches = true;
    cases.push_back({"no schema", c.bytes(), ErrorKind::ComputeError, "out-of-spec: MissingSchema"});
  }
  {
    Crafted c = int64_file({}, int64_body());
    // Offset 8 is where the Schema message lies, so the reader finds a well-formed message of the
    // wrong kind.
    c.edit_blocks = [](auto&, auto& batches) { batches[0].offset = 8; };
    cases.push_back({"schema at a batch block", c.bytes(), ErrorKind::ComputeError, "out-of-spec: UnexpectedMessageType"});
  }
  {
    Crafted c = int64_file({}, int64_body());
    c.edit_blocks = [](auto&, auto& batches) { batches[0].meta_data_length = -1; };
    cases.push_back({"batch metadata -1", c.bytes(), ErrorKind::ComputeError, "out-of-spec: NegativeFooterLength"});
  }
  {
    Crafted c = with_type(int64_file({}, {}), T::dictionary(IntegerType::UInt32, T::utf8(), false));
    c.messages.insert(c.messages.begin(), {batch_message({.dictionary_id = 0}), {}, true});
    // A negative metadata length has a different text for a dictionary block than for a batch
    // block, so each gets its own case.
    c.edit_blocks = [](auto& dicts, auto&) { dicts[0].meta_data_length = -1; };
    cases.push_back({"dictionary metadata -1", c.bytes(), ErrorKind::ComputeError,
                     "out-of-spec: UnexpectedNegativeInteger"});
    // The edit has to be cleared, or the two cases after it would fail on the block and never
    // reach the id or the delta flag.
    c.edit_blocks = nullptr;
    c.messages[0].flatbuffer = batch_message({.dictionary_id = 7});
    cases.push_back({"dictionary id 7", c.bytes(), ErrorKind::ComputeError, "out-of-spec: InvalidId { requested_id: 7 }"});
    c.messages[0].flatbuffer = batch_message({.dictionary_id = 0, .delta = true});
    cases.push_back({"delta dictionary", c.bytes(), ErrorKind::ComputeError, "delta dictionary batches not supported"});
  }
  cases.push_back({"negative buffer length", int64_file({.buffers = {{0, 0}, {0, -1}}}, int64_body()).bytes(),
                   ErrorKind::ComputeError, "out-of-spec: NegativeFooterLength"});
  cases.push_back({"negative node length", int64_file({.nodes = {{-2, 0}}}, int64_body()).bytes(),
                   ErrorKind::ComputeError, "out-of-spec: NegativeFooterLength"});
  {
    const std::vector<uint8_t> b = int64_file({.buffers = {{0, 0}, {0, 1 << 20}}}, int64_body()).bytes();
    cases.push_back({"buffers past the file", b, ErrorKind::ComputeError,
                     "out-of-spec: InvalidBuffersLength { buffers_size: 1048576, file_size: " +
                         std::to_string(b.size()) + " }"});
  }
  // A null column has no buffers whose size could limit its length, so the row count itself is
  // checked against a maximum.
  cases.push_back({"null column of 2^40 rows",
                   with_type(int64_file({.length = int64_t(1) << 40, .nodes = {{int64_t(1) << 40, 0}}, .buffers = {}},
                                        {}),
                             T::null())
                       .bytes(),
                   ErrorKind::ComputeError,
                   "out-of-spec: IPC: a Null column of 1099511627776 rows exceeds the 4294967294 rows a column holds"});
  cases.push_back({"fixed-size list of width 0",
                   with_type(int64_file({.buffers = {{0, 0}}}, {}),
                             T::fixed_size_list(Field(NameStr("item"), T::int64(), true), 0))
                       .bytes(),
                   ErrorKind::ComputeError, "not yet implemented: Cannot read zero sized arrays from IPC"});
  // 2^40 rows of 2147483647 bytes need about 2^71 bytes, more than 64 bits can hold. The text
  // shows the largest 64-bit number in place of a wrapped, small and seemingly possible size.
  cases.push_back({"fixed-size binary past a 64-bit size",
                   with_type(int64_file({.length = int64_t(1) << 40, .nodes = {{int64_t(1) << 40, 0}}}, int64_body()),
                             T::fixed_size_binary(0x7fffffff))
                       .bytes(),
                   ErrorKind::ComputeError,
                   "out-of-spec: InvalidBuffer { length: 18446744073709551615, type_name: \"u8\", "
                   "required_number_of_bytes: 18446744073709551615, buffer_length: 16 }"});
  cases.push_back({"decimal256", with_type(int64_file({}, int64_body()), T::decimal256(40, 2)).bytes(),
                   ErrorKind::ComputeError, "operator does not support primitive `Int256`"});
  cases.push_back({"day-time interval", with_type(int64_file({}, int64_body()), T::interval(IntervalUnit::DayTime)).bytes(),
                   ErrorKind::ComputeError, "operator does not support primitive `DaysMs`"});
  cases.push_back({"fixed-size binary of width 0",
                   with_type(int64_file({}, int64_body()), T::fixed_size_binary(0)).bytes(), ErrorKind::ComputeError,
                   "FixedSizeBinaryArray expects a positive size"});
  // 2^62 values of eight bytes make 2^65 bytes, so the size must be refused before any memory is
  // asked for.
  cases.push_back({"compressed values past a 64-bit size",
                   int64_file({.length = int64_t(1) << 62, .nodes = {{int64_t(1) << 62, 0}}, .codec = 1}, int64_body())
                       .bytes(),
                   ErrorKind::ComputeError,
                   "OOM: memory allocation failed because the computed capacity exceeded the collection's maximum"});
  // The one entry is used up as the validity, and the values find the list empty.
  cases.push_back({"short buffer list", int64_file({.buffers = {{0, 0}}}, int64_body()).bytes(),
                   ErrorKind::ComputeError, "out-of-spec: ExpectedBuffer"});
  cases.push_back({"short values buffer", int64_file({.buffers = {{0, 0}, {0, 15}}}, int64_body()).bytes(),
                   ErrorKind::ComputeError,
                   "out-of-spec: InvalidBuffer { length: 2, type_name: \"i64\", required_number_of_bytes: 16, "
                   "buffer_length: 15 }"});
  // 17 rows need three bytes of validity and two bytes hold 16 bits. The null count of 1 matters,
  // and the values are long enough with 17 * 8 = 136 bytes, so the bitmap is the only fault.
  cases.push_back({"bitmap too short", int64_file({.length = 17, .nodes = {{17, 1}}, .buffers = {{0, 2}, {0, 136}}},
                                                  std::vector<uint8_t>(136, 0)).bytes(),
                   ErrorKind::ComputeError, "out-of-spec: InvalidBitmap { length: 17, number_of_bits: 16 }"});
  cases.push_back({"offsets 0 5 3",
                   with_type(int64_file({.nodes = {{2, 0}}, .buffers = {{0, 0}, {0, 12}, {16, 3}}}, utf8_offsets()),
                             T::utf8()).bytes(),
                   ErrorKind::ComputeError, "offsets must be monotonically increasing"});
  cases.push_back({"unknown version", int64_file({.version = 9}, int64_body()).bytes(), ErrorKind::ComputeError,
                   "out-of-spec: InvalidFlatbufferVersion"});
  cases.push_back({"codec byte 2", int64_file({.codec = 2}, int64_body()).bytes(), ErrorKind::ComputeError,
                   "out-of-spec: InvalidFlatbufferCompression"});
  // The 32 bytes hold two whole views of 16 bytes each; the only thing lacking is the count of
  // data buffers.
  cases.push_back({"view without variadic count",
                   with_type(int64_file({.buffers = {{0, 0}, {0, 32}}}, std::vector<uint8_t>(32, 0)), T::utf8_view())
                       .bytes(),
                   ErrorKind::ComputeError, "IPC: unable to fetch the variadic buffers"});
  {
    Crafted c = int64_file({}, int64_body());
    // The size is taken before the block is edited, which holds because a block has a fixed width
    // in the footer. Two bytes remain after the offset, too few for the first word of a message.
    const size_t size = c.bytes().size();
    c.edit_blocks = [size](auto&, auto& batches) { batches[0].offset = int64_t(size) - 2; };
    cases.push_back({"block at the tail", c.bytes(), ErrorKind::IO, "failed to fill whole buffer"});
  }
  {
    Crafted c = int64_file({}, int64_body());
    // Twelve bytes on, the reader is past the marker and the length and takes part of the
    // flatbuffer for framing. Which check stops it depends on those bytes, so only the common
    // start of the text is expected.
    c.edit_blocks = [](auto&, auto& batches) { batches[0].offset += 12; };
    cases.push_back({"block inside a message", c.bytes(), ErrorKind::ComputeError, "out-of-spec:"});
  }
  // The kind must match exactly but the text only has to occur in the message, as some cases give
  // just a part of it.
  for (const Case& k : cases) {
    BytesIpcSource src(k.bytes);
    auto r = read_ipc_file(src);
    ASSERT_FALSE(r.has_value()) << k.name;
    EXPECT_EQ(r.error().kind(), k.kind) << k.name << ": " << r.error().display();
    EXPECT_NE(r.error().display().find(k.text), std::string::npos) << k.name << ": " << r.error().display();
  }
}

// Every byte of small files (plain and compressed, dictionaries and nested columns) overwritten in
// turn, and every prefix: each read fails cleanly or succeeds; the sanitizer build checks that no
// read leaves the bytes.
TEST(IpcReaderTest, DamagedBytesNeverCrash) {
  std::vector<std::vector<uint8_t>> files;
  for (const auto& [name, maker] : ipc_type_table()) {
    // Only these files are used, since the loops below read each file four times per byte.
    if (name != "categorical" && name != "sliced") continue;
    files.push_back(write_spec(maker(), IpcCompression::None).bytes);
    files.push_back(write_spec(maker(), IpcCompression::Lz4Frame).bytes);
  }
  for (const std::vector<uint8_t>& file : files) {
    for (size_t i = 0; i < file.size(); ++i) {
      // The values set all bits, all but the top bit, or none, which turns lengths and offsets
      // negative, very large or zero.
      for (const uint8_t value : {uint8_t(0xff), uint8_t(0x7f), uint8_t(0)}) {
        std::vector<uint8_t> b = file;
        b[i] = value;
        BytesIpcSource src(b);
        (void)read_ipc_file(src);
      }
      // Each prefix lacks at least the last byte of the file and so has no valid tail; unlike the
      // damaged copies it has to fail.
      BytesIpcSource prefix(std::span(file.data(), i));
      EXPECT_FALSE(read_ipc_file(prefix).has_value());
    }
  }
}

// Compressed buffers: the -1 prefix marks bytes stored as they are; where the field node gives the
// size, another prefix is not trusted (a writer that stores the compressed length there reads
// right); negative prefixes, short buffers and node lengths no stream of that size can decode to
// are refused before anything is allocated from them.
TEST(IpcReaderTest, CompressedBufferPrefixes) {
  // Lays out a compressed buffer: eight bytes of prefix, then the stream or the stored bytes.
  auto body_with = [](int64_t prefix, const std::vector<uint8_t>& rest) {
    std::vector<uint8_t> body(8 + rest.size());
    std::memcpy(body.data(), &prefix, 8);
    std::copy(rest.begin(), rest.end(), body.begin() + 8);
    return body;
  };
  const std::vector<uint8_t> raw = int64_body();
  std::vector<uint8_t> zstd;
  ASSERT_OK(compress_zstd(raw, zstd));
  // The length in the buffer entry includes the eight bytes of prefix, so the stream itself is
  // zlen - 8 bytes long.
  const int64_t zlen = int64_t(zstd.size()) + 8;
  // The first body is not compressed at all, and its codec of 0 is never needed: 8 + 16 bytes give
  // the length 24. In the second the prefix states the compressed size although the two values
  // decode to 16 bytes, and the node's length decides.
  const std::pair<const char*, std::vector<uint8_t>> reads[] = {
      {"-1 prefix", int64_file({.buffers = {{0, 0}, {0, 24}}, .codec = 0}, body_with(-1, raw)).bytes()},
      {"the compressed length as prefix",
       int64_file({.buffers = {{0, 0}, {0, zlen}}, .codec = 1}, body_with(zlen - 8, zstd)).bytes()},
  };
  for (const auto& [name, b] : reads) {
    BytesIpcSource src(b);
    auto got = read_ipc_file(src);
    ASSERT_TRUE(got.has_value()) << name << ": " << got.error().display();
    expect_same(*ints<int64_t>(T::int64(), {1, 2}).array, *got->batches[0].arrays[0], name);
  }
  {
    // Past 64 MiB the output is decoded in growing pieces, which join in order.
    const int64_t n = 9'000'000;
    // Nine million values take 72,000,000 bytes, a little more than the 67,108,864 of 64 MiB, so
    // the output needs more than one piece.
    std::vector<int64_t> values(static_cast<size_t>(n));
    for (int64_t i = 0; i < n; ++i) values[size_t(i)] = i % 1000;
    std::vector<uint8_t> big;
    ASSERT_OK(compress_zstd(std::span(reinterpret_cast<const uint8_t*>(values.data()), values.size() * 8), big));
    const int64_t blen = int64_t(big.size()) + 8;
    const std::vector<uint8_t> b =
        int64_file({.length = n, .nodes = {{n, 0}}, .buffers = {{0, 0}, {0, blen}}, .codec = 1}, body_with(n * 8, big))
            .bytes();
    BytesIpcSource src(b);
    auto got = read_ipc_file(src);
    ASSERT_TRUE(got.has_value()) << got.error().display();
    const auto& a = static_cast<const PrimitiveArray<int64_t>&>(*got->batches[0].arrays[0]);
    ASSERT_EQ(a.len(), size_t(n));
    // Value 8,388,608 begins exactly at byte 67,108,864, so these rows include the two on either
    // side of the 64 MiB mark, along with the first and the last.
    for (const int64_t i : {int64_t(0), int64_t(8'388'607), int64_t(8'388'608), n - 1}) {
      EXPECT_EQ(a.value(size_t(i)), i % 1000) << i;
    }
  }
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    std::string text;
  };
  // The buffer lengths in the texts include the prefix: 24, 20 and 5. Twenty bytes leave 12 after
  // the prefix where 16 are needed. The short stream decodes to 16 bytes while three rows need 24.
  // The last case claims 2^43 bytes from a stream of 16, which must be refused by comparing sizes
  // and not by trying to allocate.
  const Case cases[] = {
      {"prefix -2", int64_file({.buffers = {{0, 0}, {0, 24}}, .codec = 1}, body_with(-2, raw)).bytes(),
       "out-of-spec: InvalidBuffer { length: 2, type_name: \"i64\", required_number_of_bytes: 16, buffer_length: 24 }"},
      {"-1 prefix with too few bytes",
       int64_file({.buffers = {{0, 0}, {0, 20}}, .codec = 0}, body_with(-1, raw)).bytes(),
       "out-of-spec: InvalidBuffer { length: 2, type_name: \"i64\", required_number_of_bytes: 16, buffer_length: 20 }"},
      {"shorter than its prefix", int64_file({.buffers = {{0, 0}, {0, 5}}, .codec = 1}, body_with(-1, raw)).bytes(),
       "out-of-spec: InvalidBuffer { length: 2, type_name: \"i64\", required_number_of_bytes: 16, buffer_length: 5 }"},
      {"stream shorter than the node", int64_file({.length = 3, .nodes = {{3, 0}}, .buffers = {{0, 0}, {0, zlen}},
                                                   .codec = 1},
                                                  body_with(zlen - 8, zstd))
                                           .bytes(),
       "failed to fill whole buffer"},
      {"node too long for the stream",
       int64_file({.length = int64_t(1) << 40, .nodes = {{int64_t(1) << 40, 0}}, .buffers = {{0, 0}, {0, 24}},
                   .codec = 1},
                  body_with(int64_t(8) << 40, raw))
           .bytes(),
       "cannot hold"},
  };
  for (const Case& k : cases) {
    BytesIpcSource src(k.bytes);
    auto r = read_ipc_file(src);
    ASSERT_FALSE(r.has_value()) << k.name;
    EXPECT_NE(r.error().display().find(k.text), std::string::npos) << k.name << ": " << r.error().display();
  }
}

// A message the verifier refuses names the field it stopped at, in the order the readers take the
// fields: the batch's buffers, variadic counts, nodes and compression, the dictionary's is_delta
// and id.
TEST(IpcReaderTest, RefusedMessagesNameTheirField) {
  // Overwrites 4 bytes of the flatbuffer at `where`, found in the parsed message.
  using Where = std::function<const uint8_t*(const fb::Message*)>;
  // Values below 2^16 overwrite a 2-byte vtable entry, larger ones a 4-byte length or offset.
  auto broken = [](std::vector<uint8_t> flatbuffer, const Where& where, uint32_t value) {
    // The message is still intact when it is parsed here, so its accessors can be used to find the
    // spot. The position is turned into an index before the overwrite, and the vector is the
    // function's own copy.
    const fb::Message* m = fb::GetMessage(flatbuffer.data());
    const size_t at = size_t(where(m) - flatbuffer.data());
    std::memcpy(flatbuffer.data() + at, &value, value < 0x10000 ? 2 : 4);
    return flatbuffer;
  };
  // The cast is unchecked, so this fits only messages built as record batches, as the next one
  // fits only dictionary batches. The dictionary flag of each case has to agree with its locator.
  auto batch = [](const fb::Message* m) { return static_cast<const fb::RecordBatch*>(m->header()); };
  auto dict = [](const fb::Message* m) { return static_cast<const fb::DictionaryBatch*>(m->header()); };
  // The vtable entry of `field` in the table at `t`.
  auto vtable_entry = [](const void* t, flatbuffers::voffset_t field) {
    const auto* p = static_cast<const uint8_t*>(t);
    int32_t back;
    // A flatbuffer table starts with the signed distance back to its vtable, so the vtable lies at
    // p - back. The field constant is the byte offset of the field's entry within it.
    std::memcpy(&back, p, 4);
    return p - back + field;
  };
  // A flatbuffers vector object begins at its length, so its address is already the place to
  // overwrite.
  auto vector_length = [](const void* v) { return static_cast<const uint8_t*>(v); };  // its length word
  struct Case {
    const char* name;
    // Tells which message gets the damage: the dictionary batch when true, otherwise the record
    // batch.
    bool dictionary;
    // Only the variadic counts, codec, dictionary id and delta flag are taken from here; the nodes
    // and buffers come from the shared specs below.
    BatchSpec spec;
    Where where;
    uint32_t value;
    std::string text;
  };
  const std::string loc = "(Error { source_location: ErrorLocation { type_: ";
  // A length of 0x7fffffff runs past the end of the buffer, and an entry of 0xfff0 sends the field
  // far outside its table. Flatbuffers does not store a field that has its default value, so
  // is_delta is set to true and the id to 1 to give both an entry that can be damaged.
  const Case cases[] = {
      {"buffers", false, {}, [&](auto m) { return vector_length(batch(m)->buffers()); }, 0x7fffffff,
       "out-of-spec: InvalidFlatbufferBuffers" + loc + "\"RecordBatch\", method: \"buffers\", byte_offset: "},
      {"variadic counts", false, {.variadic = std::vector<int64_t>{0}},
       [&](auto m) { return vector_length(batch(m)->variadic_buffer_counts()); }, 0x7fffffff,
       "out-of-spec: InvalidFlatbufferRecordBatches" + loc +
           "\"RecordBatch\", method: \"variadic_buffer_counts\", byte_offset: "},
      {"nodes", false, {}, [&](auto m) { return vector_length(batch(m)->nodes()); }, 0x7fffffff,
       "out-of-spec: InvalidFlatbufferNodes" + loc + "\"RecordBatch\", method: \"nodes\", byte_offset: "},
      {"compression", false, {.codec = 0}, [&](auto m) { return reinterpret_cast<const uint8_t*>(batch(m)->compression()); },
       0x7fffffff, "out-of-spec: InvalidFlatbufferCompression" + loc + "\"RecordBatch\", method: \"compression\""},
      {"is_delta", true, {.dictionary_id = 0, .delta = true},
       [&](auto m) { return vtable_entry(dict(m), fb::DictionaryBatch::VT_IS_DELTA); }, 0xfff0,
       "out-of-spec: InvalidFlatbufferIsDelta" + loc + "\"DictionaryBatch\", method: \"is_delta\""},
      {"id", true, {.dictionary_id = 1}, [&](auto m) { return vtable_entry(dict(m), fb::DictionaryBatch::VT_ID); },
       0xfff0, "out-of-spec: InvalidFlatbufferId" + loc + "\"DictionaryBatch\", method: \"id\""},
      {"nodes of the dictionary's data", true, {.dictionary_id = 0},
       [&](auto m) { return vector_length(dict(m)->data()->nodes()); }, 0x7fffffff,
       "out-of-spec: InvalidFlatbufferNodes" + loc + "\"RecordBatch\", method: \"nodes\""},
  };
  // A dictionary of one text ("a") and a batch of two keys 0.
  const BatchSpec values = {.length = 1, .nodes = {{1, 0}}, .buffers = {{0, 0}, {0, 8}, {8, 1}}, .dictionary_id = 0};
  std::vector<uint8_t> values_body(16, 0);
  values_body[4] = 1;
  values_body[8] = 'a';
  const BatchSpec keys = {.buffers = {{0, 0}, {0, 8}}};
  for (const Case& k : cases) {
    // The column is a dictionary in every case, so one file layout serves both the damaged
    // dictionaries and the damaged batches.
    Crafted c = with_type(int64_file(keys, std::vector<uint8_t>(8, 0)),
                          T::dictionary(IntegerType::UInt32, T::utf8(), false));
    BatchSpec spec = k.dictionary ? values : keys;
    if (k.spec.variadic) spec.variadic = k.spec.variadic;
    if (k.spec.codec) spec.codec = k.spec.codec;
    if (k.spec.dictionary_id) spec.dictionary_id = k.spec.dictionary_id;
    spec.delta = k.spec.delta;
    // A valid dictionary is put first, which makes it message 0 and the batch message 1. When the
    // batch is the damaged one, the dictionary before it has to read well, or the error under test
    // would never be reached.
    c.messages.insert(c.messages.begin(), {batch_message(values), values_body, true});
    if (k.dictionary) {
      c.messages[0].flatbuffer = broken(batch_message(spec), k.where, k.value);
    } else {
      c.messages[1].flatbuffer = broken(batch_message(spec), k.where, k.value);
    }
    const std::vector<uint8_t> bytes = c.bytes();
    BytesIpcSource src(bytes);
    auto r = read_ipc_file(src);
    ASSERT_FALSE(r.has_value()) << k.name;
    EXPECT_NE(r.error().display().find(k.text), std::string::npos) << k.name << ": " << r.error().display();
  }
}

// Before V5 a union takes one more buffer entry (its old validity slot) before its type ids; it
// is taken when the union is read and when it is skipped.
TEST(IpcReaderTest, UnionsBeforeV5TakeTheirOldValiditySlot) {
  const std::vector<Field> children = {Field(NameStr("i"), T::int64(), true)};
  const T sparse = T::union_(UnionType{children, std::vector<int32_t>{0}, UnionMode::Sparse});
  Crafted c;
  c.fields = {Field(NameStr("u"), sparse, true), Field(NameStr("n"), T::int64(), true)};
  c.ipc_fields = ipc_fields_for_schema([&] {
    ArrowFieldSchema s;
    for (const Field& f : c.fields) s.insert(f.name, f);
    return s;
  }());
  // Type ids (0, 0) padded to 8 bytes, the child's values 1 and 2, the second column's 3 and 4.
  std::vector<uint8_t> body(40, 0);
  const int64_t values[] = {1, 2, 3, 4};
  std::memcpy(body.data() + 8, values, sizeof values);
  // The nodes belong to the union, its child and the second column. The entries are the old
  // validity slot, the type ids, then a validity and values for the child and again for the second
  // column. Version 3 stands for the format before V5; without it the first entry would be taken
  // as the type ids.
  const BatchSpec spec = {.nodes = {{2, 0}, {2, 0}, {2, 0}},
                          .buffers = {{0, 0}, {0, 2}, {8, 0}, {8, 16}, {24, 0}, {24, 16}},
                          .version = 3};
  c.messages.push_back({batch_message(spec), body, false});
  const std::vector<uint8_t> bytes = c.bytes();
  auto all = read_batch(bytes, 0, nullptr, std::nullopt);
  ASSERT_TRUE(all.has_value()) << all.error().display();
  const auto& u = static_cast<const UnionArray&>(*all->arrays[0]);
  expect_same(*ints<int64_t>(T::int64(), {1, 2}).array, u.field(0), "union child");
  // The column after the union shows that the extra slot was taken exactly once; an entry left
  // over would shift its validity and values by one.
  expect_same(*ints<int64_t>(T::int64(), {3, 4}).array, *all->arrays[1], "after the union");
  // Skipping goes through other code than reading, so the same count of entries has to be checked
  // for it on its own.
  const std::vector<size_t> second = {1};
  auto skipped = read_batch(bytes, 0, &second, std::nullopt);
  ASSERT_TRUE(skipped.has_value()) << skipped.error().display();
  expect_same(*ints<int64_t>(T::int64(), {3, 4}).array, *skipped->arrays[0], "union skipped");
}

// A big-endian file made by hand: the engine's body writer with the byte order reversed, under a
// schema marked Big. Every fixed-width value (offsets, views and 128-bit decimals included) reads
// back in memory order; compressed buffers in such a file are refused.
TEST(IpcReaderTest, BigEndianFilesRead) {
  for (const auto& [name, maker] : ipc_type_table()) {
    // The other files of the table are passed over; these are compared column by column below.
    if (name != "flat" && name != "sliced") continue;
    for (const IpcCompression codec : {IpcCompression::None, IpcCompression::Lz4Frame}) {
      FileSpec spec = maker();
      Crafted c;
      c.big_endian = true;
      c.fields = spec.fields;
      c.ipc_fields = ipc_fields_for_schema([&] {
        ArrowFieldSchema sc;
        for (const Field& f : c.fields) sc.insert(f.name, f);
        return sc;
      }());
      for (const auto& batch : spec.batches) {
        IpcBodyWriter w;
        w.reset(codec);
        // Set before the first array is serialised, so that no value goes into the body in the
        // host's order. The flatbuffers stay little-endian, as their format requires.
        w.little_endian = false;
        for (const Piece& p : batch) ASSERT_OK(serialize_array_ipc(*p.array, w));
        std::vector<uint8_t> message;
        // Turns the nodes and buffers gathered in the writer into the message. No dictionary id is
        // passed, so it is a plain record batch; the row count comes from the first column, which
        // each batch here must have.
        finish_batch_message(batch[0].array->len(), w, std::nullopt, message);
        c.messages.push_back({message, w.body, false});
      }
      const std::vector<uint8_t> bytes = c.bytes();
      BytesIpcSource src(bytes);
      auto read = read_ipc_file(src);
      // The LZ4 variant is built in full like the other, and the refusal is compared as a whole
      // text, so a different failure would not pass for it.
      if (codec != IpcCompression::None) {
        ASSERT_FALSE(read.has_value()) << name;
        EXPECT_EQ(read.error().display(), "Reading compressed and big endian IPC");
        continue;
      }
      ASSERT_TRUE(read.has_value()) << name << ": " << read.error().display();
      EXPECT_FALSE(read->metadata.ipc_schema.little_endian);
      ASSERT_EQ(read->batches.size(), spec.batches.size());
      for (size_t b = 0; b < spec.batches.size(); ++b) {
        for (size_t k = 0; k < spec.batches[b].size(); ++k) {
          // The arrays in the spec were only serialised and never moved, so they still hold the
          // host-order values to compare with.
          expect_same(*spec.batches[b][k].array, *read->batches[b].arrays[k], name + " " + spec.columns[k]);
        }
      }
    }
  }
}

TEST(IpcReaderTest, MessagesWithoutTheContinuationMarkerRead) {
  Crafted c = int64_file({}, int64_body());
  // Each message now begins with its length, and the metadata length in its block is four bytes
  // smaller. The reader has to notice that the first word is not the marker and take it as the
  // length.
  c.continuation = false;
  const std::vector<uint8_t> bytes = c.bytes();
  BytesIpcSource src(bytes);
  ASSERT_OK_AND_ASSIGN(IpcFileContents got, read_ipc_file(src));
  ASSERT_EQ(got.batches.size(), 1u);
  expect_same(*ints<int64_t>(T::int64(), {1, 2}).array, *got.batches[0].arrays[0], "no marker");
}

}  // namespace
}  // namespace vexil::arrow::ipc
