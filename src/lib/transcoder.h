/// Rewrites a single-byte Western text file (ISO-8859-1 or Windows-1252) as UTF-8, NULs dropped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace rdovani {

enum class SingleByteEncoding { Latin1, Windows1252 };

/// Chooses the source encoding from an encoding name: ISO-8859-1 when the ASCII-lowercased name
/// contains "8859-1" or "iso88591" or is "l1" or "latin1"; Windows-1252 for every other name.
SingleByteEncoding encoding_from_name(std::string_view from);

/// Converts `n` bytes at `in` into UTF-8 at `out` and returns the number of bytes written. `out`
/// must hold 3 * n + 1 bytes (Windows-1252) or 2 * n + 2 bytes (ISO-8859-1).
size_t transcode_chunk(const uint8_t* in, size_t n, uint8_t* out, SingleByteEncoding encoding);

/// Streams `path` into `out` through 1 MiB buffers. The input is opened before the output, so a
/// missing input leaves `out` untouched, and an output that is the input file itself is refused.
/// A regular (or missing) `out` is written into a temporary file beside it, moved over `out` only
/// once complete: a failed or interrupted run leaves an existing `out` as it was and no new file.
/// A device or pipe is written in place. Returns the failure message ("DOVANI: cannot open ...")
/// on error.
std::expected<void, std::string> transcode_file(const std::string& path, const std::string& out,
                                                SingleByteEncoding encoding);

}  // namespace rdovani
