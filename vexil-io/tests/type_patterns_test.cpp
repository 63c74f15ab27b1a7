/// Accept/reject table of the CSV field type patterns and the classification order.
#include "vexil-io/utils/type_patterns.h"

#include <gtest/gtest.h>

namespace vexil::io {
namespace {

// Checks classify_csv_field on literal inputs. The table test runs with the second argument false
// and compares just the kind, tracing each row as it goes. The date test passes true and also
// looks at the date_text that comes back with the kind. Neither test shares state with the other,
// so a new case is a new row or a new expectation.
TEST(TypePatternsTest, ClassificationTable) {
  struct Case {
    const char* text;
    bool decimal_comma;
    CsvFieldKind kind;
  };
  // Some rows work as pairs that pin a boundary: "1,5" and "1.5" swap between Float64 and String
  // with decimal_comma, "+5.0" is a float while "+7" is text, and "inf" is a float while "Inf" is
  // text.
  const Case cases[] = {
      {"True", false, CsvFieldKind::Boolean},   {"FALSE", false, CsvFieldKind::Boolean},
      {"true", false, CsvFieldKind::Boolean},   {"yes", false, CsvFieldKind::String},
      {"1", false, CsvFieldKind::Int64},        {"t", false, CsvFieldKind::String},
      {"1.5", false, CsvFieldKind::Float64},    {"-.5", false, CsvFieldKind::Float64},
      {"+2.", false, CsvFieldKind::Float64},    {"1e10", false, CsvFieldKind::Float64},
      {"1E-3", false, CsvFieldKind::Float64},   {"inf", false, CsvFieldKind::Float64},
      {"-NaN", false, CsvFieldKind::Float64},   {"+5.0", false, CsvFieldKind::Float64},
      {"1.5e+7", false, CsvFieldKind::Float64}, {"Inf", false, CsvFieldKind::String},
      {"nan", false, CsvFieldKind::String},     {"1,5", false, CsvFieldKind::String},
      {"1.5e", false, CsvFieldKind::String},    {"5.e3", false, CsvFieldKind::String},
      {".", false, CsvFieldKind::String},       {"e5", false, CsvFieldKind::String},
      {"1,5", true, CsvFieldKind::Float64},     {"2,", true, CsvFieldKind::Float64},
      {"1,5e3", true, CsvFieldKind::Float64},   {"1.5", true, CsvFieldKind::String},
      {"42", false, CsvFieldKind::Int64},       {"-7", false, CsvFieldKind::Int64},
      {"+7", false, CsvFieldKind::String},      {"", false, CsvFieldKind::String},
      {"42\n", false, CsvFieldKind::String},    {"\"42\"", false, CsvFieldKind::String},
      // Digit classes are ASCII only: Arabic-Indic digits are text.
      {"\xD9\xA1\xD9\xA2", false, CsvFieldKind::String},
  };
  for (const auto& c : cases) {
    // The text alone would be ambiguous in a failure message, since "1,5" and "1.5" each occur
    // once per decimal_comma setting.
    SCOPED_TRACE(std::string(c.text) + (c.decimal_comma ? " (decimal comma)" : ""));
    EXPECT_EQ(classify_csv_field(c.text, false, c.decimal_comma).kind, c.kind);
  }
}

TEST(TypePatternsTest, DateCandidates) {
  // The 12 bytes passed in include both quotes; date_text must come back as the 10 between them.
  auto quoted = classify_csv_field("\"2021-01-02\"", true, false);
  EXPECT_EQ(quoted.kind, CsvFieldKind::DateCandidate);
  EXPECT_EQ(quoted.date_text, "2021-01-02");
  // Unquoted text has nothing to strip, so date_text is the whole input.
  EXPECT_EQ(classify_csv_field("12:30:00", true, false).date_text, "12:30:00");
  // Numbers are still numbers; a lone quote has no inner text.
  EXPECT_EQ(classify_csv_field("42", true, false).kind, CsvFieldKind::Int64);
  EXPECT_EQ(classify_csv_field("\"", true, false).kind, CsvFieldKind::String);
  // The last character is dropped whole, never half of a multi-byte one.
  EXPECT_EQ(classify_csv_field("\"a\xC3\xA9", true, false).date_text, "a");
}

}  // namespace
}  // namespace vexil::io
