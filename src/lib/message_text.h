/// What of a failure's text R is given: the engine's error in the package's terms after a routine's
/// headline, and every message made fit for R's condition text.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace vexil {
class EngineError;
}

namespace rdovani {

/// R keeps at most this many bytes of a condition message (its default `warning.length` less the
/// NUL); a longer message would lose its end.
inline constexpr size_t kRMessageBytes = 999;

/// Returns `text` (a path, a name) unchanged up to 256 bytes, else its first and last 120 bytes
/// around "…" (cut on character boundaries): a long path keeps its file name, and the cause after it
/// stays within R's message length.
std::string shorten_name(std::string_view text);

/// What of a routine's arguments its messages speak of where the engine's text cannot: the path
/// it reads (a file, a folder or a pattern), and the column and number `rust_filter` compares.
struct CallArguments {
  std::string_view path = {};
  std::string_view column = {};
  std::optional<double> value = std::nullopt;
};

/// Returns the engine's error as users of `routine` read it after the routine's headline: the cause
/// first, with the file, the column and the line where the engine knows them; no plan text, no
/// operation trail, no "(os error N)", no hints naming options the package does not have; every
/// name and path through `shorten_name`, quoted values cut to about 100 bytes.
std::string engine_error_text(const vexil::EngineError& error, std::string_view routine,
                              const CallArguments& args = {});

/// Writes `text` into `out` (room for kRMessageBytes + 1 bytes) as R can show it: valid UTF-8, each
/// invalid byte written as \xNN and a NUL as \0, cut on a character boundary with "…" when longer
/// than kRMessageBytes; NUL-terminated. Allocates nothing and never throws.
void fit_r_message(std::string_view text, char* out) noexcept;

}  // namespace rdovani
