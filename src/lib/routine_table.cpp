/// The routine table's contents: names, arguments and the documentation written into R/.
#include "src/lib/routine_table.h"

#include <initializer_list>
#include <utility>

namespace rdovani {

namespace {

// Describes the package's routines as data: for each one its name, its arguments in order, the
// kind of its result and its documentation text. The table function appends one entry after
// another, using small helpers that fill the repeated fields and join documentation lines. Two
// further functions turn an argument kind into a readable label and a routine name into the name
// of its C symbol. Nothing is kept between calls, so each call for the table builds a new one.
std::string join_lines(std::initializer_list<std::string_view> lines) {
  std::string out;
  bool first = true;
  for (std::string_view line : lines) {
    // The break goes before each line except the first, so the text has no trailing newline: "a",
    // "b" gives "a\nb". A flag is used because testing `out` for emptiness would drop the break
    // after an empty first line.
    if (!first) out += '\n';
    out += line;
    first = false;
  }
  return out;
}

// Entries are hidden only when the last argument says so; the default is false.
RoutineEntry entry(std::string name, std::vector<RoutineArg> args, std::string return_kind,
                   std::string doc, bool hidden = false) {
  // The fields are matched by position, so this order must follow the struct's declaration. `name`
  // fills three fields in a row and is therefore copied, while the other strings are moved.
  return RoutineEntry{std::move(doc), name,      name, name, std::move(args), std::move(return_kind),
                      hidden};
}

RoutineArg chr(std::string name) { return {std::move(name), ArgKind::CharacterScalar, std::nullopt}; }

}  // namespace

// The switch has no default, so a compiler can warn when a new kind gets no label; the final
// return serves values outside the enumerators.
std::string_view arg_kind_label(ArgKind kind) {
  switch (kind) {
    case ArgKind::CharacterScalar: return "character";
    case ArgKind::NullableInteger: return "nullable integer";
    case ArgKind::NullableCharacterVector: return "nullable character vector";
    case ArgKind::DoubleScalar: return "double";
    case ArgKind::LogicalScalar: return "logical";
  }
  return "unknown";
}

// "rust_read_parquet" gives "wrap__rust_read_parquet", the name of the extern "C" function that
// implements it. Changing the prefix here means renaming those functions too.
std::string registered_name(std::string_view native_name) {
  return "wrap__" + std::string(native_name);
}

RoutineTable package_routine_table() {
  RoutineTable table;
  table.package_name = "rdovani";
  auto& r = table.routines;
  // Room for the ten entries below, so appending them does not reallocate; a further entry would
  // still work, as this is no limit.
  r.reserve(10);
  // In these texts a comma starts a new documentation line, while literals that merely follow each
  // other are joined by the compiler into one. A missing comma therefore merges two lines
  // silently.
  r.push_back(entry(
      "rust_read_csv",
      {chr("path"), {"n_rows", ArgKind::NullableInteger, std::nullopt}, chr("separator"),
       {"columns", ArgKind::NullableCharacterVector, std::nullopt}},
      "List",
      join_lines({" Read a CSV file using Vexil (10-30x faster than read.csv).",
                  " @param path Character. Path to the CSV file.",
                  " @param n_rows Integer or NULL. Max rows to read.",
                  " @param separator Character. Field delimiter (first byte is used, e.g. \"|\", "
                  "\",\", or a tab).",
                  " @param columns Character vector or NULL. Columns to read; when given, Vexil "
                  "pushes",
                  "   the projection down to the scan and only reads those columns from disk.",
                  " @export"})));
  // The arguments stand in the order of the parameters of `wrap__rust_sink_parquet`: path, out,
  // separator, columns. Keep both in step, since the C function takes them by position. The result
  // is a string because the routine returns its elapsed seconds as text with three decimals, such
  // as "0.215".
  r.push_back(entry(
      "rust_sink_parquet",
      {chr("path"), chr("out"), chr("separator"),
       {"columns", ArgKind::NullableCharacterVector, std::nullopt}},
      "String",
      join_lines({" Stream a delimited text file to Parquet without materialising it in memory.",
                  "",
                  " Uses the Vexil streaming engine: rows flow scan -> (projection) -> Parquet",
                  " writer in bounded memory, so files far larger than RAM convert with a flat",
                  " footprint. This is the primitive behind a \"bronze\" layer for huge inputs.",
                  "",
                  " @param path Character. Source file (already UTF-8; transcode upstream if "
                  "needed).",
                  " @param out Character. Destination Parquet path.",
                  " @param separator Character. Field delimiter (first byte is used).",
                  " @param columns Character vector or NULL. Columns to keep (projection "
                  "pushdown).",
                  " @return Character. Elapsed seconds (as a string).", " @export"})));
  r.push_back(entry("rust_read_parquet", {chr("path")}, "List",
                    join_lines({" Read a Parquet file using Vexil.",
                                " @param path Character. Path to the Parquet file.", " @export"})));
  r.push_back(entry("rust_transcode_utf8", {chr("path"), chr("out"), chr("from")}, "String", ""));
  r.push_back(entry("rust_describe", {chr("path")}, "List",
                    join_lines({" Fast summary statistics for numeric columns.",
                                " @param path Character. Path to CSV file.", " @export"})));
  r.push_back(entry("rust_group_agg",
                    {chr("path"), chr("group_col"), chr("agg_col"), chr("agg_fn")}, "List",
                    join_lines({" Fast group-by aggregation.",
                                " @param path Character. Path to CSV file.",
                                " @param group_col Character. Column to group by.",
                                " @param agg_col Character. Column to aggregate.",
                                " @param agg_fn Character. One of: mean, sum, count, min, max, std.",
                                " @export"})));
  r.push_back(entry("rust_filter",
                    {chr("path"), chr("col_name"), chr("op"),
                     {"value", ArgKind::DoubleScalar, std::nullopt}},
                    "List",
                    join_lines({" Fast filter rows.", " @param path Character. Path to CSV file.",
                                " @param col_name Character. Column to filter on.",
                                " @param op Character. One of: gt, lt, gte, lte, eq, neq.",
                                " @param value Double. Value to compare against.", " @export"})));
  r.push_back(entry("rust_sort",
                    {chr("path"), chr("by"), {"descending", ArgKind::LogicalScalar, std::nullopt}},
                    "List",
                    join_lines({" Fast sort rows.", " @param path Character. Path to CSV file.",
                                " @param by Character. Column to sort by.",
                                " @param descending Logical.", " @export"})));
  // This entry and the next pass true for `hidden`, unlike the routines above, and give their
  // documentation as one plain line.
  r.push_back(entry("get_rdovani_metadata", {}, "Metadata", "Metadata access function.", true));
  r.push_back(entry("make_rdovani_wrappers",
                    {{"use_symbols", ArgKind::LogicalScalar, std::nullopt}, chr("package_name")},
                    "String", "Wrapper generator.", true));
  return table;
}

}  // namespace rdovani
