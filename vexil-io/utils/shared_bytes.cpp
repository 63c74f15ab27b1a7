/// Owned and borrowed input bytes.
#include "vexil-io/utils/shared_bytes.h"

namespace vexil::io {

SharedBytes SharedBytes::from_vector(std::vector<uint8_t> data) {
  auto owned = std::make_shared<const std::vector<uint8_t>>(std::move(data));
  std::span<const uint8_t> view(owned->data(), owned->size());
  return {std::move(owned), view, nullptr};
}

}  // namespace vexil::io
