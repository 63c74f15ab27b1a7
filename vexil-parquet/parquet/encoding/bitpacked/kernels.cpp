/// Width dispatch of the bit packing kernels.
#include "vexil-parquet/parquet/encoding/bitpacked/kernels.h"

#include <fmt/format.h>

#include <array>
#include <cstring>

#include "vexil-error/panic.h"
#include "vexil-parquet/parquet/encoding/bitpacked/kernels_inl.h"

namespace vexil::parquet {
namespace {

// Checks width and buffer length before a block reaches the fixed-width kernels. The exported
// functions pick the word type and the panic text and pass both to one of two templates, which
// settle width 0 themselves and otherwise jump through a table indexed by width. No state is kept
// between calls, so each call handles exactly one block.
[[noreturn]] void invalid_width(size_t num_bits) {
  panic(fmt::format("internal error: entered unreachable code: invalid num_bits {}", num_bits));
}

template <class T>
void unpack_any(std::span<const uint8_t> input, T* out, size_t num_bits, const char* short_text) {
  constexpr size_t W = detail::kWordBits<T>;
  // Must come before the table lookup: the table has W + 1 entries, so W is the last valid index.
  if (num_bits > W) invalid_width(num_bits);
  if (num_bits == 0) {
    std::memset(out, 0, W * sizeof(T));
    return;
  }
  // W values of num_bits bits fill num_bits words: 64 values at width 5 are 320 bits, or 5 * 8 =
  // 40 bytes. Longer input is accepted and its tail ignored.
  if (input.size() < num_bits * sizeof(T)) panic(short_text);
  detail::kUnpackTable<T>[num_bits](input.data(), out);
}

template <class T>
void pack_any(const T* in, std::span<uint8_t> output, size_t num_bits, const char* short_text) {
  constexpr size_t W = detail::kWordBits<T>;
  if (num_bits > W) invalid_width(num_bits);
  if (num_bits == 0) {
    // Clears the whole span rather than one block's bytes, so the span must not reach into data
    // that has to survive. The emptiness test keeps a possibly null pointer away from memset.
    if (!output.empty()) std::memset(output.data(), 0, output.size());
    return;
  }
  if (output.size() < num_bits * sizeof(T)) panic(short_text);
  detail::kPackTable<T>[num_bits](in, output.data());
}

}  // namespace

void unpack16(std::span<const uint8_t> input, uint16_t (&out)[16], size_t num_bits) {
  unpack16_to(input, &out[0], num_bits);
}
void unpack32(std::span<const uint8_t> input, uint32_t (&out)[32], size_t num_bits) {
  unpack32_to(input, &out[0], num_bits);
}
void unpack64(std::span<const uint8_t> input, uint64_t (&out)[64], size_t num_bits) {
  unpack64_to(input, &out[0], num_bits);
}

void unpack16_to(std::span<const uint8_t> input, uint16_t* out, size_t num_bits) {
  unpack_any<uint16_t>(input, out, num_bits, "assertion failed: input.len() >= NUM_BITS * 2");
}

void unpack32_to(std::span<const uint8_t> input, uint32_t* out, size_t num_bits) {
  unpack_any<uint32_t>(input, out, num_bits, "assertion failed: input.len() >= NUM_BITS * 4");
}

void unpack64_to(std::span<const uint8_t> input, uint64_t* out, size_t num_bits) {
  unpack_any<uint64_t>(input, out, num_bits, "assertion failed: input.len() >= NUM_BITS * 8");
}

void pack_block_u32(const uint32_t (&in)[32], std::span<uint8_t> output, size_t num_bits) {
  pack_any<uint32_t>(in, output, num_bits, "assertion failed: output.len() >= NUM_BITS * 4");
}

void pack_block_u64(const uint64_t (&in)[64], std::span<uint8_t> output, size_t num_bits) {
  pack_any<uint64_t>(in, output, num_bits, "assertion failed: output.len() >= NUM_BITS * 8");
}

}  // namespace vexil::parquet
