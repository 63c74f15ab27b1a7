/// Strftime-style texts of calendar readings: a format text compiled once into literal runs and
/// directives, then written for any number of values.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vexil {

/// One value to write: a day (days since 1970-01-01), a second of that day (0 to 86399) and its
/// nanoseconds, each part present or not, and the offset east of UTC in seconds with the zone's label
/// when the value carries a zone. A date has no clock; a time of day has no date.
struct StrftimeReading {
  int64_t days = 0;
  int64_t second_of_day = 0;
  int64_t nanos = 0;
  bool has_date = true;
  bool has_time = true;
  std::optional<int32_t> offset;
  /// The zone's label at this instant (CET, +01:00), read by "%Z" only.
  std::string_view zone_label;
};

/// A compiled strftime-style format. Directives: %Y %C %y %G %g %m %b %h %B %d %e %j %a %A %u %w %U
/// %W %V %H %k %I %l %p %P %M %S %f %.f %.3f %.6f %.9f %3f %6f %9f %z %:z %::z %:::z %Z %s, the
/// composites %F %T %D %x %R %X %r %c %v %+, and %n %t %%; numeric fields take the padding flags
/// "-" (none), "_" (blanks) and "0" (zeros) after the "%". "%.f" writes nothing for a whole second,
/// else a dot and the 3, 6 or 9 digits that hold the fraction exactly. Immutable after compiling:
/// safe to share between threads.
class StrftimeFormat {
 public:
  /// Compiles `format`. A directive outside the set, or a lone "%" at the end, makes every write
  /// fail (no value has a text under that format).
  static StrftimeFormat compile(std::string_view format);

  /// Appends the text of `r` to `out`. Returns false, with `out` partly written, when the format is
  /// bad or a directive needs what the reading lacks: a clock field of a date, a date field of a time
  /// of day, or an offset or zone of a value without one.
  bool write(std::string& out, const StrftimeReading& r) const;

  /// Returns true when some directive reads the zone's label ("%Z").
  bool reads_zone_label() const { return reads_zone_label_; }

 private:
  // A literal run of `literals_` (kind 0) or one directive with its padding byte ('0', ' ' or 0 for
  // none).
  struct Item {
    uint8_t kind = 0;
    char pad = 0;
    uint32_t begin = 0;
    uint32_t len = 0;
  };
  // The ISO shapes "%Y-%m-%d", optionally followed by one separator byte, "%H:%M:%S", a fraction
  // ("%.f" or "%.3f", "%.6f", "%.9f") and "%:z", written straight by the digit writers.
  struct IsoShape {
    bool date_only = false;
    char separator = ' ';
    int fraction = -1;  // -1 none, 0 as the value needs, else 3, 6 or 9 digits
    bool offset = false;
  };
  void find_iso_shape();

  std::string literals_;
  std::vector<Item> items_;
  size_t max_len_ = 0;  // the widest text of the directives
  std::optional<IsoShape> iso_;
  bool bad_ = false;
  bool reads_zone_label_ = false;
};

}  // namespace vexil
