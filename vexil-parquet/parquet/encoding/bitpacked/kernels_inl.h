/// The generated straight-line kernels behind the block packers and unpackers.
#pragma once

#include <array>
#include <bit>
#include <cstring>
#include <utility>

namespace vexil::parquet::detail {

static_assert(std::endian::native == std::endian::little, "packed words are read as host words");

template <class T>
inline constexpr unsigned kWordBits = sizeof(T) * 8;

// Value I of a block at width NB: one or two constant shifts and a mask.
template <class T, unsigned NB, size_t I>
[[gnu::always_inline]] inline T unpack_value(const T* p) {
  constexpr unsigned W = kWordBits<T>;
  constexpr size_t b = I * NB, q = b / W, s = b % W;
  constexpr T mask = NB == W ? T(~T(0)) : T((T(1) << NB) - 1);
  if constexpr (s + NB <= W) {
    return T(T(p[q] >> s) & mask);
  } else {
    return T(T(T(p[q] >> s) | T(p[q + 1] << (W - s))) & mask);
  }
}

/// Unpacks W values of NB bits (1 to W) from NB little-endian words at `in` (any alignment).
template <class T, unsigned NB>
void unpack_kernel(const uint8_t* in, T* out) {
  T p[NB];
  std::memcpy(p, in, sizeof p);
  [&]<size_t... I>(std::index_sequence<I...>) { ((out[I] = unpack_value<T, NB, I>(p)), ...); }
  (std::make_index_sequence<kWordBits<T>>{});
}

/// Packs W values of NB bits (1 to W) into NB little-endian words at `out`; each word is stored
/// once and the output is never read.
template <class T, unsigned NB>
void pack_kernel(const T* in, uint8_t* out) {
  constexpr unsigned W = kWordBits<T>;
  T acc = 0;
  auto step = [&]<size_t I>() {
    constexpr size_t b = I * NB, q = b / W, s = b % W;
    const T v = in[I];
    if constexpr (s == 0) {
      acc = v;
    } else {
      acc = T(acc | T(v << s));
    }
    if constexpr (s + NB >= W) {
      std::memcpy(out + q * sizeof(T), &acc, sizeof(T));
      if constexpr (s + NB > W) {
        acc = T(v >> (W - s));
      } else {
        acc = 0;
      }
    }
  };
  [&]<size_t... I>(std::index_sequence<I...>) { (step.template operator()<I>(), ...); }
  (std::make_index_sequence<W>{});
}

template <class T>
using UnpackFn = void (*)(const uint8_t*, T*);
template <class T>
using PackFn = void (*)(const T*, uint8_t*);

// Jump tables indexed by width; entry 0 is never called (width 0 is handled by the dispatchers).
template <class T>
inline constexpr auto kUnpackTable = []<size_t... N>(std::index_sequence<N...>) {
  return std::array<UnpackFn<T>, sizeof...(N) + 1>{nullptr, &unpack_kernel<T, N + 1>...};
}
(std::make_index_sequence<kWordBits<T>>{});

template <class T>
inline constexpr auto kPackTable = []<size_t... N>(std::index_sequence<N...>) {
  return std::array<PackFn<T>, sizeof...(N) + 1>{nullptr, &pack_kernel<T, N + 1>...};
}
(std::make_index_sequence<kWordBits<T>>{});

}  // namespace vexil::parquet::detail
