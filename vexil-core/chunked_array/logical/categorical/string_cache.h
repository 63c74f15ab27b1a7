/// The process-wide string cache behind Categorical columns: whether it is enabled.
#pragma once

namespace vexil {

/// Returns true while some holder keeps the global string cache enabled. No holder exists until the
/// categorical layer can register one, so the answer is false and callers take their Local-map paths.
/// Callable from any thread.
bool string_cache_enabled();

}  // namespace vexil
