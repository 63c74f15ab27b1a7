/// Body of the structural scan, compiled once per instruction set. The including file sets
/// VEXIL_STRUCTURAL_AVX2 to 0 or 1 and wraps the inclusion in a namespace of its own (and, for
/// AVX2, in the matching target options). Meant to be included more than once: no include guard.

// Writes the bitmasks of the 64 bytes at `p` equal to `a`, `b` and `c`.
[[gnu::always_inline]] inline void masks64(const uint8_t* p, uint8_t a, uint8_t b, uint8_t c,
                                           uint64_t& ma, uint64_t& mb, uint64_t& mc) {
#if VEXIL_STRUCTURAL_AVX2
  const __m256i va = _mm256_set1_epi8(static_cast<char>(a));
  const __m256i vb = _mm256_set1_epi8(static_cast<char>(b));
  const __m256i vc = _mm256_set1_epi8(static_cast<char>(c));
  const __m256i lo = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  const __m256i hi = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
  auto mask = [](__m256i x, __m256i v) {
    return uint64_t{static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(x, v)))};
  };
  ma = mask(lo, va) | (mask(hi, va) << 32);
  mb = mask(lo, vb) | (mask(hi, vb) << 32);
  mc = mask(lo, vc) | (mask(hi, vc) << 32);
#else
  match_masks64(p, a, b, c, ma, mb, mc);
#endif
}

// Returns the running parity of `x` (bit i is the XOR of bits 0..i).
[[gnu::always_inline]] inline uint64_t parity64(uint64_t x) {
#if VEXIL_STRUCTURAL_AVX2
  // A carry-less multiply by all ones is the prefix XOR in one instruction.
  const __m128i r = _mm_clmulepi64_si128(_mm_set_epi64x(0, static_cast<long long>(x)),
                                         _mm_set1_epi8(static_cast<char>(0xFF)), 0);
  return static_cast<uint64_t>(_mm_cvtsi128_si64(r));
#else
  return prefix_xor(x);
#endif
}

[[gnu::always_inline]] inline uint64_t ones64(uint64_t x) {
#if VEXIL_STRUCTURAL_AVX2
  return static_cast<uint64_t>(__builtin_popcountll(x));
#else
  return popcount64(x);
#endif
}

// Writes base + the position of every set bit of `bits` (`count` of them) from `out` on; whole groups
// of eight are written, so up to seven entries past the last one hold garbage.
[[gnu::always_inline]] inline void write_positions(uint32_t* out, uint32_t base, uint64_t bits,
                                                   size_t count) {
  auto eight = [&](uint32_t* o) {
    for (int i = 0; i < 8; ++i) {
      o[i] = base + static_cast<uint32_t>(std::countr_zero(bits));
      bits &= bits - 1;
    }
  };
  eight(out);
  if (count > 8) [[unlikely]] {
    for (size_t k = 8; k < count; k += 8) eight(out + k);
  }
}

StructuralScan scan(const uint8_t* text, size_t len, const StructuralBytes& sb, uint32_t* ends) {
  StructuralScan r;
  size_t n = 0;
  size_t line_ends = 0;
  size_t last_entry = 0;
  uint64_t quotes = 0;
  uint64_t opening = 0;
  // All ones while the current block starts inside quotes.
  uint64_t inside = 0;
  // Bit 0: the byte before the block is a separator, line end or quote (or the text starts there),
  // after which a quote may open a field.
  uint64_t before = 1;
  // Bit 0: the byte before the block ends a field (or the text starts there).
  uint64_t field_before = 1;
  const size_t whole = len & ~size_t{63};
  r.scanned = len;
  for (size_t off = 0; off < len; off += 64) {
    uint64_t q, e, s;
    if (off < whole) {
      masks64(text + off, sb.quote, sb.eol, sb.sep, q, e, s);
    } else {
      const TailBlock tail(text + off, len - off);
      masks64(tail.bytes, sb.quote, sb.eol, sb.sep, q, e, s);
      const uint64_t valid = low_bits(len - off);
      q &= valid;
      e &= valid;
      s &= valid;
    }
    uint64_t term;
    uint64_t block_quotes = 0;   // quote bytes of the block
    uint64_t block_opening = 0;  // those of them that start a field
    if (sb.quoting) {
      const uint64_t structural = s | e | q;
      const uint64_t stray = q & ~((structural << 1) | before);
      before = structural >> 63;
      const uint64_t in = parity64(q) ^ inside;
      // A quote that opens by parity alone: the field rule may read it as a plain byte.
      if ((stray & in) != 0) [[unlikely]] {
        r.unsure = true;
        r.scanned = off;
        break;
      }
      inside = static_cast<uint64_t>(static_cast<int64_t>(in) >> 63);
      term = (s | e) & ~in;
      const uint64_t starts = (term << 1) | field_before;
      field_before = term >> 63;
      block_quotes = q;
      block_opening = q & starts;
    } else {
      term = s | e;
    }
    const uint64_t le = e & term;
    if (le != 0) {
      // The quote counts stop at the last line end: its lines are the ones a caller takes.
      const unsigned top = 63u - static_cast<unsigned>(std::countl_zero(le));
      const uint64_t upto = top == 63 ? ~uint64_t{0} : (uint64_t{2} << top) - 1;
      line_ends += ones64(le);
      last_entry = n + ones64(term & upto) - 1;
      if (block_quotes != 0) {
        r.quotes = quotes + ones64(block_quotes & upto);
        r.opening_quotes = opening + ones64(block_opening & upto);
      } else {
        r.quotes = quotes;
        r.opening_quotes = opening;
      }
    }
    if (block_quotes != 0) {
      quotes += ones64(block_quotes);
      opening += ones64(block_opening);
    }
    if (term == 0) continue;
    write_positions(ends + n, static_cast<uint32_t>(off), term, ones64(term));
    n += ones64(term);
  }
  r.n_ends = n;
  r.n_line_ends = line_ends;
  r.last_line_end_entry = last_entry;
  return r;
}
