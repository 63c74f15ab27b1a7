/// Field ends of CSV text found 64 bytes at a time from quote parity, with the vector instructions
/// chosen when the process first scans (SSE2 on every x86-64 processor, AVX2 where present).
#pragma once

#include <cstddef>
#include <cstdint>

namespace vexil::io::detail {

/// The bytes that structure the text: three distinct bytes (the scan's callers check that).
struct StructuralBytes {
  uint8_t sep = ',';
  uint8_t quote = '"';
  uint8_t eol = '\n';
  bool quoting = true;
};

/// What one scan found. Entries are offsets into the scanned text, ascending.
struct StructuralScan {
  /// Entries written: the separators and line ends outside quotes.
  size_t n_ends = 0;
  /// Line ends among them, and the entry of the last one (valid when there is one).
  size_t n_line_ends = 0;
  size_t last_line_end_entry = 0;
  /// Bytes covered: the whole text, or the offset of the first block where parity may disagree with
  /// the field rule (see `unsure`).
  size_t scanned = 0;
  /// Set when the scan stopped at a block holding a quote that parity takes as opening a field
  /// although it follows a byte other than a separator, a line end or a quote: a quote inside an
  /// unquoted field, which the field rule reads as a plain byte. Entries before the block are
  /// right.
  bool unsure = false;
  /// Quote bytes up to the last line end, and those of them that start a field.
  uint64_t quotes = 0;
  uint64_t opening_quotes = 0;
};

/// Scans `len` bytes at `text`, which begin at a line start (outside quotes), and writes the offset
/// of every separator and line end outside quotes to `ends`, which must have room for `len` + 64
/// entries (whole groups are written past the last one). Every quote byte toggles the in-quotes
/// state; where that may disagree with the field rule (a quote that opens only by parity) the scan
/// stops, see `StructuralScan::unsure`. Without quoting every separator and line end counts. `len`
/// must be below 2^32.
StructuralScan scan_structure(const uint8_t* text, size_t len, const StructuralBytes& bytes,
                              uint32_t* ends);

/// Whether the AVX2 form of the scan is in use on this processor (for tests and benchmarks).
bool structural_scan_uses_avx2();

/// The two forms of the scan, for tests that compare them; `scan_structure` picks one.
StructuralScan scan_structure_sse2(const uint8_t* text, size_t len, const StructuralBytes& bytes,
                                   uint32_t* ends);
StructuralScan scan_structure_avx2(const uint8_t* text, size_t len, const StructuralBytes& bytes,
                                   uint32_t* ends);

}  // namespace vexil::io::detail
