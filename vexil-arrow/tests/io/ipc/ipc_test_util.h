/// Reading back what the IPC writer produced, for the writer tests: every flatbuffer through the
/// verifier, the framing of every Block, and the bodies of the messages.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <span>
#include <vector>

#include "format_generated.h"
#include "vexil-arrow/io/ipc/framing.h"
#include "vexil-arrow/io/ipc/framing_internal.h"

namespace vexil::arrow::ipc::test {

/// One framed message of a file: its verified flatbuffer and its body bytes.
struct FramedMessage {
  const fb::Message* message = nullptr;
  std::span<const uint8_t> body;
};

inline int32_t read_i32(const std::vector<uint8_t>& b, size_t at) {
  int32_t v;
  std::memcpy(&v, b.data() + at, 4);
  return v;
}

/// Reads the message framed at `block` (marker, length, verified flatbuffer, body).
inline FramedMessage message_at(const std::vector<uint8_t>& file, const IpcBlock& block) {
  FramedMessage out;
  const auto at = static_cast<size_t>(block.offset);
  EXPECT_LE(at + 8, file.size());
  if (at + 8 > file.size()) return out;
  EXPECT_EQ(read_i32(file, at), -1);
  const auto len = static_cast<size_t>(read_i32(file, at + 4));
  EXPECT_EQ(8 + len, static_cast<size_t>(block.meta_data_length));
  EXPECT_LE(at + 8 + len + block.body_length, file.size());
  auto message = verified_ipc_message(std::span(file.data() + at + 8, len));
  EXPECT_TRUE(message.has_value()) << (message ? "" : message.error().display());
  if (!message) return out;
  out.message = *message;
  EXPECT_EQ(out.message->version(), 4);
  EXPECT_EQ(out.message->body_length(), block.body_length);
  out.body = std::span(file.data() + at + block.meta_data_length, static_cast<size_t>(block.body_length));
  return out;
}

/// The footer and every message of a file, checked on the way.
struct ParsedFile {
  std::vector<uint8_t> bytes;
  IpcFileMetadata metadata;
  size_t schema_framed = 0;
  std::vector<FramedMessage> dictionaries;
  std::vector<FramedMessage> batches;
};

inline ParsedFile parse_file(std::vector<uint8_t> bytes) {
  ParsedFile p;
  p.bytes = std::move(bytes);
  const std::vector<uint8_t>& b = p.bytes;
  EXPECT_GE(b.size(), 8u + 8 + 10);
  if (b.size() < 26) return p;
  EXPECT_EQ(std::memcmp(b.data(), "ARROW1\0\0", 8), 0);
  auto tail = ipc_file_tail(std::span<const uint8_t, 10>(b.data() + b.size() - 10, 10), b.size());
  EXPECT_TRUE(tail.has_value());
  if (!tail) return p;
  const size_t footer_len = tail->second;
  const size_t footer_at = b.size() - 10 - footer_len;
  auto meta = decode_ipc_footer(std::span(b.data() + footer_at, footer_len), b.size());
  EXPECT_TRUE(meta.has_value()) << (meta ? "" : meta.error().display());
  if (!meta) return p;
  p.metadata = std::move(*meta);
  // The Schema message at 8, then the end-of-stream marker right before the footer.
  const auto schema_len = static_cast<size_t>(read_i32(b, 12));
  p.schema_framed = 8 + schema_len;
  auto schema = verified_ipc_message(std::span(b.data() + 16, schema_len));
  EXPECT_TRUE(schema.has_value());
  if (schema) {
    EXPECT_EQ((*schema)->header_type(), fb::MessageHeader_Schema);
  }
  EXPECT_EQ(read_i32(b, footer_at - 8), -1);
  EXPECT_EQ(read_i32(b, footer_at - 4), 0);
  if (p.metadata.dictionaries) {
    for (const IpcBlock& blk : *p.metadata.dictionaries) p.dictionaries.push_back(message_at(b, blk));
  }
  for (const IpcBlock& blk : p.metadata.blocks) p.batches.push_back(message_at(b, blk));
  return p;
}

}  // namespace vexil::arrow::ipc::test
