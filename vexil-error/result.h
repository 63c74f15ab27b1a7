/// Result<T>: a value or an EngineError.
#pragma once

#include <expected>
#include <utility>

#include "vexil-error/error.h"

namespace vexil {

/// A value or an EngineError. Marked [[nodiscard]] so that a dropped failure warns.
template <class T>
class [[nodiscard]] Result : public std::expected<T, EngineError> {
  using Base = std::expected<T, EngineError>;

 public:
  using Base::Base;
  Result(EngineError e) : Base(std::unexpect, std::move(e)) {}  // NOLINT: implicit by design
  Result(const Base& b) : Base(b) {}                            // NOLINT
  Result(Base&& b) : Base(std::move(b)) {}                      // NOLINT
};

/// Success or an EngineError.
using Status = Result<void>;

/// Returns a successful Status.
inline Status ok() { return {}; }

}  // namespace vexil
