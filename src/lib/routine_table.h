/// The package's routine table: the ten R routines, their arguments, documentation and flags.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rdovani {

/// The kinds of argument the call boundary converts (see arguments.h for the rules of each).
enum class ArgKind { CharacterScalar, NullableInteger, NullableCharacterVector, DoubleScalar, LogicalScalar };

/// Returns the short label of `kind` shown in the routine metadata ("character", ...).
std::string_view arg_kind_label(ArgKind kind);

/// One argument of a routine; `default_text` is R source placed after " = " in the function head.
struct RoutineArg {
  std::string name;
  ArgKind kind;
  std::optional<std::string> default_text;
};

/// One registered routine. The native, module and R names are the same text for every routine of
/// this package but are kept apart, as the wrapper generator and the metadata treat them apart.
struct RoutineEntry {
  std::string doc;  ///< Documentation lines joined by '\n'; empty for no documentation.
  std::string native_name;
  std::string mod_name;
  std::string r_name;
  std::vector<RoutineArg> args;
  std::string return_kind;  ///< "List", "String", "Metadata"; "()" wraps the call in invisible().
  bool hidden = false;
};

/// The routine table handed to registration, the metadata routine and the wrapper generator.
struct RoutineTable {
  std::string package_name;
  std::vector<RoutineEntry> routines;
};

/// Builds the package's routine table afresh (ten routines in registration order).
RoutineTable package_routine_table();

/// Returns "wrap__" + `native_name`: the name a routine is registered under with R.
std::string registered_name(std::string_view native_name);

}  // namespace rdovani
