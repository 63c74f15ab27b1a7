/// Error propagation macros.
#pragma once

#include "vexil-error/panic.h"
#include "vexil-error/result.h"

#define VEXIL_CONCAT_INNER(a, b) a##b
#define VEXIL_CONCAT(a, b) VEXIL_CONCAT_INNER(a, b)

/// Returns the error of a failed Result or Status from the enclosing function.
#define VEXIL_TRY(expr)                                             \
  do {                                                              \
    auto&& _vexil_try_r = (expr);                                   \
    if (!_vexil_try_r.has_value()) [[unlikely]]                     \
      return ::vexil::EngineError(std::move(_vexil_try_r).error()); \
  } while (false)

// Several statements: never use it as the body of a brace-less if. It moves its right operand.
#define VEXIL_ASSIGN_OR_RETURN_IMPL(tmp, lhs, expr)        \
  auto tmp = (expr);                                       \
  if (!tmp.has_value()) [[unlikely]]                       \
    return ::vexil::EngineError(std::move(tmp).error());   \
  lhs = std::move(tmp).value()

/// Binds the value of a Result to `lhs`, or returns its error.
#define VEXIL_ASSIGN_OR_RETURN(lhs, expr) \
  VEXIL_ASSIGN_OR_RETURN_IMPL(VEXIL_CONCAT(_vexil_aor_, __COUNTER__), lhs, expr)

/// On failure, wraps the error in Context with the formatted message and returns it.
#define VEXIL_TRY_CONTEXT(expr, ...)                                                  \
  do {                                                                                \
    auto&& _vexil_try_r = (expr);                                                     \
    if (!_vexil_try_r.has_value()) [[unlikely]]                                       \
      return std::move(_vexil_try_r).error().add_context(::fmt::format(__VA_ARGS__)); \
  } while (false)

/// Returns an EngineError of `Kind` with the formatted message unless `cond` holds.
#define VEXIL_ENSURE(cond, Kind, ...)                                                 \
  do {                                                                                \
    if (!(cond)) [[unlikely]]                                                         \
      return ::vexil::EngineError::make(::vexil::ErrorKind::Kind, ::fmt::format(__VA_ARGS__)); \
  } while (false)

/// Returns an EngineError of `Kind` with the formatted message.
#define VEXIL_BAIL(Kind, ...) \
  return ::vexil::EngineError::make(::vexil::ErrorKind::Kind, ::fmt::format(__VA_ARGS__))
