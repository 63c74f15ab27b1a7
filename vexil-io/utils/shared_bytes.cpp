/// Owned and borrowed input bytes.
#include "vexil-io/utils/shared_bytes.h"

#include "vexil-error/macros.h"
#include "vexil-io/utils/file_bytes.h"

namespace vexil::io {

SharedBytes SharedBytes::from_vector(std::vector<uint8_t> data) {
  auto owned = std::make_shared<const std::vector<uint8_t>>(std::move(data));
  std::span<const uint8_t> view(owned->data(), owned->size());
  return {std::move(owned), view, nullptr};
}

Result<SharedBytes> read_path_bytes(std::string_view path) {
  VEXIL_ASSIGN_OR_RETURN(FileBlockRead read, read_file_block(path));
  auto owned = std::make_shared<const FileBlock>(std::move(read.block));
  std::span<const uint8_t> view(owned->data(), read.len);
  const FileBlock* block = owned.get();
  return SharedBytes{std::move(owned), view, block};
}

}  // namespace vexil::io
