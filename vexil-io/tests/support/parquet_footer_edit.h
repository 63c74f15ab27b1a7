/// Test support: a Parquet file's footer read, replaced in place of the old one, and files kept as
/// seeds of the Parquet fuzz target.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "vexil-error/env.h"
#include "vexil-parquet-format/parquet_format/file_metadata.h"
#include "vexil-parquet-format/parquet_format/record_write.h"
#include "vexil-parquet-format/thrift/protocol/byte_sink.h"
#include "vexil-parquet-format/thrift/protocol/compact.h"
#include "vexil-parquet-format/thrift/protocol/compact_encoder.h"

namespace vexil::io::testing {

/// Returns the offset of the footer record of a whole Parquet file.
inline size_t footer_start(const std::vector<uint8_t>& file) {
  uint32_t len = 0;
  std::memcpy(&len, file.data() + file.size() - 8, 4);
  return file.size() - 8 - len;
}

/// Returns the decoded footer of a whole Parquet file (a failed decode fails the test).
inline parquet::format::FileMetaData footer_record(const std::vector<uint8_t>& file) {
  const size_t start = footer_start(file);
  parquet::format::CompactDecoder dec(std::span<const uint8_t>(file).subspan(start, file.size() - 8 - start),
                                      1 << 24);
  auto footer = parquet::format::read_file_metadata(dec);
  EXPECT_TRUE(footer.has_value());
  return std::move(*footer);
}

/// Returns `file` with its footer replaced by `footer` (the pages stay where they are).
inline std::vector<uint8_t> with_footer(const std::vector<uint8_t>& file,
                                        const parquet::format::FileMetaData& footer) {
  std::vector<uint8_t> out(file.begin(), file.begin() + std::ptrdiff_t(footer_start(file)));
  const size_t start = out.size();
  parquet::format::VecSink sink(out);
  parquet::format::CompactEncoder enc(sink);
  EXPECT_TRUE(parquet::format::write_file_metadata(footer, enc).has_value());
  const uint32_t len = uint32_t(out.size() - start);
  const auto* l = reinterpret_cast<const uint8_t*>(&len);
  out.insert(out.end(), l, l + 4);
  for (char c : std::string("PAR1")) out.push_back(uint8_t(c));
  return out;
}

/// Writes `file` as the fuzz seed `name` (one option byte, then the file) when
/// VEXIL_WRITE_FUZZ_SEEDS names a directory.
inline void write_fuzz_seed(const std::string& name, const std::vector<uint8_t>& file) {
  const std::optional<std::string> dir = env_text("VEXIL_WRITE_FUZZ_SEEDS");
  if (!dir) return;
  std::ofstream out(*dir + "/" + name + ".seed", std::ios::binary);
  out.put(0);
  out.write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
}

}  // namespace vexil::io::testing
