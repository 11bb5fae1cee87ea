// Dates to and from text by a pattern in the usual letters: yyyy yy (year),
// M MM MMM MMMM (month), d dd, H HH (0-23), h hh (1-12) with a (AM/PM), m mm,
// s ss, S... (fraction), EEE EEEE (weekday), Z ZZ ZZZ (+HHMM), ZZZZZ
// (+HH:MM or Z); 'quoted' text and other characters stand for themselves.
// English names; the calendar and zone rules are GLib's (GDateTime,
// GTimeZone). Parsing takes the whole text; numeric fields next to each
// other take as many digits as their letters; out-of-range fields fail.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/Value.h"

typedef struct _GTimeZone GTimeZone;

namespace plat {

class TimeZone {
public:
  static TimeZone utc();
  static TimeZone local();
  // Seconds east of UTC.
  static TimeZone fixed(int offsetSeconds);
  // An identifier such as "UTC", "Asia/Tokyo" or "+09:00"; nothing when unknown.
  static std::optional<TimeZone> named(const std::string &identifier);

  GTimeZone *glib() const { return zone.get(); }

private:
  explicit TimeZone(GTimeZone *z);
  std::shared_ptr<GTimeZone> zone;
};

class DateFormatter {
public:
  static std::optional<DateFormatter> create(const std::string &pattern, TimeZone zone = TimeZone::local(),
                                             std::string *error = nullptr);

  std::string format(Date date) const;
  std::optional<Date> parse(std::string_view text, std::string *error = nullptr) const;
  const std::string &pattern() const { return source; }

  struct Field {
    char letter; // 0 for literal text
    int count;
    std::string literal;
  };

private:
  DateFormatter(std::string pattern, std::vector<Field> fields, TimeZone zone)
      : source(std::move(pattern)), fields(std::move(fields)), zone(std::move(zone)) {}

  std::string source;
  std::vector<Field> fields;
  TimeZone zone;
};

// "D:" + yyyyMMddHHmmss + the zone as +HH'MM' ("D:20200102030405+09'00'").
std::string formatPdfDate(Date date, const TimeZone &zone);
// The apostrophes removed, then read as 'D':yyyyMMddHHmmssZZ.
std::optional<Date> parsePdfDate(std::string_view text, std::string *error = nullptr);

} // namespace plat
